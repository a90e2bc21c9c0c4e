// SClientDataSet over a local provider: SQL and command text kept equal, open
// with parameters, immediate apply, the reconcile handlers and the classes
// in form definitions.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/connection/USDataSource.h"
#include "module/connection/USQuery.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"
#include "platform/data/Provider.h"
#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

namespace {

class SClientDataSetTest : public ::testing::Test {
protected:
    // Each test starts with a closed dataset, connected to a provider table of two rows, 1 "Uno"
    // and 2 "Dos". COD_EMPR is the key and carries the flags that let it be used to locate rows
    // when changes are applied.
    void SetUp() override {
        TLocalAppServer::Table& t =
            server.AddTable(QStringLiteral("DtsPTemporal"),
                            {TPacketField{QStringLiteral("COD_EMPR"), ftSmallint, 0, 0, 0, true, false, false,
                                          TProviderFlags(pfInUpdate | pfInWhere | pfInKey)},
                             TPacketField{QStringLiteral("NOM_EMPR"), ftString, 40}},
                            {QStringLiteral("COD_EMPR")});
        t.Rows = {{Variant(std::int16_t(1)), Variant("Uno")}, {Variant(std::int16_t(2)), Variant("Dos")}};
        // The local server does not run the SQL, so this filter stands for the WHERE clause. A
        // missing or cleared P_COD_EMPR lets all rows through; a value of 2 leaves only "Dos".
        t.RowFilter = [](const std::vector<Variant>& row, const QString&, const TParams& params) {
            const TParam* p = params.FindParam(QStringLiteral("P_COD_EMPR"));
            return !p || p->Value().IsClear() || row[0].toInt() == p->AsInteger();
        };
        conn = new TLocalConnection(&owner, &server);
        cds = new SClientDataSet(&owner);
        cds->SetName(QStringLiteral("CdsPrueba"));
        cds->SetRemoteServer(conn);
        cds->SetProviderName(QStringLiteral("DtsPTemporal"));
    }

    // Clearing first makes repeated calls end with the same two lines. A failed ASSERT in here
    // returns only from this helper, so the calling test goes on.
    void openAll() {
        cds->SQL()->Clear();
        cds->SQL()->Add(QStringLiteral("SELECT COD_EMPR, NOM_EMPR "));
        cds->SQL()->Add(QStringLiteral("  FROM GN_EMPRE"));
        cds->Open();
        ASSERT_TRUE(cds->Active());
    }

    // Declared before owner so that it is destroyed after it: the connection created in SetUp
    // holds a pointer to this server.
    TLocalAppServer server;
    TComponent owner;
    TLocalConnection* conn = nullptr;
    SClientDataSet* cds = nullptr;
};

TEST_F(SClientDataSetTest, SqlAndCommandTextStayEqual) {
    // Lines keep their trailing blanks and reach the provider as written.
    openAll();
    // Every line ends in CR LF, the last one too, and the blank after NOM_EMPR stays. The same
    // string must show up in the SQL lines, the command text and what the provider received.
    const QString text = QStringLiteral("SELECT COD_EMPR, NOM_EMPR \r\n  FROM GN_EMPRE\r\n");
    EXPECT_EQ(cds->SQL()->Text(), text);
    EXPECT_EQ(cds->CommandText(), text);
    EXPECT_EQ(server.LastCommandText, text);
    EXPECT_EQ(cds->RecordCount(), 2);

    // Adding a line changes the command text and closes the dataset.
    cds->SQL()->Add(QStringLiteral(" WHERE 1=0"));
    EXPECT_FALSE(cds->Active());
    EXPECT_EQ(cds->CommandText(), text + QStringLiteral(" WHERE 1=0\r\n"));

    // Setting the command text replaces the SQL lines.
    cds->Open();
    // The text is split into lines and read back from them, so a single line given without a line
    // break comes back from CommandText with CR LF at its end.
    cds->SetCommandText(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE"));
    EXPECT_FALSE(cds->Active());
    EXPECT_EQ(cds->SQL()->Count(), 1);
    EXPECT_EQ(cds->SQL()->Strings(0), QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE"));
    EXPECT_EQ(cds->CommandText(), cds->SQL()->Text());
}

// Assigning a list compares texts before it acts. Closing on equal text would drop the loaded rows
// for no change at all.
TEST_F(SClientDataSetTest, AssigningAListClosesOnlyWhenTheTextDiffers) {
    openAll();
    const QStringList same = cds->SQL()->ToStringList();
    cds->SetSQL(same);
    EXPECT_TRUE(cds->Active()) << "the same text must leave the dataset open";

    // The blank after "ORDER BY 1" has to survive here as well; trimming lines would make SQL and
    // command text differ from what was assigned.
    cds->SetSQL(QStringList{QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), QStringLiteral("ORDER BY 1 ")});
    EXPECT_FALSE(cds->Active());
    EXPECT_EQ(cds->CommandText(), QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE\r\nORDER BY 1 \r\n"));
    EXPECT_EQ(cds->SQL()->Text(), cds->CommandText());
}

TEST_F(SClientDataSetTest, LoadedTakesTheStoredCommandText) {
    cds->SQL()->Add(QStringLiteral("SELECT 1"));
    // A definition that stored a different command text: it wins.
    cds->TClientDataSet::SetCommandText(QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"));
    // Puts the component in the state it has while a form definition is being read, which Loaded
    // expects to end.
    cds->IncludeState(csLoading);
    cds->Loaded();
    EXPECT_EQ(cds->SQL()->Strings(0), QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"));
    EXPECT_EQ(cds->SQL()->Count(), 1);
    EXPECT_EQ(cds->CommandText(), cds->SQL()->Text());
}

// The parameter has to arrive at the provider under its own name and value. The single row shows
// that it was used in the filter, and LastParams shows what was sent.
TEST_F(SClientDataSetTest, OpensWithParameters) {
    cds->SQL()->Add(QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR"));
    cds->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput)->SetAsInteger(2);
    cds->Open();
    ASSERT_EQ(cds->RecordCount(), 1);
    EXPECT_EQ(cds->FieldByName(QStringLiteral("NOM_EMPR"))->AsString(), QStringLiteral("Dos"));
    const TParam* sent = server.LastParams.FindParam(QStringLiteral("P_COD_EMPR"));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->AsInteger(), 2);
}

// With AutoApply each Post and Delete makes its own call to the provider and leaves the change log
// empty. Without it both changes stay in the log and no call is made.
TEST_F(SClientDataSetTest, AutoApplySendsEachPostAndDelete) {
    struct Case {
        bool autoApply;
        int changesAtEnd;
        int applyCalls;
    };
    // The first round turns the provider's codes {1, 2} into {2, 3}. The second one appends 4 and
    // deletes 2 in the dataset only, so the provider still holds {2, 3} at the end. The order of
    // the rounds matters for that last check.
    for (const Case c : {Case{true, 0, 2}, Case{false, 2, 0}}) {
        SCOPED_TRACE(c.autoApply ? "AutoApply" : "sin AutoApply");
        // The server is shared by both rounds, so its counter starts again for each.
        server.ApplyCalls = 0;
        cds->Close();
        cds->SetAutoApply(c.autoApply);
        openAll();
        cds->Append();
        // The second round uses 4 because 3 is already stored in the provider by then, and
        // COD_EMPR is the key.
        cds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(c.autoApply ? 3 : 4);
        cds->FieldByName(QStringLiteral("NOM_EMPR"))->SetAsString(QStringLiteral("Nueva"));
        cds->Post();
        // After the insert alone the log holds nothing with AutoApply and one change without it;
        // the delete below brings the latter to two.
        EXPECT_EQ(cds->ChangeCount(), c.changesAtEnd == 0 ? 0 : 1);
        // Append leaves the cursor on the new row, so moving back makes the delete hit a row that
        // came from the provider.
        cds->First();
        cds->Delete();
        EXPECT_EQ(cds->ChangeCount(), c.changesAtEnd);
        EXPECT_EQ(server.ApplyCalls, c.applyCalls);
    }
    // The applied insert and delete reached the provider.
    const TLocalAppServer::Table* t = server.FindTable(QStringLiteral("DtsPTemporal"));
    ASSERT_NE(t, nullptr);
    std::vector<int> codes;
    for (const auto& row : t->Rows) codes.push_back(row[0].toInt());
    EXPECT_EQ(codes, (std::vector<int>{2, 3}));
}

// A failed immediate apply must reach the caller of Post with the component name in front, so that
// a message from a form with several datasets can be traced. AutoApply is not set here, which
// means it is on by default.
TEST_F(SClientDataSetTest, ApplyErrorNamesTheDataset) {
    // A provider that refuses every change.
    struct Refusing : TLocalAppServer {
        Variant AS_ApplyUpdates(const QString&, const Variant&, int, int&, Variant&) override {
            throw EDatabaseError(QStringLiteral("Violación de clave primaria"));
        }
    } refusing;
    refusing.AddTable(QStringLiteral("DtsPTemporal"), {TPacketField{QStringLiteral("COD_EMPR"), ftInteger}},
                      {QStringLiteral("COD_EMPR")});
    // Done before Open, so the rows and the later apply both go through the refusing server.
    conn->SetServer(&refusing);
    cds->SQL()->Add(QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"));
    cds->Open();
    cds->Append();
    cds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(9);
    try {
        // Post stores the row in the change log and then applies it; the exception comes from that
        // second step, which is why one change is still pending afterwards.
        cds->Post();
        FAIL() << "Post debía fallar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("CdsPrueba: Violación de clave primaria"));
    }
    // Nothing is lost: the change waits in the log.
    EXPECT_EQ(cds->ChangeCount(), 1);
}

// The standard handler shows an error dialog and turns the answer into an action. Ignore and Abort
// leave the dataset in edit mode so the user can correct the row, while Cancel leaves it browsing.
TEST_F(SClientDataSetTest, ReconcileHandlers) {
    openAll();
    EReconcileError error(QStringLiteral("El registro fue modificado por otro usuario"));

    struct Case {
        TModalResult answer;
        TReconcileAction action;
        TDataSetState state;
    };
    const Case cases[] = {{mrIgnore, raSkip, dsEdit}, {mrAbort, raAbort, dsEdit}, {mrCancel, raCancel, dsBrowse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The first two cases end in dsEdit, so each pass goes back to browse mode before calling
        // the handler.
        cds->Cancel();
        // Supplies the answer to the dialog in place of a user and records what was shown. A new
        // one for each case makes the message count start from zero.
        TScriptedInteraction ui;
        ui.Answers.push_back(c.answer);
        TReconcileAction action = raSkip;
        ASSERT_TRUE(cds->OnReconcileError); // the standard dialog is installed
        cds->OnReconcileError(cds, error, ukModify, action);
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(cds->State(), c.state);
        ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
        EXPECT_TRUE(ui.Last().Text.contains(error.Message));
        EXPECT_EQ(ui.Last().Icon, mtError);
    }

    cds->Cancel();
    TReconcileAction action = raSkip;
    try {
        // This handler asks nothing: it throws EDatabaseError with the message unchanged, without
        // the dataset name in front.
        cds->VextorReconcileError(cds, error, ukModify, action);
        FAIL() << "VextorReconcileError debía lanzar";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, error.Message);
    }
}

} // namespace

namespace {

TEST(AppServerClassesInDefinitions, PublishedPropertiesLoad) {
    // The reader creates components from the class names in the text, so the classes have to be
    // registered before it runs.
    RegisterAppServerClasses();
    TDataModule root;
    ReadComponentTexts(
        &root, {{QStringLiteral("TDtmPrueba.dfm"), QStringLiteral("object DtmPrueba: TDataModule\n"
                                                                  "  object DCOMCnction: SDCOMConnection\n"
                                                                  "    ServerNameNet = 'KGnLgqibBD.KGnLgqib'\n"
                                                                  "    PublicKeyToken = '5a0f93c2d71e84b6'\n"
                                                                  "    ComputerName = 'SRVAPP'\n"
                                                                  "  end\n"
                                                                  "  object CdsPrueba: SClientDataSet\n"
                                                                  "    Company = 5\n"
                                                                  "    Criteria = 'COD_EMPR = 1'\n"
                                                                  "    SortCriteria = 'COD_EMPR'\n"
                                                                  "    SMainTable = 'GN_LGQIB'\n"
                                                                  "    SAuditFields = False\n"
                                                                  "    DebugMode = True\n"
                                                                  "    UseWCF = False\n"
                                                                  "    AutoApply = False\n"
                                                                  "    SQL.Strings = (\n"
                                                                  "      'SELECT * '\n"
                                                                  "      '  FROM GN_LGQIB')\n"
                                                                  "    CommandText = 'SELECT COD_EMPR FROM GN_LGQIB'\n"
                                                                  "    RemoteServer = DCOMCnction\n"
                                                                  "    ProviderName = 'SPrvdrGnLgqib'\n"
                                                                  "  end\n"
                                                                  "  object DtsPrueba: SDataSource\n"
                                                                  "  end\n"
                                                                  "  object QryPrueba: SQuery\n"
                                                                  "    SMainTable = 'GN_LGQIB'\n"
                                                                  "    SLogSQL = True\n"
                                                                  "    SQL.Strings = (\n"
                                                                  "      'SELECT 1')\n"
                                                                  "  end\n"
                                                                  "end\n")}});

    // The casts check that each object was created as its own class and not as a base class. They
    // are asserted because the checks below use the pointers.
    auto* conn = dynamic_cast<SDCOMConnection*>(root.FindComponent(QStringLiteral("DCOMCnction")));
    auto* cds = dynamic_cast<SClientDataSet*>(root.FindComponent(QStringLiteral("CdsPrueba")));
    auto* qry = dynamic_cast<SQuery*>(root.FindComponent(QStringLiteral("QryPrueba")));
    ASSERT_NE(conn, nullptr);
    ASSERT_NE(cds, nullptr);
    ASSERT_NE(qry, nullptr);
    ASSERT_NE(dynamic_cast<SDataSource*>(root.FindComponent(QStringLiteral("DtsPrueba"))), nullptr);

    EXPECT_EQ(conn->ServerNameNet(), QStringLiteral("KGnLgqibBD.KGnLgqib"));
    EXPECT_EQ(conn->ComputerName(), QStringLiteral("SRVAPP"));
    // Loading the connection's properties does not open it.
    EXPECT_FALSE(conn->Connected());

    // Company, Criteria and SortCriteria are accepted by the reader but their values are not kept:
    // the definition says 5 and the property reads 0, and both texts stay empty.
    EXPECT_EQ(cds->Company(), 0);
    EXPECT_EQ(cds->Criteria(), QString());
    EXPECT_EQ(cds->SortCriteria(), QString());
    EXPECT_EQ(cds->SMainTable(), QStringLiteral("GN_LGQIB"));
    EXPECT_TRUE(cds->DebugMode());
    EXPECT_FALSE(cds->AutoApply());
    // The definition holds SQL lines and a different CommandText. The stored CommandText wins,
    // replaces the two SQL lines and gets the closing CR LF.
    EXPECT_EQ(cds->CommandText(), QStringLiteral("SELECT COD_EMPR FROM GN_LGQIB\r\n"));
    EXPECT_EQ(cds->SQL()->Text(), cds->CommandText()) << "the command text ends in both";
    // The definition gives only the name DCOMCnction; it must be resolved to the component of that
    // name under the same root.
    EXPECT_EQ(cds->RemoteServer(), conn);
    EXPECT_EQ(cds->ProviderName(), QStringLiteral("SPrvdrGnLgqib"));

    EXPECT_TRUE(qry->SLogSQL);
    EXPECT_EQ(qry->SQL()->Text(), QStringLiteral("SELECT 1\r\n"));
    // The query loads its properties like the others, but opening it raises EDatabaseError.
    EXPECT_THROW(qry->Open(), EDatabaseError);
}

} // namespace
