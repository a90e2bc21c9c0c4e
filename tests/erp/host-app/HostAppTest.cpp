// The host program end to end, offscreen, with a test module library.
#include "erp/host-app/HostWindow.h"
#include "erp/host-app/LoginDialog.h"
#include "tests/erp/host-app/TestModuleState.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Opens the test module by the same path the host is given. The loader keeps one copy of a library
// per process, so the state read here is the one the host's calls write to. The handle is never
// closed: the module stays mapped and the returned reference stays valid after the host has let go
// of its own.
TTestModuleState& moduleState() {
    static TTestModuleState* st = [] {
        void* h = dlopen(KG_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        auto fn = reinterpret_cast<void* (*)()>(dlsym(h, "TestModuleState"));
        return static_cast<TTestModuleState*>(fn());
    }();
    return *st;
}

// A complete session, so openProgram() goes straight to the load without asking for a login. The
// "ñ" in the password makes the argument check cover text outside ASCII.
THostOptions testOptions() {
    THostOptions o;
    o.RutaModulo = QStringLiteral(KG_TEST_MODULE_PATH);
    o.Sesion.Usuario = QStringLiteral("DEMO");
    o.Sesion.Clave = QStringLiteral("clave ñ");
    o.Sesion.Empresa = QStringLiteral("5");
    o.Sesion.Servidor = QStringLiteral("127.0.0.1");
    o.Sesion.TipoConexion = QStringLiteral("NET");
    return o;
}

// rfind(prefix, 0) tries position 0 only, so this matches beginnings. "VtxLoad" finds both
// VtxLoadDll and VtxLoadDllW but not VtxUnLoadDll.
std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::vector<std::string> r;
    for (const auto& c : moduleState().Calls)
        if (c.rfind(prefix, 0) == 0) r.push_back(c);
    return r;
}

// Holds one host window and the errors it reported. Both start fresh for each test, while the
// module's recorded state lives as long as the process and has to be reset by SetUp().
class HostAppTest : public ::testing::Test {
protected:
    // Qt allows one QApplication per process, so it is made once and reused if the suite is set up
    // again. It keeps references to argc and argv, which therefore have to be static.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_host_app";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    // Args and Form are left alone here: each load clears Args before filling it, and VtxUnLoadDll
    // sets Form back to null.
    void SetUp() override {
        moduleState().Calls.clear();
        moduleState().FailLoad = false;
    }
    // Shows a window whose errors go to the errors list as "caption | text". The reporter is
    // replaced before anything is opened, because a modal box would stop the test until somebody
    // answered it. A second call replaces the previous window.
    void makeWindow(THostOptions o) {
        window = std::make_unique<HostWindow>(std::move(o));
        window->setErrorReporter(
            [this](const QString& caption, const QString& text) { errors << caption + QStringLiteral(" | ") + text; });
        window->resize(800, 600);
        window->show();
        // Delivers the pending show and resize events, so the central area has its real size
        // before a module is loaded into it.
        QApplication::processEvents();
    }
    std::unique_ptr<HostWindow> window;
    QStringList errors;
};

TEST_F(HostAppTest, LoadEmbedsTheFormAndHandsOverTheSession) {
    makeWindow(testOptions());
    // The module records the handle as decimal text, so the expected value is built the same way.
    const auto hostHandle = std::to_string(window->centralArea()->winId());
    ASSERT_TRUE(window->openProgram()) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty());

    QWidget* form = window->moduleForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form, moduleState().Form);
    EXPECT_EQ(form->parentWidget(), window->centralArea());
    EXPECT_TRUE(form->isVisible());

    const auto& a = moduleState().Args;
    // The host handle comes first, followed by the eight strings of the export.
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0], hostHandle);
    EXPECT_EQ(a[1], "NET");
    EXPECT_EQ(a[2], "");
    EXPECT_EQ(a[3], "127.0.0.1");
    EXPECT_EQ(a[4], "DEMO");
    EXPECT_EQ(a[5], "clave ñ");
    // The company number "5" directly followed by the rights, which testOptions() leaves at their
    // default.
    EXPECT_EQ(a[6], "5CSSSSSSSSS");
    EXPECT_EQ(a[7], "");
    // "<version>;<date and time>": the module splits it at ";".
    EXPECT_EQ(a[8].rfind("1.0.0;", 0), 0u);
    // "1.0.0;" is six characters long, so a longer text proves that something follows the
    // separator.
    EXPECT_GT(a[8].size(), 6u);
    EXPECT_EQ(moduleState().Calls.front(), "VtxLoadDll");

    // A second menu click keeps the loaded program.
    window->programAction()->trigger();
    EXPECT_EQ(callsStartingWith("VtxLoad").size(), 1u);
}

// Alt+letter of a menu of the embedded program opens the program's menu, never
// the host's: the host's menus move to letters the program does not use, and
// take their own back once the program is closed.
TEST_F(HostAppTest, AcceleratorsOfTheProgramWinOverTheHosts) {
    makeWindow(testOptions());
    window->activateWindow();
    // Alt shortcuts are matched only in the active window, so the key presses below would do
    // nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->openProgram()) << errors.join('\n').toStdString();
    QApplication::processEvents();
    QMenuBar* moduleBar = window->moduleForm()->findChild<QMenuBar*>();
    ASSERT_NE(moduleBar, nullptr);
    // The module's menus use A, E and P. The host's own captions, "&Archivo" and "&Programas",
    // collide with two of these and must both change.
    QSet<QChar> module;
    for (QAction* a : moduleBar->actions()) module.insert(MnemonicOf(a->text()));
    QSet<QChar> host;
    for (QAction* a : window->menuBar()->actions()) {
        SCOPED_TRACE(a->text().toStdString());
        const QChar m = MnemonicOf(a->text());
        ASSERT_FALSE(m.isNull()) << "the host's menu keeps an accelerator";
        EXPECT_FALSE(module.contains(m));
        EXPECT_FALSE(host.contains(m));
        // Collecting the letters seen so far also catches two host menus that were moved to the
        // same letter.
        host.insert(m);
    }

    // Presses Alt+key in the host window and returns the object name of the menu that opened, or
    // an empty text if none did. The names are those the test module gives its menus, so they tell
    // whose menu won. The popup is closed again because an open one would take the next key press.
    const auto popupFor = [&](Qt::Key key) {
        QTest::keyClick(window.get(), key, Qt::AltModifier);
        QApplication::processEvents();
        QWidget* popup = QApplication::activePopupWidget();
        const QString name = popup ? popup->objectName() : QString();
        if (popup) popup->close();
        QApplication::processEvents();
        return name;
    };
    EXPECT_EQ(popupFor(Qt::Key_P).toStdString(), "Menu Parámetros");
    EXPECT_EQ(popupFor(Qt::Key_A).toStdString(), "Menu Archivo");
    // The host's program menu under its new letter.
    auto* programsMenu = qobject_cast<QMenu*>(window->programAction()->parent());
    QAction* programs = programsMenu ? programsMenu->menuAction() : nullptr;
    ASSERT_NE(programs, nullptr);
    const QChar letter = MnemonicOf(programs->text());
    // Turns the letter into a key code by its distance from 'a': 'r' is 17 places on, and
    // Qt::Key_A + 17 is Qt::Key_R. This holds for lower-case letters from a to z only.
    QTest::keyClick(window.get(), Qt::Key(Qt::Key_A + (letter.unicode() - 'a')), Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), programs->menu());
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

    window->closeProgram();
    QStringList captions;
    for (QAction* a : window->menuBar()->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("&Archivo"), QStringLiteral("&Programas")}));
}

// With the W export the test module creates its form without a parent; only the BSTR export looks
// up the host widget and uses it. The parent checked at the end is therefore the host's own doing.
TEST_F(HostAppTest, WideExportsReparentTheFormIntoTheHost) {
    THostOptions o = testOptions();
    o.UsarExportW = true;
    makeWindow(o);
    ASSERT_TRUE(window->openProgram());
    EXPECT_EQ(moduleState().Calls.front(), "VtxLoadDllW");
    EXPECT_EQ(moduleState().Args[4], "DEMO");
    ASSERT_NE(window->moduleForm(), nullptr);
    EXPECT_EQ(window->moduleForm()->parentWidget(), window->centralArea());
}

TEST_F(HostAppTest, ResizingTheHostCallsCambiarTamano) {
    makeWindow(testOptions());
    ASSERT_TRUE(window->openProgram());
    // Drops the calls made while loading, so that what is found below comes from the resize.
    moduleState().Calls.clear();
    window->resize(900, 700);
    QApplication::processEvents();

    const auto sizes = callsStartingWith("CambiarTamano");
    ASSERT_FALSE(sizes.empty());
    QWidget* area = window->centralArea();
    // One resize may lead to several calls, so only the last has to match the final size. Height
    // comes before width.
    EXPECT_EQ(sizes.back(), "CambiarTamano " + std::to_string(area->height()) + " " + std::to_string(area->width()));
    // The module itself subtracts 18 and 2. For an area 650 high and 900 wide the form's limits
    // become 632 and 898, which would not fit if the two arguments were swapped.
    EXPECT_EQ(window->moduleForm()->maximumHeight(), area->height() - 18);
    EXPECT_EQ(window->moduleForm()->maximumWidth(), area->width() - 2);
}

// VtxUnLoadDll must be the last call, since it deletes the form. The recorded calls can still be
// read afterwards because moduleState() holds the library open by itself.
TEST_F(HostAppTest, ClosingTheHostUnloadsTheModule) {
    makeWindow(testOptions());
    ASSERT_TRUE(window->openProgram());
    window->close();
    ASSERT_FALSE(moduleState().Calls.empty());
    EXPECT_EQ(moduleState().Calls.back(), "VtxUnLoadDll");
    EXPECT_EQ(window->moduleForm(), nullptr);
    EXPECT_FALSE(window->library().Loaded());
    // Nothing is sent to a module that is no longer loaded.
    moduleState().Calls.clear();
    window.reset();
    EXPECT_TRUE(moduleState().Calls.empty());
}

// The load can fail at three stages: the library does not open, it opens but lacks the export, or
// the export returns no handle. Each must give exactly one report and leave no form behind.
TEST_F(HostAppTest, LoadErrorsAreShownAndNothingIsEmbedded) {
    struct Case {
        const char* name;
        const char* modulePath; // null: the test module
        bool failLoad;
        const char* shown; // part of the text shown
    };
    const Case cases[] = {
        {"module refuses the load", nullptr, true, "El módulo no devolvió la ventana de su forma."},
        {"library missing", "/nonexistent/libKGnLgqib.so", false, "No se puede cargar el módulo"},
        {"not a module", "libc.so.6", false, "no exporta la función VtxLoadDll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moduleState().Calls.clear();
        moduleState().FailLoad = c.failLoad;
        errors.clear();
        THostOptions o = testOptions();
        // A null path keeps the test module from testOptions(), which is the one that obeys
        // FailLoad.
        if (c.modulePath) o.RutaModulo = QString::fromUtf8(c.modulePath);
        makeWindow(o);
        EXPECT_FALSE(window->openProgram());
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.shown))) << errors[0].toStdString();
        EXPECT_EQ(window->moduleForm(), nullptr);
        EXPECT_FALSE(window->library().Loaded());
        // Closing comes before the last checks so that calls made on the way out count too: a
        // module that refused the load must get neither an unload nor a size.
        window->close();
        EXPECT_TRUE(callsStartingWith("VtxUnLoadDll").empty());
        EXPECT_TRUE(callsStartingWith("CambiarTamano").empty());
    }
}

TEST_F(HostAppTest, DefaultReporterShowsACriticalMessageBox) {
    moduleState().FailLoad = true;
    // Built directly instead of through makeWindow(), which would replace the default reporter
    // this test is about.
    window = std::make_unique<HostWindow>(testOptions());
    QString shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // openProgram() blocks while the message box is open. The timer is set beforehand and fires
    // inside the box's own event loop, where it reads the box and presses OK so that the call can
    // return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownIcon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_FALSE(window->openProgram());
    EXPECT_EQ(shownText, QStringLiteral("El módulo no devolvió la ventana de su forma."));
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
}

TEST_F(HostAppTest, IncompleteSessionAsksForTheLogin) {
    THostOptions o = testOptions();
    o.Sesion.Usuario.clear();
    o.Sesion.Empresa.clear();
    makeWindow(o);
    // As with the message box, the timer runs while the modal dialog blocks openProgram(). OK
    // stays disabled until user and company are filled in; the password is still the one from
    // testOptions().
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QPushButton* ok = dlg->buttons()->button(QDialogButtonBox::Ok);
        EXPECT_FALSE(ok->isEnabled());
        dlg->userEdit()->setText(QStringLiteral("ANA"));
        dlg->companyEdit()->setText(QStringLiteral("12"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    ASSERT_TRUE(window->openProgram());
    EXPECT_EQ(moduleState().Args[4], "ANA");
    // The company typed in the dialog reaches the module with the rights appended: "12" gives
    // "12CSSSSSSSSS".
    EXPECT_EQ(moduleState().Args[6], "12CSSSSSSSSS");
}

// The GUID can be read as soon as the library is open. Opening alone does not make Loaded() true.
TEST(HostModuleLibrary, ReadsTheRealModuleExports) {
    TModuleLibrary lib;
    lib.Open(QStringLiteral(KG_REAL_MODULE_PATH));
    EXPECT_EQ(lib.ServerGuidNet(), QStringLiteral("{14C9468E-7FB6-441B-85FB-FFC4CD01B041}"));
    EXPECT_FALSE(lib.Loaded());
}

TEST_F(HostAppTest, RealModuleWithoutAServerReportsItsStartUpError) {
    // No application server is registered: the module loads, and its start-up,
    // run when the host shows the form, fails. The module shows the error
    // through its error library; nothing reaches the host.
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("errores.txt"));
    const QByteArray savedRegistry = qgetenv("VEXTOR_REGISTRY_DIR");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("VEXTOR_REGISTRY_DIR", dir.filePath(QStringLiteral("registro")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    qputenv("VTXERROR_REGISTRO", record.toLocal8Bit());
    QStringList boxes;
    // Closes a modal message box within about 10 ms and keeps its text, so an unexpected box shows
    // up as a failed check instead of hanging the test.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(10);

    THostOptions o = testOptions();
    o.RutaModulo = QStringLiteral(KG_REAL_MODULE_PATH);
    makeWindow(o);
    // The result is kept and checked later: a failing ASSERT here would leave the test before the
    // environment variables are put back.
    const bool opened = window->openProgram();
    QApplication::processEvents();
    window->close();
    closer.stop();
    qputenv("VEXTOR_REGISTRY_DIR", savedRegistry);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    qunsetenv("VTXERROR_REGISTRO");

    EXPECT_TRUE(opened) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the module shows why its start-up failed";
    const QString shown = QString::fromUtf8(f.readAll());
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
    EXPECT_FALSE(window->library().Loaded());
}

TEST(HostArguments, SessionFromTheCommandLine) {
    QTemporaryDir dir;
    const QString pwFile = dir.filePath(QStringLiteral("clave.txt"));
    {
        // The inner block closes the file, which writes out its buffer before the parser reads it.
        QFile f(pwFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the first line counts as the password, without its line ending: the expected value
        // is "secreta", with neither the "\r" nor the second line.
        f.write("secreta\r\notra línea\n");
    }
    struct Case {
        const char* name;
        QStringList args;
        QString env;
        QString password;
        bool warns;
    };
    const QString prog = QStringLiteral("tervane-host");
    // The first case also sets an environment password, which shows that the file wins over it.
    // Only a password given in clear text on the command line produces a warning in Aviso.
    const Case cases[] = {
        {"file", {prog, "--user", "DEMO", "--company", "3", "--password-file", pwFile}, "env", "secreta", false},
        {"environment", {prog, "--user", "DEMO", "--company", "3"}, "desde-env", "desde-env", false},
        {"clear text", {prog, "--user", "DEMO", "--company", "3", "--password", "x"}, "", "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const THostOptions o = ParseHostArguments(c.args, c.env);
        EXPECT_EQ(o.Sesion.Clave, c.password);
        EXPECT_EQ(!o.Aviso.isEmpty(), c.warns);
        EXPECT_EQ(o.Sesion.Usuario, QStringLiteral("DEMO"));
        EXPECT_TRUE(o.Sesion.Completa());
    }

    const THostOptions o = ParseHostArguments({prog, "-u", "A", "-c", "1", "--server", "srv", "--connection-kind",
                                               "DCOM ", "--module", "/x/m.so", "--use-w-exports", "--rights", "1D"},
                                              {});
    EXPECT_EQ(o.Sesion.Servidor, QStringLiteral("srv"));
    EXPECT_EQ(o.Sesion.TipoConexion, QStringLiteral("DCOM ")); // handed over as typed
    // Rights given on the command line are the whole text. The company is not put in front of
    // them, which would give "11D" here.
    EXPECT_EQ(o.Sesion.CadenaPermisos(), QStringLiteral("1D"));
    EXPECT_EQ(o.RutaModulo, QStringLiteral("/x/m.so"));
    EXPECT_TRUE(o.UsarExportW);

    // A company that is not a number, a password file that cannot be read and an unknown option
    // all throw. The missing file is not passed over in favour of an empty password.
    for (const QStringList& bad :
         {QStringList{prog, "--company", "abc"}, QStringList{prog, "--password-file", dir.filePath("no-existe")},
          QStringList{prog, "--desconocida"}}) {
        EXPECT_THROW(ParseHostArguments(bad, {}), std::runtime_error) << bad.join(' ').toStdString();
    }
}

// The program itself: help and version end with status 0 and need no display,
// as the servers' do; a bad option is an error (status 2).
TEST(HostProgram, HelpVersionAndBadOptions) {
    struct Case {
        const char* name;
        QStringList args;
        int status;
        QString out;  // expected in standard output
        bool errText; // something on standard error
    };
    const Case cases[] = {
        {"help", {QStringLiteral("--help")}, 0, QStringLiteral("Tervane: programa anfitrión"), false},
        {"help, short", {QStringLiteral("-h")}, 0, QStringLiteral("--password-file"), false},
        {"version", {QStringLiteral("--version")}, 0, QStringLiteral("tervane-host 1.0.0"), false},
        {"unknown option", {QStringLiteral("--desconocida")}, 2, QString(), true},
        {"bad company", {QStringLiteral("--company"), QStringLiteral("abc")}, 2, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removes the platform choice inherited from the test run as well as the displays. Without
        // these, a program that started its graphical part before answering would fail here.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KG_HOST_PROGRAM), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        // Checked besides the exit code, which means nothing if the process crashed.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // An empty expectation means there is no text to look for. The failing cases are covered
        // by the next check, which wants standard output empty.
        if (!c.out.isEmpty()) {
            EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
        }
        if (c.status != 0) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
        // Compares in both directions: the error cases must write something to standard error, and
        // help and version must leave it blank.
        EXPECT_EQ(!err.trimmed().isEmpty(), c.errText) << err.toStdString();
    }
}

} // namespace
