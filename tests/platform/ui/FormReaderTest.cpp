// Form definitions: inherited forms, loading order, event bindings, string
// lists and errors with their line.
#include "UiTestEnv.h"

#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records what it saw when Loaded() ran.
class TProbe : public TComponent {
    KG_DECLARE_CLASS(TProbe, TComponent)
    explicit TProbe(TComponent* owner = nullptr) : TComponent(owner) {}
    // Notes a call made outside loading. The flag is not cleared again, so one such call is enough
    // to show in the test.
    void SetFirst(int v) {
        First = v;
        if (!Loading()) SetOutsideLoading = true;
    }
    void SetSecond(const QString& v) { Second = v; }
    void SetBuddy(TComponent* c) { Buddy = c; }
    // Copies the values before the inherited call, so they show the state on entry. The test can
    // then tell a property set before Loaded() from one set later.
    void Loaded() override {
        LoadedFirst = First;
        LoadedSecond = Second;
        LoadedBuddy = Buddy;
        WasLoading = Loading();
        ++LoadedCount;
        TComponent::Loaded();
    }
    int First = 0;
    QString Second;
    TComponent* Buddy = nullptr;
    // Differs from the 0 that First starts with, so a Loaded() that did not run cannot pass for
    // one that saw nothing set.
    int LoadedFirst = -1;
    QString LoadedSecond;
    TComponent* LoadedBuddy = nullptr;
    bool WasLoading = false;
    bool SetOutsideLoading = false;
    int LoadedCount = 0;
};

// The constructor reads no definition: a test fills the form with ReadComponentTexts or InitForm.
// Handlers are bound by name, so a definition can use only those that registerTestClasses
// registers.
class TFrmBase : public TForm {
    KG_DECLARE_CLASS(TFrmBase, TForm)
    explicit TFrmBase(TComponent* owner = nullptr) : TForm(owner) {}
    // Keeps the sender's name, since a button and a menu item use this handler in different tests.
    // The cast requires the sender to be a TComponent.
    void BtnClick(TObject* sender) { Clicks.push_back(static_cast<TComponent*>(sender)->Name()); }
    void EdtKeyPress(TObject*, QChar& key) { key = key.toUpper(); }
    void FormCreate(TObject*) { ++Created; }
    std::vector<QString> Clicks;
    int Created = 0;
};

class TFrmDerived : public TFrmBase {
    KG_DECLARE_CLASS(TFrmDerived, TFrmBase)
    explicit TFrmDerived(TComponent* owner = nullptr) : TFrmBase(owner) {}
    void ExtraClick(TObject*) { ++Extra; }
    int Extra = 0;
};

// Runs before each test, so the same names are registered repeatedly when the tests share a
// process. The second argument is the parent class; it gives the chain TFrmDerived, TFrmBase,
// TForm that lets InitForm find both definitions.
void registerTestClasses() {
    RegisterComponentClass<TProbe>(QStringLiteral("TComponent"));
    RegisterIntProperty<TProbe>(QStringLiteral("First"), &TProbe::SetFirst);
    RegisterStringProperty<TProbe>(QStringLiteral("Second"), &TProbe::SetSecond);
    RegisterRefProperty<TProbe, TComponent>(QStringLiteral("Buddy"), &TProbe::SetBuddy);
    RegisterFormClass(QStringLiteral("TFrmBase"), QStringLiteral("TForm"));
    RegisterFormClass(QStringLiteral("TFrmDerived"), QStringLiteral("TFrmBase"));
    KG_REGISTER_HANDLER(TFrmBase, BtnClick);
    KG_REGISTER_HANDLER(TFrmBase, EdtKeyPress);
    KG_REGISTER_HANDLER(TFrmBase, FormCreate);
    KG_REGISTER_HANDLER(TFrmDerived, ExtraClick);
}

// The details matter to the tests: Buddy names a probe declared further down, the captions are
// built from pieces with '+' and #39 (the apostrophe), and the list lines carry blanks at their
// ends that must survive.
const char* kBase = R"(object FrmBase: TFrmBase
  Left = 10
  Top = 20
  Width = 400
  Height = 300
  Caption = 'Vextor - '#39'Base'#39
  OnCreate = FormCreate
  object PnlTop: TPanel
    Align = alTop
    Height = 40
    Caption = 'Parte ' +
      'superior'
    object BtnUno: TButton
      Left = 4
      Top = 4
      Caption = '&Uno'
      OnClick = BtnClick
    end
  end
  object PnlCliente: TPanel
    Align = alClient
  end
  object CmbLista: TComboBox
    Style = csDropDownList
    Items.Strings = (
      'SELECT *  '
      '  FROM GN_LGQIB '
      'WHERE 1=1')
  end
  object Probe1: TProbe
    First = 7
    Second = 'dos'
    Buddy = Probe2
  end
  object Probe2: TProbe
  end
end
)";

// "inherited" changes a component the base already made, found by name; "object" adds a new one.
// What is not mentioned stays, such as BtnUno's OnClick and Probe1's Second.
const char* kDerived = R"(inherited FrmDerived: TFrmDerived
  Caption = 'Derivado'
  inherited PnlTop: TPanel
    Height = 50
    inherited BtnUno: TButton
      Caption = 'Otro'
    end
    object BtnDos: TButton
      Left = 90
      OnClick = ExtraClick
    end
  end
  inherited Probe1: TProbe
    First = 9
  end
  object EdtNombre: TEdit
    OnKeyPress = EdtKeyPress
  end
end
)";

class FormReaderTest : public ::testing::Test {
protected:
    void SetUp() override { registerTestClasses(); }
};

TEST_F(FormReaderTest, InheritedDefinitionIsAppliedOnTopOfTheBase) {
    TFrmDerived form;
    // The order matters: the base text comes first and creates what the derived text then changes.
    ReadComponentTexts(&form, {{"TFrmBase.dfm", kBase}, {"TFrmDerived.dfm", kDerived}});
    EXPECT_EQ(form.Caption(), QStringLiteral("Derivado"));
    EXPECT_EQ(form.Width(), 400);
    auto* pnl = dynamic_cast<TPanel*>(form.FindComponent("PnlTop"));
    ASSERT_NE(pnl, nullptr);
    EXPECT_EQ(pnl->Height(), 50);
    EXPECT_EQ(pnl->Caption(), QStringLiteral("Parte superior"));
    auto* uno = dynamic_cast<TButton*>(form.FindComponent("BtnUno"));
    auto* dos = dynamic_cast<TButton*>(form.FindComponent("BtnDos"));
    ASSERT_TRUE(uno && dos);
    EXPECT_EQ(uno->Caption(), QStringLiteral("Otro"));
    EXPECT_EQ(uno->Parent(), pnl);
    EXPECT_EQ(dos->Parent(), pnl);
    EXPECT_EQ(dos->Left(), 90);
    auto* probe = dynamic_cast<TProbe*>(form.FindComponent("Probe1"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->First, 9);
    EXPECT_EQ(probe->Second, QStringLiteral("dos"));
    // Aligned controls are laid out once the tree is loaded.
    auto* cli = dynamic_cast<TPanel*>(form.FindComponent("PnlCliente"));
    ASSERT_NE(cli, nullptr);
    // PnlTop takes the derived height of 50, not the base's 40, and the client panel gets the
    // rest: 300 - 50 = 250.
    EXPECT_EQ(cli->BoundsRect(), QRect(0, 50, 400, 250));
}

TEST_F(FormReaderTest, LoadedRunsOnceAfterEveryPropertyAndReference) {
    TFrmDerived form;
    ReadComponentTexts(&form, {{"TFrmBase.dfm", kBase}, {"TFrmDerived.dfm", kDerived}});
    auto* p1 = dynamic_cast<TProbe*>(form.FindComponent("Probe1"));
    auto* p2 = dynamic_cast<TProbe*>(form.FindComponent("Probe2"));
    ASSERT_TRUE(p1 && p2);
    // Two texts touch Probe1, yet Loaded() runs once, after the last of them.
    EXPECT_EQ(p1->LoadedCount, 1);
    EXPECT_TRUE(p1->WasLoading);
    // The texts give First as 7 and then 9; neither value may be assigned outside loading.
    EXPECT_FALSE(p1->SetOutsideLoading);
    EXPECT_EQ(p1->LoadedFirst, 9); // the derived file's value, not the base's
    EXPECT_EQ(p1->LoadedSecond, QStringLiteral("dos"));
    EXPECT_EQ(p1->LoadedBuddy, p2); // declared after it in the file
    EXPECT_FALSE(p1->Loading());
    EXPECT_FALSE(form.Loading());
}

TEST_F(FormReaderTest, EventsReachTheHandlersOfTheirForm) {
    TFrmDerived form;
    ReadComponentTexts(&form, {{"TFrmBase.dfm", kBase}, {"TFrmDerived.dfm", kDerived}});
    dynamic_cast<TButton*>(form.FindComponent("BtnUno"))->Button()->click();
    dynamic_cast<TButton*>(form.FindComponent("BtnDos"))->Button()->click();
    // BtnUno is bound only in the base text, so the click also shows that overriding its caption
    // kept the event.
    EXPECT_EQ(form.Clicks, std::vector<QString>{QStringLiteral("BtnUno")});
    EXPECT_EQ(form.Extra, 1);
    ASSERT_TRUE(form.OnKeyPress == nullptr);
    auto* edt = dynamic_cast<TEdit*>(form.FindComponent("EdtNombre"));
    ASSERT_TRUE(edt && edt->OnKeyPress);
    QChar k('a');
    // Called directly with a local: the key is passed by reference, so the handler's upper-case
    // letter comes back in k.
    edt->OnKeyPress(edt, k);
    EXPECT_EQ(k, QChar('A'));
}

TEST_F(FormReaderTest, StringListsKeepTheirBlanksAndEscapesAreDecoded) {
    TFrmBase form;
    ReadComponentTexts(&form, {{"TFrmBase.dfm", kBase}});
    auto* cmb = dynamic_cast<TComboBox*>(form.FindComponent("CmbLista"));
    ASSERT_NE(cmb, nullptr);
    ASSERT_EQ(cmb->Items().Count(), 3);
    EXPECT_EQ(cmb->Items()[0], QStringLiteral("SELECT *  "));
    EXPECT_EQ(cmb->Items()[1], QStringLiteral("  FROM GN_LGQIB "));
    EXPECT_EQ(form.Caption(), QStringLiteral("Vextor - 'Base'"));
}

TEST_F(FormReaderTest, DefinitionChainIsFoundThroughTheRegistryAndOnCreateRuns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (auto [name, text] : {std::pair{"TFrmBase.dfm", kBase}, std::pair{"tfrmderived.DFM", kDerived}}) {
        // The file closes at the end of each pass, so its text is written out before InitForm
        // reads it. The second name differs in case from the class and must be found all the same.
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    AddFormSearchPath(dir.path());
    TFrmDerived form;
    form.InitForm();
    // Only the base text sets OnCreate; loading two definitions must still call it once.
    EXPECT_EQ(form.Created, 1);
    EXPECT_NE(form.FindComponent("BtnDos"), nullptr);
    EXPECT_EQ(dynamic_cast<TPanel*>(form.FindComponent("PnlTop"))->Height(), 50);
}

TEST_F(FormReaderTest, TwoInstancesUnderOneOwnerGetDistinctNames) {
    TComponent owner;
    // The owner deletes both forms. Names must also be unique among its components, so the second
    // FrmBase is renamed with a suffix.
    auto* a = new TFrmBase(&owner);
    auto* b = new TFrmBase(&owner);
    ReadComponentTexts(a, {{"TFrmBase.dfm", kBase}});
    ReadComponentTexts(b, {{"TFrmBase.dfm", kBase}});
    EXPECT_EQ(a->Name(), QStringLiteral("FrmBase"));
    EXPECT_EQ(b->Name(), QStringLiteral("FrmBase_1"));
    EXPECT_EQ(owner.FindComponent("FrmBase_1"), b);
}

TEST_F(FormReaderTest, MenusAreBuiltFromNestedItems) {
    const char* text = R"(object FrmBase: TFrmBase
  Menu = MMn
  object MMn: TMainMenu
    object MnuArchivo: TMenuItem
      Caption = '&Archivo'
      object MnuSalir: TMenuItem
        Caption = '&Salir'
        ShortCut = 16467
        OnClick = BtnClick
      end
    end
  end
end
)";
    TFrmBase form;
    ReadComponentTexts(&form, {{"TFrmBase.dfm", text}});
    auto* mmn = dynamic_cast<TMainMenu*>(form.FindComponent("MMn"));
    ASSERT_NE(mmn, nullptr);
    // The form's Menu line comes before the menu it names, so the reference can be resolved only
    // once that menu has been created.
    EXPECT_EQ(form.Menu(), mmn);
    ASSERT_EQ(mmn->Items()->Count(), 1);
    TMenuItem* salir = mmn->Items()->Items(0)->Items(0);
    EXPECT_EQ(salir->Name(), QStringLiteral("MnuSalir"));
    // 16467 is 16384 + 83: 83 is the code of 'S', and 16384 stands for Ctrl.
    EXPECT_EQ(salir->ShortCut(), ShortCut('S', ssCtrl));
    salir->Action()->trigger();
    EXPECT_EQ(form.Clicks, std::vector<QString>{QStringLiteral("MnuSalir")});
}

struct BadCase {
    const char* name;
    const char* text;
    int line;
    const char* fragment;
};

const BadCase kBadCases[] = {
    {"unknown property", "object FrmBase: TFrmBase\n  Caption = 'x'\n  Colour = clRed\nend\n", 3, "Colour"},
    {"unknown class", "object FrmBase: TFrmBase\n  object X: TNoSuchThing\n  end\nend\n", 2, "TNoSuchThing"},
    {"missing end", "object FrmBase: TFrmBase\n  object P: TPanel\n    Left = 1\nend\n", 1, "end"},
    {"wrong value", "object FrmBase: TFrmBase\n  Width = 'ancho'\nend\n", 2, "Width"},
    {"real past any integer", "object FrmBase: TFrmBase\n  Caption = 'x'\n  Width = 1e40\nend\n", 3, "Width"},
    {"bad enum", "object FrmBase: TFrmBase\n  object P: TPanel\n    Align = alMiddle\n  end\nend\n", 3, "alMiddle"},
    {"enum number past the last value", "object FrmBase: TFrmBase\n  BorderStyle = 11\nend\n", 2, "valor 11"},
    {"negative enum number", "object FrmBase: TFrmBase\n  object P: TPanel\n    Align = -1\n  end\nend\n", 3,
     "valor -1"},
    {"unknown handler", "object FrmBase: TFrmBase\n  object B: TButton\n\n    OnClick = NoHandler\n  end\nend\n", 4,
     "NoHandler"},
    {"handler of another type", "object FrmBase: TFrmBase\n  OnKeyPress = BtnClick\nend\n", 2, "BtnClick"},
    {"unresolved reference", "object FrmBase: TFrmBase\n  object Probe1: TProbe\n    Buddy = Nobody\n  end\nend\n", 3,
     "Nobody"},
    {"unclosed string", "object FrmBase: TFrmBase\n  Caption = 'abc\nend\n", 2, "texto"},
    {"inherited without base", "object FrmBase: TFrmBase\n  inherited Nada: TPanel\n  end\nend\n", 2, "Nada"},
};

// Nested lists or objects deep enough to exhaust the stack are refused.
TEST_F(FormReaderTest, EndlessNestingIsRefused) {
    const QString lists = QStringLiteral("object FrmBase: TFrmBase\n  Tag = %1%2\nend\n")
                              .arg(QString(20000, QLatin1Char('(')), QString(20000, QLatin1Char(')')));
    // 20000 panels and the form itself need 20001 ends. Both texts are balanced, so the depth is
    // what gets them refused.
    const QString objects = QStringLiteral("object FrmBase: TFrmBase\n") +
                            QStringLiteral("object P: TPanel\n").repeated(20000) +
                            QStringLiteral("end\n").repeated(20001);
    for (const QString& text : {lists, objects}) {
        TFrmBase form;
        try {
            ReadComponentTexts(&form, {{"TFrmBase.dfm", text}});
            ADD_FAILURE() << "aceptado";
        } catch (const EReadError& e) {
            // Only the ending is checked, which leaves the depth limit and the reported line open.
            EXPECT_TRUE(e.Message.endsWith(QStringLiteral(": anidamiento excesivo"))) << e.Message.toStdString();
        }
    }
}

TEST_F(FormReaderTest, BadDefinitionsRaiseReadErrorWithTheLine) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        TFrmBase form;
        try {
            ReadComponentTexts(&form, {{"TFrmBase.dfm", c.text}});
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_TRUE(e.Message.startsWith(QStringLiteral("TFrmBase.dfm(%1): ").arg(c.line)))
                << e.Message.toStdString();
            EXPECT_TRUE(e.Message.contains(QLatin1String(c.fragment))) << e.Message.toStdString();
        }
        // A failed read must still take the form out of its loading state.
        EXPECT_FALSE(form.Loading());
    }
}

} // namespace
