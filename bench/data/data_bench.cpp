// Loading the integration log into a client dataset from a data packet, against
// stepping the same rows out of an in-memory SQLite table (every column read).
// After the run it prints the time ratio ours/SQLite and the dataset's memory
// against the packet size.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

constexpr int kRows = 100000;

// One field of the log. `size` is the longest text allowed and is 0 for the kinds that are not
// text.
struct Column {
    const char* name;
    TFieldType type;
    int size;
};

// The log's columns, the joined names included (28).
const Column kColumns[] = {
    {"ACT_USUA", ftString, 8},    {"ACT_HORA", ftDateTime, 0},    {"ACT_ESTA", ftString, 1},
    {"CAS_CONT", ftInteger, 0},   {"ADJ_GUID", ftString, 36},     {"COD_EMPR", ftSmallint, 0},
    {"RMT_LOGE", ftInteger, 0},   {"SID_RESP", ftInteger, 0},     {"COD_RESP", ftInteger, 0},
    {"MEN_RESP", ftString, 1000}, {"IDF_QUIB", ftString, 100},    {"COD_DEPA", ftInteger, 0},
    {"COD_SEDC", ftInteger, 0},   {"COD_SUDC", ftInteger, 0},     {"COD_DOCU", ftSmallint, 0},
    {"COD_USUA", ftFixedChar, 8}, {"NOM_FILE", ftString, 100},    {"FEC_TRAN", ftDateTime, 0},
    {"IND_REIN", ftString, 1},    {"RMT_LGRE", ftInteger, 0},     {"COD_EMPL", ftFloat, 0},
    {"COD_RETO", ftInteger, 0},   {"NOM_DEPA", ftString, 100},    {"NOM_SEDC", ftString, 100},
    {"NOM_SUDC", ftString, 100},  {"NOM_DOCU", ftFixedChar, 100}, {"nom_empl", ftString, 40},
    {"ape_empl", ftString, 40},
};
// Follows the table above by itself, but RowGen::null and the Fixture constructor pick columns by
// position (18 to 21, and 9), so a column inserted before those shifts their meaning.
constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));

// Deterministic row values: text of various lengths, some nulls.
struct RowGen {
    // The fixed seed gives the same rows in every run, which keeps results comparable. Any added
    // or reordered draw changes all the values after it.
    std::mt19937 rng{42};
    std::string text(int maxLen) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789";
        // A field of one character gets exactly one; longer ones get from 1 up to their size, and
        // at most 120. A size of 8 gives 1 to 8, a size of 100 gives 1 to 100.
        const int len = maxLen <= 1 ? maxLen : 1 + int(rng() % std::uint32_t(std::min(maxLen, 120)));
        std::string s(std::size_t(len), ' ');
        // The -1 leaves out the null that ends the literal.
        for (auto& c : s) c = alphabet[rng() % (sizeof(alphabet) - 1)];
        return s;
    }
    // Makes about one value in three null in columns 18 to 21. The test on the column comes first,
    // so the other columns use up no random number here.
    bool null(int col) { return col >= 18 && col <= 21 && rng() % 3 == 0; }
};

struct Fixture {
    QByteArray packet;
    sqlite3* db = nullptr;

    // Builds both sides of the comparison in one pass: every value is drawn once and goes to the
    // packet and to the SQLite row alike, so the two hold the same data. Columns have to be
    // written in the order of kColumns, since both take them by position.
    Fixture() {
        DataPacketWriter w;
        for (const Column& c : kColumns) w.AddField(QString::fromLatin1(c.name), c.type, c.size);
        sqlite3_open(":memory:", &db);
        std::string create = "CREATE TABLE GN_LGQIB (";
        std::string insert = "INSERT INTO GN_LGQIB VALUES (";
        for (int i = 0; i < kColumnCount; ++i) {
            // The declared type comes from the same storage kind that chooses the bind call
            // further down, so SQLite stores each value as it is given.
            const TStorageKind k = StorageKindOf(kColumns[i].type);
            create += std::string(i ? "," : "") + kColumns[i].name +
                      (k == TStorageKind::Text ? " TEXT" : (k == TStorageKind::Float64 ? " REAL" : " INTEGER"));
            insert += i ? ",?" : "?";
        }
        sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
        // One transaction around all the inserts, which saves a commit for each of the 100,000
        // rows.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
        RowGen g;
        for (int r = 0; r < kRows; ++r) {
            w.BeginRow();
            for (int c = 0; c < kColumnCount; ++c) {
                if (g.null(c)) {
                    w.AppendNull();
                    sqlite3_bind_null(st, c + 1);
                    continue;
                }
                switch (StorageKindOf(kColumns[c].type)) {
                case TStorageKind::Text: {
                    const std::string s = c == 9 ? g.text(400) : g.text(kColumns[c].size);
                    w.AppendUtf8(s.data(), std::uint32_t(s.size()));
                    // SQLite has to take its own copy, because `s` is gone at the end of this case
                    // and the row is not inserted until all its columns are bound.
                    sqlite3_bind_text(st, c + 1, s.data(), int(s.size()), SQLITE_TRANSIENT);
                    break;
                }
                case TStorageKind::Float64: {
                    // Gives values from 45,000 to just under 46,031, most with a fraction.
                    const double d = 45000 + double(g.rng() % 100000) / 97.0;
                    w.AppendFloat(d);
                    sqlite3_bind_double(st, c + 1, d);
                    break;
                }
                default: {
                    // Below 30,000 a value fits a signed 16-bit field (at most 32,767), and below
                    // 2,000,000,000 it fits an int.
                    const int v = kColumns[c].type == ftSmallint ? int(g.rng() % 30000) : int(g.rng() % 2000000000);
                    w.AppendInt(v);
                    sqlite3_bind_int(st, c + 1, v);
                    break;
                }
                }
            }
            w.EndRow();
            sqlite3_step(st);
            // Makes the statement ready for the next row. Bound values survive a reset, but each
            // row binds every column again, so none is carried over.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        packet = w.Finish();
    }
    ~Fixture() { sqlite3_close(db); }
};

// Built at the first call and shared by the benchmarks, which just read it. main calls it before
// they run, so that building the rows is in nobody's time.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Nanoseconds per iteration, written by Collector and read by main at the end. A value still at 0
// means that the benchmark did not run.
double g_ours = 0, g_sqlite = 0, g_oursScan = 0;
std::size_t g_memory = 0;

void BM_LoadClientDataSet(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Created inside the loop, so the time covers building and freeing the dataset as well as
        // loading it.
        TClientDataSet ds;
        ds.LoadFromPacket(f.packet);
        benchmark::DoNotOptimize(ds.RecordCount());
        g_memory = ds.MemoryUsage();
    }
    state.counters["packet_MB"] = double(f.packet.size()) / 1e6;
    state.counters["dataset_MB"] = double(g_memory) / 1e6;
    state.counters["memory_ratio"] = double(g_memory) / double(f.packet.size());
}

// Loading plus reading every cell once through the typed row view.
void BM_LoadAndScanClientDataSet(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TClientDataSet ds;
        ds.LoadFromPacket(f.packet);
        std::int64_t sum = 0;
        const int n = ds.RecordCount();
        for (int r = 0; r < n; ++r) {
            const TRowView v = ds.RecordView(r);
            for (int c = 0; c < kColumnCount; ++c) {
                if (v.IsNull(c)) continue;
                switch (v.Layout()->Kind(c)) {
                case TStorageKind::Text: {
                    std::uint32_t len;
                    const char* d = v.VarData(c, len);
                    // Adding the length and the first byte makes the loop really touch the text;
                    // an empty one has no first byte to read. BM_SqliteStep adds up the same way,
                    // so both scans do equal work.
                    sum += len + (len ? d[0] : 0);
                    break;
                }
                case TStorageKind::Float64: sum += std::int64_t(v.AsDouble(c)); break;
                default: sum += v.AsInt64(c); break;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The counterpart of the two loads: preparing the query, stepping all the rows and reading each
// column are in every iteration.
void BM_SqliteStep(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(f.db, "SELECT * FROM GN_LGQIB", -1, &st, nullptr);
        std::int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < kColumnCount; ++c) {
                // Asks for the type of the value and not of the column, so a null falls to the
                // default and adds nothing, like the IsNull test in the dataset's scan.
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_TEXT: {
                    // The text is fetched before its length, so that the length is that of the
                    // UTF-8 form just returned.
                    const unsigned char* t = sqlite3_column_text(st, c);
                    const int len = sqlite3_column_bytes(st, c);
                    sum += len + (len ? t[0] : 0);
                    break;
                }
                case SQLITE_FLOAT: sum += std::int64_t(sqlite3_column_double(st, c)); break;
                case SQLITE_INTEGER: sum += sqlite3_column_int64(st, c); break;
                default: break;
                }
            }
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
}

// Time per iteration of each benchmark, for the summary line.
class Collector : public benchmark::ConsoleReporter {
public:
    // Takes the times on their way to the console and then lets the base class print them as
    // usual. Names are compared by their start, so one with a suffix added by the library still
    // matches. If a benchmark reports several runs, the last one stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const double secs = r.GetAdjustedRealTime(); // every benchmark here reports in ns
            if (name.rfind("BM_LoadClientDataSet", 0) == 0)
                g_ours = secs;
            else if (name.rfind("BM_LoadAndScan", 0) == 0)
                g_oursScan = secs;
            else if (name.rfind("BM_SqliteStep", 0) == 0)
                g_sqlite = secs;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_LoadClientDataSet)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LoadAndScanClientDataSet)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SqliteStep)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the data now, ahead of the first timed iteration.
    fixture();
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A filter on the command line may leave the SQLite benchmark out, and the ratios would then
    // divide by zero.
    if (g_sqlite > 0) {
        std::printf("\n%d rows x %d columns, packet %.1f MB\n", kRows, kColumnCount,
                    double(fixture().packet.size()) / 1e6);
        // Below 1 the dataset is the faster one: 30 ms against 40 ms prints 0.750.
        std::printf("load ratio ours/SQLite: %.3f (goal <= 1.0)\n", g_ours / g_sqlite);
        std::printf("load+scan ratio ours/SQLite: %.3f\n", g_oursScan / g_sqlite);
        std::printf("dataset memory / packet size: %.3f (goal <= 1.5)\n",
                    double(g_memory) / double(fixture().packet.size()));
    }
    return 0;
}
