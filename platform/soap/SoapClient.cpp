#include "platform/soap/SoapClient.h"

#include <QMutex>
#include <QMutexLocker>
#include <curl/curl.h>
#include <mutex>
#include <optional>

// ---------------------------------------------------------------- proxy

namespace {
QMutex g_proxyMutex;
std::optional<SoapProxySettings> g_proxy;

SoapProxySettings proxyFromEnvironment() {
    SoapProxySettings p;
    const QString env = qEnvironmentVariable("KG_SOAP_PROXY").trimmed();
    if (env.isEmpty()) return p;
    QUrl u(env, QUrl::TolerantMode);
    p.User = u.userName(QUrl::FullyDecoded);
    p.Password = u.password(QUrl::FullyDecoded);
    u.setUserInfo(QString());
    p.Url = u.toString();
    return p;
}

void ensureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString safeUrl(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo); }

QString reasonText(int status) {
    switch (status) {
    case 400: return QStringLiteral("Solicitud incorrecta");
    case 401: return QStringLiteral("No autorizado");
    case 403: return QStringLiteral("Prohibido");
    case 404: return QStringLiteral("No encontrado");
    case 405: return QStringLiteral("Método no permitido");
    case 408: return QStringLiteral("Tiempo de espera de la solicitud agotado");
    case 413: return QStringLiteral("Solicitud demasiado grande");
    case 415: return QStringLiteral("Tipo de contenido no admitido");
    case 500: return QStringLiteral("Error interno del servidor");
    case 502: return QStringLiteral("Puerta de enlace incorrecta");
    case 503: return QStringLiteral("Servicio no disponible");
    case 504: return QStringLiteral("Tiempo de espera de la puerta de enlace agotado");
    default: return QStringLiteral("Error HTTP");
    }
}

struct Transfer {
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
    qint64 max = 0;
    bool tooLarge = false;
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (qint64(t->body.size()) + qint64(n) > t->max) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->headers.clear(); // a new response (after 100 Continue, for example)
    } else {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && t->headers.size() < 200) {
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            t->headers.insert(name, value);
            // The body arrives in pieces: room for all of it at once.
            bool ok = false;
            const qint64 length = name == "content-length" ? value.toLongLong(&ok) : 0;
            if (ok && length > t->body.capacity() && length <= t->max) t->body.reserve(qsizetype(length));
        }
    }
    return n;
}

} // namespace

void SetDefaultSoapProxy(const SoapProxySettings& proxy) {
    QMutexLocker lock(&g_proxyMutex);
    g_proxy = proxy;
}

void ResetDefaultSoapProxy() {
    QMutexLocker lock(&g_proxyMutex);
    g_proxy.reset();
}

SoapProxySettings DefaultSoapProxy() {
    QMutexLocker lock(&g_proxyMutex);
    if (!g_proxy) g_proxy = proxyFromEnvironment();
    return *g_proxy;
}

// ---------------------------------------------------------------- HTTP

SoapHttpClient::SoapHttpClient() : Proxy(DefaultSoapProxy()) {}

SoapHttpResponse SoapHttpClient::Post(const QUrl& url, const QString& soapAction, const QByteArray& body,
                                      const QByteArray& contentType) const {
    return Perform(url, true, soapAction, body, contentType);
}

SoapHttpResponse SoapHttpClient::Get(const QUrl& url) const {
    return Perform(url, false, QString(), QByteArray(), QByteArray());
}

SoapHttpResponse SoapHttpClient::Perform(const QUrl& url, bool post, const QString& soapAction, const QByteArray& body,
                                         const QByteArray& contentType) const {
    ensureCurl();
    const QString shownUrl = safeUrl(url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ESOAPHTTPException(QStringLiteral("Dirección de servicio no válida: %1").arg(shownUrl), 0, shownUrl);

    CURL* curl = curl_easy_init();
    if (!curl) throw ESOAPHTTPException(QStringLiteral("No se pudo iniciar el cliente HTTP"), 0, shownUrl);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> guard(curl, &curl_easy_cleanup);

    Transfer t;
    t.max = MaxResponseSize;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toEncoded();
    const QByteArray ua = UserAgent.toUtf8();
    const QByteArray ca = CaFile.toLocal8Bit();
    const QByteArray proxyUrl = Proxy.Url.toUtf8();
    const QByteArray proxyUser = Proxy.User.toUtf8();
    const QByteArray proxyPass = Proxy.Password.toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, ua.constData());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, AcceptCompression ? "" : nullptr);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(ConnectTimeoutMs) + long(SendTimeoutMs) + long(ReceiveTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(ReceiveTimeoutMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxResponseSize));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, VerifyPeer ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, VerifyPeer ? 2L : 0L);
    if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    if (Proxy.IsSet()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.constData());
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPass.constData());
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, ""); // no proxy from the environment either
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);

    curl_slist* headers = nullptr;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headersGuard(nullptr, &curl_slist_free_all);
    QByteArray ctHeader, actionHeader;
    if (post) {
        ctHeader = "Content-Type: " + contentType;
        QString action = soapAction;
        action.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        actionHeader = "SOAPAction: \"" + action.toUtf8() + "\"";
        headers = curl_slist_append(headers, ctHeader.constData());
        headers = curl_slist_append(headers, actionHeader.constData());
        headers = curl_slist_append(headers, "Expect:");
        headersGuard.reset(headers);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        const QString detail = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw ESOAPHTTPException(
                QStringLiteral("La respuesta del servicio %1 supera el tamaño máximo permitido (%2 bytes)")
                    .arg(shownUrl)
                    .arg(MaxResponseSize),
                0, shownUrl);
        ESOAPHTTPException e(QString(), 0, shownUrl);
        long connectCode = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        long sentHeader = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sentHeader);
        if (rc == CURLE_OPERATION_TIMEDOUT && sentHeader > 0) {
            e.TimedOut = true;
            e.Message = QStringLiteral("Se agotó el tiempo de espera de la respuesta del servicio %1: %2")
                            .arg(shownUrl, detail);
        } else {
            e.TimedOut = rc == CURLE_OPERATION_TIMEDOUT;
            e.Message = QStringLiteral("No se pudo conectar con el servicio %1: %2").arg(shownUrl, detail);
        }
        throw e;
    }
    SoapHttpResponse r;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    r.StatusCode = int(status);
    r.Body = std::move(t.body);
    r.Headers = std::move(t.headers);
    r.ContentType = r.Headers.value("content-type");
    return r;
}

// ---------------------------------------------------------------- SOAP

SoapNode SoapClient::Call(const QUrl& url, const QString& soapAction, const SoapNode& body,
                          const std::vector<SoapNode>& headers) {
    LastRequest = WriteEnvelope(headers, body, WriteOptions);
    LastResponse.clear();
    LastResponseContentType.clear();
    LastResponseHeaders.clear();
    const SoapHttpResponse r = Http.Post(url, soapAction, LastRequest);
    LastResponse = r.Body;
    LastResponseContentType = r.ContentType;
    const QString shownUrl = safeUrl(url);

    auto httpError = [&]() {
        return ESOAPHTTPException(QStringLiteral("El servicio %1 respondió con el error HTTP %2 (%3)")
                                      .arg(shownUrl)
                                      .arg(r.StatusCode)
                                      .arg(reasonText(r.StatusCode)),
                                  r.StatusCode, shownUrl);
    };
    const QByteArray ct = r.ContentType.toLower();
    const bool looksSoap = ct.contains("xml") || IsMultipartContentType(ct) || r.Body.trimmed().startsWith('<');
    if (r.StatusCode != 200 && (!looksSoap || r.Body.trimmed().isEmpty())) throw httpError();
    if (r.StatusCode == 200 && r.Body.trimmed().isEmpty())
        throw ESOAPEnvelopeError(
            QStringLiteral("Envelope SOAP no válido: el servicio %1 devolvió una respuesta vacía").arg(shownUrl));

    SoapEnvelope env;
    try {
        env = ReadSoapMessage(r.ContentType, r.Body, Limits);
    } catch (const ESOAPEnvelopeError&) {
        if (r.StatusCode != 200) throw httpError();
        throw;
    }
    LastResponseHeaders = env.Headers;
    if (env.Fault) {
        throw ESOAPFault(env.Fault->FaultCode, env.Fault->FaultString, env.Fault->FaultActor, env.Fault->Detail);
    }
    if (r.StatusCode != 200) throw httpError();
    if (env.Body.Children.empty()) return SoapNode();
    return std::move(env.Body.Children.front());
}
