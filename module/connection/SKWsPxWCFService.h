/*
 * Declares, through macros, one message class per SOAP operation and direction, and a client whose
 * methods mirror those operations. Each field macro registers its field with the TRemotable base
 * while the object is constructed and keeps the returned index, so the getters, setters and
 * "specified" queries all work on storage in the base class. A client method's arguments
 * correspond to the fields of the request class, and its result and reference parameters to those
 * of the response class. Requests travel through call or providerCall, which hand back a SoapNode.
 * The session id is state shared by the calls of one client, so ProgramLogin has to come before
 * the operations that need a session.
 */
#pragma once
// Web-service contract IKWsPxWCF of the application server: one request and one
// response type per operation (fields in declared order, each with its
// "specified" flag), their registration with the SOAP runtime, and
// KWsPxWCFClient, which offers the provider interface and the named methods
// over the contract.
//
// The session id that ProgramLogin answers in the SOAP header <KgSesion> is sent
// back in the same header on every later call.
#include "platform/data/Provider.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapRemotable.h"

#include <QList>

namespace SKWsPxWCFService {

// Settings: service namespace and address (start from KG_APPSERVER_NAMESPACE and
// KG_APPSERVER_URL when set).
QString ServiceNamespace();
// Each message takes its namespace from ServiceNamespace() when it is constructed, so set this
// before building requests; an existing message object was built with the earlier value.
void SetServiceNamespace(const QString& uri);
QString ServiceAddress();
// A client constructed without a url reads this setting at that moment. Clients that already exist
// have their own URL member and have to be changed there.
void SetServiceAddress(const QString& url);

// Also the middle part of each SOAP action: the operation Generic gives the namespace followed by
// "/IKWsPxWCF/Generic".
inline const QString kInterfaceName = QStringLiteral("IKWsPxWCF");
// XML names are compared exactly, so the spelling with a single "s" in the middle is part of the
// contract and must stay as it is.
inline const QString kSessionHeader = QStringLiteral("KgSesion");

// Registers the interface and every message type (again after a namespace change; harmless twice).
void RegisterTypes();
// SOAP action of an operation: the namespace, "/IKWsPxWCF/" and the name.
QString SoapActionOf(const QString& operation);

// The field macros depend on default member initializers running in declaration order: AddField is
// called in the order in which the macros are written, and that order becomes the field order of
// the message. Moving a field therefore changes the message. KW_TEXT(ProviderName) yields the
// index m_ProviderName, the getter ProviderName(), SetProviderName() and ProviderNameSpecified().
// The name is also turned into the field's text, so renaming the C++ member renames the SOAP
// field. Each macro ends in a public section, so the next one can follow directly.
#define KW_TEXT(N)                                                                                                     \
private:                                                                                                               \
    int m_##N = AddField(QStringLiteral(#N), SoapFieldKind::String);                                                   \
                                                                                                                       \
public:                                                                                                                \
    QString N() const { return VarToStr(Value(m_##N)); }                                                               \
    void Set##N(const QString& v) { SetValue(m_##N, Variant(v)); }                                                     \
    bool N##Specified() const { return IsSpecified(m_##N); }
// A clear value reads as 0, so the getter alone cannot tell a field that was left out from one
// that holds 0. The "specified" query makes that difference visible, for instance for ErrorCount.
#define KW_INT(N)                                                                                                      \
private:                                                                                                               \
    int m_##N = AddField(QStringLiteral(#N), SoapFieldKind::Int);                                                      \
                                                                                                                       \
public:                                                                                                                \
    int N() const {                                                                                                    \
        const Variant v = Value(m_##N);                                                                                \
        return v.IsClear() ? 0 : v.toInt();                                                                            \
    }                                                                                                                  \
    void Set##N(int v) { SetValue(m_##N, Variant(v)); }                                                                \
    bool N##Specified() const { return IsSpecified(m_##N); }
// Passes the value through without conversion. Unlike KW_INT there is no substitute for a clear
// value, so the reader has to expect one.
#define KW_VARIANT(N)                                                                                                  \
private:                                                                                                               \
    int m_##N = AddField(QStringLiteral(#N), SoapFieldKind::Variant);                                                  \
                                                                                                                       \
public:                                                                                                                \
    Variant N() const { return Value(m_##N); }                                                                         \
    void Set##N(const Variant& v) { SetValue(m_##N, v); }                                                              \
    bool N##Specified() const { return IsSpecified(m_##N); }
// Differs from KW_VARIANT only in the field kind given to AddField. The C++ type stays Variant, so
// the compiler does not stop a caller from passing a scalar; supplying an array is the caller's
// part.
#define KW_ARRAY(N)                                                                                                    \
private:                                                                                                               \
    int m_##N = AddField(QStringLiteral(#N), SoapFieldKind::Array);                                                    \
                                                                                                                       \
public:                                                                                                                \
    Variant N() const { return Value(m_##N); }                                                                         \
    void Set##N(const Variant& v) { SetValue(m_##N, v); }                                                              \
    bool N##Specified() const { return IsSpecified(m_##N); }
// The setter goes through Variant::FromDateTime so that the value is stored as a date and not as a
// plain number. A clear value reads as 0, which callers must not take for a real server date.
#define KW_DATETIME(N)                                                                                                 \
private:                                                                                                               \
    int m_##N = AddField(QStringLiteral(#N), SoapFieldKind::DateTime);                                                 \
                                                                                                                       \
public:                                                                                                                \
    TDateTime N() const {                                                                                              \
        const Variant v = Value(m_##N);                                                                                \
        return v.IsClear() ? 0 : v.toDateTime();                                                                       \
    }                                                                                                                  \
    void Set##N(TDateTime v) { SetValue(m_##N, Variant::FromDateTime(v)); }                                            \
    bool N##Specified() const { return IsSpecified(m_##N); }
// Opens the class and leaves it open for the field macros, so each use needs a matching KW_END.
// The base constructor runs before the field indexes are initialized, which is what allows their
// initializers to call AddField. The class name doubles as the message's type name.
#define KW_MESSAGE(T)                                                                                                  \
    class T : public TRemotable {                                                                                      \
    public:                                                                                                            \
        T() : TRemotable(QStringLiteral(#T), ServiceNamespace()) {}
// Supplies the closing brace and the semicolon, which is why the messages below follow one another
// without punctuation.
#define KW_END                                                                                                         \
    }                                                                                                                  \
    ;

// The indentation below carries no meaning: a message runs from KW_MESSAGE to the next KW_END. In
// a response, the field named after the operation plus "Result" is the return value and the others
// are out-parameters. AS_ApplyUpdatesResponse, for example, holds AS_ApplyUpdatesResult,
// ErrorCount and OwnerData, matching the result and the two reference parameters of the client
// method. New messages belong before the #undef lines, after which the macros are gone.
KW_MESSAGE(AS_ApplyUpdates)
KW_TEXT(ProviderName) KW_VARIANT(Delta) KW_INT(MaxErrors) KW_VARIANT(OwnerData) KW_END
    KW_MESSAGE(AS_ApplyUpdatesResponse) KW_VARIANT(AS_ApplyUpdatesResult) KW_INT(ErrorCount)
        KW_VARIANT(OwnerData) KW_END KW_MESSAGE(AS_GetRecords) KW_TEXT(InterfaceName) KW_TEXT(ProviderName)
            KW_INT(Count) KW_INT(Options) KW_TEXT(CommandText) KW_ARRAY(Params) KW_VARIANT(OwnerData) KW_END
    KW_MESSAGE(AS_GetRecordsResponse) KW_VARIANT(AS_GetRecordsResult) KW_INT(RecsOut) KW_ARRAY(Params)
        KW_VARIANT(OwnerData) KW_END KW_MESSAGE(AS_DataRequest) KW_TEXT(ProviderName) KW_ARRAY(Data) KW_END
    KW_MESSAGE(AS_DataRequestResponse) KW_VARIANT(AS_DataRequestResult) KW_END KW_MESSAGE(AS_GetProviderNames) KW_END
    KW_MESSAGE(AS_GetProviderNamesResponse) KW_VARIANT(AS_GetProviderNamesResult) KW_END KW_MESSAGE(AS_GetParams)
        KW_TEXT(ProviderName) KW_VARIANT(OwnerData) KW_END KW_MESSAGE(AS_GetParamsResponse)
            KW_VARIANT(AS_GetParamsResult) KW_VARIANT(OwnerData) KW_END KW_MESSAGE(AS_RowRequest) KW_TEXT(ProviderName)
                KW_VARIANT(Row) KW_INT(RequestType) KW_VARIANT(OwnerData) KW_END KW_MESSAGE(AS_RowRequestResponse)
                    KW_VARIANT(AS_RowRequestResult) KW_VARIANT(OwnerData) KW_END KW_MESSAGE(AS_Execute)
                        KW_TEXT(ProviderName) KW_TEXT(CommandText) KW_VARIANT(Params) KW_VARIANT(OwnerData) KW_END
    KW_MESSAGE(AS_ExecuteResponse) KW_VARIANT(Params) KW_VARIANT(OwnerData) KW_END KW_MESSAGE(ProgramLogin)
        KW_ARRAY(pDataIN) KW_END KW_MESSAGE(ProgramLoginResponse) KW_INT(ProgramLoginResult) KW_ARRAY(pDataOUT)
            KW_TEXT(pStError) KW_END KW_MESSAGE(Generic) KW_ARRAY(pDataIN) KW_END
    KW_MESSAGE(GenericResponse) KW_INT(GenericResult) KW_ARRAY(pDataOUT) KW_END KW_MESSAGE(BuscarFechaServidor)
        KW_TEXT(InterfaceName) KW_END KW_MESSAGE(BuscarFechaServidorResponse)
            KW_DATETIME(BuscarFechaServidorResult) KW_END KW_MESSAGE(ActualizarSalidas) KW_TEXT(pStCodProg) KW_END
    KW_MESSAGE(ActualizarSalidasResponse) KW_END KW_MESSAGE(BuscarPathProgramaArreglo) KW_ARRAY(pArrPrograma)
        KW_TEXT(pStParams) KW_TEXT(pStTipUsua) KW_TEXT(pStCodUsua) KW_END KW_MESSAGE(BuscarPathProgramaArregloResponse)
            KW_ARRAY(pDataOUT) KW_END KW_MESSAGE(GenerarRMT) KW_ARRAY(pDataIN) KW_END KW_MESSAGE(GenerarRMTResponse)
                KW_INT(GenerarRMTResult) KW_END KW_MESSAGE(AsignaEmpresa) KW_ARRAY(pDataIN) KW_END
    KW_MESSAGE(AsignaEmpresaResponse) KW_END KW_MESSAGE(EjecutarSQL) KW_TEXT(InterfaceName) KW_ARRAY(pDataIN) KW_END
    KW_MESSAGE(EjecutarSQLResponse) KW_INT(EjecutarSQLResult) KW_ARRAY(pDataOUT) KW_TEXT(pStError) KW_END
    // Beside the contract: tells the server the connection kind before the login.
    KW_MESSAGE(Set_Appserver) KW_TEXT(pStTipoConexion) KW_TEXT(pStServidor) KW_END
    KW_MESSAGE(Set_AppserverResponse) KW_END

#undef KW_TEXT
#undef KW_INT
#undef KW_VARIANT
#undef KW_ARRAY
#undef KW_DATETIME
#undef KW_MESSAGE
#undef KW_END

    // The operations of IKWsPxWCF in interface order.
    QStringList Operations();

} // namespace SKWsPxWCFService

// The application server reached over IKWsPxWCF.
class KWsPxWCFClient : public IAppServer {
public:
    // The default address is evaluated anew at each construction, not once for the program.
    explicit KWsPxWCFClient(const QString& url = SKWsPxWCFService::ServiceAddress());

    QString URL;
    // Neither method has a parameter for the module, so another one has to be set here before the
    // call. The BuscarFechaServidor request has the same field.
    QString InterfaceName = QStringLiteral("KGnLgqibDmr"); // server module named in AS_GetRecords and EjecutarSQL
    SoapClient Soap;

    QString SessionId() const { return m_session; }
    // Only stores the id and sends nothing, so an id read from another client's SessionId() can be
    // carried over.
    void SetSessionId(const QString& id) { m_session = id; }

    // Provider interface.
    Variant AS_ApplyUpdates(const QString& ProviderName, const Variant& Delta, int MaxErrors, int& ErrorCount,
                            Variant& OwnerData) override;
    // Params and OwnerData are fields of both request and response, so the caller's variables
    // serve as input and output. RecsOut exists only in the response.
    Variant AS_GetRecords(const QString& ProviderName, int Count, int& RecsOut, int Options, const QString& CommandText,
                          Variant& Params, Variant& OwnerData) override;
    // Has no OwnerData in either direction, unlike most of the other provider operations. Data is
    // declared as an array field, while the result may be any Variant.
    Variant AS_DataRequest(const QString& ProviderName, const Variant& Data) override;
    // The request class has no fields; the operation name alone says what is wanted.
    Variant AS_GetProviderNames() override;
    // The parameters come back as the result, not through a reference argument as in
    // AS_GetRecords. OwnerData travels both ways.
    Variant AS_GetParams(const QString& ProviderName, Variant& OwnerData) override;
    // Row goes out only; the answer is the result together with a returned OwnerData.
    Variant AS_RowRequest(const QString& ProviderName, const Variant& Row, int RequestType,
                          Variant& OwnerData) override;
    // The response has no result field, so what the statement gives back arrives in Params and
    // OwnerData. Params is a Variant field here but an array field in AS_GetRecords.
    void AS_Execute(const QString& ProviderName, const QString& CommandText, Variant& Params,
                    Variant& OwnerData) override;

    // Named methods.
    void Set_Appserver(const QString& connectionKind, const QString& computer);
    // Comes after Set_Appserver and before the calls that rely on the session. The response
    // carries a status, the data and an error text as three separate fields.
    int ProgramLogin(const Variant& pDataIN, Variant& pDataOUT, QString& pStError);
    // The response has no field for an error text. VtxExecRemoteFunction therefore puts the
    // function name in element 0 of pDataIN and reads the error text from element 0 of pDataOUT,
    // with the real arguments and results from element 1 on.
    int Generic(const Variant& pDataIN, Variant& pDataOUT);
    // The response's date field reads as 0 when it holds no value.
    TDateTime BuscarFechaServidor();
    // The response class is empty, so the server sends back neither a status nor a text.
    void ActualizarSalidas(const QString& pStCodProg);
    void AsignaEmpresa(const Variant& pDataIN);
    // Status, rows and error text come back separately, as with ProgramLogin, so the text need not
    // be taken out of the data array.
    int EjecutarSQL(const Variant& pDataIN, Variant& pDataOUT, QString& pStError);
    // The response has no result field; its only field, pDataOUT, is the source of the returned
    // Variant.
    Variant BuscarPathProgramaArreglo(const Variant& pArrPrograma, const QString& pStParams, const QString& pStTipUsua,
                                      const QString& pStCodUsua);
    // The integer is the whole answer; no text explains a failure status.
    int GenerarRMT(const Variant& pDataIN);

    // Late-bound call by method name: in-arguments are read, out-arguments written
    // back through the pointers; answers the method's result (Unassigned for none).
    // An unknown name raises EOleError.
    Variant Invoke(const QString& method, const QList<Variant*>& args);

private:
    // Takes the request as its TRemotable base, so one routine serves every message class. The
    // answer is returned as a node for the calling method to read.
    SoapNode call(const QString& operation, const TRemotable& request);
    // A provider operation: a server-side fault (a statement the database refused,
    // an unknown provider) is raised as EDatabaseError with the server's text.
    SoapNode providerCall(const QString& operation, const TRemotable& request);
    // Empty until a login or SetSessionId provides a value. It belongs to this object, so two
    // clients can hold different sessions.
    QString m_session;
};
