#pragma once
// SMTP client on libcurl. Implicit TLS (TLS from the first byte), STARTTLS after
// the greeting (the session fails before any credential is sent when the server
// does not offer it) or plain; certificates and host names are always verified,
// against the system's CAs or a CA file. Credentials never go over a plain
// connection and never reach the protocol trace.
#include "platform/mail/MailMessage.h"
#include "platform/rtl/Exceptions.h"

#include <QString>
#include <functional>

namespace mail {

KG_DECLARE_EXCEPTION(ESmtpError, Exception)
// The session could not be opened: name, connection, greeting, TLS, certificate.
KG_DECLARE_EXCEPTION(ESmtpConnectError, ESmtpError)

enum class SmtpSecurity { Plain, ImplicitTls, StartTls };

struct SmtpSettings {
    QString Host;
    int Port = 0; // 0: 465 with implicit TLS, 25 otherwise
    SmtpSecurity Security = SmtpSecurity::Plain;
    // Off: no AUTH (a relay that trusts the network, as Exchange connectors do).
    bool Authenticate = true;
    QString UserName;
    QString Password;
    // PEM file of the CAs the server's certificate is checked against; empty = the system's.
    QString CaFile;
    int ConnectTimeoutMs = 15000;
    int TimeoutMs = 120000;
};

class SmtpClient {
public:
    SmtpClient() = default;
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    SmtpSettings Settings;
    // Protocol trace, one line per call; credentials are masked.
    std::function<void(const QString& line)> OnLog;

    // Checks the settings; the session itself opens with the first Send.
    // Raises ESmtpConnectError.
    void Connect();
    // Opens the session, authenticates when asked and hands the message over.
    // Raises ESmtpConnectError while the session opens, ESmtpError afterwards.
    void Send(const MailMessage& message);
    void Disconnect() { m_connected = false; }
    bool Connected() const { return m_connected; }

    // The port the settings lead to.
    int EffectivePort() const;

private:
    bool m_connected = false;
};

} // namespace mail
