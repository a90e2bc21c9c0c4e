#pragma once
// Product settings of the about and dependency dialogs, read from
// "c:\Vextor\Version\vextor.ini" (each key falls back to the built-in value).
//   [ACERCADE]      Fabricante, Ciudad, Advertencia
//   [DEPENDENCIAS]  Librerias: comma-separated library file names
//   [PROGRAMAS]     the command line of a Windows program's name (Calc.exe, winword.exe)
#include <QString>
#include <QStringList>

#include <optional>

struct TAjustesAcercade {
    QString Fabricante;
    QString Ciudad;
    QString Advertencia;
};

QString ArchivoAjustesProducto();
TAjustesAcercade AjustesAcercade();
// The framework's runtime libraries listed by "Librerías Vinculadas". Each is
// loaded and unloaded again, so the default names only libraries that leave
// nothing registered behind (not the module itself nor the graph library).
QStringList LibreriasVinculadas();

// The command line [PROGRAMAS] gives for `programa`: as set when its program is
// found (a path, or a name on PATH); empty when the setting names a program that
// is not there; nullopt when there is no setting, so the caller looks for its own.
std::optional<QString> ProgramaDeAjustes(const QString& programa);
