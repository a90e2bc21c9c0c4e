#pragma once
// Log rows of the integration server in GN_LGQIB, on the application server's
// database (its schema and database layer: SQLite file by default, PostgreSQL
// by URL). This is the only place that touches the database.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kg::appserver {
class Database;
}

namespace kg::integration {

// One attempt as the integration server records it.
struct LogRow {
    int codEmpr = 0;
    int rmtLoge = 0; // filled by insertAttempt
    int casCont = 0; // FLUJO
    QString adjGuid;
    int sidResp = 0; // filled by insertAttempt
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
    // `database`: a SQLite file path, "sqlite:/path" or "postgresql://user@host:port/db".
    // Creates the missing tables. Raises EDatabaseError.
    explicit IntegrationLogStore(const QString& database);
    ~IntegrationLogStore();
    IntegrationLogStore(const IntegrationLogStore&) = delete;
    IntegrationLogStore& operator=(const IntegrationLogStore&) = delete;

    QString database() const { return m_setting; }

    // Identifier in Quibo of the accepted transfer of this attachment, if any.
    std::optional<QString> acceptedIdentifier(int codEmpr, const QString& adjGuid);

    // Decides the outcome inside the write transaction: gets the Quibo
    // identifier of an earlier accepted transfer of the GUID (if any), fills the
    // answer columns and returns true to accept under a new identifier.
    using Decision = std::function<bool(LogRow& row, const std::optional<QString>& accepted)>;

    // Writes the row with the next RMT_LOGE of the company (and the next
    // consumption identifier); an accepted row gets the next free IDF_QUIB.
    // The whole step runs in one write transaction. Returns the row as written
    // and whether it was accepted. Raises EDatabaseError.
    // `keep` runs for an accepted row before the commit (the file is stored
    // then); when it raises, nothing is written.
    std::pair<LogRow, bool> insertAttempt(LogRow row, const Decision& decide,
                                          const std::function<void(const LogRow&)>& keep = {});

private:
    QString m_setting;
    std::unique_ptr<kg::appserver::Database> m_db;
};

} // namespace kg::integration
