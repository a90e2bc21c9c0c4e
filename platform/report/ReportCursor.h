#pragma once
// Narrow read-only cursor through which the report engine reads a dataset.
// A TDataSet adapter implements it in a few lines; tests use TMemoryReportCursor.
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>
#include <vector>

class IReportCursor {
public:
    virtual ~IReportCursor() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual QStringList FieldNames() const = 0;
    // Field lookup is case-insensitive. An unknown field raises Exception.
    virtual bool HasField(const QString& field) const = 0;
    virtual Variant Value(const QString& field) const = 0;
    virtual QString Text(const QString& field) const = 0;        // AsString
    virtual QString DisplayText(const QString& field) const = 0; // with the field's display format
    // True when the field is a blob (pictures read its bytes through Value()).
    virtual bool IsBlob(const QString& field) const {
        Q_UNUSED(field);
        return false;
    }
};

// In-memory cursor over rows of variants.
class TMemoryReportCursor : public IReportCursor {
public:
    explicit TMemoryReportCursor(const QStringList& fields = {});
    void AddRow(const std::vector<Variant>& values);
    int RowCount() const { return int(m_rows.size()); }
    void Clear() {
        m_rows.clear();
        m_pos = 0;
    }

    void First() override { m_pos = 0; }
    void Next() override {
        if (m_pos < int(m_rows.size())) ++m_pos;
    }
    bool Eof() const override { return m_pos >= int(m_rows.size()); }
    QStringList FieldNames() const override { return m_fields; }
    bool HasField(const QString& field) const override { return index(field) >= 0; }
    Variant Value(const QString& field) const override;
    QString Text(const QString& field) const override;
    QString DisplayText(const QString& field) const override { return Text(field); }
    bool IsBlob(const QString& field) const override;

private:
    int index(const QString& field) const;
    QStringList m_fields;
    std::vector<std::vector<Variant>> m_rows;
    int m_pos = 0;
};
