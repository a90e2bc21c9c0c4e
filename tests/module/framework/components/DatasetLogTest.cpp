// The dataset change log against the application server: the GN_LOGBO rows of
// deletes and edits, what is not logged, and the errors that cancel a change.
#include "module/framework/components/KDatasetLog.h"
#include "module/connection/USQuery.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QHostAddress>
#include <QHostInfo>

namespace {

using namespace kgtest;

// A namespace-scope initializer registers the environment before main runs, which googletest needs
// for its set-up to take part. The framework owns the object, so it is not deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// The literal 1001 gives each audited row a known COD_EMPL, which the tests find again in the
// COD_EMPL column of the log. Column order matters too, because the text logged for a delete lists
// the fields in the order selected here.
const QString kWebse2 =
    QStringLiteral("SELECT COD_EMPR, TIP_SERV, WES_URLU, MAN_PROX, 1001 AS COD_EMPL FROM Gn_WEBSE WHERE COD_EMPR = 2");

class DatasetLogTest : public MasterFormTest {
protected:
    void SetUp() override {
        MasterFormTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so without this check the
        // lines below would run without its preparations.
        if (IsSkipped()) return;
        // A fixed machine name, so that LOG_MAQU can be compared with a constant on whatever
        // computer runs the test.
        qputenv("COMPUTERNAME", "PUESTO-07");
        Mostrar();
        log = new TKDatasetLog(form.get());
        // A log without a user refuses changes, as ErrorsCancelTheChange shows, so the fixture
        // sets one for all its tests.
        log->SetUsuario(QStringLiteral("ADMIN"));
    }

    // Opens a dataset whose changes go through the application server. The main table is set apart
    // from the SQL because the log takes the table name from it; passing an empty name provokes
    // the missing-table error.
    SClientDataSet* Audited(const QString& sql, const QString& mainTable = QStringLiteral("Gn_WEBSE")) {
        auto* ds = new SClientDataSet(form.get());
        ds->SetRemoteServer(form->DCOMCnction);
        ds->SetProviderName(QStringLiteral("SPrvdrGnWebse"));
        ds->SetSMainTable(mainTable);
        ds->SetCommandText(sql);
        ds->Open();
        return ds;
    }
    // Ordering by time puts the earliest change in rows[0]. The tests address columns by position,
    // from 0 for LOG_TIPO to 7 for COD_EMPL, so the select list must keep its order.
    ResultSet LogRows() {
        return Query(QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_FECH, LOG_TABL, LOG_REGI, LOG_DIRE, LOG_MAQU, "
                                    "COD_EMPL FROM GN_LOGBO ORDER BY LOG_FECH"));
    }
    // The expected LOG_DIRE depends on the machine, so it is worked out at run time: IPv4
    // addresses only, separated by CR LF with none after the last.
    static QString Addresses() {
        QStringList out;
        for (const QHostAddress& a : QHostInfo::fromName(QHostInfo::localHostName()).addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) out << a.toString();
        return out.join(QStringLiteral("\r\n"));
    }

    TKDatasetLog* log = nullptr;
};

TEST_P(DatasetLogTest, DeleteAndEditWriteTheirRows) {
    SClientDataSet* ds = Audited(kWebse2);
    log->SetDataSet(ds);
    ASSERT_TRUE(ds->Locate(QStringLiteral("TIP_SERV"), Variant(QStringLiteral("G"))));
    // The old address has to be read before the edit, since the expected text quotes it as
    // "Anterior".
    const QString oldUrl = ds->FieldByName(QStringLiteral("WES_URLU"))->AsString();

    ds->Edit();
    ds->FieldByName(QStringLiteral("WES_URLU"))->SetAsString(QStringLiteral("http://127.0.0.1:9/nuevo"));
    ds->Post();
    ASSERT_TRUE(ds->Locate(QStringLiteral("TIP_SERV"), Variant(QStringLiteral("M"))));
    // Also read ahead: after Delete the record can no longer supply the value that the log must
    // contain.
    const QString mUrl = ds->FieldByName(QStringLiteral("WES_URLU"))->AsString();
    ds->Delete();

    const ResultSet rows = LogRows();
    // An assertion rather than an expectation, because the code below indexes both rows.
    ASSERT_EQ(rows.rows.size(), 2u);
    const auto& e = rows.rows[0];
    EXPECT_EQ(VarToStr(e[0]), QStringLiteral("E"));
    EXPECT_EQ(VarToStr(e[1]), QStringLiteral("ADMIN"));
    // The time of the change cannot be predicted, so only its presence is checked.
    EXPECT_FALSE(e[2].IsClear());
    EXPECT_EQ(VarToStr(e[3]), QStringLiteral("Gn_WEBSE"));
    // The key fields always, then the changed ones.
    EXPECT_EQ(VarToStr(e[4]),
              QStringLiteral("COD_EMPR: Anterior = 2, Actual = 2\r\nTIP_SERV: Anterior = G, Actual = G\r\n"
                             "WES_URLU: Anterior = ") +
                  oldUrl + QStringLiteral(", Actual = http://127.0.0.1:9/nuevo\r\n"));
    EXPECT_EQ(VarToStr(e[5]), Addresses());
    EXPECT_EQ(VarToStr(e[6]), QStringLiteral("PUESTO-07"));
    EXPECT_EQ(e[7].toDouble(), 1001);

    // A delete has no new values, so its text is one "field = value" line for each selected field,
    // including those that were never changed.
    const auto& d = rows.rows[1];
    EXPECT_EQ(VarToStr(d[0]), QStringLiteral("D"));
    EXPECT_EQ(VarToStr(d[4]), QStringLiteral("COD_EMPR = 2\r\nTIP_SERV = M\r\nWES_URLU = ") + mUrl +
                                  QStringLiteral("\r\nMAN_PROX = N\r\nCOD_EMPL = 1001\r\n"));
    EXPECT_EQ(e[7].toDouble(), 1001);
    // The changes themselves reached the server.
    EXPECT_EQ(Query(QStringLiteral("SELECT WES_URLU FROM Gn_WEBSE WHERE COD_EMPR = 2 AND TIP_SERV = 'G'")).rows.size(),
              1u);
    EXPECT_EQ(Query(QStringLiteral("SELECT WES_URLU FROM Gn_WEBSE WHERE COD_EMPR = 2 AND TIP_SERV = 'M'")).rows.size(),
              0u);
    EXPECT_TRUE(log->Timer()->Enabled()) << "started by the first write";
}

TEST_P(DatasetLogTest, UnchangedEditListsKeyAndReportedFields) {
    SClientDataSet* ds = Audited(kWebse2);
    log->SetDataSet(ds);
    // Given in lower case to show that the match with MAN_PROX ignores case. The field is reported
    // although its value stays the same.
    log->SetFieldsToReportOnEdit(QStringLiteral("man_prox"));
    // A field whose name is part of a key field's name counts as key field.
    ds->IndexDefs().Add(QStringLiteral("PK"), QStringLiteral("COD_EMPR;TIP_SERV_X"), ixPrimary);
    ds->First();
    ds->Edit();
    // No field was assigned, yet the post still writes an "E" row.
    ds->Post();
    const ResultSet rows = LogRows();
    ASSERT_EQ(rows.rows.size(), 1u);
    const QString text = VarToStr(rows.rows[0][4]);
    EXPECT_EQ(VarToStr(rows.rows[0][0]), QStringLiteral("E"));
    // TIP_SERV is listed because its name is contained in TIP_SERV_X. Its value is left out of the
    // comparison, as the test does not fix which row comes first.
    EXPECT_TRUE(text.startsWith(QStringLiteral("COD_EMPR: Anterior = 2, Actual = 2\r\nTIP_SERV: Anterior = ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("MAN_PROX: Anterior = ")));
    EXPECT_FALSE(text.contains(QStringLiteral("WES_URLU")));
}

TEST_P(DatasetLogTest, InsertsAreNotLoggedAndADisabledLogStillChains) {
    SClientDataSet* ds = Audited(kWebse2);
    // Calls counted by event: index 0 for delete, 1 for edit, 2 for post.
    int before[3] = {0, 0, 0};
    // The handlers must be in place before SetDataSet, which puts the log's own in front and keeps
    // these to call on.
    ds->BeforeDelete = [&](TDataSet*) { ++before[0]; };
    ds->BeforeEdit = [&](TDataSet*) { ++before[1]; };
    ds->BeforePost = [&](TDataSet*) { ++before[2]; };
    log->SetDataSet(ds);
    log->SetDataSet(ds); // the same dataset again changes nothing

    ds->Append();
    ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(2);
    ds->FieldByName(QStringLiteral("TIP_SERV"))->SetAsString(QStringLiteral("X"));
    ds->FieldByName(QStringLiteral("WES_URLU"))->SetAsString(QStringLiteral("http://127.0.0.1:9/x"));
    ds->Post();
    // The insert leaves no row in the log, but its post still reaches the dataset's own handler.
    EXPECT_EQ(LogRows().rows.size(), 0u);
    EXPECT_EQ(before[2], 1);

    log->SetEnabled(false);
    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("MAN_PROX"))->SetAsString(QStringLiteral("S"));
    ds->Post();
    ds->Delete();
    EXPECT_EQ(LogRows().rows.size(), 0u);
    // Disabling stops the writing, not the chaining: one delete, one edit, and two posts, the
    // first of them from the insert above.
    EXPECT_EQ(before[0], 1);
    EXPECT_EQ(before[1], 1);
    EXPECT_EQ(before[2], 2);
}

TEST_P(DatasetLogTest, PlainClientDatasetTakesTenCharactersAfterFrom) {
    struct Case {
        QString sql;
        QString table;
    };
    // This kind of dataset is given no main table, so the name has to come from the SQL.
    // "gn_webse" has 8 characters and fits within the ten.
    const Case cases[] = {
        // As written, not upper-cased; the alias inside the ten characters goes with the blanks.
        {QStringLiteral("select COD_EMPR, TIP_SERV, WES_URLU from gn_webse where COD_EMPR = 3"),
         QStringLiteral("gn_webse")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        auto* ds = new TClientDataSet(form.get());
        ds->SetRemoteServer(form->DCOMCnction);
        ds->SetProviderName(QStringLiteral("SPrvdrGnWebse"));
        ds->SetCommandText(c.sql);
        auto* own = new TKDatasetLog(form.get());
        own->SetUsuario(QStringLiteral("ADMIN"));
        own->SetDataSet(ds);
        ds->Open();
        // Delete needs a record. Should the query find none, the row count asserted after the loop
        // fails, so the test cannot pass without having checked anything.
        if (ds->IsEmpty()) continue;
        ds->Delete();
        EXPECT_EQ(own->TableName(), c.table);
    }
    const ResultSet rows = LogRows();
    ASSERT_GE(rows.rows.size(), 1u);
    EXPECT_EQ(VarToStr(rows.rows[0][3]), QStringLiteral("gn_webse"));
}

TEST_P(DatasetLogTest, ErrorsCancelTheChange) {
    struct Case {
        const char* name;
        QString mainTable;
        QString user;
        bool readOnly;
        QString message;
    };
    const Case cases[] = {
        {"no user", QStringLiteral("Gn_WEBSE"), QString(), false,
         QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria")},
        {"no main table", QString(), QStringLiteral("ADMIN"), false,
         QStringLiteral("La consulta no tiene asignada la tabla principal")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SClientDataSet* ds = Audited(kWebse2, c.mainTable);
        auto* own = new TKDatasetLog(form.get());
        own->SetUsuario(c.user);
        own->SetDataSet(ds);
        // Taken before the attempt, so that an unchanged count afterwards proves the record was
        // not removed.
        const int count = ds->RecordCount();
        ds->SetReadOnly(c.readOnly);
        try {
            // The log throws from the handler that runs before the delete, which is what stops the
            // deletion itself.
            ds->Delete();
            ADD_FAILURE() << "debía fallar";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.message);
        }
        EXPECT_EQ(ds->RecordCount(), count);
    }
    EXPECT_EQ(LogRows().rows.size(), 0u);
}

TEST(DatasetLogKinds, LogDatasetFollowsTheAuditedKind) {
    SClientDataSet scds;
    TClientDataSet cds;
    SQuery query;
    // Declared after the datasets and therefore destroyed before them, while the ones it was
    // attached to still exist.
    TKDatasetLog log;
    log.SetUsuario(QStringLiteral("ADMIN"));

    log.SetDataSet(&scds);
    auto* s = dynamic_cast<SClientDataSet*>(log.LogDataSet());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->AutoApply());
    // The condition 1 = 0 matches no row, so opening the log table brings its columns without
    // loading earlier entries.
    EXPECT_EQ(Trim(s->CommandText()), QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0"));

    log.SetDataSet(&cds);
    ASSERT_NE(log.LogDataSet(), nullptr);
    // Comparing the class name demands this exact class, where a cast would also accept a derived
    // one.
    EXPECT_EQ(log.LogDataSet()->ClassName(), QStringLiteral("TClientDataSet"));
    EXPECT_EQ(static_cast<TClientDataSet*>(log.LogDataSet())->CommandText(),
              QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0"));
    EXPECT_FALSE(scds.BeforeDelete) << "the dataset left behind gets its own (empty) handler back";

    // A query that is not live cannot be audited; its own handler still ran first.
    int own = 0;
    query.BeforeDelete = [&](TDataSet*) { ++own; };
    log.SetDataSet(&query);
    auto* q = dynamic_cast<SQuery*>(log.LogDataSet());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Trim(q->SQL()->Text()), QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0"));
    try {
        // The handler is called directly, so the refusal can be tested without a connection or an
        // open query.
        query.BeforeDelete(&query);
        ADD_FAILURE() << "debía fallar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message,
                  QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla"));
    }
    EXPECT_EQ(own, 1);
}

TEST(DatasetLogTimer, StopsOnceIdle) {
    TKDatasetLog log;
    EXPECT_EQ(log.CloseTime(), 60000);
    EXPECT_EQ(log.Timer()->Interval(), 60000);
    EXPECT_TRUE(log.Enabled());
    log.SetCloseTime(0);
    EXPECT_EQ(log.Timer()->Interval(), 0);
    log.Timer()->SetEnabled(true);
    // The tick is called by hand instead of waiting for the timer. With a close time of 0 there is
    // no idle period left to wait for, so it switches the timer off.
    log.TimerTick(nullptr);
    EXPECT_FALSE(log.Timer()->Enabled());
}

// Runs each TEST_P once per database; the plain TEST cases above need no server and run once.
INSTANTIATE_TEST_SUITE_P(Backends, DatasetLogTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

} // namespace
