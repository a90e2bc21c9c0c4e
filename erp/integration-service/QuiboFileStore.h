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

    // A file written and synced under temporary names, not yet in the store;
    // what was never placed is removed with it.
    class Staged {
    public:
        Staged() = default;
        Staged(Staged&& o) noexcept;
        Staged& operator=(Staged&& o) noexcept;
        Staged(const Staged&) = delete;
        Staged& operator=(const Staged&) = delete;
        ~Staged();
        bool empty() const { return m_bin.isEmpty(); }

    private:
        friend class QuiboFileStore;
        void discard() noexcept;
        QString m_bin, m_name;
    };

    // A file is stored in two steps: stage writes and syncs the bytes before
    // the identifier is known; place then only renames them into place, so it
    // can run inside a short transaction. Both raise EInOutError.
    Staged stage(const QString& name, const QByteArray& bytes) const;
    void place(Staged& staged, qint64 identifier) const;
    std::optional<StoredFile> get(qint64 identifier) const;

private:
    QString pathOf(qint64 identifier, const char* suffix) const;
    QString m_folder;
};

} // namespace kg::integration
