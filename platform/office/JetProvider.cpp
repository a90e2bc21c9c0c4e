/*
 * Creates an SQLite database file and appends rows to its tables behind the interface of a Jet
 * connection. The catalog makes the file first; the connection then opens it and starts one
 * transaction that lasts until Close. Within it, Execute runs single statements, OpenTable reads a
 * table's columns and prepares an insert, and Append, SetValue and Post fill and store one row at
 * a time. Close commits everything together, while destroying an open connection rolls it back.
 */
#include "platform/office/JetProvider.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cmath>

namespace {
// Zero-padded fields of fixed order make the stored text sort by time for four-digit years.
// Milliseconds are dropped.
QString DateText(TDateTime v) {
    int y, m, d, h, n, s, ms;
    DecodeDate(v, y, m, d);
    DecodeTime(v, h, n, s, ms);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
}
} // namespace

QString JetDataSource(const QString& connectionString) {
    // The whole string must match, including the final semicolon, and the file name itself cannot
    // contain one.
    static const QRegularExpression re(
        QStringLiteral("^Provider=Microsoft\\.Jet\\.OLEDB\\.4\\.0;Data Source=([^;]+);$"));
    const auto m = re.match(connectionString);
    if (!m.hasMatch()) throw EOleException(QStringLiteral("Cadena de conexión no admitida: %1").arg(connectionString));
    return m.captured(1);
}

void TAdoxCatalog::Create(const QString& connectionString) {
    const QString file = JetDataSource(connectionString);
    QFile f(file);
    // NewOnly: an existing file is never opened for writing, let alone emptied.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFile::exists(file))
            throw EOleException(
                QStringLiteral("El archivo de base de datos \"%1\" ya existe. Elija otro nombre.").arg(file));
        throw EOleException(
            QStringLiteral("No se puede crear el archivo de base de datos \"%1\": %2").arg(file, f.errorString()));
    }
    // The file now exists and belongs to this call, so SQLite only has to open it; without
    // SQLITE_OPEN_CREATE it would not make one itself.
    f.close();
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(file);
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Opening alone leaves the file at zero bytes. Setting a value in the header makes SQLite
    // write a real database.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
    // The message belongs to the handle, so it is copied before the close. SQLite can return a
    // handle even when opening fails, so the close does not depend on rc.
    const QString err = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(file); // the empty file this call made
        throw EOleException(QStringLiteral("No se puede crear el archivo de base de datos \"%1\": %2").arg(file, err));
    }
}

// A connection dropped without Close loses its work. The statement goes first, because
// sqlite3_close refuses a connection with unfinalized statements.
TJetConnection::~TJetConnection() {
    if (m_insert) sqlite3_finalize(m_insert);
    if (m_db) {
        if (m_inTransaction) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
}

// The engine's message describes the latest call on the connection, so Fail has to come before any
// other call that could replace it.
void TJetConnection::Fail(const QString& what) const {
    throw EOleException(what + (m_db ? QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)) : QString()));
}

void TJetConnection::Open(const QString& connectionString) {
    const QString file = JetDataSource(connectionString);
    if (!QFile::exists(file))
        throw EOleException(QStringLiteral("No se encuentra el archivo de base de datos \"%1\".").arg(file));
    const QByteArray path = QFile::encodeName(file);
    // On failure m_db may still hold a handle: Fail takes the message from it and the destructor
    // closes it.
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("No se puede abrir \"%1\"").arg(file));
    // One transaction covers the tables and rows up to Close, which also spares a separate commit
    // for each row.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(QStringLiteral("BEGIN"));
    m_inTransaction = true;
}

void TJetConnection::Execute(const QString& sql) {
    if (!m_db) throw EOleException(QStringLiteral("La conexión no está abierta."));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // Prepares the first statement only and points tail at what follows it. Blank text gives no
    // statement, hence the test of st.
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK || !st)
        Fail(QStringLiteral("Error de sintaxis en la instrucción"));
    while (tail && *tail && (*tail == ' ' || *tail == '\n' || *tail == '\r' || *tail == '\t')) ++tail;
    // Checked before the step, so nothing has run when a second statement is refused: after
    // "DELETE FROM a; DELETE FROM b" tail reaches the second DELETE.
    if (tail && *tail) {
        sqlite3_finalize(st);
        throw EOleException(QStringLiteral("Se encontraron caracteres después del final de la instrucción SQL."));
    }
    // A single step completes a statement without results; a query stops at its first row, which
    // counts as success and is discarded.
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(QStringLiteral("Error al ejecutar la instrucción"));
}

void TJetConnection::OpenTable(const QString& sql) {
    // The name is limited to letters, digits and underscores because it goes into the SQL text
    // below, where a table name cannot be a bound parameter.
    static const QRegularExpression re(QStringLiteral("^ SELECT \\* FROM ([A-Za-z_][A-Za-z0-9_]*)$"));
    const auto m = re.match(sql);
    if (!m_db || !m.hasMatch())
        throw EOleException(
            QStringLiteral("El motor de base de datos no encuentra el objeto de la consulta: %1").arg(sql));
    const QString table = m.captured(1);
    sqlite3_stmt* info = nullptr;
    const QByteArray pragma = QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8();
    if (sqlite3_prepare_v2(m_db, pragma.constData(), -1, &info, nullptr) != SQLITE_OK) Fail(table);
    m_columns.clear();
    // In the result of table_info, column 1 is the name and column 2 the declared type.
    while (sqlite3_step(info) == SQLITE_ROW)
        m_columns.push_back({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1))),
                             QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 2)))});
    sqlite3_finalize(info);
    // SQLite reports an unknown table as an empty result, not as an error.
    if (m_columns.empty())
        throw EOleException(QStringLiteral("El motor de base de datos no encuentra la tabla '%1'.").arg(table));
    QStringList names, marks;
    for (const auto& c : m_columns) {
        names << QLatin1Char('"') + c.Name + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    // For table T with columns A and B this gives INSERT INTO "T" ("A","B") VALUES (?,?), so
    // parameter order equals column order.
    const QByteArray insert = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                  .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                  .toUtf8();
    if (m_insert) sqlite3_finalize(m_insert);
    m_insert = nullptr;
    if (sqlite3_prepare_v2(m_db, insert.constData(), -1, &m_insert, nullptr) != SQLITE_OK) Fail(table);
}

// Starts from Nulls, so columns the caller never sets are stored as NULL. A row begun earlier and
// not posted is discarded.
void TJetConnection::Append() {
    if (!m_insert) throw EOleException(QStringLiteral("La consulta no está abierta."));
    m_row.assign(m_columns.size(), Variant::Null());
    m_editing = true;
}

void TJetConnection::SetValue(int column, const Variant& value) {
    // Columns count from 0, and the row must have been started by Append. The value waits in m_row
    // until Post.
    if (!m_editing || column < 0 || column >= int(m_row.size()))
        throw EOleException(QStringLiteral("Columna fuera del intervalo: %1").arg(column));
    m_row[size_t(column)] = value;
}

void TJetConnection::Post() {
    if (!m_editing) return;
    // Cleared before the insert, so a second Post does nothing, even after a failure.
    m_editing = false;
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    for (size_t i = 0; i < m_row.size(); ++i) {
        const Variant& v = m_row[i];
        // SQLite numbers parameters from 1.
        const int at = int(i) + 1;
        const TVarType t = v.VarType() & varTypeMask;
        if (v.IsClear()) {
            sqlite3_bind_null(m_insert, at);
        } else if (v.IsBytes()) {
            const QByteArray b = v.toBytes();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; the local array is gone before the
            // step below reads them. The text bindings need it for the same reason.
            sqlite3_bind_blob(m_insert, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else if (t == varDate) {
            const QByteArray s = DateText(v.toDateTime()).toUtf8();
            sqlite3_bind_text(m_insert, at, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        } else if (t == varBoolean) {
            sqlite3_bind_int(m_insert, at, v.toBool() ? 1 : 0);
        } else if (v.IsOrdinal()) {
            sqlite3_bind_int64(m_insert, at, v.toInt64());
        } else if (v.IsNumeric()) {
            sqlite3_bind_double(m_insert, at, v.toDouble());
        } else {
            const QByteArray s = v.toString().toUtf8();
            sqlite3_bind_text(m_insert, at, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        }
    }
    if (sqlite3_step(m_insert) != SQLITE_DONE) Fail(QStringLiteral("No se puede agregar el registro"));
}

// A row not yet posted is dropped. Calling it again is harmless, as m_db is null by then.
void TJetConnection::Close() {
    if (m_insert) sqlite3_finalize(m_insert);
    m_insert = nullptr;
    m_editing = false;
    if (!m_db) return;
    // If the commit fails, m_db and m_inTransaction stay set, so the destructor still rolls back
    // and closes the file.
    if (m_inTransaction && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("No se pueden guardar los registros"));
    m_inTransaction = false;
    sqlite3_close(m_db);
    m_db = nullptr;
}
