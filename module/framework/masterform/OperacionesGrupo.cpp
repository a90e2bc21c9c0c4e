/*
 * Deletes or updates the whole selection of the master dataset, either record by record through
 * the dataset or with one SQL statement sent to the server. Each command checks the user's right
 * first (3 to delete, 1 to update) and asks for confirmation before it changes data. The statement
 * commands accept a single-table query, and after success they write a log row through the form's
 * CdsTemporal and close a client master dataset. PGenerarSqlBorrado derives the DELETE from the
 * dataset's own command text.
 */
#include "module/framework/masterform/OperacionesGrupo.h"

#include "module/dialogs/UGnUpdate.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/host/SesionModulo.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"

#include <QRegularExpression>

namespace {

// The false condition returns no rows, only the columns, which is enough to append one log record.
const QString kSqlLogBo =
    QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,LOG_REGI FROM GN_LOGBO WHERE 1 = 0");
const QString kUnaTabla = QStringLiteral("La consulta principal debe ser de una única tabla.");
const QString kSinPermisoActualizar = QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo");
const QString kSinPermisoBorrar = QStringLiteral("Usuario No Tiene Permiso De Borrado");

// Removes every "alias." that starts a qualified name (not the tail of another word).
QString removeAlias(const QString& text, const QString& alias) {
    if (alias.isEmpty()) return text;
    // The lookbehind demands that the alias starts a name: with alias C, "C.COD = 1 AND ABC.NUM =
    // 2" becomes "COD = 1 AND ABC.NUM = 2". Escaping keeps a "$" in the alias literal.
    const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9_$#])") + QRegularExpression::escape(alias) +
                                    QStringLiteral("\\."),
                                QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, QString());
    return out;
}

// The FROM list of an upper-cased command: between the first FROM and the first
// WHERE (empty without a WHERE).
QString fromList(const QString& upper) {
    const qsizetype from = upper.indexOf(QLatin1String("FROM"));
    const qsizetype where = upper.indexOf(QLatin1String("WHERE"));
    // The 4 is the length of "FROM"; a WHERE found before the list starts would give a negative
    // length.
    if (from < 0 || where < 0 || where < from + 4) return QString();
    return Trim(upper.mid(from + 4, where - from - 4));
}

void checkSingleTable(const QString& command) {
    const QString upper = command.toUpper();
    if (fromList(upper).contains(QLatin1Char(',')) || upper.contains(QLatin1String("JOIN"))) throw Exception(kUnaTabla);
}

// The record-by-record group commands change the master dataset itself: a
// closed or read-only one refuses them at once, before any question or dialog.
void checkModifiable(TDataSet* ds) {
    // DatabaseError raises, so the callers go no further. Testing for closed first gives that case
    // its own message.
    if (!ds->Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), ds);
    if (!ds->CanModify())
        DatabaseError(QStringLiteral("No se puede modificar un conjunto de datos de solo lectura"), ds);
}

} // namespace

// Turns "SELECT * FROM GN_DREPO R WHERE R.RMT_DREP = 5" into the lines " DELETE " and "GN_DREPO
// WHERE RMT_DREP = 5". The alias is dropped from the table, so it must leave the condition too.
void TOperacionesGrupo::PGenerarSqlBorrado(TStrings* pStSql) {
    pStSql->Clear();
    pStSql->Add(QStringLiteral(" DELETE "));
    auto* cds = dynamic_cast<SClientDataSet*>(F.DataSetMaestro());
    if (!cds) return;
    const QString cmd = cds->CommandText().toUpper();
    const QString from = fromList(cmd);
    if (from.contains(QLatin1Char(',')) || cmd.contains(QLatin1String("JOIN"))) throw Exception(kUnaTabla);
    const qsizetype where = cmd.indexOf(QLatin1String("WHERE"));
    QString condition = Trim(where < 0 ? cmd : cmd.mid(where));
    QString table = from;
    const qsizetype blank = from.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        const QString alias = Trim(from.mid(blank));
        condition = removeAlias(condition, alias);
        table = from.left(blank);
    }
    pStSql->Add(table + QLatin1Char(' ') + condition);
}

// Cuts the statement before its condition or SET and removes the keywords: "DELETE FROM GN_DREPO
// WHERE RMT_DREP = 5" gives "GN_DREPO". A type other than "D" is read as an update.
QString PTablaSentencia(const QString& pStTipo, const QString& pStSql) {
    const QString upper = pStSql.toUpper();
    const auto strip = [](QString s, std::initializer_list<const char*> words) {
        for (const char* w : words) s.remove(QLatin1String(w), Qt::CaseInsensitive);
        return Trim(s);
    };
    if (pStTipo == QLatin1String("D")) {
        const qsizetype at = upper.indexOf(QLatin1String("WHERE"));
        return strip(at < 0 ? pStSql : pStSql.left(at), {"DELETE", "FROM"});
    }
    // The form with blanks is tried first because a table name may contain the letters: in "UPDATE
    // GN_SETUP SET A = 1" a bare search would cut inside GN_SETUP.
    qsizetype at = upper.indexOf(QLatin1String(" SET "));
    if (at < 0) at = upper.indexOf(QLatin1String("SET"));
    return strip(at < 0 ? pStSql : pStSql.left(at), {"UPDATE", "FROM"});
}

// Called after the statement has run, so a failure to log is swallowed rather than reported as a
// failed command. It closes whatever query CdsTemporal had open.
void TOperacionesGrupo::PEscribirLog(const QString& pStTipo, const QString& pStSql) {
    const QString table = PTablaSentencia(pStTipo, pStSql);
    TClientDataSet* log = F.CdsTemporal;
    try {
        log->Close();
        log->SetCommandText(kSqlLogBo);
        log->Open();
        log->Append();
        log->FieldByName(QStringLiteral("LOG_TIPO"))->SetAsString(pStTipo);
        log->FieldByName(QStringLiteral("LOG_USUA"))->SetAsString(Sesion().gStCodUsua);
        log->FieldByName(QStringLiteral("LOG_FECH"))
            ->SetAsDateTime(F.DCOMCnction->AppServerClient()->BuscarFechaServidor());
        log->FieldByName(QStringLiteral("LOG_TABL"))->SetAsString(table);
        log->FieldByName(QStringLiteral("LOG_REGI"))->SetAsString(pStSql);
        log->Post();
        log->ApplyUpdates(-1);
    } catch (const Exception&) {}
    log->Close();
}

void TOperacionesGrupo::PBorrarPorRegistro() {
    if (F.Permiso(3) == QLatin1Char('N')) {
        ::MessageBox(kSinPermisoBorrar, F.Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    TDataSet* ds = F.DataSetMaestro();
    if (!ds) return;
    checkModifiable(ds);
    if (MessageDlg(QStringLiteral("Realmente Desea Borrar Toda La Selección ?"), mtConfirmation, mbOKCancel) != mrOk)
        return;
    // Each Delete makes another record current, so the loop runs until none is left. EAbort ends
    // it quietly, without bringing back records already deleted; other exceptions reach the
    // caller.
    try {
        while (ds->Active() && !ds->IsEmpty()) ds->Delete();
    } catch (const EAbort&) {}
}

void TOperacionesGrupo::PBorrarGeneral() {
    if (F.Permiso(3) == QLatin1Char('N')) {
        ::MessageBox(kSinPermisoBorrar, F.Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    TStringList sql;
    // Built before the question, so a query over several tables raises before the user is asked.
    PGenerarSqlBorrado(&sql);
    if (MessageDlg(QStringLiteral("Realmente Desea Borrar Toda La Selección?"), mtConfirmation, mbYesNo) != mrYes)
        return;
    // Standard SQL wants FROM after DELETE (the log's table name drops it again).
    QString text = Trim(sql.Text());
    // The 6 is the length of "DELETE": "DELETE", a line break and "GN_DREPO WHERE ..." become
    // "DELETE FROM" and the same rest.
    if (text.startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive) &&
        !text.mid(6).trimmed().startsWith(QLatin1String("FROM"), Qt::CaseInsensitive))
        text.insert(6, QStringLiteral(" FROM"));
    auto* cds = dynamic_cast<TCustomClientDataSet*>(F.DataSetMaestro());
    // The dataset's own connection is preferred, so the delete goes to the server its records came
    // from.
    auto* conn = cds ? dynamic_cast<TDCOMConnection*>(cds->RemoteServer()) : nullptr;
    if (!conn) conn = F.DCOMCnction;
    Variant out;
    QString error;
    // A result of 1 means failure; the throw then skips the log and leaves the dataset open.
    if (conn->AppServerClient()->EjecutarSQL(VarArrayOf({Variant(text)}), out, error) == 1)
        throw Exception(QStringLiteral("Error al borrar los Registros seleccionados: \r") + error);
    PEscribirLog(QStringLiteral("D"), text);
    if (cds) cds->Close();
}

void TOperacionesGrupo::PActualizarPorRegistro() {
    if (F.Permiso(1) == QLatin1Char('N')) {
        ::MessageBox(kSinPermisoActualizar, F.Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    TDataSet* ds = F.DataSetMaestro();
    if (!ds) return;
    checkModifiable(ds);
    auto dialog = std::make_unique<TFrmGnUpdate>(&F);
    QString cambios;
    auto cursor = ScopeExit([&] { Screen()->SetCursor(crDefault); });
    if (dialog->FboGn_EstructurarCambios(F.Lista, cambios, false) &&
        MessageDlg(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), mtConfirmation, mbOKCancel) ==
            mrOk) {
        // Values holding a comma are split at it: the pairs text cannot tell them apart.
        const QStringList items = cambios.split(QLatin1Char(','));
        {
            // Keeps the grid from following each record. The inner block turns the controls on
            // again before the Close below, and also when a Post raises.
            ds->DisableControls();
            auto enable = ScopeExit([&] { ds->EnableControls(); });
            for (ds->First(); !ds->Eof(); ds->Next()) {
                ds->Edit();
                for (const QString& item : items) {
                    // Splits at the first "=", so "OBS=A=B" puts "A=B" in OBS. A piece without "="
                    // is skipped.
                    const qsizetype eq = item.indexOf(QLatin1Char('='));
                    if (eq < 0) continue;
                    ds->FieldByName(Trim(item.left(eq)))->SetAsString(item.mid(eq + 1));
                }
                ds->Post();
            }
        }
        ds->Close();
    }
}

void TOperacionesGrupo::PActualizarGeneral() {
    if (F.Permiso(1) == QLatin1Char('N')) {
        ::MessageBox(kSinPermisoActualizar, F.Caption(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    auto* cds = dynamic_cast<TCustomClientDataSet*>(F.DataSetMaestro());
    // Checked before the dialog opens, so the user does not fill in changes that would then be
    // refused.
    if (cds) checkSingleTable(cds->CommandText());
    auto dialog = std::make_unique<TFrmGnUpdate>(&F);
    QString sql;
    auto cursor = ScopeExit([&] { Screen()->SetCursor(crDefault); });
    if (dialog->FboGn_EstructurarUpdate(F.Lista, nullptr, false, Sesion().gStCodUsua, sql, F.DataSetMaestro()) &&
        MessageDlg(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), mtConfirmation, mbOKCancel) ==
            mrOk) {
        const QString text = Trim(sql);
        QString error;
        // A failure here is rethrown with one common heading, before the log and the Close.
        // `error` is still empty when the date request is what failed.
        try {
            KWsPxWCFClient* server = F.DCOMCnction->AppServerClient();
            const TDateTime now = server->BuscarFechaServidor();
            Variant out;
            if (server->EjecutarSQL(VarArrayOf({Variant(text), Variant::FromDateTime(now)}), out, error) == 1)
                throw Exception(QStringLiteral("Error al actualizar los Registros seleccionados: \r") + error);
        } catch (const Exception& e) {
            throw Exception(QStringLiteral("No fue posible actualizar la selección: \r") + error +
                            QStringLiteral("\r") + e.Message);
        }
        PEscribirLog(QStringLiteral("E"), text);
        if (cds) cds->Close();
    }
}
