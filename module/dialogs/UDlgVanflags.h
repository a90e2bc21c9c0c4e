#pragma once
// "Vanflags asociados al proceso": the configuration flags a process depends on,
// with their current values for the session's company and its country.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Provider.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TDlgVanflags : public TForm {
    KG_DECLARE_CLASS(TDlgVanflags, TForm)
    // The flag codes are copied.
    TDlgVanflags(TComponent* owner, const TStrings* pSlCodDigi, TCustomRemoteServer* pConexionDcom);
    // The list of codes is replaced by the array's.
    TDlgVanflags(TComponent* owner, const QStringList& pArCodDigi, TCustomRemoteServer* pConexionDcom);
    ~TDlgVanflags() override;

    TClientDataSet* CdsGnVanfl = nullptr;
    TDataSource* DtsGnVanfl = nullptr;
    TDBGrid* DBGrdVanfl = nullptr;
    TClientDataSet* CdsGnEmpre = nullptr;

    TStringList* fArCodVari = nullptr;
    TCustomRemoteServer* fDcomConnection = nullptr;
    std::int16_t fSmPaiEmpr = 1;

    // The flags statement for the codes (each one a quoted literal).
    static QString SqlVanflags(const TStrings* pSlCodigos);
    // Reads the company's country and opens the flags of the codes.
    void PCargarVanflags();

    void FormShow(TObject* Sender);
    void CdsGnVanflCalcFields(TDataSet* DataSet);

    static void RegistrarClases();

private:
    void iniciar(TCustomRemoteServer* conexion);
};
