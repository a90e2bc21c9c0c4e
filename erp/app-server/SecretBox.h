#pragma once
// Secrets the server keeps for itself (the mailbox password PAS_MBOX): sealed with
// libsodium's crypto_secretbox (XSalsa20-Poly1305) under a server key that only the
// server has. The stored text is "kgsb1:" followed by base64 of nonce and box.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kg::appserver {

inline constexpr int kSecretKeyBytes = 32;

// The key in a file: 64 hexadecimal digits (blanks around are ignored).
// Raises Exception with the reason when the file cannot be read or is not a key.
QByteArray LoadSecretKey(const QString& path);
// A new random key as the hex text a key file holds.
QByteArray NewSecretKeyText();

QString SealSecret(const QByteArray& key, const QString& plain);
// The plain text, or nothing when `stored` was not sealed with `key` or was altered.
std::optional<QString> OpenSecret(const QByteArray& key, const QString& stored);

class Database;
// The mailbox password of `user` as the server's mail sender uses it; nothing when
// the user has none or it cannot be opened with `key`.
std::optional<QString> MailboxPassword(Database& db, const QByteArray& key, const QString& user);

} // namespace kg::appserver
