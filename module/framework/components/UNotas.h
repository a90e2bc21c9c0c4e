#pragma once
// Notes dialog: lists, creates, edits and deletes the notes of a form or of one
// record (GN_NOTAS), keeps the employees (GN_CONOT) and files (GN_NFILE) of the
// current note, prints it through "VtxNota.dll" and sends the alert mail of a
// posted note to its alternate user.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/framework/components/Kdbcmcod.h"
#include "module/framework/components/KsFecha.h"
#include "module/framework/components/UKNavegador.h"
#include "platform/data/DataSource.h"
#include "platform/mail/SmtpClient.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <functional>

// Mail settings of "C:\VEXTOR\Version\Textos.ini", section "CORREO".
struct TConfigCorreo {
    QString Servidor;
    int Puerto = 0;
    bool UseSSL = false;      // "USEASSL"
    bool UseExchange = false; // "USEAEXCHANGE": no authentication
    bool UseTLS = false;      // "USETLS": STARTTLS after the greeting
    QString ArchivoCA;        // "CAFILE": PEM of private CAs (empty = the system's)
    static TConfigCorreo Leer();
    static QString ArchivoIni();
};

class TFrmNotas : public TForm {
    KG_DECLARE_CLASS(TFrmNotas, TForm)
    explicit TFrmNotas(TComponent* owner = nullptr);
    ~TFrmNotas() override;

    static void RegistrarClases();

    // ------------------------------------------------------------ entry points
    void PGenerarNotas(TObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                       const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                       const QString& pTituloCampo, const QString& pTemaCampo);
    void PGenerarNotaUnica(TObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                           const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                           const QString& pTituloCampo, const QString& pTemaCampo, int pRmtNota);
    bool PExistenNotas(TObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                       const QString& pNombreForma, const QString& pNombreCampo, const QString& pTemaCampo,
                       const QString& pAliasName);
    QString PVerNota(TObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodUsua, const QString& pStForNota,
                     int pInRmtNota);

    // ------------------------------------------------------------ components
    SClientDataSet *QryGnNotas = nullptr, *QryExiste = nullptr, *QryTemporal = nullptr, *QryUsuarios = nullptr,
                   *QryGnConot = nullptr, *QryValidar = nullptr, *QryGnNfile = nullptr;
    TDataSource *DtsGnNotas = nullptr, *DtsGnNfile = nullptr, *DtsGnConot = nullptr;
    TKNavegador* NvgNotas = nullptr;
    TSpeedButton* SpbGrilla = nullptr;
    TSpeedButton* SpbImprimir = nullptr;
    TDBEdit* EdtTema = nullptr;
    TDBGrid* GrdNotas = nullptr;
    TPageControl* PgcNotas = nullptr;
    TTabSheet *TbsNotas = nullptr, *TbsTexto = nullptr, *TbsArchivos = nullptr;
    TDBRadioGroup* RgpTipo = nullptr;
    TDBCmbCodigoBox* CmbUsuario = nullptr;
    TDBCheckBox *ChkAlertas = nullptr, *ChkCorreo = nullptr, *ChkCumplida = nullptr, *ChkMostrar = nullptr;
    TDBEdit* EdtFecha = nullptr;
    TKsFecha* KsFecha = nullptr;
    TDBCmbCodigoBox* CmbPrioridad = nullptr;
    TDBMemo* MemTexto = nullptr;
    TDBGrid* GrdArchivos = nullptr;
    TSpeedButton* SpbArchivo = nullptr; // the ellipsis of the RUT_FILE column
    TKNavegador* NvgArchivos = nullptr;
    TButton* BtnAbrir = nullptr;
    TStatusBar* StbNotas = nullptr;

    // ------------------------------------------------------------ state
    QString FUsuario, FNombreForma, FNombreCampo, FTemaCampo, FAliasName, FTituloForma;
    int FRMT_NOTA = 0;
    bool gBoModificado = false;
    SDCOMConnection* Servidor() const { return FServidor; }

    // ------------------------------------------------------------ handlers
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void SpbGrillaClick(TObject* Sender);
    void SpbImprimirClick(TObject* Sender);
    void ChkAlertasClick(TObject* Sender);
    void GrdArchivosEditButtonClick(TObject* Sender);
    void GrdArchivosDblClick(TObject* Sender);
    void BtnAbrirClick(TObject* Sender);

    void QryGnNotasNewRecord(TDataSet* DataSet);
    void QryGnNotasBeforePost(TDataSet* DataSet);
    void QryGnNotasAfterPost(TDataSet* DataSet);
    void QryGnNotasAfterEdit(TDataSet* DataSet);
    void QryGnNotasBeforeDelete(TDataSet* DataSet);
    void QryGnNotasAfterDelete(TDataSet* DataSet);
    void QryGnNotasAfterOpen(TDataSet* DataSet);
    void QryGnNotasAfterScroll(TDataSet* DataSet);
    void QryGnNotasALE_NOTAChange(TField* Sender);
    void QryGnConotBeforeInsert(TDataSet* DataSet);
    void QryGnConotBeforeEdit(TDataSet* DataSet);
    void QryGnConotNewRecord(TDataSet* DataSet);
    void QryGnConotAfterPost(TDataSet* DataSet);
    void QryGnConotCalcFields(TDataSet* DataSet);
    void QryGnConotCOD_EMPLChange(TField* Sender);
    void QryGnNfileNewRecord(TDataSet* DataSet);
    void QryGnNfileAfterEdit(TDataSet* DataSet);
    void QryGnNfileAfterPost(TDataSet* DataSet);

    // The alert mail of the current note (run after a post with COR_ALER "S").
    void PEnviarCorreo();
    // The file list of the current note, reopened.
    void PAbrirArchivos();
    // The employees of the current note, reopened.
    void PAbrirEmpleados();
    // The body lines of the alert mail for the current note.
    QStringList PCuerpoCorreo() const;

    // The three statements, as sent.
    static QStringList SqlNotas(bool pBoConCampo);
    static QStringList SqlExisten(bool pBoConCampo);
    static QStringList SqlNotaUnica();
    static QStringList SqlVerNota();
    static QString SqlArchivos();

    // Protocol trace of the last mail (credentials masked); tests look at it.
    std::function<void(const QString& line)> OnTrazaCorreo;

private:
    void bindComponents();
    void asignarServidor(SDCOMConnection* pDCServidor);
    void estadoInicial();
    void abrirNotas();
    TDateTime fechaServidor() const;
    void llenarUsuarios();
    void moverBotonArchivo();

    SDCOMConnection* FServidor = nullptr;
    bool FBoEnviando = false;
};
