#pragma once
// A module library loaded at run time and called through its exports.
#include "erp/host-app/HostSession.h"
#include "module/host/ModuleAbi.h"

#include <QString>
#include <cstdint>
#include <stdexcept>

// Error of loading the library, or of a load the module refused.
class TModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TModuleLibrary {
public:
    TModuleLibrary() = default;
    ~TModuleLibrary();
    TModuleLibrary(const TModuleLibrary&) = delete;
    TModuleLibrary& operator=(const TModuleLibrary&) = delete;

    // Opens the library and resolves its exports. Raises TModuleError.
    void Open(const QString& path);
    // Takes the exports from the running program itself (a host whose module is
    // linked in, as the tests have it) instead of a library file.
    void OpenRunningProgram();
    bool IsOpen() const { return m_handle != nullptr; }
    QString Path() const { return m_path; }

    // Calls VtxLoadDll (or VtxLoadDllW) with the nine session arguments and
    // returns the window handle of the module's form. A load that returns no
    // handle (the module has shown why) raises TModuleError.
    std::uintptr_t Load(std::uintptr_t hostWindow, const THostSession& session, bool useW);
    void Resize(int height, int width);
    void Unload();
    bool Loaded() const { return m_loaded; }

    // Identity of the managed server component, through the plain exports.
    QString ServerGuidNet() const;

private:
    using LoadFn = decltype(&VtxLoadDll);
    using LoadWFn = decltype(&VtxLoadDllW);
    using UnloadFn = decltype(&VtxUnLoadDll);
    using ResizeFn = decltype(&CambiarTamano);
    using BstrFn = decltype(&getServerGuidNet);

    void* symbol(const char* name, bool required);

    void* m_handle = nullptr;
    QString m_path;
    LoadFn m_load = nullptr;
    LoadWFn m_loadW = nullptr;
    UnloadFn m_unload = nullptr;
    ResizeFn m_resize = nullptr;
    BstrFn m_guidNet = nullptr;
    bool m_loaded = false;
};
