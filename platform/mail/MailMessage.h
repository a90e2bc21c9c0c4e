#pragma once
// A mail message as the SMTP client sends it: sender, recipients, subject, the
// body as text lines and files attached as parts. Header texts are encoded
// (RFC 2047) and never carry line breaks.
#include <QString>
#include <QStringList>
#include <vector>

namespace mail {

class MailMessage {
public:
    QString Subject;
    QString FromAddress;
    QString FromName;
    // Comma-separated address list ("a@x.org, Nombre <b@y.org>").
    QString Recipients;
    QStringList Body;
    // Paths of the files sent as attachments, in order.
    QStringList Attachments;

    // The addresses of Recipients, each bare (no name, no angle brackets).
    QStringList RecipientAddresses() const;
    // The header lines the message goes out with (From, To, Subject, ...).
    QStringList HeaderLines() const;
    // The body as one text, lines joined by CR LF.
    QString BodyText() const;
};

// Addresses of a comma- or semicolon-separated list; names and angle brackets
// are dropped, blanks trimmed, empty entries skipped.
QStringList ParseAddressList(const QString& list);
// A header value as RFC 2047 encoded words when it is not plain ASCII; line
// breaks and other control characters become blanks.
QString EncodeHeaderText(const QString& text);
// True when `address` is one mailbox (local@domain) without blanks, controls or brackets.
bool IsValidAddress(const QString& address);

} // namespace mail
