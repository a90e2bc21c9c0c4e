#pragma once
// Change log of one dataset: every deleted and every edited record becomes a row
// of GN_LOGBO with the kind of change, user, time, table, the values, the
// workstation's addresses and name, and the record's employee code. Inserts are
// not logged. The component puts its hooks in front of the dataset's
// BeforeDelete, BeforeEdit and BeforePost and calls the handlers that were there.
#include "platform/data/DB.h"
#include "platform/ui/Components.h"

#include <QString>
#include <QStringList>

class TKDatasetLog : public TComponent {
    KG_DECLARE_CLASS(TKDatasetLog, TComponent)
    explicit TKDatasetLog(TComponent* owner = nullptr);
    ~TKDatasetLog() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    int CloseTime() const { return FCloseTime; }
    void SetCloseTime(int ms);
    QString FieldsToReportOnEdit() const { return FFieldsToReportOnEdit; }
    void SetFieldsToReportOnEdit(const QString& v) { FFieldsToReportOnEdit = v; }
    QString Usuario() const { return FUsuario; }
    void SetUsuario(const QString& v) { FUsuario = v; }

    // The dataset rows are written through (owned by the component).
    TDataSet* LogDataSet() const { return FLogDataSet; }
    TTimer* Timer() const { return FTimer; }
    QString TableName() const { return FTableName; }
    // Runs the timer's tick now.
    void TimerTick(TObject* Sender);

    static void RegistrarClase();

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void hookBeforeDelete(TDataSet* ds);
    void hookBeforeEdit(TDataSet* ds);
    void hookBeforePost(TDataSet* ds);
    void prepare(bool withKeys);
    void writeRow(const QString& kind, const QString& text);

    TDataSet* FDataSet = nullptr;
    TDataSet* FLogDataSet = nullptr;
    TDataSetNotifyEvent FBeforeDelete, FBeforeEdit, FBeforePost;
    QStringList FValores;
    QString FTableName;
    QString FFieldsPrimaryKey;
    bool FBoKeysDone = false;
    double FEmpleado = 0;
    QString FNmbMachine;
    QString FDipMachine;
    TTimer* FTimer = nullptr;
    qint64 FUltimaEscritura = 0;
    bool FEnabled = true;
    int FCloseTime = 60000;
    QString FFieldsToReportOnEdit;
    QString FUsuario;
};
