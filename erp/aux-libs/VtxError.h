#pragma once
// Error library of the ERP: shows an unhandled error with its kind, title and
// message. Loaded by name ("VtxError.dll") and called through PGnMostrarError.
//
// Kinds: 'R' resources, 'D' database, 'C' conversion, 'X' any other error,
// 'G' when there is no exception object.
//
// With VTXERROR_REGISTRO set to a file path, nothing is shown: each call appends
// one line "<kind>|<title>|<class>|<message>" (UTF-8; line breaks of the message
// written as \r and \n) to that file. Tests read it. Otherwise, in a process
// whose form library published its interaction bridge, the error goes through
// that service (the kind's title, a blank line and the message); without one, a
// message box of its own.
#include <cstdint>

extern "C" {
// pHwPadre: native id of the owner window (0 = none); pStTitulo, pStClase and
// pStMensaje: null-terminated UTF-16 texts (null = empty); pInAyuda: help
// context (0 = none).
using TPGnMostrarError = void (*)(std::uintptr_t pHwPadre, const char16_t* pStTitulo, char16_t pChTipo, int pInAyuda,
                                  const char16_t* pStClase, const char16_t* pStMensaje);
__attribute__((visibility("default"))) void PGnMostrarError(std::uintptr_t pHwPadre, const char16_t* pStTitulo,
                                                            char16_t pChTipo, int pInAyuda, const char16_t* pStClase,
                                                            const char16_t* pStMensaje);
}
