#pragma once
// Entry points of the module library; the load function opens the module's
// session and the unload frees it.
#include "module/host/SesionModulo.h"
#include "platform/os/OleStr.h"
#include "platform/rtl/Classes.h"

#include <QString>
#include <cstdint>
#include <functional>

class TForm;

#define KG_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Window handle as the host hands it over (the native id of a QWidget).
using THandleVentana = std::uintptr_t;

// The session values are the members of Sesion() (module/host/SesionModulo.h).

// Identity of this module's application servers.
inline const QString kStServerGUID = QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}");
inline const QString kStServerName = QStringLiteral("KGnLgqib.KGnLgqibDmr");
inline const QString kStServerGUIDNet = QStringLiteral("{14C9468E-7FB6-441B-85FB-FFC4CD01B041}");
inline const QString kStServerNameNet = QStringLiteral("KGnLgqibBD.KGnLgqib");
inline const QString kStPublicKeyToken = QStringLiteral("5a0f93c2d71e84b6");

// ---------------------------------------------------------------- module objects
// What the load function creates: the data module, then the form, both owned by
// the application object. The integration log registers its creation here (from
// code that is sure to be linked, not only from a static initialiser of a unit
// nobody references). The creator builds the data module first, then the form;
// the load makes the form a child of the host window when it has none.
struct TVtxObjetosModulo {
    TComponent* DataModule = nullptr;
    TForm* Form = nullptr;
};
using TVtxCrearModulo = std::function<TVtxObjetosModulo(TComponent* owner)>;
using TVtxCrearFormaMaestra = std::function<TForm*(TComponent* owner)>;
void RegistrarCreacionModulo(TVtxCrearModulo creator); // empty function clears
void RegistrarCreacionFormaMaestra(TVtxCrearFormaMaestra creator);

// The objects of the last load (null before a load and after the unload).
TComponent* VtxDataModuleActual();
TForm* VtxFormaActual();

// ---------------------------------------------------------------- load steps
// Splits argument 9 into the session's gStVersionCliente and gStFechaCliente.
void PSepararVersionFecha(const QString& versionFecha);
// Breaks the session's gStFiltroInicial into gLsPalabrasFiltro and empties it.
void PSepararFiltroInicial();

// ---------------------------------------------------------------- exports
// Errors raised while the module's objects are created leave the load function
// as exceptions (derived from std::exception; what() is the UTF-8 message).
KG_MODULE_EXPORT THandleVentana VtxLoadDll(THandleVentana pHwHost, BSTR pStTipoConexion, BSTR pStDatoSesion,
                                           BSTR pStServidor, BSTR pStUsuario, BSTR pStClave, BSTR pStPermisos,
                                           BSTR pStFiltroInicial, BSTR pStVersionFecha);
KG_MODULE_EXPORT THandleVentana VtxLoadDllW(THandleVentana pHwHost, LPCWSTR pStTipoConexion, LPCWSTR pStDatoSesion,
                                            LPCWSTR pStServidor, LPCWSTR pStUsuario, LPCWSTR pStClave,
                                            LPCWSTR pStPermisos, LPCWSTR pStFiltroInicial, LPCWSTR pStVersionFecha);
KG_MODULE_EXPORT void VtxUnLoadDll();
KG_MODULE_EXPORT void CambiarTamano(int Alto, int Ancho);
// Decimal texts (null-terminated UTF-16; a BSTR is accepted too).
KG_MODULE_EXPORT void CambiarTamanoW(LPCWSTR Alto, LPCWSTR Ancho);
KG_MODULE_EXPORT void CambiarAltura(int Alto);
// The caller owns the result and frees it with SysFreeString.
KG_MODULE_EXPORT BSTR getServerGuidNet();
KG_MODULE_EXPORT BSTR getServerNameNet();
KG_MODULE_EXPORT BSTR getServerPublicT();
// Store the address of a static UTF-16 copy that belongs to the module.
KG_MODULE_EXPORT void getServerGuidNetW(LPCWSTR* pStValor);
KG_MODULE_EXPORT void getServerNameNetW(LPCWSTR* pStValor);
KG_MODULE_EXPORT void getServerPublicTW(LPCWSTR* pStValor);
KG_MODULE_EXPORT TForm* PFormCreate(THandleVentana pHwHost);
