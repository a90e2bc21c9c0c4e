/*
 * Applies the colour commands to a grid on screen and, as a separate step, saves its three colours
 * to an INI file, so a change lasts only if PGuardar is called after PComando.
 */
#include "module/framework/masterform/ColoresGrilla.h"

#include "module/framework/components/UVextorDBgrid.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/ui/Components.h"
#include "platform/ui/Graphics.h"

#include <QDir>
#include <QFileInfo>

QString TColoresGrilla::Archivo() { return ProductPath(QStringLiteral("c:\\Vextor\\Version\\textos.ini")); }

bool TColoresGrilla::PComando(QChar item, TVextorDBgrid* grid, TColorDialog* dialog) {
    if (item == QLatin1Char('D')) {
        // True paints both rows alike and keeps the focus colour, whereas "G" below restores all
        // three.
        grid->EstablecerColores(true, QLatin1Char('G'), Variant());
    } else if (item == QLatin1Char('G')) {
        grid->EstablecerColores(false, QLatin1Char('G'), Variant());
    } else {
        const TColor current = item == QLatin1Char('A')   ? grid->ColorFilaA()
                               : item == QLatin1Char('B') ? grid->ColorFilaB()
                                                          : grid->ColorFoco();
        // The dialog opens on the colour being changed, so accepting it untouched changes nothing.
        dialog->SetColor(current);
        if (!dialog->Execute()) return false;
        grid->EstablecerColores(false, item, Variant(int(dialog->Color())));
    }
    return true;
}

void TColoresGrilla::PGuardar(const TVextorDBgrid* grid) {
    const QString file = Archivo();
    // Creates the folder first, in case it does not exist yet.
    QDir().mkpath(QFileInfo(file).path());
    TIniFile ini(file);
    ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), ColorToString(grid->ColorFilaA()));
    ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), ColorToString(grid->ColorFilaB()));
    ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), ColorToString(grid->ColorFoco()));
}
