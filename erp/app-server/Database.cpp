#include "erp/app-server/Database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace kg::appserver {

DbConfig DbConfig::Parse(const QString& setting) {
    DbConfig c;
    const QString s = setting.trimmed();
    if (s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        const QUrl url(s, QUrl::StrictMode);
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
        static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!c.schema.isEmpty() && !ident.match(c.schema).hasMatch())
            throw EDatabaseError(QStringLiteral("Nombre de esquema no válido: %1").arg(c.schema));
        return c;
    }
    c.backend = Backend::SQLite;
    c.file = s.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? s.mid(7) : s;
    if (c.file.isEmpty()) throw EDatabaseError(QStringLiteral("Falta el archivo de la base de datos"));
    return c;
}

QString DbConfig::Describe() const {
    if (backend == Backend::SQLite) return QStringLiteral("SQLite %1").arg(file);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4%5")
        .arg(user, host)
        .arg(port)
        .arg(database, schema.isEmpty() ? QString() : QStringLiteral(" (esquema %1)").arg(schema));
}

ParsedStatement ParseStatement(const QString& st) {
    ParsedStatement p;
    p.sql.reserve(st.size());
    const int n = st.size();
    auto identStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto identChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int i = 0; i < n;) {
        const QChar c = st[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) { // literal or quoted name
            int j = i + 1;
            while (j < n) {
                if (st[j] == c) {
                    if (j + 1 < n && st[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            p.sql += QStringView(st).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && st[i + 1] == QLatin1Char('-')) {
            int j = st.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            p.sql += QStringView(st).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && st[i + 1] == QLatin1Char('*')) {
            int j = st.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            p.sql += QStringView(st).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && identStart(st[i + 1]) &&
                   (i == 0 || st[i - 1] != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && identChar(st[j])) ++j;
            const QString name = st.mid(i + 1, j - i - 1);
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
            i += 2;
        } else {
            p.sql += c;
            ++i;
        }
    }
    return p;
}

int ResultSet::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

QString DateTimeToText(TDateTime v) {
    int y, mo, d, h, mi, se, ms;
    DecodeDate(v, y, mo, d);
    DecodeTime(v, h, mi, se, ms);
    char buf[32];
    const int n = ms ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, se, ms)
                     : std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
    return QString::fromLatin1(buf, n);
}

bool TextToDateTime(const QString& text, TDateTime& out) {
    // "yyyy-MM-dd[ T]HH:mm[:ss[.zzz]]" read by hand: no time-zone look-ups per value.
    const QString s = text.trimmed();
    const int n = s.size();
    auto num = [&](int pos, int len, int& v) {
        if (pos + len > n) return false;
        v = 0;
        for (int i = pos; i < pos + len; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    if (!num(0, 4, y) || n < 10 || s[4] != QLatin1Char('-') || !num(5, 2, mo) || s[7] != QLatin1Char('-') ||
        !num(8, 2, d))
        return false;
    if (n > 10) {
        if ((s[10] != QLatin1Char(' ') && s[10] != QLatin1Char('T')) || !num(11, 2, h) || n < 16 ||
            s[13] != QLatin1Char(':') || !num(14, 2, mi))
            return false;
        if (n > 16 && (s[16] != QLatin1Char(':') || !num(17, 2, se))) return false;
        if (n > 19 && s[19] == QLatin1Char('.')) {
            int digits = 0, frac = 0;
            for (int i = 20; i < n && s[i].isDigit(); ++i, ++digits)
                if (digits < 3) frac = frac * 10 + s[i].digitValue();
            for (int k = std::min(digits, 3); k < 3; ++k) frac *= 10;
            ms = frac;
        }
    }
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, ms, time)) return false;
    out = date + time;
    return true;
}

Database::Database(DbConfig config)
    : m_config(std::move(config)),
      m_prefix(QStringLiteral("kgapp_") + QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('_')) {}

Database::~Database() {
    QMutexLocker lock(&m_mutex);
    for (const QString& name : std::as_const(m_connections)) QSqlDatabase::removeDatabase(name);
}

QSqlDatabase Database::connection() {
    // A number per thread, never reused, so a connection always belongs to its thread.
    static std::atomic<quint64> counter{0};
    thread_local const quint64 threadNo = ++counter;
    const QString name = m_prefix + QString::number(threadNo);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) return db;
    }
    QSqlDatabase db;
    if (m_config.backend == Backend::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_config.file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_config.host);
        db.setPort(m_config.port);
        db.setUserName(m_config.user);
        db.setPassword(m_config.password);
        db.setDatabaseName(m_config.database);
    }
    {
        QMutexLocker lock(&m_mutex);
        if (!m_connections.contains(name)) m_connections << name;
    }
    if (!db.open())
        throw EDatabaseError(QStringLiteral("No se pudo abrir la base de datos (%1): %2")
                                 .arg(m_config.Describe(), db.lastError().text()));
    QSqlQuery q(db);
    if (m_config.backend == Backend::SQLite) {
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } else {
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        if (!m_config.schema.isEmpty()) {
            // The name was checked to be a plain identifier when the URL was read.
            q.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(m_config.schema));
            if (!q.exec(QStringLiteral("SET search_path TO %1").arg(m_config.schema)))
                throw EDatabaseError(q.lastError().text());
        }
    }
    return db;
}

void Database::CreateSchema() {
    QSqlDatabase db = connection();
    for (const QString& st : CreateStatements(m_config.backend)) {
        QSqlQuery q(db);
        if (!q.exec(st)) throw EDatabaseError(q.lastError().text());
    }
}

QVariant Database::ToDb(const Variant& v) const {
    if (v.IsClear()) return QVariant();
    if (v.IsBytes()) return QVariant(v.toBytes());
    switch (v.VarType() & varTypeMask) {
    case varBoolean: return QVariant(v.toBool() ? 1 : 0);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: return QVariant(v.toInt());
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
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime(); // wall-clock fields, no zone conversion
            return Variant::FromDateTime(QDateToDateTime(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
        }
        if (v.metaType().id() == QMetaType::QDate) return Variant::FromDateTime(QDateToDateTime(v.toDate()));
        TDateTime d = 0;
        if (TextToDateTime(v.toString(), d)) return Variant::FromDateTime(d);
        return Variant::Null();
    }
    case SqlType::Blob: return Variant::FromBytes(v.toByteArray());
    default: return Variant(v.toString());
    }
}

QString Database::prepareAndBind(QSqlQuery& q, const QString& statement, const ParamLookup& params) {
    const ParsedStatement p = ParseStatement(statement);
    q.setForwardOnly(true);
    if (!q.prepare(p.sql)) throw EDatabaseError(q.lastError().text());
    for (const QString& name : p.occurrences) q.addBindValue(ToDb(params ? params(name) : Variant::Null()));
    return p.sql;
}

namespace {

// Spelling of each identifier as the statement wrote it, by lower-case name.
QHash<QString, QString> spellings(const QString& statement) {
    QHash<QString, QString> map;
    const int n = statement.size();
    for (int i = 0; i < n;) {
        const QChar c = statement[i];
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
            map.insert(w.toLower(), map.value(w.toLower(), w));
            i = j;
        } else {
            ++i;
        }
    }
    return map;
}

FieldInfo inferField(const QString& name, const QSqlField& f, const std::vector<std::vector<Variant>>&) {
    FieldInfo fi;
    fi.name = name;
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: fi.type = SqlType::Integer; break;
    case QMetaType::Double:
    case QMetaType::Float: fi.type = SqlType::Float; break;
    case QMetaType::QDateTime:
    case QMetaType::QDate: fi.type = SqlType::DateTime; break;
    case QMetaType::QByteArray: fi.type = SqlType::Blob; break;
    default:
        fi.type = SqlType::VarChar;
        fi.size = 0;
        break;
    }
    return fi;
}

} // namespace

ResultSet Database::Select(const QString& statement, const ParamLookup& params, int maxRows) {
    return Select(statement, params, maxRows, nullptr);
}

ResultSet Database::Select(const QString& statement, const ParamLookup& params, int maxRows, RowSink* sink) {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    prepareAndBind(q, statement, params);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    ResultSet rs;
    const QSqlRecord rec = q.record();
    const QStringList tables = TablesInStatement(statement);
    const QHash<QString, QString> spelled = spellings(statement);
    std::vector<bool> inferred;
    for (int i = 0; i < rec.count(); ++i) {
        QString name = rec.fieldName(i);
        const ColumnDef* def = FindColumnFor(name, tables);
        // Names as the statement wrote them (PostgreSQL folds them to lower case,
        // SQLite answers the declared spelling).
        name = spelled.value(name.toLower(), m_config.backend == Backend::PostgreSQL && def ? def->name : name);
        FieldInfo fi;
        if (def) {
            fi = {name, def->type, def->size, def->precision, def->scale, def->required};
        } else {
            fi = inferField(name, rec.field(i), rs.rows);
        }
        inferred.push_back(!def);
        rs.fields.push_back(fi);
    }
    const int nf = int(rs.fields.size());
    if (sink && std::none_of(inferred.begin(), inferred.end(), [](bool b) { return b; })) {
        sink->Begin(rs.fields);
        while ((maxRows < 0 || rs.streamedRows < maxRows) && q.next()) {
            sink->Row(q);
            ++rs.streamedRows;
        }
        return rs;
    }
    while ((maxRows < 0 || int(rs.rows.size()) < maxRows) && q.next()) {
        std::vector<Variant> row;
        row.reserve(nf);
        for (int i = 0; i < nf; ++i) {
            const QVariant v = q.value(i);
            if (inferred[i]) {
                // Expressions: the first value decides on SQLite, where the driver knows no type.
                FieldInfo& fi = rs.fields[i];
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
                if (fi.type == SqlType::VarChar) fi.size = std::max<int>(fi.size, v.toString().size());
                if (fi.type == SqlType::Integer && !v.isNull()) {
                    const qlonglong l = v.toLongLong();
                    if (l > INT32_MAX || l < INT32_MIN) fi.type = SqlType::BigInt;
                }
            }
            row.push_back(FromDb(v, rs.fields[i].type));
        }
        rs.rows.push_back(std::move(row));
    }
    // Values read before an expression's type was known are converted again.
    for (int i = 0; i < nf; ++i) {
        if (!inferred[i]) continue;
        FieldInfo& fi = rs.fields[i];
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

int Database::Execute(const QString& statement, const ParamLookup& params) {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    prepareAndBind(q, statement, params);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    return q.numRowsAffected();
}

int Database::ExecuteInSavepoint(const QString& statement, const ParamLookup& params) {
    ExecRaw(QStringLiteral("SAVEPOINT kg_row"));
    QSqlQuery q(connection());
    QString error;
    try {
        prepareAndBind(q, statement, params);
        if (q.exec()) {
            const int n = q.numRowsAffected();
            ExecRaw(QStringLiteral("RELEASE SAVEPOINT kg_row"));
            return n;
        }
        error = q.lastError().text();
    } catch (const EDatabaseError& e) {
        error = e.Message;
    }
    // Undone while the statement still exists, so it can be freed afterwards.
    ExecRaw(QStringLiteral("ROLLBACK TO SAVEPOINT kg_row"));
    ExecRaw(QStringLiteral("RELEASE SAVEPOINT kg_row"));
    throw EDatabaseError(error);
}

void Database::ExecRaw(const QString& statement) {
    QSqlQuery q(connection());
    if (!q.exec(statement)) throw EDatabaseError(q.lastError().text());
}

void Database::Begin() {
    QSqlQuery q(connection());
    // SQLite takes the write lock at once so concurrent writers wait instead of failing.
    if (!q.exec(m_config.backend == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        throw EDatabaseError(q.lastError().text());
}

void Database::Commit() {
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("COMMIT"))) throw EDatabaseError(q.lastError().text());
}

void Database::Rollback() {
    QSqlQuery q(connection());
    q.exec(QStringLiteral("ROLLBACK"));
}

} // namespace kg::appserver
