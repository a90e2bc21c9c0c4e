#pragma once
// The Jet OLE DB provider and its ADOX catalog on a database file. The file
// is an SQLite database under whatever name the caller gives (.accdb, .mdb):
// the catalog creates it, the connection runs one statement at a time, and
// the query " SELECT * FROM <table>" appends rows to that table.
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<file>;": the file, or raises
// EOleException for any other provider or form.
QString JetDataSource(const QString& connectionString);

// ADOX.Catalog: Create makes the empty database. An existing file is refused
// and left as it is.
class TAdoxCatalog {
public:
    void Create(const QString& connectionString);
};

struct TJetColumn {
    QString Name;
    QString Type; // as declared: VARCHAR (n), SMALLINT, INTEGER, DOUBLE, DATETIME, LONGBINARY, MEMO
};

class TJetConnection {
public:
    TJetConnection() = default;
    ~TJetConnection();
    TJetConnection(const TJetConnection&) = delete;
    TJetConnection& operator=(const TJetConnection&) = delete;

    // The database must exist (the catalog made it).
    void Open(const QString& connectionString);
    // One statement; raises EOleException with the engine's message.
    void Execute(const QString& sql);
    // The table query: its columns, in their order, become the row's.
    void OpenTable(const QString& sql);
    const std::vector<TJetColumn>& Columns() const { return m_columns; }
    // A new row, all columns Null.
    void Append();
    // Null/Unassigned write NULL; a date goes in as "yyyy-mm-dd hh:mm:ss".
    void SetValue(int column, const Variant& value);
    void Post();
    // Commits what was posted and closes the file.
    void Close();

private:
    [[noreturn]] void Fail(const QString& what) const;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    std::vector<TJetColumn> m_columns;
    std::vector<Variant> m_row;
    bool m_editing = false;
    bool m_inTransaction = false;
};
