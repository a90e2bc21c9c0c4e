/*
 * Answers the remote calls of the client programs: login, SQL commands, registered functions,
 * fetching of rows and applying of changes. A login stores a Session, and later calls look it up
 * by its id, work on a copy of it, check its rights and companies and then reach the database with
 * a context built from it. Fetching records which tables were sent to the session, and applying
 * changes relies on that record for providers without a table of their own. The sessions, the
 * function table and the packet counts by provider are guarded by m_mutex.
 */
#include "erp/app-server/AppServer.h"

#include "erp/app-server/Mailbox.h"
#include "erp/app-server/Security.h"
#include "platform/data/Provider.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cstdio>

namespace kg::appserver {
namespace {

// Ends with a blank so that the provider definitions below can append their WHERE clause directly.
const QString kAdjunFields = QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RAD_CONT, ADJ_CONT, "
                                            "ADJ_NOMB, ADJ_TIPO, TIP_DOCU, ADJ_GUID, UPL_INTF "
                                            "FROM GN_ADJUN ");

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Elements of a one-dimensional variant array, from its low bound; empty for anything else.
std::vector<Variant> elements(const Variant& v) {
    std::vector<Variant> out;
    // A byte array is also an array to IsArray, but here it counts as one value and not as a list.
    if (!v.IsArray() || v.IsBytes()) return out;
    for (int i = v.ArrayLowBound(); i <= v.ArrayHighBound(); ++i) out.push_back(v[i]);
    return out;
}

// Bounds 0 to -1 give an array without elements, so a caller that gets no data still receives an
// array and not a null.
Variant emptyArray() { return VarArrayCreate(0, -1, varVariant); }

// The keys of `values` must be in upper case, as UnpackParamValues and EjecutarSQL store them. A
// parameter without a value becomes Null and raises no error.
Variant lookupIn(const QHash<QString, Variant>& values, const QString& name) {
    return values.value(name.toUpper(), Variant::Null());
}

// Tests the opening word after blanks and opening parentheses: "((select 1" matches, while
// "SELECTED" does not because of the word boundary. What the rest of the statement writes or names
// is examined separately by statementRefusal.
bool isQuery(const QString& statement) {
    static const QRegularExpression head(QStringLiteral("^\\s*(\\(\\s*)*(SELECT|WITH)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return head.match(statement).hasMatch();
}

// Columns nobody reads through a provider.
bool isSecret(const QString& column) {
    return column.compare(QLatin1String("CLA_USUA"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("PAS_MBOX"), Qt::CaseInsensitive) == 0;
}

// A table prefix is ignored: "u.COD_EMPR" is compared from the character after the dot. Without a
// dot lastIndexOf gives -1, so the comparison starts at 0 and takes the whole name.
bool isCompanyColumn(const QString& name) {
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).compare(QLatin1String("COD_EMPR"), Qt::CaseInsensitive) ==
           0;
}

// Company 0 stands for "no single company" (as the module's selector has it) and is
// nobody's company: the session may name it.
bool ownCompany(int code, const QList<int>& companies) { return code == 0 || companies.contains(code); }

// Whether a row with company value `v` may reach the session.
bool companyAllowed(const Variant& v, const QList<int>& companies) {
    // A row without a company belongs to nobody in particular and passes. A value that CompanyCode
    // cannot turn into a code is refused.
    if (v.IsClear()) return true;
    int code = 0;
    return CompanyCode(v, code) && ownCompany(code, companies);
}

QString foreignCompany(int company, const QString& user) {
    return QStringLiteral("La empresa %1 no está asignada al usuario %2").arg(company).arg(user);
}

// A text for the administrator's log: one line, bounded.
QString logText(const QString& s) {
    // User names and addresses from a login request end up here. A name holding a line break, such
    // as "a", newline, "b", is logged as "a?b" and cannot start a line of its own.
    QString out = s.left(64);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('?');
    return out;
}

} // namespace

TFieldType FieldTypeOf(const FieldInfo& f) {
    switch (f.type) {
    case SqlType::SmallInt: return ftSmallint;
    case SqlType::Integer: return ftInteger;
    case SqlType::BigInt: return ftLargeint;
    case SqlType::Float: return ftFloat;
    // A NUMERIC with decimals travels as BCD with its scale, while one with scale 0 travels as a
    // float.
    case SqlType::Numeric: return f.scale > 0 ? ftBCD : ftFloat;
    case SqlType::VarChar: return ftString;
    case SqlType::Char: return ftFixedChar;
    case SqlType::Memo: return ftMemo;
    case SqlType::DateTime: return ftDateTime;
    case SqlType::Blob: return ftBlob;
    }
    // Reached just for a value outside the enumeration. The switch has no default label, so the
    // compiler can warn when a new SqlType is not handled.
    return ftString;
}

namespace {
// Describes the columns in the packet header. The key flags set here come back in the delta, where
// AS_ApplyUpdates uses them to find a row when the packet holds no key column of the table
// definition.
void addFields(DataPacketWriter& w, const std::vector<FieldInfo>& fields, const QStringList& keyColumns,
               const QString& updateTable) {
    for (const FieldInfo& f : fields) {
        TPacketField pf;
        pf.Name = f.name;
        pf.DataType = FieldTypeOf(f);
        // The size has a meaning for the two text types; the others are sent with 0.
        pf.Size = (pf.DataType == ftString || pf.DataType == ftFixedChar) ? f.size : 0;
        pf.Precision = f.precision;
        pf.Scale = f.scale;
        pf.Required = f.required;
        pf.ProviderFlags = pfInUpdate | pfInWhere;
        for (const QString& k : keyColumns)
            if (k.compare(f.name, Qt::CaseInsensitive) == 0) pf.ProviderFlags |= pfInKey;
        // The table the rows come from travels with the fields and comes back in the
        // delta, so a provider shared by several datasets applies each to its own table.
        if (!updateTable.isEmpty()) pf.Attributes.append({QString::fromLatin1(kUpdateTableAttribute), updateTable});
        w.AddField(pf);
    }
}
} // namespace

// Filters a result that is already in memory; PacketSink does the same work on rows as they
// arrive. A secret column stays in the layout with Null values, so field positions do not move.
// With several company columns, a row must pass the test for each of them.
void RestrictResultSet(ResultSet& rs, const QList<int>& companies) {
    for (size_t i = 0; i < rs.fields.size(); ++i) {
        if (isSecret(rs.fields[i].name))
            for (auto& row : rs.rows) row[i] = Variant::Null();
        if (isCompanyColumn(rs.fields[i].name))
            std::erase_if(rs.rows, [&](const std::vector<Variant>& row) { return !companyAllowed(row[i], companies); });
    }
}

// Keys and table go into the field descriptions, not into the rows, so an empty result still tells
// the client which table its inserts belong to.
QByteArray ResultSetToPacket(const ResultSet& rs, const QStringList& keyColumns, const QString& updateTable) {
    DataPacketWriter w(TPacketKind::Data);
    addFields(w, rs.fields, keyColumns, updateTable);
    for (const auto& row : rs.rows) w.AppendRow(row);
    return w.Finish();
}

// Must run before the first Row, which relies on the per-column vectors filled here. `started`
// later tells AS_GetRecords that the rows went into this sink and not into the ResultSet.
void PacketSink::Begin(const std::vector<FieldInfo>& fields) {
    started = true;
    addFields(writer, fields, m_keys, m_table);
    for (const FieldInfo& f : fields) {
        // The size before push_back is the index of the current column. The first company column
        // found decides, and without a company list no row is filtered.
        if (m_companyColumn < 0 && m_companies && isCompanyColumn(f.name)) m_companyColumn = int(m_types.size());
        m_types.push_back(f.type);
        m_secret.push_back(isSecret(f.name));
    }
}

namespace {
[[noreturn]] void tooManyRows(int limit) {
    throw EAppServerError(
        QStringLiteral("La consulta devuelve más de %1 filas: acote la consulta con un filtro").arg(limit));
}
[[noreturn]] void tooManyBytes(qint64 limit) {
    // The limit is in bytes and shown in whole megabytes: 67,108,864 is reported as 64.
    throw EAppServerError(QStringLiteral("La consulta devuelve más de %1 MB: acote la consulta con un filtro")
                              .arg(limit / (1024 * 1024)));
}
} // namespace

// Adds one database row to the packet unless its company is foreign to the session. m_rows counts
// each row received, including the ones filtered out, while `rows` counts those written, which is
// the number reported to the client.
void PacketSink::Row(const DbRow& q) {
    // With a limit of 1000, rows 1 to 1000 pass and the arrival of row 1001 throws. That is why
    // AS_GetRecords asks the database for one row more than its cap.
    if (maxRows > 0 && m_rows >= maxRows) tooManyRows(maxRows);
    // Compares the sum of the rows before this one, so the total can pass the limit by the size of
    // one row before the next call throws.
    if (maxBytes > 0 && m_bytes > maxBytes) tooManyBytes(maxBytes);
    // The increment is the row count itself and must stay first in the condition. The connection
    // is asked about once every 1024 rows, which keeps the check cheap on large results.
    if (++m_rows % 1024 == 0 && abandoned && abandoned())
        throw EAppServerError(QStringLiteral("Consulta cancelada: el cliente cerró la conexión"));
    // An estimate: 8 bytes for each column, to which the branches below add the real length of
    // texts and blobs. Filtered rows count too, because they also cost reading time.
    m_bytes += 8 * qint64(m_types.size());
    if (m_companyColumn >= 0) {
        const DbCell c = q.cell(m_companyColumn);
        // An integer cell is compared directly, which avoids building a QVariant for each row. A
        // null cell falls through both branches and the row is kept.
        if (c.kind == DbCell::Int) {
            if (!ownCompany(int(c.i), *m_companies)) return;
        } else if (c.kind != DbCell::Null) {
            const QVariant v = q.value(m_companyColumn);
            if (!v.isNull()) {
                bool whole = false;
                const qlonglong code = v.toLongLong(&whole);
                // Converting to an integer can round, so the value must equal its own conversion
                // to count as a code: 7.0 is company 7, while 7.5 goes on as text to
                // companyAllowed.
                const bool allowed = whole && v.toDouble() == double(code)
                                         ? ownCompany(int(code), *m_companies)
                                         : companyAllowed(Variant(v.toString()), *m_companies);
                if (!allowed) return;
            }
        }
    }
    ++rows;
    writer.BeginRow();
    // Each pass must append exactly one value, or the following fields of the packet would shift.
    for (int i = 0; i < int(m_types.size()); ++i) {
        if (m_secret[i]) {
            writer.AppendNull();
            continue;
        }
        // The database's bytes straight into the packet where their kind is the field's.
        const DbCell c = q.cell(i);
        if (c.kind == DbCell::Null) {
            writer.AppendNull();
            continue;
        }
        // Inside this switch `continue` moves to the next column because the value is written, and
        // `break` means that the cell has another kind than the field, which leads to appendValue
        // below.
        switch (m_types[i]) {
        case SqlType::SmallInt:
        case SqlType::Integer:
        case SqlType::BigInt:
            if (c.kind == DbCell::Int) {
                writer.AppendInt(c.i);
                continue;
            }
            break;
        case SqlType::Float:
        case SqlType::Numeric:
            if (c.kind == DbCell::Float || c.kind == DbCell::Int) {
                // Some numeric columns deliver whole numbers as integer cells; they are widened
                // here because the packet field is a float.
                writer.AppendFloat(c.kind == DbCell::Float ? c.f : double(c.i));
                continue;
            }
            break;
        case SqlType::DateTime:
            if (c.kind == DbCell::Text) {
                TDateTime d = 0;
                // A text that is not a valid date becomes Null, so one bad value does not fail the
                // whole query.
                if (TextToDateTime(c.data, c.size, d))
                    writer.AppendDateTime(d);
                else
                    writer.AppendNull();
                continue;
            }
            break;
        case SqlType::Blob:
            if (c.kind == DbCell::Bytes) {
                m_bytes += c.size;
                // fromRawData wraps the cell's memory without copying it, so c.data has to stay
                // valid until the append returns.
                writer.AppendBytes(QByteArray::fromRawData(c.data, c.size));
                continue;
            }
            break;
        default:
            if (c.kind == DbCell::Text) {
                m_bytes += c.size;
                writer.AppendUtf8(c.data, std::uint32_t(c.size));
                continue;
            }
            break;
        }
        appendValue(i, q.value(i));
    }
    writer.EndRow();
}

// A value the database gave in another kind than the field's, converted as Qt does.
void PacketSink::appendValue(int i, const QVariant& v) {
    if (v.isNull()) {
        writer.AppendNull();
        return;
    }
    switch (m_types[i]) {
    case SqlType::SmallInt:
    case SqlType::Integer:
    case SqlType::BigInt: writer.AppendInt(v.toLongLong()); break;
    case SqlType::Float:
    case SqlType::Numeric: writer.AppendFloat(v.toDouble()); break;
    case SqlType::DateTime: {
        TDateTime d = 0;
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            // A date-time is a day number plus the fraction of the day: 18:00 is 64,800,000 ms,
            // and divided by 86,400,000 that adds 0.75.
            writer.AppendDateTime(QDateToDateTime(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
        } else if (TextToDateTime(v.toString(), d)) {
            writer.AppendDateTime(d);
        } else {
            writer.AppendNull();
        }
        break;
    }
    case SqlType::Blob: {
        const QByteArray b = v.toByteArray();
        m_bytes += b.size();
        writer.AppendBytes(b);
        break;
    }
    default: {
        const QString t = v.toString();
        // Counts UTF-16 units here, whereas the direct path in Row counts UTF-8 bytes. The sum
        // serves as a limit on size, not as an exact length.
        m_bytes += t.size();
        writer.AppendText(t);
        break;
    }
    }
}

// Turns the client's parameter array into a lookup by name, with names trimmed and in upper case
// as lookupIn expects. Entries that are not arrays, have fewer than two elements or do not start
// with a text are skipped. When a name is repeated, the last value wins.
QHash<QString, Variant> UnpackParamValues(const Variant& params) {
    // Packed parameters: an array of [name, value, ...] arrays.
    QHash<QString, Variant> out;
    const std::vector<Variant> all = elements(params);
    // The first element tells the two layouts apart: in the packed form it is an array, in the
    // flat form it is the parameter's name. A flat ["P_ADJ_GUID", "x", ...] gives one entry,
    // P_ADJ_GUID with "x".
    if (!all.empty() && all[0].IsString()) {
        // A single parameter sent flat: [name, value, data type, param type].
        if (all.size() >= 2) out.insert(all[0].toString().trimmed().toUpper(), all[1]);
        return out;
    }
    for (const Variant& p : all) {
        const std::vector<Variant> e = elements(p);
        if (e.size() >= 2 && e[0].IsString()) out.insert(e[0].toString().trimmed().toUpper(), e[1]);
    }
    return out;
}

// Each entry holds the name, the main table, the provider's own query and the read-only flag. An
// empty table means that the table is taken from the statement, and an empty query means that the
// client sends the text. The list is built once and not changed, so the pointers FindProvider
// returns stay valid.
const std::vector<ProviderDef>& AppServer::Providers() {
    static const std::vector<ProviderDef> defs = {
        {QStringLiteral("SPrvdrGnLgqib"), QStringLiteral("GN_LGQIB"), {}, true},
        {QStringLiteral("SPrvdrGnWebse"), QStringLiteral("Gn_WEBSE"), {}, false},
        {QStringLiteral("SPrvdrReinyeccion"), QStringLiteral("GN_ADJUN"),
         kAdjunFields + QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR AND ADJ_GUID = :P_ADJ_GUID"), false},
        {QStringLiteral("SPrvdrGnAdjunInfo"), QStringLiteral("GN_ADJUN"),
         kAdjunFields + QStringLiteral("WHERE ADJ_GUID = :P_ADJ_GUID"), false},
        // Every attempt of one attachment, oldest first (the log form's attempts panel).
        {QStringLiteral("SPrvdrGnLgqibIntentos"), QStringLiteral("GN_LGQIB"),
         QStringLiteral("SELECT RMT_LOGE, FEC_TRAN, COD_RESP, COD_RETO, SID_RESP, IDF_QUIB, MEN_RESP, IND_REIN, "
                        "RMT_LGRE FROM GN_LGQIB WHERE COD_EMPR = :P_COD_EMPR AND ADJ_GUID = :P_ADJ_GUID "
                        "ORDER BY RMT_LOGE"),
         true},
        {QStringLiteral("DtsPTemporal"), {}, {}, false},
        {QStringLiteral("DtsGnEmpre"), QStringLiteral("GN_EMPRE"), {}, false},
        {QStringLiteral("DtsPGnUempr"), QStringLiteral("GN_UEMPR"), {}, true},
        {QStringLiteral("DtsPExpExcel"), {}, {}, true},
        {QStringLiteral("DtsPGnNotas"), QStringLiteral("GN_NOTAS"), {}, false},
        {QStringLiteral("DtsPGnConot"), QStringLiteral("GN_CONOT"), {}, false},
        {QStringLiteral("DtsPGnNfile"), QStringLiteral("GN_NFILE"), {}, false},
        {QStringLiteral("DtsPGnUsuar"), QStringLiteral("GN_USUAR"), {}, true},
        {QStringLiteral("DtsPExiste"), {}, {}, true},
        {QStringLiteral("DtsPCWord"), QStringLiteral("GN_CWORD"), {}, false},
        {QStringLiteral("DtsPDRepo"), QStringLiteral("GN_DREPO"), {}, false},
        {QStringLiteral("DtsPDGraf"), QStringLiteral("GN_DGRAF"), {}, false},
    };
    return defs;
}

// The company row of a report: DtsGnEmpre runs this query when the client sends
// no command text (the default-company query for company 0 comes as text).
QString AppServer::DefaultQuery(const ProviderDef& p) {
    if (p.name == QLatin1String("DtsGnEmpre"))
        return QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE "
                              "WHERE COD_EMPR = :PSM_COD_EMPR");
    // An empty text tells AS_GetRecords that there is nothing to run, and it then raises an error.
    return QString();
}

// Blanks around the name and its case are ignored, and null means unknown. Callers go on with
// p->name and not with the client's spelling, so cursors, counts and session records share one
// key.
const ProviderDef* AppServer::FindProvider(const QString& name) {
    for (const ProviderDef& p : Providers())
        if (p.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// The throttle and the cursors are built from m_settings, so m_settings has to be declared before
// them in the class: members are initialized in order of declaration, not in the order written
// here.
AppServer::AppServer(Database& db, ServerSettings settings)
    : m_db(db), m_settings(std::move(settings)), m_throttle(m_settings.loginThrottle),
      m_cursors(db, m_settings.cursors) {
    LogLine = [](const QString& line) {
        std::fprintf(stderr, "vextor-appserver: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    };
    // The access level decides what Generic checks: Info needs a session, Read also an assigned
    // company, and Write also a user who is not read-only.
    RegisterFunction(
        QStringLiteral("VersionServidor"),
        [this](const Session&, const std::vector<Variant>&) {
            return std::vector<Variant>{m_settings.version, m_settings.buildDate};
        },
        FunctionAccess::Info);
    RegisterFunction(
        QStringLiteral("NombreEmpresa"),
        [this](const Session& s, const std::vector<Variant>& args) {
            // Without an argument, or with a null one, the answer is for the session's current
            // company.
            const int company = args.empty() || args[0].IsClear() ? s.company : args[0].toInt();
            if (!ownCompany(company, s.companies)) throw EAppServerError(foreignCompany(company, s.user));
            // The statement has a single parameter, so the callback ignores the name it is asked
            // for. The -1 sets no row limit, and without a sink the rows come back in the
            // ResultSet.
            const ResultSet rs = m_db.Select(
                QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR"),
                [&](const QString&) { return Variant(std::int16_t(company)); }, -1, nullptr, contextFor(s));
            if (rs.rows.empty()) throw EAppServerError(QStringLiteral("No existe la empresa %1").arg(company));
            return std::vector<Variant>{VarToStr(rs.rows[0][0]).trimmed()};
        },
        FunctionAccess::Read);
    RegisterFunction(
        QStringLiteral("FechaServidor"),
        [](const Session&, const std::vector<Variant>&) { return std::vector<Variant>{Variant::FromDateTime(Now())}; },
        FunctionAccess::Info);
    RegisterFunction(
        QStringLiteral("UsuarioSesion"),
        [](const Session& s, const std::vector<Variant>&) {
            return std::vector<Variant>{s.user, s.userType, Variant(std::int16_t(s.company)), s.program};
        },
        FunctionAccess::Info);
    // Mailbox of the session's own user (alert mail of the notes).
    RegisterMailboxFunctions(*this);
}

// Names are stored trimmed and in upper case, as Generic looks them up. Registering a name again
// replaces the earlier function and its access level.
void AppServer::RegisterFunction(const QString& name, RemoteFunction fn, FunctionAccess access) {
    QMutexLocker lock(&m_mutex);
    m_functions.insert(name.trimmed().toUpper(), {std::move(fn), access});
}

// Finds a session and renews its idle time, so each successful call extends its life. The caller
// gets a copy; a change to it does not reach the stored session, which is what updateSession is
// for.
std::optional<Session> AppServer::FindSession(const QString& sessionId) {
    QMutexLocker lock(&m_mutex);
    auto it = m_sessions.find(sessionId);
    if (sessionId.isEmpty() || it == m_sessions.end()) return std::nullopt;
    const qint64 now = nowMs();
    // The cast comes before the multiplication to keep it in 64 bits: 36,000 minutes are
    // 2,160,000,000 ms, more than a 32-bit int can hold.
    if (now - it->second.lastUse > qint64(m_settings.sessionIdleMinutes) * 60000) {
        m_sessions.erase(it);
        // The cursors of an expired session are released together with it, as nobody can ask for
        // their next rows any more.
        m_cursors.CloseSession(sessionId);
        return std::nullopt;
    }
    it->second.lastUse = now;
    return it->second;
}

// Expired sessions are removed when someone looks them up, so the count can include some that are
// past their idle time.
int AppServer::SessionCount() {
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}

// The usual first step of a remote call: an unknown or expired id ends the call with ESessionError
// before anything else is looked at.
Session AppServer::requireSession(const QString& sessionId) {
    std::optional<Session> s = FindSession(sessionId);
    if (!s) throw ESessionError(QStringLiteral("Sesión no válida o vencida: inicie sesión con ProgramLogin"));
    return *s;
}

namespace {
QString noCompanies(const QString& user) {
    return QStringLiteral("El usuario %1 no tiene empresas asignadas: no puede consultar ni modificar datos").arg(user);
}
} // namespace

// Stops sessions of users without companies. Their company filter would otherwise still let
// through rows with no company or with company 0.
void AppServer::requireCompanies(const Session& s) const {
    if (s.companies.isEmpty()) throw EAppServerError(noCompanies(s.user));
}

// Returns the reason for a refusal, or an empty text when the writes are allowed. `writes` is a
// set of bits, and the first one without its right gives the message. A statement that is not a
// plain insert, update or delete needs all three rights.
QString AppServer::writeRefusal(const Session& s, int writes) const {
    const UserRights& r = s.rights;
    if ((writes & swOther) && !(r.edit && r.insert && r.remove))
        return QStringLiteral("El usuario %1 no tiene permiso para ejecutar esta instrucción").arg(s.user);
    if ((writes & swInsert) && !r.insert)
        return QStringLiteral("El usuario %1 no tiene permiso para insertar registros").arg(s.user);
    if ((writes & swUpdate) && !r.edit)
        return QStringLiteral("El usuario %1 no tiene permiso para modificar registros").arg(s.user);
    if ((writes & swDelete) && !r.remove)
        return QStringLiteral("El usuario %1 no tiene permiso para borrar registros").arg(s.user);
    return {};
}

// Checks a client's statement before it runs, in the order rights, closed tables, companies. An
// empty result means it may run. AS_GetRecords, AS_Execute and EjecutarSQL all go through here.
QString AppServer::statementRefusal(const Session& s, const QString& statement, const ParamValue& param) const {
    const StatementScan scan = ScanStatement(statement, m_db.backend());
    if (QString why = writeRefusal(s, scan.writes); !why.isEmpty()) return why;
    if (scan.writes) {
        // For a plain write the scan gives the target tables. For any other kind of write the
        // target is not singled out, so each identifier in the statement is compared with the
        // closed tables.
        const QStringList& names = (scan.writes & swOther) ? scan.identifiers : scan.targets;
        for (const QString& t : names)
            if (ClosedToClientWrites(t)) return QStringLiteral("La tabla %1 no se modifica desde el cliente").arg(t);
    }
    // Sits outside the block above on purpose, so plain queries that name a company are tested as
    // well as writes.
    for (int company : CompaniesNamed(statement, m_db.backend(), param))
        if (!ownCompany(company, s.companies)) return foreignCompany(company, s.user);
    return {};
}

// Changes the stored session while the lock is held, so `change` should be short and not call back
// into methods that take the lock. A session that ended in the meantime is silently ignored.
void AppServer::updateSession(const QString& id, const std::function<void(Session&)>& change) {
    QMutexLocker lock(&m_mutex);
    auto it = m_sessions.find(id);
    if (it != m_sessions.end()) change(it->second);
}

void AppServer::Set_Appserver(const QString& sessionId, const QString& connectionKind, const QString& computer) {
    // Told before the login; kept only when the caller already has a session.
    updateSession(sessionId, [&](Session& s) {
        s.connectionKind = connectionKind;
        s.computer = computer;
    });
}

// Has three outcomes. The result 1 with an error text means the login failed. The result 0 with an
// empty newSessionId means the password was right but access is blocked, with the reason in
// dataOut. The result 0 with an id means the session is open.
int AppServer::ProgramLogin(const Variant& dataIn, Variant& dataOut, QString& error, QString& newSessionId,
                            const QString& peerAddress) {
    dataOut = emptyArray();
    error.clear();
    newSessionId.clear();
    const std::vector<Variant> in = elements(dataIn);
    // The elements are read by position: 1 user, 2 password, 4 company, 5 program, 6 machine
    // address and 7 connection kind. Fewer than 8 would make those reads go past the end.
    if (in.size() < 8) {
        error = QStringLiteral("Solicitud de inicio de sesión incompleta: se esperan 8 datos");
        return 1;
    }
    try {
        const QString user = VarToStr(in[1]).trimmed();
        const QString password = VarToStr(in[2]);
        int requested = 0;
        // A company that is not a number must not stop the login; it counts as none requested, and
        // the choice further down takes another one.
        try {
            requested = in[4].IsClear() ? 0 : in[4].toInt();
        } catch (const Exception&) {
            requested = 0;
        }
        const QString program = VarToStr(in[5]).trimmed();
        // Inside a wait or a lock-out the password is not even looked at; the answer is the same.
        if (!m_throttle.MayTry(user, peerAddress)) {
            error = kLoginError;
            return 1;
        }

        // NULL AS CLA_USUA holds the place of the hash so that the positions used below stay put:
        // 3 is the default company, 4 the blocked mark and 5 its message.
        const ResultSet u = m_db.Select(
            QStringLiteral("SELECT COD_USUA, TIP_USUA, NULL AS CLA_USUA, EMP_DEFA, BLQ_USUA, MEN_BLQO FROM GN_USUAR "
                           "WHERE UPPER(COD_USUA) = UPPER(:P_COD_USUA)"),
            [&](const QString&) { return Variant(user); });
        // The same work is done for an unknown user, so the answer time tells nothing.
        static const QString dummy = HashPassword(NewSessionId());
        // An empty user name counts as unknown even if the table had a row for it.
        const bool known = !u.rows.empty() && !user.isEmpty();
        // The hash is a secret column: read with the owner's rights, never through a client's query.
        const QString hash = known ? VarToStr(m_db.ReadSecret(QStringLiteral("GN_USUAR"), QStringLiteral("CLA_USUA"),
                                                              QStringLiteral("COD_USUA"), u.rows[0][0]))
                                   : dummy;
        // VerifyPassword must stay on the left: with `known` first, && would skip the hashing for
        // an unknown user and the answer would come back sooner.
        const bool ok = VerifyPassword(hash, password) && known;
        if (!ok) {
            // Records the failure for both the user and the address; the counts and the next wait
            // it returns are used in the log lines below.
            const LoginThrottle::Outcome o = m_throttle.Failed(user, peerAddress);
            const QString from = peerAddress.isEmpty() ? QStringLiteral("(sin dirección)") : logText(peerAddress);
            if (LogLine) {
                LogLine(
                    QStringLiteral("inicio de sesión fallido: usuario \"%1\" desde %2 (fallos: %3 del usuario, %4 de "
                                   "la dirección; próximo intento en %5 ms)")
                        .arg(logText(user), from)
                        .arg(o.userFailures)
                        .arg(o.addressFailures)
                        .arg(o.waitMs));
                // Rounds up to whole minutes: 90,000 ms are logged as 2 minutes.
                const int minutes = (m_throttle.Settings().lockoutMs + 59999) / 60000;
                if (o.userLocked)
                    LogLine(
                        QStringLiteral("usuario \"%1\" bloqueado %2 min tras %3 intentos fallidos (último desde %4)")
                            .arg(logText(user))
                            .arg(minutes)
                            .arg(o.userFailures)
                            .arg(from));
                if (o.addressLocked)
                    LogLine(QStringLiteral("dirección %1 bloqueada %2 min tras %3 intentos fallidos")
                                .arg(from)
                                .arg(minutes)
                                .arg(o.addressFailures));
            }
            error = kLoginError;
            return 1;
        }
        // Given the user alone, with no address, unlike MayTry and Failed.
        m_throttle.Succeeded(user);
        // From here on the code is the one stored in the table, not the one typed, because the
        // query ignores case.
        const QString codUsua = VarToStr(u.rows[0][0]).trimmed();
        const QString type = VarToStr(u.rows[0][1]).trimmed().toUpper();
        const int defaultCompany = u.rows[0][3].IsNull() ? 0 : u.rows[0][3].toInt();

        // Holds the first reason found for refusing access: blocked user, then program, then
        // missing rights. The login still goes on, so that the client receives the complete answer
        // with the message in it.
        QString blockMessage;
        if (VarToStr(u.rows[0][4]).trimmed() == QLatin1String("S"))
            blockMessage = VarToStr(u.rows[0][5]).trimmed().isEmpty() ? QStringLiteral("Usuario bloqueado")
                                                                      : VarToStr(u.rows[0][5]).trimmed();
        // Supplies the parameters of the three queries below: names starting with P_COD_USUA get
        // the user, and any other gets the program.
        auto byName = [&](const QString& n) {
            return n.startsWith(QLatin1String("P_COD_USUA")) ? Variant(codUsua) : Variant(program);
        };
        const ResultSet prog = m_db.Select(
            QStringLiteral("SELECT BLQ_PROG, MEN_BLQO FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(:P_COD_PROG)"),
            byName);
        if (blockMessage.isEmpty()) {
            if (prog.rows.empty())
                blockMessage = QStringLiteral("El programa %1 no está registrado").arg(program);
            else if (VarToStr(prog.rows[0][0]).trimmed() == QLatin1String("S"))
                blockMessage = VarToStr(prog.rows[0][1]).trimmed().isEmpty() ? QStringLiteral("Programa bloqueado")
                                                                             : VarToStr(prog.rows[0][1]).trimmed();
        }
        const ResultSet rights =
            m_db.Select(QStringLiteral("SELECT PER_PROG FROM GN_UPROG WHERE UPPER(COD_USUA) = UPPER(:P_COD_USUA) "
                                       "AND UPPER(COD_PROG) = UPPER(:P_COD_PROG)"),
                        byName);
        QString flags = rights.rows.empty() ? QString() : VarToStr(rights.rows[0][0]).trimmed().toUpper();
        // The lack of a rights row blocks users of type C. For other types it leaves all flags at
        // N, and RightsOf decides from the type and the flags.
        if (blockMessage.isEmpty() && rights.rows.empty() && type == QLatin1String("C"))
            blockMessage = QStringLiteral("El usuario %1 no tiene permisos para el programa %2").arg(codUsua, program);
        // The flags must be exactly nine characters: "SSN" becomes "SSNNNNNNN", and a longer text
        // is cut.
        if (flags.size() != 9) flags = flags.leftJustified(9, QLatin1Char('N'), true);

        const ResultSet emp = m_db.Select(
            QStringLiteral("SELECT e.COD_EMPR, e.NOM_EMPR FROM GN_UEMPR u, GN_EMPRE e WHERE u.COD_EMPR = e.COD_EMPR "
                           "AND UPPER(u.COD_USUA) = UPPER(:P_COD_USUA) ORDER BY e.COD_EMPR"),
            byName);
        QList<int> companies;
        QStringList codes, names;
        for (const auto& r : emp.rows) {
            companies << r[0].toInt();
            codes << QString::number(r[0].toInt());
            // A name such as Uno "A" leaves this block as "Uno ""A""", so the client can split the
            // joined list at its commas.
            QString n = VarToStr(r[1]).trimmed();
            // Comma text: names with blanks, commas or quotes go between double quotes.
            if (n.contains(QLatin1Char(' ')) || n.contains(QLatin1Char(',')) || n.contains(QLatin1Char('"')))
                n = QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            names << n;
        }
        // The requested company is taken if it is assigned, then the user's default, then the
        // lowest assigned code, and 0 if there is none. With companies 3 and 7, a request for 5
        // and a default of 7, the result is 7.
        int company = 0;
        if (companies.contains(requested))
            company = requested;
        else if (companies.contains(defaultCompany))
            company = defaultCompany;
        else if (!companies.isEmpty())
            company = companies.first();

        // Engine and database name, as the module shows them; no path, host or port.
        const bool pg = m_db.backend() == Backend::PostgreSQL;
        const DbConfig& c = m_db.config();
        // The client gets a plain array, so the order and number of entries are a contract. The
        // codes and names are parallel lists. The entry after the build date joins company, type
        // and flags: company 7, type C and flags SSNNNNNNN give "7CSSNNNNNNN".
        std::vector<Variant> out = {
            pg ? QStringLiteral("PG") : QStringLiteral("SQLITE"),
            pg ? c.database : QFileInfo(c.file).fileName(),
            QString(),
            blockMessage,
            !blockMessage.isEmpty(),
            true,
            !companies.isEmpty(),
            codes.join(QLatin1Char(',')),
            names.join(QLatin1Char(',')),
            m_settings.version,
            m_settings.buildDate,
            QString::number(company) + type + flags,
            Variant(0),
            m_settings.shortDateFormat,
            Variant(std::int16_t(m_settings.threadCount)),
            false,
        };
        dataOut = VarArrayOf(out);
        if (!blockMessage.isEmpty()) return 0; // answered, but no session: access is refused

        Session s;
        s.id = NewSessionId();
        s.user = codUsua;
        s.userType = type;
        s.rights = RightsOf(type, flags);
        s.program = program;
        s.company = company;
        s.companies = companies;
        s.machineAddress = VarToStr(in[6]);
        s.connectionKind = VarToStr(in[7]);
        s.lastUse = nowMs();
        {
            // The session is filled in completely before it is stored, so other threads cannot see
            // a half-built one. The lock covers just the insertion and none of the queries above.
            QMutexLocker lock(&m_mutex);
            m_sessions[s.id] = s;
        }
        newSessionId = s.id;
        return 0;
    } catch (const Exception& e) {
        // dataOut may already hold the full answer when an exception arrives, so it is emptied
        // again. newSessionId is set as the last step and is therefore still empty here.
        error = e.Message;
        dataOut = emptyArray();
        return 1;
    }
}

// Changes the current company of the session. No argument, or a null one, selects company 0, which
// ownCompany accepts for any session. Errors leave as exceptions, not as a result code.
void AppServer::AsignaEmpresa(const QString& sessionId, const Variant& dataIn) {
    Session s = requireSession(sessionId);
    requireCompanies(s);
    const std::vector<Variant> in = elements(dataIn);
    const int company = in.empty() || in[0].IsClear() ? 0 : in[0].toInt();
    if (!ownCompany(company, s.companies)) throw EAppServerError(foreignCompany(company, s.user));
    // `s` is a copy, so the new company has to be written to the stored session.
    updateSession(sessionId, [&](Session& x) { x.company = company; });
}

TDateTime AppServer::BuscarFechaServidor(const QString& sessionId) {
    requireSession(sessionId);
    return Now();
}

// Runs one statement: element 0 of dataIn is the text, and the rest are the values of its
// parameters in order of first appearance. Returns 0 with the number of affected rows, or 1 with
// the error text. An invalid session still raises an exception.
int AppServer::EjecutarSQL(const QString& sessionId, const Variant& dataIn, Variant& dataOut, QString& error) {
    const Session s = requireSession(sessionId);
    dataOut = emptyArray();
    error.clear();
    if (s.companies.isEmpty()) {
        error = noCompanies(s.user);
        return 1;
    }
    const std::vector<Variant> in = elements(dataIn);
    if (in.empty() || VarToStr(in[0]).trimmed().isEmpty()) {
        error = QStringLiteral("No se recibió el comando SQL");
        return 1;
    }
    const QString statement = VarToStr(in[0]);
    const ParsedStatement p = ParseStatement(statement);
    // A name used twice takes one value, so ":X ... :Y ... :X" needs two. With one value given,
    // the message lists Y as missing. Extra values are ignored.
    if (int(in.size()) - 1 < p.distinctNames.size()) {
        error = QStringLiteral("Faltan valores para los parámetros: %1")
                    .arg(p.distinctNames.mid(int(in.size()) - 1).join(QStringLiteral(", ")));
        return 1;
    }
    QHash<QString, Variant> values;
    for (int i = 0; i < p.distinctNames.size(); ++i) values.insert(p.distinctNames[i].toUpper(), in[i + 1]);
    // Must come before Execute, as it is the step that compares the statement with the user's
    // rights, the closed tables and the companies.
    error = statementRefusal(s, statement, [&](const QString& n) { return lookupIn(values, n); });
    if (!error.isEmpty()) return 1;
    try {
        const int affected = m_db.Execute(
            statement, [&](const QString& n) { return lookupIn(values, n); }, contextFor(s));
        dataOut = VarArrayOf({Variant(affected)});
        return 0;
    } catch (const Exception& e) {
        error = e.Message;
        return 1;
    }
}

// Erasing an id that is already gone does no harm, but requireSession has by then rejected an
// unknown one. The cursors are closed while the lock is still held.
void AppServer::ActualizarSalidas(const QString& sessionId, const QString&) {
    requireSession(sessionId);
    // The program has closed: its session ends, and its cursors with it.
    QMutexLocker lock(&m_mutex);
    m_sessions.erase(sessionId);
    m_cursors.CloseSession(sessionId);
}

// Calls a registered function by name, with the remaining elements as its arguments. On success
// element 0 of dataOut is an empty text and the results follow it; on failure dataOut holds just
// the message and the result is 1.
int AppServer::Generic(const QString& sessionId, const Variant& dataIn, Variant& dataOut) {
    const Session s = requireSession(sessionId);
    const std::vector<Variant> in = elements(dataIn);
    const QString name = in.empty() ? QString() : VarToStr(in[0]).trimmed();
    RemoteFunction fn;
    FunctionAccess access = FunctionAccess::Write;
    {
        QMutexLocker lock(&m_mutex);
        // The function is copied out under the lock and called after its release, so it can take a
        // long time or use methods that lock m_mutex. An unregistered name gives an empty
        // function.
        std::tie(fn, access) = m_functions.value(name.toUpper());
    }
    if (!fn) {
        dataOut = VarArrayOf({QStringLiteral("Función remota no registrada en el servidor: '%1'").arg(name)});
        return 1;
    }
    try {
        // These checks are inside the try block, so a refusal reaches the client as a message in
        // dataOut and not as an exception.
        if (access != FunctionAccess::Info) requireCompanies(s);
        if (access == FunctionAccess::Write && s.rights.ReadOnly())
            throw EAppServerError(
                QStringLiteral("El usuario %1 no tiene permiso para ejecutar la función %2").arg(s.user, name));
        std::vector<Variant> out{QString()};
        for (Variant& v : fn(s, std::vector<Variant>(in.begin() + 1, in.end()))) out.push_back(std::move(v));
        dataOut = VarArrayOf(out);
        return 0;
    } catch (const Exception& e) {
        dataOut = VarArrayOf({e.Message});
        return 1;
    }
}

// Returns one text for each program asked for, in the same position, and an empty one for a
// program that is not registered. Each program costs one query.
Variant AppServer::BuscarPathProgramaArreglo(const QString& sessionId, const Variant& programs) {
    requireSession(sessionId);
    std::vector<Variant> out;
    for (const Variant& p : elements(programs)) {
        const ResultSet rs =
            m_db.Select(QStringLiteral("SELECT NOM_PROG FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(:P)"),
                        [&](const QString&) { return Variant(VarToStr(p).trimmed()); });
        out.push_back(rs.rows.empty() ? QString() : VarToStr(rs.rows[0][0]).trimmed());
    }
    return VarArrayOf(out);
}

int AppServer::GenerarRMT(const QString& sessionId, const Variant&) {
    requireSession(sessionId);
    return 0;
}

void AppServer::packetSent(const QString& provider) {
    ++m_packetsSent;
    QMutexLocker lock(&m_mutex);
    // The key is in upper case so that PacketsSent finds the count whatever the case of the name
    // it is given.
    ++m_packetsByProvider[provider.toUpper()];
}

qint64 AppServer::PacketsSent(const QString& provider) {
    QMutexLocker lock(&m_mutex);
    return m_packetsByProvider.value(provider.toUpper());
}

// Serves rows in one of four ways: it closes a cursor, continues one, opens one for a first batch,
// or with a negative count returns the whole result at once. ownerData carries the cursor's handle
// between calls, and recsOut tells how many rows are in the returned packet.
Variant AppServer::AS_GetRecords(const QString& sessionId, const QString& provider, int count, int& recsOut,
                                 int options, const QString& commandText, Variant& params, Variant& ownerData) {
    const Session s = requireSession(sessionId);
    const ProviderDef* p = FindProvider(provider);
    if (!p) throw EAppServerError(QStringLiteral("Proveedor desconocido: %1").arg(provider));
    requireCompanies(s);
    recsOut = 0;
    const qint64 handle = CursorHandle(ownerData);
    // Closing comes first, so a request with this flag runs no query, whatever else it carries.
    if (options & grClose) {
        m_cursors.Close(sessionId, p->name, handle);
        ownerData = Variant(0);
        return Variant::Null();
    }
    if (!(options & grReset) && handle > 0) {
        // The next rows of the session's cursor on this provider.
        const CursorPacket next = m_cursors.Next(sessionId, p->name, handle, count);
        recsOut = next.rows;
        // The handle goes back to the client while rows remain. At the end it is 0, and another
        // request with that 0 would start a new query.
        ownerData = Variant(std::int64_t(next.more ? handle : 0));
        packetSent(p->name);
        return PacketToVariant(next.packet);
    }
    // A new query of the provider: its old cursor goes.
    m_cursors.Close(sessionId, p->name);
    // A provider's own query wins over the text the client sends; the default query is used when
    // both are empty.
    QString statement = p->ownQuery.isEmpty() ? commandText : p->ownQuery;
    if (statement.trimmed().isEmpty()) statement = DefaultQuery(*p);
    if (statement.trimmed().isEmpty())
        throw EAppServerError(QStringLiteral("El proveedor %1 no recibió el comando SQL").arg(p->name));
    if (!isQuery(statement))
        throw EAppServerError(QStringLiteral("El proveedor %1 sólo acepta consultas (SELECT)").arg(p->name));
    const QHash<QString, Variant> values = UnpackParamValues(params);
    const ParamValue param = [&](const QString& n) { return lookupIn(values, n); };
    // Runs before any cursor is opened or row read. The batches that follow through the cursor do
    // not repeat it, since the statement stays the same.
    if (const QString why = statementRefusal(s, statement, param); !why.isEmpty()) throw EAppServerError(why);
    const QStringList tables = TablesInStatement(statement);
    // The table a delta of these rows goes to: the provider's own, or the statement's first.
    const QString table = !p->mainTable.isEmpty() ? p->mainTable : tables.isEmpty() ? QString() : tables.first();
    QStringList keys;
    if (!table.isEmpty()) keys = FindTable(table)->keyColumns();
    // Notes that rows of this table were sent, which tableFor later demands of a delta. It is
    // called after the query has run, so a failed query leaves no mark. sentTables accumulates,
    // while lastTable keeps the latest table for providers without their own.
    auto remember = [&] {
        if (!table.isEmpty())
            updateSession(sessionId, [&](Session& x) {
                const QString key = p->name.toUpper();
                if (p->mainTable.isEmpty()) x.lastTable.insert(key, table);
                x.sentTables[key].insert(table);
            });
    };
    // A count of 0 also takes this path and opens a cursor; negative values alone ask for
    // everything.
    if (count >= 0) {
        // The first rows now, a cursor on the rest.
        qint64 cursor = 0;
        const CursorPacket first = m_cursors.Open(sessionId, p->name,
                                                  CursorQuery{statement, values, keys, table, s.companies,
                                                              contextFor(s), std::max(0, m_settings.maxResultRows)},
                                                  count, cursor);
        remember();
        recsOut = first.rows;
        ownerData = Variant(std::int64_t(cursor));
        packetSent(p->name);
        return PacketToVariant(first.packet);
    }
    // The whole result in one packet. The sink turns rows into packet data as they are read, which
    // avoids holding them all as variants first.
    PacketSink sink(keys, table);
    sink.RestrictCompanies(s.companies);
    const int cap = m_settings.maxResultRows;
    sink.maxRows = cap > 0 ? cap : 0;
    sink.maxBytes = m_settings.maxResultBytes;
    sink.abandoned = CallAbandoned;
    // One row past the cap tells a result that is too large.
    ResultSet rs = m_db.Select(statement, param, cap > 0 ? cap + 1 : -1, &sink, contextFor(s));
    // Applies when the rows came back in `rs`; the sink enforces its own maxRows. The cap is
    // compared before the company filter, so rows the user will not see count as well.
    if (cap > 0 && int(rs.rows.size()) > cap) tooManyRows(cap);
    remember();
    packetSent(p->name);
    if (sink.started) {
        recsOut = sink.rows;
        return PacketToVariant(sink.writer.Finish());
    }
    // Reached when the rows did not go through the sink. The company and secret-column rules it
    // would have applied are applied here, before anything is packed.
    RestrictResultSet(rs, s.companies);
    recsOut = int(rs.rows.size());
    const QByteArray packet = ResultSetToPacket(rs, keys, table);
    // On this path the limit is compared with the finished packet, not with a running estimate.
    if (m_settings.maxResultBytes > 0 && packet.size() > m_settings.maxResultBytes)
        tooManyBytes(m_settings.maxResultBytes);
    return PacketToVariant(packet);
}

// Passes the session's limits on to the database layer, so that its calls know the companies, the
// right to write and the date format of the caller.
CallContext AppServer::contextFor(const Session& s) const {
    CallContext c;
    c.client = true;
    c.companies = s.companies;
    c.mayWrite = !s.rights.ReadOnly();
    c.dateFormat = m_settings.shortDateFormat;
    return c;
}

// Decides which table a delta changes and throws when it may not. The first field that names a
// table is taken; for a provider with a main table that name may be absent, but it must not
// differ.
QString AppServer::tableFor(const ProviderDef& p, const Session& s, const DataPacketReader& delta) {
    QString named;
    for (const TPacketField& f : delta.Fields()) {
        named = f.Attribute(QString::fromLatin1(kUpdateTableAttribute)).trimmed();
        if (!named.isEmpty()) break;
    }
    QString table = p.mainTable;
    if (!table.isEmpty()) {
        if (!named.isEmpty() && named.compare(table, Qt::CaseInsensitive) != 0)
            throw EAppServerError(
                QStringLiteral("El proveedor %1 sólo actualiza la tabla %2, no %3").arg(p.name, table, named));
    } else {
        // The table named by the delta's fields (set when the rows were fetched) wins; a
        // delta without it falls back to the provider's last query in this session. Either
        // way it must be a table this provider sent rows of to this session.
        if (named.isEmpty()) named = s.lastTable.value(p.name.toUpper());
        if (named.isEmpty())
            throw EAppServerError(QStringLiteral("No se puede determinar la tabla que actualiza el proveedor %1: "
                                                 "abra primero su consulta")
                                      .arg(p.name));
        const TableDef* t = FindTable(named);
        if (!t) throw EAppServerError(QStringLiteral("Tabla desconocida para el proveedor %1: %2").arg(p.name, named));
        // The check uses the name from the table definition, so the client's spelling does not
        // matter. Without it, a delta could name a table the session had not fetched through this
        // provider.
        if (!s.sentTables.value(p.name.toUpper()).contains(t->name))
            throw EAppServerError(QStringLiteral("El proveedor %1 no entregó filas de la tabla %2 en esta sesión: "
                                                 "el cambio se rechaza")
                                      .arg(p.name, t->name));
        table = t->name;
    }
    // Stands after both branches, so a provider's main table is tested as well as a table named by
    // the delta.
    if (ClosedToDeltas(table)) throw EAppServerError(QStringLiteral("La tabla %1 es de sólo lectura").arg(table));
    return table;
}

namespace {
// Thrown to leave InTransaction and undo its work. It carries no data because the error list lives
// outside the transaction and survives the rollback.
struct RollbackAll {};
} // namespace

// Applies a packet of inserts, changes and deletes in one transaction. Checks that concern the
// whole packet throw before the transaction starts, while database errors of single rows are
// collected and returned as an error packet. Null means that every row was applied.
Variant AppServer::AS_ApplyUpdates(const QString& sessionId, const QString& provider, const Variant& delta,
                                   int maxErrors, int& errorCount, Variant&) {
    const Session s = requireSession(sessionId);
    errorCount = 0;
    const ProviderDef* p = FindProvider(provider);
    if (!p) throw EAppServerError(QStringLiteral("Proveedor desconocido: %1").arg(provider));
    if (p->readOnly) throw EAppServerError(QStringLiteral("El proveedor %1 es de sólo lectura").arg(p->name));
    requireCompanies(s);
    if (delta.IsClear()) return Variant::Null();
    const DataPacketReader reader(delta);
    if (reader.Kind() != TPacketKind::Delta)
        throw EAppServerError(QStringLiteral("El proveedor %1 esperaba un paquete de cambios").arg(p->name));
    // The session's rights over every row before anything is applied: the whole call is refused.
    auto writesOf = [&](int i) {
        const TUpdateKind kind = reader.UpdateKind(i);
        return kind == ukInsert ? swInsert : kind == ukModify ? swUpdate : swDelete;
    };
    // Done before the table is determined, so a read-only user gets the message about rights and
    // not one about the table. The change log makes no exception for such a user.
    if (s.rights.ReadOnly())
        for (int i = 0; i < reader.RowCount(); ++i)
            if (const QString why = writeRefusal(s, writesOf(i)); !why.isEmpty()) throw EAppServerError(why);
    const TableDef* table = FindTable(tableFor(*p, s, reader));
    if (!table) throw EAppServerError(QStringLiteral("Tabla desconocida para el proveedor %1").arg(p->name));
    // The change log's rows come with the edits and deletes they record: any write right adds them.
    const bool changeLog = table->name.compare(QLatin1String("GN_LOGBO"), Qt::CaseInsensitive) == 0;
    for (int i = 0; i < reader.RowCount(); ++i) {
        // A user who may edit but not insert still has to add the log row of that edit, so inserts
        // into this table skip the check.
        if (changeLog && writesOf(i) == swInsert) continue;
        if (const QString why = writeRefusal(s, writesOf(i)); !why.isEmpty()) throw EAppServerError(why);
    }

    // Packet fields that are columns of the table; joined and calculated fields are left out.
    std::vector<std::pair<int, const ColumnDef*>> cols;
    for (int f = 0; f < reader.FieldCount(); ++f)
        if (const ColumnDef* c = table->column(reader.Fields()[f].Name)) cols.push_back({f, c});
    // Columns that identify a row, chosen in three steps: the key columns of the table definition
    // found in the packet; failing that, the fields the packet marks as key; failing that, every
    // column except blobs and memos.
    std::vector<std::pair<int, const ColumnDef*>> keys;
    for (const auto& fc : cols)
        if (fc.second->key) keys.push_back(fc);
    if (keys.empty())
        for (const auto& fc : cols)
            if (reader.Fields()[fc.first].ProviderFlags & pfInKey) keys.push_back(fc);
    if (keys.empty())
        for (const auto& fc : cols)
            if (fc.second->type != SqlType::Blob && fc.second->type != SqlType::Memo) keys.push_back(fc);

    // Companies written by the rows (inserted, or changed to): the session's own only.
    int company = -1; // packet field of COD_EMPR
    for (const auto& [f, c] : cols)
        if (isCompanyColumn(c->name)) company = f;
    for (int i = 0; i < reader.RowCount() && company >= 0; ++i) {
        const TUpdateKind kind = reader.UpdateKind(i);
        // Deletes and unchanged companies write no company code. Their rows are limited by the
        // WHERE clause built below instead.
        if (kind == ukDelete || (kind == ukModify && !reader.Changed(i, company))) continue;
        const Variant v = reader.NewRow(i).Value(company);
        // One foreign company refuses the whole call: for a session with companies 3 and 7, a
        // single insert with 5 stops the packet before any row is written.
        if (!companyAllowed(v, s.companies)) {
            int code = 0;
            throw EAppServerError(CompanyCode(v, code)
                                      ? foreignCompany(code, s.user)
                                      : QStringLiteral("Código de empresa no válido: %1").arg(VarToStr(v)));
        }
    }
    // Rows of other companies are not there for this session.
    const bool companyTable = table->column(QStringLiteral("COD_EMPR")) != nullptr;

    std::vector<TPacketError> errors;
    // Builds and runs the statement for one row. Table and column names come from the table
    // definition, not from the packet, and the values travel as parameters.
    auto applyRow = [&](int i) {
        std::vector<Variant> vals;
        QStringList parts;
        // Stores a value and returns its placeholder, so position and name match: the first is
        // :V0, the next :V1. The callback given to ExecuteInSavepoint turns V1 back into index 1.
        auto mark = [&](const Variant& v) {
            vals.push_back(v);
            return QStringLiteral(":V%1").arg(vals.size() - 1);
        };
        // Uses the old values, since the row in the database still has them even when the change
        // alters a key.
        auto where = [&](const TRowView& old) {
            QStringList w;
            for (const auto& [f, c] : keys) {
                const Variant v = old.Value(f);
                // In SQL a comparison with NULL is not true, so a null key needs IS NULL, which
                // takes no parameter.
                w << (v.IsNull() ? c->name + QStringLiteral(" IS NULL") : c->name + QStringLiteral(" = ") + mark(v));
            }
            if (companyTable) {
                QStringList in;
                // Company 0 is added because rows with it are open to all sessions. For companies
                // 3 and 7 the list holds three placeholders, for 0, 3 and 7.
                for (int code : QList<int>{0} + s.companies) in << mark(Variant(std::int16_t(code)));
                w << QStringLiteral("(COD_EMPR IS NULL OR COD_EMPR IN (%1))").arg(in.join(QLatin1Char(',')));
            }
            return w.join(QStringLiteral(" AND "));
        };
        QString sql;
        const TUpdateKind kind = reader.UpdateKind(i);
        if (kind == ukInsert) {
            const TRowView row = reader.NewRow(i);
            QStringList names, marks;
            for (const auto& [f, c] : cols) {
                names << c->name;
                marks << mark(row.Value(f));
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table->name, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        } else if (kind == ukModify) {
            const TRowView row = reader.NewRow(i);
            // Only changed fields go into SET, so values another user saved in other columns are
            // not overwritten.
            for (const auto& [f, c] : cols)
                if (reader.Changed(i, f)) parts << c->name + QStringLiteral(" = ") + mark(row.Value(f));
            // Happens when the changed fields are all joined or calculated ones, which have no
            // column here. The row counts as applied.
            if (parts.isEmpty()) return;
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(table->name, parts.join(QStringLiteral(", ")), where(reader.OldRow(i)));
        } else {
            sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table->name, where(reader.OldRow(i)));
        }
        // The savepoint confines a failed statement to its own row. Without it, PostgreSQL would
        // reject every later statement of the transaction after the first error.
        const int affected = m_db.ExecuteInSavepoint(sql, [&](const QString& n) { return vals[n.mid(1).toInt()]; });
        // No row matched: it was deleted, its key values changed, or it belongs to a company
        // outside the session. It counts as an error of this row, like one reported by the
        // database.
        if (kind != ukInsert && affected == 0)
            throw EDatabaseError(QStringLiteral("Registro no encontrado o modificado por otro usuario"));
    };

    try {
        InTransaction(m_db, contextFor(s), [&] {
            for (int i = 0; i < reader.RowCount(); ++i) {
                // Runs outside the inner try, so an exception from this hook is not recorded as a
                // row error but ends the call.
                if (BeforeApplyRow) BeforeApplyRow(i);
                try {
                    applyRow(i);
                } catch (const EDatabaseError& e) {
                    errors.push_back({i, reader.UpdateKind(i), 1, e.Message});
                    // maxErrors is the number tolerated: 0 undoes everything at the first error, 2
                    // at the third, and a negative value keeps the good rows however many fail.
                    if (maxErrors >= 0 && int(errors.size()) > maxErrors) throw RollbackAll{};
                }
            }
        });
    } catch (const RollbackAll&) {
        // Too many errors: nothing of this call stays.
    }
    // Also set after a rollback, so the client learns which rows failed even though none of the
    // others were kept.
    errorCount = int(errors.size());
    if (errors.empty()) return Variant::Null();
    DataPacketWriter w(TPacketKind::Errors);
    for (const TPacketError& e : errors) w.AddError(e);
    return PacketToVariant(w.Finish());
}

Variant AppServer::AS_GetProviderNames(const QString& sessionId) {
    requireSession(sessionId);
    std::vector<Variant> names;
    for (const ProviderDef& p : Providers()) names.push_back(p.name);
    return VarArrayOf(names);
}

// Lists the parameters of the query the provider would run without a command text. Each is a
// [name, Null] pair, the layout UnpackParamValues reads once the client has filled in the values.
Variant AppServer::AS_GetParams(const QString& sessionId, const QString& provider, Variant&) {
    requireSession(sessionId);
    const ProviderDef* p = FindProvider(provider);
    if (!p) throw EAppServerError(QStringLiteral("Proveedor desconocido: %1").arg(provider));
    std::vector<Variant> out;
    const QString own = p->ownQuery.isEmpty() ? DefaultQuery(*p) : p->ownQuery;
    for (const QString& n : ParseStatement(own).distinctNames) out.push_back(VarArrayOf({n, Variant::Null()}));
    return VarArrayOf(out);
}

Variant AppServer::AS_RowRequest(const QString& sessionId, const QString& provider, const Variant&, int, Variant&) {
    requireSession(sessionId);
    if (!FindProvider(provider)) throw EAppServerError(QStringLiteral("Proveedor desconocido: %1").arg(provider));
    return Variant::Null();
}

// Runs a command that returns no rows. Providers with a query of their own or marked read-only
// refuse it. Parameters are matched by name, whereas EjecutarSQL takes them by position, and every
// failure leaves as an exception.
void AppServer::AS_Execute(const QString& sessionId, const QString& provider, const QString& commandText,
                           Variant& params, Variant&) {
    const Session s = requireSession(sessionId);
    const ProviderDef* p = FindProvider(provider);
    if (!p) throw EAppServerError(QStringLiteral("Proveedor desconocido: %1").arg(provider));
    if (!p->ownQuery.isEmpty() || p->readOnly)
        throw EAppServerError(QStringLiteral("El proveedor %1 no ejecuta comandos").arg(p->name));
    requireCompanies(s);
    const QHash<QString, Variant> values = UnpackParamValues(params);
    const ParamValue param = [&](const QString& n) { return lookupIn(values, n); };
    if (const QString why = statementRefusal(s, commandText, param); !why.isEmpty()) throw EAppServerError(why);
    m_db.Execute(commandText, param, contextFor(s));
}

Variant AppServer::AS_DataRequest(const QString& sessionId, const QString& provider, const Variant&) {
    requireSession(sessionId);
    if (!FindProvider(provider)) throw EAppServerError(QStringLiteral("Proveedor desconocido: %1").arg(provider));
    return Variant::Null();
}

} // namespace kg::appserver
