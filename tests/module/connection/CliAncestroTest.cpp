// Remote functions of the client ancestor form, answer arrays, control
// utilities and the component list.
#include "module/connection/UCliAncestro.h"
#include "platform/ui/StdCtrls.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A server whose Generic answers as the test says and records the request.
class ScriptedServer : public TLocalAppServer, public IServerDispatch {
public:
    // Its return value becomes the status of the call, and whatever it writes to answer goes back
    // to the caller. It has to be set before the first Generic call, since an empty std::function
    // throws std::bad_function_call.
    std::function<int(const Variant& request, Variant& answer)> OnGeneric;
    Variant LastRequest;

    // The first argument is the request and is only read; the second points at the caller's answer
    // and is filled in place. A method name other than Generic raises EOleError before anything is
    // recorded.
    Variant Invoke(const QString& method, const QList<Variant*>& args) override {
        if (method != QStringLiteral("Generic")) throw EOleError(QStringLiteral("Nombre desconocido: ") + method);
        // Recorded before the callback runs, so the request can still be inspected when OnGeneric
        // throws.
        LastRequest = *args[0];
        return Variant(OnGeneric(*args[0], *args[1]));
    }
};

class RemoteFunctionTest : public ::testing::Test {
protected:
    // The form and controls need a QApplication, and a process may hold only one, so an existing
    // one is reused. QApplication keeps references to argc and argv, hence the statics. The
    // instance is never deleted and lives until the process ends.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_module_cliancestro";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override {
        conn = new TLocalConnection(&owner, &server);
        form = std::make_unique<TFrmCliAncestro>();
    }

    // Members are destroyed in reverse order: the form goes first, then the owner, and last the
    // server that the connection points to. Keep the server declared ahead of the other two.
    ScriptedServer server;
    TComponent owner;
    TLocalConnection* conn = nullptr;
    std::unique_ptr<TFrmCliAncestro> form;
};

// An empty result is still an array, with bounds 0 and -1, and not Unassigned or Null. Callers can
// therefore loop from the low to the high bound without a special case.
bool isEmptyArray(const Variant& v) {
    return VarIsArray(v) && VarArrayLowBound(v, 1) == 0 && VarArrayHighBound(v, 1) == -1;
}

// Element 0 of the answer is the error text and the rest are the results, moved down by one. The
// status passes through unchanged, whatever the answer looks like.
TEST_F(RemoteFunctionTest, AnswerShapes) {
    struct Case {
        const char* name;
        Variant answer;
        int status;
        QString error;
        std::vector<Variant> results;
    };
    // For example, the answer {"aviso", true} with status 3 gives error "aviso" and a result array
    // holding only true, at index 0. An answer that is no array, or an empty one, gives an empty
    // error and no results, and its status is still returned.
    const Case cases[] = {
        {"results", VarArrayOf({Variant(""), Variant(10), Variant("x")}), 0, "", {Variant(10), Variant("x")}},
        {"only the error element", VarArrayOf({Variant("No existe la empresa 9")}), 1, "No existe la empresa 9", {}},
        {"error and results", VarArrayOf({Variant("aviso"), Variant(true)}), 3, "aviso", {Variant(true)}},
        {"not an array", Variant(5), 0, "", {}},
        {"Unassigned", Variant(), 7, "", {}},
        {"empty array", VarArrayCreate(0, -1, varVariant), 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.OnGeneric = [&](const Variant&, Variant& answer) {
            answer = c.answer;
            return c.status;
        };
        // Both outputs start with leftovers, so a case passes only if the call overwrites them,
        // even when there is nothing to return.
        OleVariant out = Variant("basura");
        QString error = QStringLiteral("previo");
        const int status =
            form->ExecRemoteFunctionTS(conn, QStringLiteral("NombreEmpresa"), VarArrayOf({Variant(9)}), out, error);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(VarIsArray(out));
        EXPECT_EQ(VarArrayLowBound(out, 1), 0);
        // Two results give a high bound of 1, and none gives -1. This is an ASSERT because the
        // loop below indexes out by the expected size.
        ASSERT_EQ(VarArrayHighBound(out, 1), int(c.results.size()) - 1);
        for (int i = 0; i < int(c.results.size()); ++i) EXPECT_EQ(out[i], c.results[std::size_t(i)]) << i;
    }
}

TEST_F(RemoteFunctionTest, RequestCarriesTheNameThenTheArguments) {
    server.OnGeneric = [](const Variant&, Variant& answer) {
        answer = VarArrayOf({Variant("")});
        return 0;
    };
    // An input that is not an array adds no arguments: 42 is dropped and the request is just
    // {"Fn"}. A Null inside an array is an argument like the others and keeps its place.
    struct Case {
        const char* name;
        Variant input;
        std::vector<Variant> expected; // after the function name
    };
    const Case cases[] = {
        {"Unassigned", Variant(), {}},
        {"no array", Variant(42), {}},
        {"two values", VarArrayOf({Variant(1), Variant("a")}), {Variant(1), Variant("a")}},
        {"Null inside", VarArrayOf({Variant::Null()}), {Variant::Null()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OleVariant out;
        QString error;
        form->ExecRemoteFunctionTS(conn, QStringLiteral("Fn"), c.input, out, error);
        const Variant& r = server.LastRequest;
        ASSERT_TRUE(VarIsArray(r));
        EXPECT_EQ(VarArrayLowBound(r, 1), 0);
        // The name takes slot 0, so the high bound equals the number of arguments: {1, "a"} is
        // sent as {"Fn", 1, "a"} with high bound 2.
        ASSERT_EQ(VarArrayHighBound(r, 1), int(c.expected.size()));
        EXPECT_EQ(r[0], Variant("Fn"));
        EXPECT_TRUE(r[0].IsString());
        for (int i = 0; i < int(c.expected.size()); ++i) EXPECT_EQ(r[i + 1], c.expected[std::size_t(i)]) << i;
        EXPECT_TRUE(isEmptyArray(out));
    }
}

// Exceptions of the Exception tree do not leave the call. They become status 1, a message with the
// function name and the original text, and an empty result array.
TEST_F(RemoteFunctionTest, FailuresBecomeStatusOneWithTheFunctionName) {
    server.OnGeneric = [](const Variant&, Variant&) -> int { throw EOleError(QStringLiteral("sin red")); };
    OleVariant out;
    QString error;
    // The name is quoted Pascal style, with inner quotes doubled: Fn'X appears in the message as
    // 'Fn''X'.
    EXPECT_EQ(form->ExecRemoteFunctionTS(conn, QStringLiteral("Fn'X"), Variant(), out, error), 1);
    EXPECT_EQ(error, QStringLiteral("Error al llamar la función remota 'Fn''X'\r\nError: sin red"));
    EXPECT_TRUE(isEmptyArray(out));

    // A server that cannot take named calls.
    TLocalAppServer plain;
    // TLocalAppServer alone does not implement IServerDispatch, so the call by name fails. Only
    // the start of the message is compared, as the rest comes from the layer below.
    TLocalConnection plainConn(nullptr, &plain);
    EXPECT_EQ(form->ExecRemoteFunctionTS(&plainConn, QStringLiteral("Fn"), Variant(), out, error), 1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error al llamar la función remota 'Fn'\r\nError: ")));

    // A status that is no number.
    server.OnGeneric = nullptr;
    // The answer array is well formed here, so the text returned as status is the one thing that
    // can fail, when it is converted to a number.
    struct TextStatus : ScriptedServer {
        Variant Invoke(const QString&, const QList<Variant*>& args) override {
            *args[1] = VarArrayOf({Variant("")});
            return Variant("no es número");
        }
    } textStatus;
    TLocalConnection textConn(nullptr, &textStatus);
    // A null connection is reported as status 1 as well, without an exception reaching the caller.
    EXPECT_EQ(form->ExecRemoteFunction(nullptr, QStringLiteral("Fn"), Variant(), out, error), 1);
    EXPECT_EQ(form->ExecRemoteFunctionTS(&textConn, QStringLiteral("Fn"), Variant(), out, error), 1);
    EXPECT_TRUE(error.contains(QStringLiteral("Error: ")));

    // Errors outside the exception tree are not swallowed.
    server.OnGeneric = [](const Variant&, Variant&) -> int { throw std::runtime_error("fuera"); };
    EXPECT_THROW(form->ExecRemoteFunctionTS(conn, QStringLiteral("Fn"), Variant(), out, error), std::runtime_error);
}

// The default replaces an element that is Null, Unassigned or out of range, and also applies when
// the value is no array. An Unassigned default comes back as Null.
TEST(ValOfVarArray, ElementOrDefault) {
    const Variant arr = VarArrayOf({Variant(1), Variant::Null(), Variant(), Variant("c")});
    struct Case {
        const char* name;
        Variant value;
        int index;
        Variant def;
        Variant expected;
    };
    const Case cases[] = {
        {"element", arr, 0, Variant(9), Variant(1)},
        {"last element", arr, 3, Variant(9), Variant("c")},
        {"Null element gives the default", arr, 1, Variant(9), Variant(9)},
        {"Unassigned element gives the default", arr, 2, Variant("d"), Variant("d")},
        {"past the end gives the default", arr, 4, Variant(9), Variant(9)},
        {"past the end without default", arr, 10, Variant(), Variant::Null()},
        {"Null default is Null", arr, 1, Variant::Null(), Variant::Null()},
        {"not an array", Variant(5), 0, Variant(9), Variant(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant r = TFrmCliAncestro::ValOfVarArray(c.value, c.index, c.def);
        // The type is compared apart from the value, so telling Null from Unassigned does not
        // depend on how == treats empty variants.
        EXPECT_EQ(r.VarType(), c.expected.VarType());
        EXPECT_EQ(r, c.expected);
    }
    // Without a third argument the default is Null.
    EXPECT_TRUE(TFrmCliAncestro::ValOfVarArray(arr, 7).IsNull());
    EXPECT_EQ(TFrmCliAncestro::ValOfVarArray(arr, 3), Variant("c"));
}

// Counts its destructions.
class CountedComponent : public TComponent {
    KG_DECLARE_CLASS(CountedComponent, TComponent)
    explicit CountedComponent(int* freed) : m_freed(freed) {}
    ~CountedComponent() override { ++*m_freed; }

private:
    // Points at a counter of the test, which must outlive the component because the destructor
    // writes to it.
    int* m_freed;
};

// The counter sits outside the inner block, so it can be read after the list has been destroyed
// and has freed its items.
TEST(KListComponents, FindsByNameAndOwnsItsItems) {
    int freed = 0;
    {
        TKListComponents list;
        auto* menu = new CountedComponent(&freed);
        menu->SetName(QStringLiteral("MnuParametros"));
        auto* flags = new TComponent;
        flags->SetName(QStringLiteral("MnuIGnVanfl"));
        list.Add(menu);
        // A null is accepted and takes up index 1, so later items keep counting from there. Name
        // searches have to step over it.
        list.Add(nullptr);
        list.Add(flags);
        // Add without an argument creates a component itself, with no owner, and returns its
        // index: 3, after menu, the null and flags.
        const int plain = list.Add();
        EXPECT_EQ(plain, 3);
        EXPECT_EQ(list.Items(plain)->Owner(), nullptr);

        // The search ignores case and the blanks around the name.
        EXPECT_EQ(list.ItemByName(QStringLiteral("  mnuparametros ")), menu);
        EXPECT_EQ(list.ItemByName(QStringLiteral("MNUIGNVANFL")), flags);
        EXPECT_EQ(list.ItemByName(QStringLiteral("MnuOtro")), nullptr);

        EXPECT_TRUE(list.ItemIs(QStringLiteral("mnuParametros"), QStringLiteral("TComponent")));
        EXPECT_TRUE(list.ItemIs<CountedComponent>(QStringLiteral("mnuParametros")));
        EXPECT_FALSE(list.ItemIs<CountedComponent>(QStringLiteral("MnuIGnVanfl")));
        // An unknown name gives false, and so does a null slot, but an index outside the list
        // throws EListError.
        EXPECT_FALSE(list.ItemIs<TComponent>(QStringLiteral("MnuOtro")));
        EXPECT_TRUE(list.ItemIs<CountedComponent>(0));
        EXPECT_FALSE(list.ItemIs<TComponent>(1)); // nil slot
        EXPECT_THROW(list.ItemIs<TComponent>(9), EListError);

        auto* second = new CountedComponent(&freed);
        list.Add(second);
    }
    // Two counted components were added, menu and second, and each was freed exactly once.
    EXPECT_EQ(freed, 2);
}

TEST_F(RemoteFunctionTest, ControlUtilities) {
    TPanel parent(nullptr);
    // Odd sizes bring in the integer rounding: the left edge becomes 100 - 25 = 75 and, once
    // vertical centring is asked for, the top becomes 50 - 10 = 40.
    parent.SetBounds(0, 0, 201, 101);
    TPanel child(nullptr);
    child.SetParent(&parent);
    child.SetBounds(3, 4, 50, 21);

    // With false only the horizontal position changes; the top stays at 4.
    TFrmCliAncestro::CenterControl(&child, &parent, false);
    EXPECT_EQ(child.Left(), 100 - 25);
    EXPECT_EQ(child.Top(), 4);
    TFrmCliAncestro::CenterControl(&child, &parent, true);
    EXPECT_EQ(child.Top(), 50 - 10);

    TLabel label(nullptr);
    label.SetParent(&child);
    TPanel inner(nullptr);
    inner.SetParent(&child);
    // A colour that differs from both colours passed below, so a repaint shows.
    inner.SetColor(clYellow);

    // The call reaches the control itself and its descendants at every depth used here. The third
    // argument is the colour for enabled controls and the fourth the one for disabled controls.
    TFrmCliAncestro::PropagateEnable(&parent, false, clWindow, clBtnFace);
    for (TControl* c : std::vector<TControl*>{&parent, &child, &label, &inner})
        EXPECT_FALSE(c->Enabled()) << c->ClassName().toStdString();
    EXPECT_EQ(parent.Color(), clBtnFace);
    EXPECT_EQ(inner.Color(), clBtnFace);

    // The list form starts at the controls given and goes down, never up, so parent stays disabled
    // while child and label are enabled again.
    TFrmCliAncestro::PropagateEnable({&child}, true, clNone, clBtnFace);
    EXPECT_TRUE(child.Enabled());
    EXPECT_TRUE(label.Enabled());
    EXPECT_FALSE(parent.Enabled());
    EXPECT_EQ(inner.Color(), clBtnFace) << "clNone leaves the colour";
}

TEST_F(RemoteFunctionTest, PageControlTabs) {
    TPageControl pc(nullptr);
    std::vector<TTabSheet*> pages;
    for (int i = 0; i < 3; ++i) {
        auto* p = new TTabSheet(&pc);
        p->SetPageControl(&pc);
        pages.push_back(p);
    }
    // The middle page is made active so that a call which keeps it can be told from one that falls
    // back to the first or last page.
    pc.SetActivePage(pages[1]);

    auto* inner = new TPanel(pages[0]);
    inner->SetParent(pages[0]);
    // Index -1 keeps the active page. The third argument decides whether the active page shows its
    // tab, the other tabs being hidden, and the fourth turns on Composited for the page control,
    // its pages and the controls in them.
    TFrmCliAncestro::SetPageControlTab(&pc, -1, true, true);
    EXPECT_TRUE(pc.Composited());
    EXPECT_TRUE(pages[0]->Composited());
    EXPECT_TRUE(inner->Composited());
    EXPECT_EQ(pc.ActivePage(), pages[1]);
    EXPECT_FALSE(pages[0]->TabVisible());
    EXPECT_TRUE(pages[1]->TabVisible());
    EXPECT_FALSE(pages[2]->TabVisible());

    // A valid index changes the active page even when its tab is hidden: page 2 becomes active
    // without a visible tab.
    TFrmCliAncestro::SetPageControlTab(&pc, 2, false, false);
    EXPECT_EQ(pc.ActivePage(), pages[2]);
    EXPECT_FALSE(pages[2]->TabVisible());

    TFrmCliAncestro::SetPageControlTab(&pc, 3, true, false); // out of range: active page kept
    EXPECT_EQ(pc.ActivePage(), pages[2]);
    EXPECT_TRUE(pages[2]->TabVisible());
}

} // namespace
