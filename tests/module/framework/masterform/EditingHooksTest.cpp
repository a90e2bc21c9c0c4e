// Record hooks, copy and paste, the deletion statement and the group commands
// of the master form, with their GN_LOGBO rows.
#include "module/dialogs/UGnUpdate.h"
#include "platform/rtl/DateTime.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QToolButton>

namespace {

using namespace kgtest;

// The base fixture supplies the form, the scripted interaction ui and Query; the helpers add short
// ways to reach the error record, a chosen selection and the log table. Tests read results back
// through Query, so they check what the server holds and not just what the form's dataset shows.
class EditingTest : public MasterFormTest {
protected:
    // Lines of the error library's record, one per error shown.
    static QStringList errorLines() {
        // A file that cannot be opened counts as no errors, so a test may delete the record and
        // read it straight afterwards. Skipping empty parts drops the piece after a final newline,
        // which would otherwise count as an extra error.
        QFile file(MasterFormEnvironment::ErrorRecord());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Shows the form and opens the master query on a literal condition.
    TFormaPrueba& MostrarCon(const QString& sql) {
        // The query text is replaced while the dataset is closed. Calls is cleared last, so that
        // counts and indexes in the tests start from the command under test and not from showing
        // the form.
        TFormaPrueba& f = Mostrar();
        f.Maestro->Close();
        f.Maestro->SetCommandText(sql);
        f.Maestro->Open();
        ui->Calls.clear();
        return f;
    }
    // The condition is pasted into the SQL as it stands, so a caller must double quotes inside
    // literals, as in 'O''Brien.pdf'.
    int Rows(const QString& where) {
        return int(Query(QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB WHERE ") + where).rows[0][0].toInt());
    }
    // Callers read the columns by position: 1 is the user, 2 the time, 3 the table and 4 the
    // logged text. Changing the select list means changing those indexes. There is no ORDER BY, so
    // tests rely on the number of rows or on a single row.
    ResultSet LogRows(const QString& type) {
        return Query(QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_FECH, LOG_TABL, LOG_REGI FROM GN_LOGBO "
                                    "WHERE LOG_TIPO = :T"),
                     {{QStringLiteral("T"), Variant(type)}});
    }
    // The text ends inside its WHERE clause so that a test can narrow it by appending " AND ...".
    // The alias L is deliberate input for the group commands, whose logged statements must come
    // out without it.
    const QString kSql2 = QStringLiteral(
        "SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, L.ACT_ESTA "
        "FROM GN_LGQIB L WHERE L.COD_EMPR = 2");
};

TEST_P(EditingTest, GroupDeleteAsOneStatementWritesItsLogRow) {
    TFormaPrueba& f = MostrarCon(kSql2 + QStringLiteral(" AND L.RMT_LOGE = 2"));
    ASSERT_EQ(f.Maestro->RecordCount(), 1);
    // Counting the complement of the selection beforehand gives the figure that must be unchanged
    // afterwards; a deletion with too wide a condition would lower it.
    const int others = Rows(QStringLiteral("NOT (COD_EMPR = 2 AND RMT_LOGE = 2)"));

    // Answers are queued before the command runs, because the question is asked and answered
    // inside the click handler.
    ui->Answers.push_back(mrYes);
    f.LogGeneral1Click(nullptr);
    ASSERT_EQ(ui->Count(QStringLiteral("message")), 1);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Realmente Desea Borrar Toda La Selección?"));
    EXPECT_EQ(ui->Last().Buttons, mbYesNo);
    EXPECT_EQ(Rows(QStringLiteral("COD_EMPR = 2 AND RMT_LOGE = 2")), 0);
    EXPECT_EQ(Rows(QStringLiteral("NOT (COD_EMPR = 2 AND RMT_LOGE = 2)")), others);
    // The statement goes to the server directly and not through the dataset, and the command
    // leaves Maestro closed instead of showing the deleted record.
    EXPECT_FALSE(f.Maestro->Active());

    const ResultSet log = LogRows(QStringLiteral("D"));
    ASSERT_EQ(log.rows.size(), 1u);
    // The user name is trimmed before comparing, so padding added by a backend's column type does
    // not matter.
    EXPECT_EQ(VarToStr(log.rows[0][1]).trimmed(), QStringLiteral("ADMIN"));
    EXPECT_FALSE(log.rows[0][2].IsClear());
    EXPECT_EQ(VarToStr(log.rows[0][3]), QStringLiteral("GN_LGQIB"));
    // The logged statement is two lines joined by a carriage return and line feed. The condition
    // L.COD_EMPR = 2 AND L.RMT_LOGE = 2 appears without its alias, since the statement names the
    // table with no alias.
    EXPECT_EQ(VarToStr(log.rows[0][4]), QStringLiteral("DELETE FROM \r\nGN_LGQIB WHERE COD_EMPR = 2 AND RMT_LOGE = 2"));
}

// Both ways of naming a second table are tried, the comma list and the explicit JOIN, against both
// one-statement commands.
TEST_P(EditingTest, GroupCommandsRefuseMultiTableQueriesBeforeAsking) {
    for (const QString& sql :
         {QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE FROM GN_LGQIB L, GN_ADJUN A WHERE L.ADJ_GUID = A.ADJ_GUID"),
          QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE FROM GN_LGQIB L JOIN GN_ADJUN A ON L.ADJ_GUID = A.ADJ_GUID "
                         "WHERE L.COD_EMPR = 1")}) {
        SCOPED_TRACE(sql.toStdString());
        // The previous form is destroyed before the next one is shown, so each query starts on a
        // fresh form. References to the old form are invalid from here, which is why f is taken
        // again inside the loop.
        form.reset();
        TFormaPrueba& f = MostrarCon(sql);
        for (auto command : {&TfrmFormaMaestro::LogGeneral1Click, &TfrmFormaMaestro::LogGeneral2Click}) {
            // The handlers are called directly, so the exception reaches the test. A try block is
            // used because the message text is compared as well as the fact of throwing.
            try {
                (f.*command)(nullptr);
                ADD_FAILURE() << "debía fallar";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message, QStringLiteral("La consulta principal debe ser de una única tabla."));
            }
            EXPECT_EQ(ui->Calls.size(), 0u) << "no question before the check";
        }
    }
}

TEST_P(EditingTest, GroupUpdateAsOneStatementQuotesTheValue) {
    TFormaPrueba& f = MostrarCon(kSql2 + QStringLiteral(" AND L.RMT_LOGE = 1"));
    // This hook plays the user in the modal dialog: it finds the row whose column 1 holds the
    // field name, writes the new value in column 3 and presses the confirm button. It must be set
    // before the command, which opens the dialog itself.
    ui->OnModalForm = [](TCustomForm* form) {
        auto* u = dynamic_cast<TFrmGnUpdate*>(form);
        // A failed assertion here leaves just the lambda, not the test; the checks after the
        // command still run.
        ASSERT_NE(u, nullptr);
        for (int r = 1; r < u->StrngGrdUpdate->RowCount(); ++r)
            if (u->StrngGrdUpdate->Cells(1, r) == QLatin1String("NOM_FILE"))
                u->StrngGrdUpdate->SetCells(3, r, QStringLiteral("O'Brien.pdf"));
        u->BtnSiClick(nullptr);
    };
    ui->Answers.push_back(mrOk);
    f.LogGeneral2Click(nullptr);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Realmente Desea Actualizar Toda La Selección?"));

    const ResultSet row = Query(QStringLiteral(
        "SELECT NOM_FILE, ACT_USUA, ACT_ESTA, ACT_HORA FROM GN_LGQIB WHERE COD_EMPR = 2 AND RMT_LOGE = 1"));
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_EQ(VarToStr(row.rows[0][0]), QStringLiteral("O'Brien.pdf"));
    EXPECT_EQ(VarToStr(row.rows[0][1]).trimmed(), QStringLiteral("ADMIN"));
    // An update marks the record with M, while an inserted one gets A, as the paste test checks.
    EXPECT_EQ(VarToStr(row.rows[0][2]), QStringLiteral("M"));
    // The count covers the whole table, so a result of 1 shows that no other record received the
    // new name.
    EXPECT_EQ(Rows(QStringLiteral("NOM_FILE = 'O''Brien.pdf'")), 1) << "only the selection";

    const ResultSet log = LogRows(QStringLiteral("E"));
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(VarToStr(log.rows[0][3]), QStringLiteral("GN_LGQIB"));
    // The apostrophe is doubled because the value is written as a literal. ACT_HORA stays a named
    // parameter, so the log shows the placeholder and not the time. Audit fields follow the field
    // the user changed.
    EXPECT_EQ(VarToStr(log.rows[0][4]),
              QStringLiteral("Update GN_LGQIB set NOM_FILE = 'O''Brien.pdf', ACT_USUA = 'ADMIN', "
                             "ACT_HORA = :P_ACT_HORA, ACT_ESTA = 'M' WHERE COD_EMPR = 2 AND RMT_LOGE = 1"));
    EXPECT_FALSE(f.Maestro->Active());
}

TEST_P(EditingTest, GroupCommandsWithoutTheRight) {
    // The form is built by hand because the rights must be altered after construction and before
    // PSecuenciaMostrar reads the response.
    form = std::make_unique<TFormaPrueba>();
    form->AjustarRespuesta = [](Variant& out) { out[11] = Variant(QStringLiteral("1CNSNSSSSSS")); };
    form->PSecuenciaMostrar();
    ui->Calls.clear();
    form->LogGeneral1Click(nullptr);
    form->LogRegistro1Click(nullptr);
    form->LogGeneral2Click(nullptr);
    form->LogRegistro2Click(nullptr);
    // Four commands give exactly four calls, so each is refused with one warning and no question
    // follows. The assertion also guards the indexing below.
    ASSERT_EQ(ui->Calls.size(), 4u);
    EXPECT_EQ(ui->Calls[0].Text, QStringLiteral("Usuario No Tiene Permiso De Borrado"));
    EXPECT_EQ(ui->Calls[1].Text, QStringLiteral("Usuario No Tiene Permiso De Borrado"));
    EXPECT_EQ(ui->Calls[2].Text, QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo"));
    EXPECT_EQ(ui->Calls[3].Text, QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo"));
    for (const auto& c : ui->Calls) {
        EXPECT_EQ(c.Icon, mtWarning);
        EXPECT_EQ(c.Caption, form->Caption());
    }
}

TEST_P(EditingTest, RecordByRecordDeleteStopsAtTheFirstCancel) {
    // On a provider with its own table: DtsPTemporal sends deltas to the table of
    // the session's last command on it, which the change log's own query changes.
    TFormaPrueba& f = Mostrar();
    // Provider, main table and query are switched together while the dataset is closed; the deltas
    // and the log must all refer to the same table.
    f.Maestro->Close();
    f.Maestro->SetProviderName(QStringLiteral("SPrvdrGnWebse"));
    f.Maestro->SetSMainTable(QStringLiteral("Gn_WEBSE"));
    f.Maestro->SetCommandText(QStringLiteral("SELECT COD_EMPR, TIP_SERV, WES_URLU, MAN_PROX, ACT_USUA, ACT_HORA, "
                                             "ACT_ESTA FROM Gn_WEBSE WHERE COD_EMPR = 2"));
    f.Maestro->Open();
    ui->Calls.clear();
    const int before = f.Maestro->RecordCount();
    // Two records are the minimum: one to delete and a second whose question is cancelled.
    ASSERT_GE(before, 2);
    // The group question, then one deletion confirmed and the next cancelled.
    ui->Answers = {mrOk, mrOk, mrCancel};
    f.LogRegistro1Click(nullptr);
    ASSERT_EQ(ui->Calls.size(), 3u);
    EXPECT_EQ(ui->Calls[0].Text, QStringLiteral("Realmente Desea Borrar Toda La Selección ?"));
    EXPECT_EQ(ui->Calls[1].Text, QStringLiteral("Eliminar Registro ?"));
    EXPECT_EQ(ui->Calls[1].Caption, Application()->Title());
    // With two records, the first confirmation leaves one and the cancel stops the loop there. The
    // dataset stays open, unlike after the one-statement deletion, and the earlier deletion is not
    // undone.
    EXPECT_EQ(f.Maestro->RecordCount(), before - 1);
    EXPECT_EQ(int(Query(QStringLiteral("SELECT COD_EMPR FROM Gn_WEBSE WHERE COD_EMPR = 2")).rows.size()), before - 1)
        << "the deletion reached the server";
    // Each deletion was logged by the change log.
    EXPECT_EQ(LogRows(QStringLiteral("D")).rows.size(), 1u);
}

TEST_P(EditingTest, EditAndInsertFollowTheRights) {
    form = std::make_unique<TFormaPrueba>();
    form->AjustarRespuesta = [](Variant& out) { out[11] = Variant(QStringLiteral("1CNNSSSSSSS")); };
    form->PSecuenciaMostrar();
    form->AbrirTodo();
    const int count = form->Maestro->RecordCount();
    // EAbort is the VCL's silent exception: it stops the operation without an error message.
    // Raising it before the state changes keeps the dataset browsing, and for Append it also means
    // no blank record is left behind.
    EXPECT_THROW(form->Maestro->Edit(), EAbort);
    EXPECT_EQ(form->Maestro->State(), dsBrowse);
    EXPECT_THROW(form->Maestro->Append(), EAbort);
    EXPECT_EQ(form->Maestro->State(), dsBrowse);
    EXPECT_EQ(form->Maestro->RecordCount(), count);
    EXPECT_EQ(ui->Calls.size(), 0u) << "refused silently";
}

TEST_P(EditingTest, PasteWithoutCopyFillsOnlyTheAuditFields) {
    TFormaPrueba& f = MostrarCon(kSql2);
    f.SpeedButton4Click(nullptr);
    ASSERT_EQ(f.Maestro->State(), dsInsert);
    // The key fields stay empty when nothing was copied; the paste does not invent a key, and the
    // record is not yet posted.
    EXPECT_TRUE(f.Maestro->FieldByName(QStringLiteral("COD_EMPR"))->IsNull());
    EXPECT_TRUE(f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->IsNull());
    EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("ACT_USUA"))->AsString(), QStringLiteral("ADMIN"));
    EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("A"));
    EXPECT_FALSE(f.Maestro->FieldByName(QStringLiteral("ACT_HORA"))->IsNull());
    // Cancelling discards the pending insert, so the copy below starts from an existing record and
    // not from the half-filled one.
    f.Maestro->Cancel();

    // Copy then paste: every other field comes from the copied record.
    f.Maestro->First();
    const QString name = f.Maestro->FieldByName(QStringLiteral("NOM_FILE"))->AsString();
    f.SpeedButton2Click(nullptr);
    EXPECT_TRUE(f.gBoCopyPaste);
    // The upper bound of the copied array equals the field count, not the count minus one. Code
    // that loops over the array must allow for that.
    EXPECT_EQ(VarArrayHighBound(f.Portapapeles(), 1), f.Maestro->FieldCount());
    f.SpeedButton4Click(nullptr);
    // The name was read before the paste, because afterwards the current record is the new one.
    EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("NOM_FILE"))->AsString(), name);
    EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 2);
    f.Maestro->Cancel();
}

TEST_P(EditingTest, GroupUpdateRecordByRecordPostsEachRecord) {
    TFormaPrueba& f = Mostrar();
    f.Maestro->Close();
    f.Maestro->SetProviderName(QStringLiteral("SPrvdrGnWebse"));
    f.Maestro->SetSMainTable(QStringLiteral("Gn_WEBSE"));
    f.Maestro->SetCommandText(QStringLiteral("SELECT COD_EMPR, TIP_SERV, WES_URLU, MAN_PROX, ACT_USUA, ACT_HORA, "
                                             "ACT_ESTA FROM Gn_WEBSE WHERE COD_EMPR = 2"));
    f.Maestro->Open();
    // The field structure in Lista is released and generated again once the new query is open, so
    // that the update dialog works on the Gn_WEBSE fields and not on those of the former query.
    TFrmGnUpdate::PLsGn_LiberarEstructura(f.Lista);
    TFrmGnUpdate::PLsGn_GenerarEstructura(f.Maestro, f.Lista, false);
    ui->Calls.clear();
    ui->OnModalForm = [](TCustomForm* form) {
        auto* u = static_cast<TFrmGnUpdate*>(form);
        for (int r = 1; r < u->StrngGrdUpdate->RowCount(); ++r)
            if (u->StrngGrdUpdate->Cells(1, r) == QLatin1String("MAN_PROX"))
                u->StrngGrdUpdate->SetCells(3, r, QStringLiteral("S"));
        u->BtnSiClick(nullptr);
    };
    // One answer is enough for the whole group: unlike the record-by-record deletion, the update
    // does not ask again for each record.
    ui->Answers.push_back(mrOk);
    f.LogRegistro2Click(nullptr);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Realmente Desea Actualizar Toda La Selección?"));
    EXPECT_EQ(ui->Last().Buttons, mbOKCancel);
    // The command closes Maestro at the end, so the results are read from the server with a
    // separate query.
    EXPECT_FALSE(f.Maestro->Active());
    const ResultSet rows = Query(QStringLiteral("SELECT MAN_PROX FROM Gn_WEBSE WHERE COD_EMPR = 2"));
    ASSERT_EQ(rows.rows.size(), 2u);
    for (const auto& r : rows.rows) EXPECT_EQ(VarToStr(r[0]), QStringLiteral("S"));
    // The change log wrote one row per posted record.
    EXPECT_EQ(LogRows(QStringLiteral("E")).rows.size(), 2u);
}

TEST_P(EditingTest, GridKeysAndModalDialogs) {
    form = std::make_unique<TFormaPrueba>();
    form->AjustarRespuesta = [](Variant& out) { out[11] = Variant(QStringLiteral("1CSNSSSSSSS")); };
    form->PSecuenciaMostrar();
    TFormaPrueba& f = *form;
    f.AbrirTodo();
    // Without the insert right the grid never moves past the last record.
    f.Maestro->Last();
    // The key is passed by reference. A handler that sets it to 0 has swallowed it; one that
    // leaves VK_DOWN lets the grid act on it.
    std::uint16_t key = VK_DOWN;
    f.DBGFrmKeyDown(f.DBGFrm, key, 0);
    EXPECT_EQ(key, 0);
    f.Maestro->First();
    key = VK_DOWN;
    f.DBGFrmKeyDown(f.DBGFrm, key, 0);
    EXPECT_EQ(key, VK_DOWN) << "not at the end: the grid moves on";
    // The handler itself does not move the record; calling it without the grid's own processing
    // leaves the position at 1.
    EXPECT_EQ(f.Maestro->RecNo(), 1);

    // Letters become capitals in a field tagged 1.
    f.DBGFrm->SetSelectedIndex(2);
    f.DBGFrm->SelectedField()->SetTag(1);
    QChar c = QLatin1Char('a');
    f.DBGFrmKeyPress(f.DBGFrm, c);
    EXPECT_EQ(c, QLatin1Char('A'));

    // While a modal dialog is open the form and its grid are disabled.
    Application()->ModalStarted();
    EXPECT_FALSE(f.Enabled());
    EXPECT_FALSE(f.DBGFrm->Enabled());
    Application()->ModalFinished();
    EXPECT_TRUE(f.Enabled());
    EXPECT_TRUE(f.DBGFrm->Enabled());

    // Tab outside a data grid moves the focus on and is swallowed; the grid keeps its Tab.
    f.SetBounds(0, 0, 900, 500);
    f.Show();
    f.Widget()->activateWindow();
    QApplication::setActiveWindow(f.Widget());
    f.SetActiveControl(f.cmbEmpresa);
    Application()->ProcessMessages();
    // This is the starting point for the Tab check: if the combo never had the focus, finding
    // another control active later would prove nothing.
    ASSERT_EQ(f.ActiveControl(), f.cmbEmpresa);
    QChar tab = QLatin1Char('\t');
    f.FormKeyPress(&f, tab);
    // A null character means the key was consumed; the letter below passes through unchanged.
    EXPECT_TRUE(tab.isNull());
    EXPECT_NE(f.ActiveControl(), f.cmbEmpresa);
    QChar letter = QLatin1Char('x');
    f.FormKeyPress(&f, letter);
    EXPECT_EQ(letter, QLatin1Char('x'));
    f.SetActiveControl(f.DBGFrm);
    Application()->ProcessMessages();
    tab = QLatin1Char('\t');
    f.FormKeyPress(&f, tab);
    EXPECT_EQ(tab, QLatin1Char('\t'));
}

TEST_P(EditingTest, RegisteredDatasetsGetTheServerTimeBeforeTheirOwnHandler) {
    TFormaPrueba& f = Mostrar();
    // The form is the owner of the dataset and frees it, so the test does not delete it.
    auto* ds = new SClientDataSet(&f);
    ds->SetRemoteServer(f.DCOMCnction);
    ds->SetProviderName(QStringLiteral("SPrvdrGnWebse"));
    ds->SetCommandText(QStringLiteral("SELECT COD_EMPR, TIP_SERV, ACT_HORA FROM Gn_WEBSE WHERE COD_EMPR = 1"));
    ds->Open();
    // The handler captures this variable by reference and records the field at the moment it runs,
    // which is how the order of the two steps becomes visible.
    Variant seen;
    f.ListaBeforePost->push_back(
        {ds, [&](TDataSet* d) { seen = d->FieldByName(QStringLiteral("ACT_HORA"))->Value(); }});
    // The registration alone does not hook the dataset: its BeforePost must forward to
    // BeforePostMaestro, which then calls the handler paired with the dataset in the list.
    ds->BeforePost = [&](TDataSet* d) { f.BeforePostMaestro(d); };
    ds->First();
    ds->Edit();
    // Clearing the field first means that a value seen by the handler must have come from the
    // form's hook and not from the stored record.
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetValue(Variant::Null());
    ds->Post();
    ASSERT_FALSE(seen.IsClear()) << "the time was set before the dataset's own handler ran";
    // The exact time cannot be known in advance, so a lower bound stands in for equality.
    EXPECT_GT(seen.toDateTime(), EncodeDate(2026, 1, 1));

    // A dataset that is not registered is left alone.
    f.ListaBeforePost->clear();
    // BeforePost still forwards to the form, so the null that survives this post comes from the
    // empty list and not from a missing hook.
    ds->Edit();
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetValue(Variant::Null());
    ds->Post();
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("ACT_HORA"))->IsNull());
}

// The instantiation applies to the whole suite, including the parameterised test defined after it.
// The plain TEST further down takes no backend and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, EditingTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// ---------------------------------------------------------------- deletion statement

// The commands that cannot apply to a read-only, multi-table master dataset
// (the integration log is both), run as the user runs them: each one shows its
// message in the error dialog, asks nothing first, and the form goes on.
TEST_P(EditingTest, CommandsThatCannotApplyShowTheirMessageAndTheFormGoesOn) {
    const QString joined = QStringLiteral(
        "SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, L.ACT_ESTA "
        "FROM GN_LGQIB L JOIN GN_EMPRE E ON E.COD_EMPR = L.COD_EMPR WHERE L.COD_EMPR = 2");
    // The place marker is filled with the form's caption when the lines are compared. Paste and
    // the record-by-record commands need an editable dataset and fail on the read-only state; the
    // one-statement commands fail on the number of tables instead.
    const QString readOnly =
        QStringLiteral("D|%1|EDatabaseError|CdsMaestro: No se puede modificar un conjunto de datos de solo lectura");
    const QString singleTable = QStringLiteral("X|%1|Exception|La consulta principal debe ser de una única tabla.");
    struct Case {
        const char* command;
        std::function<void(TFormaPrueba&)> run;
        QString line;
    };
    // The commands are started through their real buttons and menu actions, not by calling the
    // handlers, so the path that turns an exception into an error dialog is covered too.
    const Case cases[] = {
        {"Pegar Registro (botón)", [](TFormaPrueba& f) { f.SpeedButton4->Button()->click(); }, readOnly},
        {"Pegar Registro (menú)", [](TFormaPrueba& f) { f.Pegar1->Action()->trigger(); }, readOnly},
        {"Borrado en Grupo / Log Registro", [](TFormaPrueba& f) { f.LogRegistro1->Action()->trigger(); }, readOnly},
        {"Borrado en Grupo / Log General", [](TFormaPrueba& f) { f.LogGeneral1->Action()->trigger(); }, singleTable},
        {"Actualizacion en Grupo / Log Registro", [](TFormaPrueba& f) { f.LogRegistro2->Action()->trigger(); },
         readOnly},
        {"Actualizacion en Grupo / Log General", [](TFormaPrueba& f) { f.LogGeneral2->Action()->trigger(); },
         singleTable},
    };
    TFormaPrueba& f = MostrarCon(joined);
    // The flag is set after opening and the same form serves all six cases, so a command that
    // changed the dataset's state would upset the ones after it.
    f.Maestro->SetReadOnly(true);
    const int rows = f.Maestro->RecordCount();
    ASSERT_GT(rows, 0);
    const int before = Rows(QStringLiteral("COD_EMPR = 2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Removing the record before each command makes the comparison below exact: one line, from
        // this command.
        QFile::remove(MasterFormEnvironment::ErrorRecord());
        ui->Calls.clear();
        try {
            // An exception must not escape from a button or action signal; the catch turns one
            // into a failure of this case and lets the remaining cases run.
            c.run(f);
        } catch (...) {
            ADD_FAILURE() << "la excepción salió del manejador";
        }
        EXPECT_EQ(errorLines(), QStringList{c.line.arg(f.Caption())});
        EXPECT_TRUE(ui->Calls.empty()) << "nothing is asked or opened before the refusal";
        EXPECT_FALSE(Application()->Terminated());
        EXPECT_TRUE(f.Maestro->Active());
        EXPECT_EQ(f.Maestro->State(), dsBrowse);
        EXPECT_EQ(f.Maestro->RecordCount(), rows);
    }
    // The server count is taken once at the end: it shows that the six refusals together neither
    // added nor removed a record.
    EXPECT_EQ(Rows(QStringLiteral("COD_EMPR = 2")), before);
    // The form goes on: copying still works.
    f.SpeedButton2->Button()->click();
    EXPECT_TRUE(f.gBoCopyPaste);
}

TEST(DeletionStatement, FromTheMasterQuery) {
    // This test has no fixture, so it creates its own scripted interaction before the first form
    // is built.
    TScriptedInteraction ui;
    struct Case {
        const char* name;
        bool sclient;
        QString command;
        QStringList lines;
    };
    // Each case lists the expected lines exactly, spaces included. In the first one both
    // L.COD_EMPR and l.X lose the alias, so the match ignores case, and the lower-case where comes
    // out as WHERE.
    const Case cases[] = {
        {"alias removed",
         true,
         QStringLiteral("select l.cod_empr, l.x from GN_LGQIB L where L.COD_EMPR = 1 AND l.X = 2"),
         {QStringLiteral(" DELETE "), QStringLiteral("GN_LGQIB WHERE COD_EMPR = 1 AND X = 2")}},
        {"ORDER BY kept",
         true,
         QStringLiteral("SELECT * FROM GN_EMPLE E WHERE E.COD_EMPR = 1 ORDER BY E.NOM_EMPL"),
         {QStringLiteral(" DELETE "), QStringLiteral("GN_EMPLE WHERE COD_EMPR = 1 ORDER BY NOM_EMPL")}},
        {"no alias",
         true,
         QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1"),
         {QStringLiteral(" DELETE "), QStringLiteral("GN_LGQIB WHERE COD_EMPR = 1")}},
        // Only a qualified name loses the alias: the tail of a literal stays.
        {"alias inside a literal",
         true,
         QStringLiteral("SELECT * FROM GN_LGQIB L WHERE L.NOM_FILE = 'ANGEL.PDF'"),
         {QStringLiteral(" DELETE "), QStringLiteral("GN_LGQIB WHERE NOM_FILE = 'ANGEL.PDF'")}},
        // No WHERE gives no valid statement: the server refuses it.
        {"no where",
         true,
         QStringLiteral("SELECT * FROM GN_LGQIB"),
         {QStringLiteral(" DELETE "), QStringLiteral(" SELECT * FROM GN_LGQIB")}},
        {"not an SClientDataSet",
         false,
         QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1"),
         {QStringLiteral(" DELETE ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFormaPrueba f;
        // The class of the dataset matters: with a plain TClientDataSet the result stops after the
        // DELETE line, with no table or condition.
        TCustomClientDataSet* ds = c.sclient ? static_cast<TCustomClientDataSet*>(new SClientDataSet(&f))
                                             : static_cast<TCustomClientDataSet*>(new TClientDataSet(&f));
        // The query is just set as text and not opened; the statement is derived from the text, so
        // no server is needed.
        ds->SetCommandText(c.command);
        // GenerarSqlBorrado takes no dataset argument, so the one to read is supplied through
        // dtsFrm before the call.
        f.dtsFrm->SetDataSet(ds);
        TStringList sql;
        f.GenerarSqlBorrado(&sql);
        // The count is asserted first because the loop indexes the expected lines by the position
        // in the result.
        ASSERT_EQ(sql.Count(), c.lines.size());
        for (int i = 0; i < sql.Count(); ++i) EXPECT_EQ(sql.Strings(i), c.lines[i]);
    }
}

} // namespace
