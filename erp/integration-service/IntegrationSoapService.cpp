/*
 * Serves the integration server over SOAP. The contract from BuildContract drives both the
 * dispatcher and the WSDL. The HTTP server passes a request to Handle and on to the dispatcher,
 * whose handler gathers headers and body into a key, calls m_server and wraps the answer in a
 * response node. The constructor registers handlers and routes before Start opens the server; they
 * hold `this`, so the object must stay in place while it runs. A refused document comes back as a
 * result code, a bad control call as a fault.
 */
#include "erp/integration-service/IntegrationSoapService.h"

#include "erp/common/ServiceCommandLine.h"
#include "erp/common/WsdlWriter.h"
#include "platform/soap/SoapFault.h"

namespace kg::integration {

namespace {

const QString kNs = QStringLiteral("Corvanta.HTTPRIO.Documentation");
const QString kDataNs = QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager");
const QString kHeaderNs = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kContract = QStringLiteral("IHTTPRIOServiceManager");

// These names must match those declared in HeaderElements and those the load handler reads; a
// change to one has to be made in all three.
const QStringList kKeyHeaders = {
    QStringLiteral("EMPRESA"), QStringLiteral("USUARIO"),  QStringLiteral("DOCUMENTO"), QStringLiteral("GUID"),
    QStringLiteral("FLUJO"),   QStringLiteral("NOMBRE"),   QStringLiteral("TIPO"),      QStringLiteral("DEPARTAMENTO"),
    QStringLiteral("SERIE"),   QStringLiteral("SUBSERIE"), QStringLiteral("APELLIDO"),  QStringLiteral("ENOMBRE")};
const QStringList kSearchHeaders = {QStringLiteral("DOCUMENTO"), QStringLiteral("NOMBRE"),
                                    QStringLiteral("DEPARTAMENTO"), QStringLiteral("SERIE"),
                                    QStringLiteral("SUBSERIE")};

// Describes types, headers and operations as data. An operation starts with no input and a
// T_SALIDA result, and the branches in the loop replace what differs, so a new plain operation
// needs only its name in the list.
SoapContract BuildContract() {
    using namespace SoapXsd;
    SoapContract c;
    c.ServiceName = QStringLiteral("SHTTPRIOServiceManager");
    c.PortType = kContract;
    c.Namespace = kNs;
    c.HeaderNamespace = kHeaderNs;

    const SoapTypeName salida{kDataNs, QStringLiteral("T_SALIDA")};
    SoapTypeDesc t;
    t.Name = salida;
    t.Sequence = {{QStringLiteral("CODIGO_SALIDA"), Int}, {QStringLiteral("DESCRIPCION_SALIDA"), String, true}};
    c.Types.push_back(t);
    // DOCUMENTO is a float written with the client's decimal separator, "." or ",".
    const SoapTypeName number{kHeaderNs, QStringLiteral("DecimalText")};
    SoapTypeDesc n;
    n.Name = number;
    n.Simple = true;
    n.Base = String;
    // Accepts "12", "12,5", ".5", "5." and "1e3". At most one separator fits, so "1.234,5" does
    // not match, and a lone "," fails because a digit is needed on one side.
    n.Pattern = QStringLiteral("[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)([eE][+-]?[0-9]+)?");
    c.Types.push_back(n);

    c.HeaderElements = {
        {QStringLiteral("EMPRESA"), Int},  {QStringLiteral("USUARIO"), String},   {QStringLiteral("DOCUMENTO"), number},
        {QStringLiteral("GUID"), String},  {QStringLiteral("FLUJO"), Int},        {QStringLiteral("NOMBRE"), String},
        {QStringLiteral("TIPO"), Int},     {QStringLiteral("DEPARTAMENTO"), Int}, {QStringLiteral("SERIE"), Int},
        {QStringLiteral("SUBSERIE"), Int}, {QStringLiteral("APELLIDO"), String},  {QStringLiteral("ENOMBRE"), String},
    };

    const char* names[] = {"DeleteFileByKey",
                           "GetFileNameByKey",
                           "GetFileUploadByKey",
                           "LoadInSGDServerWithSerial",
                           "LoadInIntegrationServer",
                           "GetInfoSerialToUploadFile",
                           "GetInterfaceInstalledOnServer",
                           "GetURLDocumentViewerOnServer",
                           "IsServiceOnline",
                           "ViewListSerialsBySerie",
                           "ViewListSerialsByDependency",
                           "GetInfoDocumentBySerie",
                           "GetInfoExpedienteBySerie"};
    for (const char* name : names) {
        SoapOperationDesc op;
        op.Name = QString::fromLatin1(name);
        // For IsServiceOnline this gives
        // "Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceManager/IsServiceOnline".
        op.SoapAction = QStringLiteral("%1/%2/%3").arg(kNs, kContract, op.Name);
        const QString result = op.Name + QStringLiteral("Result");
        op.Output = {{result, salida, true}};
        if (op.Name == QLatin1String("GetFileUploadByKey")) {
            op.Output = {{result, Base64Binary, true}};
            op.InputHeaders = kSearchHeaders;
            op.RequiredHeaders = {QStringLiteral("DOCUMENTO")};
        } else if (op.Name == QLatin1String("GetInterfaceInstalledOnServer")) {
            op.Output = {{result, Int}};
        } else if (op.Name == QLatin1String("LoadInIntegrationServer") ||
                   op.Name == QLatin1String("LoadInSGDServerWithSerial")) {
            op.Input = {{QStringLiteral("P_ObjectFileSOAP"), Base64Binary, true}};
            op.InputHeaders = kKeyHeaders;
            // Only EMPRESA is required. A call without GUID therefore still reaches load, which
            // refuses it with 400 and logs the attempt instead of ending in a fault.
            op.RequiredHeaders = {QStringLiteral("EMPRESA")};
        }
        c.Operations.push_back(std::move(op));
    }

    // Control call: <SetNextOutcome xmlns="urn:kg:quibo-integration-control"><OUTCOME>409:texto@2</OUTCOME>
    SoapOperationDesc control;
    control.Name = QStringLiteral("SetNextOutcome");
    // A namespace of its own keeps the control call apart from the ERP's operations; its handler
    // has to build the response in the same one.
    control.Namespace = kControlNamespace;
    control.SoapAction = kControlNamespace + QStringLiteral("/SetNextOutcome");
    control.Input = {{QStringLiteral("OUTCOME"), String, true}};
    control.Output = {{QStringLiteral("SetNextOutcomeResult"), String}};
    control.Published = false;
    c.Operations.push_back(control);
    return c;
}

// Has to throw: the control handler goes on to use the parsed outcome right after calling this,
// and an empty one would clear the forced outcome instead of reporting the error.
[[noreturn]] void ClientFault(const QString& message) {
    throw ERemotableException(QStringLiteral("soap:Client"), message);
}

// Header values, checked by the dispatcher: a missing optional header reads as 0 or "".
int IntHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    return node ? node->AsInt() : 0;
}

double FloatHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    return node ? node->AsDouble() : 0;
}

QString TextHeader(const SoapRequest& request, const QString& name) {
    const SoapNode* node = request.Header(name);
    return node ? node->Text : QString();
}

// Builds the T_SALIDA answer. The wrapper elements belong to the service namespace and the two
// fields to the data namespace, in the order that BuildContract declares for the type.
SoapNode Salida(const QString& operation, int code, const QString& message) {
    SoapNode response(kNs, operation + QStringLiteral("Response"));
    SoapNode& result = response.AddChild(kNs, operation + QStringLiteral("Result"));
    result.AddChild(kDataNs, QStringLiteral("CODIGO_SALIDA"), QString::number(code));
    result.AddChild(kDataNs, QStringLiteral("DESCRIPCION_SALIDA"), message);
    return response;
}

} // namespace

// Built once, on the first call, and shared by the dispatcher and the WSDL. It reads the namespace
// strings above, so it must not be called while another source file's static objects are being
// initialised.
const SoapContract& IntegrationServiceContract() {
    static const SoapContract contract = BuildContract();
    return contract;
}

IntegrationServiceOptions::IntegrationServiceOptions() {
    Server.Port = 0;
    // Files of up to some 40 MB in base64.
    Server.MaxRequestSize = 64 * 1024 * 1024;
    // The file travels as a single text node, so a lower text limit would cap it before the
    // request limit does. Base64 turns 3 bytes into 4: 40 MB becomes about 53 MB, which leaves
    // room for the envelope within 64 MiB.
    Server.Limits.MaxTextSize = Server.MaxRequestSize;
    // Files are mostly compressed formats already (PDF, images): gzip would
    // cost more time than it saves on the wire.
    Server.CompressResponses = false;
}

// Guards the control call whatever peers options.Allow admits, so opening the service to other
// machines does not open that call to them.
bool IsLoopbackPeer(const QString& address) {
    static const kg::erp::PeerAllowList loopback = kg::erp::PeerAllowList::LoopbackOnly();
    return loopback.Allows(address);
}

QByteArray IntegrationServiceWsdl(const QString& address) {
    return kg::erp::WriteWsdl(IntegrationServiceContract(), address);
}

IntegrationSoapService::IntegrationSoapService(const IntegrationServiceOptions& options)
    : m_server(options.DatabaseFile, options.FileFolder), m_dispatch(IntegrationServiceContract()),
      m_publicUrl(options.PublicUrl) {
    SoapServerOptions server = options.Server;
    // Has to come before the HTTP server is built, since the constructor receives these options.
    kg::erp::RestrictPeers(server, options.Allow);
    m_http = std::make_unique<SoapHttpServer>(server);
    m_server.setForcedOutcome(options.Outcome);

    m_dispatch.Add(QStringLiteral("LoadInIntegrationServer"), [this](const SoapRequest& r) {
        DocumentKey key;
        key.empresa = IntHeader(r, QStringLiteral("EMPRESA"));
        key.usuario = TextHeader(r, QStringLiteral("USUARIO"));
        // The same header has two meanings: here it is the employee's identification, while in
        // GetFileUploadByKey it is the Quibo identifier.
        key.documento = FloatHeader(r, QStringLiteral("DOCUMENTO"));
        key.guid = TextHeader(r, QStringLiteral("GUID"));
        key.flujo = IntHeader(r, QStringLiteral("FLUJO"));
        // NOMBRE is the file's name; the person's first name comes in ENOMBRE.
        key.nombreArchivo = TextHeader(r, QStringLiteral("NOMBRE"));
        key.tipo = IntHeader(r, QStringLiteral("TIPO"));
        key.departamento = IntHeader(r, QStringLiteral("DEPARTAMENTO"));
        key.serie = IntHeader(r, QStringLiteral("SERIE"));
        key.subSerie = IntHeader(r, QStringLiteral("SUBSERIE"));
        key.apellido = TextHeader(r, QStringLiteral("APELLIDO"));
        key.nombre = TextHeader(r, QStringLiteral("ENOMBRE"));
        const SoapNode* part = r.Body.Child(QStringLiteral("P_ObjectFileSOAP"));
        // A missing or nil file becomes an empty array, which load answers with a logged 400.
        const QByteArray bytes = part && !part->IsNil() ? part->AsBytes() : QByteArray();
        const LoadResult result = m_server.load(key, bytes);
        return SoapResponse::Of(Salida(QStringLiteral("LoadInIntegrationServer"), result.codigo, result.descripcion));
    });

    m_dispatch.Add(QStringLiteral("GetFileUploadByKey"), [this](const SoapRequest& r) {
        SearchKey key;
        key.documento = FloatHeader(r, QStringLiteral("DOCUMENTO"));
        key.nombreArchivo = TextHeader(r, QStringLiteral("NOMBRE"));
        key.departamento = IntHeader(r, QStringLiteral("DEPARTAMENTO"));
        key.serie = IntHeader(r, QStringLiteral("SERIE"));
        key.subSerie = IntHeader(r, QStringLiteral("SUBSERIE"));
        SoapNode response(kNs, QStringLiteral("GetFileUploadByKeyResponse"));
        SoapNode& result = response.AddChild(kNs, QStringLiteral("GetFileUploadByKeyResult"));
        // Nil tells the client that no file was found, either because nothing is stored under the
        // identifier or because it is not a positive whole number in range. An empty element would
        // read as a file of zero bytes.
        if (const auto file = m_server.fetch(key))
            result.Text = QString::fromLatin1(file->bytes.toBase64());
        else
            result.SetNil();
        return SoapResponse::Of(response);
    });

    // Answers without touching the log or the file store, so it shows that the service responds,
    // not that its storage works.
    m_dispatch.Add(QStringLiteral("IsServiceOnline"), [](const SoapRequest&) {
        return SoapResponse::Of(Salida(QStringLiteral("IsServiceOnline"), 0, QStringLiteral("Servicio en línea")));
    });

    // The control call; an empty OUTCOME goes back to the normal answers.
    m_dispatch.Add(QStringLiteral("SetNextOutcome"), [this](const SoapRequest& r) {
        // Checked before the text is read, so a remote caller can neither set nor clear the
        // outcome.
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
            // Replaces any outcome still pending, with its remaining count. "409:texto@2" makes
            // the next two loads answer 409 with that text, and later ones are decided normally.
            m_server.setForcedOutcome(outcome);
        }
        SoapNode response(kControlNamespace, QStringLiteral("SetNextOutcomeResponse"));
        response.AddChild(kControlNamespace, QStringLiteral("SetNextOutcomeResult"), QStringLiteral("OK"));
        return SoapResponse::Of(response);
    });

    auto handler = [this](const SoapRequest& r) { return Handle(r); };
    // The service path and the root share one handler, so clients configured with either address
    // work; Start publishes the WSDL on the same two paths.
    m_http->Route(kServicePath, handler);
    m_http->Route(QStringLiteral("/"), handler);
}

// Stops the server while the other members still exist, because requests reach m_server and
// m_dispatch through the captured `this`.
IntegrationSoapService::~IntegrationSoapService() { Stop(); }

SoapResponse IntegrationSoapService::Handle(const SoapRequest& request) { return m_dispatch(request); }

void IntegrationSoapService::Start() {
    m_http->StartPublishingWsdl({kServicePath, QStringLiteral("/")}, [this](const QString& base) {
        // A configured public URL goes into the WSDL exactly as given, without kServicePath
        // appended, so it must be the complete service address. Otherwise the address is built
        // from the base that the server passes in.
        return IntegrationServiceWsdl(m_publicUrl.isEmpty() ? base + kServicePath : m_publicUrl);
    });
}

void IntegrationSoapService::Stop() {
    // The check lets Stop be called again, as the destructor does after an explicit Stop, or
    // before the server was started.
    if (m_http && m_http->IsRunning()) m_http->Stop();
}

quint16 IntegrationSoapService::Port() const { return m_http->Port(); }

// Built from the server's own base address; the configured public URL affects only the WSDL.
QString IntegrationSoapService::Url() const { return m_http->BaseUrl() + kServicePath; }

} // namespace kg::integration
