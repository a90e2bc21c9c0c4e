// Dynamic reports: the automatic layout, the create form's rules, a definition
// saved in GN_DREPO and run again from its menu entry, edit and delete, against
// the application server in-process.
#include "erp/app-server/DemoReporte.h"
#include "module/exports/UDRepor.h"
#include "module/exports/UEditarDRepo.h"
#include "module/exports/UEliminarDRepo.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportExpression.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/report/ReportStorage.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

using namespace kgtest;
using namespace report;

// Initialising this constant registers the environment during static initialisation, before the
// test runner starts. GoogleTest takes ownership of the object, so nothing here deletes it, and
// the pointer itself is not read again.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// Fields of a report of n columns taken from a fixed list.
std::vector<std::pair<QString, QString>> campos(int n) {
    std::vector<std::pair<QString, QString>> out;
    // Titles count from 1 and codes from 0, so the first pair is "Titulo 1" with "c0". The codes
    // are lower case while tabla names its columns C0, C1 and so on. The layout test expects
    // dataField "C0", so it also checks that the difference in case does no harm.
    for (int i = 0; i < n; ++i) out.emplace_back(QStringLiteral("Titulo %1").arg(i + 1), QStringLiteral("c%1").arg(i));
    return out;
}

// A table of n text columns C0.. over three rows.
std::unique_ptr<TClientDataSet> tabla(int n) {
    auto d = std::make_unique<TClientDataSet>();
    for (int i = 0; i < n; ++i) d->FieldDefs().Add(QStringLiteral("C%1").arg(i), ftString, 20);
    // The field definitions have to be in place before CreateDataSet, which builds the columns
    // from them.
    d->CreateDataSet();
    for (int r = 1; r <= 3; ++r) {
        d->Append();
        // Rows count from 1 and columns from 0, so the cell in the last row of a four-column table
        // reads "v3.3". Each value is unique in the table, which lets a test recognise a cell by
        // its text alone.
        for (int i = 0; i < n; ++i) d->Fields().Fields(i)->SetAsString(QStringLiteral("v%1.%2").arg(r).arg(i));
        d->Post();
    }
    return d;
}

// Lines of the primitive dump naming the column objects (Memo...), without the clock.
QStringList columnas(const PreparedReport& p) {
    QStringList out;
    for (const QString& l : p.dump().split(QLatin1Char('\n')))
        if (l.contains(QLatin1String("Memo"))) out << l;
    return out;
}

// Drops the lines that print the date and the time, so that two runs of the same report made at
// different moments can be compared as text.
QString sinReloj(const QString& dump) {
    QStringList out;
    for (const QString& l : dump.split(QLatin1Char('\n')))
        if (!l.contains(QLatin1String("Fecha:")) && !l.contains(QLatin1String("Hora:"))) out << l;
    return out.join(QLatin1Char('\n'));
}

TEST(DisenoAutomatico, ColumnsShareThePrintableWidthAndTheOrientationFollowsTheCount) {
    const struct {
        int n;
        bool landscape;
        double pageMm;
    } casos[] = {{1, false, 215.9}, {4, false, 215.9}, {9, false, 215.9}, {10, true, 279.4}, {13, true, 279.4}};
    for (const auto& c : casos) {
        ReportDefinition r;
        loadReport(r, DisenoBaseDinamico());
        ReportPage* page = r.pages().front();
        // Both margins are fixed before the layout runs, because the expected width takes exactly
        // 20 mm off the page. Setting them afterwards would leave columns computed from whatever
        // margins the base carries.
        page->leftMargin = page->rightMargin = 10;
        auto datos = tabla(c.n);
        // The cursor holds a plain pointer to the table, and the report holds one to the cursor.
        // Both have to live until prepareReport has read the rows, so they stay in the scope of
        // the loop body.
        TDataSetCursor cur(datos.get());
        r.addDataset(QStringLiteral("frxDBDDatos"), QStringLiteral("QryDatos"), &cur);
        r.addDataset(QStringLiteral("frxDBDGnEmpre"), QStringLiteral("QryGnEmpre"));
        PrepararReporteDinamico(r, {QStringLiteral("ADMIN"), QStringLiteral("KGnLgqib"), QStringLiteral("Log")});
        DisenoAutomatico(r, campos(c.n));
        EXPECT_EQ(page->landscape, c.landscape) << c.n;
        // The printable width in millimetres, turned into report units and divided evenly among
        // the columns. The checks below compare it as a double, so the factor has to be the same
        // one the layout uses.
        const double w = (c.pageMm - 20) * 3.77953 / c.n;
        auto* header = static_cast<ReportBand*>(r.findChild(QStringLiteral("Header1")));
        auto* data = static_cast<ReportBand*>(r.findChild(QStringLiteral("MasterData1")));
        EXPECT_DOUBLE_EQ(data->width, (c.pageMm - 20) * 3.77953);
        EXPECT_DOUBLE_EQ(header->width, data->width);
        EXPECT_EQ(data->dataSet, QStringLiteral("QryDatos"));
        EXPECT_TRUE(data->stretch && header->stretch);
        // Collects the text objects of each band in the order of its children. The checks below
        // pair titulos[k] with valores[k], so this order must be the column order in both bands.
        std::vector<ReportText*> titulos, valores;
        for (auto& o : header->children)
            if (auto* t = dynamic_cast<ReportText*>(o.get())) titulos.push_back(t);
        for (auto& o : data->children)
            if (auto* t = dynamic_cast<ReportText*>(o.get())) valores.push_back(t);
        ASSERT_EQ(int(titulos.size()), c.n);
        ASSERT_EQ(int(valores.size()), c.n);
        QStringList nombres;
        for (int k = 0; k < c.n; ++k) {
            for (ReportText* t : {titulos[k], valores[k]}) {
                EXPECT_DOUBLE_EQ(t->width, w);
                EXPECT_DOUBLE_EQ(t->left, w * k);
                EXPECT_DOUBLE_EQ(t->top, 0);
                EXPECT_DOUBLE_EQ(t->height, 15.12);
                EXPECT_EQ(t->fontName, QStringLiteral("Arial"));
                EXPECT_EQ(t->fontSize, 8);
                EXPECT_EQ(t->vAlign, VAlign::Center);
                EXPECT_EQ(t->stretch, StretchMode::MaxHeight);
                nombres << t->name;
            }
            EXPECT_EQ(titulos[k]->text, QStringLiteral("Titulo %1").arg(k + 1));
            EXPECT_TRUE(titulos[k]->bold);
            EXPECT_EQ(titulos[k]->hAlign, HAlign::Center);
            EXPECT_EQ(valores[k]->dataSet, QStringLiteral("QryDatos"));
            EXPECT_EQ(valores[k]->dataField, QStringLiteral("C%1").arg(k));
            EXPECT_FALSE(valores[k]->bold);
            EXPECT_EQ(valores[k]->hAlign, HAlign::Justify);
        }
        // Removing duplicates leaves 2 * n names only if no two objects share one. Lookups through
        // findChild, such as those in the designer test, depend on names being unique.
        nombres.removeDuplicates();
        EXPECT_EQ(nombres.size(), 2 * c.n);
        // The primitive dump: a row of titles and three rows of values, each
        // box w wide, side by side from the left margin on, on one page.
        const PreparedReport p = prepareReport(r);
        EXPECT_EQ(p.pages.size(), 1u) << c.n;
        EXPECT_TRUE(p.dump().startsWith(c.landscape ? QLatin1String("page 1 279.4x215.9\n")
                                                    : QLatin1String("page 1 215.9x279.4\n")))
            << c.n;
        const QStringList lineas = columnas(p);
        // One title and three values per column: four columns give 4 + 12 = 16 lines.
        EXPECT_EQ(lineas.size(), c.n + 3 * c.n) << p.dump().toStdString();
        const QString caja = QStringLiteral(" %1x").arg(w, 0, 'f', 1);
        for (int i = 0; i < lineas.size(); ++i) {
            const QString x = QStringLiteral(" %1,").arg(mmToUnits(10) + w * (i % c.n), 0, 'f', 1);
            EXPECT_TRUE(lineas[i].contains(caja) && lineas[i].contains(x)) << c.n << ": " << lineas[i].toStdString();
        }
        // The last cell of the last row proves that neither the rows nor the columns were cut
        // short.
        EXPECT_TRUE(p.texts().contains(QStringLiteral("v3.%1").arg(c.n - 1))) << c.n;
        EXPECT_TRUE(p.texts().contains(QStringLiteral("Reporte Dinámico Log")));
    }
}

TEST(DisenoAutomatico, ValorEscritoAnswersInAnyLetterCase) {
    ReportDefinition r;
    loadReport(r, DisenoBaseDinamico());
    PrepararReporteDinamico(r, {});
    // The lookup and the expression below both write the name in lower case, while the declaration
    // spells it ValorEscrito. The whole part 1200 comes out in words and the cents stay as the
    // digits 25.
    const ReportFunction* f = r.function(QStringLiteral("valorescrito"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->category, QStringLiteral("Funciones Vextor"));
    EXPECT_EQ(f->description, QStringLiteral("Convierte un valor numérico a Letras"));
    EXPECT_EQ(f->declaration, QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"));
    EvalContext ctx;
    ctx.report = &r;
    const QString texto = CompiledText(QStringLiteral("Valor: [valorescrito(1200.25)]")).evaluate(ctx);
    // Without the settings file the currency words are empty.
    EXPECT_EQ(texto, QStringLiteral("Valor: UN MIL DOSCIENTOS  CON 25   *****")) << texto.toStdString();
}

TEST(DisenoAutomatico, TheVariablesOfTheBaseAndTheSuppliedValues) {
    ReportDefinition r;
    loadReport(r, DisenoBaseDinamico());
    QStringList vars;
    // Category and name are joined into one string so that a single comparison covers both, and
    // the order as well. The leading space in the categories is part of the stored text.
    for (const ReportVariable& v : r.variables) vars << v.category + QLatin1Char('|') + v.name;
    EXPECT_EQ(vars, QStringList({" Globales|gStCodUsua", " Globales|gStDateFormat", " Globales|gStNomProg",
                                 " Reporte|gSmCodEmpr", " Reporte|gStTitulo", " Reporte|gStDescripcion"}));
    // Set between loading and preparing, this value must survive PrepararReporteDinamico, which
    // supplies the user, the program and the title but leaves the description alone. The third
    // value, "Log", comes out in the title as "Reporte Dinámico Log". gStDefinicion is not among
    // the loaded variables and prints as nothing.
    r.variable(QStringLiteral("gStDescripcion"))->value = QStringLiteral("guardado");
    PrepararReporteDinamico(r, {QStringLiteral("ADMIN"), QStringLiteral("KGnLgqib"), QStringLiteral("Log")});
    EvalContext ctx;
    ctx.report = &r;
    EXPECT_EQ(CompiledText(QStringLiteral("[gStCodUsua]|[gStNomProg]|[gStTitulo]|[gStDefinicion]|[gStDescripcion]"))
                  .evaluate(ctx),
              QStringLiteral("ADMIN|KGnLgqib|Reporte Dinámico Log||guardado"));
}

// ------------------------------------------------------------ against the server

class DynamicReportTest : public MasterFormTest {
protected:
    void SetUp() override {
        MasterFormTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be checked
        // here. Leaving at this point also keeps previas empty, and TearDown then does not touch
        // the hook.
        if (IsSkipped()) return;
        previas = previewExecHook();
        previewExecHook() = [this](QDialog& d) {
            // Only previews are recorded, as dump text rather than as a report, so the pages can
            // still be compared once the dialog is gone. Any other dialog that arrives through
            // this hook is just accepted.
            if (auto* p = dynamic_cast<ReportPreview*>(&d)) vistas.push_back(p->report().dump());
            return int(QDialog::Accepted);
        };
        Mostrar();
        form->NotasVextor->SetTituloForma(QStringLiteral("Log de Integración"));
        form->AbrirTodo();
    }
    void TearDown() override {
        // The hook captures this, so it is put back before the fixture is destroyed. Otherwise a
        // later preview would write into a dead object.
        if (previas) previewExecHook() = previas;
        MasterFormTest::TearDown();
    }

    // Reports of the program as the owner sees them: number -> name.
    std::map<int, QString> guardados() {
        // Being keyed by number, the map compares equal whatever order the server returns the rows
        // in. Names are trimmed, so padding in the column does not count as a difference.
        std::map<int, QString> out;
        for (const auto& row :
             Query(QStringLiteral("SELECT RMT_DREP, NOM_DREP FROM GN_DREPO WHERE FOR_DREP = 'KGnLgqib'")).rows)
            out[row[0].toInt()] = VarToStr(row[1]).trimmed();
        return out;
    }
    // Writes a row straight through the owner connection, without the create form, so a test can
    // choose the number. Without a plan, REP_PLAN is stored as null, which gives a report that has
    // a name but no definition.
    void guardar(int rmt, const QString& nombre, const QByteArray& plan = {}) {
        m_data.Owner().Execute(
            QStringLiteral("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, "
                           "RUT_DREP, REP_PLAN) VALUES ('ADMIN', :H, 'A', 'KGnLgqib', :R, :N, :RUT, :P)"),
            [&](const QString& n) {
                if (n == QLatin1String("H")) return Variant::FromDateTime(Now());
                if (n == QLatin1String("R")) return Variant(rmt);
                if (n == QLatin1String("N")) return Variant(nombre);
                if (n == QLatin1String("RUT")) return Variant(kRutDinamica);
                // Reached for the one parameter not matched above, P. A new parameter in the
                // statement needs its own test before this line, or it would receive the plan.
                return plan.isEmpty() ? Variant::Null() : Variant::FromBytes(plan);
            });
    }
    // Empties the table for all programs, including the demo report stored as number 1. Tests that
    // call this start numbering at 1 again; the demo report test reads that row and so must not
    // call it.
    void borrarTodos() { m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_DREPO"), {}); }

    // Builds the create form over the master's log rows. The company is read from the application
    // tag at this moment, so a test for another company has to set the tag before calling.
    std::unique_ptr<TFrmUDRepor> crear() {
        auto f = std::make_unique<TFrmUDRepor>();
        f->IniciarReporteDinamico(form->DCOMCnction, std::int16_t(Application()->Tag()), form->Maestro, false,
                                  QStringLiteral("Log de Integración"), QStringLiteral("FrmGnLgqib"),
                                  QStringLiteral("ADMIN"), QStringLiteral("KGnLgqib"));
        f->CargarCampos(form->Maestro);
        return f;
    }
    // Selects the available entries with these codes and moves them.
    static void elegir(TFrmUDRepor& f, const QStringList& codigos) {
        for (const QString& c : codigos) {
            // Nothing moves until the single click after the loop, so the positions found here
            // stay valid while the selection grows. A code that is not listed gives -1, and the
            // assertion leaves this helper before the click. It does not stop the calling test,
            // which goes on with nothing moved.
            const int i = f.KLCDisp->Codigos().IndexOf(c);
            ASSERT_GE(i, 0) << c.toStdString();
            f.KLCDisp->SetSelected(i, true);
        }
        f.SpdBttnAsociaUnoClick(nullptr);
    }

    // The hook in force before SetUp, kept so that TearDown can put it back.
    DialogExecHook previas;
    // One dump for each preview shown, oldest first. Its size also tells whether a command showed
    // anything at all.
    std::vector<QString> vistas;
};

TEST_P(DynamicReportTest, ListingAndMovingRules) {
    auto f = crear();
    QStringList codigos;
    for (int i = 0; i < f->KLCDisp->Codigos().Count(); ++i) codigos << f->KLCDisp->Codigos().Strings(i);
    EXPECT_EQ(codigos, QStringList({"RMT_LOGE", "NOM_FILE", "IND_REIN", "COD_EMPL"}));
    f->gBoUsuaAudi = true;
    f->CargarCampos(form->Maestro);
    // Setting the flag and loading again raises the list from four fields to eight. The positions
    // move too: RMT_LOGE goes from 0 to 1 and IND_REIN from 2 to 3, which are the two selected
    // next.
    EXPECT_EQ(f->KLCDisp->Items().Count(), 8);

    f->KLCDisp->SetSelected(1, true);
    f->KLCDisp->SetSelected(3, true);
    f->KLCDispDblClick(nullptr);
    EXPECT_EQ(f->KLCSele->Codigos().Strings(0), QStringLiteral("RMT_LOGE"));
    EXPECT_EQ(f->KLCSele->Codigos().Strings(1), QStringLiteral("IND_REIN"));
    EXPECT_EQ(f->KLCSele->Items().Count(), 2);
    EXPECT_EQ(f->KLCDisp->Items().Count(), 6);
    // Entries of "&" or of the computed personnel names are not given back.
    f->KLCSele->Items().Add(QStringLiteral("Empleado"));
    // Items and Codigos are parallel lists matched by position. An entry needs its text and its
    // code added together, or the later ones would be paired with the wrong field.
    f->KLCSele->Codigos().Add(QStringLiteral("DtfNmbEmpleado"));
    f->KLCSele->Items().Add(QStringLiteral("Marca"));
    f->KLCSele->Codigos().Add(QStringLiteral("&MARCA"));
    f->SpdBttnDisponerTodoClick(nullptr);
    EXPECT_EQ(f->KLCSele->Items().Count(), 0);
    // Of the four chosen entries only the two real fields return, 6 + 2 = 8. The other two vanish
    // from both lists.
    EXPECT_EQ(f->KLCDisp->Items().Count(), 8);
    EXPECT_EQ(f->KLCDisp->Codigos().IndexOf(QStringLiteral("DtfNmbEmpleado")), -1);
    EXPECT_EQ(f->KLCDisp->Codigos().IndexOf(QStringLiteral("&MARCA")), -1);
}

TEST_P(DynamicReportTest, GenerateRefusesNoFieldAndMoreThanThirteen) {
    auto f = crear();
    EXPECT_FALSE(f->BtnPreview->Enabled() || f->BtnDiseno->Enabled() || f->BtnGuardar->Enabled());
    // Caught by hand rather than with EXPECT_THROW, because the message shown to the user is part
    // of the rule. The failure line is reached only if the click is let through.
    try {
        f->BtnGenerarClick(nullptr);
        ADD_FAILURE() << "sin campos";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("No Ha Seleccionado ningún Campo."));
    }
    // The log offers at most eight fields, so the list is filled directly with the same code
    // fourteen times. The limit counts entries, and repeating a field is not refused.
    for (int i = 0; i < 14; ++i) {
        f->KLCSele->Items().Add(QStringLiteral("Archivo %1").arg(i));
        f->KLCSele->Codigos().Add(QStringLiteral("NOM_FILE"));
    }
    try {
        f->BtnGenerarClick(nullptr);
        ADD_FAILURE() << "14 campos";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message,
                  QStringLiteral("Para un correcto diseño automático del reporte, solo se permite seleccionar un "
                                 "máximo de 13 campos. Durante el diseño del mismo podrá modificar la presentación y "
                                 "cantidad de campos."));
    }
    // Two refused attempts must leave the flag down, so a refusal does not count as a generated
    // report.
    EXPECT_FALSE(f->gBoGeneroReporte);
    // Taking one entry out, text and code together, leaves thirteen, the largest number accepted.
    // That is above nine, so the page comes out landscape, and the three buttons open only now.
    f->KLCSele->Items().Delete(0);
    f->KLCSele->Codigos().Delete(0);
    f->BtnGenerarClick(nullptr);
    EXPECT_TRUE(f->gBoGeneroReporte);
    EXPECT_TRUE(f->Reporte().pages().front()->landscape);
    EXPECT_TRUE(f->BtnPreview->Enabled() && f->BtnDiseno->Enabled() && f->BtnGuardar->Enabled());
}

TEST_P(DynamicReportTest, DefaultNameAndSavedNumberSkipStoredReports) {
    borrarTodos();
    guardar(1, QStringLiteral("Uno"));
    guardar(3, QStringLiteral("Tres"));
    auto f = crear();
    // The empty handler lets ShowModal return with nothing done. With 1 and 3 stored, the proposed
    // name ends in 4: one past the highest number, neither the gap at 2 nor the row count plus
    // one.
    ui->OnModalForm = [](TCustomForm*) {};
    f->ShowModal();
    EXPECT_EQ(f->EdtNomRepo->Text(), QStringLiteral("Reporte Dinámico 4"));
    elegir(*f, {QStringLiteral("RMT_LOGE"), QStringLiteral("NOM_FILE")});
    f->BtnGenerarClick(nullptr);

    // "No" saves nothing and still clears the selection.
    ui->Answers.push_back(mrNo);
    f->BtnGuardarClick(nullptr);
    EXPECT_EQ(ui->Last().Caption, QStringLiteral("Log de Integración"));
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Desea Guardar Este Diseño de Reporte?"));
    EXPECT_EQ(f->KLCSele->Items().Count(), 0);
    EXPECT_FALSE(f->BtnPreview->Enabled() || f->BtnDiseno->Enabled() || f->BtnGuardar->Enabled());
    EXPECT_FALSE(f->gBoCreoReporte);
    EXPECT_EQ(guardados().size(), 2u);

    // The refusal emptied the selection, so fields have to be chosen and generated again before
    // saving. The number 4 was not used up by the refusal, as the stored rows show below.
    elegir(*f, {QStringLiteral("IND_REIN")});
    f->BtnGenerarClick(nullptr);
    ui->Answers.push_back(mrYes);
    f->BtnGuardarClick(nullptr);
    EXPECT_TRUE(f->gBoCreoReporte);
    EXPECT_EQ(guardados(), (std::map<int, QString>{{1, "Uno"}, {3, "Tres"}, {4, "Reporte Dinámico 4"}}));
    const auto fila =
        Query(QStringLiteral("SELECT ACT_USUA, ACT_ESTA, RUT_DREP FROM GN_DREPO WHERE RMT_DREP = 4")).rows;
    ASSERT_EQ(fila.size(), 1u);
    EXPECT_EQ(VarToStr(fila[0][0]).trimmed(), QStringLiteral("ADMIN"));
    EXPECT_EQ(VarToStr(fila[0][1]), QStringLiteral("A"));
    EXPECT_EQ(VarToStr(fila[0][2]), QStringLiteral("PLANTILLA DINAMICA FASTREPORTS"));
}

TEST_P(DynamicReportTest, ASavedDefinitionRunsFromItsMenuEntryWithTheSamePages) {
    borrarTodos();
    auto f = crear();
    elegir(*f, {QStringLiteral("RMT_LOGE"), QStringLiteral("NOM_FILE"), QStringLiteral("IND_REIN")});
    f->BtnGenerarClick(nullptr);
    // Taken before saving, because saving clears the selection and the form is destroyed a few
    // lines further on.
    const QString generado = f->Preparado().dump();
    ui->Answers.push_back(mrYes);
    f->BtnGuardarClick(nullptr);
    ASSERT_EQ(guardados().size(), 1u);
    // With the form gone, the menu entry can only work from the stored row, not from a report
    // still held in memory.
    f.reset();

    TMenuItem entrada(form.get());
    // The digits after the ampersand say which stored report to run. The table was emptied first,
    // so the saved report has number 1.
    entrada.SetCaption(QStringLiteral("&1 Reporte Dinámico 1"));
    form->ClickReporteDinamico(&entrada);
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(sinReloj(vistas[0]), sinReloj(generado));
    EXPECT_TRUE(vistas[0].contains(QStringLiteral("certificado_1001.pdf")));
    EXPECT_TRUE(form->Maestro->ControlsDisabled() == false);

    // A number without a row, or a row without a definition, shows nothing.
    guardar(2, QStringLiteral("Vacío"));
    for (const char* c : {"&2 Vacío", "&9 Ninguno"}) {
        entrada.SetCaption(QString::fromUtf8(c));
        form->ClickReporteDinamico(&entrada);
    }
    EXPECT_EQ(vistas.size(), 1u);
}

// A user swaps the first two columns and renames a title in the designer, then
// saves: the menu entry runs the report as designed.
TEST_P(DynamicReportTest, AColumnMovedAndATitleChangedInTheDesignerAreSaved) {
    borrarTodos();
    auto f = crear();
    elegir(*f, {QStringLiteral("RMT_LOGE"), QStringLiteral("NOM_FILE"), QStringLiteral("IND_REIN")});
    f->BtnGenerarClick(nullptr);
    const QString generado = f->Preparado().dump();
    double w = 0;
    auto disenos = designerExecHook();
    designerExecHook() = [&](ReportDesigner& d) {
        // Memo1/Memo2 are the title and value of the first column, Memo3/Memo4 of the second.
        w = d.report().findChild(QStringLiteral("Memo1"))->width;
        for (const auto& [nombre, dx] : {std::pair<const char*, double>{"Memo1", 1}, {"Memo2", 1}, {"Memo3", -1},
                                         {"Memo4", -1}}) {
            // moveSelected and setProperty act on the current selection, so each object is
            // selected just before it is changed.
            d.select(d.report().findChild(QLatin1String(nombre)));
            d.moveSelected(dx * w, 0);
        }
        d.select(d.report().findChild(QStringLiteral("Memo3")));
        EXPECT_TRUE(d.setProperty(QStringLiteral("Text"), QStringLiteral("Archivo adjunto")));
        return int(QDialog::Accepted);
    };
    f->BtnDisenoClick(nullptr);
    // The replacement captures local variables by reference, so it must not stay installed after
    // the test ends.
    designerExecHook() = disenos;
    const QString disenado = f->Preparado().dump();
    EXPECT_NE(disenado, generado);
    // The renamed title now opens the row, the first title follows it.
    const auto lineaDe = [](const QString& dump, const QString& texto) {
        for (const QString& l : dump.split(QLatin1Char('\n')))
            if (l.endsWith(QLatin1Char('"') + texto + QLatin1Char('"'))) return l;
        return QString();
    };
    const QString margen = QStringLiteral("text Memo3 %1,").arg(mmToUnits(10), 0, 'f', 1);
    EXPECT_TRUE(lineaDe(disenado, QStringLiteral("Archivo adjunto")).contains(margen)) << disenado.toStdString();
    EXPECT_TRUE(lineaDe(disenado, QStringLiteral("RMT_LOGE"))
                    .contains(QStringLiteral("text Memo1 %1,").arg(mmToUnits(10) + w, 0, 'f', 1)))
        << disenado.toStdString();
    // The title was the only text equal to the field code, since the cells print file names. Once
    // renamed, the code must not appear on the page.
    EXPECT_FALSE(f->Preparado().texts().contains(QStringLiteral("NOM_FILE")));

    ui->Answers.push_back(mrYes);
    f->BtnGuardarClick(nullptr);
    ASSERT_EQ(guardados().size(), 1u);
    f.reset();
    TMenuItem entrada(form.get());
    entrada.SetCaption(QStringLiteral("&1 Reporte Dinámico 1"));
    form->ClickReporteDinamico(&entrada);
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(sinReloj(vistas[0]), sinReloj(disenado));
}

TEST_P(DynamicReportTest, TheDemoReportIsTheAutomaticLayoutOfFiveLogColumns) {
    ReportDefinition r;
    loadReport(r, DisenoBaseDinamico());
    r.name = QStringLiteral("frxRptDinamico");
    // The data sets are registered by name without cursors, since this report is only saved and
    // never prepared.
    r.addDataset(QStringLiteral("frxDBDGnEmpre"), QStringLiteral("QryGnEmpre"));
    r.addDataset(QStringLiteral("frxDBDDatos"), QStringLiteral("QryDatos"));
    DisenoAutomatico(r, {{QStringLiteral("Secuencial de Integracion"), QStringLiteral("RMT_LOGE")},
                         {QStringLiteral("Fecha Transaccion"), QStringLiteral("FEC_TRAN")},
                         {QStringLiteral("Nombre Anexo"), QStringLiteral("NOM_FILE")},
                         {QStringLiteral("Codigo Respuesta"), QStringLiteral("COD_RESP")},
                         {QStringLiteral("Mensaje Servicio"), QStringLiteral("MEN_RESP")}});
    // The whole saved definition is compared, so a change to the base design or to the automatic
    // layout also calls for a new demo definition. Both sides become standard strings so that a
    // failure prints readable text.
    EXPECT_EQ(kg::appserver::DefinicionReporteDemo().toStdString(), saveReport(r).toStdString());
    // The server's own row 1 has to hold the same bytes, which ties the stored demo data to the
    // definition in code.
    const auto fila = Query(QStringLiteral("SELECT NOM_DREP, REP_PLAN FROM GN_DREPO WHERE RMT_DREP = 1")).rows;
    ASSERT_EQ(fila.size(), 1u);
    EXPECT_EQ(fila[0][1].toBytes(), kg::appserver::DefinicionReporteDemo());
}

TEST_P(DynamicReportTest, CompanyZeroShowsTheDefaultCompany) {
    for (const auto& [empresa, nombre] :
         {std::pair<int, const char*>{0, "Lunderhal Colombia S.A.S."}, {2, "Lunderhal Andina Ltda."}}) {
        // The tag is set before crear, which passes it on as the company. Each pass builds a new
        // form, so nothing carries over from the company before.
        Application()->SetTag(empresa);
        auto f = crear();
        elegir(*f, {QStringLiteral("NOM_FILE")});
        f->BtnGenerarClick(nullptr);
        EXPECT_TRUE(f->Preparado().texts().contains(QString::fromUtf8(nombre))) << empresa;
    }
}

TEST_P(DynamicReportTest, ThePdfReadsBackWithTheColumnsAndTheRows) {
    auto f = crear();
    elegir(*f, {QStringLiteral("RMT_LOGE"), QStringLiteral("NOM_FILE")});
    f->BtnGenerarClick(nullptr);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("dinamico.pdf"));
    QString error;
    ASSERT_TRUE(exportPdf(f->Preparado(), pdf, &error)) << error.toStdString();
    QProcess p;
    // Needs the external program pdftotext. With -layout it keeps the columns side by side, and
    // the final dash sends the text to standard output. If the program cannot be started,
    // waitForFinished returns false and the test stops here.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* s : {"RMT_LOGE", "NOM_FILE", "certificado_1001.pdf", "Reporte Dinámico Log de Integración",
                          "Lunderhal Colombia S.A.S.", "Usuario: ADMIN", "Vextor: KGnLgqib", "Página: 1"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s << "\n" << texto.toStdString();
}

TEST_P(DynamicReportTest, EditHeldChangesAcceptedOrCancelled) {
    borrarTodos();
    guardar(1, QStringLiteral("Uno"), kg::appserver::DefinicionReporteDemo());
    guardar(2, QStringLiteral("Dos"));
    // Opens a new edit form for each scenario and runs the action while it is modal, so each call
    // starts from the rows stored at that moment. The result tells how the form was closed.
    const auto editar = [&](const std::function<void(TFrmEditarDRepo&)>& accion) {
        ui->OnModalForm = [&](TCustomForm* forma) { accion(*static_cast<TFrmEditarDRepo*>(forma)); };
        TFrmEditarDRepo e;
        e.EditarReporteDinamico(form->DCOMCnction, form->Maestro, QStringLiteral("Log de Integración"),
                                QStringLiteral("FrmGnLgqib"), QStringLiteral("ADMIN"), QStringLiteral("KGnLgqib"), 1);
        return e.ModalResult();
    };
    const auto renombrar = [](TFrmEditarDRepo& e, int rmt, const QString& nombre) {
        ASSERT_TRUE(e.CdsDRepo->Locate(QStringLiteral("RMT_DREP"), Variant(rmt)));
        e.CdsDRepo->Edit();
        e.CdsDRepo->FieldByName(QStringLiteral("NOM_DREP"))->SetAsString(nombre);
        // Calls the handler for leaving the name box, which is where a blank name is refused. When
        // it throws, the row is still being edited, and the caller has to cancel that edit.
        e.DBEdtNomRepoExit(nullptr);
    };

    // Cancelled with "Sí" to the question: nothing reaches the server.
    bool diseno = false;
    EXPECT_EQ(editar([&](TFrmEditarDRepo& e) {
                  const bool plan = !e.CdsDRepo->FieldByName(QStringLiteral("REP_PLAN"))->AsBytes().isEmpty();
                  // The design button must be enabled exactly when the current row has a
                  // definition; row 1 has one and row 2 does not. The flag starts false, so the
                  // check below also fails if the form never opens.
                  diseno = e.BtnDiseno->Visible() && e.BtnDiseno->Enabled() == plan;
                  renombrar(e, 1, QStringLiteral("Nuevo"));
                  ui->Answers.push_back(mrYes);
                  e.BtnCancelarClick(nullptr);
              }),
              mrCancel);
    EXPECT_TRUE(diseno);
    EXPECT_TRUE(ui->Last().Text.startsWith(QStringLiteral("Ésto realizará la cancelación")));
    EXPECT_EQ(guardados(), (std::map<int, QString>{{1, "Uno"}, {2, "Dos"}}));

    // A blank name is refused before the post.
    editar([&](TFrmEditarDRepo& e) {
        try {
            renombrar(e, 2, QStringLiteral("   "));
            ADD_FAILURE() << "nombre en blanco";
        } catch (const Exception& x) {
            EXPECT_EQ(x.Message, QStringLiteral("Nuevo Nombre del Reporte Inválido."));
        }
        // Drops the half-made edit first, so that nothing is held when the cancel button is
        // pressed. No answer is queued for this step.
        e.CdsDRepo->Cancel();
        e.BtnCancelarClick(nullptr);
    });

    // Accepted: "No" keeps the dialog open, "Sí" sends the held changes.
    EXPECT_EQ(editar([&](TFrmEditarDRepo& e) {
                  renombrar(e, 2, QStringLiteral("Segundo"));
                  // The new name is held by the form's data set only; the server still has the old
                  // one until the changes are accepted.
                  EXPECT_EQ(guardados().at(2), QStringLiteral("Dos"));
                  ui->Answers.push_back(mrNo);
                  e.BtnAceptarClick(nullptr);
                  EXPECT_EQ(e.ModalResult(), mrNone);
                  ui->Answers.push_back(mrYes);
                  e.BtnAceptarClick(nullptr);
              }),
              mrOk);
    EXPECT_EQ(guardados(), (std::map<int, QString>{{1, "Uno"}, {2, "Segundo"}}));
    const auto fila = Query(QStringLiteral("SELECT ACT_ESTA, ACT_USUA FROM GN_DREPO WHERE RMT_DREP = 2")).rows;
    // Accepting an edit turns the state from the "A" written on insertion into "M".
    EXPECT_EQ(VarToStr(fila.at(0)[0]), QStringLiteral("M"));

    // The designer on the current row writes the new definition back.
    auto disenos = designerExecHook();
    designerExecHook() = [](ReportDesigner& d) {
        d.select(d.report().findChild(QStringLiteral("MemTitulo")));
        d.setProperty(QStringLiteral("Text"), QStringLiteral("Título nuevo"));
        d.moveSelected(10, 0);
        return int(QDialog::Accepted);
    };
    editar([&](TFrmEditarDRepo& e) {
        ASSERT_TRUE(e.CdsDRepo->Locate(QStringLiteral("RMT_DREP"), Variant(1)));
        e.BtnDisenoClick(nullptr);
        ui->Answers.push_back(mrYes);
        e.BtnAceptarClick(nullptr);
    });
    // Cancelled after designing: the new design is discarded.
    const QByteArray aceptado =
        Query(QStringLiteral("SELECT REP_PLAN FROM GN_DREPO WHERE RMT_DREP = 1")).rows.at(0)[0].toBytes();
    designerExecHook() = [](ReportDesigner& d) {
        d.select(d.report().findChild(QStringLiteral("MemTitulo")));
        d.setProperty(QStringLiteral("Text"), QStringLiteral("Descartado"));
        return int(QDialog::Accepted);
    };
    editar([&](TFrmEditarDRepo& e) {
        ASSERT_TRUE(e.CdsDRepo->Locate(QStringLiteral("RMT_DREP"), Variant(1)));
        e.BtnDisenoClick(nullptr);
        ui->Answers.push_back(mrYes);
        e.BtnCancelarClick(nullptr);
    });
    EXPECT_EQ(Query(QStringLiteral("SELECT REP_PLAN FROM GN_DREPO WHERE RMT_DREP = 1")).rows.at(0)[0].toBytes(),
              aceptado);
    designerExecHook() = disenos;
    const auto plan = Query(QStringLiteral("SELECT REP_PLAN FROM GN_DREPO WHERE RMT_DREP = 1")).rows;
    ReportDefinition r;
    loadReport(r, plan.at(0)[0].toBytes());
    auto* titulo = static_cast<ReportText*>(r.findChild(QStringLiteral("MemTitulo")));
    ASSERT_NE(titulo, nullptr);
    EXPECT_EQ(titulo->text, QStringLiteral("Título nuevo"));
    // The title starts at 120 in the demo definition and was moved by 10 in the accepted run.
    EXPECT_DOUBLE_EQ(titulo->left, 130);

    // With nothing held, "&Aceptar" closes as cancelled without asking.
    const auto preguntas = ui->Count(QStringLiteral("message"));
    EXPECT_EQ(editar([](TFrmEditarDRepo& e) { e.BtnAceptarClick(nullptr); }), mrCancel);
    EXPECT_EQ(ui->Count(QStringLiteral("message")), preguntas);
}

TEST_P(DynamicReportTest, EditFallsBackToRenamingWhenTheEditProviderFails) {
    ui->OnModalForm = [](TCustomForm* forma) {
        auto* e = static_cast<TFrmEditarDRepo*>(forma);
        EXPECT_FALSE(e->BtnDiseno->Visible());
        EXPECT_EQ(e->CdsDRepo->ProviderName(), QStringLiteral("DtsPTemporal"));
        EXPECT_FALSE(e->CdsDRepo->IsEmpty());
    };
    TFrmEditarDRepo e;
    // Naming a provider that does not exist makes the normal opening fail. The form must then fall
    // back to DtsPTemporal, still list the stored reports and hide the design button. The table is
    // not emptied here, so there is a row to list.
    e.gStProveedorEdicion = QStringLiteral("DtsPNoExiste");
    e.EditarReporteDinamico(form->DCOMCnction, form->Maestro, QStringLiteral("Log"), QStringLiteral("FrmGnLgqib"),
                            QStringLiteral("ADMIN"), QStringLiteral("KGnLgqib"), 1);
    EXPECT_FALSE(e.CdsDRepo->Active());
}

TEST_P(DynamicReportTest, DeleteTwoOfThree) {
    borrarTodos();
    guardar(1, QStringLiteral("Uno"));
    guardar(2, QStringLiteral("Dos"));
    guardar(3, QStringLiteral("Tres"));
    const auto eliminar = [&](const std::function<void(TFrmEliminarDRepo&)>& accion) {
        ui->OnModalForm = [&](TCustomForm* forma) { accion(*static_cast<TFrmEliminarDRepo*>(forma)); };
        TFrmEliminarDRepo e;
        // Starts as true, so a false result proves that the method itself wrote the answer.
        bool elimino = true;
        e.EliminarReporteDinamico(form->DCOMCnction, 1, elimino, QStringLiteral("Log de Integración"),
                                  QStringLiteral("FrmGnLgqib"), QStringLiteral("clave"), QStringLiteral("ADMIN"),
                                  QStringLiteral("KGnLgqib"));
        EXPECT_FALSE(e.CdsDRepo->Active());
        return elimino;
    };
    // No row selected: no question, nothing deleted.
    const auto preguntas = ui->Count(QStringLiteral("message"));
    EXPECT_FALSE(eliminar([](TFrmEliminarDRepo& e) { e.BtnAceptarClick(nullptr); }));
    EXPECT_EQ(ui->Count(QStringLiteral("message")), preguntas);
    // "No" deletes nothing.
    EXPECT_FALSE(eliminar([&](TFrmEliminarDRepo& e) {
        e.SeleccionarFila(1);
        ui->Answers.push_back(mrNo);
        e.BtnAceptarClick(nullptr);
    }));
    EXPECT_EQ(guardados().size(), 3u);
    EXPECT_TRUE(eliminar([&](TFrmEliminarDRepo& e) {
        ASSERT_EQ(e.CdsDRepo->RecordCount(), 3);
        // SeleccionarFila takes a record position, not a report number. The loop finds where
        // reports 1 and 3 are listed, so the test does not depend on the order of the rows.
        int uno = 0, tres = 0;
        for (int i = 1; i <= 3; ++i) {
            e.CdsDRepo->SetRecNo(i);
            const int rmt = e.CdsDRepo->FieldByName(QStringLiteral("RMT_DREP"))->AsInteger();
            if (rmt == 1) uno = i;
            if (rmt == 3) tres = i;
        }
        e.SeleccionarFila(uno);
        // The second call adds to the selection instead of replacing it: one "Sí" then removes
        // both reports and leaves number 2.
        e.SeleccionarFila(tres);
        ui->Answers.push_back(mrYes);
        e.BtnAceptarClick(nullptr);
        EXPECT_EQ(ui->Last().Text, QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?"));
        EXPECT_EQ(ui->Last().Caption, QStringLiteral("Log de Integración"));
    }));
    EXPECT_EQ(guardados(), (std::map<int, QString>{{2, "Dos"}}));
}

// The master form's commands: what they rebuild and what they restore.
class TFormaReportes : public TFormaPrueba {
public:
    int Reconstrucciones = 0;

protected:
    // Counts the requests instead of building the submenu, so the test can tell which commands
    // asked for a rebuild.
    void PConstruirMenuReportes() override { ++Reconstrucciones; }
};

TEST_P(DynamicReportTest, MasterCommandsRebuildTheSubmenuAndRestoreThePosition) {
    // Releases the fixture's own master form before the counting one is opened in its place.
    form.reset();
    auto f = std::make_unique<TFormaReportes>();
    f->PSecuenciaMostrar();
    f->NotasVextor->SetTituloForma(QStringLiteral("Log de Integración"));
    f->AbrirTodo();
    f->Maestro->SetRecNo(3);
    // The key of the third record is kept, not its position, so the later checks prove that the
    // same log row is current again.
    const int rmt = f->Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();

    // Create: the form sees the first record; saving rebuilds the submenu.
    int primero = -1;
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* u = dynamic_cast<TFrmUDRepor*>(forma);
        ASSERT_NE(u, nullptr);
        // Read while the create form is open. The master stood on record 3, so a 1 here shows that
        // the command moved it to the start before opening the form.
        primero = f->Maestro->RecNo();
        EXPECT_EQ(u->Caption(), QStringLiteral("Vextor - Log de Integración"));
        u->KLCDisp->SetSelected(0, true);
        u->SpdBttnAsociaUnoClick(nullptr);
        u->BtnGenerarClick(nullptr);
        ui->Answers.push_back(mrYes);
        u->BtnGuardarClick(nullptr);
    };
    f->SpdBttnReportesClick(nullptr);
    EXPECT_EQ(primero, 1);
    // Exactly one rebuild, for the save. Opening the master form did not add to the count.
    EXPECT_EQ(f->Reconstrucciones, 1);
    EXPECT_EQ(f->Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger(), rmt);
    EXPECT_FALSE(f->Maestro->ControlsDisabled());

    // An error inside the form: position and controls come back, the error goes on.
    ui->OnModalForm = [](TCustomForm* forma) { static_cast<TFrmUDRepor*>(forma)->BtnGenerarClick(nullptr); };
    // No field is chosen in this new form, so generating refuses with an exception, which serves
    // as the error inside the form.
    EXPECT_THROW(f->SpdBttnReportesClick(nullptr), Exception);
    EXPECT_EQ(f->Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger(), rmt);
    EXPECT_FALSE(f->Maestro->ControlsDisabled());

    // Edit rebuilds even when nothing changed; delete only when something went.
    ui->OnModalForm = [](TCustomForm*) {};
    f->EditarReporteDinamicos1Click(nullptr);
    EXPECT_EQ(f->Reconstrucciones, 2);
    f->EliminarReportesDinamicos1Click(nullptr);
    EXPECT_EQ(f->Reconstrucciones, 2);
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* e = static_cast<TFrmEliminarDRepo*>(forma);
        // Any stored report will do here, so the first row listed is taken. This run does delete
        // something and brings the count from 2 to 3.
        e->SeleccionarFila(1);
        ui->Answers.push_back(mrYes);
        e->BtnAceptarClick(nullptr);
    };
    f->EliminarReportesDinamicos1Click(nullptr);
    EXPECT_EQ(f->Reconstrucciones, 3);
}

// With KG_SHOTS set to a folder: the create form with three fields chosen, the
// designer on the generated report and its preview over the log rows.
TEST_P(DynamicReportTest, DISABLED_PicturesForTheNote) {
    const QString shots = qEnvironmentVariable("KG_SHOTS");
    if (shots.isEmpty() || GetParam() != Backend::SQLite) GTEST_SKIP() << "KG_SHOTS no está definida";
    QDir().mkpath(shots);
    for (const auto& [campo, etiqueta] : {std::pair<const char*, const char*>{"RMT_LOGE", "Secuencial de Integracion"},
                                          {"NOM_FILE", "Nombre Anexo"},
                                          {"IND_REIN", "Reinyectado"},
                                          {"COD_EMPL", "Empleado"}})
        form->Maestro->FieldByName(QLatin1String(campo))->SetDisplayLabel(QString::fromUtf8(etiqueta));
    auto f = crear();
    f->SetCaption(QStringLiteral("Vextor - Log de Integración"));
    f->EdtNomRepo->SetText(QStringLiteral("Reporte Dinámico 2"));
    elegir(*f, {QStringLiteral("RMT_LOGE"), QStringLiteral("NOM_FILE"), QStringLiteral("IND_REIN")});
    f->Show();
    f->BtnGenerarClick(nullptr);
    // Lets the pending layout and paint events run, so that the picture shows the finished window.
    QApplication::processEvents();
    f->Widget()->grab().save(QDir(shots).filePath(QStringLiteral("reporte-dinamico-crear.png")));
    {
        // The designer works on the form's own report by reference. The inner scope closes it
        // before the preview is built.
        ReportDesigner d(f->Reporte());
        d.resize(1500, 760);
        d.select(f->Reporte().findChild(QStringLiteral("Memo3")));
        d.show();
        QApplication::processEvents();
        d.grab().save(QDir(shots).filePath(QStringLiteral("reporte-dinamico-disenador.png")));
    }
    ReportPreview v(f->Preparado());
    v.resize(900, 1000);
    v.show();
    QApplication::processEvents();
    v.grab().save(QDir(shots).filePath(QStringLiteral("reporte-dinamico-vista.png")));
}

// Runs the TEST_P cases once for each database, with the backend's name in the test name. The
// plain TEST cases above need no server and run once.
INSTANTIATE_TEST_SUITE_P(Backends, DynamicReportTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
