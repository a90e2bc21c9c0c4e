// Tool commands of the master form: the logo's about box, the linked-libraries
// item, help with and without a configured server and a program's help file,
// the calculator and the host window.
#include "module/dialogs/AjustesProducto.h"
#include "module/dialogs/UDlgDependInfo.h"
#include "module/dialogs/UGnAcerc.h"
#include "module/framework/masterform/ComandosMaestro.h"
#include "platform/rtl/ProductPaths.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QDir>
#include <QWidget>

namespace {

using namespace kgtest;

// The variable exists so that its initialiser registers the environment before main() runs the
// tests; GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// Creates the missing directories first, then truncates, so nothing of an earlier case's longer
// text remains. The QFile destructor closes the file on return, so the code under test reads
// complete contents. A failed ASSERT_TRUE leaves this helper but not the test that called it.
void escribir(const QString& archivo, const QString& texto) {
    QDir().mkpath(QFileInfo(archivo).absolutePath());
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(texto.toUtf8());
}

// Depth-first search by exact name: the item itself is compared before its children, and the first
// match ends the search. A null root gives null.
TMenuItem* buscarItem(TMenuItem* raiz, const QString& nombre) {
    if (!raiz) return nullptr;
    if (raiz->Name() == nombre) return raiz;
    for (int i = 0; i < raiz->Count(); ++i)
        if (TMenuItem* m = buscarItem(raiz->Items(i), nombre)) return m;
    return nullptr;
}

class ToolCommandsTest : public MasterFormTest {
protected:
    void SetUp() override {
        MasterFormTest::SetUp();
        // A skip raised in the base SetUp() returns from that method alone, so it has to be tested
        // again here before going on.
        if (IsSkipped()) return;
        // The tests write these files themselves, and what they find decides the outcome: a
        // leftover help.ini or error page would change the next test's result.
        QFile::remove(ArchivoIniAyuda());
        QFile::remove(ArchivoErrorAyuda());
        QFile::remove(ArchivoAjustesProducto());
    }
    QStringList formas() const {
        QStringList out;
        for (const auto& c : ui->Calls)
            if (c.Kind == QLatin1String("form")) out << c.Text;
        return out;
    }
};

TEST_P(ToolCommandsTest, LogoOpensTheAboutBoxWithTheSessionsTexts) {
    TFormaPrueba& f = Mostrar();
    Sesion().gStVersionCliente = QStringLiteral("1.0.0.7");
    f.gStSvrVersion = QStringLiteral("2.4.1");
    f.gStSvrDate = QStringLiteral("01/02/2026");
    f.SetCaption(QStringLiteral("Vextor - Log Integración Quibo"));
    int vistas = 0;
    // The checks run inside the callback, while the box is open. ASSERT_NE leaves the lambda and
    // not the test, so a form of another type is not counted and also shows up in the final count.
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* a = dynamic_cast<TFrmGnAcerc*>(forma);
        ASSERT_NE(a, nullptr);
        ++vistas;
        EXPECT_EQ(a->FApplicationName, QStringLiteral("Vextor - Log Integración Quibo"));
        EXPECT_EQ(a->FFileName, QStringLiteral("KGnLgqib"));
        EXPECT_EQ(a->FVersionServidor, QStringLiteral("2.4.1"));
        EXPECT_EQ(a->FFechaServidor, QStringLiteral("01/02/2026"));
        EXPECT_EQ(a->FVersionCliente, QStringLiteral("1.0.0.7"));
        EXPECT_EQ(a->FFechaCliente, QStringLiteral("15/03/2026"));
        // The box keeps the full caption in FApplicationName, but its label drops the leading
        // "Vextor - ".
        EXPECT_EQ(a->LblCaption->Caption(), QStringLiteral("Log Integración Quibo"));
    };
    ASSERT_TRUE(f.ImgVextor->OnClick) << "the logo is bound";
    f.ImgVextor->Click();
    // Calls the handler directly with no sender. Together with the click on the logo this makes
    // the two boxes expected below.
    f.AcercadeVextor1Click(nullptr);
    EXPECT_EQ(vistas, 2);
    EXPECT_EQ(Screen()->Cursor(), crDefault);
}

TEST_P(ToolCommandsTest, LinkedLibrariesItemOpensTheDependencyDialog) {
    TFormaPrueba& f = Mostrar();
    // Two libraries are configured and one row is expected: VtxNoInstalada.dll must be left out of
    // the dialog's dataset.
    escribir(ArchivoAjustesProducto(), QStringLiteral("[DEPENDENCIAS]\nLibrerias=VtxError.dll,VtxNoInstalada.dll\n"));
    TMenuItem* item = nullptr;
    // Each top-level item is searched with its whole subtree, and the loop stops at the first hit.
    for (int i = 0; i < f.MMnFrm->Items()->Count() && !item; ++i)
        item = buscarItem(f.MMnFrm->Items()->Items(i), QStringLiteral("MnuParametrosDependInfo"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), QStringLiteral("Librerías Vinculadas"));
    QStringList nombres;
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* d = dynamic_cast<TDlgDependInfo*>(forma);
        ASSERT_NE(d, nullptr);
        for (d->cdsMain->First(); !d->cdsMain->Eof(); d->cdsMain->Next())
            nombres << d->cdsMain->FieldByName(QStringLiteral("LIB_NOMB"))->AsString();
    };
    item->Click();
    // This also proves that the dialog opened, because the list is filled in the callback and
    // would otherwise stay empty.
    EXPECT_EQ(nombres, QStringList{QStringLiteral("VtxError.dll")});
}

TEST_P(ToolCommandsTest, HelpOpensTheProgramsFileOrWritesTheErrorPage) {
    // With a ServidorWeb value the path is that base plus Ayudas and the program's file; without
    // help.ini it is the local Ayuda directory. The third row shows that section, key and program
    // name match in any case: "kgnlgqib" still opens KGnLgqib.rtf. The last two rows name programs
    // without a help file, one with a server and one without.
    const struct {
        const char* ini; // "" = no help.ini
        const char* programa;
        QString abierto; // "" = nothing opened, the error page written
    } casos[] = {
        {"", "KGnLgqib", ProductPath(QStringLiteral("C:\\Vextor\\Ayuda\\KGnLgqib.rtf"))},
        {"[AYUDAS]\nServidorWeb=http://127.0.0.1:8080/vextor\n", "KGnLgqib",
         QStringLiteral("http://127.0.0.1:8080/vextor/Ayudas/KGnLgqib.rtf")},
        {"[ayudas]\nservidorweb=c:\\Servidor\n", "kgnlgqib",
         ProductPath(QStringLiteral("c:\\Servidor\\Ayudas\\KGnLgqib.rtf"))},
        {"[AYUDAS]\nServidorWeb=http://127.0.0.1:8080/vextor\n", "KGnBloqu", QString()},
        {"", "NoExiste", QString()},
    };
    TFormaPrueba& f = Mostrar();
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.ini) + " / " + c.programa);
        // Both files go before each case; an error page kept from the previous one would break the
        // check that none was written.
        QFile::remove(ArchivoIniAyuda());
        QFile::remove(ArchivoErrorAyuda());
        if (*c.ini) escribir(ArchivoIniAyuda(), QString::fromUtf8(c.ini));
        Sesion().gStNomProg = QString::fromUtf8(c.programa);
        ui->Calls.clear();
        f.Ayuda1Click(nullptr);
        if (!c.abierto.isEmpty()) {
            ASSERT_EQ(ui->Count(QStringLiteral("shell")), 1);
            EXPECT_EQ(ui->Last().Text, c.abierto);
            EXPECT_FALSE(QFile::exists(ArchivoErrorAyuda()));
        } else {
            EXPECT_EQ(ui->Count(QStringLiteral("shell")), 0) << "the page is written, not shown";
            QFile pagina(ArchivoErrorAyuda());
            ASSERT_TRUE(pagina.open(QIODevice::ReadOnly));
            // Compares the complete page, so any change to its markup or line ends has to be made
            // here too.
            EXPECT_EQ(QString::fromUtf8(pagina.readAll()),
                      QStringLiteral("<html>\n<head>\n<title>Vextor</title>\n</head>\n<body bgcolor=\"#cbdbea\">\n"
                                     "<h1><font face=\"Arial\" size=\"3\"><b>No fue posible localizar el archivo de "
                                     "ayuda seleccionado</b></font></h1>\n<p><font face=\"Arial\" "
                                     "size=\"2\"></font></p>\n</body>\n</html>\n"));
        }
        // Holds on both paths: the scratch dataset is closed whether the help was opened or the
        // page written.
        EXPECT_FALSE(f.CdsTemporal->Active());
    }
}

TEST_P(ToolCommandsTest, CalculatorStartsTheConfiguredProgramOrSaysItIsMissing) {
    TFormaPrueba& f = Mostrar();
    // The first row carries an argument, so the program has to be found without "--modo" while the
    // shell still receives the whole setting. In the second the file does not exist and the shell
    // is not asked, so its answer plays no part. In the third the shell is asked and refuses,
    // which gives a message naming the program.
    const struct {
        QString ajuste;
        bool arranca;
        bool resultado; // what the shell answers
        QString mensaje;
    } casos[] = {
        {QStringLiteral("/bin/true --modo"), true, true, QString()},
        {QStringLiteral("/no/existe/calc"), false, true, QStringLiteral("No se encontró una calculadora")},
        {QStringLiteral("/bin/true"), true, false, QStringLiteral("No fue posible iniciar la calculadora: /bin/true.")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ajuste.toStdString());
        escribir(ArchivoAjustesProducto(), QStringLiteral("[PROGRAMAS]\nCalc.exe=") + c.ajuste + QLatin1Char('\n'));
        ui->Calls.clear();
        ui->ShellResult = c.resultado;
        f.zzz1Click(nullptr);
        EXPECT_EQ(ui->Count(QStringLiteral("program")), c.arranca ? 1 : 0);
        if (c.arranca) {
            // The program call is recorded before any message, hence front() and not Last().
            EXPECT_EQ(ui->Calls.front().Text, c.ajuste);
        }
        const QStringList m = Mensajes();
        if (c.mensaje.isEmpty())
            EXPECT_TRUE(m.isEmpty());
        else {
            ASSERT_EQ(m.size(), 1);
            // Compares the beginning alone, so the message may go on after the expected text.
            EXPECT_TRUE(m[0].startsWith(c.mensaje)) << m[0].toStdString();
        }
    }
    ui->ShellResult = true;
}

TEST_P(ToolCommandsTest, HostWindowIsRestoredAndActivated) {
    TFormaPrueba& f = Mostrar();
    QWidget host;
    host.resize(300, 200);
    host.showMinimized();
    Sesion().gHwHost = std::uintptr_t(host.winId());
    // Without this precondition the check after the call would pass on a window that was not
    // minimised at all.
    ASSERT_TRUE(host.isMinimized());
    f.MostrarAdmonTareas();
    EXPECT_FALSE(host.isMinimized());
    EXPECT_TRUE(host.isVisible());
    // Zero stands for "no host window"; it also keeps the session from holding the handle of a
    // widget about to be destroyed.
    Sesion().gHwHost = 0;
    f.MostrarAdmonTareas(); // no host window: nothing happens
}

// Runs the five tests once per database backend, ten runs in all.
INSTANTIATE_TEST_SUITE_P(Backends, ToolCommandsTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
