// The SOAP server under attack, in-process on 127.0.0.1: slow and half-open
// connections, attribute and element floods, a full pool of one operation
// class, clients that go away, and the limits on sizes. The attackers come
// from other loopback addresses (127.0.0.2 and on); the legitimate client
// from 127.0.0.1 measures its worst latency meanwhile. Every attack is bounded
// in count and time and stops by itself.
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapServer.h"
#include "tests/platform/soap/RawHttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

using rawhttp::NowMs;

const QString kNs = QStringLiteral("urn:pruebas");
const QByteArray kPath = "/svc";

class ServerLimitsTest : public ::testing::Test {
protected:
    // Deadlines short enough for a test; everything else as the defaults.
    static SoapServerOptions TestOptions() {
        SoapServerOptions o;
        o.HeaderTimeoutSeconds = 2;
        o.BodyTimeoutSeconds = 2;
        o.ThreadPoolSize = 2;
        SoapOperationClass login;
        login.Name = QStringLiteral("login");
        login.Operations = {QStringLiteral("Login")};
        login.Workers = 2;
        login.QueueLimit = 4;
        o.OperationClasses.push_back(login);
        return o;
    }

    void StartServer(const SoapServerOptions& o = TestOptions()) {
        server = std::make_unique<SoapHttpServer>(o);
        SoapOperationDispatcher ops;
        ops.Add(QStringLiteral("Echo"), [](const SoapRequest& r) {
            SoapNode resp(kNs, QStringLiteral("EchoResponse"));
            resp.AddChild(kNs, QStringLiteral("Text"), r.Body.ChildText(QStringLiteral("Text")));
            return SoapResponse::Of(resp);
        });
        // Slow like a password check.
        ops.Add(QStringLiteral("Login"), [this](const SoapRequest&) {
            ++logins;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return SoapResponse::Of(SoapNode(kNs, QStringLiteral("LoginResponse")));
        });
        // Works until its client has gone (10 s at most).
        ops.Add(QStringLiteral("Spin"), [this](const SoapRequest& r) {
            ++spins;
            const qint64 start = NowMs();
            while (!r.IsAbandoned() && NowMs() - start < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                std::lock_guard lock(mutex);
                spinGaveUpAt = NowMs();
                spinSawAbandoned = SoapHttpServer::CurrentCallAbandoned();
            }
            return SoapResponse::Of(SoapNode(kNs, QStringLiteral("SpinResponse")));
        });
        ops.Add(QStringLiteral("Amount"), [](const SoapRequest& r) {
            const double v = r.Body.Child(QStringLiteral("Importe"))->AsDouble();
            return SoapResponse::Of(SoapNode(kNs, QStringLiteral("AmountResponse"), QString::number(v)));
        });
        ops.Add(QStringLiteral("Large"), [](const SoapRequest&) {
            return SoapResponse::Of(SoapNode(kNs, QStringLiteral("LargeResponse"), QString(200000, QLatin1Char('x'))));
        });
        server->Route(QString::fromLatin1(kPath), ops);
        server->Start();
        url = QUrl(server->BaseUrl() + QString::fromLatin1(kPath));
    }
    void TearDown() override {
        if (server) server->Stop();
    }

    static SoapNode Op(const QString& name, const QString& text = QString()) {
        SoapNode b(kNs, name);
        if (!text.isNull()) b.AddChild(kNs, QStringLiteral("Text"), text);
        return b;
    }
    // One legitimate call from 127.0.0.1.
    bool Echo() {
        SoapClient c;
        c.Http.ReceiveTimeoutMs = 10000;
        return c.Call(url, QStringLiteral("urn:pruebas/Echo"), Op(QStringLiteral("Echo"), QStringLiteral("hola")))
                   .ChildText(QStringLiteral("Text")) == QLatin1String("hola");
    }
    static QByteArray Envelope(const QByteArray& body) {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body +
               "</s:Body></s:Envelope>";
    }
    QByteArray PostOf(const QByteArray& op, const QByteArray& body) const {
        return rawhttp::Post(kPath, "urn:pruebas/" + op, Envelope(body));
    }

    std::unique_ptr<SoapHttpServer> server;
    QUrl url;
    std::atomic<int> logins{0}, spins{0};
    std::mutex mutex;
    qint64 spinGaveUpAt = 0;
    bool spinSawAbandoned = false;
};

// 500 connections that send a byte every half second and never finish their
// headers or their body: each is closed at its deadline, and the legitimate
// client is answered meanwhile.
TEST_F(ServerLimitsTest, SlowClientsAreDroppedAtTheirDeadline) {
    StartServer();
    if (rawhttp::RaiseFileLimit(2048) < rlim_t(1200)) GTEST_SKIP() << "open-file limit under 1,200";
    constexpr int kSlow = 500, kPerAddress = 50;
    struct Slow {
        int fd = -1;
        qint64 opened = 0, closedAfter = -1;
        QByteArray pending;
    };
    std::vector<Slow> slow(kSlow);
    const QByteArray headers = "POST /svc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
    for (int i = 0; i < kSlow; ++i) {
        slow[i].fd = rawhttp::Connect(rawhttp::LoopbackSource(i / kPerAddress), server->Port(), false);
        ASSERT_GE(slow[i].fd, 0);
        slow[i].opened = NowMs();
        // Half never finish the headers; the others send them at once and never finish the body.
        if (i % 2) {
            slow[i].pending = headers + QByteArray(1000, 'X');
        } else {
            const QByteArray complete = headers + "Content-Length: 2000\r\n\r\n";
            ASSERT_EQ(::send(slow[i].fd, complete.constData(), size_t(complete.size()), MSG_NOSIGNAL),
                      ssize_t(complete.size()));
            slow[i].pending = QByteArray(2000, '<');
        }
    }
    rawhttp::LegitimateClient legit([this] { return Echo(); });
    const qint64 start = NowMs();
    int open = kSlow;
    while (open > 0 && NowMs() - start < 8000) {
        for (Slow& s : slow) {
            if (s.closedAfter >= 0) continue;
            if (rawhttp::PeerClosed(s.fd) || ::send(s.fd, s.pending.constData(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                s.closedAfter = NowMs() - s.opened;
                --open;
                continue;
            }
            s.pending.remove(0, 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    legit.Stop();
    qint64 latest = 0;
    for (Slow& s : slow) {
        latest = std::max(latest, s.closedAfter);
        ::close(s.fd);
    }
    RecordProperty("ms_ultima_conexion_lenta_cerrada", int(latest));
    RecordProperty("ms_peor_latencia_legitima", int(legit.WorstMs()));
    EXPECT_EQ(open, 0) << "slow connections the server kept";
    EXPECT_LT(latest, rawhttp::BoundMs(4500)) << "a 2 s deadline, checked every tenth of a second";
    EXPECT_GT(legit.Calls(), 10);
    EXPECT_EQ(legit.Failures(), 0);
    EXPECT_LT(legit.WorstMs(), rawhttp::BoundMs(1000));
}

// 10,000 connections that never send anything. From ten addresses, each keeps
// at most its share of the slots and the rest are closed at once; from forty,
// they would take every slot, and then those that sent nothing get a shorter
// deadline. Either way the slots are free again past the header deadline and
// the legitimate client is answered during the flood and right after it.
TEST_F(ServerLimitsTest, HalfOpenConnectionsNeitherBlockNorLinger) {
    int wanted = 10000;
    const rlim_t limit = rawhttp::RaiseFileLimit(rlim_t(wanted + 2000));
    if (limit < rlim_t(wanted + 2000)) wanted = int(limit) - 2000;
    if (wanted < 1000) GTEST_SKIP() << "open-file limit " << limit;
    RecordProperty("conexiones_medio_abiertas", wanted);
    struct Case {
        const char* what;
        int addresses;
        int perAddress;
        qint64 worstDuringMs; // the legitimate client, during the flood
        // Whether the client's side tells the slots: with every slot taken, the
        // listen queue overflows and sockets look connected that the server has not.
        bool countable;
    };
    const Case cases[] = {
        {"ten addresses, 64 slots each", 10, 64, 1000, true},
        {"forty addresses, more than all the slots", 40, 256, 3000, false},
    };
    // Open and not closed by the server.
    auto held = [](const std::vector<int>& fds) {
        int n = 0;
        for (int fd : fds) {
            pollfd p{fd, short(POLLOUT), 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) && !rawhttp::PeerClosed(fd)) ++n;
        }
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoapServerOptions o = TestOptions();
        o.PerAddressConnectionLimit = c.perAddress;
        StartServer(o);
        rawhttp::LegitimateClient legit([this] { return Echo(); });
        std::vector<int> fds;
        fds.reserve(size_t(wanted));
        int mostHeld = 0;
        const qint64 start = NowMs();
        // In waves of 500 whose handshakes finish before the next.
        for (int i = 0; i < wanted && NowMs() - start < 20000;) {
            std::vector<pollfd> wave;
            for (int k = 0; k < 500 && i < wanted; ++k, ++i) {
                const int fd = rawhttp::Connect(rawhttp::LoopbackSource(i % c.addresses), server->Port(), true);
                if (fd < 0) continue;
                fds.push_back(fd);
                wave.push_back({fd, short(POLLOUT), 0});
            }
            const qint64 waveStart = NowMs();
            while (NowMs() - waveStart < 300) {
                int pending = 0;
                for (pollfd& p : wave) {
                    p.revents = 0;
                    if (::poll(&p, 1, 0) == 0) ++pending;
                }
                if (!pending) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the server sorts them out
            mostHeld = std::max(mostHeld, held(fds));
        }
        const qint64 flood = NowMs() - start;
        // Past the header deadline every slot is free again.
        std::this_thread::sleep_for(std::chrono::milliseconds(o.HeaderTimeoutSeconds * 1000 + 700));
        const int heldAfterDeadline = held(fds);
        legit.Stop();
        for (int fd : fds) ::close(fd);
        const qint64 after = NowMs();
        const bool answered = Echo();
        const qint64 firstAfter = NowMs() - after;
        server->Stop();
        RecordProperty(std::string("ms_inundacion_") + c.what, int(flood));
        RecordProperty(std::string("conexiones_mantenidas_como_maximo_") + c.what, mostHeld);
        RecordProperty(std::string("ms_peor_latencia_legitima_") + c.what, int(legit.WorstMs()));
        RecordProperty(std::string("ms_primera_llamada_despues_") + c.what, int(firstAfter));
        EXPECT_EQ(int(fds.size()), wanted);
        if (c.countable) {
            EXPECT_LE(mostHeld, c.addresses * c.perAddress);
            EXPECT_EQ(heldAfterDeadline, 0);
        }
        EXPECT_GT(legit.Calls(), 0);
        EXPECT_EQ(legit.Failures(), 0);
        EXPECT_LT(legit.WorstMs(), rawhttp::BoundMs(c.worstDuringMs));
        EXPECT_TRUE(answered);
        EXPECT_LT(firstAfter, rawhttp::BoundMs(1000));
    }
}

// Envelopes the XML reader would spend seconds on, or gigabytes: refused
// before it reads them, in parallel, with the server's memory well under a cap
// and the legitimate client answered meanwhile.
TEST_F(ServerLimitsTest, FloodEnvelopesAreRefusedQuicklyAndCheaply) {
    StartServer();
    QByteArray attributes = "<Echo xmlns=\"urn:pruebas\"";
    for (int i = 0; i < 100000; ++i) attributes += " a" + QByteArray::number(i) + "=\"\"";
    attributes += "/>";
    QByteArray elements = "<Echo xmlns=\"urn:pruebas\">";
    for (int i = 0; i < 1000000; ++i) elements += "<a/>";
    elements += "</Echo>";
    // Under the element limit, over the tree-memory one.
    QByteArray wide = "<Echo xmlns=\"urn:pruebas\">";
    for (int i = 0; i < 100000; ++i) wide += "<a b=\"" + QByteArray(60, 'v') + "\"/>";
    wide += "</Echo>";
    struct Case {
        const char* what;
        QByteArray body;
        int parallel;
        const char* refusal;
    };
    const Case cases[] = {
        {"100,000 attributes on one element", attributes, 32, "atributos"},
        {"a million empty elements", elements, 16, "n\xC3\xBAmero m\xC3\xA1ximo de elementos"},
        {"100,000 elements with long attributes", wide, 8, "memoria"},
    };
    constexpr long kCapKb = 256 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<rawhttp::Request> batch;
        for (int i = 0; i < c.parallel; ++i) batch.push_back({rawhttp::LoopbackSource(i % 4), PostOf("Echo", c.body)});
        const long before = rawhttp::StatusKb("VmRSS");
        ASSERT_TRUE(rawhttp::ResetPeakMemory());
        rawhttp::LegitimateClient legit([this] { return Echo(); }, 20);
        const qint64 start = NowMs();
        const std::vector<rawhttp::Result> results = rawhttp::RunBatch(server->Port(), batch, 30000);
        const qint64 took = NowMs() - start;
        legit.Stop();
        const long peak = rawhttp::StatusKb("VmHWM");
        qint64 slowest = 0;
        for (const rawhttp::Result& r : results) {
            EXPECT_EQ(r.status, 500);
            EXPECT_TRUE(r.body.contains(c.refusal)) << r.body.left(300).toStdString();
            slowest = std::max(slowest, r.ms);
        }
        RecordProperty(std::string("ms_lote_") + c.what, int(took));
        RecordProperty(std::string("kB_pico_") + c.what, int(peak - before));
        RecordProperty(std::string("ms_peor_latencia_legitima_") + c.what, int(legit.WorstMs()));
        if (!rawhttp::kInstrumented) {
            EXPECT_LT(peak - before, kCapKb) << before << " kB -> " << peak << " kB";
        }
        EXPECT_EQ(legit.Failures(), 0);
        EXPECT_LT(legit.WorstMs(), rawhttp::BoundMs(1000));
        EXPECT_LT(slowest, rawhttp::BoundMs(10000)) << "the whole batch, uploads included";
    }
    EXPECT_TRUE(Echo());
}

// The login class: two at once, four waiting; the rest answered at once with
// the busy fault, while the other operations are served by their own workers.
TEST_F(ServerLimitsTest, AFullOperationClassAnswersBusyAtOnce) {
    StartServer();
    std::vector<rawhttp::Request> batch;
    for (int i = 0; i < 60; ++i)
        batch.push_back({rawhttp::LoopbackSource(i % 2), PostOf("Login", "<Login xmlns=\"urn:pruebas\"/>")});
    rawhttp::LegitimateClient legit([this] { return Echo(); }, 20);
    const std::vector<rawhttp::Result> results = rawhttp::RunBatch(server->Port(), batch, 20000);
    legit.Stop();
    int ok = 0, busy = 0;
    qint64 slowestBusy = 0, slowestOk = 0;
    for (const rawhttp::Result& r : results) {
        if (r.status == 200) {
            ++ok;
            slowestOk = std::max(slowestOk, r.ms);
        } else {
            EXPECT_EQ(r.status, 503);
            EXPECT_TRUE(r.body.contains("Servidor ocupado: intente de nuevo")) << r.body.toStdString();
            ++busy;
            slowestBusy = std::max(slowestBusy, r.ms);
        }
    }
    RecordProperty("respuestas_ocupado", busy);
    EXPECT_EQ(ok + busy, 60);
    EXPECT_GE(ok, 6) << "two running and four waiting";
    EXPECT_GT(busy, 0);
    EXPECT_EQ(logins.load(), ok);
    EXPECT_LT(slowestBusy, rawhttp::BoundMs(1000));
    EXPECT_LT(slowestOk, rawhttp::BoundMs(5000));
    EXPECT_EQ(legit.Failures(), 0);
    EXPECT_LT(legit.WorstMs(), rawhttp::BoundMs(1000));
}

// A request that waited longer than its class allows gets the busy fault
// instead of being run late.
TEST_F(ServerLimitsTest, ARequestThatWaitedTooLongIsNotRun) {
    SoapServerOptions o = TestOptions();
    o.OperationClasses[0].Workers = 1;
    o.OperationClasses[0].QueueLimit = 10;
    o.OperationClasses[0].MaxWaitMs = 300;
    StartServer(o);
    std::vector<rawhttp::Request> batch;
    for (int i = 0; i < 6; ++i) batch.push_back({"127.0.0.2", PostOf("Login", "<Login xmlns=\"urn:pruebas\"/>")});
    const std::vector<rawhttp::Result> results = rawhttp::RunBatch(server->Port(), batch, 20000);
    int ok = 0, busy = 0;
    for (const rawhttp::Result& r : results) (r.status == 200 ? ok : busy)++;
    // 200 ms each: the first two or three fit in 300 ms of waiting.
    EXPECT_GE(ok, 2);
    EXPECT_LE(ok, 3);
    EXPECT_EQ(ok + busy, 6);
    EXPECT_EQ(logins.load(), ok);
}

// A client that gives up: its running call sees it within a moment, and a
// call still waiting when its client left is never run.
TEST_F(ServerLimitsTest, WorkIsGivenUpWhenTheClientGoes) {
    SoapServerOptions o = TestOptions();
    o.ThreadPoolSize = 1;
    StartServer(o);
    auto giveUpAfter = [this](int ms) {
        SoapClient c;
        c.Http.ConnectTimeoutMs = 100;
        c.Http.SendTimeoutMs = 100;
        c.Http.ReceiveTimeoutMs = ms;
        EXPECT_THROW(c.Call(url, QString(), Op(QStringLiteral("Spin"))), ESOAPHTTPException);
        return NowMs();
    };
    // The only worker spins for the first; the second waits behind it.
    std::thread second([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        giveUpAfter(200);
    });
    const qint64 gaveUp = giveUpAfter(600);
    second.join();
    const qint64 waitStart = NowMs();
    while (NowMs() - waitStart < 5000) {
        std::lock_guard lock(mutex);
        if (spinGaveUpAt) break;
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_NE(spinGaveUpAt, 0) << "the call ran on";
        RecordProperty("ms_hasta_abandonar", int(spinGaveUpAt - gaveUp));
        EXPECT_LT(spinGaveUpAt - gaveUp, rawhttp::BoundMs(1500));
        EXPECT_TRUE(spinSawAbandoned);
    }
    EXPECT_TRUE(Echo());
    EXPECT_EQ(spins.load(), 1) << "the call whose client left while it waited was run";
}

TEST_F(ServerLimitsTest, SizeLimitsAnswerTheirOwnWay) {
    SoapServerOptions o = TestOptions();
    o.MaxRequestSize = 4 * 1024 * 1024;
    o.MaxBufferedRequestBytes = 1024 * 1024;
    o.MaxResponseSize = 100 * 1024;
    StartServer(o);
    struct Case {
        const char* what;
        QByteArray request;
        int status;
        const char* answer;
    };
    const QByteArray text2mb(2 * 1024 * 1024, 't');
    const Case cases[] = {
        {"body over the request size",
         PostOf("Echo", "<Echo xmlns=\"urn:pruebas\"><Text>" + text2mb + text2mb + "x</Text></Echo>"), 413,
         "Solicitud demasiado grande"},
        {"bodies over what the server holds at once",
         PostOf("Echo", "<Echo xmlns=\"urn:pruebas\"><Text>" + text2mb + "</Text></Echo>"), 503, "ocupado"},
        {"answer over the response size", PostOf("Large", "<Large xmlns=\"urn:pruebas\"/>"), 500,
         "La respuesta supera el tama\xC3\xB1o m\xC3\xA1ximo de 102400 bytes: acote la consulta"},
        {"small request", PostOf("Echo", "<Echo xmlns=\"urn:pruebas\"><Text>hola</Text></Echo>"), 200, "hola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<rawhttp::Result> r = rawhttp::RunBatch(server->Port(), {{"127.0.0.1", c.request}}, 20000);
        EXPECT_EQ(r[0].status, c.status);
        EXPECT_TRUE(r[0].body.contains(c.answer)) << r[0].body.left(300).toStdString();
    }
}

TEST_F(ServerLimitsTest, FaultTextsKeepTheirAccents) {
    StartServer();
    SoapClient c;
    SoapNode body(kNs, QStringLiteral("Amount"));
    body.AddChild(kNs, QStringLiteral("Importe"), QStringLiteral("doce"));
    try {
        c.Call(url, QString(), body);
        FAIL() << "no fault";
    } catch (const ESOAPFault& e) {
        EXPECT_EQ(e.FaultString, QStringLiteral("Valor numérico no válido en el elemento Importe: 'doce'"));
    }
    EXPECT_TRUE(c.LastResponse.contains("Valor num\xC3\xA9rico no v\xC3\xA1lido")) << c.LastResponse.toStdString();
}

// The WSDL names the port the socket got, whether fixed or ephemeral, before
// the first request; routes and documents may change while requests are served.
TEST_F(ServerLimitsTest, WsdlNamesTheBoundPortAndConfigurationMayChangeWhileServing) {
    auto wsdlFor = [](const QString& base) { return ("<definitions location=\"" + base + "/svc\"/>").toUtf8(); };
    SoapServerOptions o = TestOptions();
    SoapHttpServer ephemeral(o);
    ephemeral.StartPublishingWsdl({QStringLiteral("/svc")}, wsdlFor);
    SoapHttpClient http;
    EXPECT_EQ(http.Get(QUrl(ephemeral.BaseUrl() + QStringLiteral("/svc?wsdl"))).Body,
              wsdlFor(QStringLiteral("http://127.0.0.1:%1").arg(ephemeral.Port())));
    const quint16 port = ephemeral.Port();
    ephemeral.Stop();

    o.Port = port; // given back by Stop
    SoapHttpServer fixed(o);
    fixed.StartPublishingWsdl({QStringLiteral("/svc")}, wsdlFor);
    EXPECT_EQ(fixed.Port(), port);
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            SoapHttpClient h;
            while (!stop.load())
                if (h.Get(QUrl(fixed.BaseUrl() + QStringLiteral("/svc?wsdl"))).StatusCode == 200) ++served;
        });
    int last = 0;
    const qint64 t0 = NowMs();
    for (int i = 0; (i < 200 || served.load() < 50) && NowMs() - t0 < 10000; ++i) {
        fixed.SetWsdl(QStringLiteral("/otro"), QByteArray::number(i));
        fixed.Route(QStringLiteral("/r%1").arg(i % 5), [](const SoapRequest&) { return SoapResponse(); });
        last = i;
    }
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_GE(served.load(), 50);
    EXPECT_EQ(http.Get(QUrl(fixed.BaseUrl() + QStringLiteral("/otro?wsdl"))).Body, QByteArray::number(last));
    fixed.Stop();
}

} // namespace
