// What the services share: the address allow-list, and the WSDL each service
// writes from its contract, read back as a client reads it.
#include "erp/app-server/SoapService.h"
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/common/PeerAllowList.h"
#include "erp/common/WsdlWriter.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "tests/erp/common/WsdlReferences.h"

#include <gtest/gtest.h>

namespace {

using kg::erp::PeerAllowList;

TEST(PeerAllowList, LoopbackByDefaultAndExactlyTheGivenNetworksOtherwise) {
    struct Case {
        QStringList entries; // empty: the default
        const char* peer;
        bool allowed;
    };
    const QStringList lan = {QStringLiteral("127.0.0.1"), QStringLiteral("10.20.0.0/16"), QStringLiteral("fd00::/8")};
    const Case cases[] = {
        {{}, "127.0.0.1", true},
        {{}, "127.0.0.2", true},
        {{}, "::1", true},
        {{}, "::ffff:127.0.0.1", true},
        {{}, "10.0.0.5", false},
        {{}, "192.168.1.20", false},
        {{}, "::ffff:10.0.0.5", false},
        {{}, "fe80::1", false},
        {{}, "", false},
        {{}, "localhost", false},
        {lan, "127.0.0.1", true},
        {lan, "127.0.0.2", false},
        {lan, "::1", false},
        {lan, "10.20.255.1", true},
        {lan, "::ffff:10.20.3.4", true},
        {lan, "10.21.0.1", false},
        {lan, "fd12:3456::1", true},
        {lan, "fe80::1", false},
        {{QStringLiteral("0.0.0.0/0")}, "203.0.113.9", true},
        {{QStringLiteral("0.0.0.0/0")}, "2001:db8::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 <- %2").arg(c.entries.join(QLatin1Char(',')), QLatin1String(c.peer)).toStdString());
        PeerAllowList list = PeerAllowList::LoopbackOnly();
        if (!c.entries.isEmpty()) {
            list = PeerAllowList();
            for (const QString& e : c.entries) list.Add(e);
        }
        EXPECT_EQ(list.Allows(QLatin1String(c.peer)), c.allowed);
    }
}

TEST(PeerAllowList, EntriesThatAreNotAnAddressOrANetworkAreRefused) {
    // The prefix must be plain digits within the family's width, 32 or 128 bits, so a missing
    // number, a sign or trailing text is refused. Host names are refused too, not looked up.
    for (const char* entry : {"", "localhost", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x", "::1/129",
                              "300.1.1.1", "10.0.0.0/+8"}) {
        PeerAllowList list;
        EXPECT_THROW(list.Add(QLatin1String(entry)), Exception) << entry;
        // A refused entry must leave nothing behind in the list.
        EXPECT_TRUE(list.IsEmpty()) << entry;
    }
    PeerAllowList list;
    // Blanks around an entry are dropped before it is stored.
    list.Add(QStringLiteral(" 192.168.0.0/24 "));
    EXPECT_EQ(list.Entries(), QStringList{QStringLiteral("192.168.0.0/24")});
}

// ---------------------------------------------------------------- WSDL

const QString kMtom = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kMtomData = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
const QString kHttprio = QStringLiteral("Corvanta.HTTPRIO.Documentation");
const QString kXs = QStringLiteral("http://www.w3.org/2001/XMLSchema");

// Builds the "{namespace}name" form that the WSDL index uses for its keys and for the types it
// reports.
QString Q(const QString& ns, const char* name) { return QStringLiteral("{%1}%2").arg(ns, QLatin1String(name)); }

struct Service {
    const char* name;
    SoapContract contract;
};

// The application server appears twice so that its names are also resolved under a namespace other
// than the default, which would expose one written in by hand.
std::vector<Service> Services() {
    return {{"attachment store", kg::attachments::AttachmentStoreContract()},
            {"integration service", kg::integration::IntegrationServiceContract()},
            {"application server", kg::appserver::KWsPxWCFContract()},
            {"application server, own namespace", kg::appserver::KWsPxWCFContract(QStringLiteral("urn:vextor:erp"))}};
}

TEST(ServiceWsdl, EveryNameTheWsdlUsesIsDefinedInIt) {
    for (const Service& s : Services()) {
        SCOPED_TRACE(s.name);
        // The lists of problems are joined and compared with an empty text, so a failure prints
        // the offending names and not just a count.
        EXPECT_EQ(s.contract.Problems().join(QLatin1Char('\n')).toStdString(), "");
        const QByteArray wsdl = kg::erp::WriteWsdl(s.contract, QStringLiteral("http://127.0.0.1:1/svc"));
        const kgtest::WsdlIndex index = kgtest::IndexWsdl(wsdl);
        EXPECT_EQ(index.unresolved.join(QLatin1Char('\n')).toStdString(), "") << wsdl.toStdString();
        // Every published operation has its request and response elements.
        for (const SoapOperationDesc& op : s.contract.Operations) {
            // The namespace is asked for per operation because one service can use several: the
            // integration service has its headers in kMtom and LoadInIntegrationServer in
            // kHttprio.
            const QString ns = s.contract.NamespaceOf(op);
            // Comparing with Published checks both directions: a published operation must have its
            // element, and an unpublished one must not appear.
            EXPECT_EQ(index.elements.contains(QStringLiteral("{%1}%2").arg(ns, op.Name)), op.Published)
                << qPrintable(op.Name);
            // The quotes are part of the search text. Without the closing one, an action ending in
            // GetFile would also be found inside one ending in GetFileUploadByKey.
            EXPECT_EQ(wsdl.contains("soapAction=\"" + op.SoapAction.toUtf8() + '"'), op.Published)
                << qPrintable(op.Name);
        }
    }
}

// The declarations a client of the attachment store and of the integration
// service depends on, as the contract gives them.
TEST(ServiceWsdl, DocumentServicesDeclareTheirTypesHeadersAndArguments) {
    // The tables below hold pointers to these two indexes, so both must stay in scope until the
    // last check.
    const kgtest::WsdlIndex store =
        kgtest::IndexWsdl(kg::attachments::AttachmentServiceWsdl(QStringLiteral("http://h/")));
    const kgtest::WsdlIndex quibo =
        kgtest::IndexWsdl(kg::integration::IntegrationServiceWsdl(QStringLiteral("http://h/")));
    // The store's types are spread over two namespaces: these belong to the data contract one, and
    // the two ObjectFile types below to the service's own.
    for (const char* type : {"T_SALIDA", "T_KEY_HEADER_ATACHMENT", "T_KEY_DETAIL_ATACHMENT", "T_KEY_FILE",
                             "T_FILE_DATABASE", "T_INFO_FILE", "T_OPTIONS"})
        EXPECT_TRUE(store.types.contains(Q(kMtomData, type))) << type;
    for (const char* type : {"ObjectFileMTOM", "ObjectFileSOAP"})
        EXPECT_TRUE(store.types.contains(Q(kMtom, type))) << type;

    // Each row names its WSDL because both services declare some of the same elements, such as
    // EMPRESA, and each declaration is checked separately.
    struct Header {
        const kgtest::WsdlIndex* wsdl;
        const char* element;
        const char* xsdType;
    };
    const Header headers[] = {
        {&store, "EMPRESA", "int"}, {&store, "KEY", "int"},        {&store, "CURRENT", "unsignedInt"},
        {&store, "TIPO", "int"},    {&store, "GUID", "string"},    {&store, "FILE", "string"},
        {&quibo, "EMPRESA", "int"}, {&quibo, "TIPO", "int"},       {&quibo, "FLUJO", "int"},
        {&quibo, "SERIE", "int"},   {&quibo, "SUBSERIE", "int"},   {&quibo, "DEPARTAMENTO", "int"},
        {&quibo, "GUID", "string"}, {&quibo, "USUARIO", "string"},
    };
    // A missing element yields an empty type from value(), which never equals the expected name,
    // so absence fails here as well.
    for (const Header& h : headers)
        EXPECT_EQ(h.wsdl->elementTypes.value(Q(kMtom, h.element)).toStdString(), Q(kXs, h.xsdType).toStdString());
    // Unlike the headers above, DOCUMENTO has a type defined by the service itself, not a built-in
    // XSD one.
    EXPECT_EQ(quibo.elementTypes.value(Q(kMtom, "DOCUMENTO")).toStdString(), Q(kMtom, "DecimalText").toStdString());

    struct Arguments {
        const kgtest::WsdlIndex* wsdl;
        QString element;
        QStringList children;
    };
    const Arguments arguments[] = {
        {&store, Q(kMtom, "SetDBConnectionAppSettings"), {QStringLiteral("CONN"), QStringLiteral("PROVIDER")}},
        {&store,
         Q(kMtom, "SetImpersonationAppSettings"),
         {QStringLiteral("USER"), QStringLiteral("PASSWORD"), QStringLiteral("DOMAIN")}},
        {&store, Q(kMtom, "GetFileFromNativeStorageW"), {QStringLiteral("P_KEY_FILE")}},
        {&store, Q(kMtom, "GetFileFromNativeStorageResponse"), {QStringLiteral("GetFileFromNativeStorageResult")}},
        {&quibo, Q(kHttprio, "LoadInIntegrationServer"), {QStringLiteral("P_ObjectFileSOAP")}},
        {&quibo, Q(kHttprio, "GetFileUploadByKey"), {}},
    };
    for (const Arguments& a : arguments) {
        SCOPED_TRACE(a.element.toStdString());
        // This check is needed besides the next one: a missing element also yields an empty child
        // list, which would pass for GetFileUploadByKey, where no arguments are expected.
        EXPECT_TRUE(a.wsdl->elements.contains(a.element));
        // Joining the names makes their order count, so USER,PASSWORD,DOMAIN in another sequence
        // fails.
        EXPECT_EQ(a.wsdl->elementChildren.value(a.element).join(QLatin1Char(',')).toStdString(),
                  a.children.join(QLatin1Char(',')).toStdString());
    }
    // The message-contract operations carry their object itself.
    EXPECT_EQ(store.elementTypes.value(Q(kMtom, "LoadFileOnNativeStorage")).toStdString(),
              Q(kMtom, "ObjectFileMTOM").toStdString());
    // The response is checked through elementTypes, not elementChildren, as its element has the
    // object's type directly, with no Result child around it.
    EXPECT_EQ(store.elementTypes.value(Q(kMtom, "LoadFileInServerResponse")).toStdString(),
              Q(kMtom, "ObjectFileSOAP").toStdString());
}

} // namespace
