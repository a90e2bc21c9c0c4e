// Graph and report-manager commands of the master form: the missing-library
// messages, a library without the function, one load for many clicks and each
// function's arguments in order (the libraries' recording builds).
#include "module/framework/masterform/ComandosMaestro.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QCryptographicHash>
#include <QDir>

namespace {

using namespace kgtest;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// Counts the rebuilds of the graphs submenu.
class TFormaGraficas : public TFormaPrueba {
public:
    int Reconstrucciones = 0;

protected:
    // Does not call the base version, so the submenu stays as it is and just the request is
    // counted.
    void PConstruirMenuGraficas() override { ++Reconstrucciones; }
};

TEST(NumeroEntradaMenu, CaptionUpToTheFirstBlankWithoutItsAmpersand) {
    const struct {
        const char* caption;
        int numero;
    } casos[] = {{"&12 Respuestas por código", 12}, {"1&5 Otra", 15}, {"&3 ", 3}};
    // In "1&5 Otra" the part before the blank is "1&5"; without the ampersand it reads 15. "&3 "
    // shows that the title may be empty.
    for (const auto& c : casos) EXPECT_EQ(NumeroEntradaMenu(QString::fromUtf8(c.caption)), c.numero) << c.caption;
    // "12" fails for lack of a blank, although it is a number. " 7 Blanco al inicio" has nothing
    // before its first blank, and "Sin" and "x1" are not numbers.
    for (const char* malo : {"Sin número", "12", "&x1 Nada", " 7 Blanco al inicio"})
        EXPECT_THROW(NumeroEntradaMenu(QString::fromUtf8(malo)), EConvertError) << malo;
}

class LibraryCommandsTest : public MasterFormTest {
protected:
    void SetUp() override {
        MasterFormTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(libs.isValid());
        // A path, not yet a file; until something is recorded, lineas() returns an empty list.
        registro = libs.filePath(QStringLiteral("registro.txt"));
    }
    void TearDown() override {
        // The cases point this at their temporary folder, which is deleted with the fixture, so
        // the build's library folder is restored for the next one.
        qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
        qunsetenv("VTXRGRAFICA_REGISTRO");
        qunsetenv("VTXMANREPO_REGISTRO");
        qunsetenv("VTXCORREO_REGISTRO");
        // The form is destroyed before the base fixture takes down what it set up.
        grafica.reset();
        MasterFormTest::TearDown();
    }
    TFormaGraficas& MostrarGraficas() {
        // Built here and not with the base fixture's Mostrar(), because the counting subclass is
        // needed.
        grafica = std::make_unique<TFormaGraficas>();
        grafica->PSecuenciaMostrar();
        return *grafica;
    }
    QStringList lineas() const {
        QFile f(registro);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Every command, with the entry item for the open command.
    std::vector<std::pair<const char*, std::function<void(TfrmFormaMaestro&)>>> comandos() {
        // The order is also that of the expected records in the last case. "abrir" reads the
        // fixture's `entrada`, so its caption must be set before the commands run.
        return {{"crear", [](TfrmFormaMaestro& f) { f.SpdBttnGraphClick(nullptr); }},
                {"abrir", [this](TfrmFormaMaestro& f) { f.ClickGraficaDinamica(&entrada); }},
                {"editar", [](TfrmFormaMaestro& f) { f.EditarGraficaDinamicaClick(nullptr); }},
                {"eliminar", [](TfrmFormaMaestro& f) { f.Eliminar2Click(nullptr); }},
                {"reportes", [](TfrmFormaMaestro& f) { f.GenerarReportes1Click(nullptr); }},
                {"correo", [](TfrmFormaMaestro& f) { f.SpdBttnCorreoClick(nullptr); }},
                {"menu correo", [](TfrmFormaMaestro& f) { f.Correo2Click(nullptr); }}};
    }
    // Declared before the form, hence destroyed after it; the folder and the libraries copied into
    // it are removed then.
    QTemporaryDir libs;
    QString registro;
    TMenuItem entrada;
    std::unique_ptr<TFormaGraficas> grafica;
};

TEST_P(LibraryCommandsTest, AMissingLibraryRaisesItsMessage) {
    TFormaGraficas& f = MostrarGraficas();
    qputenv("VEXTOR_LIB_PATH", libs.path().toLocal8Bit()); // holds no library
    entrada.SetCaption(QStringLiteral("&4 Respuestas"));
    for (auto& [nombre, comando] : comandos()) {
        SCOPED_TRACE(nombre);
        const QString n = QLatin1String(nombre);
        // "correo" and "menu correo" both end in "correo" and share one message; the names that
        // match neither test are the four graph commands.
        const QString esperado = QString::fromUtf8(n == QLatin1String("reportes")        ? kErrorLibReportes
                                                   : n.endsWith(QLatin1String("correo")) ? kErrorLibCorreo
                                                                                         : kErrorLibGraficas);
        // Caught by hand instead of with EXPECT_THROW, because the message text has to be
        // compared.
        try {
            comando(f);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, esperado);
        }
        // The cursor must be back to its default even though the command ended in an exception.
        EXPECT_EQ(Screen()->Cursor(), crDefault);
    }
    // A failed load leaves the handle null, so no library counts as loaded after the error.
    EXPECT_EQ(f.gHVtxrGrafica, nullptr);
    EXPECT_EQ(f.gHVtxManRepo, nullptr);
    EXPECT_EQ(f.gHVtxCorreo, nullptr);
    EXPECT_EQ(f.Reconstrucciones, 0);
}

TEST_P(LibraryCommandsTest, ALibraryWithoutTheFunctionDoesNothing) {
    TFormaGraficas& f = MostrarGraficas();
    // Libraries of those names that export none of the functions.
    for (const char* nombre : {"libVtxrGrafica.so", "libVtxManRepo.so", "libVtxCorreo.so"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KG_LIB_DIR "/libVtxParams.so"), libs.filePath(QLatin1String(nombre))));
    // The copies load normally, but looking up the command's function in them fails. That is a
    // different path from the missing library: no exception is expected.
    qputenv("VEXTOR_LIB_PATH", libs.path().toLocal8Bit());
    entrada.SetCaption(QStringLiteral("&4 Respuestas"));
    for (auto& [nombre, comando] : comandos()) {
        SCOPED_TRACE(nombre);
        EXPECT_NO_THROW(comando(f));
    }
    // The handles are set, which shows that the libraries were loaded and the missing function
    // alone stopped the commands.
    EXPECT_NE(f.gHVtxrGrafica, nullptr);
    EXPECT_NE(f.gHVtxManRepo, nullptr);
    EXPECT_NE(f.gHVtxCorreo, nullptr);
    EXPECT_EQ(f.Reconstrucciones, 0);
    EXPECT_TRUE(ui->Calls.empty() || Mensajes().isEmpty());
}

TEST_P(LibraryCommandsTest, LoadedOnceAndCalledWithTheArgumentsInOrder) {
    TFormaGraficas& f = MostrarGraficas();
    f.AbrirTodo();
    const int filas = f.Maestro->RecordCount();
    const int campos = f.Maestro->Fields().Count();
    ASSERT_GT(filas, 0);
    f.Maestro->First();
    // Moves off the first row when there is a second, so that a command that walks the rows
    // without returning to its place is noticed below.
    f.Maestro->Next();
    const int recno = f.Maestro->RecNo();
    // All three libraries record to the same file, which keeps the order of calls across them.
    qputenv("VTXRGRAFICA_REGISTRO", registro.toLocal8Bit());
    qputenv("VTXMANREPO_REGISTRO", registro.toLocal8Bit());
    qputenv("VTXCORREO_REGISTRO", registro.toLocal8Bit());
    entrada.SetCaption(QStringLiteral("&12 Respuestas por código"));
    HMODULE primera = nullptr, correo = nullptr;
    for (int vuelta = 0; vuelta < 2; ++vuelta)
        for (auto& [nombre, comando] : comandos()) {
            SCOPED_TRACE(nombre);
            comando(f);
            // The handles are taken from the first command that loads the library. The mail one
            // stays null through the earlier commands, so its comparison starts to count from
            // "correo" on.
            if (!primera) primera = f.gHVtxrGrafica;
            if (!correo) correo = f.gHVtxCorreo;
            EXPECT_EQ(f.gHVtxrGrafica, primera) << "loaded once";
            EXPECT_EQ(f.gHVtxCorreo, correo) << "loaded once";
        }
    EXPECT_EQ(f.Maestro->RecNo(), recno) << "the current row is kept";
    const QString app = QString::number(Application()->Handle());
    const QString tabla = QStringLiteral("%1x%2").arg(filas).arg(campos);
    QString sql = f.Maestro->CommandText();
    // A record takes one line, so line breaks inside the SQL are expected as the visible texts \r
    // and \n.
    sql.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // The password travels as given; the record keeps a digest of it.
    ASSERT_FALSE(Sesion().gStClave.isEmpty());
    // The digest is the first 16 hexadecimal digits of the SHA-256 of the password in UTF-8.
    const QString clave = QString::fromLatin1(
        QCryptographicHash::hash(Sesion().gStClave.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    // Seven commands give nine records: four for graphs, three for reports (session set, window
    // shown, session cleared with zeros and blanks) and two for mail. Several values in one arg()
    // call are replaced in a single pass, so a % inside the SQL is left alone.
    const QStringList una{QStringLiteral("FGenerarGrafica|%1|1|%2|KGnLgqib|ADMIN").arg(app, tabla),
                          QStringLiteral("FAbrirGraficaDinamica|%1|1|12|KGnLgqib|%2").arg(app, tabla),
                          QStringLiteral("FEditarGraficaDinamica|%1|1|KGnLgqib").arg(app),
                          QStringLiteral("FEliminarGraficaDinamica|%1|1|KGnLgqib").arg(app),
                          QStringLiteral("PAsignarSesionReportes|%1|1|KGnLgqib|ADMIN|%2").arg(app, sql),
                          QStringLiteral("MostrarPantalla"),
                          QStringLiteral("PAsignarSesionReportes|0|0|||"),
                          QStringLiteral("FGenerarCorreo|%1|1|KGnLgqib|ADMIN|%2|%3").arg(app, clave, sql),
                          QStringLiteral("FGenerarCorreo|%1|1|KGnLgqib|ADMIN|%2|%3").arg(app, clave, sql)};
    // Two rounds give the nine lines twice. Joining them into one text makes a failure print as a
    // line-by-line difference.
    EXPECT_EQ(lineas().join(QLatin1Char('\n')).toStdString(), (una + una).join(QLatin1Char('\n')).toStdString());
    // Three commands in two rounds make 6; opening a graph, the reports and the mail leave the
    // submenu alone.
    EXPECT_EQ(f.Reconstrucciones, 6) << "after create, edit and delete";
}

INSTANTIATE_TEST_SUITE_P(Backends, LibraryCommandsTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
