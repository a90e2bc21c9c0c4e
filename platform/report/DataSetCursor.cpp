/*
 * Lets a report scroll a live dataset and then puts the dataset back as it was. First() opens a
 * pass through begin(), which saves the position and edit state; reaching the end, Restore(), a
 * change of dataset or destruction closes it through finish(). After a pass that ran to the end,
 * the dataset stands on its old record again, so the readers switch to the remembered index of the
 * last record. The dataset is not owned and must outlive the cursor or be replaced first.
 */
#include "platform/report/DataSetCursor.h"

#include "platform/data/DB.h"
#include "platform/rtl/Exceptions.h"

TDataSetCursor::TDataSetCursor(TDataSet* dataSet) : m_dataSet(dataSet) {}

TDataSetCursor::~TDataSetCursor() {
    // Going back to the record or to editing may raise, and an exception leaving a destructor
    // would end the program.
    try {
        Restore();
    } catch (...) {}
}

void TDataSetCursor::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet) return;
    Restore();
    m_dataSet = dataSet;
    m_ended = false;
    m_lastRecord = -1;
}

bool TDataSetCursor::active() const { return m_dataSet && m_dataSet->Active(); }

void TDataSetCursor::begin() {
    m_dataSet->DisableControls();
    // Set right after the controls are disabled, so that if a later step here raises, Restore()
    // still enables them.
    m_inPass = true;
    m_ended = false;
    m_lastRecord = -1;
    // Must be read before CheckBrowseMode(), which ends the editing that finish() has to resume.
    const TDataSetState state = m_dataSet->State();
    m_wasEditing = state == dsEdit;
    // Moving posts a pending change, as any scroll does.
    m_dataSet->CheckBrowseMode();
    m_bookmark = m_dataSet->GetBookmark();
}

void TDataSetCursor::finish() {
    if (!m_inPass) return;
    // Cleared before any call that may raise, so that a pass is never finished twice and the
    // controls are not enabled more often than disabled.
    m_inPass = false;
    // The guard enables the controls on each way out: a dataset closed during the pass, an
    // exception, or the normal end. It runs last, after the position is back.
    struct Enable {
        TDataSet* ds;
        ~Enable() { ds->EnableControls(); }
    } enable{m_dataSet};
    if (!m_dataSet->Active()) return;
    if (!m_bookmark.isEmpty() && m_dataSet->BookmarkValid(m_bookmark)) m_dataSet->GotoBookmark(m_bookmark);
    if (m_wasEditing && !m_dataSet->IsEmpty()) m_dataSet->Edit();
}

void TDataSetCursor::Restore() {
    if (m_inPass && m_dataSet) finish();
    m_inPass = false;
}

void TDataSetCursor::First() {
    if (!active()) {
        Restore();
        return;
    }
    // Calling First() again within a pass keeps the first bookmark, so the dataset still returns
    // to where it was before the report.
    if (!m_inPass) begin();
    m_ended = false;
    m_dataSet->First();
    // An empty dataset is at its end at once, so the pass closes here; m_ended stays false and
    // Eof() answers through IsEmpty().
    if (m_dataSet->Eof()) finish();
}

void TDataSetCursor::Next() {
    if (!m_inPass || !active()) return;
    // Taken before the move, because finish() will then put the dataset on another record.
    const int current = m_dataSet->ActiveRecordIndex();
    m_dataSet->Next();
    if (m_dataSet->Eof()) {
        m_ended = true;
        m_lastRecord = current;
        finish();
    }
}

bool TDataSetCursor::Eof() const {
    if (!active()) return true;
    if (m_inPass) return m_dataSet->Eof();
    // Outside a pass, an open dataset with records is not at its end until a pass has run through
    // it.
    return m_ended || m_dataSet->IsEmpty();
}

TField* TDataSetCursor::field(const QString& name) const {
    TField* f = m_dataSet ? m_dataSet->FindField(name) : nullptr;
    if (!f) throw Exception(QStringLiteral("Campo '%1' no encontrado").arg(name));
    return f;
}

QStringList TDataSetCursor::FieldNames() const {
    QStringList names;
    if (m_dataSet) m_dataSet->GetFieldNames(names);
    return names;
}

bool TDataSetCursor::HasField(const QString& name) const { return m_dataSet && m_dataSet->FindField(name); }

Variant TDataSetCursor::Value(const QString& name) const {
    // Looked up before the data checks, so a wrong name raises even when the dataset is closed or
    // empty.
    TField* f = field(name);
    if (!active() || m_dataSet->IsEmpty()) return Variant::Null();
    if (!m_inPass && m_ended) return m_dataSet->ValueAt(m_lastRecord, f->Index());
    return f->Value();
}

QString TDataSetCursor::Text(const QString& name) const {
    TField* f = field(name);
    if (!active() || m_dataSet->IsEmpty()) return QString();
    // After the end the field itself shows the restored record, not the last one of the pass, so
    // the value is fetched by record index and formatted separately.
    const bool after = !m_inPass && m_ended;
    const Variant v = after ? m_dataSet->ValueAt(m_lastRecord, f->Index()) : f->Value();
    if (v.IsBytes()) return QStringLiteral("(BLOB)");
    return after ? f->FormatValue(v, false) : f->AsString();
}

QString TDataSetCursor::DisplayText(const QString& name) const {
    TField* f = field(name);
    if (!active() || m_dataSet->IsEmpty()) return QString();
    if (!m_inPass && m_ended) return m_dataSet->DisplayTextAt(m_lastRecord, f->Index());
    return f->DisplayText();
}

bool TDataSetCursor::IsBlob(const QString& name) const { return HasField(name) && field(name)->IsBlob(); }
