#include "module/services/SoapProxyCall.h"

#include "platform/soap/SoapClient.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace kg::services {

QString DevelopmentBaseUrl(const char* envName, const QString& defaultHostPort) {
    QString hostPort = qEnvironmentVariable(envName).trimmed();
    if (hostPort.isEmpty())
        hostPort = defaultHostPort;
    return QStringLiteral("http://") + hostPort;
}

QString ServiceAddressFromWsdl(const QString& wsdlUrl, const QString& serviceName, const QString& portName,
                               const SoapHttpClient* http) {
    SoapHttpClient local;
    const SoapHttpClient& client = http ? *http : local;
    const SoapHttpResponse response = client.Get(QUrl(wsdlUrl));
    if (response.StatusCode != 200)
        throw ESOAPHTTPException(QStringLiteral("No se pudo leer el WSDL %1 (HTTP %2)")
                                     .arg(wsdlUrl)
                                     .arg(response.StatusCode),
                                 response.StatusCode, wsdlUrl);
    QXmlStreamReader r(response.Body);
    bool inService = false;
    QString inPort;
    QString firstAddress;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto name = r.name();
            if (name == QLatin1String("service"))
                inService = r.attributes().value(QLatin1String("name")) == serviceName || serviceName.isEmpty();
            else if (inService && name == QLatin1String("port"))
                inPort = r.attributes().value(QLatin1String("name")).toString();
            else if (inService && name == QLatin1String("address") && !inPort.isNull()) {
                const QString location = r.attributes().value(QLatin1String("location")).toString();
                if (inPort == portName)
                    return location;
                if (firstAddress.isEmpty())
                    firstAddress = location;
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("service")) {
            inService = false;
        }
    }
    if (r.hasError() || firstAddress.isEmpty())
        throw ESOAPEnvelopeError(QStringLiteral("El WSDL %1 no declara el puerto %2").arg(wsdlUrl, portName));
    return firstAddress;
}

struct SoapProxyCall::State {
    SoapClient client;
    std::vector<SoapNode> pendingHeaders;
};

SoapProxyCall::SoapProxyCall(const QString& url, const QString& serviceNamespace, const QString& actionPattern,
                             std::shared_ptr<SoapHttpClient> http)
    : d(std::make_unique<State>()), m_url(url), m_ns(serviceNamespace), m_actionPattern(actionPattern) {
    if (http)
        d->client.Http = *http;
    // Files of several megabytes travel in one message.
    d->client.Http.ReceiveTimeoutMs = 120000;
    d->client.Http.SendTimeoutMs = 120000;
}

SoapProxyCall::~SoapProxyCall() = default;

void SoapProxyCall::SendHeaders(const std::vector<SoapNode>& elements) {
    d->pendingHeaders.insert(d->pendingHeaders.end(), elements.begin(), elements.end());
}

SoapNode SoapProxyCall::TextArgument(const QString& name, const QString& text) const {
    return SoapNode(m_ns, name, text);
}

SoapNode SoapProxyCall::BytesArgument(const QString& name, const QByteArray& bytes) const {
    SoapNode node(m_ns, name);
    node.Text = QString::fromLatin1(bytes.toBase64());
    return node;
}

SoapNode SoapProxyCall::Invoke(const QString& operation, std::vector<SoapNode> arguments) {
    SoapNode body(m_ns, operation);
    body.Children = std::move(arguments);
    std::vector<SoapNode> headers;
    headers.swap(d->pendingHeaders);
    QString action = m_actionPattern;
    action.replace(QLatin1String("%operationName%"), operation);
    SoapNode answer = d->client.Call(QUrl(m_url), action, body, headers);
    d->client.LastResponse.clear();
    return answer;
}

SoapNode SoapProxyCall::InvokeResult(const QString& operation, std::vector<SoapNode> arguments) {
    SoapNode response = Invoke(operation, std::move(arguments));
    if (SoapNode* result = response.Child(operation + QStringLiteral("Result")))
        return std::move(*result);
    return SoapNode();
}

QByteArray SoapProxyCall::InvokeBytes(const QString& operation, std::vector<SoapNode> arguments) {
    const SoapNode result = InvokeResult(operation, std::move(arguments));
    if (result.IsNull() || result.IsNil())
        return QByteArray();
    return result.AsBytes();
}

QByteArray SoapProxyCall::LastRequest() const { return d->client.LastRequest; }

} // namespace kg::services
