#pragma once
// The application server's web-service contract IKWsPxWCF (document/literal,
// wrapped) over SoapHttpServer, and its WSDL.
//
// Sessions: ProgramLogin answers a SOAP header <KgSesion> (service namespace) with
// the session id; every later call carries the same header.
#include "erp/app-server/AppServer.h"
#include "platform/soap/SoapServer.h"

namespace kg::appserver {

inline const QString kDefaultServiceNamespace = QStringLiteral("http://tempuri.org/");
inline const QString kSessionHeader = QStringLiteral("KgSesion");
inline const QString kServicePath = QStringLiteral("/KWsPxWCF");

enum class WireKind { Text, Int, Variant, Array, DateTime };
struct WireField {
    QString name;
    WireKind kind;
};
struct WireOperation {
    QString name;
    std::vector<WireField> request;
    std::vector<WireField> response;
};
// The operations in interface order, with their message fields in declared order.
const std::vector<WireOperation>& ContractOperations();

class KWsPxWCFService {
public:
    KWsPxWCFService(AppServer& server, QString serviceNamespace = kDefaultServiceNamespace);

    QString Namespace() const { return m_ns; }
    SoapResponse Handle(const SoapRequest& request);
    // WSDL naming `address` as the service location.
    QByteArray Wsdl(const QString& address) const;
    // Routes `path` of `http` to this service and serves its WSDL at path?wsdl.
    void Install(SoapHttpServer& http, const QString& path = kServicePath, const QString& publicAddress = QString());

private:
    SoapNode respond(const QString& op, std::vector<std::optional<SoapNode>> fields) const;
    AppServer& m_server;
    QString m_ns;
};

} // namespace kg::appserver
