// Exports of 100,000 log-shaped rows of 28 columns:
// - the Excel export (automation path, .xlsx) against a bare libxlsxwriter
//   loop writing the same values with the same formats (goal: at most 1.5x),
//   with the export's peak memory at 10,000 and 100,000 rows (goal: flat);
// - the text export against sqlite3 writing the same query tab-separated to a
//   file (goal: at most 1.0x).
// Each figure is the best of three runs; memory is measured in a child
// process per row count (peak resident size above the one with the rows loaded).
#include "module/exports/scExcelExport.h"
#include "module/framework/masterform/ExportacionesMaestro.h"
#include "platform/data/ClientDataSet.h"
#include "platform/office/Excel.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kCols = 28;

// Column kinds in the order of the log's query: 0 int, 1 text, 2 float, 3 date-time.
constexpr int kKinds[kCols] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 3, 1, 0, 2, 0, 1, 3, 0, 1, 1, 2, 0, 1, 3, 1};

// Two digits from 1 on: column 0 is C01 and column 27 is C28.
QString ColName(int c) { return QStringLiteral("C%1").arg(c + 1, 2, 10, QLatin1Char('0')); }

// The dataset, the bare workbook and the SQLite table all take their text from here, so they hold
// the same strings. Column 6 gets a longer message; at row 100,000 it has 44 characters, within
// the field's 60.
QString TextValue(int row, int c) {
    return c == 6 ? QStringLiteral("Conflict: el documento %1 ya fue cargado").arg(row)
                  : QStringLiteral("valor-%1-%2").arg(row).arg(c);
}

// Fills a dataset in memory with values worked out from the row number, so that BareXlsx and
// SqliteRows can produce the same ones without reading it. The formulas in the three places have
// to change together.
std::unique_ptr<TClientDataSet> LogRows(int rows) {
    auto d = std::make_unique<TClientDataSet>();
    d->SetName(QStringLiteral("SClntDtStGnLgqib"));
    for (int c = 0; c < kCols; ++c) {
        const TFieldType t = kKinds[c] == 0   ? ftInteger
                             : kKinds[c] == 1 ? ftString
                             : kKinds[c] == 2 ? ftFloat
                                              : ftDateTime;
        d->FieldDefs().Add(ColName(c), t, kKinds[c] == 1 ? 60 : 0);
    }
    for (int c = 0; c < kCols; ++c) d->FieldDefs().Items(c)->CreateField(d.get());
    d->CreateDataSet();
    // The fields are looked up once, since the loop below sets 28 of them for every row.
    std::vector<TField*> f;
    for (int c = 0; c < kCols; ++c) f.push_back(d->Fields().Fields(c));
    for (int r = 1; r <= rows; ++r) {
        d->Append();
        for (int c = 0; c < kCols; ++c) {
            switch (kKinds[c]) {
            case 0: f[size_t(c)]->SetAsInteger(r * 31 + c); break;
            case 1: f[size_t(c)]->SetAsString(TextValue(r, c)); break;
            case 2: f[size_t(c)]->SetAsFloat(r * 1.25 + c); break;
            // Noon on one of 1,000 days: row 1,250 gives 45,250.5.
            default: f[size_t(c)]->SetAsDateTime(45000 + r % 1000 + 0.5); break;
            }
        }
        d->Post();
    }
    // Filling leaves the cursor at the last row; this brings it back to the start.
    d->First();
    return d;
}

// Returns seconds. The start value is larger than any real time, so the first run always replaces
// it.
double BestOf3(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

void ExcelExport(TDataSet* d, const QString& file) {
    // Every run starts without the file, and the bare loop does the same, so neither is timed
    // overwriting an old one.
    QFile::remove(file);
    TscExcelExport e;
    e.Dataset = d;
    e.FileName = file;
    e.ShowExcelAfterExport = false;
    // Has to live until the export is over, because the exporter is handed its address.
    TStringList campos;
    for (int c = 0; c < kCols; ++c) campos.Add(ColName(c));
    e.SetCampos(&campos);
    e.ExportDataSet();
}

// The same values and formats straight through libxlsxwriter.
void BareXlsx(int rows, const QString& file) {
    QFile::remove(file);
    const QByteArray path = QFile::encodeName(file);
    lxw_workbook* wb = workbook_new(path.constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Vextor - SClntDtStGnLgqib");
    lxw_format* text = workbook_add_format(wb);
    format_set_num_format(text, "@");
    lxw_format* integer = workbook_add_format(wb);
    format_set_num_format(integer, "0");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy hh:mm");
    for (int c = 0; c < kCols; ++c) {
        // Row 0 holds the headings, so data row r lands on sheet row r, counted from 0.
        worksheet_write_string(ws, 0, lxw_col_t(c), ColName(c).toUtf8().constData(), nullptr);
        if (kKinds[c] == 1) worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), 60, nullptr);
    }
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const auto col = lxw_col_t(c);
            switch (kKinds[c]) {
            case 0: worksheet_write_number(ws, lxw_row_t(r), col, r * 31 + c, integer); break;
            case 1: worksheet_write_string(ws, lxw_row_t(r), col, TextValue(r, c).toUtf8().constData(), text); break;
            case 2: worksheet_write_number(ws, lxw_row_t(r), col, r * 1.25 + c, money); break;
            default: worksheet_write_number(ws, lxw_row_t(r), col, 45000 + r % 1000 + 0.5, date); break;
            }
        }
    // The library assembles the file here and frees the workbook with its formats, so this call
    // belongs in the time; without it there would be no file.
    workbook_close(wb);
}

// The same rows in an SQLite database for the sqlite3 program.
void SqliteRows(int rows, const QString& file) {
    QFile::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    QStringList cols, marks;
    for (int c = 0; c < kCols; ++c) {
        // NUMERIC does not alter the dates, which are bound as text: a text that does not read as
        // a number stays text.
        cols << ColName(c) + (kKinds[c] == 1 ? QStringLiteral(" TEXT") : QStringLiteral(" NUMERIC"));
        marks << QStringLiteral("?");
    }
    sqlite3_exec(db, QStringLiteral("CREATE TABLE GN_LGQIB (%1)").arg(cols.join(',')).toUtf8().constData(), nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO GN_LGQIB VALUES (%1)").arg(marks.join(',')).toUtf8().constData(),
                       -1, &st, nullptr);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            switch (kKinds[c]) {
            case 0: sqlite3_bind_int(st, c + 1, r * 31 + c); break;
            // The converted string lives just until the end of this statement, so SQLite is told
            // to copy it; -1 makes it measure up to the ending null.
            case 1: sqlite3_bind_text(st, c + 1, TextValue(r, c).toUtf8().constData(), -1, SQLITE_TRANSIENT); break;
            case 2: sqlite3_bind_double(st, c + 1, r * 1.25 + c); break;
            default:
                // Dates are stored already written out, so the sqlite3 program has no formatting
                // to do for them.
                sqlite3_bind_text(st, c + 1, DateTimeToStr(45000 + r % 1000 + 0.5).toUtf8().constData(), -1,
                                  SQLITE_TRANSIENT);
                break;
            }
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The kernel's figure, in kB on Linux, never goes down within a process, which is why each row
// count needs a process of its own.
long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// In a child process: loads the rows, exports them, returns the peak growth in kB.
long ExportPeakKb(int rows, const QString& file) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // The child starts with the parent's pages, so this has to run before the parent loads its own
    // rows; main keeps that order.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto d = LogRows(rows);
        // Read after the rows are loaded, so that they stay out of the growth and just the
        // export's own memory remains.
        const long before = PeakKb();
        ExcelExport(d.get(), file);
        const long growth = PeakKb() - before;
        if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
        // Leaves at once, without the exit handlers and the unwritten output buffers copied from
        // the parent.
        _exit(0);
    }
    // The parent has to close its writing end: otherwise the read below would never see the end of
    // the pipe if the child died without writing.
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    int status = 0;
    // Collects the child, so that it does not remain as a zombie and has ended before the next
    // measurement.
    waitpid(pid, &status, 0);
    return growth;
}

} // namespace

// Arguments: the row count (100000), and "text" to run the text export alone (for a profiler).
int main(int argc, char** argv) {
    // Qt chooses its platform when the application object is created, so this comes before it; the
    // run then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("VEXTOR_REGISTRY_DIR", dir.filePath(QStringLiteral("registro")).toUtf8());
    QApplication app(argc, argv);
    TScriptedInteraction ui;
    RegisterExcelApplication();
    // Sets the size of the timed exports. The memory runs keep their fixed 10,000 and 100,000
    // rows.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    const bool onlyText = argc > 2 && QByteArray(argv[2]) == "text";
    if (onlyText) {
        auto d = LogRows(rows);
        // Five exports in a row give a profiler more to sample.
        for (int i = 0; i < 5; ++i) PExportarTexto(d.get(), dir.filePath(QStringLiteral("t.txt")), true, false);
        return 0;
    }
    // Memory first, in fresh processes.
    const long peak10k = ExportPeakKb(10000, dir.filePath(QStringLiteral("m10.xlsx")));
    const long peak100k = ExportPeakKb(100000, dir.filePath(QStringLiteral("m100.xlsx")));

    auto d = LogRows(rows);
    const QString xlsx = dir.filePath(QStringLiteral("export.xlsx"));
    // The rows are already in memory, so the time is the export's alone. With 1.2 s against 1.0 s
    // for the bare loop the ratio is 1.20.
    const double tExport = BestOf3([&] { ExcelExport(d.get(), xlsx); });
    const double tBare = BestOf3([&] { BareXlsx(rows, dir.filePath(QStringLiteral("bare.xlsx"))); });
    std::printf("xlsx %d rows x %d columns: export %.3f s, bare libxlsxwriter %.3f s, ratio %.2f (goal <= 1.5)\n", rows,
                kCols, tExport, tBare, tExport / tBare);
    std::printf("xlsx export peak memory above the loaded rows: %ld kB at 10,000 rows, %ld kB at 100,000 rows\n",
                peak10k, peak100k);

    const QString txt = dir.filePath(QStringLiteral("export.txt"));
    const double tText = BestOf3([&] { PExportarTexto(d.get(), txt, true, false); });
    const QString db = dir.filePath(QStringLiteral("rows.db"));
    // The table is filled outside the timed part: sqlite3 is measured reading and writing out,
    // like the export, which also starts from loaded rows.
    SqliteRows(rows, db);
    QStringList cols;
    for (int c = 0; c < kCols; ++c) cols << ColName(c);
    const QString out = dir.filePath(QStringLiteral("sqlite3.txt"));
    // The time includes starting the sqlite3 process, and its output goes directly to the file
    // without passing through this program.
    const double tSqlite = BestOf3([&] {
        QProcess p;
        p.setStandardOutputFile(out);
        p.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-batch"), QStringLiteral("-separator"), QStringLiteral("\t"), db,
                 QStringLiteral("SELECT %1 FROM GN_LGQIB").arg(cols.join(','))});
        p.waitForFinished(-1);
    });
    std::printf("text %d rows x %d columns: export %.3f s, sqlite3 %.3f s, ratio %.2f (goal <= 1.0)\n", rows, kCols,
                tText, tSqlite, tText / tSqlite);
    return 0;
}
