#pragma once
// Filters of the master form: the host's initial filter at the first open, the
// saved queries offered by the filter button and the audit-date range. Each one
// rewrites the master dataset's command text with the company condition first.
#include "platform/data/DB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class TfrmFormaMaestro;
class TMenuItem;
class TEdit;

// A parameter value kept across a rebuilt query, with the variant type it is
// restored with.
struct TMemoParametro {
    Variant VAL_PARA;
    TVarType TIP_DATO = varVariant;
};

// Runs a handler bound in code; what it raises goes to the application's
// exception handler instead of Qt's event loop.
void EjecutarProtegido(TObject* Sender, const std::function<void()>& fn);

class TFiltrosMaestro : public TComponent {
    KG_DECLARE_CLASS(TFiltrosMaestro, TComponent)
    explicit TFiltrosMaestro(TfrmFormaMaestro* forma);

    // ------------------------------------------------------------ statement texts
    // Alias of the main table in the FROM list of `pStComando` (upper case), ""
    // when no item names `pStTabla` with an alias.
    static QString AliasTablaPrincipal(const QString& pStComando, const QString& pStTabla);
    // Takes the next condition off the initial filter.
    static void HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo);
    // The command with the company condition and at most two conditions of the filter.
    static QString SqlFiltroInicial(const QString& pStComando, const QString& pStAlias, bool pBoConWhere,
                                    const QString& pStEmpresa, const QString& pStFiltro);
    // Fills the current (appended) record from every condition of the filter.
    static void PLlenarFilaFiltroInicial(TDataSet* pDataSet, const QString& pStFiltro);

    using TEntradas = std::vector<std::pair<QString, QString>>;
    // "WHERE <company> AND <conditions>" of the "SQL" entries of a saved query.
    static QString FiltroConsultaGuardada(const TEntradas& pLsSql, const TDataSet* pDataSet, const QString& pStAlias,
                                          const QString& pStEmpresa);
    // "ORDER BY ..." of the "ORDER" values of a saved query.
    static QString OrdenConsultaGuardada(const QStringList& pLsOrden);
    // Head of the new statement taken from the base query; when the base keeps its
    // company condition the filter loses its own "WHERE".
    static QString CabezaConsulta(const QString& pStBase, const QString& pStAlias, const QString& pStEmpresa,
                                  QString& pStFiltro);
    static QString SqlConsultaGuardada(const QString& pStBase, const QString& pStAlias, const QString& pStEmpresa,
                                       const TEntradas& pLsSql, const QStringList& pLsOrden, const TDataSet* pDataSet);
    static QString FiltroFecha(const QString& pStAlias);
    static QString OrdenFecha(const QString& pStAlias);
    static QString SqlFiltroFecha(const QString& pStBase, const QString& pStAlias, const QString& pStEmpresa);
    // Keys the date edits let through.
    static bool TeclaFechaValida(QChar Key);
    // Variant type a parameter of this field type is restored with.
    static TVarType TipoMemo(TFieldType pTipo);

    // ------------------------------------------------------------ the form's filters
    // Folder of the form's saved queries on drive C.
    QString CarpetaConsultas() const;
    // Folder remembered by the last TBtnFiltroClick.
    QString CarpetaRecordada() const { return FStCarpeta; }
    void PAplicarFiltroInicial();
    void PCrearFiltroFecha();
    void TBtnFiltroClick();
    void PpFiltroPopup();
    void MyPopupHandler(TMenuItem* pItem);
    void SpFiltroFechaClick();
    void SpFecFiltrClick();
    void EdtFecFiltKeyPress(QChar& Key);
    void EdtFecFiltExit(TEdit* pEdit);
    const std::map<QString, TMemoParametro>& MemoParametros() const { return FMemo; }

private:
    QString empresa() const;
    void abrirMaestro(TDataSet* ds);

    TfrmFormaMaestro* FForma;
    QString FStCarpeta;
    std::map<QString, TMemoParametro> FMemo;
    bool FBoSaliendo = false;
};
