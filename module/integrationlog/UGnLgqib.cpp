/*
 * Runs the log form: it shows a row's attachment, re-injects one row or many, lists the attempts
 * made for a GUID and prints the report. Construction ties the data module to the form's
 * connection, and a change of company reads the two service addresses that the button handlers
 * later use. Events of the log's data source recompute the buttons and the attempts panel, so
 * closing the log is enough to reset them. FBoReinyectando keeps the single and the bulk
 * re-injection from overlapping while the interface goes on handling events.
 */
#include "module/integrationlog/UGnLgqib.h"

#include "module/host/CGnLgqib.h"
#include "module/dialogs/UINFOP50.h"
#include "module/framework/masterform/RespuestaLogin.h"
#include "module/integrationlog/KReinyeccion.h"
#include "module/integrationlog/UInformeReinyeccion.h"
#include "module/integrationlog/UVisorArchivo.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <functional>

// The form constructed last; its destructor clears the pointer unless another form has taken it
// over.
TFrmGnLgqib* FrmGnLgqib = nullptr;

namespace {

const QString kTituloModulo = QStringLiteral("Integración Documental Tervane/Quibo");

// Frees the action's client objects and puts the cursor back, also on errors.
struct TFinAccion {
    // Must hold a callable: the destructor calls it without a test, and an exception leaving a
    // destructor ends the program. Declare the guard after the locals its function captures by
    // reference, so that it runs before they are destroyed.
    std::function<void()> fin;
    ~TFinAccion() { fin(); }
};

// A column absent from the dataset counts as empty too, as does a value made of blanks.
bool esNuloOVacio(const TField* f) { return !f || f->IsNull() || f->AsString().trimmed().isEmpty(); }

} // namespace

// The static's initializer runs a single time however often this is called. The base form and the
// data module register first, because this class is registered with the master form as its parent.
void TFrmGnLgqib::RegistrarClases() {
    static const bool hecho = [] {
        TfrmFormaMaestro::RegistrarClases();
        TDtmGnLgqib::RegistrarClases();
        RegisterFormClass(StaticClassName(), TfrmFormaMaestro::StaticClassName());
        using F = TFrmGnLgqib;
        KG_REGISTER_HANDLER(F, FormCreate);
        KG_REGISTER_HANDLER(F, cmbEmpresaChange);
        KG_REGISTER_HANDLER(F, dtsFrmDataChange);
        KG_REGISTER_HANDLER(F, dtsFrmStateChange);
        KG_REGISTER_HANDLER(F, spbPreviewClick);
        KG_REGISTER_HANDLER(F, SpdBttnPreviewClick);
        KG_REGISTER_HANDLER(F, SpdBttnReinyectarClick);
        return true;
    }();
    (void)hecho;
}

// Without pDtm the form falls back on the global data module. The order matters: the handlers are
// registered before InitForm, and bindOwnComponents looks up by name components that have to exist
// by then.
TFrmGnLgqib::TFrmGnLgqib(TComponent* owner, TDtmGnLgqib* pDtm)
    : TfrmFormaMaestro(owner, false), FDtm(pDtm ? pDtm : DtmGnLgqib) {
    if (!FDtm) throw Exception(QStringLiteral("La forma TFrmGnLgqib necesita el módulo de datos TDtmGnLgqib"));
    RegistrarClases();
    InitForm();
    bindOwnComponents();
    // Set last, so a constructor that throws leaves the global pointing at no half-built form.
    FrmGnLgqib = this;
}

TFrmGnLgqib::~TFrmGnLgqib() {
    if (FrmGnLgqib == this) FrmGnLgqib = nullptr;
    // The buttons go before the data source does.
    if (dtsFrm) dtsFrm->OnStateChange = nullptr;
    // The data module may be gone already when the application frees both.
    if (FDtm && FDtm == DtmGnLgqib && FDtm->Conexion() == DCOMCnction) {
        // The pointer comparison with the global comes first, so Conexion() is not called on a
        // module the global no longer points to. A module that has been given another connection
        // in the meantime keeps it.
        FDtm->AsignarConexion(nullptr);
        FDtm->AsignarEmpresaReporte(nullptr);
    }
}

// Runs once, after InitForm. The two buttons are required, while the query panel, the notes and
// the print controls are skipped when the form's definition lacks them.
void TFrmGnLgqib::bindOwnComponents() {
    // The cast gives null both for a missing component and for one of another class, so the check
    // below covers the two cases.
    SpdBttnPreview = dynamic_cast<TSpeedButton*>(FindComponent(QStringLiteral("SpdBttnPreview")));
    SpdBttnReinyectar = dynamic_cast<TSpeedButton*>(FindComponent(QStringLiteral("SpdBttnReinyectar")));
    if (!SpdBttnPreview || !SpdBttnReinyectar)
        throw Exception(QStringLiteral("La definición de TFrmGnLgqib no tiene los botones de anexo y reinyección"));
    // The data module's datasets go through this form's connection; the report
    // header prints the company of the selector.
    FDtm->AsignarConexion(DCOMCnction);
    FDtm->AsignarEmpresaReporte(CdsGnEmpre);
    dtsFrm->SetDataSet(FDtm->SClntDtStGnLgqib);
    if (DBQbe1) DBQbe1->SetDataset(FDtm->SClntDtStGnLgqib);
    // Each log row keeps its own notes.
    if (NotasVextor) {
        NotasVextor->SetDataSet(FDtm->SClntDtStGnLgqib);
        NotasVextor->SetServidor(DCOMCnction);
    }
    // The report: preview and print buttons of the top band and the "Archivo" entries.
    for (const char* name : {"spbPreview", "spbReporte"})
        if (auto* spb = dynamic_cast<TControl*>(FindComponent(QLatin1String(name))))
            spb->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    // The sender is passed on because spbPreviewClick decides between printing and previewing from
    // its caption or hint.
    for (const char* name : {"Imprimir3", "Imprimir1"})
        if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(QLatin1String(name))))
            item->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    // Both stay off until an event of the data source has judged the current row.
    SpdBttnPreview->SetEnabled(false);
    SpdBttnReinyectar->SetEnabled(false);
    // Both methods place their controls relative to SpdBttnReinyectar, so they come after it has
    // been found.
    crearReinyeccionMasiva();
    crearPanelIntentos();
}

// Builds the attempts panel in code. The form owns the components created here and frees them with
// itself.
void TFrmGnLgqib::crearPanelIntentos() {
    auto* padre = dynamic_cast<TWinControl*>(SpdBttnReinyectar->Parent());
    // One level up from the button's container, so that the panel becomes its sibling and can sit
    // below it instead of inside it.
    if (padre && padre->Parent()) padre = padre->Parent();
    PnlIntentos = new TPanel(this);
    PnlIntentos->SetName(QStringLiteral("PnlIntentos"));
    if (padre) PnlIntentos->SetParent(padre);
    // Below the record's fields; the scroll box scrolls down to it.
    if (auto* detalle = dynamic_cast<TControl*>(SpdBttnReinyectar->Parent()))
        PnlIntentos->SetBounds(0, detalle->Top() + detalle->Height(), detalle->Width(), 140);
    PnlIntentos->SetAlign(alTop);
    PnlIntentos->SetCaption(QString());
    auto* titulo = new TLabel(this);
    titulo->SetName(QStringLiteral("LblIntentos"));
    titulo->SetParent(PnlIntentos);
    titulo->SetBounds(8, 4, 80, 16);
    titulo->SetCaption(QStringLiteral("Intentos"));
    // ActualizarIntentos takes this pointer as the sign that the panel exists and does nothing
    // while it is null.
    LblIntentoActual = new TLabel(this);
    LblIntentoActual->SetName(QStringLiteral("LblIntentoActual"));
    LblIntentoActual->SetParent(PnlIntentos);
    LblIntentoActual->SetBounds(96, 4, 200, 16);
    LblIntentoActual->SetCaption(QString());
    // A data source apart from dtsFrm: moving through the attempts does not raise the log's
    // events.
    DtsIntentos = new SDataSource(this);
    DtsIntentos->SetName(QStringLiteral("DtsIntentos"));
    DtsIntentos->SetDataSet(FDtm->SClntDtStIntentos);
    GrdIntentos = new TDBGrid(this);
    GrdIntentos->SetName(QStringLiteral("GrdIntentos"));
    GrdIntentos->SetParent(PnlIntentos);
    GrdIntentos->SetBounds(8, 24, 900, 110);
    GrdIntentos->SetDataSource(DtsIntentos);
    // Adds whole-row selection and takes editing away; the other options of the grid stay as they
    // were.
    GrdIntentos->SetOptions((GrdIntentos->Options() | dgRowSelect) & ~dgEditing);
    // Fixed columns, so that the whole attempt fits the panel's width (set as
    // customized first: otherwise each change lays the columns out from the fields).
    GrdIntentos->Columns().SetCustomized(true);
    struct Columna {
        const char* campo;
        const char* titulo;
        int ancho;
    };
    // The widths add up to 885 of the grid's 900 units, so a wider column has to take its space
    // from another one.
    for (const Columna& c : {Columna{"RMT_LOGE", "Secuencial", 70}, Columna{"FEC_TRAN", "Fecha", 80},
                             Columna{"COD_RESP", "Código", 55}, Columna{"COD_RETO", "Respuesta", 65},
                             Columna{"IDF_QUIB", "Identificador Quibo", 115}, Columna{"MEN_RESP", "Mensaje", 280},
                             Columna{"IND_REIN", "Reinyectado", 75},
                             Columna{"RMT_LGRE", "Secuencial Reinyectado", 145}}) {
        TColumn* col = GrdIntentos->Columns().Add();
        col->SetFieldName(QLatin1String(c.campo));
        col->Title().SetCaption(QString::fromUtf8(c.titulo));
        col->SetWidth(c.ancho);
    }
    GrdIntentos->OnCellClick = [this](TObject* s, TColumn* c) { GrdIntentosCellClick(s, c); };
}

// Brings the panel in line with the current log row. It runs on every move in the log, so the
// attempts are queried again just when the GUID or the company differs from the last query, or
// when their dataset is closed.
void TFrmGnLgqib::ActualizarIntentos() {
    if (!LblIntentoActual) return;
    TDataSet* log = logDataSet();
    // Closing the attempts here is also what makes them fresh after a re-injection: the log is
    // closed, this branch forgets the GUID, and the next open row queries again.
    if (!log->Active() || log->IsEmpty()) {
        if (FDtm->SClntDtStIntentos->Active()) FDtm->SClntDtStIntentos->Close();
        FStGuidIntentos.clear();
        LblIntentoActual->SetCaption(QString());
        return;
    }
    const QString guid = log->FieldByName(QStringLiteral("ADJ_GUID"))->AsString().trimmed();
    const int empresa = log->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
    const int rmt = log->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
    SClientDataSet* intentos = FDtm->SClntDtStIntentos;
    // Moving between two attempts of the same GUID skips the query and changes just the position
    // and the caption.
    if (guid != FStGuidIntentos || empresa != FInEmpresaIntentos || !intentos->Active()) {
        FDtm->AbrirIntentos(std::int16_t(empresa), guid);
        FStGuidIntentos = guid;
        FInEmpresaIntentos = empresa;
    }
    const int n = intentos->RecordCount();
    int k = 0;
    // Locate also moves the attempts grid to the row shown in the log. The third of five attempts
    // gives "Intento 3 de 5"; a row that is not found leaves k at 0 and the caption empty.
    if (intentos->Locate(QStringLiteral("RMT_LOGE"), Variant(rmt))) k = intentos->RecNo();
    LblIntentoActual->SetCaption(k > 0 ? QStringLiteral("Intento %1 de %2").arg(k).arg(n) : QString());
}

// The way back from the attempts to the log. A successful Locate moves the log, whose data change
// event calls ActualizarIntentos; when the GUID is the same, that finds the attempts already open
// and just updates the counter.
void TFrmGnLgqib::GrdIntentosCellClick(TObject*, TColumn*) {
    SClientDataSet* intentos = FDtm->SClntDtStIntentos;
    TDataSet* log = logDataSet();
    if (!intentos->Active() || intentos->IsEmpty() || !log->Active()) return;
    const int rmt = intentos->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
    // The attempt may be outside the current query: the grid then stays where it is.
    log->Locate(QStringLiteral("RMT_LOGE"), Variant(rmt));
}

void TFrmGnLgqib::crearReinyeccionMasiva() {
    // Beside the single button, and in the form's menu.
    auto* panel = dynamic_cast<TWinControl*>(SpdBttnReinyectar->Parent());
    SpdBttnReinyectarSel = new TSpeedButton(this);
    SpdBttnReinyectarSel->SetName(QStringLiteral("SpdBttnReinyectarSel"));
    if (panel) SpdBttnReinyectarSel->SetParent(panel);
    // 36 units to the left: the button's own 32 and a gap of 4.
    SpdBttnReinyectarSel->SetBounds(SpdBttnReinyectar->Left() - 36, SpdBttnReinyectar->Top(), 32, 32);
    // The same anchors as the single button, so the two keep their distance when the panel is
    // resized.
    SpdBttnReinyectarSel->SetAnchors(SpdBttnReinyectar->Anchors());
    SpdBttnReinyectarSel->SetCaption(QStringLiteral("»"));
    SpdBttnReinyectarSel->SetHint(QStringLiteral("Reinyectar seleccionados…"));
    SpdBttnReinyectarSel->SetShowHint(true);
    SpdBttnReinyectarSel->SetFlat(true);
    SpdBttnReinyectarSel->SetEnabled(false);
    SpdBttnReinyectarSel->OnClick = [this](TObject* s) { ReinyectarSeleccionadosClick(s); };
    if (auto* menu = dynamic_cast<TMainMenu*>(FindComponent(QStringLiteral("MMnFrm")))) {
        // The entry goes under Edicion1 when the form has it, otherwise straight into the main
        // menu bar.
        TMenuItem* edicion = dynamic_cast<TMenuItem*>(FindComponent(QStringLiteral("Edicion1")));
        MnReinyectarSel = new TMenuItem(this);
        MnReinyectarSel->SetName(QStringLiteral("MnReinyectarSel"));
        MnReinyectarSel->SetCaption(QStringLiteral("Reinyectar seleccionados…"));
        MnReinyectarSel->SetEnabled(false);
        MnReinyectarSel->OnClick = [this](TObject* s) { ReinyectarSeleccionadosClick(s); };
        if (edicion)
            edicion->Add(MnReinyectarSel);
        else
            menu->Items()->Add(MnReinyectarSel);
    }
    // FilasParaReinyectar reads the selection this option makes possible.
    if (DBGFrm) DBGFrm->SetOptions(DBGFrm->Options() | dgMultiSelect);
}

TDataSet* TFrmGnLgqib::logDataSet() const { return FDtm->SClntDtStGnLgqib; }

// ---------------------------------------------------------------- start and company

void TFrmGnLgqib::FormCreate(TObject* Sender) {
    // The datasets and the program name are set before the inherited start, so its code already
    // works on the log.
    dtsFrm->SetDataSet(FDtm->SClntDtStGnLgqib);
    if (DBQbe1) DBQbe1->SetDataset(FDtm->SClntDtStGnLgqib);
    Sesion().gStNomProg = QStringLiteral("KGnLgqib");
    Application()->SetTitle(kTituloModulo);
    TfrmFormaMaestro::FormCreate(Sender);
    // Read after the inherited start, so that the data module gets the user and company as that
    // code leaves them in the session.
    FDtm->SetUsuario(Sesion().gStCodUsua);
    FDtm->SetEmpresa(Sesion().gSmCodEmpr());
}

void TFrmGnLgqib::cmbEmpresaChange(TObject* Sender) {
    // The addresses are read in PAsignarEmpresaComponentes, which the master
    // form's company change runs on every change, the first one included.
    TfrmFormaMaestro::cmbEmpresaChange(Sender);
    // Comes after the inherited handler for the same reason: the session's company is read once
    // the change has been handled.
    FDtm->SetEmpresa(Sesion().gSmCodEmpr());
}

void TFrmGnLgqib::PAsignarEmpresaComponentes(int pSmEmpresa) {
    TfrmFormaMaestro::PAsignarEmpresaComponentes(pSmEmpresa);
    // This order is required: the first call sets the SQL that the second reuses, changing nothing
    // but the parameters.
    LoadAttachmentServiceAddress();
    LoadIntegrationServiceAddress();
}

void TFrmGnLgqib::LoadAttachmentServiceAddress() {
    // Cleared first, so a company without a row of type M ends with an empty address and not with
    // that of the previous company.
    FURLService.clear();
    SClientDataSet* w = FDtm->SClntDtStGnWebse;
    if (w->Active()) w->Close();
    w->SetSQL(QStringList{QStringLiteral("Select * from Gn_WEBSE                                     "),
                          QStringLiteral("where  COD_EMPR = :P_COD_EMPR                              "),
                          QStringLiteral("and    TIP_SERV = :P_TIP_SERV                              ")});
    w->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(Sesion().gSmCodEmpr());
    w->Params().ParamByName(QStringLiteral("P_TIP_SERV"))->SetAsString(QStringLiteral("M"));
    w->Open();
    if (!w->IsEmpty()) FURLService = w->FieldByName(QStringLiteral("WES_URLU"))->AsString().trimmed();
}

void TFrmGnLgqib::LoadIntegrationServiceAddress() {
    SClientDataSet* w = FDtm->SClntDtStGnWebse;
    if (w->Active()) w->Close();
    w->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(Sesion().gSmCodEmpr());
    w->Params().ParamByName(QStringLiteral("P_TIP_SERV"))->SetAsString(QStringLiteral("G"));
    w->Open();
    if (w->IsEmpty()) return;
    FURLHTTPRIO = w->FieldByName(QStringLiteral("WES_URLU"))->AsString().trimmed();
    // Any value other than S, a null included, turns the proxy off.
    FBoProxy = w->FieldByName(QStringLiteral("MAN_PROX"))->AsString().trimmed() == QLatin1String("S");
}

// ---------------------------------------------------------------- buttons

void TFrmGnLgqib::dtsFrmDataChange(TObject* Sender, TField* Field) {
    TfrmFormaMaestro::dtsFrmDataChange(Sender, Field);
    // A field is passed when a single value changes; null means that the row or the whole dataset
    // changed, and just then do the buttons and attempts need another look.
    if (Field) return;
    EnablePreviewButton();
    EnableReinyectionButton();
    ActualizarIntentos();
}

// Opening and closing the log reach the form here: a closed log leaves both
// buttons disabled and the counter at zero.
void TFrmGnLgqib::dtsFrmStateChange(TObject*) {
    // Events can arrive while the form is being torn down or before the buttons are bound;
    // touching the controls then would use pointers that are not valid.
    if (Destroying() || !SpdBttnPreview || !SpdBttnReinyectar) return;
    EnablePreviewButton();
    EnableReinyectionButton();
    ActualizarIntentos();
    TDataSet* ds = logDataSet();
    if (Panel4) Panel4->SetCaption(TextoRegistros(ds));
}

// Gives 0 for a missing field, a null or text that is not a number, and callers read 0 as no
// document. " 4521 " gives 4521 and "abc" gives 0.
double TFrmGnLgqib::NumeroIdentificadorQuibo(const TField* pField) {
    if (!pField || pField->IsNull()) return 0;
    bool ok = false;
    const double n = pField->AsString().trimmed().toDouble(&ok);
    return ok ? n : 0;
}

// Starts from disabled, so every early exit leaves the button off. SpdBttnPreviewClick repeats the
// same conditions for itself.
void TFrmGnLgqib::EnablePreviewButton() {
    SpdBttnPreview->SetEnabled(false);
    TDataSet* ds = logDataSet();
    if (!ds->Active() || ds->IsEmpty()) return;
    const TField* idf = ds->FindField(QStringLiteral("IDF_QUIB"));
    if (idf && !idf->IsNull() && NumeroIdentificadorQuibo(idf) != 0) SpdBttnPreview->SetEnabled(true);
}

// Decides whether a row may be sent again; the single button and the bulk list share it. A
// COD_RETO of -1 needs just an empty IND_REIN. A COD_RETO of 0 also needs a COD_RESP other than 0
// and 200: 409 with IND_REIN empty qualifies, while 200 or a null, read as 0, does not. Other
// COD_RETO values, and a null one, are refused.
bool TFrmGnLgqib::FilaReinyectable(TDataSet* ds) {
    if (!ds->Active() || ds->IsEmpty()) return false;
    const TField* reto = ds->FindField(QStringLiteral("COD_RETO"));
    if (!reto || reto->IsNull()) return false;
    const bool sinReinyectar = esNuloOVacio(ds->FindField(QStringLiteral("IND_REIN")));
    if (reto->AsInteger() == -1) return sinReinyectar;
    if (reto->AsInteger() == 0) {
        const TField* resp = ds->FindField(QStringLiteral("COD_RESP"));
        const int codigo = resp && !resp->IsNull() ? resp->AsInteger() : 0;
        return codigo != 0 && codigo != 200 && sinReinyectar;
    }
    return false;
}

void TFrmGnLgqib::EnableReinyectionButton() {
    SpdBttnReinyectar->SetEnabled(false);
    if (SpdBttnReinyectarSel) {
        TDataSet* ds = logDataSet();
        // The bulk button asks for no more than an open log with rows, because the rows are judged
        // one by one when it is clicked.
        SpdBttnReinyectarSel->SetEnabled(!FBoReinyectando && ds->Active() && !ds->IsEmpty());
        if (MnReinyectarSel) MnReinyectarSel->SetEnabled(SpdBttnReinyectarSel->Enabled());
    }
    // During a run both buttons stay off, whatever row the log moves to.
    if (FBoReinyectando) return;
    SpdBttnReinyectar->SetEnabled(FilaReinyectable(logDataSet()));
}

// ---------------------------------------------------------------- services

void TFrmGnLgqib::CheckAttachmentServiceOnline() {
    // Asks the store with a client made for this one call and leaves the answer in FServiceOnline.
    // An exception is shown and counts as offline; a code other than 0 counts as offline without a
    // message. The client is freed at the end, so a caller creates its own.
    FServiceOnline = true;
    try {
        FMTOMDBStoreNativeObject = std::make_unique<Mtomclientlibrary::TMTOMDBStoreNativeObject>();
        FMTOMDBStoreNativeObject->URL = FURLService;
        FMTOMDBStoreNativeObject->IsServiceOnline();
        FServiceOnline = FMTOMDBStoreNativeObject->SALIDA.CODIGO_SALIDA() == 0;
    } catch (const Exception& e) {
        MessageDlg(QStringLiteral("Problemas verificando Servicio(MTOM):") + e.Message, mtError, mbOKOnly);
        FServiceOnline = false;
    } catch (const std::exception& e) {
        MessageDlg(QStringLiteral("Problemas verificando Servicio(MTOM):") + QString::fromUtf8(e.what()), mtError,
                   mbOKOnly);
        FServiceOnline = false;
    }
    FMTOMDBStoreNativeObject.reset();
}

// On success the dataset stays open on the attachment's row, from which the caller reads the keys
// of the store. The parameter is set with the dataset closed, so that Open runs the query for the
// new GUID.
bool TFrmGnLgqib::FindAttachmentInfo(const QString& pGuid) {
    SClientDataSet* info = FDtm->SClntDtStGnAdjunInfo;
    if (info->Active()) info->Close();
    info->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(pGuid);
    info->Open();
    return !info->IsEmpty();
}

QString TFrmGnLgqib::NombreArchivoSeguro(const QString& pNombre) { return visor::NombreArchivoSeguro(pNombre); }

// Fetches the document from the integration service by its key and, when that gives no bytes, from
// the attachment store by the row's GUID. The file is then written to the temporary folder and
// shown.
void TFrmGnLgqib::SpdBttnPreviewClick(TObject*) {
    TDataSet* ds = logDataSet();
    if (!ds->Active() || ds->IsEmpty()) return;
    const TField* idf = ds->FieldByName(QStringLiteral("IDF_QUIB"));
    const double documento = NumeroIdentificadorQuibo(idf);
    if (idf->IsNull() || documento == 0) return;

    CheckAttachmentServiceOnline();
    if (!FServiceOnline) return;

    // Covers every exit below, exceptions included; resetting a client that was never created or
    // is already freed does nothing.
    TFinAccion fin{[this] {
        FHTTPrioCustomObject.reset();
        FMTOMDBStoreNativeObject.reset();
        Screen()->SetCursor(crDefault);
    }};
    FMTOMDBStoreNativeObject = std::make_unique<Mtomclientlibrary::TMTOMDBStoreNativeObject>();
    FMTOMDBStoreNativeObject->URL = FURLService;
    FHTTPrioCustomObject = std::make_unique<Httpriocontrollerlibrary::THTTPrioQuiboClientObject>();
    FHTTPrioCustomObject->URL = FURLHTTPRIO;
    FHTTPrioCustomObject->UsaProxy = FBoProxy;

    auto& key = FHTTPrioCustomObject->SKEY;
    key.FileName = ds->FieldByName(QStringLiteral("NOM_FILE"))->AsString().trimmed();
    key.Serie = ds->FieldByName(QStringLiteral("COD_SEDC"))->AsInteger();
    key.SubSerie = ds->FieldByName(QStringLiteral("COD_SUDC"))->AsInteger();
    key.Departamento = ds->FieldByName(QStringLiteral("COD_DEPA"))->AsInteger();
    key.Documento = documento;
    const QString guid = ds->FieldByName(QStringLiteral("ADJ_GUID"))->AsString().trimmed();

    QByteArray bytes = FHTTPrioCustomObject->GetFileUploadByKey();
    // The look-up runs just when the service gave nothing, thanks to the short circuit.
    if (bytes.isEmpty() && FindAttachmentInfo(guid)) {
        SClientDataSet* info = FDtm->SClntDtStGnAdjunInfo;
        FMTOMDBStoreNativeObject->INFO.EMPRESA = info->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
        FMTOMDBStoreNativeObject->INFO.CURRENT = info->FieldByName(QStringLiteral("ADJ_CONT"))->AsInteger();
        FMTOMDBStoreNativeObject->INFO.KEY = info->FieldByName(QStringLiteral("RAD_CONT"))->AsInteger();
        bytes = FMTOMDBStoreNativeObject->GetFileFromNativeStorage();
    }
    if (bytes.isEmpty()) return;

    // Only the file's own name is taken from outside: the folder is always ours.
    QString carpeta = GetTempDir().left(260);
    if (!carpeta.endsWith(QLatin1Char('/'))) carpeta += QLatin1Char('/');
    const QString ruta = carpeta + NombreArchivoSeguro(key.FileName);
    // The store's client does the writing even when the bytes came from the integration service,
    // so it has to be alive here in both cases.
    FMTOMDBStoreNativeObject->ByteArrayToFile(bytes, ruta);
    // Kinds the viewer knows are shown from the bytes fetched; the rest go to
    // the desktop's program.
    if (FboVisorMuestra(bytes, key.FileName)) {
        // Done by hand before the viewer opens, because the guard acts when this method returns.
        // Its later run then finds both pointers null.
        FHTTPrioCustomObject.reset();
        FMTOMDBStoreNativeObject.reset();
        Screen()->SetCursor(crDefault);
        TOpcionesVisor opciones;
        opciones.RutaArchivo = ruta;
        MostrarArchivo(bytes, QFileInfo(ruta).fileName(), opciones);
    } else {
        AbrirConProgramaDelEscritorio(ruta);
    }
}

// Re-injects the current row and turns the outcome into messages. The row's values are copied
// before the call, so the run does not depend on where the log stands afterwards.
void TFrmGnLgqib::SpdBttnReinyectarClick(TObject*) {
    TDataSet* log = logDataSet();
    if (!log->Active() || log->IsEmpty()) return;
    if (FBoReinyectando) return;
    const auto fila = reinyeccion::TFilaReinyeccion::DesdeDataSet(log);

    reinyeccion::TOpciones opciones;
    opciones.URLService = FURLService;
    opciones.URLHTTPRIO = FURLHTTPRIO;
    opciones.UsaProxy = FBoProxy;
    opciones.TiempoEsperaMs = TiempoEsperaIntegracionMs();
    reinyeccion::KReinyeccion motor(*FDtm, opciones);

    // The button stays off and the cursor busy while its own run is in flight.
    FBoReinyectando = true;
    SpdBttnReinyectar->SetEnabled(false);
    Screen()->SetCursor(crHourGlass);
    // The flag goes down before the buttons are judged, since EnableReinyectionButton leaves them
    // off while it is set. This also holds when a look-up throws.
    TFinAccion fin{[this] {
        FBoReinyectando = false;
        Screen()->SetCursor(crDefault);
        if (!Destroying()) EnableReinyectionButton();
    }};
    const reinyeccion::TSalida r = motor.Reinyectar(fila);
    switch (r.Resultado) {
    case reinyeccion::TResultado::SinAnexo:
    case reinyeccion::TResultado::EnCurso:
    case reinyeccion::TResultado::YaProcesada: return;
    case reinyeccion::TResultado::SinArchivo:
        MessageDlg(QStringLiteral("No se pudo obtener el anexo del almacén de adjuntos: ") + r.Mensaje, mtError,
                   mbOKOnly);
        return;
    case reinyeccion::TResultado::Aceptado:
    case reinyeccion::TResultado::YaAceptado:
        // The success message needs the rows linked as well as the file accepted.
        if (!r.Marcado) return;
        MessageDlg(QStringLiteral("Mensaje Reinyectado satisfactoriamente..Secuencial:") +
                       QString::number(r.NuevoSecuencial),
                   mtInformation, mbOKOnly);
        // Closing the log drops rows read before they were marked; the state change then disables
        // the buttons and empties the attempts panel.
        log->Close();
        return;
    case reinyeccion::TResultado::Rechazado:
    case reinyeccion::TResultado::ServicioCaido:
    case reinyeccion::TResultado::Desconocido:
        if (!r.YaTransferido) return;
        MessageDlg(QStringLiteral("Anexo ya transferido a Quibo:") + r.MensajeTransferido, mtInformation, mbOKOnly);
        log->Close();
        return;
    }
}

// Collects copies of the rows to send, in log order: those selected when there are at least two,
// otherwise all rows of the query. With three selected and one of them not eligible the result has
// two.
std::vector<reinyeccion::TFilaReinyeccion> TFrmGnLgqib::FilasParaReinyectar() {
    std::vector<reinyeccion::TFilaReinyeccion> filas;
    TDataSet* log = logDataSet();
    if (!log->Active() || log->IsEmpty()) return filas;
    std::vector<int> registros;
    if (DBGFrm && DBGFrm->View() && DBGFrm->View()->selectionModel()) {
        // View rows count from 0 and RecNo from 1, hence the + 1. The sort puts the selection in
        // log order, whatever order the rows were picked in.
        for (const QModelIndex& i : DBGFrm->View()->selectionModel()->selectedRows()) registros.push_back(i.row() + 1);
        std::sort(registros.begin(), registros.end());
    }
    const int actual = log->RecNo();
    // Without this, each step of the loops would raise the data change event and could query the
    // attempts of every GUID passed.
    log->DisableControls();
    // The position is restored before the controls are enabled, so they see the original row and
    // none of those in between.
    TFinAccion volver{[&] {
        if (actual > 0) log->SetRecNo(actual);
        log->EnableControls();
    }};
    // A single selected row is treated as no selection, because it may just be the cursor's row.
    if (registros.size() > 1) {
        for (int r : registros) {
            log->SetRecNo(r);
            if (FilaReinyectable(log)) filas.push_back(reinyeccion::TFilaReinyeccion::DesdeDataSet(log));
        }
    } else {
        for (log->First(); !log->Eof(); log->Next())
            if (FilaReinyectable(log)) filas.push_back(reinyeccion::TFilaReinyeccion::DesdeDataSet(log));
    }
    return filas;
}

QString TFrmGnLgqib::TextoInforme(const std::vector<reinyeccion::TFilaInforme>& pInforme) {
    return TFrmInformeReinyeccion::Texto(pInforme);
}

// Bulk run: collects the rows, asks for confirmation, sends them through KReinyeccionMasiva with a
// progress window, then reopens the log and shows the report. The flag is tested first because the
// progress window lets interface events through during the run.
void TFrmGnLgqib::ReinyectarSeleccionadosClick(TObject*) {
    if (FBoReinyectando) return;
    TDataSet* log = logDataSet();
    if (!log->Active() || log->IsEmpty()) return;
    const auto filas = FilasParaReinyectar();
    if (filas.empty()) {
        MessageDlg(QStringLiteral("No hay filas que se puedan reinyectar."), mtInformation, mbOKOnly);
        return;
    }
    if (MessageDlg(QStringLiteral("¿Reinyectar %1 fila(s) del log?").arg(filas.size()), mtConfirmation, mbYesNo) !=
        mrYes)
        return;

    reinyeccion::TOpciones opciones;
    opciones.URLService = FURLService;
    opciones.URLHTTPRIO = FURLHTTPRIO;
    opciones.UsaProxy = FBoProxy;
    const reinyeccion::TAjustes ajustes = reinyeccion::LeerAjustes();
    opciones.TiempoEsperaMs = ajustes.TiempoEsperaMs;
    opciones.Concurrencia = ajustes.Concurrencia;
    reinyeccion::KReinyeccionMasiva masiva(*FDtm, opciones);
    // Each worker of the run logs in as the form did, on a session of its own.
    masiva.AbrirSesion = [this] {
        TSolicitudLogin solicitud;
        solicitud.DatoSesion = Sesion().gStDatoSesion;
        solicitud.CodUsua = Sesion().gStCodUsua;
        solicitud.Clave = Sesion().gStClave;
        solicitud.TipUsua = Sesion().gStTipUsua;
        solicitud.CodEmpr = StCodEmprLogin().toInt();
        solicitud.NomProg = Sesion().gStNomProg;
        solicitud.DireccionMaquina = StDireccionMaquina();
        solicitud.TipoConexion = Sesion().gStTipoConexion;
        return reinyeccion::AbrirSesionComo(*DCOMCnction, solicitud.Arreglo(), Sesion().gStTipoConexion,
                                            Sesion().gStServidor);
    };

    auto* info = new TFrmInfoP50(this);
    FBoReinyectando = true;
    EnableReinyectionButton();
    // Deletes the progress window even when the run throws. The callbacks below keep a plain
    // pointer to it, which holds because they are called within Ejecutar, before this guard runs.
    TFinAccion fin{[this, info] {
        FBoReinyectando = false;
        delete info;
        if (!Destroying()) EnableReinyectionButton();
    }};
    info->Inicializar(int(filas.size()), true);
    info->Show();
    masiva.AlEmpezarFila = [info](int, const reinyeccion::TFilaReinyeccion& f) {
        info->NombreItemActual(f.AdjGuid + QStringLiteral(" ") + f.NomFile);
    };
    masiva.AlTerminarFila = [info](const reinyeccion::TFilaInforme& r) {
        // A row already handled is not shown as an error, yet it still advances the progress like
        // any other.
        if (!r.Aceptada() && r.Resultado != reinyeccion::TResultado::YaProcesada)
            info->UltimoError(reinyeccion::NombreResultado(r.Resultado) + QStringLiteral(" ") + r.Mensaje);
        info->ItemActualTerminado();
    };
    // "Detener Proceso" is read between rows.
    masiva.Continuar = [info] {
        // Delivers the pending click on the stop button before the flag is read; without it the
        // window would not react between rows.
        QCoreApplication::processEvents();
        return info->FContinuarProceso;
    };
    // Kept in a field, so the report of the last run outlives this method.
    FInformeMasivo = masiva.Ejecutar(filas);
    info->Finalizar();

    // The log again on the same query, then the report.
    log->Close();
    // Reopening reads the marks the run has written, and the closing before it made the attempts
    // panel forget its GUID.
    log->Open();
    TFrmInformeReinyeccion informe(FInformeMasivo);
    informe.ShowModal();
}

// The single re-injection waits as long as a transfer of the bulk run, since both take the value
// from LeerAjustes.
int TFrmGnLgqib::TiempoEsperaIntegracionMs() { return reinyeccion::LeerAjustes().TiempoEsperaMs; }

// ---------------------------------------------------------------- report

void TFrmGnLgqib::spbPreviewClick(TObject* Sender) {
    // "Imprimir Reporte" / "Imprimir ..." print straight away; the rest preview.
    bool imprimir = false;
    // The hotkey mark is removed first: "&Imprimir" would not start with "Imprimir". A sender that
    // is neither a menu item nor a control gets the preview.
    if (auto* item = dynamic_cast<TMenuItem*>(Sender))
        imprimir = StripHotkey(item->Caption()).startsWith(QLatin1String("Imprimir"));
    else if (auto* control = dynamic_cast<TControl*>(Sender))
        imprimir = control->Hint() == QLatin1String("Imprimir Reporte");
    // Handed over again on every click, so the report is built with the session's current user and
    // company.
    FDtm->SetUsuario(Sesion().gStCodUsua);
    FDtm->SetEmpresa(Sesion().gSmCodEmpr());
    auto reporte = FDtm->CrearReporte();
    if (imprimir) {
        QString error;
        // A false result without text is passed over in silence; just a failure that explains
        // itself is raised.
        if (!report::printReportDirect(*reporte, Widget(), &error) && !error.isEmpty()) throw Exception(error);
    } else {
        report::previewReport(*reporte, Widget());
    }
}

// ---------------------------------------------------------------- module creation

void RegistrarModuloGnLgqib() {
    // The creator builds the data module first because the form's constructor needs it.
    RegistrarCreacionModulo([](TComponent* owner) -> TVtxObjetosModulo {
        TVtxObjetosModulo objetos;
        auto* dtm = new TDtmGnLgqib(owner);
        objetos.DataModule = dtm;
        try {
            objetos.Form = new TFrmGnLgqib(owner, dtm);
        } catch (...) {
            // A form that fails to build takes the data module with it, so the caller receives the
            // exception and no leftover object.
            delete dtm;
            throw;
        }
        return objetos;
    });
}

namespace {
// The load function finds the creation registered as soon as the library is loaded.
const bool g_registrado = (RegistrarModuloGnLgqib(), true);
} // namespace
