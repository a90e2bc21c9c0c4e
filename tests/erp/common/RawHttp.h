#pragma once
// HTTP/1.1 by hand over a socket, for requests the SOAP client would never
// send (no SOAPAction header, an unquoted one) and for connecting from a given
// local address (127.0.0.2 stands for "another machine").
#include "platform/soap/SoapEnvelope.h"

#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>
#include <QUrl>
#include <optional>

namespace kgtest {

struct RawAnswer {
    bool connected = false;               // the connection was made
    int status = 0;                       // 0: closed without an answer
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    std::optional<SoapFaultInfo> Fault() const {
        try {
            return ReadEnvelope(body).Fault;
        } catch (const Exception&) {
            return std::nullopt;
        }
    }
};

// `extraHeaders` are written as given ("SOAPAction: \"...\""), one per item.
inline RawAnswer RawRequest(const QUrl& url, const QByteArray& method, const QByteArray& body,
                            const QList<QByteArray>& extraHeaders,
                            const QHostAddress& from = QHostAddress(QStringLiteral("127.0.0.1"))) {
    RawAnswer answer;
    QTcpSocket socket;
    if (!socket.bind(from, 0)) return answer;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(url.port()));
    if (!socket.waitForConnected(5000)) return answer;
    answer.connected = true;
    QByteArray request = method + ' ' + url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery()) request += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray& h : extraHeaders) request += h + "\r\n";
    if (method == "POST") request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray raw;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) raw += socket.readAll();
    raw += socket.readAll();
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.") || end < 0) return answer;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    answer.body = raw.mid(end + 4);
    return answer;
}

inline RawAnswer RawSoapPost(const QUrl& url, const QByteArray& envelope, const std::optional<QByteArray>& soapAction,
                             const QHostAddress& from = QHostAddress(QStringLiteral("127.0.0.1"))) {
    QList<QByteArray> headers{"Content-Type: text/xml; charset=utf-8"};
    if (soapAction) headers << "SOAPAction: " + *soapAction;
    return RawRequest(url, "POST", envelope, headers, from);
}

// An envelope with `headers` (inner XML of soap:Header, none when empty) and `body`.
inline QByteArray Envelope(const QString& body, const QString& headers = QString()) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                 "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">");
    if (!headers.isEmpty()) xml += QStringLiteral("<s:Header>%1</s:Header>").arg(headers);
    xml += QStringLiteral("<s:Body>%1</s:Body></s:Envelope>").arg(body);
    return xml.toUtf8();
}

} // namespace kgtest
