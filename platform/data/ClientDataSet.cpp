// TCustomClientDataSet: rows in memory, change log, provider access, files.
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

const std::uint8_t* bytesOf(const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); }

// Returns a negative, zero or positive number, as a sort comparison needs. Null comes before any
// value and two nulls are equal. The case flag counts only when one side is text; the text
// fallback at the end ignores it.
int compareValues(const Variant& a, const Variant& b, bool caseInsensitive) {
    const bool an = a.IsClear(), bn = b.IsClear();
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    // One text operand is enough to compare both as text, so the number 10 against the text "9"
    // gives "10" before "9".
    if (a.IsString() || b.IsString())
        return VarToStr(a).compare(VarToStr(b), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    // Against bytes, a value of another type counts as an empty array, so it sorts before any
    // array that holds something.
    if (a.IsBytes() || b.IsBytes()) {
        const QByteArray x = a.IsBytes() ? a.toBytes() : QByteArray();
        const QByteArray y = b.IsBytes() ? b.toBytes() : QByteArray();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Numbers are compared as doubles. A value that cannot be converted raises, and the pair then
    // falls back to its text form instead of breaking off the sort.
    try {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    } catch (const Exception&) {
        return VarToStr(a).compare(VarToStr(b));
    }
}

// Equality for the change flags in Delta. Null equals only null, not zero or empty text, and bytes
// equal only bytes. A comparison that raises counts as different, so the column is marked as
// changed rather than left out of the update.
bool sameValue(const Variant& a, const Variant& b) {
    if (a.IsClear() || b.IsClear()) return a.IsClear() && b.IsClear();
    if (a.IsBytes() || b.IsBytes()) return a.IsBytes() && b.IsBytes() && a.toBytes() == b.toBytes();
    try {
        return a == b;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

TCustomClientDataSet::TCustomClientDataSet(TComponent* owner) : TDataSet(owner) {}

TCustomClientDataSet::~TCustomClientDataSet() {
    // Must run while m_remoteServer is still set and registered, because closeCursor may reach the
    // provider through it.
    closeCursor();
    if (m_remoteServer) m_remoteServer->RemoveFreeNotification(this);
}

// ---------------------------------------------------------------- provider

void TCustomClientDataSet::SetProviderName(const QString& name) { m_providerName = name; }

// Keeps exactly one free notification for the server in use: the old one is dropped before the
// pointer changes and the new one is asked for after. Notification relies on this to clear the
// pointer when the server is destroyed.
void TCustomClientDataSet::SetRemoteServer(TCustomRemoteServer* server) {
    // Setting the same server again must not register a second time.
    if (server == m_remoteServer) return;
    if (m_remoteServer) m_remoteServer->RemoveFreeNotification(this);
    m_remoteServer = server;
    if (m_remoteServer) m_remoteServer->FreeNotification(this);
}

void TCustomClientDataSet::Notification(TComponent* component, TOperation operation) {
    TDataSet::Notification(component, operation);
    if (operation == opRemove && component == m_remoteServer) m_remoteServer = nullptr;
}

// A directly assigned provider wins over the remote server. The result is not null: with neither
// source available the method raises, so callers use the pointer without a check.
IAppServer* TCustomClientDataSet::AppServer() {
    if (m_provider) return m_provider;
    if (m_remoteServer) {
        IAppServer* s = m_remoteServer->GetServer();
        if (s) return s;
    }
    DatabaseError(QStringLiteral("Falta el proveedor de datos o el paquete de datos"), this);
}

void TCustomClientDataSet::SetCommandText(const QString& text) { m_commandText = text; }

void TCustomClientDataSet::Loaded() { TDataSet::Loaded(); }

// Parameters make a round trip: they are packed into a variant, the provider may replace it during
// the call, and the values are unpacked back into m_params, which is how output parameters arrive.
void TCustomClientDataSet::Execute() {
    IAppServer* s = AppServer();
    Variant params = PackParams(m_params);
    Variant owner;
    s->AS_Execute(m_providerName, m_commandText, params, owner);
    UnpackParams(params, m_params);
}

void TCustomClientDataSet::FetchParams() {
    IAppServer* s = AppServer();
    Variant owner;
    UnpackParams(s->AS_GetParams(m_providerName, owner), m_params);
}

// ---------------------------------------------------------------- storage

void TCustomClientDataSet::setupLayout() {
    std::vector<TFieldType> types;
    for (int i = 0; i < FieldDefs().Count(); ++i) types.push_back(FieldDefs().Items(i)->DataType);
    m_layout = TRowLayout(types);
}

// Takes ownership of an encoded row and returns a raw pointer to it. The pointer stays good when
// m_bodies grows, since a QByteArray keeps its data in a separate heap block. Bodies are not
// released one by one: a replaced body may still serve as the original of a modified row, so they
// live until the dataset is closed, emptied or reloaded.
TCustomClientDataSet::Body TCustomClientDataSet::storeBody(const QByteArray& body) {
    m_bodies.push_back(body);
    const QByteArray& b = m_bodies.back();
    return Body{bytesOf(b), std::uint32_t(b.size())};
}

// Does no range check, so the caller must pass a valid row id. The view only points at the layout
// and the stored bytes and must not outlive a reload or a close.
TRowView TCustomClientDataSet::rowView(int rowId) const {
    const Row& r = m_rows[std::size_t(rowId)];
    return TRowView(&m_layout, r.body, r.len);
}

// Replaces the field and index definitions with those of a packet. Flags that the packet holds as
// separate booleans are folded into one attribute mask here, and packetFields unfolds them again,
// so a new flag has to be added in both.
void TCustomClientDataSet::fieldDefsFromPacket(const std::vector<TPacketField>& fields) {
    FieldDefs().Clear();
    IndexDefs().Clear();
    QStringList keys;
    for (const auto& pf : fields) {
        TFieldDef* d = FieldDefs().AddFieldDef();
        d->Name = pf.Name;
        d->DataType = pf.DataType;
        d->Size = pf.Size;
        d->Precision = pf.Precision;
        d->Scale = pf.Scale;
        d->Required = pf.Required;
        d->ProviderFlags = pf.ProviderFlags;
        d->Attributes = (pf.ReadOnly ? TFieldAttributes(faReadonly) : 0u) |
                        (pf.Hidden ? TFieldAttributes(faHiddenCol) : 0u) |
                        (pf.Required ? TFieldAttributes(faRequired) : 0u);
        d->Extra = pf.Attributes;
        if (pf.ProviderFlags & pfInKey) keys << pf.Name;
    }
    // The key columns become a primary index, with names joined by semicolons: keys A and B give
    // "A;B". packetFields splits the same text to mark them as keys again.
    if (!keys.isEmpty())
        IndexDefs().Add(QStringLiteral("DEFAULT_ORDER"), keys.join(QLatin1Char(';')), ixPrimary | ixUnique);
}

// Inverse of fieldDefsFromPacket, used for deltas, data packets and XML files. Besides the stored
// provider flags, a column is marked as key when a primary index names it, compared without regard
// to case or surrounding blanks.
std::vector<TPacketField> TCustomClientDataSet::packetFields() const {
    std::vector<TPacketField> out;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef* d = FieldDefs().Items(i);
        TPacketField pf;
        pf.Name = d->Name;
        pf.DataType = d->DataType;
        pf.Size = d->Size;
        pf.Precision = d->Precision;
        pf.Scale = d->Scale;
        pf.Required = d->Required;
        pf.ReadOnly = (d->Attributes & faReadonly) != 0;
        pf.Hidden = (d->Attributes & faHiddenCol) != 0;
        pf.ProviderFlags = d->ProviderFlags;
        pf.Attributes = d->Extra;
        // Key fields of the primary index travel as such.
        for (int k = 0; k < IndexDefs().Count(); ++k) {
            const TIndexDef* x = IndexDefs().Items(k);
            if (x->Options & ixPrimary)
                for (const QString& n : x->Fields.split(QLatin1Char(';')))
                    if (n.trimmed().compare(d->Name, Qt::CaseInsensitive) == 0) pf.ProviderFlags |= pfInKey;
        }
        out.push_back(pf);
    }
    return out;
}

// Replaces all rows and the whole change log by the content of a packet. The kind is checked
// first, so a packet of another kind raises before anything is changed. The view and the provider
// cursor are left to the caller, which must rebuild the one and settle the other.
void TCustomClientDataSet::loadReader(const DataPacketReader& reader) {
    if (reader.Kind() != TPacketKind::Data) RaiseBadPacket(QStringLiteral("se esperaba un paquete de filas"));
    fieldDefsFromPacket(reader.Fields());
    setupLayout();
    // Holding the packet here keeps the row bytes alive after the reader is gone, as the rows
    // store bare pointers into it.
    m_packet = reader.Bytes();
    m_packets.clear();
    m_bodies.clear();
    m_originals.clear();
    m_changeSeq = 0;
    m_changeCount = 0;
    const int n = reader.RowCount();
    m_rows.assign(std::size_t(n), Row());
    // The reader has validated every row; the rows point into its (shared) bytes.
    const std::uint8_t* base = bytesOf(m_packet);
    const std::uint8_t* readerBase = bytesOf(reader.Bytes());
    for (int i = 0; i < n; ++i) {
        const TRowView v = reader.Row(i);
        Row& r = m_rows[std::size_t(i)];
        // The position is carried over as an offset: a body that starts 40 bytes into the reader's
        // buffer starts 40 bytes into m_packet. The rows therefore depend on m_packet and not on
        // the reader.
        r.body = base + (v.Body() - readerBase);
        r.len = v.Length();
    }
}

// Fills the dataset from one of three sources, tried in this order: a decoded packet left by
// LoadFromPacket, an empty table asked for by CreateDataSet, or the provider. The first two are
// one-time requests and are consumed here, so a later open goes to the provider again.
void TCustomClientDataSet::InternalOpen() {
    if (m_pendingReader) {
        // Moved out before loading, so the request is gone even if loadReader raises.
        const std::unique_ptr<DataPacketReader> reader = std::move(m_pendingReader);
        loadReader(*reader);
    } else if (m_createEmpty) {
        m_createEmpty = false;
        setupLayout();
        m_packet.clear();
        m_bodies.clear();
        m_rows.clear();
        m_originals.clear();
        m_changeSeq = 0;
        m_changeCount = 0;
    } else {
        IAppServer* s = AppServer();
        Variant params = PackParams(m_params);
        Variant owner;
        int recsOut = 0;
        // Any negative PacketRecords becomes -1, and no cursor is then kept. With 0 or more, the
        // cursor handle is kept for later packets.
        const int count = PacketRecords < 0 ? -1 : PacketRecords;
        if (BeforeGetRecords) BeforeGetRecords(this);
        const Variant data =
            s->AS_GetRecords(m_providerName, count, recsOut, grMetaData | grReset, m_commandText, params, owner);
        // Output parameters are taken over before the packet is decoded, so they arrive even when
        // the packet turns out to be bad.
        UnpackParams(params, m_params);
        DataPacketReader reader(data);
        loadReader(reader);
        takeCursor(owner, count >= 0);
        // A filter and a sort see every row.
        if (Filtered() || !m_indexFieldNames.isEmpty()) fetchRest();
        RebuildView();
        if (AfterGetRecords) AfterGetRecords(this);
        return;
    }
    RebuildView();
}

// ---------------------------------------------------------------- packets

void TCustomClientDataSet::takeCursor(const Variant& ownerData, bool mayKeep) {
    const qint64 handle = mayKeep ? CursorHandle(ownerData) : 0;
    m_cursor = handle > 0 ? Variant(std::int64_t(handle)) : Variant();
    m_providerEOF = handle <= 0;
    m_fetchFailed = false;
}

// Asks the provider to release a cursor that still has rows. It does nothing when all rows have
// come, so it can be called repeatedly.
void TCustomClientDataSet::closeCursor() noexcept {
    if (m_providerEOF) return;
    // The state is cleared before the call, so the cursor counts as finished whatever the call
    // does, and a nested call returns at once.
    m_providerEOF = true;
    Variant owner = m_cursor;
    m_cursor = Variant();
    try {
        IAppServer* s = m_provider;
        // A closed connection has ended the session, and its cursors with it.
        if (!s && m_remoteServer && m_remoteServer->Connected()) s = m_remoteServer->GetServer();
        if (!s) return;
        Variant params;
        int recsOut = 0;
        s->AS_GetRecords(m_providerName, 0, recsOut, grClose, QString(), params, owner);
    } catch (...) {
        // Not closed now: the provider closes an idle cursor by itself.
    }
}

// Adds the rows of a further packet behind the existing ones and returns how many came. Existing
// row ids do not change, because an id is an index into m_rows and rows are only appended. With
// toView false, the caller must rebuild the view.
int TCustomClientDataSet::appendReader(const DataPacketReader& reader, bool toView) {
    if (reader.Kind() != TPacketKind::Data) RaiseBadPacket(QStringLiteral("se esperaba un paquete de filas"));
    // The old layout will decode the new bytes, so the number of fields and the type of each
    // column must match. Names are not compared.
    bool same = reader.FieldCount() == m_layout.FieldCount();
    for (int f = 0; same && f < reader.FieldCount(); ++f) same = reader.Fields()[f].DataType == m_layout.Type(f);
    if (!same) DatabaseError(QStringLiteral("La estructura de los datos ha cambiado"), this);
    const int n = reader.RowCount();
    if (n == 0) return 0;
    // Each packet is kept whole, since its rows point into it just as the first rows point into
    // m_packet.
    m_packets.push_back(reader.Bytes());
    const std::uint8_t* base = bytesOf(m_packets.back());
    const std::uint8_t* readerBase = bytesOf(reader.Bytes());
    const std::size_t first = m_rows.size();
    m_rows.resize(first + std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const TRowView v = reader.Row(i);
        Row& r = m_rows[first + std::size_t(i)];
        r.body = base + (v.Body() - readerBase);
        r.len = v.Length();
    }
    if (toView) {
        const bool filtering = Filtered();
        // New ids go to the end of the view in arrival order. When a sort is active, fetchPacket
        // puts them in place afterwards.
        for (int id = int(first); id < int(m_rows.size()); ++id)
            if (!filtering || AcceptRow(id)) m_view.push_back(id);
    }
    return n;
}

// Gets the next packet of the open cursor and returns its row count. With notify set, it also
// updates the view, keeps the current record and tells the listeners. Without it, only storage
// grows, which is what fetchRest and InternalRefresh need before they rebuild the view themselves.
int TCustomClientDataSet::fetchPacket(bool notify) {
    IAppServer* s = AppServer();
    m_fetching = true;
    // Resets the flag on every way out, exceptions included. If it stayed set, GetNextPacket would
    // return 0 from then on.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_fetching};
    // Zero is treated differently here than on opening: PacketRecords 0 opens with a count of 0,
    // and the next fetch then asks with -1, while 50 asks for 50 both times.
    const int count = PacketRecords > 0 ? PacketRecords : -1;
    Variant params;
    Variant owner = m_cursor;
    int recsOut = 0;
    if (BeforeGetRecords) BeforeGetRecords(this);
    int rows = 0;
    const int viewBefore = int(m_view.size());
    try {
        // The flags are 0, unlike the grMetaData and grReset of an opening call: this one carries
        // on with the cursor passed in owner.
        const Variant data = s->AS_GetRecords(m_providerName, count, recsOut, 0, m_commandText, params, owner);
        rows = appendReader(DataPacketReader(data), notify);
        takeCursor(owner, true);
    } catch (...) {
        // The rows of this cursor cannot be had any more: what came stays.
        m_cursor = Variant();
        m_providerEOF = true;
        m_fetchFailed = true;
        throw;
    }
    if (notify) {
        const int added = int(m_view.size()) - viewBefore;
        if (!m_indexFieldNames.isEmpty()) {
            // Sorted in among the others: the current record stays the current one.
            const int row = CurrentRow();
            sortView();
            InvalidateCalcCache();
            const int idx = ViewIndexOfRow(row);
            SetCurrent(idx >= 0 ? idx : m_rec);
            DataEvent(deDataSetChange);
        } else if (added > 0) {
            // There are now rows behind the current one, so a dataset that stood at its end no
            // longer does.
            if (State() == dsBrowse && m_rec >= 0) m_eof = false;
            DataEvent(deRecordsAdded, added);
        }
    }
    // With notify false the view is not rebuilt yet, so the caller raises this event once, after
    // its own RebuildView.
    if (notify && AfterGetRecords) AfterGetRecords(this);
    return rows;
}

// Loads what is left without touching the view. It does nothing when FetchOnDemand is off. A
// packet without rows ends the loop, so a provider that keeps returning a cursor but no data
// cannot hold it forever.
void TCustomClientDataSet::fetchRest() {
    while (FetchOnDemand && !m_providerEOF)
        if (fetchPacket(false) == 0) break;
}

int TCustomClientDataSet::GetNextPacket() {
    CheckActive();
    // Event handlers run while a packet is being fetched. A request from one of them returns 0
    // instead of using the same cursor a second time.
    if (m_providerEOF || m_fetching) return 0;
    return fetchPacket(true);
}

void TCustomClientDataSet::InternalClose() {
    // Comes first, while the cursor handle is still known. After that, rows and the buffers they
    // point into are dropped together.
    closeCursor();
    m_fetchFailed = false;
    m_packets.clear();
    m_rows.clear();
    // Clearing a vector keeps its capacity, so the memory of a large result is given back
    // explicitly.
    m_rows.shrink_to_fit();
    m_view.clear();
    m_view.shrink_to_fit();
    m_bodies.clear();
    m_originals.clear();
    m_packet.clear();
    m_changeSeq = 0;
    m_changeCount = 0;
}

// True for rows a user can still see, filter aside. A deleted row stays in storage with status
// usDeleted until its deletion is applied or undone, whereas a dead row is gone for good and only
// keeps its slot so that other ids stay valid.
bool TCustomClientDataSet::RowExists(int rowId) const {
    return rowId >= 0 && rowId < int(m_rows.size()) && !m_rows[std::size_t(rowId)].dead &&
           m_rows[std::size_t(rowId)].status != usDeleted;
}

// Returns -1 for a row that is deleted, dead or kept out by the filter. The current record is
// tried first because it is the common case; otherwise the search is linear.
int TCustomClientDataSet::ViewIndexOfRow(int rowId) const {
    if (!RowExists(rowId)) return -1;
    if (m_rec >= 0 && m_rec < int(m_view.size()) && m_view[std::size_t(m_rec)] == rowId) return m_rec;
    const auto it = std::find(m_view.begin(), m_view.end(), rowId);
    return it == m_view.end() ? -1 : int(it - m_view.begin());
}

Variant TCustomClientDataSet::RowValue(int rowId, int column) const {
    if (rowId < 0 || rowId >= int(m_rows.size()) || column < 0 || column >= m_layout.FieldCount())
        return Variant::Null();
    return rowView(rowId).Value(column);
}

// Gives the value before any logged change. An inserted row has none and yields null. A row
// without a saved original, such as one deleted without a prior edit, still has its first body, so
// the current value is the old one.
Variant TCustomClientDataSet::RowOldValue(int rowId, int column) const {
    if (rowId < 0 || rowId >= int(m_rows.size()) || column < 0 || column >= m_layout.FieldCount())
        return Variant::Null();
    const Row& r = m_rows[std::size_t(rowId)];
    if (r.status == usInserted) return Variant::Null();
    if (r.original >= 0) return view(m_originals[std::size_t(r.original)]).Value(column);
    return rowView(rowId).Value(column);
}

TRowView TCustomClientDataSet::RecordView(int recordIndex) const {
    if (recordIndex < 0 || recordIndex >= int(m_view.size())) return TRowView();
    return rowView(m_view[std::size_t(recordIndex)]);
}

// Stores a posted record and returns its row id. The row is always encoded anew as a whole: an
// insert takes all columns from values, an edit takes only the changed ones and copies the rest
// from the present body. The old body is not overwritten, which is why it can become the original
// without a copy.
int TCustomClientDataSet::InternalPostRow(int rowId, bool inserting, int insertBefore,
                                          const std::vector<Variant>& values, const std::vector<bool>& changed) {
    TRowEncoder enc(&m_layout);
    enc.Begin();
    for (int c = 0; c < m_layout.FieldCount(); ++c) {
        const bool take = inserting || changed[std::size_t(c)];
        if (take)
            enc.AppendValue(values[std::size_t(c)]);
        else
            enc.AppendValue(rowView(rowId).Value(c));
    }
    const Body b = storeBody(enc.End());
    if (inserting) {
        Row r;
        r.body = b.body;
        r.len = b.len;
        r.status = m_logChanges ? usInserted : usUnmodified;
        r.changeSeq = m_logChanges ? ++m_changeSeq : 0;
        if (m_logChanges) ++m_changeCount;
        m_rows.push_back(r);
        const int id = int(m_rows.size()) - 1;
        if (AcceptRow(id)) {
            // The position is forced into the view: with 3 records, 7 becomes 3 and -1 becomes 0.
            // If a sort is active, it decides the final place instead.
            const int pos = std::clamp(insertBefore, 0, int(m_view.size()));
            m_view.insert(m_view.begin() + pos, id);
            if (!m_indexFieldNames.isEmpty()) sortView();
        }
        return id;
    }
    Row& r = m_rows[std::size_t(rowId)];
    // Only the first edit of an unmodified row saves the original and takes a change number. A
    // value going from 10 to 12 to 15 leaves the original at 10 and counts as one change, and an
    // edited insert remains an insert.
    if (m_logChanges && r.status == usUnmodified) {
        m_originals.push_back(Body{r.body, r.len});
        r.original = int(m_originals.size()) - 1;
        r.status = usModified;
        r.changeSeq = ++m_changeSeq;
        ++m_changeCount;
    }
    r.body = b.body;
    r.len = b.len;
    // An edit can move a row out of the filter. It then leaves the view but stays in storage and
    // in the change log.
    if (!AcceptRow(rowId)) {
        m_view.erase(std::remove(m_view.begin(), m_view.end(), rowId), m_view.end());
    } else if (!m_indexFieldNames.isEmpty()) {
        sortView();
    }
    return rowId;
}

// Removes a row from the view and logs the deletion when logging is on. Storage is not compacted,
// so the ids of other rows hold.
void TCustomClientDataSet::InternalDeleteRow(int rowId) {
    if (rowId < 0) return;
    Row& r = m_rows[std::size_t(rowId)];
    if (!m_logChanges) {
        // Without a log nothing will be sent or undone, so the row is given up at once.
        r.dead = true;
    } else if (r.status == usInserted) {
        r.dead = true;
        r.changeSeq = 0;
        --m_changeCount;
    } else {
        // A row modified earlier is already counted and keeps its number and original. Only an
        // untouched row takes a new number.
        if (r.status == usUnmodified) {
            r.changeSeq = ++m_changeSeq;
            ++m_changeCount;
        }
        r.status = usDeleted;
    }
    m_view.erase(std::remove(m_view.begin(), m_view.end(), rowId), m_view.end());
}

// Rebuilds the list of visible row ids in storage order, then sorts it if asked. The current
// position is not adjusted, so callers that care note the row id beforehand and look it up again
// afterwards.
void TCustomClientDataSet::RebuildView() {
    m_view.clear();
    m_view.reserve(m_rows.size());
    const bool filtering = Filtered();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row& r = m_rows[std::size_t(i)];
        if (r.dead || r.status == usDeleted) continue;
        if (filtering && !AcceptRow(i)) continue;
        m_view.push_back(i);
    }
    if (!m_indexFieldNames.isEmpty()) sortView();
}

// Sorts the view by the fields in m_indexFieldNames, the first having the most weight. Names are
// resolved before the sort starts, so an unknown field raises with the view order untouched. The
// sort is stable, so rows with equal keys keep the order they had.
void TCustomClientDataSet::sortView() {
    struct Key {
        int column;
        bool desc;
    };
    std::vector<Key> keys;
    for (const QString& n : m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int c = FieldDefs().IndexOf(n.trimmed());
        if (c < 0) DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(n.trimmed()), this);
        keys.push_back({c, false});
    }
    std::stable_sort(m_view.begin(), m_view.end(), [&](int a, int b) {
        const TRowView va = rowView(a), vb = rowView(b);
        for (const Key& k : keys) {
            int c;
            const TStorageKind kind = m_layout.Kind(k.column);
            if (va.IsNull(k.column) || vb.IsNull(k.column)) {
                // When only a is null, 0 - 1 gives -1 and the next line turns it into 1, so a goes
                // after b. Two nulls give 0 and the next key decides.
                c = int(vb.IsNull(k.column)) - int(va.IsNull(k.column));
                c = -c;
            } else if (kind == TStorageKind::Float32 || kind == TStorageKind::Float64) {
                const double x = va.AsDouble(k.column), y = vb.AsDouble(k.column);
                c = x < y ? -1 : (y < x ? 1 : 0);
            } else if (kind == TStorageKind::Text || kind == TStorageKind::Bytes || kind == TStorageKind::Variant) {
                c = compareValues(va.Value(k.column), vb.Value(k.column), false);
            } else {
                // Compared as 64-bit integers, because a double cannot tell large neighbouring
                // values apart, and without subtraction, which could overflow.
                const std::int64_t x = va.AsInt64(k.column), y = vb.AsInt64(k.column);
                c = x < y ? -1 : (y < x ? 1 : 0);
            }
            if (c != 0) return k.desc ? c > 0 : c < 0;
        }
        return false;
    });
}

// Changes the sort order and keeps the current record. On a closed dataset the names are only
// stored, and a wrong one shows up at the next open.
void TCustomClientDataSet::SetIndexFieldNames(const QString& names) {
    if (names == m_indexFieldNames) return;
    const QString previous = m_indexFieldNames;
    if (Active()) {
        CheckBrowseMode();
        // A sort sees every row.
        if (!names.isEmpty()) FetchUpTo(-1);
    }
    m_indexFieldNames = names;
    if (!Active()) return;
    const int row = CurrentRow();
    try {
        RebuildView();
    } catch (...) {
        m_indexFieldNames = previous;
        RebuildView();
        throw;
    }
    InvalidateCalcCache();
    const int idx = ViewIndexOfRow(row);
    SetCurrent(idx >= 0 ? idx : 0);
    DataEvent(deDataSetChange);
}

// Runs the query again and replaces all rows. Pending changes are refused because loadReader would
// throw the change log away. A dataset with neither provider nor server, for instance one loaded
// from a file, is left as it is.
void TCustomClientDataSet::InternalRefresh() {
    if (ChangeCount() > 0)
        DatabaseError(QStringLiteral("Debe aplicar o cancelar los cambios pendientes antes de refrescar"), this);
    if (!m_provider && !m_remoteServer) return;
    IAppServer* s = AppServer();
    Variant params = PackParams(m_params);
    Variant owner;
    int recsOut = 0;
    const int count = PacketRecords < 0 ? -1 : PacketRecords;
    // As many rows as there were up to the current record, so that it stays the current one.
    const int keep = m_rec + 1;
    if (BeforeGetRecords) BeforeGetRecords(this);
    const Variant data =
        s->AS_GetRecords(m_providerName, count, recsOut, grMetaData | grReset, m_commandText, params, owner);
    DataPacketReader reader(data);
    if (reader.FieldCount() != FieldDefs().Count())
        DatabaseError(QStringLiteral("La estructura de los datos ha cambiado"), this);
    // The provider has dropped the old cursor for the new one.
    m_providerEOF = true;
    loadReader(reader);
    takeCursor(owner, count >= 0);
    if (Filtered() || !m_indexFieldNames.isEmpty()) {
        fetchRest();
    } else {
        // With the current record at index 24, keep is 25. At 10 rows a packet, the loop stops
        // after 30 rows, enough for the record's position to exist again.
        while (FetchOnDemand && !m_providerEOF && int(m_rows.size()) < keep)
            if (fetchPacket(false) == 0) break;
    }
    RebuildView();
    if (AfterGetRecords) AfterGetRecords(this);
}

// Uses capacities, not sizes, since reserved space takes memory too. Field definitions and the
// object itself are not counted.
std::size_t TCustomClientDataSet::MemoryUsage() const {
    std::size_t total = std::size_t(m_packet.capacity()) + m_rows.capacity() * sizeof(Row) +
                        m_view.capacity() * sizeof(int) + m_originals.capacity() * sizeof(Body);
    for (const QByteArray& p : m_packets) total += std::size_t(p.capacity()) + sizeof(QByteArray);
    for (const QByteArray& b : m_bodies) total += std::size_t(b.capacity()) + sizeof(QByteArray);
    return total;
}

// ---------------------------------------------------------------- change log

std::vector<int> TCustomClientDataSet::changedRows() const {
    std::vector<int> ids;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row& r = m_rows[std::size_t(i)];
        if (!r.dead && r.status != usUnmodified) ids.push_back(i);
    }
    std::sort(ids.begin(), ids.end(),
              [&](int a, int b) { return m_rows[std::size_t(a)].changeSeq < m_rows[std::size_t(b)].changeSeq; });
    return ids;
}

int TCustomClientDataSet::ChangeCount() const { return Active() ? m_changeCount : 0; }

// Counts from scratch after code that changes row states in bulk without adjusting m_changeCount,
// as reconcile and loadXml do.
void TCustomClientDataSet::recountChanges() {
    int n = 0;
    for (const Row& r : m_rows)
        if (!r.dead && r.status != usUnmodified) ++n;
    m_changeCount = n;
}

TUpdateStatus TCustomClientDataSet::UpdateStatus() const {
    // A record being inserted has no stored row before it is posted, so the state of the dataset
    // answers for it.
    if (State() == dsInsert) return usInserted;
    const int row = CurrentRow();
    return row >= 0 ? TUpdateStatus(m_rows[std::size_t(row)].status) : usUnmodified;
}

// Packs the logged changes for the provider, or returns null when there are none. Inserts carry
// only the new row, deletes only the old one, and modifications both plus a flag for each column.
Variant TCustomClientDataSet::Delta() const {
    const std::vector<int> ids = changedRows();
    if (ids.empty()) return Variant::Null();
    DataPacketWriter w(TPacketKind::Delta);
    for (const TPacketField& f : packetFields()) w.AddField(f);
    w.Layout();
    const int n = m_layout.FieldCount();
    for (int id : ids) {
        const Row& r = m_rows[std::size_t(id)];
        const TRowView cur(&m_layout, r.body, r.len);
        // For a row edited and then deleted, this is the body from before the edit, which is how
        // the provider knows the row.
        const TRowView orig = r.original >= 0 ? view(m_originals[std::size_t(r.original)]) : cur;
        switch (r.status) {
        case usInserted: w.AppendDelta(ukInsert, TRowView(), cur, {}); break;
        case usDeleted: w.AppendDelta(ukDelete, orig, TRowView(), {}); break;
        case usModified: {
            std::vector<bool> changed(std::size_t(n), false);
            // The flags come from comparing values, not from what was typed: a column changed from
            // 10 to 12 and back to 10 is not marked.
            for (int c = 0; c < n; ++c) changed[std::size_t(c)] = !sameValue(orig.Value(c), cur.Value(c));
            w.AppendDelta(ukModify, orig, cur, changed);
            break;
        }
        default: break;
        }
    }
    return PacketToVariant(w.Finish());
}

// Accepts all changes as the new base state without sending them. Deleted rows become dead and the
// others keep their present body. Every reference to an original is reset, which is what allows
// m_originals to be cleared.
void TCustomClientDataSet::MergeChangeLog() {
    for (Row& r : m_rows) {
        if (r.status == usDeleted) r.dead = true;
        r.status = usUnmodified;
        r.original = -1;
        r.changeSeq = 0;
    }
    m_originals.clear();
    m_changeSeq = 0;
    m_changeCount = 0;
}

// Takes one row out of the log and back to its first state: an insert becomes dead, an edit or
// deletion gets its saved original back. A row deleted without an edit has no original and still
// holds the right body. The view is not updated, and the saved entry stays in m_originals so that
// the indexes of other rows remain right.
void TCustomClientDataSet::revertRow(int rowId) {
    Row& r = m_rows[std::size_t(rowId)];
    // Has to look at the status before it is reset below, or the row would stay in the count.
    if (!r.dead && r.status != usUnmodified) --m_changeCount;
    switch (r.status) {
    case usInserted: r.dead = true; break;
    case usModified:
    case usDeleted:
        if (r.original >= 0) {
            const Body& o = m_originals[std::size_t(r.original)];
            r.body = o.body;
            r.len = o.len;
        }
        break;
    default: break;
    }
    r.status = usUnmodified;
    r.original = -1;
    r.changeSeq = 0;
}

void TCustomClientDataSet::CancelUpdates() {
    CheckActive();
    // An open edit is dropped first, so that it cannot be posted later on top of the reverted
    // rows.
    if (State() == dsEdit || State() == dsInsert) Cancel();
    const int row = CurrentRow();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_rows[std::size_t(i)].dead && m_rows[std::size_t(i)].status != usUnmodified) revertRow(i);
    // Possible only now that the loop has taken back every logged row and none of them needs its
    // original.
    m_originals.clear();
    m_changeSeq = 0;
    RebuildView();
    InvalidateCalcCache();
    const int idx = ViewIndexOfRow(row);
    SetCurrent(idx >= 0 ? idx : 0);
    m_bof = m_eof = ViewCount() == 0;
    DataEvent(deDataSetChange);
}

// During an edit or insert only that entry is cancelled, and changes to the row that were already
// posted stay. A second call, made while browsing, reverts those too.
void TCustomClientDataSet::RevertRecord() {
    CheckActive();
    if (State() == dsEdit || State() == dsInsert) {
        Cancel();
        return;
    }
    const int row = CurrentRow();
    if (row < 0) return;
    revertRow(row);
    RebuildView();
    InvalidateCalcCache();
    const int idx = ViewIndexOfRow(row);
    SetCurrent(idx >= 0 ? idx : m_rec);
    DataEvent(deDataSetChange);
}

// Takes back the logged row with the highest change number, with all its edits at once. The number
// dates from the first change: after editing A, then B, then A again, B is the one undone. Returns
// false when the log is empty.
bool TCustomClientDataSet::UndoLastChange(bool followChange) {
    CheckBrowseMode();
    const std::vector<int> ids = changedRows();
    if (ids.empty()) return false;
    const int row = ids.back();
    const int current = CurrentRow();
    revertRow(row);
    RebuildView();
    InvalidateCalcCache();
    int idx = ViewIndexOfRow(followChange ? row : current);
    // An undone insert no longer exists, so following the change finds nothing and the earlier
    // current row is tried instead.
    if (idx < 0) idx = ViewIndexOfRow(current);
    SetCurrent(idx >= 0 ? idx : m_rec);
    DataEvent(deDataSetChange);
    return true;
}

// Sends the change log to the provider and settles the answer in reconcile. Returns the number of
// errors, and 0 without contacting the provider when nothing has changed.
int TCustomClientDataSet::ApplyUpdates(int maxErrors) {
    CheckBrowseMode();
    if (ChangeCount() == 0) return 0;
    IAppServer* s = AppServer();
    const Variant delta = Delta();
    int errorCount = 0;
    Variant owner;
    const Variant result = s->AS_ApplyUpdates(m_providerName, delta, maxErrors, errorCount, owner);
    reconcile(result, errorCount);
    return errorCount;
}

// Settles the log after an update. For a log holding rows 4, 9 and 2 and one error with index 1,
// rows 4 and 2 leave the log and row 9 goes to OnReconcileError. If the provider rolled back, no
// row leaves the log in the first pass.
void TCustomClientDataSet::reconcile(const Variant& result, int& errorCount) {
    // Taken before any status changes, because the indexes in the error packet refer to the log as
    // it was sent.
    const std::vector<int> ids = changedRows();
    bool committed = true;
    std::vector<TPacketError> errors;
    if (!result.IsClear()) {
        DataPacketReader reader(result);
        if (reader.Kind() != TPacketKind::Errors) RaiseBadPacket(QStringLiteral("se esperaba un paquete de errores"));
        errors = reader.Errors();
        committed = (reader.Flags() & pkfRolledBack) == 0;
    }
    // The count is raised to at least the number of errors in the packet, so the caller of
    // ApplyUpdates cannot get 0 when there were some.
    if (errorCount < int(errors.size())) errorCount = int(errors.size());
    std::vector<bool> failed(ids.size(), false);
    for (const TPacketError& e : errors)
        if (e.RowIndex >= 0 && e.RowIndex < int(ids.size())) failed[std::size_t(e.RowIndex)] = true;
    // Rows the provider stored leave the log.
    const int current = CurrentRow();
    if (committed) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (failed[i]) continue;
            Row& r = m_rows[std::size_t(ids[i])];
            if (r.status == usDeleted) r.dead = true;
            r.status = usUnmodified;
            r.original = -1;
            r.changeSeq = 0;
        }
    }
    bool aborted = false;
    for (const TPacketError& e : errors) {
        if (aborted || e.RowIndex < 0 || e.RowIndex >= int(ids.size())) continue;
        const int row = ids[std::size_t(e.RowIndex)];
        // Without a handler, or if it leaves the action alone, the row stays in the log and goes
        // out again with the next ApplyUpdates.
        TReconcileAction action = raSkip;
        if (OnReconcileError) {
            EReconcileError err(e.Message, e.ErrorCode);
            const int idx = ViewIndexOfRow(row);
            // Moves to the failing row so the handler can read its fields. A deleted row is not in
            // the view, so the position stays where it is.
            if (idx >= 0 && State() == dsBrowse) SetCurrent(idx);
            OnReconcileError(this, err, e.UpdateKind, action);
        }
        switch (action) {
        // Ends the handling of errors but undoes nothing: the remaining failed rows just stay in
        // the log.
        case raAbort: aborted = true; break;
        case raCancel:
        case raRefresh: revertRow(row); break;
        case raMerge:
            // Taking the present values as the new base is allowed only if the other changes were
            // stored. After a rollback the row stays pending.
            if (committed) {
                Row& r = m_rows[std::size_t(row)];
                if (r.status == usDeleted) r.dead = true;
                r.status = usUnmodified;
                r.original = -1;
                r.changeSeq = 0;
            }
            break;
        default: break;
        }
    }
    // The passes above mark rows as settled without touching m_changeCount, so it is counted again
    // here.
    recountChanges();
    if (State() == dsBrowse || State() == dsEdit) {
        const bool editing = State() == dsEdit;
        RebuildView();
        InvalidateCalcCache();
        if (!editing) {
            int idx = ViewIndexOfRow(CurrentRow() >= 0 ? CurrentRow() : current);
            if (idx < 0) idx = ViewIndexOfRow(current);
            SetCurrent(idx >= 0 ? idx : m_rec);
            DataEvent(deDataSetChange);
        }
    }
}

// ---------------------------------------------------------------- data packets

QByteArray TCustomClientDataSet::DataPacket() const {
    CheckActive();
    // Fetching the remaining rows changes the object, hence the cast in a const method.
    const_cast<TCustomClientDataSet*>(this)->FetchUpTo(-1);
    DataPacketWriter w(TPacketKind::Data);
    for (const TPacketField& f : packetFields()) w.AddField(f);
    w.Layout();
    for (const Row& r : m_rows)
        if (!r.dead && r.status != usDeleted) w.AppendEncodedRow(r.body, r.len);
    return w.Finish();
}

Variant TCustomClientDataSet::Data() const {
    if (!Active()) return Variant::Null();
    return PacketToVariant(DataPacket());
}

void TCustomClientDataSet::SetData(const Variant& packet) {
    if (packet.IsClear()) {
        Close();
        return;
    }
    LoadFromPacket(VariantToPacket(packet));
}

// Opens the dataset on a packet in memory. The decoded reader is handed to InternalOpen through
// m_pendingReader.
void TCustomClientDataSet::LoadFromPacket(const QByteArray& packet) {
    // Decoded before the dataset closes: a bad packet leaves it as it was.
    auto reader = std::make_unique<DataPacketReader>(packet);
    Close();
    m_pendingReader = std::move(reader);
    try {
        Open();
    } catch (...) {
        // If Open fails before InternalOpen takes the reader, it would otherwise be used by the
        // next, unrelated open.
        m_pendingReader.reset();
        throw;
    }
}

// Opens an empty table without a provider. Existing field definitions are used as they are; only
// when there are none are they derived from the fields, leaving out those whose kind is not
// fkData.
void TCustomClientDataSet::CreateDataSet() {
    CheckInactive();
    if (FieldDefs().Count() == 0) {
        // From persistent fields.
        for (TField* f : Fields()) {
            if (f->FieldKind() != fkData) continue;
            TFieldDef* d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
            d->ProviderFlags = f->ProviderFlags();
        }
    }
    if (FieldDefs().Count() == 0)
        DatabaseError(QStringLiteral("No se puede crear un conjunto de datos sin campos"), this);
    m_createEmpty = true;
    try {
        Open();
    } catch (...) {
        // As with a pending packet, a failed open must not leave the request behind for the next
        // one.
        m_createEmpty = false;
        throw;
    }
}

// Drops all rows and the change log while staying open. These are not logged deletions, so nothing
// of it reaches the provider.
void TCustomClientDataSet::EmptyDataSet() {
    CheckActive();
    if (State() == dsEdit || State() == dsInsert) Cancel();
    // Otherwise a later fetch could append the remaining rows of the old cursor to the emptied
    // table.
    closeCursor();
    m_rows.clear();
    m_packets.clear();
    m_bodies.clear();
    m_originals.clear();
    m_packet.clear();
    m_view.clear();
    m_changeSeq = 0;
    m_changeCount = 0;
    InvalidateCalcCache();
    SetCurrent(0);
    m_bof = m_eof = true;
    DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------- XML files

namespace {

// These words are part of the file format, and loadXml compares against them, so a change here
// needs the same change there.
const char* statusName(std::uint8_t s) {
    switch (s) {
    case usModified: return "modified";
    case usInserted: return "inserted";
    case usDeleted: return "deleted";
    default: return "unmodified";
    }
}

// Tells whether text can stand in the file as it is. XML 1.0 forbids most control characters, and
// a parser turns a carriage return into a line feed, so such text goes out as base64. Surrogates
// take that route too, even in valid pairs such as an emoji.
bool plainText(const QString& s) {
    for (QChar c : s)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n')) || c.isSurrogate() ||
            c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return false;
    return true;
}

// Writes one value as a V element. Null gets an attribute, because an empty element already stands
// for an empty text.
void writeValue(QXmlStreamWriter& x, const TRowView& v, int f) {
    x.writeStartElement(QStringLiteral("V"));
    if (v.IsNull(f)) {
        x.writeAttribute(QStringLiteral("null"), QStringLiteral("1"));
    } else {
        switch (v.Layout()->Kind(f)) {
        case TStorageKind::Float32:
        // 17 significant digits are enough for any double to be read back exactly.
        case TStorageKind::Float64: x.writeCharacters(QString::number(v.AsDouble(f), 'g', 17)); break;
        case TStorageKind::Text: {
            const QString s = v.AsText(f);
            if (plainText(s)) {
                x.writeCharacters(s);
            } else {
                x.writeAttribute(QStringLiteral("enc"), QStringLiteral("base64"));
                x.writeCharacters(QString::fromLatin1(s.toUtf8().toBase64()));
            }
            break;
        }
        case TStorageKind::Bytes:
        case TStorageKind::Variant:
            x.writeAttribute(QStringLiteral("enc"), QStringLiteral("base64"));
            x.writeCharacters(QString::fromLatin1(v.AsBytes(f).toBase64()));
            break;
        default: x.writeCharacters(QString::number(v.AsInt64(f))); break;
        }
    }
    x.writeEndElement();
}

// Writes one V per column in layout order, without names. The position alone ties a value to its
// field, so no column may be left out, not even a null one.
void writeRow(QXmlStreamWriter& x, const QString& tag, const TRowView& v) {
    x.writeStartElement(tag);
    for (int f = 0; f < v.Layout()->FieldCount(); ++f) writeValue(x, v, f);
    x.writeEndElement();
}

// Raises the error for unreadable content. A stream has no file name, so an empty one selects the
// wording without it.
[[noreturn]] void badFile(const QString& fileName, const QString& detail) {
    if (fileName.isEmpty())
        throw EDatabaseError(QStringLiteral("Los datos leídos no son un conjunto de datos válido: %1").arg(detail));
    throw EDatabaseError(QStringLiteral("El archivo '%1' no es un conjunto de datos válido: %2").arg(fileName, detail));
}

} // namespace

// Saves rows and change log. QSaveFile writes to a temporary file and replaces the target only on
// commit, so an earlier file survives a save that breaks off.
void TCustomClientDataSet::SaveToFile(const QString& fileName) const {
    CheckActive();
    const_cast<TCustomClientDataSet*>(this)->FetchUpTo(-1);
    if (State() == dsEdit || State() == dsInsert)
        DatabaseError(QStringLiteral("El conjunto de datos está en edición; grabe o cancele antes de guardarlo"), this);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("No se puede crear el archivo %1").arg(fileName));
    saveXml(file);
    if (!file.commit()) throw EInOutError(QStringLiteral("No se puede escribir el archivo %1").arg(fileName));
}

void TCustomClientDataSet::SaveToStream(QIODevice& stream) const {
    CheckActive();
    if (State() == dsEdit || State() == dsInsert)
        DatabaseError(QStringLiteral("El conjunto de datos está en edición; grabe o cancele antes de guardarlo"), this);
    saveXml(stream);
}

// Writes the field definitions first, since the reader needs the types to interpret the values.
// Deleted rows are written along with their state, change number and original, so the log can be
// carried on after loading. Dead rows are left out.
void TCustomClientDataSet::saveXml(QIODevice& device) const {
    QXmlStreamWriter x(&device);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("ClientDataSet"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    x.writeStartElement(QStringLiteral("Fields"));
    for (const TPacketField& f : packetFields()) {
        x.writeStartElement(QStringLiteral("Field"));
        x.writeAttribute(QStringLiteral("name"), f.Name);
        x.writeAttribute(QStringLiteral("type"), FieldTypeName(f.DataType));
        x.writeAttribute(QStringLiteral("size"), QString::number(f.Size));
        x.writeAttribute(QStringLiteral("precision"), QString::number(f.Precision));
        x.writeAttribute(QStringLiteral("scale"), QString::number(f.Scale));
        x.writeAttribute(QStringLiteral("required"), f.Required ? QStringLiteral("1") : QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("readOnly"), f.ReadOnly ? QStringLiteral("1") : QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("hidden"), f.Hidden ? QStringLiteral("1") : QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("providerFlags"), QString::number(f.ProviderFlags));
        for (const auto& a : f.Attributes) {
            x.writeStartElement(QStringLiteral("Attribute"));
            x.writeAttribute(QStringLiteral("name"), a.first);
            x.writeAttribute(QStringLiteral("value"), a.second);
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeStartElement(QStringLiteral("Rows"));
    for (const Row& r : m_rows) {
        if (r.dead) continue;
        x.writeStartElement(QStringLiteral("Row"));
        x.writeAttribute(QStringLiteral("state"), QLatin1String(statusName(r.status)));
        if (r.changeSeq > 0) x.writeAttribute(QStringLiteral("change"), QString::number(r.changeSeq));
        if (r.original >= 0) writeRow(x, QStringLiteral("Original"), view(m_originals[std::size_t(r.original)]));
        writeRow(x, QStringLiteral("Current"), TRowView(&m_layout, r.body, r.len));
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
}

void TCustomClientDataSet::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("No se puede abrir el archivo %1").arg(fileName));
    loadXml(file, fileName);
}

void TCustomClientDataSet::LoadFromStream(QIODevice& stream) { loadXml(stream, QString()); }

// Reads the format of saveXml in three steps: parse everything into local rows, load them through
// a packet, then restore states and originals. Nothing of the open dataset is touched before
// LoadFromPacket, so a malformed file leaves it as it was.
void TCustomClientDataSet::loadXml(QIODevice& device, const QString& fileName) {
    QXmlStreamReader x(&device);
    std::vector<TPacketField> fields;
    struct FileRow {
        std::uint8_t status = usUnmodified;
        int change = 0;
        bool hasOriginal = false;
        std::vector<Variant> original, current;
    };
    std::vector<FileRow> rows;
    std::vector<TFieldType> types;

    auto readValues = [&](std::vector<Variant>& out) {
        TRowLayout layout(types);
        while (x.readNextStartElement()) {
            if (x.name() != QLatin1String("V"))
                badFile(fileName, QStringLiteral("elemento inesperado %1").arg(x.name().toString()));
            const int f = int(out.size());
            // Also catches a file whose Rows come before its Fields: no types are known yet, so
            // the first value is already one too many.
            if (f >= int(types.size())) badFile(fileName, QStringLiteral("demasiados valores en una fila"));
            // The attributes must be read before readElementText, which moves the reader on to the
            // end of the element.
            const bool isNull = x.attributes().value(QLatin1String("null")) == QLatin1String("1");
            const bool b64 = x.attributes().value(QLatin1String("enc")) == QLatin1String("base64");
            const QString text = x.readElementText();
            if (isNull) {
                out.push_back(Variant::Null());
                continue;
            }
            const TFieldType t = types[std::size_t(f)];
            switch (StorageKindOf(t)) {
            case TStorageKind::Float32:
            case TStorageKind::Float64: {
                bool ok = false;
                const double d = text.toDouble(&ok);
                if (!ok) badFile(fileName, QStringLiteral("número no válido '%1'").arg(text));
                // Date types are stored as numbers too, so the type of the field decides whether
                // the value becomes a date again.
                out.push_back(IsDateTimeType(t) ? Variant::FromDateTime(d) : Variant(d));
                break;
            }
            case TStorageKind::Text:
                out.push_back(Variant(b64 ? QString::fromUtf8(QByteArray::fromBase64(text.toLatin1())) : text));
                break;
            case TStorageKind::Bytes: out.push_back(Variant::FromBytes(QByteArray::fromBase64(text.toLatin1()))); break;
            case TStorageKind::Variant: {
                const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
                out.push_back(DecodeVariant(raw.constData(), std::uint32_t(raw.size())));
                break;
            }
            default: {
                bool ok = false;
                const qlonglong i = text.toLongLong(&ok);
                if (!ok) badFile(fileName, QStringLiteral("entero no válido '%1'").arg(text));
                out.push_back(t == ftBoolean ? Variant(i != 0) : Variant(std::int64_t(i)));
                break;
            }
            }
        }
        if (out.size() != types.size()) badFile(fileName, QStringLiteral("faltan valores en una fila"));
    };

    if (!x.readNextStartElement() || x.name() != QLatin1String("ClientDataSet"))
        badFile(fileName, QStringLiteral("falta el elemento ClientDataSet"));
    if (x.attributes().value(QLatin1String("version")) != QLatin1String("1"))
        badFile(fileName, QStringLiteral("versión no admitida"));
    while (x.readNextStartElement()) {
        if (x.name() == QLatin1String("Fields")) {
            while (x.readNextStartElement()) {
                if (x.name() != QLatin1String("Field"))
                    badFile(fileName, QStringLiteral("elemento inesperado %1").arg(x.name().toString()));
                TPacketField f;
                const auto a = x.attributes();
                f.Name = a.value(QLatin1String("name")).toString();
                f.DataType = FieldTypeFromName(a.value(QLatin1String("type")).toString());
                if (f.DataType == ftUnknown) badFile(fileName, QStringLiteral("tipo de campo desconocido"));
                f.Size = a.value(QLatin1String("size")).toInt();
                f.Precision = a.value(QLatin1String("precision")).toInt();
                f.Scale = a.value(QLatin1String("scale")).toInt();
                f.Required = a.value(QLatin1String("required")) == QLatin1String("1");
                f.ReadOnly = a.value(QLatin1String("readOnly")) == QLatin1String("1");
                f.Hidden = a.value(QLatin1String("hidden")) == QLatin1String("1");
                f.ProviderFlags = TProviderFlags(a.value(QLatin1String("providerFlags")).toUInt());
                while (x.readNextStartElement()) {
                    if (x.name() == QLatin1String("Attribute"))
                        f.Attributes.append({x.attributes().value(QLatin1String("name")).toString(),
                                             x.attributes().value(QLatin1String("value")).toString()});
                    // Moves past the end of the Attribute element. Without it, the next
                    // readNextStartElement would look inside it and end the loop early.
                    x.skipCurrentElement();
                }
                types.push_back(f.DataType);
                fields.push_back(f);
            }
        } else if (x.name() == QLatin1String("Rows")) {
            while (x.readNextStartElement()) {
                if (x.name() != QLatin1String("Row"))
                    badFile(fileName, QStringLiteral("elemento inesperado %1").arg(x.name().toString()));
                FileRow r;
                const QString st = x.attributes().value(QLatin1String("state")).toString();
                // A missing or unknown state counts as unmodified.
                r.status = st == QLatin1String("modified")   ? usModified
                           : st == QLatin1String("inserted") ? usInserted
                           : st == QLatin1String("deleted")  ? usDeleted
                                                             : usUnmodified;
                // Gives 0 when the attribute is missing or not a number, which the rebuild of the
                // log below treats as no number.
                r.change = x.attributes().value(QLatin1String("change")).toInt();
                while (x.readNextStartElement()) {
                    if (x.name() == QLatin1String("Original")) {
                        r.hasOriginal = true;
                        readValues(r.original);
                    } else if (x.name() == QLatin1String("Current")) {
                        readValues(r.current);
                    } else {
                        x.skipCurrentElement();
                    }
                }
                if (r.current.size() != types.size()) badFile(fileName, QStringLiteral("fila sin valores"));
                rows.push_back(std::move(r));
            }
        } else {
            x.skipCurrentElement();
        }
    }
    // On malformed XML readNextStartElement simply returns false, so the loops end as if the file
    // were complete. Only this check tells the two apart.
    if (x.hasError()) badFile(fileName, x.errorString());

    // Rows go into a packet first; the change log is then rebuilt on top.
    DataPacketWriter w(TPacketKind::Data);
    for (const auto& f : fields) w.AddField(f);
    w.Layout();
    // All rows go in, deleted ones included, so that row i of the file becomes row i of m_rows and
    // the states can be matched by index.
    for (const FileRow& r : rows) w.AppendRow(r.current);
    LoadFromPacket(w.Finish());

    TRowEncoder enc(&m_layout);
    int maxSeq = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        const FileRow& fr = rows[std::size_t(i)];
        Row& r = m_rows[std::size_t(i)];
        r.status = fr.status;
        // A changed row without a number gets its position counted from 1: the third row gets 3.
        // Unmodified rows get 0.
        r.changeSeq = fr.status == usUnmodified ? 0 : (fr.change > 0 ? fr.change : i + 1);
        maxSeq = std::max(maxSeq, r.changeSeq);
        if (fr.hasOriginal && (fr.status == usModified || fr.status == usDeleted)) {
            enc.Begin();
            for (const Variant& v : fr.original) enc.AppendValue(v);
            // Needs storeBody, because the packet holds only current values and the original has
            // no other buffer to live in.
            m_originals.push_back(storeBody(enc.End()));
            r.original = int(m_originals.size()) - 1;
        }
    }
    // Later changes are numbered from here, so they sort after the loaded ones.
    m_changeSeq = maxSeq;
    recountChanges();
    // The view built on opening still treated every row as unmodified and so contains the deleted
    // ones. Rebuilding with the restored states removes them.
    RebuildView();
    InvalidateCalcCache();
    SetCurrent(0);
    m_bof = true;
    m_eof = ViewCount() == 0;
    DataEvent(deDataSetChange);
}
