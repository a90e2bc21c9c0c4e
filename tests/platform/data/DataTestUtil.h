/*
 * Builds a small in-memory dataset and turns the order of its events into text that tests can
 * compare. MakePeople returns an open dataset owned by the caller, standing on its first row with
 * no pending changes. RecordEvents replaces the dataset's event handlers with ones that append to
 * a log, and Joined flattens such a log into one string.
 */
#pragma once
// Shared fixtures of the data layer tests.
#include "platform/data/ClientDataSet.h"

#include <QString>
#include <memory>
#include <vector>

// ID (integer, key), NAME (string 20), AMOUNT (float); rows merged (no changes).
inline std::unique_ptr<TClientDataSet> MakePeople(const std::vector<std::tuple<int, QString, double>>& rows) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("ID"), ftInteger, 0, true)->ProviderFlags = pfInUpdate | pfInWhere | pfInKey;
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("AMOUNT"), ftFloat);
    ds->CreateDataSet();
    for (const auto& [id, name, amount] : rows) ds->AppendRecord({Variant(id), Variant(name), Variant(amount)});
    // Appended rows count as changes until merged; without this a test of the change log would
    // start with one insert per row.
    ds->MergeChangeLog();
    // Appending leaves the cursor on the last row added.
    ds->First();
    return ds;
}

// Records the names of every dataset event into `log`.
inline void RecordEvents(TDataSet& ds, std::vector<QString>& log) {
    // The handlers keep a reference to the log, so it must outlive their use by the dataset. The
    // name is kept as a bare pointer, which is fine for string literals.
    auto hook = [&log](const char* name) {
        return [&log, name](TDataSet*) { log.push_back(QString::fromLatin1(name)); };
    };
    ds.BeforeOpen = hook("BeforeOpen");
    ds.AfterOpen = hook("AfterOpen");
    ds.BeforeClose = hook("BeforeClose");
    ds.AfterClose = hook("AfterClose");
    ds.BeforeInsert = hook("BeforeInsert");
    ds.AfterInsert = hook("AfterInsert");
    ds.BeforeEdit = hook("BeforeEdit");
    ds.AfterEdit = hook("AfterEdit");
    ds.BeforePost = hook("BeforePost");
    ds.AfterPost = hook("AfterPost");
    ds.BeforeCancel = hook("BeforeCancel");
    ds.AfterCancel = hook("AfterCancel");
    ds.BeforeDelete = hook("BeforeDelete");
    ds.AfterDelete = hook("AfterDelete");
    ds.BeforeScroll = hook("BeforeScroll");
    ds.AfterScroll = hook("AfterScroll");
    ds.BeforeRefresh = hook("BeforeRefresh");
    ds.AfterRefresh = hook("AfterRefresh");
    ds.OnNewRecord = hook("OnNewRecord");
}

// "A" and "B" give "A,B"; an empty log gives an empty string.
inline QString Joined(const std::vector<QString>& log) {
    QStringList l;
    for (const QString& s : log) l << s;
    return l.join(QLatin1Char(','));
}
