// The application server under load, in-process on 127.0.0.1 and on each
// backend: a crowd of logins on their own bounded pool, results too large to
// send, and fetches whose clients go away. The crowd comes from other loopback
// addresses; the legitimate client from 127.0.0.1 measures its worst latency.
#include "erp/app-server/SoapService.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapValue.h"
#include "tests/erp/app-server/AppServerFixture.h"
#include "tests/platform/soap/RawHttp.h"

#include <atomic>
#include <thread>

using namespace kgtest;
using rawhttp::NowMs;

namespace {

const QString kNs = kDefaultServiceNamespace;
const QString kAction = kNs + QStringLiteral("IKWsPxWCF/");
constexpr int kFirstRmt = 900000;

SoapNode loginBody(const QString& password) {
    SoapNode body(kNs, QStringLiteral("ProgramLogin"));
    body.AddChild(MakeArrayElement(
        kNs, QStringLiteral("pDataIN"),
        VarArrayOf({QStringLiteral("s"), QStringLiteral("ADMIN"), password, QStringLiteral("C"), Variant(1),
                    QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")})));
    return body;
}

SoapNode fetchAll() {
    SoapNode b(kNs, QStringLiteral("AS_GetRecords"));
    b.AddChild(kNs, QStringLiteral("ProviderName"), QStringLiteral("DtsPTemporal"));
    b.AddChild(kNs, QStringLiteral("Count"), QStringLiteral("-1"));
    b.AddChild(kNs, QStringLiteral("CommandText"),
               QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1 AND RMT_LOGE >= %1").arg(kFirstRmt));
    return b;
}

} // namespace

class AppServerLimitsTest : public AppServerTest {
protected:
    void TearDown() override { StopHttp(); }

    // The server as the program sets it up: logins on two workers of their own.
    void StartHttp(const ServerSettings& settings) {
        StopHttp();
        server = std::make_unique<AppServer>(db(), settings);
        server->CallAbandoned = [this] {
            const bool gone = SoapHttpServer::CurrentCallAbandoned();
            if (gone) ++abandonedSeen;
            return gone;
        };
        service = std::make_unique<KWsPxWCFService>(*server);
        SoapServerOptions o;
        o.ThreadPoolSize = 2;
        SoapOperationClass login;
        login.Name = QStringLiteral("login");
        login.Operations = {QStringLiteral("ProgramLogin")};
        login.Workers = 2;
        login.QueueLimit = 32;
        login.MaxWaitMs = 3000;
        o.OperationClasses.push_back(login);
        http = std::make_unique<SoapHttpServer>(o);
        service->Install(*http);
        http->Start();
        url = QUrl(http->BaseUrl() + kServicePath);
    }
    void StopHttp() {
        if (http) http->Stop();
        http.reset();
    }
    // Log rows of company 1 from kFirstRmt on, made by the database itself.
    void SeedLog(int rows) {
        db().Execute(
            QStringLiteral(
                "INSERT INTO GN_LGQIB (ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,RMT_LOGE,SID_RESP,"
                "COD_RESP,MEN_RESP,IDF_QUIB,COD_DEPA,COD_SEDC,COD_SUDC,COD_DOCU,COD_USUA,NOM_FILE,FEC_TRAN,"
                "COD_EMPL,COD_RETO) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "SELECT 'INTEGRA', :H, 'A', 0, 'b0000000-0000-4000-8000-000000000000', 1, %2 + i, 1, 200, "
                "'Documento recibido por el sistema documental', 'Q-1', 10, 100, 1, 1, 'DIGITA', "
                "'contrato-de-trabajo.pdf', :H, 1001, 0 FROM n")
                .arg(rows)
                .arg(kFirstRmt - 1),
            [](const QString&) { return Variant::FromDateTime(EncodeDate(2026, 1, 1)); });
    }
    bool Login() {
        SoapClient c;
        c.Http.ReceiveTimeoutMs = 10000;
        return c.Call(url, kAction + QStringLiteral("ProgramLogin"), loginBody(kTestPassword))
                   .ChildText(QStringLiteral("ProgramLoginResult")) == QLatin1String("0");
    }
    // A session for the data calls of the legitimate client.
    std::vector<SoapNode> Session() {
        SoapClient c;
        c.Call(url, kAction + QStringLiteral("ProgramLogin"), loginBody(kTestPassword));
        return {SoapNode(kNs, kSessionHeader, c.LastResponseHeaders.at(0).Text)};
    }
    bool DataCall(const std::vector<SoapNode>& session) {
        SoapClient c;
        c.Http.ReceiveTimeoutMs = 10000;
        SoapNode b(kNs, QStringLiteral("BuscarFechaServidor"));
        return !c.Call(url, kAction + QStringLiteral("BuscarFechaServidor"), b, session)
                    .ChildText(QStringLiteral("BuscarFechaServidorResult"))
                    .isEmpty();
    }

    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    QUrl url;
    std::atomic<int> abandonedSeen{0};
};

// 500 clients log in at once, from ten addresses: none waits more than a few
// seconds, those beyond the login pool's queue are told at once that the
// server is busy, and data calls are answered meanwhile.
TEST_P(AppServerLimitsTest, ACrowdOfLoginsIsAnsweredOrToldBusyQuickly) {
    // A descriptor for each client and one for each of its server connections.
    if (rawhttp::RaiseFileLimit(4096) < rlim_t(1200)) GTEST_SKIP() << "open-file limit under 1,200";
    StartHttp(ServerSettings{});
    const std::vector<SoapNode> session = Session();
    const QByteArray request =
        rawhttp::Post(kServicePath.toLatin1(), (kAction + QStringLiteral("ProgramLogin")).toUtf8(),
                      WriteEnvelope({}, loginBody(kTestPassword)));
    std::vector<rawhttp::Request> crowd;
    for (int i = 0; i < 500; ++i) crowd.push_back({rawhttp::LoopbackSource(i % 10), request});
    rawhttp::LegitimateClient legit([&] { return DataCall(session); });
    const std::vector<rawhttp::Result> results = rawhttp::RunBatch(http->Port(), crowd, 60000);
    legit.Stop();
    int ok = 0, busy = 0;
    qint64 slowest = 0;
    for (const rawhttp::Result& r : results) {
        slowest = std::max(slowest, r.ms);
        if (r.status == 200) {
            EXPECT_TRUE(r.body.contains("<ProgramLoginResult>0</ProgramLoginResult>")) << r.body.toStdString();
            ++ok;
        } else {
            EXPECT_EQ(r.status, 503);
            EXPECT_TRUE(r.body.contains("Servidor ocupado: intente de nuevo")) << r.body.left(300).toStdString();
            ++busy;
        }
    }
    RecordProperty("inicios_aceptados", ok);
    RecordProperty("respuestas_ocupado", busy);
    RecordProperty("ms_respuesta_mas_lenta", int(slowest));
    RecordProperty("ms_peor_latencia_de_datos", int(legit.WorstMs()));
    EXPECT_EQ(ok + busy, 500) << "every client got an answer";
    EXPECT_GE(ok, 34) << "two running and thirty-two waiting";
    EXPECT_LT(slowest, rawhttp::BoundMs(5000));
    EXPECT_EQ(legit.Failures(), 0);
    EXPECT_LT(legit.WorstMs(), rawhttp::BoundMs(1000));
    EXPECT_TRUE(Login());
}

// Eight clients ask for a result over the server's limit at once: each is told
// to narrow the query, and logins are answered throughout and afterwards.
TEST_P(AppServerLimitsTest, ResultsOverTheLimitAreRefusedAndLoginsGoOn) {
    SeedLog(12000);
    struct Case {
        const char* what;
        int maxRows;
        qint64 maxBytes;
        const char* fault;
    };
    const Case cases[] = {
        {"rows", 10000, 0, "La consulta devuelve más de 10000 filas: acote la consulta con un filtro"},
        {"bytes", 0, 1024 * 1024, "La consulta devuelve más de 1 MB: acote la consulta con un filtro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerSettings s;
        s.maxResultRows = c.maxRows;
        s.maxResultBytes = c.maxBytes;
        StartHttp(s);
        const std::vector<SoapNode> session = Session();
        rawhttp::LegitimateClient legit([this] { return Login(); });
        std::atomic<int> refused{0};
        std::vector<std::thread> fetchers;
        for (int i = 0; i < 8; ++i)
            fetchers.emplace_back([&] {
                SoapClient f;
                try {
                    f.Call(url, kAction + QStringLiteral("AS_GetRecords"), fetchAll(), session);
                } catch (const ESOAPFault& e) {
                    if (e.FaultString == QString::fromUtf8(c.fault))
                        ++refused;
                    else
                        ADD_FAILURE() << e.FaultString.toStdString();
                }
            });
        for (auto& t : fetchers) t.join();
        legit.Stop();
        RecordProperty(std::string("ms_peor_inicio_de_sesion_") + c.what, int(legit.WorstMs()));
        EXPECT_EQ(refused.load(), 8);
        EXPECT_EQ(legit.Failures(), 0);
        EXPECT_LT(legit.WorstMs(), rawhttp::BoundMs(1000));
        EXPECT_TRUE(Login());
    }
    // Under the limits the same query is served.
    ServerSettings roomy;
    StartHttp(roomy);
    SoapClient f;
    const SoapNode r = f.Call(url, kAction + QStringLiteral("AS_GetRecords"), fetchAll(), Session());
    EXPECT_EQ(r.ChildText(QStringLiteral("RecsOut")), QStringLiteral("12000"));
}

// Clients that give up on a long fetch: the running ones stop producing rows,
// the waiting ones never start, and the data workers are free again at once.
TEST_P(AppServerLimitsTest, AFetchWhoseClientLeftIsGivenUp) {
    SeedLog(150000);
    StartHttp(ServerSettings{});
    const std::vector<SoapNode> session = Session();
    std::vector<std::thread> quitters;
    for (int i = 0; i < 6; ++i)
        quitters.emplace_back([&] {
            SoapClient f;
            f.Http.ConnectTimeoutMs = 100;
            f.Http.SendTimeoutMs = 100;
            f.Http.ReceiveTimeoutMs = 100;
            EXPECT_THROW(f.Call(url, kAction + QStringLiteral("AS_GetRecords"), fetchAll(), session),
                         ESOAPHTTPException);
        });
    for (auto& t : quitters) t.join();
    const qint64 left = NowMs();
    EXPECT_TRUE(DataCall(session));
    const qint64 answered = NowMs() - left;
    RecordProperty("ms_llamada_tras_abandonar", int(answered));
    RecordProperty("consultas_abandonadas", abandonedSeen.load());
    EXPECT_LT(answered, rawhttp::BoundMs(1000));
    // Who notices first varies: the row writer (counted here) or the database layer,
    // whose progress handler stops the statement of a caller that went away (its own
    // test shows that); either way the workers are free again, as asserted above.
}

INSTANTIATE_TEST_SUITE_P(Backends, AppServerLimitsTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);
