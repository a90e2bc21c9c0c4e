// TClientDataSet fetching its rows in packets through the local provider:
// which moves fetch how many packets, PacketRecords and FetchOnDemand, edits and
// apply on a partly fetched dataset, and the provider's cursor being closed.
#include "DataTestUtil.h"
#include "platform/data/DataSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// With packets of 1000 the table takes ten: one at opening and nine after it. The packet counts
// below rest on this.
constexpr int kRows = 10000;

std::vector<TPacketField> LogFields() {
    TPacketField id;
    id.Name = "ID";
    id.DataType = ftInteger;
    id.Required = true;
    id.ProviderFlags = pfInUpdate | pfInWhere | pfInKey;
    TPacketField name;
    name.Name = "NAME";
    name.DataType = ftString;
    name.Size = 20;
    TPacketField amount;
    amount.Name = "AMOUNT";
    amount.DataType = ftFloat;
    return {id, name, amount};
}

// The name follows from the ID, 12 giving "fila 12", so a test can work out what a row should
// hold.
QString nameOf(int id) { return QStringLiteral("fila %1").arg(id); }

// A provider "PrvLog" with rows 1..10000 and a dataset opened on it with packets of 1000.
class FetchTest : public ::testing::Test {
protected:
    // The dataset is set up but left closed, so that a test can still change the packet settings
    // before opening.
    void SetUp() override {
        auto& t = server.AddTable("PrvLog", LogFields(), {});
        // ID, position and AMOUNT agree: row 50 holds 50, "fila 50" and 50.0.
        for (int i = 1; i <= kRows; ++i) t.Rows.push_back({Variant(i), Variant(nameOf(i)), Variant(double(i))});
        connection.SetServer(&server);
        cds.SetName("CdsLog");
        cds.SetRemoteServer(&connection);
        cds.SetProviderName("PrvLog");
        cds.SetCommandText("SELECT * FROM LOG");
        cds.PacketRecords = 1000;
    }
    // Sets the count to zero after opening, so PacketsSent then tells only what later steps
    // fetched. A test that wants the opening packet counted calls cds.Open() itself.
    void open() {
        cds.Open();
        server.PacketsSent = 0;
    }
    int serverRows() { return int(server.FindTable("PrvLog")->Rows.size()); }

    // The dataset is declared last and so destroyed first, while the connection and server it
    // needs to close its cursor still exist.
    TLocalAppServer server;
    TLocalConnection connection;
    TClientDataSet cds;
};

} // namespace

TEST_F(FetchTest, MovingPastTheLastRowFetchedBringsTheNextPacket) {
    cds.Open();
    EXPECT_EQ(server.PacketsSent, 1);
    EXPECT_EQ(cds.FetchedRecordCount(), 1000);
    EXPECT_FALSE(cds.ProviderEOF());
    EXPECT_EQ(server.OpenCursors(), 1);

    // Each step from where the previous one left the cursor.
    struct Step {
        const char* what;
        std::function<void()> move;
        // Counted from the opening packet on, so multiplying by 1000 gives the rows at hand.
        int packets; // sent so far
        int recNo;
    };
    // Packets arrive only as far as the target needs. Record 3500 with 2000 rows at hand takes
    // packets 3 and 4; moving 1600 on from there reaches 5100 and takes 5 and 6; row 7200 takes 7
    // and 8. The lookup neither fetches nor moves, so the record stays 7200.
    const Step steps[] = {
        {"to the last row fetched", [&] { cds.MoveBy(999); }, 1, 1000},
        {"one past it", [&] { cds.Next(); }, 2, 1001},
        {"back to the start", [&] { cds.First(); }, 2, 1},
        {"to record 3500", [&] { cds.SetRecNo(3500); }, 4, 3500},
        {"a jump that crosses two packets", [&] { cds.MoveBy(1600); }, 6, 5100},
        {"locate among the rows at hand", [&] { ASSERT_TRUE(cds.Locate("ID", Variant(12))); }, 6, 12},
        {"locate in a later packet", [&] { ASSERT_TRUE(cds.Locate("NAME", Variant(nameOf(7200)))); }, 8, 7200},
        {"lookup of a row at hand", [&] { EXPECT_EQ(cds.Lookup("ID", Variant(50), "AMOUNT").toDouble(), 50); }, 8,
         7200},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.move();
        EXPECT_EQ(server.PacketsSent, s.packets);
        EXPECT_EQ(cds.FetchedRecordCount(), s.packets * 1000);
        EXPECT_EQ(cds.RecNo(), s.recNo);
        EXPECT_EQ(cds.FieldByName("ID")->AsInteger(), s.recNo);
        EXPECT_FALSE(cds.Eof());
    }
    // 8000 of the 10000 rows have been sent, so the provider still holds its cursor.
    EXPECT_EQ(server.OpenCursors(), 1);
}

TEST_F(FetchTest, WhatNeedsEveryRowFetchesTheRest) {
    struct Case {
        const char* what;
        // The action runs first, then the packet and cursor checks common to the cases, and only
        // then the case's own check.
        std::function<void()> run;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Last", [&] { cds.Last(); },
         [&] {
             EXPECT_EQ(cds.FieldByName("ID")->AsInteger(), kRows);
             EXPECT_TRUE(cds.Eof());
         }},
        {"RecordCount", [&] { EXPECT_EQ(cds.RecordCount(), kRows); }, [&] { EXPECT_EQ(cds.RecNo(), 1); }},
        {"Locate of the last row", [&] { ASSERT_TRUE(cds.Locate("ID", Variant(kRows))); },
         [&] { EXPECT_EQ(cds.RecNo(), kRows); }},
        {"Locate that finds nothing", [&] { EXPECT_FALSE(cds.Locate("NAME", Variant(QStringLiteral("nadie")))); },
         [&] { EXPECT_EQ(cds.RecNo(), 1); }},
        {"a filter",
         [&] {
             // AMOUNT equals the ID, so rows 9991 to 10000 pass. FetchedRecordCount counts just
             // those ten, although the whole table was fetched to find them.
             cds.SetFilter("AMOUNT > 9990");
             cds.SetFiltered(true);
         },
         [&] {
             EXPECT_EQ(cds.FetchedRecordCount(), 10);
             EXPECT_EQ(cds.FieldByName("ID")->AsInteger(), 9991);
         }},
        {"a sort", [&] { cds.SetIndexFieldNames("NAME"); },
         [&] { EXPECT_EQ(cds.FieldByName("NAME")->AsString(), nameOf(1)); }},
        {"the whole data packet", [&] { EXPECT_EQ(DataPacketReader(cds.DataPacket()).RowCount(), kRows); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        c.run();
        // Ten packets less the one that open() left out of the count. Once the last is in, the
        // provider closes its cursor.
        EXPECT_EQ(server.PacketsSent, 9);
        EXPECT_TRUE(cds.ProviderEOF());
        EXPECT_EQ(server.OpenCursors(), 0);
        c.check();
        cds.Close();
        // The dataset is shared by the cases; a filter or sort left on would make the next one
        // fetch everything at opening.
        cds.SetFiltered(false);
        cds.SetIndexFieldNames("");
    }
}

TEST_F(FetchTest, PacketRecordsAndFetchOnDemand) {
    struct Case {
        int packetRecords;
        bool onDemand;
        int atOpen;     // rows after opening
        bool cursor;    // the provider keeps one
        int nextPacket; // rows GetNextPacket brings
    };
    // -1 brings the whole table at opening. A packet of exactly 10000 also ends it at once, so no
    // cursor is kept and the next packet is empty. With 3000, the rest waits on the provider
    // whether or not fetching on demand is on.
    const Case cases[] = {
        {-1, true, kRows, false, 0},    {0, true, 0, true, kRows}, // the fields only; the next packet is the rest
        {3000, true, 3000, true, 3000}, {kRows, true, kRows, false, 0}, {3000, false, 3000, true, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PacketRecords " << c.packetRecords << " FetchOnDemand " << c.onDemand);
        cds.PacketRecords = c.packetRecords;
        cds.FetchOnDemand = c.onDemand;
        open();
        EXPECT_EQ(cds.FieldCount(), 3);
        EXPECT_EQ(cds.FetchedRecordCount(), c.atOpen);
        EXPECT_EQ(cds.ProviderEOF(), !c.cursor);
        EXPECT_EQ(server.OpenCursors(), c.cursor ? 1 : 0);
        if (!c.onDemand) {
            // Nothing fetches by itself: the rows at hand are all there is until asked.
            cds.Last();
            EXPECT_EQ(cds.RecNo(), c.atOpen);
            cds.Next();
            EXPECT_TRUE(cds.Eof());
            EXPECT_EQ(cds.RecordCount(), c.atOpen);
            // Row 10000 exists on the provider but is not among the 3000 at hand, so the search
            // fails rather than fetching.
            EXPECT_FALSE(cds.Locate("ID", Variant(kRows)));
            EXPECT_EQ(server.PacketsSent, 0);
        }
        // An explicit request works even with FetchOnDemand off; it returns the number of rows
        // brought, 0 when there are none left.
        EXPECT_EQ(cds.GetNextPacket(), c.nextPacket);
        EXPECT_EQ(cds.FetchedRecordCount(), c.atOpen + c.nextPacket);
        if (!c.onDemand) {
            // The dataset stood at its end after row 3000. With rows 3001 to 6000 now behind it,
            // Next finds a row to move to.
            cds.Next();
            EXPECT_FALSE(cds.Eof()) << "the rows that came follow the last one";
        }
        cds.Close();
        EXPECT_EQ(server.OpenCursors(), 0);
    }
    cds.PacketRecords = 1000;
    cds.FetchOnDemand = true;
}

TEST_F(FetchTest, EditsAndApplyOnAPartlyFetchedDatasetSendExactlyTheChangedRows) {
    cds.Open();
    ASSERT_TRUE(cds.Locate("ID", Variant(5)));
    cds.Edit();
    cds.FieldByName("NAME")->SetAsString("cambiada");
    cds.Post();
    ASSERT_TRUE(cds.Locate("ID", Variant(20)));
    cds.Delete();
    ASSERT_TRUE(cds.Locate("ID", Variant(1500))); // a second packet comes while changes wait
    cds.Edit();
    cds.FieldByName("AMOUNT")->SetAsFloat(-1);
    cds.Post();
    // Appending does not fetch the remaining rows first: the checks below still find 2000 rows and
    // more to come.
    cds.Append();
    cds.FieldByName("ID")->SetAsInteger(kRows + 1);
    cds.FieldByName("NAME")->SetAsString("nueva");
    cds.Post();
    // The edits of rows 5 and 1500, the deletion of 20 and the new row 10001.
    EXPECT_EQ(cds.ChangeCount(), 4);
    EXPECT_EQ(cds.FetchedRecordCount(), 2000); // 2000 fetched, one deleted, one added
    EXPECT_FALSE(cds.ProviderEOF());

    // Read before the apply, which empties the change log.
    const DataPacketReader delta(cds.Delta());
    EXPECT_EQ(delta.RowCount(), 4);
    ASSERT_EQ(cds.ApplyUpdates(0), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);

    // The provider's table: those four changes and nothing else.
    std::map<int, std::pair<QString, double>> want;
    for (int i = 1; i <= kRows; ++i) want[i] = {nameOf(i), double(i)};
    want[5].first = "cambiada";
    want.erase(20);
    want[1500].second = -1;
    want[kRows + 1] = {"nueva", 0};
    std::map<int, std::pair<QString, double>> have;
    // The new row was posted without an AMOUNT; its null is read as 0 to match the expected entry.
    for (const auto& r : server.FindTable("PrvLog")->Rows)
        have[r[0].toInt()] = {VarToStr(r[1]), r[2].IsClear() ? 0 : r[2].toDouble()};
    EXPECT_EQ(have, want);

    // The cursor goes on after the apply: the rest of the rows follow.
    EXPECT_EQ(cds.RecordCount(), kRows); // 10000 fetched, one deleted, one added
    cds.Last();
    // Later packets go in behind the row added locally, so the last ID is 10000 and not 10001. The
    // count of 10000 also shows that the applied row is not fetched a second time.
    EXPECT_EQ(cds.FieldByName("ID")->AsInteger(), kRows);
}

TEST_F(FetchTest, ClosingRefreshingOrFreeingLetsTheCursorGo) {
    open();
    cds.Close();
    EXPECT_EQ(server.OpenCursors(), 0);

    open();
    // Needs packets 2 and 3, as open() already brought the first 1000 rows.
    cds.SetRecNo(2500);
    cds.Refresh();
    EXPECT_EQ(cds.FieldByName("ID")->AsInteger(), 2500) << "the current record stays after a refresh";
    EXPECT_EQ(server.OpenCursors(), 1);
    // Two packets to reach row 2500, then three more because the refresh starts over and fetches
    // until that row is back.
    EXPECT_EQ(server.PacketsSent, 2 + 3);

    {
        TClientDataSet other;
        other.SetRemoteServer(&connection);
        other.SetProviderName("PrvLog");
        other.PacketRecords = 10;
        other.Open(); // the provider's cursor is this one now
        EXPECT_EQ(server.OpenCursors(), 1);
    }
    // Opening the other dataset had already taken the place of the first one's cursor, so freeing
    // it leaves none at all.
    EXPECT_EQ(server.OpenCursors(), 0) << "a freed dataset closes its cursor";
}

TEST_F(FetchTest, AFetchOfACursorThatIsGoneRaisesAndKeepsTheRowsAtHand) {
    open();
    TClientDataSet other;
    other.SetRemoteServer(&connection);
    other.SetProviderName("PrvLog");
    other.PacketRecords = 10;
    other.Open(); // one cursor per provider: the first dataset's is gone
    try {
        cds.Last();
        // Reached only when Last does not throw; the fetch it needs is what must raise the error.
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message.contains("ya no está abierto")) << e.Message.toStdString();
    }
    // After the failure the dataset stops asking the provider. FetchFailed tells this apart from a
    // table that was read to its end.
    EXPECT_TRUE(cds.ProviderEOF());
    EXPECT_TRUE(cds.FetchFailed()) << "the rows at hand are not all";
    EXPECT_EQ(cds.FetchedRecordCount(), 1000);
    // The second Last no longer raises: it settles on row 1000, the last one at hand.
    cds.Last();
    EXPECT_EQ(cds.RecNo(), 1000);
    EXPECT_EQ(other.FetchedRecordCount(), 10);
    // The failed fetch must not disturb the cursor that belongs to the other dataset.
    EXPECT_EQ(other.GetNextPacket(), 10);
}

TEST_F(FetchTest, LinksHearOfRowsAddedAndOfEachRequest) {
    struct Link : TDataLink {
        std::vector<int> added;
        int changed = 0;
        void RecordsAdded(int count) override { added.push_back(count); }
        void DataSetChanged() override { ++changed; }
    } link;
    TDataSource src;
    src.SetDataSet(&cds);
    link.SetDataSource(&src);
    int requests = 0;
    // Set before opening, so the opening packet counts as the first request.
    cds.AfterGetRecords = [&](TObject*) { ++requests; };
    open();
    EXPECT_EQ(requests, 1);
    link.changed = 0;
    // Row 2001 lies in the third packet, so two are fetched. Each is announced by its own
    // RecordsAdded, and the requests rise from 1 to 3.
    cds.SetRecNo(2001);
    EXPECT_EQ(link.added, (std::vector<int>{1000, 1000}));
    EXPECT_EQ(requests, 3);
    cds.DisableControls();
    // Fetches 1000 rows that the link is not told of one packet at a time; it gets a
    // DataSetChanged on enabling instead.
    cds.GetNextPacket();
    cds.EnableControls();
    EXPECT_EQ(link.added.size(), 2u) << "nothing reaches the controls while they are disabled";
    EXPECT_GE(link.changed, 1) << "they hear of the whole when they come back";
    // The source is declared after the link and so is destroyed first; detaching here means no
    // link is on it by then.
    link.SetDataSource(nullptr);
}
