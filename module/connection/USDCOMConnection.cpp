/*
 * Connects to the application server on demand, and registers with the form reader the classes
 * that form definitions may hold. Changing where the server is closes an open connection; the next
 * call for the server goes through SetConnected into DoConnect, which resolves the address, probes
 * it and then stores the client. While a definition is loading, a request to connect is held in
 * m_streamedConnected until Loaded carries it out. SDCOMConnection overrides SetConnected, so
 * failures met through the accessors carry its longer message too.
 */
#include "module/connection/USDCOMConnection.h"

#include "module/connection/DataClassRegistration.h"
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDataSource.h"
#include "module/connection/USQuery.h"
#include "platform/os/ComObj.h"
#include "platform/ui/FormReader.h"

#include <QUrl>

// ---------------------------------------------------------------- TDCOMConnection

TDCOMConnection::TDCOMConnection(TComponent* owner) : TCustomRemoteServer(owner) {}

TDCOMConnection::~TDCOMConnection() = default;

void TDCOMConnection::SetComputerName(const QString& name) {
    if (name == m_computerName) return;
    // An open client still talks to the old computer, so it is dropped before the new name is
    // stored. This must be skipped while loading: SetConnected(false) would then overwrite
    // m_streamedConnected and lose a Connected value read earlier from the same definition.
    if (!Loading()) SetConnected(false);
    m_computerName = name;
}

void TDCOMConnection::SetServerGUID(const QString& guid) {
    if (guid == m_serverGUID) return;
    if (!Loading()) SetConnected(false);
    m_serverGUID = guid;
}

void TDCOMConnection::SetServerName(const QString& progId) {
    if (progId == m_serverName) return;
    if (!Loading()) SetConnected(false);
    m_serverName = progId;
}

void TDCOMConnection::SetConnected(bool value) {
    if (Loading()) {
        // Connected from a definition: connect once everything has been read.
        m_streamedConnected = value;
        return;
    }
    if (value == Connected()) return;
    if (value) {
        // DoConnect comes first because it may raise; the base class is then never told and
        // Connected() stays false.
        DoConnect();
        TCustomRemoteServer::SetConnected(true);
    } else {
        // Closing runs in the opposite order to opening: the base class is told while m_client
        // still exists, then the client is freed.
        TCustomRemoteServer::SetConnected(false);
        DoDisconnect();
    }
}

void TDCOMConnection::Loaded() {
    TCustomRemoteServer::Loaded();
    if (m_streamedConnected) {
        // Cleared before connecting, so a connection that raises does not leave the request
        // pending.
        m_streamedConnected = false;
        SetConnected(true);
    }
}

// Tries the class GUID first and falls back on the ProgID. Both are trimmed, so a value of blanks
// counts as not given.
void TDCOMConnection::DoConnect() {
    SKWsPxWCFService::RegisterTypes();
    const QString guid = Trim(m_serverGUID);
    const QString progId = Trim(m_serverName);
    if (guid.isEmpty() && progId.isEmpty())
        throw EOleSysError(QStringLiteral("No se ha indicado el servidor (GUID o ProgID)."));
    QUrl url;
    if (!guid.isEmpty()) {
        try {
            url = ResolveServerEndpoint(m_computerName, guid);
        } catch (const Exception&) {
            // Without a ProgID there is nothing else to try, so the error about the GUID goes on
            // to the caller; with one, that error is dropped and the name decides.
            if (progId.isEmpty()) throw;
            url = ResolveServerEndpoint(m_computerName, progId);
        }
    } else {
        url = ResolveServerEndpoint(m_computerName, progId);
    }

    // Held in a local until the probe succeeds: if anything below raises, this client is freed and
    // m_client and m_url keep their values.
    auto client = std::make_unique<TKWsPxWCFDispatch>(url.toString());
    // The server must answer: its contract description is served at ?wsdl.
    QUrl probe(url);
    // The query goes on a copy, so the address stored in m_url stays without ?wsdl.
    probe.setQuery(QStringLiteral("wsdl"));
    const SoapHttpResponse r = client->Soap.Http.Get(probe);
    // A server that answers with another status, such as 404 or 500, counts as a failed connection
    // too.
    if (r.StatusCode != 200)
        throw EOleSysError(QStringLiteral("El servidor de aplicaciones en %1 respondió HTTP %2.")
                               .arg(url.toString())
                               .arg(r.StatusCode));
    m_url = url.toString();
    m_client = std::move(client);
}

// Frees the client, so pointers obtained earlier from GetServer, GetAppServer or AppServerClient
// must not be used afterwards. m_url is kept and still tells where the last connection went.
void TDCOMConnection::DoDisconnect() { m_client.reset(); }

// The connection keeps ownership of the result, which lives until the next disconnect. While a
// definition is loading, SetConnected just notes the request, so the result is null if no client
// exists yet.
IAppServer* TDCOMConnection::GetServer() {
    SetConnected(true);
    return m_client.get();
}

IServerDispatch* TDCOMConnection::GetAppServer() {
    SetConnected(true);
    return m_client.get();
}

KWsPxWCFClient* TDCOMConnection::AppServerClient() {
    SetConnected(true);
    return m_client.get();
}

int TDCOMConnection::Generic(const Variant& pDataIN, Variant& pDataOUT) {
    return AppServerClient()->Generic(pDataIN, pDataOUT);
}

// ---------------------------------------------------------------- SDCOMConnection

QString SDCOMConnection::ServerGUIDNet() const {
    return FServerGUID == GUID_NULL ? QString() : GUIDToString(FServerGUID);
}

void SDCOMConnection::SetServerGUIDNet(const QString& value) {
    // There is no test for an equal value here: setting the same GUID again also disconnects.
    if (!Loading()) SetConnected(false);
    if (value.isEmpty()) {
        FServerGUID = GUID_NULL;
        return;
    }
    // If the text is invalid this raises before the assignment, so the old GUID and name remain,
    // though the connection is already closed.
    FServerGUID = StringToGUID(value);
    QString progId;
    // A GUID without a registered ProgID leaves the previous name in place.
    if (TryClassIDToProgID(FServerGUID, progId)) FServerName = progId;
}

void SDCOMConnection::SetServerNameNet(const QString& value) {
    if (value == FServerName) return;
    // While loading, the name is stored without a registry lookup, so it cannot replace a GUID
    // read from the same definition.
    if (!Loading()) {
        SetConnected(false);
        TGUID guid;
        FServerGUID = TryProgIDToClassID(value, guid) ? guid : GUID_NULL;
    }
    FServerName = value;
}

// Rethrows any standard exception as a plain Exception with the component, computer and server
// names added. The original type is lost, so callers cannot catch EOleSysError from here.
void SDCOMConnection::SetConnected(bool value) {
    try {
        TDCOMConnection::SetConnected(value);
    } catch (const std::exception& e) {
        // The framework's exceptions carry their text in Message; others offer just what(), which
        // is read as UTF-8.
        const auto* ex = dynamic_cast<const Exception*>(&e);
        const QString message = ex ? ex->Message : QString::fromUtf8(e.what());
        const QString computer = Trim(ComputerName()).isEmpty() ? QStringLiteral("LocalMachine") : ComputerName();
        throw Exception(QStringLiteral("SDCOM ") + Name() + QStringLiteral(". Non successful connection Server!\r\r") +
                        QStringLiteral("ComputerName: ") + computer + QStringLiteral("\r") +
                        QStringLiteral("Server Name: ") + ServerName() + QStringLiteral("\r\r") +
                        QStringLiteral("Error message:\r") + message);
    }
}

// ---------------------------------------------------------------- form reader

namespace {

// Gives the reader each class with the name of its parent class, then ties property names to
// setters, so values from a definition follow the same rules as assignments in code.
void registerAll() {
    RegisterComponentClass<TDCOMConnection>(QStringLiteral("TCustomRemoteServer"));
    RegisterStringProperty<TDCOMConnection>(QStringLiteral("ComputerName"), &TDCOMConnection::SetComputerName);
    RegisterStringProperty<TDCOMConnection>(QStringLiteral("ServerGUID"), &TDCOMConnection::SetServerGUID);
    RegisterStringProperty<TDCOMConnection>(QStringLiteral("ServerName"), &TDCOMConnection::SetServerName);
    // Reaches SetConnected while loading, which holds the value until Loaded.
    RegisterBoolProperty<TDCOMConnection>(QStringLiteral("Connected"), &TDCOMConnection::SetConnected);
    // The empty handler lets definitions that contain LoginPrompt be read; its value is dropped.
    RegisterProperty(TDCOMConnection::StaticClassName(), QStringLiteral("LoginPrompt"),
                     [](TComponent*, const TPropValue&, TFormReadContext&) {});

    RegisterComponentClass<SDCOMConnection>(QStringLiteral("TDCOMConnection"));
    RegisterStringProperty<SDCOMConnection>(QStringLiteral("ServerGUIDNet"), &SDCOMConnection::SetServerGUIDNet);
    RegisterStringProperty<SDCOMConnection>(QStringLiteral("ServerNameNet"), &SDCOMConnection::SetServerNameNet);
    RegisterStringProperty<SDCOMConnection>(QStringLiteral("PublicKeyToken"), &SDCOMConnection::SetPublicKeyToken);

    RegisterComponentClass<SClientDataSet>(QStringLiteral("TClientDataSet"));
    // Its properties are registered with the other data classes (RegisterDataClasses).

    RegisterComponentClass<SDataSource>(QStringLiteral("TDataSource"));
    RegisterRefProperty<SDataSource, TComponent>(QStringLiteral("SNavigator"), &SDataSource::SetSNavigator);

    RegisterComponentClass<SQuery>(QStringLiteral("TDataSet"));
    RegisterProperty(SQuery::StaticClassName(), QStringLiteral("SQL"),
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         // The cast relies on the handler being registered under SQuery's own
                         // class name. The lines go into the list the query already owns.
                         static_cast<SQuery*>(c)->SQL()->Assign(v.AsStrings());
                     });
    // Builds a handler for one text field from a pointer to member. The field is captured by value
    // because the handler outlives this call.
    const auto text = [](QString SQuery::*field) {
        return [field](TComponent* c, const TPropValue& v, TFormReadContext&) {
            static_cast<SQuery*>(c)->*field = v.AsString();
        };
    };
    const auto flag = [](bool SQuery::*field) {
        return [field](TComponent* c, const TPropValue& v, TFormReadContext&) {
            static_cast<SQuery*>(c)->*field = v.AsBoolean();
        };
    };
    const QString q = SQuery::StaticClassName();
    RegisterProperty(q, QStringLiteral("SMainTable"), text(&SQuery::SMainTable));
    RegisterProperty(q, QStringLiteral("Company"), [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<SQuery*>(c)->Company = int(v.AsInteger());
    });
    RegisterProperty(q, QStringLiteral("Criteria"), text(&SQuery::Criteria));
    RegisterProperty(q, QStringLiteral("SortCriteria"), text(&SQuery::SortCriteria));
    RegisterProperty(q, QStringLiteral("DebugMode"), flag(&SQuery::DebugMode));
    RegisterProperty(q, QStringLiteral("SProgramName"), text(&SQuery::SProgramName));
    RegisterProperty(q, QStringLiteral("SUser"), text(&SQuery::SUser));
    RegisterProperty(q, QStringLiteral("OriginalSQL"), text(&SQuery::OriginalSQL));
    RegisterProperty(q, QStringLiteral("SIPcliente"), text(&SQuery::SIPcliente));
    RegisterProperty(q, QStringLiteral("SMaquinaCliente"), text(&SQuery::SMaquinaCliente));
    RegisterProperty(q, QStringLiteral("SLogSQL"), flag(&SQuery::SLogSQL));
    RegisterProperty(q, QStringLiteral("SFiltrarUsuarioLog"), text(&SQuery::SFiltrarUsuarioLog));
    RegisterProperty(q, QStringLiteral("SFiltrarProgramaLog"), text(&SQuery::SFiltrarProgramaLog));
    RegisterProperty(q, QStringLiteral("STiempoLog"), text(&SQuery::STiempoLog));
    RegisterProperty(q, QStringLiteral("SHostNameLog"), text(&SQuery::SHostNameLog));
    RegisterProperty(q, QStringLiteral("SDataBaseLog"), text(&SQuery::SDataBaseLog));
    RegisterProperty(q, QStringLiteral("SUserDataBaseLog"), text(&SQuery::SUserDataBaseLog));
    RegisterProperty(q, QStringLiteral("SPasswordDataBaseLog"), text(&SQuery::SPasswordDataBaseLog));

    RegisterFormClass(QStringLiteral("TFrmCliAncestro"), QStringLiteral("TForm"));
    RegisterDataClasses();
}

} // namespace

void RegisterAppServerClasses() {
    // The static initializer runs registerAll once, even with several threads calling. If it
    // raises, the static stays unset and the next call tries again.
    static const bool done = (registerAll(), true);
    (void)done;
}
