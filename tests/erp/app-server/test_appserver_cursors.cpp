// Rows fetched on demand from the running application server, through the
// module's contract client and a client dataset: packets sent as the cursor
// moves, what fetches the rest, edits and apply on a partly fetched dataset,
// and the server's cursors ending with the dataset, the session or idleness,
// bounded in number.
#include "erp/app-server/SoapService.h"
#include "module/connection/SKWsPxWCFService.h"
#include "platform/data/ClientDataSet.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace kgtest;

namespace {

// Many expected values follow from this number: packets of 1000 rows make ten of them, and a
// quarter of the rows is 2500. Literal positions such as 3500 and 7200 rely on it as well.
constexpr int kRows = 10000;
// The SQL texts below and the GN_UEMPR insert in SetUp spell out the 5, so they have to change
// together with this constant.
constexpr int kCompany = 5;

// The log's query as the form sends it for one company, in sequence order.
const QString kLogPacketSql = QStringLiteral(
    "Select a.ACT_USUA,a.ACT_HORA,a.ACT_ESTA,a.CAS_CONT,a.ADJ_GUID,a.COD_EMPR,a.RMT_LOGE,a.SID_RESP,a.COD_RESP,"
    "a.MEN_RESP,a.IDF_QUIB,a.COD_DEPA,a.COD_SEDC,a.COD_SUDC,a.COD_DOCU,a.COD_USUA,a.NOM_FILE,a.FEC_TRAN,a.IND_REIN,"
    "a.RMT_LGRE,a.COD_EMPL,a.COD_RETO, b.NOM_DEPA, c.NOM_SEDC, d.NOM_SUDC, e.NOM_DOCU, f.nom_empl, f.ape_empl\n"
    " from GN_LGQIB a, GN_DEQIB b, GN_SDQIB c, GN_SUQIB d,\n      bi_docum e, bi_emple f\n"
    "where a.COD_EMPR = b.COD_EMPR and a.COD_DEPA = b.COD_DEPA and a.COD_EMPR = c.COD_EMPR and a.COD_SEDC = c.COD_SEDC"
    " and a.COD_EMPR = d.COD_EMPR and a.COD_SEDC = d.COD_SEDC and a.COD_SUDC = d.COD_SUDC and a.COD_EMPR = e.COD_EMPR"
    " and a.COD_DOCU = e.COD_DOCU and a.COD_EMPR = f.COD_EMPR and a.COD_EMPL = f.COD_EMPL and a.COD_EMPR = 5"
    " order by a.RMT_LOGE");
// An expression the schema does not know: the server collects these rows instead of streaming them.
const QString kExpressionSql =
    QStringLiteral("SELECT RMT_LOGE, RMT_LOGE * 2 AS DOBLE FROM GN_LGQIB WHERE COD_EMPR = 5 ORDER BY RMT_LOGE");
// Ordered by RAD_CONT, which the edit test fills with 1, 2, 3 and so on, so a row's value also
// tells in which packet it arrives.
const QString kAdjunSql = QStringLiteral(
    "SELECT COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, UPL_INTF FROM GN_ADJUN WHERE COD_EMPR = 5 ORDER BY RAD_CONT");

} // namespace

// Runs a real server on HTTP and drives it with client datasets. Tests compare what a dataset has
// fetched with what the server reports about packets sent, cursors open and threads running.
// Client and DataSet keep the objects they create until Start or TearDown clears them.
class CursorTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        if (IsSkipped()) return;
        // Gives the company 10000 log rows, whose RMT_LOGE runs from 1 to 10000; the tests use
        // that number to recognise each row.
        SeedBulkLog(m_data.Owner(), kCompany, kRows, 1);
        // Without this assignment ADMIN's session could not read company 5.
        m_data.Owner().Execute(QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('ADMIN', 5)"), {});
        Start(ServerSettings{});
    }
    // Datasets go first because they point at a client's connection, then the clients, and the
    // listener last, so whatever they send while closing still finds a server.
    void TearDown() override {
        datasets.clear();
        clients.clear();
        if (http) http->Stop();
    }
    // Replaces the whole server. Clients and datasets made before are destroyed, so a test that
    // needs its own settings calls Start first. The listener and service are released before the
    // AppServer they work on is replaced.
    void Start(ServerSettings settings) {
        datasets.clear();
        clients.clear();
        if (http) http->Stop();
        http.reset();
        service.reset();
        server = std::make_unique<AppServer>(db(), std::move(settings));
        service = std::make_unique<KWsPxWCFService>(*server, SKWsPxWCFService::ServiceNamespace());
        http = std::make_unique<SoapHttpServer>(SoapServerOptions{});
        service->Install(*http);
        http->Start();
    }
    // A logged-in contract client of ADMIN in company 5.
    KWsPxWCFClient& Client() {
        auto c = std::make_unique<KWsPxWCFClient>(http->BaseUrl() + kServicePath);
        Variant out;
        QString error;
        EXPECT_EQ(c->ProgramLogin(LoginRequest(QStringLiteral("ADMIN"), kTestPassword, kCompany), out, error), 0)
            << error.toStdString();
        // Both objects are held by pointer, so the reference returned below stays valid when the
        // vector grows.
        clients.push_back({std::move(c), std::make_unique<TLocalConnection>(nullptr, nullptr)});
        clients.back().second->SetServer(clients.back().first.get());
        return *clients.back().first;
    }
    // A client dataset on `provider` through `client`, packets of `packet` rows.
    TClientDataSet& DataSet(KWsPxWCFClient& client, const QString& provider, const QString& sql, int packet = 1000) {
        // The connection is looked up by the client's address; a client not made by Client() would
        // leave it null.
        TLocalConnection* connection = nullptr;
        for (auto& [c, conn] : clients)
            if (c.get() == &client) connection = conn.get();
        auto ds = std::make_unique<TClientDataSet>();
        ds->SetRemoteServer(connection);
        ds->SetProviderName(provider);
        ds->SetCommandText(sql);
        ds->PacketRecords = packet;
        datasets.push_back(std::move(ds));
        return *datasets.back();
    }
    // Counts the cursors of this client's session only; OpenCount without an argument covers all
    // sessions.
    int Cursors(const KWsPxWCFClient& c) { return server->Cursors().OpenCount(c.SessionId()); }
    // Waits for the threads of closed cursors; true when none is left.
    bool AllCursorThreadsEnded() {
        // After the join an open cursor accounts for one thread each, so any surplus would be a
        // thread that outlived its cursor.
        server->Cursors().JoinClosed();
        return server->Cursors().Threads() == server->Cursors().OpenCount();
    }

    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    // In a pair the second member is destroyed first, so the connection goes before the client it
    // points to.
    std::vector<std::pair<std::unique_ptr<KWsPxWCFClient>, std::unique_ptr<TLocalConnection>>> clients;
    std::vector<std::unique_ptr<TClientDataSet>> datasets;
    // In milliseconds. Atomic because the server may read it from its own threads while a test
    // moves it forward.
    std::atomic<qint64> clock{0}; // of the cursors, when a test sets it
};

TEST_P(CursorTest, PacketsFollowTheCursorAndTheRestComesWithLast) {
    // Runs the same steps on rows that are streamed and on rows that the server collects first;
    // the client must not notice a difference.
    for (const QString& sql : {kLogPacketSql, kExpressionSql}) {
        SCOPED_TRACE(sql.left(40).toStdString());
        KWsPxWCFClient& client = Client();
        TClientDataSet& ds = DataSet(client, QStringLiteral("SPrvdrGnLgqib"), sql);
        const qint64 base = server->PacketsSent();
        ds.Open();
        EXPECT_EQ(server->PacketsSent() - base, 1);
        EXPECT_EQ(ds.FetchedRecordCount(), 1000);
        EXPECT_EQ(Cursors(client), 1);

        struct Step {
            const char* what;
            std::function<void()> move;
            int packets;
            int rmt; // RMT_LOGE of the current record
        };
        // packets counts from the opening on, and each step starts where the last one ended.
        // Record 3500 needs the fourth packet and 7200 the eighth; going back to the first row
        // fetches nothing, and Last brings the remaining two.
        const Step steps[] = {
            {"to the last row fetched", [&] { ds.MoveBy(999); }, 1, 1000},
            {"one past it", [&] { ds.Next(); }, 2, 1001},
            {"to record 3500", [&] { ds.SetRecNo(3500); }, 4, 3500},
            {"locate in a later packet", [&] { ASSERT_TRUE(ds.Locate("RMT_LOGE", Variant(7200))); }, 8, 7200},
            {"back to the first", [&] { ds.First(); }, 8, 1},
            {"Last", [&] { ds.Last(); }, 10, kRows},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.move();
            EXPECT_EQ(server->PacketsSent() - base, s.packets);
            EXPECT_EQ(ds.FetchedRecordCount(), s.packets * 1000);
            EXPECT_EQ(ds.FieldByName("RMT_LOGE")->AsInteger(), s.rmt);
        }
        // The end is known with the tenth packet, although that one is full: no extra empty packet
        // is needed to find out.
        EXPECT_TRUE(ds.ProviderEOF());
        EXPECT_EQ(Cursors(client), 0) << "the cursor closes after its last row";
        // Every row once, in order.
        for (int i = 0; i < kRows; ++i)
            if (ds.ValueAt(i, ds.FieldByName("RMT_LOGE")->Index()).toInt() != i + 1) {
                ADD_FAILURE() << "record " << i;
                break;
            }
        if (sql == kExpressionSql) {
            EXPECT_EQ(ds.FieldByName("DOBLE")->AsInteger(), 2 * kRows);
        }
    }
    EXPECT_TRUE(AllCursorThreadsEnded());
}

TEST_P(CursorTest, RecordCountLocateAndAFilterFetchTheRest) {
    KWsPxWCFClient& client = Client();
    TClientDataSet& ds = DataSet(client, QStringLiteral("SPrvdrGnLgqib"), kLogPacketSql);
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    // None of these can be answered from the first packet alone. In the filter case
    // FetchedRecordCount counts the rows that pass, a quarter of 10000, even though all of them
    // were fetched.
    const Case cases[] = {
        {"RecordCount", [&] { EXPECT_EQ(ds.RecordCount(), kRows); }},
        {"Locate of the last row", [&] { EXPECT_TRUE(ds.Locate("RMT_LOGE", Variant(kRows))); }},
        {"Locate of no row", [&] { EXPECT_FALSE(ds.Locate("NOM_FILE", Variant(QStringLiteral("no.pdf")))); }},
        {"a filter",
         [&] {
             ds.SetFilter("COD_RETO = -1");
             ds.SetFiltered(true);
             EXPECT_EQ(ds.FetchedRecordCount(), kRows / 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened anew for each case, because after the one before nothing would be left to fetch.
        ds.Open();
        const qint64 base = server->PacketsSent();
        c.run();
        // The base is taken after Open has brought the first of ten packets, which leaves nine.
        EXPECT_EQ(server->PacketsSent() - base, 9);
        EXPECT_TRUE(ds.ProviderEOF());
        EXPECT_EQ(Cursors(client), 0);
        ds.Close();
        ds.SetFiltered(false);
    }
}

TEST_P(CursorTest, PacketRecordsMeanAllRowsFieldsOnlyOrPacketsTheServerBounds) {
    ServerSettings settings;
    settings.cursors.packetRows = 3000;
    Start(settings);
    KWsPxWCFClient& client = Client();
    struct Case {
        int packetRecords;
        int atOpen;
        bool cursor;
        std::vector<int> nextPackets; // rows each GetNextPacket brings until the end
    };
    // -1 brings everything at once, past the server's bound and without a cursor. 5000 is cut to
    // 3000, so the rest comes as 3000, 3000 and 1000; 2500 is below the bound and stays as asked.
    const Case cases[] = {
        {-1, kRows, false, {}},
        {0, 0, true, {3000, 3000, 3000, 1000}}, // the rest, in packets of at most 3000
        {2500, 2500, true, {2500, 2500, 2500}},
        {5000, 3000, true, {3000, 3000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PacketRecords " << c.packetRecords);
        TClientDataSet& ds = DataSet(client, QStringLiteral("SPrvdrGnLgqib"), kLogPacketSql, c.packetRecords);
        ds.Open();
        // The columns are known even when PacketRecords is 0 and no row has come yet.
        EXPECT_EQ(ds.FieldCount(), 28);
        EXPECT_EQ(ds.FetchedRecordCount(), c.atOpen);
        EXPECT_EQ(Cursors(client), c.cursor ? 1 : 0);
        // GetNextPacket returns 0 at the end, which stops the loop and is not recorded.
        std::vector<int> got;
        while (int n = ds.GetNextPacket()) got.push_back(n);
        EXPECT_EQ(got, c.nextPackets);
        EXPECT_EQ(ds.FetchedRecordCount(), kRows);
        EXPECT_EQ(Cursors(client), 0);
        ds.Close();
    }
}

TEST_P(CursorTest, EveryRowComesOnceWhenThePacketSizeChangesAfterTheServerReadAhead) {
    // The server reads the next packet as soon as one is out, as large as the last:
    // a smaller packet asked then takes part of it, a larger one reads on.
    const std::vector<int> asked{300, 300, 2500, 1, 4000, -1};
    // Opening brings 1000 rows and the first five requests 7101, together 8101, so the final -1
    // returns the remaining 1899.
    const std::vector<int> want{300, 300, 2500, 1, 4000, 1899};
    for (const QString& sql : {kLogPacketSql, kExpressionSql}) {
        SCOPED_TRACE(sql.left(40).toStdString());
        KWsPxWCFClient& client = Client();
        TClientDataSet& ds = DataSet(client, QStringLiteral("SPrvdrGnLgqib"), sql, 1000);
        ds.Open();
        std::vector<int> got;
        for (int n : asked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // time to read ahead
            ds.PacketRecords = n;
            got.push_back(ds.GetNextPacket());
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(ds.ProviderEOF());
        // An ASSERT, because the loop below reads every position up to kRows.
        ASSERT_EQ(ds.FetchedRecordCount(), kRows);
        for (int i = 0; i < kRows; ++i)
            if (ds.ValueAt(i, ds.FieldByName("RMT_LOGE")->Index()).toInt() != i + 1) {
                ADD_FAILURE() << "record " << i;
                break;
            }
        EXPECT_EQ(Cursors(client), 0);
    }
    EXPECT_TRUE(AllCursorThreadsEnded());
}

TEST_P(CursorTest, APacketEndsAtItsSizeBound) {
    ServerSettings settings;
    settings.cursors.packetBytes = 64 * 1024; // some 200 rows of the log
    Start(settings);
    KWsPxWCFClient& client = Client();
    // Asks for far more rows than fit in the byte bound, so that the bound and not the row count
    // ends each packet.
    TClientDataSet& ds = DataSet(client, QStringLiteral("SPrvdrGnLgqib"), kLogPacketSql, 5000);
    ds.Open();
    std::vector<int> packets{ds.FetchedRecordCount()};
    while (int n = ds.GetNextPacket()) packets.push_back(n);
    // A packet must hold at least one row, or the fetching would stop early, and fewer than 1000
    // shows that the 5000 asked for was not what ended it.
    for (int n : packets) {
        EXPECT_GT(n, 0);
        EXPECT_LT(n, 1000);
    }
    EXPECT_EQ(ds.FetchedRecordCount(), kRows);
    EXPECT_EQ(ds.ValueAt(kRows - 1, ds.FieldByName("RMT_LOGE")->Index()).toInt(), kRows);
}

TEST_P(CursorTest, EditsAndApplyOnAPartlyFetchedDatasetChangeExactlyThoseRows) {
    // One transaction for all 10000 inserts, instead of a commit for each row.
    InTransaction(m_data.Owner(), [&] {
        for (int i = 1; i <= kRows; ++i)
            m_data.Owner().Execute(
                QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, UPL_INTF) "
                               "VALUES (5, :R, 1, :N, 'N')"),
                [&](const QString& n) {
                    return n == QLatin1String("R") ? Variant(i) : Variant(QStringLiteral("anexo %1").arg(i));
                });
    });
    KWsPxWCFClient& client = Client();
    TClientDataSet& ds = DataSet(client, QStringLiteral("DtsPTemporal"), kAdjunSql);
    ds.Open();
    ASSERT_TRUE(ds.Locate("RAD_CONT", Variant(10)));
    ds.Edit();
    ds.FieldByName("ADJ_NOMB")->SetAsString("primer paquete");
    ds.Post();
    // Finding 2600 fetches up to row 3000 and no further, so the edits lie in different packets
    // while most rows are still on the server.
    ASSERT_TRUE(ds.Locate("RAD_CONT", Variant(2600))); // the third packet
    ds.Edit();
    ds.FieldByName("UPL_INTF")->SetAsString("S");
    ds.Post();
    ASSERT_TRUE(ds.Locate("RAD_CONT", Variant(11)));
    ds.Delete();
    ds.Append();
    ds.FieldByName("COD_EMPR")->SetAsInteger(5);
    ds.FieldByName("RAD_CONT")->SetAsInteger(kRows + 1);
    ds.FieldByName("ADJ_CONT")->SetAsInteger(1);
    ds.FieldByName("ADJ_NOMB")->SetAsString("nuevo");
    ds.Post();
    // Three packets of 1000, less the deleted record, plus the appended one. Append did not fetch
    // the rest.
    EXPECT_EQ(ds.FetchedRecordCount(), 3000);
    EXPECT_EQ(Cursors(client), 1);
    // One row per changed record: two edits, one deletion and one insertion.
    EXPECT_EQ(DataPacketReader(ds.Delta()).RowCount(), 4);
    ASSERT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);

    std::map<int, QString> want;
    for (int i = 1; i <= kRows; ++i) want[i] = QStringLiteral("anexo %1|N").arg(i);
    want[10] = "primer paquete|N";
    want[2600] = "anexo 2600|S";
    want.erase(11);
    // UPL_INTF was never set on the new record, so nothing follows the separator.
    want[kRows + 1] = "nuevo|";
    // Values are trimmed because fixed-length columns may come back padded with blanks.
    std::map<int, QString> have;
    for (const auto& r :
         Query(QStringLiteral("SELECT RAD_CONT, ADJ_NOMB, UPL_INTF FROM GN_ADJUN WHERE COD_EMPR = 5")).rows)
        have[r[0].toInt()] = VarToStr(r[1]).trimmed() + "|" + VarToStr(r[2]).trimmed();
    EXPECT_EQ(have, want);

    // The cursor reads on after the apply.
    ds.Last();
    // The appended record stays among those fetched earlier, so the last one is still row 10000.
    // The count is also unchanged, with one record deleted and one added.
    EXPECT_EQ(ds.FieldByName("RAD_CONT")->AsInteger(), kRows);
    EXPECT_EQ(ds.RecordCount(), kRows);
}

TEST_P(CursorTest, ACursorEndsWithItsDatasetItsSessionOrIdleness) {
    ServerSettings settings;
    settings.cursors.idleSeconds = 60;
    // The test moves the time itself, so 60 seconds of idleness need no waiting.
    settings.cursors.clock = [this] { return clock.load(); };
    Start(settings);
    struct Case {
        const char* what;
        std::function<void(KWsPxWCFClient&, TClientDataSet&)> end;
        const char* fetchError; // what the dataset hears when it reads on; null: it is closed
    };
    const Case cases[] = {
        {"the dataset closes", [](KWsPxWCFClient&, TClientDataSet& ds) { ds.Close(); }, nullptr},
        {"the program ends its session", [](KWsPxWCFClient& c, TClientDataSet&) { c.ActualizarSalidas("KGnLgqib"); },
         "Sesión no válida"},
        {"nobody reads from it for a while",
         [&](KWsPxWCFClient&, TClientDataSet&) {
             // 59 seconds are within the limit of 60, and two more make 61, which is past it.
             // CloseIdle is called by hand to make the moment of the check certain.
             clock += 59 * 1000;
             server->Cursors().CloseIdle();
             EXPECT_EQ(server->Cursors().OpenCount(), 1) << "not idle yet";
             clock += 2 * 1000;
             server->Cursors().CloseIdle();
         },
         "ya no está abierto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KWsPxWCFClient& client = Client();
        TClientDataSet& ds = DataSet(client, QStringLiteral("SPrvdrGnLgqib"), kLogPacketSql);
        ds.Open();
        // Record 2500 lies in the third packet, so 3000 rows have arrived; the check after the
        // failed read relies on that number.
        ds.SetRecNo(2500); // partly fetched: the cursor waits in the middle of the rows
        ASSERT_EQ(Cursors(client), 1);
        EXPECT_GE(server->Cursors().Threads(), 1);
        c.end(client, ds);
        EXPECT_EQ(Cursors(client), 0);
        EXPECT_TRUE(AllCursorThreadsEnded());
        if (c.fetchError) {
            try {
                ds.Last();
                ADD_FAILURE() << "read on";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.fetchError))) << e.Message.toStdString();
            }
            // A failed fetch neither drops the rows already received nor passes for the end of the
            // data: FetchFailed tells the two apart.
            EXPECT_EQ(ds.FetchedRecordCount(), 3000) << "what came stays";
            EXPECT_TRUE(ds.FetchFailed());
        }
    }
}

TEST_P(CursorTest, OpenCursorsStayBoundedPerSessionAndInAll) {
    ServerSettings settings;
    settings.cursors.perSession = 3;
    settings.cursors.total = 5;
    Start(settings);
    // The providers are all different because a session has one cursor per provider; with a single
    // name the bound of 3 would never be reached.
    const QStringList providers = {"SPrvdrGnLgqib", "DtsPTemporal", "DtsPExpExcel", "DtsPExiste", "DtsGnEmpre"};
    KWsPxWCFClient& a = Client();
    std::vector<TClientDataSet*> ofA;
    // The fourth opening closes the cursor of provider 0 and the fifth that of provider 1, which
    // leaves 2, 3 and 4.
    for (const QString& p : providers) {
        ofA.push_back(&DataSet(a, p, kLogPacketSql, 100));
        ofA.back()->Open();
        EXPECT_LE(Cursors(a), 3);
    }
    EXPECT_EQ(Cursors(a), 3);
    KWsPxWCFClient& b = Client();
    // The third opening of b would make six cursors in all. The oldest, a's provider 2, is closed
    // for it, which leaves a with 3 and 4.
    for (int i = 0; i < 3; ++i) DataSet(b, providers[i], kLogPacketSql, 100).Open();
    EXPECT_EQ(Cursors(b), 3);
    EXPECT_EQ(Cursors(a), 2) << "the oldest of all gives way";
    EXPECT_EQ(server->Cursors().OpenCount(), 5);

    // The cursors that gave way are the ones read from least recently; the rest read on.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(providers[i].toStdString());
        const bool open = i >= 3;
        if (open) {
            EXPECT_EQ(ofA[std::size_t(i)]->GetNextPacket(), 100);
        } else {
            // A dataset whose cursor was closed gets an error and not an empty packet, which it
            // would take for the end of the rows.
            EXPECT_THROW(ofA[std::size_t(i)]->GetNextPacket(), EDatabaseError);
        }
    }
    // A second dataset on the same provider takes the session's cursor of that provider.
    TClientDataSet& again = DataSet(a, providers[4], kLogPacketSql, 100);
    again.Open();
    // The earlier dataset on this provider could still read a moment ago; the new opening took its
    // cursor away.
    EXPECT_THROW(ofA[4]->GetNextPacket(), EDatabaseError);
    EXPECT_EQ(again.GetNextPacket(), 100);
    EXPECT_TRUE(AllCursorThreadsEnded());
}

// The column does not exist, so the statement fails during Open. The dataset must stay closed, and
// neither a cursor nor its thread may remain on the server.
TEST_P(CursorTest, AQueryThatFailsLeavesNoCursor) {
    KWsPxWCFClient& client = Client();
    TClientDataSet& ds = DataSet(client, QStringLiteral("DtsPTemporal"),
                                 QStringLiteral("SELECT NO_EXISTE FROM GN_LGQIB WHERE COD_EMPR = 5"));
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(Cursors(client), 0);
    EXPECT_TRUE(AllCursorThreadsEnded());
}

// A cursor's statement is a client's like any other: one statement, no catalogs,
// refused before any row is read or written.
TEST_P(CursorTest, ACursorStatementIsGuardedLikeAnyOther) {
    // The catalog has a different name on each backend, so the case picks the one that really
    // exists there.
    const bool pg = GetParam() == Backend::PostgreSQL;
    const struct {
        const char* what;
        QString sql;
        QString message;
    } cases[] = {
        {"a second statement",
         QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = 5; DELETE FROM GN_LGQIB WHERE COD_EMPR = 5"),
         QStringLiteral("Solo se permite una sentencia por llamada")},
        {"a catalog",
         pg ? QStringLiteral("SELECT relname FROM pg_class") : QStringLiteral("SELECT name FROM sqlite_master"),
         QStringLiteral("Sentencia no permitida")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KWsPxWCFClient& client = Client();
        TClientDataSet& ds = DataSet(client, QStringLiteral("DtsPTemporal"), c.sql);
        try {
            ds.Open();
            ADD_FAILURE() << "opened";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message.contains(c.message)) << e.Message.toStdString();
        }
        EXPECT_EQ(Cursors(client), 0);
    }
    // The DELETE sent as a second statement did not run: all rows of the company are still
    // present.
    EXPECT_EQ(Query(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = 5")).rows.size(), size_t(kRows));
    EXPECT_TRUE(AllCursorThreadsEnded());
}

INSTANTIATE_TEST_SUITE_P(Backends, CursorTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);
