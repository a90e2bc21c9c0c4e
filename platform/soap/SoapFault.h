#pragma once
// Errors of the SOAP runtime.
#include "platform/rtl/Exceptions.h"

// A SOAP fault answered by a service (or raised by a server handler to answer one).
class ERemotableException : public Exception {
public:
    explicit ERemotableException(const QString& message = QString()) : Exception(message), FaultString(message) {}
    ERemotableException(const QString& faultCode, const QString& faultString, const QString& faultActor = QString(),
                        const QString& detail = QString())
        : Exception(faultString), FaultCode(faultCode), FaultString(faultString), FaultActor(faultActor),
          Detail(detail) {}

    QString FaultCode; // "soap:Server", "soap:Client", ... as received
    QString FaultString;
    QString FaultActor;
    QString Detail; // inner XML of <detail>, as text

    QString ClassName() const override { return QStringLiteral("ERemotableException"); }
    bool InheritsFrom(const QString& className) const override {
        return className.compare(QLatin1String("ERemotableException"), Qt::CaseInsensitive) == 0 ||
               Exception::InheritsFrom(className);
    }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new ERemotableException(*this); }
};
KG_DECLARE_EXCEPTION(ESOAPFault, ERemotableException)

// Transport failure: HTTP status other than 200 without a SOAP fault, time-out,
// unreachable host (StatusCode 0 then).
class ESOAPHTTPException : public Exception {
public:
    explicit ESOAPHTTPException(const QString& message = QString(), int statusCode = 0, const QString& url = QString())
        : Exception(message), StatusCode(statusCode), Url(url) {}
    int StatusCode = 0;
    QString Url;
    bool TimedOut = false;

    QString ClassName() const override { return QStringLiteral("ESOAPHTTPException"); }
    bool InheritsFrom(const QString& className) const override {
        return className.compare(QLatin1String("ESOAPHTTPException"), Qt::CaseInsensitive) == 0 ||
               Exception::InheritsFrom(className);
    }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new ESOAPHTTPException(*this); }
};

// A message that is not a valid SOAP envelope (or MIME package): "Envelope SOAP no válido: ...".
KG_DECLARE_EXCEPTION(ESOAPEnvelopeError, Exception)
