/*
 * Keeps the server's own secrets readable only to someone who holds the server key. A key file
 * holds hex text, which LoadSecretKey turns into the raw 32 bytes that SealSecret and OpenSecret
 * take. Sealed text carries its own nonce, so the key is all that is needed to open it again.
 * MailboxPassword joins the two sides: it reads the sealed column from the database and opens it.
 */
#include "erp/app-server/SecretBox.h"

#include "erp/app-server/Database.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <sodium.h>

namespace kg::appserver {
namespace {

const QByteArray kPrefix = QByteArrayLiteral("kgsb1:");

// The static runs sodium_init once per process, even with several threads. It returns 1 when the
// library is already initialised, so only negative values are failures.
void initSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw Exception(QStringLiteral("No se pudo iniciar libsodium"));
}

} // namespace

QByteArray LoadSecretKey(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer la clave del servidor %1: %2").arg(path, f.errorString()));
    const QByteArray text = f.read(1024).trimmed();
    const QByteArray key = QByteArray::fromHex(text);
    // fromHex skips characters that are not hex digits, so the length checks are joined by
    // encoding the key again and comparing it with the text.
    if (text.size() != 2 * kSecretKeyBytes || key.size() != kSecretKeyBytes || text.toLower() != key.toHex())
        throw Exception(QStringLiteral("La clave del servidor %1 debe tener %2 dígitos hexadecimales")
                            .arg(path)
                            .arg(2 * kSecretKeyBytes));
    return key;
}

QByteArray NewSecretKeyText() {
    initSodium();
    QByteArray key(kSecretKeyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key.toHex();
}

QString SealSecret(const QByteArray& key, const QString& plain) {
    initSodium();
    if (key.size() != crypto_secretbox_KEYBYTES) throw Exception(QStringLiteral("Clave del servidor no válida"));
    const QByteArray m = plain.toUtf8();
    // Layout: 24 bytes of nonce, 16 of authentication tag, then the message. An 8-byte password
    // gives 48 bytes, 64 base64 characters and 70 with the prefix.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + m.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A new nonce for each call: reusing one under the same key would break the cipher's secrecy.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(m.constData()),
                          size_t(m.size()), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    return QString::fromLatin1(kPrefix + out.toBase64());
}

std::optional<QString> OpenSecret(const QByteArray& key, const QString& stored) {
    initSodium();
    const QByteArray s = stored.trimmed().toLatin1();
    if (key.size() != crypto_secretbox_KEYBYTES || !s.startsWith(kPrefix)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(s.mid(kPrefix.size()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& box = *decoded;
    // Below 40 bytes there is no full nonce and tag, and the message size computed below would be
    // negative.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype clen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray m(clen - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The tag is checked here, so a wrong key or a changed byte gives nothing instead of garbled
    // text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(m.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(clen), nonce, reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(m);
}

std::optional<QString> MailboxPassword(Database& db, const QByteArray& key, const QString& user) {
    const Variant v = db.ReadSecret(QStringLiteral("GN_USUAR"), QStringLiteral("PAS_MBOX"), QStringLiteral("COD_USUA"),
                                    Variant(user));
    // A blank column means no password and is not handed to OpenSecret.
    if (v.IsClear() || VarToStr(v).trimmed().isEmpty()) return std::nullopt;
    return OpenSecret(key, VarToStr(v));
}

} // namespace kg::appserver
