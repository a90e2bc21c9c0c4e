/*
 * A report cursor over rows held in memory, where m_pos runs from 0 to the row count and the row
 * count itself means the end. Lookups go through index(), which ignores case and takes the first
 * match.
 */
#include "platform/report/ReportCursor.h"

#include "platform/rtl/Exceptions.h"

TMemoryReportCursor::TMemoryReportCursor(const QStringList& fields) : m_fields(fields) {}

void TMemoryReportCursor::AddRow(const std::vector<Variant>& values) {
    std::vector<Variant> row = values;
    // Keeps each row as long as the field list, so readers can index it without a check: missing
    // values become default variants and surplus ones are dropped.
    row.resize(m_fields.size());
    m_rows.push_back(std::move(row));
}

int TMemoryReportCursor::index(const QString& field) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Variant TMemoryReportCursor::Value(const QString& field) const {
    const int i = index(field);
    // An unknown name raises even at the end; only a known field gives Null there.
    if (i < 0) throw Exception(QStringLiteral("Campo '%1' no encontrado").arg(field));
    if (Eof()) return Variant::Null();
    return m_rows[m_pos][i];
}

QString TMemoryReportCursor::Text(const QString& field) const {
    const Variant v = Value(field);
    if (v.IsBytes()) return QStringLiteral("(BLOB)");
    return VarToStr(v);
}

bool TMemoryReportCursor::IsBlob(const QString& field) const {
    const int i = index(field);
    if (i < 0) return false;
    // Columns have no declared type, so the first row with a value in this field decides; with no
    // such row it is not a blob.
    for (const auto& row : m_rows)
        if (!row[i].IsClear()) return row[i].IsBytes();
    return false;
}
