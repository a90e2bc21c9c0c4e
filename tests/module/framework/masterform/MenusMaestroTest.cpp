// The top band's buttons and the main menu under the print-and-export right:
// band and menu tree dumped as text for a user with and without it; the tools
// menu's submenus rebuilt from saved rows; the first query-by-example click.
#include "tests/module/framework/masterform/MasterFormFixture.h"
#include "module/dialogs/AjustesProducto.h"
#include "module/framework/masterform/ComandosMaestro.h"
#include "module/framework/masterform/ExportacionesMaestro.h"
#include "module/framework/masterform/MenusMaestro.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kgtest;

namespace {

// The registration runs while static objects are initialised, because an environment has to be
// known to GoogleTest before RUN_ALL_TESTS starts. GoogleTest takes ownership of the object and
// deletes it, so nothing here may delete it through this pointer.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// The master form with its menu builds within reach.
class TFormaMenus : public TFormaPrueba {
public:
    using TfrmFormaMaestro::PConstruirMenuGraficas;
    using TfrmFormaMaestro::PConstruirMenuReportes;
    using TfrmFormaMaestro::PConstruirMenus;
    using TfrmFormaMaestro::PConstruirMenuWord;
};

class MenusMaestroTest : public MasterFormTest {
protected:
    // Shows a form whose protected menu builds can be called from a test. The reference is taken
    // before the pointer moves into the fixture's form, and it dies with that form, so it must not
    // be used after form is reset or replaced. Ownership passes before the show, so a show that
    // throws still leaves the form with the fixture.
    TFormaMenus& MostrarMenus() {
        auto f = std::make_unique<TFormaMenus>();
        TFormaMenus& r = *f;
        form = std::move(f);
        r.PSecuenciaMostrar();
        return r;
    }
};

// Gives null both when no component has that name and when the component is not a menu item. Most
// callers dereference the result directly, so a renamed item crashes the test instead of failing
// an expectation.
TMenuItem* Item(TComponent& f, const char* name) {
    return dynamic_cast<TMenuItem*>(f.FindComponent(QLatin1String(name)));
}

// "name|hint|enabled|28x28|flat|glyphs" per button, "name|caption|enabled" per item.
QStringList Dump(TFormaPrueba& f) {
    QStringList out;
    for (const char* name : {"SpdBttnCorreo", "SpeedButton2", "SpeedButton4", "spbReporte", "spbPreview", "DBQbe1",
                             "SpeedButton1", "SpdBttnGraph", "NotasVextor", "SpdBttnReportes", "SpBAyuda",
                             "SpExportaExcel", "spAccessExport"}) {
        auto* b = dynamic_cast<TSpeedButton*>(f.FindComponent(QLatin1String(name)));
        if (!b) {
            // A button that is not found becomes a line of its own and the dump goes on, so the
            // comparison names the missing button and still checks the rest.
            out << QLatin1String(name) + QStringLiteral("|missing");
            continue;
        }
        // The first arg call fills %1 to %3 together; each later call fills the lowest marker
        // still left, so the order of the calls decides what lands where. A 28 by 28 flat button
        // with two glyphs ends in "28x28|flat|2".
        out << QStringLiteral("%1|%2|%3|%4x%5|%6|%7")
                   .arg(b->Name(), b->Hint(), b->Enabled() ? "on" : "off")
                   .arg(b->Width())
                   .arg(b->Height())
                   .arg(b->Flat() ? "flat" : "raised")
                   .arg(b->NumGlyphs());
    }
    auto* archivo = dynamic_cast<TMenuItem*>(f.FindComponent(QStringLiteral("Archivo1")));
    if (!archivo) return out << QStringLiteral("Archivo1|missing");
    out << archivo->Name() + QStringLiteral("|") + archivo->Caption();
    // Only the direct items of "Archivo1" are listed; DumpMenu below is the one that descends into
    // submenus.
    for (int i = 0; i < archivo->Count(); ++i) {
        TMenuItem* item = archivo->Items(i);
        out << QStringLiteral("  %1|%2|%3").arg(item->Name(), item->Caption(), item->Enabled() ? "on" : "off");
    }
    return out;
}

// The lines have to stand in the order of the name list in Dump, since both sides are joined and
// compared as one text. The first argument switches the print, preview, graph, report and export
// entries together, while the second touches the "DBQbe1" line alone.
QStringList Expected(bool right, bool query) {
    const char* e = right ? "on" : "off";
    return {
        QStringLiteral("SpdBttnCorreo|Correo Electrónico|on|28x28|flat|2"),
        QStringLiteral("SpeedButton2|Copiar Registro|on|28x28|flat|2"),
        QStringLiteral("SpeedButton4|Pegar Registro|on|28x28|flat|2"),
        QStringLiteral("spbReporte|Imprimir Reporte|%1|28x28|flat|2").arg(e),
        QStringLiteral("spbPreview|Presentación Preliminar|%1|28x28|flat|2").arg(e),
        QStringLiteral("DBQbe1|Query By Example|%1|28x28|flat|2").arg(query ? "on" : "off"),
        QStringLiteral("SpeedButton1|Forma / Tabla|on|28x28|flat|2"),
        QStringLiteral("SpdBttnGraph|Cubo / Gráficas|%1|28x28|flat|2").arg(e),
        QStringLiteral("NotasVextor|Notas Log Integración Quibo|on|28x28|flat|2"), // "Notas " + the title
        QStringLiteral("SpdBttnReportes|Reportes Dinámicos|%1|28x28|flat|2").arg(e),
        QStringLiteral("SpBAyuda|Combinación con Word|on|28x28|flat|2"),
        QStringLiteral("SpExportaExcel|Exportar Excel|%1|28x28|flat|2").arg(e),
        QStringLiteral("spAccessExport|Exportar MS Access|%1|28x28|flat|2").arg(e),
        QStringLiteral("Archivo1|&Archivo"),
        QStringLiteral("  Imprimir3|Presentacion Preliminar|%1").arg(e),
        QStringLiteral("  PrepararPgina1|Preparar Página ...|%1").arg(e),
        QStringLiteral("  Imprimir1|Imprimir ...|%1").arg(e),
        QStringLiteral("  GenerarReportes1|Generar Reportes|%1").arg(e),
    };
}

TEST_P(MenusMaestroTest, PrintAndExportCommandsFollowRightFive) {
    // The rights text is a two-character prefix followed by one flag per right. In "1CSSSSNSSSS"
    // the N is the fifth flag, so only print and export go; in "1CSSSNSSSSS" it is the fourth, the
    // query right, and both results turn off.
    struct Case {
        const char* rights;
        bool right, query;
    } cases[] = {
        {"1CSSSSSSSSS", true, true},
        {"1CSSSSNSSSS", false, true},
        {"1CSSSNSSSSS", false, false}, // without the query right print goes too
        {"7A", true, true},            // the auditor queries and prints
        {"1C", true, true},            // no flags: nothing restricted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rights);
        // Each pass starts with a fresh interaction, the application's tag back at 0 and a new
        // form. The tag belongs to the application object and outlives the form, so without the
        // reset a pass would start from what the previous one left there.
        ui = std::make_unique<TScriptedInteraction>();
        Application()->SetTag(0);
        form = std::make_unique<TFormaPrueba>();
        const QString rights = QLatin1String(c.rights);
        // Element 11 of the answer carries the rights text. The hook has to be in place before
        // PSecuenciaMostrar, because the dump taken right after the show must already reflect
        // those rights. The text is captured by value, so the hook does not depend on the loop's
        // locals.
        form->AjustarRespuesta = [rights](Variant& out) { out[11] = Variant(rights); };
        form->PSecuenciaMostrar();
        // Comparing standard strings with line breaks lets GoogleTest print a readable
        // line-by-line difference, where a QStringList would give a much poorer message.
        EXPECT_EQ(Dump(*form).join(QLatin1Char(10)).toStdString(),
                  Expected(c.right, c.query).join(QLatin1Char(10)).toStdString());
        form.reset();
    }
}

// "Texto" and "XML" under "E&xportar": the save dialog's extension and filter,
// the file written from the grid's rows; the XML loads back with the same rows.
TEST_P(MenusMaestroTest, TextAndXmlEntriesWriteTheGridRows) {
    TFormaPrueba& f = Mostrar();
    f.AbrirTodo();
    const int filas = f.Maestro->RecordCount();
    // With no rows the line count and the row loop below would pass without checking anything, so
    // an empty grid ends the test here.
    ASSERT_GT(filas, 0);
    QTemporaryDir dir;
    struct Case {
        const char* item;
        const char* ext;
        const char* filter;
    } cases[] = {{"Texto1", "txt", "*.txt|Texto"}, {"MnuIExportXML", "xml", "*.xml|Archivos XML"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const QString file = dir.filePath(QStringLiteral("log.") + QLatin1String(c.ext));
        // The scripted save dialog takes its answer from this queue, so the path has to be pushed
        // before the click.
        ui->Files.push_back(file);
        auto* item = dynamic_cast<TMenuItem*>(f.FindComponent(QLatin1String(c.item)));
        ASSERT_NE(item, nullptr);
        item->Click();
        // The save request must also be the last one recorded: a message shown after the file was
        // written would fail here.
        ASSERT_EQ(ui->Last().Kind, QStringLiteral("save"));
        EXPECT_EQ(ui->Last().Filter, QLatin1String(c.filter));
        ASSERT_TRUE(QFile::exists(file));
        if (QLatin1String(c.ext) == QLatin1String("txt")) {
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            // The file is opened without text mode, so the line ends arrive untranslated. One CRLF
            // per row is expected: three rows give exactly three, which leaves no room for a
            // heading line.
            EXPECT_EQ(in.readAll().count("\r\n"), filas);
        } else {
            TClientDataSet back;
            back.LoadFromFile(file);
            EXPECT_EQ(back.RecordCount(), filas);
            // This one is fatal because the loop below uses the field count of the loaded set to
            // index the fields of both sets.
            ASSERT_EQ(back.FieldCount(), f.Maestro->FieldCount());
            // The same rows, value by value.
            back.First();
            // Both sets advance in the same step, so rows are matched by position and not by key;
            // a file with the right rows in another order fails. The walk leaves the master set at
            // its end.
            for (f.Maestro->First(); !f.Maestro->Eof(); f.Maestro->Next(), back.Next())
                for (int i = 0; i < back.FieldCount(); ++i)
                    EXPECT_EQ(back.Fields().Fields(i)->AsString(), f.Maestro->Fields().Fields(i)->AsString())
                        << back.Fields().Fields(i)->FieldName().toStdString() << " row " << back.RecNo();
        }
    }
}

// The column sum over the master query: the main-table alias prefixes the
// column, the label and the sum in "#,###.##", non-numeric columns refused,
// no rows no message.
TEST_P(MenusMaestroTest, ColumnSumOverTheMasterQuery) {
    TFormaPrueba& f = Mostrar();
    f.AbrirTodo();
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    // The expected sum is built by walking the open rows, independently of the SUM query that
    // PSumatoriaColumna runs. ItemsAndButtonsRunTheirHandlers checks the same command from the
    // menu, but only the start of its message.
    double esperado = 0;
    for (f.Maestro->First(); !f.Maestro->Eof(); f.Maestro->Next())
        esperado += f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsFloat();
    TField* campo = f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"));
    // The label is made different from the field name so that the message proves which of the two
    // it uses. Where no label is set, as in ItemsAndButtonsRunTheirHandlers, the text starts with
    // "RMT_LOGE".
    campo->SetDisplayLabel(QStringLiteral("Consecutivo"));
    const int antes = ui->Count(QStringLiteral("message"));
    // The alias is passed in lower case on purpose: the statement checked below has "L.RMT_LOGE",
    // so the prefix must come out in upper case. The query stays in CdsTemporal, which is how the
    // test can read it afterwards.
    PSumatoriaColumna(f.CdsTemporal, f.Maestro, campo, QStringLiteral("l"));
    ASSERT_EQ(ui->Count(QStringLiteral("message")), antes + 1);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Consecutivo : ") + FormatFloat(QStringLiteral("#,###.##"), esperado));
    EXPECT_TRUE(f.CdsTemporal->CommandText().startsWith(QStringLiteral(" SELECT SUM(L.RMT_LOGE)\r\nFROM GN_LGQIB L")))
        << f.CdsTemporal->CommandText().toStdString();
    try {
        PSumatoriaColumna(f.CdsTemporal, f.Maestro, f.Maestro->FieldByName(QStringLiteral("NOM_FILE")), QString());
        // Reached only if no exception was thrown. It records a failure without leaving the test,
        // so the empty-query case below still runs.
        ADD_FAILURE() << "a text column was summed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    }
    // A master query without rows: nothing is shown.
    f.Maestro->Close();
    // The extra condition is simply appended, which works only while SqlCompleto ends inside its
    // WHERE clause. The set is closed first and opened again once the new text and its parameter
    // are in place.
    f.Maestro->SetCommandText(f.SqlCompleto() + QStringLiteral(" AND L.RMT_LOGE < 0"));
    // The company parameter needs its value before Open; it is taken from the application's tag
    // and passed as a 16-bit integer.
    f.Maestro->Params().FindParam(QStringLiteral("P_COD_EMPR"))->SetValue(Variant(std::int16_t(Application()->Tag())));
    f.Maestro->Open();
    ASSERT_TRUE(f.Maestro->IsEmpty());
    PSumatoriaColumna(f.CdsTemporal, f.Maestro, f.Maestro->FieldByName(QStringLiteral("RMT_LOGE")),
                      QStringLiteral("L"));
    // The count is still one above the start: neither the refused text column nor the empty query
    // has added a message.
    EXPECT_EQ(ui->Count(QStringLiteral("message")), antes + 1);
}

// "name|caption|enabled[|shortcut][|img][|oculto]" per item, sub-items indented.
void DumpMenu(TMenuItem* item, int depth, QStringList& out) {
    // Two spaces per level, so an item at depth 2 starts after four. The caption of "InfoBde" is
    // replaced by "..." so that the comparison covers its place and state but not its text.
    QString line = QString(depth * 2, QLatin1Char(' ')) + item->Name() + QLatin1Char('|') +
                   (item->Name() == QLatin1String("InfoBde") ? QStringLiteral("...") : item->Caption()) +
                   (item->Enabled() ? QStringLiteral("|on") : QStringLiteral("|off"));
    // The optional parts appear only when they apply, always in the order shortcut, image, hidden.
    // "N1|?|on|Ctrl+F1" is an item with a shortcut and no image.
    if (item->ShortCut()) line += QLatin1Char('|') + ShortCutToText(item->ShortCut());
    if (!item->Bitmap().Empty()) line += QStringLiteral("|img");
    if (!item->Visible()) line += QStringLiteral("|oculto");
    out << line;
    // Depth first, each item's children directly under it, which is the order ExpectedMenu is
    // written in.
    for (int i = 0; i < item->Count(); ++i) DumpMenu(item->Items(i), depth + 1, out);
}

QString DumpMenu(TfrmFormaMaestro& f) {
    QStringList out;
    for (int i = 0; i < f.MMnFrm->Items()->Count(); ++i) DumpMenu(f.MMnFrm->Items()->Items(i), 0, out);
    return out.join(QLatin1Char('\n'));
}

QString ExpectedMenu(bool right, bool query) {
    const char* e = right ? "on" : "off";
    // Gives the three fixed commands of a submenu as a single list element with its own line
    // breaks; this fits because the whole list is joined with the same character. They stay on
    // even when the parent is off: without right five "Reportes1" is off while
    // "InsertarReporteDinamico1" below it is still on.
    const auto saved = [](const char* insertar, const char* eliminar, const char* editar) {
        return QStringLiteral("    %1|&Insertar|on\n    %2|&Eliminar|on\n    %3|E&ditar|on")
            .arg(QLatin1String(insertar), QLatin1String(eliminar), QLatin1String(editar));
    };
    return QStringList{
        QStringLiteral("Archivo1|&Archivo|on"),
        QStringLiteral("  Imprimir3|Presentacion Preliminar|%1|img").arg(e),
        QStringLiteral("  PrepararPgina1|Preparar Página ...|%1|img").arg(e),
        QStringLiteral("  Imprimir1|Imprimir ...|%1|img").arg(e),
        QStringLiteral("  GenerarReportes1|Generar Reportes|%1").arg(e),
        QStringLiteral("Edicion1|&Edición|on"),
        QStringLiteral("  Cortar1|Cortar Registro|on|img|oculto"),
        QStringLiteral("  Copiar1|Copiar Registro|on|img"),
        QStringLiteral("  Pegar1|Pegar Registro|on|img"),
        QStringLiteral("  N2|-|on"),
        QStringLiteral("  QBE1|QBE|%1|img").arg(query ? "on" : "off"),
        QStringLiteral("  Tabla1|Tabla|on|img"),
        QStringLiteral("  N3|-|on"),
        QStringLiteral("  BorradoenGrupo1|Borrado en Grupo|on"),
        QStringLiteral("    LogRegistro1|Log Registro|on"),
        QStringLiteral("    LogGeneral1|Log General|on"),
        QStringLiteral("  ActualizacionenGrupo1|Actualizacion en Grupo|on"),
        QStringLiteral("    LogRegistro2|Log Registro|on"),
        QStringLiteral("    LogGeneral2|Log General|on"),
        QStringLiteral("Exportar1|E&xportar|on"),
        QStringLiteral("  Texto1|Texto|on"),
        QStringLiteral("  MnuIExportXML|XML|on"),
        QStringLiteral("  ExportaraExcel1|&Exportar a Excel|%1|img").arg(e),
        QStringLiteral("  ExportaraMSAccess1|Exportar a MS Acces&s|%1|img").arg(e),
        QStringLiteral("Correo1|Herramientas|on"),
        QStringLiteral("  Correo2|&Correo|on|img"),
        QStringLiteral("  N6|-|on"),
        QStringLiteral("  Reportes1|&Reportes|%1|img").arg(e),
        saved("InsertarReporteDinamico1", "EliminarReportesDinamicos1", "EditarReporteDinamicos1"),
        QStringLiteral("  Graficas1|&Graficas|%1|img").arg(e),
        saved("InsertarGrafica1", "Eliminar2", "EditarGraficaDinamica"),
        QStringLiteral("  CombinacionconWord1|Combinacion con &Word|on|img"),
        saved("InsertarCombinacionWord1", "EliminarCombinacionWord1", "EditarCombinacionWord1"),
        QStringLiteral("  N7|-|on"),
        QStringLiteral("  SumatoriaColumna1|&Sumatoria Columna|on|img"),
        QStringLiteral("  Calculadora1|Calculadora|on|img"),
        QStringLiteral("MnuParametros|&Parámetros|on"),
        QStringLiteral("  MnuIGnVanfl|Van&Flags|on"),
        QStringLiteral("  MnuParametrosDependInfo|Librerías Vinculadas|on"),
        QStringLiteral("N1|?|on|Ctrl+F1"),
        QStringLiteral("  Ayuda1|Ayuda|on|img"),
        QStringLiteral("  N4|-|on|oculto"),
        QStringLiteral("  zzz1|Calculadora|on|oculto"),
        QStringLiteral("  N5|-|on"),
        QStringLiteral("  AcercadeVextor1|Acerca de Vextor|on"),
        QStringLiteral("InfoBde|...|off"),
    }
        .join(QLatin1Char('\n'));
}

// The whole main menu after the show, for a user with and without right five,
// and without the query right (which takes right five with it).
TEST_P(MenusMaestroTest, MainMenuTreeAsDesignedUnderRightFive) {
    const struct {
        const char* rights;
        bool right, query;
    } cases[] = {{"1CSSSSSSSSS", true, true}, {"1CSSSSNSSSS", false, true}, {"1CSSSNSSSSS", false, false}};
    for (const auto& [rights, right, query] : cases) {
        SCOPED_TRACE(rights);
        ui = std::make_unique<TScriptedInteraction>();
        Application()->SetTag(0);
        auto f = std::make_unique<TFormaMenus>();
        const QString r = QLatin1String(rights);
        // The lambda captures the QString copy and not the loop's own name, since a structured
        // binding cannot be captured before C++20.
        f->AjustarRespuesta = [r](Variant& out) { out[11] = Variant(r); };
        f->PSecuenciaMostrar();
        EXPECT_EQ(DumpMenu(*f).toStdString(), ExpectedMenu(right, query).toStdString());
        // A second build leaves the tools menu as it is.
        f->PConstruirMenus();
        EXPECT_EQ(DumpMenu(*f).toStdString(), ExpectedMenu(right, query).toStdString());
        // "QBE" opens no dialog for a user without the query right.
        const int dialogs = ui->Count(QStringLiteral("form"));
        // The handler is called directly and not through the item, which is disabled in the last
        // case. This way the handler's own check of the right is tested, not the item's state.
        f->QBE1Click(nullptr);
        EXPECT_EQ(ui->Count(QStringLiteral("form")), dialogs + (query ? 1 : 0));
        // The form goes through the fixture's pointer and is destroyed at once, so it is gone
        // before the next pass replaces the interaction.
        form = std::move(f);
        form.reset();
    }
}

// The items and buttons run the master form's handlers.
TEST_P(MenusMaestroTest, ItemsAndButtonsRunTheirHandlers) {
    TFormaPrueba& f = Mostrar();
    f.AbrirTodo();
    const QString ajustes = ArchivoAjustesProducto();
    // Opening a file for writing does not create its folder, so the path is made first. The file
    // is truncated: whatever settings it held are replaced by this single entry, which gives the
    // calculator command a program to start.
    QDir().mkpath(QFileInfo(ajustes).absolutePath());
    QFile ini(ajustes);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[PROGRAMAS]\nCalc.exe=/bin/true\n");
    // Closing flushes the text to disk; a handler that reads the file while it is still buffered
    // here could find it empty.
    ini.close();
    const struct {
        const char* item;
        const char* kind; // what the handler asks the user for
    } cases[] = {
        {"Texto1", "save"},          {"MnuIExportXML", "save"},  {"Calculadora1", "program"},
        {"ExportaraExcel1", "form"}, {"SpExportaExcel", "form"}, {"AcercadeVextor1", "form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The list is emptied before each click so that its first entry belongs to this item and
        // not to the one before. Only that first request is compared; a handler may ask for more
        // afterwards.
        ui->Calls.clear();
        TComponent* comp = f.FindComponent(QLatin1String(c.item));
        ASSERT_NE(comp, nullptr);
        // The table mixes menu items and band buttons. They share no clickable base here, so the
        // component is tried as a menu item first and otherwise clicked as a control.
        if (auto* item = dynamic_cast<TMenuItem*>(comp))
            item->Click();
        else
            ASSERT_NO_THROW(dynamic_cast<TControl*>(comp)->Click());
        ASSERT_FALSE(ui->Calls.empty());
        EXPECT_EQ(ui->Calls.front().Kind, QLatin1String(c.kind));
    }
    // The column sum of the grid's selected column.
    f.DBGFrm->SetSelectedIndex(1); // RMT_LOGE
    // The messages of the earlier clicks would spoil the count of one expected below.
    ui->Calls.clear();
    Item(f, "SumatoriaColumna1")->Click();
    ASSERT_EQ(Mensajes().size(), 1);
    EXPECT_TRUE(Mensajes().front().startsWith(QStringLiteral("RMT_LOGE : "))) << Mensajes().front().toStdString();
    // Bound, not run here: they belong to the report, Word and mail commands.
    for (const char* name : {"SpdBttnCorreo", "SpdBttnGraph", "SpdBttnReportes", "SpBAyuda", "spAccessExport"})
        EXPECT_TRUE(dynamic_cast<TControl*>(f.FindComponent(QLatin1String(name)))->OnClick) << name;
    for (const char* name : {"Correo2", "ExportaraMSAccess1", "InsertarReporteDinamico1", "EliminarReportesDinamicos1",
                             "EditarReporteDinamicos1", "InsertarGrafica1", "Eliminar2", "EditarGraficaDinamica",
                             "InsertarCombinacionWord1", "EliminarCombinacionWord1", "EditarCombinacionWord1",
                             "GenerarReportes1", "Ayuda1", "zzz1", "QBE1", "Tabla1"})
        EXPECT_TRUE(Item(f, name)->OnClick) << name;
}

// Adds saved rows to the menu tests. Rows are written straight to the database, so a test decides
// whether they exist before the show, before a rebuild or only after the submenus were loaded.
class SubmenusTest : public MenusMaestroTest {
protected:
    void Guardar(const char* table, const char* prog, int rmt, const QString& nombre) {
        const QString t = QLatin1String(table);
        // The column suffix is the four characters after "GN_": "GN_DREPO" gives "DREP" and so
        // FOR_DREP, RMT_DREP and NOM_DREP; "GN_CWORD" gives "CWOR". A table whose columns do not
        // follow this pattern cannot be stored with this helper.
        const QString k = t.mid(3, 4);
        // Only the reports table has the extra RUT_DREP column, so %3 adds the column and %4 its
        // value under the same condition; changing one without the other makes the column and
        // value lists differ in length. The row's data are bound as parameters, not written into
        // the text.
        m_data.Owner().Execute(QStringLiteral("INSERT INTO %1 (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_%2, RMT_%2, NOM_%2%3) "
                                              "VALUES ('ADMIN', :H, 'A', :F, :R, :N%4)")
                                   .arg(t, k, t == QLatin1String("GN_DREPO") ? QStringLiteral(", RUT_DREP") : QString(),
                                        t == QLatin1String("GN_DREPO") ? QStringLiteral(", ''") : QString()),
                               [&](const QString& p) -> Variant {
                                   // Names are compared in upper case, so the case in which the
                                   // parameter name arrives does not matter. Anything other than
                                   // H, F or R gets the entry's name, so a new parameter needs its
                                   // own line above that return.
                                   const QString n = p.toUpper();
                                   if (n == QLatin1String("H")) return Variant::FromDateTime(EncodeDate(2026, 3, 2));
                                   if (n == QLatin1String("F")) return Variant(QLatin1String(prog));
                                   if (n == QLatin1String("R")) return Variant(rmt);
                                   return Variant(nombre);
                               });
    }
    // Captions of a submenu of "Herramientas".
    static QStringList Captions(TfrmFormaMaestro& f, const char* name) {
        QStringList out;
        TMenuItem* m = Item(f, name);
        // A missing submenu gives a one-element list, which can be told apart from an empty
        // submenu in a failed comparison.
        if (!m) return {QStringLiteral("missing")};
        for (int i = 0; i < m->Count(); ++i) out << m->Items(i)->Caption();
        return out;
    }
};

// Each kind's query with the program code: reports compare the program in
// upper case, graphs and Word combinations exactly; entries in the order
// returned, each caption reading back its number.
TEST_P(SubmenusTest, RebuiltFromTheSavedRowsOfTheProgram) {
    // The same lower-case program code is stored for a report and for a graph. The report must
    // appear and the graph must not, which shows the difference in how the two queries compare;
    // the "KGnOtro" rows must stay out in either case. The entries numbered 1 expected below are
    // already in the test data.
    Guardar("GN_DREPO", "kgnlgqib", 4, QStringLiteral("Rechazos del mes"));
    Guardar("GN_DREPO", "KGnOtro", 2, QStringLiteral("De otro programa"));
    Guardar("GN_DGRAF", "kgnlgqib", 3, QStringLiteral("No es del programa"));
    Guardar("GN_DGRAF", "KGnLgqib", 12, QStringLiteral("Intentos por día"));
    Guardar("GN_CWORD", "KGnOtro", 9, QStringLiteral("De otro programa"));
    // The rows are stored before the show, yet the submenus still hold only their fixed commands:
    // showing the form does not load them.
    TFormaMenus& f = MostrarMenus();
    const QStringList fijos = {QStringLiteral("&Insertar"), QStringLiteral("&Eliminar"), QStringLiteral("E&ditar")};
    for (const char* m : {"Reportes1", "Graficas1", "CombinacionconWord1"}) EXPECT_EQ(Captions(f, m), fijos) << m;

    const struct {
        const char* submenu;
        std::function<void()> rebuild;
        const TSubmenuGuardado& tipo;
        QStringList entries;
    } cases[] = {
        {"Reportes1",
         [&] { f.PConstruirMenuReportes(); },
         SubmenuReportes(),
         {QStringLiteral("&1 Reporte Dinámico Log de Integración"), QStringLiteral("&4 Rechazos del mes")}},
        {"Graficas1",
         [&] { f.PConstruirMenuGraficas(); },
         SubmenuGraficas(),
         {QStringLiteral("&1 Respuestas por código"), QStringLiteral("&12 Intentos por día")}},
        {"CombinacionconWord1",
         [&] { f.PConstruirMenuWord(); },
         SubmenuWord(),
         {QStringLiteral("&1 Respuestas por archivo")}},
    };
    // This first click already loads the three submenus, so every rebuild in the loop is a second
    // one. The exact sizes checked there prove that old entries are replaced and not added again.
    f.DBQbe1Click(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.submenu);
        // The rebuilds share CdsTemporal, so the statement and its parameter have to be checked
        // right after each one, before the next overwrites them.
        c.rebuild();
        // The query as the system writes it, the program code as its parameter.
        EXPECT_EQ(f.CdsTemporal->CommandText().toStdString(), c.tipo.Sql.toStdString());
        EXPECT_EQ(f.CdsTemporal->Params().ParamByName(c.tipo.Parametro)->Value().toString(),
                  QStringLiteral("KGnLgqib"));
        const QStringList captions = Captions(f, c.submenu);
        EXPECT_EQ(captions.mid(0, 3), fijos);
        // Three commands, the separator and the saved entries: two reports make six. It is fatal
        // because the access to position 3 below needs the list to be that long.
        ASSERT_EQ(captions.size(), 4 + c.entries.size()) << captions.join(QLatin1Char('/')).toStdString();
        EXPECT_EQ(captions.at(3), QStringLiteral("-"));
        EXPECT_EQ(captions.mid(4), c.entries);
        TMenuItem* m = Item(f, c.submenu);
        for (int i = 4; i < m->Count(); ++i) {
            EXPECT_TRUE(m->Items(i)->OnClick);
            // Takes the caption apart and builds it again. For "&12 Intentos por día" the number
            // is 12 and the text starts after the first space, at position 4; putting both
            // together must give the same caption. This holds only while the number part itself
            // contains no space.
            EXPECT_EQ(CaptionEntradaMenu(NumeroEntradaMenu(m->Items(i)->Caption()),
                                         m->Items(i)->Caption().mid(m->Items(i)->Caption().indexOf(' ') + 1)),
                      m->Items(i)->Caption());
        }
    }
    // Without rows: the three commands only, no separator.
    m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_CWORD"), {});
    f.PConstruirMenuWord();
    EXPECT_EQ(Captions(f, "CombinacionconWord1"), fijos);
}

// A graph entry opens its graph by the number in its caption.
TEST_P(SubmenusTest, AGraphEntryOpensItsNumber) {
    QTemporaryDir dir;
    const QString registro = dir.filePath(QStringLiteral("graficas.txt"));
    // The graph opening is recorded in the file this variable names, so it has to be set before
    // the click.
    qputenv("VTXRGRAFICA_REGISTRO", registro.toLocal8Bit());
    Guardar("GN_DGRAF", "KGnLgqib", 27, QStringLiteral("Otra"));
    TFormaMenus& f = MostrarMenus();
    f.PConstruirMenuGraficas();
    TMenuItem* m = Item(f, "Graficas1");
    // Three commands, the separator, the graph already in the data and number 27, which is
    // therefore at index 5. Since position and number differ, an entry that opened by its position
    // would not pass the check on the recorded text.
    ASSERT_EQ(m->Count(), 6);
    m->Items(5)->Click();
    // Cleared before the file is examined, so a fatal check below cannot leave the variable set
    // for later tests.
    qunsetenv("VTXRGRAFICA_REGISTRO");
    QFile in(registro);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("FAbrirGraficaDinamica")));
    // The bars on both sides make the match exact: a recorded 127 or 270 would not satisfy it.
    EXPECT_TRUE(text.contains(QStringLiteral("|27|KGnLgqib|"))) << text.toStdString();
}

// The first query-by-example click loads the saved entries; every click flips
// the grid's tab stop, hides the record view and gives the grid the focus.
TEST_P(SubmenusTest, FirstQueryByExampleClickLoadsTheSubmenus) {
    TFormaPrueba& f = Mostrar();
    ASSERT_TRUE(f.Bandera);
    // The record view is made visible first; otherwise finding it hidden after the click would
    // prove nothing.
    f.ScBFrm->SetVisible(true);
    const bool tab = f.DBGFrm->TabStop();
    // "QBE" clicks the button, which runs the form's handler and then its dialog.
    Item(f, "QBE1")->Click();
    EXPECT_FALSE(f.Bandera);
    EXPECT_EQ(ui->Count(QStringLiteral("form")), 1);
    EXPECT_FALSE(f.ScBFrm->Visible());
    // The tab stop must differ after one click through the menu item. If the item and its button
    // each ran the handler, two flips would cancel out and this would fail.
    EXPECT_NE(f.DBGFrm->TabStop(), tab);
    // Three commands, the separator and the one entry each table already holds for this program.
    for (const char* m : {"Reportes1", "Graficas1", "CombinacionconWord1"}) EXPECT_EQ(Captions(f, m).size(), 5) << m;
    // Later clicks do not read the tables again.
    Guardar("GN_DGRAF", "KGnLgqib", 8, QStringLiteral("Nueva"));
    f.ScBFrm->SetVisible(true);
    f.DBQbe1->Click();
    EXPECT_EQ(Captions(f, "Graficas1").size(), 5);
    EXPECT_FALSE(f.ScBFrm->Visible());
    // The second flip brings the tab stop back to where it started, so later clicks still toggle
    // it although they load nothing.
    EXPECT_EQ(f.DBGFrm->TabStop(), tab);
}

// A derived fixture is a suite of its own for GoogleTest, so it needs its own instantiation
// besides the one for the base. Every test runs once per backend, with BackendName giving the
// suffix; the tests of MenusMaestroTest are not repeated here.
INSTANTIATE_TEST_SUITE_P(Backends, SubmenusTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, MenusMaestroTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
