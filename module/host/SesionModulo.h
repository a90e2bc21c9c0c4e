#pragma once
// The session of the module: what the host hands over at load and what the
// master form derives from it while its form is created. One object, opened by
// the load function (VtxLoadDll, VtxLoadDllW, PFormCreate) and freed by
// VtxUnLoadDll.
#include "platform/rtl/Classes.h"

#include <QString>
#include <cstdint>

struct TSesionModulo {
    // First group: stored by the load function.
    std::uintptr_t gHwHost = 0; // host window (the native id of a QWidget)
    QString gStTipoConexion;
    QString gStDatoSesion;
    QString gStServidor;
    QString gStUsuarioHost;
    QString gStClaveHost;
    QString gStPermisosHost;
    QString gStFiltroInicial;
    QString gStVersionCliente;
    QString gStFechaCliente;
    QString gStServerGUID;
    QString gStServerName;
    QString gStServerGUIDNet;
    QString gStServerNameNet;
    QString gStPublicKeyToken;
    // Second group: completed by the master form and the module's form.
    QString gStUsuarioWindows;
    QString gStCodUsua;
    QString gStClave;
    QString gStCodEmprDefecto;
    QString gStTipUsua;
    QString gStNomProg;
    QString gStDateFormat;
    // Words of the initial filter (filled by the load function, read by nobody yet).
    TStringList gLsPalabrasFiltro;

    // Current company: it lives in the tag of the module's application object.
    std::int16_t gSmCodEmpr() const;
    void SetgSmCodEmpr(std::int16_t company) const;
};

// The open session. Code that runs without a load (a form created directly)
// opens one on first use.
TSesionModulo& Sesion();
// Opens the session unless one is open: a second load without an unload
// writes over what the first one stored.
void PAbrirSesion();
// Frees the session; whatever runs later gets a new, empty one.
void PCerrarSesion();
