/*
 * Carries a master form from creation to closing. RegistrarClases makes class and handler names
 * known before InitForm reads the definition, GnNormaFormCreate binds the components, and
 * FormCreate runs PSecuenciaMostrar, which connects, logs in, applies the permissions, fills the
 * company selector and opens the master dataset. Afterwards the hooks on that dataset check the
 * permission flags before an edit, insert or delete. The current company travels in the
 * application's tag, from which queries, server and components take it. The application handlers
 * and dataset hooks hold a pointer to the form, so the destructor has to take them back.
 */
#include "module/framework/masterform/Ugnnorma.h"
#include "module/framework/masterform/ExportacionesMaestro.h"

#include "module/dialogs/UDlgVanflags.h"
#include "module/dialogs/UGnUpdate.h"
#include "module/framework/components/KsFecha.h"
#include "module/framework/masterform/BandaSuperior.h"
#include "module/framework/masterform/ColoresGrilla.h"
#include "module/framework/masterform/MenusMaestro.h"
#include "module/framework/masterform/OperacionesGrupo.h"
#include "module/host/CGnLgqib.h"
#include "platform/os/SysInfo.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dispatch.h"
#include "platform/ui/FormReader.h"

#include <QGuiApplication>
#include <QToolButton>

namespace {

// PGnMostrarError of "VtxError.dll".
using TPGnMostrarError = void (*)(std::uintptr_t pHwPadre, const char16_t* pStTitulo, char16_t pChTipo, int pInAyuda,
                                  const char16_t* pStClase, const char16_t* pStMensaje);

// Idle text of the panel PD, put back when the mouse leaves a control or the application hint is
// empty.
const QString kBrand = QStringLiteral("Vextor - Tervane ERP");
// The column is compared trimmed and in upper case, so P_COD_PROG has to be bound in the same
// shape, as PCargarVariablesPrograma does; a lower-case program name could otherwise match no row.
const QString kSqlVariables =
    QStringLiteral(" SELECT COD_VARI FROM GN_DVAN \r\n WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG ");
// The type is used only when the parameter has to be created; one that already exists just gets
// the new value. Callers set parameters after the command text and before Open.
void setParam(TCustomClientDataSet* cds, const QString& name, const Variant& value, TFieldType type) {
    TParam* p = cds->Params().FindParam(name);
    if (!p) p = cds->Params().CreateParam(type, name, ptInput);
    p->SetValue(value);
}

// Null means either that no component has this name or that it is of another class. bindComponents
// counts on this to treat both cases alike.
template <class T>
T* findAs(TComponent* root, const char* name) {
    return dynamic_cast<T*>(root->FindComponent(QLatin1String(name)));
}

} // namespace

// ---------------------------------------------------------------- creation

void TfrmFormaMaestro::RegistrarClases() {
    // The static makes the lambda run once per process, at the first call, however many forms are
    // created. The constructor calls this before InitForm because a definition can only be read
    // when the class names in it are known.
    static const bool done = [] {
        RegisterAppServerClasses();
        TKDatasetLog::RegistrarClase();
        TFrmGnUpdate::RegistrarClases();
        // The framework controls the definition names.
        TKNavegador::Register();
        TVextorDBgrid::Register();
        TKsCmbCodigo::Register();
        TKsFecha::Register();
        TKSDBQbe::Register();

        // Data sources and plain client datasets as the definitions write them.
        if (!IsComponentClassRegistered(QStringLiteral("TDataSource")))
            RegisterComponentClass<TDataSource>(QStringLiteral("TComponent"));
        RegisterRefProperty<TDataSource, TDataSet>(QStringLiteral("DataSet"), &TDataSource::SetDataSet);
        RegisterBoolProperty<TDataSource>(QStringLiteral("AutoEdit"), &TDataSource::SetAutoEdit);
        RegisterEventProperty<TDataSource>(QStringLiteral("OnDataChange"), &TDataSource::OnDataChange);
        if (!IsComponentClassRegistered(QStringLiteral("TClientDataSet")))
            RegisterComponentClass<TClientDataSet>(QStringLiteral("TDataSet"));
        RegisterStringProperty<TCustomClientDataSet>(QStringLiteral("ProviderName"),
                                                     &TCustomClientDataSet::SetProviderName);
        RegisterStringProperty<TCustomClientDataSet>(QStringLiteral("CommandText"),
                                                     &TCustomClientDataSet::SetCommandText);
        RegisterRefProperty<TCustomClientDataSet, TCustomRemoteServer>(QStringLiteral("RemoteServer"),
                                                                       &TCustomClientDataSet::SetRemoteServer);

        RegisterFormClass(QStringLiteral("TfrmFormaMaestro"), QStringLiteral("TFrmCliAncestro"));
        using F = TfrmFormaMaestro;
        // Handlers that are bound in code, such as MnuIGnVanflClick through PCrearMenuParametros
        // or AppException through the application, have no entry in this list.
        KG_REGISTER_HANDLER(F, GnNormaFormCreate);
        KG_REGISTER_HANDLER(F, FormCreate);
        KG_REGISTER_HANDLER(F, FormClose);
        KG_REGISTER_HANDLER(F, FormDestroy);
        KG_REGISTER_HANDLER(F, FormKeyPress);
        KG_REGISTER_HANDLER(F, cmbEmpresaChange);
        KG_REGISTER_HANDLER(F, dtsFrmDataChange);
        KG_REGISTER_HANDLER(F, DBGFrmKeyDown);
        KG_REGISTER_HANDLER(F, DBGFrmKeyPress);
        KG_REGISTER_HANDLER(F, DBGFrmDblClick);
        KG_REGISTER_HANDLER(F, SpeedButton1Click);
        KG_REGISTER_HANDLER(F, SpeedButton2Click);
        KG_REGISTER_HANDLER(F, SpeedButton4Click);
        KG_REGISTER_HANDLER(F, Tabla1Click);
        KG_REGISTER_HANDLER(F, ObjectMouseEnter);
        KG_REGISTER_HANDLER(F, ObjectMouseLeave);
        KG_REGISTER_HANDLER(F, ApplicationEventsModalBegin);
        KG_REGISTER_HANDLER(F, ApplicationEventsModalEnd);
        KG_REGISTER_HANDLER(F, ColorFoco1Click);
        KG_REGISTER_HANDLER(F, DesactivarColores1Click);
        KG_REGISTER_HANDLER(F, ColoresDefault1Click);
        KG_REGISTER_HANDLER(F, ColorFilaA1Click);
        KG_REGISTER_HANDLER(F, ColorFilaB1Click);
        KG_REGISTER_HANDLER(F, LogRegistro1Click);
        KG_REGISTER_HANDLER(F, LogGeneral1Click);
        KG_REGISTER_HANDLER(F, LogRegistro2Click);
        KG_REGISTER_HANDLER(F, LogGeneral2Click);
        KG_REGISTER_HANDLER(F, TBtnFiltroClick);
        KG_REGISTER_HANDLER(F, PpFiltroPopup);
        KG_REGISTER_HANDLER(F, SpFiltroFechaClick);
        KG_REGISTER_HANDLER(F, Ayuda1Click);
        KG_REGISTER_HANDLER(F, ImgVextorClick);
        KG_REGISTER_HANDLER(F, AcercadeVextor1Click);
        KG_REGISTER_HANDLER(F, zzz1Click);
        KG_REGISTER_HANDLER(F, SpdBttnGraphClick);
        KG_REGISTER_HANDLER(F, ClickGraficaDinamica);
        KG_REGISTER_HANDLER(F, EditarGraficaDinamicaClick);
        KG_REGISTER_HANDLER(F, Eliminar2Click);
        KG_REGISTER_HANDLER(F, GenerarReportes1Click);
        RegistrarManejadoresMenus();
        KG_REGISTER_HANDLER(F, Correo2Click);

        return true;
    }();
    (void)done;
}

// While this constructor runs, overrides of a derived class are not yet in force, so InitForm
// called here would not reach them. Passing initForm as false leaves that call to the derived
// constructor.
TfrmFormaMaestro::TfrmFormaMaestro(TComponent* owner, bool initForm) : TFrmCliAncestro(owner) {
    RegistrarClases();
    if (initForm) InitForm();
}

TfrmFormaMaestro::~TfrmFormaMaestro() {
    DoDestroy();
    // Neither the application's handlers nor the hooks of a master dataset that
    // belongs to someone else may outlive the form.
    if (FBoLoginHecho) {
        Application()->OnException = nullptr;
        Application()->OnHint = nullptr;
        TDataSet* master = DataSetMaestro();
        // A master owned by this form goes down with it and needs no restoring. Only one owned
        // elsewhere and still alive gets back the handlers that PSecuenciaMostrar saved.
        if (master && master->Owner() != this && !master->Destroying()) {
            if (KDtstLgFrm && KDtstLgFrm->DataSet() == master) KDtstLgFrm->SetDataSet(nullptr);
            master->AfterOpen = FAfterOpenAnt;
            if (auto* cds = dynamic_cast<TCustomClientDataSet*>(master)) cds->AfterGetRecords = FAfterGetRecordsAnt;
            master->BeforeDelete = FBeforeDeleteAnt;
            master->BeforeEdit = FBeforeEditAnt;
            master->BeforeInsert = FBeforeInsertAnt;
        }
    }
    if (gHVtxError) FreeLibrary(gHVtxError);
    if (gHVtxrGrafica) FreeLibrary(gHVtxrGrafica);
    if (gHVtxManRepo) FreeLibrary(gHVtxManRepo);
    // FormDestroy frees the same list and sets the pointer to null, so this delete does nothing
    // when that has already run.
    delete FListComponents;
    FListComponents = nullptr;
}

TfrmFormaMaestro* PCrearFormaMaestra(TComponent* owner) { return new TfrmFormaMaestro(owner); }

namespace {
// PFormCreate of the host exports creates the bare master form.
const bool kCreacionRegistrada = [] {
    // Runs while static objects are initialised; the constant only exists to trigger the call. The
    // host layer receives a function returning TForm, so it can create this form without knowing
    // its class.
    RegistrarCreacionFormaMaestra([](TComponent* owner) -> TForm* { return PCrearFormaMaestra(owner); });
    return true;
}();
} // namespace

void TfrmFormaMaestro::bindComponents() {
    // Each lookup may give null. Components outside the required table further down are optional,
    // so code using them, for example DBQbe1, ScBFrm or NotasVextor, has to test the pointer
    // first.
    GridPanel1 = findAs<TGridPanel>(this, "GridPanel1");
    PnlVextor = findAs<TPanel>(this, "PnlVextor");
    ImgVextor = findAs<TImage>(this, "ImgVextor");
    PnlMenu = findAs<TPanel>(this, "PnlMenu");
    KNvgdrFrm = findAs<TKNavegador>(this, "KNvgdrFrm");
    DBQbe1 = findAs<TKSDBQbe>(this, "DBQbe1");
    NotasVextor = findAs<TKNotas>(this, "NotasVextor");
    cmbEmpresa = findAs<TKsCmbCodigo>(this, "cmbEmpresa");
    PnlFiltQbe = findAs<TPanel>(this, "PnlFiltQbe");
    ToolBar1 = findAs<TToolBar>(this, "ToolBar1");
    TBtnFiltro = findAs<TToolButton>(this, "TBtnFiltro");
    SpFiltroFecha = findAs<TSpeedButton>(this, "SpFiltroFecha");
    PnlFecFilt = findAs<TPanel>(this, "PnlFecFilt");
    SBReglas = findAs<TSpeedButton>(this, "SBReglas");
    SBReglasInactivo = findAs<TSpeedButton>(this, "SBReglasInactivo");
    SpeedButton1 = findAs<TSpeedButton>(this, "SpeedButton1");
    SpeedButton2 = findAs<TSpeedButton>(this, "SpeedButton2");
    SpeedButton4 = findAs<TSpeedButton>(this, "SpeedButton4");
    PnlFrmPrncpal = findAs<TPanel>(this, "PnlFrmPrncpal");
    Panel2 = findAs<TPanel>(this, "Panel2");
    PnlGrdFrm = findAs<TPanel>(this, "PnlGrdFrm");
    DBGFrm = findAs<TVextorDBgrid>(this, "DBGFrm");
    ScBFrm = findAs<TScrollBox>(this, "ScBFrm");
    pnlAuditor = findAs<TPanel>(this, "pnlAuditor");
    DBEUsuario = findAs<TDBEdit>(this, "DBEUsuario");
    DBEFecha = findAs<TDBEdit>(this, "DBEFecha");
    dbrgAuditor = findAs<TDBRadioGroup>(this, "dbrgAuditor");
    PnlStatus = findAs<TPanel>(this, "PnlStatus");
    Panel4 = findAs<TPanel>(this, "Panel4");
    PD = findAs<TPanel>(this, "PD");
    pnlEmpresa = findAs<TPanel>(this, "pnlEmpresa");
    dbtEmpresa = findAs<TDBText>(this, "dbtEmpresa");
    pnlUsuario = findAs<TPanel>(this, "pnlUsuario");
    pnlPrograma = findAs<TPanel>(this, "pnlPrograma");
    pnlMotor = findAs<TPanel>(this, "pnlMotor");
    dtsFrm = findAs<TDataSource>(this, "dtsFrm");
    DCOMCnction = findAs<SDCOMConnection>(this, "DCOMCnction");
    CdsGnEmpre = findAs<TClientDataSet>(this, "CdsGnEmpre");
    DtsGnEmpre = findAs<TDataSource>(this, "DtsGnEmpre");
    CdsTemporal = findAs<TClientDataSet>(this, "CdsTemporal");
    CdsGnUempr = findAs<TClientDataSet>(this, "CdsGnUempr");
    CdsTmpExpExcel = findAs<SClientDataSet>(this, "CdsTmpExpExcel");
    KDtstLgFrm = findAs<TKDatasetLog>(this, "KDtstLgFrm");
    ApplicationEvents = findAs<TApplicationEvents>(this, "ApplicationEvents");
    MMnFrm = findAs<TMainMenu>(this, "MMnFrm");
    InfoBde = findAs<TMenuItem>(this, "InfoBde");
    Copiar1 = findAs<TMenuItem>(this, "Copiar1");
    Pegar1 = findAs<TMenuItem>(this, "Pegar1");
    BorradoenGrupo1 = findAs<TMenuItem>(this, "BorradoenGrupo1");
    LogRegistro1 = findAs<TMenuItem>(this, "LogRegistro1");
    LogGeneral1 = findAs<TMenuItem>(this, "LogGeneral1");
    ActualizacionenGrupo1 = findAs<TMenuItem>(this, "ActualizacionenGrupo1");
    LogRegistro2 = findAs<TMenuItem>(this, "LogRegistro2");
    LogGeneral2 = findAs<TMenuItem>(this, "LogGeneral2");
    PpMGrilla = findAs<TPopupMenu>(this, "PpMGrilla");
    ColorGrilla = findAs<TColorDialog>(this, "ColorGrilla");
    Exportar = findAs<TSaveDialog>(this, "Exportar");
    PpFiltro = findAs<TPopupMenu>(this, "PpFiltro");
    // Pointers such as KNvgdrFrm and CdsGnEmpre are used elsewhere without a null test, so a
    // definition lacking one must fail here. A component of the wrong class counts as missing too:
    // a PD that is not a TPanel is reported by name. The first gap in table order ends the check.
    const std::pair<const void*, const char*> required[] = {{KNvgdrFrm, "KNvgdrFrm"},     {cmbEmpresa, "cmbEmpresa"},
                                                            {DBGFrm, "DBGFrm"},           {dtsFrm, "dtsFrm"},
                                                            {DCOMCnction, "DCOMCnction"}, {CdsGnEmpre, "CdsGnEmpre"},
                                                            {CdsTemporal, "CdsTemporal"}, {KDtstLgFrm, "KDtstLgFrm"},
                                                            {MMnFrm, "MMnFrm"},           {InfoBde, "InfoBde"},
                                                            {PpMGrilla, "PpMGrilla"},     {ColorGrilla, "ColorGrilla"},
                                                            {Panel4, "Panel4"},           {PD, "PD"},
                                                            {pnlMotor, "pnlMotor"}};
    for (const auto& [p, name] : required)
        if (!p)
            throw EComponentError(
                QStringLiteral("La forma %1 no tiene el componente %2").arg(ClassName(), QLatin1String(name)));
}

// Searches the list handed to PCrearMenuParametros, not the form's own components. The answer is
// null before GnNormaFormCreate has made the list and after FormDestroy has freed it.
TMenuItem* TfrmFormaMaestro::findMenuItem(const QString& name) const {
    return FListComponents ? dynamic_cast<TMenuItem*>(FListComponents->ItemByName(name)) : nullptr;
}

void TfrmFormaMaestro::GnNormaFormCreate(TObject*) {
    // Has to come first: the band test and the menu creation below read members that are still
    // unset until the binding is done.
    bindComponents();
    // The band object is made only when all three parts exist; PAjustarBandaSuperior tests FBanda,
    // so a form without them simply has no band to adjust.
    if (GridPanel1 && PnlMenu && cmbEmpresa) {
        FBanda = std::make_unique<TBandaSuperior>(this);
        PAjustarBandaSuperior();
    }
    FListComponents = new TKListComponents;
    PCrearMenuParametros(
        MMnFrm, FListComponents, [this](TObject* s) { MnuIGnVanflClick(s); },
        [this](TObject* s) { MnuParametrosDependInfoClick(s); });
}
void TfrmFormaMaestro::FormDestroy(TObject*) {
    // Lista holds raw pointers, so its entries are released before the vector itself; deleting
    // only the vector would leak them. Setting the pointer to null keeps a second pass from
    // freeing it again.
    if (Lista) {
        TFrmGnUpdate::PLsGn_LiberarEstructura(Lista);
        delete Lista;
        Lista = nullptr;
    }
    delete ListaBeforePost;
    // BeforePostMaestro takes null as having nothing to do, so a post arriving after this point
    // does not touch freed entries.
    ListaBeforePost = nullptr;
    FLsVariables.clear();
    delete FListComponents;
    FListComponents = nullptr;
}

// Read from the data source at each call, so a dataset assigned later is picked up. Null without a
// source or without a dataset on it, which callers have to expect.
TDataSet* TfrmFormaMaestro::DataSetMaestro() const { return dtsFrm ? dtsFrm->DataSet() : nullptr; }

// Asked of the connection at each use. A pointer kept by a caller could go stale, because
// PSecuenciaMostrar drops and remakes the connection.
KWsPxWCFClient* TfrmFormaMaestro::serverClient() const { return DCOMCnction->AppServerClient(); }

int TfrmFormaMaestro::ExecRemoteFunction(const QString& FunctionName, const OleVariant& pDataIn, OleVariant& pDataOut,
                                         QString& pStError) {
    return TFrmCliAncestro::ExecRemoteFunction(DCOMCnction, FunctionName, pDataIn, pDataOut, pStError);
}

int TfrmFormaMaestro::LlamarProgramLogin(const Variant& pDataIn, Variant& pDataOut, QString& pStError) {
    return serverClient()->ProgramLogin(pDataIn, pDataOut, pStError);
}

// ---------------------------------------------------------------- top band

void TfrmFormaMaestro::PAjustarBandaSuperior() {
    if (FBanda) FBanda->PAjustar();
}

// ---------------------------------------------------------------- show sequence

void TfrmFormaMaestro::FormCreate(TObject*) {
    // EAbort ends the sequence silently, and its catch must stand before the general one to be
    // reached. Other exceptions go to the application's handling instead of leaving the creation
    // event; once step 7 has run, that means AppException and the error dialog.
    try {
        PSecuenciaMostrar();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        Application()->HandleException(this, e);
    }
}

void TfrmFormaMaestro::PVestirComponentes() {
    // Walks the components the form owns. The last branch skips whatever is not one of the four
    // kinds, so only those kinds reach the hover handlers at the bottom of the loop.
    for (TComponent* c : ComponentList()) {
        if (auto* nav = dynamic_cast<TDBNavigator*>(c)) {
            nav->SetHeight(28);
            // Hints given by the definition win; the standard ones are set only when the list is
            // empty.
            if (nav->Hints().Count() == 0) nav->SetHints(TKNavegador::Sugerencias());
            nav->SetShowHint(true);
        } else if (auto* fecha = dynamic_cast<TKsFecha*>(c)) {
            fecha->SetGlyphResource(QStringLiteral("Fecha"), 2);
        } else if (auto* qbe = dynamic_cast<TKSDBQbe*>(c)) {
            // DBQbe1 keeps its own picture but still goes on to get the hover handlers.
            if (qbe != DBQbe1) qbe->SetGlyphResource(QStringLiteral("QBE"), 2);
        } else if (auto* notas = dynamic_cast<TKNotas*>(c)) {
            // Steps 1 and 4 for the notes button.
            if (notas != NotasVextor) continue;
            notas->SetTituloForma(Application()->Title());
            notas->SetGlyphResource(QStringLiteral("NOTAS"), 2);
            notas->SetBounds(notas->Left(), notas->Top(), 28, 28);
        } else {
            continue;
        }
        // The static cast holds because the classes let through above are visual controls; a new
        // branch for a non-visual class must not fall through to here.
        auto* control = static_cast<TControl*>(c);
        control->OnMouseEnter = [this](TObject* s) { ObjectMouseEnter(s); };
        control->OnMouseLeave = [this](TObject* s) { ObjectMouseLeave(s); };
    }
}

void TfrmFormaMaestro::PAsignarComponentesSesion() {
    // The button is optional. It gets its server, user and form name in step 13, after the login,
    // and before PDespuesPrimeraApertura asks it whether notes exist.
    if (!NotasVextor) return;
    NotasVextor->SetServidor(DCOMCnction);
    NotasVextor->SetUsuario(Sesion().gStCodUsua);
    NotasVextor->SetForma(Name());
    NotasVextor->SetHint(QStringLiteral("Notas ") + Application()->Title());
    NotasVextor->SetShowHint(true);
}

void TfrmFormaMaestro::PDespuesPrimeraApertura() {
    // Runs after PAsignarComponentesSesion has given the button its server, user and form, and
    // shows the picture according to whether notes were found.
    if (NotasVextor) NotasVextor->MostrarGlifo(NotasVextor->ExistenNotas());
}

void TfrmFormaMaestro::PSecuenciaMostrar() {
    // The numbered steps depend on each other: host permissions supply type and company for the
    // login, the login answer supplies the final permissions and companies, and only then is the
    // master dataset opened. A blocked or missing user returns early, so nothing is opened. A user
    // without companies skips steps 15 to 22 but still reaches step 23. An exception leaves the
    // sequence where it stands and is handled in FormCreate.
    TDataSet* master = DataSetMaestro();
    // 1.
    FLsVariables.clear();
    // 2.
    FStDireccionMaquina = PDireccionMaquina();
    // 3.
    gStSqlExcel.clear();
    // 4.
    PVestirComponentes();
    // 5.
    Sesion().gStUsuarioWindows = GetWindowsUserName().left(255);
    FBoFiltroInicial = false;
    const QString filtro = Trim(Sesion().gStFiltroInicial).toUpper();
    // A filter counts only when its text contains the name of a master field, compared in upper
    // case as a plain substring. With cod_clie=7, a field COD_CLIE turns the flag on, and so would
    // a field COD. A filter naming no field is ignored and the form opens the usual way.
    if (master && !filtro.isEmpty())
        for (TField* f : master->Fields().List())
            if (filtro.contains(f->FieldName().toUpper())) {
                FBoFiltroInicial = true;
                break;
            }
    Sesion().gStCodUsua = Sesion().gStUsuarioHost;
    Sesion().gStClave = Sesion().gStClaveHost;
    FStPermisos = Sesion().gStPermisosHost;
    if (pnlUsuario) pnlUsuario->SetCaption(Sesion().gStUsuarioWindows + QStringLiteral(":") + Sesion().gStCodUsua);
    // These are the host's permissions, needed now for the user type and company sent with the
    // login. Step 13 replaces FStPermisos with the string the server returns. A string that cannot
    // be parsed stops the sequence here.
    TPermisosSesion sesion;
    if (!TPermisosSesion::Analizar(FStPermisos, sesion)) throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
    Sesion().gStCodEmprDefecto = sesion.Empresa;
    FStCodEmprLogin = sesion.Empresa;
    Sesion().gStTipUsua = QString(sesion.Tipo);
    // 6.
    DCOMCnction->SetConnected(false);
    DCOMCnction->SetComputerName(Sesion().gStServidor);
    DCOMCnction->SetServerGUID(Sesion().gStServerGUID);
    DCOMCnction->SetServerName(Sesion().gStServerName);
    DCOMCnction->SetServerGUIDNet(QString());
    DCOMCnction->SetServerNameNet(QString());
    DCOMCnction->SetPublicKeyToken(QString());
    const bool dcom = Sesion().gStTipoConexion == QLatin1String("DCOM");
    // For any type other than DCOM the computer name is left empty and the second set of server
    // identifiers is used. The real server name is then passed through Set_Appserver, right after
    // connecting.
    if (!dcom) {
        DCOMCnction->SetComputerName(QString());
        DCOMCnction->SetServerGUID(Sesion().gStServerGUIDNet);
        DCOMCnction->SetServerName(Sesion().gStServerNameNet);
        DCOMCnction->SetServerGUIDNet(Sesion().gStServerGUIDNet);
        DCOMCnction->SetServerNameNet(Sesion().gStServerNameNet);
        DCOMCnction->SetPublicKeyToken(Sesion().gStPublicKeyToken);
    }
    // 7.
    Application()->OnHint = [this](TObject* s) { MostrarAyuda(s); };
    Application()->OnException = [this](TObject* s, const Exception& e) { AppException(s, e); };
    // BeforeDeleteMaestro asks for confirmation itself, so the navigator's own question would make
    // the user answer twice.
    KNvgdrFrm->SetConfirmDelete(false);
    // Once per form: a second show must not take the form's own hooks as the previous ones.
    if (master && !FBoGanchosInstalados) {
        FBoGanchosInstalados = true;
        // The earlier handlers are kept for two uses: the form's hooks call them after their own
        // work, and the destructor puts them back on a master it does not own.
        FAfterOpenAnt = master->AfterOpen;
        FBeforeDeleteAnt = master->BeforeDelete;
        FBeforeEditAnt = master->BeforeEdit;
        FBeforeInsertAnt = master->BeforeInsert;
        master->AfterOpen = [this](TDataSet* ds) { AfterOpenMaestro(ds); };
        // The master dataset reads in packets; the record count follows them.
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(master)) {
            // A negative value asks for all the records in one go and is replaced by the packet
            // size; zero or a positive size chosen by the form stays.
            if (cds->PacketRecords < 0) cds->PacketRecords = RegistrosPorPaquete();
            FAfterGetRecordsAnt = cds->AfterGetRecords;
            cds->AfterGetRecords = [this, cds](TObject* s) {
                if (FAfterGetRecordsAnt) FAfterGetRecordsAnt(s);
                // During opening the caption is left to AfterOpenMaestro, which writes it once the
                // dataset is open. Later packets update the count here.
                if (cds->State() != dsOpening) Panel4->SetCaption(TextoRegistros(cds));
            };
        }
        master->BeforeDelete = [this](TDataSet* ds) { BeforeDeleteMaestro(ds); };
        master->BeforeEdit = [this](TDataSet* ds) { BeforeEditMaestro(ds); };
        master->BeforeInsert = [this](TDataSet* ds) { BeforeInsertMaestro(ds); };
    }
    // Tells the destructor that application handlers and hooks are to be undone. It is set before
    // connecting, so a failed connection or login still gets the cleanup.
    FBoLoginHecho = true;
    // 8.
    DCOMCnction->SetConnected(true);
    if (!dcom) serverClient()->Set_Appserver(Sesion().gStTipoConexion, Sesion().gStServidor);
    // 9.
    TSolicitudLogin solicitud;
    solicitud.DatoSesion = Sesion().gStDatoSesion;
    solicitud.CodUsua = Sesion().gStCodUsua;
    solicitud.Clave = Sesion().gStClave;
    solicitud.TipUsua = Sesion().gStTipUsua;
    bool okEmpresa = false;
    // A company that is empty or not numeric goes to the server as 0; the text 012 goes as 12.
    const int empresaLogin = sesion.Empresa.toInt(&okEmpresa);
    solicitud.CodEmpr = okEmpresa ? empresaLogin : 0;
    solicitud.NomProg = Sesion().gStNomProg;
    solicitud.DireccionMaquina = FStDireccionMaquina;
    solicitud.TipoConexion = Sesion().gStTipoConexion;
    Variant answer;
    QString error;
    // A result of 1 means the login failed, with the reason in error. The exception leaves before
    // the answer is read, so FRespuestaLogin keeps its earlier content.
    if (LlamarProgramLogin(solicitud.Arreglo(), answer, error) == 1)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + error);
    FRespuestaLogin = TRespuestaLogin::Leer(answer);
    const TRespuestaLogin& login = FRespuestaLogin;
    // 10.
    if (pnlPrograma) pnlPrograma->SetCaption(Sesion().gStNomProg);
    // Created only when absent, so a repeated show reuses both lists. Step 20 needs Lista to
    // exist.
    if (!Lista) Lista = new std::vector<TArregloCampos*>;
    if (!ListaBeforePost) ListaBeforePost = new std::vector<TListaBeforePost>;
    FArPortapapeles = VarArrayCreate(0, 1, varVariant);
    Bandera = true;
    gStMaquina = GetComputerName();
    gBoActivarSound = false;
    // 12.
    if (Sesion().gStCodUsua.isEmpty()) {
        MessageDlg(QStringLiteral("Vextor\rNo Existe Usuario de Conexión a Vextor!!"), mtError, mbOKOnly);
        refuseAccess();
        return;
    }
    if (login.AccesoBloqueado) {
        // The server's own message is tried first; if showing it raises, the fixed text is shown
        // in its place, and access is refused either way.
        try {
            ::MessageBox(QStringLiteral("Vextor\r") + login.MensajeBloqueo, Caption(), MB_ICONERROR | MB_OK);
        } catch (const Exception&) {
            MessageDlg(QStringLiteral("Vextor\rVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!"), mtError,
                       mbOKOnly);
        }
        refuseAccess();
        return;
    }
    // 13.
    FStMotor = login.Motor;
    FStBase = login.BaseDatos;
    FStServidorBD = login.ServidorBD;
    FStPermisos = login.Permisos;
    // Has to precede the query button and the grid, because it sets FBoAuditor, which Inicializar
    // and the audit columns read further down. From here on the server's permissions replace the
    // host's.
    PAplicarPermisos(FStPermisos);
    PAsignarComponentesSesion();
    // 14.
    FBoSinEmpresas = !login.TieneEmpresas;
    if (FBoSinEmpresas) {
        MessageDlg(QStringLiteral("El Usuario \"") + Sesion().gStCodUsua +
                       QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."),
                   mtError, mbOKOnly);
    } else {
        // 15. Filling and setting the selector is not a company change.
        {
            FBoLlenandoEmpresas = true;
            // The guard lowers the flag even when filling raises. If it stayed up,
            // cmbEmpresaChange would return at once for later choices of the user.
            auto llenadas = ScopeExit([&] { FBoLlenandoEmpresas = false; });
            PLlenarEmpresas(login);
            // When the user's default company is not among those granted, the first in the list is
            // taken.
            if (!cmbEmpresa->SeleccionarCodigo(Sesion().gStCodEmprDefecto) && cmbEmpresa->Items().Count() > 0)
                cmbEmpresa->SetItemIndex(0);
        }
        // This tag is the company number that PConsultaVacia binds to its queries and that the
        // server receives in AsignaEmpresa.
        Application()->SetTag(cmbEmpresa->CodigoSeleccionado().toInt());
        // 16.
        FBoColoresCambiados = false;
        const QString formato = login.FormatoFecha;
        TDateTime fechaCliente = 0;
        // The client date is parsed before the format changes because its text is still in the old
        // one. Text written as dd/mm/yyyy could be rejected or misread once yyyy/mm/dd is in
        // force. After the change it is written back in the new format, and only if it parsed.
        const bool fechaValida = TryStrToDate(Sesion().gStFechaCliente, fechaCliente);
        if (!formato.isEmpty()) {
            FormatSettings().ShortDateFormat = formato;
            Sesion().gStDateFormat = formato;
        }
        // Otherwise a change of the system's regional settings could overwrite the date format
        // just set.
        Application()->SetUpdateFormatSettings(false);
        if (DBQbe1) {
            DBQbe1->SetPermiteFiltro(true);
            DBQbe1->SetFormatoFecha(formato);
        }
        // Covers two levels: query buttons directly under the application and those inside the
        // components it owns, so other open forms change format as well.
        for (TComponent* c : Application()->ComponentList()) {
            if (auto* q = dynamic_cast<TKSDBQbe*>(c)) q->SetFormatoFecha(formato);
            for (TComponent* d : c->ComponentList())
                if (auto* q = dynamic_cast<TKSDBQbe*>(d)) q->SetFormatoFecha(formato);
        }
        PAsignarFormatoFecha(formato);
        if (fechaValida) Sesion().gStFechaCliente = FormatDateTime(FormatSettings().ShortDateFormat, fechaCliente);
        // 17.
        if (DBQbe1) {
            // A dataset assigned by the definition is kept. A master that is not a client dataset
            // gives null here, and the conditions below then leave the tag alone.
            if (!DBQbe1->Dataset()) DBQbe1->SetDataset(dynamic_cast<TCustomClientDataSet*>(master));
            // A base query with its own WHERE takes the company filter with " AND ".
            if (DBQbe1->Dataset() && DBQbe1->Tag() == 0 &&
                DBQbe1->Dataset()->CommandText().contains(QLatin1String("WHERE"), Qt::CaseInsensitive))
                DBQbe1->SetTag(1);
            // PConsultaVacia checks Inicializado() before it uses this button, so the call belongs
            // ahead of the first company change below.
            DBQbe1->Inicializar(FBoAuditor);
        }
        PPrepararPrimeraApertura();
        // Called by hand because the changes made while filling the selector were ignored. With an
        // initial filter pending it loads the company's data and stops before touching the master.
        cmbEmpresaChange(this);
        if (!FBoFiltroInicial) {
            // A client dataset has normally been opened by the company change already, without
            // rows; this covers a master of another kind.
            if (master && !master->Active()) master->Open();
            if (FBoAuditor) PAgregarColumnasAuditoria();
        } else {
            PAplicarFiltroInicial();
            // Cleared only after the filter has been applied, so that later company changes run in
            // full.
            FBoFiltroInicial = false;
        }
        // 18.
        Screen()->SetCursorShape(5, CursorResource(QStringLiteral("AYUDA")));
        gBoCopyPaste = false;
        if (master) KDtstLgFrm->SetDataSet(master);
        KDtstLgFrm->SetEnabled(true);
        KDtstLgFrm->SetUsuario(Sesion().gStCodUsua);
        PDespuesPrimeraApertura();
        // 19.
        PConstruirMenus();
        // 20.
        if (master) {
            // The old entries are released before the list is generated again, so a repeated show
            // does not pile up a second set.
            TFrmGnUpdate::PLsGn_LiberarEstructura(Lista);
            TFrmGnUpdate::PLsGn_GenerarEstructura(master, Lista, false);
        }
        // 21.
        PConstruirPopupGrilla();
        PCrearFiltroFecha();
        // 22.
        gStSvrVersion = login.VersionServidor;
        gStSvrDate = login.FechaServidor;
        FInServidor = login.EnteroServidor;
        gSmCantHilos = login.CantHilos;
        // Set before PConstruirInfoBde, which reads it to choose the colour of pnlMotor.
        gBoTraza = login.Traza;
        PConstruirInfoBde();
    }
    // 23.
    KNvgdrFrm->OnMouseEnter = [this](TObject* s) { ObjectMouseEnter(s); };
    KNvgdrFrm->OnMouseLeave = [this](TObject* s) { ObjectMouseLeave(s); };
}

// Terminate only asks the application to end and comes back to the caller, so the show sequence
// has to return by itself right after calling this.
void TfrmFormaMaestro::refuseAccess() { Application()->Terminate(); }

void TfrmFormaMaestro::PAplicarPermisos(const QString& pStPermisos) {
    TPermisosSesion p;
    // An unreadable string changes nothing: the flags, the auditor mark and the state of the
    // controls stay as they were.
    if (!TPermisosSesion::Analizar(pStPermisos, p)) return;
    FBoAuditor = p.Auditor();
    FStBanderas = p.BanderasEnVigor();
    FBoSoloLectura = SoloLectura(FStBanderas);
    // Gathers what the flags act on. Entries may be null, since several of these menu items and
    // the query button are optional in the definition.
    TControlesPermisos c;
    c.Navegador = KNvgdrFrm;
    c.Fuente = dtsFrm;
    c.Qbe = DBQbe1;
    c.Maestro = DataSetMaestro();
    c.BorradoGrupo = BorradoenGrupo1;
    c.BorradoRegistro = LogRegistro1;
    c.BorradoGeneral = LogGeneral1;
    c.ActualizacionGrupo = ActualizacionenGrupo1;
    c.ActualizacionRegistro = LogRegistro2;
    c.ActualizacionGeneral = LogGeneral2;
    BtnNavigator = PAplicarBanderas(FStBanderas, c);
    // Printing needs an S in the fifth flag, at index 4. SSSSS allows it, while SSSSN and the
    // shorter SSSS both refuse it, so a missing flag counts as no right.
    PAplicarDerechoImpresion(this, FStBanderas.size() > 4 && FStBanderas.at(4) == QLatin1Char('S'));
}

void TfrmFormaMaestro::PLlenarEmpresas(const TRespuestaLogin& pRespuesta) {
    // Codes and names are parallel lists: entry i of one belongs to entry i of the other. An
    // unquoted comma inside a name would split it and shift the later names against their codes.
    TStringList codes, names;
    codes.SetCommaText(pRespuesta.CodigosEmpresas);
    names.SetCommaText(pRespuesta.NombresEmpresas);
    QStringList items;
    for (int i = 0; i < names.Count(); ++i) items << names.Strings(i);
    cmbEmpresa->SetItems(items);
    cmbEmpresa->SetCodigos(codes);
}

void TfrmFormaMaestro::PConstruirInfoBde() {
    QString caption = QStringLiteral("    Motor :") + FStMotor;
    // With ORA the base label stays blank and FStBase is shown as the server. For a base X the
    // text reads Motor :ORA, an empty Base : and Servidor : X. Other engines show base and server
    // separately.
    if (FStMotor == QLatin1String("ORA"))
        caption += QStringLiteral("  Base :") + QStringLiteral("  Servidor : ") + FStBase;
    else
        caption += QStringLiteral("  Base :") + FStBase + QStringLiteral("  Servidor : ") + FStServidorBD;
    caption += QStringLiteral("     Protocolo: ") + Sesion().gStTipoConexion;
    InfoBde->SetCaption(caption);
    if (FStMotor == QLatin1String("ORA"))
        pnlMotor->SetColor(RGB(255, 0, 0));
    else if (FStMotor == QLatin1String("MSSQL"))
        pnlMotor->SetColor(RGB(0, 0, 255));
    else if (FStMotor == QLatin1String("PG"))
        pnlMotor->SetColor(RGB(0, 128, 0));
    // Comes last so that an active trace overrides the colour of the engine. An engine other than
    // the three above keeps the panel's colour unless the trace is on.
    if (gBoTraza) pnlMotor->SetColor(RGB(255, 255, 6));
}

void TfrmFormaMaestro::PAgregarColumnasAuditoria() {
    TDBGridColumns& cols = DBGFrm->Columns();
    if (!cols.Customized()) {
        // Keep the columns the fields gave before adding the audit ones.
        std::vector<QString> names;
        // The names are copied out first because Clear removes the columns they are read from. A
        // grid with customised columns skips this block and just gets the audit columns at its
        // end.
        for (int i = 0; i < cols.Count(); ++i) names.push_back(cols[i]->FieldName());
        cols.SetCustomized(true);
        cols.Clear();
        for (const QString& n : names) cols.Add()->SetFieldName(n);
    }
    for (const char* n : {"act_usua", "act_hora", "act_esta"}) cols.Add()->SetFieldName(QLatin1String(n));
}

void TfrmFormaMaestro::PConstruirPopupGrilla() {
    PConstruirPopupColumnas(PpMGrilla, DBGFrm->Columns(), this, [this](TObject* s) { SetupColumnaGrilla(s); });
}

void TfrmFormaMaestro::SetupColumnaGrilla(TObject* Sender) {
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item) return;
    // The menu item is matched to a column through its caption. A negative index means that none
    // matched, and the selection stays where it is.
    const int i = PIndiceColumnaMenu(item->Caption(), DBGFrm->Columns());
    if (i >= 0) DBGFrm->SetSelectedIndex(i);
}

// ---------------------------------------------------------------- company change

void TfrmFormaMaestro::PConsultaVacia(const QString& pStCondicion) {
    // Runs the master query with the given condition added, through the query button when that
    // serves this dataset and is ready, otherwise by editing the command text. The caller chooses
    // between AND and WHERE, as nothing here checks which one fits. A master that is not a client
    // dataset is left untouched.
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSetMaestro());
    if (!cds) return;
    if (DBQbe1 && DBQbe1->Dataset() == cds && DBQbe1->Inicializado()) {
        // The query-by-example button re-runs its base query with the company.
        TNotifyEvent previo = DBQbe1->OnSetupParametros;
        // The wrapper binds the company at the moment the button sets its parameters, after the
        // form's own handler, and only if the text uses it. The earlier handler is held by value,
        // and the guard puts it back even if the query raises.
        DBQbe1->OnSetupParametros = [cds, previo](TObject* s) {
            if (previo) previo(s);
            if (cds->CommandText().contains(QLatin1String(":P_COD_EMPR"), Qt::CaseInsensitive))
                setParam(cds, QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(Application()->Tag())), ftSmallint);
        };
        auto restaurar = ScopeExit([&] { DBQbe1->OnSetupParametros = previo; });
        DBQbe1->Kquery(pStCondicion);
        return;
    }
    // The text is saved once, on the first pass, and each later change starts from it again.
    // Without this the conditions of successive company changes would pile up in the command.
    if (FStConsultaOriginal.isEmpty()) FStConsultaOriginal = cds->CommandText();
    QString sql = FStConsultaOriginal;
    // The condition goes before an ORDER BY.
    const qsizetype order = sql.toUpper().lastIndexOf(QLatin1String("ORDER BY"));
    // The last ORDER BY is used, which passes over an earlier one inside a subquery. From SELECT A
    // FROM T WHERE B=1 ORDER BY A and the condition AND 1=0 comes SELECT A FROM T WHERE B=1 AND
    // 1=0 ORDER BY A. Placed after the ordering, the condition would be a syntax error.
    if (order >= 0)
        sql.insert(order, pStCondicion + QLatin1Char(' '));
    else
        sql += pStCondicion;
    // The order matters: closed first, then the new text, then the parameter that text refers to,
    // then the opening. The company number has to fit a 16-bit integer.
    cds->Close();
    cds->SetCommandText(sql);
    if (sql.contains(QLatin1String(":P_COD_EMPR"), Qt::CaseInsensitive))
        setParam(cds, QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(Application()->Tag())), ftSmallint);
    cds->Open();
}

void TfrmFormaMaestro::cmbEmpresaChange(TObject*) {
    // Set while PSecuenciaMostrar fills the selector; that sequence calls this method itself
    // afterwards.
    if (FBoLlenandoEmpresas) return;
    const QString code = cmbEmpresa->CodigoSeleccionado();
    // 1.
    if (DBQbe1) DBQbe1->SetCodEmpr(code);
    CdsGnEmpre->Close();
    setParam(CdsGnEmpre, QStringLiteral("PSM_COD_EMPR"), Variant(std::int16_t(code.toInt())), ftSmallint);
    CdsGnEmpre->Open();
    // With an initial filter pending, the first query belongs to PAplicarFiltroInicial. Company
    // data is already loaded at this point, but tag, navigator, server company and program
    // variables are not touched by this pass.
    if (FBoFiltroInicial) return;
    // 2.
    TDataSet* master = DataSetMaestro();
    // The untouched query, taken before PConsultaVacia alters the command: the saved text if there
    // is one, otherwise the current command. It only serves to find out whether a WHERE exists
    // when the code is 0.
    const QString original = FStConsultaOriginal.isEmpty() && dynamic_cast<TCustomClientDataSet*>(master)
                                 ? static_cast<TCustomClientDataSet*>(master)->CommandText()
                                 : FStConsultaOriginal;
    if (code != QLatin1String("0")) {
        Sesion().gStCodEmprDefecto = code;
        Application()->SetTag(code.toInt());
        // Tag 1 on the navigator means that the code 0 branch below took the Insert button away.
        // Only then is it given back, so a user whose navigator never showed Insert does not gain
        // it by switching companies.
        if (KNvgdrFrm->Tag() == 1) {
            KNvgdrFrm->SetVisibleButtons(KNvgdrFrm->VisibleButtons() | NavBtn(nbInsert));
            KNvgdrFrm->SetTag(0);
        }
        // The condition is never true, so the dataset opens with its columns but no rows until a
        // query is made. Starting with AND, it needs a base query that already has a WHERE.
        PConsultaVacia(QStringLiteral(" AND 1=0"));
        // The panels change colour while the chosen company differs from the login one; the codes
        // are compared as text.
        const TColor color = code != FStCodEmprLogin ? clInfoBk : clBtnFace;
        for (TPanel* p : {Panel4, PD, pnlUsuario, pnlPrograma, pnlEmpresa})
            if (p) p->SetColor(color);
    } else {
        Application()->SetTag(0);
        // Code 0 withdraws inserting. The tag is set only if the button was visible: going from 3
        // to 0 and back to 3 restores it, while a navigator without Insert keeps tag 0 throughout.
        if (KNvgdrFrm->VisibleButtons() & NavBtn(nbInsert)) {
            KNvgdrFrm->SetTag(1);
            KNvgdrFrm->SetVisibleButtons(KNvgdrFrm->VisibleButtons() & ~NavBtn(nbInsert));
        }
        // When the query button is ready its tag answers the question, since step 17 sets it to 1
        // for a base query with a WHERE. Otherwise the original text is searched.
        const bool conWhere =
            DBQbe1 && DBQbe1->Inicializado() ? DBQbe1->Tag() != 0 : original.toUpper().contains(QLatin1String("WHERE"));
        PConsultaVacia(conWhere ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    }
    // 3.
    serverClient()->AsignaEmpresa(VarArrayOf({Variant(int(Application()->Tag()))}));
    PAsignarEmpresaComponentes(int(Application()->Tag()));
    // 4.
    if (auto* cds = dynamic_cast<TCustomClientDataSet*>(master)) FStConsultaBase = cds->CommandText();
    // 5.
    PCargarVariablesPrograma();
}

void TfrmFormaMaestro::PCargarVariablesPrograma() {
    // Emptied before the query, so a failed load leaves no variables of an earlier company change
    // behind.
    FLsVariables.clear();
    {
        // A failed reload leaves the scratch dataset closed and reset.
        auto reset = ScopeExit([&] {
            CdsTemporal->Close();
            CdsTemporal->SetCommandText(QString());
            CdsTemporal->SetFilter(QString());
        });
        // CdsTemporal is a shared scratch dataset; a filter left by an earlier use would hide rows
        // of this query, so filtering is turned off first.
        CdsTemporal->SetFiltered(false);
        CdsTemporal->SetFilter(QString());
        CdsTemporal->Close();
        CdsTemporal->SetCommandText(kSqlVariables);
        setParam(CdsTemporal, QStringLiteral("P_COD_PROG"), Variant(Trim(Sesion().gStNomProg).toUpper()), ftString);
        CdsTemporal->Open();
        for (CdsTemporal->First(); !CdsTemporal->Eof(); CdsTemporal->Next())
            FLsVariables << Trim(CdsTemporal->FieldByName(QStringLiteral("COD_VARI"))->AsString()).toUpper();
        CdsTemporal->Close();
        // After success the dataset has just been closed and the guard is no longer wanted;
        // clearing text and filter is for the failure path only.
        reset.Dismiss();
    }
    // MnuIGnVanflClick tests the same list, so the command does nothing without variables even if
    // it is reached while the item is missing or still enabled.
    if (TMenuItem* item = findMenuItem(QStringLiteral("MnuIGnVanfl"))) item->SetEnabled(!FLsVariables.isEmpty());
}

// ---------------------------------------------------------------- grid and keys

void TfrmFormaMaestro::SpeedButton1Click(TObject*) {
    // Switches between grid and record view: hiding the scroll box gives the grid the whole area,
    // showing it does the reverse. The tab stop flips at each call, even on a form without a
    // scroll box. CanFocus is asked first because focusing a hidden or disabled control is an
    // error.
    DBGFrm->SetTabStop(!DBGFrm->TabStop());
    if (!ScBFrm) return;
    if (ScBFrm->Visible()) {
        ScBFrm->SetVisible(false);
        DBGFrm->SetAlign(alClient);
        if (DBGFrm->CanFocus()) DBGFrm->SetFocus();
    } else {
        ScBFrm->SetVisible(true);
        ScBFrm->SetAlign(alClient);
        if (ScBFrm->CanFocus()) ScBFrm->SetFocus();
    }
}

void TfrmFormaMaestro::DBGFrmDblClick(TObject* Sender) { SpeedButton1Click(Sender); }

// Shows or hides the record view only; alignment, tab stop and focus stay as they are, unlike in
// SpeedButton1Click.
void TfrmFormaMaestro::Tabla1Click(TObject*) {
    if (ScBFrm) ScBFrm->SetVisible(!ScBFrm->Visible());
}

void TfrmFormaMaestro::DBGFrmKeyPress(TObject*, QChar& Key) {
    TField* f = DBGFrm->SelectedField();
    // A field with tag 1 takes upper case. Only a to z are converted, so letters such as ñ or á
    // pass unchanged.
    if (f && f->Tag() == 1 && Key >= QLatin1Char('a') && Key <= QLatin1Char('z')) Key = Key.toUpper();
}

void TfrmFormaMaestro::DBGFrmKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    // Moving down from the last row of a grid appends a new record. Without the insert right, the
    // keys that would do so are swallowed here; users who may insert leave at this line.
    if (Permiso(2) != QLatin1Char('N')) return;
    TDataSet* ds = DataSetMaestro();
    if (!ds || !ds->Active()) return;
    const bool lastColumn = DBGFrm->SelectedIndex() >= DBGFrm->Columns().Count() - 1;
    if (Key == VK_DOWN || (Key == VK_TAB && lastColumn)) {
        // Eof shows up only after trying to move, so the step is tested with the controls disabled
        // to keep it off the screen. With three rows, on row 2 Next succeeds, Prior returns and
        // the key works normally. On row 3 Next hits the end, the cursor has not moved, and the
        // key is cancelled.
        ds->DisableControls();
        ds->Next();
        const bool atEnd = ds->Eof();
        if (!atEnd) ds->Prior();
        ds->EnableControls();
        if (atEnd) Key = 0;
    }
}

void TfrmFormaMaestro::FormKeyPress(TObject*, QChar& Key) {
    TControl* active = ActiveControl();
    // Grids are left out because they use Tab to move between their columns.
    if (dynamic_cast<TDBGrid*>(active) || Key != QLatin1Char('\t')) return;
    // Shift is read from the keyboard because the character alone does not tell the direction.
    // Clearing Key afterwards keeps the Tab from being handled a second time.
    const bool back = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    SelectNext(dynamic_cast<TWinControl*>(active), !back, false);
    Key = QChar();
}

void TfrmFormaMaestro::colorCommand(QChar item) {
    // The flag goes up only when PComando reports a change, and it is never lowered here, so one
    // change is enough for FormClose to offer saving.
    if (TColoresGrilla::PComando(item, DBGFrm, ColorGrilla)) FBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColorFoco1Click(TObject*) { colorCommand(QLatin1Char('F')); }
void TfrmFormaMaestro::ColorFilaA1Click(TObject*) { colorCommand(QLatin1Char('A')); }
void TfrmFormaMaestro::ColorFilaB1Click(TObject*) { colorCommand(QLatin1Char('B')); }
void TfrmFormaMaestro::DesactivarColores1Click(TObject*) { colorCommand(QLatin1Char('D')); }
void TfrmFormaMaestro::ColoresDefault1Click(TObject*) { colorCommand(QLatin1Char('G')); }

void TfrmFormaMaestro::ObjectMouseEnter(TObject* Sender) {
    // A control without a hint leaves the text already in PD.
    if (auto* c = dynamic_cast<TControl*>(Sender); c && !c->Hint().isEmpty()) PD->SetCaption(c->Hint());
}

void TfrmFormaMaestro::ObjectMouseLeave(TObject*) { PD->SetCaption(kBrand); }

void TfrmFormaMaestro::MostrarAyuda(TObject*) {
    const QString hint = Application()->Hint();
    PD->SetCaption(hint.isEmpty() ? kBrand : hint);
}

// Besides the form, its grids are disabled one by one. Pending messages are processed so that the
// new state takes effect before the dialog goes on.
void TfrmFormaMaestro::ApplicationEventsModalBegin(TObject*) {
    SetEnabled(false);
    for (TComponent* c : ComponentList())
        if (auto* g = dynamic_cast<TDBGrid*>(c)) g->SetEnabled(false);
    Application()->ProcessMessages();
}

void TfrmFormaMaestro::ApplicationEventsModalEnd(TObject*) {
    SetEnabled(true);
    for (TComponent* c : ComponentList())
        if (auto* g = dynamic_cast<TDBGrid*>(c)) g->SetEnabled(true);
    Application()->ProcessMessages();
}

void TfrmFormaMaestro::MnuIGnVanflClick(TObject*) {
    if (FLsVariables.isEmpty()) return;
    // The dialog receives a pointer to this copy. Declared before the dialog, the list is
    // destroyed after it and so stays valid for the whole modal run.
    TStringList codigos(FLsVariables);
    std::unique_ptr<TDlgVanflags> dlg(new TDlgVanflags(this, &codigos, DCOMCnction));
    dlg->ShowModal();
}

// ---------------------------------------------------------------- errors

void TfrmFormaMaestro::AppException(TObject*, const Exception& E) { PMostrarError(&E); }

void TfrmFormaMaestro::PMostrarError(const Exception* E) {
    // Running out of memory is raised again, since loading a library and building a dialog would
    // need memory too. A null E is accepted and gives kind G with empty class and message.
    if (E && E->InheritsFrom(QStringLiteral("EOutOfMemory"))) E->Raise();
    const QString missing = QStringLiteral("No se ha sido posible cargar la librería de Errores: VtxError.dll.");
    // The library is loaded at the first error and the handle is kept for later ones. A missing
    // library and a missing function raise the same message.
    if (!gHVtxError) {
        gHVtxError = LoadLibrary(QStringLiteral("VtxError.dll"));
        if (!gHVtxError) throw Exception(missing);
    }
    auto show = reinterpret_cast<TPGnMostrarError>(GetProcAddress(gHVtxError, "PGnMostrarError"));
    if (!show) throw Exception(missing);
    // The letter tells the dialog the sort of error, and the first match wins: an EDatabaseError
    // or a class derived from it gives D, an exception that fits none of the tests gives X.
    QChar kind = QLatin1Char('G');
    if (E) {
        if (E->InheritsFrom(QStringLiteral("EOutOfResources")))
            kind = QLatin1Char('R');
        else if (E->InheritsFrom(QStringLiteral("EDatabaseError")))
            kind = QLatin1Char('D');
        else if (E->InheritsFrom(QStringLiteral("EConvertError")))
            kind = QLatin1Char('C');
        else
            kind = QLatin1Char('X');
    }
    // The three strings live in local variables because utf16() returns a pointer into the string,
    // which must stay valid until the call is over.
    const QString title = Caption();
    const QString cls = E ? E->ClassName() : QString();
    const QString message = E ? E->Message : QString();
    show(std::uintptr_t(Widget() ? Widget()->winId() : 0), reinterpret_cast<const char16_t*>(title.utf16()),
         char16_t(kind.unicode()), 0, reinterpret_cast<const char16_t*>(cls.utf16()),
         reinterpret_cast<const char16_t*>(message.utf16()));
    // A wait cursor set before the failure would otherwise remain on the screen.
    Screen()->SetCursor(crDefault);
}

// ---------------------------------------------------------------- closing and size

QString TfrmFormaMaestro::ArchivoColores() { return TColoresGrilla::Archivo(); }

void TfrmFormaMaestro::FormClose(TObject*, TCloseAction&) {
    // The question appears only after a colour command changed something, because the flag is
    // tested before the dialog is opened.
    if (FBoColoresCambiados &&
        MessageDlg(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"), mtConfirmation,
                   mbYesNo) == mrYes)
        TColoresGrilla::PGuardar(DBGFrm);
    // Whatever this call raises is dropped, so a server that no longer answers cannot keep the
    // form from closing.
    try {
        if (DCOMCnction->Connected()) serverClient()->ActualizarSalidas(Sesion().gStNomProg);
    } catch (...) {}
}

void TfrmFormaMaestro::CambiarTamano(int Alto, int Ancho) {
    QWidget* w = Widget();
    // The limits are minimum width and height, then maximum width and height, while the parameters
    // come height first. For Alto 600 and Ancho 800 the maximum is 798 by 582. The minimum is
    // taken from the widget, or 0 before one exists.
    SetConstraints(w ? w->minimumWidth() : 0, w ? w->minimumHeight() : 0, Ancho - 2, Alto - 18);
}

void TfrmFormaMaestro::CambiarAltura(int Alto) {
    QWidget* w = Widget();
    // Only the maximum height changes, so 600 gives 582; the present maximum width is passed back
    // unchanged.
    SetConstraints(w ? w->minimumWidth() : 0, w ? w->minimumHeight() : 0, MaxWidth(), Alto - 18);
}

// ---------------------------------------------------------------- record hooks

void TfrmFormaMaestro::AfterOpenMaestro(TDataSet* DataSet) {
    // The rights decide first, then an empty result turns editing off, since there is no record to
    // edit. The dataset's earlier handler runs last and can therefore still adjust what was set
    // here.
    dtsFrm->SetAutoEdit(PuedeEditar());
    if (DataSet->IsEmpty()) {
        if (TNavButton* b = KNvgdrFrm->Buttons(nbEdit)) b->Button()->setEnabled(false);
        dtsFrm->SetAutoEdit(false);
    }
    Panel4->SetCaption(TextoRegistros(DataSet));
    if (FAfterOpenAnt) FAfterOpenAnt(DataSet);
}

void TfrmFormaMaestro::dtsFrmDataChange(TObject*, TField*) {
    TDataSet* ds = DataSetMaestro();
    // Repeats the check of AfterOpenMaestro, because deleting the last row or adding a first one
    // changes the answer without a new opening.
    dtsFrm->SetAutoEdit(PuedeEditar());
    if (ds && ds->Active() && ds->IsEmpty()) {
        if (TNavButton* b = KNvgdrFrm->Buttons(nbEdit)) b->Button()->setEnabled(false);
        dtsFrm->SetAutoEdit(false);
    }
}

void TfrmFormaMaestro::BeforeEditMaestro(TDataSet* DataSet) {
    // EAbort stops the operation without a message. Only N refuses; other values let the edit
    // through. The earlier handler runs only after the right has been checked, and the insert and
    // delete hooks follow the same order.
    if (Permiso(1) == QLatin1Char('N')) throw EAbort(QString());
    if (FBeforeEditAnt) FBeforeEditAnt(DataSet);
}

void TfrmFormaMaestro::BeforeInsertMaestro(TDataSet* DataSet) {
    if (Permiso(2) == QLatin1Char('N')) throw EAbort(QString());
    if (FBeforeInsertAnt) FBeforeInsertAnt(DataSet);
}

void TfrmFormaMaestro::BeforeDeleteMaestro(TDataSet* DataSet) {
    // The right is checked before the question, so a user who may not delete is not asked to
    // confirm. Anything but OK cancels the deletion, and the earlier handler sees only confirmed
    // ones.
    if (Permiso(3) == QLatin1Char('N')) throw EAbort(QString());
    if (MessageDlgCaption(Application()->Title(), QStringLiteral("Eliminar Registro ?"), mtConfirmation, mbOKCancel) !=
        mrOk)
        throw EAbort(QString());
    if (FBeforeDeleteAnt) FBeforeDeleteAnt(DataSet);
}

void TfrmFormaMaestro::BeforePostMaestro(TDataSet* DataSet) {
    if (!ListaBeforePost) return;
    // Only datasets entered in the list are treated, and only the first matching entry is used.
    // ACT_HORA gets the server's time before the entry's own handler runs, so that handler already
    // finds it filled and can replace it. A dataset without that field just skips the stamp.
    for (const TListaBeforePost& e : *ListaBeforePost) {
        if (e.DataSet != DataSet) continue;
        if (TField* f = DataSet->FindField(QStringLiteral("ACT_HORA")))
            f->SetAsDateTime(serverClient()->BuscarFechaServidor());
        if (e.BeforePost) e.BeforePost(DataSet);
        return;
    }
}

void TfrmFormaMaestro::SpeedButton2Click(TObject*) {
    TDataSet* ds = DataSetMaestro();
    if (!ds || !ds->Active()) return;
    gBoCopyPaste = true;
    // The array is sized to this dataset, and each value is stored at its field's index.
    // SpeedButton4Click reads by the same index, so copy and paste have to meet the same field
    // order.
    FArPortapapeles.ArrayRedim(ds->FieldCount());
    for (TField* f : ds->Fields().List()) FArPortapapeles[f->Index()] = f->Value();
}

void TfrmFormaMaestro::SpeedButton4Click(TObject*) {
    TDataSet* ds = DataSetMaestro();
    if (!ds || !ds->Active()) return;
    // An edit still open is discarded; Insert would otherwise try to post it first.
    if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Cancel();
    ds->Insert();
    // Without an array the bound is -1, so no value is copied and only the audit fields are
    // filled. Fields whose index lies above the bound keep what the insert gave them.
    const int high = VarIsArray(FArPortapapeles) ? VarArrayHighBound(FArPortapapeles, 1) : -1;
    for (TField* f : ds->Fields().List()) {
        // Each field has its own try, so one that refuses its value, being read-only for instance,
        // does not stop the rest.
        try {
            const QString name = f->FieldName().toUpper();
            // Audit fields are not pasted: the new record gets the present user, the server's time
            // and state A instead of those of the copied one.
            if (name == QLatin1String("ACT_USUA"))
                f->SetAsString(Sesion().gStCodUsua);
            else if (name == QLatin1String("ACT_HORA"))
                f->SetAsDateTime(serverClient()->BuscarFechaServidor());
            else if (name == QLatin1String("ACT_ESTA"))
                f->SetAsString(QStringLiteral("A"));
            else if (f->Index() <= high)
                f->SetValue(FArPortapapeles[f->Index()]);
        } catch (const Exception&) {}
    }
}

// ---------------------------------------------------------------- group commands

void TfrmFormaMaestro::GenerarSqlBorrado(TStrings* pStSql) { TOperacionesGrupo(*this).PGenerarSqlBorrado(pStSql); }

// The TOperacionesGrupo object is temporary and ends with the statement, here and in the four
// commands below. Anything that has to last from one command to the next must be kept on the form,
// not in its members.
void TfrmFormaMaestro::PEscribirLog(const QString& pStTipo, const QString& pStSql) {
    TOperacionesGrupo(*this).PEscribirLog(pStTipo, pStSql);
}

void TfrmFormaMaestro::LogRegistro1Click(TObject*) { TOperacionesGrupo(*this).PBorrarPorRegistro(); }
void TfrmFormaMaestro::LogGeneral1Click(TObject*) { TOperacionesGrupo(*this).PBorrarGeneral(); }
void TfrmFormaMaestro::LogRegistro2Click(TObject*) { TOperacionesGrupo(*this).PActualizarPorRegistro(); }
void TfrmFormaMaestro::LogGeneral2Click(TObject*) { TOperacionesGrupo(*this).PActualizarGeneral(); }
