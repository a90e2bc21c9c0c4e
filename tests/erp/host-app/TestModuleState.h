#pragma once
// What the test module records; shared by the module and the tests.
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

struct TTestModuleState {
    std::vector<std::string> Calls; // "VtxLoadDll", "CambiarTamano 400 600", ...
    std::vector<std::string> Args;  // the nine arguments of the last load (UTF-8)
    bool FailLoad = false;          // the load returns no handle, as a module that refused it
    QWidget* Form = nullptr;
};
