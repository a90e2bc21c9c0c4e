/*
 * Splits the company-and-rights string, turns the user type and its flags into the rights in
 * force, and applies them to the master form's controls. The intended path is Analizar, then
 * BanderasEnVigor, which builds on BanderasEfectivas, then PAplicarBanderas with the resulting
 * string. Flags are numbered from 1 in the comments but indexed from 0 in the string.
 */
#include "module/framework/masterform/PermisosSesion.h"

#include "module/framework/components/KDBQBE.h"
#include "module/framework/components/UKNavegador.h"
#include "platform/data/DB.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Menus.h"

// "12CSSNSSNNNN" gives company "12", type C and flags "SSNSSNNNN". On false, out is left as it
// was.
bool TPermisosSesion::Analizar(const QString& texto, TPermisosSesion& out) {
    for (const QChar letter : {QLatin1Char('C'), QLatin1Char('D'), QLatin1Char('A')}) {
        const qsizetype at = texto.indexOf(letter);
        if (at < 0) continue;
        out.Empresa = texto.left(at);
        out.Tipo = letter;
        out.Banderas = texto.mid(at + 1, 9);
        return true;
    }
    return false;
}

QString TPermisosSesion::BanderasEfectivas() const {
    if (Tipo == QLatin1Char('A')) return QStringLiteral("NNNSSNNNN");
    // Type D takes only flags 6 to 9 from the string; the blank padding keeps the result nine long
    // for the indexed reads that follow.
    if (Tipo == QLatin1Char('D'))
        return QStringLiteral("SSSSS") + Banderas.mid(5, 4).leftJustified(4, QLatin1Char(' '));
    if (Banderas.size() < 9) return QStringLiteral("SSSSSSSSS");
    return Banderas;
}

QString TPermisosSesion::BanderasEnVigor() const {
    QString f = BanderasEfectivas();
    if (f.at(3) == QLatin1Char('N')) {
        f[0] = QLatin1Char('N');
        f[4] = QLatin1Char('N');
    }
    return f;
}

TNavButtonSet PAplicarBanderas(const QString& f, const TControlesPermisos& c) {
    // A blank flag satisfies neither test: it hides no navigator button, yet it hides the menu
    // items, which need an explicit "S".
    const auto no = [&](int flag) { return f.at(flag - 1) == QLatin1Char('N'); };
    const auto si = [&](int flag) { return f.at(flag - 1) == QLatin1Char('S'); };

    // Starts from the buttons now visible and only takes away, so a later call with wider rights
    // brings none back.
    TNavButtonSet visible = c.Navegador->VisibleButtons();
    auto hide = [&](TNavigateBtn b) { visible &= ~NavBtn(b); };
    if (no(1)) {
        hide(nbEdit);
        c.Fuente->SetAutoEdit(false);
    }
    if (no(2)) hide(nbInsert);
    if (no(3)) hide(nbDelete);
    if (no(4)) {
        if (c.Qbe) c.Qbe->SetEnabled(false);
        hide(nbFirst);
        hide(nbPrior);
        hide(nbNext);
        hide(nbLast);
    }
    if (SoloLectura(f)) {
        hide(nbPost);
        hide(nbCancel);
        if (c.Maestro) c.Maestro->SetReadOnly(true);
    }
    c.Navegador->SetVisibleButtons(visible);

    if (c.ActualizacionRegistro) c.ActualizacionRegistro->SetVisible(si(6));
    if (c.ActualizacionGeneral) c.ActualizacionGeneral->SetVisible(si(7));
    if (c.BorradoRegistro) c.BorradoRegistro->SetVisible(si(8));
    if (c.BorradoGeneral) c.BorradoGeneral->SetVisible(si(9));
    if (c.ActualizacionGrupo) c.ActualizacionGrupo->SetVisible(si(6) || si(7));
    if (c.BorradoGrupo) c.BorradoGrupo->SetVisible(si(8) || si(9));
    return visible;
}
