#pragma once
// The application server's web-service contract IKWsPxWCF (document/literal,
// wrapped) over SoapHttpServer, and its WSDL. One table holds each operation's
// messages and handler; requests are checked against the contract built from
// it (namespaces, SOAP action, headers, types) and the WSDL is written from
// the same contract.
//
// Sessions: ProgramLogin answers a SOAP header <KgSesion> (service namespace) with
// the session id; every later call carries the same header.
#include "erp/app-server/AppServer.h"
#include "platform/soap/SoapServer.h"

namespace kg::appserver {

inline const QString kDefaultServiceNamespace = QStringLiteral("http://tempuri.org/");
inline const QString kSessionHeader = QStringLiteral("KgSesion");
inline const QString kServicePath = QStringLiteral("/KWsPxWCF");

// The contract for a service namespace: the operations in interface order,
// then Set_Appserver, which the module sends beside the contract.
SoapContract KWsPxWCFContract(const QString& serviceNamespace = kDefaultServiceNamespace);

class KWsPxWCFService {
public:
    KWsPxWCFService(AppServer& server, QString serviceNamespace = kDefaultServiceNamespace);

    QString Namespace() const { return m_ns; }
    const SoapContract& Contract() const { return m_dispatch.Contract(); }
    SoapResponse Handle(const SoapRequest& request);
    // WSDL naming `address` as the service location.
    QByteArray Wsdl(const QString& address) const;
    // Routes `path` of `http` to this service and serves its WSDL at path?wsdl,
    // naming `publicAddress`, or else the address `http` is set to listen on.
    void Install(SoapHttpServer& http, const QString& path = kServicePath, const QString& publicAddress = QString());
    // Routes `path` and starts `http`, the WSDL naming `publicAddress` or else
    // the address it really listens on (an ephemeral port included).
    void Serve(SoapHttpServer& http, const QString& path = kServicePath, const QString& publicAddress = QString());

private:
    AppServer& m_server;
    QString m_ns;
    SoapOperationDispatcher m_dispatch;
};

} // namespace kg::appserver
