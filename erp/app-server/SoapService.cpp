/*
 * One static table gives each web-service operation its request fields, its response fields and a
 * handler, and the contract, the WSDL and the dispatcher are all derived from it. A request enters
 * through Handle, the dispatcher runs the lambda registered for the operation, and that lambda
 * wraps the request in a Call. The handler reads its arguments from the Call by field name, calls
 * the AppServer and puts the results back, and Response then writes them in declared order. Field
 * names are plain strings on both sides, so a handler has to spell them exactly as its table row
 * does.
 */
#include "erp/app-server/SoapService.h"

#include "erp/common/WsdlWriter.h"
#include "platform/soap/SoapValue.h"

namespace kg::appserver {

namespace {

// Elements maps each kind to a schema type in a switch without a default, so a new kind needs a
// case there. Call does not look at the kind: the handler picks the matching accessor itself.
enum class Kind { Text, Int, Variant, Array, DateTime };

struct Field {
    const char* name;
    Kind kind;
};

// One call as its handler sees it: the request's values by field name, the
// session, and the response fields, written in the order the table declares.
class Call {
public:
    // Keeps references to the request and the output list instead of copies, so both have to
    // outlive the Call. The list sits in the static table and the request lasts for the dispatch.
    Call(AppServer& server, const SoapRequest& request, const QString& ns, const std::vector<Field>& output)
        : Server(server), m_request(request), m_ns(ns), m_output(output) {
        // A missing header is no error here: the session id stays empty and is passed on as such.
        // That is the normal case for ProgramLogin, whose contract declares no input header.
        const SoapNode* h = request.Header(kSessionHeader);
        Session = h ? h->Text.trimmed() : QString();
    }

    AppServer& Server;
    QString Session;
    std::vector<SoapNode> Headers;

    QString PeerAddress() const { return m_request.PeerAddress; }

    QString Text(const char* name) const { return m_request.Body.ChildText(QLatin1String(name)); }
    // An absent or blank element yields `def`, so AS_ApplyUpdates without MaxErrors passes -1 and
    // AS_GetRecords without Options passes 0.
    int Int(const char* name, int def = 0) const {
        const SoapNode* n = m_request.Body.Child(QLatin1String(name));
        return n && !n->Text.IsBlank() ? n->AsInt() : def;
    }
    Variant Value(const char* name) const {
        const SoapNode* n = m_request.Body.Child(QLatin1String(name));
        return n ? NodeToVariant(*n) : Variant();
    }
    // An absent element and a nil one both give a default Variant, so a handler cannot tell them
    // apart. An element that is present without items still goes through ArrayNodeToVariant.
    Variant Array(const char* name) const {
        const SoapNode* n = m_request.Body.Child(QLatin1String(name));
        return !n || n->IsNil() ? Variant() : ArrayNodeToVariant(*n);
    }

    void PutInt(const char* name, int v) { put(name, SoapNode(m_ns, QLatin1String(name), QString::number(v))); }
    void PutText(const char* name, const QString& v) { put(name, SoapNode(m_ns, QLatin1String(name), v)); }
    void PutDateTime(const char* name, TDateTime v) {
        put(name, SoapNode(m_ns, QLatin1String(name), XsdDateTimeToText(v)));
    }
    // When MakeValueElement yields no element, nothing is stored and the response goes out without
    // this field.
    void PutValue(const char* name, const Variant& v) {
        if (auto n = MakeValueElement(m_ns, QLatin1String(name), v)) put(name, std::move(*n));
    }
    // Appends without the declared-name check that body fields get in put, so the caller must keep
    // to the headers the contract lists for the operation.
    void PutHeader(const QString& name, const QString& text) { Headers.push_back(SoapNode(m_ns, name, text)); }
    // A value that is not an array is written as an empty one (bounds 0 to -1), so the element is
    // present even when the server call left its output unset.
    void PutArray(const char* name, const Variant& v) {
        put(name, MakeArrayElement(m_ns, QLatin1String(name), v.IsArray() ? v : VarArrayCreate(0, -1, varVariant)));
    }

    // Walks the declared list because the map is sorted by name: AS_GetRecords would otherwise
    // answer OwnerData, Params, RecsOut instead of RecsOut, Params, OwnerData. A declared field
    // that was not put is left out.
    SoapResponse Response(const QString& operation) const {
        SoapNode body(m_ns, operation + QStringLiteral("Response"));
        for (const Field& f : m_output) {
            auto it = m_values.find(QLatin1String(f.name));
            if (it != m_values.end()) body.AddChild(it.value());
        }
        SoapResponse r = SoapResponse::Of(body);
        r.Headers = Headers;
        return r;
    }

private:
    // Throws on a name the table does not declare, since Response would otherwise drop the value
    // silently. Putting the same name twice keeps the last value.
    void put(const char* name, SoapNode node) {
        bool declared = false;
        for (const Field& f : m_output) declared = declared || qstrcmp(f.name, name) == 0;
        if (!declared) throw Exception(QStringLiteral("Campo de respuesta no declarado: %1").arg(QLatin1String(name)));
        m_values.insert(QLatin1String(name), std::move(node));
    }

    const SoapRequest& m_request;
    QString m_ns;
    const std::vector<Field>& m_output;
    QMap<QString, SoapNode> m_values;
};

// The name serves as the contract's operation name, as the dispatcher key and, with "Response"
// added, as the name of the answer element.
struct Entry {
    const char* name;
    std::vector<Field> request;
    std::vector<Field> response;
    std::function<void(Call&)> handler;
};

using K = Kind;

// The operations in interface order, their message fields in declared order.
const std::vector<Entry>& Table() {
    // Built on the first call and constant from then on, which lets the service's lambdas hold
    // references to its entries for the life of the program.
    static const std::vector<Entry> table = {
        {"AS_ApplyUpdates",
         {{"ProviderName", K::Text}, {"Delta", K::Variant}, {"MaxErrors", K::Int}, {"OwnerData", K::Variant}},
         {{"AS_ApplyUpdatesResult", K::Variant}, {"ErrorCount", K::Int}, {"OwnerData", K::Variant}},
         [](Call& c) {
             // OwnerData travels both ways: it is read into a local, handed to the server call and
             // put into the response afterwards, so the answer carries what the call left in it.
             // The puts must therefore come after the call.
             Variant owner = c.Value("OwnerData");
             int errorCount = 0;
             const Variant r = c.Server.AS_ApplyUpdates(c.Session, c.Text("ProviderName"), c.Value("Delta"),
                                                        c.Int("MaxErrors", -1), errorCount, owner);
             c.PutValue("AS_ApplyUpdatesResult", r);
             c.PutInt("ErrorCount", errorCount);
             c.PutValue("OwnerData", owner);
         }},
        {"AS_GetRecords",
         {{"InterfaceName", K::Text},
          {"ProviderName", K::Text},
          {"Count", K::Int},
          {"Options", K::Int},
          {"CommandText", K::Text},
          {"Params", K::Array},
          {"OwnerData", K::Variant}},
         {{"AS_GetRecordsResult", K::Variant}, {"RecsOut", K::Int}, {"Params", K::Array}, {"OwnerData", K::Variant}},
         [](Call& c) {
             Variant params = c.Array("Params");
             Variant owner = c.Value("OwnerData");
             int recsOut = 0;
             // A missing Count is passed as -1 and not as 0, so the server can tell "not sent"
             // from a request for zero records.
             const Variant r = c.Server.AS_GetRecords(c.Session, c.Text("ProviderName"), c.Int("Count", -1), recsOut,
                                                      c.Int("Options"), c.Text("CommandText"), params, owner);
             c.PutValue("AS_GetRecordsResult", r);
             c.PutInt("RecsOut", recsOut);
             // Answered just when there is an array to return; PutArray would otherwise send an
             // empty array in place of no parameters.
             if (params.IsArray()) c.PutArray("Params", params);
             c.PutValue("OwnerData", owner);
         }},
        {"AS_DataRequest",
         {{"ProviderName", K::Text}, {"Data", K::Array}},
         {{"AS_DataRequestResult", K::Variant}},
         [](Call& c) {
             c.PutValue("AS_DataRequestResult",
                        c.Server.AS_DataRequest(c.Session, c.Text("ProviderName"), c.Array("Data")));
         }},
        {"AS_GetProviderNames",
         {},
         {{"AS_GetProviderNamesResult", K::Variant}},
         [](Call& c) { c.PutValue("AS_GetProviderNamesResult", c.Server.AS_GetProviderNames(c.Session)); }},
        {"AS_GetParams",
         {{"ProviderName", K::Text}, {"OwnerData", K::Variant}},
         {{"AS_GetParamsResult", K::Variant}, {"OwnerData", K::Variant}},
         [](Call& c) {
             Variant owner = c.Value("OwnerData");
             // The nested server call finishes before the next statement reads `owner`, so the
             // order of these two lines matters.
             c.PutValue("AS_GetParamsResult", c.Server.AS_GetParams(c.Session, c.Text("ProviderName"), owner));
             c.PutValue("OwnerData", owner);
         }},
        {"AS_RowRequest",
         {{"ProviderName", K::Text}, {"Row", K::Variant}, {"RequestType", K::Int}, {"OwnerData", K::Variant}},
         {{"AS_RowRequestResult", K::Variant}, {"OwnerData", K::Variant}},
         [](Call& c) {
             Variant owner = c.Value("OwnerData");
             c.PutValue("AS_RowRequestResult", c.Server.AS_RowRequest(c.Session, c.Text("ProviderName"), c.Value("Row"),
                                                                      c.Int("RequestType"), owner));
             c.PutValue("OwnerData", owner);
         }},
        {"AS_Execute",
         {{"ProviderName", K::Text}, {"CommandText", K::Text}, {"Params", K::Variant}, {"OwnerData", K::Variant}},
         {{"Params", K::Variant}, {"OwnerData", K::Variant}},
         [](Call& c) {
             // Params is a single Variant value here, unlike the array of AS_GetRecords, so it is
             // read with Value and written with PutValue. The operation has no result element of
             // its own.
             Variant params = c.Value("Params");
             Variant owner = c.Value("OwnerData");
             c.Server.AS_Execute(c.Session, c.Text("ProviderName"), c.Text("CommandText"), params, owner);
             c.PutValue("Params", params);
             c.PutValue("OwnerData", owner);
         }},
        {"ProgramLogin",
         {{"pDataIN", K::Array}},
         {{"ProgramLoginResult", K::Int}, {"pDataOUT", K::Array}, {"pStError", K::Text}},
         [](Call& c) {
             Variant out;
             QString error, newSession;
             // Takes no session id but the caller's network address, and returns the id of a new
             // session through `newSession`.
             const int r = c.Server.ProgramLogin(c.Array("pDataIN"), out, error, newSession, c.PeerAddress());
             c.PutInt("ProgramLoginResult", r);
             c.PutArray("pDataOUT", out);
             c.PutText("pStError", error);
             // Without a new session the answer has no session header, and the caller learns the
             // outcome from the result code and pStError.
             if (!newSession.isEmpty()) c.PutHeader(kSessionHeader, newSession);
         }},
        {"Generic",
         {{"pDataIN", K::Array}},
         {{"GenericResult", K::Int}, {"pDataOUT", K::Array}},
         [](Call& c) {
             Variant out;
             // The server call fills `out` while this put is being evaluated; writing pDataOUT
             // first would send an empty array.
             c.PutInt("GenericResult", c.Server.Generic(c.Session, c.Array("pDataIN"), out));
             c.PutArray("pDataOUT", out);
         }},
        {"BuscarFechaServidor",
         {{"InterfaceName", K::Text}},
         {{"BuscarFechaServidorResult", K::DateTime}},
         [](Call& c) { c.PutDateTime("BuscarFechaServidorResult", c.Server.BuscarFechaServidor(c.Session)); }},
        {"ActualizarSalidas",
         {{"pStCodProg", K::Text}},
         {},
         [](Call& c) { c.Server.ActualizarSalidas(c.Session, c.Text("pStCodProg")); }},
        {"BuscarPathProgramaArreglo",
         {{"pArrPrograma", K::Array}, {"pStParams", K::Text}, {"pStTipUsua", K::Text}, {"pStCodUsua", K::Text}},
         {{"pDataOUT", K::Array}},
         [](Call& c) {
             c.PutArray("pDataOUT", c.Server.BuscarPathProgramaArreglo(c.Session, c.Array("pArrPrograma")));
         }},
        {"GenerarRMT",
         {{"pDataIN", K::Array}},
         {{"GenerarRMTResult", K::Int}},
         [](Call& c) { c.PutInt("GenerarRMTResult", c.Server.GenerarRMT(c.Session, c.Array("pDataIN"))); }},
        {"AsignaEmpresa",
         {{"pDataIN", K::Array}},
         {},
         [](Call& c) { c.Server.AsignaEmpresa(c.Session, c.Array("pDataIN")); }},
        {"EjecutarSQL",
         {{"InterfaceName", K::Text}, {"pDataIN", K::Array}},
         {{"EjecutarSQLResult", K::Int}, {"pDataOUT", K::Array}, {"pStError", K::Text}},
         [](Call& c) {
             Variant out;
             QString error;
             c.PutInt("EjecutarSQLResult", c.Server.EjecutarSQL(c.Session, c.Array("pDataIN"), out, error));
             c.PutArray("pDataOUT", out);
             c.PutText("pStError", error);
         }},
        // Not part of the provider interface: tells the server the connection kind before login.
        {"Set_Appserver",
         {{"pStTipoConexion", K::Text}, {"pStServidor", K::Text}},
         {},
         [](Call& c) { c.Server.Set_Appserver(c.Session, c.Text("pStTipoConexion"), c.Text("pStServidor")); }},
    };
    return table;
}

// Shared by the field descriptions and by the type declared in the contract, so both refer to the
// same qualified name.
const SoapTypeName kArrayOfAnyType{SoapNs::Arrays, QStringLiteral("ArrayOfanyType")};

// Keeps the order of `fields`, which becomes the element order of the message. Text, Variant and
// Array fields set a flag that Int and DateTime leave at its default.
std::vector<SoapElementDesc> Elements(const std::vector<Field>& fields) {
    std::vector<SoapElementDesc> out;
    for (const Field& f : fields) {
        const QString name = QLatin1String(f.name);
        switch (f.kind) {
        case K::Text: out.push_back({name, SoapXsd::String, true}); break;
        case K::Int: out.push_back({name, SoapXsd::Int}); break;
        case K::Variant: out.push_back({name, SoapXsd::AnyType, true}); break;
        case K::Array: out.push_back({name, kArrayOfAnyType, true}); break;
        case K::DateTime: out.push_back({name, SoapXsd::DateTime}); break;
        }
    }
    return out;
}

} // namespace

SoapContract KWsPxWCFContract(const QString& ns) {
    SoapContract c;
    c.ServiceName = QStringLiteral("KWsPxWCF");
    c.PortType = QStringLiteral("IKWsPxWCF");
    c.Namespace = ns;
    c.HeaderNamespace = ns;
    c.HeaderElements = {{kSessionHeader, SoapXsd::String}};
    // Declared once for the whole contract, because each Array field refers to this type by name.
    SoapTypeDesc array;
    array.Name = kArrayOfAnyType;
    array.Sequence = {{QStringLiteral("anyType"), SoapXsd::AnyType, true, 0, -1}};
    c.Types.push_back(array);
    // Drops one trailing slash so that the action has a single slash before the port type, whether
    // or not the namespace ends in one. The namespace itself stays as given.
    QString action = ns;
    if (action.endsWith(QLatin1Char('/'))) action.chop(1);
    for (const Entry& e : Table()) {
        SoapOperationDesc op;
        op.Name = QLatin1String(e.name);
        op.SoapAction = action + QStringLiteral("/IKWsPxWCF/") + op.Name;
        op.Input = Elements(e.request);
        op.Output = Elements(e.response);
        // The session header goes out with ProgramLogin and comes in with the other operations;
        // Set_Appserver takes the second branch too.
        if (op.Name == QLatin1String("ProgramLogin"))
            op.OutputHeaders = {kSessionHeader};
        else
            op.InputHeaders = {kSessionHeader};
        c.Operations.push_back(std::move(op));
    }
    return c;
}

// m_ns is declared before m_dispatch in the class and so is already set when the contract is built
// from it. Reading the parameter `ns` at that point would see a moved-from string.
KWsPxWCFService::KWsPxWCFService(AppServer& server, QString ns)
    : m_server(server), m_ns(std::move(ns)), m_dispatch(KWsPxWCFContract(m_ns)) {
    for (const Entry& e : Table()) {
        const QString op = QLatin1String(e.name);
        // Holds `this` and a reference into the static table, so the service must stay at its
        // address while the dispatcher is in use. `op` is copied because it is local to the loop.
        m_dispatch.Add(op, [this, &e, op](const SoapRequest& r) {
            Call call(m_server, r, m_ns, e.response);
            e.handler(call);
            return call.Response(op);
        });
    }
}

SoapResponse KWsPxWCFService::Handle(const SoapRequest& req) {
    // Statements of this request stop when its caller goes away; no transaction
    // outlives the request.
    const CancelScope gone(req.ClientGone);
    // The destructor runs on a normal return and on an exception alike. As `endRequest` is
    // declared after `gone`, it is destroyed first, so the database is told of the end while the
    // cancel scope is still in force.
    struct EndRequest {
        Database& db;
        ~EndRequest() { db.EndRequest(); }
    } endRequest{m_server.db()};
    // Session, conversion and variant errors become soap:Client faults, which tell the caller that
    // the request was at fault. Other exceptions pass through unchanged.
    try {
        return m_dispatch(req);
    } catch (const ESessionError& e) {
        throw ERemotableException(QStringLiteral("soap:Client"), e.Message);
    } catch (const EConvertError& e) {
        throw ERemotableException(QStringLiteral("soap:Client"),
                                  QStringLiteral("Solicitud no válida: %1").arg(e.Message));
    } catch (const EVariantError& e) {
        throw ERemotableException(QStringLiteral("soap:Client"),
                                  QStringLiteral("Solicitud no válida: %1").arg(e.Message));
    }
}

QByteArray KWsPxWCFService::Wsdl(const QString& address) const { return kg::erp::WriteWsdl(Contract(), address); }

void KWsPxWCFService::Install(SoapHttpServer& http, const QString& path, const QString& publicAddress) {
    // The route holds `this`, so the service has to outlive the server's use of the path.
    http.Route(path, [this](const SoapRequest& r) { return Handle(r); });
    // Address, Port and CertFile are read at this moment, so they must be set before Install;
    // later changes do not reach the WSDL. A certificate file switches the scheme to https.
    QString host = http.Options.Address;
    // An IPv6 literal contains colons and needs brackets in a URL, or the port could not be told
    // from the address: "::1" becomes "[::1]".
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    const QString address =
        publicAddress.isEmpty()
            ? QStringLiteral("%1://%2:%3%4")
                  .arg(http.Options.CertFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), host)
                  .arg(http.Options.Port)
                  .arg(path)
            : publicAddress;
    http.SetWsdl(path, Wsdl(address));
}

void KWsPxWCFService::Serve(SoapHttpServer& http, const QString& path, const QString& publicAddress) {
    http.Route(path, [this](const SoapRequest& r) { return Handle(r); });
    // The callback receives the base address from the server and copies `path` and
    // `publicAddress`, so it does not depend on the arguments of this call. Base and path are
    // joined directly, so the slash between them comes from the path, as in kServicePath.
    http.StartPublishingWsdl({path}, [this, path, publicAddress](const QString& base) {
        return Wsdl(publicAddress.isEmpty() ? base + path : publicAddress);
    });
}

} // namespace kg::appserver
