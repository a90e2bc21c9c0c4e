// Data sources and links.
#include "platform/data/DataSource.h"

#include "platform/rtl/ScopeExit.h"

#include <algorithm>

// Passes a dataset's state changes and data events to the links attached to a source, and passes
// edit requests back up. The source reduces its dataset and enabled flag to one state; each link
// derives active and editing flags from it and calls its hooks only when a flag flips. Other
// events go to the links first, then to the source's own handlers. A field link adds a lookup by
// name and a modified flag, which decides whether an update request writes anything.
TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    // Iterates over a copy because detaching a link calls removeLink, which erases from m_links.
    const auto links = m_links;
    for (TDataLink* l : links) l->SetDataSource(nullptr);
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet) return;
    if (m_dataSet) {
        m_dataSet->RemoveDataSource(this);
        m_dataSet->RemoveFreeNotification(this);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->AddDataSource(this);
        m_dataSet->FreeNotification(this);
    }
    updateState();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == m_dataSet) {
        m_dataSet->RemoveDataSource(this);
        // Cleared before updateState, which then sees no dataset and reports dsInactive to the
        // links.
        m_dataSet = nullptr;
        updateState();
    }
}

void TDataSource::SetEnabled(bool v) {
    if (m_enabled == v) return;
    m_enabled = v;
    updateState();
}

void TDataSource::Edit() {
    // A disabled source has state dsInactive, so the dsBrowse test also rejects its edit requests.
    if (m_autoEdit && m_dataSet && m_state == dsBrowse) m_dataSet->Edit();
}

void TDataSource::updateState() {
    const TDataSetState s = (m_dataSet && m_enabled) ? m_dataSet->State() : dsInactive;
    if (s == m_state) return;
    // True only when crossing the inactive boundary: dsInactive to dsBrowse counts, dsBrowse to
    // dsEdit does not.
    const bool activeChanged = (s == dsInactive) != (m_state == dsInactive);
    // Stored before notifying, so a nested call that finds the same state returns early.
    m_state = s;
    notifyLinks(deUpdateState, 0);
    if (OnStateChange) OnStateChange(this);
    if (activeChanged && s != dsInactive) {
        // A freshly opened dataset: links show the new records.
        if (OnDataChange) OnDataChange(this, nullptr);
    }
}

void TDataSource::addLink(TDataLink* link) { m_links.push_back(link); }

void TDataSource::removeLink(TDataLink* link) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void TDataSource::notifyLinks(TDataEvent event, std::intptr_t info) {
    // Handlers may attach or detach links during the loop. The copy keeps iteration valid, the
    // lookup skips links already removed, and links added meanwhile miss this event.
    const auto links = m_links;
    for (TDataLink* l : links)
        if (std::find(m_links.begin(), m_links.end(), l) != m_links.end()) l->dataEvent(event, info);
}

void TDataSource::dataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deUpdateState) {
        updateState();
        return;
    }
    // State updates are handled above because they must get through while inactive; other events
    // are dropped.
    if (m_state == dsInactive) return;
    notifyLinks(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange) OnDataChange(this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData) OnUpdateData(this);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == m_dataSource) return;
    if (m_dataSource) m_dataSource->removeLink(this);
    m_dataSource = source;
    if (m_dataSource) m_dataSource->addLink(this);
    updateState();
}

TDataSet* TDataLink::DataSet() const { return m_dataSource ? m_dataSource->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool v) {
    if (m_readOnly == v) return;
    m_readOnly = v;
    updateState();
}

int TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    // Limits the count to the link's buffer: with a buffer of 10, 3 fetched records give 3 and 50
    // give 10.
    return ds && ds->Active() ? std::min(ds->FetchedRecordCount(), m_bufferCount) : 0;
}

void TDataLink::updateState() {
    const bool active = m_dataSource && m_dataSource->State() != dsInactive;
    if (active != m_active) {
        m_active = active;
        ActiveChanged();
    }
    // Read again because ActiveChanged may have altered the source or its state.
    const TDataSetState s = m_dataSource ? m_dataSource->State() : dsInactive;
    const bool editing = !m_readOnly && (s == dsEdit || s == dsInsert || s == dsSetKey);
    if (editing != m_editing) {
        m_editing = editing;
        EditingChanged();
    }
}

bool TDataLink::Edit() {
    if (!m_readOnly && m_dataSource) m_dataSource->Edit();
    // The result is the flag maintained by updateState, so it reflects the state notification
    // rather than the request itself.
    return m_editing;
}

void TDataLink::UpdateRecord() {
    // While set, field and record change events are ignored, so writes made by UpdateData do not
    // reload the link halfway through.
    m_updating = true;
    auto endUpdating = ScopeExit([&] { m_updating = false; });
    UpdateData();
}

void TDataLink::dataEvent(TDataEvent event, std::intptr_t info) {
    switch (event) {
    case deUpdateState: updateState(); break;
    case deFieldChange:
    case deRecordChange:
        if (m_active && !m_updating) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        break;
    case deDataSetChange:
        if (m_active) DataSetChanged();
        break;
    case deDataSetScroll:
        if (m_active) DataSetScrolled(int(info));
        break;
    case deLayoutChange:
        if (m_active) LayoutChanged();
        break;
    case deUpdateRecord:
        if (m_active) UpdateRecord();
        break;
    case deCheckBrowseMode:
        if (m_active) CheckBrowseMode();
        break;
    case deFocusControl:
        if (m_active) FocusControl(reinterpret_cast<TField*>(info));
        break;
    case deRecordsAdded:
        if (m_active) RecordsAdded(int(info));
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const QString& name) {
    if (m_fieldName == name) return;
    m_fieldName = name;
    updateField();
}

void TFieldDataLink::updateField() {
    TField* f = nullptr;
    if (Active() && !m_fieldName.isEmpty()) f = DataSet()->FindField(m_fieldName);
    if (f != m_field) {
        // Assigned before the hooks run, since CanModify depends on it. EditingChanged is called
        // even if the editing flag is unchanged.
        m_field = f;
        EditingChanged();
        RecordChanged(nullptr);
    }
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && m_field && m_field->CanModify(); }

bool TFieldDataLink::Edit() {
    if (CanModify()) TDataLink::Edit();
    return Editing();
}

void TFieldDataLink::ActiveChanged() {
    updateField();
    if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::FocusControl(TField* field) {
    if (field && field == m_field && OnFocusControl) OnFocusControl(this);
}

// Looks the name up again, as the field object may differ after a layout change.
void TFieldDataLink::LayoutChanged() { updateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field means the whole record changed, so it matches whichever field is bound.
    if (field == nullptr || field == m_field) {
        if (OnDataChange) OnDataChange(this);
        // Cleared after the handler, which discards any modified mark set while it was loading the
        // value.
        m_modified = false;
    }
}

void TFieldDataLink::UpdateData() {
    if (m_modified) {
        if (m_field && OnUpdateData) OnUpdateData(this);
        m_modified = false;
    }
}
