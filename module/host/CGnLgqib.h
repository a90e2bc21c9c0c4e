#pragma once
// Entry points of the module library (module/host/ModuleAbi.h); the load function
// opens the module's session and the unload frees it.
#include "module/host/ModuleAbi.h"
#include "module/host/SesionModulo.h"
#include "platform/os/OleStr.h"
#include "platform/rtl/Classes.h"

#include <QString>
#include <cstdint>
#include <functional>

class TForm;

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
