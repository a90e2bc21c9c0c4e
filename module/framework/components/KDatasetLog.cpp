/*
 * Logs the edits and deletions of a watched dataset through a second dataset of a matching kind.
 * SetDataSet builds that second dataset and replaces three event handlers with hooks, which call
 * the saved handlers first. The edit hook stores the field texts and the post hook compares them
 * by position, so an edit has to pass through both in that order. The delete and post hooks run
 * prepare, gather their text and finish in writeRow. Table, user, machine data and employee code
 * travel between these steps as members, not as arguments.
 */
#include "module/framework/components/KDatasetLog.h"

#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/connection/USQuery.h"
#include "platform/data/ClientDataSet.h"
#include "platform/os/SysInfo.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>

namespace {

// The condition is false for every row, so opening this gives the columns of the table without
// fetching old log entries; writeRow then appends to the empty set.
const QString kLogSql = QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0");
const QString kNoModificable =
    QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla");

QString withoutBlanks(QString s) {
    s.remove(QLatin1Char(' '));
    return s;
}

// The local host name's IPv4 addresses, one per line.
QString machineAddresses() {
    QStringList out;
    // The lookup blocks until it has finished, and prepare repeats it for each logged change. A
    // failed lookup has no addresses and yields an empty text.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) out << a.toString();
    return Trim(out.join(QStringLiteral("\r\n")));
}

// Takes the time from the application server when the connection is a TDCOMConnection, so that
// rows from different workstations share one clock. Any other server, or a null one, fails the
// cast and the local time is used.
TDateTime serverNow(TCustomRemoteServer* server) {
    if (auto* conn = dynamic_cast<TDCOMConnection*>(server)) return conn->AppServerClient()->BuscarFechaServidor();
    return Now();
}

} // namespace

void TKDatasetLog::RegistrarClase() {
    // The initializer of a local static runs once, so the constructor can call this for each
    // instance without registering twice.
    static const bool done = [] {
        RegisterComponentClass<TKDatasetLog>(QStringLiteral("TComponent"));
        RegisterBoolProperty<TKDatasetLog>(QStringLiteral("Enabled"), &TKDatasetLog::SetEnabled);
        RegisterIntProperty<TKDatasetLog>(QStringLiteral("CloseTime"), &TKDatasetLog::SetCloseTime);
        RegisterStringProperty<TKDatasetLog>(QStringLiteral("FieldsToReportOnEdit"),
                                             &TKDatasetLog::SetFieldsToReportOnEdit);
        RegisterStringProperty<TKDatasetLog>(QStringLiteral("Usuario"), &TKDatasetLog::SetUsuario);
        RegisterRefProperty<TKDatasetLog, TDataSet>(QStringLiteral("DataSet"), &TKDatasetLog::SetDataSet);
        return true;
    }();
    (void)done;
}

TKDatasetLog::TKDatasetLog(TComponent* owner) : TComponent(owner) {
    RegistrarClase();
    FTimer = new TTimer(this);
    // The timer stays off until writeRow has stored a row.
    FTimer->SetEnabled(false);
    FTimer->OnTimer = [this](TObject* s) { TimerTick(s); };
    // Passes the interval on to FTimer, so it has to come after the timer has been created.
    SetCloseTime(60000);
}

TKDatasetLog::~TKDatasetLog() {
    // The hooks capture this component, so they must not stay on a dataset that outlives it. A
    // dataset already being destroyed is left alone.
    if (FDataSet && !FDataSet->Destroying()) {
        FDataSet->RemoveFreeNotification(this);
        FDataSet->BeforeDelete = FBeforeDelete;
        FDataSet->BeforeEdit = FBeforeEdit;
        FDataSet->BeforePost = FBeforePost;
    }
}

void TKDatasetLog::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Clearing the pointers keeps the destructor and the setter from touching a dataset that was
    // freed elsewhere.
    if (operation == opRemove && component == FDataSet) FDataSet = nullptr;
    if (operation == opRemove && component == FLogDataSet) FLogDataSet = nullptr;
}

void TKDatasetLog::SetCloseTime(int ms) {
    FCloseTime = ms;
    FTimer->SetInterval(ms);
}

void TKDatasetLog::SetDataSet(TDataSet* value) {
    if (value == FDataSet) return;
    if (FDataSet) {
        // The dataset left behind gets its own handlers back.
        FDataSet->RemoveFreeNotification(this);
        FDataSet->BeforeDelete = FBeforeDelete;
        FDataSet->BeforeEdit = FBeforeEdit;
        FDataSet->BeforePost = FBeforePost;
    }
    // Saved handlers are cleared first because the new dataset's are copied only when set;
    // otherwise the hooks would go on calling those of the previous dataset.
    FBeforeDelete = nullptr;
    FBeforeEdit = nullptr;
    FBeforePost = nullptr;
    FDataSet = value;
    // The log dataset depends on the class of the watched one, so it is rebuilt with each change.
    // A class that matches none of the branches below gets no log dataset, and prepare throws at
    // the first change to be logged.
    delete FLogDataSet;
    FLogDataSet = nullptr;
    if (!value) return;
    value->FreeNotification(this);
    if (dynamic_cast<SClientDataSet*>(value)) {
        auto* log = new SClientDataSet(this);
        log->SetAutoApply(true);
        log->SetCommandText(kLogSql);
        FLogDataSet = log;
    } else if (dynamic_cast<TClientDataSet*>(value)) {
        auto* log = new TClientDataSet(this);
        log->SetCommandText(kLogSql);
        FLogDataSet = log;
    } else if (dynamic_cast<SQuery*>(value)) {
        auto* log = new SQuery(this);
        log->SQL()->SetText(kLogSql);
        FLogDataSet = log;
    }
    // The existing handlers must be saved before the hooks are assigned, or each hook would find
    // itself as its predecessor and call itself without end.
    if (value->BeforeDelete) FBeforeDelete = value->BeforeDelete;
    if (value->BeforeEdit) FBeforeEdit = value->BeforeEdit;
    if (value->BeforePost) FBeforePost = value->BeforePost;
    value->BeforeDelete = [this](TDataSet* ds) { hookBeforeDelete(ds); };
    value->BeforeEdit = [this](TDataSet* ds) { hookBeforeEdit(ds); };
    value->BeforePost = [this](TDataSet* ds) { hookBeforePost(ds); };
}

// Checks and fills everything writeRow needs, throwing if the dataset kind, table or user is
// unsuitable. It also resets FEmpleado to 0, so callers must run it before they read the fields;
// otherwise the employee code found there would be lost.
void TKDatasetLog::prepare(bool withKeys) {
    TDataSet* ds = FDataSet;
    // 1. Where the log rows go.
    if (auto* s = dynamic_cast<TCustomClientDataSet*>(ds); s && FLogDataSet) {
        auto* log = static_cast<TCustomClientDataSet*>(FLogDataSet);
        log->SetProviderName(QStringLiteral("DtsPTemporal"));
        // Assigned on each call, so the log follows a watched dataset whose server was changed
        // after SetDataSet.
        log->SetRemoteServer(s->RemoteServer());
    } else if (!dynamic_cast<SQuery*>(ds)) {
        throw Exception(QStringLiteral("El componente ") + ds->ClassName() + QStringLiteral(" no tiene programación"));
    }
    // 2. The table, once.
    if (FTableName.isEmpty()) {
        if (auto* s = dynamic_cast<SClientDataSet*>(ds)) {
            if (s->ReadOnly()) throw Exception(kNoModificable);
            FTableName = withoutBlanks(s->SMainTable());
            if (FTableName.isEmpty())
                throw Exception(QStringLiteral("La consulta no tiene asignada la tabla principal"));
        } else if (auto* c = dynamic_cast<TClientDataSet*>(ds)) {
            if (c->ReadOnly()) throw Exception(kNoModificable);
            const QString cmd = c->CommandText();
            const qsizetype at = cmd.toUpper().indexOf(QLatin1String("FROM"));
            FTableName = at < 0 ? QString() : withoutBlanks(cmd.mid(at + 4, 10));
        } else if (auto* q = dynamic_cast<SQuery*>(ds)) {
            if (q->ReadOnly() || !q->CanModify()) throw Exception(kNoModificable);
            FTableName = withoutBlanks(q->SMainTable);
            if (FTableName.isEmpty())
                throw Exception(QStringLiteral("KDataSetLog: La consulta no tiene asignada la tabla principal"));
        }
    }
    // 3. The user.
    if (FUsuario.isEmpty())
        throw Exception(QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria"));
    // 4. Key fields, once.
    if (withKeys && !FBoKeysDone) {
        // Set before the search, so a dataset without a primary or unique index is not searched
        // again on each post. The first index with either option wins, and its field names are
        // kept in upper case to match the comparison in hookBeforePost.
        FBoKeysDone = true;
        const TIndexDefs& defs = ds->IndexDefs();
        for (int i = 0; i < defs.Count(); ++i) {
            const TIndexDef* d = defs.Items(i);
            if (d->Options & (ixPrimary | ixUnique)) {
                FFieldsPrimaryKey = d->Fields.toUpper();
                break;
            }
        }
    }
    // 5. Workstation.
    FNmbMachine = qEnvironmentVariable("COMPUTERNAME");
    FDipMachine = machineAddresses();
    // 6.
    FEmpleado = 0;
}

// Runs while the record is still there, so its values can be read. If the earlier handler throws,
// no row is written.
void TKDatasetLog::hookBeforeDelete(TDataSet* ds) {
    if (FBeforeDelete) FBeforeDelete(ds);
    if (!FEnabled) return;
    prepare(false);
    QString text;
    for (TField* f : ds->Fields().List()) {
        // Only stored fields enter the text, while the employee code is taken from a COD_EMPL
        // field of whatever kind. A null code is logged as 0.
        if (f->FieldKind() == fkData)
            text += f->DisplayName() + QStringLiteral(" = ") + f->AsString() + QStringLiteral("\r\n");
        if (f->FieldName().toUpper() == QLatin1String("COD_EMPL")) FEmpleado = f->IsNull() ? 0 : f->AsFloat();
    }
    writeRow(QStringLiteral("D"), text);
}

void TKDatasetLog::hookBeforeEdit(TDataSet* ds) {
    if (FBeforeEdit) FBeforeEdit(ds);
    if (!FEnabled) return;
    // Texts of all fields are stored, calculated ones included, so that index i here is the same
    // field as index i in hookBeforePost.
    FValores.clear();
    for (TField* f : ds->Fields().List()) FValores << f->AsString();
}

void TKDatasetLog::hookBeforePost(TDataSet* ds) {
    if (FBeforePost) FBeforePost(ds);
    // A post in any state other than dsEdit, such as that of an inserted record, ends here.
    if (!FEnabled || ds->State() != dsEdit) return;
    prepare(true);
    const QString report = FFieldsToReportOnEdit.toUpper();
    QString text;
    const auto& fields = ds->Fields().List();
    for (int i = 0; i < int(fields.size()); ++i) {
        TField* f = fields[size_t(i)];
        if (f->FieldKind() != fkData) continue;
        const QString name = f->FieldName().toUpper();
        // An index beyond the stored texts gives an empty string instead of failing.
        const QString oldText = FValores.value(i);
        const QString newText = f->AsString();
        const bool key = !FFieldsPrimaryKey.isEmpty() && FFieldsPrimaryKey.contains(name);
        const bool listed = !report.isEmpty() && report.contains(name);
        // Changed fields are reported, and key or listed fields even when unchanged, so the record
        // can be identified. A field shown as Salario going from 100 to 120 adds "Salario:
        // Anterior = 100, Actual = 120".
        if (oldText != newText || key || listed)
            text += f->DisplayName() + QStringLiteral(": Anterior = ") + oldText + QStringLiteral(", Actual = ") +
                    newText + QStringLiteral("\r\n");
        if (name == QLatin1String("COD_EMPL")) FEmpleado = f->IsNull() ? 0 : f->AsFloat();
    }
    writeRow(QStringLiteral("E"), text);
}

void TKDatasetLog::writeRow(const QString& kind, const QString& text) {
    TDataSet* log = FLogDataSet;
    if (!log)
        throw Exception(QStringLiteral("El componente ") + FDataSet->ClassName() +
                        QStringLiteral(" no tiene programación"));
    auto* cds = dynamic_cast<TCustomClientDataSet*>(log);
    // Reopening brings back the empty result of kLogSql, so the set holds just the row appended
    // next.
    log->Close();
    log->Open();
    log->Append();
    const TDateTime when = cds ? serverNow(cds->RemoteServer()) : Now();
    // Values are matched to columns by position, not by name, so this order must follow the column
    // order of GN_LOGBO. If the counts differ, the loop below stops at the shorter list.
    const std::vector<Variant> values = {Variant(kind),        Variant(FUsuario), Variant::FromDateTime(when),
                                         Variant(FTableName),  Variant(text),     Variant(FDipMachine),
                                         Variant(FNmbMachine), Variant(FEmpleado)};
    const auto& fields = log->Fields().List();
    for (size_t i = 0; i < values.size() && i < fields.size(); ++i) fields[i]->SetValue(values[i]);
    log->Post();
    // An SClientDataSet log was set to apply by itself in SetDataSet; other client datasets need
    // the explicit call. The -1 sets no limit on the number of errors.
    if (cds && !dynamic_cast<SClientDataSet*>(log)) {
        try {
            cds->ApplyUpdates(-1);
        } catch (const Exception&) {}
    }
    FUltimaEscritura = QDateTime::currentMSecsSinceEpoch();
    if (!FTimer->Enabled()) FTimer->SetEnabled(true);
}

void TKDatasetLog::TimerTick(TObject*) {
    // With a CloseTime of 60000, a row at 0 ms and another at 40000 ms, the tick at 60000 sees
    // 20000 elapsed and keeps the timer running; the tick at 120000 sees 80000 and stops it. The
    // next row starts it again.
    if (QDateTime::currentMSecsSinceEpoch() - FUltimaEscritura > FCloseTime) FTimer->SetEnabled(false);
}
