#pragma once
// The user's rights: the company-and-rights string and what its nine flags
// restrict on the master form.
#include "platform/ui/DBCtrls.h"

#include <QChar>
#include <QString>

class TDataSet;
class TDataSource;
class TKNavegador;
class TKSDBQbe;
class TMenuItem;

// Company-and-rights string: company digits, user-type letter ("C", "D" or "A"),
// nine "S"/"N" flags, anything else. The letter is the first "C" of the string,
// else the first "D", else the first "A".
struct TPermisosSesion {
    QString Empresa;
    QChar Tipo;
    QString Banderas; // the characters after the letter, at most nine
    // False when the string holds none of the three letters.
    static bool Analizar(const QString& texto, TPermisosSesion& out);
    // The nine flags the rights follow for this user type; all "S" for a "C"
    // string with fewer than nine flags. Missing "D" flags read as blank (not "S").
    QString BanderasEfectivas() const;
    // The flags in force: without the query right (flag 4) there is no edit
    // (flag 1) and no print or export (flag 5) either.
    QString BanderasEnVigor() const;
    bool Auditor() const { return Tipo == QLatin1Char('A'); }
};

// What the rights act on.
struct TControlesPermisos {
    TKNavegador* Navegador = nullptr;
    TDataSource* Fuente = nullptr; // dtsFrm
    TKSDBQbe* Qbe = nullptr;
    TDataSet* Maestro = nullptr;
    TMenuItem* BorradoGrupo = nullptr;          // "Borrado en Grupo"
    TMenuItem* BorradoRegistro = nullptr;       // flag 8
    TMenuItem* BorradoGeneral = nullptr;        // flag 9
    TMenuItem* ActualizacionGrupo = nullptr;    // "Actualizacion en Grupo"
    TMenuItem* ActualizacionRegistro = nullptr; // flag 6
    TMenuItem* ActualizacionGeneral = nullptr;  // flag 7
};

// Hides and disables what the flags in force deny; returns the navigator's
// visible buttons afterwards.
TNavButtonSet PAplicarBanderas(const QString& pStBanderas, const TControlesPermisos& c);

// Flags 1, 2 and 3 all "N": nothing may change the master dataset.
inline bool SoloLectura(const QString& pStBanderas) { return pStBanderas.startsWith(QLatin1String("NNN")); }
