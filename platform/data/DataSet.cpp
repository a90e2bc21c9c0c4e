// TDataSet: states, navigation, editing, events, bookmarks, locate, filters,
// calculated and lookup fields.
#include "platform/data/DB.h"
#include "platform/data/DataSource.h"
#include "platform/data/FilterExpr.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// The states in which m_buffer takes values from fields. Calculated values are missing here
// because SetFieldValue sends them to a vector of their own under other states.
bool writeState(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

// Order and spelling are kept, blanks around names and empty parts are dropped: "Id; Name;" gives
// "Id" and "Name", while "" or " ; " gives an empty list, which callers must expect.
QStringList splitNames(const QString& names) {
    QStringList out;
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Value number `i` of a key: the value itself for one field, else element i.
Variant keyPart(const Variant& values, int i, int count) {
    // A single key may come bare or as a one-element array, so both forms are accepted.
    if (count == 1 && !values.IsArray()) return values;
    // Arrays need not start at 0: with a low bound of 1, part 0 is element 1. A byte array is one
    // value, not a list of parts, so it is not taken apart here.
    if (values.IsArray() && !values.IsBytes()) return values[values.ArrayLowBound() + i];
    // One bare value for several fields is handed to each of them: with "A;B" and 5, both parts
    // are 5.
    return values;
}

// Null matches null alone, whatever the options. When either side is text both are compared as
// text, so the number 12 matches "12"; loPartialKey and loCaseInsensitive count in that branch
// only, where "Gar" finds "Garza".
bool matches(const Variant& have, const Variant& want, TLocateOptions options) {
    if (want.IsClear()) return have.IsClear();
    if (have.IsClear()) return false;
    if (have.IsString() || want.IsString()) {
        const QString h = VarToStr(have);
        const QString w = VarToStr(want);
        const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (options & loPartialKey) return h.startsWith(w, cs);
        return h.compare(w, cs) == 0;
    }
    try {
        return have == want;
    } catch (const Exception&) {
        // Values that cannot be compared count as different, so a search goes on to the next row
        // instead of stopping with an error.
        return false;
    }
}

} // namespace

// Keeps the dataset's state consistent when an operation raises midway.
struct TDataSet::CalcFrame {
    const TDataSet* ds;
    TDataSetState state;
    int probeRow;
    std::vector<Variant>* probeCalc;
    CalcFrame(const TDataSet* d) : ds(d), state(d->m_state), probeRow(d->m_probeRow), probeCalc(d->m_probeCalc) {}
    // Writes m_state directly, not through SetState: that would clear m_modified and notify the
    // data sources each time a row is calculated or filtered. Frames may nest, since each one puts
    // back what it found.
    ~CalcFrame() {
        auto* m = const_cast<TDataSet*>(ds);
        m->m_state = state;
        m->m_probeRow = probeRow;
        m->m_probeCalc = probeCalc;
    }
};

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), m_fields(this), m_fieldDefs(this) {}

TDataSet::~TDataSet() {
    // The list is copied and emptied before the sources are told, so a source that removes itself
    // during updateState cannot disturb the loop.
    const auto sources = m_dataSources;
    m_dataSources.clear();
    for (TDataSource* s : sources) {
        s->m_dataSet = nullptr;
        s->updateState();
    }
    // Fields stay with their owners; default fields go with this component.
    for (TField* f : m_fields.m_list) f->m_dataSet = nullptr;
    m_fields.m_list.clear();
}

void TDataSet::CheckActive() const {
    if (m_state == dsInactive)
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), this);
}

void TDataSet::CheckInactive() const {
    if (m_state != dsInactive)
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"), this);
}

// A real change of state always clears m_modified. Setting the same state again does nothing: no
// event is sent and the flag survives.
void TDataSet::SetState(TDataSetState state) {
    if (m_state == state) return;
    m_state = state;
    m_modified = false;
    DataEvent(deUpdateState);
}

// ---------------------------------------------------------------- open / close

void TDataSet::Open() { SetActive(true); }
void TDataSet::Close() { SetActive(false); }

void TDataSet::SetActive(bool active) {
    if (Loading()) {
        // While the component is being loaded the wish to open is only stored; Loaded() carries it
        // out.
        m_streamedActive = active;
        return;
    }
    if (active == Active()) return;
    if (active) {
        doEvent(BeforeOpen);
        try {
            // Assigned without SetState so that the sources hear nothing of a dataset that is half
            // open. The return to dsInactive after binding lets the later SetState(dsBrowse) see a
            // change and send its event.
            m_state = dsOpening;
            InternalOpen();
            CreateFields();
            BindFields();
            m_state = dsInactive;
        } catch (...) {
            m_state = dsInactive;
            try {
                // Cleans up what InternalOpen had got ready. An error raised here is dropped, so
                // the caller receives the one that made the opening fail.
                InternalClose();
            } catch (...) {}
            DestroyDefaultFields();
            throw;
        }
        m_buffer.clear();
        m_changed.clear();
        m_bof = true;
        m_eof = ViewCount() == 0;
        InvalidateCalcCache();
        // Comes before SetState so that the current record and its calculated fields are ready
        // when the sources react to the new state.
        SetCurrent(0);
        SetState(dsBrowse);
        doEvent(AfterOpen);
        if (!IsEmpty()) doEvent(AfterScroll);
    } else {
        doEvent(BeforeClose);
        // Closing does not post: an edit in progress is dropped together with its buffer.
        m_buffer.clear();
        m_changed.clear();
        // The sources learn of the closing while rows and default fields still exist;
        // InternalClose and DestroyDefaultFields come after.
        SetState(dsInactive);
        InternalClose();
        DestroyDefaultFields();
        m_rec = -1;
        m_bof = m_eof = true;
        m_calcValues.clear();
        InvalidateCalcCache();
        doEvent(AfterClose);
    }
}

void TDataSet::CreateFields() {
    // Fields that exist before opening are used as they are, and the cleared flag makes
    // DestroyDefaultFields leave them in place on closing.
    if (m_fields.Count() > 0) {
        m_defaultFields = false;
        return;
    }
    m_defaultFields = true;
    for (int i = 0; i < m_fieldDefs.Count(); ++i) {
        TFieldDef* d = m_fieldDefs.Items(i);
        if (d->DataType == ftUnknown) continue;
        d->CreateField(this);
    }
}

void TDataSet::BindFields() {
    for (TField* f : m_fields) {
        // m_fieldNo is the 1-based place among the field definitions and 0 means unbound. A field
        // over the third definition gets 3 and reads column 2; calculated and lookup fields stay
        // at 0.
        f->m_fieldNo = 0;
        if (f->FieldKind() != fkData) continue;
        const int i = m_fieldDefs.IndexOf(f->FieldName());
        if (i < 0) DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(f->FieldName()), this);
        f->m_fieldNo = i + 1;
        const TFieldDef* d = m_fieldDefs.Items(i);
        // Numbers, dates and flags convert among themselves, and so do texts and
        // bytes; a text field over a number column (or the reverse) does not.
        auto varKind = [](TFieldType t) {
            const TStorageKind k = StorageKindOf(t);
            return k == TStorageKind::Text || k == TStorageKind::Bytes || k == TStorageKind::Variant;
        };
        if (f->DataType() == ftUnknown ||
            (varKind(f->DataType()) != varKind(d->DataType) && d->DataType != ftVariant && f->DataType() != ftVariant))
            DatabaseError(QStringLiteral("Tipo incorrecto para el campo '%1': se esperaba %2 y es %3")
                              .arg(f->FieldName(), FieldTypeName(f->DataType()), FieldTypeName(d->DataType)),
                          this);
    }
}

void TDataSet::DestroyDefaultFields() {
    if (m_defaultFields) m_fields.Clear();
    m_defaultFields = false;
    for (TField* f : m_fields) f->m_fieldNo = 0;
}

// ---------------------------------------------------------------- positioning

int TDataSet::CurrentRow() const {
    // m_rec is a position in the view, while the result is a row id, which is what RowValue,
    // m_editRow and the bookmarks work with. -1 means there is no current row.
    if (m_rec < 0 || m_rec >= ViewCount()) return -1;
    return ViewRow(m_rec);
}

// Brings any index into range: with 5 records, 7 becomes 4 and -1 becomes 0. The empty view is
// handled apart because clamp needs a lower bound not above the upper one. m_bof and m_eof are
// left to the caller.
void TDataSet::SetCurrent(int recordIndex) {
    const int n = ViewCount();
    if (n == 0)
        m_rec = -1;
    else
        m_rec = std::clamp(recordIndex, 0, n - 1);
    CalculateFields();
}

// Call it after the view has changed under m_rec: the index is clamped again and the calculated
// fields are worked out for the row now at that place.
void TDataSet::Resync() {
    SetCurrent(m_rec);
    if (ViewCount() == 0) m_bof = m_eof = true;
}

int TDataSet::RecordCount() const {
    CheckActive();
    // Counting is reading: the rows still on the provider come first.
    const_cast<TDataSet*>(this)->FetchUpTo(-1);
    return ViewCount();
}

// Negative `records` means every row. The result tells whether anything was fetched, not whether
// the wanted count was reached; FindRecord relies on that to know when to give up.
bool TDataSet::FetchUpTo(int records) {
    bool any = false;
    while ((records < 0 || ViewCount() < records) && CanFetchMore()) {
        // An empty packet ends the loop even if CanFetchMore still says yes, otherwise it could
        // spin forever.
        if (FetchMore() == 0) break;
        any = true;
    }
    return any;
}

// A record being inserted counts although it is not in the view yet; a closed dataset counts as
// empty.
bool TDataSet::IsEmpty() const { return !Active() || (ViewCount() == 0 && m_state != dsInsert); }

int TDataSet::RecNo() const {
    if (!Active() || m_state == dsInsert || m_rec < 0) return -1;
    return m_rec + 1;
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    const int target = recNo - 1;
    // Record numbers start at 1. With 100 records at hand, recNo 250 means index 249, so rows are
    // fetched until there are 250 or no more come. A target still out of range is ignored without
    // scroll events.
    if (target >= ViewCount()) FetchUpTo(recNo);
    if (target == m_rec || target < 0 || target >= ViewCount()) return;
    doEvent(BeforeScroll);
    const int old = m_rec;
    SetCurrent(target);
    // Both flags are cleared even on the first or last record: they tell that a move reached or
    // tried to pass an end, not where the record stands.
    m_bof = m_eof = false;
    DataEvent(deDataSetScroll, m_rec - old);
    doEvent(AfterScroll);
}

void TDataSet::First() {
    CheckBrowseMode();
    doEvent(BeforeScroll);
    SetCurrent(0);
    m_bof = true;
    m_eof = ViewCount() == 0;
    DataEvent(deDataSetChange);
    doEvent(AfterScroll);
}

void TDataSet::Last() {
    CheckBrowseMode();
    doEvent(BeforeScroll);
    FetchUpTo(-1);
    SetCurrent(ViewCount() - 1);
    m_eof = true;
    m_bof = ViewCount() == 0;
    DataEvent(deDataSetChange);
    doEvent(AfterScroll);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// Returns the distance really moved. With 3 records and m_rec at 1, MoveBy(5) aims at 6, stops at
// 2, sets m_eof and returns 1. One more Next() returns 0, since m_eof is already set, and fires no
// scroll events.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof)) return 0;
    doEvent(BeforeScroll);
    m_bof = m_eof = false;
    const int old = m_rec;
    int target = m_rec + distance;
    // Past the last record fetched: the next packets.
    if (target >= ViewCount()) FetchUpTo(target + 1);
    const int n = ViewCount();
    if (target >= n) {
        target = n - 1;
        m_eof = true;
    }
    if (target < 0) {
        target = 0;
        m_bof = true;
    }
    if (n == 0) m_bof = m_eof = true;
    SetCurrent(target);
    const int moved = m_rec - old;
    // A move that stays on the same record, such as Next() on the last one with m_eof still false,
    // sends no scroll to the sources, but AfterScroll still fires.
    if (moved != 0) DataEvent(deDataSetScroll, moved);
    doEvent(AfterScroll);
    return moved;
}

// ---------------------------------------------------------------- editing

bool TDataSet::CanModify() const { return Active() && !m_readOnly; }

// Gateway for navigation, filters and new edits: it settles the pending record first. A changed
// record is posted and an untouched one cancelled, so any caller may meet an error from Post, and
// the current record may have moved on return.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (m_state == dsEdit || m_state == dsInsert) {
        // Has to precede the m_modified test: the controls hand over their pending input here, and
        // that is what may set the flag.
        UpdateRecord();
        if (m_modified)
            Post();
        else
            Cancel();
    } else if (m_state == dsSetKey) {
        Post();
    }
}

void TDataSet::UpdateRecord() {
    if (!writeState(m_state))
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o inserción"), this);
    DataEvent(deUpdateRecord);
}

// `op` may run many times, so it must be repeatable from the start. Only EDatabaseError reaches
// the handler; daFail, also the default when the handler sets nothing, raises the error again,
// daAbort aborts, and any other action tries once more after the handler had its chance to correct
// the data.
void TDataSet::runWithRetry(const TDataSetErrorEvent& handler, const std::function<void()>& op) {
    for (;;) {
        try {
            op();
            return;
        } catch (EDatabaseError& e) {
            if (!handler) throw;
            TDataAction action = daFail;
            handler(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

void TDataSet::Edit() {
    if (m_state == dsEdit || m_state == dsInsert) return;
    CheckActive();
    // There is no record to edit in an empty view, so editing turns into inserting.
    if (ViewCount() == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(QStringLiteral("No se puede modificar un conjunto de datos de solo lectura"), this);
    doEvent(BeforeEdit);
    runWithRetry(OnEditError, [] {});
    // Read only now, because CheckBrowseMode may have posted a record and BeforeEdit may have run
    // user code, and both can change the current row.
    const int row = CurrentRow();
    // The edit works on a copy of the whole row. Fields read and write m_buffer from here on, and
    // the stored row stays as it was until InternalPost; that is why Cancel only has to drop the
    // buffer.
    m_buffer.assign(std::size_t(m_fieldDefs.Count()), Variant::Null());
    for (int c = 0; c < m_fieldDefs.Count(); ++c) m_buffer[std::size_t(c)] = RowValue(row, c);
    m_changed.assign(std::size_t(m_fieldDefs.Count()), false);
    m_editRow = row;
    SetState(dsEdit);
    DataEvent(deRecordChange);
    doEvent(AfterEdit);
}

void TDataSet::Insert() { beginInsertAppend(false); }
void TDataSet::Append() { beginInsertAppend(true); }

void TDataSet::beginInsertAppend(bool append) {
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(QStringLiteral("No se puede modificar un conjunto de datos de solo lectura"), this);
    doEvent(BeforeInsert);
    doEvent(BeforeScroll);
    // A view position: the end for Append, the current record for Insert, 0 when there is none.
    // m_rec itself is not moved, so cancelling returns to the record where the insert began.
    m_insertBefore = append ? ViewCount() : (m_rec < 0 ? 0 : m_rec);
    m_buffer.assign(std::size_t(m_fieldDefs.Count()), Variant::Null());
    m_changed.assign(std::size_t(m_fieldDefs.Count()), false);
    // A new record has no stored row yet; InternalPost puts its row id here.
    m_editRow = -1;
    if (append) {
        m_eof = true;
        m_bof = false;
    } else {
        m_bof = m_eof = false;
    }
    // The state must change before OnNewRecord runs, because SetFieldValue refuses the handler's
    // default values outside a write state.
    SetState(dsInsert);
    CalculateFields();
    try {
        DoOnNewRecord();
    } catch (...) {
        // A failing handler undoes the insert completely and leaves the dataset browsing on its
        // former record.
        m_buffer.clear();
        m_changed.clear();
        SetState(dsBrowse);
        Resync();
        DataEvent(deDataSetChange);
        throw;
    }
    // Defaults set by OnNewRecord do not count as changes, so CheckBrowseMode cancels a new record
    // that nobody touched instead of posting it.
    m_modified = false;
    DataEvent(deDataSetChange);
    doEvent(AfterInsert);
    doEvent(AfterScroll);
}

void TDataSet::DoOnNewRecord() { doEvent(OnNewRecord); }

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (m_streamedActive) {
        m_streamedActive = false;
        SetActive(true);
    }
}

void TDataSet::checkRequiredFields() {
    for (TField* f : m_fields) {
        // Read-only fields are exempt since SetFieldValue would not let them be filled. The
        // m_fieldNo test also guards the index into m_buffer below.
        if (f->FieldKind() != fkData || !f->Required() || f->ReadOnly() || f->m_fieldNo <= 0) continue;
        if (m_buffer[std::size_t(f->m_fieldNo - 1)].IsClear()) {
            f->FocusControl();
            DatabaseError(QStringLiteral("El campo '%1' debe tener un valor").arg(f->DisplayName()), this);
        }
    }
}

void TDataSet::InternalPost() {
    const bool inserting = m_state == dsInsert;
    // Returns the id of the stored row, known for an insert only from here on. Post uses it to
    // find the record again.
    const int row = InternalPostRow(m_editRow, inserting, m_insertBefore, m_buffer, m_changed);
    m_editRow = row;
}

void TDataSet::Post() {
    UpdateRecord();
    if (m_state != dsEdit && m_state != dsInsert) return;
    DataEvent(deCheckBrowseMode);
    doEvent(BeforePost);
    // The required fields are checked inside the retried step, so a value supplied by OnPostError
    // is seen on the next round. If the error gets out, state and buffer are untouched and the
    // user can go on editing.
    runWithRetry(OnPostError, [this] {
        checkRequiredFields();
        InternalPost();
    });
    const int row = m_editRow;
    m_buffer.clear();
    m_changed.clear();
    m_editRow = -1;
    InvalidateCalcCache();
    // Posting can move the row to another place or put it outside the filter. When it is no longer
    // in the view, idx is -1 and m_rec keeps its position, clamped by Resync.
    const int idx = row >= 0 ? ViewIndexOfRow(row) : -1;
    SetState(dsBrowse);
    if (idx >= 0) m_rec = idx;
    Resync();
    m_bof = m_eof = false;
    DataEvent(deDataSetChange);
    doEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (m_state != dsEdit && m_state != dsInsert && m_state != dsSetKey) return;
    DataEvent(deCheckBrowseMode);
    doEvent(BeforeCancel);
    const bool wasInsert = m_state == dsInsert;
    InternalCancel();
    m_buffer.clear();
    m_changed.clear();
    m_editRow = -1;
    SetState(dsBrowse);
    Resync();
    // Inserting had changed both flags, so they are set anew from the row count; cancelling an
    // edit leaves them alone.
    if (wasInsert) m_bof = m_eof = ViewCount() == 0;
    DataEvent(deDataSetChange);
    doEvent(AfterCancel);
}

void TDataSet::InternalDelete() { InternalDeleteRow(CurrentRow()); }

// An unposted new record is only cancelled, since there is no stored row to delete. When editing,
// the pending changes are discarded, not posted, and the stored row is deleted.
void TDataSet::Delete() {
    CheckActive();
    if (m_state == dsInsert || m_state == dsSetKey) {
        Cancel();
        return;
    }
    if (ViewCount() == 0)
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío"), this);
    if (!CanModify()) DatabaseError(QStringLiteral("No se puede modificar un conjunto de datos de solo lectura"), this);
    DataEvent(deCheckBrowseMode);
    doEvent(BeforeDelete);
    doEvent(BeforeScroll);
    runWithRetry(OnDeleteError, [this] { InternalDelete(); });
    m_buffer.clear();
    m_changed.clear();
    m_editRow = -1;
    InvalidateCalcCache();
    SetState(dsBrowse);
    // m_rec keeps its value, so the record after the deleted one becomes current. After deleting
    // the last of 5 records, index 4 is clamped to 3.
    Resync();
    m_bof = m_eof = ViewCount() == 0;
    DataEvent(deDataSetChange);
    doEvent(AfterDelete);
    doEvent(AfterScroll);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    const int row = CurrentRow();
    doEvent(BeforeRefresh);
    InternalRefresh();
    InvalidateCalcCache();
    // The record is found again by its row id; if that row is gone, the same position is used as
    // far as it still exists.
    const int idx = row >= 0 ? ViewIndexOfRow(row) : -1;
    SetCurrent(idx >= 0 ? idx : m_rec);
    DataEvent(deDataSetChange);
    doEvent(AfterRefresh);
}

// Values go by field position, and calculated or lookup fields use up a position too. An empty
// value skips its field, which keeps a default from OnNewRecord, and surplus values are ignored.
void TDataSet::AppendRecord(const std::vector<Variant>& values) {
    Append();
    for (int i = 0; i < int(values.size()) && i < m_fields.Count(); ++i)
        if (m_fields[i]->FieldKind() == fkData && !values[std::size_t(i)].IsEmpty())
            m_fields[i]->SetValue(values[std::size_t(i)]);
    Post();
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
    Insert();
    for (int i = 0; i < int(values.size()) && i < m_fields.Count(); ++i)
        if (m_fields[i]->FieldKind() == fkData && !values[std::size_t(i)].IsEmpty())
            m_fields[i]->SetValue(values[std::size_t(i)]);
    Post();
}

void TDataSet::ClearFields() {
    if (!writeState(m_state))
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o inserción"), this);
    // Writes to the buffer directly, so OnValidate and OnChange do not run per field. Each column
    // is marked as changed, and one deRecordChange stands for them all.
    for (std::size_t c = 0; c < m_buffer.size(); ++c) {
        m_buffer[c] = Variant::Null();
        m_changed[c] = true;
    }
    m_modified = true;
    CalculateFields();
    DataEvent(deRecordChange);
}

// ---------------------------------------------------------------- field values

Variant TDataSet::dataValue(const TField* field, int column) const {
    // A probed row wins over every state: calculated fields and filters must read the row under
    // test, even while another record is being edited.
    if (m_probeRow >= 0) return RowValue(m_probeRow, column);
    switch (m_state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsNewValue:
    case dsCalcFields:
        // With a probe row of -1, dsCalcFields ends up here and sees the unposted values. Without
        // a buffer the stored current row is read below.
        if (!m_buffer.empty()) return m_buffer[std::size_t(column)];
        break;
    case dsOldValue: {
        const int row = m_editRow >= 0 ? m_editRow : CurrentRow();
        return row >= 0 ? RowOldValue(row, column) : Variant::Null();
    }
    default: break;
    }
    (void)field;
    const int row = CurrentRow();
    return row >= 0 ? RowValue(row, column) : Variant::Null();
}

Variant TDataSet::GetFieldValue(const TField* field) const {
    if (m_state == dsInactive && m_probeRow < 0)
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), this);
    if (field->FieldKind() == fkData) {
        if (field->m_fieldNo <= 0) return Variant::Null();
        return dataValue(field, field->m_fieldNo - 1);
    }
    const int idx = m_fields.IndexOf(field);
    // While a row is being calculated, reads go to the vector being filled, so one calculated
    // field can use another that is already set. Otherwise the values of the current record are
    // used.
    const std::vector<Variant>& calc = m_probeCalc ? *m_probeCalc : m_calcValues;
    if (idx < 0 || idx >= int(calc.size())) return Variant::Null();
    return calc[std::size_t(idx)];
}

Variant TDataSet::GetFieldOldValue(const TField* field) const {
    if (field->FieldKind() != fkData || field->m_fieldNo <= 0) return GetFieldValue(field);
    // A record being inserted has no earlier values. For calculated and lookup fields the old
    // value is simply the present one.
    if (m_state == dsInsert) return Variant::Null();
    const int row = m_editRow >= 0 ? m_editRow : CurrentRow();
    return row >= 0 ? RowOldValue(row, field->m_fieldNo - 1) : Variant::Null();
}

void TDataSet::SetFieldValue(TField* field, const Variant& value) {
    const bool calc = field->FieldKind() != fkData;
    if (calc) {
        // Calculated values can be set only while they are being computed, in practice from
        // OnCalcFields; at any other time the next calculation would overwrite them.
        if (m_state != dsCalcFields && m_state != dsInternalCalc)
            DatabaseError(QStringLiteral("No se puede modificar el campo calculado '%1'").arg(field->DisplayName()),
                          this);
        const int idx = m_fields.IndexOf(field);
        std::vector<Variant>& target = m_probeCalc ? *m_probeCalc : m_calcValues;
        if (idx >= 0 && idx < int(target.size())) target[std::size_t(idx)] = field->CoerceValue(value);
        return;
    }
    if (!writeState(m_state))
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o inserción"), this);
    if (field->ReadOnly())
        DatabaseError(QStringLiteral("El campo '%1' no se puede modificar").arg(field->DisplayName()), this);
    if (field->m_fieldNo <= 0) return;
    const std::size_t col = std::size_t(field->m_fieldNo - 1);
    const Variant newValue = field->CoerceValue(value);
    const Variant old = m_buffer[col];
    const bool oldChanged = m_changed[col];
    // Stored before OnValidate so that the handler reads the new value through the field. If it
    // raises, the old value returns, and m_changed and m_modified have not been touched yet.
    m_buffer[col] = newValue;
    if (field->OnValidate) {
        try {
            field->OnValidate(field);
        } catch (...) {
            m_buffer[col] = old;
            throw;
        }
    }
    m_changed[col] = true;
    (void)oldChanged;
    m_modified = true;
    // Recalculating comes before the notifications, so sources and OnChange handlers already see
    // calculated fields that fit the new value.
    if (AutoCalcFields) CalculateFields();
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    if (field->OnChange) field->OnChange(field);
    if (OnFieldChange) OnFieldChange(field);
}

// ---------------------------------------------------------------- calculated fields

void TDataSet::computeCalcFields(int rowId, std::vector<Variant>& out) const {
    // One slot per field, in field order, so a field's index serves directly. Slots of data fields
    // stay null and are not read.
    out.assign(std::size_t(m_fields.Count()), Variant::Null());
    bool any = false;
    for (TField* f : m_fields)
        if (f->FieldKind() != fkData) {
            any = true;
            break;
        }
    if (!any) return;
    CalcFrame frame(this);
    auto* self = const_cast<TDataSet*>(this);
    // From here until `frame` ends, every field read and write goes through the probe: data from
    // rowId (-1 means the edit buffer), calculated values into `out`.
    self->m_probeRow = rowId;
    self->m_probeCalc = &out;
    self->m_state = dsCalcFields;
    // Lookup fields first, so the calculated-fields event can use them.
    for (int i = 0; i < m_fields.Count(); ++i) {
        TField* f = m_fields[i];
        // Without an open lookup dataset the field stays null instead of raising an error.
        if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active()) continue;
        const QStringList keys = splitNames(f->KeyFields());
        if (keys.isEmpty()) continue;
        Variant keyValues;
        if (keys.size() == 1) {
            keyValues = FieldByName(keys[0])->Value();
        } else {
            std::vector<Variant> parts;
            for (const QString& k : keys) parts.push_back(FieldByName(k)->Value());
            keyValues = VarArrayOf(parts);
        }
        bool anyNull = false;
        for (int k = 0; k < keys.size(); ++k)
            if (keyPart(keyValues, k, int(keys.size())).IsClear()) anyNull = true;
        // A key with any null part finds nothing by definition here; skipping it also avoids
        // matching rows whose own key is null.
        if (anyNull) continue;
        // Lookup reads through row positions and does not move the current record of the lookup
        // dataset, though it may fetch more of its rows.
        out[std::size_t(i)] = f->LookupDataSet()->Lookup(f->LookupKeyFields(), keyValues, f->LookupResultField());
    }
    if (OnCalcFields) OnCalcFields(self);
}

void TDataSet::CalculateFields() {
    bool any = false;
    for (TField* f : m_fields)
        if (f->FieldKind() != fkData) {
            any = true;
            break;
        }
    if (!any) {
        m_calcValues.clear();
        return;
    }
    if (m_state == dsEdit || m_state == dsInsert) {
        // Row -1: the fields read the edit buffer.
        std::vector<Variant> out;
        // Computed into a separate vector, so when a handler raises, the values shown before
        // remain.
        computeCalcFields(-1, out);
        m_calcValues = std::move(out);
        return;
    }
    const int row = CurrentRow();
    if (row < 0) {
        m_calcValues.assign(std::size_t(m_fields.Count()), Variant::Null());
        return;
    }
    computeCalcFields(row, m_calcValues);
}

// Reads any record of the view without moving to it. It gives stored values: unposted changes in
// the edit buffer do not show up here.
Variant TDataSet::ValueAt(int recordIndex, int fieldIndex) const {
    if (!Active() || recordIndex < 0 || recordIndex >= ViewCount() || fieldIndex < 0 || fieldIndex >= m_fields.Count())
        return Variant::Null();
    const TField* f = m_fields[fieldIndex];
    if (f->FieldKind() == fkData)
        return f->m_fieldNo > 0 ? RowValue(ViewRow(recordIndex), f->m_fieldNo - 1) : Variant::Null();
    const int row = ViewRow(recordIndex);
    // The cache goes by row id, not view position, so an entry stays with its row when the order
    // changes. Data events that change content empty it.
    auto it = m_calcCache.find(row);
    if (it == m_calcCache.end()) {
        std::vector<Variant> out;
        try {
            computeCalcFields(row, out);
        } catch (const Exception&) {
            // The nulls are cached as well, so a failing row is not calculated again until the
            // cache is invalidated.
            out.assign(std::size_t(m_fields.Count()), Variant::Null());
        }
        // Keeps memory bounded when very many rows are visited: the whole cache is dropped and
        // fills again on demand.
        if (m_calcCache.size() > 100000) m_calcCache.clear();
        it = m_calcCache.emplace(row, std::move(out)).first;
    }
    return it->second[std::size_t(fieldIndex)];
}

QString TDataSet::DisplayTextAt(int recordIndex, int fieldIndex) const {
    if (fieldIndex < 0 || fieldIndex >= m_fields.Count()) return QString();
    return m_fields[fieldIndex]->FormatValue(ValueAt(recordIndex, fieldIndex), true);
}

// ---------------------------------------------------------------- fields by name

TField* TDataSet::FieldByName(const QString& name) const { return m_fields.FieldByName(name); }
TField* TDataSet::FindField(const QString& name) const { return m_fields.FindField(name); }

TField* TDataSet::FieldByNumber(int fieldNo) const {
    for (TField* f : m_fields)
        if (f->m_fieldNo == fieldNo) return f;
    return nullptr;
}

void TDataSet::GetFieldNames(QStringList& list) const {
    list.clear();
    if (m_fields.Count() > 0) {
        for (TField* f : m_fields) list << f->FieldName();
    } else {
        // With no field objects, as on a closed dataset without fields of its own, the names come
        // from the definitions.
        for (int i = 0; i < m_fieldDefs.Count(); ++i) list << m_fieldDefs.Items(i)->Name;
    }
}

std::vector<TField*> TDataSet::FieldList(const QString& names) const {
    std::vector<TField*> out;
    for (const QString& n : splitNames(names)) out.push_back(FieldByName(n));
    return out;
}

Variant TDataSet::FieldValues(const QString& names) const {
    const auto fields = FieldList(names);
    if (fields.size() == 1) return fields[0]->Value();
    std::vector<Variant> values;
    for (TField* f : fields) values.push_back(f->Value());
    return VarArrayOf(values);
}

void TDataSet::SetFieldValues(const QString& names, const Variant& values) {
    const auto fields = FieldList(names);
    // Fields are set one after another, so an error midway leaves the earlier ones changed.
    for (int i = 0; i < int(fields.size()); ++i)
        fields[std::size_t(i)]->SetValue(keyPart(values, i, int(fields.size())));
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() const {
    const int row = CurrentRow();
    if (!Active() || row < 0 || m_state == dsInsert) return TBookmark();
    // A bookmark is the row id as 4 bytes in native order, so it follows the row when sorting or
    // filtering changes its position. An empty one means there is no stored current record.
    TBookmark b(4, '\0');
    std::memcpy(b.data(), &row, 4);
    return b;
}

namespace {
int bookmarkRow(const TBookmark& b) {
    if (b.size() != 4) return -1;
    int row;
    std::memcpy(&row, b.constData(), 4);
    return row;
}
} // namespace

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
    const int row = bookmarkRow(bookmark);
    // The row must exist and also be in the view: a bookmark to a row hidden by the filter is not
    // valid for now.
    return Active() && row >= 0 && RowExists(row) && ViewIndexOfRow(row) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    CheckBrowseMode();
    const int row = bookmarkRow(bookmark);
    const int idx = row >= 0 && RowExists(row) ? ViewIndexOfRow(row) : -1;
    if (idx < 0) DatabaseError(QStringLiteral("Registro no encontrado"), this);
    doEvent(BeforeScroll);
    SetCurrent(idx);
    m_bof = m_eof = false;
    DataEvent(deDataSetChange);
    doEvent(AfterScroll);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (a.isEmpty() && b.isEmpty()) return 0;
    if (a.isEmpty()) return -1;
    if (b.isEmpty()) return 1;
    // Compared by position in the view, not by row id, so the result follows the order the user
    // sees. Empty bookmarks sort first.
    const int ia = ViewIndexOfRow(bookmarkRow(a));
    const int ib = ViewIndexOfRow(bookmarkRow(b));
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// ---------------------------------------------------------------- locate / lookup

int TDataSet::FindRecord(const QString& keyFields, const Variant& keyValues, TLocateOptions options) const {
    const auto fields = FieldList(keyFields);
    if (fields.empty()) return -1;
    const int count = int(fields.size());
    std::vector<Variant> wanted;
    for (int k = 0; k < count; ++k) wanted.push_back(keyPart(keyValues, k, count));
    // Lives outside the loops so that rows already tested are not tested again after a fetch: if
    // 100 rows did not match, the search asks for a 101st and goes on at index 100.
    int r = 0;
    for (;;) {
        for (const int n = ViewCount(); r < n; ++r) {
            bool ok = true;
            for (int k = 0; k < count && ok; ++k) {
                const Variant have = ValueAt(r, fields[std::size_t(k)]->Index());
                ok = matches(have, wanted[std::size_t(k)], options);
            }
            if (ok) return r;
        }
        // Not among the rows at hand: the next packet, then on from where the search stopped.
        if (!const_cast<TDataSet*>(this)->FetchUpTo(r + 1)) return -1;
    }
}

bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    doEvent(BeforeScroll);
    const int r = FindRecord(keyFields, keyValues, options);
    // The current record stays when nothing is found, but BeforeScroll has already fired by then
    // and a pending edit has been settled.
    if (r < 0) return false;
    const int old = m_rec;
    SetCurrent(r);
    m_bof = m_eof = false;
    if (old != m_rec) DataEvent(deDataSetChange);
    doEvent(AfterScroll);
    return true;
}

Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields) {
    if (!Active()) return Variant::Null();
    // Option 0 asks for whole, case-sensitive matches. The current record does not move and no
    // scroll events fire.
    const int r = FindRecord(keyFields, keyValues, 0);
    if (r < 0) return Variant::Null();
    const auto fields = FieldList(resultFields);
    if (fields.size() == 1) return ValueAt(r, fields[0]->Index());
    std::vector<Variant> values;
    for (TField* f : fields) values.push_back(ValueAt(r, f->Index()));
    return VarArrayOf(values);
}

// ---------------------------------------------------------------- controls

void TDataSet::DisableControls() {
    // Only the outermost call notes the state, to be compared when the last EnableControls
    // arrives.
    if (m_disableCount == 0) m_disableState = m_state;
    ++m_disableCount;
}

void TDataSet::EnableControls() {
    if (m_disableCount == 0) return;
    if (--m_disableCount > 0) return;
    // Events sent in between were lost to the sources, so they get a summary now: the state if it
    // differs from the noted one, and a full data change if the dataset was open before and still
    // is.
    if (m_disableState != m_state) DataEvent(deUpdateState);
    if (m_disableState != dsInactive && m_state != dsInactive) DataEvent(deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    // Must stay ahead of the disabled check: the cache has to be emptied even while the sources
    // are not being told.
    if (event == deFieldChange || event == deRecordChange || event == deDataSetChange) InvalidateCalcCache();
    if (m_disableCount > 0) return;
    // Iterates over a copy because a source may register or remove sources while it handles the
    // event.
    const auto sources = m_dataSources;
    for (TDataSource* s : sources) s->dataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
    if (std::find(m_dataSources.begin(), m_dataSources.end(), source) == m_dataSources.end())
        m_dataSources.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), source), m_dataSources.end());
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

// ---------------------------------------------------------------- filters

void TDataSet::SetFilter(const QString& text) {
    // Parsed before anything is changed, so an error raised for a bad text leaves the present
    // filter in force.
    auto expr = TFilterExpression::Parse(text);
    // Nothing to rebuild while closed or unfiltered; the expression waits until filtering is
    // switched on.
    if (!(Active() && m_filtered)) {
        m_filterText = text;
        m_filterExpr = std::move(expr);
        return;
    }
    CheckBrowseMode();
    // The rows still on the provider are fetched so that the new filter judges all of them.
    FetchUpTo(-1);
    const QString oldText = m_filterText;
    auto oldExpr = m_filterExpr;
    m_filterText = text;
    m_filterExpr = std::move(expr);
    try {
        RebuildView();
    } catch (...) {
        // A field the text names is missing: the previous filter stays.
        m_filterText = oldText;
        m_filterExpr = oldExpr;
        RebuildView();
        throw;
    }
    InvalidateCalcCache();
    First();
}

void TDataSet::SetFiltered(bool v) {
    if (m_filtered == v) return;
    m_filtered = v;
    if (Active()) {
        CheckBrowseMode();
        // The filter sees every row, not just the packets at hand.
        if (v) FetchUpTo(-1);
        RebuildView();
        InvalidateCalcCache();
        First();
    }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
    if (options == m_filterOptions) return;
    m_filterOptions = options;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        FetchUpTo(-1);
        RebuildView();
        First();
    }
}

bool TDataSet::AcceptRow(int rowId) const {
    // Skips the costly setup when there is nothing to test.
    if (!m_filtered || (!OnFilterRecord && !m_filterExpr)) return true;
    CalcFrame frame(this);
    std::vector<Variant> calc;
    // Calculated first so that a filter can use calculated and lookup fields. The call restores
    // the probe members when it returns, so they have to be set again below for the evaluation
    // itself.
    computeCalcFields(rowId, calc);
    auto* self = const_cast<TDataSet*>(this);
    self->m_probeRow = rowId;
    self->m_probeCalc = &calc;
    self->m_state = dsFilter;
    bool accept = true;
    if (m_filterExpr) accept = m_filterExpr->Evaluate(*this, m_filterOptions);
    // Both filters must agree: the handler runs only for rows the expression accepted, and gets
    // `accept` as true so that it can turn the row down.
    if (accept && OnFilterRecord) OnFilterRecord(self, accept);
    return accept;
}
