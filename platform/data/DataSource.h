#pragma once
// Data sources and data links: how controls follow a dataset. A control owns a
// link; the link is attached to a TDataSource, which relays the dataset's events.
#include "platform/data/DB.h"

class TDataLink;

using TDataChangeEvent = std::function<void(TObject* sender, TField* field)>;

class TDataSource : public TComponent {
    KG_DECLARE_CLASS(TDataSource, TComponent)
    explicit TDataSource(TComponent* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool v) { m_autoEdit = v; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    // dsInactive while disabled or without a dataset.
    TDataSetState State() const { return m_state; }
    // Puts the dataset in edit mode when AutoEdit allows and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const { return m_dataSet == dataSet; }
    const std::vector<TDataLink*>& DataLinks() const { return m_links; }

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange; // field: nullptr unless one field changed
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void dataEvent(TDataEvent event, std::intptr_t info);
    void notifyLinks(TDataEvent event, std::intptr_t info);
    void updateState();
    void addLink(TDataLink* link);
    void removeLink(TDataLink* link);

    TDataSet* m_dataSet = nullptr;
    bool m_autoEdit = true;
    bool m_enabled = true;
    TDataSetState m_state = dsInactive;
    std::vector<TDataLink*> m_links;
};

class TDataLink : public TPersistent {
    KG_DECLARE_CLASS(TDataLink, TPersistent)
    TDataLink() = default;
    ~TDataLink() override;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return m_active; }
    bool Editing() const { return m_editing; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    int ActiveRecord() const { return 0; }
    int BufferCount() const { return m_bufferCount; }
    void SetBufferCount(int n) { m_bufferCount = n < 1 ? 1 : n; }
    // Records at hand in the link's buffer (never fetches).
    int RecordCount() const;
    // Asks the data source to edit; true when the dataset is now editing.
    bool Edit();
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) {
        (void)distance;
        DataSetChanged();
    }
    virtual void FocusControl(TField* field) { (void)field; }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    // Records came at the end of the current order; the current record is the same.
    virtual void RecordsAdded(int count) { (void)count; }
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void dataEvent(TDataEvent event, std::intptr_t info);
    void updateState();

    TDataSource* m_dataSource = nullptr;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
    bool m_updating = false;
    int m_bufferCount = 1;
};

// A link to one field of the dataset, as edits and check boxes use it.
class TFieldDataLink : public TDataLink {
    KG_DECLARE_CLASS(TFieldDataLink, TDataLink)
    TFieldDataLink() = default;

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name);
    TField* Field() const { return m_field; }
    bool CanModify() const;
    bool Edit();
    // The control changed the value: UpdateData will write it back.
    void Modified() { m_modified = true; }
    bool IsModified() const { return m_modified; }
    // Shows the field's value again, dropping the control's change.
    void Reset() { RecordChanged(nullptr); }
    TComponent* Control = nullptr;

    TNotifyEvent OnDataChange;
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;
    TNotifyEvent OnActiveChange;
    TNotifyEvent OnFocusControl; // the dataset asked to focus this field's control

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void FocusControl(TField* field) override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;

private:
    void updateField();
    QString m_fieldName;
    TField* m_field = nullptr;
    bool m_modified = false;
};
