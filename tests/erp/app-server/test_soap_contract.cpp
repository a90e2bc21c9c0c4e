// The application server's contract as the server checks it: the SOAP action
// of each operation, the namespace of the body and of the session header, the
// types of the values; a request outside it is a SOAP fault and runs nothing.
#include "erp/app-server/SoapService.h"
#include "tests/erp/app-server/AppServerFixture.h"
#include "tests/erp/common/RawHttp.h"

using namespace kgtest;

namespace {

// Posts hand-written SOAP envelopes over real HTTP to a service running on the base fixture's
// server. SetUp mounts the service on an HTTP server and keeps the resulting address, which both
// tests use. The contract test logs in first, puts the returned session id into its case headers
// and sends requests that are each wrong in one respect. The SQL they carry would leave a visible
// mark in a table, so a final count shows whether any of it ran. The other test reads the WSDL
// from the same address.
const QString kNs = QStringLiteral("urn:vextor:erp");

// http is declared after service, so it is destroyed first and the service it was given outlives
// it.
class AppServerContractTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip in the base SetUp returns only from that call, so this override must stop by
        // itself before it uses server.
        if (IsSkipped()) return;
        service = std::make_unique<KWsPxWCFService>(*server, kNs);
        http = std::make_unique<SoapHttpServer>();
        service->Serve(*http);
        url = QUrl(http->BaseUrl() + kServicePath);
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too, and http is then still null.
        if (http) http->Stop();
    }
    // The double quotes are part of the header value, as SOAP 1.1 writes it. The namespace is
    // spelled out here and in kNs, so both must change together.
    static QByteArray Action(const char* operation) {
        return "\"urn:vextor:erp/IKWsPxWCF/" + QByteArray(operation) + '"';
    }
    // The login values are positional, and each item carries its own xsi type. One arg call fills
    // all five markers, so a percent sign in the password is not taken for a marker.
    QString Login() const {
        return QStringLiteral(
                   "<ProgramLogin xmlns=\"%1\"><pDataIN xmlns:a=\"%2\" xmlns:i=\"%3\" xmlns:x=\"%4\">"
                   "<a:anyType i:type=\"x:string\">s</a:anyType><a:anyType i:type=\"x:string\">ADMIN</a:anyType>"
                   "<a:anyType i:type=\"x:string\">%5</a:anyType><a:anyType i:type=\"x:string\">C</a:anyType>"
                   "<a:anyType i:type=\"x:int\">1</a:anyType><a:anyType i:type=\"x:string\">KGnLgqib</a:anyType>"
                   "<a:anyType i:type=\"x:string\">127.0.0.1</a:anyType><a:anyType i:type=\"x:string\">WCF</a:anyType>"
                   "</pDataIN></ProgramLogin>")
            .arg(kNs, SoapNs::Arrays, SoapNs::Xsi, SoapNs::Xsd, kTestPassword);
    }
    // The id comes back in a header of the login answer. An answer without that header gives an
    // empty string, which the caller must check.
    QString Session() {
        const RawAnswer a = RawSoapPost(url, Envelope(Login()), Action("ProgramLogin"));
        const SoapEnvelope env = ReadEnvelope(a.body);
        return env.Header(kSessionHeader) ? env.Header(kSessionHeader)->Text.ToString() : QString();
    }

    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    QUrl url;
};

TEST_P(AppServerContractTest, RequestsOutsideTheContractAreFaultsAndRunNothing) {
    const QString sid = Session();
    ASSERT_FALSE(sid.isEmpty());
    const QString session = QStringLiteral("<KgSesion xmlns=\"%1\">%2</KgSesion>").arg(kNs, sid);
    // A well-formed update, so that a refusal comes from the altered part of the request and not
    // from the SQL.
    const QString update =
        QStringLiteral("<EjecutarSQL xmlns=\"%1\"><pDataIN xmlns:a=\"%2\" xmlns:i=\"%3\" xmlns:x=\"%4\">"
                       "<a:anyType i:type=\"x:string\">UPDATE GN_LGQIB SET IND_REIN = 'X'</a:anyType>"
                       "</pDataIN></EjecutarSQL>")
            .arg(kNs, SoapNs::Arrays, SoapNs::Xsi, SoapNs::Xsd);
    struct Case {
        const char* what;
        QString headers, body;
        QByteArray action;
        const char* fault; // nullptr: answered
    };
    // The wrong action names BuscarFechaServidor, an operation the last row calls with success, so
    // that fault is about the mismatch with the body. The count 1e3 is a number but not in the
    // written form of xs:int. The last row reuses the same session header and must be answered,
    // which shows that the header itself is accepted.
    const Case cases[] = {
        {"session header in no namespace", QStringLiteral("<KgSesion>%1</KgSesion>").arg(sid), update,
         Action("EjecutarSQL"), "El encabezado KgSesion está en el espacio de nombres (ninguno)"},
        {"session header in the default namespace",
         QStringLiteral("<KgSesion xmlns=\"http://tempuri.org/\">%1</KgSesion>").arg(sid), update,
         Action("EjecutarSQL"), "El encabezado KgSesion está en el espacio de nombres http://tempuri.org/"},
        {"action of another operation", session, update, Action("BuscarFechaServidor"),
         "no corresponde a la operación EjecutarSQL"},
        {"action in the default namespace", session, update, "\"http://tempuri.org/IKWsPxWCF/EjecutarSQL\"",
         "La acción SOAP"},
        {"body in the default namespace", session, QString(update).replace(kNs, QStringLiteral("http://tempuri.org/")),
         Action("EjecutarSQL"), "Operación desconocida: {http://tempuri.org/}EjecutarSQL"},
        {"array items outside the arrays namespace", session,
         QString(update).replace(QStringLiteral("xmlns:a=\"%1\"").arg(SoapNs::Arrays),
                                 QStringLiteral("xmlns:a=\"%1\"").arg(kNs)),
         Action("EjecutarSQL"), "El elemento EjecutarSQL/pDataIN/anyType está en el espacio de nombres urn:vextor:erp"},
        {"integer field not an integer", session,
         QStringLiteral("<AS_GetRecords xmlns=\"%1\"><ProviderName>DtsPTemporal</ProviderName><Count>1e3</Count>"
                        "<CommandText>SELECT 1</CommandText></AS_GetRecords>")
             .arg(kNs),
         Action("AS_GetRecords"), "Valor no válido en AS_GetRecords/Count: se espera xs:int"},
        {"server date as the contract states", session, QStringLiteral("<BuscarFechaServidor xmlns=\"%1\"/>").arg(kNs),
         Action("BuscarFechaServidor"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer a = RawSoapPost(url, Envelope(c.body, c.headers), c.action);
        if (!c.fault) {
            EXPECT_EQ(a.status, 200) << a.body.toStdString();
            continue;
        }
        EXPECT_EQ(a.status, 500);
        const auto fault = a.Fault();
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(fault.has_value()) << a.body.toStdString();
        EXPECT_EQ(fault->FaultCode, QStringLiteral("soap:Client"));
        EXPECT_TRUE(fault->FaultString.contains(QString::fromUtf8(c.fault))) << fault->FaultString.toStdString();
    }
    // The update has no WHERE, so a single run would mark whatever rows it reached.
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB WHERE IND_REIN = 'X'")).rows[0][0].toInt(), 0);
}

// The WSDL names the address the server really listens on, an ephemeral port included.
TEST_P(AppServerContractTest, WsdlNamesTheAddressServed) {
    const RawAnswer wsdl = RawRequest(QUrl(url.toString() + QStringLiteral("?wsdl")), "GET", QByteArray(), {});
    ASSERT_EQ(wsdl.status, 200);
    EXPECT_NE(http->Port(), 0);
    EXPECT_TRUE(wsdl.body.contains("location=\"" + url.toString().toUtf8() + '"')) << wsdl.body.toStdString();
    // Here the quotes delimit the XML attribute; the text between them is what Action sends for
    // this operation.
    EXPECT_TRUE(wsdl.body.contains("soapAction=\"urn:vextor:erp/IKWsPxWCF/EjecutarSQL\""));
}

INSTANTIATE_TEST_SUITE_P(Backends, AppServerContractTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
