// SDCOMConnection: the managed-server identities, the connection error text,
// and the whole path to the application server started in-process on loopback:
// connection, program login, remote functions and client datasets.
#include "erp/app-server/SoapService.h"
#include "module/connection/UCliAncestro.h"
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "platform/os/ComObj.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ServerPathTest registers this GUID and the ProgID below it under the URL of its running server.
// The Net pair is registered by the identity test alone.
const QString kGuidDcom = QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}");
const QString kProgIdDcom = QStringLiteral("KGnLgqib.KGnLgqibDmr");
// Upper case matters: the identity test sets the lower-case form and expects exactly this text
// back.
const QString kGuidNet = QStringLiteral("{14C9468E-7FB6-441B-85FB-FFC4CD01B041}");
const QString kProgIdNet = QStringLiteral("KGnLgqibBD.KGnLgqib");

// Every test gets a registry of its own.
class RegistryEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs this before the first test, so the registry directory is in place before a
    // test registers a class. The tests of one run share that directory.
    void SetUp() override {
        qputenv("VEXTOR_REGISTRY_DIR", m_dir.path().toLocal8Bit());
        if (!QApplication::instance()) {
            // QApplication keeps references to argc and argv for as long as it lives, so they are
            // static. The application object is not deleted and lasts until the process ends.
            static int argc = 1;
            static char name[] = "test_module_connection";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

private:
    // The directory is removed when this member is destroyed, so it has to live as long as the
    // environment, which GoogleTest keeps until the tests are over.
    QTemporaryDir m_dir;
};
// The call has to happen before RUN_ALL_TESTS; initialising a namespace-scope constant does that
// without a main of its own. GoogleTest takes ownership of the object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

// One connection goes through the setters in a fixed sequence, and several checks rest on the
// value left by the step before, so steps cannot be reordered freely.
TEST(SDCOMConnectionIdentity, NetIdentitiesFollowTheRegistry) {
    // The setters look names and GUIDs up in the registry, so the class has to be registered
    // first. The test does not connect, so the port in the URL plays no part.
    RegisterServerClass(kProgIdNet, StringToGUID(kGuidNet), QStringLiteral("http://%COMPUTER%:1/KWsPxWCF"));
    SDCOMConnection c;

    EXPECT_EQ(c.ServerGUIDNet(), QString()) << "all zeros reads as empty text";
    c.SetServerGUIDNet(kGuidNet.toLower());
    EXPECT_EQ(c.ServerGUIDNet(), kGuidNet);
    EXPECT_EQ(c.ServerNameNet(), kProgIdNet) << "a registered GUID brings its ProgID";

    // Empty text clears the GUID, while text that is not a GUID raises EConvertError.
    c.SetServerGUIDNet(QString());
    EXPECT_EQ(c.ServerGUIDNet(), QString());
    EXPECT_THROW(c.SetServerGUIDNet(QStringLiteral("no-es-un-guid")), EConvertError);

    // An unregistered ProgID is accepted as given. The GUID was already empty here, so the check
    // shows that an unknown name brings none with it.
    c.SetServerNameNet(QStringLiteral("Nadie.Registrado"));
    EXPECT_EQ(c.ServerNameNet(), QStringLiteral("Nadie.Registrado"));
    EXPECT_EQ(c.ServerGUIDNet(), QString());
    c.SetServerNameNet(kProgIdNet);
    EXPECT_EQ(c.ServerGUIDNet(), kGuidNet);

    // While a definition is read nothing is looked up.
    c.IncludeState(csLoading);
    // The GUID expected below is the one kProgIdNet brought just before. While csLoading is set,
    // the name and the GUID may therefore disagree.
    c.SetServerNameNet(QStringLiteral("Otro.Nombre"));
    EXPECT_EQ(c.ServerNameNet(), QStringLiteral("Otro.Nombre"));
    EXPECT_EQ(c.ServerGUIDNet(), kGuidNet);
    c.ExcludeState(csLoading);

    c.SetPublicKeyToken(QStringLiteral("5a0f93c2d71e84b6"));
    EXPECT_EQ(c.PublicKeyToken(), QStringLiteral("5a0f93c2d71e84b6"));
}

TEST(SDCOMConnectionIdentity, ConnectionErrorSaysWhereItTried) {
    // Nothing listens on the registered port: a free port, closed again.
    quint16 closedPort = 0;
    {
        // Listening on port 0 lets the system choose a free port. The end of the block destroys
        // the probe and closes the listener; the number is kept for the URL.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    RegisterServerClass(QStringLiteral("Cerrado.Servidor"), CreateGUID(),
                        QStringLiteral("http://%COMPUTER%:%1/KWsPxWCF").arg(closedPort));
    // The computer name set and the one shown are separate fields because blank text is reported
    // as LocalMachine.
    struct Case {
        const char* name;
        QString computer;
        QString progId;
        QString shownComputer;
    };
    // Two causes share one message head: the first row has a ProgID that is not registered, the
    // other two have a registered server whose port is closed.
    const Case cases[] = {
        {"blank computer", QStringLiteral("   "), QStringLiteral("No.Registrado"), QStringLiteral("LocalMachine")},
        {"empty computer", QString(), QStringLiteral("Cerrado.Servidor"), QStringLiteral("LocalMachine")},
        {"named computer", QStringLiteral("127.0.0.1"), QStringLiteral("Cerrado.Servidor"),
         QStringLiteral("127.0.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDCOMConnection conn;
        conn.SetName(QStringLiteral("DCOMCnction"));
        conn.SetComputerName(c.computer);
        conn.SetServerName(c.progId);
        try {
            conn.SetConnected(true);
            // FAIL returns from the test instead of throwing, so the handler below cannot swallow
            // it.
            FAIL() << "la conexión debía fallar";
        } catch (const Exception& e) {
            // The lines of the message are separated by a lone carriage return. The check for line
            // feeds further down covers the appended cause as well as this head.
            const QString head = QStringLiteral("SDCOM DCOMCnction. Non successful connection Server!\r\r"
                                                "ComputerName: ") +
                                 c.shownComputer + QStringLiteral("\rServer Name: ") + c.progId +
                                 QStringLiteral("\r\rError message:\r");
            EXPECT_TRUE(e.Message.startsWith(head)) << e.Message.toStdString();
            EXPECT_GT(e.Message.size(), head.size()) << "the cause follows";
            EXPECT_FALSE(e.Message.contains(QLatin1Char('\n')));
        }
        // A failed attempt must leave the connection closed, not half open.
        EXPECT_FALSE(conn.Connected());
    }
}

// ---------------------------------------------------------------- real server

class ServerPathTest : public kgtest::AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip in the base SetUp ends that function only, so without this check the service and
        // the HTTP server would still be built for a test that is not going to run.
        if (IsSkipped()) return;
        service = std::make_unique<kg::appserver::KWsPxWCFService>(*server);
        http = std::make_unique<SoapHttpServer>();
        service->Install(*http);
        http->Start();
        const QString url = QStringLiteral("http://%COMPUTER%:%1/KWsPxWCF").arg(http->Port());
        RegisterServerClass(kProgIdDcom, StringToGUID(kGuidDcom), url);

        // The connection belongs to owner, which frees it; that is why conn is a plain pointer
        // that nothing here deletes.
        conn = new SDCOMConnection(&owner);
        conn->SetName(QStringLiteral("DCOMCnction"));
        conn->SetComputerName(QStringLiteral("127.0.0.1"));
        conn->SetServerGUID(kGuidDcom);
        conn->SetServerName(kProgIdDcom);
    }
    void TearDown() override {
        // http is still null when SetUp left early because of a skip.
        if (http) http->Stop();
    }

    // Calls ProgramLogin with the addresses of three variants; the server's answer comes back in
    // out and error, and 0 means success. Some tests call this without SetConnected, relying on
    // GetAppServer to connect. A failed ASSERT ends this helper, not the calling test.
    void login() {
        Variant in = LoginRequest(QStringLiteral("ADMIN"), kgtest::kTestPassword);
        Variant out;
        Variant error;
        const Variant r = conn->GetAppServer()->Invoke(QStringLiteral("ProgramLogin"), {&in, &out, &error});
        ASSERT_EQ(r.toInt(), 0) << VarToStr(error).toStdString();
        ASSERT_TRUE(VarIsArray(out));
    }

    // Returns a closed dataset that belongs to owner; the caller opens it. autoApply decides
    // whether Post sends the change at once or leaves it for ApplyUpdates.
    SClientDataSet* dvanDataSet(const QString& name, bool autoApply) {
        auto* cds = new SClientDataSet(&owner);
        cds->SetName(name);
        cds->SetRemoteServer(conn);
        cds->SetProviderName(QStringLiteral("DtsPTemporal"));
        cds->SetAutoApply(autoApply);
        cds->SQL()->Add(QStringLiteral(" SELECT COD_PROG, COD_VARI FROM GN_DVAN "));
        cds->SQL()->Add(QStringLiteral(" WHERE COD_PROG = :P_COD_PROG "));
        // The name must match the :P_COD_PROG marker in the SQL. Its value picks the same COD_PROG
        // that dvanRows counts.
        cds->Params()
            .CreateParam(ftString, QStringLiteral("P_COD_PROG"), ptInput)
            ->SetAsString(QStringLiteral("KGnLgqib"));
        return cds;
    }

    // Asks the database directly instead of through a client dataset, so the result shows what was
    // really stored and not what a dataset holds in memory.
    int dvanRows(const QString& variable) {
        return int(Query(QStringLiteral("SELECT COD_VARI FROM GN_DVAN WHERE COD_PROG = 'KGnLgqib' AND COD_VARI = :V"),
                         {{QStringLiteral("V"), Variant(variable)}})
                       .rows.size());
    }

    // Members are destroyed in reverse order: owner goes first with the connection and the
    // datasets, then the HTTP server, then the service installed on it.
    std::unique_ptr<kg::appserver::KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    TComponent owner;
    SDCOMConnection* conn = nullptr;
};

TEST_P(ServerPathTest, ConnectsLogsInAndCallsRemoteFunctions) {
    conn->SetConnected(true);
    EXPECT_TRUE(conn->Connected());
    EXPECT_TRUE(conn->EndpointURL().startsWith(QStringLiteral("http://127.0.0.1:")));
    login();

    TFrmCliAncestro form;
    OleVariant out;
    QString error;
    EXPECT_EQ(form.ExecRemoteFunctionTS(conn, QStringLiteral("NombreEmpresa"), VarArrayOf({Variant(1)}), out, error), 0)
        << error.toStdString();
    EXPECT_EQ(error, QString());
    // The array starts at 0, so a high bound of 0 means exactly one value.
    ASSERT_EQ(VarArrayHighBound(out, 1), 0);
    const auto expected = Query(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"));
    ASSERT_EQ(expected.rows.size(), 1u);
    EXPECT_EQ(VarToStr(out[0]), VarToStr(expected.rows[0][0]).trimmed());

    // The server's own failure: its status and its text.
    EXPECT_EQ(form.ExecRemoteFunctionTS(conn, QStringLiteral("NoExiste"), Variant(), out, error), 1);
    EXPECT_TRUE(error.contains(QStringLiteral("NoExiste"))) << error.toStdString();
    // A high bound of -1 is an empty array: the value left by the successful call above must not
    // survive the failure.
    EXPECT_EQ(VarArrayHighBound(out, 1), -1);
}

TEST_P(ServerPathTest, CurrentNetNameKeepsTheConnection) {
    conn->SetConnected(true);
    conn->SetServerNameNet(kProgIdNet);
    EXPECT_FALSE(conn->Connected()) << "a new identity disconnects";
    // Reconnecting is needed because the step above closed the connection; otherwise the next
    // check could not tell whether the setter had kept it.
    conn->SetConnected(true);
    conn->SetServerNameNet(kProgIdNet);
    EXPECT_TRUE(conn->Connected()) << "the current value changes nothing";
    conn->SetServerGUIDNet(kGuidNet);
    EXPECT_FALSE(conn->Connected());
}

TEST_P(ServerPathTest, StoppedServerIsAConnectionError) {
    // The class stays registered, so the server's address is still found and the failure comes
    // from reaching it. TearDown calls Stop a second time.
    http->Stop();
    try {
        conn->SetConnected(true);
        FAIL() << "la conexión debía fallar";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("SDCOM DCOMCnction. Non successful connection Server!\r\r"
                                                        "ComputerName: 127.0.0.1\rServer Name: KGnLgqib.KGnLgqibDmr")))
            << e.Message.toStdString();
    }
}

// The steps share one row: ZZPRUEBA is inserted, renamed and renamed back through cds, then
// deleted through a second dataset. Each part needs the state left by the one before.
TEST_P(ServerPathTest, ClientDataSetOpensAndApplies) {
    login();
    SClientDataSet* cds = dvanDataSet(QStringLiteral("CdsGnDvan"), true);
    cds->Open();
    const int before = cds->RecordCount();
    EXPECT_GT(before, 0);

    cds->Append();
    cds->FieldByName(QStringLiteral("COD_PROG"))->SetAsString(QStringLiteral("KGnLgqib"));
    cds->FieldByName(QStringLiteral("COD_VARI"))->SetAsString(QStringLiteral("ZZPRUEBA"));
    cds->Post();
    // With AutoApply, Post has already sent the change, so nothing is left pending in the dataset.
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(dvanRows(QStringLiteral("ZZPRUEBA")), 1);

    // An edit of the posted row goes to the server as a change of that row only.
    ASSERT_TRUE(cds->Locate(QStringLiteral("COD_VARI"), Variant("ZZPRUEBA")));
    cds->Edit();
    cds->FieldByName(QStringLiteral("COD_VARI"))->SetAsString(QStringLiteral("ZZCAMBIO"));
    cds->Post();
    EXPECT_EQ(cds->ChangeCount(), 0);
    EXPECT_EQ(dvanRows(QStringLiteral("ZZPRUEBA")), 0);
    EXPECT_EQ(dvanRows(QStringLiteral("ZZCAMBIO")), 1);
    // The old name is restored because the part with the manual dataset looks the row up as
    // ZZPRUEBA.
    cds->Edit();
    cds->FieldByName(QStringLiteral("COD_VARI"))->SetAsString(QStringLiteral("ZZPRUEBA"));
    cds->Post();
    EXPECT_EQ(dvanRows(QStringLiteral("ZZPRUEBA")), 1);
    // One insert and two renames must add up to a single extra row.
    EXPECT_EQ(int(Query(QStringLiteral("SELECT COD_VARI FROM GN_DVAN WHERE COD_PROG = 'KGnLgqib'")).rows.size()),
              before + 1);

    // Without AutoApply the change waits for ApplyUpdates.
    SClientDataSet* manual = dvanDataSet(QStringLiteral("CdsManual"), false);
    manual->Open();
    // This dataset fetches its own rows, so it sees the one cds has stored.
    EXPECT_EQ(manual->RecordCount(), before + 1);
    ASSERT_TRUE(manual->Locate(QStringLiteral("COD_VARI"), Variant("ZZPRUEBA")));
    manual->Delete();
    EXPECT_EQ(manual->ChangeCount(), 1);
    EXPECT_EQ(dvanRows(QStringLiteral("ZZPRUEBA")), 1);
    // An argument of -1 sets no limit on errors; the result is the number of errors, here 0.
    EXPECT_EQ(manual->ApplyUpdates(-1), 0);
    EXPECT_EQ(dvanRows(QStringLiteral("ZZPRUEBA")), 0);

    // A refused insert (duplicate key) names the dataset.
    cds->Close();
    // Reopening drops ZZPRUEBA, which cds still held although the other dataset had deleted it on
    // the server. First then lands on a key that exists there.
    cds->Open();
    cds->OnReconcileError = [cds](TCustomClientDataSet* ds, EReconcileError& e, TUpdateKind k, TReconcileAction& a) {
        cds->VextorReconcileError(ds, e, k, a);
    };
    cds->First();
    // The key has to be read before Append, which moves the dataset to a new blank record.
    const QString existing = cds->FieldByName(QStringLiteral("COD_VARI"))->AsString();
    cds->Append();
    cds->FieldByName(QStringLiteral("COD_PROG"))->SetAsString(QStringLiteral("KGnLgqib"));
    cds->FieldByName(QStringLiteral("COD_VARI"))->SetAsString(existing);
    try {
        cds->Post();
        FAIL() << "la clave repetida debía fallar";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("CdsGnDvan: "))) << e.Message.toStdString();
    }
    // The refused insert stays in the change log, unlike the accepted ones, which left a count of
    // 0.
    EXPECT_EQ(cds->ChangeCount(), 1);
}

// What the database or the server refuses reaches the dataset as a database error
// carrying the server's text; the next open works.
TEST_P(ServerPathTest, RefusedStatementIsADatabaseErrorWithTheServerText) {
    login();
    struct Case {
        const char* name;
        const char* provider;
        const char* sql;
        const char* textPart; // compared ignoring case
    };
    const Case cases[] = {
        {"unknown table", "DtsPTemporal", "SELECT X FROM NO_EXISTE", "no_existe"},
        // "incomplete input" on SQLite, "syntax error at end of input" on PostgreSQL
        {"syntax", "DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE WHERE", "input"},
        {"unknown provider", "DtsNoExiste", "SELECT COD_EMPR FROM GN_EMPRE", "DtsNoExiste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dataset for each case keeps one refusal from affecting the next; the connection is
        // shared on purpose, as the open after the loop uses it again.
        SClientDataSet cds;
        cds.SetRemoteServer(conn);
        cds.SetProviderName(QString::fromLatin1(c.provider));
        cds.SQL()->Add(QString::fromLatin1(c.sql));
        try {
            cds.Open();
            // ADD_FAILURE does not return, so the remaining cases still run.
            ADD_FAILURE() << "la sentencia debía fallar";
        } catch (const EDatabaseError& e) {
            // The handler would also catch derived classes, so the class name is compared too.
            EXPECT_EQ(e.ClassName(), QStringLiteral("EDatabaseError"));
            EXPECT_FALSE(e.Message.trimmed().isEmpty());
            EXPECT_TRUE(e.Message.contains(QString::fromLatin1(c.textPart), Qt::CaseInsensitive))
                << e.Message.toStdString();
        }
        EXPECT_FALSE(cds.Active());
    }
    SClientDataSet ok;
    ok.SetRemoteServer(conn);
    ok.SetProviderName(QStringLiteral("DtsPTemporal"));
    ok.SQL()->Add(QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"));
    ok.Open();
    EXPECT_GT(ok.RecordCount(), 0);
}

// Each TEST_P of the suite runs once per backend, which is why expected texts must hold for both
// databases.
INSTANTIATE_TEST_SUITE_P(Backends, ServerPathTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
