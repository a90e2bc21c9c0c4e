#pragma once
// The export field chooser: available fields on the left, the chosen ones
// (in column order) on the right.
#include "module/exports/KAccessExport.h"
#include "module/exports/scExcelExport.h"
#include "module/framework/components/KsLsCod.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TFrmExcelex : public TForm {
    KG_DECLARE_CLASS(TFrmExcelex, TForm)
    explicit TFrmExcelex(TComponent* owner = nullptr);
    ~TFrmExcelex() override;

    TKsListCodigo* LstCdgDatos = nullptr;
    TKsListCodigo* LstCdgSeleccion = nullptr;
    TscExcelExport* scExcelExport1 = nullptr;
    TKAccessExport* KAccessExport1 = nullptr;
    QString FUsuario;

    void PStGn_CamposExp(TDataSet* FDataset, const QString& pStTipoUsuario);
    // Excel fill: visible fields of the user type, no blobs or memos.
    void LlenarParaExcel(TDataSet* ds);
    void AccessExport(TDataSet* FDataset, const QString& pStTipoUsuario);
    // Access fill: visible data fields of the user type, no blobs or memos.
    void LlenarParaAccess(TDataSet* ds);

    void SpdBttnAsociaUnoClick(TObject* Sender);
    void SpdBttnAsociaTodoClick(TObject* Sender);
    void SpdBttnDisponerUnoClick(TObject* Sender);
    void SpdBttnDisponerTodoClick(TObject* Sender);
    void LstCdgDatosDblClick(TObject* Sender);
    void LstCdgSeleccionDblClick(TObject* Sender);

    static void RegistrarClases();

private:
    bool PasaUsuario(TField* f) const;
    QStringList Seleccion() const;
    static void Mover(TKsListCodigo* origen, TKsListCodigo* destino, bool todos);
};
