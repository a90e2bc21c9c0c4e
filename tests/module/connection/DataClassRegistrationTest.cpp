// Data classes in form definitions: a data module with client datasets, their
// params, persistent fields and a data source is read, opens over a local
// provider with its fields bound, and its events reach the module's handlers.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/connection/USDataSource.h"
#include "platform/data/Provider.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the global namespace
// beside QString and not in the unnamed one below. Failures then show readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A list with two events prints as [AfterScroll, DataChange], which makes a failed check on the
// recorded calls readable.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

// The form reader creates the connection from its class name and an owner, leaving no way to hand
// it a server. Its constructor reads this pointer instead, so a definition with a TConexionPrueba
// has to be read between SetUp and TearDown, while the pointer is set.
TLocalAppServer* g_server = nullptr;

// The connection of the definitions: the test's local provider.
class TConexionPrueba : public TLocalConnection {
    KG_DECLARE_CLASS(TConexionPrueba, TLocalConnection)
    explicit TConexionPrueba(TComponent* owner = nullptr) : TLocalConnection(owner, g_server) {}
};

// The module the definitions are read into. Its handlers are bound by name to events in the
// definition text and mostly append to calls, so a test can check which events ran and in what
// order.
class TDtmPrueba : public TDataModule {
    KG_DECLARE_CLASS(TDtmPrueba, TDataModule)
    using TDataModule::TDataModule;
    // The handlers write into `calls`: the components go first.
    ~TDtmPrueba() override { DestroyComponents(); }

    QStringList calls; // handler names in the order they ran
    void CdsBeforeOpen(TDataSet* ds) { calls << QStringLiteral("BeforeOpen ") + ds->Name(); }
    void CdsAfterOpen(TDataSet* ds) { calls << QStringLiteral("AfterOpen ") + ds->Name(); }
    void CdsAfterScroll(TDataSet*) { calls << QStringLiteral("AfterScroll"); }
    // Gives a new record a default that no stored row has, so a value of 99 can come from nowhere
    // but this handler.
    void CdsNewRecord(TDataSet* ds) {
        calls << QStringLiteral("NewRecord");
        ds->FieldByName(QStringLiteral("RMT_LOGE"))->SetAsInteger(99);
    }
    // Derives the calculated field from the current row: RMT_LOGE 20 gives 40, and 30 gives 60. It
    // adds nothing to calls, so recalculation does not disturb the event counts.
    void CdsCalcFields(TDataSet* ds) {
        ds->FieldByName(QStringLiteral("CAL_DOBL"))
            ->SetAsInteger(ds->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger() * 2);
    }
    // Changes the action as well as recording the message; the test starts from raSkip and can
    // thus see that this handler was the one called.
    void CdsReconcileError(TCustomClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
        calls << QStringLiteral("Reconcile ") + e.Message;
        action = raCancel;
    }
    // During validation the field already reads as the new value, so setting JUAN records Validate
    // JUAN and not the old name.
    void UsuaValidate(TField* f) { calls << QStringLiteral("Validate ") + f->AsString(); }
    void UsuaChange(TField* f) { calls << QStringLiteral("Change ") + f->AsString(); }
    // The two uses differ: for display, 1234.5 is formatted with the field's mask and becomes $
    // 1.234,50, while for editing the plain text is returned without the prefix.
    void TotaGetText(TField* f, QString& text, bool displayText) {
        text = displayText ? QStringLiteral("$ ") + f->FormatValue(f->Value(), true) : f->AsString();
    }
    void DtsDataChange(TObject*, TField*) { calls << QStringLiteral("DataChange"); }
    void DtsStateChange(TObject*) { calls << QStringLiteral("StateChange"); }

    // Has to run before a definition is read: the reader works from text and can create a class or
    // bind a handler only through what was registered under that name.
    static void Register() {
        RegisterAppServerClasses();
        RegisterComponentClass<TConexionPrueba>(QStringLiteral("TCustomRemoteServer"));
        RegisterFormClass(StaticClassName(), TDataModule::StaticClassName());
        // C++ cannot find a method from its name at run time, so a handler used in a definition
        // needs its own line here. The signature counts too: binding this one to a field's
        // OnChange is reported as an error.
        KG_REGISTER_HANDLER(TDtmPrueba, CdsBeforeOpen);
        KG_REGISTER_HANDLER(TDtmPrueba, CdsAfterOpen);
        KG_REGISTER_HANDLER(TDtmPrueba, CdsAfterScroll);
        KG_REGISTER_HANDLER(TDtmPrueba, CdsNewRecord);
        KG_REGISTER_HANDLER(TDtmPrueba, CdsCalcFields);
        KG_REGISTER_HANDLER(TDtmPrueba, CdsReconcileError);
        KG_REGISTER_HANDLER(TDtmPrueba, UsuaValidate);
        KG_REGISTER_HANDLER(TDtmPrueba, UsuaChange);
        KG_REGISTER_HANDLER(TDtmPrueba, TotaGetText);
        KG_REGISTER_HANDLER(TDtmPrueba, DtsDataChange);
        KG_REGISTER_HANDLER(TDtmPrueba, DtsStateChange);
    }
};

// Active stands before the SQL lines, and the events come after both, so the text exercises a
// delayed opening. Parameter COD_EMPR = 5 selects two of the three rows SetUp stores.
// SClntDtStEmpr has no events, and it serves the lookup field NOM_EMPR. Four fields match columns
// of the provider; CAL_DOBL and NOM_EMPR do not.
const char* const kModule = R"(object DtmPrueba: TDtmPrueba
  object Conexion: TConexionPrueba
  end
  object SClntDtStEmpr: SClientDataSet
    Active = True
    ProviderName = 'SPrvdrEmpresa'
    RemoteServer = Conexion
    SQL.Strings = (
      'Select COD_EMPR, NOM_EMPR from GN_EMPRE')
  end
  object SClntDtStGnLgqib: SClientDataSet
    Active = True
    ProviderName = 'SPrvdrGnLgqib'
    RemoteServer = Conexion
    AutoApply = False
    PacketRecords = 50
    IndexFieldNames = 'RMT_LOGE'
    SMainTable = 'GN_LGQIB'
    Company = 0
    Criteria = ''
    SAuditFields = True
    DebugMode = True
    UseWCF = True
    Params = <
      item
        DataType = ftSmallint
        Name = 'COD_EMPR'
        ParamType = ptInput
        Value = 5
      end
      item
        DataType = ftString
        Name = 'ACT_ESTA'
        ParamType = ptInput
        Value = 'A'
      end>
    SQL.Strings = (
      'Select a.ACT_USUA, a.COD_EMPR, a.RMT_LOGE, a.VAL_TOTA '
      '  from GN_LGQIB a'
      ' where a.COD_EMPR = :COD_EMPR and a.ACT_ESTA = :ACT_ESTA')
    BeforeOpen = CdsBeforeOpen
    AfterOpen = CdsAfterOpen
    AfterScroll = CdsAfterScroll
    OnCalcFields = CdsCalcFields
    OnNewRecord = CdsNewRecord
    OnReconcileError = CdsReconcileError
    object SClntDtStGnLgqibACT_USUA: TStringField
      DisplayLabel = 'Usuario'
      FieldName = 'ACT_USUA'
      Required = True
      Size = 8
      OnChange = UsuaChange
      OnValidate = UsuaValidate
    end
    object SClntDtStGnLgqibCOD_EMPR: TSmallintField
      DisplayLabel = 'Empresa'
      FieldName = 'COD_EMPR'
      ProviderFlags = [pfInUpdate, pfInWhere, pfInKey]
      Visible = False
    end
    object SClntDtStGnLgqibRMT_LOGE: TIntegerField
      Alignment = taCenter
      DisplayLabel = 'Secuencial'
      DisplayWidth = 12
      FieldName = 'RMT_LOGE'
      Origin = 'a.RMT_LOGE'
    end
    object SClntDtStGnLgqibVAL_TOTA: TFloatField
      Currency = True
      DisplayFormat = '#,##0.00'
      EditFormat = '0.00'
      FieldName = 'VAL_TOTA'
      Precision = 10
      ReadOnly = True
      OnGetText = TotaGetText
    end
    object SClntDtStGnLgqibCAL_DOBL: TIntegerField
      FieldKind = fkCalculated
      FieldName = 'CAL_DOBL'
      Calculated = True
    end
    object SClntDtStGnLgqibNOM_EMPR: TStringField
      FieldKind = fkLookup
      FieldName = 'NOM_EMPR'
      LookupDataSet = SClntDtStEmpr
      LookupKeyFields = 'COD_EMPR'
      LookupResultField = 'NOM_EMPR'
      KeyFields = 'COD_EMPR'
      Size = 40
      Lookup = True
    end
  end
  object SDtSrcGnLgqib: SDataSource
    AutoEdit = False
    DataSet = SClntDtStGnLgqib
    SNavigator = Conexion
    OnDataChange = DtsDataChange
    OnStateChange = DtsStateChange
  end
end
)";

// Each test gets its own local server with the same two tables, while the class and handler
// registrations are made once for the suite. Tests call read to build a module from text and find
// to reach its components.
class DataClassesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // These are static because QApplication refers to them for its whole life, which goes
            // on after this function returns.
            static int argc = 1;
            static char name[] = "test_module_dataclasses";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        TDtmPrueba::Register();
    }

    void SetUp() override {
        // The separators are fixed so that formatted numbers do not depend on the machine's
        // regional settings; the expected text 1.234,50 relies on them.
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        FormatSettings().ThousandSeparator = QLatin1Char('.');
        // Must be set before a test reads a definition, because the connection component takes the
        // pointer when it is constructed.
        g_server = &server;
        // The table goes by the provider name the definitions use, followed by its columns and its
        // key columns. The result is taken by reference, so the rows and the filter set below go
        // into the server's own table.
        auto& log = server.AddTable(QStringLiteral("SPrvdrGnLgqib"),
                                    {{QStringLiteral("ACT_USUA"), ftString, 8},
                                     {QStringLiteral("COD_EMPR"), ftSmallint},
                                     {QStringLiteral("RMT_LOGE"), ftInteger},
                                     {QStringLiteral("VAL_TOTA"), ftFloat}},
                                    {QStringLiteral("COD_EMPR"), QStringLiteral("RMT_LOGE")});
        // The rows are deliberately not in RMT_LOGE order: 30, 10, 20. After the filter on company
        // 5 the server delivers 30 and then 20, so reading 20 first proves that the dataset's
        // index was applied.
        log.Rows = {{Variant(QStringLiteral("ANA")), Variant(std::int16_t(5)), Variant(30), Variant(1234.5)},
                    {Variant(QStringLiteral("LUIS")), Variant(std::int16_t(6)), Variant(10), Variant(1.0)},
                    {Variant(QStringLiteral("EVA")), Variant(std::int16_t(5)), Variant(20), Variant(7.25)}};
        // Stands in for the WHERE clause: the SQL text is ignored, and column 1, COD_EMPR, is
        // compared with the parameter of that name. Without that parameter no row passes. ACT_ESTA
        // does not take part in the selection.
        log.RowFilter = [](const std::vector<Variant>& row, const QString&, const TParams& params) {
            const TParam* p = params.FindParam(QStringLiteral("COD_EMPR"));
            return p && row[1].toInt() == p->AsInteger();
        };
        auto& empr =
            server.AddTable(QStringLiteral("SPrvdrEmpresa"),
                            {{QStringLiteral("COD_EMPR"), ftSmallint}, {QStringLiteral("NOM_EMPR"), ftString, 40}},
                            {QStringLiteral("COD_EMPR")});
        empr.Rows = {{Variant(std::int16_t(5)), Variant(QStringLiteral("Cinco S.A."))},
                     {Variant(std::int16_t(6)), Variant(QStringLiteral("Seis Ltda."))}};
    }
    void TearDown() override { g_server = nullptr; }

    // The file name passed here is the one that appears in the reader's messages, as in
    // TDtmPrueba.dfm(9), whatever text is being read.
    void read(TComponent* root, const QString& text) {
        ReadComponentTexts(root, {{QStringLiteral("TDtmPrueba.dfm"), text}});
    }
    template <class T>
    T* find(TComponent* root, const char* name) {
        // A missing component and one of another class both give null. The expectation reports the
        // name but does not stop the test, so callers assert on the result before using it.
        T* c = dynamic_cast<T*>(root->FindComponent(QLatin1String(name)));
        EXPECT_TRUE(c) << name;
        return c;
    }

    // The modules are local to the test bodies and are destroyed before the fixture, so the server
    // outlives the connections that point to it.
    TLocalAppServer server;
};

// One module goes through the whole sequence: properties as read, opening, fields, navigation,
// events, editing and reconcile. The cursor position and the cleared calls list carry over between
// parts, so moving a block changes what later checks see.
TEST_F(DataClassesTest, DataModuleLoadsOpensWithItsFieldsBoundAndItsHandlersBound) {
    TDtmPrueba dm;
    read(&dm, QString::fromUtf8(kModule));
    auto* cds = find<SClientDataSet>(&dm, "SClntDtStGnLgqib");
    auto* empr = find<SClientDataSet>(&dm, "SClntDtStEmpr");
    auto* dts = find<SDataSource>(&dm, "SDtSrcGnLgqib");
    ASSERT_TRUE(cds && empr && dts);

    // Published properties.
    EXPECT_EQ(cds->ProviderName(), QStringLiteral("SPrvdrGnLgqib"));
    // RemoteServer was written as a name in the text; it must have been resolved to the component
    // itself.
    EXPECT_EQ(cds->RemoteServer(), dm.FindComponent(QStringLiteral("Conexion")));
    EXPECT_FALSE(cds->AutoApply());
    EXPECT_EQ(cds->PacketRecords, 50);
    EXPECT_EQ(cds->IndexFieldNames(), QStringLiteral("RMT_LOGE"));
    EXPECT_EQ(cds->SMainTable(), QStringLiteral("GN_LGQIB"));
    EXPECT_TRUE(cds->SAuditFields());
    EXPECT_TRUE(cds->DebugMode());
    EXPECT_TRUE(cds->UseWCF());
    EXPECT_EQ(cds->SQL()->Count(), 3);
    // The command sent to the provider is the SQL lines taken together, not a separate text that
    // could drift from them.
    EXPECT_EQ(cds->CommandText(), cds->SQL()->Text());
    ASSERT_EQ(cds->Params().Count(), 2);
    const TParam* empresa = cds->Params()[0];
    EXPECT_EQ(empresa->Name, QStringLiteral("COD_EMPR"));
    EXPECT_EQ(empresa->DataType, ftSmallint);
    EXPECT_EQ(empresa->ParamType, ptInput);
    EXPECT_EQ(empresa->AsInteger(), 5);
    EXPECT_EQ(cds->Params()[1]->DataType, ftString);
    EXPECT_EQ(cds->Params()[1]->AsString(), QStringLiteral("A"));
    EXPECT_EQ(dts->DataSet(), cds);
    EXPECT_FALSE(dts->AutoEdit());
    EXPECT_TRUE(dts->Enabled());
    EXPECT_EQ(dts->SNavigator(), dm.FindComponent(QStringLiteral("Conexion")));

    // Active was written before the SQL lines (which close the dataset): it
    // still opens once the module is read, with the definition's command and params.
    ASSERT_TRUE(cds->Active());
    ASSERT_TRUE(empr->Active());
    // LastParams is what the server received, so these checks cover the way from the definition to
    // the request and not just the dataset's own list.
    EXPECT_EQ(server.LastParams.ParamByName(QStringLiteral("COD_EMPR"))->AsInteger(), 5);
    EXPECT_EQ(server.LastParams.ParamByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("A"));
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("BeforeOpen SClntDtStGnLgqib")));
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("AfterOpen SClntDtStGnLgqib")));
    EXPECT_FALSE(dm.calls.contains(QStringLiteral("BeforeOpen SClntDtStEmpr"))) << "no events bound there";
    EXPECT_FALSE(cds->DefaultFields()) << "the persistent fields are the dataset's fields";
    ASSERT_EQ(cds->FieldCount(), 6);
    EXPECT_EQ(cds->RecordCount(), 2) << "the params picked the rows";

    // The persistent fields, as declared and bound to the packet's columns.
    struct Case {
        const char* field;
        const char* className;
        const char* label;
        int size;
        bool required;
        TFieldKind kind;
        int fieldNo;
    };
    // The field number is the column's position in the packet, counted from 1; calculated and
    // lookup fields have no column and carry 0. The label falls back to the field name where the
    // definition gives none, as with VAL_TOTA. Size is 0 for the numeric fields.
    const Case cases[] = {
        {"ACT_USUA", "TStringField", "Usuario", 8, true, fkData, 1},
        {"COD_EMPR", "TSmallintField", "Empresa", 0, false, fkData, 2},
        {"RMT_LOGE", "TIntegerField", "Secuencial", 0, false, fkData, 3},
        {"VAL_TOTA", "TFloatField", "VAL_TOTA", 0, false, fkData, 4},
        {"CAL_DOBL", "TIntegerField", "CAL_DOBL", 0, false, fkCalculated, 0},
        {"NOM_EMPR", "TStringField", "NOM_EMPR", 40, false, fkLookup, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        TField* f = cds->FindField(QLatin1String(c.field));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Name(), QStringLiteral("SClntDtStGnLgqib") + QLatin1String(c.field));
        EXPECT_EQ(f->ClassName(), QLatin1String(c.className));
        // The fields are nested inside the dataset in the text but belong to the module, so their
        // component names have to be unique within the module. The dataset's name as a prefix sees
        // to that.
        EXPECT_EQ(f->Owner(), &dm);
        EXPECT_EQ(f->DisplayLabel(), QLatin1String(c.label));
        EXPECT_EQ(f->Size(), c.size);
        EXPECT_EQ(f->Required(), c.required);
        EXPECT_EQ(f->FieldKind(), c.kind);
        EXPECT_EQ(f->FieldNo(), c.fieldNo);
    }
    TField* empr_ = cds->FieldByName(QStringLiteral("COD_EMPR"));
    EXPECT_EQ(empr_->ProviderFlags(), TProviderFlags(pfInUpdate | pfInWhere | pfInKey));
    EXPECT_FALSE(empr_->Visible());
    TField* loge = cds->FieldByName(QStringLiteral("RMT_LOGE"));
    EXPECT_EQ(loge->Alignment(), taCenter);
    EXPECT_EQ(loge->DisplayWidth(), 12);
    EXPECT_EQ(loge->Origin(), QStringLiteral("a.RMT_LOGE"));
    TField* tota = cds->FieldByName(QStringLiteral("VAL_TOTA"));
    EXPECT_TRUE(tota->Currency());
    EXPECT_TRUE(tota->ReadOnly());
    EXPECT_EQ(tota->Precision(), 10);
    EXPECT_EQ(tota->EditFormat(), QStringLiteral("0.00"));
    TField* nom = cds->FieldByName(QStringLiteral("NOM_EMPR"));
    EXPECT_EQ(nom->LookupDataSet(), empr);
    EXPECT_EQ(nom->KeyFields(), QStringLiteral("COD_EMPR"));

    // Values in IndexFieldNames order, calculated and lookup fields through the
    // bound handler and dataset, display text through OnGetText.
    cds->First();
    // The index puts RMT_LOGE 20 before 30, so the first row is EVA's and the calculated field
    // gives 20 * 2 = 40.
    EXPECT_EQ(loge->AsInteger(), 20);
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ACT_USUA"))->AsString(), QStringLiteral("EVA"));
    EXPECT_EQ(cds->FieldByName(QStringLiteral("CAL_DOBL"))->AsInteger(), 40);
    // The row's COD_EMPR of 5 is looked up in SClntDtStEmpr, which therefore has to be open at
    // this point.
    EXPECT_EQ(nom->AsString(), QStringLiteral("Cinco S.A."));
    cds->Next();
    EXPECT_EQ(tota->DisplayText(), QStringLiteral("$ 1.234,50"));
    EXPECT_EQ(cds->FieldByName(QStringLiteral("CAL_DOBL"))->AsInteger(), 60);

    // Scroll, state and field events.
    dm.calls.clear();
    // Moving from the second row back to the first must cause exactly two recorded events, one
    // from the dataset and one from the data source. A repeated notification would raise the
    // count.
    cds->Prior();
    EXPECT_EQ(dm.calls.size(), 2);
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("AfterScroll")));
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("DataChange")));
    dm.calls.clear();
    cds->Edit();
    cds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("JUAN"));
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("StateChange")));
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("Validate JUAN")));
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("Change JUAN")));
    // indexOf gives -1 for a missing entry, which would pass this comparison; the contains checks
    // above rule that out.
    EXPECT_LT(dm.calls.indexOf(QStringLiteral("Validate JUAN")), dm.calls.indexOf(QStringLiteral("Change JUAN")));
    // Leaves edit mode and drops JUAN, so the next part starts from unchanged rows.
    cds->Cancel();

    // A new record gets the handler's default; the required user is checked.
    dm.calls.clear();
    cds->Append();
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("NewRecord")));
    EXPECT_EQ(loge->AsInteger(), 99);
    // ACT_USUA is required and the handler fills in RMT_LOGE alone, so Post is refused.
    EXPECT_THROW(cds->Post(), EDatabaseError);
    // The refused Post leaves the new record pending; Cancel discards it.
    cds->Cancel();

    // The reconcile handler of the definition replaced the dataset's own.
    ASSERT_TRUE(cds->OnReconcileError);
    // The event is called directly with a made-up error, so no failing update on the server is
    // needed to show which handler is bound.
    EReconcileError e(QStringLiteral("clave duplicada"));
    TReconcileAction action = raSkip;
    cds->OnReconcileError(cds, e, ukInsert, action);
    EXPECT_EQ(action, raCancel);
    EXPECT_TRUE(dm.calls.contains(QStringLiteral("Reconcile clave duplicada")));
}

// Covers a dataset that lives in memory: it has no provider and no persistent fields, so its
// structure comes from the field definitions in the text.
TEST_F(DataClassesTest, ClientDataSetWithFieldAndIndexDefinitions) {
    TDtmPrueba dm;
    // The empty Aggregates and Params collections are part of the check: the reader accepts an
    // empty aggregate list, while one with an item is reported as unsupported in the next test.
    read(&dm, QStringLiteral(R"(object DtmPrueba: TDtmPrueba
  object CdsLocal: TClientDataSet
    FieldDefs = <
      item
        Name = 'CODIGO'
        Attributes = [faRequired]
        DataType = ftInteger
      end
      item
        Name = 'NOMBRE'
        DataType = ftString
        Size = 30
      end
      item
        Name = 'IMPORTE'
        DataType = ftFloat
        Precision = 12
      end>
    IndexDefs = <
      item
        Name = 'PorNombre'
        Fields = 'NOMBRE'
        Options = [ixCaseInsensitive]
      end>
    StoreDefs = True
    Filter = 'CODIGO > 1'
    Filtered = True
    FilterOptions = [foCaseInsensitive]
    Aggregates = <>
    Params = <>
  end
  object DtsLocal: TDataSource
    DataSet = CdsLocal
    Enabled = False
  end
end
)"));
    auto* cds = find<TClientDataSet>(&dm, "CdsLocal");
    auto* dts = find<TDataSource>(&dm, "DtsLocal");
    ASSERT_TRUE(cds && dts);
    EXPECT_EQ(cds->ClassName(), QStringLiteral("TClientDataSet"));
    EXPECT_FALSE(dts->Enabled());
    ASSERT_EQ(cds->FieldDefs().Count(), 3);
    EXPECT_EQ(cds->FieldDefs()[0]->Name, QStringLiteral("CODIGO"));
    EXPECT_TRUE(cds->FieldDefs()[0]->Required);
    EXPECT_EQ(cds->FieldDefs()[1]->DataType, ftString);
    EXPECT_EQ(cds->FieldDefs()[1]->Size, 30);
    // Required comes from faRequired in Attributes; CODIGO has it and NOMBRE has no Attributes
    // line, so the two show both outcomes.
    EXPECT_FALSE(cds->FieldDefs()[1]->Required);
    EXPECT_EQ(cds->FieldDefs()[2]->Precision, 12);
    ASSERT_EQ(cds->IndexDefs().Count(), 1);
    EXPECT_EQ(cds->IndexDefs()[0]->Fields, QStringLiteral("NOMBRE"));
    EXPECT_EQ(cds->IndexDefs()[0]->Options, TIndexOptions(ixCaseInsensitive));
    EXPECT_TRUE(cds->Filtered());
    EXPECT_EQ(cds->FilterOptions(), TFilterOptions(foCaseInsensitive));

    // Builds the fields from the definitions and opens the dataset empty; it must come before the
    // rows are appended.
    cds->CreateDataSet();
    // This row has CODIGO 1 and fails the filter CODIGO > 1; the next one, with 2, passes.
    // RecordCount therefore gives 1 although two rows were added.
    cds->AppendRecord({Variant(1), Variant(QStringLiteral("uno")), Variant(1.5)});
    cds->AppendRecord({Variant(2), Variant(QStringLiteral("dos")), Variant(2.5)});
    EXPECT_EQ(cds->FieldByName(QStringLiteral("NOMBRE"))->Size(), 30);
    EXPECT_EQ(cds->RecordCount(), 1) << "the definition's filter applies";
}

// Each faulty definition names its file and line and says what is wrong.
TEST_F(DataClassesTest, FaultyDefinitionsAreReported) {
    const QString head = QStringLiteral("object DtmPrueba: TDtmPrueba\n"
                                        "  object Conexion: TConexionPrueba\n"
                                        "  end\n"
                                        "  object Cds: SClientDataSet\n"
                                        "    ProviderName = 'SPrvdrGnLgqib'\n"
                                        "    RemoteServer = Conexion\n");
    // Closes the dataset and the module, so a body must leave its own nested objects and
    // collections closed.
    const QString tail = QStringLiteral("  end\nend\n");
    // message is a part of the expected text, not the whole; just the first case spells out the
    // file and line.
    struct Case {
        const char* name;
        const char* body;
        const char* message;
    };
    // The faults lie at different stages. Most are found while the text is read or its names are
    // resolved. The last one is well formed and fails on opening: Active = True makes the dataset
    // fetch its packet, and NO_EXISTE is not one of the provider's four columns.
    const Case cases[] = {
        {"unknown param type",
         "    Params = <\n      item\n        DataType = ftNada\n        Name = 'P'\n      end>\n",
         "TDtmPrueba.dfm(9): tipo de dato 'ftNada' no válido"},
        {"param without name", "    Params = <\n      item\n        DataType = ftString\n      end>\n",
         "el parámetro no tiene nombre"},
        {"unknown param property", "    Params = <\n      item\n        Name = 'P'\n        Valor = 1\n      end>\n",
         "la propiedad 'Valor' no existe en el elemento"},
        {"params not a collection", "    Params = 'P'\n", "se esperaba una colección"},
        {"bad field kind", "    object CdsX: TStringField\n      FieldKind = fkOtro\n    end\n",
         "valor 'fkOtro' no válido"},
        {"bad provider flag", "    object CdsX: TStringField\n      ProviderFlags = [pfNada]\n    end\n",
         "elemento 'pfNada' no válido"},
        {"handler of another event", "    object CdsX: TStringField\n      OnChange = CdsBeforeOpen\n    end\n",
         "El manejador 'CdsBeforeOpen' no corresponde al evento OnChange"},
        {"missing handler", "    AfterPost = CdsNoExiste\n", "el manejador 'CdsNoExiste' no existe en TDtmPrueba"},
        {"lookup dataset missing", "    object CdsX: TStringField\n      LookupDataSet = CdsNoExiste\n    end\n",
         "el componente 'CdsNoExiste' no existe"},
        {"blob type not binary", "    object CdsX: TBlobField\n      BlobType = ftInteger\n    end\n",
         "'ftInteger' no es un tipo de campo binario"},
        {"aggregates", "    Aggregates = <\n      item\n        Expression = 'SUM(X)'\n      end>\n",
         "los agregados no están soportados"},
        {"field not in the packet",
         "    Active = True\n    object CdsX: TStringField\n      FieldName = 'NO_EXISTE'\n    end\n",
         "Campo 'NO_EXISTE' no encontrado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module for each case, because a failed read can leave components behind that would
        // clash with the names in the next text.
        TDtmPrueba dm;
        try {
            read(&dm, head + QString::fromUtf8(c.body) + tail);
            // The test goes on after this failure, so the loading check below and the other cases
            // still run.
            ADD_FAILURE() << "la definición debía fallar";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.message))) << e.Message.toStdString();
        }
        // A read that breaks off halfway must still take the components it created out of the
        // loading state; in that state, setters such as SetServerNameNet skip their lookups.
        for (TComponent* comp : dm.ComponentList()) EXPECT_FALSE(comp->Loading()) << comp->Name().toStdString();
    }
}

// A field's kind, alignment and fixed width follow the definition's identifiers.
TEST_F(DataClassesTest, FieldClassesAndTypedProperties) {
    // props holds one property line or nothing; an empty one leaves a blank line in the text,
    // which the reader has to accept.
    struct Case {
        const char* className;
        const char* props;
        TFieldType type;
    };
    // For many classes the data type follows from the class name alone. Others need a property:
    // FixedChar turns a TStringField into ftFixedChar, and BlobType = ftGraphic gives a TBlobField
    // the same type that TGraphicField has by itself.
    const Case cases[] = {
        {"TStringField", "FixedChar = True", ftFixedChar},
        {"TWideStringField", "", ftWideString},
        {"TIntegerField", "", ftInteger},
        {"TLargeintField", "", ftLargeint},
        {"TCurrencyField", "", ftCurrency},
        {"TBCDField", "Precision = 18", ftBCD},
        {"TFMTBCDField", "", ftFMTBcd},
        {"TDateField", "", ftDate},
        {"TTimeField", "", ftTime},
        {"TDateTimeField", "DisplayFormat = 'dd/mm/yyyy hh:nn'", ftDateTime},
        {"TSQLTimeStampField", "", ftTimeStamp},
        {"TBooleanField", "DisplayValues = 'Sí;No'", ftBoolean},
        {"TBlobField", "BlobType = ftGraphic", ftGraphic},
        {"TMemoField", "", ftMemo},
        {"TWideMemoField", "", ftWideMemo},
        {"TGraphicField", "", ftGraphic},
        {"TAutoIncField", "ReadOnly = True", ftAutoInc},
        {"TVarBytesField", "", ftVarBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        TDtmPrueba dm;
        // Both markers are filled by one call of arg, so a percent sign inside the properties
        // would not be taken for a marker.
        read(&dm, QStringLiteral("object DtmPrueba: TDtmPrueba\n  object Cds: TClientDataSet\n"
                                 "    object CdsCAMPO: %1\n      FieldName = 'CAMPO'\n      %2\n    end\n  end\nend\n")
                      .arg(QLatin1String(c.className), QString::fromUtf8(c.props)));
        auto* cds = find<TClientDataSet>(&dm, "Cds");
        ASSERT_TRUE(cds);
        // The dataset is not opened and has no provider, so the single field and its type come
        // from the definition alone.
        ASSERT_EQ(cds->FieldCount(), 1);
        EXPECT_EQ(cds->Fields()[0]->ClassName(), QLatin1String(c.className));
        EXPECT_EQ(cds->Fields()[0]->DataType(), c.type);
    }
}

} // namespace

namespace {

// The product's own data module definition reads with these registrations alone.
TEST_F(DataClassesTest, IntegrationLogDataModuleDefinitionReads) {
    // The leading colon means a Qt resource: the definition has to be built into the test program,
    // or the open below fails and ends the test.
    QFile file(QStringLiteral(":/forms/TDtmGnLgqib.dfm"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    TDtmPrueba dm;
    // The text is read into TDtmPrueba, so handlers it names are sought there, and a reading error
    // would be reported under TDtmPrueba.dfm and not under the resource's name.
    read(&dm, text);
    auto* log = find<SClientDataSet>(&dm, "SClntDtStGnLgqib");
    auto* webse = find<SClientDataSet>(&dm, "SClntDtStGnWebse");
    auto* dts = find<SDataSource>(&dm, "SDtsGnLgqib");
    ASSERT_TRUE(log && webse && dts);
    EXPECT_EQ(dts->DataSet(), log);
    EXPECT_EQ(log->FieldCount(), 28);
    EXPECT_EQ(log->FieldByName(QStringLiteral("ACT_USUA"))->DisplayLabel(), QStringLiteral("Usuario"));
    EXPECT_EQ(log->FieldByName(QStringLiteral("ACT_USUA"))->Size(), 8);
    EXPECT_TRUE(log->FieldByName(QStringLiteral("ACT_USUA"))->Required());
    // Whether a text field is ftString or ftFixedChar depends on FixedChar in the definition, so
    // this shows that the property was read.
    EXPECT_EQ(log->FieldByName(QStringLiteral("COD_USUA"))->DataType(), ftFixedChar);
    EXPECT_TRUE(log->SQL()->Text().startsWith(QStringLiteral("Select")));
    // Has to stop the test on a wrong count, because the checks below use index 1.
    ASSERT_EQ(webse->Params().Count(), 2);
    EXPECT_EQ(webse->Params()[1]->Name, QStringLiteral("P_TIP_SERV"));
    EXPECT_EQ(webse->Params()[1]->DataType, ftString);
    // The dataset stays closed after reading, so the local server needs no table for this
    // definition.
    EXPECT_FALSE(log->Active());
}

} // namespace
