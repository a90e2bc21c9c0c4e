/*
 * Feeds report rows straight from a bound dataset, so a report pass moves that dataset's current
 * row for its other users too.
 */
#include "module/integrationlog/DataSetCursorGnLgqib.h"

// ---------------------------------------------------------------- report cursor

TField* TDataSetReportCursor::field(const QString& name) const {
    TField* f = m_dataSet ? m_dataSet->FindField(name) : nullptr;
    if (!f) throw Exception(QStringLiteral("Campo '%1' no encontrado").arg(name));
    return f;
}

void TDataSetReportCursor::First() { if (usable()) m_dataSet->First(); }
void TDataSetReportCursor::Next() { if (usable()) m_dataSet->Next(); }
// A missing or closed dataset counts as finished, so a loop that runs until Eof ends without
// reading a row.
bool TDataSetReportCursor::Eof() const { return !usable() || m_dataSet->IsEmpty() || m_dataSet->Eof(); }

QStringList TDataSetReportCursor::FieldNames() const {
    QStringList names;
    if (m_dataSet) m_dataSet->GetFieldNames(names);
    return names;
}

bool TDataSetReportCursor::HasField(const QString& name) const { return m_dataSet && m_dataSet->FindField(name); }
// The usable() test comes first: a closed dataset gives Null even for an unknown name, while an
// open one raises.
Variant TDataSetReportCursor::Value(const QString& name) const { return usable() ? field(name)->Value() : Variant::Null(); }
QString TDataSetReportCursor::Text(const QString& name) const { return usable() ? field(name)->AsString() : QString(); }
QString TDataSetReportCursor::DisplayText(const QString& name) const {
    return usable() ? field(name)->DisplayText() : QString();
}
// HasField goes first so an unknown name gives false instead of raising.
bool TDataSetReportCursor::IsBlob(const QString& name) const { return HasField(name) && field(name)->IsBlob(); }
