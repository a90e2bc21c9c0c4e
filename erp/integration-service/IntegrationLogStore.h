#pragma once
// Log rows of the integration server in GN_LGQIB. This is the only place that
// touches the database, so the backend can be switched here alone (today: the
// application server's SQLite file opened through Qt Sql).
#include <QMutex>
#include <QString>
#include <optional>

namespace kg::integration {

// One attempt as the integration server records it.
struct LogRow {
    int codEmpr = 0;
    int rmtLoge = 0;            // filled by insertAttempt
    int casCont = 0;            // FLUJO
    QString adjGuid;
    int sidResp = 0;            // filled by insertAttempt
    int codResp = 0;
    QString menResp;
    QString idfQuib = QStringLiteral("0");
    int codDepa = 0;
    int codSedc = 0;
    int codSudc = 0;
    int codDocu = 0;
    QString codUsua;
    QString nomFile;
    double codEmpl = 0;
    int codReto = 0;
};

class IntegrationLogStore {
public:
    // Opens (and creates when missing) the database file. Raises EDatabaseError.
    explicit IntegrationLogStore(const QString& databaseFile);
    ~IntegrationLogStore();
    IntegrationLogStore(const IntegrationLogStore&) = delete;
    IntegrationLogStore& operator=(const IntegrationLogStore&) = delete;

    QString databaseFile() const { return m_file; }

    // Identifier in Quibo of the accepted transfer of this attachment, if any.
    std::optional<QString> acceptedIdentifier(int codEmpr, const QString& adjGuid);

    // Writes the row with the next RMT_LOGE of the company (and the next
    // consumption identifier); when `newIdentifier` is set, IDF_QUIB becomes the
    // next free Quibo identifier. The whole step runs in one write transaction.
    // Returns the row as written. Raises EDatabaseError.
    LogRow insertAttempt(LogRow row, bool newIdentifier);

private:
    QString connectionName();
    void ensureSchema();

    QString m_file;
    QString m_prefix;
    QMutex m_mutex;
};

} // namespace kg::integration
