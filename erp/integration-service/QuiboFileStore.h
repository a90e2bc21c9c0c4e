#pragma once
// Files accepted by the integration server, kept by their Quibo identifier.
// Layout: <folder>/<IDF_QUIB>.bin with the original name in <IDF_QUIB>.name.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kg::integration {

struct StoredFile {
    QString name;
    QByteArray bytes;
};

class QuiboFileStore {
public:
    explicit QuiboFileStore(const QString& folder); // creates the folder; raises EInOutError
    QString folder() const { return m_folder; }

    // Raises EInOutError when the file cannot be written.
    void put(qint64 identifier, const QString& name, const QByteArray& bytes);
    std::optional<StoredFile> get(qint64 identifier) const;

private:
    QString pathOf(qint64 identifier, const char* suffix) const;
    QString m_folder;
};

} // namespace kg::integration
