#include "erp/app-server/SoapService.h"

#include "platform/soap/SoapValue.h"

#include <QXmlStreamWriter>

namespace kg::appserver {
namespace {

using K = WireKind;

} // namespace

const std::vector<WireOperation>& ContractOperations() {
    static const std::vector<WireOperation> ops = {
        {"AS_ApplyUpdates",
         {{"ProviderName", K::Text}, {"Delta", K::Variant}, {"MaxErrors", K::Int}, {"OwnerData", K::Variant}},
         {{"AS_ApplyUpdatesResult", K::Variant}, {"ErrorCount", K::Int}, {"OwnerData", K::Variant}}},
        {"AS_GetRecords",
         {{"InterfaceName", K::Text},
          {"ProviderName", K::Text},
          {"Count", K::Int},
          {"Options", K::Int},
          {"CommandText", K::Text},
          {"Params", K::Array},
          {"OwnerData", K::Variant}},
         {{"AS_GetRecordsResult", K::Variant}, {"RecsOut", K::Int}, {"Params", K::Array}, {"OwnerData", K::Variant}}},
        {"AS_DataRequest", {{"ProviderName", K::Text}, {"Data", K::Array}}, {{"AS_DataRequestResult", K::Variant}}},
        {"AS_GetProviderNames", {}, {{"AS_GetProviderNamesResult", K::Variant}}},
        {"AS_GetParams",
         {{"ProviderName", K::Text}, {"OwnerData", K::Variant}},
         {{"AS_GetParamsResult", K::Variant}, {"OwnerData", K::Variant}}},
        {"AS_RowRequest",
         {{"ProviderName", K::Text}, {"Row", K::Variant}, {"RequestType", K::Int}, {"OwnerData", K::Variant}},
         {{"AS_RowRequestResult", K::Variant}, {"OwnerData", K::Variant}}},
        {"AS_Execute",
         {{"ProviderName", K::Text}, {"CommandText", K::Text}, {"Params", K::Variant}, {"OwnerData", K::Variant}},
         {{"Params", K::Variant}, {"OwnerData", K::Variant}}},
        {"ProgramLogin",
         {{"pDataIN", K::Array}},
         {{"ProgramLoginResult", K::Int}, {"pDataOUT", K::Array}, {"pStError", K::Text}}},
        {"Generic", {{"pDataIN", K::Array}}, {{"GenericResult", K::Int}, {"pDataOUT", K::Array}}},
        {"BuscarFechaServidor", {{"InterfaceName", K::Text}}, {{"BuscarFechaServidorResult", K::DateTime}}},
        {"ActualizarSalidas", {{"pStCodProg", K::Text}}, {}},
        {"BuscarPathProgramaArreglo",
         {{"pArrPrograma", K::Array}, {"pStParams", K::Text}, {"pStTipUsua", K::Text}, {"pStCodUsua", K::Text}},
         {{"pDataOUT", K::Array}}},
        {"GenerarRMT", {{"pDataIN", K::Array}}, {{"GenerarRMTResult", K::Int}}},
        {"AsignaEmpresa", {{"pDataIN", K::Array}}, {}},
        {"EjecutarSQL",
         {{"InterfaceName", K::Text}, {"pDataIN", K::Array}},
         {{"EjecutarSQLResult", K::Int}, {"pDataOUT", K::Array}, {"pStError", K::Text}}},
        // Not part of the provider interface: tells the server the connection kind before login.
        {"Set_Appserver", {{"pStTipoConexion", K::Text}, {"pStServidor", K::Text}}, {}},
    };
    return ops;
}

KWsPxWCFService::KWsPxWCFService(AppServer& server, QString ns) : m_server(server), m_ns(std::move(ns)) {}

SoapNode KWsPxWCFService::respond(const QString& op, std::vector<std::optional<SoapNode>> fields) const {
    SoapNode r(m_ns, op + QStringLiteral("Response"));
    for (auto& f : fields)
        if (f) r.AddChild(std::move(*f));
    return r;
}

namespace {

Variant readVariant(const SoapNode& body, const QString& name) {
    const SoapNode* n = body.Child(name);
    return n ? NodeToVariant(*n) : Variant();
}
Variant readArray(const SoapNode& body, const QString& name) {
    const SoapNode* n = body.Child(name);
    if (!n || n->IsNil()) return Variant();
    return ArrayNodeToVariant(*n);
}
int readInt(const SoapNode& body, const QString& name, int def = 0) {
    const SoapNode* n = body.Child(name);
    return n && !n->Text.trimmed().isEmpty() ? n->AsInt() : def;
}

} // namespace

SoapResponse KWsPxWCFService::Handle(const SoapRequest& req) {
    // Statements of this request stop when its caller goes away; no transaction
    // outlives the request.
    const CancelScope gone(req.ClientGone);
    struct EndRequest {
        Database& db;
        ~EndRequest() { db.EndRequest(); }
    } endRequest{m_server.db()};
    const SoapNode& b = req.Body;
    const QString op = req.Operation;
    const SoapNode* h = req.Header(kSessionHeader);
    const QString sid = h ? h->Text.trimmed() : QString();
    auto text = [&](const QString& name) { return b.ChildText(name); };
    auto intEl = [&](const QString& name, int v) { return SoapNode(m_ns, name, QString::number(v)); };
    auto textEl = [&](const QString& name, const QString& v) { return SoapNode(m_ns, name, v); };
    auto varEl = [&](const QString& name, const Variant& v) { return MakeValueElement(m_ns, name, v); };
    auto arrEl = [&](const QString& name, const Variant& v) {
        return std::optional<SoapNode>(
            MakeArrayElement(m_ns, name, v.IsArray() ? v : VarArrayCreate(0, -1, varVariant)));
    };

    // An operation of the contract is an element of the service's namespace.
    if (b.NamespaceUri != m_ns)
        throw ERemotableException(QStringLiteral("soap:Client"),
                                  QStringLiteral("Operación desconocida: {%1}%2").arg(b.NamespaceUri, op));
    try {
        if (op == QLatin1String("ProgramLogin")) {
            Variant out;
            QString error, newSid;
            const int r = m_server.ProgramLogin(readArray(b, QStringLiteral("pDataIN")), out, error, newSid);
            SoapResponse resp = SoapResponse::Of(
                respond(op, {intEl(QStringLiteral("ProgramLoginResult"), r), arrEl(QStringLiteral("pDataOUT"), out),
                             textEl(QStringLiteral("pStError"), error)}));
            if (!newSid.isEmpty()) resp.Headers.push_back(SoapNode(m_ns, kSessionHeader, newSid));
            return resp;
        }
        if (op == QLatin1String("Set_Appserver")) {
            m_server.Set_Appserver(sid, text(QStringLiteral("pStTipoConexion")), text(QStringLiteral("pStServidor")));
            return SoapResponse::Of(respond(op, {}));
        }
        if (op == QLatin1String("Generic")) {
            Variant out;
            const int r = m_server.Generic(sid, readArray(b, QStringLiteral("pDataIN")), out);
            return SoapResponse::Of(
                respond(op, {intEl(QStringLiteral("GenericResult"), r), arrEl(QStringLiteral("pDataOUT"), out)}));
        }
        if (op == QLatin1String("EjecutarSQL")) {
            Variant out;
            QString error;
            const int r = m_server.EjecutarSQL(sid, readArray(b, QStringLiteral("pDataIN")), out, error);
            return SoapResponse::Of(
                respond(op, {intEl(QStringLiteral("EjecutarSQLResult"), r), arrEl(QStringLiteral("pDataOUT"), out),
                             textEl(QStringLiteral("pStError"), error)}));
        }
        if (op == QLatin1String("AsignaEmpresa")) {
            m_server.AsignaEmpresa(sid, readArray(b, QStringLiteral("pDataIN")));
            return SoapResponse::Of(respond(op, {}));
        }
        if (op == QLatin1String("BuscarFechaServidor")) {
            const TDateTime t = m_server.BuscarFechaServidor(sid);
            return SoapResponse::Of(
                respond(op, {textEl(QStringLiteral("BuscarFechaServidorResult"), XsdDateTimeToText(t))}));
        }
        if (op == QLatin1String("ActualizarSalidas")) {
            m_server.ActualizarSalidas(sid, text(QStringLiteral("pStCodProg")));
            return SoapResponse::Of(respond(op, {}));
        }
        if (op == QLatin1String("BuscarPathProgramaArreglo")) {
            const Variant out = m_server.BuscarPathProgramaArreglo(sid, readArray(b, QStringLiteral("pArrPrograma")));
            return SoapResponse::Of(respond(op, {arrEl(QStringLiteral("pDataOUT"), out)}));
        }
        if (op == QLatin1String("GenerarRMT")) {
            const int r = m_server.GenerarRMT(sid, readArray(b, QStringLiteral("pDataIN")));
            return SoapResponse::Of(respond(op, {intEl(QStringLiteral("GenerarRMTResult"), r)}));
        }
        if (op == QLatin1String("AS_GetRecords")) {
            Variant params = readArray(b, QStringLiteral("Params"));
            Variant owner = readVariant(b, QStringLiteral("OwnerData"));
            int recsOut = 0;
            const Variant r = m_server.AS_GetRecords(
                sid, text(QStringLiteral("ProviderName")), readInt(b, QStringLiteral("Count"), -1), recsOut,
                readInt(b, QStringLiteral("Options")), text(QStringLiteral("CommandText")), params, owner);
            return SoapResponse::Of(
                respond(op, {varEl(QStringLiteral("AS_GetRecordsResult"), r), intEl(QStringLiteral("RecsOut"), recsOut),
                             params.IsArray() ? arrEl(QStringLiteral("Params"), params) : std::nullopt,
                             varEl(QStringLiteral("OwnerData"), owner)}));
        }
        if (op == QLatin1String("AS_ApplyUpdates")) {
            Variant owner = readVariant(b, QStringLiteral("OwnerData"));
            int errorCount = 0;
            const Variant r = m_server.AS_ApplyUpdates(sid, text(QStringLiteral("ProviderName")),
                                                       readVariant(b, QStringLiteral("Delta")),
                                                       readInt(b, QStringLiteral("MaxErrors"), -1), errorCount, owner);
            return SoapResponse::Of(respond(op, {varEl(QStringLiteral("AS_ApplyUpdatesResult"), r),
                                                 intEl(QStringLiteral("ErrorCount"), errorCount),
                                                 varEl(QStringLiteral("OwnerData"), owner)}));
        }
        if (op == QLatin1String("AS_GetProviderNames")) {
            return SoapResponse::Of(
                respond(op, {varEl(QStringLiteral("AS_GetProviderNamesResult"), m_server.AS_GetProviderNames(sid))}));
        }
        if (op == QLatin1String("AS_GetParams")) {
            Variant owner = readVariant(b, QStringLiteral("OwnerData"));
            const Variant r = m_server.AS_GetParams(sid, text(QStringLiteral("ProviderName")), owner);
            return SoapResponse::Of(respond(
                op, {varEl(QStringLiteral("AS_GetParamsResult"), r), varEl(QStringLiteral("OwnerData"), owner)}));
        }
        if (op == QLatin1String("AS_RowRequest")) {
            Variant owner = readVariant(b, QStringLiteral("OwnerData"));
            const Variant r =
                m_server.AS_RowRequest(sid, text(QStringLiteral("ProviderName")), readVariant(b, QStringLiteral("Row")),
                                       readInt(b, QStringLiteral("RequestType")), owner);
            return SoapResponse::Of(respond(
                op, {varEl(QStringLiteral("AS_RowRequestResult"), r), varEl(QStringLiteral("OwnerData"), owner)}));
        }
        if (op == QLatin1String("AS_Execute")) {
            Variant params = readVariant(b, QStringLiteral("Params"));
            Variant owner = readVariant(b, QStringLiteral("OwnerData"));
            m_server.AS_Execute(sid, text(QStringLiteral("ProviderName")), text(QStringLiteral("CommandText")), params,
                                owner);
            return SoapResponse::Of(
                respond(op, {varEl(QStringLiteral("Params"), params), varEl(QStringLiteral("OwnerData"), owner)}));
        }
        if (op == QLatin1String("AS_DataRequest")) {
            const Variant r = m_server.AS_DataRequest(sid, text(QStringLiteral("ProviderName")),
                                                      readArray(b, QStringLiteral("Data")));
            return SoapResponse::Of(respond(op, {varEl(QStringLiteral("AS_DataRequestResult"), r)}));
        }
    } catch (const ESessionError& e) {
        throw ERemotableException(QStringLiteral("soap:Client"), e.Message);
    } catch (const EConvertError& e) {
        throw ERemotableException(QStringLiteral("soap:Client"),
                                  QStringLiteral("Solicitud no válida: %1").arg(e.Message));
    } catch (const EVariantError& e) {
        throw ERemotableException(QStringLiteral("soap:Client"),
                                  QStringLiteral("Solicitud no válida: %1").arg(e.Message));
    }
    throw ERemotableException(QStringLiteral("soap:Client"), QStringLiteral("Operación desconocida: %1").arg(op));
}

QByteArray KWsPxWCFService::Wsdl(const QString& address) const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    const QString wsdl = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
    const QString soap = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
    const QString xs = SoapNs::Xsd;
    w.writeStartDocument();
    w.writeNamespace(wsdl, QStringLiteral("wsdl"));
    w.writeNamespace(soap, QStringLiteral("soap"));
    w.writeNamespace(xs, QStringLiteral("xs"));
    w.writeNamespace(m_ns, QStringLiteral("tns"));
    w.writeNamespace(SoapNs::Arrays, QStringLiteral("q1"));
    w.writeStartElement(wsdl, QStringLiteral("definitions"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("KWsPxWCF"));
    w.writeAttribute(QStringLiteral("targetNamespace"), m_ns);

    w.writeStartElement(wsdl, QStringLiteral("types"));
    w.writeStartElement(xs, QStringLiteral("schema"));
    w.writeAttribute(QStringLiteral("targetNamespace"), SoapNs::Arrays);
    w.writeAttribute(QStringLiteral("elementFormDefault"), QStringLiteral("qualified"));
    w.writeStartElement(xs, QStringLiteral("complexType"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("ArrayOfanyType"));
    w.writeStartElement(xs, QStringLiteral("sequence"));
    w.writeEmptyElement(xs, QStringLiteral("element"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("anyType"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("xs:anyType"));
    w.writeAttribute(QStringLiteral("minOccurs"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("maxOccurs"), QStringLiteral("unbounded"));
    w.writeAttribute(QStringLiteral("nillable"), QStringLiteral("true"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement(); // schema (arrays)
    w.writeStartElement(xs, QStringLiteral("schema"));
    w.writeAttribute(QStringLiteral("targetNamespace"), m_ns);
    w.writeAttribute(QStringLiteral("elementFormDefault"), QStringLiteral("qualified"));
    w.writeEmptyElement(xs, QStringLiteral("import"));
    w.writeAttribute(QStringLiteral("namespace"), SoapNs::Arrays);
    auto typeOf = [](WireKind k) {
        switch (k) {
        case K::Text: return QStringLiteral("xs:string");
        case K::Int: return QStringLiteral("xs:int");
        case K::Variant: return QStringLiteral("xs:anyType");
        case K::Array: return QStringLiteral("q1:ArrayOfanyType");
        case K::DateTime: return QStringLiteral("xs:dateTime");
        }
        return QStringLiteral("xs:anyType");
    };
    auto element = [&](const QString& name, const std::vector<WireField>& fields) {
        w.writeStartElement(xs, QStringLiteral("element"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeStartElement(xs, QStringLiteral("complexType"));
        w.writeStartElement(xs, QStringLiteral("sequence"));
        for (const WireField& f : fields) {
            w.writeEmptyElement(xs, QStringLiteral("element"));
            w.writeAttribute(QStringLiteral("name"), f.name);
            w.writeAttribute(QStringLiteral("type"), typeOf(f.kind));
            w.writeAttribute(QStringLiteral("minOccurs"), QStringLiteral("0"));
            if (f.kind != K::Int && f.kind != K::DateTime)
                w.writeAttribute(QStringLiteral("nillable"), QStringLiteral("true"));
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };
    for (const WireOperation& op : ContractOperations()) {
        element(op.name, op.request);
        element(op.name + QStringLiteral("Response"), op.response);
    }
    w.writeStartElement(xs, QStringLiteral("element"));
    w.writeAttribute(QStringLiteral("name"), kSessionHeader);
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("xs:string"));
    w.writeEndElement();
    w.writeEndElement(); // schema
    w.writeEndElement(); // types

    for (const WireOperation& op : ContractOperations()) {
        for (const QString& dir : {QStringLiteral("InputMessage"), QStringLiteral("OutputMessage")}) {
            w.writeStartElement(wsdl, QStringLiteral("message"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("IKWsPxWCF_%1_%2").arg(op.name, dir));
            w.writeEmptyElement(wsdl, QStringLiteral("part"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("parameters"));
            w.writeAttribute(QStringLiteral("element"),
                             QStringLiteral("tns:") + op.name +
                                 (dir == QLatin1String("OutputMessage") ? QStringLiteral("Response") : QString()));
            w.writeEndElement();
        }
    }
    w.writeStartElement(wsdl, QStringLiteral("message"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("KgSesionHeader"));
    w.writeEmptyElement(wsdl, QStringLiteral("part"));
    w.writeAttribute(QStringLiteral("name"), kSessionHeader);
    w.writeAttribute(QStringLiteral("element"), QStringLiteral("tns:") + kSessionHeader);
    w.writeEndElement();

    w.writeStartElement(wsdl, QStringLiteral("portType"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("IKWsPxWCF"));
    for (const WireOperation& op : ContractOperations()) {
        w.writeStartElement(wsdl, QStringLiteral("operation"));
        w.writeAttribute(QStringLiteral("name"), op.name);
        w.writeEmptyElement(wsdl, QStringLiteral("input"));
        w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:IKWsPxWCF_%1_InputMessage").arg(op.name));
        w.writeEmptyElement(wsdl, QStringLiteral("output"));
        w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:IKWsPxWCF_%1_OutputMessage").arg(op.name));
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(wsdl, QStringLiteral("binding"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("BasicHttpBinding_IKWsPxWCF"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("tns:IKWsPxWCF"));
    w.writeEmptyElement(soap, QStringLiteral("binding"));
    w.writeAttribute(QStringLiteral("transport"), QStringLiteral("http://schemas.xmlsoap.org/soap/http"));
    w.writeAttribute(QStringLiteral("style"), QStringLiteral("document"));
    QString action = m_ns;
    if (action.endsWith(QLatin1Char('/'))) action.chop(1);
    for (const WireOperation& op : ContractOperations()) {
        w.writeStartElement(wsdl, QStringLiteral("operation"));
        w.writeAttribute(QStringLiteral("name"), op.name);
        w.writeEmptyElement(soap, QStringLiteral("operation"));
        w.writeAttribute(QStringLiteral("soapAction"), action + QStringLiteral("/IKWsPxWCF/") + op.name);
        w.writeAttribute(QStringLiteral("style"), QStringLiteral("document"));
        for (const QString& dir : {QStringLiteral("input"), QStringLiteral("output")}) {
            w.writeStartElement(wsdl, dir);
            w.writeEmptyElement(soap, QStringLiteral("body"));
            w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
            const bool sessionIn = dir == QLatin1String("input") && op.name != QLatin1String("ProgramLogin");
            const bool sessionOut = dir == QLatin1String("output") && op.name == QLatin1String("ProgramLogin");
            if (sessionIn || sessionOut) {
                w.writeEmptyElement(soap, QStringLiteral("header"));
                w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:KgSesionHeader"));
                w.writeAttribute(QStringLiteral("part"), kSessionHeader);
                w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // binding

    w.writeStartElement(wsdl, QStringLiteral("service"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("KWsPxWCF"));
    w.writeStartElement(wsdl, QStringLiteral("port"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("BasicHttpBinding_IKWsPxWCF"));
    w.writeAttribute(QStringLiteral("binding"), QStringLiteral("tns:BasicHttpBinding_IKWsPxWCF"));
    w.writeEmptyElement(soap, QStringLiteral("address"));
    w.writeAttribute(QStringLiteral("location"), address);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement(); // definitions
    w.writeEndDocument();
    return out;
}

void KWsPxWCFService::Install(SoapHttpServer& http, const QString& path, const QString& publicAddress) {
    http.Route(path, [this](const SoapRequest& r) { return Handle(r); });
    const QString address =
        publicAddress.isEmpty()
            ? QStringLiteral("%1://%2:%3%4")
                  .arg(http.Options.CertFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"),
                       http.Options.Address)
                  .arg(http.Options.Port)
                  .arg(path)
            : publicAddress;
    http.SetWsdl(path, Wsdl(address));
}

} // namespace kg::appserver
