// Application server benchmarks:
//  - the integration log query with 100,000 rows opened through the running server
//    into the module's client dataset (connection by class registry, program
//    login), stage by stage, against `sqlite3 -csv` running the same query to
//    /dev/null (goal: at least 0.8 of its throughput);
//  - 50 concurrent clients x 20 mixed requests: errors and p99.
#include "bench/appserver/LogQuery.h"
#include "erp/app-server/DemoData.h"
#include "erp/app-server/SoapService.h"
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "platform/os/ComObj.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace kg::appserver;

namespace {

// Used both for seeding and for checking that the client dataset received every row.
constexpr int kRows = 100000;
const QString kPassword = QStringLiteral("bench");
const QString kNs = kDefaultServiceNamespace;


// The class is registered under this name and GUID, and the connection is then given the same two
// values, so they must stay in step.
const QString kProgId = QStringLiteral("KGnLgqib.KGnLgqibDmr");
const QString kGuid = QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}");

// One database, server and logged-in client for the whole run.
struct Env {
    // Members are destroyed in reverse order, so the directories, declared first, outlast the
    // database and servers that use them. For the same reason db precedes server and server
    // precedes service, as each is built from a reference to the one before.
    QTemporaryDir dir;
    QTemporaryDir registry;
    std::unique_ptr<Database> db;
    std::unique_ptr<AppServer> server;
    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    QUrl url;

    // The steps depend on each other: the data is seeded before the server starts, the server must
    // be listening before its port can be registered, and registration must come before the
    // connection opens.
    Env() {
        db = std::make_unique<Database>(DbConfig::Parse(dir.filePath(QStringLiteral("bench.db"))));
        db->CreateSchema();
        DemoOptions o;
        o.password = kPassword;
        SeedDemoData(*db, o);
        SeedBulkLog(*db, 5, kRows, 1);
        // Company 5 is one of ADMIN's: a session reads its companies' rows only.
        db->Execute(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (5, 'Empresa de medidas')"), {});
        db->Execute(QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('ADMIN', 5)"), {});
        ServerSettings s;
        s.threadCount = 8;
        server = std::make_unique<AppServer>(*db, s);
        service = std::make_unique<KWsPxWCFService>(*server);
        SoapServerOptions so;
        // The fifty clients of BM_ConcurrentClients share these eight threads, while the
        // connection limit stays well above fifty. Compression is off, which keeps its cost out of
        // the timed trip.
        so.ThreadPoolSize = 8;
        so.ConnectionLimit = 256;
        so.MaxRequestSize = 64 * 1024 * 1024;
        so.CompressResponses = false;
        http = std::make_unique<SoapHttpServer>(so);
        service->Install(*http);
        http->Start();
        url = QUrl(http->BaseUrl() + kServicePath);

        // The module's connection finds the server through the class registry.
        qputenv("VEXTOR_REGISTRY_DIR", registry.path().toLocal8Bit());
        // QString::arg replaces only %1 and %2, with the port and the path, so %COMPUTER% stays in
        // the registered text as it is.
        RegisterServerClass(kProgId, StringToGUID(kGuid),
                            QStringLiteral("http://%COMPUTER%:%1%2").arg(http->Port()).arg(kServicePath));
        connection = std::make_unique<SDCOMConnection>();
        connection->SetName(QStringLiteral("DCOMCnction"));
        connection->SetComputerName(QStringLiteral("127.0.0.1"));
        connection->SetServerGUID(kGuid);
        connection->SetServerName(kProgId);
        connection->SetConnected(true);
        connection->AppServerClient()->Soap.Http.ReceiveTimeoutMs = 300000;
        Variant in =
            VarArrayOf({QStringLiteral("b"), QStringLiteral("ADMIN"), kPassword, QStringLiteral("C"), Variant(5),
                        QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")});
        Variant out, error;
        // Invoke receives pointers, so the call can fill out and error. A failed login ends the
        // program here, since the benchmark through this connection depends on it.
        if (connection->GetAppServer()->Invoke(QStringLiteral("ProgramLogin"), {&in, &out, &error}).toInt() != 0)
            qFatal("ProgramLogin: %s", qPrintable(VarToStr(error)));
    }
    // Declared after http so that it is destroyed first, while the server it is connected to still
    // exists.
    std::unique_ptr<SDCOMConnection> connection;
    // Opens a session separate from the shared connection's and returns the first response
    // header's text, which the caller sends back as its session header.
    QString Login(SoapClient& c) const {
        SoapNode body(kNs, QStringLiteral("ProgramLogin"));
        body.AddChild(MakeArrayElement(
            kNs, QStringLiteral("pDataIN"),
            VarArrayOf({QStringLiteral("b"), QStringLiteral("ADMIN"), kPassword, QStringLiteral("C"), Variant(5),
                        QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")})));
        c.Call(url, kNs + QStringLiteral("IKWsPxWCF/ProgramLogin"), body);
        return c.LastResponseHeaders.at(0).Text;
    }
};

// Built on the first call and then shared. Both benchmarks call it before their timing loop, so
// seeding and startup stay out of the results.
Env& env() {
    static Env e;
    return e;
}

SoapNode getRecords(const QString& provider, const QString& sql) {
    SoapNode b(kNs, QStringLiteral("AS_GetRecords"));
    b.AddChild(kNs, QStringLiteral("ProviderName"), provider);
    b.AddChild(kNs, QStringLiteral("Count"), QStringLiteral("-1"));
    b.AddChild(kNs, QStringLiteral("CommandText"), sql);
    return b;
}

// Begin() must run before Row(), since it sets the column count. DoNotOptimize makes the compiler
// keep reads whose values nobody uses, so the query stage pays for fetching every column.
class ReadOnlySink : public RowSink {
public:
    void Begin(const std::vector<FieldInfo>& fields) override { n = int(fields.size()); }
    void Row(const DbRow& q) override {
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(q.value(i));
    }
    int n = 0;
};

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Every value of every record, by position, as a grid or an export reads them.
std::int64_t touchAll(const TDataSet& ds) {
    // The sum has no meaning of its own; it makes the result depend on each value read, so the
    // loops cannot be removed.
    std::int64_t n = 0;
    const int fields = ds.FieldCount();
    for (int i = 0, rows = ds.RecordCount(); i < rows; ++i)
        for (int f = 0; f < fields; ++f) n += ds.ValueAt(i, f).VarType();
    return n;
}

void BM_LogQueryEndToEnd(benchmark::State& state) {
    Env& e = env();
    KWsPxWCFClient* client = e.connection->AppServerClient();
    double query = 0, packet = 0, envelope = 0, parseXml = 0, parse = 0, load = 0, total = 0, baseline = 0, walk = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        // Whole trip: the client dataset opens through the connection (request,
        // server, transfer, envelope parse, packet decode, dataset load).
        t.start();
        {
            SClientDataSet cds;
            cds.SetRemoteServer(e.connection.get());
            cds.SetProviderName(QStringLiteral("SPrvdrGnLgqib"));
            cds.SetCommandText(kLogSql);
            cds.Open();
            const double trip = ms(t);
            total += trip;
            // With manual time only this trip, in seconds, counts as the iteration's duration. The
            // walk, the separate stages and the baseline run in the same iteration but reach the
            // report only through counters.
            state.SetIterationTime(trip / 1000);
            if (cds.RecordCount() != kRows) state.SkipWithError("filas incompletas");
            // Reading every value afterwards (not part of the trip).
            t.restart();
            benchmark::DoNotOptimize(touchAll(cds));
            walk += ms(t);
        }
        bytes = client->Soap.LastResponse.size();

        // The stages one by one.
        // Query: the statement run and every value read, nothing kept.
        t.restart();
        ReadOnlySink reading;
        e.db->Select(kLogSql, {}, -1, &reading);
        const double q = ms(t);
        query += q;
        // Packet: the same rows written straight into the data packet, as the server does.
        t.restart();
        // This run repeats the query and adds the writing of the packet, so the query time just
        // measured is subtracted: 180 ms against 120 gives 60. The two runs vary, and the maximum
        // with 0 keeps a faster second run from giving a negative stage.
        PacketSink sink({}, QString());
        e.db->Select(kLogSql, {}, -1, &sink);
        const QByteArray pk = sink.writer.Finish();
        packet += std::max(0.0, ms(t) - q);
        t.restart();
        SoapNode r(kNs, QStringLiteral("AS_GetRecordsResponse"));
        // The stage covers turning the packet into a value element as well as writing the XML. The
        // parsing below works on the response received in the real trip, not on this envelope.
        r.AddChild(*MakeValueElement(kNs, QStringLiteral("AS_GetRecordsResult"), PacketToVariant(pk)));
        const QByteArray env = WriteEnvelope({}, r);
        envelope += ms(t);
        t.restart();
        const SoapEnvelope parsed = ReadEnvelope(client->Soap.LastResponse);
        parseXml += ms(t);
        t.restart();
        const Variant v = NodeToVariant(*parsed.Payload()->Child(QStringLiteral("AS_GetRecordsResult")));
        parse += ms(t);
        // Load: the decoded packet into a client dataset.
        t.restart();
        {
            SClientDataSet cds;
            cds.SetData(v);
            benchmark::DoNotOptimize(cds.RecordCount());
            load += ms(t);
        }

        // Baseline: the same query by the sqlite3 shell into /dev/null.
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        t.restart();
        p.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-csv"), e.dir.filePath(QStringLiteral("bench.db")), kLogSql});
        // -1 waits without a limit. The baseline is timed from before the shell is launched, so it
        // includes process startup.
        p.waitForFinished(-1);
        baseline += ms(t);
    }
    const double n = double(state.iterations());
    state.counters["rows"] = kRows;
    state.counters["MB_respuesta"] = bytes / 1e6;
    state.counters["ms_consulta"] = query / n;
    state.counters["ms_paquete"] = packet / n;
    state.counters["ms_envelope"] = envelope / n;
    state.counters["ms_parse"] = (parseXml + parse) / n;
    state.counters["ms_parse_xml"] = parseXml / n;
    state.counters["ms_parse_base64"] = parse / n;
    state.counters["ms_carga"] = load / n;
    // Transfer is not timed directly; it is what remains of the trip after the stages. A total of
    // 900 ms with stages adding up to 750 leaves 150. As the stages are timed in separate runs,
    // their sum can exceed the trip, and the result is then 0.
    state.counters["ms_transferencia"] =
        std::max(0.0, (total - query - packet - envelope - parseXml - parse - load) / n);
    state.counters["ms_total"] = total / n;
    state.counters["ms_recorrido"] = walk / n;
    state.counters["ms_sqlite3_csv"] = baseline / n;
    // Throughput relative to the baseline; the goal is >= 0.8.
    state.counters["ratio_vs_sqlite3"] = baseline / total;
    // Also charges the reading of every value to the client: with a baseline of 400 ms, a trip of
    // 450 and a walk of 50, this gives 0.8 where the ratio above gives 0.89.
    state.counters["ratio_con_recorrido"] = baseline / (total + walk);
}
// The count is fixed because each iteration is long: it makes the full trip, runs the query twice
// more in process and once in the shell.
BENCHMARK(BM_LogQueryEndToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConcurrentClients(benchmark::State& state) {
    Env& e = env();
    constexpr int kClients = 50, kRequests = 20;
    for (auto _ : state) {
        // One list per client, so the threads record latencies without a lock; they are merged
        // only after all have been joined. The error count is shared and therefore atomic.
        std::vector<std::vector<double>> lat(kClients);
        std::atomic<int> errors{0};
        QElapsedTimer all;
        all.start();
        std::vector<std::thread> threads;
        for (int k = 0; k < kClients; ++k)
            threads.emplace_back([&, k] {
                try {
                    SoapClient c;
                    // The login is outside the latencies collected below, but inside the total
                    // time of the round.
                    const std::vector<SoapNode> session{SoapNode(kNs, kSessionHeader, e.Login(c))};
                    for (int i = 0; i < kRequests; ++i) {
                        SoapNode body;
                        // The four kinds of request take turns, so the twenty requests of a client
                        // are five of each.
                        switch (i % 4) {
                        case 0:
                            body = getRecords(QStringLiteral("SPrvdrGnWebse"),
                                              QStringLiteral("Select * from Gn_WEBSE where COD_EMPR = 1"));
                            break;
                        case 1: {
                            body = SoapNode(kNs, QStringLiteral("EjecutarSQL"));
                            // k * kRequests + i + 1 gives each update its own row: client 0 starts
                            // with row 2 and client 49 ends with row 998. The clients therefore
                            // compete for the database but not for the same record.
                            body.AddChild(MakeArrayElement(
                                kNs, QStringLiteral("pDataIN"),
                                VarArrayOf(
                                    {QStringLiteral(
                                         "UPDATE GN_LGQIB SET IND_REIN = :P WHERE COD_EMPR = 5 AND RMT_LOGE = :R"),
                                     QStringLiteral("S"), Variant(k * kRequests + i + 1)})));
                            break;
                        }
                        case 2:
                            body = SoapNode(kNs, QStringLiteral("Generic"));
                            body.AddChild(MakeArrayElement(kNs, QStringLiteral("pDataIN"),
                                                           VarArrayOf({QStringLiteral("NombreEmpresa")})));
                            break;
                        default: body = SoapNode(kNs, QStringLiteral("BuscarFechaServidor"));
                        }
                        QElapsedTimer t;
                        t.start();
                        // The SOAP action is formed from the body's element name, so each body
                        // must be named after its operation.
                        const SoapNode r =
                            c.Call(e.url, kNs + QStringLiteral("IKWsPxWCF/") + body.LocalName, body, session);
                        lat[k].push_back(ms(t));
                        // Only the update's own result code is examined; the other kinds count as
                        // errors only when the call throws.
                        if (i % 4 == 1 && r.ChildText(QStringLiteral("EjecutarSQLResult")) != QLatin1String("0"))
                            ++errors;
                    }
                } catch (const Exception&) {
                    // An exception ends this client's loop, so it adds one error however many
                    // requests were left, and the request counter then falls below 1000.
                    ++errors;
                }
            });
        for (auto& t : threads) t.join();
        std::vector<double> v;
        for (auto& l : lat) v.insert(v.end(), l.begin(), l.end());
        std::sort(v.begin(), v.end());
        state.SetIterationTime(ms(all) / 1000);
        state.counters["errores"] = errors.load();
        state.counters["peticiones"] = double(v.size());
        state.counters["ms_p50"] = v.empty() ? 0 : v[v.size() / 2];
        // With 1000 latencies the index is 990 in the sorted list. The minimum keeps the index
        // inside the list, and an empty list, when no call returned, reports 0.
        state.counters["ms_p99"] = v.empty() ? 0 : v[std::min(v.size() - 1, size_t(v.size() * 0.99))];
        // A single error marks the benchmark as failed, so its times are not taken for a valid
        // result.
        if (errors.load() != 0) state.SkipWithError("hubo errores");
    }
}
BENCHMARK(BM_ConcurrentClients)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime"); // as vextor-appserver does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
