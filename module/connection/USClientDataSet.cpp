/*
 * Implements a client data set that keeps an SQL string list and the command text in step and,
 * with FAutoApply on, sends changes to the provider after each post or delete. An edit of the list
 * reaches SetCommandText through OnChange, and a new command text is written back to the list;
 * comparing the two texts ends the cycle. Records refused during an apply go to the reconcile
 * handler set in the constructor. Two free functions supply the packet size and a record-count
 * text.
 */
#include "module/connection/USClientDataSet.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/ui/Dialogs.h"

#include <QFileInfo>

int RegistrosPorPaquete() {
    constexpr int kDefecto = 5000;
    const QString archivo = ProductPath(QStringLiteral("c:\\Vextor\\Version\\textos.ini"));
    if (!QFileInfo::exists(archivo)) return kDefecto;
    const int n =
        TIniFile(archivo).ReadInteger(QStringLiteral("DATOS"), QStringLiteral("RegistrosPorPaquete"), kDefecto);
    // Zero or a negative setting becomes -1, the value with which a TClientDataSet fetches all
    // records in one packet.
    return n > 0 ? n : -1;
}

QString TextoRegistros(const TDataSet* pDataSet) {
    if (!pDataSet || !pDataSet->Active()) return QStringLiteral("0");
    const auto* cds = dynamic_cast<const TCustomClientDataSet*>(pDataSet);
    // After a failed fetch the count is also incomplete, so it gets the plus sign as well: 5000
    // records with more to come show as "5000+".
    const bool pendientes = cds ? !cds->ProviderEOF() || cds->FetchFailed() : pDataSet->CanFetchMore();
    return QString::number(pDataSet->FetchedRecordCount()) + (pendientes ? QStringLiteral("+") : QString());
}

namespace {

QString updateKindText(TUpdateKind kind) {
    switch (kind) {
    case ukInsert: return QStringLiteral("Inserción");
    case ukDelete: return QStringLiteral("Borrado");
    case ukModify: break;
    }
    return QStringLiteral("Modificación");
}

// Standard reconcile dialog: the failed record's error and the kind of change;
// the user chooses to skip the record, abort the apply or cancel the change.
TReconcileAction HandleReconcileError(TDataSet* dataSet, TUpdateKind updateKind, const EReconcileError& e) {
    const QString text = QStringLiteral("Error al aplicar los cambios de %1\r"
                                        "Tipo de cambio: %2\r\r%3\r\r"
                                        "Ignorar: omite el registro; Abortar: detiene la aplicación; "
                                        "Cancelar: deshace el cambio del registro.")
                             .arg(dataSet ? dataSet->Name() : QString(), updateKindText(updateKind), e.Message);
    const TModalResult r = Interaction().Message(QStringLiteral("Error de actualización"), text, mtError,
                                                 mbIgnore | mbAbort | mbCancel, int(mbIgnore));
    switch (r) {
    case mrAbort: return raAbort;
    case mrCancel: return raCancel;
    // Any other answer, Ignore included, skips the record.
    default: return raSkip;
    }
}

} // namespace

SClientDataSet::SClientDataSet(TComponent* owner) : TClientDataSet(owner), FSQL(new TStringList) {
    FSQL->OnChange = [this](TObject*) { sqlChanged(); };
    FAutoApply = true;
    OnReconcileError = [this](TCustomClientDataSet* ds, EReconcileError& e, TUpdateKind kind,
                              TReconcileAction& action) { ZovarReconcileError(ds, e, kind, action); };
}

SClientDataSet::~SClientDataSet() {
    // The handler captures this object, so it is detached before the list is destroyed.
    FSQL->OnChange = nullptr;
    delete FSQL;
}

void SClientDataSet::sqlChanged() { SetCommandText(FSQL->Text()); }

void SClientDataSet::SetCommandText(const QString& text) {
    TClientDataSet::SetCommandText(text);
    Close();
    // SetText fires OnChange, which returns here through sqlChanged with the list's own text; the
    // second pass finds both equal and stops.
    if (FSQL->Text() != CommandText()) FSQL->SetText(CommandText());
}

void SClientDataSet::SetSQL(const TStrings* lines) {
    const QString text = lines ? lines->Text() : QString();
    // Leaves before Close, so assigning the same text keeps an open data set open.
    if (text == FSQL->Text()) return;
    Close();
    {
        TNotifyEvent saved = std::move(FSQL->OnChange);
        FSQL->OnChange = nullptr;
        // Restores the handler at the end of the block even if Assign raises, so later edits of
        // the list still reach the command text.
        auto restoreOnChange = ScopeExit([&] { FSQL->OnChange = std::move(saved); });
        if (lines)
            FSQL->Assign(lines);
        else
            FSQL->Clear();
    }
    if (CommandText() != FSQL->Text()) SetCommandText(FSQL->Text());
}

void SClientDataSet::SetSQL(const QStringList& lines) {
    TStringList list(lines);
    SetSQL(&list);
}

void SClientDataSet::Loaded() {
    TClientDataSet::Loaded();
    if (!CommandText().isEmpty() && CommandText() != FSQL->Text()) FSQL->SetText(CommandText());
}

void SClientDataSet::applyPending() {
    if (!FAutoApply || ChangeCount() <= 0) return;
    try {
        // As the error limit, -1 means no limit, so one refused record does not stop the rest.
        ApplyUpdates(-1);
    } catch (const Exception& e) {
        // The new exception is a plain Exception, so callers cannot tell the original class from
        // it.
        throw Exception(Name() + QStringLiteral(": ") + e.Message);
    }
}

void SClientDataSet::Post() {
    // The change must be recorded first, since applyPending does nothing while ChangeCount() is 0.
    TClientDataSet::Post();
    applyPending();
}

void SClientDataSet::InternalDelete() {
    TClientDataSet::InternalDelete();
    applyPending();
}

void SClientDataSet::ZovarReconcileError(TCustomClientDataSet* dataSet, EReconcileError& e, TUpdateKind updateKind,
                                         TReconcileAction& action) {
    action = HandleReconcileError(dataSet, updateKind, e);
    // After a skip or an abort the record is opened for correction; a cancelled change leaves
    // nothing to correct.
    if (action != raCancel && dataSet && dataSet->State() == dsBrowse) dataSet->Edit();
}

// Has the signature of OnReconcileError and raises the error instead of asking the user; action
// stays untouched.
void SClientDataSet::VextorReconcileError(TCustomClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction&) {
    throw EDatabaseError(e.Message);
}
