#pragma once
// SOAP over HTTP, server side, on GNU libmicrohttpd: routes by path, parses
// requests with the safe envelope reader, answers envelopes (plain or MTOM) and
// faults. Used by the stand-in services and by tests, in-process.
//
// A few I/O threads read requests and write answers; handlers run on worker
// pools of their own (one per operation class), so a slow handler never holds
// up the reading of other requests. Every request is bounded: deadlines for
// headers, body and answer, sizes, connections per address, and the queue of
// each pool; the client's going away is noticed while its call runs.
#include "platform/soap/SoapContract.h"
#include "platform/soap/SoapEnvelope.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Operations served by a pool of their own (logins, for example): at most
// Workers run at once and QueueLimit wait; a request beyond that, or one that
// waited MaxWaitMs, is answered at once with BusyFault (HTTP 503), so the
// class neither waits for the others nor makes them wait.
struct SoapOperationClass {
    QString Name;
    QStringList Operations; // local names of the Body's first child
    int Workers = 2;
    int QueueLimit = 16;
    int MaxWaitMs = 5000;
    QString BusyFault = QStringLiteral("Servidor ocupado: intente de nuevo");
};

struct SoapServerOptions {
    QString Address = QStringLiteral("127.0.0.1");
    quint16 Port = 0; // 0 = ephemeral; see SoapHttpServer::Port()
    // Workers of the operations without a class of their own, with their queue
    // as in SoapOperationClass.
    int ThreadPoolSize = 4;
    int QueueLimit = 64;
    int MaxQueueWaitMs = 10000;
    QString BusyFault = QStringLiteral("Servidor ocupado: intente de nuevo");
    std::vector<SoapOperationClass> OperationClasses;
    // Threads that read requests and write answers (never blocked by a handler).
    int IoThreads = 2;
    int ConnectionLimit = 1000;
    // 0 = none. Clients open a connection per call, and one closing is still
    // counted: a terminal server of a hundred users needs room.
    int PerAddressConnectionLimit = 256;
    int ListenBacklog = 1024;
    // Each connection's buffer for its headers and the pieces of its body (the
    // body itself is gathered apart, the answer is sent from its own buffer).
    // Up to 32 KiB it comes from the heap; a larger one is mapped, zeroed and
    // unmapped for every connection, and with a connection per call those
    // mappings serialise every thread of the process on its address space.
    size_t ConnectionMemoryLimit = 32 * 1024;
    int ConnectionTimeoutSeconds = 10; // without any traffic
    // Deadlines a client must meet whatever it sends: the request headers within
    // HeaderTimeoutSeconds of connecting (or of the previous answer), the body
    // within BodyTimeoutSeconds of the headers, the answer read within
    // ResponseTimeoutSeconds; the last two grow by the bytes at MinTransferRate.
    int HeaderTimeoutSeconds = 5;
    int CrowdedHeaderTimeoutMs = 1000; // the same, with three quarters of the connection slots taken
    int BodyTimeoutSeconds = 10;
    int ResponseTimeoutSeconds = 30;
    qint64 MinTransferRate = 64 * 1024;                 // bytes per second
    qint64 MaxRequestSize = 16 * 1024 * 1024;           // larger bodies get HTTP 413
    qint64 MaxBufferedRequestBytes = 256 * 1024 * 1024; // all bodies held at once; beyond, the busy fault
    qint64 MaxResponseSize = 512 * 1024 * 1024;         // a larger answer becomes a fault
    QString CertFile;                                   // both set = HTTPS
    QString KeyFile;
    // gzip when the client accepts it and the answer is at least CompressMinBytes;
    // clients on this machine (loopback) get it plain unless CompressLoopback.
    bool CompressResponses = true;
    qint64 CompressMinBytes = 16 * 1024;
    bool CompressLoopback = false;
    // Buffers of 1 MB and more get memory of their own from the system, given
    // back when freed, so the worker threads do not keep the blocks of large
    // messages (glibc; set for the whole process by the first Start).
    bool ReleaseLargeBuffers = true;
    SoapReadLimits Limits = [] {
        SoapReadLimits l;
        l.MaxElements = 200000;
        l.MaxNodeBytes = 32 * 1024 * 1024;
        return l;
    }();
    // Callers served: false refuses the connection as it is accepted. Empty = everyone.
    std::function<bool(const QString& peerAddress)> AcceptPeer;
};

struct SoapRequest {
    QString Path;
    QString SoapAction; // without quotes
    QString Operation;  // local name of the Body's first child
    std::vector<SoapNode> Headers;
    SoapNode Body;                            // the Body's first child
    QMap<QByteArray, QByteArray> HttpHeaders; // lower-case names
    QString PeerAddress;
    QByteArray ContentType;
    QByteArray RawBody;
    // Set by the server when the client has gone: the work can be given up.
    std::shared_ptr<const std::atomic<bool>> Abandoned;
    // True once the caller has gone (safe to ask from any thread while the request
    // is being handled); reads Abandoned.
    std::function<bool()> ClientGone;

    const SoapNode* Header(const QString& localName) const;
    bool IsAbandoned() const { return Abandoned && Abandoned->load(std::memory_order_relaxed); }
};

struct SoapResponse {
    std::vector<SoapNode> Headers;
    SoapNode Body; // the Body's first child; null = empty Body
    bool Mtom = false;
    int StatusCode = 200;
    // Raw answers (no envelope) when RawContentType is set.
    QByteArray RawContentType;
    QByteArray RawBody;

    static SoapResponse Of(const SoapNode& body) {
        SoapResponse r;
        r.Body = body;
        return r;
    }
};

// A handler answers or throws: an ERemotableException becomes that fault, any
// other Exception a "soap:Server" fault with its message, both with HTTP 500.
using SoapHandler = std::function<SoapResponse(const SoapRequest&)>;

// Dispatches by operation (the Body's first child); an unknown one is a
// "soap:Client" fault "Operación desconocida: <name>".
//
// Given a contract, it is the service's one table of operations: every request
// is checked against the contract first (namespaces, SOAP action, headers,
// types; see CheckSoapRequest) and an operation of the contract without a
// handler answers the fault "Operación no soportada: <name>". Without one, it
// dispatches by the element's local name only.
class SoapOperationDispatcher {
public:
    SoapOperationDispatcher() = default;
    explicit SoapOperationDispatcher(SoapContract contract);

    // With a contract, raises Exception for an operation the contract does not have.
    void Add(const QString& operation, SoapHandler handler);
    SoapResponse operator()(const SoapRequest& request) const;
    bool Has(const QString& operation) const { return m_handlers.contains(operation); }
    bool HasContract() const { return m_checked; }
    const SoapContract& Contract() const { return m_contract; }

private:
    SoapContract m_contract;
    bool m_checked = false;
    QMap<QString, SoapHandler> m_handlers;
};

class SoapHttpServer {
public:
    explicit SoapHttpServer(const SoapServerOptions& options = {});
    ~SoapHttpServer();
    SoapHttpServer(const SoapHttpServer&) = delete;
    SoapHttpServer& operator=(const SoapHttpServer&) = delete;

    // Routes and WSDL documents may be set at any time (guarded).
    void Route(const QString& path, SoapHandler handler);
    void SetWsdl(const QString& path, const QByteArray& document); // GET path?wsdl
    // The WSDL of `path` built for the server's own address ("http://127.0.0.1:<port>"),
    // made by Start once the socket is bound and before any request is served.
    void PublishWsdl(const QString& path, std::function<QByteArray(const QString& baseUrl)> wsdlFor);

    // Binds the socket, publishes the WSDL documents, then starts the threads.
    // Raises Exception when the port cannot be bound.
    void Start();
    // PublishWsdl for each path, then Start.
    void StartPublishingWsdl(const QStringList& paths,
                             const std::function<QByteArray(const QString& baseUrl)>& wsdlFor);
    void Stop(); // waits for running requests; waiting ones get the busy fault
    bool IsRunning() const;
    quint16 Port() const;    // the actual port after Start
    QString BaseUrl() const; // "http://127.0.0.1:<port>" (https with TLS)
    static bool TlsSupported();
    // In a handler: whether the client of the call this thread serves has gone.
    static bool CurrentCallAbandoned();

    // Read by Start: changes made afterwards apply from the next Start.
    SoapServerOptions Options;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
