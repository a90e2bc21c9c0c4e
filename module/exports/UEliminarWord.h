#pragma once
// Chooses the saved Word combinations to delete; the caller deletes them.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/framework/components/KsLsCod.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TFrmEliminarWord : public TForm {
    KG_DECLARE_CLASS(TFrmEliminarWord, TForm)
    TFrmEliminarWord(TComponent* owner, SDCOMConnection* pConexion);
    ~TFrmEliminarWord() override;

    // The user confirmed the deletion.
    bool gBoEliminoPlantilla = false;

    TLabel* LblTitulo = nullptr;
    TKsListCodigo* KLC = nullptr;
    TButton* BtnAceptar = nullptr;
    TButton* BtnCancelar = nullptr;
    SClientDataSet* CdsCWord = nullptr;

    void BtnAceptarClick(TObject* Sender);
    void BtnCancelarClick(TObject* Sender);
    void KLCDblClick(TObject* Sender);

    static void RegistrarClases();
};

// The question asked before deleting.
inline constexpr const char* kPreguntaEliminarWord =
    "¿Está Seguro de Eliminar las Combinaciones con Word Seleccionadas? También se borrarán sus archivos de "
    "plantilla y de datos.";
