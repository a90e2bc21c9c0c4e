#include "erp/attachment-store/AttachmentSoapService.h"

#include "erp/integration-service/ServiceWsdl.h"
#include "platform/soap/SoapFault.h"

namespace kg::attachments {

namespace {

const QString kNs = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kDataNs = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");

struct OperationShape {
    const char* name;
    const char* result;   // xsd type of the result, "" for none
    const char* argument; // element name of the argument, "" for none
    const char* argumentType;
    const char* header; // header group sent with the call
};

const OperationShape kOperations[] = {
    {"LoadFileOnNativeStorage", "", "parameters", "tns:ObjectFileMTOM", ""},
    {"LoadFileOnNativeStorageTervane", "dc:T_SALIDA", "P_ObjectFileSOAP", "xs:base64Binary", "DATA"},
    {"MigrateFileOnNativeStorage", "dc:T_SALIDA", "P_ObjectFileSOAP", "xs:base64Binary", "DATA"},
    {"ViewListOfAttachments", "dc:T_SALIDA", "", "", "KEY"},
    {"GetFileFromNativeStorage", "xs:base64Binary", "", "", "INFO"},
    {"DropFileOnNativeStorage", "dc:T_SALIDA", "", "", "INFO"},
    {"DropAllFilesOnNativeStorage", "dc:T_SALIDA", "", "", "INFO"},
    {"CreateItemsAppSettings", "dc:T_SALIDA", "", "", ""},
    {"SetDBConnectionAppSettings", "dc:T_SALIDA", "CONN", "xs:string", ""},
    {"SetImpersonationAppSettings", "dc:T_SALIDA", "USER", "xs:string", ""},
    {"IsServiceOnline", "dc:T_SALIDA", "", "", ""},
    {"VerifyConfigurationSettings", "dc:T_SALIDA", "", "", ""},
    {"LoadFileInServer", "", "parameters", "tns:ObjectFileSOAP", ""},
    {"GetFileUploadFromDataBase", "xs:base64Binary", "", "", ""},
    {"DeleteFileOnDataBase", "dc:T_SALIDA", "", "", ""},
    {"DeleteAllFileOnDataBase", "dc:T_SALIDA", "", "", ""},
    {"GetFileNameFromDataBase", "dc:T_SALIDA", "", "", ""},
    {"GetFileNameFromGuidW", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_HEADER_ATACHMENT", ""},
    {"GetFileNameFromDataBaseW", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_FILE", ""},
    {"GetFileUploadFromDataBaseW", "xs:base64Binary", "P_KEY_FILE", "dc:T_KEY_FILE", ""},
    {"DeleteFileOnDataBaseW", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_FILE", ""},
    {"DropFileFromStorageGUID", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_HEADER_ATACHMENT", ""},
    {"DropFileOnNativeStorageW", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_DETAIL_ATACHMENT", ""},
    {"DropAllFilesOnNativeStorageW", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_DETAIL_ATACHMENT", ""},
    {"GetFileFromNativeStorageW", "xs:base64Binary", "P_KEY_FILE", "dc:T_KEY_DETAIL_ATACHMENT", ""},
    {"GetFileFromStorageGUID", "xs:base64Binary", "P_KEY_FILE", "dc:T_KEY_HEADER_ATACHMENT", ""},
    {"ViewListOfAttachmentsW", "dc:T_SALIDA", "P_KEY_FILE", "dc:T_KEY_HEADER_ATACHMENT", ""},
};

[[noreturn]] void ClientFault(const QString& message) {
    throw ERemotableException(QStringLiteral("soap:Client"), message);
}

qint64 NumberHeader(const SoapRequest& r, const QString& name, qint64 low, qint64 high) {
    const SoapNode* node = r.Header(name);
    if (!node) ClientFault(QStringLiteral("Falta el encabezado %1").arg(name));
    bool ok = false;
    const qint64 value = node->Text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        ClientFault(QStringLiteral("Valor no válido en el encabezado %1: \"%2\"").arg(name, node->Text));
    return value;
}

SoapNode Salida(const QString& operation, int code, const QString& message) {
    SoapNode response(kNs, operation + QStringLiteral("Response"));
    SoapNode& result = response.AddChild(kNs, operation + QStringLiteral("Result"));
    result.AddChild(kDataNs, QStringLiteral("CODIGO_SALIDA"), QString::number(code));
    result.AddChild(kDataNs, QStringLiteral("DESCRIPCION_SALIDA"), message);
    return response;
}

} // namespace

QString AttachmentServiceWsdl(const QString& address) {
    using namespace kg::integration;
    WsdlService s;
    s.serviceName = QStringLiteral("SMTOMServiceManager");
    s.contract = QStringLiteral("IMTOMServiceManager");
    s.targetNamespace = kNs;
    s.dataNamespace = kDataNs;
    s.headerNamespace = kNs;
    const QMap<QString, QStringList> groups = {
        {QStringLiteral("KEY"), {QStringLiteral("EMPRESA"), QStringLiteral("GUID")}},
        {QStringLiteral("INFO"), {QStringLiteral("EMPRESA"), QStringLiteral("KEY"), QStringLiteral("CURRENT")}},
        {QStringLiteral("DATA"),
         {QStringLiteral("EMPRESA"), QStringLiteral("TABLA"), QStringLiteral("PROGRAMA"), QStringLiteral("LLAVE"),
          QStringLiteral("FILE"), QStringLiteral("TIPO"), QStringLiteral("GUID")}},
    };
    for (const char* name : {"EMPRESA", "GUID", "KEY", "CURRENT", "TABLA", "PROGRAMA", "LLAVE", "FILE", "TIPO"})
        s.headerElements.append({QString::fromLatin1(name), QStringLiteral("xs:string")});
    for (const OperationShape& op : kOperations) {
        WsdlOperation o;
        o.name = QString::fromLatin1(op.name);
        o.resultType = QString::fromLatin1(op.result);
        if (*op.argument) o.inputs.append({QString::fromLatin1(op.argument), QString::fromLatin1(op.argumentType)});
        o.headers = groups.value(QString::fromLatin1(op.header));
        s.operations.append(o);
    }
    return WriteWsdl(s, address);
}

AttachmentSoapService::AttachmentSoapService(const AttachmentServiceOptions& options)
    : m_files(options.FileFolder), m_http(std::make_unique<SoapHttpServer>(options.Server)) {
    m_dispatch.Add(QStringLiteral("GetFileFromNativeStorage"), [this](const SoapRequest& r) {
        const int empresa = int(NumberHeader(r, QStringLiteral("EMPRESA"), -2147483648LL, 2147483647LL));
        const qint64 key = NumberHeader(r, QStringLiteral("KEY"), -2147483648LL, 2147483647LL);
        const quint32 current = quint32(NumberHeader(r, QStringLiteral("CURRENT"), 0, 4294967295LL));
        SoapNode response(kNs, QStringLiteral("GetFileFromNativeStorageResponse"));
        SoapNode& result = response.AddChild(kNs, QStringLiteral("GetFileFromNativeStorageResult"));
        SoapResponse answer;
        if (const auto bytes = m_files.get(empresa, key, current)) {
            // The bytes go out as their own MIME part; no base64 copy is made.
            result.HasBinary = true;
            result.Binary = *bytes;
            answer.Mtom = true;
        } else {
            result.SetNil();
        }
        answer.Body = std::move(response);
        return answer;
    });

    m_dispatch.Add(QStringLiteral("IsServiceOnline"), [](const SoapRequest&) {
        return SoapResponse::Of(Salida(QStringLiteral("IsServiceOnline"), 0, QStringLiteral("Servicio en línea")));
    });

    for (const OperationShape& op : kOperations) {
        const QString name = QString::fromLatin1(op.name);
        if (m_dispatch.Has(name)) continue;
        m_dispatch.Add(name, [name](const SoapRequest&) -> SoapResponse {
            throw ERemotableException(QStringLiteral("soap:Server"), QStringLiteral("Operación no soportada: ") + name);
        });
    }
    auto handler = [this](const SoapRequest& r) { return Handle(r); };
    m_http->Route(kServicePath, handler);
    m_http->Route(QStringLiteral("/"), handler);
}

AttachmentSoapService::~AttachmentSoapService() { Stop(); }

SoapResponse AttachmentSoapService::Handle(const SoapRequest& request) { return m_dispatch(request); }

void AttachmentSoapService::Start() {
    m_http->StartPublishingWsdl({kServicePath, QStringLiteral("/")}, [](const QString& base) {
        return AttachmentServiceWsdl(base + kServicePath).toUtf8();
    });
}

void AttachmentSoapService::Stop() {
    if (m_http && m_http->IsRunning()) m_http->Stop();
}

quint16 AttachmentSoapService::Port() const { return m_http->Port(); }

QString AttachmentSoapService::Url() const { return m_http->BaseUrl() + kServicePath; }

} // namespace kg::attachments
