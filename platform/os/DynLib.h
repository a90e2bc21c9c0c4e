#pragma once
// Dynamic libraries named as the system names them ("VtxError.dll"). The
// platform's file for a name (libVtxError.so) is looked for beside the calling
// module, in the folders of VEXTOR_LIB_PATH (':'-separated), then on the
// library path; the file name is matched case-insensitively in folders.
#include <QString>
#include <QStringList>

using HMODULE = void*;
using FARPROC = void*;

// Candidate file names for a library name: "VtxError.dll" -> libVtxError.so, VtxError.so, ...
QStringList PlatformLibraryNames(const QString& name);
// Null when the library cannot be found or loaded; LastLibraryError() then says why.
HMODULE LoadLibrary(const QString& name);
FARPROC GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);
QString LastLibraryError();
QString GetModuleFileName(HMODULE module);            // full path of a loaded library
QString ModuleFileNameOfAddress(const void* address); // the module holding `address`
