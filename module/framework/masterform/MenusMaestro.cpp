#include "module/framework/masterform/MenusMaestro.h"
#include "module/framework/masterform/Ugnnorma.h"

#include "module/connection/UCliAncestro.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Menus.h"

#include <QStringList>
#include <algorithm>

TMenuItem* PCrearMenuParametros(TMainMenu* menu, TKListComponents* lista, TNotifyEvent onVanFlags,
                                TNotifyEvent onDependencias) {
    auto* parametros = new TMenuItem(nullptr);
    parametros->SetName(QStringLiteral("MnuParametros"));
    parametros->SetCaption(QStringLiteral("&Parámetros"));
    TMenuItem* root = menu->Items();
    int helpIndex = root->Count();
    for (int i = 0; i < root->Count(); ++i)
        if (StripHotkey(root->Items(i)->Caption()) == QLatin1String("?")) {
            helpIndex = i;
            break;
        }
    root->Insert(helpIndex, parametros);
    lista->Add(parametros);

    auto* vanflags = new TMenuItem(nullptr);
    vanflags->SetName(QStringLiteral("MnuIGnVanfl"));
    vanflags->SetCaption(QStringLiteral("Van&Flags"));
    vanflags->OnClick = std::move(onVanFlags);
    parametros->Add(vanflags);
    lista->Add(vanflags);

    auto* depend = new TMenuItem(nullptr);
    depend->SetName(QStringLiteral("MnuParametrosDependInfo"));
    depend->SetCaption(QStringLiteral("Librerías Vinculadas"));
    depend->OnClick = std::move(onDependencias);
    parametros->Add(depend);
    lista->Add(depend);
    return parametros;
}

void PConstruirPopupColumnas(TPopupMenu* popup, const TDBGridColumns& columnas, TComponent* owner,
                             TNotifyEvent onClick) {
    TMenuItem* root = popup->Items();
    // Items of an earlier show go first; the five colour items stay.
    while (root->Count() > 5) {
        TMenuItem* old = root->Items(root->Count() - 1);
        root->Remove(old);
        delete old;
    }
    auto* line = new TMenuItem(owner);
    line->SetCaption(QStringLiteral("-"));
    root->Add(line);
    QStringList captions;
    for (int i = 0; i < columnas.Count(); ++i) captions << columnas[i]->Title().Caption();
    std::sort(captions.begin(), captions.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& c : captions) {
        auto* item = new TMenuItem(owner);
        item->SetCaption(c);
        item->OnClick = onClick;
        root->Add(item);
    }
}

int PIndiceColumnaMenu(const QString& pStCaption, const TDBGridColumns& columnas) {
    QString caption = Trim(pStCaption);
    const qsizetype amp = caption.indexOf(QLatin1Char('&'));
    if (amp >= 0) caption.remove(amp, 1);
    for (int i = 0; i < columnas.Count(); ++i)
        if (Trim(columnas[i]->Title().Caption()) == caption) return i;
    return -1;
}

// Rebuilt with the tools menu for now.
void TfrmFormaMaestro::PConstruirMenuReportes() {}
void TfrmFormaMaestro::PConstruirMenuWord() {}
