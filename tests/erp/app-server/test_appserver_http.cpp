// The application server on HTTP: malformed requests, request-size limit, WSDL,
// and a server process killed in the middle of an apply.
#include "erp/app-server/SoapService.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapValue.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace kgtest;

namespace {

// Drives the SOAP service from the client side in two ways. AppServerHttpTest hosts it inside the
// test process and sends it hand-built XML or SoapClient calls; the later tests start the server
// as a separate program, read its address from its output, and then talk to it over HTTPS or kill
// it. A session begins with ProgramLogin, whose response header carries the id, and the kill test
// sends that header back with its later calls. These constants are initialised from top to bottom,
// so kNs must stay above kLoginAction, which is built from it.
const QString kNs = kDefaultServiceNamespace;

// The inner text goes in as raw markup, without escaping, so callers can plant broken or foreign
// XML in the body.
QByteArray envelope(const QString& inner) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>%1</s:Body></s:Envelope>")
        .arg(inner)
        .toUtf8();
}

// The SOAP action of the operation in `body`.
QString actionOf(const SoapNode& body) { return kNs + QStringLiteral("IKWsPxWCF/") + body.LocalName; }
const QString kLoginAction = kNs + QStringLiteral("IKWsPxWCF/ProgramLogin");

// The login values travel as an array without names, so their order matters. Only the password
// varies; the user is always ADMIN.
SoapNode loginBody(const QString& password) {
    SoapNode body(kNs, QStringLiteral("ProgramLogin"));
    body.AddChild(MakeArrayElement(
        kNs, QStringLiteral("pDataIN"),
        VarArrayOf({QStringLiteral("s"), QStringLiteral("ADMIN"), password, QStringLiteral("C"), Variant(1),
                    QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")})));
    return body;
}

} // namespace

class AppServerHttpTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        if (IsSkipped()) return;
        service = std::make_unique<KWsPxWCFService>(*server);
        SoapServerOptions o;
        o.Port = 0;
        // 65,536 bytes. The cases of 100 KiB and 4 MiB below rely on being over this limit, and
        // the other cases on being under it.
        o.MaxRequestSize = 64 * 1024;
        http = std::make_unique<SoapHttpServer>(o);
        service->Install(*http);
        http->Start();
        url = QUrl(http->BaseUrl() + kServicePath);
    }
    void TearDown() override {
        if (http) http->Stop();
    }
    // A valid login over HTTP.
    void ExpectLoginWorks() {
        SoapClient c;
        const SoapNode r = c.Call(url, kNs + QStringLiteral("IKWsPxWCF/ProgramLogin"), loginBody(kTestPassword));
        EXPECT_EQ(r.ChildText(QStringLiteral("ProgramLoginResult")), QStringLiteral("0"));
        // A failed ASSERT leaves only this helper, not the calling test. It guards the index on
        // the next line against an empty list.
        ASSERT_EQ(c.LastResponseHeaders.size(), 1u);
        EXPECT_EQ(c.LastResponseHeaders[0].LocalName, kSessionHeader);
    }

    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    QUrl url;
};

// Resident memory of this process (the server runs in it), in kB.
long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS:   51200 kB" loses its six-character label and the blanks around it,
    // and the part before the next space gives 51200. Where the file or the line does not exist
    // the answer is -1.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

TEST_P(AppServerHttpTest, MalformedRequestsGetAFaultAndTheServerGoesOn) {
    struct Case {
        const char* what;
        QByteArray body;
        int status;
        const char* operation = "ProgramLogin"; // its SOAP action is sent
    };
    // Nine levels of ten: a gigabyte if anything expanded it.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a0 \"aaaaaaaaaa\">";
    // Each pass defines one level as ten references to the level below: a0 is 10 characters, a1 is
    // 100, and a8 would be 1,000,000,000. The document itself stays under 1 KB, so the size limit
    // does not catch it and the refusal has to come from reading the XML.
    for (int i = 1; i < 9; ++i) {
        bomb += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&a" + QByteArray::number(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>&a8;</s:Body></s:Envelope>";
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
        envelope(QStringLiteral("<ProgramLogin xmlns=\"%1\"><pDataIN>&e;</pDataIN></ProgramLogin>").arg(kNs));
    QByteArray deep = envelope(QString()).replace("</s:Body>", "");
    for (int i = 0; i < 20000; ++i) deep += "<a>";
    QByteArray badUtf8 =
        envelope(QStringLiteral("<ProgramLogin xmlns=\"%1\"><pDataIN>@</pDataIN></ProgramLogin>").arg(kNs));
    // The bytes are put in after the envelope has been encoded, because text that passes through
    // QString comes out as valid UTF-8. C3 announces a two-byte character but 28 cannot continue
    // it, and FF and FE never occur in UTF-8.
    badUtf8.replace("@", "\xC3\x28\xFF\xFE");
    // What can be read but not accepted answers 500 with a SOAP fault; what exceeds the size limit
    // answers 413, and no fault is looked for there. Cutting the "truncated" case at 150 bytes
    // leaves 40 bytes after the opening Body tag, so the envelope never closes. "bad integer"
    // names its own operation so that the SOAP action agrees with the body.
    const Case cases[] = {
        {"no XML", "esto no es XML", 500},
        {"not an envelope", "<a/>", 500},
        {"truncated", envelope(QStringLiteral("<ProgramLogin xmlns=\"%1\"><pDataIN>").arg(kNs)).left(150), 500},
        {"entity expansion", bomb, 500},
        {"external entity", external, 500},
        {"deep nesting", deep, 500},
        {"invalid UTF-8", badUtf8, 500},
        {"wrong envelope namespace",
         QStringLiteral(
             "<s:Envelope xmlns:s=\"urn:no-es-soap\"><s:Body><ProgramLogin xmlns=\"%1\"/></s:Body></s:Envelope>")
             .arg(kNs)
             .toUtf8(),
         500},
        {"unknown operation", envelope(QStringLiteral("<Borrar xmlns=\"%1\"/>").arg(kNs)), 500},
        {"operation in another namespace", envelope(QStringLiteral("<ProgramLogin xmlns=\"urn:otro\"/>")), 500},
        {"bad integer",
         envelope(QStringLiteral("<AS_GetRecords xmlns=\"%1\"><ProviderName>DtsPTemporal</ProviderName>"
                                 "<Count>muchos</Count></AS_GetRecords>")
                      .arg(kNs)),
         500, "AS_GetRecords"},
        {"too large", envelope(QString(100 * 1024, QLatin1Char('x'))), 413},
        {"huge text node",
         envelope(QStringLiteral("<ProgramLogin xmlns=\"%1\"><pDataIN><anyType>%2</anyType></pDataIN>"
                                 "</ProgramLogin>")
                      .arg(kNs, QString(4 * 1024 * 1024, QLatin1Char('t')))),
         413},
    };
    SoapHttpClient client;
    // With check false the requests are only sent, without looking at the answers or logging in
    // between. A failed ASSERT inside the lambda ends that run of cases, but the test itself
    // carries on after the call.
    auto runAll = [&](bool check) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const SoapHttpResponse r =
                client.Post(url, kNs + QStringLiteral("IKWsPxWCF/") + QLatin1String(c.operation), c.body);
            if (!check) continue;
            EXPECT_EQ(r.StatusCode, c.status);
            if (c.status == 500) {
                const SoapEnvelope env = ReadEnvelope(r.Body);
                ASSERT_TRUE(env.Fault.has_value());
                EXPECT_FALSE(env.Fault->FaultString.isEmpty());
                EXPECT_FALSE(r.Body.contains("root:")) << "nothing of the external entity comes back";
            }
            // A new login after each bad request shows that this very request did not disable the
            // server.
            ExpectLoginWorks();
        }
    };
    runAll(true);
    // Repeated bad requests leave the memory of the server where it was.
    const long before = residentKb();
    // The baseline is taken after one complete checked run, so memory that a first pass allocates
    // and keeps does not count as growth. Ten rounds of 13 cases send 130 more requests.
    for (int round = 0; round < 10; ++round) runAll(false);
    const long after = residentKb();
    // Two failed readings of -1 would differ by 0 and pass the growth limit, so an unusable
    // baseline has to stop the test here.
    ASSERT_GT(before, 0);
    RecordProperty("kB_crecimiento", int(after - before));
    // Both sides are in kB, which makes the allowance 48 MiB. The test's own HTTP client lives in
    // the same process, so its memory counts as well.
    EXPECT_LT(after - before, 48 * 1024) << before << " kB -> " << after << " kB";
    ExpectLoginWorks();
}

TEST_P(AppServerHttpTest, CallsWithoutASessionAreRefused) {
    SoapClient c;
    SoapNode body(kNs, QStringLiteral("EjecutarSQL"));
    // The statement would empty the table if it ran, which makes the row count at the end of the
    // test a check that it did not.
    body.AddChild(
        MakeArrayElement(kNs, QStringLiteral("pDataIN"), VarArrayOf({QStringLiteral("DELETE FROM GN_LGQIB")})));
    try {
        c.Call(url, actionOf(body), body, {SoapNode(kNs, kSessionHeader, QStringLiteral("inventada"))});
        // Reached only when the call returns normally; the refusal is expected as an exception.
        FAIL() << "sin fallo";
    } catch (const ERemotableException& e) {
        EXPECT_TRUE(e.FaultString.contains(QStringLiteral("ProgramLogin"))) << e.FaultString.toStdString();
    }
    // A wrong password is no SOAP fault: the call returns normally, with result 1, a message in
    // pStError and no session header.
    const SoapNode wrong = c.Call(url, kLoginAction, loginBody(QStringLiteral("mala")));
    EXPECT_EQ(wrong.ChildText(QStringLiteral("ProgramLoginResult")), QStringLiteral("1"));
    EXPECT_EQ(wrong.ChildText(QStringLiteral("pStError")), QStringLiteral("Usuario o clave incorrectos"));
    EXPECT_TRUE(c.LastResponseHeaders.empty());
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM GN_LGQIB")).rows[0][0].toInt(), 10);
}

TEST_P(AppServerHttpTest, WsdlDescribesEveryOperation) {
    const SoapHttpResponse r = SoapHttpClient().Get(QUrl(url.toString() + QStringLiteral("?wsdl")));
    ASSERT_EQ(r.StatusCode, 200);
    QXmlStreamReader x(r.Body);
    QStringList ops;
    // The namespace test leaves out the SOAP binding's own "operation" elements, which share the
    // local name. WSDL lists operations in the port type and again in the binding, and only the
    // first 16 names are kept, so each of the 15 names below must appear among those.
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("operation") &&
            x.namespaceUri() == QLatin1String("http://schemas.xmlsoap.org/wsdl/") && ops.size() < 16)
            ops << x.attributes().value(QStringLiteral("name")).toString();
    }
    // The reader also reports its end when it meets an error, so without this check a damaged
    // document would look like one with missing operations.
    ASSERT_FALSE(x.hasError()) << x.errorString().toStdString();
    for (const char* op :
         {"AS_ApplyUpdates", "AS_GetRecords", "AS_DataRequest", "AS_GetProviderNames", "AS_GetParams", "AS_RowRequest",
          "AS_Execute", "ProgramLogin", "Generic", "BuscarFechaServidor", "ActualizarSalidas",
          "BuscarPathProgramaArreglo", "GenerarRMT", "AsignaEmpresa", "EjecutarSQL"})
        EXPECT_TRUE(ops.contains(QString::fromLatin1(op))) << op;
    EXPECT_TRUE(r.Body.contains("ArrayOfanyType"));
}

INSTANTIATE_TEST_SUITE_P(Backends, AppServerHttpTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

namespace {

// Starts the server program with `args` and answers the address it prints.
QString startServer(QProcess& p, const QStringList& args) {
    p.setProgram(QStringLiteral(KG_APPSERVER_BIN));
    p.setArguments(args);
    // Only standard error is passed through to the test's output; standard output stays readable
    // here, because the address is taken from it.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForStarted()) return QString();
    QByteArray seen;
    // The announcement may arrive in pieces, so the output is gathered and searched again after
    // each read. The 30 seconds apply to each wait, not to the whole start. A timeout or a server
    // that exits early ends the loop, and the caller gets an empty string.
    while (p.waitForReadyRead(30000)) {
        seen += p.readAll();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("escuchando en (\\S+)")).match(QString::fromUtf8(seen));
        if (m.hasMatch()) return m.captured(1);
    }
    return QString();
}

} // namespace

TEST(AppServerProcess, ServesHttpsWithCertificateAndKey) {
    if (!SoapHttpServer::TlsSupported()) GTEST_SKIP() << "libmicrohttpd sin TLS";
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
    QProcess ssl;
    ssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                          QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                          QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                          QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0) GTEST_SKIP() << "openssl no disponible";

    // Declared after dir, so on every way out the process object is destroyed before the directory
    // with its database and keys is removed.
    QProcess p;
    const QString base = startServer(p, {QStringLiteral("--database"), dir.filePath(QStringLiteral("tls.db")),
                                         QStringLiteral("--demo-data"), QStringLiteral("--demo-password"),
                                         kTestPassword, QStringLiteral("--port"), QStringLiteral("0"),
                                         QStringLiteral("--cert"), cert, QStringLiteral("--key"), key});
    ASSERT_TRUE(base.startsWith(QLatin1String("https://127.0.0.1:"))) << base.toStdString();
    SoapClient c;
    // A self-signed certificate is its own issuer, so the same file serves as the authority to
    // check it against.
    c.Http.CaFile = cert;
    const SoapNode r = c.Call(QUrl(base), kLoginAction, loginBody(kTestPassword));
    EXPECT_EQ(r.ChildText(QStringLiteral("ProgramLoginResult")), QStringLiteral("0"));
    // Without trusting the certificate the call fails.
    SoapClient untrusting;
    EXPECT_THROW(untrusting.Call(QUrl(base), kLoginAction, loginBody(kTestPassword)), ESOAPHTTPException);
    // On Unix this sends SIGTERM. Exit code 0 then means that the server caught the signal and
    // shut down in order.
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
}

// A server process killed while it applies a large delta leaves the database
// before that apply, on each backend. The server pauses halfway through the apply
// (KG_TEST_APPLY_PAUSE) and says how many rows its open transaction holds; the kill
// lands there.
class KilledServerTest : public testing::TestWithParam<Backend> {};

TEST_P(KilledServerTest, KilledDuringAnApplyLeavesNoHalfApply) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kill.db"));
    QString database = file, schema;
    QStringList args;
    if (GetParam() == Backend::PostgreSQL) {
        if (PgServingUrl().isEmpty()) GTEST_SKIP() << "KG_TEST_PG_URL no está definida";
        // Each run on PostgreSQL works in a newly named schema, which DropSchema removes below. On
        // SQLite the schema stays empty and the temporary directory holds everything.
        schema = NewSchemaName("kgk_");
        database = WithSchema(PgServingUrl(), schema);
        if (PgOwnerUrl() != PgServingUrl()) args << QStringLiteral("--owner-url") << WithSchema(PgOwnerUrl(), schema);
    }
    constexpr int kRows = 60000;
    constexpr int kPauseRow = kRows / 2;
    const QString paused = dir.filePath(QStringLiteral("paused"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The value has the form 30000:GN_LOGBO:<path>: the row to pause at, the table, and the file
    // whose appearance tells this test that the pause has been reached.
    env.insert(QStringLiteral("KG_TEST_APPLY_PAUSE"), QStringLiteral("%1:GN_LOGBO:%2").arg(kPauseRow).arg(paused));
    QProcess p;
    p.setProcessEnvironment(env);
    // The request limit is raised because the delta is large: 60,000 rows of 300 characters are
    // 18,000,000 characters before any packet or XML encoding.
    const QString base = startServer(
        p, args + QStringList{QStringLiteral("--database"), database, QStringLiteral("--demo-data"),
                              QStringLiteral("--demo-password"), kTestPassword, QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--max-request-size"), QStringLiteral("200000000")});
    ASSERT_FALSE(base.isEmpty());
    // A connection of the test's own, opened once the server has announced itself. Counting
    // through it does not depend on the server that is about to be killed.
    Database db(DbConfig::Parse(schema.isEmpty() ? database : WithSchema(PgOwnerUrl(), schema)));
    struct DropSchema {
        Database& db;
        QString schema;
        // Runs on every exit, including a failed ASSERT. It is declared after db, so the
        // connection is still open at this point. An exception leaving a destructor would end the
        // whole test program, so a failed drop is swallowed.
        ~DropSchema() {
            if (schema.isEmpty()) return;
            try {
                db.ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
            } catch (...) {}
        }
    } dropSchema{db, schema};
    auto count = [&] {
        return db.Select(QStringLiteral("SELECT COUNT(*) AS N FROM GN_LOGBO"), {}).rows.at(0)[0].toInt();
    };
    // The final check expects 0 rows, which proves something only if the table was empty before
    // the apply.
    ASSERT_EQ(count(), 0);

    SoapClient c;
    c.Http.ReceiveTimeoutMs = 120000;
    const QUrl url(base);
    c.Call(url, kLoginAction, loginBody(kTestPassword));
    ASSERT_EQ(c.LastResponseHeaders.size(), 1u);
    const std::vector<SoapNode> session{SoapNode(kNs, kSessionHeader, c.LastResponseHeaders[0].Text)};
    // The apply request further down names a provider but no table. This SELECT, sent first in the
    // same session, is the request that names GN_LOGBO; its condition is false for every row, so
    // it fetches no data.
    SoapNode open(kNs, QStringLiteral("AS_GetRecords"));
    open.AddChild(kNs, QStringLiteral("ProviderName"), QStringLiteral("DtsPTemporal"));
    open.AddChild(kNs, QStringLiteral("Count"), QStringLiteral("-1"));
    open.AddChild(kNs, QStringLiteral("CommandText"),
                  QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,LOG_REGI FROM GN_LOGBO WHERE 1 = 0"));
    c.Call(url, actionOf(open), open, session);

    DataPacketWriter w(TPacketKind::Delta);
    w.AddField(QStringLiteral("LOG_TIPO"), ftString, 1);
    w.AddField(QStringLiteral("LOG_USUA"), ftString, 8);
    w.AddField(QStringLiteral("LOG_REGI"), ftMemo);
    const QString text(300, QLatin1Char('r'));
    // The values follow the order of the AddField calls, and 'E' and 'ADMIN' fit the declared
    // widths of 1 and 8.
    for (int i = 0; i < kRows; ++i)
        w.AppendDelta(ukInsert, {}, {QStringLiteral("E"), QStringLiteral("ADMIN"), text}, {});
    SoapNode apply(kNs, QStringLiteral("AS_ApplyUpdates"));
    apply.AddChild(kNs, QStringLiteral("ProviderName"), QStringLiteral("DtsPTemporal"));
    apply.AddChild(*MakeValueElement(kNs, QStringLiteral("Delta"), PacketToVariant(w.Finish())));
    apply.AddChild(kNs, QStringLiteral("MaxErrors"), QStringLiteral("-1"));

    std::atomic<bool> answered{false};
    // Call blocks until the server answers, so it runs in a thread of its own while this one waits
    // for the pause and kills the server. The lost connection is expected to throw; an exception
    // that left the thread function would end the program.
    std::thread sender([&] {
        SoapClient c2;
        c2.Http.ReceiveTimeoutMs = 120000;
        try {
            c2.Call(url, actionOf(apply), apply, session);
            answered = true;
        } catch (const Exception&) {}
    });
    QElapsedTimer t;
    t.start();
    // The wait is limited to two minutes, so the loop may also end without the marker file. That
    // is checked only after the join: an ASSERT returning earlier would destroy a thread that can
    // still be joined, which terminates the program.
    while (!QFileInfo::exists(paused) && t.elapsed() < 120000 && p.state() == QProcess::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // On SQLite the open transaction has spilled pages into the write-ahead log.
    const qint64 walBytes = QFileInfo(file + QStringLiteral("-wal")).size();
    QFile pausedFile(paused);
    // The marker file holds the number of rows in the open transaction. It is -1 when the file
    // cannot be opened, which the checks below reject.
    const int seenBeforeKill = pausedFile.open(QIODevice::ReadOnly) ? pausedFile.readAll().toInt() : -1;
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    // The kill breaks the connection, which releases the blocked call. After the join, the sender
    // no longer uses the locals it captured by reference.
    sender.join();
    RecordProperty("filas_antes_de_la_caida", seenBeforeKill);
    ASSERT_TRUE(QFileInfo::exists(paused)) << "el servidor no llegó a la fila " << kPauseRow;
    EXPECT_GT(seenBeforeKill, 0);
    EXPECT_LT(seenBeforeKill, kRows);
    EXPECT_EQ(seenBeforeKill, kPauseRow);
    if (GetParam() == Backend::SQLite) {
        // More than 1 MiB in the log shows that the interrupted transaction had really reached the
        // disk, so the restart has something to discard. The size was taken before the kill.
        EXPECT_GT(walBytes, 1024 * 1024);
    }
    EXPECT_FALSE(answered) << "un apply interrumpido no puede responder";

    // Restarted on the same database, the server shows none of the killed apply.
    QProcess again;
    // Started without --demo-data, on the data that the killed server left behind.
    ASSERT_FALSE(
        startServer(again, {QStringLiteral("--database"), database, QStringLiteral("--port"), QStringLiteral("0")})
            .isEmpty());
    int n = -1;
    // At most 100 passes with 100 ms between them, about ten seconds. On PostgreSQL a 0 alone
    // could mean that the rows belong to a transaction still open, which other sessions cannot
    // see, so the loop goes on until no other backend holds a transaction id. The query covers the
    // whole database, so another writer there prolongs the wait too. SQLite leaves on the first
    // pass.
    for (int attempt = 0; attempt < 100; ++attempt) {
        n = count();
        // PostgreSQL ends the dead client's transaction once it sees the socket close.
        if (GetParam() == Backend::SQLite ||
            db.Select(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                     "AND pid <> pg_backend_pid() AND backend_xid IS NOT NULL"),
                      {})
                    .rows.at(0)[0]
                    .toInt() == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    again.terminate();
    again.waitForFinished(30000);
    RecordProperty("filas_tras_reiniciar", n);
    EXPECT_EQ(n, 0) << "el apply no llegó a confirmarse";
}

INSTANTIATE_TEST_SUITE_P(Backends, KilledServerTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);
