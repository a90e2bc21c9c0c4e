/*
 * Runs SQL on either SQLite or PostgreSQL, with connections and transaction state kept per thread.
 * Named parameters are turned into positional ones, values are bound, and a cursor feeds the rows
 * into a ResultSet or a row sink. Calls whose context is marked as a client's take a stricter
 * path: on SQLite a second connection with an authorizer, temporary views and triggers, on
 * PostgreSQL row policies and transaction-local settings. Begin, ExecuteInSavepoint and Commit or
 * Rollback have to run on one thread. EndRequest then clears what a request left open, and
 * EndThread drops the thread's connections.
 */
#include "erp/app-server/Database.h"

#include "erp/app-server/StatementGuard.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace kg::appserver {

using Clock = std::chrono::steady_clock;

const QString kCancelledMessage = QStringLiteral("La consulta fue cancelada porque el cliente cerró la conexión");
const QString kDiskFullMessage =
    QStringLiteral("El disco del servidor de base de datos está lleno: la operación no se guardó");

// Whole seconds are shown without decimals and others with one, using a decimal comma: 30000 gives
// "30" and 1500 gives "1,5".
QString TimeoutMessage(int ms) {
    const QString s = ms % 1000 == 0 ? QString::number(ms / 1000)
                                     : QString::number(ms / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    return QStringLiteral("La consulta excedió el tiempo máximo de %1 s y fue cancelada").arg(s);
}

namespace {
// The cancel test of the innermost CancelScope on this thread. clientSelect and clientExecute fall
// back on it when their context carries no test of its own.
thread_local std::function<bool()> tlsCancel;
}

// Saves the test that was in force and installs the new one, so scopes can nest. They have to end
// on the thread that created them and in reverse order, or the destructor puts back the wrong
// test.
CancelScope::CancelScope(std::function<bool()> gone) : m_previous(tlsCancel) { tlsCancel = std::move(gone); }
CancelScope::~CancelScope() { tlsCancel = m_previous; }
std::function<bool()> CancelScope::Current() { return tlsCancel; }

DbConfig DbConfig::Parse(const QString& setting) {
    DbConfig c;
    const QString s = setting.trimmed();
    if (s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        const QUrl url(s, QUrl::StrictMode);
        // The path still has its leading slash, so fewer than two characters means that no
        // database name was given. For "/erp" the size is 4 and mid(1) below yields "erp".
        if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2)
            throw EDatabaseError(QStringLiteral("Dirección de base de datos no válida: %1")
                                     .arg(url.toDisplayString(QUrl::RemovePassword)));
        c.backend = Backend::PostgreSQL;
        c.host = url.host();
        c.port = url.port(5432);
        c.user = url.userName();
        c.password = url.password();
        c.database = url.path().mid(1);
        c.schema = QUrlQuery(url).queryItemValue(QStringLiteral("schema"));
        // The schema name is later pasted into SQL text by open(), where an identifier can't be
        // bound as a parameter, so only letters, digits and underscores pass.
        static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!c.schema.isEmpty() && !ident.match(c.schema).hasMatch())
            throw EDatabaseError(QStringLiteral("Nombre de esquema no válido: %1").arg(c.schema));
        return c;
    }
    c.backend = Backend::SQLite;
    // The prefix "sqlite:" is 7 characters long, so "sqlite:data.db" leaves "data.db". An empty
    // rest is refused on the next line.
    c.file = s.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? s.mid(7) : s;
    if (c.file.isEmpty()) throw EDatabaseError(QStringLiteral("Falta el archivo de la base de datos"));
    return c;
}

// Leaves the password out, because open() puts this text into its error messages.
QString DbConfig::Describe() const {
    if (backend == Backend::SQLite) return QStringLiteral("SQLite %1").arg(file);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4%5")
        .arg(user, host)
        .arg(port)
        .arg(database, schema.isEmpty() ? QString() : QStringLiteral(" (esquema %1)").arg(schema));
}

// Copies the statement while replacing each :name with "?". The occurrences list has one entry per
// "?", in order, for binding; distinctNames keeps the first spelling of each name without regard
// to case. For "SELECT 'a:b', :Id, :ID" the SQL becomes "SELECT 'a:b', ?, ?", occurrences holds Id
// and ID, and distinctNames holds just Id.
ParsedStatement ParseStatement(const QString& st) {
    ParsedStatement p;
    p.sql.reserve(st.size());
    const int n = st.size();
    // A name can't begin with a digit, so the ":30" of an unquoted 12:30 is left as it stands.
    auto identStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto identChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int i = 0; i < n;) {
        const QChar c = st[i];
        // Quoted text is copied whole so that a colon inside it is not read as a parameter.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) { // literal or quoted name
            int j = i + 1;
            while (j < n) {
                if (st[j] == c) {
                    // A doubled quote stands for one quote inside the text, so the scan goes on:
                    // 'it''s :x' is a single literal with no parameter.
                    if (j + 1 < n && st[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Moves past the closing quote, or stops at the end of the statement when the quote
            // was never closed.
            j = std::min(j + 1, n);
            p.sql += QStringView(st).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && st[i + 1] == QLatin1Char('-')) {
            int j = st.indexOf(QLatin1Char('\n'), i);
            // A line comment on the last line has no newline, so it runs to the end of the text.
            // Otherwise the newline stays out of this piece and is copied by the last branch.
            if (j < 0) j = n;
            p.sql += QStringView(st).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && st[i + 1] == QLatin1Char('*')) {
            int j = st.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment takes the rest of the statement.
            j = j < 0 ? n : j + 2;
            p.sql += QStringView(st).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && identStart(st[i + 1]) &&
                   (i == 0 || st[i - 1] != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && identChar(st[j])) ++j;
            const QString name = st.mid(i + 1, j - i - 1);
            // Repeats are kept here, since each "?" needs its own bound value.
            p.occurrences << name;
            bool seen = false;
            for (const QString& d : std::as_const(p.distinctNames))
                if (d.compare(name, Qt::CaseInsensitive) == 0) {
                    seen = true;
                    break;
                }
            if (!seen) p.distinctNames << name;
            p.sql += QLatin1Char('?');
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && st[i + 1] == QLatin1Char(':')) {
            p.sql += QLatin1String("::"); // PostgreSQL cast
            // Both colons are consumed at once. Were only the first one taken, the second in
            // "x::text" would stand right before a letter and could be mistaken for the start of a
            // parameter.
            i += 2;
        } else {
            p.sql += c;
            ++i;
        }
    }
    return p;
}

// Compares without regard to case and returns the first match, so with two columns of the same
// name the later one can't be reached by name. Returns -1 when there is none.
int ResultSet::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Writes the milliseconds only when they are not zero: "2024-03-05 14:30:00" but "2024-03-05
// 14:30:00.250". TextToDateTime reads both forms back.
QString DateTimeToText(TDateTime v) {
    int y, mo, d, h, mi, se, ms;
    DecodeDate(v, y, mo, d);
    DecodeTime(v, h, mi, se, ms);
    char buf[32];
    const int n = ms ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, se, ms)
                     : std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
    return QString::fromLatin1(buf, n);
}

namespace {
// "yyyy-MM-dd[ T]HH:mm[:ss[.zzz]]" read by hand: no time-zone look-ups per value.
// `at(i)` is the i-th character (blanks around already left out), n the count.
template <typename At>
bool parseDateTime(At at, int n, TDateTime& out) {
    auto digit = [&](int i) { return at(i) >= '0' && at(i) <= '9'; };
    // Reads exactly len digits from pos. The length is tested before a character is touched, so
    // the callers below can ask for positions past the end and just get false.
    auto num = [&](int pos, int len, int& v) {
        if (pos + len > n) return false;
        v = 0;
        for (int i = pos; i < pos + len; ++i) {
            if (!digit(i)) return false;
            v = v * 10 + (at(i) - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    // The order of the tests matters: the separators at 4 and 7 are read only after n is known to
    // be at least 10.
    if (!num(0, 4, y) || n < 10 || at(4) != '-' || !num(5, 2, mo) || at(7) != '-' || !num(8, 2, d)) return false;
    // With exactly 10 characters there is just a date, and the time stays at midnight.
    if (n > 10) {
        if ((at(10) != ' ' && at(10) != 'T') || !num(11, 2, h) || n < 16 || at(13) != ':' || !num(14, 2, mi))
            return false;
        // Sixteen characters end at the minutes. Anything longer has to go on with a colon and two
        // digits of seconds, so "14:30:5" fails.
        if (n > 16 && (at(16) != ':' || !num(17, 2, se))) return false;
        if (n > 19 && at(19) == '.') {
            int digits = 0, frac = 0;
            // All fraction digits are passed over but just the first three count, so further ones
            // are cut off without rounding: ".123456" gives 123 ms.
            for (int i = 20; i < n && digit(i); ++i, ++digits)
                if (digits < 3) frac = frac * 10 + (at(i) - '0');
            // Pads a short fraction to milliseconds: ".5" gives frac = 5 with one digit,
            // multiplied by 10 twice to reach 500.
            for (int k = std::min(digits, 3); k < 3; ++k) frac *= 10;
            ms = frac;
        }
    }
    TDateTime date = 0, time = 0;
    // Digits in the right places can still name no real date or time, such as month 13. In that
    // case false is returned and out keeps its old value.
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, ms, time)) return false;
    // Before 1899-12-30 the day is negative and the time of day still counts forward.
    out = date >= 0 ? date + time : date - time;
    return true;
}
} // namespace

// Indexes run over the trimmed copy, as parseDateTime expects the year at position 0.
bool TextToDateTime(const QString& text, TDateTime& out) {
    const QString s = text.trimmed();
    // Characters past Latin-1 are never part of a date: read as a character that is not.
    return parseDateTime([&](int i) { return s[i].unicode() < 0x80 ? char(s[i].unicode()) : '\x7f'; }, int(s.size()),
                         out);
}

// Reads straight from a driver's buffer without building a QString. The size rules and no
// terminating zero is needed; an empty or blank text ends with size 0 and is refused by
// parseDateTime.
bool TextToDateTime(const char* s, int size, TDateTime& out) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (size > 0 && blank(*s)) ++s, --size;
    while (size > 0 && blank(s[size - 1])) --size;
    return parseDateTime([s](int i) { return s[i]; }, size, out);
}

// Turns a program value into what either driver can bind. A clear value becomes an invalid
// QVariant, which is bound as SQL NULL.
QVariant Database::ToDb(const Variant& v) const {
    if (v.IsClear()) return QVariant();
    if (v.IsBytes()) return QVariant(v.toBytes());
    switch (v.VarType() & varTypeMask) {
    // Booleans are stored as the numbers 1 and 0, so one form of column serves both backends.
    case varBoolean: return QVariant(v.toBool() ? 1 : 0);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: return QVariant(v.toInt());
    // An unsigned 32-bit value goes through 64 bits, since 4000000000 doesn't fit an int.
    case varLongWord:
    case varInt64:
    case varUInt64: return QVariant(qlonglong(v.toInt64()));
    case varSingle:
    case varDouble:
    case varCurrency: return QVariant(v.toDouble());
    // Date-times travel as ISO text: SQLite keeps that text, PostgreSQL reads it as a timestamp.
    case varDate: return QVariant(DateTimeToText(v.toDateTime()));
    default: return QVariant(v.toString());
    }
}

// The reverse of ToDb, led by the column's SQL type rather than by the type the driver delivered.
// Numeric columns come out as doubles, and types without a case of their own come out as text.
Variant Database::FromDb(const QVariant& v, SqlType type) const {
    if (v.isNull() || !v.isValid()) return Variant::Null();
    bool ok = true;
    switch (type) {
    case SqlType::SmallInt: return Variant(std::int16_t(v.toInt(&ok)));
    case SqlType::Integer: return Variant(v.toInt(&ok));
    case SqlType::BigInt: return Variant(std::int64_t(v.toLongLong(&ok)));
    case SqlType::Float:
    case SqlType::Numeric: return Variant(v.toDouble(&ok));
    case SqlType::DateTime: {
        // What arrives here depends on the driver: a real date-time, a plain date, or the ISO text
        // that ToDb wrote. Each form has its own way out.
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime(); // wall-clock fields, no zone conversion
            // The day number plus the fraction of the day: 06:00 is 21600000 ms, and divided by
            // 86400000 that adds 0.25.
            return Variant::FromDateTime(QDateToDateTime(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
        }
        if (v.metaType().id() == QMetaType::QDate) return Variant::FromDateTime(QDateToDateTime(v.toDate()));
        TDateTime d = 0;
        // Text that is no readable date-time gives Null instead of an error, so one bad value
        // doesn't stop the whole read.
        if (TextToDateTime(v.toString(), d)) return Variant::FromDateTime(d);
        return Variant::Null();
    }
    case SqlType::Blob: return Variant::FromBytes(v.toByteArray());
    default: return Variant(v.toString());
    }
}

// ---------------------------------------------------------------- per-thread state

namespace {

// What the SQLite authorizer, progress handler and company function of a client
// connection know about the statement being run.
struct SqliteGuard {
    // While this is false the authorizer and the progress handler let everything pass. That is
    // what allows open() to create its views and triggers, and Begin and ExecRaw to run BEGIN and
    // SAVEPOINT on the same connection that refuses them to a client statement.
    bool active = false; // a client statement is being prepared or run
    // Makes sqliteCompany accept every row that has a company. SqliteStatement clears it for each
    // client statement.
    bool allCompanies = false;
    QSet<int> companies;
    StatementKind kind = StatementKind::Read;
    QString target; // the table a write statement writes
    // Past the deadline the statement is interrupted; nextPoll is the earliest moment at which
    // cancelled is asked again.
    Clock::time_point deadline, nextPoll;
    std::function<bool()> cancelled;
    // An interrupted statement gives the same SQLite error whatever the reason, so these flags
    // tell SqliteStatement::raise which message fits.
    bool timedOut = false, gone = false;
    QString denied; // what the authorizer refused
};

// The views and triggers a client connection gets (a WITH query of the client names
// its reads too, and is checked like the statement).
bool ownObject(const char* name) {
    // The prefixes are the trigger names that companyObjects gives. Its views carry the name of
    // their company table, which is why the table look-up recognises them.
    const QString n = QString::fromUtf8(name);
    if (n.startsWith(QLatin1String("kg_alta_")) || n.startsWith(QLatin1String("kg_cambio_")) ||
        n.startsWith(QLatin1String("kg_baja_")))
        return true;
    const TableDef* t = FindTable(n);
    return t && t->byCompany();
}

// SQLite calls this while it prepares a statement, once for each thing the statement would touch.
// The meaning of a and b depends on the action: table and column for reads and updates, the
// function name in b for functions. The last argument names the view or trigger from which the
// access comes, or is null for the statement's own text.
int sqliteAuthorize(void* p, int action, const char* a, const char* b, const char* dbName, const char* inner) {
    auto* g = static_cast<SqliteGuard*>(p);
    if (!g->active) return SQLITE_OK;
    const QString x = QString::fromUtf8(a ? a : ""), y = QString::fromUtf8(b ? b : "");
    auto deny = [&](const QString& what) {
        // The first refusal is kept, as it is the one SqliteStatement::raise reports.
        if (g->denied.isEmpty()) g->denied = what;
        return SQLITE_DENY;
    };
    // Tells a real table from the temporary view of the same name. A client's read of a company
    // table X arrives first with the temp schema and passes; the view's own read of main.X then
    // arrives with X as the inner name and passes through ownObject. A direct read of main.X has
    // neither and is refused below.
    const bool inMain = dbName && qstrcmp(dbName, "main") == 0;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ: {
        if (FindSecretColumn(x, y)) return SQLITE_IGNORE; // read as NULL, in every expression
        if (!dbName) return SQLITE_OK;                    // the rows of a WITH query of the statement
        if (inner && ownObject(inner)) return SQLITE_OK;  // the session's own views and triggers
        const TableDef* t = FindTable(x);
        if (!t) return deny(QStringLiteral("tabla %1").arg(x));
        // A company table is read through the session's view; the written table itself
        // is read in place by its UPDATE or DELETE, whose triggers skip other companies.
        if (t->byCompany() && inMain &&
            !(g->kind == StatementKind::Write && t->name.compare(g->target, Qt::CaseInsensitive) == 0))
            return deny(QStringLiteral("tabla %1").arg(x));
        return SQLITE_OK;
    }
    case SQLITE_FUNCTION:
        // Functions are allowed by list, so one that IsClientFunction doesn't know is refused,
        // even a built-in one.
        return IsClientFunction(y, Backend::SQLite) ? SQLITE_OK : deny(QStringLiteral("función %1").arg(y));
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
        const TableDef* t = FindTable(x);
        // A write passes only in a write statement, on a table of main, and on the very table that
        // was found to be its target.
        if (g->kind != StatementKind::Write || !t || !inMain || t->name.compare(g->target, Qt::CaseInsensitive) != 0)
            return deny(QStringLiteral("modificación de %1").arg(x));
        // A secret column reads as NULL without an error, but writing one is refused aloud.
        if (action == SQLITE_UPDATE && FindSecretColumn(x, y)) return deny(QStringLiteral("columna %1").arg(y));
        return SQLITE_OK;
    }
    // A client statement can't end or nest the transaction around it, which Begin, Commit and
    // ExecuteInSavepoint control.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: return deny(QStringLiteral("control de transacciones"));
    case SQLITE_PRAGMA: return deny(QStringLiteral("PRAGMA %1").arg(x));
    case SQLITE_ATTACH: return deny(QStringLiteral("ATTACH"));
    case SQLITE_DETACH: return deny(QStringLiteral("DETACH"));
    // Every action not named above ends here, CREATE, DROP and ALTER among them, so an action code
    // unknown to this switch is refused too.
    default: return deny(QStringLiteral("definición de datos"));
    }
}

// SQLite calls this at intervals while a statement runs, and a result other than 0 interrupts it.
// The deadline is tested on every call because it costs just a clock reading.
int sqliteProgress(void* p) {
    auto* g = static_cast<SqliteGuard*>(p);
    if (!g->active) return 0;
    const Clock::time_point now = Clock::now();
    if (now >= g->deadline) {
        g->timedOut = true;
        return 1;
    }
    if (g->cancelled && now >= g->nextPoll) {
        // The cancel test may be costly, so it is asked at most once every 50 ms.
        g->nextPoll = now + std::chrono::milliseconds(50);
        if (g->cancelled()) {
            g->gone = true;
            return 1;
        }
    }
    return 0;
}

// kg_empresa(COD_EMPR): the row belongs to one of the session's companies.
void sqliteCompany(sqlite3_context* c, int, sqlite3_value** v) {
    auto* g = static_cast<SqliteGuard*>(sqlite3_user_data(c));
    // A row without a company belongs to no session, and this test comes first so that it holds
    // even when allCompanies is set.
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_int(c, 0);
        return;
    }
    sqlite3_result_int(c, g->allCompanies || g->companies.contains(sqlite3_value_int(v[0])) ? 1 : 0);
}

// A writer finding the file locked retries after a short pause instead of
// SQLite's own schedule (1, 2, 5, 10 ms and on): a write here holds the lock
// for well under a millisecond, so those sleeps left the lock free most of
// the time while every other writer of the file, in this process or another,
// slept. The pauses grow from 20 µs to 1 ms; the time-out is the same.
int sqliteBusy(void* timeoutMs, int count) {
    // SQLite passes just the number of retries, so the start of the wait is remembered here, per
    // thread because a connection is used by one thread.
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    // A count of 0 marks the first call for a new lock, which restarts the clock.
    if (count == 0) since = now;
    // The time-out travels as the pointer's own value, not as an address to read from. Returning 0
    // gives up, and the statement then fails as busy.
    if (now - since >= std::chrono::milliseconds(reinterpret_cast<std::intptr_t>(timeoutMs))) return 0;
    // The pause doubles with each try: 20, 40, 80, 160, 320 and 640 µs. From the seventh on 20 <<
    // 6 would be 1280, which is cut to 1000. Limiting the shift also keeps a high count from
    // overflowing.
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(1000, 20 << std::min(count, 6))));
    return 1;
}

// Qt hands out the raw connection in a QVariant whose content is the pointer, so constData()
// points to a pointer and has to be read through once. The type name is tested first because the
// cast itself checks nothing.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QStringLiteral("Controlador SQLite sin acceso a la conexión"));
    return *static_cast<sqlite3* const*>(v.constData());
}

// Works as sqliteHandle does. Both spellings name the same libpq type, and either may be the one
// registered with the driver.
PGconn* pgHandle(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        throw EDatabaseError(QStringLiteral("Controlador PostgreSQL sin acceso a la conexión"));
    return *static_cast<PGconn* const*>(v.constData());
}

// Class 08 holds the connection errors; the three 57P codes are a shutdown by the administrator, a
// server crash, and a server that is not accepting connections yet.
bool isConnectionLost(const QString& sqlState) {
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01") ||
           sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

// A connection dropped by the server (restart, administrator) is found here.
KG_DECLARE_EXCEPTION(EConnectionLost, EDatabaseError)

} // namespace

struct Database::ThreadState {
    QString internalName, clientName;
    // SQLite keeps the bare pointer to this object for its callbacks, so the connection has to be
    // removed before the state is deleted. EndThread and the destructor of Database both keep to
    // that order.
    std::unique_ptr<SqliteGuard> guard; // the SQLite client connection's
    int pageLimit[2] = {0, 0};          // applied to the internal and the client connection
    // txClient tells which SQLite connection holds the open transaction, so that ExecRaw, Commit
    // and Rollback reach the right one.
    bool inTx = false, txClient = false;
    // The caller's context from Begin, with its time-out filled in. ExecuteInSavepoint runs each
    // client row under it.
    CallContext txContext;
};

// Cancels PostgreSQL statements whose caller has gone.
struct Database::Watcher {
    // Lives inside a PgFrame; the list below holds a pointer to it and owns nothing. The fired
    // mark limits each call to one cancel request and later tells a cancel from a time-out.
    struct Call {
        std::function<bool()> cancelled;
        PGcancel* cancel = nullptr;
        bool fired = false;
    };
    std::mutex m;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    std::list<Call*> calls;

    // The thread is started by the first call that can be cancelled, so a server on SQLite never
    // runs one.
    void add(Call* c) {
        std::lock_guard<std::mutex> lock(m);
        if (!thread.joinable()) thread = std::thread([this] { loop(); });
        calls.push_back(c);
    }
    // The loop holds the same mutex while it uses the calls, so once this returns it no longer
    // touches this one. PgFrame relies on that to free the cancel object straight afterwards.
    void remove(Call* c) {
        std::lock_guard<std::mutex> lock(m);
        calls.remove(c);
    }
    void loop() {
        std::unique_lock<std::mutex> lock(m);
        while (!stop) {
            // The wait gives the mutex up, which is when add and remove get their turn. It ends
            // after 100 ms or as soon as the destructor signals.
            cv.wait_for(lock, std::chrono::milliseconds(100));
            for (Call* c : calls) {
                // The test runs on this thread with the mutex held. It therefore has to work from
                // a thread other than the caller's, and it must not start or end a client
                // statement itself, as add and remove would wait for this same mutex.
                if (c->fired || !c->cancelled || !c->cancelled()) continue;
                c->fired = true;
                char buf[256];
                // PQcancel sends its request over a connection of its own, so it can be used while
                // the statement's thread is blocked on the original one.
                PQcancel(c->cancel, buf, sizeof buf);
            }
        }
    }
    ~Watcher() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        // The signal cuts the loop's wait short. The join has to come after the mutex is released,
        // since the loop needs it to see the stop mark.
        cv.notify_all();
        if (thread.joinable()) thread.join();
    }
};

// Qt keeps connection names in one list for the whole process, so the random prefix keeps two
// Database objects from sharing a connection by accident.
Database::Database(DbConfig config)
    : m_config(std::move(config)),
      m_prefix(QStringLiteral("kgapp_") + QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('_')),
      m_watcher(std::make_unique<Watcher>()) {}

// The watcher's thread is stopped first. The connections go next and the thread states last,
// because an SQLite connection still points to the guard inside its state. No other thread may be
// using the object by now.
Database::~Database() {
    m_watcher.reset();
    QMutexLocker lock(&m_mutex);
    for (const QString& name : std::as_const(m_connections)) QSqlDatabase::removeDatabase(name);
    qDeleteAll(m_threads);
}

namespace {
// A number per thread, never reused, so a connection always belongs to its thread.
quint64 threadNumber() {
    static std::atomic<quint64> counter{0};
    thread_local const quint64 threadNo = ++counter;
    return threadNo;
}
} // namespace

// Finds the calling thread's state, or creates it with the names of its two connections; nothing
// is opened here. The map holds pointers, so the returned reference stays valid after the mutex is
// released and while other threads add their own entries.
Database::ThreadState& Database::state() {
    const quint64 threadNo = threadNumber();
    QMutexLocker lock(&m_mutex);
    // A missing key is inserted as a null pointer, which the next line takes as the sign of a new
    // thread.
    ThreadState*& st = m_threads[threadNo];
    if (!st) {
        st = new ThreadState;
        st->internalName = m_prefix + QString::number(threadNo);
        st->clientName = m_prefix + QStringLiteral("c") + QString::number(threadNo);
    }
    return *st;
}

// ---------------------------------------------------------------- connections

namespace {

void execOrThrow(QSqlQuery& q, const QString& sql) {
    if (!q.exec(sql)) throw EDatabaseError(q.lastError().text());
}

// The first column of every row of `sql`, as read from the catalogue.
QStringList namesOf(QSqlQuery& q, const QString& sql) {
    execOrThrow(q, sql);
    QStringList names;
    while (q.next()) names << q.value(0).toString();
    // Ends the query so that the same object can run the next statement and no read stays open on
    // the catalogue.
    q.finish();
    return names;
}

// The session's view of each company table, and the triggers that keep its writes
// to the session's companies.
QStringList companyObjects(const QStringList& existing) {
    const QString refused = QStringLiteral("La empresa de la fila no está asignada a la sesión");
    QStringList out;
    for (const TableDef& t : Tables()) {
        // A trigger or view can't be used without its table, so a table that the file doesn't have
        // yet is passed over.
        if (!t.byCompany() || !existing.contains(t.name.toLower())) continue;
        const QString n = t.name;
        // The three triggers differ on purpose. An insert for a foreign company fails with the
        // message. An update skips rows of other companies silently but fails when it would move
        // an own row to a foreign company. A delete just skips. With company 1 in the session, an
        // update that hits rows of companies 1 and 2 changes those of company 1. Unqualified names
        // find the temporary view before the table, so the triggers name main explicitly.
        out << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS kg_alta_%1 BEFORE INSERT ON main.%1 FOR EACH ROW "
                              "WHEN NOT kg_empresa(NEW.COD_EMPR) BEGIN SELECT RAISE(ABORT, '%2'); END")
                   .arg(n, refused)
            << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS kg_cambio_%1 BEFORE UPDATE ON main.%1 FOR EACH ROW "
                              "BEGIN SELECT RAISE(IGNORE) WHERE NOT kg_empresa(OLD.COD_EMPR); "
                              "SELECT RAISE(ABORT, '%2') WHERE NOT kg_empresa(NEW.COD_EMPR); END")
                   .arg(n, refused)
            << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS kg_baja_%1 BEFORE DELETE ON main.%1 FOR EACH ROW "
                              "WHEN NOT kg_empresa(OLD.COD_EMPR) BEGIN SELECT RAISE(IGNORE); END")
                   .arg(n)
            << QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS %1 AS SELECT * FROM main.%1 WHERE kg_empresa(COD_EMPR)")
                   .arg(n);
    }
    return out;
}

} // namespace

QSqlDatabase Database::open(const QString& name, bool client) {
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        // The false keeps Qt from opening the connection by itself, which would skip the set-up
        // below.
        db = QSqlDatabase::database(name, false);
        if (db.isOpen()) return db;
    } else {
        db = QSqlDatabase::addDatabase(
            m_config.backend == Backend::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (m_config.backend == Backend::SQLite) {
            db.setDatabaseName(m_config.file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_config.busyTimeoutMs));
        } else {
            db.setHostName(m_config.host);
            db.setPort(m_config.port);
            db.setUserName(m_config.user);
            db.setPassword(m_config.password);
            db.setDatabaseName(m_config.database);
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        }
        QMutexLocker lock(&m_mutex);
        // The destructor removes the connections it finds in this list. The test for the name
        // keeps a repeated open from adding it twice.
        if (!m_connections.contains(name)) m_connections << name;
    }
    if (!db.open())
        throw EDatabaseError(QStringLiteral("No se pudo abrir la base de datos (%1): %2")
                                 .arg(m_config.Describe(), db.lastError().text()));
    QSqlQuery q(db);
    if (m_config.backend == Backend::SQLite) {
        // An acknowledged write survives a power loss in WAL mode only with FULL.
        sqlite3_busy_handler(sqliteHandle(db), &sqliteBusy,
                             reinterpret_cast<void*>(std::intptr_t(std::max(0, m_config.busyTimeoutMs))));
        // The busy handler is already in place here, since changing the journal mode may itself
        // have to wait for another user of the file. It replaces the waiting that Qt set up from
        // the connect option.
        execOrThrow(q, QStringLiteral("PRAGMA journal_mode=WAL"));
        execOrThrow(q, QStringLiteral("PRAGMA synchronous=FULL"));
        if (client) {
            // The guard is new for each opened client connection. Its pointer goes to kg_empresa,
            // the authorizer and the progress handler alike, so all three see the same running
            // statement.
            ThreadState& st = state();
            st.guard = std::make_unique<SqliteGuard>();
            SqliteGuard* g = st.guard.get();
            sqlite3* h = sqliteHandle(db);
            // Has to come before the views and triggers are created, because changing temp_store
            // drops the temporary objects that already exist.
            execOrThrow(q, QStringLiteral("PRAGMA temp_store=MEMORY"));
            sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
            sqlite3_limit(h, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024); // no value a client builds is larger
            sqlite3_limit(h, SQLITE_LIMIT_SQL_LENGTH, 1024 * 1024);
            // With a limit of 0 no further database file can be attached to this connection, in
            // addition to the authorizer's refusal of ATTACH.
            sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, 0);
            // The guard is passed as user data, which sqliteCompany gets back on each call.
            // SQLITE_INNOCUOUS lets the function run from views and triggers whatever the
            // trusted_schema setting is.
            if (sqlite3_create_function_v2(h, "kg_empresa", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, g, &sqliteCompany,
                                           nullptr, nullptr, nullptr) != SQLITE_OK)
                throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(h)));
            // Only the tables present at this moment get their view and triggers, so the schema
            // has to be laid out before a client connection is opened.
            const QStringList existing =
                namesOf(q, QStringLiteral("SELECT lower(name) FROM main.sqlite_master WHERE type = 'table'"));
            for (const QString& st2 : companyObjects(existing)) execOrThrow(q, st2);
            sqlite3_set_authorizer(h, &sqliteAuthorize, g);
            // The handler is called about every 1000 steps of SQLite's virtual machine, which sets
            // how finely the deadline is observed.
            sqlite3_progress_handler(h, 1000, &sqliteProgress, g);
        }
    } else {
        // Keeps the notices of statements such as CREATE ... IF NOT EXISTS and DROP ... IF EXISTS
        // out of the output.
        execOrThrow(q, QStringLiteral("SET client_min_messages TO WARNING"));
        if (!m_config.schema.isEmpty()) {
            // The name was checked to be a plain identifier when the URL was read.
            execOrThrow(q,
                        QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = lower('%1')").arg(m_config.schema));
            // The schema is created only when the catalogue doesn't list it, so a role without the
            // right to create schemas can still connect to one that is there. The comparison uses
            // lower case because PostgreSQL folds unquoted names that way.
            if (!q.next()) {
                q.finish();
                execOrThrow(q, QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(m_config.schema));
            }
            q.finish();
            // From here on the unqualified table names of all statements resolve in this schema,
            // for as long as the session lasts.
            execOrThrow(q, QStringLiteral("SET search_path TO %1").arg(m_config.schema));
        }
        // The server's own statements see every company; a client's call narrows it
        // for its transaction (SET LOCAL).
        execOrThrow(q, QStringLiteral("SELECT set_config('kg.companies', '*', false)"));
    }
    return db;
}

void Database::ensureAlive(QSqlDatabase& db) {
    // Inside a transaction the connection must not be replaced: the new one would know nothing of
    // the earlier statements, and the rest would run as if nothing had been lost. The failure is
    // left to show itself in the next statement.
    if (m_config.backend != Backend::PostgreSQL || state().inTx) return;
    // A server that went away (restart, administrator) left the socket readable; the
    // connection is opened again before anything is sent on it.
    PGconn* c = pgHandle(db);
    // Reads what already waits on the socket without blocking. When the server has closed its end,
    // libpq notices it here and the status on the next line changes.
    PQconsumeInput(c);
    if (PQstatus(c) == CONNECTION_OK) return;
    const QString name = db.connectionName();
    db.close();
    // The name is still registered, so open() takes the branch for a known connection and applies
    // the session settings again. The caller's object is replaced too, as it is passed by
    // reference.
    db = open(name, false);
}

// The connection for the server's own statements, and on PostgreSQL for client statements as well.
// It is opened on first use, checked for a lost server, and has the page limit applied when that
// has changed.
QSqlDatabase Database::connection() {
    ThreadState& st = state();
    QSqlDatabase db = open(st.internalName, false);
    ensureAlive(db);
    const int limit = m_pageLimit.load();
    if (m_config.backend == Backend::SQLite && st.pageLimit[0] != limit) {
        QSqlQuery q(db);
        // A limit of 0 or less lifts the restriction by setting the highest page count, as SQLite
        // has no value that means "none".
        execOrThrow(q, QStringLiteral("PRAGMA max_page_count = %1").arg(limit > 0 ? limit : 2147483646));
        st.pageLimit[0] = limit;
    }
    return db;
}

QSqlDatabase Database::clientConnection() {
    // On PostgreSQL one connection is enough, since a client's restrictions are bound to its
    // transaction and end with it. On SQLite the views and triggers stay with the connection, so
    // it has to be a separate one.
    if (m_config.backend == Backend::PostgreSQL) return connection();
    ThreadState& st = state();
    QSqlDatabase db = open(st.clientName, true);
    const int limit = m_pageLimit.load();
    if (st.pageLimit[1] != limit) {
        QSqlQuery q(db);
        execOrThrow(q, QStringLiteral("PRAGMA max_page_count = %1").arg(limit > 0 ? limit : 2147483646));
        st.pageLimit[1] = limit;
    }
    return db;
}

// Takes effect the next time a thread asks for a connection, which is when the new value is
// compared with the one applied.
void Database::SetPageLimitForTest(int pages) { m_pageLimit = pages; }

// ---------------------------------------------------------------- schema and roles

void Database::CreateSchema() {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    // Only the missing tables are created: a serving role that may not create any
    // still passes when the owner has laid the schema out.
    const QStringList existing =
        namesOf(q, m_config.backend == Backend::SQLite
                       ? QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table'")
                       : QStringLiteral("SELECT lower(tablename) FROM pg_tables WHERE schemaname = current_schema()"));
    const QStringList statements = CreateStatements(m_config.backend);
    // The statements are matched to the tables by position, so CreateStatements has to return
    // exactly one per table and in the same order as Tables().
    for (int i = 0; i < int(Tables().size()); ++i) {
        const TableDef& t = Tables()[i];
        if (!existing.contains(t.name.toLower())) {
            if (!q.exec(statements[i]))
                throw EDatabaseError(
                    QStringLiteral("No se pudo crear la tabla %1: %2").arg(t.name, q.lastError().text()));
            // A table just created already has all its columns, so the comparison below is for
            // older tables.
            continue;
        }
        // Columns added to the definition later (PAS_MBOX and the like).
        const QStringList columns =
            namesOf(q, m_config.backend == Backend::SQLite
                           ? QStringLiteral("SELECT lower(name) FROM pragma_table_info('%1')").arg(t.name)
                           // Every column, also those the connected role may not read.
                           : QStringLiteral("SELECT lower(attname) FROM pg_attribute WHERE attrelid = "
                                            "to_regclass(lower('%1')) AND attnum > 0 AND NOT attisdropped")
                                 .arg(t.name));
        for (const ColumnDef& c : t.columns) {
            // The catalogue names were read in lower case, hence the conversion here. Columns in
            // the database that the definition doesn't know are left alone.
            if (columns.contains(c.name.toLower())) continue;
            if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(t.name, c.name, SqlTypeText(c, m_config.backend))))
                throw EDatabaseError(
                    QStringLiteral("No se pudo añadir la columna %1.%2: %3").arg(t.name, c.name, q.lastError().text()));
        }
    }
    // The missing indexes, as for the tables. They only speed look-ups up: a
    // role that may not create one (a schema laid out by an earlier version and
    // no owner at hand) is warned and goes on without it.
    const QStringList indexes =
        namesOf(q, m_config.backend == Backend::SQLite
                       ? QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'index'")
                       : QStringLiteral("SELECT lower(indexname) FROM pg_indexes WHERE schemaname = current_schema()"));
    // The name is compared as it comes with a lower-case list, so IndexStatements has to give its
    // names in lower case; otherwise the index counts as missing at every start.
    for (const auto& [name, statement] : IndexStatements(m_config.backend))
        if (!indexes.contains(name) && !q.exec(statement))
            qWarning("No se pudo crear el índice %s: %s", qPrintable(name), qPrintable(q.lastError().text()));
}

namespace {

// Used where a name has to be put into the SQL text itself, as placeholders stand for values and
// not for names.
bool plainIdentifier(const QString& s) {
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return ident.match(s).hasMatch();
}

// SetUpServingRole creates the function under this name and ReadSecret calls it, so both must take
// the name from here. GN_USUAR and PAS_MBOX give kg_secreto_gn_usuar_pas_mbox.
QString secretFunction(const TableDef& t, const ColumnDef& c) {
    return QStringLiteral("kg_secreto_%1_%2").arg(t.name.toLower(), c.name.toLower());
}

} // namespace

// Run by the owner of the tables to give a second role just the rights it needs to serve. It can
// be repeated: rights are revoked before they are granted, policies are dropped before they are
// created, and functions are replaced.
void Database::SetUpServingRole(const QString& role) {
    if (m_config.backend != Backend::PostgreSQL) return;
    if (!plainIdentifier(role)) throw EDatabaseError(QStringLiteral("Nombre de rol no válido: %1").arg(role));
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("SELECT current_schema()"));
    if (!q.next()) throw EDatabaseError(QStringLiteral("Sin esquema actual"));
    const QString schema = q.value(0).toString();
    q.finish();
    // Quoting keeps the spelling, so a role name with capitals has to be given exactly as it was
    // created.
    const QString r = QLatin1Char('"') + role + QLatin1Char('"');
    // The row condition behind the policies. With '1,3' in kg.companies the list becomes {1,3} and
    // rows of other companies disappear; an empty text gives an empty list and no rows. The nullif
    // is needed because SQL doesn't promise to skip the second half of the OR, and casting '*' to
    // a number would raise an error. A setting that was never made gives NULL, which matches no
    // row.
    const QString companies = QStringLiteral(
        "(current_setting('kg.companies', true) = '*' OR "
        "COD_EMPR = ANY (string_to_array(nullif(current_setting('kg.companies', true), '*'), ',')::smallint[]))");
    QStringList sql;
    sql << QStringLiteral("GRANT USAGE ON SCHEMA \"%1\" TO %2").arg(schema, r);
    for (const TableDef& t : Tables()) {
        // Starts from no rights at all, so a right that the table definition no longer calls for
        // disappears on the next run.
        sql << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(t.name, r);
        QStringList readable;
        bool hasSecret = false;
        for (const ColumnDef& c : t.columns) {
            if (c.secret)
                hasSecret = true;
            else
                readable << c.name;
        }
        // With a secret column the right is granted column by column, leaving that one out. As a
        // result "SELECT *" on such a table fails for the role.
        sql << (hasSecret
                    ? QStringLiteral("GRANT SELECT (%1) ON %2 TO %3").arg(readable.join(QLatin1Char(',')), t.name, r)
                    : QStringLiteral("GRANT SELECT ON %1 TO %2").arg(t.name, r));
        if (t.clientWrites) sql << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(t.name, r);
        // The server seals a user's new mailbox password into his own row (a remote
        // function; clients never write the table).
        if (t.name == QLatin1String("GN_USUAR"))
            sql << QStringLiteral("GRANT UPDATE (PAS_MBOX) ON GN_USUAR TO %1").arg(r);
        // Enabling row security alone hides every row from the role; the policy then opens those
        // of the session's companies. USING covers the rows that are read, changed or deleted,
        // WITH CHECK the rows as they are written. The owner isn't subject to it, as it is not
        // forced.
        if (t.byCompany())
            sql << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(t.name)
                << QStringLiteral("DROP POLICY IF EXISTS kg_empresas ON %1").arg(t.name)
                << QStringLiteral("CREATE POLICY kg_empresas ON %1 USING %2 WITH CHECK %2").arg(t.name, companies);
        const QStringList key = t.keyColumns();
        for (const ColumnDef& c : t.columns) {
            // The function takes a single text as key, so a table with a compound key gets none.
            if (!c.secret || key.size() != 1) continue;
            const QString fn = QStringLiteral("\"%1\".%2").arg(schema, secretFunction(t, c));
            // SECURITY DEFINER runs the query with the owner's rights, which is how the role
            // obtains one secret by key without the right to read the column. The fixed
            // search_path keeps the caller's own setting from changing what the names inside
            // resolve to. PUBLIC gets the right to execute by default, so it is taken away before
            // the role is granted it.
            sql << QStringLiteral("CREATE OR REPLACE FUNCTION %1(p_clave text) RETURNS text LANGUAGE sql STABLE "
                                  "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS "
                                  "$kg$ SELECT %2::text FROM \"%3\".%4 WHERE %5 = p_clave $kg$")
                       .arg(fn, c.name, schema, t.name, key.first())
                << QStringLiteral("REVOKE ALL ON FUNCTION %1(text) FROM PUBLIC").arg(fn)
                << QStringLiteral("GRANT EXECUTE ON FUNCTION %1(text) TO %2").arg(fn, r);
        }
    }
    sql << QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA \"%1\" TO %2").arg(schema, r);
    // All in one transaction, so a failure halfway doesn't leave tables with their rights revoked
    // and not yet granted again.
    InTransaction(*this, [&] {
        for (const QString& s : sql) execOrThrow(q, s);
    });
}

// Gathers the three things that make row security ineffective for the connected role: being a
// superuser, having BYPASSRLS, or owning the tables. It only reports them and leaves the decision
// to the caller. On SQLite the result keeps its defaults.
RoleCheck Database::CheckServingRole() {
    RoleCheck c;
    if (m_config.backend != Backend::PostgreSQL) return c;
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    execOrThrow(
        q, QStringLiteral("SELECT current_user, rolsuper, rolbypassrls FROM pg_roles WHERE rolname = current_user"));
    if (q.next()) {
        c.role = q.value(0).toString();
        c.superuser = q.value(1).toBool();
        c.bypassesRowSecurity = q.value(2).toBool();
    }
    q.finish();
    execOrThrow(q, QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() "
                                  "AND tableowner = current_user"));
    c.ownsTables = q.next() && q.value(0).toInt() > 0;
    return c;
}

// Reads one secret value by key as a statement of the server, outside the client path that hides
// such columns. A key without a row gives Null.
Variant Database::ReadSecret(const QString& table, const QString& column, const QString& keyColumn,
                             const Variant& key) {
    const TableDef* t = FindTable(table);
    const ColumnDef* c = t ? t->column(column) : nullptr;
    const ColumnDef* k = t ? t->column(keyColumn) : nullptr;
    // All three names must be known and the column must be marked secret. The SQL below uses the
    // spelling from the definitions and not the caller's text.
    if (!c || !k || !c->secret)
        throw EDatabaseError(QStringLiteral("Columna secreta desconocida: %1.%2").arg(table, column));
    // Both statements have the one parameter :K, so the name asked for can be ignored.
    const auto byKey = [&](const QString&) { return key; };
    if (m_config.backend == Backend::PostgreSQL) {
        // The function is tried first because the serving role can't read the column directly. If
        // that fails the plain SELECT below is tried, and an error there reaches the caller.
        try {
            const ResultSet rs = Select(QStringLiteral("SELECT %1(:K) AS V").arg(secretFunction(*t, *c)), byKey);
            return rs.rows.empty() ? Variant::Null() : rs.rows[0][0];
        } catch (const EDatabaseError&) {
            // No function: the schema was not laid out for a serving role, and this role owns it.
        }
    }
    const ResultSet rs =
        Select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :K").arg(c->name, t->name, k->name), byKey);
    return rs.rows.empty() ? Variant::Null() : rs.rows[0][0];
}

// ---------------------------------------------------------------- reading rows

namespace {

// Rows of an executed query, from either driver.
class Cursor : public DbRow {
public:
    virtual int columns() const = 0;
    virtual QString name(int i) const = 0;
    virtual int metaType(int i) const = 0;
    virtual bool next() = 0; // raises when the database fails while rows are read
};

class QtCursor : public Cursor {
public:
    // Holds the query by reference, so the query must outlive the cursor. The fail callback is
    // expected to throw.
    QtCursor(QSqlQuery& q, std::function<void(const QSqlError&)> fail)
        : m_q(q), m_rec(q.record()), m_fail(std::move(fail)) {}
    int columns() const override { return m_rec.count(); }
    QString name(int i) const override { return m_rec.fieldName(i); }
    int metaType(int i) const override { return m_rec.field(i).metaType().id(); }
    bool next() override {
        if (m_q.next()) return true;
        // QSqlQuery::next() returns false both at the end and on an error. Without this test a
        // read broken off halfway would look like a complete, shorter result.
        if (m_q.lastError().isValid()) m_fail(m_q.lastError());
        return false;
    }
    QVariant value(int i) const override { return m_q.value(i); }

private:
    QSqlQuery& m_q;
    QSqlRecord m_rec;
    std::function<void(const QSqlError&)> m_fail;
};

// The fixed type numbers of PostgreSQL's built-in types, which libpq reports per column but
// doesn't declare in its header.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700
};

// Used for columns without a definition, through inferredType. A type that isn't listed is treated
// as text, the form in which libpq delivers it.
int metaTypeOf(Oid t) {
    switch (t) {
    case kBool: return QMetaType::Bool;
    case kBytea: return QMetaType::QByteArray;
    case kInt8: return QMetaType::LongLong;
    case kInt2:
    case kInt4:
    case kOid: return QMetaType::Int;
    case kFloat4:
    case kFloat8:
    case kNumeric: return QMetaType::Double;
    case kDate: return QMetaType::QDate;
    case kTimestamp:
    case kTimestampTz: return QMetaType::QDateTime;
    default: return QMetaType::QString;
    }
}

// Parameters of a libpq call, in text form (binary for byte arrays).
struct PgParams {
    std::vector<QByteArray> data;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<Oid> types;
    void add(const QVariant& v) {
        QByteArray b;
        // Type 0 lets the server decide from the context. Text depends on it: a date written as
        // ISO text is taken as a timestamp when it meets a timestamp column.
        Oid type = 0;
        int format = 0;
        bool null = !v.isValid() || v.isNull();
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong: {
            const qlonglong l = v.toLongLong();
            b = QByteArray::number(l);
            // The smallest fitting type is named: 5 goes as int4 and 3000000000 as int8.
            type = l >= INT32_MIN && l <= INT32_MAX ? kInt4 : kInt8;
            break;
        }
        case QMetaType::Double:
            // Seventeen significant digits are enough for a double to come back unchanged.
            b = QByteArray::number(v.toDouble(), 'g', 17);
            type = kFloat8;
            break;
        case QMetaType::QByteArray:
            b = v.toByteArray();
            type = kBytea;
            // Format 1 means binary, so the bytes need no escaping and the length is what counts.
            format = 1;
            break;
        default: b = v.toString().toUtf8(); break;
        }
        data.push_back(b);
        types.push_back(type);
        formats.push_back(format);
        lengths.push_back(int(b.size()));
        values.push_back(nullptr);
        // A null pointer is how libpq is told of an SQL NULL, which differs from an empty text
        // with length 0.
        if (!null) values.back() = data.back().constData();
    }
    void fix() { // pointers into `data` once it no longer moves
        for (size_t i = 0; i < data.size(); ++i)
            if (values[i]) values[i] = data[i].constData();
    }
};

struct PgError {
    QString state, message;
};

// Takes SQLSTATE and message from the result, or from the connection when there is no result, as
// after a failed send. Everything is copied, so the result can be freed afterwards.
PgError pgError(PGconn* c, const PGresult* r) {
    PgError e;
    if (r) {
        e.state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        e.message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    }
    if (e.message.isEmpty()) e.message = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    // A broken connection often leaves no SQLSTATE. The code for a connection failure is filled in
    // so that isConnectionLost recognises the case.
    if (PQstatus(c) != CONNECTION_OK && e.state.isEmpty()) e.state = QStringLiteral("08006");
    return e;
}

// One query in single-row mode: rows are read as the server sends them.
class PgCursor : public Cursor {
public:
    PgCursor(PGconn* c, std::function<void(const PgError&)> fail) : m_c(c), m_fail(std::move(fail)) {}
    ~PgCursor() override { finish(); }

    // Sends the query and waits for its first result, so errors of the statement itself show here
    // and not while rows are read. With rows set to false the whole answer comes as one result,
    // from which affected() reads the count.
    void start(const QByteArray& sql, PgParams& p, bool rows) {
        p.fix();
        if (!PQsendQueryParams(m_c, sql.constData(), int(p.values.size()), p.types.data(), p.values.data(),
                               p.lengths.data(), p.formats.data(), 0)) {
            m_done = true;
            m_fail(pgError(m_c, nullptr));
        }
        m_running = true;
        // Has to come right after the send and before the first PQgetResult, or libpq collects the
        // whole result in memory.
        if (rows) PQsetSingleRowMode(m_c);
        PGresult* r = PQgetResult(m_c);
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_SINGLE_TUPLE) {
            m_row = r;
            // The first row was fetched to learn the columns. This mark makes next() hand it out
            // before it asks for another one.
            m_pending = true;
        } else if (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
            m_row = r;
            // A query without rows arrives here directly: there are columns to describe but
            // nothing for next() to deliver.
            m_done = true;
        } else {
            m_done = true;
            fail(r);
        }
        // The first result is kept until finish(), while m_row moves on from row to row.
        m_meta = m_row;
        for (int i = 0; i < PQnfields(m_meta); ++i) {
            m_names << QString::fromUtf8(PQfname(m_meta, i));
            m_types.push_back(PQftype(m_meta, i));
        }
    }
    // Valid after start() with rows set to false and before finish(), which drops the result. A
    // command without a count gives an empty text and thus 0.
    int affected() const { return m_row ? QByteArray(PQcmdTuples(m_row)).toInt() : 0; }
    int columns() const override { return int(m_types.size()); }
    QString name(int i) const override { return m_names[i]; }
    int metaType(int i) const override { return metaTypeOf(m_types[i]); }
    bool next() override {
        if (m_pending) {
            m_pending = false;
            return true;
        }
        if (m_done) return false;
        // Frees the previous row, so pointers taken from it through cell() end here.
        clearRow();
        PGresult* r = PQgetResult(m_c);
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_SINGLE_TUPLE) {
            m_row = r;
            return true;
        }
        m_done = true;
        // In single-row mode an empty result of this kind closes the rows. Draining up to the null
        // result makes the connection ready for its next command.
        if (s == PGRES_TUPLES_OK) {
            m_row = r;
            drain();
            return false;
        }
        fail(r);
        return false;
    }
    // The values arrive as text and are converted by column type. A null has to be tested first,
    // because libpq gives an empty string for it.
    QVariant value(int i) const override {
        if (PQgetisnull(m_row, 0, i)) return QVariant();
        const char* v = PQgetvalue(m_row, 0, i);
        switch (m_types[i]) {
        case kBool: return QVariant(v[0] == 't');
        case kInt2:
        case kInt4:
        case kOid: return QVariant(int(std::strtol(v, nullptr, 10)));
        case kInt8: return QVariant(qlonglong(std::strtoll(v, nullptr, 10)));
        case kFloat4:
        case kFloat8:
        case kNumeric: return QVariant(std::strtod(v, nullptr));
        case kDate: return QVariant(QDate::fromString(QString::fromLatin1(v), Qt::ISODate));
        case kBytea: {
            size_t len = 0;
            unsigned char* d = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
            // The bytes are copied before the next line frees the buffer that libpq allocated.
            QByteArray b(reinterpret_cast<const char*>(d), qsizetype(len));
            PQfreemem(d);
            return QVariant(b);
        }
        default: return QVariant(QString::fromUtf8(v)); // time stamps too: read as text by the caller
        }
    }
    // Gives access to a value without copying it: for text, data points into the current row and
    // is valid until the next call of next() or finish().
    DbCell cell(int i) const override {
        DbCell c;
        if (PQgetisnull(m_row, 0, i)) {
            c.kind = DbCell::Null;
            return c;
        }
        const char* v = PQgetvalue(m_row, 0, i);
        switch (m_types[i]) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            c.kind = DbCell::Int;
            c.i = std::strtoll(v, nullptr, 10);
            break;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            c.kind = DbCell::Float;
            c.f = std::strtod(v, nullptr);
            break;
        case kBool:
        // The kind stays at its default for these two types, as their text form still has to be
        // decoded.
        case kBytea: break; // through value()
        default:
            c.kind = DbCell::Text;
            c.data = v;
            c.size = PQgetlength(m_row, 0, i);
            break;
        }
        return c;
    }
    // Ends a query whose rows are no longer wanted: they are read and dropped (the
    // time-out bounds that), as a cancel could reach the connection's next statement.
    void finish() {
        // May be called twice, since the destructor calls it again after an explicit call; each
        // step checks whether there is still something to do.
        m_done = true;
        if (m_running) drain();
        clearRow();
        if (m_meta) PQclear(m_meta);
        m_meta = nullptr;
        m_running = false;
    }

private:
    void clearRow() {
        // The first row and m_meta are the same result. It is freed through m_meta in finish(), so
        // freeing it here as well would be a double free.
        if (m_row && m_row != m_meta) PQclear(m_row);
        m_row = nullptr;
    }
    // libpq accepts a new command only after PQgetResult has returned null, so the remaining
    // results are read and freed.
    void drain() {
        while (PGresult* r = PQgetResult(m_c)) PQclear(r);
        m_running = false;
    }
    void fail(PGresult* r) {
        // The error is copied before the result is freed, and the connection is drained before
        // m_fail throws. That way the ROLLBACK of the PgFrame finds it ready.
        const PgError e = pgError(m_c, r);
        PQclear(r);
        drain();
        m_fail(e);
    }

    PGconn* m_c;
    std::function<void(const PgError&)> m_fail;
    PGresult* m_row = nullptr;  // the current row
    PGresult* m_meta = nullptr; // the first result: names and types
    QStringList m_names;
    std::vector<Oid> m_types;
    bool m_pending = false, m_done = false, m_running = false;
};

// A query through SQLite's own interface: rows are stepped and read in place,
// without the driver's copy of each row.
class SqliteCursor : public Cursor {
public:
    SqliteCursor(sqlite3* h, std::function<void(const QSqlError&)> fail) : m_h(h), m_fail(std::move(fail)) {}
    ~SqliteCursor() override { sqlite3_finalize(m_st); }
    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    void prepare(const QString& sql) {
        const QByteArray u = sql.toUtf8();
        // A text with nothing but blanks or comments prepares without an error and yields no
        // statement, so the null pointer is tested as well.
        if (sqlite3_prepare_v2(m_h, u.constData(), int(u.size()), &m_st, nullptr) != SQLITE_OK || !m_st)
            raise("Unable to execute statement");
    }
    void bind(int pos, const QVariant& v) { // pos from 1
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(m_st, pos);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong: rc = sqlite3_bind_int64(m_st, pos, v.toLongLong()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(m_st, pos, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the
                // byte array ends with this block. The same goes for the text below.
                rc = sqlite3_bind_blob64(m_st, pos, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(m_st, pos, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) raise("Unable to bind parameters");
    }
    int columns() const override { return sqlite3_column_count(m_st); }
    QString name(int i) const override { return QString::fromUtf8(sqlite3_column_name(m_st, i)); }
    // Judges by the declared type, by parts of its name: "INTEGER" gives an integer and
    // "NUMERIC(12,2)" a double. An expression has no declared type and comes out as text, which
    // collectRows corrects from the first value.
    int metaType(int i) const override {
        const QByteArray t = QByteArray(sqlite3_column_decltype(m_st, i)).toLower();
        if (t.contains("int")) return QMetaType::LongLong;
        if (t.contains("real") || t.contains("floa") || t.contains("doub") || t.contains("num"))
            return QMetaType::Double;
        if (t.contains("blob")) return QMetaType::QByteArray;
        return QMetaType::QString;
    }
    bool next() override {
        // A step returns a row, the end, or an error; only the last one raises, so a broken-off
        // read isn't taken for the end.
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) raise("Unable to fetch row");
        return false;
    }
    // SQLite stores a type with each value, so this looks at the value and not at the column. Two
    // rows of the same column can give different types.
    QVariant value(int i) const override {
        switch (sqlite3_column_type(m_st, i)) {
        case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_st, i)));
        case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_st, i));
        case SQLITE_BLOB: {
            const void* d = sqlite3_column_blob(m_st, i);
            return QVariant(QByteArray(static_cast<const char*>(d), sqlite3_column_bytes(m_st, i)));
        }
        case SQLITE_NULL: return QVariant();
        default: {
            // The text is fetched before its size, as asking for text may convert the value and
            // the size has to be that of the converted form.
            const auto* d = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
            return QVariant(QString::fromUtf8(d, sqlite3_column_bytes(m_st, i)));
        }
        }
    }
    // The pointers for text and bytes belong to SQLite and hold until the next step, or until the
    // statement is finalized. The reader has to use or copy them before that.
    DbCell cell(int i) const override {
        DbCell c;
        switch (sqlite3_column_type(m_st, i)) {
        case SQLITE_INTEGER:
            c.kind = DbCell::Int;
            c.i = sqlite3_column_int64(m_st, i);
            break;
        case SQLITE_FLOAT:
            c.kind = DbCell::Float;
            c.f = sqlite3_column_double(m_st, i);
            break;
        case SQLITE_NULL: c.kind = DbCell::Null; break;
        case SQLITE_BLOB:
            c.kind = DbCell::Bytes;
            c.data = static_cast<const char*>(sqlite3_column_blob(m_st, i));
            c.size = sqlite3_column_bytes(m_st, i);
            break;
        default:
            c.kind = DbCell::Text;
            c.data = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
            c.size = sqlite3_column_bytes(m_st, i);
            break;
        }
        return c;
    }

private:
    [[noreturn]] void raise(const char* what) {
        // As the Qt driver tells it, so that the messages and codes read the same.
        const int code = sqlite3_errcode(m_h) & 0xff;
        // The code goes into the native error code as text, where throwQt and
        // SqliteStatement::raise compare it. The callback normally throws; the throw below keeps
        // the promise not to return even if it doesn't.
        m_fail(QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(m_h)), QSqlError::StatementError,
                         QString::number(code)));
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(m_h)));
    }

    sqlite3* m_h;
    sqlite3_stmt* m_st = nullptr;
    std::function<void(const QSqlError&)> m_fail;
};

// Supplies a field type for result columns that FindColumnFor can't place, such as sums and other
// expressions.
int inferredType(int metaType) {
    switch (metaType) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: return int(SqlType::Integer);
    case QMetaType::Double:
    case QMetaType::Float: return int(SqlType::Float);
    case QMetaType::QDateTime:
    case QMetaType::QDate: return int(SqlType::DateTime);
    case QMetaType::QByteArray: return int(SqlType::Blob);
    default: return int(SqlType::VarChar);
    }
}

// Spelling of each identifier as the statement wrote it, by lower-case name.
QHash<QString, QString> spellings(const QString& statement) {
    QHash<QString, QString> map;
    const int n = statement.size();
    for (int i = 0; i < n;) {
        const QChar c = statement[i];
        // Text literals are skipped so that words inside them don't count as names. The loop
        // passes over a doubled quote in one step of two characters.
        if (c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n &&
                   !(statement[j] == QLatin1Char('\'') && !(j + 1 < n && statement[j + 1] == QLatin1Char('\''))))
                j += statement[j] == QLatin1Char('\'') ? 2 : 1;
            i = j + 1;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i;
            while (j < n && (statement[j].isLetterOrNumber() || statement[j] == QLatin1Char('_'))) ++j;
            const QString w = statement.mid(i, j - i);
            // Inserts the spelling already stored, if there is one, so later spellings don't
            // replace it.
            map.insert(w.toLower(), map.value(w.toLower(), w));
            i = j;
        } else {
            ++i;
        }
    }
    return map;
}

// Describes the columns first and then reads the rows, through any of the cursors. With a sink the
// rows may be passed on one by one, in which case rs.rows stays empty and streamedRows holds the
// count. A negative maxRows means no limit.
ResultSet collectRows(Cursor& cur, const QString& statement, int maxRows, RowSink* sink, const Database& db) {
    ResultSet rs;
    const QStringList tables = TablesInStatement(statement);
    const QHash<QString, QString> spelled = spellings(statement);
    std::vector<bool> inferred;
    for (int i = 0; i < cur.columns(); ++i) {
        QString name = cur.name(i);
        // A column that can be traced to a table of the statement takes type, size and required
        // mark from the definition, which says more than the driver does.
        const ColumnDef* def = FindColumnFor(name, tables);
        // Names as the statement wrote them (PostgreSQL folds them to lower case,
        // SQLite answers the declared spelling).
        name = spelled.value(name.toLower(), db.backend() == Backend::PostgreSQL && def ? def->name : name);
        FieldInfo fi;
        if (def) {
            fi = {name, def->type, def->size, def->precision, def->scale, def->required};
        } else {
            fi.name = name;
            fi.type = SqlType(inferredType(cur.metaType(i)));
        }
        // Remembers which columns are guesses whose type and size may still change while rows are
        // read.
        inferred.push_back(!def);
        rs.fields.push_back(fi);
    }
    const int nf = int(rs.fields.size());
    // The sink gets the field list before the first row, so streaming works only when no type can
    // change later. One inferred column is enough to collect all the rows instead, and the sink is
    // then not called.
    if (sink && std::none_of(inferred.begin(), inferred.end(), [](bool b) { return b; })) {
        sink->Begin(rs.fields);
        // The limit is tested before next(), so no row beyond it is fetched, and a limit of 0
        // reads none.
        while ((maxRows < 0 || rs.streamedRows < maxRows) && cur.next()) {
            sink->Row(cur);
            ++rs.streamedRows;
        }
        return rs;
    }
    while ((maxRows < 0 || int(rs.rows.size()) < maxRows) && cur.next()) {
        std::vector<Variant> row;
        row.reserve(nf);
        for (int i = 0; i < nf; ++i) {
            const QVariant v = cur.value(i);
            if (inferred[i]) {
                // Expressions: the first value decides on SQLite, where the driver knows no type.
                FieldInfo& fi = rs.fields[i];
                // Applies as long as no text has been seen: leading nulls leave size at 0, and the
                // first value with a type of its own then decides. A text that isn't empty raises
                // the size and so settles the column as text.
                if (!v.isNull() && fi.type == SqlType::VarChar && fi.size == 0) {
                    switch (v.metaType().id()) {
                    case QMetaType::Int:
                    case QMetaType::LongLong:
                    case QMetaType::UInt:
                    case QMetaType::ULongLong: fi.type = SqlType::Integer; break;
                    case QMetaType::Double: fi.type = SqlType::Float; break;
                    case QMetaType::QByteArray: fi.type = SqlType::Blob; break;
                    default: break;
                    }
                }
                // The size of a text expression grows to that of its longest value.
                if (fi.type == SqlType::VarChar) fi.size = std::max<int>(fi.size, v.toString().size());
                if (fi.type == SqlType::Integer && !v.isNull()) {
                    const qlonglong l = v.toLongLong();
                    // A count that reaches 3000000000 turns the column into a 64-bit one. Rows
                    // already read as 32-bit are brought into line after the loop.
                    if (l > INT32_MAX || l < INT32_MIN) fi.type = SqlType::BigInt;
                }
            }
            row.push_back(db.FromDb(v, rs.fields[i].type));
        }
        rs.rows.push_back(std::move(row));
    }
    // Values read before an expression's type was known are converted again.
    for (int i = 0; i < nf; ++i) {
        if (!inferred[i]) continue;
        FieldInfo& fi = rs.fields[i];
        // When there were no rows, or just nulls and empty texts, there is nothing to measure, so
        // a general size is given.
        if (fi.type == SqlType::VarChar && fi.size == 0) fi.size = 255;
        for (auto& row : rs.rows) {
            Variant& v = row[i];
            if (v.IsNull()) continue;
            if (fi.type == SqlType::Integer)
                v = Variant(v.toInt());
            else if (fi.type == SqlType::BigInt)
                v = Variant(v.toInt64());
            else if (fi.type == SqlType::Float)
                v = Variant(v.toDouble());
        }
    }
    return rs;
}

const QString kBusyMessage = QStringLiteral("La base de datos está ocupada por otra operación; intente de nuevo");
const QString kNoWriteMessage = QStringLiteral("El usuario no tiene permiso para modificar datos");
const QString kRowCompanyMessage = QStringLiteral("La empresa de la fila no está asignada a la sesión");

// The database's error as the server reports it.
[[noreturn]] void throwQt(const QSqlDatabase& db, const QSqlError& e, Backend b) {
    const QString code = e.nativeErrorCode();
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    if (b == Backend::SQLite) {
        // Native codes arrive as text. On SQLite 13 is a full disk or a reached page limit, and 5
        // is a file still locked after sqliteBusy gave up.
        if (code == QLatin1String("13"))
            throw ETransactionAborted(kDiskFullMessage + QStringLiteral(" (%1)").arg(text));
        if (code == QLatin1String("5")) throw EDatabaseError(kBusyMessage + QStringLiteral(" (%1)").arg(text));
    } else {
        if (code == QLatin1String("53100"))
            throw ETransactionAborted(kDiskFullMessage + QStringLiteral(" (%1)").arg(text));
        // The order guards the last test: a raw handle is asked for only when the connection is
        // still open.
        if (isConnectionLost(code) || !db.isOpen() || PQstatus(pgHandle(db)) != CONNECTION_OK)
            throw EConnectionLost(QStringLiteral("Se perdió la conexión con la base de datos: %1").arg(e.text()));
    }
    throw EDatabaseError(e.text());
}

void cleanConnection(const QSqlDatabase& db, Backend b) {
    if (!db.isOpen()) return;
    bool open = false;
    if (b == Backend::SQLite) {
        // SQLite turns autocommit off for the duration of a transaction, so 0 means that one is
        // open.
        open = sqlite3_get_autocommit(sqliteHandle(db)) == 0;
    } else {
        const PGTransactionStatusType s = PQtransactionStatus(pgHandle(db));
        // A transaction that has failed still counts as open; PostgreSQL refuses other statements
        // until it is rolled back.
        open = s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    }
    if (open) {
        QSqlQuery q(db);
        // The result is not looked at, since there is nothing more to do here if the rollback
        // fails.
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

// A client statement on SQLite: the guard of the connection knows it while it runs,
// and the connection is left without a transaction of its own afterwards.
class SqliteStatement {
public:
    SqliteStatement(const QSqlDatabase& db, SqliteGuard& g, bool inTransaction, const CallContext& ctx,
                    StatementKind kind, const QString& target, int timeoutMs, std::function<bool()> cancelled)
        : m_db(db), m_g(g), m_inTx(inTransaction) {
        // Has to be set before the statement is prepared, because that is when SQLite calls the
        // authorizer.
        g.active = true;
        g.kind = kind;
        g.target = target;
        g.allCompanies = false;
        // A context without companies gives an empty set, and then no row of a company table is
        // visible.
        g.companies = QSet<int>(ctx.companies.begin(), ctx.companies.end());
        g.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        g.nextPoll = Clock::now();
        g.cancelled = std::move(cancelled);
        g.timedOut = g.gone = false;
        g.denied.clear();
    }
    ~SqliteStatement() {
        // The guard is switched off before the clean-up, as the authorizer would refuse the
        // ROLLBACK otherwise. The object has to be declared before the query or cursor it covers,
        // so that these are gone when this runs.
        m_g.active = false;
        m_g.cancelled = nullptr;
        if (!m_inTx) cleanConnection(m_db, Backend::SQLite);
    }
    [[noreturn]] void raise(const QSqlError& e, int timeoutMs) const {
        // Time-out and cancellation come first because both end as the same interruption in
        // SQLite. Code 23 is a refusal by the authorizer, which may have left no text in denied.
        if (m_g.timedOut) throw EDatabaseError(TimeoutMessage(timeoutMs));
        if (m_g.gone) throw EDatabaseError(kCancelledMessage);
        if (!m_g.denied.isEmpty() || e.nativeErrorCode() == QLatin1String("23"))
            throw EStatementRefused(QStringLiteral("Sentencia no permitida: %1").arg(m_g.denied));
        throwQt(m_db, e, Backend::SQLite);
    }

private:
    QSqlDatabase m_db;
    SqliteGuard& m_g;
    bool m_inTx;
};

// A client statement on PostgreSQL runs in a transaction of its own (or of its
// delta) that names the session's companies and the time-out; the watcher cancels
// it when its caller goes away.
class PgFrame {
public:
    PgFrame(Database::Watcher& w, PGconn* c, const CallContext& ctx, int timeoutMs, bool ownTransaction,
            std::function<bool()> cancelled)
        : m_w(w), m_c(c), m_own(ownTransaction), m_timeoutMs(timeoutMs) {
        // Inside a transaction opened by Begin the settings are already in force, so the frame
        // adds just the cancel watch.
        if (m_own) {
            exec("BEGIN");
            exec(settings(ctx, timeoutMs).constData());
        }
        m_call.cancelled = std::move(cancelled);
        // Without a cancel test there is nothing to watch, and the statement is bounded by the
        // time-out alone.
        if (m_call.cancelled) {
            m_call.cancel = PQgetCancel(c);
            m_w.add(&m_call);
        }
    }
    ~PgFrame() {
        if (m_call.cancel) {
            // Taken off the list first: the watcher may be using the cancel object at this moment,
            // and remove waits until it is done.
            m_w.remove(&m_call);
            PQfreeCancel(m_call.cancel);
        }
        // Reached when an exception passed before commit() finished. Without it the connection
        // would stay in a transaction that carries this client's companies.
        if (m_own && !m_done) PQclear(PQexec(m_c, "ROLLBACK"));
    }
    // Companies 1 and 3 with 30000 ms give set_config('kg.companies', '1,3', true) and
    // set_config('statement_timeout', '30000', true). The true limits both to the transaction, so
    // they vanish with COMMIT or ROLLBACK. The time-out is at least 1, as PostgreSQL reads 0 as no
    // limit.
    static QByteArray settings(const CallContext& ctx, int timeoutMs) {
        QStringList companies;
        for (int c : ctx.companies) companies << QString::number(c);
        return QStringLiteral(
                   "SELECT set_config('kg.companies', '%1', true), set_config('statement_timeout', '%2', true)")
            .arg(companies.join(QLatin1Char(',')))
            .arg(std::max(1, timeoutMs))
            .toLatin1();
    }
    void exec(const char* sql) {
        PGresult* r = PQexec(m_c, sql);
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) {
            PQclear(r);
            return;
        }
        const PgError e = pgError(m_c, r);
        PQclear(r);
        raise(e);
    }
    // When COMMIT fails, exec throws before m_done is set, and the destructor still rolls back.
    void commit() {
        if (m_own) exec("COMMIT");
        m_done = true;
    }
    [[noreturn]] void raise(const PgError& e) const {
        // PostgreSQL reports a reached statement_timeout and a cancel request with this same code,
        // so the watcher's mark decides which message is right.
        if (e.state == QLatin1String("57014"))
            throw EDatabaseError(m_call.fired ? kCancelledMessage : TimeoutMessage(m_timeoutMs));
        if (e.state == QLatin1String("53100"))
            throw ETransactionAborted(kDiskFullMessage + QStringLiteral(" (%1)").arg(e.message));
        if (isConnectionLost(e.state) || PQstatus(m_c) != CONNECTION_OK)
            throw EConnectionLost(QStringLiteral("Se perdió la conexión con la base de datos: %1").arg(e.message));
        // The same code covers a missing right and a row turned away by a policy. The message
        // tells them apart: the second is an error in the data, the first a refused statement.
        if (e.state == QLatin1String("42501")) {
            if (e.message.contains(QLatin1String("row-level security"))) throw EDatabaseError(kRowCompanyMessage);
            throw EStatementRefused(QStringLiteral("Sentencia no permitida por la base de datos: %1").arg(e.message));
        }
        throw EDatabaseError(e.message);
    }

private:
    Database::Watcher& m_w;
    PGconn* m_c;
    bool m_own, m_done = false;
    int m_timeoutMs;
    Database::Watcher::Call m_call;
};

} // namespace

// Binds one value per placeholder, in the order of the occurrences, so a name used twice is looked
// up and bound twice. Without a lookup all of them become NULL.
QString Database::prepareAndBind(QSqlQuery& q, const QString& statement, const ParamLookup& params) {
    const ParsedStatement p = ParseStatement(statement);
    // Spares the driver from keeping rows for reading backwards, since the cursor only moves
    // ahead.
    q.setForwardOnly(true);
    if (!q.prepare(p.sql))
        throwQt(QSqlDatabase::database(state().internalName, false), q.lastError(), m_config.backend);
    for (const QString& name : p.occurrences) q.addBindValue(ToDb(params ? params(name) : Variant::Null()));
    return p.sql;
}

// ---------------------------------------------------------------- the server's own statements

ResultSet Database::Select(const QString& statement, const ParamLookup& params, int maxRows) {
    return Select(statement, params, maxRows, nullptr);
}

ResultSet Database::Select(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink) {
    for (int attempt = 0;; ++attempt) {
        try {
            QSqlDatabase db = connection();
            QSqlQuery q(db);
            prepareAndBind(q, statement, params);
            if (!q.exec()) throwQt(db, q.lastError(), m_config.backend);
            QtCursor cur(q, [&](const QSqlError& e) { throwQt(db, e, m_config.backend); });
            return collectRows(cur, statement, maxRows, sink, *this);
        } catch (const EConnectionLost&) {
            // A read is run again once on a new connection.
            if (attempt > 0 || state().inTx) throw;
        }
    }
}

// Unlike Select this isn't repeated after a lost connection, since the server could already have
// applied the write.
int Database::Execute(const QString& statement, const ParamLookup& params) {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    prepareAndBind(q, statement, params);
    if (!q.exec()) throwQt(db, q.lastError(), m_config.backend);
    return q.numRowsAffected();
}

// The client mark in the context decides the path. Without it the statement runs as the server's
// own, with neither the statement guard nor the company limits.
ResultSet Database::Select(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink,
                           const CallContext& context) {
    if (!context.client) return Select(statement, params, maxRows, sink);
    return clientSelect(statement, params, maxRows, sink, context);
}

int Database::Execute(const QString& statement, const ParamLookup& params, const CallContext& context) {
    if (!context.client) return Execute(statement, params);
    return clientExecute(statement, params, context);
}

// ---------------------------------------------------------------- a client's statements

namespace {

// Values supplied by the guard win over a parameter of the same name from the caller. Their keys
// are expected in upper case. The guarded statement is captured by reference and must outlive the
// returned lookup.
ParamLookup withGuardValues(const GuardedStatement& g, const ParamLookup& params) {
    return [&g, params](const QString& name) -> Variant {
        const auto it = g.values.constFind(name.toUpper());
        if (it != g.values.constEnd()) return *it;
        return params ? params(name) : Variant::Null();
    };
}

} // namespace

ResultSet Database::clientSelect(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink,
                                 const CallContext& ctx) {
    // The guard works on the text before the database sees it, and its SQL already has
    // placeholders in the order of g.occurrences. The original statement is still passed to
    // collectRows, for the tables and the spelling of names.
    const GuardedStatement g = GuardStatement(statement, {m_config.backend, StatementKind::Read, ctx.dateFormat});
    const ParamLookup lookup = withGuardValues(g, params);
    ThreadState& st = state();
    const bool inClientTx = st.inTx && st.txClient;
    // The context's own time-out comes first. Otherwise a statement within a client transaction
    // gets the limit for applying changes and a single one the ordinary limit.
    const int timeout =
        ctx.timeoutMs > 0 ? ctx.timeoutMs : (inClientTx ? m_config.applyTimeoutMs : m_config.statementTimeoutMs);
    const std::function<bool()> cancelled = ctx.cancelled ? ctx.cancelled : CancelScope::Current();
    if (m_config.backend == Backend::SQLite) {
        QSqlDatabase db = clientConnection();
        // Declared before the cursor or query, so it is destroyed after them and the clean-up
        // finds no statement still running.
        SqliteStatement scope(db, *st.guard, st.inTx, ctx, StatementKind::Read, QString(), timeout, cancelled);
        if (sink) {
            // Rows that go straight into a packet are read through SQLite itself.
            SqliteCursor cur(sqliteHandle(db), [&](const QSqlError& e) { scope.raise(e, timeout); });
            cur.prepare(g.sql);
            // SQLite counts parameters from 1 and the list from 0.
            for (int i = 0; i < int(g.occurrences.size()); ++i) cur.bind(i + 1, ToDb(lookup(g.occurrences[i])));
            return collectRows(cur, statement, maxRows, sink, *this);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(g.sql)) scope.raise(q.lastError(), timeout);
        for (const QString& name : g.occurrences) q.addBindValue(ToDb(lookup(name)));
        if (!q.exec()) scope.raise(q.lastError(), timeout);
        QtCursor cur(q, [&](const QSqlError& e) { scope.raise(e, timeout); });
        return collectRows(cur, statement, maxRows, sink, *this);
    }
    for (int attempt = 0;; ++attempt) {
        try {
            QSqlDatabase db = connection();
            PGconn* c = pgHandle(db);
            // The frame comes before the cursor, so when an exception passes, the cursor first
            // drains the connection and the frame then rolls back on it.
            PgFrame frame(*m_watcher, c, ctx, timeout, !st.inTx, cancelled);
            PgParams p;
            for (const QString& name : g.occurrences) p.add(ToDb(lookup(name)));
            PgCursor cur(c, [&](const PgError& e) { frame.raise(e); });
            cur.start(g.sql.toUtf8(), p, true);
            ResultSet rs = collectRows(cur, statement, maxRows, sink, *this);
            // When maxRows stopped the reading, rows may still be on their way. They have to be
            // cleared off before COMMIT can be sent.
            cur.finish();
            frame.commit();
            return rs;
        } catch (const EConnectionLost&) {
            if (attempt > 0 || st.inTx) throw;
        }
    }
}

int Database::clientExecute(const QString& statement, const ParamLookup& params, const CallContext& ctx) {
    // Checked before the statement is even parsed, so a read-only session gets the same answer for
    // every write.
    if (!ctx.mayWrite) throw EStatementRefused(kNoWriteMessage);
    const GuardedStatement g = GuardStatement(statement, {m_config.backend, StatementKind::Write, ctx.dateFormat});
    const ParamLookup lookup = withGuardValues(g, params);
    ThreadState& st = state();
    const bool inClientTx = st.inTx && st.txClient;
    const int timeout =
        ctx.timeoutMs > 0 ? ctx.timeoutMs : (inClientTx ? m_config.applyTimeoutMs : m_config.statementTimeoutMs);
    const std::function<bool()> cancelled = ctx.cancelled ? ctx.cancelled : CancelScope::Current();
    if (m_config.backend == Backend::SQLite) {
        QSqlDatabase db = clientConnection();
        // The target table found by the guard is what the authorizer allows to be written;
        // everything else stays closed.
        SqliteStatement scope(db, *st.guard, st.inTx, ctx, StatementKind::Write, g.targetTable, timeout, cancelled);
        QSqlQuery q(db);
        if (!q.prepare(g.sql)) scope.raise(q.lastError(), timeout);
        for (const QString& name : g.occurrences) q.addBindValue(ToDb(lookup(name)));
        if (!q.exec()) scope.raise(q.lastError(), timeout);
        return q.numRowsAffected();
    }
    for (int attempt = 0;; ++attempt) {
        bool sent = false;
        try {
            QSqlDatabase db = connection();
            PGconn* c = pgHandle(db);
            PgFrame frame(*m_watcher, c, ctx, timeout, !st.inTx, cancelled);
            // Set once BEGIN and the settings have gone through. A connection lost before this
            // point can't have carried any of the write, which is what makes the repeat below
            // possible.
            sent = true;
            PgParams p;
            for (const QString& name : g.occurrences) p.add(ToDb(lookup(name)));
            PgCursor cur(c, [&](const PgError& e) { frame.raise(e); });
            cur.start(g.sql.toUtf8(), p, false);
            // Read before finish(), which frees the result that holds the count.
            const int n = cur.affected();
            cur.finish();
            frame.commit();
            return n;
        } catch (const EConnectionLost& e) {
            // Run again only when nothing of the write reached the server.
            if (attempt > 0 || st.inTx) throw ETransactionAborted(e.Message);
            if (sent)
                throw ETransactionAborted(QStringLiteral("Se perdió la conexión con la base de datos; "
                                                         "la modificación no se confirmó"));
        }
    }
}

// ---------------------------------------------------------------- transactions

namespace {

// Some errors make SQLite undo the whole transaction by itself, and a lost connection takes it
// along on PostgreSQL. A failed transaction still counts as present, because a rollback to a
// savepoint can revive it.
bool transactionGone(const QSqlDatabase& db, Backend b) {
    if (b == Backend::SQLite) return sqlite3_get_autocommit(sqliteHandle(db)) != 0;
    const PGTransactionStatusType s = PQtransactionStatus(pgHandle(db));
    return s != PQTRANS_INTRANS && s != PQTRANS_INERROR;
}

} // namespace

// Runs one row's statement so that its failure undoes that row alone; a transaction has to be open
// already. EDatabaseError means that the row was undone and the transaction can go on,
// ETransactionAborted that the whole transaction is lost and has to be rolled back.
int Database::ExecuteInSavepoint(const QString& statement, const ParamLookup& params) {
    ThreadState& st = state();
    ExecRaw(QStringLiteral("SAVEPOINT kg_row"));
    QSqlDatabase db = st.txClient ? clientConnection() : connection();
    QString error;
    if (st.txClient) {
        try {
            // Uses the context stored by Begin, so each row runs under the same companies and
            // time-out.
            const int n = clientExecute(statement, params, st.txContext);
            ExecRaw(QStringLiteral("RELEASE SAVEPOINT kg_row"));
            return n;
        } catch (const EDatabaseError& e) {
            error = e.Message;
            // Without a transaction there is no savepoint to return to, and going on would run the
            // following rows outside of one.
            if (e.InheritsFrom(QStringLiteral("EConnectionLost")) || transactionGone(db, m_config.backend))
                throw ETransactionAborted(error);
        }
        try {
            // Rolling back to a savepoint undoes the work but keeps the savepoint, so it is
            // released as well. Otherwise one would be left behind for each failed row.
            ExecRaw(QStringLiteral("ROLLBACK TO SAVEPOINT kg_row"));
            ExecRaw(QStringLiteral("RELEASE SAVEPOINT kg_row"));
        } catch (const EDatabaseError&) {
            // The original error is passed on and not that of the failed clean-up, as it names the
            // real cause.
            throw ETransactionAborted(error);
        }
        throw EDatabaseError(error);
    }
    QSqlQuery q(db);
    try {
        prepareAndBind(q, statement, params);
        if (q.exec()) {
            const int n = q.numRowsAffected();
            ExecRaw(QStringLiteral("RELEASE SAVEPOINT kg_row"));
            return n;
        }
        throwQt(db, q.lastError(), m_config.backend);
    } catch (const EConnectionLost& e) {
        // Caught ahead of the general database error from which it derives, since a lost
        // connection can't be undone to a savepoint.
        throw ETransactionAborted(e.Message);
    } catch (const EDatabaseError& e) {
        error = e.Message;
    }
    if (transactionGone(db, m_config.backend)) throw ETransactionAborted(error);
    // Undone while the statement still exists, so it can be freed afterwards.
    try {
        ExecRaw(QStringLiteral("ROLLBACK TO SAVEPOINT kg_row"));
        ExecRaw(QStringLiteral("RELEASE SAVEPOINT kg_row"));
    } catch (const EDatabaseError&) {
        throw ETransactionAborted(error);
    }
    throw EDatabaseError(error);
}

// Runs the text as it stands, without parameters and without the statement guard, on the
// connection that holds the transaction. It is meant for SAVEPOINT and the like.
void Database::ExecRaw(const QString& statement) {
    ThreadState& st = state();
    QSqlDatabase db = st.inTx && st.txClient ? clientConnection() : connection();
    QSqlQuery q(db);
    if (!q.exec(statement)) throwQt(db, q.lastError(), m_config.backend);
}

void Database::Begin() {
    ThreadState& st = state();
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    // SQLite takes the write lock at once so concurrent writers wait instead of failing.
    if (!q.exec(m_config.backend == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        throwQt(db, q.lastError(), m_config.backend);
    // Set only after BEGIN has succeeded, so a failure leaves the thread without a transaction on
    // record.
    st.inTx = true;
    st.txClient = false;
}

// Opens a transaction for a client's set of changes. Write permission is checked first, and a
// context that is not a client's goes to the plain Begin.
void Database::Begin(const CallContext& ctx) {
    if (!ctx.client) return Begin();
    if (!ctx.mayWrite) throw EStatementRefused(kNoWriteMessage);
    ThreadState& st = state();
    const int timeout = ctx.timeoutMs > 0 ? ctx.timeoutMs : m_config.applyTimeoutMs;
    for (int attempt = 0;; ++attempt) {
        try {
            if (m_config.backend == Backend::SQLite) {
                QSqlDatabase db = clientConnection();
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) throwQt(db, q.lastError(), m_config.backend);
            } else {
                QSqlDatabase db = connection();
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("BEGIN"))) throwQt(db, q.lastError(), m_config.backend);
                // Set once for the whole transaction: every later PgFrame finds it open and relies
                // on these values.
                if (!q.exec(QString::fromLatin1(PgFrame::settings(ctx, timeout)))) {
                    // The error is saved first because the ROLLBACK runs on the same query object
                    // and replaces it.
                    const QSqlError e = q.lastError();
                    q.exec(QStringLiteral("ROLLBACK"));
                    throwQt(db, e, m_config.backend);
                }
            }
            break;
        } catch (const EConnectionLost&) {
            if (attempt > 0) throw; // nothing was sent: one more try on a new connection
        }
    }
    st.inTx = true;
    st.txClient = true;
    st.txContext = ctx;
    // Stores the time-out actually chosen, so the rows run by ExecuteInSavepoint don't work it out
    // again.
    st.txContext.timeoutMs = timeout;
}

void Database::Commit() {
    ThreadState& st = state();
    QSqlDatabase db = st.txClient ? clientConnection() : connection();
    QSqlQuery q(db);
    // If this throws, the marks stay set, so a following Rollback or EndRequest still goes to the
    // right connection.
    if (!q.exec(QStringLiteral("COMMIT"))) throwQt(db, q.lastError(), m_config.backend);
    st.inTx = false;
    st.txClient = false;
}

void Database::Rollback() {
    ThreadState& st = state();
    // Both marks are cleared before the connection is touched. They are then right even if the
    // next lines throw, and connection() may replace a lost connection, which it doesn't do inside
    // a transaction.
    const bool client = st.txClient;
    st.inTx = false;
    st.txClient = false;
    QSqlDatabase db = client ? clientConnection() : connection();
    QSqlQuery q(db);
    // The result is ignored: when the database has already ended the transaction, this fails and
    // nothing is left to undo.
    q.exec(QStringLiteral("ROLLBACK"));
}

void Database::cleanUp(ThreadState& st) {
    for (const QString& name : {st.internalName, st.clientName}) {
        // A connection that this thread has never used is not created just to be cleaned.
        if (!QSqlDatabase::contains(name)) continue;
        cleanConnection(QSqlDatabase::database(name, false), m_config.backend);
    }
}

// Called when a request is over, on the thread that served it. It rolls back a transaction that
// was left open, and then asks the databases themselves in case one is open that the marks don't
// show.
void Database::EndRequest() noexcept {
    try {
        ThreadState& st = state();
        if (st.inTx) Rollback();
        cleanUp(st);
    } catch (const Exception& e) {
        // The connection is unusable: the next request opens it again.
        qWarning("vextor-appserver: no se pudo dejar limpia la conexión: %s", qPrintable(e.Message));
    }
}

// Has to be called by the thread that is ending, as the number of the calling thread selects the
// state.
void Database::EndThread() noexcept {
    EndRequest();
    ThreadState* st = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        // Taken out of the map under the lock, so from here on no one else can reach it and the
        // rest can run without the lock.
        st = m_threads.take(threadNumber());
        if (st) {
            m_connections.removeAll(st->internalName);
            m_connections.removeAll(st->clientName);
        }
    }
    // The EndRequest above normally creates a state when there is none, so this is reached just
    // when it could not.
    if (!st) return;
    for (const QString& name : {st->internalName, st->clientName})
        if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
    // Deleted after the connections are gone, because the SQLite client connection points to the
    // guard that is freed here.
    delete st;
}

} // namespace kg::appserver
