#pragma once
// Attachments of filed documents: <folder>/<EMPRESA>/<RAD_CONT>/<ADJ_CONT>.
// Demo data is laid out by hand or through put().
#include <QByteArray>
#include <QString>
#include <optional>

namespace kg::attachments {

class AttachmentFileStore {
public:
    explicit AttachmentFileStore(const QString& folder); // creates the folder; raises EInOutError
    QString folder() const { return m_folder; }

    QString pathOf(int empresa, qint64 key, quint32 current) const;
    void put(int empresa, qint64 key, quint32 current, const QByteArray& bytes); // raises EInOutError
    std::optional<QByteArray> get(int empresa, qint64 key, quint32 current) const;

private:
    QString m_folder;
};

} // namespace kg::attachments
