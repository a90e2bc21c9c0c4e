#pragma once
// Deletion of dynamic reports: the reports of the program in a multi-select grid.
#include "module/connection/USClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <cstdint>
#include <vector>

class TFrmEliminarDRepo : public TForm {
    KG_DECLARE_CLASS(TFrmEliminarDRepo, TForm)
    explicit TFrmEliminarDRepo(TComponent* owner = nullptr);
    ~TFrmEliminarDRepo() override;

    SClientDataSet* CdsDRepo = nullptr;
    TDataSource* DtsDRepo = nullptr;
    TDBGrid* DBGrdReportes = nullptr;
    TButton* BtnAceptar = nullptr;
    TButton* BtnCancelar = nullptr;

    QString gStTituloForma;
    bool gBoEliminoReporte = false;

    // pStPassWord is accepted and not used.
    void EliminarReporteDinamico(TCustomRemoteServer* pDCServidor, std::int16_t pSmCodiEmpr, bool& pBoEliminoReporte,
                                 const QString& pStTituloForma, const QString& pNombreForma, const QString& pStPassWord,
                                 const QString& pStCodiUsua, const QString& pStNombProg);

    // Record numbers (1-based) of the selected grid rows, in ascending order.
    std::vector<int> FilasSeleccionadas() const;
    void SeleccionarFila(int pInRecNo);

    void BtnAceptarClick(TObject* Sender);
    void BtnCancelarClick(TObject* Sender);

    static void RegistrarClases();
};
