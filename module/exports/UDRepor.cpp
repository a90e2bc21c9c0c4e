/*
 * Builds tabular reports from the fields a user picks out of a dataset and keeps their layouts in
 * GN_DREPO, numbered per program. The form is handed its server, dataset and user first, then has
 * its field list filled; the chosen fields become header and data columns on a base design. One
 * report definition is shared by generating, designing, saving and reopening, and after each load
 * or design session its datasets and variables are bound again before pages are prepared. Preview
 * shows the last prepared pages, so a path that changes the definition has to prepare again. The
 * free functions hold the steps that need no form.
 */
#include "module/exports/UDRepor.h"

#include "module/connection/USDCOMConnection.h"
#include "module/exports/MontoEscrito.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportStorage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QFile>

using namespace report;

// Guardar stores this text in RUT_DREP, while the layout itself goes to REP_PLAN.
const QString kRutDinamica = QStringLiteral("PLANTILLA DINAMICA FASTREPORTS");
// Used by AbrirEmpresaReporte when the company code is 0: the row marked EMP_DEFA='S' stands in
// for a chosen company.
const QString kSqlEmpresaDefecto = QStringLiteral(
    " SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR  FROM GN_EMPRE  WHERE (EMP_DEFA='S')");

// Guardar fills these eight columns through FieldByName, so a column written there must also be
// selected here. FORDREP is matched without regard to case, and AbrirReportes has to bind it
// before opening.
QStringList SqlReportesDinamicos() {
    return {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"), QStringLiteral("FOR_DREP, RMT_DREP, NOM_DREP,"),
            QStringLiteral("RUT_DREP, REP_PLAN"), QStringLiteral("FROM GN_DREPO"),
            QStringLiteral("WHERE UPPER (FOR_DREP) = UPPER (:FORDREP)")};
}

namespace {

// Filters by program exactly as the list query does, so numbering runs separately for each
// FOR_DREP.
const QString kSqlMaximo =
    QStringLiteral("SELECT MAX(RMT_DREP) AS MAXIMO FROM GN_DREPO WHERE UPPER(FOR_DREP) = UPPER(:FORDREP) ");


// Reuses a parameter that already exists under this name and creates it as input otherwise. The
// type given matters only on creation; an existing parameter keeps its own and just gets the new
// value.
void parametro(TClientDataSet* cds, const QString& nombre, const Variant& valor, TFieldType tipo) {
    TParam* p = cds->Params().FindParam(nombre);
    if (!p) p = cds->Params().CreateParam(tipo, nombre, ptInput);
    p->SetValue(valor);
}

bool esNombre(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Adds one text cell to the band and returns a pointer the caller may go on filling in; the band
// owns the object. Each cell joins its band before the next is made, so uniqueName can take the
// earlier names into account. MaxHeight stretch works with the stretch flag set on both bands,
// letting the cells of a row share the height of the tallest.
ReportText* objetoColumna(ReportDefinition& r, ReportBand* band, double left, double width) {
    auto t = std::make_unique<ReportText>();
    t->name = r.uniqueName(QStringLiteral("Memo"));
    t->left = left;
    t->top = 0;
    t->width = width;
    t->height = 15.12;
    t->fontName = QStringLiteral("Arial");
    t->fontSize = 8;
    t->vAlign = VAlign::Center;
    t->stretch = StretchMode::MaxHeight;
    return static_cast<ReportText*>(band->add(std::move(t)));
}

} // namespace

QByteArray DisenoBaseDinamico() {
    QFile f(QStringLiteral(":/forms/ReporteDinamicoBase.xml"));
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("No se encontró el diseño base de los reportes dinámicos"));
    return f.readAll();
}

// Answers the report's variables from a copy of the values, because EnlazarDatos passes a
// temporary that is gone when the report runs. Later changes to the form's fields therefore show
// up only after another call. Names match without regard to case, and an unknown name leaves the
// value untouched.
void PrepararReporteDinamico(ReportDefinition& r, const TValoresDinamicos& v) {
    r.onGetValue = [v](const QString& nombre, Variant& valor) {
        if (esNombre(nombre, "gStCodUsua")) valor = Variant(v.CodUsua);
        if (esNombre(nombre, "gStNomProg")) valor = Variant(v.NomProg);
        if (esNombre(nombre, "gStTitulo")) valor = Variant(QStringLiteral("Reporte Dinámico ") + v.TituloForma);
        if (esNombre(nombre, "gStDefinicion")) valor = Variant(QString());
    };
    // The same definition passes through here many times, so the function is registered only when
    // it lacks it.
    if (!r.function(QStringLiteral("ValorEscrito"))) RegistrarValorEscrito(r);
}

// Lays the fields out as equal columns across the printable width, with titles in Header1 and
// values in MasterData1. Both bands must exist in the base design, otherwise it raises. It adds
// cells without removing old ones, which is why BtnGenerarClick reloads the base design first.
void DisenoAutomatico(ReportDefinition& r, const std::vector<std::pair<QString, QString>>& campos) {
    auto pages = r.pages();
    if (pages.empty()) throw Exception(QStringLiteral("El diseño base no tiene página"));
    ReportPage* page = pages.front();
    // Nine fields stay in portrait and ten switch to landscape. This is set before the page width
    // is read below, so the columns are measured for the final orientation.
    page->landscape = campos.size() > 9;
    auto* datos = dynamic_cast<ReportBand*>(r.findChild(QStringLiteral("MasterData1")));
    auto* titulos = dynamic_cast<ReportBand*>(r.findChild(QStringLiteral("Header1")));
    if (!datos || !titulos) throw Exception(QStringLiteral("El diseño base no tiene las bandas Header1 y MasterData1"));
    datos->dataSet = QStringLiteral("QryDatos");
    datos->stretch = true;
    titulos->stretch = true;
    const double ancho = (page->pageWidthMm() - page->leftMargin - page->rightMargin) * kUnidadesPorMm;
    datos->width = ancho;
    titulos->width = ancho;
    // The silver box behind the titles spans the band.
    for (auto& o : titulos->children)
        if (auto* caja = dynamic_cast<ReportRect*>(o.get())) caja->width = ancho;
    // With no fields the bands are still bound and sized, but leaving here avoids dividing by
    // zero.
    if (campos.empty()) return;
    // With four fields each column takes a quarter of the width, and the third (k = 2) starts at
    // half of it. Title and value cells use the same left and width, which keeps them aligned.
    const double w = ancho / double(campos.size());
    for (std::size_t k = 0; k < campos.size(); ++k) {
        ReportText* t = objetoColumna(r, titulos, w * double(k), w);
        t->text = campos[k].first;
        t->hAlign = HAlign::Center;
        t->bold = true;
        ReportText* d = objetoColumna(r, datos, w * double(k), w);
        d->dataSet = QStringLiteral("QryDatos");
        d->dataField = campos[k].second.toUpper();
        d->hAlign = HAlign::Justify;
    }
}

// Returns pairs of display label and field name in dataset order; a null dataset gives an empty
// list. Hidden fields and CAS_CONT are left out for everyone, while the company code and the three
// ACT_ columns are listed for auditors only. Names are compared trimmed and in upper case, but the
// original name is returned.
std::vector<std::pair<QString, QString>> CamposListables(TDataSet* ds, bool auditor) {
    std::vector<std::pair<QString, QString>> out;
    if (!ds) return out;
    for (TField* f : ds->Fields()) {
        const QString n = Trim(f->FieldName()).toUpper();
        if (!f->Visible() || n == QLatin1String("CAS_CONT")) continue;
        if (!auditor && (n == QLatin1String("COD_EMPR") || n == QLatin1String("ACT_USUA") ||
                         n == QLatin1String("ACT_HORA") || n == QLatin1String("ACT_ESTA")))
            continue;
        out.emplace_back(f->DisplayLabel(), f->FieldName());
    }
    return out;
}

// The dataset is closed before its command and parameter change, so the reopened rows belong to
// the company asked for. Only a nonzero code binds PSM_COD_EMPR; code 0 runs the default-company
// query, which has no parameter.
void AbrirEmpresaReporte(TClientDataSet* cds, std::int16_t empresa) {
    cds->Close();
    cds->SetCommandText(empresa == 0 ? kSqlEmpresaDefecto : QString());
    if (empresa != 0) parametro(cds, QStringLiteral("PSM_COD_EMPR"), Variant(empresa), ftSmallint);
    cds->Open();
}

// ---------------------------------------------------------------- the form

void TFrmUDRepor::RegistrarClases() {
    // The initializer of a static local runs once, so each constructor can call this without
    // registering anything twice.
    static const bool done = [] {
        RegisterAppServerClasses();
        TKsListCodigo::Register();
        RegisterFormClass(QStringLiteral("TFrmUDRepor"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmUDRepor, FormShow);
        KG_REGISTER_HANDLER(TFrmUDRepor, BtnGenerarClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, BtnPreviewClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, BtnDisenoClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, BtnGuardarClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, SpdBttnAsociaUnoClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, SpdBttnAsociaTodoClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, SpdBttnDisponerUnoClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, SpdBttnDisponerTodoClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, KLCDispDblClick);
        KG_REGISTER_HANDLER(TFrmUDRepor, KLCSeleDblClick);
        return true;
    }();
    (void)done;
}

// Registration comes before InitForm, so the class and its handlers are known when the form is
// built. The component pointers are looked up afterwards, and both the SQL assignment and
// HabilitarResultado rely on them.
TFrmUDRepor::TFrmUDRepor(TComponent* owner) : TForm(owner), FReporte(std::make_unique<ReportDefinition>()) {
    RegistrarClases();
    InitForm();
    KLCDisp = HallarComponente<TKsListCodigo>(this, "KLCDisp");
    KLCSele = HallarComponente<TKsListCodigo>(this, "KLCSele");
    EdtNomRepo = HallarComponente<TEdit>(this, "EdtNomRepo");
    BtnGenerar = HallarComponente<TButton>(this, "BtnGenerar");
    BtnPreview = HallarComponente<TButton>(this, "BtnPreview");
    BtnDiseno = HallarComponente<TButton>(this, "BtnDiseno");
    BtnGuardar = HallarComponente<TButton>(this, "BtnGuardar");
    BtnSalir = HallarComponente<TButton>(this, "BtnSalir");
    CdsDRepo = HallarComponente<SClientDataSet>(this, "CdsDRepo");
    CdsGnEmpre = HallarComponente<TClientDataSet>(this, "CdsGnEmpre");
    CdsTemporal = HallarComponente<TClientDataSet>(this, "CdsTemporal");
    CdsDRepo->SetSQL(SqlReportesDinamicos());
    FReporte->name = QStringLiteral("frxRptDinamico");
    HabilitarResultado(false);
}

// The cursors let go of their datasets before the form is torn down: one points at the caller's
// dataset, the other at CdsGnEmpre, a component of this form.
TFrmUDRepor::~TFrmUDRepor() {
    FCurDatos.SetDataSet(nullptr);
    FCurEmpresa.SetDataSet(nullptr);
    DoDestroy();
}

void TFrmUDRepor::HabilitarResultado(bool v) {
    BtnPreview->SetEnabled(v);
    BtnDiseno->SetEnabled(v);
    BtnGuardar->SetEnabled(v);
}

// Must run before CargarCampos, FormShow or any report action, since it supplies the connection,
// program name and auditor flag they read. The dataset pQr is only pointed at, so it has to
// outlive its use here.
void TFrmUDRepor::IniciarReporteDinamico(TCustomRemoteServer* pDCServidor, std::int16_t pSmCodiEmpr, TDataSet* pQr,
                                         bool pBoUsuaAudi, const QString& pStTituloForma, const QString& pNombreForma,
                                         const QString& pStCodiUsua, const QString& pStNombProg) {
    // The cast gives the three pointers one common type, which the braced list needs. Each dataset
    // is closed before its server is replaced.
    for (TClientDataSet* c : {static_cast<TClientDataSet*>(CdsDRepo), CdsGnEmpre, CdsTemporal}) {
        c->Close();
        c->SetRemoteServer(pDCServidor);
    }
    gSmCodiEmpr = pSmCodiEmpr;
    gBoUsuaAudi = pBoUsuaAudi;
    gStTituloForma = pStTituloForma;
    gStForma = pNombreForma;
    gStCodiUsua = pStCodiUsua;
    gStNombProg = pStNombProg;
    FCurDatos.SetDataSet(pQr);
    gBoGeneroReporte = false;
    gBoCreoReporte = false;
    AbrirEmpresa();
    FCurEmpresa.SetDataSet(CdsGnEmpre);
    SetCaption(QStringLiteral("Vextor - ") + pStTituloForma);
}

void TFrmUDRepor::AbrirEmpresa() { AbrirEmpresaReporte(CdsGnEmpre, gSmCodiEmpr); }

// Closing and reopening makes the query run again with the current program name. The key is
// gStNombProg, not gStForma.
void TFrmUDRepor::AbrirReportes() {
    CdsDRepo->Close();
    parametro(CdsDRepo, QStringLiteral("FORDREP"), Variant(gStNombProg), ftString);
    CdsDRepo->Open();
}

// Call it after a load or a design session and before prepareReport. A dataset already in the
// definition is kept and only missing ones are added, but the cursors are set every time because
// they belong to this form. With no main dataset QryDatos gets a null cursor.
void TFrmUDRepor::EnlazarDatos() {
    if (!FReporte->dataset(QStringLiteral("QryGnEmpre")))
        FReporte->addDataset(QStringLiteral("frxDBDGnEmpre"), QStringLiteral("QryGnEmpre"));
    if (!FReporte->dataset(QStringLiteral("QryDatos")))
        FReporte->addDataset(QStringLiteral("frxDBDDatos"), QStringLiteral("QryDatos"));
    FReporte->dataset(QStringLiteral("QryGnEmpre"))->cursor = &FCurEmpresa;
    FReporte->dataset(QStringLiteral("QryDatos"))->cursor = FCurDatos.DataSet() ? &FCurDatos : nullptr;
    PrepararReporteDinamico(*FReporte, {gStCodiUsua, gStNombProg, gStTituloForma});
}

// Titles and codes sit in two parallel lists, so index i in one must always describe index i in
// the other. Both sides are emptied first, which drops any earlier selection.
void TFrmUDRepor::CargarCampos(TDataSet* pDataset) {
    KLCDisp->Items().Clear();
    KLCDisp->Codigos().Clear();
    KLCSele->Items().Clear();
    KLCSele->Codigos().Clear();
    for (const auto& [etiqueta, nombre] : CamposListables(pDataset, gBoUsuaAudi)) {
        KLCDisp->Items().Add(etiqueta);
        KLCDisp->Codigos().Add(nombre);
    }
}

void TFrmUDRepor::FormShow(TObject*) {
    AbrirReportes();
    // Starts at the row count plus one and climbs past numbers already taken. With rows 1, 2 and 4
    // it tries 4, finds it used and proposes 5.
    int n = CdsDRepo->RecordCount() + 1;
    while (CdsDRepo->Locate(QStringLiteral("RMT_DREP"), Variant(n))) ++n;
    EdtNomRepo->SetText(QStringLiteral("Reporte Dinámico ") + QString::number(n));
}

// Moves entries between the lists, appending them to the end of the target in their original
// order.
void TFrmUDRepor::Mover(TKsListCodigo* origen, TKsListCodigo* destino, bool todos) {
    // The selection is read first: the list box drops it when its items change.
    std::vector<bool> marcados;
    for (int k = 0; k < origen->Items().Count(); ++k) marcados.push_back(todos || origen->Selected(k));
    const bool regreso = origen == KLCSele;
    int i = 0;
    // Deleting shifts the rest down, so the index advances only past unmarked rows, and marcados
    // shrinks in step with both lists. For marks no, yes, yes it skips row 0, then removes row 1
    // twice.
    while (i < origen->Items().Count()) {
        if (!marcados[std::size_t(i)]) {
            ++i;
            continue;
        }
        const QString codigo = origen->Codigos().Strings(i);
        // Computed personnel fields and "&" entries are not given back.
        const bool descartar =
            regreso && (codigo == QLatin1String("DtfNmbEmpleado") || codigo == QLatin1String("DtfApeEmpleado") ||
                        codigo.startsWith(QLatin1Char('&')));
        // A discarded entry still leaves the source list, so it is in neither list until the
        // fields are loaded again.
        if (!descartar) {
            destino->Items().Add(origen->Items().Strings(i));
            destino->Codigos().Add(codigo);
        }
        origen->Items().Delete(i);
        origen->Codigos().Delete(i);
        marcados.erase(marcados.begin() + i);
    }
}

void TFrmUDRepor::SpdBttnAsociaUnoClick(TObject*) { Mover(KLCDisp, KLCSele, false); }
void TFrmUDRepor::SpdBttnAsociaTodoClick(TObject*) { Mover(KLCDisp, KLCSele, true); }
void TFrmUDRepor::SpdBttnDisponerUnoClick(TObject*) { Mover(KLCSele, KLCDisp, false); }
void TFrmUDRepor::SpdBttnDisponerTodoClick(TObject*) { Mover(KLCSele, KLCDisp, true); }
void TFrmUDRepor::KLCDispDblClick(TObject* Sender) { SpdBttnAsociaUnoClick(Sender); }
void TFrmUDRepor::KLCSeleDblClick(TObject* Sender) { SpdBttnDisponerUnoClick(Sender); }

void TFrmUDRepor::BtnGenerarClick(TObject*) {
    Screen()->SetCursor(crHourGlass);
    // The guard restores the cursor even when one of the exceptions below leaves the method.
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    const int n = KLCSele->Items().Count();
    if (n == 0) throw Exception(QStringLiteral("No Ha Seleccionado ningún Campo."));
    if (n > kMaxCamposDiseno)
        throw Exception(QStringLiteral(
            "Para un correcto diseño automático del reporte, solo se permite seleccionar un máximo de 13 campos. "
            "Durante el diseño del mismo podrá modificar la presentación y cantidad de campos."));
    // Starting from the base design each time replaces the columns of an earlier run, along with
    // changes made in the designer.
    loadReport(*FReporte, DisenoBaseDinamico());
    FReporte->name = QStringLiteral("frxRptDinamico");
    EnlazarDatos();
    std::vector<std::pair<QString, QString>> campos;
    for (int i = 0; i < n; ++i) campos.emplace_back(KLCSele->Items().Strings(i), KLCSele->Codigos().Strings(i));
    DisenoAutomatico(*FReporte, campos);
    FPreparado = prepareReport(*FReporte);
    // Set only after preparation succeeded, so a failure above does not enable preview, design or
    // save through this call.
    gBoGeneroReporte = true;
    HabilitarResultado(true);
}

void TFrmUDRepor::BtnPreviewClick(TObject*) { showPreview(FPreparado, Widget()); }

// Writes through a reference to shared designer settings, so the values remain in force after the
// designer closes.
void AjustarDisenadorDinamico() {
    DesignerSettings& d = designerSettings();
    d.paperSize = ReportPage::A4;
    d.landscape = false;
    d.margin = 10;
    d.scriptLanguage = QStringLiteral("PascalScript");
    d.templateExtension = QStringLiteral("fr3");
    d.restrictions = false;
}

void TFrmUDRepor::BtnDisenoClick(TObject*) {
    AjustarDisenadorDinamico();
    designReport(*FReporte, Widget());
    // Binding again and preparing again after the designer returns makes the preview button show
    // the definition as it now stands.
    EnlazarDatos();
    FPreparado = prepareReport(*FReporte);
}

void TFrmUDRepor::BtnGuardarClick(TObject*) {
    // Runs on every way out: refusal, success or error. The selection is emptied and the result
    // buttons go off, so saving again requires a new selection and a new generation.
    auto limpiar = ScopeExit([this] {
        KLCSele->Items().Clear();
        KLCSele->Codigos().Clear();
        HabilitarResultado(false);
    });
    if (MessageDlgCaption(gStTituloForma, QStringLiteral("Desea Guardar Este Diseño de Reporte?"), mtConfirmation,
                          mbYesNo) != mrYes)
        return;
    try {
        Guardar();
    } catch (const Exception& e) {
        gBoCreoReporte = false;
        throw Exception(QStringLiteral("Error al guardar el Reporte Dinámico: ") + e.Message);
    }
}

// Everything that can fail early, such as the number, the serialized layout, the connection and
// the server time, is obtained before Append, so such a failure leaves no half-filled row.
void TFrmUDRepor::Guardar() {
    CdsTemporal->Close();
    CdsTemporal->SetCommandText(kSqlMaximo);
    parametro(CdsTemporal, QStringLiteral("FORDREP"), Variant(gStNombProg), ftString);
    CdsTemporal->Open();
    int numero = 1;
    // MAX over no rows gives one row holding NULL, so the null test matters as well as the empty
    // one. A program without reports gets 1; one whose highest number is 4 gets 5.
    if (!CdsTemporal->IsEmpty() && !CdsTemporal->FieldByName(QStringLiteral("MAXIMO"))->IsNull())
        numero = CdsTemporal->FieldByName(QStringLiteral("MAXIMO"))->AsInteger() + 1;
    CdsTemporal->Close();
    const QByteArray definicion = saveReport(*FReporte);
    auto* servidor = dynamic_cast<TDCOMConnection*>(CdsDRepo->RemoteServer());
    if (!servidor) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    // The timestamp comes from the application server rather than the local clock, so rows saved
    // from different machines share one time source.
    const TDateTime hora = servidor->AppServerClient()->BuscarFechaServidor();
    AbrirReportes();
    CdsDRepo->Append();
    CdsDRepo->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodiUsua);
    CdsDRepo->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(hora);
    CdsDRepo->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    CdsDRepo->FieldByName(QStringLiteral("FOR_DREP"))->SetAsString(gStNombProg);
    CdsDRepo->FieldByName(QStringLiteral("RMT_DREP"))->SetAsInteger(numero);
    CdsDRepo->FieldByName(QStringLiteral("NOM_DREP"))->SetAsString(EdtNomRepo->Text());
    CdsDRepo->FieldByName(QStringLiteral("RUT_DREP"))->SetAsString(kRutDinamica);
    CdsDRepo->FieldByName(QStringLiteral("REP_PLAN"))->SetAsBytes(definicion);
    CdsDRepo->Post();
    // Reached only when Post did not raise, so the flag stands for a completed save.
    gBoCreoReporte = true;
}

// Reopens a stored layout by its number and previews it with the current data. An unknown number
// or an empty layout returns quietly, leaving the loaded report and prepared pages as they were.
// It needs the connection and program name from IniciarReporteDinamico, but no selected fields.
void TFrmUDRepor::AbrirReporteDinamico(int pInRmt) {
    AbrirReportes();
    if (!CdsDRepo->Locate(QStringLiteral("RMT_DREP"), Variant(pInRmt))) return;
    const QByteArray definicion = CdsDRepo->FieldByName(QStringLiteral("REP_PLAN"))->AsBytes();
    if (definicion.isEmpty()) return;
    loadReport(*FReporte, definicion);
    EnlazarDatos();
    FPreparado = prepareReport(*FReporte);
    showPreview(FPreparado, Widget());
}
