#include "module/framework/masterform/MenusMaestro.h"
#include "module/framework/masterform/Ugnnorma.h"

#include "module/connection/UCliAncestro.h"
#include "module/framework/components/KDBQBE.h"
#include "module/host/SesionModulo.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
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

// ---------------------------------------------------------------- tools menu

namespace {

TMenuItem* nuevoItem(TComponent* owner, const QString& nombre, const QString& caption, const QString& bitmap,
                     TNotifyEvent onClick) {
    auto* item = new TMenuItem(owner);
    if (!nombre.isEmpty()) item->SetName(nombre);
    item->SetCaption(caption);
    if (!bitmap.isEmpty()) item->SetBitmapResource(bitmap);
    item->OnClick = std::move(onClick);
    return item;
}

bool controlHabilitado(TComponent* forma, const char* nombre) {
    auto* c = dynamic_cast<TControl*>(forma->FindComponent(QLatin1String(nombre)));
    return !c || c->Enabled();
}

struct TDatosSubmenu {
    const char* nombre;
    const char* caption;
    const char* bitmap;
    const char* boton; // the submenu is enabled like this button ("" = always)
    const char* sql;
    const char* parametro;
    const char* numero;
    const char* campoNombre;
};

const TDatosSubmenu& datosSubmenu(TSubmenuGuardado tipo) {
    static const TDatosSubmenu reportes{"Reportes1",
                                        "&Reportes",
                                        "reportes",
                                        "SpdBttnReportes",
                                        " SELECT * FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) ",
                                        "P_FOR_DREP",
                                        "RMT_DREP",
                                        "NOM_DREP"};
    static const TDatosSubmenu graficas{"Graficas1",
                                        "&Graficas",
                                        "graficas",
                                        "SpdBttnGraph",
                                        " SELECT * FROM GN_DGRAF  WHERE FOR_DGRA = :P_FOR_DGRA ",
                                        "P_FOR_DGRA",
                                        "RMT_DGRA",
                                        "NOM_DGRA"};
    static const TDatosSubmenu word{"CombinacionconWord1",
                                    "Combinacion con &Word",
                                    "word",
                                    "",
                                    " SELECT * FROM GN_CWORD  WHERE FOR_CWOR = :P_FOR_CWOR ",
                                    "P_FOR_CWOR",
                                    "RMT_CWOR",
                                    "NOM_CWOR"};
    return tipo == TSubmenuGuardado::Reportes ? reportes : tipo == TSubmenuGuardado::Graficas ? graficas : word;
}

// The three commands of a submenu: insert, delete, edit.
std::vector<TNotifyEvent> comandosSubmenu(TfrmFormaMaestro* f, TSubmenuGuardado tipo) {
    switch (tipo) {
    case TSubmenuGuardado::Reportes:
        return {[f](TObject* s) { f->SpdBttnReportesClick(s); },
                [f](TObject* s) { f->EliminarReportesDinamicos1Click(s); },
                [f](TObject* s) { f->EditarReporteDinamicos1Click(s); }};
    case TSubmenuGuardado::Graficas:
        return {[f](TObject* s) { f->SpdBttnGraphClick(s); }, [f](TObject* s) { f->Eliminar2Click(s); },
                [f](TObject* s) { f->EditarGraficaDinamicaClick(s); }};
    case TSubmenuGuardado::Word:
        break;
    }
    return {[f](TObject* s) { f->SpBAyudaClick(s); }, [f](TObject* s) { f->EliminarCombinacionWord1Click(s); },
            [f](TObject* s) { f->EditarCombinacionWord1Click(s); }};
}

TNotifyEvent entradaSubmenu(TfrmFormaMaestro* f, TSubmenuGuardado tipo) {
    switch (tipo) {
    case TSubmenuGuardado::Reportes:
        return [f](TObject* s) { f->ClickReporteDinamico(s); };
    case TSubmenuGuardado::Graficas:
        return [f](TObject* s) { f->ClickGraficaDinamica(s); };
    case TSubmenuGuardado::Word:
        break;
    }
    return [f](TObject* s) { f->ClickCombinacionWord(s); };
}

TMenuItem* menuHerramientas(TfrmFormaMaestro* f) {
    return dynamic_cast<TMenuItem*>(f->FindComponent(QStringLiteral("Correo1")));
}

} // namespace

void PConstruirMenuHerramientas(TfrmFormaMaestro* f) {
    if (!f->MMnFrm) return;
    TMenuItem* root = f->MMnFrm->Items();
    // 1. The Excel and Access exports under "E&xportar".
    if (auto* exportar = dynamic_cast<TMenuItem*>(f->FindComponent(QStringLiteral("Exportar1")));
        exportar && !f->FindComponent(QStringLiteral("ExportaraExcel1"))) {
        TMenuItem* excel = nuevoItem(f, QStringLiteral("ExportaraExcel1"), QStringLiteral("&Exportar a Excel"),
                                     QStringLiteral("excel"), [f](TObject* s) { f->SpBExcelClick(s); });
        excel->SetEnabled(controlHabilitado(f, "SpExportaExcel"));
        exportar->Add(excel);
        TMenuItem* access = nuevoItem(f, QStringLiteral("ExportaraMSAccess1"), QStringLiteral("Exportar a MS Acces&s"),
                                      QStringLiteral("TKAccessExport"), [f](TObject* s) { f->spAccessExportClick(s); });
        access->SetEnabled(controlHabilitado(f, "spAccessExport"));
        exportar->Add(access);
    }
    // 2. "Herramientas" at positions 0 to 7.
    TMenuItem* herramientas = menuHerramientas(f);
    if (!herramientas) {
        herramientas = nuevoItem(f, QStringLiteral("Correo1"), QStringLiteral("Herramientas"), QString(), nullptr);
        int ayuda = root->Count();
        for (int i = 0; i < root->Count(); ++i)
            if (StripHotkey(root->Items(i)->Caption()) == QLatin1String("?")) ayuda = i;
        root->Insert(ayuda, herramientas);
    }
    if (!f->FindComponent(QStringLiteral("Correo2"))) {
        int pos = 0;
        herramientas->Insert(pos++, nuevoItem(f, QStringLiteral("Correo2"), QStringLiteral("&Correo"),
                                              QStringLiteral("correo"), [f](TObject* s) {
                                                  f->Correo2Click(s);
                                              }));
        herramientas->Insert(pos++, nuevoItem(f, QString(), QStringLiteral("-"), QString(), nullptr));
        for (TSubmenuGuardado tipo : {TSubmenuGuardado::Reportes, TSubmenuGuardado::Graficas, TSubmenuGuardado::Word}) {
            const TDatosSubmenu& d = datosSubmenu(tipo);
            TMenuItem* sub = nuevoItem(f, QLatin1String(d.nombre), QString::fromUtf8(d.caption),
                                       QLatin1String(d.bitmap), nullptr);
            if (*d.boton) sub->SetEnabled(controlHabilitado(f, d.boton));
            const QString captions[] = {QStringLiteral("&Insertar"), QStringLiteral("&Eliminar"),
                                        QStringLiteral("E&ditar")};
            const std::vector<TNotifyEvent> comandos = comandosSubmenu(f, tipo);
            for (int i = 0; i < 3; ++i) sub->Add(nuevoItem(f, QString(), captions[i], QString(), comandos[size_t(i)]));
            herramientas->Insert(pos++, sub);
        }
        herramientas->Insert(pos++, nuevoItem(f, QString(), QStringLiteral("-"), QString(), nullptr));
        herramientas->Insert(pos++, nuevoItem(f, QStringLiteral("SumatoriaColumna1"), QStringLiteral("&Sumatoria Columna"),
                                              QStringLiteral("sumatoria"),
                                              [f](TObject* s) { f->SumatoriaColumna1Click(s); }));
        herramientas->Insert(pos++, nuevoItem(f, QStringLiteral("Calculadora1"), QStringLiteral("Calculadora"),
                                              QStringLiteral("calculadora"), [f](TObject* s) { f->zzz1Click(s); }));
        // The saved entries come with the first query-by-example click.
        if (f->DBQbe1) {
            TNotifyEvent previo = f->DBQbe1->OnClick;
            f->DBQbe1->OnClick = [f, previo](TObject* s) {
                if (f->Bandera) {
                    for (TSubmenuGuardado tipo :
                         {TSubmenuGuardado::Reportes, TSubmenuGuardado::Graficas, TSubmenuGuardado::Word})
                        PReconstruirSubmenu(f, tipo);
                    f->Bandera = false;
                }
                if (previo) previo(s);
            };
        }
    }
    // 3. The "?" menu's own calculator and the separator above it.
    if (auto* calc = dynamic_cast<TMenuItem*>(f->FindComponent(QStringLiteral("zzz1")))) {
        calc->SetVisible(false);
        if (TMenuItem* menu = calc->Parent(); menu && calc->MenuIndex() > 0) {
            TMenuItem* linea = menu->Items(calc->MenuIndex() - 1);
            if (linea->IsLine()) linea->SetVisible(false);
        }
    }
}

void PReconstruirSubmenu(TfrmFormaMaestro* f, TSubmenuGuardado tipo) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    TMenuItem* herramientas = menuHerramientas(f);
    const TDatosSubmenu& d = datosSubmenu(tipo);
    auto* sub = dynamic_cast<TMenuItem*>(f->FindComponent(QLatin1String(d.nombre)));
    if (!herramientas || !sub || !f->CdsTemporal) return;
    // The three commands stay (one of them may be the item being clicked); the entries go.
    while (sub->Count() > 3) delete sub->Items(sub->Count() - 1);
    if (*d.boton) sub->SetEnabled(controlHabilitado(f, d.boton));
    TClientDataSet* cds = f->CdsTemporal;
    auto cerrar = ScopeExit([cds] {
        cds->Close();
        cds->SetCommandText(QString());
    });
    cds->SetFiltered(false);
    cds->SetFilter(QString());
    cds->Close();
    cds->SetCommandText(QString());
    cds->SetCommandText(QString::fromUtf8(d.sql));
    TParam* p = cds->Params().FindParam(QLatin1String(d.parametro));
    if (!p) p = cds->Params().CreateParam(ftString, QLatin1String(d.parametro), ptInput);
    p->SetValue(Variant(Sesion().gStNomProg));
    cds->Open();
    if (cds->IsEmpty()) return;
    sub->Add(nuevoItem(f, QString(), QStringLiteral("-"), QString(), nullptr));
    const TNotifyEvent entrada = entradaSubmenu(f, tipo);
    for (cds->First(); !cds->Eof(); cds->Next()) {
        const QString caption = QLatin1Char('&') + cds->FieldByName(QLatin1String(d.numero))->AsString() +
                                QLatin1Char(' ') + TrimRight(cds->FieldByName(QLatin1String(d.campoNombre))->AsString());
        sub->Add(nuevoItem(f, QString(), caption, QString(), entrada));
    }
}

void TfrmFormaMaestro::PConstruirMenuReportes() { PReconstruirSubmenu(this, TSubmenuGuardado::Reportes); }
void TfrmFormaMaestro::PConstruirMenuWord() { PReconstruirSubmenu(this, TSubmenuGuardado::Word); }
