// The integration log report of 10,000 rows rendered to PDF, against the same
// texts drawn straight onto a QPdfWriter. Prints pages per second of both and
// their ratio (goal: the engine at least half as fast as direct drawing).
#include "module/integrationlog/ReportGnLgqib.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportRender.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

using namespace report;

namespace {

constexpr int kRows = 10000;

// Built on the first call and kept until the process ends. Both benchmarks read this one cursor,
// so its position is shared and a reader can't assume it stands on the first row.
TMemoryReportCursor& logRows() {
    static TMemoryReportCursor* c = [] {
        auto* cur = new TMemoryReportCursor(
            {"RMT_LOGE", "IDF_QUIB", "COD_SEDC", "NOM_SEDC", "COD_SUDC", "NOM_SUDC", "MEN_RESP"});
        for (int i = 1; i <= kRows; ++i)
            cur->AddRow(
                {Variant(i), Variant(QStringLiteral("Q-%1").arg(i)), Variant(10), Variant(QStringLiteral("Contratos")),
                 Variant(20), Variant(QStringLiteral("Anexos")),
                 Variant(
                     QStringLiteral("Conflict: el documento %1 ya fue cargado en el servidor de integración").arg(i))});
        return cur;
    }();
    return *c;
}

// A single row with no image. The direct benchmark writes the same name and number as literals, so
// a change here has to be made there too for the texts to stay equal.
TMemoryReportCursor& companyRow() {
    static TMemoryReportCursor* c = [] {
        auto* cur = new TMemoryReportCursor({"NOM_EMPR", "NIT_EMPR", "BMP_REPO"});
        cur->AddRow({Variant(QStringLiteral("Lunderhal S.A.")), Variant(900123456.0), Variant::Null()});
        return cur;
    }();
    return *c;
}

// One iteration covers the whole path: building the report, laying it out into pages and exporting
// them. The PDF goes to a memory buffer, which keeps disk speed out of the figure.
void BM_EngineToPdf(benchmark::State& state) {
    TValoresReporteGnLgqib v;
    v.Usuario = QStringLiteral("ADMIN");
    size_t pages = 0;
    for (auto _ : state) {
        auto r = CrearReporteGnLgqib(&logRows(), &companyRow(), v);
        PreparedReport out = prepareReport(*r);
        QByteArray pdf;
        QBuffer buf(&pdf);
        buf.open(QIODevice::WriteOnly);
        exportPdf(out, &buf);
        pages += out.pages.size();
        benchmark::DoNotOptimize(pdf.size());
    }
    state.counters["pages_per_second"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

// The same texts at fixed places, nine rows a page, drawn with no engine at all.
void BM_DirectPdf(benchmark::State& state) {
    // Called before the first reportFont and outside the loop, so loading fonts isn't timed.
    ensureReportFonts();
    size_t pages = 0;
    TMemoryReportCursor& c = logRows();
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buf(&pdf);
        buf.open(QIODevice::WriteOnly);
        QPdfWriter w(&buf);
        w.setPageSize(QPageSize(QPageSize::Letter));
        // With no margins the origin is the corner of the paper, and the fixed coordinates below
        // count from there.
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        w.setResolution(600);
        QPainter g(&w);
        // The device works at 600 dots per inch; scaling by 6.25 lets the coordinates be given in
        // 96ths of an inch. The right end of the rules, 778, lands on 4862.5 of the 5100 dots of a
        // Letter page.
        g.scale(600 / 96.0, 600 / 96.0);
        QFont big = reportFont(QStringLiteral("Arial"), 12, true, false, false);
        QFont bold = reportFont(QStringLiteral("Arial"), 8, true, false, false);
        QFont normal = reportFont(QStringLiteral("Arial"), 8, false, false, false);
        // Point sizes are already converted at 600 dpi, and the painter's scale would enlarge them
        // again. Shrinking by 96/600 cancels that: 12 points become 1.92, which gives 16 dots and,
        // times 6.25, the 100 dots that 12 points take at 600 dpi.
        for (QFont* f : {&big, &bold, &normal}) f->setPointSizeF(f->pointSizeF() * 96.0 / 600.0);
        int page = 0, onPage = 0;
        // Also advances the page number, which ends up as the page total, so it must run exactly
        // once per page.
        auto header = [&] {
            ++page;
            g.setFont(big);
            g.drawText(QPointF(158, 52), QStringLiteral("Lunderhal S.A."));
            g.setFont(normal);
            g.drawText(QPointF(158, 72), QStringLiteral("NIT: 900123456"));
            g.drawText(QPointF(158, 92), QStringLiteral("Generales -Integracion Tervane/Quibo Lunderhal"));
            g.drawText(QPointF(158, 110), QStringLiteral("Log Integracion"));
            g.drawText(QPointF(650, 50), QStringLiteral("Página: %1").arg(page));
            g.drawText(QPointF(650, 66), QStringLiteral("Fecha: 05/03/2024"));
            g.drawText(QPointF(650, 82), QStringLiteral("Hora: 09:30:15"));
            g.drawLine(QPointF(38, 122), QPointF(778, 122));
        };
        auto footer = [&] {
            g.setFont(normal);
            g.drawText(QPointF(38, 990), QStringLiteral("Vextor: KGnLgqib"));
            g.drawText(QPointF(38, 1006), QStringLiteral("Usuario: ADMIN"));
            g.drawText(QPointF(680, 990), QStringLiteral("Vextor by Tervane"));
            g.drawText(QPointF(700, 1006), QStringLiteral("Corvanta"));
        };
        header();
        // First is needed because an earlier reader may have left the shared cursor at the end.
        for (c.First(); !c.Eof(); c.Next()) {
            // The break comes when a tenth row is waiting, not after the ninth, so no empty page
            // follows the last row. 10,000 rows give 1,111 full pages and one more with a single
            // row: 1,112.
            if (onPage == 9) {
                footer();
                w.newPage();
                header();
                onPage = 0;
            }
            // Rows start 92 units apart: the first at 128, the ninth at 864 with its rule at 952,
            // still clear of the footer at 990.
            const double y = 128 + 92 * onPage++;
            g.setFont(bold);
            g.drawText(QPointF(40, y + 14), QStringLiteral("Secuencial"));
            g.drawText(QPointF(260, y + 14), QStringLiteral("Identificador Quibo"));
            g.drawText(QPointF(40, y + 30), QStringLiteral("Serie:"));
            g.drawText(QPointF(40, y + 46), QStringLiteral("SubSerie:"));
            g.drawText(QPointF(40, y + 62), QStringLiteral("Mensaje:"));
            g.setFont(normal);
            g.drawText(QPointF(132, y + 14), c.Text(QStringLiteral("RMT_LOGE")));
            g.drawText(QPointF(372, y + 14), c.Text(QStringLiteral("IDF_QUIB")));
            g.drawText(QPointF(132, y + 30), c.Text(QStringLiteral("COD_SEDC")));
            g.drawText(QPointF(216, y + 30), c.Text(QStringLiteral("NOM_SEDC")));
            g.drawText(QPointF(132, y + 46), c.Text(QStringLiteral("COD_SUDC")));
            g.drawText(QPointF(216, y + 46), c.Text(QStringLiteral("NOM_SUDC")));
            g.drawText(QPointF(40, y + 78), c.Text(QStringLiteral("MEN_RESP")));
            g.drawLine(QPointF(38, y + 88), QPointF(778, y + 88));
        }
        // The loop draws a footer only when it leaves a page, so the last page gets its own here.
        footer();
        // Ending the painter completes the PDF, so the size read below is that of the finished
        // document.
        g.end();
        pages += size_t(page);
        benchmark::DoNotOptimize(pdf.size());
    }
    // The library divides the total by the measured time: three iterations add up to 3,336 pages,
    // and 6 seconds would give 556 per second.
    state.counters["pages_per_second"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

// The fixed count becomes part of the run's name, "BM_EngineToPdf/iterations:3", which main looks
// up. Change the count and those strings together.
BENCHMARK(BM_EngineToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints as the console reporter does and keeps each run's rate by name, since main needs both
// rates after the runs have ended.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("pages_per_second");
            if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 for a benchmark that didn't run, for instance when filtered out; the
    // test below then skips the ratio and the division by zero. A result below the goal is printed
    // but the program still returns 0.
    const double engine = reporter.rates["BM_EngineToPdf/iterations:3"];
    const double direct = reporter.rates["BM_DirectPdf/iterations:3"];
    if (engine > 0 && direct > 0)
        std::printf("engine %.1f pages/s, direct %.1f pages/s, ratio %.2f (goal >= 0.50): %s\n", engine, direct,
                    engine / direct, engine / direct >= 0.5 ? "OK" : "BELOW GOAL");
    benchmark::Shutdown();
    return 0;
}
