#include "erp/integration-service/QuiboFileStore.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kg::integration {

namespace {

void writeAll(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + path);
}

} // namespace

QuiboFileStore::QuiboFileStore(const QString& folder) : m_folder(QDir(folder).absolutePath()) {
    if (!QDir().mkpath(m_folder)) throw EInOutError(QStringLiteral("No se pudo crear la carpeta ") + m_folder);
}

// Identifiers are numbers this service hands out, so they never name a path
// outside the folder.
QString QuiboFileStore::pathOf(qint64 identifier, const char* suffix) const {
    return m_folder + QLatin1Char('/') + QString::number(identifier) + QLatin1String(suffix);
}

void QuiboFileStore::put(qint64 identifier, const QString& name, const QByteArray& bytes) {
    writeAll(pathOf(identifier, ".bin"), bytes);
    writeAll(pathOf(identifier, ".name"), name.toUtf8());
}

std::optional<StoredFile> QuiboFileStore::get(qint64 identifier) const {
    if (identifier <= 0) return std::nullopt;
    QFile data(pathOf(identifier, ".bin"));
    if (!data.open(QIODevice::ReadOnly)) return std::nullopt;
    StoredFile file;
    file.bytes = data.readAll();
    QFile name(pathOf(identifier, ".name"));
    if (name.open(QIODevice::ReadOnly)) file.name = QString::fromUtf8(name.readAll());
    return file;
}

} // namespace kg::integration
