// The integration log report over fixture rows: layout, PDF, page counts,
// stretching messages and the report's get-value event.
#include "module/integrationlog/ReportGnLgqib.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/rtl/SysUtils.h"
#include "tests/platform/report/ReportTestUtil.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

// Returns the logo as PNG bytes: a 120x80 blue image with a white block from (10,10) to (60,70).
// The 10-pixel blue border matters, because the preview test samples a pixel that falls inside it.
QByteArray logoPng() {
    QImage img(120, 80, QImage::Format_RGB32);
    img.fill(QColor(30, 90, 160));
    QPainter p(&img);
    p.fillRect(10, 10, 50, 60, Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Holds the cursors and values every report test starts from. gtest builds a new fixture for each
// test, so rows added in one test never reach another.
class LogReport : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        // The separators and patterns are pinned so that expected texts such as "05/03/2024" and
        // "09:30:15" don't depend on the machine's locale.
        FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        FormatSettings().DateSeparator = QLatin1Char('/');
        FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
        FormatSettings().TimeSeparator = QLatin1Char(':');
        // Rows are filled by position, so this column order has to match the order of the values
        // in addRows and in the long-message row.
        log = std::make_unique<TMemoryReportCursor>(
            QStringList{"RMT_LOGE", "IDF_QUIB", "COD_SEDC", "NOM_SEDC", "COD_SUDC", "NOM_SUDC", "MEN_RESP"});
        company = std::make_unique<TMemoryReportCursor>(QStringList{"NOM_EMPR", "NIT_EMPR", "BMP_REPO"});
        // The tax number goes in as a floating-point value, yet the header must print it as
        // "900123456", without decimals or grouping.
        company->AddRow(
            {Variant(QStringLiteral("Lunderhal S.A.")), Variant(900123456.0), Variant::FromBytes(logoPng())});
        values.Empresa = 7;
        values.Usuario = QStringLiteral("ADMIN");
        values.DateFormat = QStringLiteral("dd/mm/yyyy");
    }

    // Numbering restarts at 1 on each call, so a second call without Clear() repeats keys such as
    // 1001 and "Q-1". The row number is also appended to the message, which makes the texts of one
    // call distinct.
    void addRows(int n, const QString& message = QStringLiteral("Documento recibido")) {
        for (int i = 1; i <= n; ++i)
            log->AddRow({Variant(1000 + i), Variant(QStringLiteral("Q-%1").arg(i)), Variant(10),
                         Variant(QStringLiteral("Contratos")), Variant(20), Variant(QStringLiteral("Anexos")),
                         Variant(message + QStringLiteral(" %1").arg(i))});
    }

    // Builds a new report over the current rows on each call, so rows must be added first. The
    // clock is fixed at 2024-03-05 09:30:15 to keep the date and time texts repeatable.
    PreparedReport run() {
        auto r = CrearReporteGnLgqib(log.get(), company.get(), values);
        r->now = EncodeDate(2024, 3, 5) + EncodeTime(9, 30, 15, 0);
        return prepareReport(*r);
    }

    // Collects the page's primitives with this name in item order, so index i is the i-th band
    // printed. The pointers refer into the page: the PreparedReport must outlive them, and a
    // temporary one would leave them dangling. An absent name gives an empty vector, so check the
    // size before indexing if it may be missing.
    static std::vector<const Primitive*> named(const PreparedPage& pg, const QString& name) {
        std::vector<const Primitive*> out;
        for (const Primitive& p : pg.items)
            if (p.name == name) out.push_back(&p);
        return out;
    }

    std::unique_ptr<TMemoryReportCursor> log, company;
    TValoresReporteGnLgqib values;
};

// Listed in print order, because the dump test compares the whole sequence. "Página: 1" holds for
// the first page only.
const char* const kHeader[] = {"Lunderhal S.A.",  "NIT: 900123456", "Generales -Integracion Tervane/Quibo Lunderhal",
                               "Log Integracion", "Página: 1",      "Fecha: 05/03/2024",
                               "Hora: 09:30:15"};
const char* const kFooter[] = {"Vextor: KGnLgqib", "Usuario: ADMIN", "Vextor by Tervane", "Corvanta"};

TEST_F(LogReport, DumpHoldsHeaderOneBandPerRowAndFooterInOrder) {
    addRows(3);
    const PreparedReport out = run();
    ASSERT_EQ(out.pages.size(), 1u);
    const QString dump = out.dump();
    EXPECT_TRUE(dump.startsWith(QStringLiteral("page 1 215.9x279.4\n"))) << dump.toStdString();
    // The position is the 10 mm margin in units of 1/96 inch: 10 / 25.4 * 96 = 37.8. The 110x75
    // size is the printed frame, while 120x80 is the source image in pixels.
    EXPECT_TRUE(dump.contains(QStringLiteral("  image PicLogo 37.8,37.8 110.0x75.0 120x80\n"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Lunderhal S.A.\"")));
    EXPECT_TRUE(dump.contains(QStringLiteral(" Arial 12.0 B L")));
    EXPECT_TRUE(dump.contains(QStringLiteral(" Arial 8.0 I RT \"Corvanta\"")));

    // Header, then each row with its labelled fields and message, then the footer.
    QStringList expected;
    for (const char* s : kHeader) expected << QString::fromUtf8(s);
    for (int i = 1; i <= 3; ++i)
        expected << "Secuencial" << QString::number(1000 + i) << "Identificador Quibo" << QStringLiteral("Q-%1").arg(i)
                 << "Serie:"
                 << "10"
                 << "Contratos"
                 << "SubSerie:"
                 << "20"
                 << "Anexos"
                 << "Mensaje:" << QStringLiteral("Documento recibido %1").arg(i);
    for (const char* s : kFooter) expected << QString::fromUtf8(s);
    // An exact list comparison, so an extra, missing or reordered text fails, not just a wrong
    // one.
    EXPECT_EQ(out.texts(), expected);

    // Each band starts 92 units below the previous one; the footer sits on the bottom margin.
    auto seq = named(out.pages[0], "MemRmtLoge");
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_NEAR(seq[0]->rect.top(), mmToUnits(10) + 90 + 4, 0.01);
    EXPECT_NEAR(seq[1]->rect.top() - seq[0]->rect.top(), 92, 0.01);
    // 269.4 mm is the 279.4 mm page height less the 10 mm bottom margin. The footer is 40 units
    // high and this text sits 22 units into it.
    EXPECT_NEAR(named(out.pages[0], "MemCorvanta")[0]->rect.top(), mmToUnits(269.4) - 40 + 22, 0.01);
}

TEST_F(LogReport, PdfShowsTheSameTexts) {
    addRows(3);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.pdf"));
    QString error;
    ASSERT_TRUE(exportPdf(run(), file, &error)) << error.toStdString();
    bool found = false;
    const QString text = pdfText(file, &found);
    // The skip leaves the test here, so the metadata, page count and font checks below don't run
    // either.
    if (!found) GTEST_SKIP() << "pdftotext not installed";
    for (const char* s : kHeader) EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    for (const char* s : kFooter) EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    for (const char* s : {"Secuencial", "1003", "Identificador Quibo", "Q-2", "SubSerie:", "Documento recibido 3"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    EXPECT_TRUE(pdfInfo(file).contains(QStringLiteral("Log Integracion")));
    EXPECT_TRUE(pdfInfo(file, {QStringLiteral("-meta")}).contains(QStringLiteral("FastReport")));
    EXPECT_EQ(pdfPages(file), 1);

    // Arial resolves to the metric-compatible Liberation Sans, embedded.
    const QString fontsTool = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    // Without pdffonts only the font checks are left out, and the test can still pass.
    if (!fontsTool.isEmpty()) {
        QProcess p;
        p.start(fontsTool, {file});
        p.waitForFinished(60000);
        const QString fonts = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSans-Bold"))) << fonts.toStdString();
        EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSans-Italic"))) << fonts.toStdString();
    }
}

TEST_F(LogReport, PageCountFollowsTheRows) {
    // 980.4 units of paper inside the margins, 90 header, 40 footer: 9 bands of 92.
    struct Case {
        int rows;
        size_t pages;
    };
    // 200 rows fill 22 pages with 198 bands and leave 2 for page 23. Rows 9 and 10 straddle the
    // first page break, and an empty log still gives one page.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{9, 1}, Case{10, 2}, Case{200, 23}}) {
        // The cursor is shared by all cases, so the previous case's rows have to go first.
        log->Clear();
        addRows(c.rows);
        const PreparedReport out = run();
        EXPECT_EQ(out.pages.size(), c.pages) << c.rows << " rows";
        size_t bands = 0;
        for (size_t i = 0; i < out.pages.size(); ++i) {
            const auto& pg = out.pages[i];
            bands += named(pg, "MemRmtLoge").size();
            EXPECT_EQ(named(pg, "MemPagina")[0]->text(), QStringLiteral("Página: %1").arg(i + 1));
            EXPECT_EQ(named(pg, "MemNomEmpr").size(), 1u);
            EXPECT_EQ(named(pg, "MemCorvanta").size(), 1u);
        }
        // The sum over all pages shows that no row is lost or printed twice at a page break.
        EXPECT_EQ(bands, size_t(c.rows));
    }
}

TEST_F(LogReport, LongMessageStretchesItsBandAndMovesTheRestDown) {
    addRows(2);
    QStringList words;
    while (words.join(QLatin1Char(' ')).size() < 1000) words << QStringLiteral("mensajes");
    // The cut falls one letter into the 112th word (111 words and their spaces take 999
    // characters), so the text doesn't end in a space that wrapping could drop.
    const QString longText = words.join(QLatin1Char(' ')).left(1000);
    log->AddRow({Variant(2001), Variant(QStringLiteral("Q-L")), Variant(10), Variant(QStringLiteral("C")), Variant(20),
                 Variant(QStringLiteral("A")), Variant(longText)});
    addRows(1);
    const PreparedReport out = run();
    const auto msg = named(out.pages[0], "MemMenResp");
    const auto seq = named(out.pages[0], "MemRmtLoge");
    const auto sep = named(out.pages[0], "LinDetalle");
    ASSERT_EQ(msg.size(), 4u);
    // Joining the wrapped lines with single spaces must give back the whole message, so nothing is
    // clipped.
    EXPECT_EQ(msg[2]->lines.join(QLatin1Char(' ')), longText);
    EXPECT_GT(msg[2]->lines.size(), 4);
    // 16 is the message's height before stretching, so growth is only the added part.
    const double growth = msg[2]->rect.height() - 16;
    EXPECT_GT(growth, 40);
    // The band ends at its separator line, which moved down with the message.
    EXPECT_NEAR(seq[3]->rect.top() - seq[2]->rect.top(), 88 + growth, 0.01);
    // The band before the long one keeps its normal 92-unit step.
    EXPECT_NEAR(seq[2]->rect.top() - seq[1]->rect.top(), 92, 0.01);
    // The separator line under the message moves with it.
    EXPECT_NEAR(sep[2]->rect.top() - msg[2]->rect.bottom(), 4, 0.01);
}

TEST_F(LogReport, WithoutCompanyRowTheHeaderPrintsEmpty) {
    addRows(1);
    // Built directly because run() always passes the company cursor. The "NIT: " label still
    // prints, with nothing after it.
    auto r = CrearReporteGnLgqib(log.get(), nullptr, values);
    const PreparedReport out = prepareReport(*r);
    EXPECT_EQ(named(out.pages[0], "MemNomEmpr")[0]->text(), QString());
    EXPECT_EQ(named(out.pages[0], "MemNitEmpr")[0]->text(), QStringLiteral("NIT: "));
    EXPECT_TRUE(named(out.pages[0], "PicLogo").empty());
}

// An empty expected Variant means the name must leave the value untouched. "gstcodusua" shows that
// matching is case-sensitive, and "x_gStCodUsua_y" that surrounding text is allowed.
TEST(LogReportGetValue, NamesAreMatchedByContainment) {
    TValoresReporteGnLgqib v;
    v.Empresa = 12;
    v.Usuario = QStringLiteral("JPEREZ");
    v.DateFormat = QStringLiteral("yyyy-mm-dd");
    struct Case {
        const char* name;
        Variant expected;
    };
    const Case cases[] = {
        {"gSmCodEmpr", Variant(std::int16_t(12))},
        {"gStNomProg", Variant(QStringLiteral("KGnLgqib"))},
        {"gStCodUsua", Variant(QStringLiteral("JPEREZ"))},
        {"x_gStCodUsua_y", Variant(QStringLiteral("JPEREZ"))},
        {"gStDateFormat", Variant(QStringLiteral("yyyy-mm-dd"))},
        {"gstcodusua", Variant()},
        {"gStTitulo", Variant()},
    };
    for (const Case& c : cases) {
        Variant value;
        frxRptGnLgqibGetValue(v, QString::fromLatin1(c.name), value);
        // The type is compared as well as the value, so the company code must arrive as a 16-bit
        // integer.
        EXPECT_EQ(value.VarType(), c.expected.VarType()) << c.name;
        if (!c.expected.IsEmpty()) {
            EXPECT_EQ(value, c.expected) << c.name;
        }
    }
}

TEST_F(LogReport, PreviewShowsTheFirstPage) {
    addRows(12);
    ReportPreview preview(run());
    // 12 rows make 9 bands on the first page and 3 on the second.
    EXPECT_EQ(preview.pageCount(), 2);
    const QImage img = preview.currentImage();
    EXPECT_EQ(img.width(), qRound(215.9 / 25.4 * 96));
    // Something is drawn in the header area (the logo is blue).
    EXPECT_EQ(img.pixelColor(41, 44), QColor(30, 90, 160));
    // Setting this variable to a path saves the preview there for viewing by eye; it adds no
    // check.
    const QByteArray out = qgetenv("KG_REPORT_PREVIEW_PNG");
    if (!out.isEmpty()) {
        preview.setZoom(1.25);
        preview.currentImage().save(QString::fromLocal8Bit(out));
    }
}

} // namespace
