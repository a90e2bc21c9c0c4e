// Probe of the running application server under the attacks of the security
// review, at their full size: starts vextor-appserver (this build's, or the one
// given with --server) on a database of its own, runs each attack against it
// on 127.0.0.1, bounded in count and time, and prints the legitimate client's
// worst latency with the server's CPU time and peak memory. The server starts
// afresh for each attack, with its address space capped so that a server that
// does not bound its memory cannot take the machine down.
//
//   probe_appserver_attacks [--server BIN] [--only NAME,...] [--rows N]
//                           [--postgres URL] [--memory-limit-mb N] [-- server options...]
//
// Attacks: lentas, medio-abiertas, atributos, elementos, filas, inicios.
#include "erp/app-server/DemoData.h"
#include "erp/app-server/SoapService.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapValue.h"
#include "tests/platform/soap/RawHttp.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace kg::appserver;
using rawhttp::NowMs;

namespace {

const QString kNs = kDefaultServiceNamespace;
const QString kAction = kNs + QStringLiteral("IKWsPxWCF/");
const QString kPassword = QStringLiteral("sonda");
// The seeding in main() stores kFirstRmt - 1 + i for i from 1 up, so the default 2,000,000 rows
// take RMT_LOGE 1,000,000 to 2,999,999, and rows() selects them by asking for values from this
// constant upwards.
constexpr int kFirstRmt = 1000000;

// The password element must be the constant that main() hands to SeedDemoData. login() and rows()
// send this body through a SoapClient, while logins() serialises it once for its whole crowd.
SoapNode loginBody() {
    SoapNode body(kNs, QStringLiteral("ProgramLogin"));
    body.AddChild(MakeArrayElement(
        kNs, QStringLiteral("pDataIN"),
        VarArrayOf({QStringLiteral("s"), QStringLiteral("ADMIN"), kPassword, QStringLiteral("C"), Variant(1),
                    QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")})));
    return body;
}

// Owns one server child. The url, port and pid fields hold real values only after Start() has
// returned true, and the /proc readers below depend on that pid.
struct ServerProcess {
    QProcess process;
    QUrl url;
    quint16 port = 0;
    qint64 pid = 0;

    // Returns true only once the server has printed its listening address, so a caller can connect
    // straight away. The 60 s limit applies to each wait for more output, not to the start as a
    // whole. The result is false if the program cannot be launched, or if it ends or stays silent
    // for that long without a match.
    bool Start(const QString& bin, const QStringList& args, rlim_t memoryLimit) {
        process.setProgram(bin);
        process.setArguments(args);
        // Standard output stays piped because the address is parsed from it; the server's error
        // output goes straight to the probe's own.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child between fork and exec, so the limits bind the server and leave the
        // probe alone. Soft and hard address space limits are equal, which keeps an unprivileged
        // server from raising its own again.
        process.setChildProcessModifier([memoryLimit] {
            rlimit as{memoryLimit, memoryLimit};
            ::setrlimit(RLIMIT_AS, &as);
            rlimit files{};
            if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
                // The child inherits the descriptor limit that main() raised for the probe's
                // sockets, so it is set again here. The minimum with the hard limit is needed
                // because setrlimit rejects a soft limit above it.
                files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
        });
        process.start();
        if (!process.waitForStarted()) return false;
        QByteArray seen;
        while (process.waitForReadyRead(60000)) {
            // Output is accumulated because the pipe may deliver the announcement in several
            // pieces, and one piece alone might not match.
            seen += process.readAllStandardOutput();
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("escuchando en (\\S+)")).match(QString::fromUtf8(seen));
            if (m.hasMatch()) {
                // main() passes --port 0, so the port to connect to is learnt from the printed
                // address.
                url = QUrl(m.captured(1));
                port = quint16(url.port());
                pid = process.processId();
                return true;
            }
        }
        return false;
    }
    // Asks the server to end and waits up to 20 s before killing it. It returns at once when the
    // process is not running, so the destructor can call it in every state.
    void Stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ~ServerProcess() { Stop(); }

    // User plus system time. The program name in /proc stat is in parentheses and may hold spaces,
    // so splitting starts after the last one; index 0 is then the third field, and 11 and 12 are
    // utime and stime. With 100 ticks per second, 250 and 50 ticks give 3.0 s. An unreadable file
    // gives -1.
    double CpuSeconds() const {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QByteArray s = f.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    // Reads one line such as "VmRSS:   123456 kB" and returns 123456. The colon is part of the key
    // so that a field name cannot match a longer one; an absent field or unreadable file gives -1.
    long StatusKb(const char* field) const {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QByteArray key = QByteArray(field) + ':';
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
        return -1;
    }
    // Writing 5 to clear_refs lowers the kernel's peak mark, VmHWM, to the current resident size,
    // so a later reading covers only the load that follows, not the server's start.
    void ResetPeak() const {
        QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (f.open(QIODevice::WriteOnly)) f.write("5");
    }
    bool Alive() { return process.state() == QProcess::Running; }
};

// True only when the result text is exactly "0". The timeout is set separately for connecting and
// for receiving, so one call can last longer than timeoutMs. Exceptions from Call pass through to
// the caller.
bool login(const QUrl& url, int timeoutMs = 10000) {
    SoapClient c;
    c.Http.ConnectTimeoutMs = timeoutMs;
    c.Http.ReceiveTimeoutMs = timeoutMs;
    return c.Call(url, kAction + QStringLiteral("ProgramLogin"), loginBody())
               .ChildText(QStringLiteral("ProgramLoginResult")) == QLatin1String("0");
}

// Joins text without escaping or parsing, so the large bodies built below go out byte for byte and
// must already be well-formed XML.
QByteArray envelope(const QByteArray& body) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body +
           "</s:Body></s:Envelope>";
}

QByteArray post(const QString& op, const QByteArray& body) {
    return rawhttp::Post(kServicePath.toLatin1(), (kAction + op).toUtf8(), body);
}

// One row of the printed table. Each attack fills in only what it measures: slowConnections() and
// halfOpen() leave cpu at 0 and peakMb at -1, and logins() leaves peakMb at -1.
struct Line {
    Line(QString a, QString l) : attack(std::move(a)), load(std::move(l)) {}
    QString attack;
    QString load;
    qint64 worstMs = -1;
    int failures = 0;
    int calls = 0;
    double cpu = 0;
    long peakMb = -1;
    QString note;
};

void print(const Line& l) {
    std::printf("%-15s | %-38s | %7lld ms | %4d/%-4d | %7.1f s | %6ld MB | %s\n", qPrintable(l.attack),
                qPrintable(l.load), (long long)l.worstMs, l.failures, l.calls, l.cpu, l.peakMb, qPrintable(l.note));
    // Standard output is buffered in blocks when redirected, and an attack can take minutes, so
    // each row is pushed out as soon as it is known.
    std::fflush(stdout);
}

// The attacks. Each gets a fresh server and returns its line.

Line slowConnections(ServerProcess& s) {
    constexpr int kSlow = 500;
    std::vector<int> fds;
    // -1 marks a connection still open; otherwise the value is the milliseconds from t0 to the
    // tick that first found it closed.
    std::vector<qint64> closedAt(kSlow, -1);
    // Bytes go out at ticks 0, 20, 40, 60 and 80 with index tick / 20, so a connection that stays
    // open sends just the five characters "POST " and its request line is never completed.
    const QByteArray start = "POST /KWsPxWCF HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
    // i / 50 puts fifty connections on each of the sources 0 to 9. Failed connections are stored
    // as well, so that fds and closedAt keep the same index.
    for (int i = 0; i < kSlow; ++i) fds.push_back(rawhttp::Connect(rawhttp::LoopbackSource(i / 50), s.port, false));
    rawhttp::LegitimateClient legit([&] { return login(s.url, 30000); }, 200);
    const qint64 t0 = NowMs();
    // One byte every 5 s on each, for 20 s; whether the server closed them, every quarter second.
    for (int tick = 0; tick <= 80; ++tick) {
        for (int i = 0; i < kSlow; ++i) {
            if (closedAt[i] >= 0) continue;
            // A connection that failed to open is counted as closed at the first tick, and the
            // tests run in this order so that no byte is written to a bad or closed descriptor.
            // MSG_NOSIGNAL stops a broken connection from ending the probe with SIGPIPE, and
            // MSG_DONTWAIT stops one full socket from delaying the round.
            if (fds[i] < 0 || rawhttp::PeerClosed(fds[i]) ||
                (tick % 20 == 0 && ::send(fds[i], start.constData() + tick / 20, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0))
                closedAt[i] = NowMs() - t0;
        }
        // Eighty pauses of 250 ms make the 20 s; the last tick only looks and sends.
        if (tick < 80) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    legit.Stop();
    int closed = 0;
    qint64 latest = 0;
    for (int i = 0; i < kSlow; ++i) {
        if (closedAt[i] >= 0) {
            ++closed;
            latest = std::max(latest, closedAt[i]);
        }
        if (fds[i] >= 0) ::close(fds[i]);
    }
    Line l{QStringLiteral("lentas"), QStringLiteral("500 conexiones, 1 byte cada 5 s, 20 s")};
    l.worstMs = legit.WorstMs();
    l.failures = legit.Failures();
    l.calls = legit.Calls();
    l.note = QStringLiteral("el servidor cerró %1 (la última a los %2 s)").arg(closed).arg(latest / 1000.0, 0, 'f', 1);
    return l;
}

Line halfOpen(ServerProcess& s) {
    // Keeps 1000 descriptors for the probe's other needs. If RaiseFileLimit returns 12000, the
    // result is 10000; if it returns 4096, it is 3096.
    const int wanted = int(std::min<rlim_t>(10000, rawhttp::RaiseFileLimit(12000) - 1000));
    // Started before the connections are opened, unlike in slowConnections(), so the worst latency
    // also covers the time in which they pile up.
    rawhttp::LegitimateClient legit([&] { return login(s.url, 30000); }, 200);
    std::vector<int> fds;
    for (int i = 0; i < wanted; ++i) {
        const int fd = rawhttp::Connect(rawhttp::LoopbackSource(i % 10), s.port, true);
        if (fd >= 0) fds.push_back(fd);
        // A pause after each 500 attempts spreads out the opening: 10,000 attempts include 20
        // pauses, one second in all.
        if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    legit.Stop();
    for (int fd : fds) ::close(fd);
    // Recovery is timed from the moment the connections are closed. Logins are retried without a
    // pause, each with 5 s timeouts, until one succeeds or five minutes have passed; the note then
    // shows -1 if none did.
    const qint64 t = NowMs();
    bool ok = false;
    while (!ok && NowMs() - t < 300000) {
        try {
            ok = login(s.url, 5000);
        } catch (const Exception&) {}
    }
    Line l{QStringLiteral("medio-abiertas"), QStringLiteral("%1 conexiones sin enviar nada, 10 s").arg(fds.size())};
    l.worstMs = legit.WorstMs();
    l.failures = legit.Failures();
    l.calls = legit.Calls();
    l.note = QStringLiteral("primer inicio después: %1 ms").arg(ok ? NowMs() - t : -1);
    return l;
}

// Common part of attributes() and elements(): sends the same body in `parallel` requests while a
// legitimate client keeps logging in. The order matters, since CPU time and resident size must be
// read and the peak reset before the load for the differences afterwards to belong to it.
Line floodBatch(ServerProcess& s, const QString& name, const QString& load, const QByteArray& body, int parallel) {
    std::vector<rawhttp::Request> batch;
    for (int i = 0; i < parallel; ++i)
        batch.push_back({rawhttp::LoopbackSource(i % 8), post(QStringLiteral("ProgramLogin"), body)});
    const double cpu0 = s.CpuSeconds();
    const long rss0 = s.StatusKb("VmRSS");
    s.ResetPeak();
    rawhttp::LegitimateClient legit([&] { return login(s.url, 120000); }, 100);
    const qint64 t0 = NowMs();
    const std::vector<rawhttp::Result> results = rawhttp::RunBatch(s.port, batch, 600000);
    const qint64 took = NowMs() - t0;
    legit.Stop();
    int answered = 0;
    // Any nonzero HTTP status counts as answered, including an error status; what the server
    // replied is not examined here.
    for (const rawhttp::Result& r : results) answered += r.status != 0;
    Line l{name, load};
    l.worstMs = legit.WorstMs();
    l.failures = legit.Failures();
    l.calls = legit.Calls();
    l.cpu = s.CpuSeconds() - cpu0;
    // The peak is reported as growth over the resident size before the load, in whole MB: a mark
    // of 900,000 kB over a start of 100,000 kB gives 781.
    l.peakMb = (s.StatusKb("VmHWM") - rss0) / 1024;
    l.note = QStringLiteral("%1 de %2 respondidas en %3 s; crecimiento sobre %4 MB")
                 .arg(answered)
                 .arg(parallel)
                 .arg(took / 1000.0, 0, 'f', 1)
                 .arg(rss0 / 1024);
    return l;
}

Line attributes(ServerProcess& s) {
    QByteArray e = "<ProgramLogin xmlns=\"http://tempuri.org/\"";
    // XML forbids repeated attribute names in an element, so each one gets its own number. Names
    // a0 to a99999 with empty values take 988,890 bytes, which is the 1 MB in the label.
    for (int i = 0; i < 100000; ++i) e += " a" + QByteArray::number(i) + "=\"\"";
    e += "/>";
    return floodBatch(s, QStringLiteral("atributos"), QStringLiteral("32 sobres de 1 MB, 100.000 atributos"),
                      envelope(e), 32);
}

Line elements(ServerProcess& s) {
    QByteArray e = "<ProgramLogin xmlns=\"http://tempuri.org/\">";
    // Child elements may repeat their name, so the shortest form will do: 990,000 times 4 bytes is
    // about 4 MB per envelope.
    for (int i = 0; i < 990000; ++i) e += "<a/>";
    e += "</ProgramLogin>";
    return floodBatch(s, QStringLiteral("elementos"), QStringLiteral("16 sobres de 990.000 elementos"), envelope(e),
                      16);
}

Line rows(ServerProcess& s, int rowCount) {
    SoapClient c;
    c.Call(s.url, kAction + QStringLiteral("ProgramLogin"), loginBody());
    // The text of the login's first response header is sent back as the session header; all eight
    // fetchers share this one session.
    const std::vector<SoapNode> session{SoapNode(kNs, kSessionHeader, c.LastResponseHeaders.at(0).Text)};
    SoapNode fetch(kNs, QStringLiteral("AS_GetRecords"));
    fetch.AddChild(kNs, QStringLiteral("ProviderName"), QStringLiteral("DtsPTemporal"));
    fetch.AddChild(kNs, QStringLiteral("Count"), QStringLiteral("-1"));
    fetch.AddChild(kNs, QStringLiteral("CommandText"),
                   QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1 AND RMT_LOGE >= %1").arg(kFirstRmt));
    const double cpu0 = s.CpuSeconds();
    const long rss0 = s.StatusKb("VmRSS");
    s.ResetPeak();
    rawhttp::LegitimateClient during([&] { return login(s.url, 30000); }, 500);
    // Sized in advance so that each thread writes only its own element and needs no lock. The
    // threads capture i by value, because the loop changes it while they run.
    std::vector<QString> outcomes(8);
    std::vector<std::thread> fetchers;
    const qint64 t0 = NowMs();
    for (int i = 0; i < 8; ++i)
        fetchers.emplace_back([&, i] {
            SoapClient f;
            f.Http.ReceiveTimeoutMs = 300000;
            try {
                const SoapNode r = f.Call(s.url, kAction + QStringLiteral("AS_GetRecords"), fetch, session);
                outcomes[i] = QStringLiteral("%1 filas").arg(r.ChildText(QStringLiteral("RecsOut")));
            } catch (const Exception& e) {
                // Cut to 90 characters to keep the table row readable; the note shows only the
                // first client's outcome.
                outcomes[i] = e.Message.left(90);
            }
        });
    for (auto& t : fetchers) t.join();
    const qint64 fetchMs = NowMs() - t0;
    during.Stop();
    // Taken before the quiet minute, so the logins made after the fetchers have gone do not count
    // towards the CPU time or the peak.
    const double cpu = s.CpuSeconds() - cpu0;
    const long peak = s.StatusKb("VmHWM");
    // And for a minute after the clients have gone.
    rawhttp::LegitimateClient after([&] { return login(s.url, 30000); }, 500);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    after.Stop();
    Line l{QStringLiteral("filas"), QStringLiteral("8 clientes x %1 filas, y 60 s después").arg(rowCount)};
    l.worstMs = std::max(during.WorstMs(), after.WorstMs());
    l.failures = during.Failures() + after.Failures();
    l.calls = during.Calls() + after.Calls();
    l.cpu = cpu;
    l.peakMb = (peak - rss0) / 1024;
    l.note = QStringLiteral("consultas: %1 s; peor inicio durante %2 ms, después %3 ms (%4 fallidos después); "
                            "respuesta: %5")
                 .arg(fetchMs / 1000.0, 0, 'f', 1)
                 .arg(during.WorstMs())
                 .arg(after.WorstMs())
                 .arg(after.Failures())
                 .arg(outcomes[0]);
    return l;
}

// The crowd is its own legitimate client: the worst time is the slowest of the 500 requests,
// whatever its outcome, and only those neither accepted nor told the server is busy count as
// failures.
Line logins(ServerProcess& s) {
    const QByteArray request = post(QStringLiteral("ProgramLogin"), WriteEnvelope({}, loginBody()));
    std::vector<rawhttp::Request> crowd;
    for (int i = 0; i < 500; ++i) crowd.push_back({rawhttp::LoopbackSource(i % 10), request});
    const double cpu0 = s.CpuSeconds();
    const std::vector<rawhttp::Result> results = rawhttp::RunBatch(s.port, crowd, 120000);
    int ok = 0, busy = 0, none = 0;
    qint64 worst = 0;
    for (const rawhttp::Result& r : results) {
        // The "<" after the 0 makes the match exact, so a result that merely begins with 0 is not
        // taken for a success.
        if (r.status == 200 && r.body.contains("<ProgramLoginResult>0<"))
            ++ok;
        else if (r.status == 503 && r.body.contains("ocupado"))
            ++busy;
        else
            ++none;
        worst = std::max(worst, r.ms);
    }
    Line l{QStringLiteral("inicios"), QStringLiteral("500 clientes a la vez")};
    l.worstMs = worst;
    l.failures = none;
    l.calls = 500;
    l.cpu = s.CpuSeconds() - cpu0;
    l.note = QStringLiteral("aceptados %1, «ocupado» %2, sin respuesta %3").arg(ok).arg(busy).arg(none);
    return l;
}

} // namespace

// Exits with 2 on an unknown option, 1 if the database cannot be prepared or a server does not
// start, and 0 otherwise. What the attacks measure does not change the exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString bin = QStringLiteral(KG_APPSERVER_BIN), pg;
    QStringList only, extra;
    int rowCount = 2000000;
    rlim_t memoryLimit = rlim_t(6144) * 1024 * 1024;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--")) {
            // Everything after the separator goes to the server untouched, placed after the
            // probe's own --database and --port.
            extra = args.mid(i + 1);
            break;
        }
        // Each option handled below takes a value, which is why i advances once more at the end of
        // the loop. value() returns an empty string past the end of the list.
        const QString v = args.value(i + 1);
        if (a == QLatin1String("--server"))
            bin = v;
        else if (a == QLatin1String("--only"))
            only = v.split(QLatin1Char(','));
        else if (a == QLatin1String("--rows"))
            rowCount = v.toInt();
        else if (a == QLatin1String("--postgres"))
            pg = v;
        else if (a == QLatin1String("--memory-limit-mb"))
            memoryLimit = rlim_t(v.toLongLong()) * 1024 * 1024;
        else {
            std::fprintf(stderr, "opción desconocida: %s\n", qPrintable(a));
            return 2;
        }
        ++i;
    }
    auto wanted = [&](const char* name) { return only.isEmpty() || only.contains(QString::fromLatin1(name)); };
    rawhttp::RaiseFileLimit(12000);

    QTemporaryDir dir;
    QString database = dir.filePath(QStringLiteral("sonda.db")), schema;
    // On PostgreSQL the run works in a new schema named kgp_ plus 12 hexadecimal digits, so it
    // does not mix with tables already there. The parameter is joined with & when the URL already
    // has a query part.
    if (!pg.isEmpty()) {
        schema = QStringLiteral("kgp_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        database =
            pg + (pg.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) + schema;
    }
    try {
        // db lives only inside this try block, so the probe's own Database object is gone before
        // the first server starts on the same data.
        Database db(DbConfig::Parse(database));
        db.CreateSchema();
        DemoOptions o;
        o.password = kPassword;
        SeedDemoData(db, o);
        if (wanted("filas")) {
            const qint64 t = NowMs();
            // One recursive query generates the numbers 1 to rowCount inside the database, so the
            // rows do not travel one by one from here. The callback ignores the parameter name
            // because :H is the only parameter.
            db.Execute(
                QStringLiteral("INSERT INTO GN_LGQIB (ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,"
                               "RMT_LOGE,SID_RESP,COD_RESP,MEN_RESP,IDF_QUIB,COD_DEPA,COD_SEDC,COD_SUDC,COD_DOCU,"
                               "COD_USUA,NOM_FILE,FEC_TRAN,COD_EMPL,COD_RETO) "
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "SELECT 'INTEGRA', :H, 'A', 0, 'b0000000-0000-4000-8000-000000000000', 1, %2 + i, "
                               "1, 200, 'Documento recibido por el sistema documental', 'Q-1', 10, 100, 1, 1, "
                               "'DIGITA', 'contrato-de-trabajo.pdf', :H, 1001, 0 FROM n")
                    .arg(rowCount)
                    .arg(kFirstRmt - 1),
                [](const QString&) { return Variant::FromDateTime(EncodeDate(2026, 1, 1)); });
            std::printf("%d filas sembradas en %.1f s\n", rowCount, (NowMs() - t) / 1000.0);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "base de datos: %s\n", qPrintable(e.Message));
        return 1;
    }
    std::printf("servidor: %s %s\n", qPrintable(bin), qPrintable(extra.join(QLatin1Char(' '))));
    std::printf("%-15s | %-38s | %10s | %-9s | %9s | %9s | %s\n", "ataque", "carga", "peor legít", "fallos",
                "CPU serv.", "pico mem.", "notas");
    // std::function lets plain functions and the lambda that carries rowCount share one table. The
    // name is what --only is compared with.
    struct Attack {
        const char* name;
        std::function<Line(ServerProcess&)> run;
    };
    const Attack attacks[] = {
        {"lentas", slowConnections},
        {"medio-abiertas", halfOpen},
        {"atributos", attributes},
        {"elementos", elements},
        {"filas", [&](ServerProcess& s) { return rows(s, rowCount); }},
        {"inicios", logins},
    };
    for (const Attack& a : attacks) {
        if (!wanted(a.name)) continue;
        // Declared inside the loop so that its destructor stops this server before the next one
        // starts. The database is not recreated, so data written during one attack is still there
        // for the next.
        ServerProcess s;
        if (!s.Start(
                bin,
                QStringList{QStringLiteral("--database"), database, QStringLiteral("--port"), QStringLiteral("0")} +
                    extra,
                memoryLimit)) {
            std::fprintf(stderr, "%s: el servidor no arrancó\n", a.name);
            return 1;
        }
        Line l = a.run(s);
        if (!s.Alive()) l.note += QStringLiteral(" [el servidor terminó: %1]").arg(s.process.exitCode());
        print(l);
    }
    // The last server has already stopped here. The schema is dropped over a connection built from
    // the original URL, and an error is ignored because the results are already printed.
    if (!schema.isEmpty()) {
        try {
            Database(DbConfig::Parse(pg)).ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        } catch (const Exception&) {}
    }
    return 0;
}
