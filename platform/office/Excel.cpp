/*
 * Keeps a workbook in memory as sparse maps of cells and writes it as .xlsx through libxlsxwriter.
 * Ranges pass values to their sheet, which moves finished rows to a temporary file once many cells
 * gather; later writes to those rows wait in a separate map. SaveAs merges the three sources in
 * row order, because the writer runs in constant-memory mode and takes rows only in ascending
 * order. The application owns the workbooks, turns number formats from the locale's separators to
 * the file's, and on disconnecting can hand its last workbook to the desktop. Creating it depends
 * on a class registration that is also written and removed here.
 */
#include "platform/office/Excel.h"

#include "platform/os/ComObj.h"
#include "platform/os/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <climits>

namespace {
const QString kProgId = QStringLiteral("Excel.Application");
const QString kClassId = QStringLiteral("{00024500-0000-0000-C000-000000000046}");

// Cells gathered in memory before rows are spilled to the sheet's temporary file.
constexpr size_t kSpillCells = 16384;

// One spilled cell: column, kind, value.
enum SpillKind : quint8 { kBool, kDouble, kText, kDate, kInt };
} // namespace

// SpillReader::Next reads these fields back in the same order and with the same widths, so a
// change here needs the matching change there. Integers travel as qint64, since a double holds
// whole numbers exactly only up to 2^53.
void WriteSpilledCell(QDataStream& out, int col, const Variant& v) {
    const TVarType t = v.VarType() & varTypeMask;
    out << qint32(col);
    if (t == varBoolean)
        out << quint8(kBool) << v.toBool();
    else if (t == varDate)
        out << quint8(kDate) << v.toDouble();
    else if (v.IsOrdinal())
        out << quint8(kInt) << qint64(v.toInt64());
    else if (v.IsNumeric())
        out << quint8(kDouble) << v.toDouble();
    else
        out << quint8(kText) << VarToStr(v);
}

// The reader opens the file a second time by name, so rows still in the writer's buffer must be
// flushed first or they would be missed. Its own QFile also leaves the writer's position alone.
SpillReader::SpillReader(QTemporaryFile* file) {
    if (!file) return;
    file->flush();
    m_file.setFileName(file->fileName());
    if (m_file.open(QIODevice::ReadOnly)) m_in.setDevice(&m_file);
}

// Reads one record: row number, cell count, then that many cells. At the end of the data it
// returns false and leaves row as it was.
bool SpillReader::Next(int& row, std::vector<std::pair<int, Variant>>& cells) {
    cells.clear();
    if (!m_in.device() || m_in.atEnd()) return false;
    qint32 r = 0, n = 0;
    m_in >> r >> n;
    // The status test ends the loop at the first failed read, so a damaged count cannot keep it
    // running; the check after the loop then raises.
    for (qint32 i = 0; i < n && m_in.status() == QDataStream::Ok; ++i) {
        qint32 col = 0;
        quint8 kind = 0;
        m_in >> col >> kind;
        Variant v;
        switch (kind) {
        case kBool: {
            bool b = false;
            m_in >> b;
            v = Variant(b);
            break;
        }
        case kDate:
        case kDouble: {
            double d = 0;
            m_in >> d;
            // Dates and doubles have the same stored form, so only the kind byte brings a date
            // back as a date.
            v = kind == kDate ? Variant::FromDateTime(d) : Variant(d);
            break;
        }
        case kInt: {
            qint64 x = 0;
            m_in >> x;
            v = Variant(std::int64_t(x));
            break;
        }
        default: {
            QString text;
            m_in >> text;
            v = Variant(text);
            break;
        }
        }
        cells.emplace_back(col, v);
    }
    if (m_in.status() != QDataStream::Ok)
        throw EOleException(QStringLiteral("No se puede leer el archivo temporal de la hoja."));
    row = r;
    return true;
}

namespace {
// "AB12" to row 12, column 28.
void ParseCell(const QString& ref, int& row, int& col) {
    // At most three letters and seven digits, so neither number can overflow an int before the
    // limits are checked below.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z]{1,3})([0-9]{1,7})$"));
    const auto m = re.match(ref.trimmed());
    if (!m.hasMatch()) throw EOleException(QStringLiteral("Referencia de celda no válida: %1").arg(ref));
    col = 0;
    // Letters are base-26 digits running from 1 to 26. "XFD" gives 24, then 24*26+6 = 630, then
    // 630*26+4 = 16384, the last column allowed.
    for (QChar c : m.captured(1).toUpper()) col = col * 26 + (c.unicode() - 'A' + 1);
    row = m.captured(2).toInt();
    if (row < 1 || row > 1048576 || col > 16384)
        throw EOleException(QStringLiteral("Referencia de celda no válida: %1").arg(ref));
}
} // namespace

// The reverse of the column part of ParseCell. There is no zero digit, hence the col - 1: 52 gives
// 51 % 26 = 25, "Z", then 51 / 26 = 1, "A", so "AZ". Zero or a negative column gives an empty
// string.
QString ExcelColumnName(int col) {
    QString s;
    while (col > 0) {
        s.prepend(QChar('A' + (col - 1) % 26));
        col = (col - 1) / 26;
    }
    return s;
}

// The corners may come in any order: C5 and A2 become rows 2 to 5 and columns 1 to 3. The loops
// over a range rely on low never exceeding high.
TExcelRange::TExcelRange(TExcelWorksheet* sheet, int row1, int col1, int row2, int col2)
    : m_sheet(sheet), m_row1(qMin(row1, row2)), m_col1(qMin(col1, col2)), m_row2(qMax(row1, row2)),
      m_col2(qMax(col1, col2)) {}

void TExcelRange::SetValue2(const Variant& value) {
    ++m_sheet->Value2Assignments;
    // Spilling comes before the write and only when the range starts beyond the rows already
    // spilled. With full blocks of 1000 rows by 20 columns, the first leaves 20000 cells in
    // memory; the second, at row 1001, exceeds the limit and sends rows 1 to 1000 to the file. The
    // size is tested once per assignment, so filling by blocks from the top down keeps memory low.
    if (m_sheet->m_cells.size() >= kSpillCells && m_row1 > m_sheet->m_spilledBelow) m_sheet->Spill(m_row1);
    auto put = [&](int r, int c, const Variant& v) { m_sheet->Put(r, c, v); };
    if (value.IsArray() && value.ArrayDimCount() == 2) {
        const int lo1 = value.ArrayLowBound(1), hi1 = value.ArrayHighBound(1);
        const int lo2 = value.ArrayLowBound(2), hi2 = value.ArrayHighBound(2);
        for (int r = m_row1; r <= m_row2; ++r)
            for (int c = m_col1; c <= m_col2; ++c) {
                // Maps the sheet position to the array's own bounds: in a range starting at row 3
                // with low bound 0, row 5 reads index 2. Cells beyond the array's high bounds get
                // an empty Variant, which clears them.
                const int i = lo1 + (r - m_row1), j = lo2 + (c - m_col1);
                put(r, c, (i <= hi1 && j <= hi2) ? value.At(i, j) : Variant());
            }
        return;
    }
    for (int r = m_row1; r <= m_row2; ++r)
        for (int c = m_col1; c <= m_col2; ++c) put(r, c, value);
}

void TExcelRange::SetNumberFormat(const QString& format) {
    // Areas may overlap; the order of this list decides, and the last one added wins.
    m_sheet->m_formats.push_back({m_row1, m_col1, m_row2, m_col2, format});
}

void TExcelRange::SetColumnWidth(double width) {
    if (width < 0 || width > 255)
        throw EOleException(QStringLiteral("No se puede asignar la propiedad ColumnWidth de la clase Range."));
    // Width belongs to the whole column, so the rows of the range play no part.
    for (int c = m_col1; c <= m_col2; ++c) m_sheet->m_widths[c] = width;
}

// An apostrophe at either end is refused too. The checks come before the assignment, so a refused
// name leaves the old one in place.
void TExcelWorksheet::SetName(const QString& name) {
    static const QString bad = QStringLiteral("[]:*?/\\");
    bool ok = !name.isEmpty() && name.size() <= 31 && !name.startsWith('\'') && !name.endsWith('\'');
    for (QChar c : name)
        if (bad.contains(c)) ok = false;
    if (!ok)
        throw EOleException(
            QStringLiteral(
                "El nombre de hoja \"%1\" no es válido: tiene más de 31 caracteres o alguno de [ ] : * ? / \\.")
                .arg(name));
    m_name = name;
}

TExcelRange TExcelWorksheet::Range(const QString& cell1, const QString& cell2) {
    int r1, c1, r2, c2;
    ParseCell(cell1, r1, c1);
    // An empty second reference means a range of one cell.
    ParseCell(cell2.isEmpty() ? cell1 : cell2, r2, c2);
    return TExcelRange(this, r1, c1, r2, c2);
}

// Saves the whole workbook that owns the sheet.
void TExcelWorksheet::SaveAs(const QString& fileName) { m_book->SaveAs(fileName); }

// An empty string counts as no value. For a row in memory that simply removes the cell, but a
// spilled row cannot be edited in the file, so m_late keeps a clear Variant there to hide the
// older value.
void TExcelWorksheet::Put(int row, int col, const Variant& value) {
    const bool empty = value.IsClear() || (value.IsString() && value.toString().isEmpty());
    if (row < m_spilledBelow)
        m_late[{row, col}] = empty ? Variant() : value;
    else if (empty)
        m_cells.erase({row, col});
    else
        m_cells[{row, col}] = value;
}

// Moves the rows before belowRow to the file. The map is sorted by row and column, and each call
// starts where the last one stopped, so the whole file is in ascending row order; Cell and SaveAs
// depend on that. If the file cannot be opened, m_spilledBelow stays put and Put goes on using
// m_cells.
void TExcelWorksheet::Spill(int belowRow) {
    if (!m_spill) {
        m_spill = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/hoja-XXXXXX.tmp"));
        if (!m_spill->open()) {
            // Without a temporary file the rows stay in memory.
            m_spill.reset();
            return;
        }
    }
    // Readers use their own handle, so the file's position is still at its end and a new stream
    // appends.
    QDataStream out(m_spill.get());
    auto it = m_cells.begin();
    while (it != m_cells.end() && it->first.first < belowRow) {
        const int row = it->first.first;
        auto end = it;
        qint32 n = 0;
        // The count precedes the cells in the record, so the row is walked once to count and again
        // to write.
        while (end != m_cells.end() && end->first.first == row) {
            ++end;
            ++n;
        }
        out << qint32(row) << n;
        for (; it != end; ++it) WriteSpilledCell(out, it->first.second, it->second);
        it = m_cells.erase(m_cells.begin(), end);
    }
    if (out.status() != QDataStream::Ok)
        throw EOleException(QStringLiteral("No se puede escribir el archivo temporal de la hoja."));
    // From here on Put sends writes to the rows before this one to m_late.
    m_spilledBelow = belowRow;
}

// Later writes are looked up first, and a clear one answers as empty instead of falling through to
// the spilled value. A spilled row is then searched from the start of the file at every call,
// which is slow for reading many cells.
Variant TExcelWorksheet::Cell(int row, int col) const {
    if (const auto late = m_late.find({row, col}); late != m_late.end()) return late->second;
    if (row >= m_spilledBelow) {
        const auto it = m_cells.find({row, col});
        return it == m_cells.end() ? Variant() : it->second;
    }
    SpillReader reader(m_spill.get());
    int r = 0;
    std::vector<std::pair<int, Variant>> cells;
    // Rows ascend in the file, so the search can stop once it has passed the wanted one.
    while (reader.Next(r, cells) && r <= row)
        if (r == row)
            for (const auto& [c, v] : cells)
                if (c == col) return v;
    return Variant();
}

QString TExcelWorksheet::NumberFormatAt(int row, int col) const {
    // Searched backwards so that the area set last wins, as in SaveAs.
    for (auto it = m_formats.rbegin(); it != m_formats.rend(); ++it)
        if (row >= it->Row1 && row <= it->Row2 && col >= it->Col1 && col <= it->Col2) return it->Format;
    return QString();
}

double TExcelWorksheet::ColumnWidth(int col) const {
    const auto it = m_widths.find(col);
    return it == m_widths.end() ? 0 : it->second;
}

TExcelWorkbook::TExcelWorkbook(TExcelApplication* app) : m_app(app) {
    m_sheets.push_back(std::make_unique<TExcelWorksheet>());
    // The sheet needs this pointer for its own SaveAs.
    m_sheets.back()->m_book = this;
}

TExcelWorksheet* TExcelWorkbook::Worksheets(int index) {
    if (index < 1 || index > int(m_sheets.size()))
        throw EOleException(QStringLiteral("Índice fuera del intervalo: %1").arg(index));
    return m_sheets[index - 1].get();
}

void TExcelWorkbook::SaveAs(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    // Rows go out in order, so the writer keeps one row at a time.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.constData(), &options);
    if (!wb) throw EOleException(QStringLiteral("No se puede guardar el archivo %1.").arg(fileName));
    // One format object per distinct format text, shared by its cells; otherwise each formatted
    // cell would add another to the workbook.
    QHash<QString, lxw_format*> formats;
    auto formatFor = [&](const QString& f) -> lxw_format* {
        if (f.isEmpty()) return nullptr;
        auto it = formats.find(f);
        if (it != formats.end()) return *it;
        lxw_format* fmt = workbook_add_format(wb);
        format_set_num_format(fmt, m_app->FileNumberFormat(f).toUtf8().constData());
        formats.insert(f, fmt);
        return fmt;
    };
    for (const auto& sheet : m_sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->m_name.toUtf8().constData());
        // The sheet counts rows and columns from 1, libxlsxwriter from 0, hence the - 1 here and
        // in write.
        for (const auto& [col, width] : sheet->m_widths) worksheet_set_column(ws, col - 1, col - 1, width, nullptr);
        // The format areas of each column, the last one set first.
        std::map<int, std::vector<const TExcelWorksheet::FormatArea*>> areas;
        for (auto it = sheet->m_formats.rbegin(); it != sheet->m_formats.rend(); ++it)
            for (int c = it->Col1; c <= it->Col2 && c <= 16384; ++c) areas[c].push_back(&*it);
        auto write = [&](int r, int c, const Variant& v) {
            lxw_format* fmt = nullptr;
            if (const auto a = areas.find(c); a != areas.end())
                for (const auto* f : a->second)
                    if (r >= f->Row1 && r <= f->Row2) {
                        fmt = formatFor(f->Format);
                        break;
                    }
            const TVarType t = v.VarType() & varTypeMask;
            // A date is written as its day number, so it needs a number format to show as a date.
            if (t == varBoolean)
                worksheet_write_boolean(ws, r - 1, c - 1, v.toBool(), fmt);
            else if (t == varDate || v.IsNumeric())
                worksheet_write_number(ws, r - 1, c - 1, v.toDouble(), fmt);
            else
                worksheet_write_string(ws, r - 1, c - 1, VarToStr(v).toUtf8().constData(), fmt);
        };
        // Rows in order: the spilled ones with their later writes, then those in memory.
        SpillReader reader(sheet->m_spill.get());
        int spilledRow = 0;
        std::vector<std::pair<int, Variant>> spilled;
        // Reads one row ahead, so that the loop can compare the next spilled row with the next
        // late one.
        bool more = reader.Next(spilledRow, spilled);
        auto late = sheet->m_late.begin();
        while (more || late != sheet->m_late.end()) {
            // INT_MAX stands for no more spilled rows, so the late row wins the minimum. With
            // spilled rows 1, 2, 4 and late rows 2, 3, the passes write 1, 2 merged, 3 from the
            // late writes alone, then 4.
            int row = more ? spilledRow : INT_MAX;
            if (late != sheet->m_late.end()) row = qMin(row, late->first.first);
            std::map<int, Variant> cells;
            if (more && spilledRow == row) {
                // Copied before the next read, which empties spilled and changes spilledRow.
                for (auto& [c, v] : spilled) cells[c] = v;
                more = reader.Next(spilledRow, spilled);
            }
            for (; late != sheet->m_late.end() && late->first.first == row; ++late) {
                if (late->second.IsClear())
                    cells.erase(late->first.second);
                else
                    cells[late->first.second] = late->second;
            }
            for (const auto& [c, v] : cells) write(row, c, v);
        }
        // These rows all start at m_spilledBelow or after, while late and spilled ones lie before
        // it, so the ascending order holds.
        for (const auto& [pos, v] : sheet->m_cells) write(pos.first, pos.second, v);
    }
    // Closing assembles the file and frees the workbook, so write errors show up here. The file
    // name is recorded only after success.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw EOleException(QStringLiteral("No se puede guardar el archivo %1: %2")
                                .arg(fileName, QString::fromUtf8(lxw_strerror(err))));
    m_fileName = fileName;
}

// The number separators are taken once, here; a later change of the settings does not affect
// FileNumberFormat.
TExcelApplication::TExcelApplication()
    : m_decimal(FormatSettings().DecimalSeparator), m_thousands(FormatSettings().ThousandSeparator) {}

TExcelApplication::~TExcelApplication() { Disconnect(); }

void TExcelApplication::Disconnect() {
    if (m_disconnected) return;
    // Set before any work, so the destructor does nothing after an explicit call.
    m_disconnected = true;
    if (!m_visible || m_quit || m_books.empty()) return;
    // The destructor comes through here too, and an exception leaving it would end the program.
    try {
        TExcelWorkbook* book = m_books.back().get();
        QString file = book->FullName();
        if (file.isEmpty()) {
            QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/Libro-XXXXXX.xlsx"));
            // The file must outlive this object, because another program opens it. The temporary
            // file only reserves a unique name; it is closed before SaveAs writes there.
            tmp.setAutoRemove(false);
            if (!tmp.open()) return;
            file = tmp.fileName();
            tmp.close();
            book->SaveAs(file);
        }
        m_shownFile = file;
        Interaction().ShellOpen(file, QString(), QStringLiteral("open"), QString(), 1);
    } catch (const Exception&) {
        // The user's copy could not be shown; nothing is left to report it to.
        m_shownFile.clear();
    }
}

Variant TExcelApplication::International(int index) const {
    switch (index) {
    case 17: return Variant(QString(FormatSettings().DateSeparator));
    case 18: return Variant(QString(FormatSettings().TimeSeparator));
    case 19: return Variant(QStringLiteral("y"));
    case 20: return Variant(QStringLiteral("m"));
    case 21: return Variant(QStringLiteral("d"));
    case 22: return Variant(QStringLiteral("h"));
    case 23: return Variant(QStringLiteral("m"));
    case 24: return Variant(QStringLiteral("s"));
    default: throw EOleException(QStringLiteral("Índice de International no válido: %1").arg(index));
    }
}

TExcelWorkbook* TExcelApplication::AddWorkbook(int templateCode) {
    if (templateCode != xlWBATWorksheet)
        throw EOleException(QStringLiteral("Plantilla de libro no disponible: %1").arg(templateCode));
    // The application keeps ownership, and the returned pointer stays valid as more workbooks are
    // added, since the vector holds pointers.
    m_books.push_back(std::make_unique<TExcelWorkbook>(this));
    return m_books.back().get();
}

// Only sets a flag: the workbooks live on until the application is destroyed, but Disconnect then
// shows nothing.
void TExcelApplication::Quit() { m_quit = true; }

// Both separators are exchanged in one pass, because two successive replacements would mix them
// up. With a decimal comma and a thousands point, "#.##0,00" becomes "#,##0.00". Text between
// double quotes is literal and is copied unchanged.
QString TExcelApplication::FileNumberFormat(const QString& format) const {
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    for (QChar c : format) {
        if (c == '"') quoted = !quoted;
        if (!quoted && c == m_decimal)
            out += '.';
        else if (!quoted && c == m_thousands)
            out += ',';
        else
            out += c;
    }
    return out;
}

std::unique_ptr<TExcelApplication> CreateExcelApplication() {
    TGUID id;
    // The ProgID must resolve, and to this very class. The IDs are compared as text, so kClassId
    // has to keep the form GUIDToString gives.
    if (!TryProgIDToClassID(kProgId, id) || GUIDToString(id) != kClassId)
        throw EOleSysError(QStringLiteral("Clase no registrada: %1").arg(kProgId));
    return std::make_unique<TExcelApplication>();
}

// Registers both directions, from ProgID to class ID and back; CreateExcelApplication needs the
// first.
void RegisterExcelApplication() {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    if (reg.OpenKey(QStringLiteral("\\%1\\CLSID").arg(kProgId), true)) reg.WriteString(QString(), kClassId);
    reg.CloseKey();
    if (reg.OpenKey(QStringLiteral("\\CLSID\\%1\\ProgID").arg(kClassId), true)) reg.WriteString(QString(), kProgId);
}

void UnregisterExcelApplication() {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    reg.DeleteKey(QStringLiteral("\\%1").arg(kProgId));
    reg.DeleteKey(QStringLiteral("\\CLSID\\%1").arg(kClassId));
}
