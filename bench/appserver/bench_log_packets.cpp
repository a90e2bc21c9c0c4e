// The integration log at any size, against the server program (this build's
// vextor-appserver, its own process, so that its memory is its own):
//  - first screen: the log's query opened in packets (RegistrosPorPaquete, 5000)
//    against every row, at 100,000 and 1,000,000 rows (goal: under 0.5 s and at
//    least 20 times faster than every row); the peak memory of this process (the
//    module's dataset) and of the server after the first screen (goal: the same
//    at both sizes); the time to scroll to the end (Last, packet by packet);
//  - every row of 100,000 through the server, opened as the module opens the log
//    (packets of RegistrosPorPaquete, then Last), against `sqlite3 -csv` of the same
//    query (goal: at least 0.8 of its throughput) and, with KG_TEST_PG_URL and
//    KG_TEST_PG_OWNER_URL, against `psql` `\copy` on PostgreSQL (goal: 0.5);
//  - 50 clients doing mixed requests after their login against one alone (goal: no
//    error, together at least half of one client's throughput times the cores, up
//    to 50), and their p99 while 50 other clients log in (goal: at most 10 times
//    the p99 without them).
//
//   bench_log_packets [--rows 100000,1000000] [--server BIN] [--only pantalla,lectura,clientes]
#include "bench/appserver/LogQuery.h"
#include "erp/app-server/DemoData.h"
#include "erp/app-server/SoapService.h"
#include "module/connection/SKWsPxWCFService.h"
#include "platform/data/ClientDataSet.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <thread>
#include <unistd.h>

using namespace kg::appserver;

namespace {

const QString kPassword = QStringLiteral("medida");
const QString kNs = kDefaultServiceNamespace;
// The SQL texts below also write this company as a literal 5 (the GN_UEMPR insert and the
// requests), so a change here needs the same change there.
constexpr int kCompany = 5;
// At this size 100,000 rows take 20 packets to the end of the log.
constexpr int kPacket = 5000;


double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Reads one line of the kernel's status file, where pid 0 means this process. From "VmRSS:   5120
// kB" it cuts the key, trims and takes the first word, which gives 5120. The result is -1 when the
// file cannot be opened or has no such line, as when the process has ended.
long statusKb(qint64 pid, const char* field) {
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The colon makes the key match a whole field name and not the start of a longer one.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
// CPU seconds a process has used (0: this one).
double cpuSeconds(qint64 pid) {
    QFile f(pid ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray st = f.readAll();
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from after the last ")". Index 0 is then the state, and 11 and 12 are
    // user and system time in clock ticks: 250 and 50 ticks at 100 per second make 3.0 seconds.
    const QList<QByteArray> fields = st.mid(st.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}
// The peak resident size starts again from the current one.
void resetPeak(qint64 pid) {
    QFile f(pid ? QStringLiteral("/proc/%1/clear_refs").arg(pid) : QStringLiteral("/proc/self/clear_refs"));
    // The value 5 resets VmHWM, the peak that openLog reads afterwards; lower values act on page
    // marks instead.
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Runs the server as a child and holds what the measurements need of it: its URL for the clients
// and its pid for the figures under /proc. The callers declare it after the LogDatabase, so it is
// destroyed first and the server has stopped before its database is removed.
struct ServerProcess {
    QProcess process;
    QString url;
    qint64 pid = 0;

    // Returns once the server has printed the address it listens on, which is the way to learn the
    // port, since serverArgs asks for port 0. It returns false when the program does not start,
    // ends early or stays silent for 120 seconds; each piece of output starts that wait again.
    bool Start(const QString& bin, const QStringList& args) {
        process.setProgram(bin);
        process.setArguments(args);
        // Standard error goes straight to the terminal, so that the text searched below is
        // standard output alone.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted()) return false;
        QByteArray seen;
        while (process.waitForReadyRead(120000)) {
            seen += process.readAllStandardOutput();
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("escuchando en (\\S+)")).match(QString::fromUtf8(seen));
            if (m.hasMatch()) {
                url = m.captured(1);
                pid = process.processId();
                return true;
            }
        }
        return false;
    }
    // Asks the server to end and gives it 20 seconds before killing it. A server that never
    // started or has already ended needs nothing.
    ~ServerProcess() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The values go by position. The user and password have to agree with the data that
// LogDatabase::fill seeds, and the company with the row it adds to GN_UEMPR. Client and loginBody
// both send this same array.
Variant loginRequest() {
    return VarArrayOf({QStringLiteral("medida"), QStringLiteral("ADMIN"), kPassword, QStringLiteral("C"),
                       Variant(kCompany), QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("WCF")});
}

// A logged-in contract client and the connection a dataset goes through.
struct Client {
    // Declared before the connection, which is given its address, so that it is destroyed after
    // it.
    KWsPxWCFClient soap;
    TLocalConnection connection{nullptr, nullptr};
    explicit Client(const QString& url) : soap(url) {
        // Opening a million rows in one answer is slow and large, hence ten minutes to receive and
        // 2 GiB (2,147,483,648 bytes) of response. The cast comes before the shift because that
        // number does not fit in an int.
        soap.Soap.Http.ReceiveTimeoutMs = 600000;
        soap.Soap.Http.MaxResponseSize = qint64(1) << 31;
        Variant out;
        QString error;
        // Without a session no figure would mean anything, so a refused login ends the whole
        // program with its message.
        if (soap.ProgramLogin(loginRequest(), out, error) != 0) qFatal("ProgramLogin: %s", qPrintable(error));
        connection.SetServer(&soap);
    }
};

// A database of `rows` log rows of company 5 for ADMIN: a SQLite file, or a schema
// of PostgreSQL laid out by its owner (then `serving` is the server's URL).
struct LogDatabase {
    // Holds the SQLite file and deletes it when the object goes. With PostgreSQL the directory
    // stays empty.
    QTemporaryDir dir;
    QString setting; // what the server opens
    QString owner;   // PostgreSQL: the owner's URL with the schema
    // Empty for SQLite, which is how the destructor knows that there is no schema to drop.
    QString schema;
    // Without a serving URL it makes the SQLite file; with one it makes a new schema as the owner
    // and leaves in `setting` the URL the server uses. A database error is printed and turned into
    // false, and the callers then leave their measurement.
    bool Create(int rows, const QString& servingUrl = {}, const QString& ownerUrl = {}) {
        try {
            if (servingUrl.isEmpty()) {
                setting = dir.filePath(QStringLiteral("log.db"));
                Database db(DbConfig::Parse(setting));
                fill(db, rows);
            } else {
                // Twelve random hexadecimal digits keep runs that share a database apart. The name
                // has just lower-case letters, digits and an underscore, so it can stand unquoted
                // in the DROP SCHEMA below and in the search_path for psql.
                schema = QStringLiteral("kgb_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
                // A URL that already has a query gets "&schema=...", one without gets
                // "?schema=...".
                auto with = [&](const QString& u) {
                    return u +
                           (u.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) +
                           schema;
                };
                owner = with(ownerUrl);
                setting = with(servingUrl);
                Database db(DbConfig::Parse(owner));
                db.CreateSchema();
                const DbConfig serving = DbConfig::Parse(setting);
                // When both URLs name the same user, the owner itself serves and there is no
                // second role to set up.
                if (serving.user != db.config().user) db.SetUpServingRole(serving.user);
                fill(db, rows);
                // Gives the planner statistics of the rows just inserted; without them the timed
                // query could be planned on guesses about an unknown table.
                db.ExecRaw(QStringLiteral("ANALYZE"));
            }
        } catch (const Exception& e) {
            std::fprintf(stderr, "base de datos: %s\n", qPrintable(e.Message));
            return false;
        }
        // The rows were seeded by this same process, whose memory is measured later; the heap they
        // left free goes back to the system first.
        malloc_trim(0);
        return true;
    }
    ~LogDatabase() {
        if (schema.isEmpty()) return;
        // An exception that left a destructor would end the program, so a failed drop is just
        // reported, with the schema's name so that it can be dropped by hand.
        try {
            Database(DbConfig::Parse(owner)).ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        } catch (const Exception&) {
            std::fprintf(stderr, "no se pudo borrar el esquema %s\n", qPrintable(schema));
        }
    }

private:
    // Lays out the tables, seeds the demo data and then the log. It catches nothing itself: a
    // failure reaches the handler in Create. The printed time covers the log rows and not the demo
    // data.
    static void fill(Database& db, int rows) {
        db.CreateSchema();
        DemoOptions o;
        o.password = kPassword;
        SeedDemoData(db, o);
        QElapsedTimer t;
        t.start();
        SeedBulkLog(db, kCompany, rows, 1);
        // Links ADMIN to company 5, the one that loginRequest logs in to.
        db.Execute(QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('ADMIN', 5)"), {});
        std::printf("  %d filas sembradas en %.1f s\n", rows, msSince(t) / 1000);
        std::fflush(stdout);
    }
};

// Port 0 lets the system choose a free port, which ServerProcess::Start reads back. The result
// limits are passed as 0 because openLog may ask for the whole log in one answer, and so is the
// limit per address because up to 100 clients connect from this one machine, well within the 512
// in total. The floor of 4 threads also covers a core count reported as 0.
QStringList serverArgs(const QString& database) {
    const int cores = int(std::thread::hardware_concurrency());
    return {QStringLiteral("--database"),
            database,
            QStringLiteral("--port"),
            QStringLiteral("0"),
            QStringLiteral("--threads"),
            QString::number(std::max(4, cores)),
            QStringLiteral("--max-result-rows"),
            QStringLiteral("0"),
            QStringLiteral("--max-result-mb"),
            QStringLiteral("0"),
            QStringLiteral("--max-connections"),
            QStringLiteral("512"),
            QStringLiteral("--max-connections-per-address"),
            QStringLiteral("0")};
}

// ---------------------------------------------------------------- first screen

struct Opening {
    // Stays 0, like `rows`, when the opening failed; `error` then holds the reason.
    double ms = 0;
    int rows = 0;
    // The two are not alike: the client's is the growth over its size just before opening, the
    // server's is its whole peak.
    long clientPeakMb = 0, serverPeakMb = 0;
    QString error;
};

// Opens the log with `packet` rows per packet (-1 every row); then `then` if given.
Opening openLog(const QString& url, qint64 serverPid, int packet, bool toTheEnd) {
    // Each call logs in with a new client and loads a new dataset, so nothing fetched by an
    // earlier call is reused. The login is done before the clock starts and is not part of the
    // time.
    Opening o;
    Client c(url);
    TClientDataSet ds;
    ds.SetRemoteServer(&c.connection);
    ds.SetProviderName(QStringLiteral("SPrvdrGnLgqib"));
    ds.SetCommandText(kLogSql);
    ds.PacketRecords = packet;
    malloc_trim(0);
    // The order matters: freed heap is given back first, then the base size is read, then the
    // peaks restart, so that the later VmHWM reflects this opening and not an earlier one.
    const long before = statusKb(0, "VmRSS");
    resetPeak(0);
    resetPeak(serverPid);
    QElapsedTimer t;
    t.start();
    try {
        ds.Open();
        if (toTheEnd) ds.Last();
        o.ms = msSince(t);
        // Counts the rows brought so far and not those of the table, so everyRow can tell a
        // complete read from one that stopped short.
        o.rows = ds.FetchedRecordCount();
    } catch (const Exception& e) {
        // Cut to 120 characters to keep the result on one line of the table.
        o.error = e.Message.left(120);
    }
    // Whole megabytes, rounded down: a growth of 62,000 kB prints as 60.
    o.clientPeakMb = (statusKb(0, "VmHWM") - before) / 1024;
    o.serverPeakMb = statusKb(serverPid, "VmHWM") / 1024;
    return o;
}

// Each size gets its own database and server process, so that memory the server kept from one size
// cannot count in the next. The first failure ends this part and the sizes after it are not
// measured.
void firstScreen(const QString& bin, const QList<int>& sizes) {
    std::printf("\n== Primera pantalla del log (paquetes de %d) contra todas las filas ==\n", kPacket);
    std::printf("%9s | %-22s | %10s | %9s | %12s | %12s | %s\n", "filas", "lectura", "ms", "filas", "MB módulo",
                "MB servidor", "notas");
    for (int rows : sizes) {
        LogDatabase d;
        if (!d.Create(rows)) return;
        ServerProcess s;
        if (!s.Start(bin, serverArgs(d.setting))) {
            std::fprintf(stderr, "el servidor no arrancó\n");
            return;
        }
        // The smallest read goes first. A peak restarts from the current size, so memory that the
        // server kept after sending every row would otherwise weigh on the figure for the first
        // screen.
        const Opening first = openLog(s.url, s.pid, kPacket, false);
        const Opening end = openLog(s.url, s.pid, kPacket, true);
        const Opening all = openLog(s.url, s.pid, -1, false);
        auto line = [&](const char* what, const Opening& o) {
            std::printf("%9d | %-22s | %10.1f | %9d | %12ld | %12ld | %s\n", rows, what, o.ms, o.rows, o.clientPeakMb,
                        o.serverPeakMb, qPrintable(o.error));
        };
        line("primera pantalla", first);
        line("hasta el final (Last)", end);
        line("todas de una vez", all);
        // If the single big answer failed, the read to the end by packets stands for every row,
        // and the line printed says which was used. With 9,000 ms for every row and 300 ms for the
        // first screen the ratio is 30.0, which meets the goal of 20.
        const double whole = all.error.isEmpty() ? all.ms : end.ms;
        std::printf("%9d | veces más rápida la primera pantalla que todas las filas (%s): %.1f (meta >= 20; "
                    "primera pantalla meta < 500 ms)\n",
                    rows, all.error.isEmpty() ? "de una vez" : "por paquetes", whole / std::max(0.001, first.ms));
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------- every row against the shells

double runMs(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    // Times a program from its start to its end, process start-up included, with its output thrown
    // away. Returns -1 when it cannot start or exits with an error, a value that bestOf leaves
    // out.
    QProcess p;
    // An empty environment means that none was given, and the program inherits this process's own.
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitCode() != 0) return -1;
    return msSince(t);
}

// Negative results are failed runs and do not count: 410, -1 and 395 give 395. If all the runs
// fail the answer is -1.
double bestOf(int n, const std::function<double()>& f) {
    double best = -1;
    for (int i = 0; i < n; ++i) {
        const double v = f();
        if (v >= 0 && (best < 0 || v < best)) best = v;
    }
    return best;
}

void everyRow(const QString& bin) {
    constexpr int kRows = 100000;
    std::printf(
        "\n== %d filas del log completas por el servidor (paquetes de %d hasta el final) contra las herramientas de "
        "cada base ==\n",
        kRows, kPacket);
    std::printf("%-10s | %12s | %14s | %8s | %s\n", "base", "ms servidor", "ms herramienta", "razón", "meta");
    {
        // The inner block ends the SQLite server and deletes its file before the PostgreSQL part
        // starts, so the two do not compete for the machine.
        LogDatabase d;
        if (!d.Create(kRows)) return;
        ServerProcess s;
        if (!s.Start(bin, serverArgs(d.setting))) return;
        const double server = bestOf(3, [&] {
            const Opening o = openLog(s.url, s.pid, kPacket, true);
            // A read that failed or stopped short would look fast, so it becomes -1 and bestOf
            // drops it.
            return o.rows == kRows ? o.ms : -1;
        });
        const double tool = bestOf(3, [&] {
            return runMs(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), d.setting, kLogSql});
        });
        // Throughput ratio over the same rows, so the tool's time goes on top: 400 ms for sqlite3
        // against 500 ms for the server is 0.80, just at the goal.
        std::printf("%-10s | %12.1f | %14.1f | %8.2f | >= 0.8 (sqlite3 -csv)\n", "SQLite", server, tool,
                    tool / std::max(0.001, server));
        std::fflush(stdout);
    }
    const QString pg = qEnvironmentVariable("KG_TEST_PG_URL"), pgOwner = qEnvironmentVariable("KG_TEST_PG_OWNER_URL");
    // Both URLs are needed, one for the server and one to create and drop the schema. Without them
    // the part is reported as left out and is not an error.
    if (pg.isEmpty() || pgOwner.isEmpty()) {
        std::printf("%-10s | sin KG_TEST_PG_URL y KG_TEST_PG_OWNER_URL\n", "PostgreSQL");
        return;
    }
    LogDatabase d;
    if (!d.Create(kRows, pg, pgOwner)) return;
    ServerProcess s;
    if (!s.Start(bin, serverArgs(d.setting))) return;
    const double server = bestOf(3, [&] {
        const Opening o = openLog(s.url, s.pid, kPacket, true);
        return o.rows == kRows ? o.ms : -1;
    });
    // psql as the owner, in the schema.
    const DbConfig owner = DbConfig::Parse(d.owner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The query names its tables without a schema; this makes psql's session find them in the one
    // just created.
    env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-csearch_path=%1").arg(d.schema));
    // psql has no argument for a password, so it goes in the environment.
    if (!owner.password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), owner.password);
    // With \copy the rows travel to the psql process and are written there, so the transfer counts
    // in its time as it does for the server. A backslash command ends with its line, so the query
    // has to be free of line breaks.
    const QStringList args{QStringLiteral("-h"), owner.host,
                           QStringLiteral("-p"), QString::number(owner.port),
                           QStringLiteral("-U"), owner.user,
                           QStringLiteral("-d"), owner.database,
                           QStringLiteral("-c"), QStringLiteral("\\copy (%1) TO '/dev/null' CSV").arg(kLogSql)};
    const double tool = bestOf(3, [&] { return runMs(QStringLiteral("psql"), args, env); });
    std::printf("%-10s | %12.1f | %14.1f | %8.2f | >= 0.5 (psql \\copy)\n", "PostgreSQL", server, tool,
                tool / std::max(0.001, server));
    std::fflush(stdout);
}

// ---------------------------------------------------------------- many clients

// The i-th request of a client: a provider's rows, a change of one log row (with
// `writes`; otherwise the rows of another provider), a remote function, the date.
SoapNode request(int client, int i, bool writes) {
    // The kinds take turns, so 40 requests are 10 of each, and every client sends the same
    // sequence with its own rows.
    switch (i % 4) {
    case 0: {
        SoapNode b(kNs, QStringLiteral("AS_GetRecords"));
        b.AddChild(kNs, QStringLiteral("ProviderName"), QStringLiteral("SPrvdrGnWebse"));
        b.AddChild(kNs, QStringLiteral("Count"), QStringLiteral("-1"));
        b.AddChild(kNs, QStringLiteral("CommandText"), QStringLiteral("Select * from Gn_WEBSE where COD_EMPR = 5"));
        return b;
    }
    case 1: {
        if (!writes) {
            // Each client reads 20 numbers of its own: client 0 asks for 1 to 20, client 49 for
            // 4901 to 4920.
            SoapNode b(kNs, QStringLiteral("AS_GetRecords"));
            b.AddChild(kNs, QStringLiteral("ProviderName"), QStringLiteral("DtsPTemporal"));
            b.AddChild(kNs, QStringLiteral("Count"), QStringLiteral("-1"));
            b.AddChild(kNs, QStringLiteral("CommandText"),
                       QStringLiteral("SELECT RMT_LOGE, ACT_ESTA, NOM_FILE FROM GN_LGQIB WHERE COD_EMPR = 5 AND "
                                      "RMT_LOGE BETWEEN %1 AND %2")
                           .arg(client * 100 + 1)
                           .arg(client * 100 + 20));
            return b;
        }
        // The values follow the statement in the order of its parameters, :P and then :R. Clients
        // stand 1,000 numbers apart, so no two of them change the same row: client 3 at request 5
        // changes 3006. The remainder keeps longer runs inside the client's own thousand.
        SoapNode b(kNs, QStringLiteral("EjecutarSQL"));
        b.AddChild(MakeArrayElement(
            kNs, QStringLiteral("pDataIN"),
            VarArrayOf({QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P WHERE COD_EMPR = 5 AND RMT_LOGE = :R"),
                        QStringLiteral("S"), Variant(client * 1000 + i % 1000 + 1)})));
        return b;
    }
    case 2: {
        SoapNode b(kNs, QStringLiteral("Generic"));
        b.AddChild(MakeArrayElement(kNs, QStringLiteral("pDataIN"), VarArrayOf({QStringLiteral("NombreEmpresa")})));
        return b;
    }
    default: return SoapNode(kNs, QStringLiteral("BuscarFechaServidor"));
    }
}

// The same login that Client does through the contract class, here as a bare SOAP body for the
// threads of `mixed`.
SoapNode loginBody() {
    SoapNode body(kNs, QStringLiteral("ProgramLogin"));
    body.AddChild(MakeArrayElement(kNs, QStringLiteral("pDataIN"), loginRequest()));
    return body;
}

struct Load {
    double seconds = 0;
    int requests = 0, errors = 0;
    // Latency of single requests in milliseconds.
    double p50 = 0, p99 = 0;
    double serverCores = 0, clientCores = 0; // CPU used over the time, in cores
    double perSecond() const { return requests / std::max(1e-9, seconds); }
};

// `clients` clients log in, then each sends `each` mixed requests; meanwhile
// `loggers` others log in over and over until the workers are done.
Load mixed(const QString& url, qint64 serverPid, int clients, int each, int loggers, bool writes) {
    // One list per client, all made before the threads start: each thread appends to its own, so
    // no lock is needed, and they are read after the join.
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::atomic<int> errors{0}, ready{0};
    // `go` releases the workers together once all have logged in; `done` tells the login threads
    // to stop.
    std::atomic<bool> go{false}, done{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            try {
                SoapClient c;
                c.Call(QUrl(url), kNs + QStringLiteral("IKWsPxWCF/ProgramLogin"), loginBody());
                // The login's answer carries the session in its first header; every later call of
                // this client sends it back.
                const std::vector<SoapNode> session{SoapNode(kNs, kSessionHeader, c.LastResponseHeaders.at(0).Text)};
                // Counted after the login, so that the main thread starts the clock with all the
                // sessions open and no worker's login falls inside the measured time.
                ++ready;
                while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (int i = 0; i < each; ++i) {
                    const SoapNode body = request(k, i, writes);
                    QElapsedTimer t;
                    t.start();
                    const SoapNode r =
                        c.Call(QUrl(url), kNs + QStringLiteral("IKWsPxWCF/") + body.LocalName, body, session);
                    // Reached when the call has returned, so a call that throws adds no latency
                    // and is not among the requests.
                    lat[size_t(k)].push_back(msSince(t));
                    // For a change, an answer other than "0" counts as an error, though its
                    // latency has already been recorded.
                    if (writes && i % 4 == 1 && r.ChildText(QStringLiteral("EjecutarSQLResult")) != QLatin1String("0"))
                        ++errors;
                }
            } catch (const Exception&) {
                // An exception ends this client's remaining requests and counts once. `ready` is
                // raised here too, since a client whose login failed would otherwise leave the
                // main thread waiting forever; raising it twice does no harm, as the wait just
                // asks for at least `clients`.
                ++errors;
                ++ready;
            }
        });
    while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Started after the workers' own logins, so that the crowd cannot get in their way, and before
    // `go`, so that it is already there when the measuring begins.
    std::vector<std::thread> logins;
    for (int k = 0; k < loggers; ++k)
        logins.emplace_back([&] {
            SoapClient c;
            while (!done.load()) {
                try {
                    c.Call(QUrl(url), kNs + QStringLiteral("IKWsPxWCF/ProgramLogin"), loginBody());
                } catch (const Exception&) {
                    // A login refused as busy is what a crowd of them may get; the workers' answers are measured.
                }
            }
        });
    QElapsedTimer all;
    const double server0 = cpuSeconds(serverPid), client0 = cpuSeconds(0);
    all.start();
    go = true;
    for (auto& t : threads) t.join();
    Load l;
    l.seconds = msSince(all) / 1000;
    // CPU seconds over elapsed seconds: 8 seconds of CPU in 2 seconds are 4.0 cores. The client's
    // figure includes the login threads, which share this process.
    l.serverCores = (cpuSeconds(serverPid) - server0) / std::max(1e-9, l.seconds);
    l.clientCores = (cpuSeconds(0) - client0) / std::max(1e-9, l.seconds);
    // Set after the time and the CPU have been read: the login load lasts as long as the workers
    // do, and waiting for its last calls is not counted.
    done = true;
    for (auto& t : logins) t.join();
    std::vector<double> v;
    for (auto& x : lat) v.insert(v.end(), x.begin(), x.end());
    std::sort(v.begin(), v.end());
    l.requests = int(v.size());
    l.errors = errors.load();
    l.p50 = v.empty() ? 0 : v[v.size() / 2];
    // With 50 clients of 200 requests there are 10,000 sorted values and this takes index 9,900;
    // the median above takes 5,000. The min keeps the index inside the list.
    l.p99 = v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    return l;
}

// Both passes use one server and one database. The pass that only reads comes first and finds the
// log as it was seeded.
void manyClients(const QString& bin) {
    std::printf("\n== Clientes simultáneos, peticiones mezcladas tras su inicio de sesión ==\n");
    LogDatabase d;
    if (!d.Create(100000)) return;
    ServerProcess s;
    if (!s.Start(bin, serverArgs(d.setting))) return;
    // Each client waits for an answer before it asks again, so 50 clients keep at most 50 cores
    // busy; more cores would make the goal unreachable.
    const int cores = std::min(50, int(std::thread::hardware_concurrency()));
    for (bool writes : {false, true}) {
        // A single client sends 2,000 requests, so that its throughput rests on enough of them;
        // the fifty send 10,000 together, and 2,000 while the others log in.
        const Load one = mixed(s.url, s.pid, 1, 2000, 0, writes);
        const Load fifty = mixed(s.url, s.pid, 50, 200, 0, writes);
        const Load crowded = mixed(s.url, s.pid, 50, 40, 50, writes);
        std::printf("\n%s\n", writes ? "con escrituras (una de cada cuatro peticiones cambia una fila del log)"
                                     : "sólo lecturas");
        std::printf("%-36s | %9s | %7s | %10s | %8s | %8s | %s\n", "carga", "peticiones", "errores", "pet./s", "ms p50",
                    "ms p99", "núcleos servidor / clientes");
        auto line = [](const char* what, const Load& l) {
            std::printf("%-36s | %9d | %7d | %10.0f | %8.2f | %8.2f | %.1f / %.1f\n", what, l.requests, l.errors,
                        l.perSecond(), l.p50, l.p99, l.serverCores, l.clientCores);
        };
        line("1 cliente", one);
        line("50 clientes", fifty);
        line("50 clientes y 50 iniciando sesión", crowded);
        // If one client reaches 1,000 requests per second on 8 cores and fifty reach 4,800, the
        // first figure is 4,800 / 8,000 = 0.60.
        std::printf("núcleos: %d; 50 clientes / (1 cliente x núcleos): %.2f (meta >= 0.5); p99 con inicios / sin: "
                    "%.2f (meta <= 10)\n",
                    cores, fifty.perSecond() / std::max(1e-9, one.perSecond() * cores),
                    crowded.p99 / std::max(1e-9, fifty.p99));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime"); // as vextor-appserver does
    QCoreApplication app(argc, argv);
    // The build supplies this path; --server replaces it.
    QString bin = QStringLiteral(KG_APPSERVER_BIN);
    QList<int> sizes{100000, 1000000};
    QStringList only;
    const QStringList a = app.arguments();
    // Options come as a name and its value, hence the step of two.
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--server")) {
            bin = a[i + 1];
        } else if (a[i] == QLatin1String("--rows")) {
            sizes.clear();
            for (const QString& n : a[i + 1].split(QLatin1Char(','))) sizes << n.toInt();
        } else if (a[i] == QLatin1String("--only")) {
            only = a[i + 1].split(QLatin1Char(','));
        } else {
            std::fprintf(stderr, "uso: bench_log_packets [--rows N,...] [--server BIN] [--only "
                                 "pantalla,lectura,clientes]\n");
            return 2;
        }
    }
    // Without --only all three parts run.
    auto wanted = [&](const char* n) { return only.isEmpty() || only.contains(QString::fromLatin1(n)); };
    std::printf("servidor: %s\n", qPrintable(bin));
    if (wanted("pantalla")) firstScreen(bin, sizes);
    if (wanted("lectura")) everyRow(bin);
    if (wanted("clientes")) manyClients(bin);
    return 0;
}
