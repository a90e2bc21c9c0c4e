// The data grid over a dataset that fetches its rows in packets: the model grows
// by inserted rows (never a reset) while packets arrive, whoever asks for them,
// and the current cell, the selection and the scroll position stay.
#include "UiTestEnv.h"

#include "platform/data/ClientDataSet.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Enough packets that the model tester, which asks for one on every signal it
// sees, leaves some for each step.
constexpr int kRows = 50000;

class GridPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TPacketField id;
        id.Name = "ID";
        id.DataType = ftInteger;
        id.ProviderFlags = pfInUpdate | pfInWhere | pfInKey;
        TPacketField name;
        name.Name = "NOM";
        name.DataType = ftString;
        name.Size = 20;
        auto& t = server.AddTable("PrvLog", {id, name}, {});
        for (int i = 1; i <= kRows; ++i) t.Rows.push_back({Variant(i), Variant(QStringLiteral("fila %1").arg(i))});
        connection.SetServer(&server);
        ds.SetRemoteServer(&connection);
        ds.SetProviderName("PrvLog");
        ds.PacketRecords = 1000;
        ds.Open();
        src.SetDataSet(&ds);
        form.SetBounds(0, 0, 400, 300);
        grid.SetParent(&form);
        grid.SetAlign(alClient);
        grid.SetDataSource(&src);
        form.Show();
        QApplication::processEvents();
    }
    void TearDown() override { grid.SetParent(nullptr); }

    TLocalAppServer server;
    TLocalConnection connection;
    TClientDataSet ds;
    TDataSource src;
    TForm form;
    TDBGrid grid;
};

} // namespace

TEST_F(GridPacketsTest, PacketsComeInAsInsertedRowsAndTheCellAndScrollStay) {
    TDBGridModel* m = grid.Model();
    QTableView* v = grid.View();
    int resets = 0;
    std::vector<std::pair<int, int>> inserted;
    QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Connected for this test only: the grid resets its model again when it goes.
    QObject::connect(m, &QAbstractItemModel::modelReset, &tester, [&] { ++resets; });
    QObject::connect(m, &QAbstractItemModel::rowsInserted, &tester, [&](const QModelIndex&, int first, int last) {
        inserted.push_back({first, last});
    });

    v->setCurrentIndex(m->index(10, 1));
    v->selectionModel()->select(m->index(10, 1), QItemSelectionModel::ClearAndSelect);
    v->verticalScrollBar()->setValue(4);
    QApplication::processEvents();
    ASSERT_EQ(ds.RecNo(), 11);
    const int scroll = v->verticalScrollBar()->value();

    struct Step {
        const char* what;
        std::function<void()> run;
        // What stays: the current cell and selection, and the scroll position; when
        // the dataset moved, the grid shows its current record instead.
        enum { Everything, TheCell, NotTheCell } stays;
    };
    const Step steps[] = {
        {"the dataset fetches the next packet", [&] { ds.GetNextPacket(); }, Step::Everything},
        {"a packet comes while the controls are off",
         [&] {
             ds.DisableControls();
             ds.GetNextPacket();
             ds.EnableControls();
         },
         Step::Everything},
        {"the view is scrolled to its end",
         [&] {
             QApplication::processEvents(); // the scroll bar knows the new rows
             v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
         },
         Step::TheCell},
        {"the cursor moves past the last row fetched",
         [&] {
             QApplication::processEvents();
             ds.SetRecNo(ds.FetchedRecordCount() + 500);
         },
         Step::NotTheCell},
        {"Last fetches the rest", [&] { ds.Last(); }, Step::NotTheCell},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int before = m->rowCount();
        const std::size_t seen = inserted.size();
        s.run();
        QApplication::processEvents();
        EXPECT_EQ(resets, 0);
        EXPECT_GT(m->rowCount(), before);
        EXPECT_EQ(m->rowCount(), ds.FetchedRecordCount());
        // Row-precise: one contiguous run of rows after the old last one.
        ASSERT_GT(inserted.size(), seen);
        int next = before;
        for (std::size_t i = seen; i < inserted.size(); ++i) {
            EXPECT_EQ(inserted[i].first, next);
            next = inserted[i].second + 1;
        }
        EXPECT_EQ(next, m->rowCount());
        EXPECT_EQ(m->data(m->index(next - 1, 1), Qt::DisplayRole).toString(), QStringLiteral("fila %1").arg(next));
        if (s.stays != Step::NotTheCell) {
            EXPECT_EQ(v->currentIndex(), m->index(10, 1));
            EXPECT_TRUE(v->selectionModel()->isSelected(m->index(10, 1)));
            EXPECT_EQ(ds.RecNo(), 11);
            if (s.stays == Step::Everything) {
                EXPECT_EQ(v->verticalScrollBar()->value(), scroll);
            }
        } else {
            // The grid follows the dataset's current record, wherever it went, and shows it.
            EXPECT_EQ(v->currentIndex().row(), ds.RecNo() - 1);
            EXPECT_TRUE(v->viewport()->rect().intersects(v->visualRect(v->currentIndex())));
        }
    }
    EXPECT_EQ(m->rowCount(), kRows);
    EXPECT_TRUE(ds.ProviderEOF());
    EXPECT_FALSE(m->canFetchMore(QModelIndex()));
}

TEST_F(GridPacketsTest, NothingIsFetchedWhileARecordIsBeingEdited) {
    TDBGridModel* m = grid.Model();
    const int rows = m->rowCount();
    ds.Edit();
    EXPECT_FALSE(m->canFetchMore(QModelIndex()));
    m->fetchMore(QModelIndex());
    EXPECT_EQ(ds.FetchedRecordCount(), rows);
    ds.Cancel();
    EXPECT_TRUE(m->canFetchMore(QModelIndex()));
}
