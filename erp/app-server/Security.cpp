#include "erp/app-server/Security.h"

#include "platform/rtl/Exceptions.h"

#include <sodium.h>

namespace kg::appserver {
namespace {
void initSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw Exception(QStringLiteral("No se pudo iniciar libsodium"));
}
} // namespace

QString HashPassword(const QString& password) {
    initSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits: a login stays well under a second.
    if (crypto_pwhash_str(out, pw.constData(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE / 4) != 0)
        throw EOutOfMemory(QStringLiteral("No hay memoria para calcular la clave"));
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& storedHash, const QString& password) {
    initSodium();
    const QByteArray h = storedHash.toLatin1();
    if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0;
}

QString NewSessionId() {
    initSodium();
    unsigned char buf[32];
    randombytes_buf(buf, sizeof buf);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf), sizeof buf).toHex());
}

} // namespace kg::appserver
