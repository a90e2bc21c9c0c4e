/*
 * Client side of a SOAP service: it holds the process-wide service namespace and address,
 * registers the interface and its message types, and turns method calls into SOAP requests. Each
 * client method fills a request object, sends it through call() or providerCall(), reads the reply
 * into a response object and copies results to the caller's variables. ProgramLogin takes a
 * session value from the reply headers, and call() attaches it to later requests from the same
 * client. Invoke offers part of these methods by name. The mutex guards only the shared namespace
 * and address, not a client's own state.
 */
#include "module/connection/SKWsPxWCFService.h"

#include <QMutex>

namespace SKWsPxWCFService {
namespace {

// Must stay above g_registered, whose initializer locks it through RegisterTypes; variables of one
// source file are initialized in the order they are defined.
QMutex g_mutex;
QString& nsRef() {
    // The environment is read once, on the first call, so changing the variable later has no
    // effect. A variable that is set but blank still counts as set and replaces the default. The
    // function returns a reference, so callers must hold g_mutex for as long as they use it.
    static QString ns = qEnvironmentVariableIsSet("KG_APPSERVER_NAMESPACE")
                            ? qEnvironmentVariable("KG_APPSERVER_NAMESPACE")
                            : QStringLiteral("http://tempuri.org/");
    return ns;
}
QString& urlRef() {
    // Same first-call rule as nsRef: after this, only SetServiceAddress changes the value.
    static QString url = qEnvironmentVariableIsSet("KG_APPSERVER_URL")
                             ? qEnvironmentVariable("KG_APPSERVER_URL")
                             : QStringLiteral("http://127.0.0.1:8211/KWsPxWCF");
    return url;
}

template <typename T>
void registerType() {
    // A throwaway instance supplies the XML name and namespace, so T needs a default constructor.
    // The factory passed along builds a new T whenever the registry asks for one.
    const T probe;
    RemClassRegistry().RegisterXSClass(probe.XmlTypeName(), probe.NamespaceUri(), probe.XmlTypeName(),
                                       [] { return std::make_shared<T>(); });
}

// Registered when the library is loaded, as the contract's unit does.
const bool g_registered = (RegisterTypes(), true);

} // namespace

// Returns by value: the copy is made before the locker is destroyed, so the caller's string is
// unaffected by a later SetServiceNamespace.
QString ServiceNamespace() {
    QMutexLocker l(&g_mutex);
    return nsRef();
}
void SetServiceNamespace(const QString& uri) {
    {
        // The inner block releases the mutex before RegisterTypes runs. RegisterTypes locks it
        // again through ServiceNamespace, and a QMutex is not recursive, so holding it here would
        // deadlock.
        QMutexLocker l(&g_mutex);
        nsRef() = uri;
    }
    RegisterTypes();
}
QString ServiceAddress() {
    QMutexLocker l(&g_mutex);
    return urlRef();
}
// Unlike the namespace, the address is not part of what RegisterTypes registers, so nothing has to
// be registered again.
void SetServiceAddress(const QString& url) {
    QMutexLocker l(&g_mutex);
    urlRef() = url;
}

// These names feed the interface registration only. The client methods pass their own literals to
// call(), so renaming an operation means changing both places.
QStringList Operations() {
    return {QStringLiteral("AS_ApplyUpdates"),   QStringLiteral("AS_GetRecords"),
            QStringLiteral("AS_DataRequest"),    QStringLiteral("AS_GetProviderNames"),
            QStringLiteral("AS_GetParams"),      QStringLiteral("AS_RowRequest"),
            QStringLiteral("AS_Execute"),        QStringLiteral("ProgramLogin"),
            QStringLiteral("Generic"),           QStringLiteral("BuscarFechaServidor"),
            QStringLiteral("ActualizarSalidas"), QStringLiteral("BuscarPathProgramaArreglo"),
            QStringLiteral("GenerarRMT"),        QStringLiteral("AsignaEmpresa"),
            QStringLiteral("EjecutarSQL")};
}

QString SoapActionOf(const QString& operation) {
    QString ns = ServiceNamespace();
    // Drops one trailing slash so the join does not double it: with namespace urn:x/ and operation
    // Generic the action is urn:x/IKWsPxWCF/Generic, the same as with urn:x.
    if (ns.endsWith(QLatin1Char('/'))) ns.chop(1);
    return ns + QStringLiteral("/IKWsPxWCF/") + operation;
}

// Runs at load and again after each namespace change, so the registry entries must tolerate being
// registered repeatedly. It works on its own copy of the namespace.
void RegisterTypes() {
    const QString ns = ServiceNamespace();
    InvokableInterfaceInfo info;
    info.Name = kInterfaceName;
    info.NamespaceUri = ns;
    // Has to produce the same text as SoapActionOf once the operation name is filled in, including
    // the handling of the trailing slash.
    info.SoapActionPattern =
        (ns.endsWith(QLatin1Char('/')) ? ns.left(ns.size() - 1) : ns) + QStringLiteral("/IKWsPxWCF/%operationName%");
    info.DocumentLiteral = true;
    info.Encoding = QStringLiteral("UTF-8");
    info.Operations = Operations();
    info.ServiceName = QStringLiteral("KWsPxWCF");
    info.PortName = QStringLiteral("BasicHttpBinding_IKWsPxWCF");
    InvRegistry().RegisterInterface(info);
    // Registered by name alone, with no factory, in the arrays namespace instead of the service's.
    RemClassRegistry().RegisterXSClass(QStringLiteral("ArrayOfanyType"), SoapNs::Arrays,
                                       QStringLiteral("ArrayOfanyType"));
    registerType<AS_ApplyUpdates>();
    registerType<AS_ApplyUpdatesResponse>();
    registerType<AS_GetRecords>();
    registerType<AS_GetRecordsResponse>();
    registerType<AS_DataRequest>();
    registerType<AS_DataRequestResponse>();
    registerType<AS_GetProviderNames>();
    registerType<AS_GetProviderNamesResponse>();
    registerType<AS_GetParams>();
    registerType<AS_GetParamsResponse>();
    registerType<AS_RowRequest>();
    registerType<AS_RowRequestResponse>();
    registerType<AS_Execute>();
    registerType<AS_ExecuteResponse>();
    registerType<ProgramLogin>();
    registerType<ProgramLoginResponse>();
    registerType<Generic>();
    registerType<GenericResponse>();
    registerType<BuscarFechaServidor>();
    registerType<BuscarFechaServidorResponse>();
    registerType<ActualizarSalidas>();
    registerType<ActualizarSalidasResponse>();
    registerType<BuscarPathProgramaArreglo>();
    registerType<BuscarPathProgramaArregloResponse>();
    registerType<GenerarRMT>();
    registerType<GenerarRMTResponse>();
    registerType<AsignaEmpresa>();
    registerType<AsignaEmpresaResponse>();
    registerType<EjecutarSQL>();
    registerType<EjecutarSQLResponse>();
    registerType<Set_Appserver>();
    registerType<Set_AppserverResponse>();
}

} // namespace SKWsPxWCFService

using namespace SKWsPxWCFService;

namespace {
// A null node leaves R as its default constructor made it, so an absent reply body yields default
// results instead of an error.
template <typename R>
R readResponse(const SoapNode& node) {
    R r;
    if (!node.IsNull()) r.ReadFrom(node);
    return r;
}
// Bounds 0 to -1 give an array of -1 - 0 + 1 = 0 elements. Anything that is not an array, a plain
// number or string included, is replaced by this empty array and its value is dropped.
Variant arrayOrEmpty(const Variant& v) { return v.IsArray() ? v : VarArrayCreate(0, -1, varVariant); }
} // namespace

KWsPxWCFClient::KWsPxWCFClient(const QString& url) : URL(url) {}

// Common path of every request. The body element is named after the operation, and the namespace
// is read afresh for each call, so a change applies to existing clients too.
SoapNode KWsPxWCFClient::call(const QString& operation, const TRemotable& request) {
    std::vector<SoapNode> headers;
    // Before a login has supplied a session value the header is left out altogether, not sent
    // blank.
    if (!m_session.isEmpty()) headers.push_back(SoapNode(ServiceNamespace(), kSessionHeader, m_session));
    return Soap.Call(QUrl(URL), SoapActionOf(operation), request.ToNode(ServiceNamespace(), operation), headers);
}

// Used by the AS_ methods so that a failure on the server reaches dataset code as EDatabaseError.
// The other operations use call() and let ERemotableException through.
SoapNode KWsPxWCFClient::providerCall(const QString& operation, const TRemotable& request) {
    try {
        return call(operation, request);
    } catch (const ERemotableException& e) {
        // Compares only the part after the last colon, ignoring case: s:Server and server both
        // match, while s:Client does not and is rethrown unchanged. A code without a colon is
        // compared whole.
        if (e.FaultCode.section(QLatin1Char(':'), -1).compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0)
            throw EDatabaseError(e.FaultString.isEmpty() ? e.Message : e.FaultString);
        throw;
    }
}

Variant KWsPxWCFClient::AS_ApplyUpdates(const QString& ProviderName, const Variant& Delta, int MaxErrors,
                                        int& ErrorCount, Variant& OwnerData) {
    // The qualifier is required: inside the class the plain name finds the method, which hides the
    // message type of the same name.
    SKWsPxWCFService::AS_ApplyUpdates rq;
    rq.SetProviderName(ProviderName);
    // An empty variant is left unset in the request instead of being passed on as a value;
    // OwnerData below follows the same rule.
    if (!Delta.IsEmpty()) rq.SetDelta(Delta);
    rq.SetMaxErrors(MaxErrors);
    if (!OwnerData.IsEmpty()) rq.SetOwnerData(OwnerData);
    const auto rs = readResponse<AS_ApplyUpdatesResponse>(providerCall(QStringLiteral("AS_ApplyUpdates"), rq));
    ErrorCount = rs.ErrorCount();
    // OwnerData is both input and output. If the reply does not specify it, the caller's value
    // stays; if the call throws, neither it nor ErrorCount is touched.
    if (rs.OwnerDataSpecified()) OwnerData = rs.OwnerData();
    return rs.AS_ApplyUpdatesResult();
}

Variant KWsPxWCFClient::AS_GetRecords(const QString& ProviderName, int Count, int& RecsOut, int Options,
                                      const QString& CommandText, Variant& Params, Variant& OwnerData) {
    SKWsPxWCFService::AS_GetRecords rq;
    rq.SetInterfaceName(InterfaceName);
    rq.SetProviderName(ProviderName);
    rq.SetCount(Count);
    rq.SetOptions(Options);
    rq.SetCommandText(CommandText);
    // Only an array is sent here, so a scalar in Params is silently left out. AS_Execute is looser
    // and sends whatever is not empty.
    if (Params.IsArray()) rq.SetParams(Params);
    if (!OwnerData.IsEmpty()) rq.SetOwnerData(OwnerData);
    const auto rs = readResponse<AS_GetRecordsResponse>(providerCall(QStringLiteral("AS_GetRecords"), rq));
    RecsOut = rs.RecsOut();
    // Without Params in the reply the caller keeps the values it passed in.
    if (rs.ParamsSpecified()) Params = rs.Params();
    if (rs.OwnerDataSpecified()) OwnerData = rs.OwnerData();
    return rs.AS_GetRecordsResult();
}

Variant KWsPxWCFClient::AS_DataRequest(const QString& ProviderName, const Variant& Data) {
    SKWsPxWCFService::AS_DataRequest rq;
    rq.SetProviderName(ProviderName);
    // Data that is not an array is left out, and the request goes with the provider name only.
    if (Data.IsArray()) rq.SetData(Data);
    return readResponse<AS_DataRequestResponse>(providerCall(QStringLiteral("AS_DataRequest"), rq))
        .AS_DataRequestResult();
}

Variant KWsPxWCFClient::AS_GetProviderNames() {
    SKWsPxWCFService::AS_GetProviderNames rq;
    return readResponse<AS_GetProviderNamesResponse>(providerCall(QStringLiteral("AS_GetProviderNames"), rq))
        .AS_GetProviderNamesResult();
}

Variant KWsPxWCFClient::AS_GetParams(const QString& ProviderName, Variant& OwnerData) {
    SKWsPxWCFService::AS_GetParams rq;
    rq.SetProviderName(ProviderName);
    if (!OwnerData.IsEmpty()) rq.SetOwnerData(OwnerData);
    const auto rs = readResponse<AS_GetParamsResponse>(providerCall(QStringLiteral("AS_GetParams"), rq));
    if (rs.OwnerDataSpecified()) OwnerData = rs.OwnerData();
    return rs.AS_GetParamsResult();
}

Variant KWsPxWCFClient::AS_RowRequest(const QString& ProviderName, const Variant& Row, int RequestType,
                                      Variant& OwnerData) {
    SKWsPxWCFService::AS_RowRequest rq;
    rq.SetProviderName(ProviderName);
    if (!Row.IsEmpty()) rq.SetRow(Row);
    rq.SetRequestType(RequestType);
    if (!OwnerData.IsEmpty()) rq.SetOwnerData(OwnerData);
    const auto rs = readResponse<AS_RowRequestResponse>(providerCall(QStringLiteral("AS_RowRequest"), rq));
    if (rs.OwnerDataSpecified()) OwnerData = rs.OwnerData();
    return rs.AS_RowRequestResult();
}

void KWsPxWCFClient::AS_Execute(const QString& ProviderName, const QString& CommandText, Variant& Params,
                                Variant& OwnerData) {
    SKWsPxWCFService::AS_Execute rq;
    rq.SetProviderName(ProviderName);
    rq.SetCommandText(CommandText);
    if (!Params.IsEmpty()) rq.SetParams(Params);
    if (!OwnerData.IsEmpty()) rq.SetOwnerData(OwnerData);
    const auto rs = readResponse<AS_ExecuteResponse>(providerCall(QStringLiteral("AS_Execute"), rq));
    if (rs.ParamsSpecified()) Params = rs.Params();
    if (rs.OwnerDataSpecified()) OwnerData = rs.OwnerData();
}

void KWsPxWCFClient::Set_Appserver(const QString& connectionKind, const QString& computer) {
    SKWsPxWCFService::Set_Appserver rq;
    rq.SetpStTipoConexion(connectionKind);
    rq.SetpStServidor(computer);
    // The reply is discarded, so failure shows only as an exception from call().
    call(QStringLiteral("Set_Appserver"), rq);
}

int KWsPxWCFClient::ProgramLogin(const Variant& pDataIN, Variant& pDataOUT, QString& pStError) {
    SKWsPxWCFService::ProgramLogin rq;
    rq.SetpDataIN(arrayOrEmpty(pDataIN));
    const auto rs = readResponse<ProgramLoginResponse>(call(QStringLiteral("ProgramLogin"), rq));
    // Must follow the call, since it reads that reply's headers. Matching by local name ignores
    // the namespace. With no such header the earlier session value stays; a blank one clears it,
    // and later requests then carry no session header.
    for (const SoapNode& h : Soap.LastResponseHeaders)
        if (h.LocalName == kSessionHeader) m_session = h.Text.trimmed();
    // Callers can index pDataOUT as an array without checking its type, though it may have no
    // elements.
    pDataOUT = arrayOrEmpty(rs.pDataOUT());
    pStError = rs.pStError();
    return rs.ProgramLoginResult();
}

int KWsPxWCFClient::Generic(const Variant& pDataIN, Variant& pDataOUT) {
    SKWsPxWCFService::Generic rq;
    rq.SetpDataIN(arrayOrEmpty(pDataIN));
    const auto rs = readResponse<GenericResponse>(call(QStringLiteral("Generic"), rq));
    pDataOUT = arrayOrEmpty(rs.pDataOUT());
    return rs.GenericResult();
}

TDateTime KWsPxWCFClient::BuscarFechaServidor() {
    SKWsPxWCFService::BuscarFechaServidor rq;
    rq.SetInterfaceName(InterfaceName);
    return readResponse<BuscarFechaServidorResponse>(call(QStringLiteral("BuscarFechaServidor"), rq))
        .BuscarFechaServidorResult();
}

void KWsPxWCFClient::ActualizarSalidas(const QString& pStCodProg) {
    SKWsPxWCFService::ActualizarSalidas rq;
    rq.SetpStCodProg(pStCodProg);
    call(QStringLiteral("ActualizarSalidas"), rq);
}

void KWsPxWCFClient::AsignaEmpresa(const Variant& pDataIN) {
    SKWsPxWCFService::AsignaEmpresa rq;
    rq.SetpDataIN(arrayOrEmpty(pDataIN));
    call(QStringLiteral("AsignaEmpresa"), rq);
}

int KWsPxWCFClient::EjecutarSQL(const Variant& pDataIN, Variant& pDataOUT, QString& pStError) {
    SKWsPxWCFService::EjecutarSQL rq;
    rq.SetInterfaceName(InterfaceName);
    rq.SetpDataIN(arrayOrEmpty(pDataIN));
    // Failures the service reports in its reply come back through the result and pStError; SOAP
    // faults still arrive as exceptions.
    const auto rs = readResponse<EjecutarSQLResponse>(call(QStringLiteral("EjecutarSQL"), rq));
    pDataOUT = arrayOrEmpty(rs.pDataOUT());
    pStError = rs.pStError();
    return rs.EjecutarSQLResult();
}

Variant KWsPxWCFClient::BuscarPathProgramaArreglo(const Variant& pArrPrograma, const QString& pStParams,
                                                  const QString& pStTipUsua, const QString& pStCodUsua) {
    SKWsPxWCFService::BuscarPathProgramaArreglo rq;
    rq.SetpArrPrograma(arrayOrEmpty(pArrPrograma));
    rq.SetpStParams(pStParams);
    rq.SetpStTipUsua(pStTipUsua);
    rq.SetpStCodUsua(pStCodUsua);
    return arrayOrEmpty(
        readResponse<BuscarPathProgramaArregloResponse>(call(QStringLiteral("BuscarPathProgramaArreglo"), rq))
            .pDataOUT());
}

int KWsPxWCFClient::GenerarRMT(const Variant& pDataIN) {
    SKWsPxWCFService::GenerarRMT rq;
    rq.SetpDataIN(arrayOrEmpty(pDataIN));
    return readResponse<GenerarRMTResponse>(call(QStringLiteral("GenerarRMT"), rq)).GenerarRMTResult();
}

// Late-bound entry: arguments are pointers in the order of the method's parameters, and outputs
// are written back through them. The AS_ methods are not reachable here and end in the
// unknown-name error.
Variant KWsPxWCFClient::Invoke(const QString& method, const QList<Variant*>& args) {
    // A missing position or a null pointer reads as an empty variant, and out() skips it, so
    // callers may omit outputs they do not want.
    auto in = [&](int i) -> Variant { return i < args.size() && args[i] ? *args[i] : Variant(); };
    auto out = [&](int i, const Variant& v) {
        if (i < args.size() && args[i]) *args[i] = v;
    };
    // Checks the length of the list only; a null pointer still counts as a supplied argument.
    auto need = [&](int n) {
        if (args.size() < n)
            throw EOleError(QStringLiteral("Número de parámetros no válido para %1: se esperan %2").arg(method).arg(n));
    };
    // Names match without regard to case or surrounding blanks, so " generic " selects Generic.
    // Error messages keep the name as it was given.
    const QString m = method.trimmed();
    auto is = [&](const char* name) { return m.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("ProgramLogin") || is("EjecutarSQL")) {
        need(1);
        Variant o;
        QString e;
        const int r = is("ProgramLogin") ? ProgramLogin(in(0), o, e) : EjecutarSQL(in(0), o, e);
        // Outputs are written only after the call has returned, so an exception leaves the
        // caller's variables as they were.
        out(1, o);
        out(2, Variant(e));
        return Variant(r);
    }
    if (is("Generic")) {
        need(1);
        Variant o;
        const int r = Generic(in(0), o);
        out(1, o);
        return Variant(r);
    }
    if (is("Set_Appserver")) {
        need(2);
        Set_Appserver(VarToStr(in(0)), VarToStr(in(1)));
        return Variant();
    }
    if (is("AsignaEmpresa")) {
        need(1);
        AsignaEmpresa(in(0));
        return Variant();
    }
    if (is("ActualizarSalidas")) {
        need(1);
        ActualizarSalidas(VarToStr(in(0)));
        return Variant();
    }
    if (is("BuscarFechaServidor")) return Variant::FromDateTime(BuscarFechaServidor());
    if (is("GenerarRMT")) {
        need(1);
        return Variant(GenerarRMT(in(0)));
    }
    if (is("BuscarPathProgramaArreglo")) {
        need(1);
        // Only the first argument is required; the three strings are converted from empty variants
        // when omitted.
        const Variant r = BuscarPathProgramaArreglo(in(0), VarToStr(in(1)), VarToStr(in(2)), VarToStr(in(3)));
        return r;
    }
    throw EOleError(QStringLiteral("Nombre desconocido: %1").arg(method));
}
