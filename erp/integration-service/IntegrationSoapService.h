#pragma once
// The integration service on SOAP over HTTP(S): the operations the module calls,
// a "Operación no soportada" fault for the rest of the contract, the WSDL at
// ?wsdl, and the control call that sets the outcome of the next attempts
// (answered only to callers on this machine). Requests are checked against the
// contract (namespaces, SOAP action, headers, types), from which the WSDL is
// written too. The contract carries no authentication: callers are this
// machine only unless the options allow more.
#include "erp/common/PeerAllowList.h"
#include "erp/integration-service/IntegrationServer.h"
#include "platform/soap/SoapServer.h"

#include <memory>

namespace kg::integration {

inline const QString kServicePath = QStringLiteral("/SHTTPRIOServiceManager.svc");
inline const QString kControlNamespace = QStringLiteral("urn:kg:quibo-integration-control");

struct IntegrationServiceOptions {
    SoapServerOptions Server;
    QString DatabaseFile;
    QString FileFolder;
    std::optional<ForcedOutcome> Outcome;
    kg::erp::PeerAllowList Allow = kg::erp::PeerAllowList::LoopbackOnly();
    QString PublicUrl; // the address the WSDL names; empty: the one it listens on
    IntegrationServiceOptions();
};

class IntegrationSoapService {
public:
    explicit IntegrationSoapService(const IntegrationServiceOptions& options);
    ~IntegrationSoapService();

    void Start(); // raises Exception when the port cannot be bound
    void Stop();
    quint16 Port() const;
    QString Url() const; // http://127.0.0.1:<port>/SHTTPRIOServiceManager.svc

    IntegrationServer& Server() { return m_server; }
    SoapResponse Handle(const SoapRequest& request);

private:
    IntegrationServer m_server;
    std::unique_ptr<SoapHttpServer> m_http;
    SoapOperationDispatcher m_dispatch;
    QString m_publicUrl;
};

// The contract IHTTPRIOServiceManager as the service serves it, with the
// control call beside it (not in the WSDL).
const SoapContract& IntegrationServiceContract();
// WSDL of the service for `address`.
QByteArray IntegrationServiceWsdl(const QString& address);
// True for 127.0.0.0/8, ::1 and their IPv4-mapped forms.
bool IsLoopbackPeer(const QString& address);

} // namespace kg::integration
