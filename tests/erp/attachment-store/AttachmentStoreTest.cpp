// The attachment store stand-in, reached through TMTOMDBStoreNativeObject: a
// stored file comes back in MTOM, unknown ones come back empty, the rest of the
// contract answers "Operación no soportada".
#include "erp/attachment-store/AttachmentSoapService.h"
#include "module/services/MTOMClientLibrary.h"
#include "platform/soap/SoapClient.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using kg::attachments::AttachmentServiceOptions;
using kg::attachments::AttachmentSoapService;

QByteArray SampleBytes(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 13 + i / 1000) & 0xFF);
    return b;
}

class AttachmentStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachmentServiceOptions o;
        o.Server.Address = QStringLiteral("127.0.0.1");
        o.Server.Port = 0;
        o.FileFolder = m_dir.filePath(QStringLiteral("anexos"));
        m_service = std::make_unique<AttachmentSoapService>(o);
        m_service->Files().put(1, 5001, 2, m_file);
        m_service->Files().put(2, 5001, 2, "otra empresa");
        m_service->Start();
    }

    Mtomclientlibrary::TMTOMDBStoreNativeObject Client(int empresa, int key, int current) const {
        Mtomclientlibrary::TMTOMDBStoreNativeObject c;
        c.URL = m_service->Url();
        c.INFO.EMPRESA = empresa;
        c.INFO.KEY = key;
        c.INFO.CURRENT = current;
        return c;
    }

    QTemporaryDir m_dir;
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
    for (const Missing& m : {Missing{1, 5001, 3}, Missing{1, 5002, 2}, Missing{3, 5001, 2}, Missing{1, 5001, -1}}) {
        auto c = Client(m.empresa, m.key, m.current);
        c.SALIDA.SetCODIGO_SALIDA(5);
        EXPECT_TRUE(c.GetFileFromNativeStorage().isEmpty()) << m.empresa << "/" << m.key << "/" << m.current;
        EXPECT_EQ(c.SALIDA.CODIGO_SALIDA(), 5);
    }
}

TEST_F(AttachmentStoreTest, AnswerTravelsAsMtom) {
    SoapHttpClient http;
    const QString ns = QStringLiteral("Corvanta.MTOM.Documentation");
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
    ASSERT_EQ(response.StatusCode, 200);
    EXPECT_TRUE(response.ContentType.startsWith("multipart/related")) << response.ContentType.constData();
    EXPECT_TRUE(response.ContentType.contains("application/xop+xml"));
    // The bytes are a MIME part of their own, not base64 text.
    EXPECT_TRUE(response.Body.contains(m_file.left(4096)));
    const SoapEnvelope envelope = ReadSoapMessage(response.ContentType, response.Body);
    ASSERT_NE(envelope.Payload(), nullptr);
    EXPECT_EQ(envelope.Payload()->ChildText(QStringLiteral("GetFileFromNativeStorageResult")).size() > 0, true);
}

TEST_F(AttachmentStoreTest, OnlineCheckAndUnsupportedOperations) {
    auto client = Client(1, 5001, 2);
    client.IsServiceOnline();
    EXPECT_EQ(client.SALIDA.CODIGO_SALIDA(), 0);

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
    for (const char* current : {"abc", "-1", "4294967296"}) {
        SCOPED_TRACE(current);
        std::vector<SoapNode> headers = {SoapNode(ns, QStringLiteral("EMPRESA"), QStringLiteral("1")),
                                         SoapNode(ns, QStringLiteral("KEY"), QStringLiteral("5001")),
                                         SoapNode(ns, QStringLiteral("CURRENT"), QString::fromLatin1(current))};
        EXPECT_THROW(client.Call(QUrl(m_service->Url()), QString(),
                                 SoapNode(ns, QStringLiteral("GetFileFromNativeStorage")), headers),
                     ESOAPFault);
    }
}

TEST_F(AttachmentStoreTest, WsdlIsServedForBothQueryForms) {
    SoapHttpClient http;
    for (const char* query : {"?wsdl", "?singlewsdl"}) {
        const SoapHttpResponse r = http.Get(QUrl(m_service->Url() + QString::fromLatin1(query)));
        EXPECT_EQ(r.StatusCode, 200) << query;
        EXPECT_TRUE(r.Body.contains("BasicHttpBinding_IMTOMServiceManager")) << query;
        EXPECT_TRUE(r.Body.contains(m_service->Url().toUtf8())) << query;
    }
}

} // namespace
