/*
 * Reads a whole file into memory and writes a byte array to a file, raising EInOutError with the
 * file name and the system's reason when either fails.
 */
#include "module/services/IntegrationClientLibrary.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

namespace Integrationclientlibrary {

TByteDynArray TIntegrationClientCustomObject::FileToByteArray(const QString& pFileName) const {
    QFile file(pFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("No se pudo abrir el archivo %1: %2").arg(pFileName, file.errorString()));
    TByteDynArray result;
    result.resize(file.size());
    // Blocks of 1024 bytes until one comes back short.
    constexpr qint64 kBlock = 1024;
    qint64 done = 0;
    // A file of 2500 bytes is read as 1024, 1024 and 452. If it shrank to 1500 after being
    // measured, the second read returns 476, the loop stops and truncate drops the unread tail.
    while (done < result.size()) {
        const qint64 want = std::min(kBlock, result.size() - done);
        const qint64 got = file.read(result.data() + done, want);
        if (got < 0)
            throw EInOutError(QStringLiteral("Error leyendo el archivo %1: %2").arg(pFileName, file.errorString()));
        done += got;
        if (got < want) break;
    }
    result.truncate(done);
    return result;
}

void TIntegrationClientCustomObject::ByteArrayToFile(const TByteDynArray& pBytes, const QString& pFileName) const {
    QFile file(pFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("No se pudo crear el archivo %1: %2").arg(pFileName, file.errorString()));
    // QFile buffers its output, so write can accept all the bytes and a full disk show up only at
    // flush; both are checked.
    if (file.write(pBytes) != pBytes.size() || !file.flush())
        throw EInOutError(QStringLiteral("Error escribiendo el archivo %1: %2").arg(pFileName, file.errorString()));
}

} // namespace Integrationclientlibrary
