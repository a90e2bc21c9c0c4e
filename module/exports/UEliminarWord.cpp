#include "module/exports/UEliminarWord.h"

#include "platform/ui/FormReader.h"

namespace {
template <class T>
T* hallar(TComponent* root, const char* nombre) {
    auto* c = dynamic_cast<T*>(root->FindComponent(QLatin1String(nombre)));
    if (!c)
        throw EComponentError(
            QStringLiteral("La forma TFrmEliminarWord no tiene el componente %1").arg(QLatin1String(nombre)));
    return c;
}
} // namespace

void TFrmEliminarWord::RegistrarClases() {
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
    LblTitulo = hallar<TLabel>(this, "LblTitulo");
    KLC = hallar<TKsListCodigo>(this, "KLC");
    BtnAceptar = hallar<TButton>(this, "BtnAceptar");
    BtnCancelar = hallar<TButton>(this, "BtnCancelar");
    CdsCWord = hallar<SClientDataSet>(this, "CdsCWord");
    CdsCWord->SetRemoteServer(pConexion);
}

TFrmEliminarWord::~TFrmEliminarWord() { DoDestroy(); }

void TFrmEliminarWord::BtnAceptarClick(TObject*) {
    gBoEliminoPlantilla = MessageDlgCaption(Application()->Title(), QString::fromUtf8(kPreguntaEliminarWord),
                                            mtConfirmation, mbYesNo) == mrYes;
    SetModalResult(mrOk);
}

void TFrmEliminarWord::BtnCancelarClick(TObject*) {
    gBoEliminoPlantilla = false;
    SetModalResult(mrCancel);
}

void TFrmEliminarWord::KLCDblClick(TObject* Sender) { BtnAceptarClick(Sender); }
