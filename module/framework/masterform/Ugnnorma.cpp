#include "module/framework/masterform/Ugnnorma.h"

#include "module/dialogs/UGnUpdate.h"
#include "module/framework/components/KsFecha.h"
#include "module/host/CGnLgqib.h"
#include "platform/os/SysInfo.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dispatch.h"
#include "platform/ui/FormReader.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QToolButton>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

// PGnMostrarError of "VtxError.dll".
using TPGnMostrarError = void (*)(std::uintptr_t pHwPadre, const char16_t* pStTitulo, char16_t pChTipo, int pInAyuda,
                                  const char16_t* pStClase, const char16_t* pStMensaje);

const QString kBrand = QStringLiteral("Vextor - Tervane ERP");
const QString kSqlLogBo =
    QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,LOG_REGI FROM GN_LOGBO WHERE 1 = 0");
const QString kSqlVariables =
    QStringLiteral(" SELECT COD_VARI FROM GN_DVAN \r\n WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG ");
const QString kUnaTabla = QStringLiteral("La consulta principal debe ser de una única tabla.");
const QString kSinPermisoActualizar = QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo");
const QString kSinPermisoBorrar = QStringLiteral("Usuario No Tiene Permiso De Borrado");

void setParam(TCustomClientDataSet* cds, const QString& name, const Variant& value, TFieldType type) {
    TParam* p = cds->Params().FindParam(name);
    if (!p) p = cds->Params().CreateParam(type, name, ptInput);
    p->SetValue(value);
}

// Removes every "alias." that starts a qualified name (not the tail of another word).
QString removeAlias(const QString& text, const QString& alias) {
    if (alias.isEmpty()) return text;
    const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9_$#])") + QRegularExpression::escape(alias) +
                                    QStringLiteral("\\."),
                                QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, QString());
    return out;
}

// The FROM list of an upper-cased command: between the first FROM and the first
// WHERE (empty without a WHERE).
QString fromList(const QString& upper) {
    const qsizetype from = upper.indexOf(QLatin1String("FROM"));
    const qsizetype where = upper.indexOf(QLatin1String("WHERE"));
    if (from < 0 || where < 0 || where < from + 4) return QString();
    return Trim(upper.mid(from + 4, where - from - 4));
}

void checkSingleTable(const QString& command) {
    const QString upper = command.toUpper();
    if (fromList(upper).contains(QLatin1Char(',')) || upper.contains(QLatin1String("JOIN"))) throw Exception(kUnaTabla);
}

// The record-by-record group commands change the master dataset itself: a
// closed or read-only one refuses them at once, before any question or dialog.
void checkModifiable(TDataSet* ds) {
    if (!ds->Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), ds);
    if (!ds->CanModify())
        DatabaseError(QStringLiteral("No se puede modificar un conjunto de datos de solo lectura"), ds);
}

QString firstIPv4Address() {
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    return QString();
}

template <class T>
T* findAs(TComponent* root, const char* name) {
    return dynamic_cast<T*>(root->FindComponent(QLatin1String(name)));
}

} // namespace

// ---------------------------------------------------------------- rights string

bool TPermisosSesion::Analizar(const QString& texto, TPermisosSesion& out) {
    for (const QChar letter : {QLatin1Char('C'), QLatin1Char('D'), QLatin1Char('A')}) {
        const qsizetype at = texto.indexOf(letter);
        if (at < 0) continue;
        out.Empresa = texto.left(at);
        out.Tipo = letter;
        out.Banderas = texto.mid(at + 1, 9);
        return true;
    }
    return false;
}

QString TPermisosSesion::BanderasEfectivas() const {
    if (Tipo == QLatin1Char('A')) return QStringLiteral("NNNSSNNNN");
    if (Tipo == QLatin1Char('D'))
        return QStringLiteral("SSSSS") + Banderas.mid(5, 4).leftJustified(4, QLatin1Char(' '));
    if (Banderas.size() < 9) return QStringLiteral("SSSSSSSSS");
    return Banderas;
}

// ---------------------------------------------------------------- creation

void TfrmFormaMaestro::RegistrarClases() {
    static const bool done = [] {
        RegisterAppServerClasses();
        TKDatasetLog::RegistrarClase();
        TFrmGnUpdate::RegistrarClases();
        // The framework controls register themselves on first construction.
        delete new TKNavegador(nullptr);
        delete new TVextorDBgrid(nullptr);
        delete new TKsCmbCodigo(nullptr);
        delete new TKsFecha(nullptr);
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

        return true;
    }();
    (void)done;
}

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
    delete FListComponents;
    FListComponents = nullptr;
}

TfrmFormaMaestro* PCrearFormaMaestra(TComponent* owner) { return new TfrmFormaMaestro(owner); }

namespace {
// PFormCreate of the host exports creates the bare master form.
const bool kCreacionRegistrada = [] {
    RegistrarCreacionFormaMaestra([](TComponent* owner) -> TForm* { return PCrearFormaMaestra(owner); });
    return true;
}();
} // namespace

void TfrmFormaMaestro::bindComponents() {
    GridPanel1 = findAs<TGridPanel>(this, "GridPanel1");
    PnlVextor = findAs<TPanel>(this, "PnlVextor");
    ImgVextor = findAs<TImage>(this, "ImgVextor");
    PnlMenu = findAs<TPanel>(this, "PnlMenu");
    KNvgdrFrm = findAs<TKNavegador>(this, "KNvgdrFrm");
    DBQbe1 = findAs<TKSDBQbe>(this, "DBQbe1");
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

TMenuItem* TfrmFormaMaestro::findMenuItem(const QString& name) const {
    return FListComponents ? dynamic_cast<TMenuItem*>(FListComponents->ItemByName(name)) : nullptr;
}

namespace {
// Widths of the top band: the logo column as designed and at least, the company
// selector as designed and at least, the margin at the band's right edge.
constexpr int kLogoDisenio = 185, kLogoMinimo = 70, kEmpresaDisenio = 400, kEmpresaMinimo = 120, kMargenBanda = 4;

// Lays the band out again when a control that follows the selector is shown or hidden.
class TVigiaBanda : public QObject {
public:
    TVigiaBanda(TfrmFormaMaestro* form) : m_form(form) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent)
            kg::ui::CallHandler(m_form, [this] { m_form->PAjustarBandaSuperior(); });
        return false;
    }

private:
    TfrmFormaMaestro* m_form;
};
} // namespace

void TfrmFormaMaestro::GnNormaFormCreate(TObject*) {
    bindComponents();
    if (GridPanel1 && PnlMenu && cmbEmpresa) {
        int derecha = cmbEmpresa->Left() + cmbEmpresa->Width();
        FVigiaBanda = std::make_unique<TVigiaBanda>(this);
        for (TControl* c : {static_cast<TControl*>(PnlFiltQbe), static_cast<TControl*>(SpFiltroFecha),
                            static_cast<TControl*>(PnlFecFilt)}) {
            if (!c) continue;
            FSeguidoresEmpresa.emplace_back(c, c->Left() - derecha);
            derecha = c->Left() + c->Width();
            c->Widget()->installEventFilter(FVigiaBanda.get());
        }
        TNotifyEvent previoGrid = GridPanel1->OnResize;
        GridPanel1->OnResize = [this, previoGrid](TObject* s) {
            ajustarColumnaLogo();
            if (previoGrid) previoGrid(s);
        };
        TNotifyEvent previoMenu = PnlMenu->OnResize;
        PnlMenu->OnResize = [this, previoMenu](TObject* s) {
            ajustarSelectorEmpresa();
            if (previoMenu) previoMenu(s);
        };
        PAjustarBandaSuperior();
    }
    FListComponents = new TKListComponents;
    auto* parametros = new TMenuItem(nullptr);
    parametros->SetName(QStringLiteral("MnuParametros"));
    parametros->SetCaption(QStringLiteral("&Parámetros"));
    TMenuItem* root = MMnFrm->Items();
    int helpIndex = root->Count();
    for (int i = 0; i < root->Count(); ++i)
        if (StripHotkey(root->Items(i)->Caption()) == QLatin1String("?")) {
            helpIndex = i;
            break;
        }
    root->Insert(helpIndex, parametros);
    FListComponents->Add(parametros);

    auto* vanflags = new TMenuItem(nullptr);
    vanflags->SetName(QStringLiteral("MnuIGnVanfl"));
    vanflags->SetCaption(QStringLiteral("Van&Flags"));
    vanflags->OnClick = [this](TObject* s) { MnuIGnVanflClick(s); };
    parametros->Add(vanflags);
    FListComponents->Add(vanflags);

    auto* depend = new TMenuItem(nullptr);
    depend->SetName(QStringLiteral("MnuParametrosDependInfo"));
    depend->SetCaption(QStringLiteral("Librerías Vinculadas"));
    depend->OnClick = [this](TObject* s) { MnuParametrosDependInfoClick(s); };
    parametros->Add(depend);
    FListComponents->Add(depend);
}

void TfrmFormaMaestro::FormDestroy(TObject*) {
    if (Lista) {
        TFrmGnUpdate::PLsGn_LiberarEstructura(Lista);
        delete Lista;
        Lista = nullptr;
    }
    delete ListaBeforePost;
    ListaBeforePost = nullptr;
    FLsVariables.clear();
    delete FListComponents;
    FListComponents = nullptr;
}

TDataSet* TfrmFormaMaestro::DataSetMaestro() const { return dtsFrm ? dtsFrm->DataSet() : nullptr; }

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
    if (!GridPanel1 || !PnlMenu || !cmbEmpresa) return;
    ajustarColumnaLogo();
    GridPanel1->LayoutCells();
    ajustarSelectorEmpresa();
}

void TfrmFormaMaestro::ajustarColumnaLogo() {
    if (GridPanel1->ColumnCollection.size() < 2) return;
    int necesario = cmbEmpresa->Left() + kEmpresaDisenio + kMargenBanda;
    for (const auto& [c, hueco] : FSeguidoresEmpresa)
        if (c->Visible()) necesario += hueco + c->Width();
    GridPanel1->ColumnCollection[1].Value =
        std::clamp(GridPanel1->ClientWidth() - necesario, kLogoMinimo, kLogoDisenio);
}

void TfrmFormaMaestro::ajustarSelectorEmpresa() {
    int seguidores = 0;
    for (const auto& [c, hueco] : FSeguidoresEmpresa)
        if (c->Visible()) seguidores += hueco + c->Width();
    const int disponible = PnlMenu->ClientWidth() - kMargenBanda - cmbEmpresa->Left() - seguidores;
    cmbEmpresa->SetWidth(std::clamp(disponible, kEmpresaMinimo, kEmpresaDisenio));
    int x = cmbEmpresa->Left() + cmbEmpresa->Width();
    for (const auto& [c, hueco] : FSeguidoresEmpresa) {
        if (!c->Visible()) continue;
        x += hueco;
        c->SetLeft(x);
        x += c->Width();
    }
}

// ---------------------------------------------------------------- show sequence

void TfrmFormaMaestro::FormCreate(TObject*) {
    try {
        PSecuenciaMostrar();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        Application()->HandleException(this, e);
    }
}

void TfrmFormaMaestro::PVestirComponentes() {
    for (TComponent* c : ComponentList()) {
        if (auto* nav = dynamic_cast<TDBNavigator*>(c)) {
            nav->SetHeight(28);
            if (nav->Hints().Count() == 0) nav->SetHints(TKNavegador::Sugerencias());
            nav->SetShowHint(true);
        } else if (auto* fecha = dynamic_cast<TKsFecha*>(c)) {
            fecha->SetGlyphResource(QStringLiteral("Fecha"), 2);
        } else if (auto* qbe = dynamic_cast<TKSDBQbe*>(c)) {
            if (qbe != DBQbe1) qbe->SetGlyphResource(QStringLiteral("QBE"), 2);
        } else {
            continue;
        }
        auto* control = static_cast<TControl*>(c);
        control->OnMouseEnter = [this](TObject* s) { ObjectMouseEnter(s); };
        control->OnMouseLeave = [this](TObject* s) { ObjectMouseLeave(s); };
    }
}

void TfrmFormaMaestro::PSecuenciaMostrar() {
    TDataSet* master = DataSetMaestro();
    // 1.
    FLsVariables.clear();
    // 2.
    FStDireccionMaquina = firstIPv4Address();
    // 3.
    gStSqlExcel.clear();
    // 4.
    PVestirComponentes();
    // 5.
    gStUsuarioWindows = GetWindowsUserName().left(255);
    FBoFiltroInicial = false;
    const QString filtro = Trim(gStFiltroInicial).toUpper();
    if (master && !filtro.isEmpty())
        for (TField* f : master->Fields().List())
            if (filtro.contains(f->FieldName().toUpper())) {
                FBoFiltroInicial = true;
                break;
            }
    gStCodUsua = gStUsuarioHost;
    gStClave = gStClaveHost;
    FStPermisos = gStPermisosHost;
    if (pnlUsuario) pnlUsuario->SetCaption(gStUsuarioWindows + QStringLiteral(":") + gStCodUsua);
    TPermisosSesion sesion;
    if (!TPermisosSesion::Analizar(FStPermisos, sesion)) throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
    gStCodEmprDefecto = sesion.Empresa;
    FStCodEmprLogin = sesion.Empresa;
    gStTipUsua = QString(sesion.Tipo);
    // 6.
    DCOMCnction->SetConnected(false);
    DCOMCnction->SetComputerName(gStServidor);
    DCOMCnction->SetServerGUID(gStServerGUID);
    DCOMCnction->SetServerName(gStServerName);
    DCOMCnction->SetServerGUIDNet(QString());
    DCOMCnction->SetServerNameNet(QString());
    DCOMCnction->SetPublicKeyToken(QString());
    const bool dcom = gStTipoConexion == QLatin1String("DCOM");
    if (!dcom) {
        DCOMCnction->SetComputerName(QString());
        DCOMCnction->SetServerGUID(gStServerGUIDNet);
        DCOMCnction->SetServerName(gStServerNameNet);
        DCOMCnction->SetServerGUIDNet(gStServerGUIDNet);
        DCOMCnction->SetServerNameNet(gStServerNameNet);
        DCOMCnction->SetPublicKeyToken(gStPublicKeyToken);
    }
    // 7.
    Application()->OnHint = [this](TObject* s) { MostrarAyuda(s); };
    Application()->OnException = [this](TObject* s, const Exception& e) { AppException(s, e); };
    KNvgdrFrm->SetConfirmDelete(false);
    // Once per form: a second show must not take the form's own hooks as the previous ones.
    if (master && !FBoGanchosInstalados) {
        FBoGanchosInstalados = true;
        FAfterOpenAnt = master->AfterOpen;
        FBeforeDeleteAnt = master->BeforeDelete;
        FBeforeEditAnt = master->BeforeEdit;
        FBeforeInsertAnt = master->BeforeInsert;
        master->AfterOpen = [this](TDataSet* ds) { AfterOpenMaestro(ds); };
        // The master dataset reads in packets; the record count follows them.
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(master)) {
            if (cds->PacketRecords < 0) cds->PacketRecords = RegistrosPorPaquete();
            FAfterGetRecordsAnt = cds->AfterGetRecords;
            cds->AfterGetRecords = [this, cds](TObject* s) {
                if (FAfterGetRecordsAnt) FAfterGetRecordsAnt(s);
                if (cds->State() != dsOpening) Panel4->SetCaption(TextoRegistros(cds));
            };
        }
        master->BeforeDelete = [this](TDataSet* ds) { BeforeDeleteMaestro(ds); };
        master->BeforeEdit = [this](TDataSet* ds) { BeforeEditMaestro(ds); };
        master->BeforeInsert = [this](TDataSet* ds) { BeforeInsertMaestro(ds); };
    }
    FBoLoginHecho = true;
    // 8.
    DCOMCnction->SetConnected(true);
    if (!dcom) serverClient()->Set_Appserver(gStTipoConexion, gStServidor);
    // 9.
    bool okEmpresa = false;
    const int empresaLogin = sesion.Empresa.toInt(&okEmpresa);
    const Variant request = VarArrayOf({Variant(gStDatoSesion), Variant(gStCodUsua), Variant(gStClave),
                                        Variant(gStTipUsua), Variant(okEmpresa ? empresaLogin : 0), Variant(gStNomProg),
                                        Variant(FStDireccionMaquina), Variant(gStTipoConexion)});
    Variant answer;
    QString error;
    if (LlamarProgramLogin(request, answer, error) == 1)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + error);
    FArRespuestaLogin = answer;
    auto element = [&](int i) { return ValOfVarArray(answer, i, Variant()); };
    // 10.
    if (pnlPrograma) pnlPrograma->SetCaption(gStNomProg);
    if (!Lista) Lista = new std::vector<TArregloCampos*>;
    if (!ListaBeforePost) ListaBeforePost = new std::vector<TListaBeforePost>;
    FArPortapapeles = VarArrayCreate(0, 1, varVariant);
    Bandera = true;
    gStMaquina = GetComputerName();
    gBoActivarSound = false;
    // 12.
    if (gStCodUsua.isEmpty()) {
        MessageDlg(QStringLiteral("Vextor\rNo Existe Usuario de Conexión a Vextor!!"), mtError, mbOKOnly);
        refuseAccess();
        return;
    }
    if (!element(4).IsClear() && element(4).toBool()) {
        try {
            ::MessageBox(QStringLiteral("Vextor\r") + VarToStr(element(3)), Caption(), MB_ICONERROR | MB_OK);
        } catch (const Exception&) {
            MessageDlg(QStringLiteral("Vextor\rVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!"), mtError,
                       mbOKOnly);
        }
        refuseAccess();
        return;
    }
    // 13.
    FStMotor = VarToStr(element(0));
    FStBase = VarToStr(element(1));
    FStServidorBD = VarToStr(element(2));
    FStPermisos = VarToStr(element(11));
    PAplicarPermisos(FStPermisos);
    PAsignarComponentesSesion();
    // 14.
    FBoSinEmpresas = element(6).IsClear() || !element(6).toBool();
    if (FBoSinEmpresas) {
        MessageDlg(QStringLiteral("El Usuario \"") + gStCodUsua +
                       QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."),
                   mtError, mbOKOnly);
    } else {
        // 15. Filling and setting the selector is not a company change.
        FBoLlenandoEmpresas = true;
        try {
            PLlenarEmpresas(answer);
            if (!cmbEmpresa->SeleccionarCodigo(gStCodEmprDefecto) && cmbEmpresa->Items().Count() > 0)
                cmbEmpresa->SetItemIndex(0);
        } catch (...) {
            FBoLlenandoEmpresas = false;
            throw;
        }
        FBoLlenandoEmpresas = false;
        Application()->SetTag(cmbEmpresa->CodigoSeleccionado().toInt());
        // 16.
        FBoColoresCambiados = false;
        const QString formato = VarToStr(element(13));
        TDateTime fechaCliente = 0;
        const bool fechaValida = TryStrToDate(gStFechaCliente, fechaCliente);
        if (!formato.isEmpty()) {
            FormatSettings().ShortDateFormat = formato;
            gStDateFormat = formato;
        }
        Application()->SetUpdateFormatSettings(false);
        if (DBQbe1) {
            DBQbe1->SetPermiteFiltro(true);
            DBQbe1->SetFormatoFecha(formato);
        }
        for (TComponent* c : Application()->ComponentList()) {
            if (auto* q = dynamic_cast<TKSDBQbe*>(c)) q->SetFormatoFecha(formato);
            for (TComponent* d : c->ComponentList())
                if (auto* q = dynamic_cast<TKSDBQbe*>(d)) q->SetFormatoFecha(formato);
        }
        PAsignarFormatoFecha(formato);
        if (fechaValida) gStFechaCliente = FormatDateTime(FormatSettings().ShortDateFormat, fechaCliente);
        // 17.
        if (DBQbe1) {
            if (!DBQbe1->Dataset()) DBQbe1->SetDataset(dynamic_cast<TCustomClientDataSet*>(master));
            // A base query with its own WHERE takes the company filter with " AND ".
            if (DBQbe1->Dataset() && DBQbe1->Tag() == 0 &&
                DBQbe1->Dataset()->CommandText().contains(QLatin1String("WHERE"), Qt::CaseInsensitive))
                DBQbe1->SetTag(1);
            DBQbe1->Inicializar(FBoAuditor);
        }
        PPrepararPrimeraApertura();
        cmbEmpresaChange(this);
        if (!FBoFiltroInicial) {
            if (master && !master->Active()) master->Open();
            if (FBoAuditor) PAgregarColumnasAuditoria();
        } else {
            PAplicarFiltroInicial();
            FBoFiltroInicial = false;
        }
        // 18.
        Screen()->SetCursorShape(5, CursorResource(QStringLiteral("AYUDA")));
        gBoCopyPaste = false;
        if (master) KDtstLgFrm->SetDataSet(master);
        KDtstLgFrm->SetEnabled(true);
        KDtstLgFrm->SetUsuario(gStCodUsua);
        PDespuesPrimeraApertura();
        // 19.
        if (Copiar1) Copiar1->SetBitmapResource(QStringLiteral("copiar"));
        if (Pegar1) Pegar1->SetBitmapResource(QStringLiteral("pegar"));
        PConstruirMenus();
        // 20.
        if (master) {
            TFrmGnUpdate::PLsGn_LiberarEstructura(Lista);
            TFrmGnUpdate::PLsGn_GenerarEstructura(master, Lista, false);
        }
        // 21.
        PConstruirPopupGrilla();
        PCrearFiltroFecha();
        // 22.
        gStSvrVersion = VarToStr(element(9));
        gStSvrDate = VarToStr(element(10));
        FInServidor = element(12).IsClear() ? 0 : element(12).toInt();
        gSmCantHilos = 1;
        if (VarIsArray(answer) && VarArrayHighBound(answer, 1) >= 14 && !element(14).IsClear())
            gSmCantHilos = std::int16_t(element(14).toInt());
        if (gSmCantHilos == 0) gSmCantHilos = 1;
        gBoTraza =
            VarIsArray(answer) && VarArrayHighBound(answer, 1) >= 15 && !element(15).IsClear() && element(15).toBool();
        PConstruirInfoBde();
    }
    // 23.
    KNvgdrFrm->OnMouseEnter = [this](TObject* s) { ObjectMouseEnter(s); };
    KNvgdrFrm->OnMouseLeave = [this](TObject* s) { ObjectMouseLeave(s); };
}

void TfrmFormaMaestro::refuseAccess() { Application()->Terminate(); }

void TfrmFormaMaestro::PAplicarPermisos(const QString& pStPermisos) {
    TPermisosSesion p;
    if (!TPermisosSesion::Analizar(pStPermisos, p)) return;
    FBoAuditor = p.Tipo == QLatin1Char('A');
    QString f = p.BanderasEfectivas();
    if (f.at(3) == QLatin1Char('N')) {
        f[0] = QLatin1Char('N');
        f[4] = QLatin1Char('N');
    }
    FStBanderas = f;
    const auto no = [&](int flag) { return f.at(flag - 1) == QLatin1Char('N'); };
    const auto si = [&](int flag) { return f.at(flag - 1) == QLatin1Char('S'); };

    TNavButtonSet visible = KNvgdrFrm->VisibleButtons();
    auto hide = [&](TNavigateBtn b) { visible &= ~NavBtn(b); };
    if (no(1)) {
        hide(nbEdit);
        dtsFrm->SetAutoEdit(false);
    }
    if (no(2)) hide(nbInsert);
    if (no(3)) hide(nbDelete);
    if (no(4)) {
        if (DBQbe1) DBQbe1->SetEnabled(false);
        hide(nbFirst);
        hide(nbPrior);
        hide(nbNext);
        hide(nbLast);
    }
    FBoSoloLectura = no(1) && no(2) && no(3);
    if (FBoSoloLectura) {
        hide(nbPost);
        hide(nbCancel);
        if (TDataSet* m = DataSetMaestro()) m->SetReadOnly(true);
    }
    KNvgdrFrm->SetVisibleButtons(visible);
    BtnNavigator = visible;

    if (LogRegistro2) LogRegistro2->SetVisible(si(6));
    if (LogGeneral2) LogGeneral2->SetVisible(si(7));
    if (LogRegistro1) LogRegistro1->SetVisible(si(8));
    if (LogGeneral1) LogGeneral1->SetVisible(si(9));
    if (ActualizacionenGrupo1) ActualizacionenGrupo1->SetVisible(si(6) || si(7));
    if (BorradoenGrupo1) BorradoenGrupo1->SetVisible(si(8) || si(9));
}

void TfrmFormaMaestro::PLlenarEmpresas(const OleVariant& answer) {
    TStringList codes, names;
    codes.SetCommaText(VarToStr(ValOfVarArray(answer, 7, Variant())));
    names.SetCommaText(VarToStr(ValOfVarArray(answer, 8, Variant())));
    QStringList items;
    for (int i = 0; i < names.Count(); ++i) items << names.Strings(i);
    cmbEmpresa->SetItems(items);
    cmbEmpresa->SetCodigos(codes);
}

void TfrmFormaMaestro::PConstruirInfoBde() {
    QString caption = QStringLiteral("    Motor :") + FStMotor;
    if (FStMotor == QLatin1String("ORA"))
        caption += QStringLiteral("  Base :") + QStringLiteral("  Servidor : ") + FStBase;
    else
        caption += QStringLiteral("  Base :") + FStBase + QStringLiteral("  Servidor : ") + FStServidorBD;
    caption += QStringLiteral("     Protocolo: ") + gStTipoConexion;
    InfoBde->SetCaption(caption);
    if (FStMotor == QLatin1String("ORA"))
        pnlMotor->SetColor(RGB(255, 0, 0));
    else if (FStMotor == QLatin1String("MSSQL"))
        pnlMotor->SetColor(RGB(0, 0, 255));
    else if (FStMotor == QLatin1String("PG"))
        pnlMotor->SetColor(RGB(0, 128, 0));
    if (gBoTraza) pnlMotor->SetColor(RGB(255, 255, 6));
}

void TfrmFormaMaestro::PAgregarColumnasAuditoria() {
    TDBGridColumns& cols = DBGFrm->Columns();
    if (!cols.Customized()) {
        // Keep the columns the fields gave before adding the audit ones.
        std::vector<QString> names;
        for (int i = 0; i < cols.Count(); ++i) names.push_back(cols[i]->FieldName());
        cols.SetCustomized(true);
        cols.Clear();
        for (const QString& n : names) cols.Add()->SetFieldName(n);
    }
    for (const char* n : {"act_usua", "act_hora", "act_esta"}) cols.Add()->SetFieldName(QLatin1String(n));
}

void TfrmFormaMaestro::PConstruirPopupGrilla() {
    TMenuItem* root = PpMGrilla->Items();
    // Items of an earlier show go first; the five colour items stay.
    while (root->Count() > 5) {
        TMenuItem* old = root->Items(root->Count() - 1);
        root->Remove(old);
        delete old;
    }
    auto* line = new TMenuItem(this);
    line->SetCaption(QStringLiteral("-"));
    root->Add(line);
    QStringList captions;
    for (int i = 0; i < DBGFrm->Columns().Count(); ++i) captions << DBGFrm->Columns()[i]->Title().Caption();
    std::sort(captions.begin(), captions.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& c : captions) {
        auto* item = new TMenuItem(this);
        item->SetCaption(c);
        item->OnClick = [this](TObject* s) { SetupColumnaGrilla(s); };
        root->Add(item);
    }
}

void TfrmFormaMaestro::SetupColumnaGrilla(TObject* Sender) {
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item) return;
    QString caption = Trim(item->Caption());
    const qsizetype amp = caption.indexOf(QLatin1Char('&'));
    if (amp >= 0) caption.remove(amp, 1);
    for (int i = 0; i < DBGFrm->Columns().Count(); ++i)
        if (Trim(DBGFrm->Columns()[i]->Title().Caption()) == caption) {
            DBGFrm->SetSelectedIndex(i);
            return;
        }
}

void TfrmFormaMaestro::PAplicarFiltroInicial() {
    // The master query with the company condition and the initial filter.
    TDataSet* master = DataSetMaestro();
    if (master && !master->Active()) master->Open();
}

// ---------------------------------------------------------------- company change

void TfrmFormaMaestro::PConsultaVacia(const QString& pStCondicion) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSetMaestro());
    if (!cds) return;
    if (DBQbe1 && DBQbe1->Dataset() == cds && DBQbe1->Inicializado()) {
        // The query-by-example button re-runs its base query with the company.
        TNotifyEvent previo = DBQbe1->OnSetupParametros;
        DBQbe1->OnSetupParametros = [this, cds, previo](TObject* s) {
            if (previo) previo(s);
            if (cds->CommandText().contains(QLatin1String(":P_COD_EMPR"), Qt::CaseInsensitive))
                setParam(cds, QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(Application()->Tag())), ftSmallint);
        };
        try {
            DBQbe1->Kquery(pStCondicion);
        } catch (...) {
            DBQbe1->OnSetupParametros = previo;
            throw;
        }
        DBQbe1->OnSetupParametros = previo;
        return;
    }
    if (FStConsultaOriginal.isEmpty()) FStConsultaOriginal = cds->CommandText();
    QString sql = FStConsultaOriginal;
    // The condition goes before an ORDER BY.
    const qsizetype order = sql.toUpper().lastIndexOf(QLatin1String("ORDER BY"));
    if (order >= 0)
        sql.insert(order, pStCondicion + QLatin1Char(' '));
    else
        sql += pStCondicion;
    cds->Close();
    cds->SetCommandText(sql);
    if (sql.contains(QLatin1String(":P_COD_EMPR"), Qt::CaseInsensitive))
        setParam(cds, QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(Application()->Tag())), ftSmallint);
    cds->Open();
}

void TfrmFormaMaestro::cmbEmpresaChange(TObject*) {
    if (FBoLlenandoEmpresas) return;
    const QString code = cmbEmpresa->CodigoSeleccionado();
    // 1.
    if (DBQbe1) DBQbe1->SetCodEmpr(code);
    CdsGnEmpre->Close();
    setParam(CdsGnEmpre, QStringLiteral("PSM_COD_EMPR"), Variant(std::int16_t(code.toInt())), ftSmallint);
    CdsGnEmpre->Open();
    if (FBoFiltroInicial) return;
    // 2.
    TDataSet* master = DataSetMaestro();
    const QString original = FStConsultaOriginal.isEmpty() && dynamic_cast<TCustomClientDataSet*>(master)
                                 ? static_cast<TCustomClientDataSet*>(master)->CommandText()
                                 : FStConsultaOriginal;
    if (code != QLatin1String("0")) {
        gStCodEmprDefecto = code;
        Application()->SetTag(code.toInt());
        if (KNvgdrFrm->Tag() == 1) {
            KNvgdrFrm->SetVisibleButtons(KNvgdrFrm->VisibleButtons() | NavBtn(nbInsert));
            KNvgdrFrm->SetTag(0);
        }
        PConsultaVacia(QStringLiteral(" AND 1=0"));
        const TColor color = code != FStCodEmprLogin ? clInfoBk : clBtnFace;
        for (TPanel* p : {Panel4, PD, pnlUsuario, pnlPrograma, pnlEmpresa})
            if (p) p->SetColor(color);
    } else {
        Application()->SetTag(0);
        if (KNvgdrFrm->VisibleButtons() & NavBtn(nbInsert)) {
            KNvgdrFrm->SetTag(1);
            KNvgdrFrm->SetVisibleButtons(KNvgdrFrm->VisibleButtons() & ~NavBtn(nbInsert));
        }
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
    FLsVariables.clear();
    try {
        CdsTemporal->SetFiltered(false);
        CdsTemporal->SetFilter(QString());
        CdsTemporal->Close();
        CdsTemporal->SetCommandText(kSqlVariables);
        setParam(CdsTemporal, QStringLiteral("P_COD_PROG"), Variant(Trim(gStNomProg).toUpper()), ftString);
        CdsTemporal->Open();
        for (CdsTemporal->First(); !CdsTemporal->Eof(); CdsTemporal->Next())
            FLsVariables << Trim(CdsTemporal->FieldByName(QStringLiteral("COD_VARI"))->AsString()).toUpper();
        CdsTemporal->Close();
    } catch (...) {
        CdsTemporal->Close();
        CdsTemporal->SetCommandText(QString());
        CdsTemporal->SetFilter(QString());
        throw;
    }
    if (TMenuItem* item = findMenuItem(QStringLiteral("MnuIGnVanfl"))) item->SetEnabled(!FLsVariables.isEmpty());
}

// ---------------------------------------------------------------- grid and keys

void TfrmFormaMaestro::SpeedButton1Click(TObject*) {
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

void TfrmFormaMaestro::Tabla1Click(TObject*) {
    if (ScBFrm) ScBFrm->SetVisible(!ScBFrm->Visible());
}

void TfrmFormaMaestro::DBGFrmKeyPress(TObject*, QChar& Key) {
    TField* f = DBGFrm->SelectedField();
    if (f && f->Tag() == 1 && Key >= QLatin1Char('a') && Key <= QLatin1Char('z')) Key = Key.toUpper();
}

void TfrmFormaMaestro::DBGFrmKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    if (Permiso(2) != QLatin1Char('N')) return;
    TDataSet* ds = DataSetMaestro();
    if (!ds || !ds->Active()) return;
    const bool lastColumn = DBGFrm->SelectedIndex() >= DBGFrm->Columns().Count() - 1;
    if (Key == VK_DOWN || (Key == VK_TAB && lastColumn)) {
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
    if (dynamic_cast<TDBGrid*>(active) || Key != QLatin1Char('\t')) return;
    const bool back = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    SelectNext(dynamic_cast<TWinControl*>(active), !back, false);
    Key = QChar();
}

void TfrmFormaMaestro::colorCommand(QChar item) {
    if (item == QLatin1Char('D')) {
        DBGFrm->EstablecerColores(true, QLatin1Char('G'), Variant());
    } else if (item == QLatin1Char('G')) {
        DBGFrm->EstablecerColores(false, QLatin1Char('G'), Variant());
    } else {
        const TColor current = item == QLatin1Char('A')   ? DBGFrm->ColorFilaA()
                               : item == QLatin1Char('B') ? DBGFrm->ColorFilaB()
                                                          : DBGFrm->ColorFoco();
        ColorGrilla->SetColor(current);
        if (!ColorGrilla->Execute()) return;
        DBGFrm->EstablecerColores(false, item, Variant(int(ColorGrilla->Color())));
    }
    FBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColorFoco1Click(TObject*) { colorCommand(QLatin1Char('F')); }
void TfrmFormaMaestro::ColorFilaA1Click(TObject*) { colorCommand(QLatin1Char('A')); }
void TfrmFormaMaestro::ColorFilaB1Click(TObject*) { colorCommand(QLatin1Char('B')); }
void TfrmFormaMaestro::DesactivarColores1Click(TObject*) { colorCommand(QLatin1Char('D')); }
void TfrmFormaMaestro::ColoresDefault1Click(TObject*) { colorCommand(QLatin1Char('G')); }

void TfrmFormaMaestro::ObjectMouseEnter(TObject* Sender) {
    if (auto* c = dynamic_cast<TControl*>(Sender); c && !c->Hint().isEmpty()) PD->SetCaption(c->Hint());
}

void TfrmFormaMaestro::ObjectMouseLeave(TObject*) { PD->SetCaption(kBrand); }

void TfrmFormaMaestro::MostrarAyuda(TObject*) {
    const QString hint = Application()->Hint();
    PD->SetCaption(hint.isEmpty() ? kBrand : hint);
}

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

void TfrmFormaMaestro::MnuIGnVanflClick(TObject*) {}
void TfrmFormaMaestro::MnuParametrosDependInfoClick(TObject*) {}

// ---------------------------------------------------------------- errors

void TfrmFormaMaestro::AppException(TObject*, const Exception& E) { PMostrarError(&E); }

void TfrmFormaMaestro::PMostrarError(const Exception* E) {
    if (E && E->InheritsFrom(QStringLiteral("EOutOfMemory"))) E->Raise();
    const QString missing = QStringLiteral("No se ha sido posible cargar la librería de Errores: VtxError.dll.");
    if (!gHVtxError) {
        gHVtxError = LoadLibrary(QStringLiteral("VtxError.dll"));
        if (!gHVtxError) throw Exception(missing);
    }
    auto show = reinterpret_cast<TPGnMostrarError>(GetProcAddress(gHVtxError, "PGnMostrarError"));
    if (!show) throw Exception(missing);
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
    const QString title = Caption();
    const QString cls = E ? E->ClassName() : QString();
    const QString message = E ? E->Message : QString();
    show(std::uintptr_t(Widget() ? Widget()->winId() : 0), reinterpret_cast<const char16_t*>(title.utf16()),
         char16_t(kind.unicode()), 0, reinterpret_cast<const char16_t*>(cls.utf16()),
         reinterpret_cast<const char16_t*>(message.utf16()));
    Screen()->SetCursor(crDefault);
}

// ---------------------------------------------------------------- closing and size

QString TfrmFormaMaestro::ArchivoColores() { return ProductPath(QStringLiteral("c:\\Vextor\\Version\\textos.ini")); }

void TfrmFormaMaestro::FormClose(TObject*, TCloseAction&) {
    if (FBoColoresCambiados &&
        MessageDlg(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"), mtConfirmation,
                   mbYesNo) == mrYes) {
        const QString file = ArchivoColores();
        QDir().mkpath(QFileInfo(file).path());
        TIniFile ini(file);
        ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), ColorToString(DBGFrm->ColorFilaA()));
        ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), ColorToString(DBGFrm->ColorFilaB()));
        ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), ColorToString(DBGFrm->ColorFoco()));
    }
    try {
        if (DCOMCnction->Connected()) serverClient()->ActualizarSalidas(gStNomProg);
    } catch (...) {}
}

void TfrmFormaMaestro::CambiarTamano(int Alto, int Ancho) {
    QWidget* w = Widget();
    SetConstraints(w ? w->minimumWidth() : 0, w ? w->minimumHeight() : 0, Ancho - 2, Alto - 18);
}

void TfrmFormaMaestro::CambiarAltura(int Alto) {
    QWidget* w = Widget();
    SetConstraints(w ? w->minimumWidth() : 0, w ? w->minimumHeight() : 0, MaxWidth(), Alto - 18);
}

// ---------------------------------------------------------------- record hooks

void TfrmFormaMaestro::AfterOpenMaestro(TDataSet* DataSet) {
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
    dtsFrm->SetAutoEdit(PuedeEditar());
    if (ds && ds->Active() && ds->IsEmpty()) {
        if (TNavButton* b = KNvgdrFrm->Buttons(nbEdit)) b->Button()->setEnabled(false);
        dtsFrm->SetAutoEdit(false);
    }
}

void TfrmFormaMaestro::BeforeEditMaestro(TDataSet* DataSet) {
    if (Permiso(1) == QLatin1Char('N')) throw EAbort(QString());
    if (FBeforeEditAnt) FBeforeEditAnt(DataSet);
}

void TfrmFormaMaestro::BeforeInsertMaestro(TDataSet* DataSet) {
    if (Permiso(2) == QLatin1Char('N')) throw EAbort(QString());
    if (FBeforeInsertAnt) FBeforeInsertAnt(DataSet);
}

void TfrmFormaMaestro::BeforeDeleteMaestro(TDataSet* DataSet) {
    if (Permiso(3) == QLatin1Char('N')) throw EAbort(QString());
    if (MessageDlgCaption(Application()->Title(), QStringLiteral("Eliminar Registro ?"), mtConfirmation, mbOKCancel) !=
        mrOk)
        throw EAbort(QString());
    if (FBeforeDeleteAnt) FBeforeDeleteAnt(DataSet);
}

void TfrmFormaMaestro::BeforePostMaestro(TDataSet* DataSet) {
    if (!ListaBeforePost) return;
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
    FArPortapapeles.ArrayRedim(ds->FieldCount());
    for (TField* f : ds->Fields().List()) FArPortapapeles[f->Index()] = f->Value();
}

void TfrmFormaMaestro::SpeedButton4Click(TObject*) {
    TDataSet* ds = DataSetMaestro();
    if (!ds || !ds->Active()) return;
    if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Cancel();
    ds->Insert();
    const int high = VarIsArray(FArPortapapeles) ? VarArrayHighBound(FArPortapapeles, 1) : -1;
    for (TField* f : ds->Fields().List()) {
        try {
            const QString name = f->FieldName().toUpper();
            if (name == QLatin1String("ACT_USUA"))
                f->SetAsString(gStCodUsua);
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

void TfrmFormaMaestro::GenerarSqlBorrado(TStrings* pStSql) {
    pStSql->Clear();
    pStSql->Add(QStringLiteral(" DELETE "));
    auto* cds = dynamic_cast<SClientDataSet*>(DataSetMaestro());
    if (!cds) return;
    const QString cmd = cds->CommandText().toUpper();
    const QString from = fromList(cmd);
    if (from.contains(QLatin1Char(',')) || cmd.contains(QLatin1String("JOIN"))) throw Exception(kUnaTabla);
    const qsizetype where = cmd.indexOf(QLatin1String("WHERE"));
    QString condition = Trim(where < 0 ? cmd : cmd.mid(where));
    QString table = from;
    const qsizetype blank = from.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        const QString alias = Trim(from.mid(blank));
        condition = removeAlias(condition, alias);
        table = from.left(blank);
    }
    pStSql->Add(table + QLatin1Char(' ') + condition);
}

void TfrmFormaMaestro::PEscribirLog(const QString& pStTipo, const QString& pStSql) {
    const QString upper = pStSql.toUpper();
    QString table;
    const auto strip = [](QString s, std::initializer_list<const char*> words) {
        for (const char* w : words) s.remove(QLatin1String(w), Qt::CaseInsensitive);
        return Trim(s);
    };
    if (pStTipo == QLatin1String("D")) {
        const qsizetype at = upper.indexOf(QLatin1String("WHERE"));
        table = strip(at < 0 ? pStSql : pStSql.left(at), {"DELETE", "FROM"});
    } else {
        qsizetype at = upper.indexOf(QLatin1String(" SET "));
        if (at < 0) at = upper.indexOf(QLatin1String("SET"));
        table = strip(at < 0 ? pStSql : pStSql.left(at), {"UPDATE", "FROM"});
    }
    try {
        CdsTemporal->Close();
        CdsTemporal->SetCommandText(kSqlLogBo);
        CdsTemporal->Open();
        CdsTemporal->Append();
        CdsTemporal->FieldByName(QStringLiteral("LOG_TIPO"))->SetAsString(pStTipo);
        CdsTemporal->FieldByName(QStringLiteral("LOG_USUA"))->SetAsString(gStCodUsua);
        CdsTemporal->FieldByName(QStringLiteral("LOG_FECH"))->SetAsDateTime(serverClient()->BuscarFechaServidor());
        CdsTemporal->FieldByName(QStringLiteral("LOG_TABL"))->SetAsString(table);
        CdsTemporal->FieldByName(QStringLiteral("LOG_REGI"))->SetAsString(pStSql);
        CdsTemporal->Post();
        CdsTemporal->ApplyUpdates(-1);
    } catch (const Exception&) {}
    CdsTemporal->Close();
}

void TfrmFormaMaestro::LogRegistro1Click(TObject*) {
    if (!PuedeBorrar()) {
        ::MessageBox(kSinPermisoBorrar, Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    TDataSet* ds = DataSetMaestro();
    if (!ds) return;
    checkModifiable(ds);
    if (MessageDlg(QStringLiteral("Realmente Desea Borrar Toda La Selección ?"), mtConfirmation, mbOKCancel) != mrOk)
        return;
    try {
        while (ds->Active() && !ds->IsEmpty()) ds->Delete();
    } catch (const EAbort&) {}
}

void TfrmFormaMaestro::LogGeneral1Click(TObject*) {
    if (!PuedeBorrar()) {
        ::MessageBox(kSinPermisoBorrar, Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    TStringList sql;
    GenerarSqlBorrado(&sql);
    if (MessageDlg(QStringLiteral("Realmente Desea Borrar Toda La Selección?"), mtConfirmation, mbYesNo) != mrYes)
        return;
    // Standard SQL wants FROM after DELETE (the log's table name drops it again).
    QString text = Trim(sql.Text());
    if (text.startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive) &&
        !text.mid(6).trimmed().startsWith(QLatin1String("FROM"), Qt::CaseInsensitive))
        text.insert(6, QStringLiteral(" FROM"));
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSetMaestro());
    auto* conn = cds ? dynamic_cast<TDCOMConnection*>(cds->RemoteServer()) : nullptr;
    if (!conn) conn = DCOMCnction;
    Variant out;
    QString error;
    if (conn->AppServerClient()->EjecutarSQL(VarArrayOf({Variant(text)}), out, error) == 1)
        throw Exception(QStringLiteral("Error al borrar los Registros seleccionados: \r") + error);
    PEscribirLog(QStringLiteral("D"), text);
    if (cds) cds->Close();
}

void TfrmFormaMaestro::LogRegistro2Click(TObject*) {
    if (!PuedeEditar()) {
        ::MessageBox(kSinPermisoActualizar, Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    TDataSet* ds = DataSetMaestro();
    if (!ds) return;
    checkModifiable(ds);
    auto dialog = std::make_unique<TFrmGnUpdate>(this);
    QString cambios;
    try {
        if (dialog->FboGn_EstructurarCambios(Lista, cambios, false) &&
            MessageDlg(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), mtConfirmation, mbOKCancel) ==
                mrOk) {
            // Values holding a comma are split at it: the pairs text cannot tell them apart.
            const QStringList items = cambios.split(QLatin1Char(','));
            ds->DisableControls();
            try {
                for (ds->First(); !ds->Eof(); ds->Next()) {
                    ds->Edit();
                    for (const QString& item : items) {
                        const qsizetype eq = item.indexOf(QLatin1Char('='));
                        if (eq < 0) continue;
                        ds->FieldByName(Trim(item.left(eq)))->SetAsString(item.mid(eq + 1));
                    }
                    ds->Post();
                }
            } catch (...) {
                ds->EnableControls();
                throw;
            }
            ds->EnableControls();
            ds->Close();
        }
    } catch (...) {
        Screen()->SetCursor(crDefault);
        throw;
    }
    Screen()->SetCursor(crDefault);
}

void TfrmFormaMaestro::LogGeneral2Click(TObject*) {
    if (!PuedeEditar()) {
        ::MessageBox(kSinPermisoActualizar, Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSetMaestro());
    if (cds) checkSingleTable(cds->CommandText());
    auto dialog = std::make_unique<TFrmGnUpdate>(this);
    QString sql;
    try {
        if (dialog->FboGn_EstructurarUpdate(Lista, nullptr, false, gStCodUsua, sql, DataSetMaestro()) &&
            MessageDlg(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), mtConfirmation, mbOKCancel) ==
                mrOk) {
            const QString text = Trim(sql);
            QString error;
            try {
                const TDateTime now = serverClient()->BuscarFechaServidor();
                Variant out;
                if (serverClient()->EjecutarSQL(VarArrayOf({Variant(text), Variant::FromDateTime(now)}), out, error) ==
                    1)
                    throw Exception(QStringLiteral("Error al actualizar los Registros seleccionados: \r") + error);
            } catch (const Exception& e) {
                throw Exception(QStringLiteral("No fue posible actualizar la selección: \r") + error +
                                QStringLiteral("\r") + e.Message);
            }
            PEscribirLog(QStringLiteral("E"), text);
            if (cds) cds->Close();
        }
    } catch (...) {
        Screen()->SetCursor(crDefault);
        throw;
    }
    Screen()->SetCursor(crDefault);
}
