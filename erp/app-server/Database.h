#pragma once
// Database access of the application server on Qt Sql: SQLite (a file, WAL) by
// default, PostgreSQL by URL. One connection per worker thread; every value is
// bound, never spliced into a statement.
#include "erp/app-server/Schema.h"
#include "platform/rtl/Variant.h"

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kg::appserver {

struct DbConfig {
    Backend backend = Backend::SQLite;
    QString file; // SQLite
    QString host, user, password, database;
    int port = 5432;
    QString schema; // PostgreSQL: search path ("?schema=name" in the URL); created when missing

    // "postgresql://user[:password]@host:port/db", "sqlite:/path" or a file path.
    // Raises EDatabaseError on a malformed URL.
    static DbConfig Parse(const QString& setting);
    QString Describe() const; // no password
};

// A statement whose ":NAME" parameters were turned into positional markers.
struct ParsedStatement {
    QString sql;               // with '?' in place of each parameter
    QStringList occurrences;   // parameter names, one per marker, as written
    QStringList distinctNames; // in order of first appearance (case-insensitive)
};
ParsedStatement ParseStatement(const QString& statement);

// One result column with the field type the client gets.
struct FieldInfo {
    QString name; // as the statement wrote it
    SqlType type = SqlType::VarChar;
    int size = 0;
    int precision = 0;
    int scale = 0;
    bool required = false;
};

struct ResultSet {
    std::vector<FieldInfo> fields;
    std::vector<std::vector<Variant>> rows;
    int streamedRows = 0;                      // rows handed to a RowSink instead
    int fieldIndex(const QString& name) const; // case-insensitive, -1 when absent
};

// Takes the rows of a query as they are read, without collecting them.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Begin(const std::vector<FieldInfo>& fields) = 0;
    // The current row of `query`, values as the driver gives them.
    virtual void Row(const class QSqlQuery& query) = 0;
};

// Value of a parameter by its name (as written in the statement).
using ParamLookup = std::function<Variant(const QString& name)>;

class Database {
public:
    explicit Database(DbConfig config);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DbConfig& config() const { return m_config; }
    Backend backend() const { return m_config.backend; }

    // The calling thread's connection, opened on first use. Raises EDatabaseError.
    QSqlDatabase connection();

    // Creates every table of the schema that is missing.
    void CreateSchema();

    // Runs a query; at most `maxRows` rows are read (-1 = all). Raises EDatabaseError
    // with the database's text.
    ResultSet Select(const QString& statement, const ParamLookup& params, int maxRows = -1);
    // The same; when every column has its type in the schema the rows go to `sink`
    // as they are read (result without rows), otherwise they are collected as above.
    ResultSet Select(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink);
    // Runs any statement; returns the rows affected.
    int Execute(const QString& statement, const ParamLookup& params);

    // Execute inside a savepoint of the open transaction: a failing statement is
    // undone alone and the transaction goes on.
    int ExecuteInSavepoint(const QString& statement, const ParamLookup& params);
    // A statement without parameters, not prepared (SAVEPOINT and the like).
    void ExecRaw(const QString& statement);

    void Begin();
    void Commit();
    void Rollback();

    QVariant ToDb(const Variant& v) const;
    Variant FromDb(const QVariant& v, SqlType type) const;

private:
    QString prepareAndBind(class QSqlQuery& q, const QString& statement, const ParamLookup& params);

    DbConfig m_config;
    QString m_prefix;
    QMutex m_mutex;
    QStringList m_connections;
};

// Runs `body` in one transaction: committed when it returns, rolled back when it throws.
template <typename F>
auto InTransaction(Database& db, F&& body) {
    db.Begin();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.Commit();
        } else {
            auto r = body();
            db.Commit();
            return r;
        }
    } catch (...) {
        db.Rollback();
        throw;
    }
}

// Text stored for a date-time on SQLite; orders and compares like the date itself.
QString DateTimeToText(TDateTime v);
bool TextToDateTime(const QString& s, TDateTime& out);

} // namespace kg::appserver
