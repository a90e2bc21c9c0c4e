// Client objects of the integration service and the attachment store against an
// in-process server: request envelopes, decoded answers and failures.
#include <QRegularExpression>
#include "tests/module/services/CaptureServer.h"

#include "module/services/HTTPRIOClientLibrary.h"
#include "module/services/HTTPRIOControllerLibrary.h"
#include "module/services/MTOMClientLibrary.h"
#include "module/services/SHTTPRIOServiceController.h"
#include "platform/rtl/SysUtils.h"
#include "platform/soap/SoapClient.h"
#include "tests/support/SoapTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kHttprioNs = QStringLiteral("Corvanta.HTTPRIO.Documentation");
const QString kMtomNs = QStringLiteral("Corvanta.MTOM.Documentation");
// The two data namespaces hold only CODIGO_SALIDA and DESCRIPCION_SALIDA; the Response and Result
// elements around them take the namespace of the request body.
const QString kHttprioData = QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager");
const QString kMtomData = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");

// KG_GOLDEN_DIR is joined to the file name as a literal at compile time. EXPECT_TRUE does not stop
// the test, so an unopened file gives empty bytes and the caller's comparison still runs.
QByteArray Golden(const char* name) {
    QFile f(QStringLiteral(KG_GOLDEN_DIR "/%1.xml").arg(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Every byte value, so base64 and MIME handling cannot hide a lost byte.
QByteArray SampleBytes(int size) {
    QByteArray b(size, Qt::Uninitialized);
    // 131 is odd, so 256 consecutive indexes give 256 different bytes, and i / 256 shifts every
    // further block by one. Index 0 gives 0 while index 256 gives 1, so a lost or repeated block
    // of 256 bytes shows up as well.
    for (int i = 0; i < size; ++i) b[i] = char((i * 131 + i / 256) & 0xFF);
    return b;
}

// The element names are built from the request, so one handler can answer different operations:
// LoadInIntegrationServer gets LoadInIntegrationServerResponse with LoadInIntegrationServerResult
// inside it. The response is wrapped by Of last, once its children are in place.
SoapResponse SalidaAnswer(const SoapRequest& r, const QString& dataNs, int code, const QString& text) {
    SoapNode response(r.Body.NamespaceUri, r.Operation + QStringLiteral("Response"));
    SoapNode& result = response.AddChild(r.Body.NamespaceUri, r.Operation + QStringLiteral("Result"));
    result.AddChild(dataNs, QStringLiteral("CODIGO_SALIDA"), QString::number(code));
    result.AddChild(dataNs, QStringLiteral("DESCRIPCION_SALIDA"), text);
    return SoapResponse::Of(response);
}

// The Result element holds the bytes and nothing else, so a client that reports a CODIGO_SALIDA
// after such an answer supplies the code itself. The mtom flag changes how the same node is sent,
// not its content.
SoapResponse BytesAnswer(const SoapRequest& r, const QByteArray& bytes, bool mtom) {
    SoapNode response(r.Body.NamespaceUri, r.Operation + QStringLiteral("Response"));
    SoapNode& result = response.AddChild(r.Body.NamespaceUri, r.Operation + QStringLiteral("Result"));
    result.SetBinary(bytes);
    SoapResponse answer = SoapResponse::Of(response);
    answer.Mtom = mtom;
    return answer;
}

class ServiceClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FormatSettings is global state that the clients read when they write floats. It is saved
        // before the comma is set, so that a test may change the separator and TearDown still
        // hands the earlier settings to whatever runs next.
        m_savedSettings = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char(',');
    }
    void TearDown() override { FormatSettings() = m_savedSettings; }

    // An address where nothing listens: a server's port after it stopped.
    static QString DeadUrl() {
        CaptureServer server;
        // The address is read while the server still runs, since the port is known from the
        // running server.
        const QString url = server.Url();
        server.Stop();
        return url;
    }

private:
    TFormatSettings m_savedSettings;
};

// ---------------------------------------------------------------- request envelopes

struct GoldenCase {
    // Stem of the golden file, which is also the operation's name and the label of the failure
    // trace.
    const char* golden;
    const char* soapAction;
    // Elements whose start tag must stand in the raw request with a default xmlns holding the text
    // of kMtomNs. This goes for the integration service too, although its actions use another
    // namespace. An empty list skips the check.
    QStringList headerElements;
    // Runs in the server for the request that call causes, so it has to suit the operation being
    // called.
    std::function<SoapResponse(const SoapRequest&)> answer;
    // Fills a client, makes one request and checks the decoded result. More than one request would
    // break the size check in the loop below.
    std::function<void(const QString& url)> call;
};

TEST_F(ServiceClientsTest, RequestEnvelopesMatchGoldenFiles) {
    const GoldenCase cases[] = {
        {"GetFileUploadByKey",
         "Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceManager/GetFileUploadByKey",
         {"DOCUMENTO", "NOMBRE", "DEPARTAMENTO", "SERIE", "SUBSERIE"},
         [](const SoapRequest& r) { return BytesAnswer(r, "abc", false); },
         [](const QString& url) {
             Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
             client.URL = url;
             client.SKEY.Documento = 100234;
             client.SKEY.FileName = QStringLiteral("Contrato Pérez.pdf");
             client.SKEY.Serie = 12;
             client.SKEY.SubSerie = 3;
             client.SKEY.Departamento = 7;
             EXPECT_EQ(client.GetFileUploadByKey(), QByteArray("abc"));
             // BytesAnswer sends no CODIGO_SALIDA, so this 0 is the client's own report of a fetch
             // that worked.
             EXPECT_EQ(client.SALIDA.CODIGO_SALIDA, 0);
         }},
        {"LoadInIntegrationServer",
         "Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceManager/LoadInIntegrationServer",
         {"EMPRESA", "USUARIO", "DOCUMENTO", "GUID", "FLUJO", "NOMBRE", "TIPO", "DEPARTAMENTO", "SERIE", "SUBSERIE",
          "APELLIDO", "ENOMBRE"},
         [](const SoapRequest& r) { return SalidaAnswer(r, kHttprioData, 0, QStringLiteral("Recibido")); },
         [](const QString& url) {
             Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
             client.URL = url;
             client.KEY.Flujo = 0;
             client.KEY.Empresa = 1;
             client.KEY.GUID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
             client.KEY.FileName = QStringLiteral("incapacidad.pdf");
             client.KEY.Usuario = QStringLiteral("ADMIN");
             // The fraction makes the decimal separator visible in the envelope. A whole number
             // would read the same with a comma or a point.
             client.KEY.Identificacion = 79845123.5;
             client.KEY.Nombre = QStringLiteral("Ana María");
             client.KEY.Apellido = QStringLiteral("Núñez Gil");
             client.KEY.Serie = 12;
             client.KEY.SubSerie = 3;
             client.KEY.Departamento = 7;
             client.KEY.Tipo = 4;
             // The operation returns its outcome directly, while GetFileUploadByKey returns the
             // bytes and leaves the outcome in SALIDA.
             const auto result = client.LoadInIntegrationServer(QByteArray("%PDF-1.4 prueba"));
             EXPECT_EQ(result.CODIGO_SALIDA, 0);
             EXPECT_EQ(result.DESCRIPCION_SALIDA, QStringLiteral("Recibido"));
         }},
        {"IsServiceOnline",
         "Corvanta.MTOM.Documentation/IMTOMServiceManager/IsServiceOnline",
         {},
         [](const SoapRequest& r) { return SalidaAnswer(r, kMtomData, 0, QStringLiteral("En línea")); },
         [](const QString& url) {
             Mtomclientlibrary::TMTOMDBStoreNativeObject client;
             client.URL = url;
             client.IsServiceOnline();
             // This client exposes the code through an accessor, whereas the integration client
             // above has a plain field of that name.
             EXPECT_EQ(client.SALIDA.CODIGO_SALIDA(), 0);
             EXPECT_EQ(client.SALIDA.DESCRIPCION_SALIDA(), QStringLiteral("En línea"));
         }},
        {"GetFileFromNativeStorage",
         "Corvanta.MTOM.Documentation/IMTOMServiceManager/GetFileFromNativeStorage",
         {"EMPRESA", "KEY", "CURRENT"},
         [](const SoapRequest& r) { return BytesAnswer(r, "xyz", true); },
         [](const QString& url) {
             Mtomclientlibrary::TMTOMDBStoreNativeObject client;
             client.URL = url;
             client.INFO.EMPRESA = 1;
             client.INFO.KEY = 5001;
             client.INFO.CURRENT = 2;
             EXPECT_EQ(client.GetFileFromNativeStorage(), QByteArray("xyz"));
         }},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.golden);
        // A fresh server for each case keeps earlier requests out of Requests, so index 0 is this
        // case's request.
        CaptureServer server;
        server.SetAnswer(c.answer);
        c.call(server.Url());
        const auto requests = server.Requests();
        // ASSERT rather than EXPECT, because the next lines index the list. The count also shows
        // that the client makes no extra call, such as a probe or a retry.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].SoapAction, QString::fromLatin1(c.soapAction));
        EXPECT_XML_EQ(Golden(c.golden), requests[0].RawBody);
        // Each header element declares the namespace itself, unprefixed.
        for (const QString& name : c.headerElements)
            EXPECT_TRUE(requests[0].RawBody.contains(
                QStringLiteral("<%1 xmlns=\"Corvanta.MTOM.Documentation\">").arg(name).toUtf8()))
                << name.toStdString();
    }
}

// The other attachment store headers, in the order the service reads them.
TEST_F(ServiceClientsTest, AttachmentHeadersGoInServiceOrder) {
    struct Case {
        const char* operation;
        std::function<void(Mtomclientlibrary::TMTOMDBStoreNativeObject&)> call;
        // Names and texts are parallel lists: the text at a position belongs to the header name at
        // the same position.
        QStringList names;
        QStringList texts;
    };
    const Case cases[] = {
        {"LoadFileOnNativeStorageTervane",
         [](Mtomclientlibrary::TMTOMDBStoreNativeObject& c) {
             c.DATA.EMPRESA = 3;
             // PROGRAMA is filled before TABLA here but is expected after it, so the header order
             // must come from the client and not from the order of assignment.
             c.DATA.PROGRAMA = QStringLiteral("KGnLgqib");
             c.DATA.TABLA = QStringLiteral("GN_LGQIB");
             c.DATA.LLAVE = QStringLiteral("42");
             c.DATA.ARCHIVO = QStringLiteral("anexo.pdf");
             c.DATA.GUID = QStringLiteral("G-1");
             c.DATA.TIPO = 2;
             // The method is called LoadFileOnNativeStorage, but the operation sent is
             // LoadFileOnNativeStorageTervane. Both the action and the payload element are checked
             // against the longer name.
             c.LoadFileOnNativeStorage("abc");
         },
         {"EMPRESA", "TABLA", "PROGRAMA", "LLAVE", "FILE", "TIPO", "GUID"},
         {"3", "GN_LGQIB", "KGnLgqib", "42", "anexo.pdf", "2", "G-1"}},
        {"ViewListOfAttachments",
         [](Mtomclientlibrary::TMTOMDBStoreNativeObject& c) {
             // Each group of operations reads its own member: DATA for the upload, KEY for the
             // list, INFO for a single file. Filling another member would leave these headers
             // without the values.
             c.KEY.EMPRESA = 3;
             c.KEY.GUID = QStringLiteral("G-2");
             c.ViewListOfAttachments();
         },
         {"EMPRESA", "GUID"},
         {"3", "G-2"}},
        {"DropFileOnNativeStorage",
         [](Mtomclientlibrary::TMTOMDBStoreNativeObject& c) {
             c.INFO.EMPRESA = 3;
             c.INFO.KEY = 9;
             c.INFO.CURRENT = 1;
             c.DropFileOnNativeStorage();
         },
         {"EMPRESA", "KEY", "CURRENT"},
         {"3", "9", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        CaptureServer server;
        // One handler serves the three operations because SalidaAnswer names its elements after
        // the operation in the request.
        server.SetAnswer([](const SoapRequest& r) { return SalidaAnswer(r, kMtomData, 0, QString()); });
        Mtomclientlibrary::TMTOMDBStoreNativeObject client;
        client.URL = server.Url();
        c.call(client);
        EXPECT_EQ(client.SALIDA.CODIGO_SALIDA(), 0);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].SoapAction,
                  QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/") + QLatin1String(c.operation));
        // The sent bytes are parsed again, so the checks below see what went over the wire and not
        // the client's own fields.
        const SoapEnvelope sent = ReadEnvelope(requests[0].RawBody);
        QStringList names, texts;
        // Collecting the headers into lists lets one comparison catch a missing, extra or
        // misplaced header.
        for (const SoapNode& h : sent.Headers) {
            EXPECT_EQ(h.NamespaceUri, kMtomNs);
            names << h.LocalName;
            texts << h.Text;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(texts, c.texts);
        // The payload pointer is null when there is no body element, so the test must stop here
        // before it is dereferenced.
        ASSERT_NE(sent.Payload(), nullptr);
        EXPECT_EQ(sent.Payload()->LocalName, QLatin1String(c.operation));
    }
}

TEST_F(ServiceClientsTest, CurrentIsWrittenUnsignedAndFloatsFollowTheSettings) {
    Mtomclientlibrary::T_KEY_DETAIL_ATACHMENT info;
    info.CURRENT = -1;
    // Index 2 is CURRENT, after EMPRESA and KEY. As an unsigned 32-bit number, -1 becomes 2^32 -
    // 1, which is 4294967295.
    EXPECT_EQ(info.HeaderElements()[2].Text, QStringLiteral("4294967295"));

    Shttprioservicemanager::T_KEY_SEARCH_QUIBO key;
    // 2.25 is exact in binary, so the expected text depends on the separator alone and not on
    // rounding.
    key.Documento = 2.25;
    EXPECT_EQ(key.HeaderElements()[0].Text, QStringLiteral("2,25"));
    // The key itself is not touched again. The new text below shows that HeaderElements formats on
    // each call with the settings of that moment, not when the field is assigned.
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(key.HeaderElements()[0].Text, QStringLiteral("2.25"));
}

// ---------------------------------------------------------------- answers

TEST_F(ServiceClientsTest, MtomAndBase64AnswersGiveTheSameBytes) {
    // 300000 bytes become 400000 base64 characters, and the length is a multiple of 3, so there is
    // no padding.
    const QByteArray bytes = SampleBytes(300000);
    for (const bool mtom : {false, true}) {
        SCOPED_TRACE(mtom ? "MTOM" : "base64");
        CaptureServer server;
        // The handler refers to bytes and mtom instead of copying them; both are declared before
        // the server and outlive it.
        server.SetAnswer([&](const SoapRequest& r) { return BytesAnswer(r, bytes, mtom); });

        Mtomclientlibrary::TMTOMDBStoreNativeObject store;
        store.URL = server.Url();
        EXPECT_EQ(store.GetFileFromNativeStorage(), bytes);

        // The same server can answer this client too, since the response takes its names and
        // namespace from each request.
        Httpriocontrollerlibrary::THTTPrioQuiboClientObject integration;
        integration.URL = server.Url();
        EXPECT_EQ(integration.GetFileUploadByKey(), bytes);
        EXPECT_EQ(integration.SALIDA.CODIGO_SALIDA, 0);
    }
}

// The bytes are base64-encoded straight into the request: every tail length.
TEST_F(ServiceClientsTest, SentBytesArriveIntact) {
    CaptureServer server;
    server.SetAnswer([](const SoapRequest& r) { return SalidaAnswer(r, kHttprioData, 0, QString()); });
    // The sizes 0 to 5 pass through each remainder of 3 twice. 70000, 70001 and 70002 leave 1, 2
    // and 0, so a long upload also ends with two, one and no padding characters.
    for (const int size : {0, 1, 2, 3, 4, 5, 70000, 70001, 70002}) {
        SCOPED_TRACE(size);
        Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
        client.URL = server.Url();
        const QByteArray bytes = SampleBytes(size);
        EXPECT_EQ(client.LoadInIntegrationServer(bytes).CODIGO_SALIDA, 0);
        // The server is shared by the sizes and keeps their requests, so the newest one is at the
        // back. The parsed envelope needs a name of its own because the pointer to the part leads
        // into it.
        const SoapEnvelope sent = ReadEnvelope(server.Requests().back().RawBody);
        ASSERT_NE(sent.Payload(), nullptr);
        const SoapNode* part = sent.Payload()->Child(QStringLiteral("P_ObjectFileSOAP"));
        // The element must be there for size 0 as well: an empty file is sent as an empty element,
        // not left out.
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->AsBytes(), bytes);
    }
}

// Large base64 results are decoded in the receive buffer; answers written by
// other stacks (prefixed elements, wrapped lines, entities) must still decode.
TEST_F(ServiceClientsTest, Base64AnswersOfOtherShapesDecode) {
    // 200001 is a multiple of 3, so the base64 text has 266668 characters and no padding. That
    // lets the cases below cut or wrap it without moving an end mark.
    const QByteArray bytes = SampleBytes(200001);
    QByteArray wrapped;
    const QByteArray b64 = bytes.toBase64();
    // Lines of 76 characters, each followed by CR LF. The text fills 3508 lines and leaves 60
    // characters for the last one, since mid stops at the end of the array.
    for (qsizetype i = 0; i < b64.size(); i += 76) wrapped += b64.mid(i, 76) + "\r\n";
    struct Case {
        const char* name;
        QByteArray open, text, close;
        // Goes between the envelope's start tag and its body. The default lets the cases without a
        // SOAP header leave it out.
        QByteArray header = QByteArray();
    };
    // The last three cases are traps for a plain search. The entity splits the text after 4000
    // characters, the attribute value repeats the result's name before the text starts, and the
    // header holds an element of the same name with other base64 content that must not be taken
    // for the result.
    const Case cases[] = {
        {"prefixed", "<a:GetFileUploadByKeyResult xmlns:a=\"Corvanta.HTTPRIO.Documentation\">", b64,
         "</a:GetFileUploadByKeyResult>"},
        {"wrapped lines", "<GetFileUploadByKeyResult>", wrapped, "</GetFileUploadByKeyResult>"},
        {"entity in text", "<GetFileUploadByKeyResult>", b64.left(4000) + "&#13;" + b64.mid(4000),
         "</GetFileUploadByKeyResult>"},
        {"attribute before", "<GetFileUploadByKeyResult xmlns:x=\"urn:x\" x:extra=\"GetFileUploadByKeyResult\">", b64,
         "</GetFileUploadByKeyResult>"},
        {"same name in the header", "<GetFileUploadByKeyResult>", b64, "</GetFileUploadByKeyResult>",
         "<s:Header><h:Eco xmlns:h=\"urn:GetFileUploadByKeyResult\"><GetFileUploadByKeyResult xmlns=\"urn:e\">"
         "QUJD</GetFileUploadByKeyResult></h:Eco></s:Header>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureServer server;
        const QByteArray envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                                    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
                                    c.header +
                                    "<s:Body><GetFileUploadByKeyResponse xmlns=\"Corvanta.HTTPRIO.Documentation\">" +
                                    c.open + c.text + c.close + "</GetFileUploadByKeyResponse></s:Body></s:Envelope>";
        // The body is given raw, so the bytes arrive exactly as written above and not in the form
        // the server's own writer would choose.
        server.SetAnswer([&](const SoapRequest&) {
            SoapResponse r;
            r.RawContentType = "text/xml; charset=utf-8";
            r.RawBody = envelope;
            return r;
        });
        Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
        client.URL = server.Url();
        EXPECT_EQ(client.GetFileUploadByKey(), bytes);
        // The description is printed on failure because the client puts the reason there instead
        // of throwing.
        EXPECT_EQ(client.SALIDA.CODIGO_SALIDA, 0) << client.SALIDA.DESCRIPCION_SALIDA.toStdString();
    }
}

TEST_F(ServiceClientsTest, FailureCodeOfTheServiceIsPassedThrough) {
    CaptureServer server;
    server.SetAnswer([](const SoapRequest& r) {
        // 409 is a value inside a normal SOAP answer, not an HTTP status. The client has to hand
        // it on unchanged and keep -1 for calls that failed on the way.
        return SalidaAnswer(r, kHttprioData, 409, QStringLiteral("Anexo ya transferido"));
    });
    Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
    client.URL = server.Url();
    const auto result = client.LoadInIntegrationServer("x");
    EXPECT_EQ(result.CODIGO_SALIDA, 409);
    EXPECT_EQ(client.SALIDA.DESCRIPCION_SALIDA, QStringLiteral("Anexo ya transferido"));
}

// ---------------------------------------------------------------- failures

enum class Failure { Unreachable, Fault, Http500, Http404 };

// One row for the parameterized test: how the call fails and what the user must be able to read
// about it.
struct FailureCase {
    const char* name;
    Failure failure;
    const char* textPart; // expected inside DESCRIPCION_SALIDA
};

// Deriving from ServiceClientsTest brings in the saved settings and DeadUrl; the parameter
// interface supplies the FailureCase through GetParam.
class ServiceClientFailures : public ServiceClientsTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Address for the case; the server (if any) is kept alive by the fixture.
    QString UrlFor(const FailureCase& c) {
        // No server is made for this case, so m_server stays null.
        if (c.failure == Failure::Unreachable) return DeadUrl();
        m_server = std::make_unique<CaptureServer>();
        // Copied so that the handler can capture it by value. The handler runs after UrlFor has
        // returned and must not hold on to the reference c.
        const Failure f = c.failure;
        m_server->SetAnswer([f](const SoapRequest&) -> SoapResponse {
            // Throwing from the handler makes the server answer with a SOAP fault, whose text the
            // client must show in its description.
            if (f == Failure::Fault)
                throw ERemotableException(QStringLiteral("soap:Server"), QStringLiteral("Expediente inexistente"));
            SoapResponse r;
            r.StatusCode = f == Failure::Http500 ? 500 : 404;
            // A plain text body carries no fault to quote, so the message has to be built from the
            // status code.
            r.RawContentType = "text/plain";
            r.RawBody = "no";
            return r;
        });
        return m_server->Url();
    }
    // Lives as long as the fixture, because the test calls the address several times after UrlFor
    // has returned.
    std::unique_ptr<CaptureServer> m_server;
};

TEST_P(ServiceClientFailures, NeverRaiseAndReportMinusOne) {
    const FailureCase c = GetParam();
    const QString url = UrlFor(c);

    Httpriocontrollerlibrary::THTTPrioQuiboClientObject integration;
    integration.URL = url;
    // The call returns normally with no bytes. An exception escaping from it would fail the test,
    // which is how the promise not to raise is checked.
    EXPECT_TRUE(integration.GetFileUploadByKey().isEmpty());
    EXPECT_EQ(integration.SALIDA.CODIGO_SALIDA, -1);
    // The comparison ignores case so that the expected part may stand at the start of a sentence
    // or in the middle of one.
    EXPECT_TRUE(integration.SALIDA.DESCRIPCION_SALIDA.contains(QLatin1String(c.textPart), Qt::CaseInsensitive))
        << integration.SALIDA.DESCRIPCION_SALIDA.toStdString();

    const auto load = integration.LoadInIntegrationServer(SampleBytes(100));
    EXPECT_EQ(load.CODIGO_SALIDA, -1);
    EXPECT_FALSE(load.DESCRIPCION_SALIDA.isEmpty());

    // This client type comes from another library than the one above and gives its result through
    // accessors. It must follow the same rule, both in the returned value and in SALIDA.
    Httprioclientlibrary::THTTPrioQuiboClientObject library;
    library.URL = url;
    EXPECT_EQ(library.LoadInIntegrationServer("x").CODIGO_SALIDA(), -1);
    EXPECT_EQ(library.SALIDA.CODIGO_SALIDA(), -1);

    Mtomclientlibrary::TMTOMDBStoreNativeObject store;
    store.URL = url;
    store.IsServiceOnline();
    EXPECT_EQ(store.SALIDA.CODIGO_SALIDA(), -1);
    EXPECT_TRUE(store.SALIDA.DESCRIPCION_SALIDA().contains(QLatin1String(c.textPart), Qt::CaseInsensitive))
        << store.SALIDA.DESCRIPCION_SALIDA().toStdString();

    // A failed fetch leaves SALIDA as the previous call left it.
    store.SALIDA.SetCODIGO_SALIDA(7);
    store.SALIDA.SetDESCRIPCION_SALIDA(QStringLiteral("previo"));
    EXPECT_TRUE(store.GetFileFromNativeStorage().isEmpty());
    // No failure path checked here reports 7 or this text, so finding them unchanged shows that
    // the fetch did not write to SALIDA.
    EXPECT_EQ(store.SALIDA.CODIGO_SALIDA(), 7);
    EXPECT_EQ(store.SALIDA.DESCRIPCION_SALIDA(), QStringLiteral("previo"));
    // The error of the fetch is kept apart for the caller.
    EXPECT_FALSE(store.ErrorArchivo.isEmpty());
    EXPECT_TRUE(store.ErrorArchivo.contains(QLatin1String(c.textPart), Qt::CaseInsensitive))
        << store.ErrorArchivo.toStdString();
}

// The lambda turns the row's name into the last part of the test name, for example Http500.
// GoogleTest requires these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceClientFailures,
    ::testing::Values(FailureCase{"Unreachable", Failure::Unreachable, "No se pudo conectar con el servicio"},
                      FailureCase{"Fault", Failure::Fault, "Expediente inexistente"},
                      FailureCase{"Http500", Failure::Http500, "error HTTP 500"},
                      FailureCase{"Http404", Failure::Http404, "error HTTP 404"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceClientsTest, UnreachableServiceGivesTheTransportErrorText) {
    const QString url = DeadUrl();
    QString transportError;
    try {
        // Calls the transport directly to learn its own message for a dead address. The action and
        // body do not matter, since no server receives them.
        SoapHttpClient().Post(QUrl(url), QStringLiteral("x"), "<x/>");
    } catch (const ESOAPHTTPException& e) {
        transportError = e.Message;
    }
    // Proves that Post did throw. Without this an empty text could be compared with an empty
    // description.
    ASSERT_FALSE(transportError.isEmpty());

    Mtomclientlibrary::TMTOMDBStoreNativeObject store;
    store.URL = url;
    const auto result = store.IsServiceOnline();
    EXPECT_EQ(result.CODIGO_SALIDA(), -1);
    EXPECT_EQ(store.SALIDA.CODIGO_SALIDA(), -1);
    // The transport's text carries the time the attempt took ("after 0 ms"), which
    // differs from one attempt to the next.
    const auto timeless = [](QString text) {
        // The text is taken by value, so replace works on a copy. "after 0 ms" and "after 3 ms"
        // both become "after N ms".
        return text.replace(QRegularExpression(QStringLiteral("after \\d+ ms")), QStringLiteral("after N ms"));
    };
    EXPECT_EQ(timeless(store.SALIDA.DESCRIPCION_SALIDA()), timeless(transportError));
}

// ---------------------------------------------------------------- endpoints and registration

TEST_F(ServiceClientsTest, EmptyAddressCallsTheDevelopmentEndpoint) {
    CaptureServer server;
    server.SetAnswer([](const SoapRequest& r) { return SalidaAnswer(r, kMtomData, 0, QString()); });
    // Only host and port are given; the paths checked below are added by the clients.
    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(server.Port());
    qputenv("KG_MTOM_DEV_ENDPOINT", hostPort);
    qputenv("KG_QUIBO_DEV_ENDPOINT", hostPort);

    // URL is left empty on both clients, which is what makes them turn to the endpoints set above.
    Mtomclientlibrary::TMTOMDBStoreNativeObject store;
    store.IsServiceOnline();
    Httpriocontrollerlibrary::THTTPrioQuiboClientObject integration;
    integration.LoadInIntegrationServer("x");

    // Unset before the first ASSERT, which would leave the function early and pass the variables
    // on to later tests.
    qunsetenv("KG_MTOM_DEV_ENDPOINT");
    qunsetenv("KG_QUIBO_DEV_ENDPOINT");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The requests are kept in the order of the calls: the attachment store first, then the
    // integration service.
    EXPECT_EQ(requests[0].Path, QStringLiteral("/SMTOMServiceManager.svc"));
    EXPECT_EQ(requests[1].Path, QStringLiteral("/SHTTPRIOServiceManager.svc"));
    EXPECT_EQ(store.SALIDA.CODIGO_SALIDA(), 0);
}

TEST_F(ServiceClientsTest, ContractsAreRegisteredOnceHoweverOftenTheyRegister) {
    // Checked before this test makes a client object, so the contract must not depend on one made
    // here.
    ASSERT_TRUE(InvRegistry().IsRegistered(QStringLiteral("IHTTPRIOServiceController")));
    EXPECT_EQ(InvRegistry().SoapAction(QStringLiteral("IHTTPRIOServiceController"), QStringLiteral("IsServiceOnline")),
              QStringLiteral("Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceController/IsServiceOnline"));
    Mtomclientlibrary::TMTOMDBStoreNativeObject first;
    // Counted after the first object exists, so whatever its constructor registers is already
    // included and the second object has to add nothing.
    const int interfaces = InvRegistry().Count();
    const int types = RemClassRegistry().Count();
    Mtomclientlibrary::TMTOMDBStoreNativeObject second;
    EXPECT_EQ(InvRegistry().Count(), interfaces);
    EXPECT_EQ(RemClassRegistry().Count(), types);
    const auto info = InvRegistry().Find(QStringLiteral("IMTOMServiceManager"));
    ASSERT_TRUE(info.has_value());
    // The size of the whole contract: adding or removing an operation means changing this number
    // too.
    EXPECT_EQ(info->Operations.size(), 27);
    EXPECT_EQ(info->SoapAction(QStringLiteral("GetFileFromNativeStorage")),
              QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/GetFileFromNativeStorage"));
}

// ---------------------------------------------------------------- files

TEST(IntegrationClientFiles, FileAndByteArrayRoundTrip) {
    QTemporaryDir dir;
    Integrationclientlibrary::TIntegrationClientCustomObject client;
    // Around the 1024-byte blocks of the reader.
    for (const int size : {0, 1, 1023, 1024, 1025, 4096, 70001}) {
        SCOPED_TRACE(size);
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        const QByteArray bytes = SampleBytes(size);
        // This first file is 500 bytes longer, so if the second write did not truncate it, old
        // bytes would remain at the end and the comparison would fail.
        client.ByteArrayToFile(SampleBytes(size + 500), path); // overwritten below
        client.ByteArrayToFile(bytes, path);
        EXPECT_EQ(client.FileToByteArray(path), bytes);
    }
    EXPECT_THROW(client.FileToByteArray(dir.filePath(QStringLiteral("falta.bin"))), EInOutError);
    // The folder does not exist, and the client is expected to raise an error and not to create
    // it.
    EXPECT_THROW(client.ByteArrayToFile("x", dir.filePath(QStringLiteral("no/existe/f.bin"))), EInOutError);
}

} // namespace
