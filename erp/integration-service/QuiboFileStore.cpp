#include "erp/integration-service/QuiboFileStore.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace kg::integration {

namespace {

// A synced file under a fresh temporary name in the folder; the name is returned.
QString writeTemporary(const QString& folder, const QByteArray& bytes) {
    QTemporaryFile file(folder + QStringLiteral("/.entrante-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || ::fdatasync(file.handle()) != 0)
        throw EInOutError(QStringLiteral("No se pudo escribir un archivo en ") + folder);
    file.setAutoRemove(false);
    return file.fileName();
}

void renameOver(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo ") + to);
}

} // namespace

QuiboFileStore::Staged::Staged(Staged&& o) noexcept
    : m_bin(std::exchange(o.m_bin, QString())), m_name(std::exchange(o.m_name, QString())) {}

QuiboFileStore::Staged& QuiboFileStore::Staged::operator=(Staged&& o) noexcept {
    if (this != &o) {
        discard();
        m_bin = std::exchange(o.m_bin, QString());
        m_name = std::exchange(o.m_name, QString());
    }
    return *this;
}

QuiboFileStore::Staged::~Staged() { discard(); }

void QuiboFileStore::Staged::discard() noexcept {
    for (QString* p : {&m_bin, &m_name}) {
        if (!p->isEmpty()) QFile::remove(*p);
        p->clear();
    }
}

QuiboFileStore::QuiboFileStore(const QString& folder) : m_folder(QDir(folder).absolutePath()) {
    if (!QDir().mkpath(m_folder)) throw EInOutError(QStringLiteral("No se pudo crear la carpeta ") + m_folder);
}

// Identifiers are numbers this service hands out, so they never name a path
// outside the folder.
QString QuiboFileStore::pathOf(qint64 identifier, const char* suffix) const {
    return m_folder + QLatin1Char('/') + QString::number(identifier) + QLatin1String(suffix);
}

QuiboFileStore::Staged QuiboFileStore::stage(const QString& name, const QByteArray& bytes) const {
    Staged s;
    s.m_bin = writeTemporary(m_folder, bytes);
    s.m_name = writeTemporary(m_folder, name.toUtf8());
    return s;
}

void QuiboFileStore::place(Staged& staged, qint64 identifier) const {
    if (staged.empty()) throw EInOutError(QStringLiteral("No hay archivo preparado para ") + QString::number(identifier));
    // The name goes first: a .bin in place always has its name beside it.
    renameOver(staged.m_name, pathOf(identifier, ".name"));
    staged.m_name.clear();
    renameOver(staged.m_bin, pathOf(identifier, ".bin"));
    staged.m_bin.clear();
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
