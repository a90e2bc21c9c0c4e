#include "erp/app-server/Mailbox.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <sodium.h>

namespace kg::appserver {
namespace {

const QString kPrefix = QStringLiteral("sb1:");

void initSodium() {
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
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("No se pudo crear el archivo de la llave de buzones: ") + path);
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(k.toHex() + '\n');
        if (!out.commit()) throw Exception(QStringLiteral("No se pudo escribir la llave de buzones: ") + path);
        return k;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer el archivo de la llave de buzones: ") + path);
    const QByteArray k = QByteArray::fromHex(f.read(256).trimmed());
    if (k.size() != int(crypto_secretbox_KEYBYTES))
        throw Exception(QStringLiteral("La llave de buzones de %1 debe tener 64 dígitos hexadecimales").arg(path));
    return k;
}

} // namespace

QByteArray MailboxKey() {
    QMutexLocker lock(&keyMutex());
    QByteArray& k = keyStore();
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

QString SealMailboxPassword(const QString& plain) {
    if (plain.isEmpty()) return QString();
    initSodium();
    const QByteArray text = plain.toUtf8();
    if (text.size() > 100) throw Exception(QStringLiteral("La clave del buzón no puede pasar de 100 bytes"));
    const QByteArray key = MailboxKey();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.constData()),
                          text.size(), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString OpenMailboxPassword(const QString& sealed) {
    if (sealed.isEmpty()) return QString();
    initSodium();
    const QString failed = QStringLiteral("La clave del buzón no se puede abrir con la llave de este servidor");
    if (!sealed.startsWith(kPrefix)) throw Exception(failed);
    const QByteArray raw = QByteArray::fromBase64(sealed.mid(kPrefix.size()).toLatin1());
    const qsizetype head = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (raw.size() < head) throw Exception(failed);
    const QByteArray key = MailboxKey();
    QByteArray plain(raw.size() - head, Qt::Uninitialized);
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   raw.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        throw Exception(failed);
    return QString::fromUtf8(plain);
}

} // namespace kg::appserver
