/*
 * Describes a SOAP contract as data and serves it over HTTP. BuildContract fills in types, headers
 * and operations once; the dispatcher and the WSDL writer both read that one object, so what is
 * published and what is dispatched can't drift apart. A request goes from an HTTP route to Handle,
 * then to the dispatcher, which runs the handler registered under the operation's name. File
 * requests end in the attachment store, whose bytes return as a binary part. The constructor sets
 * up handlers and routes, and Start must follow before the service listens.
 */
#include "erp/attachment-store/AttachmentSoapService.h"

#include "erp/common/ServiceCommandLine.h"
#include "erp/common/WsdlWriter.h"
#include "platform/soap/SoapFault.h"

namespace kg::attachments {

namespace {

const QString kNs = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kDataNs = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
const QString kContract = QStringLiteral("IMTOMServiceManager");

// The T_ types belong to the data-contract namespace and the two ObjectFile types to the service's
// own. The namespace is part of the qualified name, so using the wrong helper makes a different
// type.
SoapTypeName Data(const char* name) { return {kDataNs, QString::fromLatin1(name)}; }
SoapTypeName Own(const char* name) { return {kNs, QString::fromLatin1(name)}; }

// Data-contract members: optional, and texts, bytes and objects nillable.
SoapElementDesc Member(const char* name, const SoapTypeName& type) {
    // Numbers can't be nil, and T_OPTIONS is excluded because it is an enumeration although it
    // isn't an XSD type. So EMPRESA as Int gives false, GUID as String gives true, InfoFile gives
    // true and OptionsFile gives false.
    const bool nillable = type == SoapXsd::String || type == SoapXsd::Base64Binary || !type.IsXsd();
    return {QString::fromLatin1(name), type, nillable && type != Data("T_OPTIONS")};
}

SoapContract BuildContract() {
    SoapContract c;
    c.ServiceName = QStringLiteral("SMTOMServiceManager");
    c.PortType = kContract;
    c.Namespace = kNs;
    c.HeaderNamespace = kNs;

    const SoapTypeName salida = Data("T_SALIDA");
    // Appends straight to c.Types through the captured reference. The fields become an XSD
    // sequence, where order counts, so moving a member in the lists below changes the schema.
    auto complex = [&](const SoapTypeName& name, std::vector<SoapElementDesc> fields) {
        SoapTypeDesc t;
        t.Name = name;
        t.Sequence = std::move(fields);
        c.Types.push_back(std::move(t));
    };
    using namespace SoapXsd;
    complex(salida, {Member("CODIGO_SALIDA", Int), Member("DESCRIPCION_SALIDA", String)});
    complex(Data("T_KEY_HEADER_ATACHMENT"), {Member("EMPRESA", Int), Member("GUID", String)});
    complex(Data("T_KEY_DETAIL_ATACHMENT"), {Member("DETAIL", Int), Member("EMPRESA", Int), Member("HEADER", Int)});
    complex(Data("T_KEY_FILE"), {Member("CODIGO_EMPLEADO", Int), Member("CODIGO_EMPRESA", Int),
                                 Member("CODIGO_PROGRAMA", String), Member("IDFLUJO", Int), Member("REGISTRO", Int)});
    complex(Data("T_FILE_DATABASE"),
            {Member("EMPRESA", Int), Member("FILE", String), Member("GUID", String), Member("LLAVE", String),
             Member("PROGRAMA", String), Member("TABLA", String), Member("Tipo", Int)});
    complex(Data("T_INFO_FILE"),
            {Member("CODIGO_EMPRESA", Int), Member("CODIGO_MODULO", String), Member("CODIGO_PROGRAMA", String),
             Member("EXTENSION", String), Member("FECHA_DIGITALIZACION", String), Member("FECHA_PRODUCCION", String),
             Member("IDENTIFICACION_EMPLEADO", Long), Member("IP", String), Member("MAQUINA", String),
             Member("NOMBRE_ARCHIVO", String), Member("NOMBRE_PRESENTACION", String), Member("NUMERO_FOLIOS", Int),
             Member("REGISTRO", Int), Member("TIPO_DOCUMENTO", Int), Member("USUARIO", String)});
    // Built by hand because it is a simple type, a string limited to listed values, while the
    // lambda above makes only types with a field sequence.
    SoapTypeDesc options;
    options.Name = Data("T_OPTIONS");
    options.Simple = true;
    options.Base = String;
    options.Enumeration = {QStringLiteral("SaveAll"),        QStringLiteral("SaveToData"),
                           QStringLiteral("SaveToDataFile"), QStringLiteral("SaveToDataService"),
                           QStringLiteral("SaveToFile"),     QStringLiteral("SaveToFileService"),
                           QStringLiteral("SaveToService")};
    c.Types.push_back(options);
    complex(Own("ObjectFileMTOM"), {Member("InfoFile", Data("T_FILE_DATABASE")), Member("InfoMessage", salida),
                                    Member("ObjectFile", Base64Binary)});
    complex(Own("ObjectFileSOAP"), {Member("InfoFile", Data("T_INFO_FILE")), Member("InfoMessage", salida),
                                    Member("ObjectFile", Base64Binary), Member("OptionsFile", Data("T_OPTIONS"))});

    // The header elements: T_KEY_HEADER_ATACHMENT (KEY), T_KEY_DETAIL_ATACHMENT
    // (INFO) and T_KEY_ATACHINFO (DATA), each element straight under soap:Header.
    c.HeaderElements = {
        {QStringLiteral("EMPRESA"), Int},  {QStringLiteral("GUID"), String},
        {QStringLiteral("KEY"), Int},      {QStringLiteral("CURRENT"), UnsignedInt},
        {QStringLiteral("TABLA"), String}, {QStringLiteral("PROGRAMA"), String},
        {QStringLiteral("LLAVE"), String}, {QStringLiteral("FILE"), String},
        {QStringLiteral("TIPO"), Int},
    };
    // These lists refer to the header elements above by name, so a name must be spelled the same
    // in both places. The order within a list is independent of the order of the declarations.
    const QStringList key = {QStringLiteral("EMPRESA"), QStringLiteral("GUID")};
    const QStringList info = {QStringLiteral("EMPRESA"), QStringLiteral("KEY"), QStringLiteral("CURRENT")};
    const QStringList data = {QStringLiteral("EMPRESA"), QStringLiteral("TABLA"), QStringLiteral("PROGRAMA"),
                              QStringLiteral("LLAVE"),   QStringLiteral("FILE"),  QStringLiteral("TIPO"),
                              QStringLiteral("GUID")};

    enum class Result { Salida, Bytes, Message };
    // One row of the operation table. The result kind decides which fields matter: message is read
    // only for Result::Message, and the other kinds leave it empty.
    struct Shape {
        const char* name;
        Result result;
        std::vector<SoapElementDesc> input;
        QStringList headers;
        SoapTypeName message; // message-contract operations
    };
    const SoapElementDesc bytes = Member("P_ObjectFileSOAP", Base64Binary);
    // Every keyed operation takes a single parameter called P_KEY_FILE; only its type differs from
    // one operation to the next.
    auto keyFile = [](const SoapTypeName& type) { return std::vector<SoapElementDesc>{Member("P_KEY_FILE", type)}; };
    const std::vector<Shape> shapes = {
        {"LoadFileOnNativeStorage", Result::Message, {}, {}, Own("ObjectFileMTOM")},
        {"LoadFileOnNativeStorageTervane", Result::Salida, {bytes}, data, {}},
        {"MigrateFileOnNativeStorage", Result::Salida, {bytes}, data, {}},
        {"ViewListOfAttachments", Result::Salida, {}, key, {}},
        {"GetFileFromNativeStorage", Result::Bytes, {}, info, {}},
        {"DropFileOnNativeStorage", Result::Salida, {}, info, {}},
        {"DropAllFilesOnNativeStorage", Result::Salida, {}, info, {}},
        {"CreateItemsAppSettings", Result::Salida, {}, {}, {}},
        {"SetDBConnectionAppSettings", Result::Salida, {Member("CONN", String), Member("PROVIDER", String)}, {}, {}},
        {"SetImpersonationAppSettings",
         Result::Salida,
         {Member("USER", String), Member("PASSWORD", String), Member("DOMAIN", String)},
         {},
         {}},
        {"IsServiceOnline", Result::Salida, {}, {}, {}},
        {"VerifyConfigurationSettings", Result::Salida, {}, {}, {}},
        {"LoadFileInServer", Result::Message, {}, {}, Own("ObjectFileSOAP")},
        {"GetFileUploadFromDataBase", Result::Bytes, {}, {}, {}},
        {"DeleteFileOnDataBase", Result::Salida, {}, {}, {}},
        {"DeleteAllFileOnDataBase", Result::Salida, {}, {}, {}},
        {"GetFileNameFromDataBase", Result::Salida, {}, {}, {}},
        {"GetFileNameFromGuidW", Result::Salida, keyFile(Data("T_KEY_HEADER_ATACHMENT")), {}, {}},
        {"GetFileNameFromDataBaseW", Result::Salida, keyFile(Data("T_KEY_FILE")), {}, {}},
        {"GetFileUploadFromDataBaseW", Result::Bytes, keyFile(Data("T_KEY_FILE")), {}, {}},
        {"DeleteFileOnDataBaseW", Result::Salida, keyFile(Data("T_KEY_FILE")), {}, {}},
        {"DropFileFromStorageGUID", Result::Salida, keyFile(Data("T_KEY_HEADER_ATACHMENT")), {}, {}},
        {"DropFileOnNativeStorageW", Result::Salida, keyFile(Data("T_KEY_DETAIL_ATACHMENT")), {}, {}},
        {"DropAllFilesOnNativeStorageW", Result::Salida, keyFile(Data("T_KEY_DETAIL_ATACHMENT")), {}, {}},
        {"GetFileFromNativeStorageW", Result::Bytes, keyFile(Data("T_KEY_DETAIL_ATACHMENT")), {}, {}},
        {"GetFileFromStorageGUID", Result::Bytes, keyFile(Data("T_KEY_HEADER_ATACHMENT")), {}, {}},
        {"ViewListOfAttachmentsW", Result::Salida, keyFile(Data("T_KEY_HEADER_ATACHMENT")), {}, {}},
    };
    // Turns each row into an operation description. For example, DropFileOnNativeStorage gets no
    // body parameters, the headers EMPRESA, KEY and CURRENT, and one nillable output
    // DropFileOnNativeStorageResult of type T_SALIDA.
    for (const Shape& s : shapes) {
        SoapOperationDesc op;
        op.Name = QString::fromLatin1(s.name);
        // The action is namespace, contract and operation joined by slashes, so for
        // IsServiceOnline it ends in IMTOMServiceManager/IsServiceOnline. Renaming an operation or
        // the contract changes the action too.
        op.SoapAction = QStringLiteral("%1/%2/%3").arg(kNs, kContract, op.Name);
        op.Input = s.input;
        op.InputHeaders = s.headers;
        const QString result = op.Name + QStringLiteral("Result");
        switch (s.result) {
        case Result::Salida: op.Output = {{result, salida, true}}; break;
        case Result::Bytes: op.Output = {{result, Base64Binary, true}}; break;
        // Here the same type describes both request and response, so Output stays empty and no
        // element with the Result suffix is declared.
        case Result::Message:
            op.InputType = s.message;
            op.OutputType = s.message;
            break;
        }
        c.Operations.push_back(std::move(op));
    }
    // The file the module fetches is addressed by all three.
    for (SoapOperationDesc& op : c.Operations)
        if (op.Name == QLatin1String("GetFileFromNativeStorage")) op.RequiredHeaders = info;
    return c;
}

// Builds the response by the naming rule the contract uses: operation plus Response, holding
// operation plus Result. The wrappers are in the service namespace but the two fields are in the
// data-contract one, matching where T_SALIDA is declared.
SoapNode Salida(const QString& operation, int code, const QString& message) {
    SoapNode response(kNs, operation + QStringLiteral("Response"));
    SoapNode& result = response.AddChild(kNs, operation + QStringLiteral("Result"));
    result.AddChild(kDataNs, QStringLiteral("CODIGO_SALIDA"), QString::number(code));
    result.AddChild(kDataNs, QStringLiteral("DESCRIPCION_SALIDA"), message);
    return response;
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Initialization of a local static is thread-safe.
const SoapContract& AttachmentStoreContract() {
    static const SoapContract contract = BuildContract();
    return contract;
}

QByteArray AttachmentServiceWsdl(const QString& address) {
    return kg::erp::WriteWsdl(AttachmentStoreContract(), address);
}

// Creating the file store comes first and raises EInOutError if its folder can't be made, so no
// server object exists by then.
AttachmentSoapService::AttachmentSoapService(const AttachmentServiceOptions& options)
    : m_files(options.FileFolder), m_dispatch(AttachmentStoreContract()), m_publicUrl(options.PublicUrl) {
    // A copy, because the caller's options are const and the peer restriction has to be in place
    // before the HTTP server is constructed from them.
    SoapServerOptions server = options.Server;
    kg::erp::RestrictPeers(server, options.Allow);
    m_http = std::make_unique<SoapHttpServer>(server);

    // The headers are there and are integers: the dispatcher checked them.
    m_dispatch.Add(QStringLiteral("GetFileFromNativeStorage"), [this](const SoapRequest& r) {
        // The pointers are used without a null test, which relies on BuildContract naming all
        // three as RequiredHeaders for this operation. Removing one there would make a missing
        // header a null dereference here.
        const int empresa = r.Header(QStringLiteral("EMPRESA"))->AsInt();
        // KEY is declared Int in the contract and is widened only to fit the store's parameter, so
        // larger keys can't arrive by this route.
        const qint64 key = r.Header(QStringLiteral("KEY"))->AsInt();
        const quint32 current = r.Header(QStringLiteral("CURRENT"))->AsUInt();
        SoapNode response(kNs, QStringLiteral("GetFileFromNativeStorageResponse"));
        SoapNode& result = response.AddChild(kNs, QStringLiteral("GetFileFromNativeStorageResult"));
        SoapResponse answer;
        // A stored file of zero bytes still takes this branch and returns empty binary; only a
        // file that can't be opened leads to the nil result.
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

    // Both paths share one handler, so a client posting to the root gets the same operations as
    // one using kServicePath.
    auto handler = [this](const SoapRequest& r) { return Handle(r); };
    m_http->Route(kServicePath, handler);
    m_http->Route(QStringLiteral("/"), handler);
}

// The routes and handlers capture this, so the server is stopped before any member is destroyed.
AttachmentSoapService::~AttachmentSoapService() { Stop(); }

SoapResponse AttachmentSoapService::Handle(const SoapRequest& request) { return m_dispatch(request); }

void AttachmentSoapService::Start() {
    m_http->StartPublishingWsdl({kServicePath, QStringLiteral("/")}, [this](const QString& base) {
        // A configured public URL is published as it stands, without kServicePath being appended.
        // Otherwise the address is the base passed in plus that path.
        return AttachmentServiceWsdl(m_publicUrl.isEmpty() ? base + kServicePath : m_publicUrl);
    });
}

void AttachmentSoapService::Stop() {
    // The test makes repeated calls harmless, such as an explicit Stop followed by the
    // destructor's.
    if (m_http && m_http->IsRunning()) m_http->Stop();
}

quint16 AttachmentSoapService::Port() const { return m_http->Port(); }

// Built from the server's own base URL, so it can differ from the address in the WSDL when a
// public URL is configured.
QString AttachmentSoapService::Url() const { return m_http->BaseUrl() + kServicePath; }

} // namespace kg::attachments
