#pragma once
// SOAP over HTTP, client side: libcurl easy interface, synchronous.
#include "platform/soap/SoapEnvelope.h"

#include <QMap>
#include <QString>
#include <QUrl>

struct SoapProxySettings {
    QString Url; // "http://proxy:3128"; empty = no proxy
    QString User;
    QString Password; // never logged
    bool IsSet() const { return !Url.isEmpty(); }
};
// Process-wide default proxy: set by code, else KG_SOAP_PROXY ("http://user:pass@host:port").
void SetDefaultSoapProxy(const SoapProxySettings& proxy);
SoapProxySettings DefaultSoapProxy();
void ResetDefaultSoapProxy(); // back to the environment

struct SoapHttpResponse {
    int StatusCode = 0;
    QByteArray ContentType;
    QByteArray Body;                      // decoded (gzip/deflate undone)
    QMap<QByteArray, QByteArray> Headers; // lower-case names
};

class SoapHttpClient {
public:
    SoapHttpClient();

    int ConnectTimeoutMs = 30000;
    int SendTimeoutMs = 30000;
    int ReceiveTimeoutMs = 60000;
    QString CaFile;          // empty = system store
    bool VerifyPeer = true;  // peer and host name
    SoapProxySettings Proxy; // starts as DefaultSoapProxy()
    qint64 MaxResponseSize = 256 * 1024 * 1024;
    QString UserAgent = QStringLiteral("Vextor-SOAP/1.0");
    bool AcceptCompression = true; // asks for gzip/deflate answers

    // POST `body`; the SOAPAction header is written quoted. Raises
    // ESOAPHTTPException for transport failures (never for a status code).
    SoapHttpResponse Post(const QUrl& url, const QString& soapAction, const QByteArray& body,
                          const QByteArray& contentType = "text/xml; charset=utf-8") const;
    SoapHttpResponse Get(const QUrl& url) const;

private:
    SoapHttpResponse Perform(const QUrl& url, bool post, const QString& soapAction, const QByteArray& body,
                             const QByteArray& contentType) const;
};

class SoapClient {
public:
    SoapHttpClient Http;
    SoapReadLimits Limits;
    SoapWriteOptions WriteOptions;

    // Sends one request and answers the response Body's first child (a null
    // node for an empty Body). A fault raises ESOAPFault; an HTTP error without
    // a fault raises ESOAPHTTPException; a malformed answer ESOAPEnvelopeError.
    SoapNode Call(const QUrl& url, const QString& soapAction, const SoapNode& body,
                  const std::vector<SoapNode>& headers = {});

    // What the last call sent and got (for logs and tests).
    QByteArray LastRequest;
    QByteArray LastResponse;
    QByteArray LastResponseContentType;
    std::vector<SoapNode> LastResponseHeaders;
};
