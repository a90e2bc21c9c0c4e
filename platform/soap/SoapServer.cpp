/*
 * Serves SOAP calls over HTTP: the daemon's threads read requests and write answers, while pools
 * of worker threads run the handlers. onRequest gathers the body, parses it, suspends the
 * connection and queues the call on the pool of its operation; a worker runs it and resumes the
 * connection, and onRequest then sends what the worker left in the call. A watch thread shares the
 * set of connections with the daemon's threads under connMutex, shuts down those past their
 * deadline and marks calls whose client has gone. Start binds the socket, makes the WSDL
 * documents, then starts pools, watch and daemon; Stop ends the pools before the daemon.
 */
#include "platform/soap/SoapServer.h"

#include <QFile>
#include <QHash>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_set>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

// Returns the first header with this local name, whatever its namespace, or nullptr. The pointer
// goes into Headers, so it holds only while that list is left unchanged.
const SoapNode* SoapRequest::Header(const QString& localName) const {
    for (const auto& h : Headers)
        if (h.LocalName == localName) return &h;
    return nullptr;
}

// Taking a contract turns on checked mode, which changes both how Add accepts a name and how a
// call finds its handler.
SoapOperationDispatcher::SoapOperationDispatcher(SoapContract contract)
    : m_contract(std::move(contract)), m_checked(true) {}

// In checked mode a name the contract lacks throws here, at set-up, instead of surfacing at the
// first call. Adding a name again replaces its handler.
void SoapOperationDispatcher::Add(const QString& operation, SoapHandler handler) {
    if (m_checked && !m_contract.Operation(operation))
        throw Exception(QStringLiteral("La operación %1 no es del contrato %2").arg(operation, m_contract.PortType));
    m_handlers.insert(operation, std::move(handler));
}

// Checked mode lets the contract choose the operation from the action, headers and body; otherwise
// the name taken from the body's first element is the key. An operation in the contract without a
// handler is a server fault, an unknown name in unchecked mode is a client fault.
SoapResponse SoapOperationDispatcher::operator()(const SoapRequest& request) const {
    if (m_checked) {
        const SoapOperationDesc& op = CheckSoapRequest(m_contract, request.SoapAction, request.Headers, request.Body);
        auto it = m_handlers.find(op.Name);
        if (it == m_handlers.end())
            throw ESOAPFault(QStringLiteral("soap:Server"), QStringLiteral("Operación no soportada: ") + op.Name);
        return it.value()(request);
    }
    auto it = m_handlers.find(request.Operation);
    if (it == m_handlers.end())
        throw ESOAPFault(QStringLiteral("soap:Client"),
                         QStringLiteral("Operación desconocida: %1").arg(request.Operation));
    return it.value()(request);
}

// ================================================================ server

namespace {

// Read from the steady clock, so a change of the system time moves no deadline. The values have
// meaning only when compared with one another.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// No clock value exceeds this one, so the test now > deadline cannot succeed while a call is being
// worked on.
constexpr qint64 kNoDeadline = std::numeric_limits<qint64>::max();

const QByteArray kXml = "text/xml; charset=utf-8";
const QByteArray kText = "text/plain; charset=utf-8";

// One request handed to a worker, and its answer.
struct Call {
    // Suspended from queueing until the worker resumes it; the worker uses it for nothing else.
    MHD_Connection* connection = nullptr;
    SoapRequest request;
    SoapHandler handler;
    // Kept in its own shared block because the request holds it too, through Abandoned and
    // ClientGone. The watch sets it and nothing here clears it.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
    // The nowMs() value at queueing; the worker measures the time spent waiting from it.
    qint64 queuedAt = 0;
    // Settled by the I/O thread before queueing, so the worker need not look at the connection's
    // headers.
    bool acceptsGzip = false;
    // The answer; drop = close the connection without one.
    unsigned status = 200;
    QByteArray contentType;
    QByteArray body;
    // Tells the I/O thread to add the Content-Encoding header, the body being compressed already.
    bool gzipped = false;
    // The handler was not run: the call waited too long or the pool is stopping. The pool's busy
    // fault is sent and body is ignored.
    bool busy = false;
    bool drop = false;
};

// What the connection is doing, for the deadlines and the watch on the client.
enum class Phase { Headers, Body, Working, Writing };

// Lives as long as the connection, across all its requests. Once it is in the set, its phase,
// times and call change under connMutex, since the watch reads them from another thread.
struct ConnEntry {
    // An entry left at -1 is not put in the watched set.
    int fd = -1;
    Phase phase = Phase::Headers;
    qint64 since = 0; // start of the phase
    qint64 deadline = kNoDeadline;
    bool shut = false;          // shut down by the watch; the daemon closes it next
    // This reference keeps the call alive while the watch works with a plain pointer to it.
    std::shared_ptr<Call> call; // while Working
};

// One request (MHD's per-request context).
struct ConnCtx {
    QByteArray body;
    // Once this or overBudget is set, further chunks are read and thrown away, and the refusal is
    // sent when the body has ended.
    bool tooLarge = false;
    bool overBudget = false;
    qint64 reserved = 0; // bytes counted against MaxBufferedRequestBytes
    QMap<QByteArray, QByteArray> headers;
    QList<QByteArray> args;
    // Belongs to the connection and outlives this context; null when no entry could be made, which
    // setPhase accepts.
    ConnEntry* entry = nullptr;
    // Being set is how onRequest recognises the call that follows a resume.
    std::shared_ptr<Call> call; // once handed to a worker
};

// Set around the handler by run, so that CurrentCallAbandoned can answer deep inside handler code
// without being passed the request.
thread_local Call* t_currentCall = nullptr;

// Compresses in one step. An empty result means failure, and the callers then send the plain body.
QByteArray gzip(const QByteArray& in) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Window bits of 15 give the largest window; adding 16 makes zlib write a gzip header and
    // trailer instead of its own format.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    // Sized from zlib's upper bound so that one Z_FINISH call can take the whole input; any result
    // but Z_STREAM_END is treated as failure.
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

// Names are lower-cased because HTTP header names ignore case and the lookups use lower case. A
// repeated name keeps its last value, and once 200 names are held further headers are ignored.
// Returning MHD_YES keeps the iteration going.
MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* ctx = static_cast<ConnCtx*>(cls);
    if (ctx->headers.size() < 200) ctx->headers.insert(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

// Keeps names and drops values, so ?wsdl, ?WSDL and ?wsdl=1 count as the same; at most 50 are
// held.
MHD_Result collectArg(void* cls, MHD_ValueKind, const char* key, const char*) {
    auto* ctx = static_cast<ConnCtx*>(cls);
    if (ctx->args.size() < 50) ctx->args.append(QByteArray(key).toLower());
    return MHD_YES;
}

void freeBody(void* cls) { delete static_cast<QByteArray*>(cls); }

// A response that owns the bytes of `body` (no copy for the daemon).
MHD_Response* responseFor(QByteArray body) {
#if MHD_VERSION >= 0x00097302
    // On the heap because the daemon reads these bytes after this function has returned; freeBody
    // deletes the object when the response is destroyed.
    auto* owned = new QByteArray(std::move(body));
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(owned->size()), const_cast<char*>(owned->constData()), &freeBody, owned);
    // Without a response there is no later callback, so the bytes are freed here.
    if (!r) delete owned;
    return r;
#else
    // Older libraries have no such callback, so the daemon copies the bytes before body goes away.
    return MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                           MHD_RESPMEM_MUST_COPY);
#endif
}

// Gives the client's address as text, or an empty string when the daemon has none or the family is
// neither IPv4 nor IPv6.
QString peerAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!ci || !ci->client_addr) return QString();
    // Long enough for the longest IPv6 text, and zeroed so that another family yields an empty
    // string.
    char buf[INET6_ADDRSTRLEN] = {0};
    const sockaddr* sa = ci->client_addr;
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Works on the text form: the IPv6 loopback, the whole IPv4 block starting with 127, and that same
// block written as an IPv4-mapped IPv6 address.
bool isLoopback(const QString& address) {
    return address == QLatin1String("::1") || address.startsWith(QLatin1String("127.")) ||
           address.startsWith(QLatin1String("::ffff:127."));
}

// Rethrows the stored exception to sort it by type. Clauses are tried from top to bottom, so
// narrow types stand first: std::bad_alloc placed below std::exception would never be reached.
QByteArray faultFor(const std::exception_ptr& ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const ERemotableException& e) {
        // An empty fault code falls back to soap:Server and an empty fault string to the
        // exception's message.
        return WriteFaultEnvelope(e.FaultCode.isEmpty() ? QStringLiteral("soap:Server") : e.FaultCode,
                                  e.FaultString.isEmpty() ? e.Message : e.FaultString, e.FaultActor, e.Detail);
    } catch (const ESOAPEnvelopeError& e) {
        // A message that cannot be read as an envelope is reported as the client's error.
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

// Used both when a path is registered and when it is looked up, so /a and /a/ meet. The root path
// stays as it is, and just one slash is taken off: /a// becomes /a/.
QString normalisedPath(const QString& path) {
    QString p = path;
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// Time a transfer of `bytes` may take at `rate` bytes per second.
qint64 transferMs(qint64 bytes, qint64 rate) { return rate > 0 ? bytes * 1000 / rate : 0; }

} // namespace

// Workers of one operation class.
struct WorkerPool {
    // A copy of the options in which startPools has raised Workers to at least 1 and QueueLimit to
    // at least 0.
    SoapOperationClass cls;
    // Guards queue, running and stopping.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Call>> queue;
    // Calls taken from the queue and not yet finished; admission adds this to the queue length.
    int running = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

// State shared by the I/O threads, the workers and the watch. The options, the pools and poolOf
// are filled before the daemon starts and cleared after it has stopped, so they are read without a
// lock; routes and documents may change while serving and need mapsLock.
struct SoapHttpServer::Impl {
    SoapHttpServer* owner = nullptr;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;
    quint16 port = 0;
    bool tls = false;
    // Members because the daemon is handed pointers to these bytes, which must outlast Start.
    QByteArray cert, key;
    SoapServerOptions opt; // what Start read; the threads see only this

    // Shared by the lookups of requests, exclusive for registration and for the making of
    // documents in Start.
    mutable std::shared_mutex mapsLock;
    QMap<QString, SoapHandler> routes;
    QMap<QString, QByteArray> wsdl;
    // Run by Start once the port is known; their results go into wsdl.
    QMap<QString, std::function<QByteArray(const QString&)>> wsdlMakers;

    std::vector<std::unique_ptr<WorkerPool>> pools; // the default pool first
    // Plain pointers into pools, so both are cleared together. An operation not listed here uses
    // the default pool.
    QHash<QString, WorkerPool*> poolOf;             // operation -> pool
    std::atomic<qint64> buffered{0};                // request bytes held

    // Connections, for the deadlines and the watch on clients of running calls.
    std::mutex connMutex;
    std::unordered_set<ConnEntry*> connections;
    std::thread reaper;
    std::mutex reaperMutex;
    std::condition_variable reaperWake;
    std::atomic<bool> reaperStop{false};

    // Changes all four fields under one lock, so the watch cannot see a new phase with an old
    // deadline or call. Leaving the call out releases the one held before.
    void setPhase(ConnEntry* e, Phase phase, qint64 deadline, std::shared_ptr<Call> call = {}) {
        if (!e) return;
        std::lock_guard lock(connMutex);
        e->phase = phase;
        e->since = nowMs();
        e->deadline = deadline;
        e->call = std::move(call);
    }
    // Gives the writing of an answer a fixed time plus the time its bytes need at the slowest rate
    // accepted. With a timeout of 30 s and a rate of 10000 bytes per second, 500000 bytes get
    // 30000 + 50000 = 80000 ms; a rate of 0 adds nothing.
    void answered(ConnEntry* e, qint64 bytes) {
        setPhase(e, Phase::Writing,
                 nowMs() + qint64(opt.ResponseTimeoutSeconds) * 1000 + transferMs(bytes, opt.MinTransferRate));
    }
    MHD_Result send(MHD_Connection* c, ConnEntry* e, unsigned status, const QByteArray& contentType, QByteArray body,
                    bool compress, bool retryAfter = false);
    // Answers 503 with a SOAP fault and a Retry-After of one second, uncompressed.
    MHD_Result sendBusy(MHD_Connection* c, ConnEntry* e, const QString& text) {
        return send(c, e, MHD_HTTP_SERVICE_UNAVAILABLE, kXml, WriteFaultEnvelope(QStringLiteral("soap:Server"), text),
                    false, true);
    }
    // Returns the document by value, so a later replacement does not disturb the answer. No value
    // means no document at that path, which differs from an empty one.
    std::optional<QByteArray> wsdlAt(const QString& path) const {
        std::shared_lock lock(mapsLock);
        auto w = wsdl.find(path);
        return w == wsdl.end() ? std::nullopt : std::optional<QByteArray>(w.value());
    }
    // Returns a copy of the handler, empty for an unknown path, so that it runs without the lock
    // held.
    SoapHandler routeAt(const QString& path) const {
        std::shared_lock lock(mapsLock);
        return routes.value(path);
    }
    void work(WorkerPool* pool);
    void run(Call& call);
    void watch();
    void check(std::vector<pollfd>& fds, std::vector<Call*>& calls);
    void startPools();
    void stopPools();
    // Clears the flag first, or a watch started again after a stop would end at once.
    void startWatch() {
        reaperStop = false;
        reaper = std::thread([this] { watch(); });
    }
    void stopWatch() {
        {
            // The flag is set under the mutex the watch waits with. Otherwise it could change
            // between the watch's test and its sleep, and the notification would be lost until the
            // next timeout.
            std::lock_guard lock(reaperMutex);
            reaperStop = true;
        }
        reaperWake.notify_all();
        if (reaper.joinable()) reaper.join();
    }
};

// Sends answers made on the I/O thread, such as documents, refusals and parse faults. A failed
// compression falls back to the plain body.
MHD_Result SoapHttpServer::Impl::send(MHD_Connection* c, ConnEntry* e, unsigned status, const QByteArray& contentType,
                                      QByteArray body, bool compress, bool retryAfter) {
    bool gz = false;
    // The lower bound of 1 keeps an empty body out of gzip even when CompressMinBytes is 0.
    if (compress && body.size() >= std::max<qint64>(1, opt.CompressMinBytes)) {
        QByteArray z = gzip(body);
        if (!z.isEmpty()) {
            body = std::move(z);
            gz = true;
        }
    }
    // Taken after compression, as the deadline counts bytes on the wire, and before the move
    // leaves body empty.
    const qint64 size = body.size();
    MHD_Response* r = responseFor(std::move(body));
    if (!r) return MHD_NO;
    if (!contentType.isEmpty()) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.constData());
    if (gz) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    if (retryAfter) MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    const MHD_Result rc = MHD_queue_response(c, status, r);
    // Gives up our reference only; the daemon keeps its own for a queued response until it has
    // been sent.
    MHD_destroy_response(r);
    answered(e, size);
    return rc;
}

// Runs the handler and makes the answer, on a worker.
void SoapHttpServer::Impl::run(Call& call) {
    try {
        t_currentCall = &call;
        SoapResponse resp = call.handler(call.request);
        t_currentCall = nullptr;
        // The client left during the handler, so the envelope is not even written.
        if (call.abandoned->load()) {
            call.drop = true;
            return;
        }
        call.status = unsigned(resp.StatusCode);
        // A raw content type wins over Mtom and the plain envelope: RawBody is sent as it stands,
        // and without that type it is ignored.
        if (!resp.RawContentType.isEmpty()) {
            call.contentType = resp.RawContentType;
            call.body = resp.RawBody;
        } else if (resp.Mtom) {
            MtomMessage mm = WriteMtomEnvelope(resp.Headers, resp.Body);
            call.contentType = mm.ContentType;
            call.body = std::move(mm.Body);
        } else {
            call.contentType = kXml;
            call.body = WriteEnvelope(resp.Headers, resp.Body);
        }
        // Measured before compression; a body of exactly the limit passes. The exception is caught
        // just below and becomes a fault, the large body having been released first.
        if (call.body.size() > opt.MaxResponseSize) {
            call.body.clear();
            throw Exception(QStringLiteral("La respuesta supera el tamaño máximo de %1 bytes: acote la consulta")
                                .arg(opt.MaxResponseSize));
        }
    } catch (...) {
        // A throwing handler skipped the reset above, and the thread would keep pointing at a call
        // that may be freed.
        t_currentCall = nullptr;
        call.status = 500;
        call.contentType = kXml;
        call.body = faultFor(std::current_exception());
    }
    // Looked at again because writing a large envelope takes time; this spares the compression.
    if (call.abandoned->load()) {
        call.drop = true;
        return;
    }
    if (call.acceptsGzip && !call.body.isEmpty() && call.body.size() >= opt.CompressMinBytes) {
        QByteArray z = gzip(call.body);
        if (!z.isEmpty()) {
            call.body = std::move(z);
            call.gzipped = true;
        }
    }
}

// Takes calls until the pool stops and its queue is empty. Calls still queued at a stop are not
// dropped: each is marked and resumed, since a connection left suspended would block the daemon's
// end.
void SoapHttpServer::Impl::work(WorkerPool* pool) {
    while (true) {
        std::shared_ptr<Call> call;
        bool stopping = false;
        {
            std::unique_lock lock(pool->mutex);
            pool->wake.wait(lock, [&] { return pool->stopping || !pool->queue.empty(); });
            if (pool->queue.empty()) return; // stopping, nothing left
            call = std::move(pool->queue.front());
            pool->queue.pop_front();
            // Raised in the same locked section as the removal, so a call moving from queue to
            // worker does not vanish from the admission count.
            ++pool->running;
            stopping = pool->stopping;
        }
        // A client that has gone gets no answer at all, so this comes before the busy test. With
        // MaxWaitMs at 5000, a call that waited 5000 ms still runs and one at 5001 ms is refused.
        if (call->abandoned->load()) {
            call->drop = true;
        } else if (stopping || nowMs() - call->queuedAt > pool->cls.MaxWaitMs) {
            call->busy = true;
        } else {
            run(*call);
        }
        // The answer is queued by the I/O thread once the connection is resumed.
        MHD_resume_connection(call->connection);
        // The I/O thread may already be sending the answer, so the call's fields are no longer
        // touched after the resume. The worker counts as taken until this point.
        std::lock_guard lock(pool->mutex);
        --pool->running;
    }
}

// Every few tenths of a second: connections past their deadline are shut down
// (the daemon then closes them and frees their slots), and the clients of
// running calls are checked for having gone.
void SoapHttpServer::Impl::watch() {
    // Kept between rounds so that their memory is reused.
    std::vector<pollfd> fds;
    std::vector<Call*> calls;
    while (true) {
        {
            std::unique_lock lock(reaperMutex);
            // The system clock: a wait on the steady one is not seen by ThreadSanitizer (GCC 12).
            if (reaperWake.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(100),
                                      [&] { return reaperStop.load(); }))
                return;
        }
        try {
            check(fds, calls);
        } catch (const std::bad_alloc&) {
            // Tried again at the next round.
        }
    }
}

// Collects the sockets of running calls for one poll and shuts down the others that are late. The
// whole round holds connMutex, so entries and their calls cannot disappear under it.
void SoapHttpServer::Impl::check(std::vector<pollfd>& fds, std::vector<Call*>& calls) {
    const qint64 now = nowMs();
    fds.clear();
    calls.clear();
    std::lock_guard lock(connMutex); // the daemon closes no socket of the set meanwhile
    // With three quarters of the slots taken, connections that sent no
    // request yet have a shorter deadline: a flood of them cannot keep the
    // slots from the clients that do send one.
    const bool crowded = connections.size() * 4 >= size_t(std::max(1, opt.ConnectionLimit)) * 3;
    // With a ConnectionLimit of 100, crowding begins at 75 connections: 75 * 4 = 300 reaches 100 *
    // 3.
    for (ConnEntry* e : connections) {
        if (e->phase == Phase::Working) {
            // A running call has no deadline here; the one question is whether its client is still
            // there, and a call already marked needs no second look.
            if (e->call && !e->call->abandoned->load()) {
                // POLLRDHUP reports that the peer has closed its sending side, so a client that
                // half-closes after its request also counts as gone.
                fds.push_back({e->fd, short(POLLRDHUP), 0});
                // Both lists grow together: index i in one belongs to index i in the other.
                calls.push_back(e->call.get());
            }
        } else if (!e->shut && (now > e->deadline || (crowded && e->phase == Phase::Headers &&
                                                      now - e->since > opt.CrowdedHeaderTimeoutMs))) {
            ::shutdown(e->fd, SHUT_RDWR);
            // Keeps later rounds from repeating the shutdown. The descriptor is not closed here,
            // because its number could be reused while the daemon still works with it.
            e->shut = true;
        }
    }
    // A timeout of 0 only looks at the present state; waiting here would hold connMutex and stall
    // the I/O threads.
    if (!fds.empty() && ::poll(fds.data(), nfds_t(fds.size()), 0) > 0) {
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) calls[i]->abandoned->store(true);
    }
}

void SoapHttpServer::Impl::startPools() {
    pools.clear();
    poolOf.clear();
    auto add = [&](const SoapOperationClass& c) {
        auto p = std::make_unique<WorkerPool>();
        p->cls = c;
        // With no worker a queued call would never be resumed. A queue limit of 0 is allowed and
        // means that calls are taken only up to the number of workers.
        p->cls.Workers = std::max(1, c.Workers);
        p->cls.QueueLimit = std::max(0, c.QueueLimit);
        // An operation named by two classes goes to the later one. The pointer stays good because
        // the pool itself does not move when its owner does.
        for (const QString& op : c.Operations) poolOf.insert(op, p.get());
        pools.push_back(std::move(p));
    };
    // The default pool comes from the general options and must be added first, as onRequest falls
    // back to pools.front().
    SoapOperationClass general;
    general.Name = QStringLiteral("general");
    general.Workers = opt.ThreadPoolSize;
    general.QueueLimit = opt.QueueLimit;
    general.MaxWaitMs = opt.MaxQueueWaitMs;
    general.BusyFault = opt.BusyFault;
    add(general);
    for (const SoapOperationClass& c : opt.OperationClasses) add(c);
    // Threads start once every pool is in place, so the vector and the map no longer change under
    // them.
    for (auto& p : pools)
        for (int i = 0; i < p->cls.Workers; ++i) p->threads.emplace_back([this, pool = p.get()] { work(pool); });
}

// Flags all pools before joining any, so that they wind down side by side. The joins wait for
// running handlers to return, with no time limit.
void SoapHttpServer::Impl::stopPools() {
    for (auto& p : pools) {
        {
            std::lock_guard lock(p->mutex);
            p->stopping = true;
        }
        p->wake.notify_all();
    }
    for (auto& p : pools) {
        for (auto& t : p->threads) t.join();
        p->threads.clear();
    }
}

// The daemon calls this repeatedly for one request: first with the headers, then for the body's
// chunks, then with no data left, and again after a resume. The context tells the stages apart.
// Exceptions must not cross into the C library, so they end as MHD_NO, which closes the
// connection.
static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char* uploadData, size_t* uploadSize, void** conCls) noexcept {
    auto* d = static_cast<SoapHttpServer::Impl*>(cls);
    const SoapServerOptions& o = d->opt;
    try {
        auto* ctx = static_cast<ConnCtx*>(*conCls);
        if (!ctx) {
            // Stored in conCls at once, so that onCompleted frees it even when a later step
            // throws.
            ctx = new ConnCtx;
            *conCls = ctx;
            if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
                ctx->entry = static_cast<ConnEntry*>(ci->socket_context);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, ctx);
            const QByteArray len = ctx->headers.value("content-length");
            bool ok = false;
            // A missing or unreadable length leaves ok false, and the body is then counted as it
            // arrives.
            const qint64 declared = len.toLongLong(&ok);
            // A declared length buys extra time: with 30 s, a rate of 10000 and 1000000 bytes, the
            // deadline is 30 + 100 = 130 s away. The length is capped at MaxRequestSize, so a huge
            // claim gains nothing; an undeclared one gets the fixed time.
            d->setPhase(
                ctx->entry, Phase::Body,
                nowMs() + qint64(o.BodyTimeoutSeconds) * 1000 +
                    transferMs(ok && declared > 0 ? std::min(declared, o.MaxRequestSize) : 0, o.MinTransferRate));
            // With a MaxRequestSize of 10 MiB the line for an immediate answer is 10 * 4 + 16 = 56
            // MiB: a declared 40 MiB is read and discarded, 60 MiB is refused at once.
            if (ok && declared > o.MaxRequestSize) {
                ctx->tooLarge = true;
                // Far too big to read and discard: answer at once. A smaller one is
                // read to its end first, so that the client, still sending, is not
                // reset before it reads the answer.
                if (declared > o.MaxRequestSize * 4 + 16 * 1024 * 1024)
                    return d->send(connection, ctx->entry, MHD_HTTP_CONTENT_TOO_LARGE, kText,
                                   "Solicitud demasiado grande", false);
            } else if (ok && declared > 0) {
                // Noted before the test so that onCompleted gives the bytes back even when the
                // budget is exceeded. fetch_add returns the old total, hence the second addition
                // of declared.
                ctx->reserved = declared;
                if (d->buffered.fetch_add(declared) + declared > o.MaxBufferedRequestBytes)
                    ctx->overBudget = true;
                else
                    ctx->body.reserve(qsizetype(declared));
            }
            return MHD_YES;
        }
        if (ctx->call) {
            // Resumed: the worker is done.
            Call& call = *ctx->call;
            ConnEntry* e = ctx->entry;
            // Closes the connection without an answer.
            if (call.drop) return MHD_NO;
            if (call.busy) {
                // The pool is found again by operation. One that has no class of its own ran in
                // the default pool, whose busy text is that of the options.
                const WorkerPool* pool = d->poolOf.value(call.request.Operation, nullptr);
                return d->sendBusy(connection, e, pool ? pool->cls.BusyFault : o.BusyFault);
            }
            // Does not go through send, because the worker has already settled status, content
            // type and compression.
            QByteArray body = std::move(call.body);
            const qint64 size = body.size();
            MHD_Response* r = responseFor(std::move(body));
            if (!r) return MHD_NO;
            if (!call.contentType.isEmpty())
                MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, call.contentType.constData());
            if (call.gzipped) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
            const MHD_Result rc = MHD_queue_response(connection, call.status, r);
            MHD_destroy_response(r);
            d->answered(e, size);
            return rc;
        }
        if (*uploadSize > 0) {
            // Even a discarded chunk is reported as consumed below, or the daemon would offer the
            // same bytes again.
            if (!ctx->tooLarge && !ctx->overBudget) {
                const qint64 have = ctx->body.size() + qint64(*uploadSize);
                if (have > o.MaxRequestSize) {
                    ctx->tooLarge = true;
                    // Assigning a new array releases the memory now rather than at the end of the
                    // request.
                    ctx->body = QByteArray();
                } else if (have > ctx->reserved) {
                    // No declared length (chunked): counted as it comes.
                    const qint64 more = have - ctx->reserved;
                    // Only the growth is added to the total: chunks of 4096 and 1000 bytes add
                    // 4096, then 1000, leaving 5096 reserved.
                    ctx->reserved = have;
                    if (d->buffered.fetch_add(more) + more > o.MaxBufferedRequestBytes) {
                        ctx->overBudget = true;
                        ctx->body = QByteArray();
                    }
                }
                // Tested again because the lines above may have just set either flag.
                if (!ctx->tooLarge && !ctx->overBudget) ctx->body.append(uploadData, qsizetype(*uploadSize));
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        ConnEntry* e = ctx->entry;
        if (ctx->tooLarge)
            return d->send(connection, e, MHD_HTTP_CONTENT_TOO_LARGE, kText, "Solicitud demasiado grande", false);
        if (ctx->overBudget) return d->sendBusy(connection, e, o.BusyFault);

        // Whether this answer may go gzipped: the client asks, the server allows it for
        // this peer (the size is checked once the answer is made).
        const bool acceptsGzip = o.CompressResponses &&
                                 ctx->headers.value("accept-encoding").toLower().contains("gzip") &&
                                 (o.CompressLoopback || !isLoopback(peerAddress(connection)));
        const QString path = normalisedPath(QString::fromUtf8(url));
        const QByteArray m(method);
        // GET serves WSDL documents alone, so a GET on a SOAP path without that argument gets 404,
        // not 405.
        if (m == "GET") {
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArg, ctx);
            const bool wantsWsdl = ctx->args.contains("wsdl") || ctx->args.contains("singlewsdl");
            const std::optional<QByteArray> doc = wantsWsdl ? d->wsdlAt(path) : std::nullopt;
            if (doc) return d->send(connection, e, 200, kXml, *doc, acceptsGzip);
            return d->send(connection, e, MHD_HTTP_NOT_FOUND, kText, "No encontrado", false);
        }
        // The route is looked up before the method is judged: an unknown path gives 404, a known
        // one with a method such as PUT gives 405.
        SoapHandler handler = d->routeAt(path);
        if (!handler) return d->send(connection, e, MHD_HTTP_NOT_FOUND, kText, "No encontrado", false);
        if (m != "POST")
            return d->send(connection, e, MHD_HTTP_METHOD_NOT_ALLOWED, kText, "Método no permitido", false);

        // Shared by the context, the connection's entry, the queue and the worker, which let go of
        // it at different times.
        auto call = std::make_shared<Call>();
        call->connection = connection;
        call->handler = std::move(handler);
        call->acceptsGzip = acceptsGzip;
        SoapRequest& req = call->request;
        try {
            // Moved, not shared: the worker thread owns them from here on.
            req.Path = path;
            // Leaves the context without headers, which is why gzip acceptance was read from them
            // earlier.
            req.HttpHeaders = std::move(ctx->headers);
            req.PeerAddress = peerAddress(connection);
            req.ContentType = req.HttpHeaders.value("content-type");
            req.RawBody = std::move(ctx->body);
            req.Abandoned = call->abandoned;
            // Captures the shared flag and not the call, so a copy kept by the handler still works
            // after the call is gone.
            req.ClientGone = [gone = call->abandoned] { return gone->load(std::memory_order_relaxed); };
            QString action = QString::fromUtf8(req.HttpHeaders.value("soapaction")).trimmed();
            // The header's value usually comes in double quotes, which are not part of the action.
            // A lone quote is left as it is.
            if (action.size() >= 2 && action.startsWith(QLatin1Char('"')) && action.endsWith(QLatin1Char('"')))
                action = action.mid(1, action.size() - 2);
            req.SoapAction = action;
            // Parsed here: the reader's limits keep it short, and the operation
            // says which workers run it.
            SoapEnvelope env = ReadSoapMessage(req.ContentType, req.RawBody, o.Limits);
            req.Headers = std::move(env.Headers);
            // Only the first child of the body is taken. An empty body leaves Operation empty, and
            // the call goes to the default pool.
            if (!env.Body.Children.empty()) {
                req.Body = std::move(env.Body.Children.front());
                req.Operation = req.Body.LocalName;
            }
        } catch (...) {
            // A message that cannot be parsed is answered here and takes no worker or queue place.
            return d->send(connection, e, 500, kXml, faultFor(std::current_exception()), acceptsGzip);
        }
        WorkerPool* pool = d->poolOf.value(req.Operation, d->pools.front().get());
        call->queuedAt = nowMs();
        {
            std::lock_guard lock(pool->mutex);
            // With 4 workers and a QueueLimit of 10 the pool holds 14 calls: at 4 running and 9
            // queued one more enters, at 14 it is refused.
            if (!pool->stopping && pool->running + int(pool->queue.size()) < pool->cls.Workers + pool->cls.QueueLimit) {
                // Suspended before the call is queued, and under the pool's mutex: a worker cannot
                // take the call, and so cannot resume the connection, before it is suspended and
                // ctx->call is set.
                MHD_suspend_connection(connection);
                ctx->call = call;
                // Takes connMutex while the pool's mutex is held. That order must be kept: code
                // holding connMutex may not lock a pool.
                d->setPhase(e, Phase::Working, kNoDeadline, call);
                pool->queue.push_back(call);
                pool->wake.notify_one();
                return MHD_YES;
            }
        }
        // Reached when the pool is full or stopping, with its mutex already released.
        return d->sendBusy(connection, e, pool->cls.BusyFault);
    } catch (...) {
        return MHD_NO;
    }
}

// Callers outside the allow-list are refused as they connect.
static MHD_Result onAccept(void* cls, const sockaddr* addr, socklen_t) {
    // Without a filter everyone is accepted. An address of another family reaches the filter as an
    // empty string, and a filter that throws refuses the connection.
    const auto* d = static_cast<SoapHttpServer::Impl*>(cls);
    const auto& accept = d->opt.AcceptPeer;
    if (!accept) return MHD_YES;
    char buf[INET6_ADDRSTRLEN] = {0};
    if (addr && addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
    else if (addr && addr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
    try {
        return accept(QString::fromLatin1(buf)) ? MHD_YES : MHD_NO;
    } catch (...) {
        return MHD_NO;
    }
}

// Runs when a request ends, whether answered or broken off. It returns the reserved bytes to the
// budget and frees the context, but not the entry, which the connection still needs.
static void onCompleted(void* cls, MHD_Connection*, void** conCls, MHD_RequestTerminationCode) noexcept {
    auto* d = static_cast<SoapHttpServer::Impl*>(cls);
    auto* ctx = static_cast<ConnCtx*>(*conCls);
    *conCls = nullptr;
    // There is no context when its allocation failed in onRequest.
    if (!ctx) return;
    if (ctx->reserved) d->buffered.fetch_sub(ctx->reserved);
    // Ready for the next request of a kept-alive connection.
    d->setPhase(ctx->entry, Phase::Headers, nowMs() + qint64(d->opt.HeaderTimeoutSeconds) * 1000);
    delete ctx;
}

// Makes the entry when a connection opens and deletes it when it closes. The first header deadline
// runs from the opening, not from the first byte.
static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                         MHD_ConnectionNotificationCode code) noexcept {
    auto* d = static_cast<SoapHttpServer::Impl*>(cls);
    try {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* ci = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* e = new ConnEntry;
            e->fd = ci ? ci->connect_fd : -1;
            e->since = nowMs();
            e->deadline = nowMs() + qint64(d->opt.HeaderTimeoutSeconds) * 1000;
            std::lock_guard lock(d->connMutex);
            if (e->fd >= 0) d->connections.insert(e);
            *socketContext = e;
        } else if (auto* e = static_cast<ConnEntry*>(*socketContext)) {
            {
                // Taken out under the lock before it is deleted, so the watch cannot be using it.
                // Erasing an entry that was not inserted does nothing.
                std::lock_guard lock(d->connMutex);
                d->connections.erase(e);
            }
            *socketContext = nullptr;
            delete e;
        }
    } catch (...) {
        // Out of memory: the connection goes on without deadlines of its own.
    }
}

// Options stays open to changes by the owner; Start takes the copy that the threads read.
SoapHttpServer::SoapHttpServer(const SoapServerOptions& options) : Options(options), d(std::make_unique<Impl>()) {
    d->owner = this;
}

SoapHttpServer::~SoapHttpServer() { Stop(); }

// May be called while serving: later requests see the new handler, calls already accepted keep
// their own copy of the old one.
void SoapHttpServer::Route(const QString& path, SoapHandler handler) {
    std::unique_lock lock(d->mapsLock);
    d->routes.insert(normalisedPath(path), std::move(handler));
}

// Stores a finished document. If a maker is registered for the same path, the next Start
// overwrites it.
void SoapHttpServer::SetWsdl(const QString& path, const QByteArray& document) {
    std::unique_lock lock(d->mapsLock);
    d->wsdl.insert(normalisedPath(path), document);
}

// Only registers the maker and removes the present document. Nothing is served at this path until
// the next Start makes one, even if the server is running now.
void SoapHttpServer::PublishWsdl(const QString& path, std::function<QByteArray(const QString& baseUrl)> wsdlFor) {
    const QString p = normalisedPath(path);
    std::unique_lock lock(d->mapsLock);
    d->wsdlMakers.insert(p, std::move(wsdlFor));
    d->wsdl.remove(p);
}

bool SoapHttpServer::TlsSupported() { return MHD_is_feature_supported(MHD_FEATURE_TLS) == MHD_YES; }

// Answers for the handler running on the calling thread; on other threads, including those a
// handler starts itself, it is false.
bool SoapHttpServer::CurrentCallAbandoned() { return t_currentCall && t_currentCall->abandoned->load(); }

namespace {

// A listening socket on `address`:`port`, non-blocking; raises Exception.
int listenOn(const QString& address, quint16 port, int backlog, bool* ipv6) {
    // Room for either family; the two pointers below view the same zeroed bytes.
    sockaddr_storage ss{};
    socklen_t len = 0;
    const QByteArray addr = address.toLatin1();
    auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    // inet_pton takes numeric addresses only, so a host name ends in the exception below.
    if (inet_pton(AF_INET, addr.constData(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
        *ipv6 = false;
    } else if (inet_pton(AF_INET6, addr.constData(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
        *ipv6 = true;
    } else {
        throw Exception(QStringLiteral("Dirección de escucha no válida: %1").arg(address));
    }
    const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    auto fail = [&] {
        // Read before close, which may change errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        throw Exception(
            QStringLiteral("No se pudo iniciar el servidor HTTP en %1:%2: %3").arg(address).arg(port).arg(why));
    };
    if (fd < 0) fail();
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps an IPv6 socket from also taking the IPv4 side of the port.
    if (*ipv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0) fail();
    if (::listen(fd, std::max(16, backlog)) != 0) fail();
    return fd;
}

// With a requested port of 0 the system picks one, so the real number is asked of the socket. 0
// means it could not be read.
quint16 boundPort(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
}

} // namespace

// Does nothing when already running. Changes made to Options afterwards take effect at the next
// start.
void SoapHttpServer::Start() {
    if (d->daemon) return;
    d->opt = Options;
    const SoapServerOptions& o = d->opt;
#ifdef __GLIBC__
    // Each worker thread has its own heap, which keeps the blocks of a message
    // of megabytes once freed; mapped on their own, they go back at once.
    if (o.ReleaseLargeBuffers) {
        // mallopt acts on the whole process, so it is called once however many servers start.
        static std::once_flag once;
        std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
    }
#endif
    // TLS needs both files named; with just one the server speaks plain HTTP.
    d->tls = !o.CertFile.isEmpty() && !o.KeyFile.isEmpty();
    if (d->tls) {
        if (!TlsSupported()) throw Exception(QStringLiteral("El servidor HTTP no admite TLS en este sistema"));
        QFile c(o.CertFile), k(o.KeyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            throw Exception(
                QStringLiteral("No se pudo leer el certificado o la clave: %1, %2").arg(o.CertFile, o.KeyFile));
        // The daemon's options take C strings, hence the added zero byte.
        d->cert = c.readAll() + '\0';
        d->key = k.readAll() + '\0';
    }
    // The socket first: the WSDL documents name the port it got, and are in
    // place before any thread serves a request.
    bool ipv6 = false;
    d->listenFd = listenOn(o.Address, o.Port, o.ListenBacklog, &ipv6);
    d->port = boundPort(d->listenFd);
    try {
        // The makers run with this lock held, so one that calls Route, SetWsdl or PublishWsdl on
        // the same server would block forever.
        std::unique_lock lock(d->mapsLock);
        const QString base = BaseUrl();
        for (auto it = d->wsdlMakers.cbegin(); it != d->wsdlMakers.cend(); ++it)
            d->wsdl.insert(it.key(), it.value()(base));
    } catch (...) {
        ::close(d->listenFd);
        // Marks the socket as gone, so BaseUrl reads Options again.
        d->listenFd = -1;
        throw;
    }

    // MHD_ALLOW_SUSPEND_RESUME is required for the suspending done in onRequest.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME;
    if (ipv6) flags |= MHD_USE_IPv6;
    if (d->tls) flags |= MHD_USE_TLS;
    // All entries start as terminators: without TLS the list is empty, with it the first two are
    // filled and the third ends the list.
    MHD_OptionItem tlsItems[] = {
        {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}};
    if (d->tls) {
        tlsItems[0] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(d->cert.constData())};
        tlsItems[1] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(d->key.constData())};
    }
    // Pools and watch come before the daemon, whose first request may arrive at once.
    d->startPools();
    d->startWatch();
    // The daemon gets a copy of the socket: it closes that one, this one is ours.
    const int daemonFd = ::fcntl(d->listenFd, F_DUPFD_CLOEXEC, 0);
    d->daemon =
        daemonFd < 0
            ? nullptr
            : MHD_start_daemon(flags, 0, &onAccept, d.get(), &onRequest, d.get(), MHD_OPTION_LISTEN_SOCKET, daemonFd,
                               MHD_OPTION_THREAD_POOL_SIZE, unsigned(std::max(1, o.IoThreads)),
                               MHD_OPTION_CONNECTION_LIMIT, unsigned(std::max(1, o.ConnectionLimit)),
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(std::max(0, o.PerAddressConnectionLimit)),
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(o.ConnectionMemoryLimit),
                               MHD_OPTION_CONNECTION_TIMEOUT, unsigned(std::max(1, o.ConnectionTimeoutSeconds)),
                               MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, d.get(), MHD_OPTION_NOTIFY_CONNECTION,
                               &onConnection, d.get(), MHD_OPTION_ARRAY, tlsItems, MHD_OPTION_END);
    ::close(d->listenFd);
    d->listenFd = -1;
    if (!d->daemon) {
        // Both sets of threads are already running and have to be joined before their objects are
        // destroyed or the exception leaves.
        d->stopWatch();
        d->stopPools();
        d->pools.clear();
        throw Exception(QStringLiteral("No se pudo iniciar el servidor HTTP en %1:%2").arg(o.Address).arg(d->port));
    }
}

void SoapHttpServer::Stop() {
    if (!d || !d->daemon) return;
    // Running calls end and waiting ones get the busy fault; every suspended
    // connection is resumed before the daemon stops.
    d->stopPools();
    // Requests that arrive between the two steps find their pool stopping and get the busy fault.
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    // Stopped after the daemon, so deadlines still apply while the last connections close.
    d->stopWatch();
    // Cleared only now, since the daemon's threads read both without a lock.
    d->pools.clear();
    d->poolOf.clear();
}

bool SoapHttpServer::IsRunning() const { return d->daemon != nullptr; }
quint16 SoapHttpServer::Port() const { return d->port; }

// Registers the makers before starting, because Start is what runs them.
void SoapHttpServer::StartPublishingWsdl(const QStringList& paths,
                                         const std::function<QByteArray(const QString& baseUrl)>& wsdlFor) {
    for (const QString& path : paths) PublishWsdl(path, wsdlFor);
    Start();
}

QString SoapHttpServer::BaseUrl() const {
    // An open listening socket counts as started, because Start calls this before the daemon
    // exists.
    QString host = d->daemon || d->listenFd >= 0 ? d->opt.Address : Options.Address;
    // A colon means an IPv6 address, which needs brackets in a URL to set it apart from the port:
    // ::1 becomes [::1].
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(d->port);
}
