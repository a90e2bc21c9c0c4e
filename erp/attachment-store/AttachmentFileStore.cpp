/*
 * Keeps each attachment as one file below a root folder, addressed by three numbers. Both put and
 * get build the path through pathOf, so what one writes the other finds. The only state is the
 * root path, fixed at construction.
 */
#include "erp/attachment-store/AttachmentFileStore.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kg::attachments {

// A relative folder is resolved once here, so a later change of working directory doesn't move the
// store.
AttachmentFileStore::AttachmentFileStore(const QString& folder) : m_folder(QDir(folder).absolutePath()) {
    if (!QDir().mkpath(m_folder)) throw EInOutError(QStringLiteral("No se pudo crear la carpeta ") + m_folder);
}

// Only numbers form the path, so no request can leave the folder.
QString AttachmentFileStore::pathOf(int empresa, qint64 key, quint32 current) const {
    return QStringLiteral("%1/%2/%3/%4").arg(m_folder).arg(empresa).arg(key).arg(current);
}

void AttachmentFileStore::put(int empresa, qint64 key, quint32 current, const QByteArray& bytes) {
    const QString path = pathOf(empresa, key, current);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit, so a failed write leaves an earlier file
    // intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + path);
}

std::optional<QByteArray> AttachmentFileStore::get(int empresa, qint64 key, quint32 current) const {
    QFile file(pathOf(empresa, key, current));
    // Failure to open gives nullopt; an empty file gives an empty array.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

} // namespace kg::attachments
