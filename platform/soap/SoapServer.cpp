#include "platform/soap/SoapServer.h"

#include <QFile>
#include <QMutex>
#include <arpa/inet.h>
#include <mutex>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

const SoapNode* SoapRequest::Header(const QString& localName) const {
    for (const auto& h : Headers)
        if (h.LocalName == localName) return &h;
    return nullptr;
}

void SoapOperationDispatcher::Add(const QString& operation, SoapHandler handler) {
    m_handlers[operation] = std::move(handler);
}

SoapResponse SoapOperationDispatcher::operator()(const SoapRequest& request) const {
    auto it = m_handlers.find(request.Operation);
    if (it == m_handlers.end())
        throw ESOAPFault(QStringLiteral("soap:Client"),
                         QStringLiteral("Operación desconocida: %1").arg(request.Operation));
    return it.value()(request);
}

struct SoapHttpServer::Impl {
    SoapHttpServer* owner = nullptr;
    MHD_Daemon* daemon = nullptr;
    quint16 port = 0;
    bool tls = false;
    QByteArray cert, key;
    QMap<QString, SoapHandler> routes;
    QMap<QString, QByteArray> wsdl;
};

namespace {

struct ConnCtx {
    QByteArray body;
    bool tooLarge = false;
    QMap<QByteArray, QByteArray> headers;
    QList<QByteArray> args;
};

QByteArray gzip(const QByteArray& in) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(in.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const qsizetype produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return QByteArray();
    out.resize(produced);
    return out;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* ctx = static_cast<ConnCtx*>(cls);
    if (ctx->headers.size() < 200) ctx->headers.insert(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

MHD_Result collectArg(void* cls, MHD_ValueKind, const char* key, const char*) {
    auto* ctx = static_cast<ConnCtx*>(cls);
    if (ctx->args.size() < 50) ctx->args.append(QByteArray(key).toLower());
    return MHD_YES;
}

void freeBody(void* cls) { delete static_cast<QByteArray*>(cls); }

// A response that owns the bytes of `body` (no copy for the daemon).
MHD_Response* responseFor(QByteArray body) {
#if MHD_VERSION >= 0x00097302
    auto* owned = new QByteArray(std::move(body));
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(owned->size()), const_cast<char*>(owned->constData()), &freeBody, owned);
    if (!r) delete owned;
    return r;
#else
    return MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                           MHD_RESPMEM_MUST_COPY);
#endif
}

MHD_Result send(MHD_Connection* c, unsigned status, const QByteArray& contentType, QByteArray body, bool acceptsGzip,
                bool compress) {
    bool gz = false;
    if (compress && acceptsGzip && body.size() > 0) {
        QByteArray z = gzip(body);
        if (!z.isEmpty()) {
            body = std::move(z);
            gz = true;
        }
    }
    MHD_Response* r = responseFor(std::move(body));
    if (!r) return MHD_NO;
    if (!contentType.isEmpty()) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.constData());
    if (gz) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    const MHD_Result rc = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return rc;
}

QString peerAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!ci || !ci->client_addr) return QString();
    char buf[INET6_ADDRSTRLEN] = {0};
    const sockaddr* sa = ci->client_addr;
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

const QByteArray kXml = "text/xml; charset=utf-8";

QByteArray faultFor(const std::exception_ptr& ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const ERemotableException& e) {
        return WriteFaultEnvelope(e.FaultCode.isEmpty() ? QStringLiteral("soap:Server") : e.FaultCode,
                                  e.FaultString.isEmpty() ? e.Message : e.FaultString, e.FaultActor, e.Detail);
    } catch (const ESOAPEnvelopeError& e) {
        return WriteFaultEnvelope(QStringLiteral("soap:Client"), e.Message);
    } catch (const Exception& e) {
        return WriteFaultEnvelope(QStringLiteral("soap:Server"), e.Message);
    } catch (const std::bad_alloc&) {
        return WriteFaultEnvelope(QStringLiteral("soap:Server"), QStringLiteral("Memoria insuficiente"));
    } catch (const std::exception& e) {
        return WriteFaultEnvelope(QStringLiteral("soap:Server"), QString::fromUtf8(e.what()));
    } catch (...) {
        return WriteFaultEnvelope(QStringLiteral("soap:Server"), QStringLiteral("Error interno del servicio"));
    }
}

} // namespace

static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char* uploadData, size_t* uploadSize, void** conCls) {
    auto* d = static_cast<SoapHttpServer::Impl*>(cls);
    const SoapServerOptions& o = d->owner->Options;
    auto* ctx = static_cast<ConnCtx*>(*conCls);
    if (!ctx) {
        ctx = new ConnCtx;
        *conCls = ctx;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, ctx);
        const QByteArray len = ctx->headers.value("content-length");
        bool ok = false;
        const qint64 declared = len.toLongLong(&ok);
        if (ok && declared > 0 && declared <= o.MaxRequestSize) ctx->body.reserve(qsizetype(declared));
        if (ok && declared > o.MaxRequestSize) {
            ctx->tooLarge = true;
            // Far too big to read and discard: answer at once.
            if (declared > o.MaxRequestSize * 4 + 1024 * 1024)
                return send(connection, MHD_HTTP_CONTENT_TOO_LARGE, "text/plain; charset=utf-8",
                            "Solicitud demasiado grande", false, false);
        }
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        if (!ctx->tooLarge && qint64(ctx->body.size()) + qint64(*uploadSize) > o.MaxRequestSize) {
            ctx->tooLarge = true;
            ctx->body = QByteArray();
        }
        if (!ctx->tooLarge) ctx->body.append(uploadData, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    const bool acceptsGzip = ctx->headers.value("accept-encoding").toLower().contains("gzip");
    if (ctx->tooLarge)
        return send(connection, MHD_HTTP_CONTENT_TOO_LARGE, "text/plain; charset=utf-8", "Solicitud demasiado grande",
                    false, false);

    QString path = QString::fromUtf8(url);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QByteArray m(method);
    if (m == "GET") {
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArg, ctx);
        const bool wantsWsdl = ctx->args.contains("wsdl") || ctx->args.contains("singlewsdl");
        auto w = d->wsdl.find(path);
        if (wantsWsdl && w != d->wsdl.end())
            return send(connection, 200, kXml, w.value(), acceptsGzip, o.CompressResponses);
        return send(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "No encontrado", false, false);
    }
    auto route = d->routes.find(path);
    if (route == d->routes.end())
        return send(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "No encontrado", false, false);
    if (m != "POST")
        return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "Método no permitido", false,
                    false);

    QByteArray responseType = kXml;
    QByteArray responseBody;
    unsigned status = 200;
    try {
        SoapRequest req;
        req.Path = path;
        req.HttpHeaders = ctx->headers;
        req.PeerAddress = peerAddress(connection);
        req.ContentType = ctx->headers.value("content-type");
        req.RawBody = ctx->body;
        QString action = QString::fromUtf8(ctx->headers.value("soapaction")).trimmed();
        if (action.size() >= 2 && action.startsWith(QLatin1Char('"')) && action.endsWith(QLatin1Char('"')))
            action = action.mid(1, action.size() - 2);
        req.SoapAction = action;
        SoapEnvelope env = ReadSoapMessage(req.ContentType, ctx->body, o.Limits);
        req.Headers = std::move(env.Headers);
        if (!env.Body.Children.empty()) {
            req.Body = std::move(env.Body.Children.front());
            req.Operation = req.Body.LocalName;
        }
        SoapResponse resp = route.value()(req);
        status = unsigned(resp.StatusCode);
        if (!resp.RawContentType.isEmpty()) {
            responseType = resp.RawContentType;
            responseBody = resp.RawBody;
        } else if (resp.Mtom) {
            MtomMessage mm = WriteMtomEnvelope(resp.Headers, resp.Body);
            responseType = mm.ContentType;
            responseBody = std::move(mm.Body);
        } else {
            responseBody = WriteEnvelope(resp.Headers, resp.Body);
        }
    } catch (...) {
        status = 500;
        responseType = kXml;
        responseBody = faultFor(std::current_exception());
    }
    return send(connection, status, responseType, std::move(responseBody), acceptsGzip, o.CompressResponses);
}

static void onCompleted(void*, MHD_Connection*, void** conCls, MHD_RequestTerminationCode) {
    delete static_cast<ConnCtx*>(*conCls);
    *conCls = nullptr;
}

SoapHttpServer::SoapHttpServer(const SoapServerOptions& options) : Options(options), d(std::make_unique<Impl>()) {
    d->owner = this;
}

SoapHttpServer::~SoapHttpServer() { Stop(); }

void SoapHttpServer::Route(const QString& path, SoapHandler handler) {
    QString p = path;
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    d->routes[p] = std::move(handler);
}

void SoapHttpServer::SetWsdl(const QString& path, const QByteArray& document) {
    QString p = path;
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    d->wsdl.insert(p, document);
}

bool SoapHttpServer::TlsSupported() { return MHD_is_feature_supported(MHD_FEATURE_TLS) == MHD_YES; }

void SoapHttpServer::Start() {
    if (d->daemon) return;
#ifdef __GLIBC__
    // Each worker thread has its own heap, which keeps the blocks of a message
    // of megabytes once freed; mapped on their own, they go back at once.
    if (Options.ReleaseLargeBuffers) {
        static std::once_flag once;
        std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
    }
#endif
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO;
    sockaddr_in a4{};
    sockaddr_in6 a6{};
    const sockaddr* sa = nullptr;
    const QByteArray addr = Options.Address.toLatin1();
    if (inet_pton(AF_INET, addr.constData(), &a4.sin_addr) == 1) {
        a4.sin_family = AF_INET;
        a4.sin_port = htons(Options.Port);
        sa = reinterpret_cast<const sockaddr*>(&a4);
    } else if (inet_pton(AF_INET6, addr.constData(), &a6.sin6_addr) == 1) {
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(Options.Port);
        sa = reinterpret_cast<const sockaddr*>(&a6);
        flags |= MHD_USE_IPv6;
    } else {
        throw Exception(QStringLiteral("Dirección de escucha no válida: %1").arg(Options.Address));
    }
    d->tls = !Options.CertFile.isEmpty() && !Options.KeyFile.isEmpty();
    if (d->tls) {
        if (!TlsSupported()) throw Exception(QStringLiteral("El servidor HTTP no admite TLS en este sistema"));
        QFile c(Options.CertFile), k(Options.KeyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("No se pudo leer el certificado o la clave: %1, %2")
                                .arg(Options.CertFile, Options.KeyFile));
        d->cert = c.readAll() + '\0';
        d->key = k.readAll() + '\0';
        flags |= MHD_USE_TLS;
    }
    const unsigned threads = unsigned(std::max(1, Options.ThreadPoolSize));
    if (d->tls) {
        d->daemon = MHD_start_daemon(flags, Options.Port, nullptr, nullptr, &onRequest, d.get(), MHD_OPTION_SOCK_ADDR,
                                     sa, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
                                     unsigned(std::max(1, Options.ConnectionLimit)), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                                     size_t(Options.ConnectionMemoryLimit), MHD_OPTION_CONNECTION_TIMEOUT,
                                     unsigned(std::max(1, Options.ConnectionTimeoutSeconds)),
                                     MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_HTTPS_MEM_CERT,
                                     d->cert.constData(), MHD_OPTION_HTTPS_MEM_KEY, d->key.constData(), MHD_OPTION_END);
    } else {
        d->daemon = MHD_start_daemon(flags, Options.Port, nullptr, nullptr, &onRequest, d.get(), MHD_OPTION_SOCK_ADDR,
                                     sa, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
                                     unsigned(std::max(1, Options.ConnectionLimit)), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                                     size_t(Options.ConnectionMemoryLimit), MHD_OPTION_CONNECTION_TIMEOUT,
                                     unsigned(std::max(1, Options.ConnectionTimeoutSeconds)),
                                     MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_END);
    }
    if (!d->daemon)
        throw Exception(
            QStringLiteral("No se pudo iniciar el servidor HTTP en %1:%2").arg(Options.Address).arg(Options.Port));
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d->daemon, MHD_DAEMON_INFO_BIND_PORT);
    d->port = info ? quint16(info->port) : Options.Port;
}

void SoapHttpServer::Stop() {
    if (!d || !d->daemon) return;
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
}

bool SoapHttpServer::IsRunning() const { return d->daemon != nullptr; }
quint16 SoapHttpServer::Port() const { return d->port; }

void SoapHttpServer::StartPublishingWsdl(const QStringList& paths,
                                         const std::function<QByteArray(const QString& baseUrl)>& wsdlFor) {
    auto publish = [&](const QString& base) {
        for (const QString& path : paths) SetWsdl(path, wsdlFor(base));
    };
    if (Options.Port != 0) {
        QString host = Options.Address;
        if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
        const QString scheme = Options.CertFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
        publish(QStringLiteral("%1://%2:%3").arg(scheme, host).arg(Options.Port));
        Start();
    } else {
        Start();
        publish(BaseUrl());
    }
}

QString SoapHttpServer::BaseUrl() const {
    QString host = Options.Address;
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(d->port);
}
