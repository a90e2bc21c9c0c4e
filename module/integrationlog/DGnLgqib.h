#pragma once
// Data module of the integration log: the log, the service addresses, the
// attachment rows, the scratch dataset of the look-ups and updates that mark the
// log after a re-injection, and the printed report of the log.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/connection/USDataSource.h"
#include "platform/report/DataSetCursor.h"
#include "platform/report/ReportDefinition.h"
#include "platform/ui/Forms.h"

#include <cstdint>
#include <memory>

// Report dataset: the alias under which the report reads a dataset.
class TfrxDBDataset : public TComponent {
    KG_DECLARE_CLASS(TfrxDBDataset, TComponent)
    explicit TfrxDBDataset(TComponent* owner = nullptr) : TComponent(owner) {}
    QString UserName() const { return FUserName; }
    void SetUserName(const QString& v) { FUserName = v; }
    TDataSet* DataSet() const { return FCursor.DataSet(); }
    void SetDataSet(TDataSet* ds) { FCursor.SetDataSet(ds); }
    // The rows; null while no dataset is bound (the band then prints empty).
    IReportCursor* Cursor() { return DataSet() ? &FCursor : nullptr; }

private:
    QString FUserName;
    TDataSetCursor FCursor;
};

class TDtmGnLgqib : public TDataModule {
    KG_DECLARE_CLASS(TDtmGnLgqib, TDataModule)
    explicit TDtmGnLgqib(TComponent* owner = nullptr);
    ~TDtmGnLgqib() override;

    // Registers the class and the classes of its definition. Harmless when repeated.
    static void RegistrarClases();

    SClientDataSet* SClntDtStGnLgqib = nullptr;
    SDataSource* SDtsGnLgqib = nullptr;
    SClientDataSet* SClntDtStGnWebse = nullptr;
    SClientDataSet* SClntDtStReinyeccion = nullptr;
    SClientDataSet* SClntDtSTemporal = nullptr;
    SClientDataSet* SClntDtStGnAdjunInfo = nullptr;
    // Every attempt of one GUID of a company, oldest first.
    SClientDataSet* SClntDtStIntentos = nullptr;
    TfrxDBDataset* frxDBDGnLgqib = nullptr;
    TfrxDBDataset* frxDBDGnEmpre = nullptr;

    // Report values filled by the form.
    QString Usuario() const { return FStCodUsua; }
    void SetUsuario(const QString& v) { FStCodUsua = v; }
    std::int16_t Empresa() const { return FSmCodEmpr; }
    void SetEmpresa(std::int16_t v) { FSmCodEmpr = v; }

    // Points every client dataset at the form's connection (FrmGnLgqib.DCOMCnction).
    void AsignarConexion(SDCOMConnection* pConexion);
    SDCOMConnection* Conexion() const { return FConexion; }
    // The company record of the report header ("QryGnEmpre"); null prints it empty.
    void AsignarEmpresaReporte(TDataSet* pDataSet) { frxDBDGnEmpre->SetDataSet(pDataSet); }

    // Look-ups: SClntDtSTemporal stays open on the rows found. Errors propagate.
    bool GetSecuencialConsumo(const QString& pGuid);
    bool GetSecuencialReinyectado(const QString& pGuid);
    // The state of one log row as the button rules read it (bulk runs re-read
    // each row before handling it).
    struct TEstadoFila {
        bool Existe = false;
        int CodReto = 0;
        bool CodRetoNulo = true;
        int CodResp = 0;
        bool SinReinyectar = true;
        bool Enlazada = false; // RMT_LGRE set
        bool Reinyectable() const {
            if (!Existe || CodRetoNulo || !SinReinyectar) return false;
            return CodReto == -1 || (CodReto == 0 && CodResp != 0 && CodResp != 200);
        }
    };
    // Opens SClntDtStIntentos on the attempts of the GUID; their count.
    int AbrirIntentos(std::int16_t pEmpresa, const QString& pGuid);
    TEstadoFila LeerEstadoFila(const QString& pGuid, std::int32_t pRmtLoge);
    // Updates through EjecutarSQL: true when the server returned 0; never raise.
    bool UpdateStatusGuidOnDetailTable(const QString& pGuid);
    bool UpdateIndicadorWIthResponse(const QString& pGuid);
    bool UpdateIndicadorDetailFailed(const QString& pGuid);
    bool UpdateSecuencialReinyeccion(const QString& pGuid, std::int32_t pSource, std::int32_t pTarget);

    // The report's get-value event.
    void frxRptGnLgqibGetValue(const QString& VarName, Variant& Value);
    // The log report (frxRptGnLgqib) over the log and the company record.
    std::unique_ptr<report::ReportDefinition> CrearReporte();

private:
    bool buscar(const QStringList& pLineas, const QString& pGuid);
    bool ejecutar(const QStringList& pLineas, const std::vector<Variant>& pValores);

    QString FStCodUsua;
    std::int16_t FSmCodEmpr = 0;
    SDCOMConnection* FConexion = nullptr;
};

// The data module of the last load (DtmGnLgqib), null before it.
extern TDtmGnLgqib* DtmGnLgqib;
