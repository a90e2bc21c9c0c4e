#pragma once
// Renames a saved Word combination and changes the paths it keeps; the files
// on disk are neither moved nor renamed.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/framework/components/KsLsCod.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TFrmEditarWord : public TForm {
    KG_DECLARE_CLASS(TFrmEditarWord, TForm)
    TFrmEditarWord(TComponent* owner, SDCOMConnection* pConexion);
    ~TFrmEditarWord() override;

    // False while the caller fills the form: changes do not enable "&Actualizar".
    bool gBoEnabled = true;

    TKsListCodigo* KLC = nullptr;
    TEdit* EdtNomRepo = nullptr;
    TLabel* LblDireDatos = nullptr;
    TLabel* LblDirePlantilla = nullptr;
    TSpeedButton* SBFileData = nullptr;
    TSpeedButton* SBFilePlantilla = nullptr;
    TEdit* EdtFileDatos = nullptr;
    TEdit* EdtFilePlantilla = nullptr;
    TButton* BtnActualizar = nullptr;
    TButton* BtnCancelar = nullptr;
    SClientDataSet* CdsCWord = nullptr;

    void KLCClick(TObject* Sender);
    void EdtCambio(TObject* Sender);
    void SBFileDataClick(TObject* Sender);
    void SBFilePlantillaClick(TObject* Sender);
    void BtnActualizarClick(TObject* Sender);
    void BtnCancelarClick(TObject* Sender);

    static void RegistrarClases();

private:
    void cargarEntrada();
};
