#pragma once
// The entry points of the module library, as the host calls them (dlsym by
// name). Shared by the module and the host; only standard types.
//
// No exception leaves an entry point: an error is shown by the module as it
// shows any unhandled error, and the entry point returns its failure value
// (no window handle, no form; the functions without a result change nothing).
#include <cstdint>

class TForm;

#define KG_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Window handle as the host hands it over (the native id of a QWidget).
using THandleVentana = std::uintptr_t;
// Text types as in platform/os/OleStr.h: a BSTR points at the UTF-16 text of a
// counted OLE string (4-byte byte length before it, two zero bytes after);
// an LPCWSTR at null-terminated UTF-16 text.
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCWSTR = const char16_t*;

// Stores the session and creates the module's data module and form; returns the
// form's window handle, 0 on failure.
KG_MODULE_EXPORT THandleVentana VtxLoadDll(THandleVentana pHwHost, BSTR pStTipoConexion, BSTR pStDatoSesion,
                                           BSTR pStServidor, BSTR pStUsuario, BSTR pStClave, BSTR pStPermisos,
                                           BSTR pStFiltroInicial, BSTR pStVersionFecha) noexcept;
// As VtxLoadDll; the first argument is ignored.
KG_MODULE_EXPORT THandleVentana VtxLoadDllW(THandleVentana pHwHost, LPCWSTR pStTipoConexion, LPCWSTR pStDatoSesion,
                                            LPCWSTR pStServidor, LPCWSTR pStUsuario, LPCWSTR pStClave,
                                            LPCWSTR pStPermisos, LPCWSTR pStFiltroInicial,
                                            LPCWSTR pStVersionFecha) noexcept;
KG_MODULE_EXPORT void VtxUnLoadDll() noexcept;
KG_MODULE_EXPORT void CambiarTamano(int Alto, int Ancho) noexcept;
// Decimal texts (null-terminated UTF-16; a BSTR is accepted too).
KG_MODULE_EXPORT void CambiarTamanoW(LPCWSTR Alto, LPCWSTR Ancho) noexcept;
KG_MODULE_EXPORT void CambiarAltura(int Alto) noexcept;
// The caller owns the result and frees it with SysFreeString; null on failure.
KG_MODULE_EXPORT BSTR getServerGuidNet() noexcept;
KG_MODULE_EXPORT BSTR getServerNameNet() noexcept;
KG_MODULE_EXPORT BSTR getServerPublicT() noexcept;
// Store the address of a static UTF-16 copy that belongs to the module.
KG_MODULE_EXPORT void getServerGuidNetW(LPCWSTR* pStValor) noexcept;
KG_MODULE_EXPORT void getServerNameNetW(LPCWSTR* pStValor) noexcept;
KG_MODULE_EXPORT void getServerPublicTW(LPCWSTR* pStValor) noexcept;
// A bare master form owned by the module's application object; null on failure.
KG_MODULE_EXPORT TForm* PFormCreate(THandleVentana pHwHost) noexcept;
