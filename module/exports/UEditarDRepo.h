#pragma once
// Editing of the dynamic reports of a program: renaming, and the designer on a
// saved definition. Changes are held on the client until "&Aceptar" confirms them.
#include "module/connection/USClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/report/DataSetCursor.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <cstdint>

class TFrmEditarDRepo : public TForm {
    KG_DECLARE_CLASS(TFrmEditarDRepo, TForm)
    explicit TFrmEditarDRepo(TComponent* owner = nullptr);
    ~TFrmEditarDRepo() override;

    SClientDataSet* CdsDRepo = nullptr;
    TDataSource* DtsDRepo = nullptr;
    TClientDataSet* CdsGnEmpre = nullptr;
    TDBGrid* DBGrdReportes = nullptr;
    TDBEdit* DBEdtNomRepo = nullptr;
    TButton* BtnDiseno = nullptr;
    TButton* BtnAceptar = nullptr;
    TButton* BtnCancelar = nullptr;

    QString gStCodiUsua, gStNombProg, gStTituloForma, gStForma;
    std::int16_t gSmCodiEmpr = 0;
    // Provider of the full edit; when it cannot be opened the list comes
    // through DtsPTemporal and only renaming is offered.
    QString gStProveedorEdicion = QStringLiteral("DtsPDRepo");

    void EditarReporteDinamico(TCustomRemoteServer* pDCServidor, TDataSet* pCds, const QString& pStTituloForma,
                               const QString& pNombreForma, const QString& pStCodiUsua, const QString& pStNombProg,
                               std::int16_t pSmCodiEmpr);

    void CdsDRepoAfterScroll(TDataSet* DataSet);
    void CdsDRepoBeforePost(TDataSet* DataSet);
    void DBEdtNomRepoExit(TObject* Sender);
    void BtnDisenoClick(TObject* Sender);
    void BtnAceptarClick(TObject* Sender);
    void BtnCancelarClick(TObject* Sender);

    static void RegistrarClases();

private:
    void PostearPendiente();
    TDataSetCursor FCurDatos;
    TDataSetCursor FCurEmpresa;
};
