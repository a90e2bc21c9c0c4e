/*
 * Edits the name and the two stored paths of a saved Word combination. Picking an entry in KLC
 * finds its row in CdsCWord by code and splits each path into a folder label and a file name box;
 * updating joins them again and posts the row. The flag gBoEnabled ties these steps together:
 * while it is false, filling the controls does not count as a user change. No method here opens
 * CdsCWord or fills KLC.
 */
#include "module/exports/UEditarWord.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

void TFrmEditarWord::RegistrarClases() {
    static const bool done = [] {
        RegisterAppServerClasses();
        // KLC is a TKsListCodigo, so that class is registered along with the form, ahead of
        // InitForm in the constructor.
        TKsListCodigo::Register();
        RegisterFormClass(QStringLiteral("TFrmEditarWord"), QStringLiteral("TForm"));
        using F = TFrmEditarWord;
        KG_REGISTER_HANDLER(F, KLCClick);
        KG_REGISTER_HANDLER(F, EdtCambio);
        KG_REGISTER_HANDLER(F, SBFileDataClick);
        KG_REGISTER_HANDLER(F, SBFilePlantillaClick);
        KG_REGISTER_HANDLER(F, BtnActualizarClick);
        KG_REGISTER_HANDLER(F, BtnCancelarClick);
        return true;
    }();
    (void)done;
}

TFrmEditarWord::TFrmEditarWord(TComponent* owner, SDCOMConnection* pConexion) : TForm(owner) {
    RegistrarClases();
    InitForm();
    KLC = HallarComponente<TKsListCodigo>(this, "KLC");
    EdtNomRepo = HallarComponente<TEdit>(this, "EdtNomRepo");
    LblDireDatos = HallarComponente<TLabel>(this, "LblDireDatos");
    LblDirePlantilla = HallarComponente<TLabel>(this, "LblDirePlantilla");
    SBFileData = HallarComponente<TSpeedButton>(this, "SBFileData");
    SBFilePlantilla = HallarComponente<TSpeedButton>(this, "SBFilePlantilla");
    EdtFileDatos = HallarComponente<TEdit>(this, "EdtFileDatos");
    EdtFilePlantilla = HallarComponente<TEdit>(this, "EdtFilePlantilla");
    BtnActualizar = HallarComponente<TButton>(this, "BtnActualizar");
    BtnCancelar = HallarComponente<TButton>(this, "BtnCancelar");
    CdsCWord = HallarComponente<SClientDataSet>(this, "CdsCWord");
    CdsCWord->SetRemoteServer(pConexion);
}

TFrmEditarWord::~TFrmEditarWord() { DoDestroy(); }

void TFrmEditarWord::cargarEntrada() {
    const int i = KLC->ItemIndex();
    if (i < 0) return;
    // The earlier value is restored, not simply true, so a caller that had lowered the flag keeps
    // it lowered. The guard also covers the early return below.
    const bool antes = gBoEnabled;
    gBoEnabled = false;
    auto restaurar = ScopeExit([&] { gBoEnabled = antes; });
    EdtNomRepo->SetCaption(KLC->Items().Strings(i));
    // Codigos runs parallel to Items: the code at position i is the RMT_CWOR key of the entry
    // shown there.
    if (!CdsCWord->Active() ||
        !CdsCWord->Locate(QStringLiteral("RMT_CWOR"), Variant(StrToInt(KLC->Codigos().Strings(i)))))
        return;
    const QString datos = Trim(CdsCWord->FieldByName(QStringLiteral("RUT_DATA"))->AsString());
    const QString plantilla = Trim(CdsCWord->FieldByName(QStringLiteral("RUT_PLAN"))->AsString());
    LblDireDatos->SetCaption(ExtractFilePath(datos));
    EdtFileDatos->SetCaption(ExtractFileName(datos));
    LblDirePlantilla->SetCaption(ExtractFilePath(plantilla));
    EdtFilePlantilla->SetCaption(ExtractFileName(plantilla));
}

void TFrmEditarWord::KLCClick(TObject*) { cargarEntrada(); }

void TFrmEditarWord::EdtCambio(TObject*) {
    if (gBoEnabled) BtnActualizar->SetEnabled(true);
}

void TFrmEditarWord::SBFileDataClick(TObject*) {
    QString carpeta = LblDireDatos->Caption();
    if (!Interaction().SelectFolder(QStringLiteral("Directorio del Archivo de Datos"), carpeta)) return;
    // The delimiter is added here because the update joins folder and file name without one.
    // Cancelling the folder dialog returns earlier and leaves the label unchanged.
    LblDireDatos->SetCaption(IncludeTrailingPathDelimiter(carpeta));
    // The folder is held in a label, not in an edit box, so the button is enabled here directly.
    if (gBoEnabled) BtnActualizar->SetEnabled(true);
}

void TFrmEditarWord::SBFilePlantillaClick(TObject*) {
    QString carpeta = LblDirePlantilla->Caption();
    if (!Interaction().SelectFolder(QStringLiteral("Directorio de la Plantilla de Word"), carpeta)) return;
    // Follows the same rule as the data folder: the label must end in a delimiter before the
    // update appends the template name.
    LblDirePlantilla->SetCaption(IncludeTrailingPathDelimiter(carpeta));
    if (gBoEnabled) BtnActualizar->SetEnabled(true);
}

void TFrmEditarWord::BtnActualizarClick(TObject*) {
    // Disables the button on every exit, also after a refusal or a failed check, until another
    // change enables it.
    auto deshabilitar = ScopeExit([this] { BtnActualizar->SetEnabled(false); });
    const int i = KLC->ItemIndex();
    if (i < 0) return;
    if (MessageDlgCaption(Application()->Title(),
                          QStringLiteral("Esta Seguro Desea Cambiar la Información de la Combinación con Word?"),
                          mtConfirmation, mbYesNo) != mrYes)
        return;
    // The three checks run before the row is put in edit, so a rejected value leaves the dataset
    // in browse state.
    if (Trim(EdtNomRepo->Caption()).isEmpty()) throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    if (Trim(EdtFileDatos->Caption()).isEmpty()) throw Exception(QStringLiteral("Nombre Archivo de Datos Inválido."));
    if (Trim(EdtFilePlantilla->Caption()).isEmpty())
        throw Exception(QStringLiteral("Nombre Archivo de Plantilla de Word Inválido."));
    if (!CdsCWord->Locate(QStringLiteral("RMT_CWOR"), Variant(StrToInt(KLC->Codigos().Strings(i))))) return;
    CdsCWord->Edit();
    try {
        CdsCWord->FieldByName(QStringLiteral("NOM_CWOR"))->SetAsString(EdtNomRepo->Caption());
        CdsCWord->FieldByName(QStringLiteral("RUT_DATA"))
            ->SetAsString(LblDireDatos->Caption() + EdtFileDatos->Caption());
        CdsCWord->FieldByName(QStringLiteral("RUT_PLAN"))
            ->SetAsString(LblDirePlantilla->Caption() + EdtFilePlantilla->Caption());
        CdsCWord->Post();
    } catch (...) {
        // A failed assignment or post must not leave the row in edit; the edit is cancelled if
        // still open and the error goes on to the caller.
        if (CdsCWord->State() == dsEdit) CdsCWord->Cancel();
        throw;
    }
    const bool antes = gBoEnabled;
    // Lowered while the list is refreshed with the new name, so that the refresh does not count as
    // a user change. The index is set again so that entry i remains the current one.
    gBoEnabled = false;
    KLC->Items().Put(i, EdtNomRepo->Caption());
    KLC->SetItemIndex(i);
    gBoEnabled = antes;
}

void TFrmEditarWord::BtnCancelarClick(TObject*) { Close(); }
