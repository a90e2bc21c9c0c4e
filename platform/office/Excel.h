#pragma once
// Spreadsheet automation: application, workbook, worksheet and range, kept in
// memory and written as .xlsx (libxlsxwriter) on SaveAs or when shown.
// The application is activated by ProgID "Excel.Application" through the
// class registry; without the registration CreateExcelApplication fails as
// an uninstalled program would.
#include "platform/rtl/Variant.h"

#include <QChar>
#include <QHash>
#include <QString>
#include <QDataStream>
#include <QFile>
#include <QTemporaryFile>

#include <map>
#include <memory>
#include <vector>

class TExcelWorksheet;

// Rows a worksheet spilled to its temporary file, read back in order.
class SpillReader {
public:
    explicit SpillReader(QTemporaryFile* file); // nullptr: nothing to read
    bool Next(int& row, std::vector<std::pair<int, Variant>>& cells);

private:
    QFile m_file;
    QDataStream m_in;
};
void WriteSpilledCell(QDataStream& out, int col, const Variant& v);

// A rectangle of cells, 1-based, as Range("A2", "C21") gives it.
class TExcelRange {
public:
    TExcelRange(TExcelWorksheet* sheet, int row1, int col1, int row2, int col2);
    // A scalar goes into every cell; a two-dimensional array fills the range
    // from its low bounds, elements outside the range are ignored.
    void SetValue2(const Variant& value);
    void SetNumberFormat(const QString& format);
    void SetColumnWidth(double width);

private:
    TExcelWorksheet* m_sheet;
    int m_row1, m_col1, m_row2, m_col2;
};

class TExcelWorksheet {
public:
    QString Name() const { return m_name; }
    // Raises EOleException when the file format refuses the name (empty,
    // over 31 characters, or one of []:*?/\).
    void SetName(const QString& name);
    // "A1"-style references.
    TExcelRange Range(const QString& cell1, const QString& cell2);
    void SaveAs(const QString& fileName);

    // What the sheet holds, for the writer and for checks.
    Variant Cell(int row, int col) const;
    QString NumberFormatAt(int row, int col) const;
    double ColumnWidth(int col) const; // 0 = default
    int Value2Assignments = 0;

private:
    friend class TExcelRange;
    friend class TExcelWorkbook;
    struct FormatArea {
        int Row1, Col1, Row2, Col2;
        QString Format;
    };
    class TExcelWorkbook* m_book = nullptr;
    QString m_name = QStringLiteral("Hoja1");
    // Cells of rows at or below m_spilledBelow; rows above it, once many
    // cells gather, go in order to a temporary file so that memory stays flat
    // in the row count. Later writes to spilled rows go to m_late (a clear
    // value empties the cell) and win when the file is written.
    void Put(int row, int col, const Variant& value);
    void Spill(int belowRow);
    std::map<std::pair<int, int>, Variant> m_cells;
    std::map<std::pair<int, int>, Variant> m_late;
    std::unique_ptr<QTemporaryFile> m_spill;
    int m_spilledBelow = 1;
    std::vector<FormatArea> m_formats;
    std::map<int, double> m_widths;
};

class TExcelApplication;

class TExcelWorkbook {
public:
    explicit TExcelWorkbook(TExcelApplication* app);
    TExcelWorksheet* Worksheets(int index); // 1-based; raises EOleException out of range
    void SaveAs(const QString& fileName);   // raises EOleException when the file cannot be written
    QString FullName() const { return m_fileName; }

private:
    friend class TExcelApplication;
    TExcelApplication* m_app;
    std::vector<std::unique_ptr<TExcelWorksheet>> m_sheets;
    QString m_fileName;
};

class TExcelApplication {
public:
    TExcelApplication();
    ~TExcelApplication(); // disconnects
    // The caller lets go: a visible application shows its last workbook
    // (saved to its file, or to a temporary one when it has none) through the
    // desktop's spreadsheet program; it belongs to the user from then on.
    void Disconnect();

    bool ScreenUpdating = true;
    bool DisplayAlerts = true;
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    // Application.International: 17 date separator, 18 time separator, 19-24
    // year, month, day, hour, minute and second codes. The codes are those the
    // file stores; the separators those of the user's locale.
    Variant International(int index) const;
    // Template -4167 is a workbook of one sheet.
    TExcelWorkbook* AddWorkbook(int templateCode);
    void Quit();

    // A format as written through NumberFormat, in the locale's separators,
    // to the file's own form (decimal point, comma grouping).
    QString FileNumberFormat(const QString& format) const;
    // Where the shown workbook went (empty until shown).
    QString ShownFile() const { return m_shownFile; }

private:
    std::vector<std::unique_ptr<TExcelWorkbook>> m_books;
    bool m_visible = false;
    bool m_quit = false;
    bool m_disconnected = false;
    QChar m_decimal, m_thousands;
    QString m_shownFile;
};

inline constexpr int xlWBATWorksheet = -4167;

// Raises EOleSysError "Clase no registrada: Excel.Application" when no
// spreadsheet automation is registered.
std::unique_ptr<TExcelApplication> CreateExcelApplication();
// Writes (or removes) the class registration in HKEY_CLASSES_ROOT.
void RegisterExcelApplication();
void UnregisterExcelApplication();

// Column letters of a 1-based column: 1 "A", 27 "AA".
QString ExcelColumnName(int col);
