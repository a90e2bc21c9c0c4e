#pragma once
// The application server's tables, defined once. The same definition creates the
// tables on both backends and tells the packet writer the field type of each
// result column.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kg::appserver {

enum class Backend { SQLite, PostgreSQL };

enum class SqlType { SmallInt, Integer, BigInt, Float, Numeric, VarChar, Char, Memo, DateTime, Blob };

struct ColumnDef {
    QString name;
    SqlType type = SqlType::VarChar;
    int size = 0;      // characters for texts
    int precision = 0; // NUMERIC(precision, scale)
    int scale = 0;
    bool required = false;
    bool key = false;
    bool secret = false; // never read by a client, through any expression
};

// A secondary index: its name and what follows "ON <table>" on each backend
// (the columns or expressions in parentheses, and a WHERE for a partial one).
struct IndexDef {
    QString name;
    QString sqlite;
    QString postgres;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    bool clientWrites = false;                          // clients may insert, update and delete rows (else read only)
    std::vector<IndexDef> indexes;                      // secondary indexes
    const ColumnDef* column(const QString& name) const; // case-insensitive
    QStringList keyColumns() const;
    // Rows belong to a company (COD_EMPR): a session sees and writes only its companies' rows.
    bool byCompany() const { return column(QStringLiteral("COD_EMPR")) != nullptr; }
};

// Every table the module reads or writes.
const std::vector<TableDef>& Tables();
const TableDef* FindTable(const QString& name); // case-insensitive

// Column type as the database declares it on `backend`.
QString SqlTypeText(const ColumnDef& c, Backend backend);
// CREATE TABLE (and key) statements for the whole schema.
QStringList CreateStatements(Backend backend);
// The secondary indexes of the schema: name (lower case) and CREATE INDEX statement.
std::vector<std::pair<QString, QString>> IndexStatements(Backend backend);

// Column definition for a result column: the tables named in `statement` are
// searched first, then every table. Returns nullptr when no table has it.
const ColumnDef* FindColumnFor(const QString& column, const QStringList& tablesInStatement);
// Identifiers of `statement` that name schema tables, in order of appearance.
QStringList TablesInStatement(const QString& statement);

// A secret column of `table` ("" = of any table), or nullptr.
const ColumnDef* FindSecretColumn(const QString& table, const QString& column);

} // namespace kg::appserver
