#pragma once
// Query-by-example button: keeps the base statement of a client dataset and the
// fields offered for filtering; a click opens TKQBE and, when accepted, rebuilds
// the command text (base + company filter + conditions and sort) and reopens.
#include "module/framework/components/UGNDLG.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/StdCtrls.h"

class TKSDBQbe : public TSpeedButton {
    KG_DECLARE_CLASS(TKSDBQbe, TSpeedButton)
    explicit TKSDBQbe(TComponent* owner = nullptr);
    ~TKSDBQbe() override;

    bool PermiteFiltro() const { return FPermiteFiltro; }
    void SetPermiteFiltro(bool v) { FPermiteFiltro = v; }
    QString FormatoFecha() const { return FFormatoFecha; }
    void SetFormatoFecha(const QString& v) { FFormatoFecha = v; }
    TCustomClientDataSet* Dataset() const { return FDataset; }
    void SetDataset(TCustomClientDataSet* ds);
    bool Refrescar() const { return FRefrescar; }
    void SetRefrescar(bool v) { FRefrescar = v; }
    bool Restingir() const { return FRestingir; }
    void SetRestingir(bool v) { FRestingir = v; }
    bool PregTodo() const { return FPregTodo; }
    void SetPregTodo(bool v) { FPregTodo = v; }
    bool SQLUpperCase() const { return FSQLUpperCase; }
    void SetSQLUpperCase(bool v) { FSQLUpperCase = v; }
    TStringList& ExcluirCampos() { return FExcluirCampos; }
    void SetExcluirCampos(const TStrings* l) { FExcluirCampos.Assign(l); }
    TNotifyEvent OnSetupParametros;

    QString CodEmpr() const { return FCodEmpr; }
    void SetCodEmpr(const QString& v) { FCodEmpr = v; }

    void Inicializar(bool Auditor);
    void Click() override;
    void Kquery(const QString& pStConsulta);
    void KqueryJoin(const QString& pStConsulta);

    // State read from the statement and the field list.
    bool Inicializado() const { return FInicializado; }
    QString SQLOrig() const { return FSQLOrig; }
    QString TablaEmpresa() const { return GStTabEmpr; }
    bool ExJoin() const { return FExJoin; }
    bool ExAlias() const { return FExAlias; }
    std::vector<TCampoQbe>& Campos() { return FListaCampos; }
    const TFiltroPersonal& FiltroPersonal() const { return FFiltro; }
    TFiltroPersonal& FiltroPersonal() { return FFiltro; }
    // The condition of one filled personnel filter value on `pStTabla`.
    static QString CondicionFiltro(const QString& pStTabla, const QString& pStColumna, const QString& pStValor);
    // The statement KqueryJoin opens for `pStConsulta`.
    QString SqlJoin(const QString& pStConsulta);
    bool ExBiEmple() const { return FExBiEmple; }
    bool ExNmContr() const { return FExNmContr; }
    // The condition text of a click starts with " where " (true) or " and ".
    bool IniciaConWhere() const;

    static void Register();

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    void leerSentencia(const QString& sql);
    void construirCampos();
    QString filtroEmpresa(bool joinOAlias) const;
    void abrir(const QString& texto);

    TCustomClientDataSet* FDataset = nullptr;
    bool FPermiteFiltro = true;
    QString FFormatoFecha;
    bool FRefrescar = false, FRestingir = false, FPregTodo = false, FSQLUpperCase = false;
    TStringList FExcluirCampos;
    QString FCodEmpr;

    QString FSQLOrig;
    std::vector<TCampoQbe> FListaCampos;
    QStringList FCampos;
    QString GStTabEmpr;
    QString FStTabla;
    bool FExJoin = false, FExAlias = false, FExBiEmple = false, FExNmContr = false;
    bool FInicializado = false;
    bool FAuditor = false;
    QString FMensajeError;
    TFiltroPersonal FFiltro;
};
