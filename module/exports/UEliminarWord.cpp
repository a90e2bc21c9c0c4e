/*
 * Asks whether to delete a saved Word combination and keeps the answer in gBoEliminoPlantilla. No
 * method here deletes a row, so whoever runs the form must read that flag.
 */
#include "module/exports/UEliminarWord.h"

#include "platform/ui/FormReader.h"

void TFrmEliminarWord::RegistrarClases() {
    // Registration runs once, on the first construction, and includes the list class that KLC
    // needs.
    static const bool done = [] {
        RegisterAppServerClasses();
        TKsListCodigo::Register();
        RegisterFormClass(QStringLiteral("TFrmEliminarWord"), QStringLiteral("TForm"));
        using F = TFrmEliminarWord;
        KG_REGISTER_HANDLER(F, BtnAceptarClick);
        KG_REGISTER_HANDLER(F, BtnCancelarClick);
        KG_REGISTER_HANDLER(F, KLCDblClick);
        return true;
    }();
    (void)done;
}

TFrmEliminarWord::TFrmEliminarWord(TComponent* owner, SDCOMConnection* pConexion) : TForm(owner) {
    RegistrarClases();
    InitForm();
    LblTitulo = HallarComponente<TLabel>(this, "LblTitulo");
    KLC = HallarComponente<TKsListCodigo>(this, "KLC");
    BtnAceptar = HallarComponente<TButton>(this, "BtnAceptar");
    BtnCancelar = HallarComponente<TButton>(this, "BtnCancelar");
    CdsCWord = HallarComponente<SClientDataSet>(this, "CdsCWord");
    CdsCWord->SetRemoteServer(pConexion);
}

TFrmEliminarWord::~TFrmEliminarWord() { DoDestroy(); }

void TFrmEliminarWord::BtnAceptarClick(TObject*) {
    // Any answer but yes stores false, yet the form still closes with mrOk; the modal result alone
    // does not mean consent.
    gBoEliminoPlantilla = MessageDlgCaption(Application()->Title(), QString::fromUtf8(kPreguntaEliminarWord),
                                            mtConfirmation, mbYesNo) == mrYes;
    SetModalResult(mrOk);
}

void TFrmEliminarWord::BtnCancelarClick(TObject*) {
    gBoEliminoPlantilla = false;
    SetModalResult(mrCancel);
}

// A double click on an entry asks the same question as the accept button.
void TFrmEliminarWord::KLCDblClick(TObject* Sender) { BtnAceptarClick(Sender); }
