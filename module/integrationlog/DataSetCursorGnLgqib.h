#pragma once
// The cursor through which the log report reads a dataset.
#include "platform/data/DB.h"
#include "platform/report/ReportCursor.h"

// The report's view of a dataset: reads the dataset's own cursor.
class TDataSetReportCursor : public IReportCursor {
public:
    explicit TDataSetReportCursor(TDataSet* dataSet = nullptr) : m_dataSet(dataSet) {}
    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet) { m_dataSet = dataSet; }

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
    TField* field(const QString& name) const;   // raises Exception for an unknown field
    bool usable() const { return m_dataSet && m_dataSet->Active(); }
    TDataSet* m_dataSet;
};
