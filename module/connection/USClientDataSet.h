#pragma once
// Client dataset of the framework: its SQL list is kept equal to the command
// text, changes go to the provider right after each post and delete, and two
// reconcile-error handlers are offered.
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Classes.h"

#include <QString>

// Rows per packet of the datasets that may show a log of any size (the log and
// the master form's dataset): "RegistrosPorPaquete" of section [DATOS] in the
// product's textos.ini, 5000 without one; 0 or less reads every row at once (-1).
int RegistrosPorPaquete();
// Record count of the status bar: the rows fetched, followed by "+" while the
// provider has more or could not send them (without it the number is the total).
QString TextoRegistros(const TDataSet* pDataSet);

class SClientDataSet : public TClientDataSet {
    KG_DECLARE_CLASS(SClientDataSet, TClientDataSet)
    explicit SClientDataSet(TComponent* owner = nullptr);
    ~SClientDataSet() override;

    // Published properties.
    bool AutoApply() const { return FAutoApply; }
    void SetAutoApply(bool v) { FAutoApply = v; }
    // Accepted from form definitions; assignments are ignored.
    int Company() const { return FCompany; }
    void SetCompany(int) {}
    QString Criteria() const { return FCriteria; }
    void SetCriteria(const QString&) {}
    QString SortCriteria() const { return FSortCriteria; }
    void SetSortCriteria(const QString&) {}
    QString SMainTable() const { return FSMainTable; }
    void SetSMainTable(const QString& v) { FSMainTable = v; }
    bool SAuditFields() const { return FSAuditFields; }
    void SetSAuditFields(bool v) { FSAuditFields = v; }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool v) { FDebugMode = v; }
    bool UseWCF() const { return FUseWCF; }
    void SetUseWCF(bool v) { FUseWCF = v; }
    QString URLService() const { return FURLService; }
    void SetURLService(const QString& v) { FURLService = v; }
    QString SUser() const { return FSUser; }
    void SetSUser(const QString& v) { FSUser = v; }

    // The SQL text, one line per item; every change becomes the command text
    // and closes the dataset.
    TStringList* SQL() const { return FSQL; }
    // Copies `lines` in; a list with the same text changes nothing.
    void SetSQL(const TStrings* lines);
    void SetSQL(const QStringList& lines);

    void SetCommandText(const QString& text) override;
    void Post() override;

    // Reconcile handlers: the standard dialog (installed by the constructor), or
    // an error carrying the reconcile message.
    void ZovarReconcileError(TCustomClientDataSet* dataSet, EReconcileError& e, TUpdateKind updateKind,
                             TReconcileAction& action);
    void VextorReconcileError(TCustomClientDataSet* dataSet, EReconcileError& e, TUpdateKind updateKind,
                              TReconcileAction& action);

    // After reading a definition: a stored command text wins over the SQL lines.
    void Loaded() override;

protected:
    void InternalDelete() override;

private:
    void sqlChanged();
    void applyPending();

    bool FAutoApply = true;
    QString FSMainTable;
    TStringList* FSQL;
    int FCompany = 0;
    QString FCriteria;
    QString FCriteriaCR;
    QString FSUser;
    QString FSortCriteria;
    bool FSAuditFields = false;
    bool FDebugMode = false;
    bool FUseWCF = false;
    QString FURLService;
};
