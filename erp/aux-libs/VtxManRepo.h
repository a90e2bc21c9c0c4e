#pragma once
// Report manager of the ERP: the program's saved dynamic reports (GN_DREPO:
// name, date and author of the last change) to preview, print or export as PDF
// with the report engine, over the rows of the master query. Loaded by name
// ("VtxManRepo.dll").
//
// MostrarPantalla takes no arguments: the master form hands the session over
// with PAsignarSesionReportes (application window, connection, program code,
// user code, master command text and its parameters packed as PackParams packs
// them) right before each MostrarPantalla and clears it (all null) right after,
// so that the library never keeps a connection of a form that is gone.
// Without a session MostrarPantalla shows nothing.
//
// With VTXMANREPO_REGISTRO set to a file path nothing is shown: each call
// appends one line "<function>|<argument>|..." to that file (pointers as 0 or 1,
// line breaks of the command text as \r and \n). Tests read it.
#include <cstdint>

class TCustomRemoteServer;
class Variant;

extern "C" {
using TMostrarPantalla = void (*)();
using TPAsignarSesionReportes = void (*)(std::intptr_t pHwAplicacion, TCustomRemoteServer* pServidor,
                                         const char16_t* pStCodProg, const char16_t* pStCodUsua, const char16_t* pStSql,
                                         const Variant* pParams);
__attribute__((visibility("default"))) void MostrarPantalla();
__attribute__((visibility("default"))) void
PAsignarSesionReportes(std::intptr_t pHwAplicacion, TCustomRemoteServer* pServidor, const char16_t* pStCodProg,
                       const char16_t* pStCodUsua, const char16_t* pStSql, const Variant* pParams);
}
