// Data-aware grid and controls over an in-memory client dataset.
#include "UiTestEnv.h"

#include "platform/data/ClientDataSet.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the data-aware controls against a small in-memory dataset, in both directions: moves and
// edits in the dataset must show in the controls, and edits in the controls must reach the fields
// through the data source. makeLog builds that dataset: the field definitions must be in place
// before CreateDataSet, then come rows numbered from 1 with the texts "fila 1", "fila 2" and so
// on, and "N" in the last field. It merges the change log, so the rows count as original data, and
// returns with the cursor on the first one. The grid tests share a fixture, while the other
// controls are connected inside each test.
std::unique_ptr<TClientDataSet> makeLog(int rows) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("ID"), ftInteger, 0, true);
    ds->FieldDefs().Add(QStringLiteral("NOM"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("IND_REIN"), ftString, 1);
    ds->CreateDataSet();
    for (int i = 1; i <= rows; ++i)
        ds->AppendRecord({Variant(i), Variant(QStringLiteral("fila %1").arg(i)), Variant(QStringLiteral("N"))});
    ds->MergeChangeLog();
    ds->First();
    return ds;
}

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ds = makeLog(5);
        src.SetDataSet(ds.get());
        grid.SetDataSource(&src);
        grid.SetBounds(0, 0, 300, 200);
    }
    // The order of these members matters: they are destroyed from last to first, so the grid goes
    // before its source, and the source before the dataset.
    std::unique_ptr<TClientDataSet> ds;
    TDataSource src;
    TDBGrid grid;
};

TEST_F(GridFixture, ModelStaysConsistentThroughEditInsertDeleteAndReopen) {
    // Qt's tester listens to the model's signals for the whole test and aborts when rows change
    // without the proper notice, so each dataset call below is also checked for that.
    QAbstractItemModelTester tester(grid.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TDBGridModel* m = grid.Model();
    ASSERT_EQ(m->rowCount(), 5);
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("NOM"));
    EXPECT_EQ(m->data(m->index(3, 1), Qt::DisplayRole).toString(), QStringLiteral("fila 4"));

    // Record numbers start at 1 and model rows at 0, so record 2 is row 1.
    ds->SetRecNo(2);
    ds->Edit();
    ds->FieldByName("NOM")->SetAsString(QStringLiteral("cambiada"));
    // The row shows the text being edited before it is posted.
    EXPECT_EQ(m->data(m->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("cambiada"));
    ds->Post();
    EXPECT_EQ(m->data(m->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("cambiada"));

    ds->SetRecNo(3);
    // Inserting at record 3 opens a pending row at index 2 and pushes the old record down to row
    // 3. RecordOfRow counts from 0, so that row still maps to record 2, the one with ID 3.
    ds->Insert();
    EXPECT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->CurrentRow(), 2);
    EXPECT_EQ(m->RecordOfRow(3), 2);
    // ID is defined as required, so it needs a value before Post.
    ds->FieldByName("ID")->SetAsInteger(99);
    ds->FieldByName("NOM")->SetAsString(QStringLiteral("nueva"));
    EXPECT_EQ(m->data(m->index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("nueva"));
    ds->Post();
    // The pending row was already counted, so posting it adds none.
    EXPECT_EQ(m->rowCount(), 6);

    ds->Append();
    EXPECT_EQ(m->rowCount(), 7);
    EXPECT_EQ(m->CurrentRow(), 6);
    // Cancel takes the appended row away again, back from 7 to 6.
    ds->Cancel();
    EXPECT_EQ(m->rowCount(), 6);

    ds->First();
    ds->Delete();
    EXPECT_EQ(m->rowCount(), 5);
    // With record 1 gone, the record edited at the start moves up to row 0.
    EXPECT_EQ(m->data(m->index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("cambiada"));

    ds->Close();
    EXPECT_EQ(m->rowCount(), 0);
    // The field definitions survive Close, so the dataset can be created again, and the grid
    // follows it without being reconnected.
    ds->CreateDataSet();
    ds->AppendRecord({Variant(1), Variant(QStringLiteral("otra")), Variant(QStringLiteral("S"))});
    ds->AppendRecord({Variant(2), Variant(QStringLiteral("más")), Variant(QStringLiteral("N"))});
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->data(m->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("más"));
}

TEST_F(GridFixture, EditingACellWritesTheFieldThroughTheDataSource) {
    TDBGridModel* m = grid.Model();
    ds->SetRecNo(1);
    ASSERT_TRUE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->setData(m->index(0, 1), QStringLiteral("escrita"), Qt::EditRole));
    // Writing the cell puts the dataset in edit mode and changes the field but posts nothing, so
    // Cancel can still undo it.
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("NOM")->AsString(), QStringLiteral("escrita"));
    ds->Cancel();
    // Without AutoEdit the source may not start an edit by itself, so setData is refused and the
    // dataset stays in browse mode.
    src.SetAutoEdit(false);
    EXPECT_FALSE(m->setData(m->index(0, 1), QStringLiteral("no"), Qt::EditRole));
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(GridFixture, DrawHookPaintsTheRowColourItChooses) {
    grid.SetDefaultRowHeight(20);
    // Colours go by record number, so row 0 is record 1, odd, and red. The current record
    // overrides that with green. The brush has to be set before DefaultDrawColumnCell, which
    // paints the cell with it.
    grid.OnDrawColumnCell = [this](TObject*, const QRect& r, int dataCol, TColumn* column, TGridDrawState state) {
        grid.Canvas().Brush.Color = grid.PaintingRecNo() % 2 ? RGB(200, 0, 0) : RGB(0, 0, 200);
        if (grid.PaintingCurrentRow()) grid.Canvas().Brush.Color = RGB(0, 200, 0);
        grid.DefaultDrawColumnCell(r, dataCol, column, state);
    };
    ds->SetRecNo(3);
    TForm form;
    form.SetBounds(0, 0, 320, 220);
    grid.SetParent(&form);
    grid.SetAlign(alClient);
    form.Show();
    QApplication::processEvents();
    QTableView* v = grid.View();
    QImage img = v->viewport()->grab().toImage();
    // Samples the last column near its right edge, where the single letter "N" leaves only
    // background, so the pixel is the brush colour and not text.
    auto colorAtRow = [&](int row) {
        QRect r = v->visualRect(grid.Model()->index(row, 2));
        return QColor(img.pixel(r.right() - 2, r.center().y()));
    };
    EXPECT_EQ(colorAtRow(0), QColor(200, 0, 0));
    EXPECT_EQ(colorAtRow(1), QColor(0, 0, 200));
    EXPECT_EQ(colorAtRow(2), QColor(0, 200, 0));
    EXPECT_EQ(colorAtRow(3), QColor(0, 0, 200));
    // The form ends with this test but the grid belongs to the fixture, so it is detached before
    // its parent goes away.
    grid.SetParent(nullptr);
}

TEST_F(GridFixture, MovingTheCurrentCellScrollsTheDataset) {
    TForm form;
    grid.SetParent(&form);
    form.Show();
    // Selecting row 3 in the view moves the dataset to record 4. The check after First covers the
    // opposite way.
    grid.View()->setCurrentIndex(grid.Model()->index(3, 0));
    EXPECT_EQ(ds->RecNo(), 4);
    ds->First();
    EXPECT_EQ(grid.View()->currentIndex().row(), 0);
    grid.SetParent(nullptr);
}

TEST_F(GridFixture, KeysTypedInTheCellEditorPassThroughTheGridHandler) {
    TForm form;
    grid.SetParent(&form);
    grid.SetAlign(alClient);
    grid.OnKeyPress = [](TObject*, QChar& k) {
        if (k >= QLatin1Char('a') && k <= QLatin1Char('z')) k = k.toUpper();
    };
    form.Show();
    QApplication::processEvents();
    QTableView* v = grid.View();
    v->setFocus();
    v->setCurrentIndex(grid.Model()->index(0, 1));
    v->edit(v->currentIndex());
    // The editor is created by the view, so it is found through the focus it takes when editing
    // starts. The cast gives null if something else has the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("abc1"));
    EXPECT_EQ(editor->text(), QStringLiteral("ABC1"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's standard delegates commit on Return through a queued call, so events must run before
    // the field is read.
    QApplication::processEvents();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("NOM")->AsString(), QStringLiteral("ABC1"));
    ds->Cancel();
    grid.SetParent(nullptr);
}

TEST(DBControls, CheckBoxAndRadioGroupStoreTheirValues) {
    auto ds = makeLog(2);
    TDataSource src;
    src.SetDataSet(ds.get());
    TDBCheckBox chk;
    chk.SetValueChecked(QStringLiteral("S"));
    chk.SetValueUnchecked(QStringLiteral("N"));
    chk.SetDataSource(&src);
    chk.SetDataField(QStringLiteral("IND_REIN"));
    // makeLog fills the field with "N", the unchecked value, so the box starts empty.
    EXPECT_FALSE(chk.Checked());
    chk.Box()->click();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("IND_REIN")->AsString(), QStringLiteral("S"));
    ds->Post();

    TDBRadioGroup rg;
    rg.Items().Assign(QStringList{"Adicionó", "Modificó", "Temporal"});
    // Values pair with Items by position, so "N" in the field selects index 2, shown as
    // "Temporal".
    rg.Values().Assign(QStringList{"A", "M", "N"});
    rg.SetDataSource(&src);
    rg.SetDataField(QStringLiteral("IND_REIN"));
    EXPECT_EQ(rg.ItemIndex(), -1); // "S" is none of the values
    ds->Next();
    EXPECT_EQ(rg.ItemIndex(), 2);
    src.SetAutoEdit(false);
    chk.Box()->click(); // cannot edit: the box shows the field again
    EXPECT_FALSE(chk.Checked());
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST(DBControls, EditWritesOnUpdateAndEscapeRestores) {
    auto ds = makeLog(2);
    TDataSource src;
    src.SetDataSet(ds.get());
    TDBEdit edt;
    edt.SetDataSource(&src);
    edt.SetDataField(QStringLiteral("NOM"));
    EXPECT_EQ(edt.Text(), QStringLiteral("fila 1"));
    edt.LineEdit()->setFocus();
    edt.LineEdit()->selectAll();
    // Everything is selected, so the insert replaces the old text, and that change alone puts the
    // dataset in edit mode.
    edt.LineEdit()->insert(QStringLiteral("nuevo"));
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Post(); // the post collects the control's text
    EXPECT_EQ(ds->FieldByName("NOM")->AsString(), QStringLiteral("nuevo"));
    ds->Next();
    EXPECT_EQ(edt.Text(), QStringLiteral("fila 2"));
}

TEST(DBControls, NavigatorButtonsFollowTheDatasetAndAskBeforeDeleting) {
    auto ds = makeLog(3);
    TDataSource src;
    src.SetDataSet(ds.get());
    TDBNavigator nav;
    nav.SetDataSource(&src);
    // On the first record there is nothing before it, so First is off while Next is on. Post is
    // off because nothing is being edited.
    EXPECT_FALSE(nav.Buttons(nbFirst)->Enabled());
    EXPECT_TRUE(nav.Buttons(nbNext)->Enabled());
    EXPECT_FALSE(nav.Buttons(nbPost)->Enabled());
    std::vector<TNavigateBtn> before;
    nav.BeforeAction = [&](TObject*, TNavigateBtn b) { before.push_back(b); };
    nav.BtnClick(nbLast);
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_TRUE(nav.Buttons(nbFirst)->Enabled());
    EXPECT_FALSE(nav.Buttons(nbLast)->Enabled());
    nav.BtnClick(nbEdit);
    EXPECT_TRUE(nav.Buttons(nbPost)->Enabled());
    nav.BtnClick(nbCancel);
    // Supplies the answer to the confirmation question, so it must exist, with its answer queued,
    // before the delete button is clicked.
    TScriptedInteraction script;
    script.Answers.push_back(mrCancel);
    nav.BtnClick(nbDelete);
    // The answer was mrCancel, so the record stays.
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(script.Last().Icon, mtConfirmation);
    // With confirmation off, the next click deletes at once and no second answer is needed.
    nav.SetConfirmDelete(false);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(ds->RecordCount(), 2);
    // Last, edit, cancel and two deletes make five: BeforeAction also fires for the delete that
    // was then refused.
    EXPECT_EQ(before.size(), 5u);
}

} // namespace
