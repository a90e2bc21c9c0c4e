// Data sources and links: what a control hears from its dataset.
#include "DataTestUtil.h"
#include "platform/data/DataSource.h"

#include <gtest/gtest.h>

namespace {

// A link that writes down every notification.
class RecordingLink : public TDataLink {
public:
    // Entries stand in the order they arrive. SetUp empties the list once the link is attached, so
    // a test sees only what its own steps caused.
    std::vector<QString> log;

protected:
    void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
    void DataSetChanged() override { log.push_back("changed"); }
    void DataSetScrolled(int distance) override { log.push_back(QString("scrolled %1").arg(distance)); }
    void RecordChanged(TField* field) override {
        // A notification about the whole record carries a null field and is logged as "record
        // nil"; a change of one field logs that field's name.
        log.push_back("record " + (field ? field->FieldName() : QString("nil")));
    }
    void EditingChanged() override { log.push_back(Editing() ? "editing" : "not editing"); }
    void LayoutChanged() override { log.push_back("layout"); }
    void UpdateData() override { log.push_back("update"); }
};

class DataSourceTest : public ::testing::Test {
protected:
    // Also called by hand from the table test. Assigning ds then frees the previous dataset while
    // src still refers to it, which works because a source drops a dataset that is freed.
    void SetUp() override {
        ds = MakePeople({{1, "Ana", 1}, {2, "Luis", 2}, {3, "Marta", 3}});
        src.SetDataSet(ds.get());
        link.SetDataSource(&src);
        // Attaching to a dataset that is already open notifies the link too, and that must not
        // count in the tests.
        link.log.clear();
    }
    // Members are destroyed in reverse order: the link goes first, then the source, and the
    // dataset last.
    std::unique_ptr<TClientDataSet> ds;
    TDataSource src;
    RecordingLink link;
};

TEST_F(DataSourceTest, NotificationsOfEditing) {
    // Each expected list is the whole log in order, so an extra notification fails the case just
    // as a missing one does.
    struct {
        const char* name;
        std::function<void(TDataSet&)> op;
        std::vector<QString> expected;
    } cases[] = {
        {"edit", [](TDataSet& d) { d.Edit(); }, {"editing", "record nil"}},
        {"field change",
         [](TDataSet& d) {
             d.Edit();
             d.FieldByName("NAME")->SetAsString("X");
         },
         {"editing", "record nil", "record NAME"}},
        {"post",
         [](TDataSet& d) {
             d.Edit();
             d.FieldByName("NAME")->SetAsString("X");
             // "update" comes before "not editing": controls get to write their pending values
             // while the record can still be changed.
             d.Post();
         },
         {"editing", "record nil", "record NAME", "update", "not editing", "changed"}},
        {"scroll", [](TDataSet& d) { d.Next(); }, {"scrolled 1"}},
        {"first",
         [](TDataSet& d) {
             // Last and First each report "changed" rather than a scroll distance, unlike Next,
             // which reports "scrolled 1".
             d.Last();
             d.First();
         },
         {"changed", "changed"}},
        {"insert", [](TDataSet& d) { d.Insert(); }, {"editing", "changed"}},
        {"close", [](TDataSet& d) { d.Close(); }, {"inactive"}},
        {"visible", [](TDataSet& d) { d.FieldByName("ID")->SetVisible(false); }, {"layout"}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh dataset on its first row, since the one before may have left it
        // closed, in edit state or with a hidden field.
        SetUp();
        c.op(*ds);
        EXPECT_EQ(link.log, c.expected) << c.name;
        if (!(link.log == c.expected))
            for (const auto& s : link.log) ADD_FAILURE() << c.name << ": " << s.toStdString();
    }
}

TEST_F(DataSourceTest, OnDataChangeGivesFieldOnlyForFieldChanges) {
    std::vector<TField*> fields;
    src.OnDataChange = [&](TObject* sender, TField* field) {
        EXPECT_EQ(sender, &src);
        fields.push_back(field);
    };
    int stateChanges = 0;
    src.OnStateChange = [&](TObject*) { ++stateChanges; };
    // Next and Edit concern the whole record and pass a null field; only the assignment to AMOUNT
    // passes a field. That makes three calls.
    ds->Next();
    ds->Edit();
    ds->FieldByName("AMOUNT")->SetAsFloat(9);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], nullptr);
    EXPECT_EQ(fields[1], nullptr);
    EXPECT_EQ(fields[2], ds->FieldByName("AMOUNT"));
    // Only Edit changes the state, from browse to edit. Moving and setting a field leave it alone.
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(src.State(), dsEdit);
}

TEST_F(DataSourceTest, AutoEditThroughLink) {
    EXPECT_TRUE(src.AutoEdit());
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds->State(), dsEdit);
    // Back to browse, so that the next check can tell a refused Edit from a dataset that was still
    // editing.
    ds->Cancel();
    src.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds->State(), dsBrowse);
    // AutoEdit is on again, so the refusal below can come only from the link being read-only.
    src.SetAutoEdit(true);
    link.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSourceTest, DisableControlsSuppressesUntilOneChange) {
    ds->DisableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    // Without the disabling, each row would log its edit, field change, post and scroll.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        ds->FieldByName("AMOUNT")->SetAsFloat(0);
        ds->Post();
    }
    EXPECT_TRUE(link.log.empty());
    // Disabling nests: this is the second level, so the first EnableControls leaves one in force
    // and only the next brings notifications back, as a single "changed" for the whole loop.
    ds->DisableControls();
    ds->EnableControls();
    EXPECT_TRUE(link.log.empty()); // still disabled once
    ds->EnableControls();
    EXPECT_EQ(link.log, std::vector<QString>({"changed"}));
}

TEST_F(DataSourceTest, FieldDataLinkFollowsItsField) {
    TFieldDataLink fl;
    std::vector<QString> log;
    fl.OnDataChange = [&](TObject*) { log.push_back("data " + (fl.Field() ? fl.Field()->AsString() : QString("-"))); };
    fl.OnUpdateData = [&](TObject*) {
        log.push_back("update");
        // Stands in for a control that writes its text into the field when asked to.
        fl.Field()->SetAsString("Desde control");
    };
    // The name is given while there is no dataset to look it up in; the field is found once the
    // source is set.
    fl.SetFieldName("NAME");
    fl.SetDataSource(&src);
    ASSERT_EQ(fl.Field(), ds->FieldByName("NAME"));
    EXPECT_TRUE(fl.CanModify());
    log.clear();
    ds->Next();
    ds->Edit();
    ds->FieldByName("AMOUNT")->SetAsFloat(5); // another field: no data change
    // One entry for Next and one for Edit, both reading the name of row 2.
    EXPECT_EQ(log, std::vector<QString>({"data Luis", "data Luis"}));
    log.clear();
    // Marks the control as holding an unsaved value. The dataset is still editing from above, so
    // Post asks for that value through OnUpdateData and then clears the mark.
    fl.Modified();
    ds->Post(); // the control writes its value first
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Desde control");
    EXPECT_EQ(log.front(), "update");
    EXPECT_FALSE(fl.IsModified());
    ds->FieldByName("NAME")->SetReadOnly(true);
    EXPECT_FALSE(fl.CanModify());
    // Taking the dataset away must also drop the field pointer, or the link would keep one into a
    // dataset it no longer follows.
    src.SetDataSet(nullptr);
    EXPECT_EQ(fl.Field(), nullptr);
    EXPECT_FALSE(fl.Active());
}

TEST_F(DataSourceTest, FreedDataSetDetachesSource) {
    // The dataset is freed while src still points at it; the source must end up empty and
    // inactive, and the link with it.
    ds.reset();
    EXPECT_EQ(src.DataSet(), nullptr);
    EXPECT_EQ(src.State(), dsInactive);
    EXPECT_FALSE(link.Active());
}

} // namespace
