/*
 * Keeps one mailbox key per process and seals or opens passwords with it. The key is chosen on
 * first use unless it was set before, and a mutex guards the shared copy. Text sealed under one
 * key cannot be opened after a change to another.
 */
#include "erp/app-server/Mailbox.h"

#include "erp/app-server/SecretBox.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <sodium.h>

namespace kg::appserver {
namespace {

void initSodium() {
    // A local static runs sodium_init once, even with several threads; a negative result means
    // failure.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw Exception(QStringLiteral("No se pudo iniciar libsodium"));
}

QMutex& keyMutex() {
    static QMutex m;
    return m;
}

QByteArray& keyStore() {
    static QByteArray k;
    return k;
}

QByteArray randomKey() {
    initSodium();
    QByteArray k(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(k.data()));
    return k;
}

QByteArray readKeyFile(const QString& path) {
    QFile f(path);
    if (!f.exists()) {
        const QByteArray k = randomKey();
        // QSaveFile writes a temporary file and renames it in commit(), so a failed write leaves
        // no partial key at `path`.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("No se pudo crear el archivo de la llave de buzones: ") + path);
        // Set before the key is written, so its digits are not exposed under wider permissions.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(k.toHex() + '\n');
        if (!out.commit()) throw Exception(QStringLiteral("No se pudo escribir la llave de buzones: ") + path);
        return k;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer el archivo de la llave de buzones: ") + path);
    const QByteArray k = QByteArray::fromHex(f.read(256).trimmed());
    // 64 hex digits decode to 32 bytes; a shorter or damaged text ends here.
    if (k.size() != int(crypto_secretbox_KEYBYTES))
        throw Exception(QStringLiteral("La llave de buzones de %1 debe tener 64 dígitos hexadecimales").arg(path));
    return k;
}

} // namespace

QByteArray MailboxKey() {
    QMutexLocker lock(&keyMutex());
    QByteArray& k = keyStore();
    // The lock is held while the key is chosen, so two first callers get the same one. If reading
    // throws, the store stays empty and the next call tries again.
    if (k.isEmpty()) {
        const QString file = qEnvironmentVariable("VEXTOR_MAILBOX_KEY_FILE");
        k = file.isEmpty() ? randomKey() : readKeyFile(file);
    }
    return k;
}

void SetMailboxKey(const QByteArray& key) {
    if (key.size() != int(crypto_secretbox_KEYBYTES))
        throw Exception(QStringLiteral("La llave de buzones debe tener %1 bytes").arg(crypto_secretbox_KEYBYTES));
    QMutexLocker lock(&keyMutex());
    keyStore() = key;
}

void LoadMailboxKeyFile(const QString& path) { SetMailboxKey(readKeyFile(path)); }

// The same sealed form as every secret of the server (SecretBox), under the key in use.
QString SealMailboxPassword(const QString& plain) {
    if (plain.isEmpty()) return QString();
    // Counts bytes, not characters: 51 "ñ" make 102 bytes and are refused.
    if (plain.toUtf8().size() > 100) throw Exception(QStringLiteral("La clave del buzón no puede pasar de 100 bytes"));
    return SealSecret(MailboxKey(), plain);
}

QString OpenMailboxPassword(const QString& sealed) {
    if (sealed.isEmpty()) return QString();
    const std::optional<QString> plain = OpenSecret(MailboxKey(), sealed);
    if (!plain) throw Exception(QStringLiteral("La clave del buzón no se puede abrir con la llave de este servidor"));
    return *plain;
}

} // namespace kg::appserver
