/*
 * Turns a mail message into header lines and body text, and parses and checks address lists. Texts
 * bound for a header pass through withoutControls first, so a line break inside a subject or name
 * cannot start another header. EncodeHeaderText then chooses between plain text and encoded words.
 * ParseAddressList only extracts addresses and does not judge them; IsValidAddress is a separate
 * check that the caller makes.
 */
#include "platform/mail/MailMessage.h"

#include <QRegularExpression>

namespace mail {
namespace {

QString withoutControls(QString s) {
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return s;
}

bool plainAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

} // namespace

QString EncodeHeaderText(const QString& text) {
    const QString clean = withoutControls(text);
    // Plain text holding "=?" is encoded as well, since a mail reader could take it for an encoded
    // word.
    if (plainAscii(clean) && !clean.contains(QLatin1String("=?"))) return clean;
    // Encoded words of at most 75 characters: cut the UTF-8 text on character bounds.
    QStringList words;
    QByteArray chunk;
    for (const QChar c : clean) {
        const QByteArray bytes = QString(c).toUtf8();
        // 45 bytes become 60 base64 characters; with the 12 of "=?UTF-8?B?" and "?=" a word has
        // 72, within the limit of 75.
        if (chunk.size() + bytes.size() > 45) {
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
    return words.join(QLatin1Char(' '));
}

bool IsValidAddress(const QString& address) {
    static const QRegularExpression re(QStringLiteral("^[^\\s<>(),;:\"\\[\\]@]+@[^\\s<>(),;:\"\\[\\]@]+$"));
    // plainAscii also catches a final line break, which "$" alone lets through.
    return !address.isEmpty() && address.size() <= 254 && re.match(address).hasMatch() && plainAscii(address);
}

QStringList ParseAddressList(const QString& list) {
    QStringList out;
    static const QRegularExpression sep(QStringLiteral("[,;]"));
    for (QString part : list.split(sep, Qt::SkipEmptyParts)) {
        part = part.trimmed();
        const qsizetype open = part.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = part.lastIndexOf(QLatin1Char('>'));
        // Text without a bracket pair stays whole; "<>" leaves an empty entry, which the next line
        // drops.
        if (open >= 0 && close > open) part = part.mid(open + 1, close - open - 1).trimmed();
        if (!part.isEmpty()) out << part;
    }
    return out;
}

QStringList MailMessage::RecipientAddresses() const { return ParseAddressList(Recipients); }

QStringList MailMessage::HeaderLines() const {
    QStringList h;
    const QString from = withoutControls(FromAddress).trimmed();
    // Name and address are filled in by one arg call, so a "%2" inside the name is not replaced.
    if (FromName.trimmed().isEmpty())
        h << QStringLiteral("From: <%1>").arg(from);
    else
        h << QStringLiteral("From: %1 <%2>").arg(EncodeHeaderText(FromName.trimmed()), from);
    QStringList to;
    for (const QString& a : RecipientAddresses()) to << QStringLiteral("<%1>").arg(withoutControls(a));
    if (!to.isEmpty()) h << QStringLiteral("To: ") + to.join(QStringLiteral(", "));
    h << QStringLiteral("Subject: ") + EncodeHeaderText(Subject);
    return h;
}

QString MailMessage::BodyText() const { return Body.join(QStringLiteral("\r\n")); }

} // namespace mail
