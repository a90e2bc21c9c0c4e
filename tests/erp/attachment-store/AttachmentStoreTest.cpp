// The attachment store stand-in, reached through TMTOMDBStoreNativeObject: a
// stored file comes back in MTOM, unknown ones come back empty, the rest of the
// contract answers "Operación no soportada".
#include "erp/attachment-store/AttachmentSoapService.h"
#include "module/services/MTOMClientLibrary.h"
#include "platform/soap/SoapClient.h"
#include "tests/erp/common/RawHttp.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using kg::attachments::AttachmentServiceOptions;
using kg::attachments::AttachmentSoapService;

// Namespace of the operations, their direct arguments and the EMPRESA, KEY and CURRENT headers.
// The store compares it exactly: the same element in no namespace or in kDataNs is answered with a
// fault.
const QString kNs = QStringLiteral("Corvanta.MTOM.Documentation");
// Namespace of the members inside a typed argument. In GetFileNameFromGuidW, P_KEY_FILE itself
// belongs to kNs, while the EMPRESA inside it must belong to this one.
const QString kDataNs = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
const QString kAction = QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/%1");

// Builds repeatable content without a fixture file. Since 13 is odd, i * 13 alone would repeat
// every 256 bytes; i / 1000 moves the pattern on by one each thousand. Byte 1000 is (13000 + 1) &
// 0xFF = 201, where the plain pattern would give 200. All byte values occur, zero included, so
// content cut at a NUL or treated as text does not compare equal.
QByteArray SampleBytes(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 13 + i / 1000) & 0xFF);
    return b;
}

// Gives each test its own running service in the test process, on a fresh folder and with two
// files already stored. Tests reach it over HTTP through m_service->Url(), so no state passes from
// one test to another.
class AttachmentStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachmentServiceOptions o;
        o.Server.Address = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port, so test runs do not collide. The address is
        // therefore known only from Url() after Start().
        o.Server.Port = 0;
        o.FileFolder = m_dir.filePath(QStringLiteral("anexos"));
        m_service = std::make_unique<AttachmentSoapService>(o);
        // Both files have filing 5001 and attachment 2 and differ only in company. A lookup that
        // ignored the company would hand one company the content of the other, and the first test
        // would show it.
        m_service->Files().put(1, 5001, 2, m_file);
        m_service->Files().put(2, 5001, 2, "otra empresa");
        m_service->Start();
    }

    // Returns a client that is ready to call: the three INFO values are the key of the file, sent
    // with the request. Each call builds a new object, so its SALIDA starts untouched by earlier
    // calls.
    Mtomclientlibrary::TMTOMDBStoreNativeObject Client(int empresa, int key, int current) const {
        Mtomclientlibrary::TMTOMDBStoreNativeObject c;
        c.URL = m_service->Url();
        c.INFO.EMPRESA = empresa;
        c.INFO.KEY = key;
        c.INFO.CURRENT = current;
        return c;
    }

    // Declared before m_service, so it is destroyed after it: the folder is removed only once the
    // service that uses it is gone.
    QTemporaryDir m_dir;
    // 1048593 bytes, 17 more than one MiB, so the content needs many reads and writes and does not
    // end on a round block boundary.
    const QByteArray m_file = SampleBytes(1024 * 1024 + 17);
    std::unique_ptr<AttachmentSoapService> m_service;
};

TEST_F(AttachmentStoreTest, StoredFileComesBackByCompanyFilingAndAttachment) {
    auto client = Client(1, 5001, 2);
    EXPECT_EQ(client.GetFileFromNativeStorage(), m_file);
    EXPECT_EQ(Client(2, 5001, 2).GetFileFromNativeStorage(), QByteArray("otra empresa"));

    struct Missing {
        int empresa, key, current;
    };
    // Each entry departs from the stored key 1/5001/2 in one part only: the attachment, the
    // filing, the company, and last a negative attachment number. That way no single part of the
    // key can be left out of the lookup unnoticed.
    for (const Missing& m : {Missing{1, 5001, 3}, Missing{1, 5002, 2}, Missing{3, 5001, 2}, Missing{1, 5001, -1}}) {
        auto c = Client(m.empresa, m.key, m.current);
        // 5 is a marker, different from the 0 and -1 that calls leave elsewhere in these tests.
        // Finding it again afterwards shows that a missing file is told only by the empty result
        // and that SALIDA is not written.
        c.SALIDA.SetCODIGO_SALIDA(5);
        EXPECT_TRUE(c.GetFileFromNativeStorage().isEmpty()) << m.empresa << "/" << m.key << "/" << m.current;
        EXPECT_EQ(c.SALIDA.CODIGO_SALIDA(), 5);
    }
}

TEST_F(AttachmentStoreTest, AnswerTravelsAsMtom) {
    // Posts through the HTTP client instead of the proxy, because the proxy returns decoded bytes
    // and would hide how they travelled.
    SoapHttpClient http;
    const QString ns = QStringLiteral("Corvanta.MTOM.Documentation");
    // Puts each header in the contract's namespace and declares that namespace on the element
    // itself; without it the store would refuse the header.
    auto header = [&](const char* name, const char* value) {
        SoapNode n(ns, QString::fromLatin1(name), QString::fromLatin1(value));
        n.DeclareDefaultNamespace = true;
        return n;
    };
    const QByteArray request = WriteEnvelope({header("EMPRESA", "1"), header("KEY", "5001"), header("CURRENT", "2")},
                                             SoapNode(ns, QStringLiteral("GetFileFromNativeStorage")));
    const SoapHttpResponse response =
        http.Post(QUrl(m_service->Url()),
                  QStringLiteral("Corvanta.MTOM.Documentation/IMTOMServiceManager/GetFileFromNativeStorage"), request);
    // Stops here on another status, since the checks below are about the MTOM answer and would
    // only add noise for a fault.
    ASSERT_EQ(response.StatusCode, 200);
    EXPECT_TRUE(response.ContentType.startsWith("multipart/related")) << response.ContentType.constData();
    EXPECT_TRUE(response.ContentType.contains("application/xop+xml"));
    // The bytes are a MIME part of their own, not base64 text.
    EXPECT_TRUE(response.Body.contains(m_file.left(4096)));
    // The content type goes in with the body because it carries the MIME boundary needed to split
    // the parts. Reading the message back shows that the envelope and its attached bytes still fit
    // together.
    const SoapEnvelope envelope = ReadSoapMessage(response.ContentType, response.Body);
    ASSERT_NE(envelope.Payload(), nullptr);
    // Only asks that the result is not empty; the comparison with the stored bytes is made by the
    // tests that use the proxy.
    EXPECT_EQ(envelope.Payload()->ChildText(QStringLiteral("GetFileFromNativeStorageResult")).size() > 0, true);
}

TEST_F(AttachmentStoreTest, OnlineCheckAndUnsupportedOperations) {
    // One client makes all the calls, so the checks also show that SALIDA is rewritten each time:
    // 0 after the online check, then -1 with the name of the operation just refused.
    auto client = Client(1, 5001, 2);
    client.IsServiceOnline();
    EXPECT_EQ(client.SALIDA.CODIGO_SALIDA(), 0);

    // The store answers with a SOAP fault, yet no exception is expected here: this client turns
    // the fault into CODIGO_SALIDA -1 and puts the fault text in DESCRIPCION_SALIDA. The generated
    // proxy used further down throws ESOAPFault instead.
    client.ViewListOfAttachments();
    EXPECT_EQ(client.SALIDA.CODIGO_SALIDA(), -1);
    EXPECT_EQ(client.SALIDA.DESCRIPCION_SALIDA(), QStringLiteral("Operación no soportada: ViewListOfAttachments"));
    client.DropFileOnNativeStorage();
    EXPECT_EQ(client.SALIDA.DESCRIPCION_SALIDA(), QStringLiteral("Operación no soportada: DropFileOnNativeStorage"));
    // Nothing was dropped.
    EXPECT_EQ(client.GetFileFromNativeStorage(), m_file);
}

TEST_F(AttachmentStoreTest, MalformedKeyHeaderIsAFault) {
    SoapClient client;
    const QString ns = QStringLiteral("Corvanta.MTOM.Documentation");
    // One value that is not a number, one below the range of xs:unsignedInt, one just above it
    // (the maximum is 4294967295) and an empty one. All four must give the same fault, and none
    // may wrap round: 4294967296 cut to 32 bits would become 0, a valid number.
    for (const char* current : {"abc", "-1", "4294967296", ""}) {
        SCOPED_TRACE(current);
        // EMPRESA and KEY are valid and match a stored file, so CURRENT is the only possible cause
        // of the fault.
        std::vector<SoapNode> headers = {SoapNode(ns, QStringLiteral("EMPRESA"), QStringLiteral("1")),
                                         SoapNode(ns, QStringLiteral("KEY"), QStringLiteral("5001")),
                                         SoapNode(ns, QStringLiteral("CURRENT"), QString::fromLatin1(current))};
        try {
            client.Call(QUrl(m_service->Url()), kAction.arg(QStringLiteral("GetFileFromNativeStorage")),
                        SoapNode(ns, QStringLiteral("GetFileFromNativeStorage")), headers);
            // Reached only when the call returns normally. Without this line an accepted bad value
            // would skip the catch block and the test would pass.
            ADD_FAILURE() << "sin fallo";
        } catch (const ESOAPFault& e) {
            EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Client"));
            EXPECT_EQ(e.FaultString, QStringLiteral("Valor no válido en encabezado CURRENT: se espera xs:unsignedInt"));
        }
    }
}

// What the contract states, the store checks: namespaces of the body and of
// each header element, the SOAP action of the operation, the types of values.
TEST_F(AttachmentStoreTest, RequestsOutsideTheContractAreSoapFaults) {
    // The single arg() call replaces all three %1 at once. These headers name a stored file, so
    // the unchanged request succeeds, and the cases below spoil one detail of this text at a time.
    const QString key = QStringLiteral("<EMPRESA xmlns=\"%1\">1</EMPRESA><KEY xmlns=\"%1\">5001</KEY>"
                                       "<CURRENT xmlns=\"%1\">2</CURRENT>")
                            .arg(kNs);
    const QString fetch = QStringLiteral("<GetFileFromNativeStorage xmlns=\"%1\"/>").arg(kNs);
    // The quoted form of the header value. One case strips the first and last character again to
    // show that the bare form is accepted too.
    const QByteArray action = '"' + kAction.arg(QStringLiteral("GetFileFromNativeStorage")).toUtf8() + '"';
    // A row is a request and its expected answer. In action, std::nullopt sends no SOAPAction
    // header at all, while a value of two quote characters sends an empty one; both are refused
    // with the same text. An empty faultText is used only in rows that expect no fault.
    struct Case {
        const char* what;
        QString headers, body;
        std::optional<QByteArray> action;
        const char* faultCode; // nullptr: answered
        QString faultText;     // part of the fault string
    };
    // The first row is the valid request; the next ones vary its headers, body or action.
    // 2147483648 is one more than the largest xs:int, 2147483647. Later rows use operations the
    // store does not serve: wrong arguments must still give soap:Client, so checking comes before
    // the refusal. LoadFileInServer shows both sides: GuardarTodo is not a value of the
    // enumeration and gives soap:Client, while SaveToFile is valid and gives soap:Server.
    const Case cases[] = {
        {"as the contract states", key, fetch, action, nullptr, {}},
        {"action unquoted", key, fetch, action.mid(1, action.size() - 2), nullptr, {}},
        {"header in no namespace",
         QString(key).replace(QStringLiteral(" xmlns=\"%1\">1").arg(kNs), QStringLiteral(">1")), fetch, action,
         "soap:Client",
         QStringLiteral("El encabezado EMPRESA está en el espacio de nombres (ninguno); se espera %1").arg(kNs)},
        {"header in another namespace",
         QString(key).replace(QStringLiteral("<KEY xmlns=\"%1\"").arg(kNs),
                              QStringLiteral("<KEY xmlns=\"%1\"").arg(kDataNs)),
         fetch, action, "soap:Client",
         QStringLiteral("El encabezado KEY está en el espacio de nombres %1").arg(kDataNs)},
        {"header wrapped in an element named after its class",
         QStringLiteral("<T_KEY_DETAIL_ATACHMENT xmlns=\"%1\">%2</T_KEY_DETAIL_ATACHMENT>").arg(kNs, key), fetch,
         action, "soap:Client", QStringLiteral("Falta el encabezado EMPRESA")},
        {"required header missing", QString(key).remove(QRegularExpression(QStringLiteral("<KEY .*</KEY>"))), fetch,
         action, "soap:Client", QStringLiteral("Falta el encabezado KEY")},
        {"integer header not an integer", QString(key).replace(QStringLiteral(">5001<"), QStringLiteral(">5001a<")),
         fetch, action, "soap:Client", QStringLiteral("Valor no válido en encabezado KEY: se espera xs:int")},
        {"integer header out of range", QString(key).replace(QStringLiteral(">5001<"), QStringLiteral(">2147483648<")),
         fetch, action, "soap:Client", QStringLiteral("Valor no válido en encabezado KEY: se espera xs:int")},
        {"action of another operation", key, fetch, '"' + kAction.arg(QStringLiteral("IsServiceOnline")).toUtf8() + '"',
         "soap:Client", QStringLiteral("no corresponde a la operación GetFileFromNativeStorage")},
        {"action of the controller contract", key, fetch,
         "\"Corvanta.MTOM.Documentation/IMTOMServiceController/GetFileFromNativeStorage\"", "soap:Client",
         QStringLiteral("La acción SOAP")},
        {"empty action", key, fetch, QByteArray("\"\""), "soap:Client", QStringLiteral("La acción SOAP \"\"")},
        {"no SOAPAction header", key, fetch, std::nullopt, "soap:Client", QStringLiteral("La acción SOAP \"\"")},
        {"operation in another namespace", key, QStringLiteral("<GetFileFromNativeStorage xmlns=\"urn:otro\"/>"),
         action, "soap:Client", QStringLiteral("Operación desconocida: {urn:otro}GetFileFromNativeStorage")},
        {"argument the operation does not have", key,
         QStringLiteral("<GetFileFromNativeStorage xmlns=\"%1\"><CONN>x</CONN></GetFileFromNativeStorage>").arg(kNs),
         action, "soap:Client", QStringLiteral("Elemento inesperado GetFileFromNativeStorage/CONN")},
        {"mandatory header not understood",
         key + QStringLiteral("<Firma xmlns=\"urn:f\" s:mustUnderstand=\"1\">x</Firma>"), fetch, action,
         "soap:MustUnderstand", QStringLiteral("{urn:f}Firma")},
        {"other header, not mandatory",
         key + QStringLiteral("<Traza xmlns=\"urn:t\">x</Traza>"),
         fetch,
         action,
         nullptr,
         {}},
        {"typed argument with a wrong value", QString(),
         QStringLiteral("<GetFileNameFromGuidW xmlns=\"%1\"><P_KEY_FILE><EMPRESA xmlns=\"%2\">uno</EMPRESA>"
                        "</P_KEY_FILE></GetFileNameFromGuidW>")
             .arg(kNs, kDataNs),
         '"' + kAction.arg(QStringLiteral("GetFileNameFromGuidW")).toUtf8() + '"', "soap:Client",
         QStringLiteral("Valor no válido en GetFileNameFromGuidW/P_KEY_FILE/EMPRESA: se espera xs:int")},
        {"member of a typed argument in the operation's namespace", QString(),
         QStringLiteral("<GetFileNameFromGuidW xmlns=\"%1\"><P_KEY_FILE><EMPRESA>1</EMPRESA>"
                        "</P_KEY_FILE></GetFileNameFromGuidW>")
             .arg(kNs),
         '"' + kAction.arg(QStringLiteral("GetFileNameFromGuidW")).toUtf8() + '"', "soap:Client",
         QStringLiteral("El elemento GetFileNameFromGuidW/P_KEY_FILE/EMPRESA está en el espacio de nombres %1")
             .arg(kNs)},
        {"value outside an enumeration", QString(),
         QStringLiteral("<LoadFileInServer xmlns=\"%1\"><OptionsFile>GuardarTodo</OptionsFile></LoadFileInServer>")
             .arg(kNs),
         '"' + kAction.arg(QStringLiteral("LoadFileInServer")).toUtf8() + '"', "soap:Client",
         QStringLiteral("Valor no válido en LoadFileInServer/OptionsFile")},
        {"bytes that are not base64", QString(),
         QStringLiteral("<MigrateFileOnNativeStorage xmlns=\"%1\"><P_ObjectFileSOAP>no es base64!"
                        "</P_ObjectFileSOAP></MigrateFileOnNativeStorage>")
             .arg(kNs),
         '"' + kAction.arg(QStringLiteral("MigrateFileOnNativeStorage")).toUtf8() + '"', "soap:Client",
         QStringLiteral("se espera xs:base64Binary")},
        {"valid values, operation not served", QString(),
         QStringLiteral("<LoadFileInServer xmlns=\"%1\"><OptionsFile>SaveToFile</OptionsFile></LoadFileInServer>")
             .arg(kNs),
         '"' + kAction.arg(QStringLiteral("LoadFileInServer")).toUtf8() + '"', "soap:Server",
         QStringLiteral("Operación no soportada: LoadFileInServer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sent as raw text because the SOAP client writes well-formed contract requests by itself
        // and could not produce most of these rows.
        const kgtest::RawAnswer a =
            kgtest::RawSoapPost(QUrl(m_service->Url()), kgtest::Envelope(c.body, c.headers), c.action);
        // A null faultCode means the request must be accepted. Such a row ends here, since there
        // is no fault to read.
        if (!c.faultCode) {
            EXPECT_EQ(a.status, 200) << a.body.toStdString();
            continue;
        }
        // A SOAP 1.1 fault: HTTP 500, text/xml, faultcode and faultstring.
        EXPECT_EQ(a.status, 500);
        EXPECT_TRUE(a.headers.value("content-type").startsWith("text/xml"))
            << a.headers.value("content-type").constData();
        const auto fault = a.Fault();
        // An assertion rather than an expectation because fault is dereferenced next. It leaves
        // the whole test, so the rows after a failing one are not tried.
        ASSERT_TRUE(fault.has_value()) << a.body.toStdString();
        EXPECT_EQ(fault->FaultCode, QLatin1String(c.faultCode));
        // Compares a part of the text, as the rows give only the piece that names the offending
        // header, element or action.
        EXPECT_TRUE(fault->FaultString.contains(c.faultText)) << fault->FaultString.toStdString();
    }
}

// Each operation of the module's proxy, with every field of its arguments set:
// the store checks the request and answers it, or answers that it does not
// serve the operation; a request the contract refuses would be a soap:Client fault.
TEST_F(AttachmentStoreTest, EveryCallOfTheModulesProxyFollowsTheContract) {
    using namespace Smtomservicemanager;
    // The same T_SALIDA is shared by the MTOM and the SOAP object below, so a change to it would
    // show in both requests.
    auto salida = std::make_shared<T_SALIDA>();
    salida->SetCODIGO_SALIDA(3);
    salida->SetDESCRIPCION_SALIDA(QStringLiteral("previo"));
    T_KEY_HEADER_ATACHMENT byGuid;
    byGuid.SetEMPRESA(1);
    byGuid.SetGUID(QStringLiteral("G-1"));
    T_KEY_DETAIL_ATACHMENT detail;
    detail.SetDETAIL(2);
    detail.SetEMPRESA(1);
    detail.SetHEADER(5001);
    T_KEY_FILE keyFile;
    keyFile.SetCODIGO_EMPLEADO(7);
    keyFile.SetCODIGO_EMPRESA(1);
    keyFile.SetCODIGO_PROGRAMA(QStringLiteral("KGnLgqib"));
    keyFile.SetIDFLUJO(0);
    keyFile.SetREGISTRO(42);
    ObjectFileMTOM mtom;
    auto db = std::make_shared<T_FILE_DATABASE>();
    db->SetEMPRESA(1);
    db->SetFILE_(QStringLiteral("a.pdf"));
    db->SetTipo(2);
    mtom.SetInfoFile(db);
    mtom.SetInfoMessage(salida);
    mtom.SetObjectFile("abc");
    ObjectFileSOAP soap;
    auto info = std::make_shared<T_INFO_FILE>();
    info->SetCODIGO_EMPRESA(1);
    // Does not fit in 32 bits (the unsigned maximum is 4294967295), so it is sent whole only if
    // the field is 64 bits wide all the way.
    info->SetIDENTIFICACION_EMPLEADO(79845123456LL);
    info->SetNOMBRE_ARCHIVO(QStringLiteral("a.pdf"));
    info->SetNUMERO_FOLIOS(3);
    soap.SetInfoFile(info);
    soap.SetInfoMessage(salida);
    soap.SetObjectFile("abc");
    soap.SetOptionsFile(T_OPTIONS::SaveToFileService);
    // Two types are called T_KEY_DETAIL_ATACHMENT, hence the full name. Those of
    // Smtomservicemanager are passed as arguments in the body; those of Mtomclientlibrary supply
    // HeaderElements() for the SOAP headers. The values 1, 5001 and 2 name the file stored by
    // SetUp, so the fetch below can return it.
    Mtomclientlibrary::T_KEY_DETAIL_ATACHMENT infoHeader;
    infoHeader.EMPRESA = 1;
    infoHeader.KEY = 5001;
    infoHeader.CURRENT = 2;
    Mtomclientlibrary::T_KEY_HEADER_ATACHMENT keyHeader;
    keyHeader.EMPRESA = 1;
    keyHeader.GUID = QStringLiteral("G-1");
    Mtomclientlibrary::T_KEY_ATACHINFO dataHeader;
    dataHeader.EMPRESA = 1;
    dataHeader.TABLA = QStringLiteral("GN_LGQIB");
    dataHeader.PROGRAMA = QStringLiteral("KGnLgqib");
    dataHeader.LLAVE = QStringLiteral("42");
    dataHeader.ARCHIVO = QStringLiteral("a.pdf");
    dataHeader.GUID = QStringLiteral("G-1");
    dataHeader.TIPO = 2;

    using Call = std::function<void(IMTOMServiceManager&)>;
    // The text of each pair is more than a label: it is looked up in served and it completes the
    // expected fault text, so it must be spelled exactly like the operation. The lambdas hold
    // references to the locals above, which is sound because they run before this test returns.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"LoadFileOnNativeStorage", [&](IMTOMServiceManager& s) { s.LoadFileOnNativeStorage(mtom); }},
        {"LoadFileOnNativeStorageTervane",
         [&](IMTOMServiceManager& s) {
             // Headers are handed to the proxy before the operation they belong to, as the
             // operation call is what sends the request.
             s.SendHeaders(dataHeader.HeaderElements());
             s.LoadFileOnNativeStorageTervane("abc");
         }},
        {"MigrateFileOnNativeStorage",
         [&](IMTOMServiceManager& s) {
             s.SendHeaders(dataHeader.HeaderElements());
             s.MigrateFileOnNativeStorage("abc");
         }},
        {"ViewListOfAttachments",
         [&](IMTOMServiceManager& s) {
             s.SendHeaders(keyHeader.HeaderElements());
             s.ViewListOfAttachments();
         }},
        {"GetFileFromNativeStorage",
         [&](IMTOMServiceManager& s) {
             s.SendHeaders(infoHeader.HeaderElements());
             EXPECT_EQ(s.GetFileFromNativeStorage(), m_file);
         }},
        {"DropFileOnNativeStorage",
         [&](IMTOMServiceManager& s) {
             s.SendHeaders(infoHeader.HeaderElements());
             s.DropFileOnNativeStorage();
         }},
        {"DropAllFilesOnNativeStorage",
         [&](IMTOMServiceManager& s) {
             s.SendHeaders(infoHeader.HeaderElements());
             s.DropAllFilesOnNativeStorage();
         }},
        {"CreateItemsAppSettings", [](IMTOMServiceManager& s) { s.CreateItemsAppSettings(); }},
        {"SetDBConnectionAppSettings",
         [](IMTOMServiceManager& s) {
             s.SetDBConnectionAppSettings(QStringLiteral("Data Source=x"), QStringLiteral("SQLOLEDB"));
         }},
        {"SetImpersonationAppSettings",
         [](IMTOMServiceManager& s) {
             s.SetImpersonationAppSettings(QStringLiteral("anexos"), QStringLiteral("clave"), QStringLiteral("ERP"));
         }},
        {"IsServiceOnline", [](IMTOMServiceManager& s) { EXPECT_EQ(s.IsServiceOnline().CODIGO_SALIDA(), 0); }},
        {"VerifyConfigurationSettings", [](IMTOMServiceManager& s) { s.VerifyConfigurationSettings(); }},
        {"LoadFileInServer", [&](IMTOMServiceManager& s) { s.LoadFileInServer(soap); }},
        {"GetFileUploadFromDataBase", [](IMTOMServiceManager& s) { s.GetFileUploadFromDataBase(); }},
        {"DeleteFileOnDataBase", [](IMTOMServiceManager& s) { s.DeleteFileOnDataBase(); }},
        {"DeleteAllFileOnDataBase", [](IMTOMServiceManager& s) { s.DeleteAllFileOnDataBase(); }},
        {"GetFileNameFromDataBase", [](IMTOMServiceManager& s) { s.GetFileNameFromDataBase(); }},
        {"GetFileNameFromGuidW", [&](IMTOMServiceManager& s) { s.GetFileNameFromGuidW(byGuid); }},
        {"GetFileNameFromDataBaseW", [&](IMTOMServiceManager& s) { s.GetFileNameFromDataBaseW(keyFile); }},
        {"GetFileUploadFromDataBaseW", [&](IMTOMServiceManager& s) { s.GetFileUploadFromDataBaseW(keyFile); }},
        {"DeleteFileOnDataBaseW", [&](IMTOMServiceManager& s) { s.DeleteFileOnDataBaseW(keyFile); }},
        {"DropFileFromStorageGUID", [&](IMTOMServiceManager& s) { s.DropFileFromStorageGUID(byGuid); }},
        {"DropFileOnNativeStorageW", [&](IMTOMServiceManager& s) { s.DropFileOnNativeStorageW(detail); }},
        {"DropAllFilesOnNativeStorageW", [&](IMTOMServiceManager& s) { s.DropAllFilesOnNativeStorageW(detail); }},
        {"GetFileFromNativeStorageW", [&](IMTOMServiceManager& s) { s.GetFileFromNativeStorageW(detail); }},
        {"GetFileFromStorageGUID", [&](IMTOMServiceManager& s) { s.GetFileFromStorageGUID(byGuid); }},
        {"ViewListOfAttachmentsW", [&](IMTOMServiceManager& s) { s.ViewListOfAttachmentsW(byGuid); }},
    };
    // Ties the table to the contract: an operation added to OperationNames() without a row here
    // fails the test at once.
    ASSERT_EQ(int(calls.size()), OperationNames().size());
    // The operations that may return normally. When the store begins to serve another one, its
    // name has to be added here.
    const QSet<QString> served = {QStringLiteral("IsServiceOnline"), QStringLiteral("GetFileFromNativeStorage")};
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // A new proxy for each row, so headers set for one operation cannot reach the next.
        auto service = GetIMTOMServiceManager(false, m_service->Url());
        try {
            call(*service);
            EXPECT_TRUE(served.contains(QLatin1String(name)));
        } catch (const ESOAPFault& e) {
            // soap:Server means that the request passed the contract checks and only the operation
            // is not served. soap:Client here would mean that the proxy wrote something the store
            // does not accept.
            EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Server"));
            EXPECT_EQ(e.FaultString, QStringLiteral("Operación no soportada: ") + QLatin1String(name));
        }
    }
}

TEST_F(AttachmentStoreTest, WsdlIsServedForBothQueryForms) {
    SoapHttpClient http;
    for (const char* query : {"?wsdl", "?singlewsdl"}) {
        const SoapHttpResponse r = http.Get(QUrl(m_service->Url() + QString::fromLatin1(query)));
        EXPECT_EQ(r.StatusCode, 200) << query;
        EXPECT_TRUE(r.Body.contains("BasicHttpBinding_IMTOMServiceManager")) << query;
        // With no public address configured, the WSDL must name the service's own URL, including
        // the port chosen at start.
        EXPECT_TRUE(r.Body.contains(m_service->Url().toUtf8())) << query;
    }
}

// Bound to every address, the store still serves only the callers its list
// names. 127.0.0.2 stands for another machine here: it is not 127.0.0.1.
TEST(AttachmentStoreCallers, CallersOutsideTheAllowListAreRefusedAsTheyConnect) {
    QTemporaryDir dir;
    AttachmentServiceOptions o;
    o.Server.Address = QStringLiteral("0.0.0.0");
    o.Server.Port = 0;
    o.FileFolder = dir.filePath(QStringLiteral("anexos"));
    // Starts from a new list instead of adding to the one the options come with, so the entry
    // below is the only one this test relies on.
    o.Allow = kg::erp::PeerAllowList();
    o.Allow.Add(QStringLiteral("127.0.0.1"));
    AttachmentSoapService service(o);
    service.Files().put(1, 5001, 2, "secreto");
    service.Start();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(service.Port()).arg(kg::attachments::kServicePath));
    const QByteArray fetch = kgtest::Envelope(
        QStringLiteral("<GetFileFromNativeStorage xmlns=\"%1\"/>").arg(kNs),
        QStringLiteral("<EMPRESA xmlns=\"%1\">1</EMPRESA><KEY xmlns=\"%1\">5001</KEY><CURRENT xmlns=\"%1\">2</CURRENT>")
            .arg(kNs));
    const QByteArray action = '"' + kAction.arg(QStringLiteral("GetFileFromNativeStorage")).toUtf8() + '"';
    const QHostAddress other(QStringLiteral("127.0.0.2"));

    const kgtest::RawAnswer local = kgtest::RawSoapPost(url, fetch, action);
    EXPECT_EQ(local.status, 200);
    EXPECT_TRUE(local.body.contains("secreto"));
    const kgtest::RawAnswer refused = kgtest::RawSoapPost(url, fetch, action, other);
    EXPECT_EQ(refused.status, 0) << refused.body.toStdString();
    EXPECT_FALSE(refused.body.contains("secreto"));
    // The description is withheld from other callers as well. The same GET without the foreign
    // address is answered with 200 below, which rules out a wrong URL as the reason.
    const kgtest::RawAnswer wsdl =
        kgtest::RawRequest(QUrl(url.toString() + QStringLiteral("?wsdl")), "GET", QByteArray(), {}, other);
    EXPECT_EQ(wsdl.status, 0);
    EXPECT_EQ(kgtest::RawRequest(QUrl(url.toString() + QStringLiteral("?wsdl")), "GET", QByteArray(), {}).status, 200);
}

// The program: HTTPS with --cert/--key, callers by --allow, a bad list refused.
class AttachmentStoreProgram : public ::testing::Test {
protected:
    // Starts the program and answers the address it prints ("" when it did not start).
    QString Start(QProcess& p, const QStringList& args) {
        p.setProgram(QStringLiteral(KG_ATTACHMENT_STORE_BIN));
        // Common arguments first: a free port and a folder that vanishes with the test. The
        // caller's own arguments follow.
        p.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"),
                                   m_dir.filePath(QStringLiteral("anexos"))} +
                       args);
        // Sends the program's errors to the test's own error output, where they help to explain a
        // failed start, and leaves only standard output for readAll().
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        if (!p.waitForStarted()) return QString();
        QByteArray seen;
        // Output can arrive in pieces, so it is gathered in seen and searched again after each
        // read. The 30 seconds apply to each wait, not to the whole start. The wait also ends when
        // the program exits, and then the empty string tells the caller that no address was
        // printed.
        while (p.waitForReadyRead(30000)) {
            seen += p.readAll();
            const auto m = QRegularExpression(QStringLiteral("escuchando en (\\S+)")).match(QString::fromUtf8(seen));
            if (m.hasMatch()) return m.captured(1);
        }
        return QString();
    }
    // Asks the program to end and expects it to do so in order, with exit code 0 within 30
    // seconds. A test that leaves early through an assertion does not get here; the QProcess
    // destructor then kills the program.
    static void Stop(QProcess& p) {
        p.terminate();
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    QTemporaryDir m_dir;
};

TEST_F(AttachmentStoreProgram, ServesOnlyTheAllowedCallers) {
    QProcess p;
    const QString url = Start(p, {QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--allow"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("--public-url"),
                                  QStringLiteral("https://anexos.example/SMTOMServiceManager.svc")});
    // The printed address is the one listened on, even though --public-url is given; the public
    // one appears only in the WSDL.
    ASSERT_TRUE(url.startsWith(QLatin1String("http://0.0.0.0:"))) << url.toStdString();
    // Keeps the port and path but swaps in an address that can be called. The copy is needed
    // because replace() changes the string it is called on.
    const QUrl local(QString(url).replace(QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1")));
    // The WSDL names the address clients reach it by.
    const kgtest::RawAnswer wsdl = kgtest::RawRequest(QUrl(local.toString() + QStringLiteral("?wsdl")), "GET", {}, {});
    EXPECT_TRUE(wsdl.body.contains("location=\"https://anexos.example/SMTOMServiceManager.svc\""))
        << wsdl.body.toStdString();
    const QByteArray online = kgtest::Envelope(QStringLiteral("<IsServiceOnline xmlns=\"%1\"/>").arg(kNs));
    const QByteArray action = '"' + kAction.arg(QStringLiteral("IsServiceOnline")).toUtf8() + '"';
    EXPECT_EQ(kgtest::RawSoapPost(local, online, action).status, 200);
    EXPECT_EQ(kgtest::RawSoapPost(local, online, action, QHostAddress(QStringLiteral("127.0.0.2"))).status, 0);
    Stop(p);
}

TEST_F(AttachmentStoreProgram, ServesHttpsWithCertificateAndKey) {
    // TLS depends on how the installed libmicrohttpd was built, so its absence skips the test
    // instead of failing it.
    if (!SoapHttpServer::TlsSupported()) GTEST_SKIP() << "libmicrohttpd sin TLS";
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem")), key = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess ssl;
    // Makes a self-signed certificate that lasts two days. -nodes leaves the key without a
    // passphrase, which nobody could type here. The subjectAltName entry is needed because the
    // client connects by IP address and checks the certificate against it.
    ssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                          QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                          QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                          QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // The exit code is read only if the process has finished. A machine without openssl also fails
    // here, before the program is started.
    ASSERT_TRUE(ssl.waitForFinished(60000) && ssl.exitCode() == 0) << "openssl";

    QProcess p;
    const QString url = Start(p, {QStringLiteral("--cert"), cert, QStringLiteral("--key"), key});
    ASSERT_TRUE(url.startsWith(QLatin1String("https://127.0.0.1:"))) << url.toStdString();
    Mtomclientlibrary::TMTOMDBStoreNativeObject trusting;
    trusting.URL = url;
    trusting.HTTPClient = std::make_shared<SoapHttpClient>();
    // The certificate is self-signed, so it serves as its own authority: naming it here is enough
    // for the client to accept the server.
    trusting.HTTPClient->CaFile = cert;
    trusting.IsServiceOnline();
    EXPECT_EQ(trusting.SALIDA.CODIGO_SALIDA(), 0) << trusting.SALIDA.DESCRIPCION_SALIDA().toStdString();
    // Same address but no CaFile, so the certificate cannot be verified. The failed connection
    // comes back as CODIGO_SALIDA -1, not as an exception, just as a SOAP fault does.
    Mtomclientlibrary::TMTOMDBStoreNativeObject untrusting;
    untrusting.URL = url;
    untrusting.IsServiceOnline();
    EXPECT_EQ(untrusting.SALIDA.CODIGO_SALIDA(), -1);
    Stop(p);
}

TEST_F(AttachmentStoreProgram, SettingsThatDoNotFitAreRefused) {
    struct Case {
        QStringList args;
        const char* message;
    };
    // An IPv4 prefix has at most 32 bits, so /40 cannot be a network. The second case gives a
    // certificate without its key.
    const Case cases[] = {
        {{QStringLiteral("--allow"), QStringLiteral("10.0.0.0/40")}, "Dirección o red no válida: \"10.0.0.0/40\""},
        {{QStringLiteral("--cert"), QStringLiteral("c.pem")}, "--cert y --key van juntos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QProcess p;
        // Does not use Start(): the program is expected to end by itself, and its error output
        // must stay readable here instead of being forwarded.
        p.start(QStringLiteral(KG_ATTACHMENT_STORE_BIN), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        // Code 2 sets refused settings apart from the 0 of an orderly stop, and the message must
        // name the setting at fault.
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8(c.message)));
    }
}

} // namespace
