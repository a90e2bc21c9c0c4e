#pragma once
// SOAP over HTTP, server side, on GNU libmicrohttpd: routes by path, parses
// requests with the safe envelope reader, answers envelopes (plain or MTOM) and
// faults. Used by the stand-in services and by tests, in-process.
#include "platform/soap/SoapContract.h"
#include "platform/soap/SoapEnvelope.h"

#include <QMap>
#include <QString>
#include <functional>
#include <memory>

struct SoapServerOptions {
    QString Address = QStringLiteral("127.0.0.1");
    quint16 Port = 0; // 0 = ephemeral; see SoapHttpServer::Port()
    int ThreadPoolSize = 4;
    int ConnectionLimit = 64;
    size_t ConnectionMemoryLimit = 128 * 1024;
    int ConnectionTimeoutSeconds = 30;
    qint64 MaxRequestSize = 16 * 1024 * 1024; // larger bodies get HTTP 413
    QString CertFile;                         // both set = HTTPS
    QString KeyFile;
    bool CompressResponses = true; // gzip when the client accepts it
    // Buffers of 1 MB and more get memory of their own from the system, given
    // back when freed, so the worker threads do not keep the blocks of large
    // messages (glibc; set for the whole process by the first Start).
    bool ReleaseLargeBuffers = true;
    SoapReadLimits Limits;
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
    // True once the caller has closed its connection (safe to ask from any thread
    // while the request is being handled).
    std::function<bool()> ClientGone;

    const SoapNode* Header(const QString& localName) const;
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

    // Routes are set before Start.
    void Route(const QString& path, SoapHandler handler);
    void SetWsdl(const QString& path, const QByteArray& document); // GET path?wsdl

    void Start(); // raises Exception when the port cannot be bound
    // Starts with the WSDL of each path built for the server's own address. The WSDL
    // is in place before the first request: for a fixed port it is published before
    // serving, for an ephemeral one as soon as the port is known.
    void StartPublishingWsdl(const QStringList& paths,
                             const std::function<QByteArray(const QString& baseUrl)>& wsdlFor);
    void Stop(); // waits for running requests
    bool IsRunning() const;
    quint16 Port() const;    // the actual port after Start
    QString BaseUrl() const; // "http://127.0.0.1:<port>" (https with TLS)
    static bool TlsSupported();

    SoapServerOptions Options;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
