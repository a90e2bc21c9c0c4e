/*
 * Collects rows of text in memory and writes them as a one-sheet xlsx workbook with libxlsxwriter.
 * The constructor takes the file path from the connection string, and CreateTable fixes the table
 * and writes an empty workbook. Rows then come in through Open, Append, SetText and Post, and
 * reach the file when Close rebuilds it from all posted rows.
 */
#include "platform/office/AceProvider.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

TAceWorkbookConnection::TAceWorkbookConnection(const QString& connectionString) {
    static const QRegularExpression re(
        QStringLiteral("^Provider=Microsoft\\.ACE\\.OLEDB\\.12\\.0;Data Source=\"([^\"]+)\";Extended "
                       "Properties=\"Excel 12\\.0 xml;HDR=NO;\"$"));
    // The whole string must match, letter case included; only the quoted path may vary.
    const auto m = re.match(connectionString);
    if (!m.hasMatch()) throw EOleException(QStringLiteral("Cadena de conexión no admitida: %1").arg(connectionString));
    m_file = m.captured(1);
}

// Writes nothing: posted rows reach the file only through Close.
TAceWorkbookConnection::~TAceWorkbookConnection() = default;

void TAceWorkbookConnection::CreateTable(const QString& name, const std::vector<TAceColumn>& columns) {
    if (name.isEmpty() || columns.empty())
        throw EOleException(QStringLiteral("La tabla debe tener un nombre y al menos una columna."));
    for (const auto& c : columns)
        if (c.Type != adVarWChar) throw EOleException(QStringLiteral("Tipo de columna no admitido: %1").arg(c.Type));
    // The test is for the file, not for a sheet in it, so any existing file at that path is
    // refused and never overwritten here.
    if (QFile::exists(m_file)) throw EOleException(QStringLiteral("La tabla '%1' ya existe.").arg(name));
    m_table = name;
    m_columns = columns;
    m_rows.clear();
    Close(); // the workbook exists from here on, with its empty sheet
}

void TAceWorkbookConnection::Open(const QString& sql) {
    // The text must match exactly, leading blank included: for table "Datos" it is " SELECT * FROM
    // [Datos$]".
    if (m_table.isEmpty() || sql != QStringLiteral(" SELECT * FROM [%1$]").arg(m_table))
        throw EOleException(
            QStringLiteral("El motor de base de datos no encuentra el objeto de la consulta: %1").arg(sql));
    m_open = true;
}

// Starts a row with one empty text per column. A row begun earlier but not posted is discarded.
void TAceWorkbookConnection::Append() {
    if (!m_open) throw EOleException(QStringLiteral("La consulta no está abierta."));
    m_current = QStringList();
    for (size_t i = 0; i < m_columns.size(); ++i) m_current << QString();
    m_editing = true;
}

void TAceWorkbookConnection::SetText(int column, const QString& text) {
    if (!m_editing || column < 0 || column >= int(m_columns.size()))
        throw EOleException(QStringLiteral("Columna fuera del intervalo: %1").arg(column));
    m_current[column] = text;
}

void TAceWorkbookConnection::Post() {
    if (!m_editing) return;
    m_rows.push_back(m_current);
    m_editing = false;
}

// m_rows is kept, so after another Open and more posts the next Close writes old and new rows
// together.
void TAceWorkbookConnection::Close() {
    if (m_table.isEmpty()) return;
    m_open = false;
    m_editing = false;
    const QByteArray path = QFile::encodeName(m_file);
    lxw_workbook* wb = workbook_new(path.constData());
    if (!wb) throw EOleException(QStringLiteral("No se puede crear el archivo %1.").arg(m_file));
    // Excel allows 31 characters in a sheet name and forbids those in the pattern; "a/b" becomes
    // "a_b".
    QString sheet = m_table.left(31);
    static const QRegularExpression bad(QStringLiteral("[\\[\\]:*?/\\\\]"));
    sheet.replace(bad, QStringLiteral("_"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.toUtf8().constData());
    // The first posted row lands in the sheet's first row, since column names are not written.
    // Empty texts leave their cell out.
    for (size_t r = 0; r < m_rows.size(); ++r)
        for (int c = 0; c < m_rows[r].size(); ++c)
            if (!m_rows[r][c].isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), m_rows[r][c].toUtf8().constData(), nullptr);
    // The file is written at this point, so a bad path or a full disk shows up here rather than in
    // workbook_new.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw EOleException(
            QStringLiteral("No se puede crear el archivo %1: %2").arg(m_file, QString::fromUtf8(lxw_strerror(err))));
}
