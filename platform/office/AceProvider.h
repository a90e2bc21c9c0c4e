#pragma once
// The ACE OLE DB provider on an "Excel 12.0 xml" workbook, with the ADOX
// catalog that creates its table: a table is one sheet of text columns, the
// query " SELECT * FROM [<table>$]" appends rows, closing writes the .xlsx.
#include <QString>
#include <QStringList>

#include <vector>

inline constexpr int adVarWChar = 202;

struct TAceColumn {
    QString Name;
    int Type = adVarWChar;
    int DefinedSize = 20;
};

class TAceWorkbookConnection {
public:
    // Raises EOleException for another provider or extended properties.
    explicit TAceWorkbookConnection(const QString& connectionString);
    ~TAceWorkbookConnection();
    QString DataSource() const { return m_file; }

    // ADOX: appending the table creates the workbook and its sheet.
    void CreateTable(const QString& name, const std::vector<TAceColumn>& columns);
    // The query on the sheet; raises EOleException for any other text.
    void Open(const QString& sql);
    // Edit on the empty sheet and Append both start a new row.
    void Append();
    void SetText(int column, const QString& text); // 0-based
    void Post();
    // Writes the workbook (raises EOleException when it cannot).
    void Close();

private:
    QString m_file;
    QString m_table;
    std::vector<TAceColumn> m_columns;
    std::vector<QStringList> m_rows;
    QStringList m_current;
    bool m_open = false;
    bool m_editing = false;
};
