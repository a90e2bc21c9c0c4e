#pragma once
// "Librerías Vinculadas": the framework's runtime libraries as found on the
// workstation, with their folder, file version and file date.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"

#include <QString>
#include <QStringList>

struct TDependInfo {
    QString FileName;
    QString Ruta;
    QString Version;
    QString Fecha;
};

class TDlgDependInfo : public TForm {
    KG_DECLARE_CLASS(TDlgDependInfo, TForm)
    explicit TDlgDependInfo(TComponent* owner = nullptr);
    ~TDlgDependInfo() override;

    // The libraries listed (the product setting unless a caller sets others).
    QStringList Librerias;

    // One library loaded from the standard search path and unloaded again;
    // false when it does not load.
    static bool FboInfoLibreria(const QString& pStNombre, TDependInfo& pInfo);
    // Refills cdsMain from Librerias.
    void PCargarLibrerias();

    void FormShow(TObject* Sender);

    TClientDataSet* cdsMain = nullptr;
    TDataSource* dsMain = nullptr;
    TDBGrid* DBGrdDepend = nullptr;

    static void RegistrarClases();
};
