#pragma once
// Data-aware combo box that shows texts and stores their codes in the field.
#include "platform/data/DataSource.h"
#include "platform/ui/StdCtrls.h"

class TDBCmbCodigoBox : public TCustomComboBox {
    KG_DECLARE_CLASS(TDBCmbCodigoBox, TCustomComboBox)
    explicit TDBCmbCodigoBox(TComponent* owner = nullptr);
    ~TDBCmbCodigoBox() override;

    TStringList& Codigos() { return m_codigos; }
    void SetCodigos(const QStringList& codes) { m_codigos.Assign(codes); }
    void SetItems(const QStringList& items) override;
    QString DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }
    TDataSource* DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    TField* Field() const { return m_link.Field(); }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) {
        m_readOnly = v;
        m_link.SetReadOnly(v);
    }
    // "simple" is refused inside a data control grid that fixes the data source.
    void SetStyle(TComboBoxStyle s) override;
    // Code of the selected item, empty when none is selected.
    QString CodigoSeleccionado() const;
    TFieldDataLink& DataLink() { return m_link; }
    static void Register();

protected:
    void Change() override;
    void DropDown() override;
    bool DoKeyDown(std::uint16_t& key, TShiftState shift) override;
    bool DoKeyPress(QChar& key) override;
    bool WidgetEvent(QEvent* e) override;

private:
    void dataChange();
    void updateData();
    bool canEdit() const;
    bool acceptsChar(QChar c) const;
    TFieldDataLink m_link;
    TStringList m_codigos;
    bool m_readOnly = false;
    bool m_showing = false;
};
