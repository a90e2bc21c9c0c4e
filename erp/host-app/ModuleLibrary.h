#pragma once
// A module library loaded at run time and called through its exports.
#include "erp/host-app/HostSession.h"

#include <QString>
#include <cstdint>
#include <stdexcept>

// Error raised by the module's load function (or by loading the library).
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
    // returns the window handle of the module's form. Anything the module
    // raises comes back as TModuleError with its message.
    std::uintptr_t Load(std::uintptr_t hostWindow, const THostSession& session, bool useW);
    void Resize(int height, int width);
    void Unload();
    bool Loaded() const { return m_loaded; }

    // Identity of the managed server component, through the plain exports.
    QString ServerGuidNet() const;

private:
    using HandleT = std::uintptr_t;
    using LoadFn = HandleT (*)(HandleT, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                               const char16_t*, const char16_t*, const char16_t*, const char16_t*);
    using UnloadFn = void (*)();
    using ResizeFn = void (*)(int, int);
    using BstrFn = const char16_t* (*)();

    void* symbol(const char* name, bool required);

    void* m_handle = nullptr;
    QString m_path;
    LoadFn m_load = nullptr;
    LoadFn m_loadW = nullptr;
    UnloadFn m_unload = nullptr;
    ResizeFn m_resize = nullptr;
    BstrFn m_guidNet = nullptr;
    bool m_loaded = false;
};
