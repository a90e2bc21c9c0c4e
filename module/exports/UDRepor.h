#pragma once
// Dynamic reports: a list report built from the fields of the master dataset,
// laid out on the company-branded base layout, refined in the designer and kept
// per program in GN_DREPO. TFrmUDRepor creates them and runs a saved one.
#include "module/connection/USClientDataSet.h"
#include "module/framework/components/KsLsCod.h"
#include "platform/data/ClientDataSet.h"
#include "platform/report/DataSetCursor.h"
#include "platform/report/ReportLayout.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace report {
class ReportDefinition;
}

// Marker kept in RUT_DREP of every saved report.
extern const QString kRutDinamica;
// The report list of a program, line by line (parameter FORDREP).
QStringList SqlReportesDinamicos();
// The default company, for company 0.
extern const QString kSqlEmpresaDefecto;
// Units per millimetre of the automatic layout.
constexpr double kUnidadesPorMm = 3.77953;
// Most fields the automatic layout takes.
constexpr int kMaxCamposDiseno = 13;

// The base layout (a fixed resource in the stored format).
QByteArray DisenoBaseDinamico();

// Values the report asks for through its get-value event.
struct TValoresDinamicos {
    QString CodUsua;
    QString NomProg;
    QString TituloForma;
};
// Registers the get-value event and ValorEscrito on a report.
void PrepararReporteDinamico(report::ReportDefinition& pReporte, const TValoresDinamicos& pValores);

// Steps 2 to 4 of "&Generar" on a report that already holds the base layout:
// orientation, bands and one header and one data object per field (label, name).
void DisenoAutomatico(report::ReportDefinition& pReporte, const std::vector<std::pair<QString, QString>>& pCampos);

// The designer's settings for new pages of a dynamic report: A4, portrait, 10 mm.
void AjustarDisenadorDinamico();

// Fills the two lists of field (label, name) by the listing rules.
std::vector<std::pair<QString, QString>> CamposListables(TDataSet* pDataset, bool pBoUsuaAudi);

class TFrmUDRepor : public TForm {
    KG_DECLARE_CLASS(TFrmUDRepor, TForm)
    explicit TFrmUDRepor(TComponent* owner = nullptr);
    ~TFrmUDRepor() override;

    TKsListCodigo* KLCDisp = nullptr;
    TKsListCodigo* KLCSele = nullptr;
    TEdit* EdtNomRepo = nullptr;
    TButton* BtnGenerar = nullptr;
    TButton* BtnPreview = nullptr;
    TButton* BtnDiseno = nullptr;
    TButton* BtnGuardar = nullptr;
    TButton* BtnSalir = nullptr;
    SClientDataSet* CdsDRepo = nullptr;
    TClientDataSet* CdsGnEmpre = nullptr;
    TClientDataSet* CdsTemporal = nullptr;

    QString gStCodiUsua, gStNombProg;
    bool gBoUsuaAudi = false;
    std::int16_t gSmCodiEmpr = 0;
    QString gStForma, gStTituloForma;
    bool gBoGeneroReporte = false;
    bool gBoCreoReporte = false;

    void IniciarReporteDinamico(TCustomRemoteServer* pDCServidor, std::int16_t pSmCodiEmpr, TDataSet* pQr,
                                bool pBoUsuaAudi, const QString& pStTituloForma, const QString& pNombreForma,
                                const QString& pStCodiUsua, const QString& pStNombProg);
    void CargarCampos(TDataSet* pDataset);
    void AbrirReporteDinamico(int pInRmt);

    // The working report and its last prepared pages.
    report::ReportDefinition& Reporte() { return *FReporte; }
    const report::PreparedReport& Preparado() const { return FPreparado; }

    void FormShow(TObject* Sender);
    void BtnGenerarClick(TObject* Sender);
    void BtnPreviewClick(TObject* Sender);
    void BtnDisenoClick(TObject* Sender);
    void BtnGuardarClick(TObject* Sender);
    void SpdBttnAsociaUnoClick(TObject* Sender);
    void SpdBttnAsociaTodoClick(TObject* Sender);
    void SpdBttnDisponerUnoClick(TObject* Sender);
    void SpdBttnDisponerTodoClick(TObject* Sender);
    void KLCDispDblClick(TObject* Sender);
    void KLCSeleDblClick(TObject* Sender);

    static void RegistrarClases();

private:
    void AbrirReportes();
    void AbrirEmpresa();
    void EnlazarDatos();
    void Mover(TKsListCodigo* origen, TKsListCodigo* destino, bool todos);
    void Guardar();
    void HabilitarResultado(bool v);

    std::unique_ptr<report::ReportDefinition> FReporte;
    report::PreparedReport FPreparado;
    TDataSetCursor FCurDatos;
    TDataSetCursor FCurEmpresa;
};

// Opens the company row of a report: the session company through PSM_COD_EMPR,
// the default company for company 0.
void AbrirEmpresaReporte(TClientDataSet* pCds, std::int16_t pSmCodiEmpr);
