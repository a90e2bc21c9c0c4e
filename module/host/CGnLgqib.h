#pragma once
// Session values the module keeps from load until the library is released, and
// what the entry points (module/host/ModuleAbi.h) create.
#include "module/host/ModuleAbi.h"
#include "platform/os/OleStr.h"
#include "platform/rtl/Classes.h"

#include <QString>
#include <cstdint>
#include <functional>

class TForm;

// ---------------------------------------------------------------- session values
// First group: stored by the load function.
extern THandleVentana gHwHost;
extern QString gStTipoConexion;
extern QString gStDatoSesion;
extern QString gStServidor;
extern QString gStUsuarioHost;
extern QString gStClaveHost;
extern QString gStPermisosHost;
extern QString gStFiltroInicial;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
// Second group: completed by the master form and the module's form.
extern QString gStUsuarioWindows;
extern QString gStCodUsua;
extern QString gStClave;
extern QString gStCodEmprDefecto;
extern QString gStTipUsua;
extern QString gStNomProg;
extern QString gStDateFormat;
// Current company: it lives in the tag of the module's application object.
std::int16_t gSmCodEmpr();
void SetgSmCodEmpr(std::int16_t company);

// Words of the initial filter (filled by the load function, read by nobody yet).
extern TStringList gLsPalabrasFiltro;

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
// Splits argument 9 into gStVersionCliente and gStFechaCliente.
void PSepararVersionFecha(const QString& versionFecha);
// Breaks gStFiltroInicial into gLsPalabrasFiltro and empties it.
void PSepararFiltroInicial();
