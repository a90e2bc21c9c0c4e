// The module's exports: session hand-over, the load and unload of the module's
// objects, the size functions and the identity of the managed server component.
#include "module/host/CGnLgqib.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Records what the module does with its objects.
struct TEvents {
    // Filled by the creation callback, the form's close event and both destructors, so the
    // position of an entry gives the order of creation, closing and freeing.
    std::vector<std::string> Log;
};
// At file scope because the destructors and the capture-less creation callback must reach it, also
// when objects are freed in TearDown().
TEvents gEvents;

class TestDataModule : public TDataModule {
public:
    using TDataModule::TDataModule;
    ~TestDataModule() override { gEvents.Log.push_back("data module freed"); }
};

class TestForm : public TForm {
public:
    explicit TestForm(TComponent* owner) : TForm(owner) {
        // Logs the close and leaves the close action as received, so closing and freeing appear as
        // two separate entries.
        OnClose = [](TObject*, TCloseAction&) { gEvents.Log.push_back("form closed"); };
    }
    ~TestForm() override { gEvents.Log.push_back("form freed"); }
};

class ModuleExportsTest : public ::testing::Test {
protected:
    // Qt allows one QApplication per process, so an existing instance is reused. The constructor
    // keeps references to argc and argv, which is why they are static; as locals they would dangle
    // after this method returns. The object is left alive until the process ends because widgets
    // need it.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_module_host";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    // Session, log and registered callback are all global, so each test resets them. The callback
    // creates the data module first and the form second, both under the owner the module passes
    // in, and logs after each step; the expected logs depend on this order.
    void SetUp() override {
        gEvents.Log.clear();
        Sesion().gLsPalabrasFiltro.Clear();
        RegistrarCreacionModulo([](TComponent* owner) {
            TVtxObjetosModulo o;
            o.DataModule = new TestDataModule(owner);
            gEvents.Log.push_back("data module created");
            o.Form = new TestForm(owner);
            gEvents.Log.push_back("form created");
            return o;
        });
    }
    void TearDown() override {
        // Unloads first, so the objects of the last load are gone before the next test clears the
        // log. Tests that unloaded already, or did not load, pass through here too, which relies
        // on a repeated unload doing nothing.
        VtxUnLoadDll();
        RegistrarCreacionModulo(nullptr);
    }

    // Loads through the BSTR export with the given argument 2 and 9.
    THandleVentana load(THandleVentana host, const QString& kind = QStringLiteral("DCOM"),
                        const QString& versionDate = QStringLiteral("2.1.0;05/03/2026 10:20:30"),
                        const QString& filter = QString()) {
        // The strings live until load() returns. What the tests read from Sesion() afterwards must
        // therefore be the module's own copy and not a pointer into these arguments.
        TBStr a2(kind), a3(QStringLiteral("dato")), a4(QStringLiteral("SRVAPP")), a5(QStringLiteral("ADMIN")),
            a6(QStringLiteral("clave")), a7(QStringLiteral("1CSSSSSSSSS")), a8(filter), a9(versionDate);
        return VtxLoadDll(host, a2.get(), a3.get(), a4.get(), a5.get(), a6.get(), a7.get(), a8.get(), a9.get());
    }
};

TEST_F(ModuleExportsTest, LoadStoresTheSessionAndReturnsTheEmbeddedForm) {
    QWidget host;
    const auto hostHandle = static_cast<THandleVentana>(host.winId());
    const THandleVentana handle = load(hostHandle);

    EXPECT_EQ(Sesion().gHwHost, hostHandle);
    // The handle came from host.winId(), and the application has to resolve it back to the same
    // widget.
    EXPECT_EQ(Application()->HandleWindow(), &host);
    EXPECT_EQ(Sesion().gStTipoConexion, QStringLiteral("DCOM"));
    EXPECT_EQ(Sesion().gStDatoSesion, QStringLiteral("dato"));
    EXPECT_EQ(Sesion().gStServidor, QStringLiteral("SRVAPP"));
    EXPECT_EQ(Sesion().gStUsuarioHost, QStringLiteral("ADMIN"));
    EXPECT_EQ(Sesion().gStClaveHost, QStringLiteral("clave"));
    EXPECT_EQ(Sesion().gStPermisosHost, QStringLiteral("1CSSSSSSSSS"));
    // None of these five values is among the arguments of load(); the module fills in its own
    // identity during the load.
    EXPECT_EQ(Sesion().gStServerGUID, QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}"));
    EXPECT_EQ(Sesion().gStServerName, QStringLiteral("KGnLgqib.KGnLgqibDmr"));
    EXPECT_EQ(Sesion().gStServerGUIDNet, QStringLiteral("{14C9468E-7FB6-441B-85FB-FFC4CD01B041}"));
    EXPECT_EQ(Sesion().gStServerNameNet, QStringLiteral("KGnLgqibBD.KGnLgqib"));
    EXPECT_EQ(Sesion().gStPublicKeyToken, QStringLiteral("5a0f93c2d71e84b6"));

    TForm* form = VtxFormaActual();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(handle, static_cast<THandleVentana>(form->Handle()));
    // QWidget::find() knows the windows of this process only, so a hit shows that the returned
    // handle is the form's real window id and not just a non-zero number.
    EXPECT_EQ(QWidget::find(static_cast<WId>(handle)), form->Widget());
    EXPECT_EQ(form->ParentWindow(), &host) << "the form is a child of the host window";
    // Both objects belong to the application, which is the owner the module hands to the creation
    // callback.
    EXPECT_EQ(form->Owner(), Application());
    ASSERT_NE(VtxDataModuleActual(), nullptr);
    EXPECT_EQ(VtxDataModuleActual()->Owner(), Application());
    EXPECT_EQ(gEvents.Log, (std::vector<std::string>{"data module created", "form created"}));
}

TEST_F(ModuleExportsTest, WideLoadLeavesTheHostWindowAlone) {
    QWidget host;
    // An arbitrary marker, not a usable handle. Finding it again after the load proves that the
    // wide export leaves gHwHost untouched, although it is given a real host handle.
    Sesion().gHwHost = 0x1234;
    Application()->SetHandleWindow(nullptr);
    // The array owns the texts, so the c_str() pointers stay valid throughout the call. The order
    // is that of the export's arguments 2 to 9, the same as in load().
    const std::u16string args[] = {u"dcom", u"dato", u"SRVAPP", u"ADMIN", u"clave", u"1CSSSSSSSSS", u"", u"2.1.0;hoy"};
    const THandleVentana handle =
        VtxLoadDllW(static_cast<THandleVentana>(host.winId()), args[0].c_str(), args[1].c_str(), args[2].c_str(),
                    args[3].c_str(), args[4].c_str(), args[5].c_str(), args[6].c_str(), args[7].c_str());
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(Sesion().gHwHost, 0x1234u);
    EXPECT_EQ(Application()->HandleWindow(), nullptr);
    // Unlike the BSTR export, this one does not embed the form: it has no parent window even
    // though a host was passed.
    EXPECT_EQ(VtxFormaActual()->ParentWindow(), nullptr);
    EXPECT_EQ(Sesion().gStUsuarioHost, QStringLiteral("ADMIN"));
    EXPECT_EQ(Sesion().gStVersionCliente, QStringLiteral("2.1.0"));
    // The date is kept as text and not parsed, so a word such as "hoy" comes through unchanged.
    EXPECT_EQ(Sesion().gStFechaCliente, QStringLiteral("hoy"));
}

TEST_F(ModuleExportsTest, ConnectionKindIsStoredExactly) {
    // The master form compares it with "DCOM" exactly: nothing may normalise it.
    for (const QString& kind :
         {QStringLiteral("DCOM"), QStringLiteral("dcom"), QStringLiteral("DCOM "), QStringLiteral("NET")}) {
        // Loads again without an unload in between, so each load has to overwrite the kind stored
        // by the one before. Host 0 means a load without a host window.
        load(0, kind);
        EXPECT_EQ(Sesion().gStTipoConexion, kind);
        // Of the four kinds the first alone may equal "DCOM". Folding the case would make the
        // second match, and trimming would do the same for the third.
        EXPECT_EQ(Sesion().gStTipoConexion == QStringLiteral("DCOM"), kind == QStringLiteral("DCOM"));
    }
}

TEST_F(ModuleExportsTest, VersionAndDateSplit) {
    struct Case {
        QString arg;
        QString version;
        QString date;
    };
    // The text is cut at semicolons: the first part is the version, the second the date, and
    // further parts are dropped, so "a;b;c" loses "c". A leading semicolon gives an empty version.
    // Without one, the whole text is the version and the date is empty, which here also proves
    // that the date of the previous load was replaced.
    const Case cases[] = {
        {QStringLiteral("2.1.0;05/03/2026 10:20:30"), QStringLiteral("2.1.0"), QStringLiteral("05/03/2026 10:20:30")},
        {QStringLiteral("a;b;c"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral(";05/03/2026"), QString(), QStringLiteral("05/03/2026")},
        {QStringLiteral("sin fecha"), QStringLiteral("sin fecha"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        load(0, QStringLiteral("DCOM"), c.arg);
        EXPECT_EQ(Sesion().gStVersionCliente, c.version);
        EXPECT_EQ(Sesion().gStFechaCliente, c.date);
    }
}

TEST_F(ModuleExportsTest, InitialFilterIsSplitIntoWords) {
    // Blanks, tabs and line ends separate words, and runs of them give no empty words. Quotes hold
    // a word together and are removed: "dos  palabras" stays one entry with both its inner blanks.
    load(0, QStringLiteral("DCOM"), QStringLiteral("1;2"), QStringLiteral("  COD_EMPR \"dos  palabras\"\tfin\r\n"));
    // The filter text itself is empty after the load; its content is found in the word list.
    EXPECT_EQ(Sesion().gStFiltroInicial, QString());
    EXPECT_EQ(Sesion().gLsPalabrasFiltro.ToStringList(),
              (QStringList{QStringLiteral("COD_EMPR"), QStringLiteral("dos  palabras"), QStringLiteral("fin")}));

    // Removes the three words above, so the zero below does not depend on whether a load clears
    // the list first.
    Sesion().gLsPalabrasFiltro.Clear();
    load(0, QStringLiteral("DCOM"), QStringLiteral("1;2"), QStringLiteral(" \t "));
    EXPECT_EQ(Sesion().gLsPalabrasFiltro.Count(), 0);
}

TEST_F(ModuleExportsTest, SizeFunctionsSetOnlyTheMaximumSize) {
    QWidget host;
    host.resize(1200, 900);
    load(static_cast<THandleVentana>(host.winId()));
    TForm* form = VtxFormaActual();
    // Sets minimums of 120 by 80 and no maximum, zero meaning no limit. The size functions must
    // leave these minimums alone, which the end of the test checks.
    form->SetConstraints(120, 80, 0, 0);
    form->SetBounds(7, 9, 300, 200);
    // Taken after SetBounds(), to show at the end that setting a maximum does not move the form.
    const QPoint position(form->Left(), form->Top());

    // The height comes first, then the width. The form gets 18 less in height and 2 less in width:
    // 600 - 18 = 582 and 900 - 2 = 898.
    CambiarTamano(600, 900);
    EXPECT_EQ(form->MaxHeight(), 582);
    EXPECT_EQ(form->MaxWidth(), 898);
    // Changes the height alone: 500 - 18 = 482.
    CambiarAltura(500);
    EXPECT_EQ(form->MaxHeight(), 482);
    EXPECT_EQ(form->MaxWidth(), 898) << "the width limit stays";
    // The wide variant takes its numbers as text and applies the same margins: 700 - 18 = 682 and
    // 1000 - 2 = 998.
    CambiarTamanoW(u"700", u"1000");
    EXPECT_EQ(form->MaxHeight(), 682);
    EXPECT_EQ(form->MaxWidth(), 998);
    {
        // The conversion error is shown by the module; it never reaches the host.
        TScriptedInteraction ui;
        // The height is no number while the width is valid. One error message is expected and no
        // exception, since the caller across the export could not handle one.
        CambiarTamanoW(u"alto", u"1000");
        ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
        EXPECT_EQ(ui.Last().Icon, mtError);
        EXPECT_TRUE(ui.Last().Text.contains(QStringLiteral("alto"))) << ui.Last().Text.toStdString();
    }
    EXPECT_EQ(form->MaxHeight(), 682) << "a bad text changes nothing";
    EXPECT_EQ(form->MaxWidth(), 998);

    EXPECT_EQ(form->Widget()->minimumWidth(), 120);
    EXPECT_EQ(form->Widget()->minimumHeight(), 80);
    EXPECT_EQ(QPoint(form->Left(), form->Top()), position);
}

TEST_F(ModuleExportsTest, UnloadClosesAndFreesFormThenDataModule) {
    load(0);
    // Drops the two creation entries, so the log holds the unload alone.
    gEvents.Log.clear();
    VtxUnLoadDll();
    // The reverse of the creation order: the form goes first, so the data module still exists
    // while the form closes and is destroyed.
    EXPECT_EQ(gEvents.Log, (std::vector<std::string>{"form closed", "form freed", "data module freed"}));
    EXPECT_EQ(VtxFormaActual(), nullptr);
    // Nothing left to free twice, nothing to resize.
    VtxUnLoadDll();
    // Without a form the size function does nothing. The log still has its three entries, so the
    // second unload neither closed nor freed anything.
    CambiarTamano(600, 900);
    EXPECT_EQ(gEvents.Log.size(), 3u);
}

// The session lives from load to unload: nothing the host handed over, the
// password included, is held after the unload.
TEST_F(ModuleExportsTest, UnloadEndsTheSession) {
    QWidget host;
    load(static_cast<THandleVentana>(host.winId()), QStringLiteral("DCOM"), QStringLiteral("2.1.0;hoy"),
         QStringLiteral("COD_EMPR"));
    // Not an argument of the load. Setting it here shows that the unload also clears what was
    // stored in the session later on.
    Sesion().gStCodUsua = QStringLiteral("ADMIN");
    // Makes sure there is a password to clear; without it the check for empty texts would prove
    // nothing.
    ASSERT_EQ(Sesion().gStClaveHost, QStringLiteral("clave"));
    VtxUnLoadDll();

    const TSesionModulo& s = Sesion();
    EXPECT_EQ(s.gHwHost, 0u);
    // Goes through pointers, so the session's own members are examined and not copies of them.
    for (const QString* v : {&s.gStClaveHost, &s.gStUsuarioHost, &s.gStPermisosHost, &s.gStTipoConexion,
                             &s.gStVersionCliente, &s.gStCodUsua})
        EXPECT_TRUE(v->isEmpty()) << v->toStdString();
    EXPECT_EQ(s.gLsPalabrasFiltro.Count(), 0);
}

TEST_F(ModuleExportsTest, FormFreedElsewhereIsNotFreedAgain) {
    load(0);
    // The module did not start this deletion, yet VtxFormaActual() must give null at once. A stale
    // pointer would be used by the resize and freed a second time by the unload.
    delete VtxFormaActual(); // as a form that frees itself on close
    EXPECT_EQ(VtxFormaActual(), nullptr);
    CambiarTamano(600, 900);
    // Drops the creation entries and the "form freed" of the direct delete.
    gEvents.Log.clear();
    VtxUnLoadDll();
    // No "form closed" either: for a form that is already gone the unload skips the closing as
    // well as the freeing.
    EXPECT_EQ(gEvents.Log, (std::vector<std::string>{"data module freed"}));
}

TEST_F(ModuleExportsTest, LoadErrorsAreShownAndTheLoadReturnsNoHandle) {
    struct Case {
        const char* name;
        std::function<TVtxObjetosModulo(TComponent*)> creator; // empty: none registered
        QString shown;                                         // "" = nothing shown
    };
    // Covers each way a creation can fail. A missing callback, an exception of the library's own
    // type, a standard one and a thrown int each show one error. EAbort ends the load silently.
    // Returning a data module without a form counts as a failure too. Exception texts without a
    // final full stop get one when shown: "sin memoria para la grilla" appears with a dot at the
    // end.
    const Case cases[] = {
        {"no creation registered", nullptr,
         QStringLiteral("El módulo KGnLgqib no tiene registrada la creación de su forma; no se puede abrir el "
                        "programa.")},
        {"login refused",
         [](TComponent* owner) -> TVtxObjetosModulo {
             // Created before the throw and not returned, so the module learns of it solely
             // through its owner, as when a login fails halfway through the creation.
             new TestDataModule(owner);
             throw Exception(QStringLiteral("Error al iniciar sesión: Usuario o clave incorrectos"));
         },
         QStringLiteral("Error al iniciar sesión: Usuario o clave incorrectos.")},
        {"standard exception",
         [](TComponent*) -> TVtxObjetosModulo { throw std::runtime_error("sin memoria para la grilla"); },
         QStringLiteral("sin memoria para la grilla.")},
        {"unknown exception", [](TComponent*) -> TVtxObjetosModulo { throw 42; },
         QStringLiteral("Error desconocido en el módulo KGnLgqib.")},
        {"abort", [](TComponent*) -> TVtxObjetosModulo { throw EAbort(QStringLiteral("silencio")); }, QString()},
        {"no form",
         [](TComponent* owner) {
             return TVtxObjetosModulo{new TestDataModule(owner), nullptr};
         },
         QStringLiteral("El módulo KGnLgqib no creó su forma.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistrarCreacionModulo(c.creator);
        // A new recorder for each case, so the message count starts at zero.
        TScriptedInteraction ui;
        // Uses "NET" and not the default "DCOM", so the check of the stored kind below can tell
        // this load's argument from the default one.
        EXPECT_EQ(load(0, QStringLiteral("NET")), 0u);
        if (c.shown.isEmpty()) {
            EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
        } else {
            ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
            EXPECT_EQ(ui.Last().Text, c.shown);
            EXPECT_EQ(ui.Last().Icon, mtError);
        }
        EXPECT_EQ(Sesion().gStTipoConexion, QStringLiteral("NET")) << "the session stays as stored";
        EXPECT_EQ(VtxFormaActual(), nullptr);
    }
}

TEST_F(ModuleExportsTest, LoadErrorsGoThroughTheApplicationExceptionEvent) {
    // The master form installs the application-wide handler; a failed load uses it.
    QStringList seen;
    // Once assigned, this event takes the place of the error message. It receives the exception
    // with its own class name and its text unchanged, without the full stop added for display.
    Application()->OnException = [&](TObject*, const Exception& e) { seen << e.ClassName() + ": " + e.Message; };
    RegistrarCreacionModulo(
        [](TComponent*) -> TVtxObjetosModulo { throw EDatabaseError(QStringLiteral("Servidor no disponible")); });
    TScriptedInteraction ui;
    EXPECT_EQ(load(0), 0u);
    // Must be reset before the test ends: the handler refers to the local list, and the
    // application object outlives it.
    Application()->OnException = nullptr;
    EXPECT_EQ(seen, QStringList{QStringLiteral("EDatabaseError: Servidor no disponible")});
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
}

TEST_F(ModuleExportsTest, PFormCreateMakesABareMasterFormForTheHost) {
    QWidget host;
    // Starts from no window, so finding the host further down shows that PFormCreate() set it,
    // even though the first call created nothing.
    Application()->SetHandleWindow(nullptr);
    RegistrarCreacionFormaMaestra(nullptr);
    {
        TScriptedInteraction ui;
        EXPECT_EQ(PFormCreate(static_cast<THandleVentana>(host.winId())), nullptr);
        ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
        EXPECT_EQ(ui.Last().Text,
                  QStringLiteral("El módulo KGnLgqib no tiene registrada la creación de la forma maestra."));
    }
    EXPECT_EQ(Application()->HandleWindow(), &host);

    // This callback is separate from the one used by a load, and it returns just a form, without a
    // data module.
    RegistrarCreacionFormaMaestra([](TComponent* owner) -> TForm* { return new TestForm(owner); });
    TForm* form = PFormCreate(static_cast<THandleVentana>(host.winId()));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Owner(), Application());
    EXPECT_EQ(VtxFormaActual(), nullptr) << "not the form of a load";
    // The unload does not know this form, so the test that asked for it deletes it.
    delete form;
    // The registration is global and TearDown() resets only the other callback.
    RegistrarCreacionFormaMaestra(nullptr);
}

TEST(ModuleIdentity, PlainAndPointerExportsGiveTheSameTexts) {
    // Pairs the two ways of getting one text: a function returning a BSTR and one writing a
    // pointer through its argument.
    struct Case {
        BSTR (*plain)();
        void (*pointer)(LPCWSTR*);
        QString text;
    };
    const Case cases[] = {
        {getServerGuidNet, getServerGuidNetW, QStringLiteral("{14C9468E-7FB6-441B-85FB-FFC4CD01B041}")},
        {getServerNameNet, getServerNameNetW, QStringLiteral("KGnLgqibBD.KGnLgqib")},
        {getServerPublicT, getServerPublicTW, QStringLiteral("5a0f93c2d71e84b6")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        BSTR b = c.plain();
        EXPECT_EQ(BSTRToQString(b), c.text);
        // SysStringLen() counts characters without the terminator, so it has to equal the length
        // of the expected text.
        EXPECT_EQ(SysStringLen(b), unsigned(c.text.size()));
        // The plain export allocates a string that the caller must free. The pointer variant below
        // gives out static memory, which must not be freed.
        SysFreeString(b);
        LPCWSTR p1 = nullptr;
        LPCWSTR p2 = nullptr;
        c.pointer(&p1);
        // Asked twice on purpose: equal addresses show that no new copy is made for each call.
        c.pointer(&p2);
        ASSERT_NE(p1, nullptr);
        EXPECT_EQ(WideToQString(p1), c.text);
        EXPECT_EQ(p1, p2) << "one static copy";
    }
}

TEST(ModuleLibrary, SharedLibraryExportsEveryEntryPoint) {
    // Opens the built library at run time, separately from the functions called directly above.
    // RTLD_LOCAL keeps its symbols from being offered to other libraries, and RTLD_LAZY leaves
    // functions unbound until they are called.
    void* lib = dlopen(KG_MODULE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // dlsym() needs the exact symbol name, so an export that lost its C linkage would be missing
    // under these names although the library still builds.
    for (const char* name : {"VtxLoadDll", "VtxLoadDllW", "VtxUnLoadDll", "CambiarTamano", "CambiarTamanoW",
                             "CambiarAltura", "getServerGuidNet", "getServerNameNet", "getServerPublicT",
                             "getServerGuidNetW", "getServerNameNetW", "getServerPublicTW", "PFormCreate"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
}

} // namespace
