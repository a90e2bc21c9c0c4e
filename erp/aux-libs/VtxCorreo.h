#pragma once
// Mail library of the ERP: a form (recipients, subject, body) that sends the
// current rows of the master query as an attached file (CSV or .xlsx) over SMTP,
// with the mail settings of the notes' alert mail ("C:\VEXTOR\Version\Textos.ini",
// section CORREO: server, port, implicit TLS, STARTTLS, no authentication, CA
// file) and the session user's own mailbox, which the application server hands
// to its owner only. Loaded by name ("VtxCorreo.dll").
//
// The master query's parameters come before the call through
// PParametrosCorreo (optional: a query without parameters needs none).
//
// With VTXCORREO_REGISTRO set to a file path nothing is shown: each call appends
// one line "<function>|<argument>|..." (UTF-8) to that file, pointers written as
// 0 or 1 (null or not), the password as the first 16 hex digits of its SHA-256,
// line breaks of the command text as \r and \n.
// Tests read it.
#include <cstdint>

class TCustomRemoteServer;
class Variant;

extern "C" {
// pHwAplicacion: native id of the application's window (0 = none); the texts are
// null-terminated UTF-16 (null = empty). The session password goes nowhere: the
// SMTP login is the mailbox's own, from the server. True when a mail went out.
using TFGenerarCorreo = bool (*)(std::intptr_t pHwAplicacion, TCustomRemoteServer* pServidor,
                                 const char16_t* pStCodProg, const char16_t* pStCodUsua, const char16_t* pStClave,
                                 const char16_t* pStSql);
// The parameters of the next FGenerarCorreo's query, packed as PackParams packs
// them (null clears them).
using TPParametrosCorreo = void (*)(const Variant* pParams);

__attribute__((visibility("default"))) bool FGenerarCorreo(std::intptr_t pHwAplicacion, TCustomRemoteServer* pServidor,
                                                           const char16_t* pStCodProg, const char16_t* pStCodUsua,
                                                           const char16_t* pStClave, const char16_t* pStSql);
__attribute__((visibility("default"))) void PParametrosCorreo(const Variant* pParams);
}
