#pragma once
// The call machinery shared by the service proxies of this folder: one
// document/literal request per call, headers for the next call only.
#include "platform/soap/SoapNode.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class SoapHttpClient;

namespace kg::services {

// "http://host:port" of the local development services. The setting
// `envName` ("host:port") overrides `defaultHostPort`.
QString DevelopmentBaseUrl(const char* envName, const QString& defaultHostPort);

// Service address of `portName` in the WSDL at `wsdlUrl` (soap:address location).
// Raises ESOAPHTTPException / ESOAPEnvelopeError when it cannot be read.
QString ServiceAddressFromWsdl(const QString& wsdlUrl, const QString& serviceName, const QString& portName,
                               const SoapHttpClient* http);

class SoapProxyCall {
public:
    SoapProxyCall(const QString& url, const QString& serviceNamespace, const QString& actionPattern,
                  std::shared_ptr<SoapHttpClient> http);
    ~SoapProxyCall();

    QString Url() const { return m_url; }
    void SendHeaders(const std::vector<SoapNode>& elements);

    // Element of an argument in the service namespace.
    SoapNode TextArgument(const QString& name, const QString& text) const;
    // Bytes sent as base64; they are encoded once, straight into the request.
    SoapNode BytesArgument(const QString& name, const QByteArray& bytes) const;

    // Sends <operation>arguments</operation> and answers the response element.
    // Answers in MTOM and plain base64 are both read; a large base64 result is
    // decoded in the receive buffer. Raises ESOAPFault, ESOAPHTTPException,
    // ESOAPEnvelopeError as the runtime's client does.
    SoapNode Invoke(const QString& operation, std::vector<SoapNode> arguments = {});
    // The <operation>Result element of the response, or a null node.
    SoapNode InvokeResult(const QString& operation, std::vector<SoapNode> arguments = {});
    // The result as bytes (base64 or an XOP attachment); empty without result.
    QByteArray InvokeBytes(const QString& operation, std::vector<SoapNode> arguments = {});

private:
    struct State;
    std::unique_ptr<State> d;
    QString m_url;
    QString m_ns;
    QString m_actionPattern;
};

} // namespace kg::services
