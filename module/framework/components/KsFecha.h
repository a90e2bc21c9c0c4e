#pragma once
// Date button: opens the calendar and writes the chosen date into a field.
#include "platform/data/DataSource.h"
#include "platform/ui/StdCtrls.h"

class TKsFecha : public TSpeedButton {
    KG_DECLARE_CLASS(TKsFecha, TSpeedButton)
    explicit TKsFecha(TComponent* owner = nullptr);
    ~TKsFecha() override;

    // The last date chosen, or "Unknown" after a cancelled dialog.
    QString Fecha() const { return m_fecha; }
    void SetFecha(const QString& f) { m_fecha = f; }
    QString DatField() const { return m_link.FieldName(); }
    void SetDatField(const QString& f) { m_link.SetFieldName(f); }
    TDataSource* DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }

    void Click() override;
    // Makes the class known to the definition reader (also done at start-up).
    static void Register();

private:
    TFieldDataLink m_link;
    QString m_fecha;
};
