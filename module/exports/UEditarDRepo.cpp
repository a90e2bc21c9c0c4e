/*
 * Shows the saved dynamic reports of one program in a modal form, where they can be renamed or
 * reopened in the designer. EditarReporteDinamico opens the list, binds the report cursors and
 * then runs the form; the scroll hook decides whether a row can be designed and the before-post
 * hook checks and stamps each edited row. Posted rows stay in the change log of CdsDRepo, which
 * every button works on: accepting sends the log with ApplyUpdates, and cancelling can discard it.
 */
#include "module/exports/UEditarDRepo.h"

#include "module/connection/USDCOMConnection.h"
#include "module/exports/UDRepor.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportStorage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

using namespace report;

namespace {

// Both sides of the comparison are upper-cased, so the program name matches whatever its case.
// REP_PLAN holds the stored definition the designer loads, and the ACT_ columns are selected
// because CdsDRepoBeforePost writes them.
const QString kSqlEdicion = QStringLiteral(
    " SELECT ACT_USUA, ACT_HORA, ACT_ESTA,  FOR_DREP, RMT_DREP, NOM_DREP,  RUT_DREP, REP_PLAN  FROM GN_DREPO  WHERE "
    "UPPER (FOR_DREP) = UPPER (:FORDREP) ");


// Closes first because a second call may follow a failed one with another provider. The FORDREP
// parameter is looked up before it is created, so the retry reuses it instead of adding a
// duplicate. A failure in Open passes to the caller.
void abrirLista(SClientDataSet* cds, const QString& proveedor, const QString& programa) {
    cds->Close();
    cds->SetProviderName(proveedor);
    cds->SetCommandText(kSqlEdicion);
    TParam* p = cds->Params().FindParam(QStringLiteral("FORDREP"));
    if (!p) p = cds->Params().CreateParam(ftString, QStringLiteral("FORDREP"), ptInput);
    p->SetValue(Variant(programa));
    cds->Open();
}

} // namespace

void TFrmEditarDRepo::RegistrarClases() {
    // The lambda initialises a static, so registration runs once, on the first call, however many
    // forms are built.
    static const bool done = [] {
        RegisterAppServerClasses();
        RegisterFormClass(QStringLiteral("TFrmEditarDRepo"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmEditarDRepo, DBEdtNomRepoExit);
        KG_REGISTER_HANDLER(TFrmEditarDRepo, BtnDisenoClick);
        KG_REGISTER_HANDLER(TFrmEditarDRepo, BtnAceptarClick);
        KG_REGISTER_HANDLER(TFrmEditarDRepo, BtnCancelarClick);
        return true;
    }();
    (void)done;
}

TFrmEditarDRepo::TFrmEditarDRepo(TComponent* owner) : TForm(owner) {
    RegistrarClases();
    // The handlers are registered before InitForm, and the component pointers are looked up by
    // name only after it.
    InitForm();
    CdsDRepo = HallarComponente<SClientDataSet>(this, "CdsDRepo");
    DtsDRepo = HallarComponente<TDataSource>(this, "DtsDRepo");
    CdsGnEmpre = HallarComponente<TClientDataSet>(this, "CdsGnEmpre");
    DBGrdReportes = HallarComponente<TDBGrid>(this, "DBGrdReportes");
    DBEdtNomRepo = HallarComponente<TDBEdit>(this, "DBEdtNomRepo");
    BtnDiseno = HallarComponente<TButton>(this, "BtnDiseno");
    BtnAceptar = HallarComponente<TButton>(this, "BtnAceptar");
    BtnCancelar = HallarComponente<TButton>(this, "BtnCancelar");
    // Keeps posted rows on the client; without it a rename could reach the server before the user
    // confirms in BtnAceptarClick.
    CdsDRepo->SetAutoApply(false);
    CdsDRepo->AfterScroll = [this](TDataSet* d) { CdsDRepoAfterScroll(d); };
    CdsDRepo->BeforePost = [this](TDataSet* d) { CdsDRepoBeforePost(d); };
}

TFrmEditarDRepo::~TFrmEditarDRepo() {
    // The cursors are detached before the form is torn down: one points to the caller's dataset,
    // the other to CdsGnEmpre, a component of this form.
    FCurDatos.SetDataSet(nullptr);
    FCurEmpresa.SetDataSet(nullptr);
    DoDestroy();
}

void TFrmEditarDRepo::EditarReporteDinamico(TCustomRemoteServer* pDCServidor, TDataSet* pCds,
                                            const QString& pStTituloForma, const QString& pNombreForma,
                                            const QString& pStCodiUsua, const QString& pStNombProg,
                                            std::int16_t pSmCodiEmpr) {
    gStTituloForma = pStTituloForma;
    gStForma = pNombreForma;
    gStCodiUsua = pStCodiUsua;
    gStNombProg = pStNombProg;
    gSmCodiEmpr = pSmCodiEmpr;
    CdsDRepo->SetRemoteServer(pDCServidor);
    CdsGnEmpre->SetRemoteServer(pDCServidor);
    // Closes the list on each way out, including an exception from the second provider or from
    // opening the company row.
    auto cerrar = ScopeExit([this] { CdsDRepo->Close(); });
    // An Exception while opening with the first provider triggers the second attempt; if that
    // fails too, the error leaves this method and the form is not shown. The button is set visible
    // again on success because an earlier call may have hidden it.
    try {
        abrirLista(CdsDRepo, gStProveedorEdicion, pStNombProg);
        BtnDiseno->SetVisible(true);
    } catch (const Exception&) {
        abrirLista(CdsDRepo, QStringLiteral("DtsPTemporal"), pStNombProg);
        BtnDiseno->SetVisible(false);
    }
    FCurDatos.SetDataSet(pCds);
    AbrirEmpresaReporte(CdsGnEmpre, pSmCodiEmpr);
    FCurEmpresa.SetDataSet(CdsGnEmpre);
    // Called by hand so that the design button matches the row the list opens on; an empty list
    // leaves it disabled.
    CdsDRepoAfterScroll(CdsDRepo);
    SetCaption(QStringLiteral("Vextor - ") + pStTituloForma);
    ShowModal();
}

void TFrmEditarDRepo::CdsDRepoAfterScroll(TDataSet* DataSet) {
    // FindField gives null for an absent column, so a list without REP_PLAN disables the button
    // instead of raising an error. A row whose definition is empty disables it too, as there is
    // nothing to load.
    TField* plan = DataSet->FindField(QStringLiteral("REP_PLAN"));
    BtnDiseno->SetEnabled(!DataSet->IsEmpty() && plan && !plan->AsBytes().isEmpty());
}

void TFrmEditarDRepo::CdsDRepoBeforePost(TDataSet* DataSet) {
    // Throwing here stops the post, so the row stays in edit with its text. A name made only of
    // spaces counts as empty.
    if (Trim(DataSet->FieldByName(QStringLiteral("NOM_DREP"))->AsString()).isEmpty())
        throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    // Only edits of existing rows get the mark, time and user; inserted rows pass unstamped. The
    // connection is checked before any field is written, and the time comes from the application
    // server, not from the local clock.
    if (DataSet->State() == dsEdit) {
        auto* servidor = dynamic_cast<TDCOMConnection*>(CdsDRepo->RemoteServer());
        if (!servidor) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        DataSet->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
        DataSet->FieldByName(QStringLiteral("ACT_HORA"))
            ->SetAsDateTime(servidor->AppServerClient()->BuscarFechaServidor());
        DataSet->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodiUsua);
    }
}

void TFrmEditarDRepo::PostearPendiente() {
    // Outside edit and insert there is nothing to post, so both callers can use this without
    // checking the state.
    if (CdsDRepo->State() == dsEdit || CdsDRepo->State() == dsInsert) CdsDRepo->Post();
}

void TFrmEditarDRepo::DBEdtNomRepoExit(TObject*) { PostearPendiente(); }

void TFrmEditarDRepo::BtnDisenoClick(TObject*) {
    if (CdsDRepo->IsEmpty()) return;
    ReportDefinition reporte;
    loadReport(reporte, CdsDRepo->FieldByName(QStringLiteral("REP_PLAN"))->AsBytes());
    // Cursors are matched by dataset name, and a definition lacking one of these datasets just
    // skips it. The cursors are members of the form, so they outlive the local report that points
    // to them.
    for (const auto& [nombre, cursor] : {std::pair<QString, IReportCursor*>{QStringLiteral("QryDatos"), &FCurDatos},
                                         {QStringLiteral("QryGnEmpre"), &FCurEmpresa}})
        if (ReportDataset* d = reporte.dataset(nombre)) d->cursor = cursor;
    PrepararReporteDinamico(reporte, {gStCodiUsua, gStNombProg, gStTituloForma});
    AjustarDisenadorDinamico();
    // Leaving the designer without accepting returns before the row is touched, so the stored
    // definition stays as it was.
    if (designReport(reporte, Widget()) != QDialog::Accepted) return;
    // If a rename is already under way, the row is in edit and the new design joins that same
    // edit. The Post below runs CdsDRepoBeforePost, so an empty name rejects the design as well.
    if (CdsDRepo->State() == dsBrowse) CdsDRepo->Edit();
    CdsDRepo->FieldByName(QStringLiteral("REP_PLAN"))->SetAsBytes(saveReport(reporte));
    CdsDRepo->Post();
}

void TFrmEditarDRepo::BtnAceptarClick(TObject*) {
    // Posts a name still being typed first, so that ChangeCount includes it. With no changes the
    // form closes as cancelled and asks nothing.
    PostearPendiente();
    if (CdsDRepo->ChangeCount() == 0) {
        SetModalResult(mrCancel);
        return;
    }
    if (MessageDlgCaption(gStTituloForma,
                          QStringLiteral("Está Seguro que Desea Cambiar la Información del Reporte Dinámico?.\rLos "
                                         "cambios realizados al diseño serán irreversibles y solo podrán modificarse "
                                         "mediante la opción de Edición."),
                          mtConfirmation, mbYesNo) != mrYes)
        return;
    // The error is rethrown with a prefix, and the form stays open because the modal result is set
    // only after a successful call.
    try {
        CdsDRepo->ApplyUpdates(-1);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Error durante la edición de reportes dinámicos: ") + e.Message);
    }
    SetModalResult(mrOk);
}

void TFrmEditarDRepo::BtnCancelarClick(TObject*) {
    // Drops the unposted edit first, so the count below, and with it the question, concerns posted
    // changes only.
    if (CdsDRepo->State() == dsEdit || CdsDRepo->State() == dsInsert) CdsDRepo->Cancel();
    if (CdsDRepo->ChangeCount() > 0 &&
        MessageDlgCaption(gStTituloForma,
                          QStringLiteral("Ésto realizará la cancelación de todos las actualizaciones realizadas e "
                                         "incluso las modificaciones realizadas a los diseños se perderán.\rDesea "
                                         "continuar?."),
                          mtConfirmation, mbYesNo) == mrYes)
        CdsDRepo->CancelUpdates();
    SetModalResult(mrCancel);
}
