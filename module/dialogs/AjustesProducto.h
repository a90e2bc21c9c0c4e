#pragma once
// Product settings of the about and dependency dialogs, read from
// "c:\Vextor\Version\vextor.ini" (each key falls back to the built-in value).
//   [ACERCADE]      Fabricante, Ciudad, Advertencia
//   [DEPENDENCIAS]  Librerias: comma-separated library file names
#include <QString>
#include <QStringList>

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
