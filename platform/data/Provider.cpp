// Parameter packing and the local provider.
#include "platform/data/Provider.h"

#include <algorithm>

// Each parameter becomes an array of name, value, data type and parameter type, in the order
// UnpackParams reads them. An empty list gives Null, not an empty array.
Variant PackParams(const TParams& params) {
    if (params.Count() == 0) return Variant::Null();
    std::vector<Variant> items;
    for (int i = 0; i < params.Count(); ++i) {
        const TParam* p = params.Items(i);
        items.push_back(
            VarArrayOf({Variant(p->Name), p->Value(), Variant(int(p->DataType)), Variant(int(p->ParamType))}));
    }
    return VarArrayOf(items);
}

// Merges by name: parameters already in the list but absent from the packed data stay, so callers
// that want an exact copy clear the list first. Data that isn't an array of items changes nothing.
void UnpackParams(const Variant& packed, TParams& params) {
    if (!packed.IsArray() || packed.IsBytes()) return;
    for (int i = packed.ArrayLowBound(); i <= packed.ArrayHighBound(); ++i) {
        const Variant& item = packed[i];
        if (!item.IsArray() || item.IsBytes()) continue;
        // Positions count from the item's own lower bound, and the count decides which parts are
        // read, so an item may stop after its name.
        const int lo = item.ArrayLowBound();
        const int count = item.ArrayHighBound() - lo + 1;
        if (count < 1) continue;
        const QString name = VarToStr(item[lo]);
        TParam* p = params.FindParam(name);
        if (!p) p = params.CreateParam(ftUnknown, name, ptUnknown);
        if (count > 2) {
            const int t = item[lo + 2].IsClear() ? 0 : item[lo + 2].toInt();
            // A number outside the enumeration is ignored and the parameter keeps the type it had.
            if (t >= 0 && t < kFieldTypeCount) p->DataType = TFieldType(t);
        }
        if (count > 3) {
            const int pt = item[lo + 3].IsClear() ? 0 : item[lo + 3].toInt();
            if (pt >= ptUnknown && pt <= ptResult) p->ParamType = TParamType(pt);
        }
        // The declared type is put back after SetValue, whatever that call does to it. Only when
        // no type was known does the one left by SetValue stand.
        const TFieldType keep = p->DataType;
        p->SetValue(count > 1 ? item[lo + 1] : Variant::Null());
        p->DataType = keep == ftUnknown ? p->DataType : keep;
    }
}

// Zero means no open cursor and is also the answer for null, arrays and values that don't convert
// to a number.
qint64 CursorHandle(const Variant& ownerData) {
    if (ownerData.IsClear() || ownerData.IsArray()) return 0;
    try {
        return ownerData.toInt64();
    } catch (const Exception&) {
        return 0;
    }
}

// ---------------------------------------------------------------- local provider

namespace {

// Two nulls count as the same key value here. Bytes match only bytes, and values that can't be
// compared are different instead of raising an error.
bool sameKeyValue(const Variant& a, const Variant& b) {
    if (a.IsClear() || b.IsClear()) return a.IsClear() && b.IsClear();
    if (a.IsBytes() || b.IsBytes()) return a.IsBytes() && b.IsBytes() && a.toBytes() == b.toBytes();
    try {
        return a == b;
    } catch (const Exception&) {
        return false;
    }
}

QString describeKey(const TLocalAppServer::Table& t, const std::vector<int>& keyCols, const std::vector<Variant>& row) {
    QStringList parts;
    for (int c : keyCols) parts << t.Fields[std::size_t(c)].Name + QStringLiteral("=") + VarToStr(row[std::size_t(c)]);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Brings the two ways of marking a key into line: a field flagged pfInKey is added to KeyFields,
// and a field listed there gets the flag. AS_ApplyUpdates relies on KeyFields alone.
TLocalAppServer::Table& TLocalAppServer::AddTable(const QString& providerName, const std::vector<TPacketField>& fields,
                                                  const QStringList& keyFields) {
    Table t;
    t.Name = providerName;
    t.Fields = fields;
    t.KeyFields = keyFields;
    for (auto& f : t.Fields) {
        if (f.ProviderFlags & pfInKey) {
            bool listed = false;
            for (const QString& k : t.KeyFields) listed = listed || k.compare(f.Name, Qt::CaseInsensitive) == 0;
            if (!listed) t.KeyFields << f.Name;
        }
        for (const QString& k : t.KeyFields)
            if (k.compare(f.Name, Qt::CaseInsensitive) == 0) f.ProviderFlags |= pfInKey;
    }
    // The upper-case name makes lookups ignore case. Adding the same provider again replaces its
    // table, rows included.
    Table& slot = m_tables[providerName.toUpper()];
    slot = std::move(t);
    return slot;
}

TLocalAppServer::Table* TLocalAppServer::FindTable(const QString& providerName) {
    auto it = m_tables.find(providerName.toUpper());
    return it == m_tables.end() ? nullptr : &it->second;
}

const TLocalAppServer::Table* TLocalAppServer::FindTable(const QString& providerName) const {
    auto it = m_tables.find(providerName.toUpper());
    return it == m_tables.end() ? nullptr : &it->second;
}

// The throwing form of FindTable, also called just to reject an unknown provider name.
TLocalAppServer::Table& TLocalAppServer::table(const QString& providerName) {
    Table* t = FindTable(providerName);
    if (!t) throw EDatabaseError(QStringLiteral("Proveedor '%1' no encontrado").arg(providerName));
    return *t;
}

// Closes a cursor, continues one or opens a new one, depending on Options and the handle in
// OwnerData. A negative Count means all rows. With five rows and a Count of 2, the calls send 2, 2
// and 1 rows; OwnerData carries the handle after the first two and 0 after the last.
Variant TLocalAppServer::AS_GetRecords(const QString& ProviderName, int Count, int& RecsOut, int Options,
                                       const QString& CommandText, Variant& Params, Variant& OwnerData) {
    Table& t = table(ProviderName);
    const QString key = ProviderName.toUpper();
    const qint64 handle = CursorHandle(OwnerData);
    RecsOut = 0;
    if (Options & grClose) {
        auto it = m_cursors.find(key);
        // The handle must match, so a late close from an earlier query doesn't drop the cursor
        // that replaced it.
        if (it != m_cursors.end() && it->second.handle == handle) m_cursors.erase(it);
        OwnerData = Variant(0);
        return Variant::Null();
    }
    DataPacketWriter w(TPacketKind::Data);
    for (const auto& f : t.Fields) w.AddField(f);
    if (!(Options & grReset) && handle > 0) {
        // The next rows of an open cursor.
        auto it = m_cursors.find(key);
        if (it == m_cursors.end() || it->second.handle != handle)
            throw EDatabaseError(
                QStringLiteral("El cursor del proveedor '%1' ya no está abierto: vuelva a abrir la consulta")
                    .arg(ProviderName));
        Cursor& c = it->second;
        while (c.next < c.rows.size() && (Count < 0 || RecsOut < Count)) {
            w.AppendRow(c.rows[c.next++]);
            ++RecsOut;
        }
        // Checked right after sending, so the last rows and the 0 handle arrive together and no
        // empty fetch is needed. The erase ends the life of c.
        if (c.next >= c.rows.size()) {
            m_cursors.erase(it);
            OwnerData = Variant(0);
        }
        ++PacketsSent;
        return PacketToVariant(w.Finish());
    }
    // A provider has at most one cursor. Opening again drops the previous one, and a later fetch
    // with the old handle raises the error above.
    m_cursors.erase(key);
    LastCommandText = CommandText;
    LastParams.Clear();
    UnpackParams(Params, LastParams);
    // Runs before the rows are filtered, so parameters changed by the handler affect RowFilter and
    // also go back to the caller in Params.
    if (OnGetRecords) OnGetRecords(ProviderName, CommandText, LastParams);
    Cursor rest;
    for (const auto& row : t.Rows) {
        if (t.RowFilter && !t.RowFilter(row, CommandText, LastParams)) continue;
        if (Count < 0 || RecsOut < Count) {
            w.AppendRow(row);
            ++RecsOut;
        } else {
            // Rows beyond Count wait in the cursor already filtered; later fetches run neither the
            // handler nor RowFilter again.
            rest.rows.push_back(row);
        }
    }
    if (rest.rows.empty()) {
        OwnerData = Variant(0);
    } else {
        rest.handle = ++m_lastHandle;
        OwnerData = Variant(std::int64_t(rest.handle));
        m_cursors[key] = std::move(rest);
    }
    Params = PackParams(LastParams);
    ++PacketsSent;
    return PacketToVariant(w.Finish());
}

// Applies the changes in order to a copy of the rows and reports failures by their index in the
// delta. A negative MaxErrors sets no limit; with 2, two failures are reported and the other
// changes kept, while a third discards everything. Null is returned when nothing failed.
Variant TLocalAppServer::AS_ApplyUpdates(const QString& ProviderName, const Variant& Delta, int MaxErrors,
                                         int& ErrorCount, Variant&) {
    Table& t = table(ProviderName);
    ++ApplyCalls;
    ErrorCount = 0;
    const DataPacketReader delta(Delta);
    if (delta.Kind() != TPacketKind::Delta) RaiseBadPacket(QStringLiteral("se esperaba un paquete de cambios"));
    // Columns of the delta by table column.
    std::vector<int> map(t.Fields.size(), -1);
    // A value of -1 marks a table column that the delta doesn't carry.
    for (std::size_t c = 0; c < t.Fields.size(); ++c) map[c] = delta.IndexOfField(t.Fields[c].Name);
    std::vector<int> keyCols;
    for (const QString& k : t.KeyFields)
        for (std::size_t c = 0; c < t.Fields.size(); ++c)
            if (t.Fields[c].Name.compare(k, Qt::CaseInsensitive) == 0) keyCols.push_back(int(c));

    std::vector<std::vector<Variant>> rows = t.Rows; // work on a copy: one step
    DataPacketWriter errors(TPacketKind::Errors);

    // Finds a row by its original key values, comparing only key columns. Without a key, or with a
    // key column missing from the delta, nothing matches, so updates and deletes fail while
    // inserts can still succeed.
    auto findRow = [&](const TRowView& orig) -> int {
        for (int r = 0; r < int(rows.size()); ++r) {
            bool same = true;
            for (int c : keyCols) {
                const int dc = map[std::size_t(c)];
                if (dc < 0 || !sameKeyValue(rows[std::size_t(r)][std::size_t(c)], orig.Value(dc))) {
                    same = false;
                    break;
                }
            }
            if (same && !keyCols.empty()) return r;
        }
        return -1;
    };
    // Checks a finished row before it enters the copy, so a rejected change leaves no trace there.
    // The self index keeps an updated row from clashing with its own old version; inserts pass -1.
    auto checkRow = [&](const std::vector<Variant>& row, int self) {
        for (std::size_t c = 0; c < t.Fields.size(); ++c)
            if (t.Fields[c].Required && row[c].IsClear())
                throw EDatabaseError(QStringLiteral("El campo '%1' es obligatorio").arg(t.Fields[c].Name));
        if (keyCols.empty()) return;
        for (int r = 0; r < int(rows.size()); ++r) {
            if (r == self) continue;
            bool same = true;
            for (int c : keyCols)
                if (!sameKeyValue(rows[std::size_t(r)][std::size_t(c)], row[std::size_t(c)])) {
                    same = false;
                    break;
                }
            if (same)
                throw EDatabaseError(QStringLiteral("Violación de clave única en '%1': ya existe %2")
                                         .arg(ProviderName, describeKey(t, keyCols, row)));
        }
    };

    bool rolledBack = false;
    // Each change sees the ones before it: deleting key 5 and then inserting a new row with key 5
    // works, while the reverse order violates the unique key.
    for (int i = 0; i < delta.RowCount(); ++i) {
        const TUpdateKind kind = delta.UpdateKind(i);
        try {
            if (kind == ukInsert) {
                // Columns missing from the delta stay null, so the insert fails if one of them is
                // required.
                std::vector<Variant> row(t.Fields.size(), Variant::Null());
                for (std::size_t c = 0; c < t.Fields.size(); ++c)
                    if (map[c] >= 0) row[c] = delta.NewRow(i).Value(map[c]);
                checkRow(row, -1);
                rows.push_back(std::move(row));
            } else {
                const int r = findRow(delta.OldRow(i));
                if (r < 0) throw EDatabaseError(QStringLiteral("Registro no encontrado o modificado por otro usuario"));
                if (kind == ukDelete) {
                    rows.erase(rows.begin() + r);
                } else {
                    // Starts from the stored row and overwrites only changed columns, which keeps
                    // current values in the others.
                    std::vector<Variant> row = rows[std::size_t(r)];
                    for (std::size_t c = 0; c < t.Fields.size(); ++c)
                        if (map[c] >= 0 && delta.Changed(i, map[c])) row[c] = delta.NewRow(i).Value(map[c]);
                    checkRow(row, r);
                    rows[std::size_t(r)] = std::move(row);
                }
            }
        } catch (const EDatabaseError& e) {
            ++ErrorCount;
            errors.AddError(TPacketError{i, kind, 1, e.Message});
            if (MaxErrors >= 0 && ErrorCount > MaxErrors) {
                rolledBack = true;
                break;
            }
        }
    }
    // The only place where the table's rows are replaced; until here all work was done on the
    // copy.
    if (!rolledBack) t.Rows = std::move(rows);
    if (ErrorCount == 0) return Variant::Null();
    // The flag separates a full rollback from a partial success, since both return an error
    // packet.
    errors.Flags = rolledBack ? pkfRolledBack : 0;
    return PacketToVariant(errors.Finish());
}

Variant TLocalAppServer::AS_DataRequest(const QString& ProviderName, const Variant& Data) {
    table(ProviderName);
    return Data;
}

Variant TLocalAppServer::AS_GetProviderNames() {
    std::vector<Variant> names;
    // Returns the names as they were registered, not the upper-case map keys.
    for (const auto& entry : m_tables) names.push_back(Variant(entry.second.Name));
    return VarArrayOf(names);
}

Variant TLocalAppServer::AS_GetParams(const QString& ProviderName, Variant&) {
    table(ProviderName);
    // LastParams is one set for the whole server: it holds the parameters of the latest query
    // opened or command executed, whichever provider that was for.
    return PackParams(LastParams);
}

Variant TLocalAppServer::AS_RowRequest(const QString& ProviderName, const Variant&, int, Variant&) {
    table(ProviderName);
    return Variant::Null();
}

// The provider name isn't checked against the tables; it just goes to OnExecute, which does the
// actual work. Changes the handler makes to the parameters return to the caller.
void TLocalAppServer::AS_Execute(const QString& ProviderName, const QString& CommandText, Variant& Params, Variant&) {
    LastCommandText = CommandText;
    LastParams.Clear();
    UnpackParams(Params, LastParams);
    if (OnExecute) OnExecute(ProviderName, CommandText, LastParams);
    Params = PackParams(LastParams);
}

// Connects on first use. The server is checked first, so a connection without one raises the error
// and stays unconnected.
IAppServer* TLocalConnection::GetServer() {
    if (!m_server) throw EDatabaseError(QStringLiteral("La conexión '%1' no tiene servidor").arg(Name()));
    if (!m_connected) SetConnected(true);
    return m_server;
}
