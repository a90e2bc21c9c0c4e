#pragma once
// The master form: base of every module form. Logs the module's session in on the
// application server, applies the user's rights, keeps the company context, dresses
// the grid, hooks the master dataset and runs the group commands of the
// "Edición" menu. Its helpers: RespuestaLogin (login request and answer),
// PermisosSesion (rights), MenusMaestro (built menus), OperacionesGrupo (group
// delete and update), ColoresGrilla (grid colours), BandaSuperior (top band).
#include "module/connection/UCliAncestro.h"
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/framework/components/KDBQBE.h"
#include "module/framework/components/KDatasetLog.h"
#include "module/framework/components/KNotas.h"
#include "module/framework/components/KsCmCod.h"
#include "module/framework/components/UKNavegador.h"
#include "module/framework/components/UVextorDBgrid.h"
#include "module/framework/masterform/PermisosSesion.h"
#include "module/framework/masterform/RespuestaLogin.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/os/DynLib.h"
#include "platform/ui/Components.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

struct TArregloCampos;
class TFiltrosMaestro;
class TImageList;
class TBandaSuperior;

// A dataset registered for BeforePostMaestro with its own BeforePost handler.
struct TListaBeforePost {
    TDataSet* DataSet = nullptr;
    TDataSetNotifyEvent BeforePost;
};

class TfrmFormaMaestro : public TFrmCliAncestro {
    KG_DECLARE_CLASS(TfrmFormaMaestro, TFrmCliAncestro)
    // initForm false: a derived class calls InitForm() itself once constructed.
    explicit TfrmFormaMaestro(TComponent* owner = nullptr, bool initForm = true);
    ~TfrmFormaMaestro() override;

    // Registers the form class, its handlers and the component classes its
    // definition holds. Harmless when repeated.
    static void RegistrarClases();

    // ------------------------------------------------------------ components
    TGridPanel* GridPanel1 = nullptr;
    TPanel* PnlVextor = nullptr;
    TImage* ImgVextor = nullptr;
    TPanel* PnlMenu = nullptr;
    TKNavegador* KNvgdrFrm = nullptr;
    TKSDBQbe* DBQbe1 = nullptr;
    TKNotas* NotasVextor = nullptr;
    TKsCmbCodigo* cmbEmpresa = nullptr;
    TPanel* PnlFiltQbe = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TToolButton* TBtnFiltro = nullptr;
    TSpeedButton* SpFiltroFecha = nullptr;
    TPanel* PnlFecFilt = nullptr;
    TSpeedButton* SBReglas = nullptr;
    TSpeedButton* SBReglasInactivo = nullptr;
    TSpeedButton* SpeedButton1 = nullptr; // "Forma / Tabla"
    TSpeedButton* SpeedButton2 = nullptr; // copy record
    TSpeedButton* SpeedButton4 = nullptr; // paste record
    TPanel* PnlFrmPrncpal = nullptr;
    TPanel* Panel2 = nullptr;
    TPanel* PnlGrdFrm = nullptr;
    TVextorDBgrid* DBGFrm = nullptr;
    TScrollBox* ScBFrm = nullptr;
    TPanel* pnlAuditor = nullptr;
    TDBEdit* DBEUsuario = nullptr;
    TDBEdit* DBEFecha = nullptr;
    TDBRadioGroup* dbrgAuditor = nullptr;
    TPanel* PnlStatus = nullptr;
    TPanel* Panel4 = nullptr;
    TPanel* PD = nullptr;
    TPanel* pnlEmpresa = nullptr;
    TDBText* dbtEmpresa = nullptr;
    TPanel* pnlUsuario = nullptr;
    TPanel* pnlPrograma = nullptr;
    TPanel* pnlMotor = nullptr;
    TDataSource* dtsFrm = nullptr;
    SDCOMConnection* DCOMCnction = nullptr;
    TClientDataSet* CdsGnEmpre = nullptr;
    TDataSource* DtsGnEmpre = nullptr;
    TClientDataSet* CdsTemporal = nullptr;
    TClientDataSet* CdsGnUempr = nullptr;
    SClientDataSet* CdsTmpExpExcel = nullptr;
    TKDatasetLog* KDtstLgFrm = nullptr;
    TApplicationEvents* ApplicationEvents = nullptr;
    TMainMenu* MMnFrm = nullptr;
    TMenuItem* InfoBde = nullptr;
    TMenuItem* Copiar1 = nullptr;
    TMenuItem* Pegar1 = nullptr;
    TMenuItem* BorradoenGrupo1 = nullptr;
    TMenuItem* LogRegistro1 = nullptr;
    TMenuItem* LogGeneral1 = nullptr;
    TMenuItem* ActualizacionenGrupo1 = nullptr;
    TMenuItem* LogRegistro2 = nullptr;
    TMenuItem* LogGeneral2 = nullptr;
    TPopupMenu* PpMGrilla = nullptr;
    TColorDialog* ColorGrilla = nullptr;
    TSaveDialog* Exportar = nullptr;
    TPopupMenu* PpFiltro = nullptr;

    // ------------------------------------------------------------ instance fields
    HMODULE gHVtxrGrafica = nullptr, gHVtxCorreo = nullptr, gHVtxError = nullptr, gHVtxManRepo = nullptr,
            gHVtxUpdate = nullptr;
    QString gStSvrVersion, gStSvrDate;
    bool gBoTraza = false;
    bool gBoCopyPaste = false;
    bool gBoActivarSound = false;
    QString gStMaquina;
    std::vector<TArregloCampos*>* Lista = nullptr;
    std::vector<TListaBeforePost>* ListaBeforePost = nullptr;
    bool Bandera = false;
    TNavButtonSet BtnNavigator = 0;
    std::int16_t gSmCantHilos = 1;
    QString gStSqlExcel;
    // Audit-date filter controls, created at show time.
    TEdit* EdtFecIfil = nullptr;
    TEdit* EdtFecFfil = nullptr;
    TBitBtn* SpFecFiltr = nullptr;
    TImageList* ImageList1 = nullptr;

    // ------------------------------------------------------------ session derived
    QString StDireccionMaquina() const { return FStDireccionMaquina; }
    QString StCodEmprLogin() const { return FStCodEmprLogin; }
    // The nine rights flags in force ("S"/"N"), index 1..9.
    QChar Permiso(int flag) const { return flag >= 1 && flag <= 9 ? FStBanderas.at(flag - 1) : QChar(); }
    QString Banderas() const { return FStBanderas; }
    bool ModoAuditor() const { return FBoAuditor; }
    bool FiltroInicialAplica() const { return FBoFiltroInicial; }
    bool ColoresCambiados() const { return FBoColoresCambiados; }
    QString MotorBD() const { return FStMotor; }
    QString BaseDatos() const { return FStBase; }
    QString ServidorBD() const { return FStServidorBD; }
    int EnteroServidor() const { return FInServidor; }
    QString ConsultaBase() const { return FStConsultaBase; }
    const QStringList& VariablesPrograma() const { return FLsVariables; }
    const OleVariant& Portapapeles() const { return FArPortapapeles; }
    // The answer of the program login, as read at the show.
    const TRespuestaLogin& RespuestaLogin() const { return FRespuestaLogin; }
    // The master dataset (the data set of dtsFrm).
    TDataSet* DataSetMaestro() const;

    // ------------------------------------------------------------ handlers
    void GnNormaFormCreate(TObject* Sender);
    void FormCreate(TObject* Sender); // bound to OnShow
    // The show sequence itself; FormCreate hands its errors to the application.
    void PSecuenciaMostrar();
    // Shows an error through "VtxError.dll" (kind "G" without an exception).
    void PMostrarError(const Exception* E);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void FormKeyPress(TObject* Sender, QChar& Key);
    void cmbEmpresaChange(TObject* Sender);
    void dtsFrmDataChange(TObject* Sender, TField* Field);
    void DBGFrmKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
    void DBGFrmKeyPress(TObject* Sender, QChar& Key);
    void DBGFrmDblClick(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void Tabla1Click(TObject* Sender);
    void ObjectMouseEnter(TObject* Sender);
    void ObjectMouseLeave(TObject* Sender);
    void ApplicationEventsModalBegin(TObject* Sender);
    void ApplicationEventsModalEnd(TObject* Sender);
    void MostrarAyuda(TObject* Sender);
    void AppException(TObject* Sender, const Exception& E);
    void ColorFoco1Click(TObject* Sender);
    void DesactivarColores1Click(TObject* Sender);
    void ColoresDefault1Click(TObject* Sender);
    void ColorFilaA1Click(TObject* Sender);
    void ColorFilaB1Click(TObject* Sender);
    void SetupColumnaGrilla(TObject* Sender);
    void MnuIGnVanflClick(TObject* Sender);
    void MnuParametrosDependInfoClick(TObject* Sender);

    // Tool commands (ComandosMaestro.cpp).
    void Ayuda1Click(TObject* Sender);          // "?" / "Ayuda"
    void ImgVextorClick(TObject* Sender);       // the logo: the about box
    void AcercadeVextor1Click(TObject* Sender); // "?" / "Acerca de Vextor": the logo's click
    void zzz1Click(TObject* Sender);            // "Herramientas" / "Calculadora"
    // Restores the host's window and gives it the focus.
    void MostrarAdmonTareas();
    // Every report component owned by one of `pComponentes` previews through DwRptPreview.
    void DwAsignarRptPreview(const std::vector<TComponent*>& pComponentes);
    // Preview event: the window keeps only the system-menu border icon, caption = application title.
    void DwRptPreview(TObject* Sender);
    // Graphs and report manager through "VtxrGrafica.dll" and "VtxManRepo.dll".
    void SpdBttnGraphClick(TObject* Sender);          // create a graph
    void ClickGraficaDinamica(TObject* Sender);       // an entry of "&Graficas"
    void EditarGraficaDinamicaClick(TObject* Sender); // "&Graficas" / "E&ditar"
    void Eliminar2Click(TObject* Sender);             // "&Graficas" / "&Eliminar"
    void GenerarReportes1Click(TObject* Sender);      // "Archivo" / "Generar Reportes"
    // Exports of the master dataset (ExportacionesMaestro.cpp).
    void SpBExcelClick(TObject* Sender);          // button "Exportar Excel"; "&Exportar a Excel"
    void spAccessExportClick(TObject* Sender);    // button "Exportar MS Access"; "Exportar a MS Acces&s"
    void Texto1Click(TObject* Sender);            // "E&xportar" / "Texto"
    void MnuIExportXMLClick(TObject* Sender);     // "E&xportar" / "XML"
    void SumatoriaColumna1Click(TObject* Sender); // "Herramientas" / "&Sumatoria Columna"
    // Level names of an export dataset with the fields COD_NIV1 to COD_NIV7.
    void ExpExcelOnCalcFields(TDataSet* DataSet);
    // The module's organisation data module (level names); none by default.
    class TDtmGnArbol* DtmArbolNomina = nullptr;
    // Mail through "VtxCorreo.dll" (ComandosMaestro.cpp).
    void SpdBttnCorreoClick(TObject* Sender); // button "Correo Electrónico"
    void Correo2Click(TObject* Sender);       // "Herramientas" / "&Correo": clicks the mail button
    // Dynamic reports (ComandosReportes.cpp).
    void SpdBttnReportesClick(TObject* Sender);            // create; "&Reportes" / "&Insertar"
    void ClickReporteDinamico(TObject* Sender);            // an entry of "&Reportes"
    void EditarReporteDinamicos1Click(TObject* Sender);    // "&Reportes" / "E&ditar"
    void EliminarReportesDinamicos1Click(TObject* Sender); // "&Reportes" / "&Eliminar"
    // Word combinations (ComandosWord.cpp).
    void SpBAyudaClick(TObject* Sender);                 // create; "Combinacion con &Word" / "&Insertar"
    void ClickCombinacionWord(TObject* Sender);          // an entry of "Combinacion con &Word"
    void EditarCombinacionWord1Click(TObject* Sender);   // "Combinacion con &Word" / "E&ditar"
    void EliminarCombinacionWord1Click(TObject* Sender); // "Combinacion con &Word" / "&Eliminar"

    // Menus (MenusMaestro.cpp).
    void DBQbe1Click(TObject* Sender); // the query-by-example button, before its dialog opens
    void QBE1Click(TObject* Sender);   // "Edición" / "QBE": clicks DBQbe1

    // Filters: saved queries of the filter button and the audit-date range.
    void TBtnFiltroClick(TObject* Sender);
    void PpFiltroPopup(TObject* Sender);
    void MyPopupHandler(TObject* Sender);
    void SpFiltroFechaClick(TObject* Sender);
    void SpFecFiltrClick(TObject* Sender);
    void EdtFecFiltKeyPress(TObject* Sender, QChar& Key);
    void EdtFecFiltExit(TObject* Sender);
    // Takes the next condition off the initial filter `pCadena`.
    void HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo);
    TFiltrosMaestro* Filtros();

    // Record hooks and commands of the "Edición" menu.
    void AfterOpenMaestro(TDataSet* DataSet);
    void BeforeDeleteMaestro(TDataSet* DataSet);
    void BeforeEditMaestro(TDataSet* DataSet);
    void BeforeInsertMaestro(TDataSet* DataSet);
    void BeforePostMaestro(TDataSet* DataSet);
    void SpeedButton2Click(TObject* Sender); // copy record (also Copiar1)
    void SpeedButton4Click(TObject* Sender); // paste record (also Pegar1)
    void LogRegistro1Click(TObject* Sender); // group delete, record by record
    void LogGeneral1Click(TObject* Sender);  // group delete, one statement
    void LogRegistro2Click(TObject* Sender); // group update, record by record
    void LogGeneral2Click(TObject* Sender);  // group update, one statement

    // " DELETE " and, for an SClientDataSet master, "<table> <condition>".
    void GenerarSqlBorrado(TStrings* pStSql);

    int ExecRemoteFunction(const QString& FunctionName, const OleVariant& pDataIn, OleVariant& pDataOut,
                           QString& pStError);
    using TFrmCliAncestro::ExecRemoteFunction;

    // The top band at the form's width: the logo column gives up room down to a
    // minimum before the company selector does, and the filter controls follow
    // the selector, so that nothing lies under the logo or beyond the band.
    void PAjustarBandaSuperior();

    // Size limits from the host (CambiarTamano / CambiarAltura).
    void CambiarTamano(int Alto, int Ancho);
    void CambiarAltura(int Alto);

    // The INI file of the grid colours.
    static QString ArchivoColores();

protected:
    // The server's program login; tests may look at or shape the answer here.
    virtual int LlamarProgramLogin(const Variant& pDataIn, Variant& pDataOut, QString& pStError);

    // Hook points of the show sequence and of the company change. The framework's
    // notes button, query-by-example and filter components take part here; the
    // master form's own behaviour is the default.
    virtual void PVestirComponentes();                   // step 4
    virtual void PAsignarComponentesSesion();            // step 13
    virtual void PAsignarFormatoFecha(const QString&) {} // step 16
    virtual void PPrepararPrimeraApertura() {}           // step 17, before the company change
    virtual void PAplicarFiltroInicial();                // step 17, initial filter applies
    virtual void PDespuesPrimeraApertura();              // step 18
    virtual void PConstruirMenus();                      // step 19 (MenusMaestro.cpp)
    // The graphs submenu after a graph was created, edited or deleted.
    virtual void PConstruirMenuGraficas();
    // The reports and Word submenus after an entry was created, edited or deleted.
    virtual void PConstruirMenuReportes();
    virtual void PConstruirMenuWord();
    virtual void PCrearFiltroFecha();               // step 21
    virtual void PAsignarEmpresaComponentes(int) {} // company change, step 3
    // Company change, step 2: re-runs the master query so that it gives no row.
    virtual void PConsultaVacia(const QString& pStCondicion);

    void PAplicarPermisos(const QString& pStPermisos);
    void PLlenarEmpresas(const TRespuestaLogin& pRespuesta);
    void PConstruirInfoBde();
    void PCargarVariablesPrograma();
    void PAgregarColumnasAuditoria();
    void PConstruirPopupGrilla();
    void PEscribirLog(const QString& pStTipo, const QString& pStSql);
    bool PuedeBorrar() const { return Permiso(3) != QLatin1Char('N'); }
    bool PuedeEditar() const { return Permiso(1) != QLatin1Char('N'); }

    TDataSetNotifyEvent FAfterOpenAnt, FBeforeDeleteAnt, FBeforeEditAnt, FBeforeInsertAnt;
    TNotifyEvent FAfterGetRecordsAnt; // of a master client dataset: packets update Panel4

private:
    void bindComponents();
    void ensureMenus();
    TMenuItem* findMenuItem(const QString& name) const;
    void colorCommand(QChar item);
    void refuseAccess();
    KWsPxWCFClient* serverClient() const;

    std::unique_ptr<TBandaSuperior> FBanda;
    TKListComponents* FListComponents = nullptr;
    QString FStDireccionMaquina;
    QString FStCodEmprLogin;
    QString FStBanderas = QStringLiteral("SSSSSSSSS");
    QString FStPermisos;
    bool FBoAuditor = false;
    bool FBoFiltroInicial = false;
    bool FBoColoresCambiados = false;
    bool FBoSoloLectura = false;
    QString FStMotor, FStBase, FStServidorBD;
    int FInServidor = 0;
    QString FStConsultaBase;
    QString FStConsultaOriginal;
    QStringList FLsVariables;
    OleVariant FArPortapapeles;
    TRespuestaLogin FRespuestaLogin;
    bool FBoSinEmpresas = false;
    bool FBoLoginHecho = false;
    bool FBoLlenandoEmpresas = false;
    bool FBoGanchosInstalados = false;
    TFiltrosMaestro* FFiltros = nullptr;
};

// Created by PFormCreate: a bare master form owned by `owner`.
TfrmFormaMaestro* PCrearFormaMaestra(TComponent* owner);
