// The module's service clients over HTTPS to the document services: the
// server's certificate is verified, against the CA the caller names (here one
// the test makes) and for the host name called.
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "module/services/HTTPRIOClientLibrary.h"
#include "module/services/HTTPRIOControllerLibrary.h"
#include "module/services/MTOMClientLibrary.h"
#include "platform/soap/SoapClient.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs openssl with `args` in `dir`; false when it fails.
bool OpenSsl(const QTemporaryDir& dir, const QStringList& args) {
    QProcess p;
    // The file names passed to openssl are relative, so keys and certificates land in the
    // temporary folder and go away with it.
    p.setWorkingDirectory(dir.path());
    // openssl writes its errors to stderr; merging the channels lets readAll below include them in
    // the failure text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished also returns false when the program cannot be started or runs longer than 60
    // seconds. The exit status tells a crash from a normal end, and the exit code tells whether
    // openssl succeeded.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << args.join(QLatin1Char(' ')).toStdString() << "\n" << p.readAll().toStdString();
        return false;
    }
    return true;
}

// A CA of the test's own and server certificates it signs.
class TestCa {
public:
    // Writes ca.key and ca.pem, which Issue reads, so it must succeed first. With -nodes the key
    // is not encrypted, and openssl does not stop to ask for a passphrase.
    bool Make() {
        return OpenSsl(m_dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=CA de prueba KGnLgqib"), QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                               QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")});
    }
    // Certificate and key for `subjectAltName` ("IP:127.0.0.1"), signed by the CA.
    bool Issue(const QString& name, const QString& subjectAltName) {
        // The extensions go into a file because the signing step reads them through -extfile. The
        // subjectAltName among them is what the client compares with the host it called.
        QFile ext(m_dir.filePath(name + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + subjectAltName.toUtf8() +
                  "\n");
        // Closed before openssl runs, so the buffered text is on disk when it reads the file.
        ext.close();
        // The first command makes the key and the signing request, the second signs that request
        // with the CA. The && keeps the second from running without its input.
        return OpenSsl(m_dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                               QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                               QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                               name + QStringLiteral(".csr")}) &&
               OpenSsl(m_dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                               name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                               QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                               name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")});
    }
    QString Path(const QString& file) const { return m_dir.filePath(file); }

private:
    QTemporaryDir m_dir;
};

class ServiceTlsTest : public ::testing::Test {
protected:
    // Runs once for the suite, because making several RSA keys for each test would be slow. The
    // tests only read the files.
    static void SetUpTestSuite() {
        s_ca = new TestCa;
        // The order matters, since Issue needs the CA's files. The "otro" certificate has the same
        // CA as "local" but names another host, so only the host name check can refuse it.
        s_ready = s_ca->Make() && s_ca->Issue(QStringLiteral("local"), QStringLiteral("IP:127.0.0.1")) &&
                  s_ca->Issue(QStringLiteral("otro"), QStringLiteral("DNS:otro.example"));
    }
    static void TearDownTestSuite() {
        // Deleting the object also removes its temporary folder with the keys.
        delete s_ca;
        s_ca = nullptr;
    }
    void SetUp() override {
        if (!SoapHttpServer::TlsSupported()) GTEST_SKIP() << "libmicrohttpd sin TLS";
        // A failure in SetUpTestSuite does not keep the tests from starting, so each one checks
        // the flag before it uses the files.
        ASSERT_TRUE(s_ready);
    }

    // Both services over HTTPS with the certificate `name`.
    void Serve(const QString& name) {
        kg::attachments::AttachmentServiceOptions a;
        a.Server.CertFile = s_ca->Path(name + QStringLiteral(".pem"));
        a.Server.KeyFile = s_ca->Path(name + QStringLiteral(".key"));
        a.FileFolder = m_dir.filePath(QStringLiteral("anexos"));
        m_store = std::make_unique<kg::attachments::AttachmentSoapService>(a);
        // Company, key and current number match the INFO fields the test sends: 1, 5001 and 2.
        m_store->Files().put(1, 5001, 2, "anexo cifrado");
        m_store->Start();
        kg::integration::IntegrationServiceOptions i;
        i.Server.CertFile = a.Server.CertFile;
        i.Server.KeyFile = a.Server.KeyFile;
        i.DatabaseFile = m_dir.filePath(QStringLiteral("erp.db"));
        i.FileFolder = m_dir.filePath(QStringLiteral("quibo"));
        // Calling Serve again replaces the services of the previous certificate. The database and
        // folders stay the same within one test, because m_dir belongs to the fixture.
        m_quibo = std::make_unique<kg::integration::IntegrationSoapService>(i);
        m_quibo->Start();
    }

    // An empty path names no CA of its own, which leaves the client with the system's store.
    static std::shared_ptr<SoapHttpClient> Transport(const QString& caFile) {
        auto http = std::make_shared<SoapHttpClient>();
        http->CaFile = caFile;
        return http;
    }

    static inline TestCa* s_ca = nullptr;
    static inline bool s_ready = false;
    QTemporaryDir m_dir;
    std::unique_ptr<kg::attachments::AttachmentSoapService> m_store;
    std::unique_ptr<kg::integration::IntegrationSoapService> m_quibo;
};

TEST_F(ServiceTlsTest, CertificateIsVerifiedAgainstTheCaAndTheHostName) {
    struct Case {
        const char* what;
        const char* certificate;
        // When false, the transport gets an empty CA path, so a certificate signed by the test's
        // CA is unknown to it.
        bool trustCa;
        bool succeeds;
    };
    const Case cases[] = {
        {"certificate of the CA named by the caller", "local", true, true},
        {"CA not named: the system store does not know it", "local", false, false},
        {"certificate of the CA for another host name", "otro", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve(QLatin1String(c.certificate));
        // The address uses the IP, which the "local" certificate lists in its subjectAltName and
        // the "otro" certificate does not.
        ASSERT_TRUE(m_store->Url().startsWith(QLatin1String("https://127.0.0.1:")));
        const QString ca = c.trustCa ? s_ca->Path(QStringLiteral("ca.pem")) : QString();

        Mtomclientlibrary::TMTOMDBStoreNativeObject store;
        store.URL = m_store->Url();
        // Set before the first call, since the call goes out through this transport.
        store.HTTPClient = Transport(ca);
        store.INFO.EMPRESA = 1;
        store.INFO.KEY = 5001;
        store.INFO.CURRENT = 2;
        store.IsServiceOnline();
        EXPECT_EQ(store.SALIDA.CODIGO_SALIDA(), c.succeeds ? 0 : -1);
        if (!c.succeeds) {
            // The text must mention SSL, so a refused connection or a SOAP fault would not pass
            // for a refused certificate.
            EXPECT_TRUE(store.SALIDA.DESCRIPCION_SALIDA().contains(QLatin1String("SSL")))
                << store.SALIDA.DESCRIPCION_SALIDA().toStdString();
        }
        EXPECT_EQ(store.GetFileFromNativeStorage(), c.succeeds ? QByteArray("anexo cifrado") : QByteArray());

        Httprioclientlibrary::THTTPrioQuiboClientObject quibo;
        quibo.URL = m_quibo->Url();
        quibo.HTTPClient = Transport(ca);
        quibo.SKEY.Documento = 1;
        // No document was stored, so the bytes are empty whether or not the call got through. Only
        // the code on the next line tells the two apart.
        EXPECT_TRUE(quibo.GetFileUploadByKey().isEmpty());
        EXPECT_EQ(quibo.SALIDA.CODIGO_SALIDA(), c.succeeds ? 0 : -1) << quibo.SALIDA.DESCRIPCION_SALIDA().toStdString();
    }
}

// The form's client object uses a transport of its own: the system's CAs,
// verification on. A certificate of a private CA is refused, never ignored.
TEST_F(ServiceTlsTest, FormClientObjectVerifiesWithTheSystemStore) {
    // This certificate is valid for the host called, so the unknown CA is the one reason left to
    // refuse it.
    Serve(QStringLiteral("local"));
    Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
    client.URL = m_quibo->Url();
    // HTTPClient is not set here, unlike in the test above, so the client falls back on its own
    // transport.
    const auto result = client.LoadInIntegrationServer("abc");
    EXPECT_EQ(result.CODIGO_SALIDA, -1);
    EXPECT_TRUE(result.DESCRIPCION_SALIDA.contains(QLatin1String("SSL"))) << result.DESCRIPCION_SALIDA.toStdString();
}

} // namespace
