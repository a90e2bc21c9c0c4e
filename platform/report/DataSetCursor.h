#pragma once
// The report cursor over a dataset. A pass (First ... Next until Eof) scrolls the
// dataset with its controls disabled; when the pass ends, or the cursor is
// restored or destroyed, the dataset goes back to the record it was on, editing
// again if it was, and its controls are enabled. Values read after the end of a
// pass are those of the last record, read without scrolling.
#include "platform/report/ReportCursor.h"

#include <QByteArray>

class TDataSet;
class TField;

class TDataSetCursor : public IReportCursor {
public:
    explicit TDataSetCursor(TDataSet* dataSet = nullptr);
    ~TDataSetCursor() override;
    TDataSetCursor(const TDataSetCursor&) = delete;
    TDataSetCursor& operator=(const TDataSetCursor&) = delete;

    TDataSet* DataSet() const { return m_dataSet; }
    // Ends a pass in course first.
    void SetDataSet(TDataSet* dataSet);
    // Ends a pass in course: position, state and controls as before it.
    void Restore();
    bool InPass() const { return m_inPass; }

    void First() override;
    void Next() override;
    bool Eof() const override;
    QStringList FieldNames() const override;
    bool HasField(const QString& field) const override;
    Variant Value(const QString& field) const override;
    QString Text(const QString& field) const override;
    QString DisplayText(const QString& field) const override;
    bool IsBlob(const QString& field) const override;

private:
    TField* field(const QString& name) const; // raises for an unknown name
    bool active() const;
    void begin();
    void finish();

    TDataSet* m_dataSet = nullptr;
    bool m_inPass = false;
    bool m_ended = false;  // the pass ran past the last record
    int m_lastRecord = -1; // record index read after the end
    QByteArray m_bookmark;
    bool m_wasEditing = false;
};
