#pragma once
// Copies the rows of a dataset into a table of a new database file through
// the ADOX catalog and the Jet provider.
#include "platform/data/DB.h"
#include "platform/rtl/Classes.h"

#include <memory>

class TSaveDialog;

class TKAccessExport : public TComponent {
    KG_DECLARE_CLASS(TKAccessExport, TComponent)
    explicit TKAccessExport(TComponent* owner = nullptr);
    ~TKAccessExport() override;

    TDataSet* Dataset = nullptr;
    TStringList* Campos() const { return m_campos.get(); }
    void SetCampos(const TStringList* value);

    // Asks for the file and exports; cancelling is no error, success shows nothing.
    void ExportarDataSet();

    // " VARCHAR (n)", " SMALLINT", ... for the field's type; empty when the type has no column.
    static QString DefinicionColumna(const TField* field);
    TSaveDialog* SaveDialog() const { return FSaveDialog; }

private:
    std::unique_ptr<TStringList> m_campos;
    TSaveDialog* FSaveDialog = nullptr;
    TDataSetNotifyEvent FDataSetCalcFields, FDataSetAfterScroll, FDataSetBeforeScroll;
};
