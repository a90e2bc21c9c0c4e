#pragma once
// Mass update ("Actualización en Grupo"): lists the updatable fields of a dataset,
// lets the user type a value beside each one, and returns either the changes as
// "FIELD=value" pairs or one UPDATE statement for the table of the dataset's query.
#include "platform/data/DB.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <vector>

struct TArregloCampos {
    QString lStNombCampo;
    QString lStDescCampo;
    QString lStTipoCampo; // "S" text, "N" number, "D" date-time, "" other
    QString lStValoCampo;
};

class TFrmGnUpdate : public TForm {
    KG_DECLARE_CLASS(TFrmGnUpdate, TForm)
    explicit TFrmGnUpdate(TComponent* owner = nullptr);
    ~TFrmGnUpdate() override;

    TStringGrid* StrngGrdUpdate = nullptr;
    TEdit* EdtCampos = nullptr;
    TLabel* LblPregunta = nullptr;
    TButton* BtnSi = nullptr;
    TButton* BtnNo = nullptr;
    // The pairs text produced by "Si".
    QString FCAmposBloqueo;

    // Appends one descriptor per updatable field of pQuery.
    static void PLsGn_GenerarEstructura(TDataSet* pQuery, std::vector<TArregloCampos*>* pLstCampos, bool pBoUpperCase);
    static void PLsGn_LiberarEstructura(std::vector<TArregloCampos*>* pLstCampos);

    bool FboGn_EstructurarCambios(const std::vector<TArregloCampos*>* pArCamposUpdate, QString& pArCamposCambio,
                                  bool pBoUpperCase);
    bool FboGn_EstructurarUpdate(const std::vector<TArregloCampos*>* pArCamposUpdate, TStrings* pArCamposBloqueo,
                                 bool pBoUpperCase, const QString& PStUsuario, QString& pSQL, TDataSet* pQuery);

    // The pairs text of the grid's rows with a value ("" when none).
    QString TextoCambios() const;
    // The statement for the grid's values and the query's command lines; false
    // (and empty pSQL) when no value gives an assignment or a number is not one.
    bool ArmarUpdate(const QStringList& pLsComando, const QString& PStUsuario, QString& pSQL) const;

    void EdtCamposChange(TObject* Sender);
    void BtnSiClick(TObject* Sender);
    void BtnNoClick(TObject* Sender);

    static void RegistrarClases();

private:
    void llenarGrilla(const std::vector<TArregloCampos*>* campos);
    bool FBoErrorLlenado = false;
};
