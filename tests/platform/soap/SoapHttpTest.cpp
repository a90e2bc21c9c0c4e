// Client and server over real HTTP on 127.0.0.1: round trips, HTTP errors,
// time-outs, unreachable hosts, gzip, MTOM, size limits and malformed requests.
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapServer.h"
#include "tests/support/SoapTestSupport.h"
#include "platform/soap/SoapValue.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kNs = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kAction = QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/%1");

class SoapHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoapServerOptions o;
        o.CompressLoopback = true;
        StartWith(o);
    }
    void StartWith(SoapServerOptions o) {
        if (server) server->Stop();
        o.MaxRequestSize = 256 * 1024;
        o.ThreadPoolSize = 4;
        server = std::make_unique<SoapHttpServer>(o);
        SoapOperationDispatcher ops;
        ops.Add(QStringLiteral("Echo"), [this](const SoapRequest& r) {
            {
                std::lock_guard lock(mutex);
                lastRequest = r.RawBody;
                lastAction = r.SoapAction;
                lastPeer = r.PeerAddress;
            }
            SoapNode resp(kNs, QStringLiteral("EchoResponse"));
            resp.AddChild(kNs, QStringLiteral("EchoResult"), r.Body.ChildText(QStringLiteral("Text")));
            if (const SoapNode* h = r.Header(QStringLiteral("EMPRESA")))
                resp.AddChild(kNs, QStringLiteral("Empresa"), h->Text);
            return SoapResponse::Of(resp);
        });
        ops.Add(QStringLiteral("Fail"), [](const SoapRequest&) -> SoapResponse {
            throw EDatabaseError(QStringLiteral("No existe la tabla GN_ADJUN"));
        });
        ops.Add(QStringLiteral("Refuse"), [](const SoapRequest&) -> SoapResponse {
            throw ESOAPFault(QStringLiteral("soap:Client"), QStringLiteral("Clave no válida"),
                             QStringLiteral("urn:actor"));
        });
        ops.Add(QStringLiteral("Raw500"), [](const SoapRequest&) {
            SoapResponse r;
            r.StatusCode = 500;
            r.RawContentType = "text/html";
            r.RawBody = "<html><body>Runtime Error</body></html>";
            return r;
        });
        ops.Add(QStringLiteral("Big"), [](const SoapRequest&) {
            SoapNode resp(kNs, QStringLiteral("BigResponse"));
            resp.AddChild(kNs, QStringLiteral("BigResult"), QString(200000, QLatin1Char('x')));
            return SoapResponse::Of(resp);
        });
        ops.Add(QStringLiteral("File"), [](const SoapRequest& r) {
            SoapNode resp(kNs, QStringLiteral("FileResponse"));
            resp.AddChild(kNs, QStringLiteral("FileResult")).SetBinary(r.Body.Child(QStringLiteral("Data"))->AsBytes());
            SoapResponse out = SoapResponse::Of(resp);
            out.Mtom = r.Body.ChildText(QStringLiteral("Mtom")) == QLatin1String("1");
            return out;
        });
        ops.Add(QStringLiteral("Slow"), [this](const SoapRequest&) {
            release.get_future().wait(); // held until the client has given up
            return SoapResponse::Of(SoapNode(kNs, QStringLiteral("SlowResponse")));
        });
        server->Route(QStringLiteral("/SMTOMServiceManager.svc"), ops);
        server->SetWsdl(QStringLiteral("/SMTOMServiceManager.svc"),
                        "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\"/>");
        server->Start();
        url = QUrl(server->BaseUrl() + QStringLiteral("/SMTOMServiceManager.svc"));
    }
    void TearDown() override {
        if (!released) release.set_value();
        server->Stop();
    }

    SoapNode call(SoapClient& client, const QString& op, const QString& text = QString(),
                  const std::vector<SoapNode>& headers = {}) {
        SoapNode body(kNs, op);
        if (!text.isNull()) body.AddChild(kNs, QStringLiteral("Text"), text);
        return client.Call(url, kAction.arg(op), body, headers);
    }

    std::unique_ptr<SoapHttpServer> server;
    QUrl url;
    std::mutex mutex;
    QByteArray lastRequest;
    QString lastAction;
    QString lastPeer;
    std::promise<void> release;
    bool released = false;
};

TEST_F(SoapHttpTest, RoundTripCarriesActionHeadersAndBody) {
    SoapClient client;
    SoapNode h(kNs, QStringLiteral("EMPRESA"), QStringLiteral("3"));
    h.DeclareDefaultNamespace = true;
    const SoapNode r = call(client, QStringLiteral("Echo"), QStringLiteral("hola ñ"), {h});
    EXPECT_EQ(r.LocalName, QStringLiteral("EchoResponse"));
    EXPECT_EQ(r.ChildText(QStringLiteral("EchoResult")), QStringLiteral("hola ñ"));
    EXPECT_EQ(r.ChildText(QStringLiteral("Empresa")), QStringLiteral("3"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(lastAction, QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/Echo"));
    EXPECT_EQ(lastPeer, QStringLiteral("127.0.0.1"));
    EXPECT_XML_EQ(R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">
        <soap:Header><EMPRESA xmlns="Corvanta.MTOM.Documentation">3</EMPRESA></soap:Header>
        <soap:Body><Echo xmlns="Corvanta.MTOM.Documentation"><Text>hola ñ</Text></Echo></soap:Body>
      </soap:Envelope>)",
                  lastRequest);
}

TEST_F(SoapHttpTest, ServerFaultsBecomeESOAPFault) {
    SoapClient client;
    try {
        call(client, QStringLiteral("Fail"));
        FAIL();
    } catch (const ESOAPFault& e) {
        EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Server"));
        EXPECT_EQ(e.Message, QStringLiteral("No existe la tabla GN_ADJUN"));
        EXPECT_TRUE(e.InheritsFrom(QStringLiteral("ERemotableException")));
    }
    try {
        call(client, QStringLiteral("Refuse"));
        FAIL();
    } catch (const ESOAPFault& e) {
        EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Client"));
        EXPECT_EQ(e.FaultString, QStringLiteral("Clave no válida"));
        EXPECT_EQ(e.FaultActor, QStringLiteral("urn:actor"));
    }
    try {
        call(client, QStringLiteral("NoSuchOperation"));
        FAIL();
    } catch (const ESOAPFault& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Operación desconocida: NoSuchOperation"));
    }
}

TEST_F(SoapHttpTest, HttpErrorsBecomeESOAPHTTPException) {
    struct Case {
        const char* name;
        QUrl url;
        QString op;
        int status;
    };
    const Case cases[] = {
        {"notFound", QUrl(server->BaseUrl() + QStringLiteral("/Otro.svc")), QStringLiteral("Echo"), 404},
        {"status500WithoutFault", url, QStringLiteral("Raw500"), 500},
    };
    SoapClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            client.Call(c.url, QStringLiteral("x"), SoapNode(kNs, c.op));
            ADD_FAILURE();
        } catch (const ESOAPHTTPException& e) {
            EXPECT_EQ(e.StatusCode, c.status);
            EXPECT_TRUE(e.Message.contains(QStringLiteral("error HTTP %1").arg(c.status))) << e.Message.toStdString();
        }
    }
}

TEST_F(SoapHttpTest, TimeOutIsReportedAndTheServerStaysUsable) {
    SoapClient client;
    client.Http.ConnectTimeoutMs = 300;
    client.Http.SendTimeoutMs = 100;
    client.Http.ReceiveTimeoutMs = 300;
    try {
        call(client, QStringLiteral("Slow"));
        FAIL();
    } catch (const ESOAPHTTPException& e) {
        EXPECT_TRUE(e.TimedOut);
        EXPECT_EQ(e.StatusCode, 0);
        EXPECT_TRUE(e.Message.contains(url.toString())) << e.Message.toStdString();
    }
    release.set_value();
    released = true;
    SoapClient other;
    EXPECT_EQ(call(other, QStringLiteral("Echo"), QStringLiteral("ok")).ChildText(QStringLiteral("EchoResult")),
              QStringLiteral("ok"));
}

TEST_F(SoapHttpTest, UnreachableHostGivesSpanishMessage) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    SoapClient client;
    const QUrl dead(QStringLiteral("http://127.0.0.1:%1/SMTOMServiceManager.svc").arg(port));
    try {
        client.Call(dead, QStringLiteral("x"), SoapNode(kNs, QStringLiteral("IsServiceOnline")));
        FAIL();
    } catch (const ESOAPHTTPException& e) {
        EXPECT_TRUE(e.Message.startsWith(
            QStringLiteral("No se pudo conectar con el servicio http://127.0.0.1:%1/SMTOMServiceManager.svc: ")
                .arg(port)))
            << e.Message.toStdString();
        EXPECT_FALSE(e.TimedOut);
    }
}

TEST_F(SoapHttpTest, GzipOnlyWhenTheClientAsksTheAnswerIsLargeAndTheServerAllowsIt) {
    struct Case {
        const char* what;
        bool compress, loopback, clientAsks;
        const char* op;
        bool gzipped;
    };
    const Case cases[] = {
        {"a large answer to a client that asks", true, true, true, "Big", true},
        {"a small answer", true, true, true, "Echo", false},
        {"a client that does not ask", true, true, false, "Big", false},
        {"a client on this machine, by default", true, false, true, "Big", false},
        {"compression off", false, true, true, "Big", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoapServerOptions o;
        o.CompressResponses = c.compress;
        o.CompressLoopback = c.loopback;
        StartWith(o);
        SoapClient client;
        client.Http.AcceptCompression = c.clientAsks;
        const SoapHttpResponse r = client.Http.Post(url, kAction.arg(QString::fromLatin1(c.op)),
                                                    WriteEnvelope({}, SoapNode(kNs, QString::fromLatin1(c.op))));
        EXPECT_EQ(r.Headers.value("content-encoding"), c.gzipped ? QByteArray("gzip") : QByteArray());
        // Decoded either way.
        const SoapNode answer = call(client, QString::fromLatin1(c.op));
        if (qstrcmp(c.op, "Big") == 0) {
            EXPECT_EQ(answer.ChildText(QStringLiteral("BigResult")).size(), 200000);
        }
    }
}

TEST_F(SoapHttpTest, ResponseSizeIsBounded) {
    SoapClient client;
    client.Http.MaxResponseSize = 10000;
    try {
        call(client, QStringLiteral("Big"));
        FAIL();
    } catch (const ESOAPHTTPException& e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("tamaño máximo"))) << e.Message.toStdString();
    }
}

TEST_F(SoapHttpTest, BytesComeBackTheSameInlineAndAsMtom) {
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i) bytes.append(char((i * 31) & 0xFF));
    for (const char* mtom : {"0", "1"}) {
        SCOPED_TRACE(mtom);
        SoapClient client;
        SoapNode body(kNs, QStringLiteral("File"));
        body.AddChild(kNs, QStringLiteral("Data")).SetBinary(bytes);
        body.AddChild(kNs, QStringLiteral("Mtom"), QString::fromLatin1(mtom));
        const SoapNode r = client.Call(url, kAction.arg(QStringLiteral("File")), body);
        EXPECT_EQ(r.Child(QStringLiteral("FileResult"))->AsBytes(), bytes);
        EXPECT_EQ(client.LastResponseContentType.startsWith("multipart/related"), mtom[0] == '1');
    }
}

TEST_F(SoapHttpTest, WsdlIsServedOnGet) {
    SoapHttpClient http;
    const SoapHttpResponse r = http.Get(QUrl(url.toString() + QStringLiteral("?wsdl")));
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_TRUE(r.Body.contains("definitions"));
    EXPECT_EQ(http.Get(url).StatusCode, 404);
}

TEST_F(SoapHttpTest, MalformedRequestsGetAFaultOr413AndTheNextRequestWorks) {
    const QByteArray env = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Echo "
                           "xmlns=\"Corvanta.MTOM.Documentation\"><Text>";
    const QByteArray end = "</Text></Echo></soap:Body></soap:Envelope>";
    QByteArray deep = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
        int status;
        const char* faultContains;
    };
    const Case cases[] = {
        {"billionLaughs", "text/xml",
         "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>" +
             env + "&d;&d;&d;" + end,
         500, "DTD"},
        {"externalEntity", "text/xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + env + "&e;" + end,
         500, "DTD"},
        {"deepNesting", "text/xml", deep, 500, "profundidad"},
        {"hugeTextOverBodyLimit", "text/xml", env + QByteArray(300 * 1024, 'A') + end, 413, nullptr},
        {"truncated", "text/xml", env + "abc", 500, "incompleto"},
        {"invalidUtf8", "text/xml", env + "\xFF\xFE\xFD" + end, 500, "UTF-8"},
        {"wrongNamespace", "text/xml", "<s:Envelope xmlns:s=\"urn:not-soap\"><s:Body/></s:Envelope>", 500,
         "espacio de nombres"},
        {"notXml", "text/xml", "hola", 500, "Envelope SOAP no válido"},
        {"brokenMultipart", "multipart/related; boundary=zz", "--zz\r\nsin cabeceras", 500, "MIME"},
    };
    SoapHttpClient http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SoapHttpResponse r = http.Post(url, QStringLiteral("x"), c.body, c.contentType);
        EXPECT_EQ(r.StatusCode, c.status);
        if (c.faultContains) {
            const SoapEnvelope fault = ReadEnvelope(r.Body);
            ASSERT_TRUE(fault.Fault);
            EXPECT_EQ(fault.Fault->FaultCode, QStringLiteral("soap:Client"));
            EXPECT_TRUE(fault.Fault->FaultString.contains(QString::fromUtf8(c.faultContains)))
                << fault.Fault->FaultString.toStdString();
        }
        SoapClient client;
        EXPECT_EQ(call(client, QStringLiteral("Echo"), QStringLiteral("sigue")).ChildText(QStringLiteral("EchoResult")),
                  QStringLiteral("sigue"));
    }
}

TEST_F(SoapHttpTest, OversizedBodyThroughTheClientIs413) {
    SoapClient client;
    try {
        call(client, QStringLiteral("Echo"), QString(400 * 1024, QLatin1Char('z')));
        FAIL();
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(e.StatusCode, 413);
    }
}

TEST_F(SoapHttpTest, HugeDeclaredLengthIsRefusedBeforeAnyBodyArrives) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("POST /SMTOMServiceManager.svc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                 "Content-Length: 999999999999\r\n\r\n<soap:Envelope");
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000)) answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.toStdString();
    SoapClient client;
    EXPECT_EQ(call(client, QStringLiteral("Echo"), QStringLiteral("sigue")).ChildText(QStringLiteral("EchoResult")),
              QStringLiteral("sigue"));
}

TEST_F(SoapHttpTest, ConcurrentClients) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            SoapClient client;
            for (int i = 0; i < 25; ++i) {
                const QString text = QStringLiteral("%1-%2").arg(t).arg(i);
                try {
                    if (call(client, QStringLiteral("Echo"), text).ChildText(QStringLiteral("EchoResult")) == text)
                        ++ok;
                } catch (const Exception&) {}
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 200);
}

TEST(SoapHttpServerLifecycle, StartStopAndPortInUse) {
    SoapHttpServer a;
    a.Route(QStringLiteral("/x"), [](const SoapRequest&) { return SoapResponse(); });
    a.Start();
    EXPECT_TRUE(a.IsRunning());
    EXPECT_NE(a.Port(), 0);
    SoapServerOptions o;
    o.Port = a.Port();
    SoapHttpServer b(o);
    EXPECT_THROW(b.Start(), Exception);
    a.Stop();
    EXPECT_FALSE(a.IsRunning());
    a.Stop(); // twice is fine
}

TEST(SoapHttpTls, CertificateIsVerified) {
    if (!SoapHttpServer::TlsSupported()) GTEST_SKIP() << "libmicrohttpd without TLS";
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) GTEST_SKIP() << "openssl not installed";
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
    QProcess gen;
    gen.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                        QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    SoapServerOptions o;
    o.CertFile = cert;
    o.KeyFile = key;
    SoapHttpServer server(o);
    server.Route(QStringLiteral("/svc"), [](const SoapRequest& r) {
        return SoapResponse::Of(SoapNode(kNs, r.Operation + QStringLiteral("Response")));
    });
    server.Start();
    const QUrl url(server.BaseUrl() + QStringLiteral("/svc"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));

    SoapClient trusted;
    trusted.Http.CaFile = cert;
    EXPECT_EQ(trusted.Call(url, QStringLiteral("a"), SoapNode(kNs, QStringLiteral("IsServiceOnline"))).LocalName,
              QStringLiteral("IsServiceOnlineResponse"));
    SoapClient untrusted; // system store: the self-signed certificate is refused
    try {
        untrusted.Call(url, QStringLiteral("a"), SoapNode(kNs, QStringLiteral("IsServiceOnline")));
        FAIL();
    } catch (const ESOAPHTTPException& e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("No se pudo conectar con el servicio https://")))
            << e.Message.toStdString();
    }
    server.Stop();
}

TEST(SoapProxy, EnvironmentDefaultKeepsThePasswordOutOfTheUrl) {
    qputenv("KG_SOAP_PROXY", "http://ana:s3cr%40t@proxy.local:3128");
    ResetDefaultSoapProxy();
    const SoapProxySettings p = DefaultSoapProxy();
    EXPECT_EQ(p.Url, QStringLiteral("http://proxy.local:3128"));
    EXPECT_EQ(p.User, QStringLiteral("ana"));
    EXPECT_EQ(p.Password, QStringLiteral("s3cr@t"));
    EXPECT_EQ(SoapHttpClient().Proxy.Url, p.Url);
    SetDefaultSoapProxy({}); // a setting made by code wins over the environment
    EXPECT_FALSE(DefaultSoapProxy().IsSet());
    qunsetenv("KG_SOAP_PROXY");
    ResetDefaultSoapProxy();
}

} // namespace
