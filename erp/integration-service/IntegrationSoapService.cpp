#include "erp/integration-service/IntegrationSoapService.h"

#include "erp/integration-service/ServiceWsdl.h"
#include "platform/soap/SoapFault.h"

#include <QHostAddress>

namespace kg::integration {

namespace {

const QString kNs = QStringLiteral("Corvanta.HTTPRIO.Documentation");
const QString kDataNs = QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager");
const QString kHeaderNs = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kContract = QStringLiteral("IHTTPRIOServiceManager");

const QStringList& ContractOperations() {
    static const QStringList names = {
        QStringLiteral("DeleteFileByKey"),
        QStringLiteral("GetFileNameByKey"),
        QStringLiteral("GetFileUploadByKey"),
        QStringLiteral("LoadInSGDServerWithSerial"),
        QStringLiteral("LoadInIntegrationServer"),
        QStringLiteral("GetInfoSerialToUploadFile"),
        QStringLiteral("GetInterfaceInstalledOnServer"),
        QStringLiteral("GetURLDocumentViewerOnServer"),
        QStringLiteral("IsServiceOnline"),
        QStringLiteral("ViewListSerialsBySerie"),
        QStringLiteral("ViewListSerialsByDependency"),
        QStringLiteral("GetInfoDocumentBySerie"),
        QStringLiteral("GetInfoExpedienteBySerie"),
    };
    return names;
}

[[noreturn]] void ClientFault(const QString& message) {
    throw ERemotableException(QStringLiteral("soap:Client"), message);
}

const SoapNode& RequiredHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    if (!node) ClientFault(QStringLiteral("Falta el encabezado %1").arg(name));
    return *node;
}

int IntHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    if (!node || node->Text.trimmed().isEmpty()) return 0;
    try {
        return node->AsInt();
    } catch (const Exception& e) {
        ClientFault(QStringLiteral("Valor no válido en el encabezado %1: %2").arg(name, e.Message));
    }
}

double FloatHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    if (!node || node->Text.trimmed().isEmpty()) return 0;
    try {
        return node->AsDouble();
    } catch (const Exception& e) {
        ClientFault(QStringLiteral("Valor no válido en el encabezado %1: %2").arg(name, e.Message));
    }
}

QString TextHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    return node ? node->Text : QString();
}

SoapNode Salida(const QString& operation, int code, const QString& message) {
    SoapNode response(kNs, operation + QStringLiteral("Response"));
    SoapNode& result = response.AddChild(kNs, operation + QStringLiteral("Result"));
    result.AddChild(kDataNs, QStringLiteral("CODIGO_SALIDA"), QString::number(code));
    result.AddChild(kDataNs, QStringLiteral("DESCRIPCION_SALIDA"), message);
    return response;
}

} // namespace

IntegrationServiceOptions::IntegrationServiceOptions() {
    Server.Port = 0;
    // Files of up to some 40 MB in base64.
    Server.MaxRequestSize = 64 * 1024 * 1024;
    Server.Limits.MaxTextSize = Server.MaxRequestSize;
    // Files are mostly compressed formats already (PDF, images): gzip would
    // cost more time than it saves on the wire.
    Server.CompressResponses = false;
}

bool IsLoopbackPeer(const QString& address) {
    QHostAddress peer(address);
    if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
        bool ok = false;
        const QHostAddress v4(peer.toIPv4Address(&ok));
        if (ok) peer = v4;
    }
    return !peer.isNull() && peer.isLoopback();
}

QString IntegrationServiceWsdl(const QString& address) {
    WsdlService s;
    s.serviceName = QStringLiteral("SHTTPRIOServiceManager");
    s.contract = kContract;
    s.targetNamespace = kNs;
    s.dataNamespace = kDataNs;
    s.headerNamespace = kHeaderNs;
    for (const char* name : {"EMPRESA", "USUARIO", "GUID", "NOMBRE", "APELLIDO", "ENOMBRE"})
        s.headerElements.append({QString::fromLatin1(name), QStringLiteral("xs:string")});
    s.headerElements.append({QStringLiteral("DOCUMENTO"), QStringLiteral("xs:string")});
    for (const char* name : {"FLUJO", "TIPO", "DEPARTAMENTO", "SERIE", "SUBSERIE"})
        s.headerElements.append({QString::fromLatin1(name), QStringLiteral("xs:int")});
    const QStringList keyHeaders = {
        QStringLiteral("EMPRESA"),  QStringLiteral("USUARIO"),      QStringLiteral("DOCUMENTO"),
        QStringLiteral("GUID"),     QStringLiteral("FLUJO"),        QStringLiteral("NOMBRE"),
        QStringLiteral("TIPO"),     QStringLiteral("DEPARTAMENTO"), QStringLiteral("SERIE"),
        QStringLiteral("SUBSERIE"), QStringLiteral("APELLIDO"),     QStringLiteral("ENOMBRE")};
    const QStringList searchHeaders = {QStringLiteral("DOCUMENTO"), QStringLiteral("NOMBRE"),
                                       QStringLiteral("DEPARTAMENTO"), QStringLiteral("SERIE"),
                                       QStringLiteral("SUBSERIE")};
    const WsdlPart bytes{QStringLiteral("P_ObjectFileSOAP"), QStringLiteral("xs:base64Binary")};
    for (const QString& op : ContractOperations()) {
        WsdlOperation o;
        o.name = op;
        o.resultType = QStringLiteral("dc:T_SALIDA");
        if (op == QLatin1String("GetFileUploadByKey")) {
            o.resultType = QStringLiteral("xs:base64Binary");
            o.headers = searchHeaders;
        } else if (op == QLatin1String("GetInterfaceInstalledOnServer")) {
            o.resultType = QStringLiteral("xs:int");
        } else if (op == QLatin1String("LoadInIntegrationServer") || op == QLatin1String("LoadInSGDServerWithSerial")) {
            o.inputs.append(bytes);
            o.headers = keyHeaders;
        }
        s.operations.append(o);
    }
    return WriteWsdl(s, address);
}

IntegrationSoapService::IntegrationSoapService(const IntegrationServiceOptions& options)
    : m_server(options.DatabaseFile, options.FileFolder), m_http(std::make_unique<SoapHttpServer>(options.Server)) {
    m_server.setForcedOutcome(options.Outcome);

    m_dispatch.Add(QStringLiteral("LoadInIntegrationServer"), [this](const SoapRequest& r) {
        DocumentKey key;
        RequiredHeader(r, QStringLiteral("EMPRESA"));
        key.empresa = IntHeader(r, QStringLiteral("EMPRESA"));
        key.usuario = TextHeader(r, QStringLiteral("USUARIO"));
        key.documento = FloatHeader(r, QStringLiteral("DOCUMENTO"));
        key.guid = TextHeader(r, QStringLiteral("GUID"));
        key.flujo = IntHeader(r, QStringLiteral("FLUJO"));
        key.nombreArchivo = TextHeader(r, QStringLiteral("NOMBRE"));
        key.tipo = IntHeader(r, QStringLiteral("TIPO"));
        key.departamento = IntHeader(r, QStringLiteral("DEPARTAMENTO"));
        key.serie = IntHeader(r, QStringLiteral("SERIE"));
        key.subSerie = IntHeader(r, QStringLiteral("SUBSERIE"));
        key.apellido = TextHeader(r, QStringLiteral("APELLIDO"));
        key.nombre = TextHeader(r, QStringLiteral("ENOMBRE"));
        const SoapNode* part = r.Body.Child(QStringLiteral("P_ObjectFileSOAP"));
        const QByteArray bytes = part && !part->IsNil() ? part->AsBytes() : QByteArray();
        const LoadResult result = m_server.load(key, bytes);
        return SoapResponse::Of(Salida(QStringLiteral("LoadInIntegrationServer"), result.codigo, result.descripcion));
    });

    m_dispatch.Add(QStringLiteral("GetFileUploadByKey"), [this](const SoapRequest& r) {
        SearchKey key;
        RequiredHeader(r, QStringLiteral("DOCUMENTO"));
        key.documento = FloatHeader(r, QStringLiteral("DOCUMENTO"));
        key.nombreArchivo = TextHeader(r, QStringLiteral("NOMBRE"));
        key.departamento = IntHeader(r, QStringLiteral("DEPARTAMENTO"));
        key.serie = IntHeader(r, QStringLiteral("SERIE"));
        key.subSerie = IntHeader(r, QStringLiteral("SUBSERIE"));
        SoapNode response(kNs, QStringLiteral("GetFileUploadByKeyResponse"));
        SoapNode& result = response.AddChild(kNs, QStringLiteral("GetFileUploadByKeyResult"));
        if (const auto file = m_server.fetch(key))
            result.Text = QString::fromLatin1(file->bytes.toBase64());
        else
            result.SetNil();
        return SoapResponse::Of(response);
    });

    m_dispatch.Add(QStringLiteral("IsServiceOnline"), [](const SoapRequest&) {
        return SoapResponse::Of(Salida(QStringLiteral("IsServiceOnline"), 0, QStringLiteral("Servicio en línea")));
    });

    for (const QString& op : ContractOperations()) {
        if (m_dispatch.Has(op)) continue;
        m_dispatch.Add(op, [op](const SoapRequest&) -> SoapResponse {
            throw ERemotableException(QStringLiteral("soap:Server"), QStringLiteral("Operación no soportada: ") + op);
        });
    }

    // Control call: <SetNextOutcome xmlns="urn:kg:quibo-integration-control"><OUTCOME>409:texto@2</OUTCOME>
    // An empty OUTCOME goes back to the normal answers.
    m_dispatch.Add(QStringLiteral("SetNextOutcome"), [this](const SoapRequest& r) {
        if (!IsLoopbackPeer(r.PeerAddress))
            throw ERemotableException(QStringLiteral("soap:Client"),
                                      QStringLiteral("Operación de control permitida solo desde la máquina local"));
        const QString text = r.Body.ChildText(QStringLiteral("OUTCOME")).trimmed();
        if (text.isEmpty()) {
            m_server.setForcedOutcome(std::nullopt);
        } else {
            QString error;
            const auto outcome = ParseForcedOutcome(text, &error);
            if (!outcome) ClientFault(error);
            m_server.setForcedOutcome(outcome);
        }
        SoapNode response(kControlNamespace, QStringLiteral("SetNextOutcomeResponse"));
        response.AddChild(kControlNamespace, QStringLiteral("SetNextOutcomeResult"), QStringLiteral("OK"));
        return SoapResponse::Of(response);
    });

    auto handler = [this](const SoapRequest& r) { return Handle(r); };
    m_http->Route(kServicePath, handler);
    m_http->Route(QStringLiteral("/"), handler);
}

IntegrationSoapService::~IntegrationSoapService() { Stop(); }

SoapResponse IntegrationSoapService::Handle(const SoapRequest& request) { return m_dispatch(request); }

void IntegrationSoapService::Start() {
    m_http->StartPublishingWsdl({kServicePath, QStringLiteral("/")}, [](const QString& base) {
        return IntegrationServiceWsdl(base + kServicePath).toUtf8();
    });
}

void IntegrationSoapService::Stop() {
    if (m_http && m_http->IsRunning()) m_http->Stop();
}

quint16 IntegrationSoapService::Port() const { return m_http->Port(); }

QString IntegrationSoapService::Url() const { return m_http->BaseUrl() + kServicePath; }

} // namespace kg::integration
