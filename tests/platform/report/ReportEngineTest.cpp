// Report engine: expressions, layout, storage, renderers, preview and designer.
#include "platform/report/ReportDefinition.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportDocx.h"
#include "platform/report/ReportExpression.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/report/ReportStorage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "tests/platform/report/ReportTestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace report;

namespace {

// Builds reports in code and follows them through the whole engine. ReportDefinition holds pages,
// bands and objects; prepareReport lays them out over the bound cursors into pages of positioned
// primitives, and these go to the PDF, Word, printer and preview outputs. Storage and the designer
// work on the definition instead, and are checked by saving it again or by preparing it anew.
// Dialogs are replaced by hook functions that act as the user. Most tests share one list report,
// whose objects they alter before preparing it.
ReportText* addText(ReportBand* band, const QString& name, const QString& text, double left, double top, double width,
                    double height) {
    auto t = std::make_unique<ReportText>();
    t->name = name;
    t->text = text;
    t->left = left;
    t->top = top;
    t->width = width;
    t->height = height;
    return static_cast<ReportText*>(band->add(std::move(t)));
}

ReportBand* addBand(ReportPage* page, const QString& name, BandKind kind, double height) {
    // The object is filled in before it is moved into the page, which owns it from then on; the
    // pointer returned is for further changes.
    auto b = std::make_unique<ReportBand>();
    b->name = name;
    b->bandKind = kind;
    b->height = height;
    return static_cast<ReportBand*>(page->add(std::move(b)));
}

// A list report: header with page numbers, one band per row, footer.
class ListReport : public ::testing::Test {
protected:
    void SetUp() override {
        // Text measuring and the widgets used later need a running application object.
        ensureApp();
        FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        FormatSettings().DateSeparator = QLatin1Char('/');
        FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
        rows = std::make_unique<TMemoryReportCursor>(QStringList{"CODIGO", "NOMBRE", "VALOR"});
        r.name = QStringLiteral("Lista");
        // A fixed date and time, 5 March 2024 14:07:09, keeps expressions and dumps the same from
        // run to run.
        r.now = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
        // Two names lead to the same cursor: expressions may use either, while the band below
        // refers to the second.
        r.addDataset(QStringLiteral("frxDBDDatos"), QStringLiteral("QryDatos"), rows.get());
        // The leading space is part of the category and must survive saving and loading.
        r.setVariable(QStringLiteral(" Globales"), QStringLiteral("gStCodUsua"), QStringLiteral("guardado"));
        page = r.addPage();
        header = addBand(page, QStringLiteral("PageHeader1"), BandKind::PageHeader, 40);
        addText(header, QStringLiteral("Titulo"), QStringLiteral("Listado"), 0, 0, 300, 20);
        addText(header, QStringLiteral("Pagina"), QStringLiteral("Página [PAGE#] de [TOTALPAGES#]"), 400, 0, 300, 20);
        data = addBand(page, QStringLiteral("MasterData1"), BandKind::MasterData, 20);
        data->dataSet = QStringLiteral("QryDatos");
        // The band may grow along with the NOMBRE text, which is set to stretch below; CODIGO
        // keeps its fixed height.
        data->stretch = true;
        addText(data, QStringLiteral("Codigo"), QStringLiteral("[QryDatos.\"CODIGO\"]"), 0, 0, 100, 20);
        nombre = addText(data, QStringLiteral("Nombre"), QStringLiteral("[QryDatos.\"NOMBRE\"]"), 100, 0, 300, 20);
        nombre->stretch = StretchMode::Stretch;
        footer = addBand(page, QStringLiteral("PageFooter1"), BandKind::PageFooter, 30);
        addText(footer, QStringLiteral("Usuario"), QStringLiteral("Usuario: [gStCodUsua]"), 0, 0, 300, 20);
    }

    void addRows(int n, const QString& name = QStringLiteral("Nombre")) {
        // Appends to the rows already there. Row i gets the name followed by i and VALOR i * 1.5,
        // so row 1 holds 1.5.
        for (int i = 1; i <= n; ++i) rows->AddRow({Variant(i), Variant(name + QString::number(i)), Variant(i * 1.5)});
    }

    // Text primitives of a page by object name, in order.
    static std::vector<const Primitive*> named(const PreparedPage& pg, const QString& name) {
        // The match is by name alone, so rectangles are found too. The pointers lead into pg.items
        // and are good only while that page exists unchanged.
        std::vector<const Primitive*> out;
        for (const Primitive& p : pg.items)
            if (p.name == name) out.push_back(&p);
        return out;
    }

    ReportDefinition r;
    std::unique_ptr<TMemoryReportCursor> rows;
    // These point at objects owned by r; they are shortcuts for the tests and are not to be
    // deleted.
    ReportPage* page = nullptr;
    ReportBand *header = nullptr, *data = nullptr, *footer = nullptr;
    ReportText* nombre = nullptr;
};

TEST_F(ListReport, ExpressionsResolveFieldsVariablesFunctionsAndErrors) {
    addRows(1);
    // The context has no position of its own: field values come from the record on which the
    // cursor stands.
    rows->First();
    r.addFunction(QStringLiteral("Doble"), QStringLiteral("Pruebas"), QStringLiteral("Duplica"),
                  [](const std::vector<Variant>& a) { return Variant(a.at(0).toDouble() * 2); });
    r.addFunction(QStringLiteral("Une"), QStringLiteral("Pruebas"), QString(), [](const std::vector<Variant>& a) {
        QString s;
        for (auto& v : a) s += VarToStr(v);
        return Variant(s);
    });
    // Asked for a name, the handler sets the value for the one it knows and leaves it alone for
    // others, which is how [NoExiste] still ends as unknown.
    r.onGetValue = [](const QString& name, Variant& v) {
        if (name == QLatin1String("gStNomProg")) v = Variant(QStringLiteral("KPrueba"));
    };
    EvalContext ctx;
    ctx.report = &r;
    ctx.page = 3;
    ctx.totalPages = 7;
    ctx.now = *r.now;
    struct Case {
        const char* text;
        QString expected;
    };
    // Names ignore case, and a field may be written bare, in angle brackets or quoted. With CODIGO
    // 1 and VALOR 1.5, the line of Doble calls gives 42, 3 and 2. A doubled quote inside a string
    // stands for one quote. Mistakes do not raise: the error text takes the place of the
    // expression and the text around it stays, as in "a [Doble(1".
    const Case cases[] = {
        {"Sin expresiones", QStringLiteral("Sin expresiones")},
        {"Código: [QryDatos.\"CODIGO\"] fin", QStringLiteral("Código: 1 fin")},
        {"[qrydatos.\"nombre\"]", QStringLiteral("Nombre1")},
        {"[frxDBDDatos.NOMBRE]", QStringLiteral("Nombre1")},
        {"[PAGE#]/[TOTALPAGES#]", QStringLiteral("3/7")},
        {"[DATE] [TIME]", QStringLiteral("05/03/2024 14:07:09")},
        {"Usuario [gStCodUsua]", QStringLiteral("Usuario guardado")},
        {"[gStNomProg]", QStringLiteral("KPrueba")},
        {"[DOBLE(21)] [doble(<QryDatos.\"VALOR\">)] [Doble(QryDatos.\"CODIGO\")]", QStringLiteral("42 3 2")},
        {"[Une('a', \"b\", 'it''s', gStCodUsua)]", QStringLiteral("abit'sguardado")},
        {"[NoExiste]", QStringLiteral("Error en la expresión [NoExiste]: variable desconocida \"NoExiste\"")},
        {"[Nada(1)]", QStringLiteral("Error en la expresión [Nada(1)]: función desconocida \"Nada\"")},
        {"[QryDatos.\"OTRO\"]",
         QStringLiteral("Error en la expresión [QryDatos.\"OTRO\"]: campo desconocido \"OTRO\" en \"QryDatos\"")},
        {"[Otra.\"X\"]", QStringLiteral("Error en la expresión [Otra.\"X\"]: conjunto de datos desconocido \"Otra\"")},
        {"a [Doble(1", QStringLiteral("a Error en la expresión [Doble(1]: falta \"]\"")},
        {"[Doble(1]", QStringLiteral("Error en la expresión [Doble(1]: falta \")\"")},
    };
    for (const Case& c : cases) EXPECT_EQ(CompiledText(QString::fromUtf8(c.text)).evaluate(ctx), c.expected) << c.text;

    // The same field with a numeric display format. The expected text goes through FormatFloat, so
    // it follows whatever separators are in force.
    EXPECT_EQ(CompiledText(QStringLiteral("[QryDatos.\"VALOR\"]"))
                  .evaluate(ctx, DisplayKind::Numeric, QStringLiteral("#,##0.00")),
              FormatFloat(QStringLiteral("#,##0.00"), 1.5));
}

// Stored reports come from other users: a deeply nested expression gives its
// error text instead of exhausting the stack.
TEST_F(ListReport, DeeplyNestedExpressionGivesAnErrorText) {
    EvalContext ctx;
    ctx.report = &r;
    // A hundred levels must still work, so the limit lies somewhere between that and the 100000
    // levels tried below.
    const QString nested = QString(100, QLatin1Char('<')) + QStringLiteral("7") + QString(100, QLatin1Char('>'));
    EXPECT_EQ(CompiledText(QLatin1Char('[') + nested + QLatin1Char(']')).evaluate(ctx), QStringLiteral("7"));
    // Both ways of nesting, angle brackets and function calls, have to be counted. Doble is not
    // registered in this test, yet the message must be about the depth and not the unknown name.
    for (const auto& [open, close] : {std::pair{"<", ">"}, std::pair{"Doble(", ")"}}) {
        const QString text = QStringLiteral("[%1%2%3]")
                                 .arg(QString::fromLatin1(open).repeated(100000), QStringLiteral("1"),
                                      QString::fromLatin1(close).repeated(100000));
        EXPECT_TRUE(CompiledText(text).evaluate(ctx).endsWith(QStringLiteral(": anidamiento excesivo"))) << open;
    }
}

TEST_F(ListReport, BandsFlowOverPagesWithHeaderAndFooterRepeated) {
    // 980.4 - 40 - 30 leaves 910.4 units for rows, enough for 45 of height 20, so the other 15 go
    // to a second page that starts with row 46.
    addRows(60);
    PreparedReport out = prepareReport(r);
    // Usable height 980.4 units, header 40, footer 30: 45 rows of 20 per page.
    ASSERT_EQ(out.pages.size(), 2u);
    for (size_t i = 0; i < out.pages.size(); ++i) {
        const PreparedPage& pg = out.pages[i];
        ASSERT_EQ(named(pg, "Titulo").size(), 1u);
        // The first page already shows the final count, which is known only once all rows have
        // been placed.
        EXPECT_EQ(named(pg, "Pagina")[0]->text(), QStringLiteral("Página %1 de 2").arg(i + 1));
        ASSERT_EQ(named(pg, "Usuario").size(), 1u);
        // Footer sits at the bottom margin; every data band lies between header and footer.
        const double footerTop = named(pg, "Usuario")[0]->rect.top();
        // 279.4 mm less the 10 mm margin is about 1018.2 units, so a footer 30 high starts near
        // 988.2, however few rows the page has.
        EXPECT_NEAR(footerTop, mmToUnits(279.4 - 10) - 30, 0.01);
        for (const Primitive* p : named(pg, "Codigo")) {
            EXPECT_GE(p->rect.top(), mmToUnits(10) + 40 - 0.01);
            EXPECT_LE(p->rect.bottom(), footerTop + 0.01);
        }
    }
    EXPECT_EQ(named(out.pages[0], "Codigo").size(), 45u);
    EXPECT_EQ(named(out.pages[1], "Codigo").size(), 15u);
    EXPECT_EQ(named(out.pages[1], "Codigo")[0]->text(), QStringLiteral("46"));
    // The dump is stable.
    EXPECT_EQ(out.dump(), prepareReport(r).dump());
}

TEST_F(ListReport, StretchedTextGrowsItsBandAndMovesWhatFollows) {
    rows->AddRow({Variant(1), Variant(QStringLiteral("corto")), Variant(1.0)});
    QStringList words;
    for (int i = 0; i < 40; ++i) words << QString(10, QLatin1Char('x'));
    rows->AddRow({Variant(2), Variant(words.join(QLatin1Char(' '))), Variant(2.0)});
    rows->AddRow({Variant(3), Variant(QStringLiteral("corto")), Variant(3.0)});
    // Placed right under NOMBRE, at 20, with a height of 16, which is why the band becomes 36
    // high.
    auto* below = addText(data, QStringLiteral("Debajo"), QStringLiteral("debajo"), 100, 20, 300, 16);
    data->height = 36;
    PreparedReport out = prepareReport(r);
    ASSERT_EQ(out.pages.size(), 1u);
    auto noms = named(out.pages[0], "Nombre");
    auto deb = named(out.pages[0], "Debajo");
    auto cods = named(out.pages[0], "Codigo");
    ASSERT_EQ(noms.size(), 3u);
    EXPECT_EQ(noms[0]->lines.size(), 1);
    EXPECT_GT(noms[1]->lines.size(), 3);
    // Counting the 400 letters over all lines shows that wrapping loses none.
    EXPECT_EQ(noms[1]->lines.join(QString()).count(QLatin1Char('x')), 400);
    // What the text gained over its designed height of 20; both the object below it and the next
    // band must move by this much.
    const double grown = noms[1]->rect.height() - 20;
    EXPECT_NEAR(noms[1]->rect.height(), noms[1]->lines.size() * noms[1]->lineHeight + 4, 0.01);
    // The object below moves down with the growth; the next band starts after it.
    EXPECT_NEAR(deb[1]->rect.top() - cods[1]->rect.top(), 20 + grown, 0.01);
    EXPECT_NEAR(cods[2]->rect.top() - cods[1]->rect.top(), 36 + grown, 0.01);
    // The first row did not stretch, so the next one follows at the plain 36 units.
    EXPECT_NEAR(cods[1]->rect.top() - cods[0]->rect.top(), 36, 0.01);
    // Not stretching: the text is cut to its box.
    nombre->stretch = StretchMode::None;
    below->text = QStringLiteral("x");
    PreparedReport cut = prepareReport(r);
    EXPECT_EQ(named(cut.pages[0], "Nombre")[1]->lines.size(), 1);
}

TEST_F(ListReport, TitleOnceColumnHeaderOnEveryPageSummaryAtTheEnd) {
    addRows(50);
    // The title, column header and summary are added after the data band, so their place on the
    // page must come from their kind and not from the order in which they were added.
    ReportBand* title = addBand(page, QStringLiteral("ReportTitle1"), BandKind::ReportTitle, 30);
    addText(title, QStringLiteral("TituloReporte"), QStringLiteral("Título"), 0, 0, 200, 20);
    ReportBand* cols = addBand(page, QStringLiteral("Header1"), BandKind::ColumnHeader, 20);
    auto box = std::make_unique<ReportRect>();
    box->name = QStringLiteral("Fondo");
    // As wide as the area between the margins, drawn as the background for the column titles.
    box->width = page->printableWidth();
    box->height = 20;
    box->fill = QColor(192, 192, 192);
    cols->add(std::move(box));
    addText(cols, QStringLiteral("Columna"), QStringLiteral("Código"), 0, 0, 100, 20);
    ReportBand* sum = addBand(page, QStringLiteral("ReportSummary1"), BandKind::ReportSummary, 20);
    addText(sum, QStringLiteral("Total"), QStringLiteral("Fin del reporte"), 0, 0, 200, 20);
    const PreparedReport out = prepareReport(r);
    // The title and column header take 50 units of the first page, which leaves 860.4 and room for
    // 43 rows; the other 7 and the summary fit on the second.
    ASSERT_EQ(out.pages.size(), 2u);
    EXPECT_EQ(named(out.pages[0], "TituloReporte").size(), 1u);
    EXPECT_TRUE(named(out.pages[1], "TituloReporte").empty());
    for (const PreparedPage& pg : out.pages) {
        ASSERT_EQ(named(pg, "Columna").size(), 1u);
        ASSERT_EQ(named(pg, "Fondo").size(), 1u);
        // The column header comes right before the first row of the page.
        EXPECT_NEAR(named(pg, "Codigo")[0]->rect.top(), named(pg, "Columna")[0]->rect.bottom(), 0.01);
    }
    EXPECT_TRUE(named(out.pages[0], "Total").empty());
    ASSERT_EQ(named(out.pages[1], "Total").size(), 1u);
    // The summary follows the last row directly and is not pushed down to the footer.
    EXPECT_NEAR(named(out.pages[1], "Total")[0]->rect.top(), named(out.pages[1], "Codigo").back()->rect.bottom(), 0.01);
}

TEST_F(ListReport, BandTallerThanThePageStillEnds) {
    addRows(3);
    // More than the 910 units a page has free. Such a band must be placed anyway once it is first
    // on its page, since moving it to yet another page would go on forever; hence one row per
    // page.
    data->height = 2000;
    const PreparedReport out = prepareReport(r);
    EXPECT_EQ(out.pages.size(), 3u);
    for (const PreparedPage& pg : out.pages) EXPECT_EQ(named(pg, "Codigo").size(), 1u);
}

TEST_F(ListReport, MaxHeightObjectsFollowTheTallestOfTheirBand) {
    addRows(1);
    rows->Clear();
    // Splitting by an empty string separates the letters, so this gives thirty single letters with
    // spaces between them, which can break at any point.
    rows->AddRow(
        {Variant(1), Variant(QString(30, QLatin1Char('n')).split(QString()).join(QLatin1Char(' '))), Variant(1.0)});
    // A narrow column makes the name wrap into many lines, so NOMBRE becomes the tallest object of
    // its band.
    nombre->width = 40;
    auto* codigo = dynamic_cast<ReportText*>(data->findChild(QStringLiteral("Codigo")));
    // This object does not need the room for its own text; it takes the height that NOMBRE ends
    // with.
    codigo->stretch = StretchMode::MaxHeight;
    const PreparedReport out = prepareReport(r);
    const Primitive* n = named(out.pages[0], "Nombre")[0];
    const Primitive* c = named(out.pages[0], "Codigo")[0];
    EXPECT_GT(n->rect.height(), 40);
    EXPECT_NEAR(c->rect.height(), n->rect.height(), 0.01);
}

TEST_F(ListReport, ReportWithoutPageOrWithUnknownDatasetRaises) {
    ReportDefinition empty;
    // Both faults raise during preparation, before there is any output: a report with no page, and
    // a band naming a dataset that was not added.
    EXPECT_THROW(prepareReport(empty), Exception);
    data->dataSet = QStringLiteral("QryOtro");
    EXPECT_THROW(prepareReport(r), Exception);
}

TEST_F(ListReport, SaveLoadSaveGivesTheSameBytesWithoutDefaults) {
    nombre->bold = true;
    nombre->hAlign = HAlign::Center;
    nombre->fill = QColor(192, 192, 192);
    nombre->frame = FrameAll;
    r.pdf.author = QStringLiteral("Autor");
    // Line break, quotes and markup characters must all be escaped in the stored XML and read back
    // unchanged.
    nombre->text = QStringLiteral("línea 1\nlínea \"2\" <&>");
    const QByteArray first = saveReport(r);
    // A property at its default value is left out of the stored form, so loading has to start from
    // the same defaults.
    EXPECT_FALSE(first.contains("FontName")) << "defaults are not stored";
    EXPECT_FALSE(first.contains("WordWrap"));
    ReportDefinition loaded;
    loadReport(loaded, first);
    // Comparing bytes catches a property that is written but not read back, and an order that
    // changes between runs.
    EXPECT_EQ(saveReport(loaded), first);
    auto* t = dynamic_cast<ReportText*>(loaded.findChild(QStringLiteral("Nombre")));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, nombre->text);
    EXPECT_TRUE(t->bold);
    EXPECT_EQ(t->hAlign, HAlign::Center);
    EXPECT_EQ(t->stretch, StretchMode::Stretch);
    EXPECT_EQ(loaded.variable(QStringLiteral("gStCodUsua"))->category, QStringLiteral(" Globales"));
    // The lookup uses the alias, the check reads the other name, so both were stored.
    EXPECT_EQ(loaded.dataset(QStringLiteral("QryDatos"))->name, QStringLiteral("frxDBDDatos"));

    // Reloading into a report keeps the cursors it had bound, so it runs the same.
    addRows(5);
    const QString before = prepareReport(r).dump();
    // A cursor is an object in memory and cannot be in the stored bytes; the report has to match
    // its bound cursors to the datasets it reads.
    loadReport(r, saveReport(r));
    EXPECT_EQ(prepareReport(r).dump(), before);
}

TEST(ReportStorage, VersionOneStillLoads) {
    ensureApp();
    // The older form has other element names, measures in millimetres and puts the font in one
    // attribute, as in "Tahoma;12;B" for name, size and bold.
    const QByteArray v1 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Report version=\"1\" Name=\"Antiguo\">\n"
                          " <Variable Category=\" Reporte\" Name=\"gSmCodEmpr\"/>\n"
                          " <Page Name=\"Page1\" PaperSize=\"9\" PaperWidth=\"210\" PaperHeight=\"297\">\n"
                          "  <Band Name=\"PageHeader1\" Type=\"PageHeader\" Height=\"10\">\n"
                          "   <Memo Name=\"Memo1\" Left=\"5\" Top=\"1\" Width=\"50\" Height=\"5\" Font=\"Tahoma;12;B\" "
                          "Align=\"Right\" Text=\"Hola\"/>\n"
                          "  </Band>\n"
                          " </Page>\n"
                          "</Report>\n";
    ReportDefinition r;
    loadReport(r, v1);
    ASSERT_EQ(r.pages().size(), 1u);
    ReportPage* p = r.pages()[0];
    EXPECT_EQ(p->paperSize, int(ReportPage::A4));
    ReportBand* b = p->band(BandKind::PageHeader);
    ASSERT_NE(b, nullptr);
    // Loading converts to the units of the layout: 10 mm become about 37.8.
    EXPECT_NEAR(b->height, mmToUnits(10), 1e-6);
    auto* t = dynamic_cast<ReportText*>(r.findChild(QStringLiteral("Memo1")));
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->left, mmToUnits(5), 1e-6);
    EXPECT_NEAR(t->width, mmToUnits(50), 1e-6);
    EXPECT_EQ(t->fontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(t->fontSize, 12);
    EXPECT_TRUE(t->bold);
    EXPECT_EQ(t->hAlign, HAlign::Right);
    EXPECT_EQ(t->text, QStringLiteral("Hola"));
    // Saved again it is the current version and stays stable.
    const QByteArray v2 = saveReport(r);
    // Saving always writes the current form, so an old report is converted by loading and saving
    // it once.
    EXPECT_TRUE(v2.contains("<KgReport Version=\"2\""));
    ReportDefinition again;
    loadReport(again, v2);
    EXPECT_EQ(saveReport(again), v2);
}

TEST(ReportStorage, BadInputRaisesReadError) {
    // In order: no input, no XML, a foreign root element, an unknown version, a page inside a
    // page, and an element that is not closed. Each must give the same kind of exception.
    const QByteArray cases[] = {
        "",
        "no es xml",
        "<Otro/>",
        "<KgReport Version=\"9\"/>",
        "<KgReport Version=\"2\"><Page><Page/></Page></KgReport>",
        "<KgReport Version=\"2\"><Page><Band><Text></Band></Page></KgReport>",
    };
    for (const QByteArray& c : cases) {
        // A new report for each case, so that a failed load cannot affect the next.
        ReportDefinition r;
        EXPECT_THROW(loadReport(r, c), EReadError) << c.constData();
    }
}

class ReportOutput : public ListReport {
protected:
    void SetUp() override {
        // The list report is built first; this class adds a directory that is removed together
        // with the files the tests leave in it.
        ListReport::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(ReportOutput, PdfHoldsTheTextsAndTheDocumentInformation) {
    addRows(3);
    r.pdf.author = QStringLiteral("Autor Pruebas");
    r.pdf.title = QStringLiteral("Listado de pruebas");
    r.pdf.creator = QStringLiteral("KPrueba");
    const QString file = dir.filePath(QStringLiteral("lista.pdf"));
    QString error;
    ASSERT_TRUE(exportPdf(prepareReport(r), file, &error)) << error.toStdString();
    bool found = false;
    const QString text = pdfText(file, &found);
    // The export has already succeeded here; only reading the file back depends on the external
    // tool.
    if (!found) GTEST_SKIP() << "pdftotext not installed";
    for (const char* s : {"Listado", "Página 1 de 1", "Nombre1", "Nombre3", "Usuario: guardado"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    const QString info = pdfInfo(file);
    // The tool pads its labels with a varying number of spaces, which the expression allows for.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title: +Listado de pruebas")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator: +KPrueba")))) << info.toStdString();
    // The author is looked up in the XMP metadata, which this option prints in place of the usual
    // list.
    EXPECT_TRUE(pdfInfo(file, {QStringLiteral("-meta")}).contains(QStringLiteral("<rdf:li>Autor Pruebas</rdf:li>")));
}

TEST_F(ReportOutput, PictureFromAFileAndFromABlobField) {
    // The two pictures differ in pixel size, 40x20 in the file and 10x10 in the field, so the dump
    // tells them apart.
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(img.save(file));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.scaled(10, 10).save(&buf, "PNG");
    auto pics = std::make_unique<TMemoryReportCursor>(QStringList{"FOTO"});
    pics->AddRow({Variant::FromBytes(png)});
    pics->AddRow({Variant::Null()});
    r.addDataset(QStringLiteral("frxDBDFotos"), QStringLiteral("QryFotos"), pics.get());
    auto fromFile = std::make_unique<ReportPicture>();
    fromFile->name = QStringLiteral("Logo");
    fromFile->fileName = file;
    fromFile->width = 80;
    fromFile->height = 40;
    header->add(std::move(fromFile));
    ReportBand* fotos = addBand(page, QStringLiteral("MasterData2"), BandKind::MasterData, 30);
    // A second data band with its own dataset. The list has no rows in this test, so its band
    // prints nothing.
    fotos->dataSet = QStringLiteral("QryFotos");
    auto fromField = std::make_unique<ReportPicture>();
    fromField->name = QStringLiteral("Foto");
    fromField->dataSet = QStringLiteral("QryFotos");
    fromField->dataField = QStringLiteral("FOTO");
    fromField->width = 20;
    fromField->height = 20;
    fotos->add(std::move(fromField));
    const QString dump = prepareReport(r).dump();
    // Position, size on the page, then pixels of the source. 37.8 is the 10 mm margin, and the
    // 40x20 picture is drawn 80 by 40.
    EXPECT_TRUE(dump.contains(QStringLiteral("  image Logo 37.8,37.8 80.0x40.0 40x20\n"))) << dump.toStdString();
    // One row has a picture, the empty one draws nothing.
    EXPECT_EQ(dump.count(QStringLiteral("image Foto ")), 1);
    EXPECT_TRUE(dump.contains(QStringLiteral(" 20.0x20.0 10x10\n")));
}

TEST_F(ReportOutput, JustifiedLinesReachTheRightEdgeExceptTheLast) {
    addRows(1);
    rows->Clear();
    rows->AddRow({Variant(1), Variant(QStringLiteral("uno dos tres cuatro cinco seis siete ocho nueve diez once doce")),
                  Variant(1.0)});
    // A width whose first line leaves visible room on the right.
    for (nombre->width = 150; nombre->width < 250; nombre->width += 3) {
        const PreparedReport prepared = prepareReport(r);
        const Primitive* n = named(prepared.pages[0], "Nombre")[0];
        // The spare room on the first line has to exceed 10 units; with less, justified and
        // left-aligned output could not be told apart by the pixels.
        if (n->rect.width() - 2 * n->padding - n->lineWidths[0] > 10) break;
    }
    // Gives the rightmost column with a dark pixel inside the area, or -1 when it is blank, so the
    // test measures what was drawn and not what the layout intended.
    auto inkRight = [](const QImage& img, const QRectF& band) {
        int right = -1;
        for (int y = int(band.top()); y < int(band.bottom()); ++y)
            for (int x = int(band.left()); x < int(band.right()); ++x)
                if (qGray(img.pixel(x, y)) < 128) right = std::max(right, x);
        return right;
    };
    for (const HAlign align : {HAlign::Justify, HAlign::Left}) {
        nombre->hAlign = align;
        const PreparedReport out = prepareReport(r);
        const Primitive* n = named(out.pages[0], "Nombre")[0];
        // Three lines or more make sure that the first line is not also the last one, which is
        // treated differently.
        ASSERT_GE(n->lines.size(), 3);
        // At 96 dots per inch one layout unit is one pixel, so the rectangles can be used directly
        // as image coordinates.
        const QImage img = renderPage(out.pages[0], 96);
        const QRectF first(n->rect.left(), n->rect.top() + n->padding, n->rect.width(), n->lineHeight);
        const double left = n->rect.left() + n->padding;
        // Justified text must end within 3 pixels of the padded edge; left-aligned text must end
        // where its measured width says.
        if (align == HAlign::Justify)
            EXPECT_GE(inkRight(img, first), n->rect.right() - n->padding - 3);
        else
            EXPECT_LE(inkRight(img, first), left + n->lineWidths[0] + 2);
        // The last line of the paragraph stays as it is.
        const QRectF last = first.translated(0, (n->lines.size() - 1) * n->lineHeight);
        // Holds for both alignments: stretching the closing line of a paragraph would tear its few
        // words apart.
        EXPECT_LE(inkRight(img, last), left + n->lineWidths.back() + 2);
    }
}

TEST_F(ReportOutput, PdfToAnUnwritablePlaceFails) {
    QString error;
    // The directory in the path does not exist, and the export is expected to report that and not
    // to create it.
    EXPECT_FALSE(exportPdf(prepareReport(r), dir.filePath(QStringLiteral("no/existe/x.pdf")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No fue posible crear el archivo")));
}

TEST_F(ReportOutput, EmptyPageDocxIsAValidPackage) {
    ReportDefinition blank;
    ReportPage* p = blank.addPage();
    p->setPaper(ReportPage::Letter);
    // Margins are in millimetres and differ between sides and top, so swapping them in the output
    // would be noticed.
    p->leftMargin = p->rightMargin = 30;
    p->topMargin = p->bottomMargin = 25;
    const QString file = dir.filePath(QStringLiteral("plantilla.docx"));
    QString error;
    ASSERT_TRUE(exportDocx(prepareReport(blank), file, &error)) << error.toStdString();
    // The file is a zip package; its parts are read back by name to check the ones a word
    // processor needs to open it.
    const auto entries = zipEntries(file);
    QStringList names;
    QByteArray document, types;
    for (auto& e : entries) {
        names << e.first;
        if (e.first == QLatin1String("word/document.xml")) document = e.second;
        if (e.first == QLatin1String("[Content_Types].xml")) types = e.second;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("[Content_Types].xml")));
    EXPECT_TRUE(names.contains(QStringLiteral("_rels/.rels")));
    EXPECT_TRUE(names.contains(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(types.contains("wordprocessingml.document.main+xml"));
    // Letter 215.9 x 279.4 mm = 12240 x 15840 twips; 30 mm = 1701, 25 mm = 1417.
    EXPECT_TRUE(document.contains("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>")) << document.constData();
    EXPECT_TRUE(document.contains("w:top=\"1417\" w:right=\"1701\" w:bottom=\"1417\" w:left=\"1701\""));
    // Reading to the end is enough to find markup that is not well formed, since the reader stops
    // with an error there.
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Where the office program is installed, a conversion to PDF shows that a real reader accepts
    // the file; elsewhere the checks above must do.
    if (!office.isEmpty()) {
        QProcess conv;
        conv.start(office, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                            QStringLiteral("--outdir"), dir.path(), file});
        // Starting the program can take long, hence the limit of two minutes. The result is judged
        // by the file it leaves, not by its exit code.
        conv.waitForFinished(120000);
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("plantilla.pdf"))));
    }
}

TEST_F(ReportOutput, DocxKeepsTextsInPositionedFrames) {
    addRows(2);
    const QByteArray doc = docxDocumentXml(prepareReport(r));
    EXPECT_TRUE(doc.contains("Nombre2"));
    // Each text sits in a frame anchored to the page, which keeps the layout's absolute positions
    // in a format that would otherwise let text flow.
    EXPECT_TRUE(doc.contains("w:framePr"));
    EXPECT_TRUE(doc.contains("w:hAnchor=\"page\""));
}

TEST_F(ReportOutput, PrintingUsesTheDialogHookOnlyWhenAsked) {
    addRows(2);
    PreparedReport out = prepareReport(r);
    int asked = 0;
    bool answer = false;
    // Captured by reference, so each case sets its own answer and counter without installing the
    // hook again.
    printDialogHook() = [&](QPrinter&, QWidget*) {
        ++asked;
        return answer;
    };
    struct Case {
        bool dialog;
        bool answer;
        bool printed;
        int asked;
    };
    // Without a dialog it prints and does not ask; with one, the answer decides whether a file
    // appears.
    const Case cases[] = {{false, false, true, 0}, {true, false, false, 1}, {true, true, true, 1}};
    int n = 0;
    for (const Case& c : cases) {
        asked = 0;
        answer = c.answer;
        // A new file name per case, so that the existence check cannot be met by the output of an
        // earlier one.
        const QString file = dir.filePath(QStringLiteral("print%1.pdf").arg(++n));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        EXPECT_EQ(printReport(out, printer, c.dialog), c.printed);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(QFile::exists(file), c.printed);
        // A negative count means that the pages could not be counted; the check is then left out.
        if (c.printed && pdfPages(file) >= 0) {
            EXPECT_EQ(pdfPages(file), 1);
        }
    }
}

TEST_F(ReportOutput, PreviewNavigatesZoomsAndSavesPdf) {
    addRows(100);
    PreparedReport out = prepareReport(r);
    ReportPreview preview(out);
    // 45 rows fit on a page, so 100 rows give 45, 45 and 10.
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.currentPage(), 1);
    const QSize normal = preview.currentImage().size();
    preview.nextPage();
    preview.nextPage();
    // One step more than there are pages: the preview stays on the last one, as it stays on the
    // first when going back below.
    preview.nextPage();
    EXPECT_EQ(preview.currentPage(), 3);
    preview.firstPage();
    preview.previousPage();
    EXPECT_EQ(preview.currentPage(), 1);
    preview.zoomIn();
    EXPECT_GT(preview.currentImage().width(), normal.width());
    const QString file = dir.filePath(QStringLiteral("vista.pdf"));
    // Stands in for the file dialog. An empty name, as returned further down, means that the user
    // cancelled, and nothing is saved.
    saveFileHook() = [&](QWidget*, const QString&, const QString&) { return file; };
    EXPECT_TRUE(preview.savePdf());
    EXPECT_TRUE(QFile::exists(file));
    saveFileHook() = [](QWidget*, const QString&, const QString&) { return QString(); };
    EXPECT_FALSE(preview.savePdf());

    int shown = 0;
    previewExecHook() = [&](QDialog& d) {
        ++shown;
        // The hook receives the dialog by its base class; showPreview is known to have made a
        // ReportPreview, so the cast holds.
        EXPECT_EQ(static_cast<ReportPreview&>(d).pageCount(), 3);
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(showPreview(out), int(QDialog::Accepted));
    EXPECT_EQ(shown, 1);
}

TEST_F(ListReport, DesignerEditsACopyAndKeepsItOnlyWhenAccepted) {
    // The stored bytes serve as a snapshot of the whole definition, to compare after a rejected
    // session.
    const QByteArray original = saveReport(r);
    // The hook runs in place of the dialog loop and plays the user; what it returns decides
    // whether the copy is kept.
    designerExecHook() = [](ReportDesigner& d) {
        // The selection decides where new objects go, so the band is chosen before adding the
        // text.
        d.select(d.report().findChild(QStringLiteral("MasterData1")));
        ReportText* t = d.addText(QStringLiteral("[QryDatos.\"VALOR\"]"));
        EXPECT_NE(t, nullptr);
        EXPECT_EQ(d.selected(), t);
        EXPECT_TRUE(d.setProperty(QStringLiteral("FontStyle"), QStringLiteral("B")));
        EXPECT_TRUE(d.setProperty(QStringLiteral("HAlign"), QStringLiteral("Right")));
        // An unknown property is refused by the return value and leaves the object alone.
        EXPECT_FALSE(d.setProperty(QStringLiteral("NoExiste"), QStringLiteral("1")));
        d.moveSelected(10, 5);
        // The new text starts at the left edge, so after a move of 10 its position reads 10.
        EXPECT_EQ(d.property(QStringLiteral("Left")), QStringLiteral("10"));
        d.setPaper(ReportPage::A4);
        d.setLandscape(true);
        d.setMargins(15, 15, 15, 15);
        // Editing the value cell of the property table changes the object.
        QTableWidget* table = d.propertyTable();
        // The first column holds the names and the second the values; changing a value cell raises
        // the same signal as typing into it.
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QLatin1String("FontSize"))
                table->item(row, 1)->setText(QStringLiteral("14"));
        EXPECT_EQ(t->fontSize, 14);
        d.select(d.report().findChild(QStringLiteral("Titulo")));
        EXPECT_EQ(d.tree()->currentItem()->text(0), QStringLiteral("Titulo (Text)"));
        EXPECT_TRUE(d.removeSelected());
        EXPECT_EQ(d.report().findChild(QStringLiteral("Titulo")), nullptr);
        // Removing the selected object must not leave the table empty, so the selection has to
        // move on to something that still exists.
        EXPECT_GT(d.propertyTable()->rowCount(), 0);
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(designReport(r), int(QDialog::Rejected));
    // Everything changed in the session, from objects to paper and margins, was done to the copy.
    EXPECT_EQ(saveReport(r), original);

    designerExecHook() = [](ReportDesigner& d) {
        d.select(d.report().findChild(QStringLiteral("MasterData1")));
        ReportText* t = d.addText(QStringLiteral("nuevo"));
        d.setProperty(QStringLiteral("FontStyle"), QStringLiteral("B"));
        d.moveSelected(10, 5);
        d.setPaper(ReportPage::A4);
        d.setLandscape(true);
        // The order is left, top, right, bottom; the two different numbers let the checks after
        // the session tell them apart.
        d.setMargins(15, 12, 15, 12);
        EXPECT_EQ(t->name, QStringLiteral("Text1"));
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(designReport(r), int(QDialog::Accepted));
    // Looked up again, as are the objects below, because the pointers seen in the hook belonged to
    // the designer's copy.
    ReportPage* p = r.pages().front();
    EXPECT_EQ(p->paperSize, int(ReportPage::A4));
    EXPECT_TRUE(p->landscape);
    EXPECT_EQ(p->leftMargin, 15);
    EXPECT_EQ(p->topMargin, 12);
    auto* t = dynamic_cast<ReportText*>(r.findChild(QStringLiteral("Text1")));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->bold);
    EXPECT_EQ(t->left, 10);
    EXPECT_EQ(t->top, 5);
    // The parent must be the band in this report; a link left over from the copy would point at an
    // object that is gone.
    EXPECT_EQ(t->parent, r.findChild(QStringLiteral("MasterData1")));
    // The bound cursor survives the copy back.
    addRows(1);
    EXPECT_TRUE(prepareReport(r).texts().contains(QStringLiteral("nuevo")));
}

TEST_F(ListReport, DesignerAddsBandsFieldTextsAndPagesAndHonoursItsSettings) {
    // The settings are global, so they are saved here and put back at the end for the tests that
    // follow.
    const DesignerSettings before = designerSettings();
    designerSettings().paperSize = ReportPage::A4;
    designerSettings().margin = 10;
    designerExecHook() = [](ReportDesigner& d) {
        EXPECT_TRUE(d.fieldChoices().contains(QStringLiteral("QryDatos.VALOR")));
        ReportBand* resumen = d.addBand(BandKind::ReportSummary);
        EXPECT_NE(resumen, nullptr);
        ReportText* campo = d.addFieldText(QStringLiteral("QryDatos"), QStringLiteral("VALOR"));
        // Adding a band also selects it, and so the field text lands there without a further call.
        EXPECT_EQ(campo->parent, resumen);
        EXPECT_EQ(d.property(QStringLiteral("DataField")), QStringLiteral("VALOR"));
        ReportPage* nueva = d.addPage();
        // A new page takes its paper and margins from the settings, A4 being 210 mm wide, and not
        // from the page that already exists.
        EXPECT_EQ(nueva->paperSize, int(ReportPage::A4));
        EXPECT_DOUBLE_EQ(nueva->paperWidth, 210);
        EXPECT_FALSE(nueva->landscape);
        for (double m : {nueva->leftMargin, nueva->topMargin, nueva->rightMargin, nueva->bottomMargin})
            EXPECT_DOUBLE_EQ(m, 10);
        EXPECT_FALSE(d.removeSelected()); // a page is not removed this way
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(designReport(r), int(QDialog::Accepted));
    ASSERT_EQ(r.pages().size(), 2u);
    auto* resumen = dynamic_cast<ReportBand*>(r.findChild(QStringLiteral("ReportSummary1")));
    ASSERT_NE(resumen, nullptr);
    EXPECT_EQ(resumen->bandKind, BandKind::ReportSummary);
    // The empty page was there to check its set-up; without it the last prepared page is again
    // that of the list.
    r.take(r.pages().back());
    addRows(2);
    // The summary band prints the field object after the rows.
    const PreparedReport out = prepareReport(r);
    // The text is found once, on the last page, although the dataset has two rows: a summary band
    // does not repeat per record.
    EXPECT_EQ(named(out.pages.back(), QStringLiteral("Text1")).size(), 1u);

    // With restrictions nothing is added, removed or moved.
    designerSettings().restrictions = true;
    designerExecHook() = [](ReportDesigner& d) {
        d.select(d.report().findChild(QStringLiteral("MasterData1")));
        EXPECT_EQ(d.addText(QStringLiteral("x")), nullptr);
        EXPECT_EQ(d.addBand(BandKind::PageFooter), nullptr);
        EXPECT_EQ(d.addPage(), nullptr);
        d.select(d.report().findChild(QStringLiteral("Titulo")));
        const QString left = d.property(QStringLiteral("Left"));
        d.moveSelected(10, 0);
        EXPECT_EQ(d.property(QStringLiteral("Left")), left);
        EXPECT_FALSE(d.removeSelected());
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(designReport(r), int(QDialog::Accepted));
    designerSettings() = before;
}

TEST_F(ListReport, DesignerCanvasSelectsAndDragsAnObject) {
    designerExecHook() = [](ReportDesigner& d) {
        ReportObject* titulo = d.report().findChild(QStringLiteral("Titulo"));
        // The canvas position is asked for and not calculated, so the test does not depend on zoom
        // or margins.
        const QRectF caja = d.canvasRect(titulo);
        EXPECT_FALSE(caja.isEmpty());
        EXPECT_EQ(d.objectAt(caja.center()), titulo);
        const double antes = titulo->left;
        const auto enviar = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            // sendEvent delivers at once, so the effect can be checked on the next line without an
            // event loop.
            QMouseEvent e(type, at, d.canvas()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(d.canvas(), &e);
        };
        enviar(QEvent::MouseButtonPress, caja.center(), Qt::LeftButton);
        EXPECT_EQ(d.selected(), titulo);
        enviar(QEvent::MouseMove, caja.center() + QPointF(25, 0), Qt::LeftButton);
        enviar(QEvent::MouseButtonRelease, caja.center() + QPointF(25, 0), Qt::NoButton);
        // The object follows the pointer one to one here: 25 pixels on the canvas are 25 units in
        // the report.
        EXPECT_DOUBLE_EQ(titulo->left, antes + 25);
        EXPECT_EQ(d.property(QStringLiteral("Left")), PropertyIO::numberText(antes + 25));
        // A click on the band outside its objects selects the band.
        ReportObject* banda = titulo->parent;
        const QRectF zona = d.canvasRect(banda);
        // Two pixels in from the lower right corner. The header is 40 high and its texts end at
        // 20, so this spot is free.
        enviar(QEvent::MouseButtonPress, QPointF(zona.right() - 2, zona.bottom() - 2), Qt::LeftButton);
        enviar(QEvent::MouseButtonRelease, QPointF(zona.right() - 2, zona.bottom() - 2), Qt::NoButton);
        EXPECT_EQ(d.selected(), banda);
        // The click selected another object, so the drag that ended before must not go on moving
        // this one.
        EXPECT_DOUBLE_EQ(titulo->left, antes + 25);
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(designReport(r), int(QDialog::Accepted));
    // The title began at 0, so the accepted copy brings the dragged position back as 25.
    EXPECT_DOUBLE_EQ(r.findChild(QStringLiteral("Titulo"))->left, 25);
}

} // namespace
