// The report cursor over a dataset: a pass reads every record with controls
// disabled and leaves the dataset where it was; values, texts and blobs.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/report/DataSetCursor.h"
#include "platform/report/ReportDefinition.h"
#include "platform/report/ReportLayout.h"
#include "platform/rtl/SysUtils.h"
#include "tests/platform/report/ReportTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Runs a TDataSetCursor over an in-memory dataset of five records and checks what the dataset
// looks like during and after a pass. First starts a pass and switches the controls off, Next
// moves on, and reaching the end, Restore, a change of dataset or destruction puts the record,
// state and controls back. The dataset starts on record 3 and a data source counts its change
// notices, so a wrong position or a noisy pass shows up. The last test drives the same cursor
// through the report layout.
class DataSetCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These settings are global and decide the display texts expected below, such as
        // "2.001,00".
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        FormatSettings().ThousandSeparator = QLatin1Char('.');
        ds.FieldDefs().Add(QStringLiteral("CODIGO"), ftInteger);
        ds.FieldDefs().Add(QStringLiteral("NOMBRE"), ftString, 20);
        ds.FieldDefs().Add(QStringLiteral("VALOR"), ftFloat);
        ds.FieldDefs().Add(QStringLiteral("FOTO"), ftBlob);
        ds.FieldDefs().Add(QStringLiteral("NOTA"), ftMemo);
        // The field definitions have to be complete by now, since the fields looked up afterwards
        // are made from them.
        ds.CreateDataSet();
        ds.FieldByName(QStringLiteral("VALOR"))->SetDisplayFormat(QStringLiteral("#,##0.00"));
        // Record i holds VALOR i * 1000.5 and a FOTO of i bytes, each with the value i, so record
        // 2 has 2001 and two bytes of 2.
        for (int i = 1; i <= 5; ++i)
            ds.AppendRecord({Variant(i), Variant(QStringLiteral("Nombre%1").arg(i)), Variant(i * 1000.5),
                             Variant::FromBytes(QByteArray(i, char(i))), Variant(QStringLiteral("nota %1").arg(i))});
        source.SetDataSet(&ds);
        source.OnDataChange = [this](TObject*, TField*) { ++dataChanges; };
        // A record in the middle, so that going back to it cannot be confused with staying at the
        // first or last.
        ds.SetRecNo(3);
        // Zeroed last, so that notices raised while filling and moving are not counted.
        dataChanges = 0;
    }

    // Every record's CODIGO through the cursor, checking that the controls stay
    // quiet while the pass runs.
    QStringList pass(TDataSetCursor& c) {
        QStringList seen;
        // The loop runs to the end and does not call Restore, so the tests using it see what
        // reaching Eof does by itself.
        for (c.First(); !c.Eof(); c.Next()) {
            EXPECT_TRUE(ds.ControlsDisabled());
            seen << c.Text(QStringLiteral("codigo"));
        }
        return seen;
    }

    // Declared before source, which points at it, so the source is destroyed first.
    TClientDataSet ds;
    TDataSource source;
    int dataChanges = 0;
};

TEST_F(DataSetCursorTest, PassReadsEveryRecordAndLeavesTheDataSetWhereItWas) {
    TDataSetCursor c(&ds);
    EXPECT_EQ(pass(c), QStringList({"1", "2", "3", "4", "5"}));
    // Reaching the end alone has put the dataset back; nothing here calls Restore.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_LE(dataChanges, 1) << "one refresh when the controls come back, none per record";
    EXPECT_FALSE(c.InPass());

    // A second pass over the same cursor starts again from the first record.
    EXPECT_EQ(pass(c).size(), 5);
    EXPECT_EQ(ds.RecNo(), 3);
}

TEST_F(DataSetCursorTest, ValuesTextsDisplayTextsAndBlobs) {
    TDataSetCursor c(&ds);
    c.First();
    c.Next(); // record 2
    EXPECT_EQ(c.Value(QStringLiteral("CODIGO")).toInt(), 2);
    EXPECT_EQ(c.Text(QStringLiteral("nombre")), QStringLiteral("Nombre2"));
    // Text gives the plain value, DisplayText applies the field's format: 2 * 1000.5 reads "2001"
    // in one and "2.001,00" in the other.
    EXPECT_EQ(c.Text(QStringLiteral("VALOR")), QStringLiteral("2001"));
    EXPECT_EQ(c.DisplayText(QStringLiteral("VALOR")), QStringLiteral("2.001,00"));
    EXPECT_TRUE(c.IsBlob(QStringLiteral("FOTO")));
    EXPECT_TRUE(c.IsBlob(QStringLiteral("NOTA")));
    EXPECT_FALSE(c.IsBlob(QStringLiteral("NOMBRE")));
    // The two queries, IsBlob and HasField, answer false for an unknown field, whereas asking for
    // its value or display text raises.
    EXPECT_FALSE(c.IsBlob(QStringLiteral("NO_EXISTE")));
    EXPECT_EQ(c.Value(QStringLiteral("FOTO")).toBytes(), QByteArray(2, char(2)));
    // Binary content has no text, so a fixed marker stands for it; a memo is also a blob but gives
    // its content.
    EXPECT_EQ(c.Text(QStringLiteral("FOTO")), QStringLiteral("(BLOB)"));
    EXPECT_EQ(c.Text(QStringLiteral("NOTA")), QStringLiteral("nota 2"));
    EXPECT_EQ(c.FieldNames(), QStringList({"CODIGO", "NOMBRE", "VALOR", "FOTO", "NOTA"}));
    EXPECT_TRUE(c.HasField(QStringLiteral("valor")));
    EXPECT_FALSE(c.HasField(QStringLiteral("NO_EXISTE")));
    EXPECT_THROW(c.Value(QStringLiteral("NO_EXISTE")), Exception);
    EXPECT_THROW(c.DisplayText(QStringLiteral("NO_EXISTE")), Exception);
    // The pass stopped at record 2, so it has to be ended by hand to bring record 3 and the
    // controls back.
    c.Restore();
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(DataSetCursorTest, AfterThePassTheLastRecordIsReadWithoutMoving) {
    TDataSetCursor c(&ds);
    pass(c);
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(ds.RecNo(), 3);
    // The dataset is on record 3 again, yet the cursor still answers for record 5. It has to hold
    // that record's values itself, which lets something printed after the rows use them.
    EXPECT_EQ(c.Value(QStringLiteral("CODIGO")).toInt(), 5);
    EXPECT_EQ(c.Text(QStringLiteral("NOMBRE")), QStringLiteral("Nombre5"));
    EXPECT_EQ(c.DisplayText(QStringLiteral("VALOR")), QStringLiteral("5.002,50"));
    EXPECT_EQ(ds.RecNo(), 3);
}

TEST_F(DataSetCursorTest, PassEndedEarlyOrAbandonedRestoresToo) {
    enum Ending { ByRestore, ByDestructor, ByOtherDataSet };
    for (Ending ending : {ByRestore, ByDestructor, ByOtherDataSet}) {
        SCOPED_TRACE(int(ending));
        // Declared outside the inner block so that it outlives the cursor that may be pointed at
        // it.
        TClientDataSet other;
        {
            TDataSetCursor c(&ds);
            c.First();
            c.Next();
            EXPECT_EQ(ds.RecNo(), 2);
            EXPECT_TRUE(ds.ControlsDisabled());
            if (ending == ByRestore)
                c.Restore();
            else if (ending == ByOtherDataSet)
                c.SetDataSet(&other);
            // In the destructor case nothing has ended the pass yet; that one is checked after the
            // block.
            if (ending != ByDestructor) {
                EXPECT_EQ(ds.RecNo(), 3);
                EXPECT_FALSE(ds.ControlsDisabled());
            }
        }
        // For the other two endings this also shows that destroying a cursor already restored
        // changes nothing more.
        EXPECT_EQ(ds.RecNo(), 3);
        EXPECT_FALSE(ds.ControlsDisabled());
    }
}

TEST_F(DataSetCursorTest, EditingDataSetIsPostedAndEditingAgainAfterThePass) {
    // A change is pending when the pass starts. Moving through the records needs it posted, and
    // afterwards the dataset must be back in edit mode on the same record.
    ds.Edit();
    ds.FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QStringLiteral("Cambiado"));
    TDataSetCursor c(&ds);
    EXPECT_EQ(pass(c), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("Cambiado"));
    // Cancel drops only the new edit; the name staying "Cambiado" proves that the earlier change
    // was posted and not just still pending.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("Cambiado"));
}

TEST_F(DataSetCursorTest, EmptyClosedOrMissingDataSetIsAtTheEnd) {
    TClientDataSet empty;
    empty.FieldDefs().Add(QStringLiteral("CODIGO"), ftInteger);
    empty.CreateDataSet();
    TClientDataSet closed;
    // No records, not opened and no dataset at all behave alike: First and Next are harmless and
    // Eof is true.
    for (TDataSet* d : std::initializer_list<TDataSet*>{&empty, &closed, nullptr}) {
        TDataSetCursor c(d);
        c.First();
        EXPECT_TRUE(c.Eof());
        c.Next();
        EXPECT_TRUE(c.Eof());
        if (d) {
            EXPECT_FALSE(d->ControlsDisabled());
        }
    }
    TDataSetCursor c(&empty);
    c.First();
    // On an empty dataset a known field gives a null value and an empty text and does not raise.
    EXPECT_TRUE(c.Value(QStringLiteral("CODIGO")).IsNull());
    EXPECT_EQ(c.Text(QStringLiteral("CODIGO")), QString());
}

TEST_F(DataSetCursorTest, ReportOverTheDataSet) {
    ensureApp();
    report::ReportDefinition r;
    TDataSetCursor c(&ds);
    r.addDataset(QStringLiteral("frxDBDDatos"), QStringLiteral("Datos"), &c);
    report::ReportPage* page = r.addPage();
    auto band = std::make_unique<report::ReportBand>();
    band->name = QStringLiteral("MasterData1");
    band->bandKind = report::BandKind::MasterData;
    band->height = 20;
    band->dataSet = QStringLiteral("Datos");
    // The page takes ownership; the raw pointer returned is kept to add the text to the band.
    auto* b = static_cast<report::ReportBand*>(page->add(std::move(band)));
    auto t = std::make_unique<report::ReportText>();
    t->name = QStringLiteral("Fila");
    t->text = QStringLiteral("[Datos.\"CODIGO\"] [Datos.\"NOMBRE\"] [Datos.\"VALOR\"]");
    t->width = 400;
    t->height = 20;
    b->add(std::move(t));

    const report::PreparedReport out = report::prepareReport(r);
    QStringList rows;
    for (const report::PreparedPage& pg : out.pages)
        for (const report::Primitive& p : pg.items)
            if (p.name == QLatin1String("Fila")) rows << p.text();
    // Fields in a report text use the display text, so VALOR shows its format: 1 * 1000.5 prints
    // as "1.000,50".
    EXPECT_EQ(rows, QStringList({"1 Nombre1 1.000,50", "2 Nombre2 2.001,00", "3 Nombre3 3.001,50", "4 Nombre4 4.002,00",
                                 "5 Nombre5 5.002,50"}));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.ControlsDisabled());
}

} // namespace
