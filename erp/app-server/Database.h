#pragma once
// Database access of the application server on Qt Sql: SQLite (a file, WAL) by
// default, PostgreSQL by URL. One connection per worker thread; every value is
// bound, never spliced into a statement.
//
// Statements come in two kinds. The server's own (login, schema, demo data) run as
// written. A client's statement (command text, EjecutarSQL, deltas) runs with a
// CallContext: it is checked by the statement guard (one statement of the kind the
// call allows), limited to the session's companies, bounded by a time-out and
// cancelled when the caller goes away; no transaction outlives its call.
//
//  - SQLite: client statements run on a second connection of the thread that has an
//    authorizer (only reads of the ERP's tables, harmless functions, writes of the
//    statement's own table, secret columns read as NULL), a progress handler (time-out
//    and cancel), TEMP views over each company table that show the session's companies
//    only and TEMP triggers that skip other companies' rows and refuse writing them.
//  - PostgreSQL: client statements go through libpq's extended protocol (one statement
//    per Parse) inside a transaction that sets the session's companies for the row-level
//    security policies and the statement time-out; a watcher cancels a statement whose
//    caller has gone. The serving role has only the privileges SetUpServingRole grants.
#include "erp/app-server/Schema.h"
#include "platform/rtl/Variant.h"

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kg::appserver {

// The call's transaction cannot go on (the disk is full, the connection was lost):
// everything of the call was undone. Not an error of one row.
KG_DECLARE_EXCEPTION(ETransactionAborted, Exception)

struct DbConfig {
    Backend backend = Backend::SQLite;
    QString file; // SQLite
    QString host, user, password, database;
    int port = 5432;
    QString schema; // PostgreSQL: search path ("?schema=name" in the URL); created when missing

    // Time-outs of client statements: interactive calls, and each statement of a delta.
    int statementTimeoutMs = 5000;
    int applyTimeoutMs = 60000;
    // How long a writer waits for another one (SQLite).
    int busyTimeoutMs = 5000;

    // "postgresql://user[:password]@host:port/db", "sqlite:/path" or a file path.
    // Raises EDatabaseError on a malformed URL.
    static DbConfig Parse(const QString& setting);
    QString Describe() const; // no password
};

// How a statement of a call runs.
struct CallContext {
    bool client = true;              // a client's statement: guarded and limited
    bool mayWrite = false;           // the session may change data
    QList<int> companies;            // the only companies whose rows the session reads and writes
    int timeoutMs = 0;               // 0 = the database's setting for the kind of call
    std::function<bool()> cancelled; // true once the caller has gone (empty = the request's own)
    QString dateFormat;              // session's short date format, for date literals
    static CallContext Internal() {
        CallContext c;
        c.client = false;
        return c;
    }
};

// While alive, client statements of this thread without a `cancelled` of their own
// ask `gone` whether the request's caller has gone (set once per request).
class CancelScope {
public:
    explicit CancelScope(std::function<bool()> gone);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;
    static std::function<bool()> Current();

private:
    std::function<bool()> m_previous;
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

// A value of the current row as the database holds it, unconverted; its bytes
// are valid until the next row. `Other` means: read it with value().
struct DbCell {
    enum Kind { Other, Null, Int, Float, Text, Bytes } kind = Other;
    qint64 i = 0;
    double f = 0;
    const char* data = nullptr; // Text (UTF-8) and Bytes
    int size = 0;
};

// The current row of a query, values as the driver gives them.
class DbRow {
public:
    virtual ~DbRow() = default;
    virtual QVariant value(int column) const = 0;
    // The same value without going through QVariant, where the driver can.
    virtual DbCell cell(int) const { return {}; }
};

// Takes the rows of a query as they are read, without collecting them.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Begin(const std::vector<FieldInfo>& fields) = 0;
    virtual void Row(const DbRow& row) = 0;
};

// Value of a parameter by its name (as written in the statement).
using ParamLookup = std::function<Variant(const QString& name)>;

// The PostgreSQL role the server runs as.
struct RoleCheck {
    QString role;
    bool superuser = false;
    bool bypassesRowSecurity = false;
    bool ownsTables = false;
    bool safe() const { return !superuser && !bypassesRowSecurity && !ownsTables; }
};

class Database {
public:
    explicit Database(DbConfig config);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DbConfig& config() const { return m_config; }
    Backend backend() const { return m_config.backend; }

    // The calling thread's connection for the server's own statements, opened on
    // first use (re-opened when PostgreSQL dropped it). Raises EDatabaseError.
    QSqlDatabase connection();

    // Creates every table of the schema that is missing.
    void CreateSchema();
    // PostgreSQL, run by the owner of the tables: `role` gets what the server needs and
    // nothing more (SELECT on every table, writes on the tables clients write, no secret
    // column), the company tables get their row-level security policy, and the server
    // reads secret columns through functions that run with the owner's rights.
    void SetUpServingRole(const QString& role);
    // PostgreSQL: what the connected role may do that a serving role must not.
    RoleCheck CheckServingRole();

    // Runs a query; at most `maxRows` rows are read (-1 = all). Raises EDatabaseError
    // with the database's text.
    ResultSet Select(const QString& statement, const ParamLookup& params, int maxRows = -1);
    // The same; when every column has its type in the schema the rows go to `sink`
    // as they are read (result without rows), otherwise they are collected as above.
    ResultSet Select(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink);
    ResultSet Select(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink,
                     const CallContext& context);
    // Runs any statement (a client's: one INSERT, UPDATE or DELETE); returns the rows affected.
    int Execute(const QString& statement, const ParamLookup& params);
    int Execute(const QString& statement, const ParamLookup& params, const CallContext& context);

    // Execute inside a savepoint of the open transaction: a failing statement is
    // undone alone and the transaction goes on. In a client's transaction the
    // statement is a client's. Raises ETransactionAborted when the transaction is lost.
    int ExecuteInSavepoint(const QString& statement, const ParamLookup& params);
    // A statement without parameters, not prepared (SAVEPOINT and the like).
    void ExecRaw(const QString& statement);

    void Begin();
    // A client's transaction (a delta): its statements are the client's.
    void Begin(const CallContext& context);
    void Commit();
    void Rollback();

    // Leaves this thread's connections clean: a transaction still open is rolled back.
    // Called at the end of every request.
    void EndRequest() noexcept;
    // The calling thread is ending: its connections close and its state goes.
    void EndThread() noexcept;

    // Value of a secret column of `table` for the row whose key column `keyColumn`
    // is `key`, read with the owner's rights (Null when there is no such row).
    Variant ReadSecret(const QString& table, const QString& column, const QString& keyColumn, const Variant& key);

    QVariant ToDb(const Variant& v) const;
    Variant FromDb(const QVariant& v, SqlType type) const;

    // Test hook (SQLite): the file may not grow past `pages` pages (0 = no limit).
    void SetPageLimitForTest(int pages);

    struct ThreadState;
    struct Watcher;

private:
    ThreadState& state();
    QSqlDatabase open(const QString& name, bool client);
    QSqlDatabase clientConnection();
    void ensureAlive(QSqlDatabase& db);
    QString prepareAndBind(class QSqlQuery& q, const QString& statement, const ParamLookup& params);
    ResultSet clientSelect(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink,
                           const CallContext& context);
    int clientExecute(const QString& statement, const ParamLookup& params, const CallContext& context);
    void cleanUp(ThreadState& st);

    DbConfig m_config;
    QString m_prefix;
    QMutex m_mutex;
    QStringList m_connections;
    QHash<quint64, ThreadState*> m_threads;
    std::unique_ptr<Watcher> m_watcher;
    std::atomic<int> m_pageLimit{0};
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

// The same for a client's transaction.
template <typename F>
auto InTransaction(Database& db, const CallContext& context, F&& body) {
    db.Begin(context);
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
bool TextToDateTime(const char* s, int size, TDateTime& out);

// Messages of the statements the server stops.
QString TimeoutMessage(int timeoutMs);
extern const QString kCancelledMessage;
extern const QString kDiskFullMessage;

} // namespace kg::appserver
