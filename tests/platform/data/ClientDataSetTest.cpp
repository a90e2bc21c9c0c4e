// TClientDataSet: change log and delta, apply through the local provider,
// reconcile errors, files, sorting, opening through a provider with parameters.
#include "DataTestUtil.h"
#include "platform/rtl/SysUtils.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::vector<TPacketField> PeopleFields() {
    TPacketField id;
    id.Name = "ID";
    id.DataType = ftInteger;
    id.Required = true;
    // These flags put ID in the where part of updates and mark it as the key, from which the
    // dataset derives its primary index.
    id.ProviderFlags = pfInUpdate | pfInWhere | pfInKey;
    TPacketField name;
    name.Name = "NAME";
    name.DataType = ftString;
    name.Size = 20;
    name.Required = true;
    // Extra attributes travel with the field in the packet; this one must come out as the
    // DisplayLabel of the client's field.
    name.Attributes.append(qMakePair(QStringLiteral("DisplayLabel"), QStringLiteral("Nombre")));
    TPacketField amount;
    amount.Name = "AMOUNT";
    amount.DataType = ftFloat;
    return {id, name, amount};
}

// A local provider "PrvPeople" with three rows and a dataset opened through it.
class ProviderTest : public ::testing::Test {
protected:
    // One test calls this again in a loop, so it has to bring back the starting state and not rely
    // on a new fixture.
    void SetUp() override {
        FormatSettings() = TFormatSettings();
        auto& t = server.AddTable("PrvPeople", PeopleFields(), {});
        t.Rows = {{Variant(1), Variant("Ana"), Variant(10.0)},
                  {Variant(2), Variant("Luis"), Variant(20.0)},
                  {Variant(3), Variant("Marta"), Variant(30.0)}};
        connection.SetServer(&server);
        // Closed, and the parameters cleared, for the repeated call: the dataset is then still
        // open and already has P_ID.
        cds.Close();
        cds.Params().Clear();
        cds.SetName("CdsPeople");
        cds.SetRemoteServer(&connection);
        cds.SetProviderName("PrvPeople");
        cds.SetCommandText("SELECT * FROM PEOPLE WHERE ID > :P_ID");
        // The parameter goes to the server on Open. 0 lies below every ID, and the table has no
        // row filter yet in any case.
        cds.Params().CreateParam(ftInteger, "P_ID", ptInput)->SetAsInteger(0);
        cds.Open();
    }
    std::vector<std::vector<Variant>>& rows() { return server.FindTable("PrvPeople")->Rows; }
    // Writes each row as key and name, for example "1:Ana", so that one comparison checks which
    // rows exist and in what order.
    QStringList serverNames() {
        QStringList l;
        for (const auto& r : rows()) l << r[0].toString() + ":" + VarToStr(r[1]);
        return l;
    }
    // Insert 4, modify the inserted row, modify 2, delete 3.
    void MixedChanges() {
        // Four steps that leave three logged changes, because the edit of the new row is folded
        // into its insert. The cursor ends on row 4, which follows the deleted row 3.
        cds.Append();
        cds.FieldByName("ID")->SetAsInteger(4);
        cds.FieldByName("NAME")->SetAsString("Eva");
        cds.Post();
        cds.Edit();
        cds.FieldByName("NAME")->SetAsString("Eva Mar");
        cds.Post();
        // An ASSERT in a helper leaves only the helper; the calling test goes on with the changes
        // made so far.
        ASSERT_TRUE(cds.Locate("ID", Variant(2)));
        cds.Edit();
        cds.FieldByName("AMOUNT")->SetAsFloat(25);
        cds.Post();
        ASSERT_TRUE(cds.Locate("ID", Variant(3)));
        cds.Delete();
    }

    // Declared first and so destroyed last, because the connection holds a pointer to it.
    TLocalAppServer server;
    TLocalConnection connection;
    TClientDataSet cds;
};

TEST_F(ProviderTest, OpenSendsCommandAndParamsAndTakesMetadata) {
    EXPECT_EQ(server.LastCommandText, "SELECT * FROM PEOPLE WHERE ID > :P_ID");
    ASSERT_NE(server.LastParams.FindParam("P_ID"), nullptr);
    EXPECT_EQ(server.LastParams.FindParam("P_ID")->AsInteger(), 0);
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.FieldByName("NAME")->DisplayLabel(), "Nombre");
    EXPECT_EQ(cds.FieldByName("NAME")->Size(), 20);
    EXPECT_TRUE(cds.FieldByName("ID")->Required());
    ASSERT_EQ(cds.IndexDefs().Count(), 1);
    // The server was given no index. This one comes from the key flag on ID.
    EXPECT_EQ(cds.IndexDefs()[0]->Fields, "ID");
    EXPECT_TRUE(cds.IndexDefs()[0]->Options & ixPrimary);
    EXPECT_TRUE(connection.Connected());
}

TEST_F(ProviderTest, ParamsComeBackAndFilterTheRows) {
    // The filter uses the parameter as the server received it: with P_ID at 1, rows 2 and 3 pass
    // and row 1 does not.
    server.FindTable("PrvPeople")->RowFilter = [](const std::vector<Variant>& row, const QString&, const TParams& p) {
        return row[0].toInt() > p.ParamByName("P_ID")->AsInteger();
    };
    // Adds an output parameter on the server side; the client did not declare it and must find it
    // in its own list after Open.
    server.OnGetRecords = [](const QString&, const QString&, TParams& p) {
        p.CreateParam(ftInteger, "P_TOTAL", ptOutput)->SetAsInteger(3);
    };
    // A new value takes effect only when the dataset is opened again, since the parameters are
    // sent at that moment.
    cds.Close();
    cds.Params().ParamByName("P_ID")->SetAsInteger(1);
    cds.Open();
    EXPECT_EQ(cds.RecordCount(), 2);
    ASSERT_NE(cds.Params().FindParam("P_TOTAL"), nullptr);
    EXPECT_EQ(cds.Params().ParamByName("P_TOTAL")->AsInteger(), 3);
    EXPECT_EQ(cds.Params().ParamByName("P_TOTAL")->ParamType, ptOutput);
    EXPECT_EQ(cds.Params().ParamByName("P_ID")->AsInteger(), 1);
    Variant names = server.AS_GetProviderNames();
    EXPECT_EQ(names[0].toString(), "PrvPeople");
}

TEST_F(ProviderTest, DeltaAfterMixedChanges) {
    MixedChanges();
    EXPECT_EQ(cds.ChangeCount(), 3);
    const DataPacketReader delta(cds.Delta());
    ASSERT_EQ(delta.Kind(), TPacketKind::Delta);
    ASSERT_EQ(delta.RowCount(), 3);
    // In order of first change: the insert carries the final values.
    EXPECT_EQ(delta.UpdateKind(0), ukInsert);
    EXPECT_EQ(delta.NewRow(0).Value(1).toString(), "Eva Mar");
    // AMOUNT was never assigned on the inserted row, so it travels as null and not as 0.
    EXPECT_TRUE(delta.NewRow(0).IsNull(2));
    EXPECT_EQ(delta.UpdateKind(1), ukModify);
    EXPECT_EQ(delta.OldRow(1).Value(0).toInt(), 2);
    // Only AMOUNT is marked as changed. For a column that is not, CurrentValue falls back on the
    // old row, which is why NAME still reads "Luis" below.
    EXPECT_FALSE(delta.Changed(1, 0));
    EXPECT_FALSE(delta.Changed(1, 1));
    EXPECT_TRUE(delta.Changed(1, 2));
    EXPECT_DOUBLE_EQ(delta.OldRow(1).Value(2).toDouble(), 20);
    EXPECT_DOUBLE_EQ(delta.NewRow(1).Value(2).toDouble(), 25);
    EXPECT_EQ(delta.CurrentValue(1, 1).toString(), "Luis");
    EXPECT_EQ(delta.UpdateKind(2), ukDelete);
    EXPECT_EQ(delta.OldRow(2).Value(1).toString(), "Marta");

    // The result is the number of errors. With none, the log is emptied and Delta becomes null.
    EXPECT_EQ(cds.ApplyUpdates(0), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(serverNames(), QStringList({"1:Ana", "2:Luis", "4:Eva Mar"}));
    EXPECT_DOUBLE_EQ(rows()[1][2].toDouble(), 25);
    EXPECT_TRUE(cds.Delta().IsNull());
}

TEST_F(ProviderTest, InsertThenDeleteLeavesNoChange) {
    cds.Append();
    cds.FieldByName("ID")->SetAsInteger(8);
    cds.FieldByName("NAME")->SetAsString("Temp");
    cds.Post();
    // The server never saw this row, so deleting it removes the insert from the log instead of
    // adding a delete.
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 0);
    // With the appended row gone, the cursor stands on the last remaining one, Marta.
    cds.Edit();
    cds.FieldByName("NAME")->SetAsString("X");
    cds.Post();
    cds.Delete();
    const DataPacketReader delta(cds.Delta());
    ASSERT_EQ(delta.RowCount(), 1);
    EXPECT_EQ(delta.UpdateKind(0), ukDelete);
    // A delete after a change carries the original row.
    EXPECT_EQ(delta.OldRow(0).Value(1).toString(), "Marta");
}

TEST_F(ProviderTest, ReconcileErrorWithMaxErrors) {
    struct {
        int maxErrors;
        QStringList serverAfter;
        int changesLeft;
    } cases[] = {
        // A unique-key violation on the insert: 0 keeps everything back.
        {0, {"1:Ana", "2:Luis", "3:Marta"}, 3},
        // -1 applies the rest and reports the failure.
        {-1, {"1:Ana", "2:Luis Mod"}, 1},
    };
    for (const auto& c : cases) {
        // Starts each case from three rows and an empty log; the first case leaves changes
        // pending.
        SetUp();
        cds.Append();
        cds.FieldByName("ID")->SetAsInteger(2); // duplicate key
        cds.FieldByName("NAME")->SetAsString("Dup");
        cds.Post();
        // Two rows now have ID 2. Locate finds the first, which is Luis, and not the duplicate
        // just added.
        ASSERT_TRUE(cds.Locate("ID", Variant(2)));
        cds.Edit();
        cds.FieldByName("NAME")->SetAsString("Luis Mod");
        cds.Post();
        ASSERT_TRUE(cds.Locate("ID", Variant(3)));
        cds.Delete();

        std::vector<QString> messages;
        std::vector<TUpdateKind> kinds;
        // raSkip leaves the failed change in the log, so the one change left after -1 is the
        // rejected insert.
        cds.OnReconcileError = [&](TCustomClientDataSet* d, EReconcileError& e, TUpdateKind kind,
                                   TReconcileAction& action) {
            EXPECT_EQ(d, &cds);
            messages.push_back(e.Message);
            kinds.push_back(kind);
            action = raSkip;
        };
        // With 0 the first error undoes the whole batch, and the three changes stay pending. With
        // -1 there is no limit: the edit and the delete go through.
        EXPECT_EQ(cds.ApplyUpdates(c.maxErrors), 1) << c.maxErrors;
        // Just the row that failed is reported, even when the others were held back with it.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(QString::fromUtf8("Violación de clave única"))) << messages[0].toStdString();
        EXPECT_EQ(kinds[0], ukInsert);
        EXPECT_EQ(serverNames(), c.serverAfter) << c.maxErrors;
        EXPECT_EQ(cds.ChangeCount(), c.changesLeft) << c.maxErrors;
    }
}

TEST_F(ProviderTest, ReconcileCancelRevertsAndRequiredColumnFails) {
    // Without this the client would refuse the Post itself, and the server's own check would not
    // be reached.
    cds.FieldByName("NAME")->SetRequired(false); // the server still requires it
    cds.Append();
    cds.FieldByName("ID")->SetAsInteger(5);
    cds.Post();
    cds.OnReconcileError = [](TCustomClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
        EXPECT_EQ(e.Message, QString::fromUtf8("El campo 'NAME' es obligatorio"));
        // raCancel drops the change from the log, so the inserted record disappears from the
        // dataset as well.
        action = raCancel;
    };
    EXPECT_EQ(cds.ApplyUpdates(-1), 1);
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_FALSE(cds.Locate("ID", Variant(5)));
}

TEST_F(ProviderTest, ApplyWithoutHandlerKeepsFailedRowsAndModifyOfVanishedRowFails) {
    cds.Edit();
    cds.FieldByName("NAME")->SetAsString("Ana 2");
    cds.Post();
    // The client still holds the row, so its update finds nothing to change on the server and
    // counts as an error.
    rows().erase(rows().begin()); // someone else deleted it
    EXPECT_EQ(cds.ApplyUpdates(-1), 1);
    // With no handler assigned, the failed change stays pending and the record keeps its modified
    // status.
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(cds.UpdateStatus(), usModified);
}

TEST_F(ProviderTest, CancelUpdatesAndRevertRecord) {
    MixedChanges();
    ASSERT_TRUE(cds.Locate("ID", Variant(2)));
    // Undoes the edit of the current record alone: AMOUNT returns from 25 to 20, and the insert
    // and the delete stay in the log.
    cds.RevertRecord();
    EXPECT_DOUBLE_EQ(cds.FieldByName("AMOUNT")->AsFloat(), 20);
    EXPECT_EQ(cds.ChangeCount(), 2);
    cds.CancelUpdates();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_TRUE(cds.Locate("ID", Variant(3)));
    EXPECT_FALSE(cds.Locate("ID", Variant(4)));
}

TEST_F(ProviderTest, LogChangesOffAndMergeChangeLog) {
    // While logging is off, an edit goes straight into the data and cannot be sent or undone
    // later.
    cds.SetLogChanges(false);
    cds.Edit();
    cds.FieldByName("NAME")->SetAsString("Sin log");
    cds.Post();
    EXPECT_EQ(cds.ChangeCount(), 0);
    cds.SetLogChanges(true);
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 1);
    // Accepts the pending delete as the new base state without sending it to the server; the row
    // stays gone on the client.
    cds.MergeChangeLog();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(cds.RecordCount(), 2);
}

TEST_F(ProviderTest, SaveAndLoadFileKeepPendingChanges) {
    QTemporaryDir dir;
    const QString file = dir.filePath("people.xml");
    MixedChanges();
    // The cursor is on the inserted row 4, so this edit is folded into the insert and the count
    // stays at three.
    cds.Edit();
    // Tabs, line breaks, a non-ASCII letter and markup characters are the ones an XML file can
    // lose or alter if they are not escaped.
    cds.FieldByName("NAME")->SetAsString(QString::fromUtf8("Tab\tcr\r\nñ <&>"));
    cds.Post();
    const QString edited = cds.FieldByName("NAME")->AsString();
    cds.SaveToFile(file);

    TClientDataSet copy;
    copy.LoadFromFile(file);
    EXPECT_EQ(copy.RecordCount(), 3);
    EXPECT_EQ(copy.ChangeCount(), 3);
    EXPECT_EQ(copy.FieldByName("NAME")->Size(), 20);
    EXPECT_EQ(copy.FieldByName("NAME")->DisplayLabel(), "Nombre");
    ASSERT_TRUE(copy.Locate("ID", Variant(4)));
    EXPECT_EQ(copy.FieldByName("NAME")->AsString(), edited);
    EXPECT_EQ(copy.UpdateStatus(), usInserted);
    ASSERT_TRUE(copy.Locate("ID", Variant(2)));
    // The value before the edit is saved too; without it the loaded copy could not build the same
    // delta.
    EXPECT_EQ(copy.FieldByName("AMOUNT")->OldValue().toDouble(), 20);
    // The loaded log applies like the original.
    copy.SetProvider(&server);
    copy.SetProviderName("PrvPeople");
    EXPECT_EQ(copy.ApplyUpdates(0), 0);
    EXPECT_EQ(serverNames(), QStringList({"1:Ana", "2:Luis", "4:" + edited}));

    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<ClientDataSet version=\"1\"><Fields><Field name=\"A\" type=\"ftNope\"/></Fields></ClientDataSet>");
    bad.close();
    // Unreadable content and a missing file raise different exceptions, so a caller can tell them
    // apart.
    EXPECT_THROW(copy.LoadFromFile(bad.fileName()), EDatabaseError);
    EXPECT_THROW(copy.LoadFromFile(dir.filePath("missing.xml")), EInOutError);
}

TEST_F(ProviderTest, IndexFieldNamesSortsAndKeepsCurrentRecord) {
    cds.Append();
    cds.FieldByName("ID")->SetAsInteger(0);
    cds.FieldByName("NAME")->SetAsString("Zoe");
    cds.FieldByName("AMOUNT")->SetAsFloat(5);
    cds.Post();
    // Sorting moves the rows but not the choice of record: Zoe stays current and is now the fourth
    // of four.
    cds.SetIndexFieldNames("NAME");
    EXPECT_EQ(cds.FieldByName("NAME")->AsString(), "Zoe");
    EXPECT_EQ(cds.RecNo(), 4);
    QStringList order;
    for (cds.First(); !cds.Eof(); cds.Next()) order << cds.FieldByName("NAME")->AsString();
    EXPECT_EQ(order, QStringList({"Ana", "Luis", "Marta", "Zoe"}));
    cds.SetIndexFieldNames("AMOUNT");
    // ValueAt takes the row and the field index, so this is NAME in the first row. Zoe comes first
    // because her amount of 5 is the lowest.
    EXPECT_EQ(cds.ValueAt(0, 1).toString(), "Zoe");
    // An unknown field is refused before anything changes, so the previous order remains in force.
    EXPECT_THROW(cds.SetIndexFieldNames("NOPE"), EDatabaseError);
    EXPECT_EQ(cds.IndexFieldNames(), "AMOUNT");
}

TEST_F(ProviderTest, DataPropertyRoundTripAndNoProvider) {
    const Variant data = cds.Data();
    TClientDataSet other;
    // The packet carries the field definitions as well as the rows, so a dataset without fields or
    // provider can open from it.
    other.SetData(data);
    EXPECT_EQ(other.RecordCount(), 3);
    EXPECT_EQ(other.FieldByName("NAME")->AsString(), "Ana");
    EXPECT_THROW(other.SetData(Variant::FromBytes("garbage")), EDatabaseError);
    EXPECT_TRUE(other.Active()); // a bad packet leaves the open dataset alone

    TClientDataSet none;
    none.SetName("CdsNada");
    try {
        none.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        // The message starts with the dataset's name, which tells a user with many datasets which
        // one lacks its provider.
        EXPECT_EQ(e.Message, "CdsNada: Falta el proveedor de datos o el paquete de datos");
    }
}

TEST_F(ProviderTest, SubclassHooksRunAroundPostAndDelete) {
    // What a dataset that applies at once does on top of the client dataset.
    struct AutoApply : TClientDataSet {
        std::vector<QString> calls;
        void Post() override {
            // The base method runs first because it puts the change in the log, which ApplyUpdates
            // then sends.
            TClientDataSet::Post();
            calls.push_back("post");
            if (ChangeCount() > 0) ApplyUpdates(-1);
        }
        // Delete reaches this hook, so the subclass can act once the row is gone without replacing
        // Delete itself.
        void InternalDelete() override {
            TClientDataSet::InternalDelete();
            calls.push_back("delete");
            if (ChangeCount() > 0) ApplyUpdates(-1);
        }
        void SetCommandText(const QString& t) override {
            TClientDataSet::SetCommandText(t);
            calls.push_back("command");
        }
    } ds;
    ds.SetProvider(&server);
    ds.SetProviderName("PrvPeople");
    ds.SetCommandText("SELECT 1");
    ds.Open();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("Ana Auto");
    ds.Post();
    ASSERT_TRUE(ds.Locate("ID", Variant(3)));
    ds.Delete();
    // Each change was sent as soon as it was made, so nothing is left to apply here.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(serverNames(), QStringList({"1:Ana Auto", "2:Luis"}));
    // One entry for each action shows that applying inside a hook does not call Post or
    // InternalDelete again.
    EXPECT_EQ(ds.calls, std::vector<QString>({"command", "post", "delete"}));
}

} // namespace
