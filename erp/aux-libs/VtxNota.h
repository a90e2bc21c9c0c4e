#pragma once
// Note print library of the ERP: shows the notes of a form or record in the
// report preview (where they can be printed or saved as PDF): subject, lines,
// text, alert data and attached files of each note. Loaded by name
// ("VtxNota.dll") and called through PImprimirNota.
//
// With VTXNOTA_REGISTRO set to a file path, nothing is shown: the texts of the
// prepared pages are written to that file, one per line (UTF-8). Tests read it.
#include <cstdint>

class TCustomRemoteServer;

extern "C" {
// pHwAplicacion: native id of the application's window (0 = none); pServidor:
// the notes dialog's connection to the application server; the texts are
// null-terminated UTF-16 (null = empty); pSql: the command text of the dialog's
// notes query, whose parameters are bound from the other texts.
using TPImprimirNota = void (*)(std::uintptr_t pHwAplicacion, TCustomRemoteServer* pServidor, const char16_t* pCodUsua,
                                const char16_t* pForma, const char16_t* pCampo, const char16_t* pTema,
                                const char16_t* pAlias, const char16_t* pSql);
__attribute__((visibility("default"))) void PImprimirNota(std::uintptr_t pHwAplicacion, TCustomRemoteServer* pServidor,
                                                          const char16_t* pCodUsua, const char16_t* pForma,
                                                          const char16_t* pCampo, const char16_t* pTema,
                                                          const char16_t* pAlias, const char16_t* pSql);
}
