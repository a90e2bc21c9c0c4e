/*
 * Builds menus at run time: the parameters menu, the column list of the grid popup, and the tools
 * menu with its submenus of saved reports, graphs and Word merges. PConstruirMenus creates the
 * tools menu once and gives each submenu its three commands. The saved rows are read later, at the
 * first DBQbe1Click, when PReconstruirSubmenu refills each submenu from the server. The three
 * refills share the form's CdsTemporal, so they run one after another, and they find their
 * submenus by fixed positions.
 */
#include "module/framework/masterform/MenusMaestro.h"
#include "module/framework/masterform/Ugnnorma.h"

#include "module/connection/UCliAncestro.h"
#include "module/host/SesionModulo.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Menus.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

TMenuItem* PCrearMenuParametros(TMainMenu* menu, TKListComponents* lista, TNotifyEvent onVanFlags,
                                TNotifyEvent onDependencias) {
    auto* parametros = new TMenuItem(nullptr);
    parametros->SetName(QStringLiteral("MnuParametros"));
    parametros->SetCaption(QStringLiteral("&Parámetros"));
    TMenuItem* root = menu->Items();
    // Starting from the count makes Insert append when there is no "?" menu. With two menus before
    // "?", the loop sets 2: the new menu takes index 2 and "?" moves to 3.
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

// Can run again for each show of the popup. The items are sorted by caption, so their position
// says nothing about the column index; PIndiceColumnaMenu finds the column from the caption
// instead.
void PConstruirPopupColumnas(TPopupMenu* popup, const TDBGridColumns& columnas, TComponent* owner,
                             TNotifyEvent onClick) {
    TMenuItem* root = popup->Items();
    // Items of an earlier show go first; the five colour items stay.
    while (root->Count() > 5) {
        // Taking the last item leaves the first five indexes untouched. With five colours, a
        // separator and three columns there are 9 items, and four rounds bring the menu back to 5.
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
        // Copied, not moved: the same handler serves each column item.
        item->OnClick = onClick;
        root->Add(item);
    }
}

// The comparison is case sensitive and the first match wins, so two columns with the same title
// both lead to the lower index. " &Nombre " is compared as "Nombre".
int PIndiceColumnaMenu(const QString& pStCaption, const TDBGridColumns& columnas) {
    QString caption = Trim(pStCaption);
    const qsizetype amp = caption.indexOf(QLatin1Char('&'));
    if (amp >= 0) caption.remove(amp, 1);
    for (int i = 0; i < columnas.Count(); ++i)
        if (Trim(columnas[i]->Title().Caption()) == caption) return i;
    return -1;
}

// Registers the handlers by class and method name, so a form description can refer to them. Items
// created in this code take a member pointer instead.
void RegistrarManejadoresMenus() {
    using F = TfrmFormaMaestro;
    KG_REGISTER_HANDLER(F, DBQbe1Click);
    KG_REGISTER_HANDLER(F, QBE1Click);
    KG_REGISTER_HANDLER(F, Texto1Click);
    KG_REGISTER_HANDLER(F, MnuIExportXMLClick);
    KG_REGISTER_HANDLER(F, SpBExcelClick);
    KG_REGISTER_HANDLER(F, spAccessExportClick);
    KG_REGISTER_HANDLER(F, SpdBttnCorreoClick);
    KG_REGISTER_HANDLER(F, SpdBttnReportesClick);
    KG_REGISTER_HANDLER(F, SpBAyudaClick);
    KG_REGISTER_HANDLER(F, SpdBttnGraphClick);
    KG_REGISTER_HANDLER(F, GenerarReportes1Click);
    KG_REGISTER_HANDLER(F, Ayuda1Click);
    KG_REGISTER_HANDLER(F, zzz1Click);
    KG_REGISTER_HANDLER(F, AcercadeVextor1Click);
}

// ---------------------------------------------------------------- saved entries

const TSubmenuGuardado& SubmenuReportes() {
    // The values follow the field order: query, parameter, number column, name column, component
    // names of the insert, delete and edit commands, their handlers, and the handler of a saved
    // entry. The static object outlives the call, so callers may keep its address, as
    // PConstruirMenus does.
    static const TSubmenuGuardado t{
        QStringLiteral(" SELECT * FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) "),
        QStringLiteral("P_FOR_DREP"),
        QStringLiteral("RMT_DREP"),
        QStringLiteral("NOM_DREP"),
        QStringLiteral("InsertarReporteDinamico1"),
        QStringLiteral("EliminarReportesDinamicos1"),
        QStringLiteral("EditarReporteDinamicos1"),
        &TfrmFormaMaestro::SpdBttnReportesClick,
        &TfrmFormaMaestro::EliminarReportesDinamicos1Click,
        &TfrmFormaMaestro::EditarReporteDinamicos1Click,
        &TfrmFormaMaestro::ClickReporteDinamico};
    return t;
}

// Same layout as the reports record, but this query compares the program name without upper-casing
// either side.
const TSubmenuGuardado& SubmenuGraficas() {
    static const TSubmenuGuardado t{QStringLiteral(" SELECT * FROM GN_DGRAF  WHERE FOR_DGRA = :P_FOR_DGRA "),
                                    QStringLiteral("P_FOR_DGRA"),
                                    QStringLiteral("RMT_DGRA"),
                                    QStringLiteral("NOM_DGRA"),
                                    QStringLiteral("InsertarGrafica1"),
                                    QStringLiteral("Eliminar2"),
                                    QStringLiteral("EditarGraficaDinamica"),
                                    &TfrmFormaMaestro::SpdBttnGraphClick,
                                    &TfrmFormaMaestro::Eliminar2Click,
                                    &TfrmFormaMaestro::EditarGraficaDinamicaClick,
                                    &TfrmFormaMaestro::ClickGraficaDinamica};
    return t;
}

const TSubmenuGuardado& SubmenuWord() {
    static const TSubmenuGuardado t{QStringLiteral(" SELECT * FROM GN_CWORD  WHERE FOR_CWOR = :P_FOR_CWOR "),
                                    QStringLiteral("P_FOR_CWOR"),
                                    QStringLiteral("RMT_CWOR"),
                                    QStringLiteral("NOM_CWOR"),
                                    QStringLiteral("InsertarCombinacionWord1"),
                                    QStringLiteral("EliminarCombinacionWord1"),
                                    QStringLiteral("EditarCombinacionWord1"),
                                    &TfrmFormaMaestro::SpBAyudaClick,
                                    &TfrmFormaMaestro::EliminarCombinacionWord1Click,
                                    &TfrmFormaMaestro::EditarCombinacionWord1Click,
                                    &TfrmFormaMaestro::ClickCombinacionWord};
    return t;
}

// The "&" makes the first digit the access key: 12 and "Ventas" give "&12 Ventas", which shares
// key 1 with entry 1.
QString CaptionEntradaMenu(int pInNumero, const QString& pStNombre) {
    return QStringLiteral("&") + QString::number(pInNumero) + QLatin1Char(' ') + pStNombre;
}

namespace {

// The form becomes the owner, so it frees the item and FindComponent can find it. An empty name
// leaves the item unnamed, as for the saved entries.
TMenuItem* nuevoItem(TfrmFormaMaestro* form, const QString& name, const QString& caption,
                     TSubmenuGuardado::THandler handler) {
    auto* item = new TMenuItem(form);
    if (!name.isEmpty()) item->SetName(name);
    item->SetCaption(caption);
    // The member pointer is bound to the form in a lambda; the form owns the item, so the captured
    // pointer stays valid for the item's life. A null handler leaves OnClick unset, as for
    // separators.
    if (handler) item->OnClick = [form, handler](TObject* s) { (form->*handler)(s); };
    return item;
}

} // namespace

// Sets the three commands aside, deletes the other items, then queries and appends one entry per
// row. If the query raises, the submenu is left with its commands and no saved entries.
void PReconstruirSubmenu(TMenuItem* submenu, const TSubmenuGuardado& tipo, TClientDataSet* pCdsTemporal,
                         const QString& pStPrograma, TfrmFormaMaestro* form) {
    // Runs on each way out, including the early return without rows and an exception, so no busy
    // cursor stays behind.
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    // The three commands are taken out and put back rather than made anew: the
    // rebuild runs from their own clicks.
    const std::pair<QString, std::pair<const char*, TSubmenuGuardado::THandler>> comandos[] = {
        {tipo.NombreInsertar, {"&Insertar", tipo.OnInsertar}},
        {tipo.NombreEliminar, {"&Eliminar", tipo.OnEliminar}},
        {tipo.NombreEditar, {"E&ditar", tipo.OnEditar}}};
    std::vector<TMenuItem*> fijos;
    for (const auto& [name, texto] : comandos) {
        auto* item = dynamic_cast<TMenuItem*>(form->FindComponent(name));
        if (!item) item = nuevoItem(form, name, QString::fromUtf8(texto.first), texto.second);
        // Detached before the loop below, which deletes whatever is still in the submenu;
        // otherwise the command whose click is running would be destroyed.
        if (item->Parent()) item->Parent()->Remove(item);
        fijos.push_back(item);
    }
    while (submenu->Count() > 0) delete submenu->Items(submenu->Count() - 1);
    for (TMenuItem* item : fijos) submenu->Add(item);
    pCdsTemporal->Close();
    pCdsTemporal->SetCommandText(QString());
    pCdsTemporal->SetCommandText(tipo.Sql);
    TParam* p = pCdsTemporal->Params().FindParam(tipo.Parametro);
    // Created when setting the text did not produce it, so the value below has somewhere to go.
    if (!p) p = pCdsTemporal->Params().CreateParam(ftString, tipo.Parametro, ptInput);
    p->SetValue(Variant(pStPrograma));
    pCdsTemporal->Open();
    // Without saved rows the submenu ends after its commands, with no trailing separator.
    if (pCdsTemporal->IsEmpty()) return;
    submenu->Add(nuevoItem(form, QString(), QStringLiteral("-"), nullptr));
    TField* numero = pCdsTemporal->FieldByName(tipo.CampoNumero);
    TField* nombre = pCdsTemporal->FieldByName(tipo.CampoNombre);
    for (pCdsTemporal->First(); !pCdsTemporal->Eof(); pCdsTemporal->Next())
        submenu->Add(nuevoItem(form, QString(), CaptionEntradaMenu(numero->AsInteger(), Trim(nombre->AsString())),
                               tipo.OnEntrada));
}

// ---------------------------------------------------------------- the form's menus

void TfrmFormaMaestro::PConstruirMenus() {
    for (const auto& [name, bitmap] :
         {std::pair{"Copiar1", "copiar"}, std::pair{"Pegar1", "pegar"}, std::pair{"Cortar1", "cortar"},
          std::pair{"QBE1", "qbe"}, std::pair{"Tabla1", "lista"}, std::pair{"Imprimir3", "presentacion"},
          std::pair{"PrepararPgina1", "confprint"}, std::pair{"Imprimir1", "printer"}, std::pair{"Ayuda1", "ayuda"}})
        if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(QLatin1String(name))))
            item->SetBitmapResource(QLatin1String(bitmap));
    // The tools menu is built once.
    auto* exportar = dynamic_cast<TMenuItem*>(FindComponent(QStringLiteral("Exportar1")));
    auto* herramientas = dynamic_cast<TMenuItem*>(FindComponent(QStringLiteral("Correo1")));
    // Correo2 is created further down, so finding it means an earlier call built the menu. A
    // second call stops here and adds nothing twice.
    if (!exportar || !herramientas || FindComponent(QStringLiteral("Correo2"))) return;
    // Copies the state of the matching button, so a right that disabled the button also disables
    // the menu item. It is read once, at build time, so the buttons must have their rights by
    // then. A missing button counts as enabled.
    const auto habilitadoComo = [this](const char* boton) {
        auto* c = dynamic_cast<TControl*>(FindComponent(QLatin1String(boton)));
        return !c || c->Enabled();
    };
    const auto item = [this](const char* name, const QString& caption, const char* bitmap,
                             TSubmenuGuardado::THandler handler) {
        TMenuItem* i = nuevoItem(this, QLatin1String(name), caption, handler);
        if (bitmap) i->SetBitmapResource(QLatin1String(bitmap));
        return i;
    };
    // 1.
    TMenuItem* excel =
        item("ExportaraExcel1", QStringLiteral("&Exportar a Excel"), "excel", &TfrmFormaMaestro::SpBExcelClick);
    excel->SetEnabled(habilitadoComo("SpExportaExcel"));
    exportar->Add(excel);
    TMenuItem* access = item("ExportaraMSAccess1", QStringLiteral("Exportar a MS Acces&s"), "TKAccessExport",
                             &TfrmFormaMaestro::spAccessExportClick);
    access->SetEnabled(habilitadoComo("spAccessExport"));
    exportar->Add(access);
    // 2.
    TMenuItem* reportes = item("Reportes1", QStringLiteral("&Reportes"), "reportes", nullptr);
    reportes->SetEnabled(habilitadoComo("SpdBttnReportes"));
    TMenuItem* graficas = item("Graficas1", QStringLiteral("&Graficas"), "graficas", nullptr);
    graficas->SetEnabled(habilitadoComo("SpdBttnGraph"));
    TMenuItem* word = item("CombinacionconWord1", QStringLiteral("Combinacion con &Word"), "word", nullptr);
    // The order matters: reportes, graficas and word land at 2, 3 and 4, the positions
    // submenuHerramientas is asked for. An item put before them would make the refills empty the
    // wrong submenu.
    TMenuItem* const tools[] = {
        item("Correo2", QStringLiteral("&Correo"), "correo", &TfrmFormaMaestro::Correo2Click),
        item("N6", QStringLiteral("-"), nullptr, nullptr),
        reportes,
        graficas,
        word,
        item("N7", QStringLiteral("-"), nullptr, nullptr),
        item("SumatoriaColumna1", QStringLiteral("&Sumatoria Columna"), "sumatoria",
             &TfrmFormaMaestro::SumatoriaColumna1Click),
        item("Calculadora1", QStringLiteral("Calculadora"), "calculadora", &TfrmFormaMaestro::zzz1Click),
    };
    // Inserting at 0 to 7 puts the new items ahead of what the menu already held: an item formerly
    // at 0 ends at 8.
    for (int i = 0; i < int(std::size(tools)); ++i) herramientas->Insert(i, tools[i]);
    // The saved entries join at the first query-by-example click.
    for (const auto& [submenu, tipo] : {std::pair{reportes, &SubmenuReportes()},
                                        std::pair{graficas, &SubmenuGraficas()}, std::pair{word, &SubmenuWord()}}) {
        // These are the names PReconstruirSubmenu looks up, so a refill reuses these items rather
        // than creating others.
        submenu->Add(nuevoItem(this, tipo->NombreInsertar, QStringLiteral("&Insertar"), tipo->OnInsertar));
        submenu->Add(nuevoItem(this, tipo->NombreEliminar, QStringLiteral("&Eliminar"), tipo->OnEliminar));
        submenu->Add(nuevoItem(this, tipo->NombreEditar, QStringLiteral("E&ditar"), tipo->OnEditar));
    }
    // "QBE" is the query-by-example button's item: without the query right the
    // button is disabled and so is the item.
    if (auto* qbe = dynamic_cast<TMenuItem*>(FindComponent(QStringLiteral("QBE1"))))
        qbe->SetEnabled(habilitadoComo("DBQbe1"));
    // 3.
    for (const char* name : {"N4", "zzz1"})
        if (auto* i = dynamic_cast<TMenuItem*>(FindComponent(QLatin1String(name)))) i->SetVisible(false);
}

namespace {
// The submenu of the tools menu at `posicion`; null before the tools menu is built.
TMenuItem* submenuHerramientas(TComponent* form, int posicion) {
    // Before Correo2 exists the positions would point at other items. The count test keeps the
    // index in range: position 4 needs at least five items.
    auto* herramientas = dynamic_cast<TMenuItem*>(form->FindComponent(QStringLiteral("Correo1")));
    if (!herramientas || !form->FindComponent(QStringLiteral("Correo2")) || herramientas->Count() <= posicion)
        return nullptr;
    return herramientas->Items(posicion);
}
} // namespace

void TfrmFormaMaestro::PConstruirMenuReportes() {
    if (TMenuItem* m = submenuHerramientas(this, 2))
        PReconstruirSubmenu(m, SubmenuReportes(), CdsTemporal, Sesion().gStNomProg, this);
}

// Closes the reports query on the way, since both use CdsTemporal; the report entries already hold
// their captions and do not need it.
void TfrmFormaMaestro::PConstruirMenuGraficas() {
    if (TMenuItem* m = submenuHerramientas(this, 3))
        PReconstruirSubmenu(m, SubmenuGraficas(), CdsTemporal, Sesion().gStNomProg, this);
}

void TfrmFormaMaestro::PConstruirMenuWord() {
    if (TMenuItem* m = submenuHerramientas(this, 4))
        PReconstruirSubmenu(m, SubmenuWord(), CdsTemporal, Sesion().gStNomProg, this);
}

void TfrmFormaMaestro::DBQbe1Click(TObject*) {
    // `Bandera` stays set until all three refills are done, so an exception in one of them makes
    // the next click load the entries again.
    if (Bandera) {
        PConstruirMenuReportes();
        PConstruirMenuGraficas();
        PConstruirMenuWord();
        Bandera = false;
    }
    // Each click flips the grid's tab stop, so a second click undoes the first.
    DBGFrm->SetTabStop(!DBGFrm->TabStop());
    if (ScBFrm) ScBFrm->SetVisible(false);
    if (DBGFrm->CanFocus()) DBGFrm->SetFocus();
    DBGFrm->Repaint();
}

void TfrmFormaMaestro::QBE1Click(TObject*) {
    // A disabled button is not clicked on the user's behalf: the query right holds.
    if (DBQbe1 && DBQbe1->Enabled()) DBQbe1->Click();
}
