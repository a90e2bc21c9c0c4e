/*
 * Runs a real HTTP server inside the test process, so client code can be pointed at Url() and its
 * requests examined afterwards. Each request passes through one handler, which stores it and then
 * replies with the function given to SetAnswer, or with a default response. The handler and the
 * test share the stored requests and the answer under one mutex.
 */
#pragma once
// An in-process SOAP server on 127.0.0.1 that records each request and answers
// what the test tells it to.
#include "platform/soap/SoapServer.h"

#include <QMutex>
#include <QMutexLocker>
#include <functional>

struct CapturedRequest {
    QString Path;
    QString SoapAction;
    QByteArray RawBody;
};

class CaptureServer {
public:
    using Answer = std::function<SoapResponse(const SoapRequest&)>;

    CaptureServer() {
        SoapServerOptions o;
        o.Address = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port; Url() and Port() ask the server for the real
        // one.
        o.Port = 0;
        o.MaxRequestSize = 64 * 1024 * 1024;
        m_server = std::make_unique<SoapHttpServer>(o);
        auto handler = [this](const SoapRequest& r) {
            Answer answer;
            {
                // The lock covers only the recording and the copy of the answer. The answer runs
                // unlocked, so it may call Requests() or SetAnswer() without deadlock.
                QMutexLocker lock(&m_mutex);
                m_requests.push_back({r.Path, r.SoapAction, r.RawBody});
                answer = m_answer;
            }
            // With no answer set, replies with an element named after the operation, such as
            // "XResponse" for "X", in the namespace of the request body.
            if (!answer)
                return SoapResponse::Of(SoapNode(r.Body.NamespaceUri, r.Operation + QStringLiteral("Response")));
            return answer(r);
        };
        for (const char* path : {"/SHTTPRIOServiceManager.svc", "/SMTOMServiceManager.svc", "/svc"})
            m_server->Route(QString::fromLatin1(path), handler);
        m_server->Start();
    }

    void SetAnswer(Answer answer) {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(answer);
    }
    // Returns a copy, which later requests do not change.
    std::vector<CapturedRequest> Requests() const {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QString Url(const QString& path = QStringLiteral("/svc")) const { return m_server->BaseUrl() + path; }
    quint16 Port() const { return m_server->Port(); }
    void Stop() { m_server->Stop(); }

private:
    std::unique_ptr<SoapHttpServer> m_server;
    mutable QMutex m_mutex;
    std::vector<CapturedRequest> m_requests;
    Answer m_answer;
};
