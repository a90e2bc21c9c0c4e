#pragma once
// Form of the integration log: browses GN_LGQIB of the current company,
// previews the file that went to Quibo and re-injects a failed transfer.
#include "module/framework/masterform/Ugnnorma.h"
#include "module/integrationlog/DGnLgqib.h"
#include "module/integrationlog/KReinyeccion.h"
#include "module/services/HTTPRIOControllerLibrary.h"
#include "module/services/MTOMClientLibrary.h"

#include <memory>

class TFrmGnLgqib : public TfrmFormaMaestro {
    KG_DECLARE_CLASS(TFrmGnLgqib, TfrmFormaMaestro)
    // pDtm: the data module whose datasets the form shows (DtmGnLgqib by default).
    explicit TFrmGnLgqib(TComponent* owner = nullptr, TDtmGnLgqib* pDtm = nullptr);
    ~TFrmGnLgqib() override;

    static void RegistrarClases();

    TSpeedButton* SpdBttnPreview = nullptr;
    TSpeedButton* SpdBttnReinyectar = nullptr;
    TDtmGnLgqib* Dtm() const { return FDtm; }

    QString URLService() const { return FURLService; }
    void SetURLService(const QString& v) { FURLService = v; }
    QString URLHTTPRIO() const { return FURLHTTPRIO; }
    bool BoProxy() const { return FBoProxy; }
    bool ServiceOnline() const { return FServiceOnline; }

    // Handlers.
    void FormCreate(TObject* Sender);
    void cmbEmpresaChange(TObject* Sender);
    void dtsFrmDataChange(TObject* Sender, TField* Field);
    void dtsFrmStateChange(TObject* Sender);
    void spbPreviewClick(TObject* Sender);
    void SpdBttnPreviewClick(TObject* Sender);
    void SpdBttnReinyectarClick(TObject* Sender);
    // Bulk re-injection over the selected rows, or over every row of the query
    // the button rules allow when at most one row is selected.
    void ReinyectarSeleccionadosClick(TObject* Sender);
    // The rows a bulk run would take, in grid order.
    std::vector<reinyeccion::TFilaReinyeccion> FilasParaReinyectar();
    // The report of the last bulk run, one line per row.
    const std::vector<reinyeccion::TFilaInforme>& InformeMasivo() const { return FInformeMasivo; }
    static QString TextoInforme(const std::vector<reinyeccion::TFilaInforme>& pInforme);
    TSpeedButton* SpdBttnReinyectarSel = nullptr;
    // Attempts panel: every attempt of the current row's GUID.
    TPanel* PnlIntentos = nullptr;
    TLabel* LblIntentoActual = nullptr; // "Intento k de n"
    TDBGrid* GrdIntentos = nullptr;
    SDataSource* DtsIntentos = nullptr;
    void ActualizarIntentos();
    // Moves the log to the attempt of the panel's current row.
    void GrdIntentosCellClick(TObject* Sender, TColumn* Column);
    TMenuItem* MnReinyectarSel = nullptr;

    void EnablePreviewButton();
    void EnableReinyectionButton();
    // The button rules of re-injection on the current row of a log dataset.
    static bool FilaReinyectable(TDataSet* ds);
    void LoadAttachmentServiceAddress();
    void LoadIntegrationServiceAddress();
    void CheckAttachmentServiceOnline();
    bool FindAttachmentInfo(const QString& pGuid);

    // The Quibo identifier of a log row as a number; text that is not a number
    // reads as 0 (no document in Quibo).
    static double NumeroIdentificadorQuibo(const TField* pField);
    // The last component of a file name handed by a service or the log: never
    // a folder; "anexo" when nothing usable is left.
    static QString NombreArchivoSeguro(const QString& pNombre);
    // Time allowed for the integration service's answer to a re-injection
    // (reinyeccion::LeerAjustes).
    static int TiempoEsperaIntegracionMs();
    bool Reinyectando() const { return FBoReinyectando; }

protected:
    // Every company change, the first one included, re-reads the service addresses.
    void PAsignarEmpresaComponentes(int pSmEmpresa) override;

private:
    TDataSet* logDataSet() const;
    void bindOwnComponents();
    void crearReinyeccionMasiva();
    void crearPanelIntentos();
    QString FStGuidIntentos;
    int FInEmpresaIntentos = -1;

    bool FBoProxy = false;
    QString FURLService;
    QString FURLHTTPRIO;
    bool FServiceOnline = false;
    bool FBoReinyectando = false;
    std::vector<reinyeccion::TFilaInforme> FInformeMasivo;
    std::unique_ptr<Httpriocontrollerlibrary::THTTPrioQuiboClientObject> FHTTPrioCustomObject;
    std::unique_ptr<Mtomclientlibrary::TMTOMDBStoreNativeObject> FMTOMDBStoreNativeObject;
    TDtmGnLgqib* FDtm = nullptr;
};

// The form of the last load (FrmGnLgqib), null before it.
extern TFrmGnLgqib* FrmGnLgqib;

// Registers with the load function the creation of the data module, then the form.
void RegistrarModuloGnLgqib();
