/*
 * Finds an application server from a GUID or ProgID, checks that it answers over HTTP and hands
 * out one client object for it. Changing the server's address drops the connection, and the
 * getters connect again on demand. While a definition is being read nothing connects: the wish is
 * stored and carried out in Loaded. The derived SDCOMConnection keeps GUID and ProgID in step and
 * rewrites connection failures into one message with the server's details.
 */
#include "module/appserver/USDCOMConnection.h"

#include "platform/os/ComObj.h"

#include <QUrl>

// ---------------------------------------------------------------- TDCOMConnection

TDCOMConnection::TDCOMConnection(TComponent* owner) : TCustomRemoteServer(owner) {}

TDCOMConnection::~TDCOMConnection() = default;

void TDCOMConnection::SetComputerName(const QString& name)
{
    if (name == m_computerName)
        return;
    // During loading, SetConnected(false) would overwrite the stored wish, and a Connected = True
    // read before this property would be lost.
    if (!Loading())
        SetConnected(false);
    m_computerName = name;
}

void TDCOMConnection::SetServerGUID(const QString& guid)
{
    if (guid == m_serverGUID)
        return;
    if (!Loading())
        SetConnected(false);
    m_serverGUID = guid;
}

void TDCOMConnection::SetServerName(const QString& progId)
{
    if (progId == m_serverName)
        return;
    if (!Loading())
        SetConnected(false);
    m_serverName = progId;
}

void TDCOMConnection::SetConnected(bool value)
{
    if (Loading()) {
        // Connected from a definition: connect once everything has been read.
        m_streamedConnected = value;
        return;
    }
    if (value == Connected())
        return;
    if (value) {
        DoConnect();
        // The base is told only after DoConnect succeeds; if that throws, this line is not
        // reached.
        TCustomRemoteServer::SetConnected(true);
    } else {
        TCustomRemoteServer::SetConnected(false);
        DoDisconnect();
    }
}

// The inherited call comes first because SetConnected must find loading finished, or it would just
// store the wish again. The flag is cleared before connecting, so a failed attempt is not repeated
// from it.
void TDCOMConnection::Loaded()
{
    TCustomRemoteServer::Loaded();
    if (m_streamedConnected) {
        m_streamedConnected = false;
        SetConnected(true);
    }
}

void TDCOMConnection::DoConnect()
{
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
            // The GUID has priority. If it cannot be resolved the ProgID is tried, and the GUID's
            // own error goes out only when there is no ProgID.
            if (progId.isEmpty())
                throw;
            url = ResolveServerEndpoint(m_computerName, progId);
        }
    } else {
        url = ResolveServerEndpoint(m_computerName, progId);
    }

    // Held locally until the probe succeeds: an error on the way destroys this client and leaves
    // m_url and m_client as they were.
    auto client = std::make_unique<TKWsPxWCFDispatch>(url.toString());
    // The server must answer: its contract description is served at ?wsdl.
    QUrl probe(url);
    probe.setQuery(QStringLiteral("wsdl"));
    const SoapHttpResponse r = client->Soap.Http.Get(probe);
    if (r.StatusCode != 200)
        throw EOleSysError(QStringLiteral("El servidor de aplicaciones en %1 respondió HTTP %2.")
                               .arg(url.toString())
                               .arg(r.StatusCode));
    m_url = url.toString();
    m_client = std::move(client);
}

void TDCOMConnection::DoDisconnect()
{
    m_client.reset();
}

// The pointer stays owned by this component and must not be used after a disconnect, which an
// address setter can also cause. While loading, the call only stores the wish, so the result is
// null if no client exists yet.
IAppServer* TDCOMConnection::GetServer()
{
    SetConnected(true);
    return m_client.get();
}

IServerDispatch* TDCOMConnection::GetAppServer()
{
    SetConnected(true);
    return m_client.get();
}

KWsPxWCFClient* TDCOMConnection::AppServerClient()
{
    SetConnected(true);
    return m_client.get();
}

// ---------------------------------------------------------------- SDCOMConnection

QString SDCOMConnection::ServerGUIDNet() const
{
    return FServerGUID == GUID_NULL ? QString() : GUIDToString(FServerGUID);
}

void SDCOMConnection::SetServerGUIDNet(const QString& value)
{
    if (!Loading())
        SetConnected(false);
    // An empty text clears the GUID but leaves the server name as it is.
    if (value.isEmpty()) {
        FServerGUID = GUID_NULL;
        return;
    }
    FServerGUID = StringToGUID(value);
    // The name follows the GUID only if a ProgID is found for it; otherwise the previous name
    // stays.
    QString progId;
    if (TryClassIDToProgID(FServerGUID, progId))
        FServerName = progId;
}

void SDCOMConnection::SetServerNameNet(const QString& value)
{
    if (value == FServerName)
        return;
    // While loading, the GUID is not derived from the name, so one already read from the
    // definition survives.
    if (!Loading()) {
        SetConnected(false);
        TGUID guid;
        // An unknown ProgID resets the GUID, so the old server's GUID is not left beside the new
        // name.
        FServerGUID = TryProgIDToClassID(value, guid) ? guid : GUID_NULL;
    }
    FServerName = value;
}

// Callers get a plain Exception whatever was thrown below, so they cannot tell an EOleSysError
// apart by type. Failures while disconnecting are wrapped the same way.
void SDCOMConnection::SetConnected(bool value)
{
    try {
        TDCOMConnection::SetConnected(value);
    } catch (const std::exception& e) {
        const auto* ex = dynamic_cast<const Exception*>(&e);
        const QString message = ex ? ex->Message : QString::fromUtf8(e.what());
        const QString computer = Trim(ComputerName()).isEmpty() ? QStringLiteral("LocalMachine") : ComputerName();
        throw Exception(QStringLiteral("SDCOM ") + Name() + QStringLiteral(". Non successful connection Server!\r\r")
                        + QStringLiteral("ComputerName: ") + computer + QStringLiteral("\r")
                        + QStringLiteral("Server Name: ") + ServerName() + QStringLiteral("\r\r")
                        + QStringLiteral("Error message:\r") + message);
    }
}
