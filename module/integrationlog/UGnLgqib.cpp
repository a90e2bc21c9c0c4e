#include "module/integrationlog/UGnLgqib.h"

#include "module/host/CGnLgqib.h"
#include "module/integrationlog/UVisorArchivo.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QFileInfo>
#include <functional>

TFrmGnLgqib* FrmGnLgqib = nullptr;

namespace {

const QString kTituloModulo = QStringLiteral("Integración Documental Tervane/Quibo");

// Frees the action's client objects and puts the cursor back, also on errors.
struct TFinAccion {
    std::function<void()> fin;
    ~TFinAccion() { fin(); }
};

bool esNuloOVacio(const TField* f) { return !f || f->IsNull() || f->AsString().trimmed().isEmpty(); }

// The values of the current log row, read before anything moves or closes it.
struct TFilaLog {
    int CodEmpr = 0;
    QString AdjGuid;
    int RmtLoge = 0;
    QString NomFile;
    QString CodUsua;
    double CodEmpl = 0;
    QString NomEmpl;
    QString ApeEmpl;
    int CodSedc = 0, CodSudc = 0, CodDepa = 0, CodDocu = 0;

    explicit TFilaLog(TDataSet* ds) {
        auto text = [ds](const char* n) { return ds->FieldByName(QLatin1String(n))->AsString(); };
        auto entero = [ds](const char* n) { return ds->FieldByName(QLatin1String(n))->AsInteger(); };
        CodEmpr = entero("COD_EMPR");
        AdjGuid = text("ADJ_GUID").trimmed();
        RmtLoge = entero("RMT_LOGE");
        NomFile = text("NOM_FILE").trimmed();
        CodUsua = text("COD_USUA").trimmed();
        CodEmpl = ds->FieldByName(QStringLiteral("COD_EMPL"))->AsFloat();
        NomEmpl = text("NOM_EMPL").trimmed();
        ApeEmpl = text("APE_EMPL").trimmed();
        CodSedc = entero("COD_SEDC");
        CodSudc = entero("COD_SUDC");
        CodDepa = entero("COD_DEPA");
        CodDocu = entero("COD_DOCU");
    }
};

// Row of the scratch dataset with the highest RMT_LOGE (the newest attempt).
void irAlUltimoIntento(TDataSet* ds) {
    int mejor = -1;
    TBookmark marca;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const int r = ds->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
        if (r > mejor) {
            mejor = r;
            marca = ds->GetBookmark();
        }
    }
    if (mejor >= 0) ds->GotoBookmark(marca);
}

} // namespace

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

TFrmGnLgqib::TFrmGnLgqib(TComponent* owner, TDtmGnLgqib* pDtm)
    : TfrmFormaMaestro(owner, false), FDtm(pDtm ? pDtm : DtmGnLgqib) {
    if (!FDtm) throw Exception(QStringLiteral("La forma TFrmGnLgqib necesita el módulo de datos TDtmGnLgqib"));
    RegistrarClases();
    InitForm();
    bindOwnComponents();
    FrmGnLgqib = this;
}

TFrmGnLgqib::~TFrmGnLgqib() {
    if (FrmGnLgqib == this) FrmGnLgqib = nullptr;
    // The buttons go before the data source does.
    if (dtsFrm) dtsFrm->OnStateChange = nullptr;
    // The data module may be gone already when the application frees both.
    if (FDtm && FDtm == DtmGnLgqib && FDtm->Conexion() == DCOMCnction) {
        FDtm->AsignarConexion(nullptr);
        FDtm->AsignarEmpresaReporte(nullptr);
    }
}

void TFrmGnLgqib::bindOwnComponents() {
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
    // The report toolbar button, where the master form has one.
    if (auto* spb = dynamic_cast<TControl*>(FindComponent(QStringLiteral("spbPreview"))))
        spb->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    SpdBttnPreview->SetEnabled(false);
    SpdBttnReinyectar->SetEnabled(false);
}

TDataSet* TFrmGnLgqib::logDataSet() const { return FDtm->SClntDtStGnLgqib; }

// ---------------------------------------------------------------- start and company

void TFrmGnLgqib::FormCreate(TObject* Sender) {
    dtsFrm->SetDataSet(FDtm->SClntDtStGnLgqib);
    if (DBQbe1) DBQbe1->SetDataset(FDtm->SClntDtStGnLgqib);
    gStNomProg = QStringLiteral("KGnLgqib");
    Application()->SetTitle(kTituloModulo);
    TfrmFormaMaestro::FormCreate(Sender);
    FDtm->SetUsuario(gStCodUsua);
    FDtm->SetEmpresa(gSmCodEmpr());
}

void TFrmGnLgqib::cmbEmpresaChange(TObject* Sender) {
    // The addresses are read in PAsignarEmpresaComponentes, which the master
    // form's company change runs on every change, the first one included.
    TfrmFormaMaestro::cmbEmpresaChange(Sender);
    FDtm->SetEmpresa(gSmCodEmpr());
}

void TFrmGnLgqib::PAsignarEmpresaComponentes(int pSmEmpresa) {
    TfrmFormaMaestro::PAsignarEmpresaComponentes(pSmEmpresa);
    LoadAttachmentServiceAddress();
    LoadIntegrationServiceAddress();
}

void TFrmGnLgqib::LoadAttachmentServiceAddress() {
    FURLService.clear();
    SClientDataSet* w = FDtm->SClntDtStGnWebse;
    if (w->Active()) w->Close();
    w->SetSQL(QStringList{QStringLiteral("Select * from Gn_WEBSE                                     "),
                          QStringLiteral("where  COD_EMPR = :P_COD_EMPR                              "),
                          QStringLiteral("and    TIP_SERV = :P_TIP_SERV                              ")});
    w->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(gSmCodEmpr());
    w->Params().ParamByName(QStringLiteral("P_TIP_SERV"))->SetAsString(QStringLiteral("M"));
    w->Open();
    if (!w->IsEmpty()) FURLService = w->FieldByName(QStringLiteral("WES_URLU"))->AsString().trimmed();
}

void TFrmGnLgqib::LoadIntegrationServiceAddress() {
    SClientDataSet* w = FDtm->SClntDtStGnWebse;
    if (w->Active()) w->Close();
    w->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(gSmCodEmpr());
    w->Params().ParamByName(QStringLiteral("P_TIP_SERV"))->SetAsString(QStringLiteral("G"));
    w->Open();
    if (w->IsEmpty()) return;
    FURLHTTPRIO = w->FieldByName(QStringLiteral("WES_URLU"))->AsString().trimmed();
    FBoProxy = w->FieldByName(QStringLiteral("MAN_PROX"))->AsString().trimmed() == QLatin1String("S");
}

// ---------------------------------------------------------------- buttons

void TFrmGnLgqib::dtsFrmDataChange(TObject* Sender, TField* Field) {
    TfrmFormaMaestro::dtsFrmDataChange(Sender, Field);
    if (Field) return;
    EnablePreviewButton();
    EnableReinyectionButton();
}

// Opening and closing the log reach the form here: a closed log leaves both
// buttons disabled and the counter at zero.
void TFrmGnLgqib::dtsFrmStateChange(TObject*) {
    if (Destroying() || !SpdBttnPreview || !SpdBttnReinyectar) return;
    EnablePreviewButton();
    EnableReinyectionButton();
    TDataSet* ds = logDataSet();
    if (Panel4) Panel4->SetCaption(TextoRegistros(ds));
}

double TFrmGnLgqib::NumeroIdentificadorQuibo(const TField* pField) {
    if (!pField || pField->IsNull()) return 0;
    bool ok = false;
    const double n = pField->AsString().trimmed().toDouble(&ok);
    return ok ? n : 0;
}

void TFrmGnLgqib::EnablePreviewButton() {
    SpdBttnPreview->SetEnabled(false);
    TDataSet* ds = logDataSet();
    if (!ds->Active() || ds->IsEmpty()) return;
    const TField* idf = ds->FindField(QStringLiteral("IDF_QUIB"));
    if (idf && !idf->IsNull() && NumeroIdentificadorQuibo(idf) != 0) SpdBttnPreview->SetEnabled(true);
}

void TFrmGnLgqib::EnableReinyectionButton() {
    SpdBttnReinyectar->SetEnabled(false);
    TDataSet* ds = logDataSet();
    if (!ds->Active() || ds->IsEmpty()) return;
    const TField* reto = ds->FindField(QStringLiteral("COD_RETO"));
    if (!reto || reto->IsNull()) return;
    const bool sinReinyectar = esNuloOVacio(ds->FindField(QStringLiteral("IND_REIN")));
    if (reto->AsInteger() == -1) {
        SpdBttnReinyectar->SetEnabled(sinReinyectar);
    } else if (reto->AsInteger() == 0) {
        const TField* resp = ds->FindField(QStringLiteral("COD_RESP"));
        const int codigo = resp && !resp->IsNull() ? resp->AsInteger() : 0;
        if (codigo != 0 && codigo != 200) SpdBttnReinyectar->SetEnabled(sinReinyectar);
    }
}

// ---------------------------------------------------------------- services

void TFrmGnLgqib::CheckAttachmentServiceOnline() {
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

bool TFrmGnLgqib::FindAttachmentInfo(const QString& pGuid) {
    SClientDataSet* info = FDtm->SClntDtStGnAdjunInfo;
    if (info->Active()) info->Close();
    info->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(pGuid);
    info->Open();
    return !info->IsEmpty();
}

QString TFrmGnLgqib::NombreArchivoSeguro(const QString& pNombre) { return visor::NombreArchivoSeguro(pNombre); }

void TFrmGnLgqib::SpdBttnPreviewClick(TObject*) {
    TDataSet* ds = logDataSet();
    if (!ds->Active() || ds->IsEmpty()) return;
    const TField* idf = ds->FieldByName(QStringLiteral("IDF_QUIB"));
    const double documento = NumeroIdentificadorQuibo(idf);
    if (idf->IsNull() || documento == 0) return;

    CheckAttachmentServiceOnline();
    if (!FServiceOnline) return;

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
    FMTOMDBStoreNativeObject->ByteArrayToFile(bytes, ruta);
    // Kinds the viewer knows are shown from the bytes fetched; the rest go to
    // the desktop's program.
    if (FboVisorMuestra(bytes, key.FileName)) {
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

void TFrmGnLgqib::SpdBttnReinyectarClick(TObject*) {
    TDataSet* log = logDataSet();
    if (!log->Active() || log->IsEmpty()) return;
    const TFilaLog fila(log);

    SClientDataSet* adj = FDtm->SClntDtStReinyeccion;
    if (adj->Active()) adj->Close();
    adj->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(fila.CodEmpr);
    adj->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(fila.AdjGuid);
    adj->Open();
    if (adj->IsEmpty()) return;

    TFinAccion fin{[this] {
        FHTTPrioCustomObject.reset();
        FMTOMDBStoreNativeObject.reset();
        Screen()->SetCursor(crDefault);
    }};
    FMTOMDBStoreNativeObject = std::make_unique<Mtomclientlibrary::TMTOMDBStoreNativeObject>();
    FMTOMDBStoreNativeObject->URL = FURLService;
    FMTOMDBStoreNativeObject->INFO.EMPRESA = adj->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
    FMTOMDBStoreNativeObject->INFO.CURRENT = adj->FieldByName(QStringLiteral("ADJ_CONT"))->AsInteger();
    FMTOMDBStoreNativeObject->INFO.KEY = adj->FieldByName(QStringLiteral("RAD_CONT"))->AsInteger();
    const QByteArray bytes = FMTOMDBStoreNativeObject->GetFileFromNativeStorage();
    // Without the file nothing goes to the integration service and no row changes.
    if (bytes.isEmpty()) {
        const QString motivo = FMTOMDBStoreNativeObject->ErrorArchivo.isEmpty()
                                   ? QStringLiteral("el almacén no devolvió el archivo %1").arg(fila.NomFile)
                                   : FMTOMDBStoreNativeObject->ErrorArchivo;
        MessageDlg(QStringLiteral("No se pudo obtener el anexo del almacén de adjuntos: ") + motivo, mtError, mbOKOnly);
        return;
    }

    FHTTPrioCustomObject = std::make_unique<Httpriocontrollerlibrary::THTTPrioQuiboClientObject>();
    FHTTPrioCustomObject->URL = FURLHTTPRIO;
    FHTTPrioCustomObject->UsaProxy = FBoProxy;
    auto& key = FHTTPrioCustomObject->KEY;
    key.Flujo = 0;
    key.Empresa = fila.CodEmpr;
    key.GUID = fila.AdjGuid;
    key.FileName = fila.NomFile;
    key.Usuario = fila.CodUsua;
    key.Identificacion = fila.CodEmpl;
    key.Nombre = fila.NomEmpl;
    key.Apellido = fila.ApeEmpl;
    key.Serie = fila.CodSedc;
    key.SubSerie = fila.CodSudc;
    key.Departamento = fila.CodDepa;
    key.Tipo = fila.CodDocu;

    FHTTPrioCustomObject->LoadInIntegrationServer(bytes);

    SClientDataSet* tmp = FDtm->SClntDtSTemporal;
    if (FHTTPrioCustomObject->SALIDA.CODIGO_SALIDA == 0) {
        if (!FDtm->GetSecuencialConsumo(fila.AdjGuid)) return;
        irAlUltimoIntento(tmp);
        const int nuevo = tmp->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
        FDtm->UpdateStatusGuidOnDetailTable(fila.AdjGuid);
        FDtm->UpdateIndicadorWIthResponse(fila.AdjGuid);
        FDtm->UpdateIndicadorDetailFailed(fila.AdjGuid);
        FDtm->UpdateSecuencialReinyeccion(fila.AdjGuid, fila.RmtLoge, nuevo);
        MessageDlg(QStringLiteral("Mensaje Reinyectado satisfactoriamente..Secuencial:") + QString::number(nuevo),
                   mtInformation, mbOKOnly);
        log->Close();
    } else {
        if (!FDtm->GetSecuencialReinyectado(fila.AdjGuid)) return;
        irAlUltimoIntento(tmp);
        const QString mensaje = tmp->FieldByName(QStringLiteral("MEN_RESP"))->AsString();
        FDtm->UpdateStatusGuidOnDetailTable(fila.AdjGuid);
        FDtm->UpdateIndicadorWIthResponse(fila.AdjGuid);
        FDtm->UpdateIndicadorDetailFailed(fila.AdjGuid);
        MessageDlg(QStringLiteral("Anexo ya transferido a Quibo:") + mensaje, mtInformation, mbOKOnly);
        log->Close();
    }
}

// ---------------------------------------------------------------- report

void TFrmGnLgqib::spbPreviewClick(TObject* Sender) {
    // "Imprimir Reporte" / "Imprimir ..." print straight away; the rest preview.
    bool imprimir = false;
    if (auto* item = dynamic_cast<TMenuItem*>(Sender))
        imprimir = StripHotkey(item->Caption()).startsWith(QLatin1String("Imprimir"));
    else if (auto* control = dynamic_cast<TControl*>(Sender))
        imprimir = control->Hint() == QLatin1String("Imprimir Reporte");
    FDtm->SetUsuario(gStCodUsua);
    FDtm->SetEmpresa(gSmCodEmpr());
    auto reporte = FDtm->CrearReporte();
    if (imprimir) {
        QString error;
        if (!report::printReportDirect(*reporte, Widget(), &error) && !error.isEmpty()) throw Exception(error);
    } else {
        report::previewReport(*reporte, Widget());
    }
}

// ---------------------------------------------------------------- module creation

void RegistrarModuloGnLgqib() {
    RegistrarCreacionModulo([](TComponent* owner) -> TVtxObjetosModulo {
        TVtxObjetosModulo objetos;
        auto* dtm = new TDtmGnLgqib(owner);
        objetos.DataModule = dtm;
        try {
            objetos.Form = new TFrmGnLgqib(owner, dtm);
        } catch (...) {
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
