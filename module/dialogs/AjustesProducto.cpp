/*
 * Reads the product's settings file and supplies built-in values for missing keys. Each reader
 * creates its own TIniFile, so no settings are kept here between calls.
 */
#include "module/dialogs/AjustesProducto.h"

#include "platform/os/Shell.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>
#include <QStandardPaths>

QString ArchivoAjustesProducto() { return ProductPath(QStringLiteral("c:\\Vextor\\Version\\vextor.ini")); }

TAjustesAcercade AjustesAcercade() {
    TIniFile ini(ArchivoAjustesProducto());
    const QString s = QStringLiteral("ACERCADE");
    TAjustesAcercade a;
    a.Fabricante = ini.ReadString(s, QStringLiteral("Fabricante"), QStringLiteral("Vextor Sistemas S.A."));
    a.Ciudad = ini.ReadString(s, QStringLiteral("Ciudad"), QStringLiteral("Bogotá D.C. - Colombia"));
    a.Advertencia = ini.ReadString(
        s, QStringLiteral("Advertencia"),
        QStringLiteral("Advertencia: este programa está protegido por las leyes de derechos de autor y otros "
                       "tratados internacionales. La reproducción o distribución no autorizada de este programa, "
                       "o de cualquier parte del mismo, está penada por la ley."));
    return a;
}

QStringList LibreriasVinculadas() {
    TIniFile ini(ArchivoAjustesProducto());
    const QString lista = ini.ReadString(
        QStringLiteral("DEPENDENCIAS"), QStringLiteral("Librerias"),
        QStringLiteral(
            "VtxError.dll,VtxParams.dll,VtxManRepo.dll,VtxCorreo.dll,VtxNota.dll,libQt6Core.so.6,libQt6Widgets.so.6"));
    QStringList out;
    // Empty and blank items are dropped: "a.dll, ,b.dll," gives a.dll and b.dll.
    for (const QString& n : lista.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) out << n.trimmed();
    return out;
}

std::optional<QString> ProgramaDeAjustes(const QString& programa) {
    TIniFile ini(ArchivoAjustesProducto());
    const QString ajuste = Trim(ini.ReadString(QStringLiteral("PROGRAMAS"), programa, QString()));
    // A blank setting counts as no setting, which callers must tell apart from the empty text
    // returned below for a program that was not found.
    if (ajuste.isEmpty()) return std::nullopt;
    const QStringList partes = SplitCommandLine(ajuste);
    if (partes.isEmpty()) return QString();
    const QString ejecutable = partes.first();
    // A slash marks a path, which must be an executable file; a bare name is searched on PATH.
    const bool existe = ejecutable.contains(QLatin1Char('/')) ? QFileInfo(ejecutable).isExecutable()
                                                             : !QStandardPaths::findExecutable(ejecutable).isEmpty();
    // The check covers the first part alone, but the arguments are returned too: "xcalc -rpn"
    // comes back whole if xcalc is found.
    return existe ? ajuste : QString();
}
