// Scrolling the data grid from the first to the last record of a 1,000,000-row
// dataset against a 1,000-row one in the same run; the grid reads only the
// cells it shows.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

// QApplication keeps using argc and argv for its whole life, so both are static. The platform
// becomes offscreen unless the environment already names one, which lets the run work without a
// display.
QApplication& app() {
    static int argc = 1;
    static char name[] = "kg_ui_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// One form with a grid over an in-memory dataset of `rows` records. The form is declared after the
// dataset and the data source, so it is destroyed before the two objects its grid points to.
struct GridRig {
    explicit GridRig(int rows) {
        // Rows come in one data packet, as from the application server.
        DataPacketWriter w;
        w.AddField(QStringLiteral("ID"), ftInteger);
        w.AddField(QStringLiteral("NOM"), ftString, 30);
        w.AddField(QStringLiteral("IMP"), ftFloat);
        w.AddField(QStringLiteral("EST"), ftString, 1);
        for (int i = 1; i <= rows; ++i) {
            w.BeginRow();
            // The values must be appended in the order of the AddField calls above, one for each
            // field.
            w.AppendInt(i);
            w.AppendText(QStringLiteral("registro %1").arg(i));
            w.AppendFloat(i * 1.5);
            w.AppendText(QStringLiteral("S"));
            w.EndRow();
        }
        ds.LoadFromPacket(w.Finish());
        ds.First();
        src.SetDataSet(&ds);
        form.SetBounds(0, 0, 640, 480);
        grid = new TDBGrid(&form);
        grid->SetParent(&form);
        grid->SetAlign(alClient);
        grid->SetDataSource(&src);
        form.Show();
        app().processEvents();
    }
    // First record, then the last one, each painted.
    double scrollOnce() {
        QElapsedTimer t;
        t.start();
        ds.First();
        // repaint() paints at once, inside the timed span; update() would leave the painting to
        // the event loop, after the clock is read.
        grid->View()->viewport()->repaint();
        ds.Last();
        grid->View()->viewport()->repaint();
        return t.nsecsElapsed() / 1e6;
    }
    int visibleCells() const {
        QTableView* v = grid->View();
        // The two extra rows cover those cut at the top and bottom edges. A 400-pixel viewport
        // with 30-pixel rows gives 13 + 2 = 15 rows, or 60 cells with four columns.
        int rows = v->viewport()->height() / v->verticalHeader()->defaultSectionSize() + 2;
        return rows * grid->Model()->columnCount();
    }
    TClientDataSet ds;
    TDataSource src;
    TForm form;
    TDBGrid* grid = nullptr;
};

GridRig& largeRig() {
    // Both benchmarks share this rig, so the million rows are loaded once per process.
    static GridRig* rig = new GridRig(1000000);
    return *rig;
}

void BM_GridScrollFirstToLast(benchmark::State& state) {
    app();
    static GridRig small(1000);
    GridRig& large = largeRig();
    small.scrollOnce();
    large.scrollOnce();
    double smallMs = 0, largeMs = 0;
    std::int64_t calls = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        // The counters restart in each iteration and the highest count is kept, so a single
        // iteration that reads too much is enough to fail the run.
        small.grid->Model()->DataCalls = 0;
        large.grid->Model()->DataCalls = 0;
        smallMs += small.scrollOnce();
        largeMs += large.scrollOnce();
        calls = std::max(calls, large.grid->Model()->DataCalls);
        ++iterations;
    }
    smallMs /= double(iterations);
    largeMs /= double(iterations);
    state.counters["ms_1k_rows"] = smallMs;
    state.counters["ms_1M_rows"] = largeMs;
    state.counters["diff_ms"] = largeMs - smallMs;
    state.counters["cell_reads_1M"] = double(calls);
    state.counters["visible_cells_x2"] = double(2 * large.visibleCells());
    // The limit is on the difference between the two averages, so time common to both grids, such
    // as painting, largely cancels out.
    if (largeMs - smallMs > 50.0)
        state.SkipWithError("el desplazamiento con 1.000.000 de filas tarda más de 50 ms extra");
    if (calls > 2 * large.visibleCells()) state.SkipWithError("la grilla leyó celdas que no se ven");
}
BENCHMARK(BM_GridScrollFirstToLast)->Unit(benchmark::kMillisecond)->Iterations(20);

// Paging through the large dataset with the scroll bar only (no dataset moves).
void BM_GridScrollBarPaging(benchmark::State& state) {
    app();
    GridRig& large = largeRig();
    QScrollBar* bar = large.grid->View()->verticalScrollBar();
    // The step is at least 1, or a range below 50 would loop forever. A maximum of 999,985 gives
    // steps of 19,999 and 51 stops, counting the one at 0.
    int step = std::max(1, bar->maximum() / 50);
    for (auto _ : state) {
        for (int v = 0; v <= bar->maximum(); v += step) {
            bar->setValue(v);
            large.grid->View()->viewport()->repaint();
        }
    }
    const int pages = bar->maximum() / step + 1;
    state.counters["pages"] = pages;
}
BENCHMARK(BM_GridScrollBarPaging)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
