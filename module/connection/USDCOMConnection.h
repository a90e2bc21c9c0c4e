#pragma once
// Connection to the application server. TDCOMConnection activates the server
// class (class GUID or ProgID) on a computer through the class registry and
// speaks the server's web-service contract; SDCOMConnection adds the identity
// of the managed server component and a connection error that says where it
// tried to connect.
#include "module/connection/SKWsPxWCFService.h"
#include "platform/data/Provider.h"
#include "platform/rtl/SysUtils.h"

#include <QList>
#include <memory>

// The dispatch interface of an application server: its named methods, invoked
// late-bound by name. In-arguments are read through the pointers, out-arguments
// written back; the result is the method's (Unassigned for none). An unknown
// name raises EOleError.
class IServerDispatch {
public:
    virtual ~IServerDispatch() = default;
    virtual Variant Invoke(const QString& method, const QList<Variant*>& args) = 0;
};

// The contract client seen as a dispatch interface.
class TKWsPxWCFDispatch : public KWsPxWCFClient, public IServerDispatch {
public:
    using KWsPxWCFClient::KWsPxWCFClient;
    Variant Invoke(const QString& method, const QList<Variant*>& args) override {
        return KWsPxWCFClient::Invoke(method, args);
    }
};

class TDCOMConnection : public TCustomRemoteServer {
    KG_DECLARE_CLASS(TDCOMConnection, TCustomRemoteServer)
    explicit TDCOMConnection(TComponent* owner = nullptr);
    ~TDCOMConnection() override;

    // Changing any of the three disconnects (outside loading).
    QString ComputerName() const { return m_computerName; }
    void SetComputerName(const QString& name);
    QString ServerGUID() const { return m_serverGUID; }
    void SetServerGUID(const QString& guid);
    QString ServerName() const { return m_serverName; }
    void SetServerName(const QString& progId);

    void SetConnected(bool value) override;
    // The server's provider interface; connects first.
    IAppServer* GetServer() override;
    // The server's dispatch interface; connects first.
    IServerDispatch* GetAppServer();
    // The contract client behind the connection; connects first.
    KWsPxWCFClient* AppServerClient();
    int Generic(const Variant& pDataIN, Variant& pDataOUT) override;
    // Where the last connection went (empty before one).
    QString EndpointURL() const { return m_url; }

protected:
    // Resolves the class to its endpoint, checks that the server answers and
    // creates the client. Raises on any failure.
    virtual void DoConnect();
    virtual void DoDisconnect();
    void Loaded() override;

private:
    QString m_computerName;
    QString m_serverGUID;
    QString m_serverName;
    QString m_url;
    bool m_streamedConnected = false;
    std::unique_ptr<TKWsPxWCFDispatch> m_client;
};

class SDCOMConnection : public TDCOMConnection {
    KG_DECLARE_CLASS(SDCOMConnection, TDCOMConnection)
    explicit SDCOMConnection(TComponent* owner = nullptr) : TDCOMConnection(owner) {}

    // Braced GUID, or empty text while the GUID is all zeros.
    QString ServerGUIDNet() const;
    // Disconnects (outside loading); empty text clears the GUID; an invalid GUID
    // raises EConvertError; a registered GUID takes its ProgID as ServerNameNet.
    void SetServerGUIDNet(const QString& value);
    QString ServerNameNet() const { return FServerName; }
    // The current value changes nothing; another one disconnects (outside
    // loading) and takes the registered class GUID, or zeros.
    void SetServerNameNet(const QString& value);
    QString PublicKeyToken() const { return FPublicKeyToken; }
    void SetPublicKeyToken(const QString& value) { FPublicKeyToken = value; }

    // Errors of connecting become "SDCOM <name>. Non successful connection Server!..."
    void SetConnected(bool value) override;

protected:
    void DoConnect() override { TDCOMConnection::DoConnect(); }

private:
    TGUID FServerGUID{};
    QString FServerName;
    QString FPublicKeyToken;
};

// Registers the connection, client dataset, data source and query classes and
// the client ancestor form with the form-definition reader. Call it before
// reading a definition that holds them (the load function and the client
// ancestor form do); calling it again is harmless.
void RegisterAppServerClasses();
