#pragma once
// Mailbox passwords of GN_USUAR.PAS_MBOX, kept sealed with a key of the server
// (libsodium crypto_secretbox: XSalsa20-Poly1305, a fresh nonce per value). The
// column never leaves the server through a provider or a statement; the owner
// of the mailbox gets it back, opened, through the remote function
// "MailboxCredentials" only.
#include <QByteArray>
#include <QString>

namespace kg::appserver {

class AppServer;

// The key in use: set by SetMailboxKey or LoadMailboxKeyFile, else the file named
// by VEXTOR_MAILBOX_KEY_FILE, else a random key for this process only.
QByteArray MailboxKey();
// `key` holds crypto_secretbox_KEYBYTES (32) bytes.
void SetMailboxKey(const QByteArray& key);
// Reads the key from `path` (64 hex digits); a missing file is created with a new
// random key, readable by its owner only.
void LoadMailboxKeyFile(const QString& path);

// Sealed as SealSecret does, under MailboxKey(). Empty text stays empty. Passwords longer
// than 100 bytes (UTF-8) are refused.
QString SealMailboxPassword(const QString& plain);
// Raises when the text was not sealed with the key in use or was changed.
QString OpenMailboxPassword(const QString& sealed);

// "MailboxCredentials": the session user's NOM_USUA, USU_MBOX and opened PAS_MBOX.
// "SetMailboxPassword" (new password): seals it into the session user's own row.
void RegisterMailboxFunctions(AppServer& server);

} // namespace kg::appserver
