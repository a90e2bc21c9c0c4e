// TDataSet behaviour through TClientDataSet: events, abort, navigation, fields,
// calculated and lookup fields, locate, bookmarks, filters, parameters.
#include "DataTestUtil.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test an open dataset of three people, standing on the first, whose events are written
// to log. Tests that run a table of cases call SetUp again to get fresh data for each case.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The format settings are shared by the whole program, so they are reset before each test;
        // the expected texts, such as 10,5 and 1.234,50, depend on them.
        FormatSettings() = TFormatSettings();
        // Replaces the previous dataset, so a field pointer taken before a repeated SetUp must not
        // be used after it.
        ds = MakePeople({{1, "Ana", 10.5}, {2, "Luis", 20}, {3, "Marta", 30.25}});
        RecordEvents(*ds, log);
    }
    std::unique_ptr<TClientDataSet> ds;
    std::vector<QString> log;
};

// Each operation, starting on the second record in browse mode, and the events it fires.
struct EventCase {
    const char* name;
    std::function<void(TDataSet&)> op;
    const char* events;
};

// The whole joined log is compared, so a missing, extra or misplaced event fails the case. Insert
// and append scroll around OnNewRecord, and the After events of the operation come before
// AfterScroll.
TEST_F(DataSetTest, EventOrderOfEditingOperations) {
    const EventCase cases[] = {
        {"edit", [](TDataSet& d) { d.Edit(); }, "BeforeEdit,AfterEdit"},
        {"insert", [](TDataSet& d) { d.Insert(); }, "BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll"},
        {"append", [](TDataSet& d) { d.Append(); }, "BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll"},
        {"edit+post",
         [](TDataSet& d) {
             d.Edit();
             d.FieldByName("NAME")->SetAsString("X");
             d.Post();
         },
         "BeforeEdit,AfterEdit,BeforePost,AfterPost"},
        {"edit+cancel",
         [](TDataSet& d) {
             d.Edit();
             d.Cancel();
         },
         "BeforeEdit,AfterEdit,BeforeCancel,AfterCancel"},
        {"insert+post",
         [](TDataSet& d) {
             d.Insert();
             // ID is a required field; without a value the Post would raise and the AfterPost
             // event would not come.
             d.FieldByName("ID")->SetAsInteger(9);
             d.Post();
         },
         "BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll,BeforePost,AfterPost"},
        {"insert+cancel",
         [](TDataSet& d) {
             d.Insert();
             d.Cancel();
         },
         "BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll,BeforeCancel,AfterCancel"},
        {"delete", [](TDataSet& d) { d.Delete(); }, "BeforeDelete,BeforeScroll,AfterDelete,AfterScroll"},
        {"next", [](TDataSet& d) { d.Next(); }, "BeforeScroll,AfterScroll"},
        {"first", [](TDataSet& d) { d.First(); }, "BeforeScroll,AfterScroll"},
        {"modified edit then next posts",
         [](TDataSet& d) {
             // Leaving a record that has been changed posts it first, so the post events come
             // before the scroll events.
             d.Edit();
             d.FieldByName("NAME")->SetAsString("Y");
             d.Next();
         },
         "BeforeEdit,AfterEdit,BeforePost,AfterPost,BeforeScroll,AfterScroll"},
        {"unmodified edit then next cancels",
         [](TDataSet& d) {
             // With no field assigned there is nothing to save, and moving away cancels the edit
             // instead of posting it.
             d.Edit();
             d.Next();
         },
         "BeforeEdit,AfterEdit,BeforeCancel,AfterCancel,BeforeScroll,AfterScroll"},
        {"close", [](TDataSet& d) { d.Close(); }, "BeforeClose,AfterClose"},
        {"refresh", [](TDataSet& d) { d.Refresh(); }, "BeforeRefresh,AfterRefresh"},
    };
    for (const auto& c : cases) {
        SetUp();
        ds->Next();
        // Cleared after the move to the second record, so the scroll events of that move are not
        // counted in the case.
        log.clear();
        c.op(*ds);
        EXPECT_EQ(Joined(log), QString::fromLatin1(c.events)) << c.name;
    }
}

// AfterScroll on opening means that there is a current record, so code that relies on it to load
// details does not run for an empty dataset.
TEST_F(DataSetTest, OpenFiresAfterScrollOnlyWithRecords) {
    // The packet is taken while the dataset is open, then loaded again after Close to watch a
    // complete opening.
    const QByteArray packet = ds->DataPacket();
    ds->Close();
    log.clear();
    ds->LoadFromPacket(packet);
    EXPECT_EQ(Joined(log), "BeforeOpen,AfterOpen,AfterScroll");

    auto empty = MakePeople({});
    std::vector<QString> elog;
    RecordEvents(*empty, elog);
    const QByteArray p2 = empty->DataPacket();
    empty->Close();
    // Drops the closing events, so the log holds only what the second opening fires.
    elog.clear();
    empty->LoadFromPacket(p2);
    EXPECT_EQ(Joined(elog), "BeforeOpen,AfterOpen");
}

// An Abort inside a Before event reaches the caller as EAbort and leaves the records, the position
// and the change count as they were.
TEST_F(DataSetTest, AbortInBeforeEventCancelsSilently) {
    struct AbortCase {
        const char* name;
        // A pointer to member lets one loop plant the same aborting handler in a different event
        // for each case. It replaces the recording handler of that event.
        TDataSetNotifyEvent TDataSet::*event;
        std::function<void(TDataSet&)> op;
    };
    const AbortCase cases[] = {
        {"BeforeEdit", &TDataSet::BeforeEdit, [](TDataSet& d) { d.Edit(); }},
        {"BeforeInsert", &TDataSet::BeforeInsert, [](TDataSet& d) { d.Insert(); }},
        {"BeforeDelete", &TDataSet::BeforeDelete, [](TDataSet& d) { d.Delete(); }},
        {"BeforeScroll", &TDataSet::BeforeScroll, [](TDataSet& d) { d.Next(); }},
        {"BeforePost", &TDataSet::BeforePost,
         [](TDataSet& d) {
             // BeforePost comes after the field has been changed, so this case ends differently
             // from the others: the new value is still pending in the open edit.
             d.Edit();
             d.FieldByName("NAME")->SetAsString("Z");
             d.Post();
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        (ds.get()->*c.event) = [](TDataSet*) { Abort(); };
        EXPECT_THROW(c.op(*ds), EAbort) << c.name;
        EXPECT_EQ(ds->RecordCount(), 3) << c.name;
        EXPECT_EQ(ds->RecNo(), 1) << c.name;
        // Z is only the pending value of the edit that was not posted; the other operations
        // stopped before touching the record.
        EXPECT_EQ(ds->FieldByName("NAME")->AsString(), c.event == &TDataSet::BeforePost ? "Z" : "Ana") << c.name;
        if (c.event == &TDataSet::BeforePost) {
            EXPECT_EQ(ds->State(), dsEdit); // the edit stays open for the user
            ds->Cancel();
        } else {
            EXPECT_EQ(ds->State(), dsBrowse) << c.name;
        }
        // After the Cancel above, the aborted post must show the stored name again, like the other
        // cases.
        EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Ana") << c.name;
        EXPECT_EQ(ds->ChangeCount(), 0) << c.name;
    }
}

// Eof does not mean standing on the last record; it is set when a move tries to go past it. Two
// calls to Next reach record 3 with Eof still false, and the third sets Eof and stays on record 3.
TEST_F(DataSetTest, NavigationBofEofAndRecNo) {
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    ds->Next();
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    log.clear();
    ds->Next(); // already at the end: nothing happens
    EXPECT_TRUE(log.empty());
    // MoveBy returns the distance really moved: from record 3 only two steps back are possible, so
    // -5 gives -2 and sets Bof.
    EXPECT_EQ(ds->MoveBy(-5), -2);
    EXPECT_TRUE(ds->Bof());
    // Record numbers start at 1, unlike the row index that ValueAt and DisplayTextAt take.
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
    int seen = 0;
    // This usual loop visits the last record too, because Eof turns true only on the Next that
    // fails to move.
    for (ds->First(); !ds->Eof(); ds->Next()) ++seen;
    EXPECT_EQ(seen, 3);
}

TEST_F(DataSetTest, EmptyDataSetEditBecomesInsertAndDeleteRaises) {
    auto empty = MakePeople({});
    EXPECT_TRUE(empty->IsEmpty());
    // With no records both ends are reached at once, so a loop that tests Eof does not run its
    // body.
    EXPECT_TRUE(empty->Bof() && empty->Eof());
    EXPECT_THROW(empty->Delete(), EDatabaseError);
    // There is no record to edit, so Edit starts a new one; callers must not take dsEdit for
    // granted afterwards.
    empty->Edit();
    EXPECT_EQ(empty->State(), dsInsert);
}

// The refusal comes before the Before events, so handlers do not see an operation that cannot
// happen.
TEST_F(DataSetTest, ReadOnlyDataSetRefusesEveryChangeBeforeItsEvents) {
    ds->SetReadOnly(true);
    EXPECT_FALSE(ds->CanModify());
    EXPECT_FALSE(ds->FieldByName("NAME")->CanModify());
    const EventCase cases[] = {
        {"edit", [](TDataSet& d) { d.Edit(); }, ""},
        {"insert", [](TDataSet& d) { d.Insert(); }, ""},
        {"append", [](TDataSet& d) { d.Append(); }, ""},
        {"delete", [](TDataSet& d) { d.Delete(); }, ""},
    };
    for (const auto& c : cases) {
        // One dataset serves all the cases, since a refused operation leaves it unchanged; only
        // the log needs clearing.
        log.clear();
        try {
            c.op(*ds);
            ADD_FAILURE() << c.name;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message.contains(QStringLiteral("solo lectura"))) << e.Message.toStdString();
        }
        EXPECT_EQ(Joined(log), QString::fromLatin1(c.events)) << c.name;
        EXPECT_EQ(ds->State(), dsBrowse) << c.name;
        EXPECT_EQ(ds->RecordCount(), 3) << c.name;
    }
    // Reading and moving stay possible.
    ds->Next();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Luis");
    // The flag can be changed while the dataset is open and takes effect on the next operation.
    ds->SetReadOnly(false);
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
}

// FieldByName raises for an unknown name and puts the dataset name in front of the message, while
// FindField returns null. Both must find a field by the same name.
TEST_F(DataSetTest, FieldByNameMessageAndRequiredField) {
    ds->SetName("CdsPeople");
    try {
        ds->FieldByName("NOPE");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QString::fromUtf8("CdsPeople: Campo 'NOPE' no encontrado"));
    }
    EXPECT_EQ(ds->FindField("nope"), nullptr);
    // Field names match regardless of case.
    EXPECT_EQ(ds->FindField("name"), ds->FieldByName("NAME"));
    ds->Append();
    ds->FieldByName("NAME")->SetAsString("Sin id");
    // ID was left null, so Post raises and keeps the insert open for correction; Cancel then drops
    // the new record.
    EXPECT_THROW(ds->Post(), EDatabaseError);
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
    EXPECT_EQ(ds->RecordCount(), 3);
}

// The action chosen in OnPostError decides how a failed Post ends: daFail lets the database error
// through, daAbort turns it into EAbort, and daRetry posts again.
TEST_F(DataSetTest, PostErrorActions) {
    const struct {
        TDataAction action;
        bool posted;
        bool aborted;
    } cases[] = {{daFail, false, false}, {daAbort, false, true}, {daRetry, true, false}};
    for (const auto& c : cases) {
        SetUp();
        int calls = 0;
        ds->OnPostError = [&](TDataSet* d, EDatabaseError& e, TDataAction& action) {
            ++calls;
            EXPECT_TRUE(e.Message.contains("ID"));
            // Filling in the missing ID removes the cause of the error before the retry; otherwise
            // the second attempt would fail as the first did.
            if (c.action == daRetry) d->FieldByName("ID")->SetAsInteger(50);
            action = c.action;
        };
        ds->Append();
        ds->FieldByName("NAME")->SetAsString("Nuevo");
        if (c.posted) {
            ds->Post();
        } else if (c.aborted) {
            EXPECT_THROW(ds->Post(), EAbort);
        } else {
            EXPECT_THROW(ds->Post(), EDatabaseError);
        }
        // A single call in the retry case too shows that the second attempt succeeded without
        // raising the event again.
        EXPECT_EQ(calls, 1);
        // After a failure the insert stays open and nothing enters the change log.
        EXPECT_EQ(ds->State(), c.posted ? dsBrowse : dsInsert);
        EXPECT_EQ(ds->ChangeCount(), c.posted ? 1 : 0);
    }
}

// While csLoading is set, SetActive only records the wish to open, because the provider may be
// assigned later. Loaded then opens the dataset.
TEST_F(DataSetTest, ActiveSetWhileLoadingOpensAfterLoaded) {
    TLocalAppServer server;
    // Declared before the dataset, so it is destroyed after it and the provider pointer stays
    // valid.
    server.AddTable("Prv", {TPacketField{"A", ftInteger}}, {"A"}).Rows = {{Variant(1)}};
    TClientDataSet d;
    d.IncludeState(csLoading);
    d.SetActive(true); // as a form definition does, before the provider is known
    d.SetProvider(&server);
    d.SetProviderName("Prv");
    EXPECT_FALSE(d.Active());
    d.Loaded();
    EXPECT_TRUE(d.Active());
    EXPECT_EQ(d.RecordCount(), 1);
}

// An assignment runs OnValidate, then the field's OnChange, then the dataset's OnFieldChange. An
// exception in OnValidate stops the chain and keeps the previous value.
TEST_F(DataSetTest, FieldEventsOrderAndValidateVeto) {
    TField* name = ds->FieldByName("NAME");
    name->OnValidate = [&](TField* f) {
        // During OnValidate the field already reads as the proposed value, which is how the
        // handler can judge it.
        log.push_back("OnValidate " + f->AsString());
        if (f->AsString() == "malo") throw EDatabaseError("valor no admitido");
    };
    name->OnChange = [&](TField*) { log.push_back("OnChange"); };
    ds->OnFieldChange = [&](TField* f) { log.push_back("OnFieldChange " + f->FieldName()); };
    ds->Edit();
    log.clear();
    name->SetAsString("bueno");
    EXPECT_EQ(Joined(log), "OnValidate bueno,OnChange,OnFieldChange NAME");
    log.clear();
    EXPECT_THROW(name->SetAsString("malo"), EDatabaseError);
    EXPECT_EQ(Joined(log), "OnValidate malo");
    // The rejected text is gone and the last accepted value is back.
    EXPECT_EQ(name->AsString(), "bueno");
}

TEST_F(DataSetTest, FieldAssignmentOutsideEditRaises) {
    // A field takes values only while its dataset is being edited or inserted.
    EXPECT_THROW(ds->FieldByName("NAME")->SetAsString("x"), EDatabaseError);
    ds->Edit();
    EXPECT_THROW(ds->FieldByName("ID")->SetAsString("abc"), EConvertError);
    // Text longer than the column is cut, not refused: NAME holds 20 characters, which end at the
    // t of twenty.
    ds->FieldByName("NAME")->SetAsString("a name longer than twenty characters");
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "a name longer than t");
    EXPECT_EQ(ds->FieldByName("AMOUNT")->OldValue().toDouble(), 10.5);
    ds->FieldByName("AMOUNT")->Clear();
    EXPECT_TRUE(ds->FieldByName("AMOUNT")->IsNull());
    ds->Post();
    EXPECT_TRUE(ds->FieldByName("AMOUNT")->IsNull());
    // OldValue still gives the loaded 10.5 after the post, not the null just stored, because the
    // change is still pending in the log.
    EXPECT_EQ(ds->FieldByName("AMOUNT")->OldValue().toDouble(), 10.5);
}

// Ties each field type to its class name and default alignment: numbers to the right, and text,
// dates, booleans and binary data to the left.
TEST_F(DataSetTest, FieldClassNamesAndDefaults) {
    const struct {
        TFieldType type;
        const char* cls;
        TAlignment align;
    } cases[] = {
        {ftString, "TStringField", taLeftJustify},
        {ftWideString, "TWideStringField", taLeftJustify},
        {ftSmallint, "TSmallintField", taRightJustify},
        {ftInteger, "TIntegerField", taRightJustify},
        {ftWord, "TWordField", taRightJustify},
        {ftLargeint, "TLargeintField", taRightJustify},
        {ftAutoInc, "TAutoIncField", taRightJustify},
        {ftFloat, "TFloatField", taRightJustify},
        {ftSingle, "TSingleField", taRightJustify},
        {ftCurrency, "TCurrencyField", taRightJustify},
        {ftBCD, "TBCDField", taRightJustify},
        {ftFMTBcd, "TFMTBCDField", taRightJustify},
        {ftBoolean, "TBooleanField", taLeftJustify},
        {ftDate, "TDateField", taLeftJustify},
        {ftTime, "TTimeField", taLeftJustify},
        {ftDateTime, "TDateTimeField", taLeftJustify},
        {ftTimeStamp, "TSQLTimeStampField", taLeftJustify},
        {ftBlob, "TBlobField", taLeftJustify},
        {ftMemo, "TMemoField", taLeftJustify},
        {ftWideMemo, "TWideMemoField", taLeftJustify},
        {ftGraphic, "TGraphicField", taLeftJustify},
        {ftBytes, "TBytesField", taLeftJustify},
        {ftVarBytes, "TVarBytesField", taLeftJustify},
        {ftShortint, "TShortintField", taRightJustify},
        {ftByte, "TByteField", taRightJustify},
        {ftLongWord, "TLongWordField", taRightJustify},
        {ftGuid, "TGuidField", taLeftJustify},
    };
    for (const auto& c : cases) {
        // Created without an owner, so the smart pointer has to delete the field.
        std::unique_ptr<TField> f(CreateFieldOfType(c.type, nullptr));
        EXPECT_EQ(f->ClassName(), QString::fromLatin1(c.cls)) << c.cls;
        EXPECT_EQ(f->DataType(), c.type) << c.cls;
        EXPECT_EQ(f->Alignment(), c.align) << c.cls;
        EXPECT_EQ(FieldClassName(c.type), QString::fromLatin1(c.cls));
    }
    TMemoField memo;
    // A memo is a kind of blob field but reports its own class name, so code that must cover both
    // should use InheritsFrom and not compare names.
    EXPECT_TRUE(memo.InheritsFrom("TBlobField"));
    EXPECT_NE(memo.ClassName().toUpper(), "TBLOBFIELD");
    EXPECT_EQ(FieldTypeName(ftFMTBcd), "ftFMTBcd");
    // The numeric codes are fixed here, so a type inserted in the middle of the enumeration fails
    // this test.
    EXPECT_EQ(int(ftSingle), 51);
    EXPECT_EQ(int(ftGuid), 35);
}

// DisplayText is for showing and follows the display format; Text is for editing and leaves out
// the thousands separator, so 1234.5 reads as 1.234,50 in one and 1234,5 in the other.
TEST_F(DataSetTest, DisplayLabelFormatsAndText) {
    TField* amount = ds->FieldByName("AMOUNT");
    // Without a label of its own the field shows its name.
    EXPECT_EQ(amount->DisplayLabel(), "AMOUNT");
    amount->SetDisplayLabel(QString::fromUtf8("Importe"));
    EXPECT_EQ(amount->DisplayName(), QString::fromUtf8("Importe"));
    EXPECT_EQ(amount->DisplayText(), "10,5");
    amount->SetDisplayFormat("#,##0.00");
    ds->Edit();
    amount->SetAsFloat(1234.5);
    EXPECT_EQ(amount->DisplayText(), "1.234,50");
    EXPECT_EQ(amount->Text(), "1234,5");
    // SetText reads the decimal comma of the format settings, so edited text can be stored back.
    amount->SetText("7,25");
    EXPECT_DOUBLE_EQ(amount->AsFloat(), 7.25);
    // Returns AMOUNT to 10.5, the value that the handler checks below expect.
    ds->Cancel();
    // One handler serves both texts, and the display flag tells it which is wanted.
    amount->OnGetText = [](TField* f, QString& text, bool display) { text = (display ? "D:" : "E:") + f->AsString(); };
    EXPECT_EQ(amount->DisplayText(), "D:10,5");
    EXPECT_EQ(amount->Text(), "E:10,5");
    // The view text goes without events.
    EXPECT_EQ(ds->DisplayTextAt(1, amount->Index()), "20,00");
}

TEST_F(DataSetTest, DateTimeFieldTexts) {
    TClientDataSet d;
    d.FieldDefs().Add("D", ftDate);
    d.FieldDefs().Add("DT", ftDateTime);
    d.FieldDefs().Add("B", ftBoolean);
    d.CreateDataSet();
    d.Append();
    // Day first, as the default settings have it: this is 5 March, as the comparison with
    // EncodeDate confirms.
    d.FieldByName("D")->SetAsString("05/03/2024");
    // A date is a number of whole days and a time a fraction of a day, so the sum holds both;
    // 14:30 adds about 0.604.
    d.FieldByName("DT")->SetAsDateTime(EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0));
    d.FieldByName("B")->SetAsString("true");
    d.Post();
    EXPECT_EQ(d.FieldByName("D")->AsString(), "05/03/2024");
    EXPECT_DOUBLE_EQ(d.FieldByName("D")->AsDateTime(), EncodeDate(2024, 3, 5));
    // In these formats mm is the month and nn the minutes.
    d.FieldByName("DT")->SetDisplayFormat("yyyy-mm-dd hh:nn");
    EXPECT_EQ(d.FieldByName("DT")->DisplayText(), "2024-03-05 14:30");
    EXPECT_TRUE(d.FieldByName("B")->AsBoolean());
    EXPECT_EQ(d.FieldByName("B")->DisplayText(), "True");
    // The text for true comes first and the text for false after the semicolon; they replace the
    // default True and False.
    d.FieldByName("B")->SetDisplayValues(QString::fromUtf8("Sí;No"));
    EXPECT_EQ(d.FieldByName("B")->DisplayText(), QString::fromUtf8("Sí"));
}

TEST_F(DataSetTest, BlobFieldFromAndToFile) {
    QTemporaryDir dir;
    // A zero byte at the start and 0xFF at the end would be lost or changed if the content were
    // handled as text on its way through the file and the field.
    const QByteArray bytes = QByteArray(1, '\0') + QByteArray("binario") + QByteArray(1, '\xff');
    QFile in(dir.filePath("in.bin"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(bytes);
    // Closing flushes the bytes to disk before the field reads the file by name.
    in.close();
    TClientDataSet d;
    d.FieldDefs().Add("DATA", ftBlob);
    d.CreateDataSet();
    d.Append();
    // The cast holds because an ftBlob column creates a TBlobField.
    auto* blob = static_cast<TBlobField*>(d.FieldByName("DATA"));
    blob->LoadFromFile(in.fileName());
    d.Post();
    EXPECT_EQ(blob->AsBytes(), bytes);
    // The display text is a fixed mark, not the content, so grids do not have to show binary data.
    EXPECT_EQ(blob->DisplayText(), "(BLOB)");
    blob->SaveToFile(dir.filePath("out.bin"));
    QFile out(dir.filePath("out.bin"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), bytes);
    // The dataset must be in edit mode here, or the load could fail for that reason and not
    // because of the missing file.
    d.Edit();
    EXPECT_THROW(blob->LoadFromFile(dir.filePath("missing.bin")), EInOutError);
}

// Values outside the range of the column type are refused instead of wrapped: 40000 is above 32767
// and -1 is below 0. The refused assignments leave the insert open, and the limits themselves are
// accepted in the same record.
TEST_F(DataSetTest, IntegerRangeIsChecked) {
    TClientDataSet d;
    d.FieldDefs().Add("S", ftSmallint);
    d.FieldDefs().Add("W", ftWord);
    d.CreateDataSet();
    d.Append();
    EXPECT_THROW(d.FieldByName("S")->SetAsInteger(40000), EDatabaseError);
    EXPECT_THROW(d.FieldByName("W")->SetAsInteger(-1), EDatabaseError);
    d.FieldByName("S")->SetAsInteger(-32768);
    d.FieldByName("W")->SetAsInteger(65535);
    d.Post();
    EXPECT_EQ(d.FieldByName("S")->AsInteger(), -32768);
    EXPECT_EQ(d.FieldByName("W")->AsInteger(), 65535);
}

// Follows a calculated field through scrolling, an unposted change, the post, and reads of records
// that are not current.
TEST_F(DataSetTest, CalculatedFieldsFollowScrollEditAndPost) {
    auto d = std::make_unique<TClientDataSet>();
    d->FieldDefs().Add("ID", ftInteger);
    d->FieldDefs().Add("AMOUNT", ftFloat);
    // Persistent fields, a calculated one among them.
    d->FieldDefs().Items(0)->CreateField(d.get());
    d->FieldDefs().Items(1)->CreateField(d.get());
    // The field takes the dataset as its owner, so the test does not delete it. Name and kind are
    // set before SetDataSet attaches it.
    auto* doubled = new TFloatField(d.get());
    doubled->SetFieldName("DOUBLED");
    doubled->SetFieldKind(fkCalculated);
    doubled->SetDataSet(d.get());
    std::vector<TDataSetState> states;
    d->OnCalcFields = [&](TDataSet* s) {
        // The states are collected here and checked at the end: each run of the event must see
        // dsCalcFields, the state that allows calculated fields to be assigned.
        states.push_back(s->State());
        s->FieldByName("DOUBLED")->SetAsFloat(s->FieldByName("AMOUNT")->AsFloat() * 2);
    };
    d->CreateDataSet();
    // Fields that exist before the dataset is created are kept, and no default ones are made from
    // the definitions.
    EXPECT_FALSE(d->DefaultFields());
    // Only the two stored columns get values; DOUBLED is filled in by the event.
    d->AppendRecord({Variant(1), Variant(5.0)});
    d->AppendRecord({Variant(2), Variant(7.0)});
    d->First();
    EXPECT_DOUBLE_EQ(d->FieldByName("DOUBLED")->AsFloat(), 10);
    d->Next();
    EXPECT_DOUBLE_EQ(d->FieldByName("DOUBLED")->AsFloat(), 14);
    d->Edit();
    d->FieldByName("AMOUNT")->SetAsFloat(8);
    // Assigning AMOUNT recalculates at once, before the post: 8 * 2 is 16.
    EXPECT_DOUBLE_EQ(d->FieldByName("DOUBLED")->AsFloat(), 16);
    d->Post();
    EXPECT_DOUBLE_EQ(d->FieldByName("DOUBLED")->AsFloat(), 16);
    // ValueAt calculates for the row asked for, so row 0 gives 5 * 2 = 10 while the second record
    // stays current.
    EXPECT_DOUBLE_EQ(d->ValueAt(0, doubled->Index()).toDouble(), 10);
    EXPECT_DOUBLE_EQ(d->ValueAt(1, doubled->Index()).toDouble(), 16);
    for (TDataSetState s : states) EXPECT_EQ(s, dsCalcFields);
    EXPECT_THROW(doubled->SetAsFloat(1), EDatabaseError); // only inside the calc event
    // Closing keeps persistent fields.
    d->Close();
    EXPECT_EQ(d->FieldCount(), 3);
}

// The lookup takes CITY from the current person, finds the city whose COD is equal and shows its
// NAME. It is worked out again when the person or the CITY value changes.
TEST_F(DataSetTest, LookupFieldReadsOtherDataSet) {
    TClientDataSet cities;
    cities.FieldDefs().Add("COD", ftInteger);
    cities.FieldDefs().Add("NAME", ftString, 30);
    cities.CreateDataSet();
    cities.AppendRecord({Variant(1), Variant("Madrid")});
    cities.AppendRecord({Variant(2), Variant("Sevilla")});
    cities.First();

    TClientDataSet people;
    people.FieldDefs().Add("ID", ftInteger);
    people.FieldDefs().Add("CITY", ftInteger);
    for (int i = 0; i < 2; ++i) people.FieldDefs().Items(i)->CreateField(&people);
    auto* cityName = new TStringField(&people);
    cityName->SetFieldName("CITY_NAME");
    cityName->SetFieldKind(fkLookup);
    cityName->SetKeyFields("CITY");
    cityName->SetLookupDataSet(&cities);
    cityName->SetLookupKeyFields("COD");
    cityName->SetLookupResultField("NAME");
    cityName->SetDataSet(&people);
    people.CreateDataSet();
    people.AppendRecord({Variant(10), Variant(2)});
    // No city has code 9, so the lookup field of this person is null rather than an error.
    people.AppendRecord({Variant(11), Variant(9)});
    people.First();
    EXPECT_EQ(cityName->AsString(), "Sevilla");
    EXPECT_FALSE(cityName->CanModify());
    people.Next();
    EXPECT_TRUE(cityName->IsNull());
    people.Edit();
    people.FieldByName("CITY")->SetAsInteger(1);
    // The new city name is there before the post, as soon as the key field changes.
    EXPECT_EQ(cityName->AsString(), "Madrid");
    people.Post();
    EXPECT_EQ(people.DisplayTextAt(0, cityName->Index()), "Sevilla");
    // The lookup never moves the other dataset.
    EXPECT_EQ(cities.RecNo(), 1);
}

// A lookup dataset can be destroyed before the fields that use it; the field must then forget its
// pointer and read as null.
TEST_F(DataSetTest, FreedLookupDataSetLeavesFieldEmpty) {
    auto cities = MakePeople({{1, "Madrid", 0}});
    TClientDataSet people;
    people.FieldDefs().Add("CITY", ftInteger);
    people.FieldDefs().Items(0)->CreateField(&people);
    auto* name = new TStringField(&people);
    name->SetFieldName("CITY_NAME");
    name->SetFieldKind(fkLookup);
    name->SetKeyFields("CITY");
    name->SetLookupDataSet(cities.get());
    name->SetLookupKeyFields("ID");
    name->SetLookupResultField("NAME");
    name->SetDataSet(&people);
    people.CreateDataSet();
    people.AppendRecord({Variant(1)});
    EXPECT_EQ(name->AsString(), "Madrid");
    cities.reset();
    EXPECT_EQ(name->LookupDataSet(), nullptr);
    people.Edit();
    // Assigning the key, even with the value it already had, makes the field look up again. Code 1
    // gave Madrid before, so a null shows that the old dataset is no longer consulted.
    people.FieldByName("CITY")->SetAsInteger(1);
    EXPECT_TRUE(name->IsNull());
}

// Covers exact, case-insensitive and partial matches, several key fields and keys of another type:
// the text 3 finds the integer ID 3. A null key matches no name here.
TEST_F(DataSetTest, LocateWithOptions) {
    auto d = MakePeople({{1, "Ana", 1}, {2, "anabel", 2}, {3, "Luis", 3}, {4, "Ana", 4}});
    struct {
        const char* fields;
        Variant values;
        TLocateOptions options;
        int id; // 0: not found
    } cases[] = {
        {"NAME", Variant("Ana"), 0, 1},
        {"NAME", Variant("ana"), 0, 0},
        {"NAME", Variant("ana"), loCaseInsensitive, 1},
        {"NAME", Variant("anab"), loPartialKey, 2},
        {"NAME", Variant("LU"), loPartialKey | loCaseInsensitive, 3},
        {"NAME;AMOUNT", VarArrayOf({Variant("Ana"), Variant(4)}), 0, 4},
        {"ID", Variant("3"), 0, 3},
        {"ID", Variant(99), 0, 0},
        {"NAME", Variant::Null(), 0, 0},
    };
    for (const auto& c : cases) {
        // Each search starts on the last record, ID 4. Finding ID 1 from there shows that Locate
        // searches from the beginning, and a failed search must leave the cursor on ID 4.
        d->Last();
        const bool found = d->Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.id != 0) << c.fields << " " << c.values.DebugString().toStdString();
        EXPECT_EQ(d->FieldByName("ID")->AsInteger(), c.id != 0 ? c.id : 4) << c.fields;
    }
    EXPECT_EQ(d->Lookup("ID", Variant(3), "NAME").toString(), "Luis");
    EXPECT_TRUE(d->Lookup("ID", Variant(42), "NAME").IsNull());
    // One result field gives a plain value, while several give an array in the order of the names,
    // so index 1 is AMOUNT.
    const Variant both = d->Lookup("ID", Variant(2), "NAME;AMOUNT");
    EXPECT_EQ(both[1].toDouble(), 2);
}

// A bookmark stands for a record and not for a position. After Ana is deleted, the mark on Marta
// still finds her although she has moved from record 3 to record 2.
TEST_F(DataSetTest, BookmarksSurviveDeleteOfAnotherRow) {
    ds->Last();
    const TBookmark third = ds->GetBookmark();
    ds->First();
    const TBookmark first = ds->GetBookmark();
    ds->Delete(); // deletes "Ana"
    EXPECT_FALSE(ds->BookmarkValid(first));
    EXPECT_TRUE(ds->BookmarkValid(third));
    // Check BookmarkValid before going to a mark that may be old, since a mark on a deleted record
    // raises.
    EXPECT_THROW(ds->GotoBookmark(first), EDatabaseError);
    ds->GotoBookmark(third);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Marta");
    EXPECT_EQ(ds->RecNo(), 2);
    ds->First();
    // The sign follows the record order: a negative result means that the first mark comes
    // earlier.
    EXPECT_LT(ds->CompareBookmarks(ds->GetBookmark(), third), 0);
    EXPECT_EQ(ds->CompareBookmarks(third, third), 0);
}

// While the filter event runs, the dataset is in dsFilter and its fields read the record under
// test, not the current one.
TEST_F(DataSetTest, FilterRecordHidesRows) {
    ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
        EXPECT_EQ(d->State(), dsFilter);
        accept = d->FieldByName("AMOUNT")->AsFloat() > 15;
    };
    ds->SetFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 2);
    // Ana, with 10.5, is hidden by the limit of 15, so the cursor moves on to the first record
    // that passes.
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Luis");
    ds->Edit();
    // The filter is applied again on posting: the changed record disappears from view but is kept,
    // as the final count of three shows.
    ds->FieldByName("AMOUNT")->SetAsFloat(1); // no longer passes
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(DataSetTest, FilterTextSelectsRows) {
    auto d = MakePeople({{1, "Ana", 10}, {2, "anabel", 20}, {3, "Luis", 30}, {4, "O'Neil", 0}});
    d->Edit();
    // Leaves Ana without an amount, which the IS NULL and IS NOT NULL cases need. O'Neil has 0,
    // which must not count as null.
    d->FieldByName("AMOUNT")->Clear();
    d->Post();
    // A star at the end of a text compares only the beginning, unless foNoPartialCompare makes it
    // an ordinary character. LIKE heeds case, so %n% leaves out O'Neil with its capital N. In the
    // OR case Luis passes because 30 is not above 100.
    const struct {
        const char* filter;
        TFilterOptions options;
        const char* ids;
    } cases[] = {
        {"ID = 2", 0, "2"},
        {"ID >= 2 AND ID < 4", 0, "2,3"},
        {"ID = 1 OR (NAME = 'Luis' AND NOT AMOUNT > 100)", 0, "1,3"},
        {"NAME = 'Ana*'", 0, "1"},
        {"NAME = 'ana*'", foCaseInsensitive, "1,2"},
        {"NAME = 'Ana*'", foNoPartialCompare, ""},
        {"NAME = 'O''Neil'", 0, "4"},
        {"NAME LIKE '%n%'", 0, "1,2"},
        {"AMOUNT IS NULL", 0, "1"},
        {"AMOUNT IS NOT NULL AND AMOUNT <> 20", 0, "3,4"},
        {"[ID] <> 3", 0, "1,2,4"},
        {"ID = '3'", 0, "3"},
        {"", 0, "1,2,3,4"},
    };
    d->SetFiltered(true);
    for (const auto& c : cases) {
        // The options are set before the text, so the new filter is already evaluated with them.
        d->SetFilterOptions(c.options);
        d->SetFilter(QString::fromLatin1(c.filter));
        QStringList ids;
        for (d->First(); !d->Eof(); d->Next()) ids << d->FieldByName("ID")->AsString();
        EXPECT_EQ(ids.join(','), QString::fromLatin1(c.ids)) << c.filter;
    }
    // One text for each kind of error: a missing operand, an open parenthesis, an open string, an
    // unknown operator and an unknown field.
    for (const char* badFilter : {"ID =", "(ID = 1", "NAME = 'open", "ID ? 3", "NOPE = 1"}) {
        d->SetFilter("ID = 1");
        EXPECT_THROW(d->SetFilter(QString::fromLatin1(badFilter)), EDatabaseError) << badFilter;
        // The refused text must not replace the filter in force, so ID = 1 still selects one
        // record.
        EXPECT_EQ(d->RecordCount(), 1) << badFilter;
    }
}

// A chain of conditions is evaluated (and freed) one level per condition: a
// hostile filter text of 100 000 of them is refused instead of exhausting the stack.
TEST_F(DataSetTest, FilterWithEndlessConditionsIsRefused) {
    auto d = MakePeople({{1, "Ana", 10}, {2, "Luis", 20}});
    d->SetFiltered(true);
    for (const char* join : {" AND ", " OR "}) {
        // A thousand conditions are still accepted. They are all equal, so AND and OR both select
        // only the record with ID 2.
        QStringList many(1000, QStringLiteral("ID = 2"));
        d->SetFilter(many.join(QLatin1String(join)));
        EXPECT_EQ(d->RecordCount(), 1) << join;
        QStringList endless(100000, QStringLiteral("ID = 2"));
        try {
            d->SetFilter(endless.join(QLatin1String(join)));
            ADD_FAILURE() << "aceptado" << join;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message, QStringLiteral("Expresión de filtro no válida: demasiadas condiciones"));
        }
    }
}

// Reads and writes several fields at once, names separated by semicolons and values in an array in
// the same order, then checks persistent fields against the columns they are meant to show.
TEST_F(DataSetTest, FieldValuesAndPersistentFieldMismatch) {
    ds->Edit();
    ds->SetFieldValues("NAME;AMOUNT", VarArrayOf({Variant("Eva"), Variant(1.5)}));
    ds->Post();
    const Variant v = ds->FieldValues("ID;NAME");
    EXPECT_EQ(v[0].toInt(), 1);
    EXPECT_EQ(v[1].toString(), "Eva");

    // A small-integer field over an integer column is fine; a text field is not.
    TClientDataSet n;
    n.FieldDefs().Add("A", ftInteger);
    auto* small = new TSmallintField(&n);
    small->SetFieldName("A");
    small->SetDataSet(&n);
    n.CreateDataSet();
    n.AppendRecord({Variant(7)});
    EXPECT_EQ(small->AsInteger(), 7);
    n.Close();
    // Close keeps persistent fields, so the small-integer field must be removed before a text
    // field takes the same column.
    n.Fields().Clear();
    auto* text = new TStringField(&n);
    text->SetFieldName("A");
    text->SetDataSet(&n);
    try {
        n.CreateDataSet();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message.contains("Tipo incorrecto para el campo 'A'")) << e.Message.toStdString();
    }

    TClientDataSet d;
    d.FieldDefs().Add("A", ftInteger);
    auto* ghost = new TIntegerField(&d);
    // No column is called B, so creating the dataset fails, and it must stay closed.
    ghost->SetFieldName("B");
    ghost->SetDataSet(&d);
    EXPECT_THROW(d.CreateDataSet(), EDatabaseError);
    EXPECT_FALSE(d.Active());
}

// ValueAt takes a row and a field index, both starting at 0. It does not move the cursor or fire
// events, and a row past the end gives null.
TEST_F(DataSetTest, ValueAtReadsWithoutScrolling) {
    log.clear();
    EXPECT_EQ(ds->ValueAt(2, 1).toString(), "Marta");
    EXPECT_DOUBLE_EQ(ds->ValueAt(1, 2).toDouble(), 20);
    EXPECT_TRUE(ds->ValueAt(7, 0).IsNull());
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_TRUE(log.empty());
}

// ParseSQL replaces each marker with a question mark and collects the names. P_COD_EMPR appears
// twice, giving two question marks but one parameter. A colon inside quotes is left alone, and a
// double colon becomes a single one.
TEST(ParamsTest, ParseSqlAndLookups) {
    TParams p;
    const QString sql = p.ParseSQL("SELECT * FROM T WHERE A = :P_COD_EMPR AND B = ':NOPE' AND C = :P_X "
                                   "AND D = :P_COD_EMPR AND E::text = 'x'",
                                   true);
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p[0]->Name, "P_COD_EMPR");
    EXPECT_EQ(p[1]->Name, "P_X");
    EXPECT_EQ(sql, "SELECT * FROM T WHERE A = ? AND B = ':NOPE' AND C = ? AND D = ? AND E:text = 'x'");
    EXPECT_EQ(p.FindParam("p_x"), p[1]);
    try {
        p.ParamByName("OTRO");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QString::fromUtf8("Parámetro 'OTRO' no encontrado"));
    }
    // A typed setter also sets the data type of the parameter, which the parser could not know.
    p.ParamByName("P_COD_EMPR")->SetAsSmallInt(3);
    EXPECT_EQ(p[0]->DataType, ftSmallint);
    TParams q;
    q.CreateParam(ftUnknown, "P_COD_EMPR", ptInput);
    // Values are matched by name, so q receives only the parameter it has, and P_X is left out.
    q.AssignValues(p);
    EXPECT_EQ(q[0]->AsInteger(), 3);
    EXPECT_TRUE(p[1]->IsNull());

    TParams back;
    // Packing keeps the order, the data type and the direction of the parameters as well as their
    // values.
    UnpackParams(PackParams(p), back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[0]->AsInteger(), 3);
    EXPECT_EQ(back[0]->DataType, ftSmallint);
    EXPECT_EQ(back[0]->ParamType, ptInput);
}

} // namespace
