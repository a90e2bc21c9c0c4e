/*
 * Holds the server's table catalogue as data and derives from it the SQL that creates tables and
 * indexes, and the lookups by name. build() assembles the tables from short column helpers and
 * from wrappers that set flags or indexes; Tables() keeps the result for the life of the process.
 * CreateStatements and IndexStatements turn it into text for SQLite or PostgreSQL. The lookups
 * ignore case and return pointers into that one static list, so callers must not free them.
 */
#include "erp/app-server/Schema.h"

#include <QHash>
#include <QRegularExpression>

namespace kg::appserver {
namespace {

// A key column becomes required whatever `req` says, and the other helpers with a `key` argument
// do the same. V("ADJ_GUID", 36) is thus an optional text of 36, while S("COD_EMPR", true, true)
// is a NOT NULL part of the primary key.
ColumnDef S(const char* n, bool req = false, bool key = false) {
    return {n, SqlType::SmallInt, 0, 0, 0, req || key, key};
}
ColumnDef I(const char* n, bool req = false, bool key = false) {
    return {n, SqlType::Integer, 0, 0, 0, req || key, key};
}
ColumnDef F(const char* n, bool req = false, bool key = false) { return {n, SqlType::Float, 0, 0, 0, req || key, key}; }
ColumnDef V(const char* n, int size, bool req = false, bool key = false) {
    return {n, SqlType::VarChar, size, 0, 0, req || key, key};
}
ColumnDef C(const char* n, int size, bool req = false, bool key = false) {
    return {n, SqlType::Char, size, 0, 0, req || key, key};
}
// Takes no flags, like B() below: memo and blob columns are optional and stay out of the key.
ColumnDef M(const char* n) { return {n, SqlType::Memo, 0, 0, 0, false, false}; }
ColumnDef D(const char* n, bool req = false, bool key = false) {
    return {n, SqlType::DateTime, 0, 0, 0, req || key, key};
}
ColumnDef B(const char* n) { return {n, SqlType::Blob, 0, 0, 0, false, false}; }

// Audit columns of the framework's tables.
std::vector<ColumnDef> audit(bool required, bool fixedState = false) {
    // `fixedState` changes only the catalogue type of ACT_ESTA. SqlTypeText gives VARCHAR(1) for
    // both types, so the created column is the same.
    return {V("ACT_USUA", 8, required), D("ACT_HORA", required),
            fixedState ? C("ACT_ESTA", 1, required) : V("ACT_ESTA", 1, required)};
}

// The columns of `head` come first in the table. Their order also decides the order of the key
// columns in PRIMARY KEY.
TableDef T(const char* name, std::vector<ColumnDef> head, std::vector<ColumnDef> rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    TableDef t;
    t.name = QString::fromLatin1(name);
    t.columns = std::move(head);
    return t;
}

// Works on a copy and returns it, so it can wrap a helper inside a column list. The flag is what
// FindSecretColumn looks for.
ColumnDef secret(ColumnDef c) {
    c.secret = true;
    return c;
}

// Tables the module writes; every other table is read only for clients.
TableDef writable(TableDef t) {
    t.clientWrites = true;
    return t;
}

// Replaces the table's index list instead of adding to it, so all indexes of a table belong in one
// call.
TableDef indexed(TableDef t, std::vector<IndexDef> indexes) {
    t.indexes = std::move(indexes);
    return t;
}

// The order of the tables matters: FindColumnFor falls back to the first one that has the column,
// and extend() near the end reaches only tables already added.
std::vector<TableDef> build() {
    // On PostgreSQL the IDF_QUIB index covers only texts of 1 to 18 digits. Those always fit a
    // BIGINT, whose maximum has 19 digits; without the condition, a text such as "A12" would make
    // the cast fail when the row is stored.
    std::vector<TableDef> t;
    // Integration log and what it joins.
    // Both are looked up and updated by the GUID of the attachment.
    t.push_back(indexed(
        writable(T("GN_LGQIB", audit(true),
                   {I("CAS_CONT"), V("ADJ_GUID", 36), S("COD_EMPR", true, true), I("RMT_LOGE", true, true),
                    I("SID_RESP", true), I("COD_RESP", true), V("MEN_RESP", 1000, true), V("IDF_QUIB", 100, true),
                    I("COD_DEPA", true), I("COD_SEDC", true), I("COD_SUDC", true), S("COD_DOCU", true),
                    C("COD_USUA", 8), V("NOM_FILE", 100), D("FEC_TRAN", true), V("IND_REIN", 1), I("RMT_LGRE"),
                    F("COD_EMPL"), I("COD_RETO")})),
        {{QStringLiteral("ix_gn_lgqib_adj_guid"), QStringLiteral("(ADJ_GUID)"), QStringLiteral("(ADJ_GUID)")},
         {QStringLiteral("ix_gn_lgqib_sid_resp"), QStringLiteral("(COD_EMPR, SID_RESP)"),
          QStringLiteral("(COD_EMPR, SID_RESP)")},
         // The integration server hands out the next identifier after the
         // highest numeric one; this finds it without reading the log.
         {QStringLiteral("ix_gn_lgqib_idf_quib"), QStringLiteral("(CAST(IDF_QUIB AS INTEGER))"),
          QStringLiteral("((CAST(IDF_QUIB AS BIGINT))) WHERE IDF_QUIB ~ '^[0-9]{1,18}$'")}}));
    t.push_back(indexed(
        writable(T("GN_ADJUN", audit(false, true),
                   {S("COD_EMPR", true, true), I("RAD_CONT", true, true), I("ADJ_CONT", true, true), V("ADJ_NOMB", 255),
                    C("ADJ_TIPO", 1), S("TIP_DOCU"), V("ADJ_GUID", 36), V("UPL_INTF", 1)})),
        {{QStringLiteral("ix_gn_adjun_adj_guid"), QStringLiteral("(ADJ_GUID)"), QStringLiteral("(ADJ_GUID)")}}));
    t.push_back(
        writable(T("Gn_WEBSE", audit(false),
                   {S("COD_EMPR", true, true), C("TIP_SERV", 1, true, true), V("WES_URLU", 255), C("MAN_PROX", 1)})));
    t.push_back(T("GN_DEQIB", {S("COD_EMPR", true, true), I("COD_DEPA", true, true)}, {V("NOM_DEPA", 100)}));
    t.push_back(T("GN_SDQIB", {S("COD_EMPR", true, true), I("COD_SEDC", true, true)}, {V("NOM_SEDC", 100)}));
    t.push_back(T("GN_SUQIB", {S("COD_EMPR", true, true), I("COD_SEDC", true, true), I("COD_SUDC", true, true)},
                  {V("NOM_SUDC", 100)}));
    t.push_back(T("bi_docum", {S("COD_EMPR", true, true), S("COD_DOCU", true, true)}, {C("NOM_DOCU", 100)}));
    t.push_back(T("bi_emple", {S("COD_EMPR", true, true), F("COD_EMPL", true, true)},
                  {V("NOM_EMPL", 40), V("APE_EMPL", 40), S("TIP_DOCU"), V("COD_INTE", 20), C("SEX_EMPL", 1),
                   V("NAC_IONA", 20), C("EST_CIVI", 1)}));
    t.push_back(T("NM_CONTR", {S("COD_EMPR", true, true), F("COD_EMPL", true, true), I("NRO_CONT", true, true)},
                  {V("COD_CARG", 10), V("TIP_CONT", 2), V("TIP_SALA", 2), V("FOR_PAGO", 2), V("IDE_ARBO", 20),
                   D("FEC_INGR"), C("IND_ACTI", 1)}));
    // Companies, users, programs and rights.
    t.push_back(
        T("GN_EMPRE", {S("COD_EMPR", true, true)},
          {C("INI_EMPR", 10), C("NOM_EMPR", 80), B("BMP_REPO"), F("NIT_EMPR"), S("PAI_EMPR"), C("EMP_DEFA", 1)}));
    // CLA_USUA and PAS_MBOX are the catalogue's secret columns. USU_MBOX is an ordinary one:
    // MailboxCredentials selects it directly but fetches PAS_MBOX through ReadSecret.
    t.push_back(T("GN_USUAR", {V("COD_USUA", 8, true, true)},
                  {V("NOM_USUA", 50), C("TIP_USUA", 1, true), secret(V("CLA_USUA", 255)), S("EMP_DEFA"),
                   C("BLQ_USUA", 1), V("MEN_BLQO", 255), V("USU_MBOX", 100), secret(V("PAS_MBOX", 255))}));
    t.push_back(T("GN_UEMPR", {V("COD_USUA", 8, true, true), S("COD_EMPR", true, true)}, {}));
    t.push_back(
        T("GN_PROGR", {V("COD_PROG", 20, true, true)}, {V("NOM_PROG", 100), C("BLQ_PROG", 1), V("MEN_BLQO", 255), V("RTF_HELP", 255)}));
    t.push_back(T("GN_UPROG", {V("COD_USUA", 8, true, true), V("COD_PROG", 20, true, true)}, {C("PER_PROG", 9)}));
    t.push_back(writable(T("GN_DVAN", {V("COD_PROG", 20, true, true), C("COD_VARI", 8, true, true)}, {})));
    t.push_back(T("GN_VANFL", {C("COD_VARI", 8, true, true), S("EMP_VARI", true, true), S("PAI_VARI", true, true)},
                  {M("DES_VARI"), C("VAL_VARI", 20)}));
    // Change log of group operations and of the dataset log.
    t.push_back(writable(T("GN_LOGBO",
                           {C("LOG_TIPO", 1), V("LOG_USUA", 8), D("LOG_FECH"), V("LOG_TABL", 50), M("LOG_REGI"),
                            V("LOG_DIRE", 100), V("LOG_MAQU", 100), F("COD_EMPL")},
                           {})));
    // Notes, their employees and files.
    t.push_back(
        writable(T("GN_NOTAS", {C("FOR_NOTA", 20, true, true), I("RMT_NOTA", true, true)},
                   {C("CAM_NOTA", 8),  C("CON_CAMP", 255), C("ALE_NOTA", 1),  C("TIP_ALER", 1),  D("FEC_ALER"),
                    C("CUM_ALER", 1),  C("TEM_NOTA", 50),  C("PRI_ALER", 1),  C("COR_ALER", 1),  C("USU_NOTA", 8),
                    C("USU_ALTE", 8),  D("FEC_NOTA"),      C("DES_NOT1", 50), C("DES_NOT2", 50), C("DES_NOT3", 50),
                    C("DES_NOT4", 50), C("DES_NOT5", 50),  C("MOS_NOTA", 1),  M("LIT_NOTA"),     C("ACT_USUA", 8),
                    D("ACT_HORA"),     C("ACT_ESTA", 1)})));
    // The key joins note, company and employee, so a note can have several employees but each only
    // once per company.
    t.push_back(writable(T("GN_CONOT", audit(false),
                           {C("FOR_NOTA", 20, true, true), I("RMT_NOTA", true, true), S("COD_EMPR", true, true),
                            F("COD_EMPL", true, true)})));
    // RUT_FILE is part of the key: a note can hold several files, but not the same RUT_FILE twice.
    t.push_back(writable(T("GN_NFILE", audit(false, true),
                           {C("FOR_NOTA", 20, true, true), I("RMT_NOTA", true, true), C("RUT_FILE", 250, true, true),
                            C("DES_FILE", 255)})));
    // Word combinations and dynamic reports.
    t.push_back(writable(T("GN_CWORD", {C("ACT_USUA", 8), D("ACT_HORA"), C("ACT_ESTA", 1)},
                           {C("FOR_CWOR", 20, true, true), I("RMT_CWOR", true, true), C("NOM_CWOR", 50),
                            C("RUT_PLAN", 150), C("RUT_DATA", 150), C("CAM_GENE", 255)})));
    // Every column except REP_PLAN is required, so an insert must also supply the audit values,
    // NOM_DREP and RUT_DREP.
    t.push_back(writable(T("GN_DREPO", {C("ACT_USUA", 8, true), D("ACT_HORA", true), C("ACT_ESTA", 1, true)},
                           {V("FOR_DREP", 20, true, true), I("RMT_DREP", true, true), V("NOM_DREP", 50, true),
                            V("RUT_DREP", 150, true), B("REP_PLAN")})));
    // Saved graphs of a program: the category and value columns and the kind.
    t.push_back(writable(T("GN_DGRAF", {C("ACT_USUA", 8), D("ACT_HORA"), C("ACT_ESTA", 1)},
                           {C("FOR_DGRA", 20, true, true), I("RMT_DGRA", true, true), C("NOM_DGRA", 50),
                            M("DEF_DGRA")})));
    // Organisation levels.
    t.push_back(T("GN_NIVEL", {S("COD_EMPR", true, true), S("NUM_NIVE", true, true)}, {V("IDE_NIVE", 50)}));
    t.push_back(T("GN_ANIVE", {S("COD_EMPR", true, true), I("RMT_ANIV", true, true)},
                  {I("RMT_ANTE"), S("NUM_NIVE"), V("COD_NIVE", 10), V("NOM_NIVE", 100)}));

    // Personnel filters of the query by example: contract and employee columns.
    const auto extend = [&t](const char* table, std::vector<ColumnDef> cols) {
        // Changes the list in place and puts the new columns after the existing ones. A table name
        // that is not in the list changes nothing.
        for (TableDef& d : t)
            if (d.name.compare(QLatin1String(table), Qt::CaseInsensitive) == 0)
                d.columns.insert(d.columns.end(), cols.begin(), cols.end());
    };
    extend("NM_CONTR", {V("COD_CCOS", 10), V("COD_CENP", 10), V("COD_AREA", 10), V("COD_GPRO", 10), V("COD_TNOM", 10),
                        I("COD_ARBO"), V("COD_NIV1", 10), V("COD_NIV2", 10), V("COD_NIV3", 10), V("COD_NIV4", 10),
                        V("COD_NIV5", 10), V("COD_NIV6", 10), V("COD_NIV7", 10), I("RMT_NIVE")});
    extend("bi_emple", {D("FEC_NACI")});
    return t;
}

} // namespace

// Null when the table has no such column; "rmt_loge" finds RMT_LOGE.
const ColumnDef* TableDef::column(const QString& n) const {
    for (const ColumnDef& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// Follows the column order, which need not start at the first column: GN_LGQIB gives COD_EMPR,
// RMT_LOGE after skipping its audit columns. GN_LOGBO has no key and gives an empty list.
QStringList TableDef::keyColumns() const {
    QStringList k;
    for (const ColumnDef& c : columns)
        if (c.key) k << c.name;
    return k;
}

const std::vector<TableDef>& Tables() {
    // Built on the first call, with the thread-safe initialisation of local statics. The list is
    // const afterwards, so pointers into it stay valid.
    static const std::vector<TableDef> tables = build();
    return tables;
}

const TableDef* FindTable(const QString& name) {
    for (const TableDef& t : Tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QString SqlTypeText(const ColumnDef& c, Backend b) {
    const bool pg = b == Backend::PostgreSQL;
    switch (c.type) {
    case SqlType::SmallInt: return QStringLiteral("SMALLINT");
    case SqlType::Integer: return QStringLiteral("INTEGER");
    case SqlType::BigInt: return QStringLiteral("BIGINT");
    // PostgreSQL's REAL has only 4 bytes, while SQLite's has 8; the two names chosen here both
    // hold a double.
    case SqlType::Float: return pg ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    case SqlType::Numeric: return QStringLiteral("NUMERIC(%1,%2)").arg(c.precision).arg(c.scale);
    // Fixed texts are stored without padding on both backends, so values compare the same.
    case SqlType::VarChar:
    case SqlType::Char: return QStringLiteral("VARCHAR(%1)").arg(c.size);
    case SqlType::Memo: return QStringLiteral("TEXT");
    case SqlType::DateTime: return QStringLiteral("TIMESTAMP");
    case SqlType::Blob: return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    }
    // Fallback for a type without a case above.
    return QStringLiteral("TEXT");
}

QStringList CreateStatements(Backend b) {
    QStringList out;
    for (const TableDef& t : Tables()) {
        QStringList cols;
        // Gives, for example, "COD_EMPR SMALLINT NOT NULL" for a key column and "ADJ_GUID
        // VARCHAR(36)" for an optional one.
        for (const ColumnDef& c : t.columns)
            cols << QStringLiteral("%1 %2%3").arg(c.name, SqlTypeText(c, b),
                                                  c.required ? QStringLiteral(" NOT NULL") : QString());
        const QStringList key = t.keyColumns();
        // GN_ADJUN ends with PRIMARY KEY (COD_EMPR,RAD_CONT,ADJ_CONT). The clause is left out for
        // a table without key columns, since an empty list is not valid SQL.
        if (!key.isEmpty()) cols << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QLatin1Char(',')));
        // A table that already exists is left as it is: a column added to the catalogue does not
        // reach it through this statement.
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
    }
    return out;
}

std::vector<std::pair<QString, QString>> IndexStatements(Backend b) {
    std::vector<std::pair<QString, QString>> out;
    // The index text is placed right after the table name, so it must bring its own parentheses
    // and may continue with a WHERE clause, as the PostgreSQL form for IDF_QUIB does.
    for (const TableDef& t : Tables())
        for (const IndexDef& i : t.indexes)
            out.emplace_back(i.name, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 %3")
                                         .arg(i.name, t.name, b == Backend::SQLite ? i.sqlite : i.postgres));
    return out;
}

// Does not parse SQL: it tests each word against the catalogue, including words inside quoted
// texts. "select * from gn_usuar u" gives GN_USUAR, in the catalogue's spelling.
QStringList TablesInStatement(const QString& statement) {
    static const QRegularExpression ident(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    QStringList found;
    auto it = ident.globalMatch(statement);
    while (it.hasNext()) {
        const QString w = it.next().captured(0);
        // Each table is listed once, in order of first appearance; FindColumnFor searches in that
        // order.
        if (const TableDef* t = FindTable(w); t && !found.contains(t->name)) found << t->name;
    }
    return found;
}

const ColumnDef* FindColumnFor(const QString& column, const QStringList& tables) {
    QString name = column;
    // Keeps what follows the last dot, so "L.COD_EMPR" is looked up as COD_EMPR. The alias itself
    // does not influence which table is chosen.
    if (int dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0) name = name.mid(dot + 1);
    for (const QString& tn : tables)
        if (const TableDef* t = FindTable(tn))
            if (const ColumnDef* c = t->column(name)) return c;
    // When none of the given tables has the column, the first match in the whole catalogue is
    // used. Columns of the same name may differ in type there: TIP_DOCU, for one, is found in
    // GN_ADJUN before bi_emple.
    for (const TableDef& t : Tables())
        if (const ColumnDef* c = t.column(name)) return c;
    return nullptr;
}

// An empty `table` searches them all, for callers that know only the column name. A `column` with
// an alias prefix does not match, as no dot is removed here.
const ColumnDef* FindSecretColumn(const QString& table, const QString& column) {
    for (const TableDef& t : Tables()) {
        if (!table.isEmpty() && t.name.compare(table, Qt::CaseInsensitive) != 0) continue;
        // An ordinary column of the same name does not end the search; only one marked secret is
        // returned.
        if (const ColumnDef* c = t.column(column); c && c->secret) return c;
    }
    return nullptr;
}

} // namespace kg::appserver
