// About box (title rule, memory, disk, host path) and the dependency dialog
// (rows from the settings' list, a missing library giving no row).
#include "module/dialogs/AjustesProducto.h"
#include "module/dialogs/UDlgDependInfo.h"
#include "module/dialogs/UGnAcerc.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Lets GoogleTest print a QString as readable text in failure messages. It has to stay in the
// global namespace, where QString itself lives, because the lookup by argument type would not find
// it inside the unnamed namespace below.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Process-wide preparation, run once before the first test: the display platform, the folder that
// stands for drive C and the application object that widgets need.
class Entorno : public ::testing::Environment {
public:
    void SetUp() override {
        // A platform already chosen in the environment is respected; otherwise the tests run
        // without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The folder "c" is named here but not created; whoever writes below it has to make the
        // path first, as escribirAjustes does.
        qputenv("VEXTOR_DRIVE_C", dir.filePath(QStringLiteral("c")).toLocal8Bit());
        if (!QApplication::instance()) {
            // QApplication keeps references to argc and argv for its whole life, so they are
            // static and outlive this function.
            static int argc = 1;
            static char name[] = "test_about_depend";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    // The folder is deleted together with this object, so it has to last as long as the tests that
    // use its path.
    QTemporaryDir dir;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here.
Entorno* const g_env = static_cast<Entorno*>(::testing::AddGlobalTestEnvironment(new Entorno));

QString shots() { return qEnvironmentVariable("KG_SHOTS", QStringLiteral("/tmp")); }

// Replaces the whole settings file. It returns void because ASSERT_TRUE leaves the function with a
// plain return.
void escribirAjustes(const QString& texto) {
    const QString f = ArchivoAjustesProducto();
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(QFileInfo(f).absolutePath());
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(texto.toUtf8());
}

// Fixes the global state the forms read, so that expected texts do not depend on the machine's
// locale or on settings left by an earlier test.
class AcercaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFormatSettings();
        FormatSettings().ThousandSeparator = QLatin1Char(',');
        FormatSettings().DecimalSeparator = QLatin1Char('.');
        // Each test starts without stored settings; one that needs them writes the file before
        // creating its form.
        QFile::remove(ArchivoAjustesProducto());
    }
    // The format settings are global, so changed separators would carry over into later tests.
    void TearDown() override { ResetFormatSettings(); }
    TScriptedInteraction ui;
};

TEST_F(AcercaTest, TitleKeepsTheTextAfterTheLastHyphenTrimmed) {
    // In "Vextor-RUD - Nómina  " the last hyphen is the one before the name, which leaves " Nómina
    // " and, trimmed, "Nómina". A name without a hyphen is kept whole, and one ending in a hyphen
    // gives an empty title.
    const struct {
        const char* nombre;
        const char* titulo;
    } casos[] = {
        {"Vextor - Log Integración Quibo", "Log Integración Quibo"},
        {"Vextor-RUD - Nómina  ", "Nómina"},
        {"Log Integración Quibo", "Log Integración Quibo"},
        {"  Sin guion  ", "Sin guion"},
        {"Termina en guion-", ""},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TFrmGnAcerc::TituloAplicacion(QString::fromUtf8(c.nombre)), QString::fromUtf8(c.titulo)) << c.nombre;
}

TEST_F(AcercaTest, MemoryInKilobytesAndFreeDiskInMegabytesWithTheLocalesGrouping) {
    const std::uint64_t gb = 1024ull * 1024 * 1024;
    // 8 GB is 8 x 1024 x 1024 = 8,388,608 KB. Memory is cut down to whole kilobytes, so 1023 bytes
    // give 0.
    EXPECT_EQ(TFrmGnAcerc::TextoMemoria(8 * gb), QStringLiteral("8,388,608 KB"));
    EXPECT_EQ(TFrmGnAcerc::TextoMemoria(1023), QStringLiteral("0 KB"));
    // 250 GB is 250 x 1024 = 256,000 MB. Unlike memory, disk space is rounded: 1536 KB is 1.5 MB
    // and shows as 2.
    EXPECT_EQ(TFrmGnAcerc::TextoDiscoLibre(std::int64_t(250) * gb), QStringLiteral("256,000 MB libres"));
    EXPECT_EQ(TFrmGnAcerc::TextoDiscoLibre(std::int64_t(1536) * 1024), QStringLiteral("2 MB libres")) << "rounded";
    // The separators are read at each call, so swapping them here changes the texts from this
    // point on.
    FormatSettings().ThousandSeparator = QLatin1Char('.');
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(TFrmGnAcerc::TextoMemoria(8 * gb), QStringLiteral("8.388.608 KB"));
    EXPECT_EQ(TFrmGnAcerc::TextoDiscoLibre(std::int64_t(12345) * 1024 * 1024), QStringLiteral("12.345 MB libres"));
}

TEST_F(AcercaTest, ShowingFillsEveryLabelFromTheStoredTextsAndTheWorkstation) {
    escribirAjustes(QStringLiteral("[ACERCADE]\nFabricante=Casa Prueba\nCiudad=Medellín - Colombia\n"
                                   "Advertencia=Texto legal de prueba.\n"));
    // The second case passes no file name: the title then stays empty and the file label shows the
    // path of the executable in lower case.
    const struct {
        QString archivo;
        QString caption, lblArchivo;
    } casos[] = {
        {QStringLiteral("KGnLgqib"), QStringLiteral("Log Integración Quibo"), QStringLiteral("KGnLgqib")},
        {QString(), QString(), QStringLiteral("/opt/Vextor/Host/VEXTOR.bin").toLower()},
    };
    for (const auto& c : casos) {
        TFrmGnAcerc f;
        EXPECT_EQ(f.Caption(), QStringLiteral("Acerca de Vextor RUD"));
        EXPECT_EQ(f.BtnCerrar->Caption(), QStringLiteral("&Cerrar"));
        // The three sources of workstation data are replaced before the form is filled, so the
        // labels show known numbers: 8 GB, 37 % and 20480 MB.
        f.EstadoMemoria = [] {
            TMemoryStatus m;
            m.TotalPhys = 8ull * 1024 * 1024 * 1024;
            m.MemoryLoad = 37;
            return m;
        };
        f.EspacioLibre = [] { return std::int64_t(20480) * 1024 * 1024; };
        f.RutaEjecutable = [] { return QStringLiteral("/opt/Vextor/Host/VEXTOR.bin"); };
        f.PGn_Acercade(QStringLiteral("Vextor - Log Integración Quibo"), c.archivo, QStringLiteral("2.4.1"),
                       QStringLiteral("01/02/2026"), QStringLiteral("1.0.0.7"), QStringLiteral("15/03/2026"));
        EXPECT_TRUE(f.LblCprght->Caption().contains(QStringLiteral("Casa Prueba")));
        // The checks run while the form is being shown. The handler may capture by reference
        // because ShowModal calls it within the same turn of the loop.
        ui.OnModalForm = [&](TCustomForm*) {
            EXPECT_EQ(f.LblCaption->Caption(), c.caption);
            EXPECT_EQ(f.lblArchivo->Caption(), c.lblArchivo);
            EXPECT_EQ(f.LblMemoriaTotal->Caption(), QStringLiteral("8,388,608 KB"));
            EXPECT_EQ(f.LblCargaMemoria->Caption(), QStringLiteral("37 %"));
            EXPECT_EQ(f.lblLibre->Caption(), QStringLiteral("20,480 MB libres"));
            EXPECT_EQ(f.nVersionServidor->Caption(), QStringLiteral("2.4.1"));
            EXPECT_EQ(f.LblFechaServidor->Caption(), QStringLiteral("01/02/2026"));
            EXPECT_EQ(f.nVersionCliente->Caption(), QStringLiteral("1.0.0.7"));
            EXPECT_EQ(f.LblFechaCliente->Caption(), QStringLiteral("15/03/2026"));
            EXPECT_EQ(f.LblCiudad->Caption(), QStringLiteral("Medellín - Colombia"));
            EXPECT_EQ(f.LblAdvertencia->Caption(), QStringLiteral("Texto legal de prueba."));
            // Just the first case has a file name, so the picture is saved once and not
            // overwritten by the second.
            if (!c.archivo.isEmpty()) f.Widget()->grab().save(shots() + QStringLiteral("/acercade.png"));
        };
        f.ShowModal();
        // `c` is a reference into `casos`, so the subtraction gives its index. `ui` is shared by
        // both turns, and the number of forms shown must be 1 and then 2.
        EXPECT_EQ(ui.Count(QStringLiteral("form")), &c - casos + 1);
    }
}

TEST_F(AcercaTest, AnUnreadableDiskShowsMinusOneBytes) {
    TFrmGnAcerc f;
    f.EspacioLibre = [] { return std::int64_t(-1); };
    f.PGn_Acercade(QString(), QString(), QString(), QString(), QString(), QString());
    f.ShowModal();
    // Compared with the formatter's own result for -1, so the test does not fix the digits, just
    // that the value passes through unchanged.
    EXPECT_EQ(f.lblLibre->Caption(), TFrmGnAcerc::TextoDiscoLibre(-1));
    EXPECT_TRUE(f.lblLibre->Caption().endsWith(QStringLiteral(" MB libres")));
    EXPECT_EQ(f.LblCaption->Caption(), QString()) << "design text kept";
}

// ---------------------------------------------------------------- dependencies

class DependenciasTest : public AcercaTest {
protected:
    void SetUp() override {
        AcercaTest::SetUp();
        ASSERT_TRUE(libs.isValid());
        // A copy of the error library with version information beside it.
        const QString copia = libs.filePath(QStringLiteral("libVtxError.so"));
        // Copying lets the version file be written beside the library without touching the build
        // folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KG_LIB_DIR "/libVtxError.so"), copia));
        // The version file is named after the full library name, libVtxError.so.version, not after
        // its base name.
        QFile v(copia + QStringLiteral(".version"));
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("FileVersion=3.1.4.1\nProductName=Vextor\n");
        // Closing flushes the text, so it is on disk before a dialog looks for it.
        v.close();
        qputenv("VEXTOR_LIB_PATH", libs.path().toLocal8Bit());
    }
    void TearDown() override {
        // Environment variables belong to the whole process, so this one is removed before other
        // tests run.
        qunsetenv("VEXTOR_LIB_PATH");
        AcercaTest::TearDown();
    }
    struct Fila {
        QString nombre, ruta, version, fecha;
    };
    // Copies the rows as text by walking the dialog's own dataset. That moves its cursor, so it
    // goes back to the first row at the end; the caller checks RecNo after this.
    static std::vector<Fila> filas(TDlgDependInfo& d) {
        std::vector<Fila> out;
        for (d.cdsMain->First(); !d.cdsMain->Eof(); d.cdsMain->Next())
            out.push_back({d.cdsMain->FieldByName(QStringLiteral("LIB_NOMB"))->AsString(),
                           d.cdsMain->FieldByName(QStringLiteral("LIB_FILE"))->AsString(),
                           d.cdsMain->FieldByName(QStringLiteral("LIB_VERS"))->AsString(),
                           d.cdsMain->FieldByName(QStringLiteral("LIB_FECH"))->AsString()});
        d.cdsMain->First();
        return out;
    }
    QTemporaryDir libs;
};

TEST_F(DependenciasTest, ListComesFromTheSettingAndAMissingLibraryGivesNoRow) {
    // The blanks around the second name are deliberate: the list must come out trimmed.
    escribirAjustes(QStringLiteral("[DEPENDENCIAS]\nLibrerias=VtxError.dll, VtxNoInstalada.dll ,libQt6Core.so.6\n"));
    TDlgDependInfo d;
    EXPECT_EQ(d.Caption(), QStringLiteral("Librerías Vinculadas"));
    EXPECT_EQ(d.Librerias, (QStringList{QStringLiteral("VtxError.dll"), QStringLiteral("VtxNoInstalada.dll"),
                                        QStringLiteral("libQt6Core.so.6")}));
    const QStringList etiquetas{QStringLiteral("Nombre"), QStringLiteral("Ruta"), QStringLiteral("Versión"),
                                QStringLiteral("Fecha")};
    const QStringList campos{QStringLiteral("LIB_NOMB"), QStringLiteral("LIB_FILE"), QStringLiteral("LIB_VERS"),
                             QStringLiteral("LIB_FECH")};
    const int tamanos[] = {255, 1024, 80, 80};
    // The index ties the three lists together, so they have to keep the same order and length.
    for (int i = 0; i < 4; ++i) {
        TField* f = d.cdsMain->FindField(campos[i]);
        ASSERT_NE(f, nullptr) << campos[i].toStdString();
        EXPECT_EQ(f->DisplayLabel(), etiquetas[i]);
        EXPECT_EQ(f->Size(), tamanos[i]);
    }
    // Declared outside the handler so that the rows can still be examined after the dialog has
    // closed.
    std::vector<Fila> vistas;
    ui.OnModalForm = [&](TCustomForm* f) {
        EXPECT_EQ(f, &d);
        vistas = filas(d);
        EXPECT_EQ(d.cdsMain->RecNo(), 1) << "the grid shows the first row";
        d.Widget()->grab().save(shots() + QStringLiteral("/dependencias.png"));
    };
    d.ShowModal();
    // Three names give two rows in the order of the setting; VtxNoInstalada.dll cannot be found
    // and leaves no gap.
    ASSERT_EQ(vistas.size(), 2u);
    EXPECT_EQ(vistas[0].nombre, QStringLiteral("VtxError.dll"));
    // The path column holds the folder with its final slash and no file name. The name column
    // keeps the setting's spelling, VtxError.dll, although the file found is libVtxError.so.
    EXPECT_EQ(vistas[0].ruta, QDir(libs.path()).absolutePath() + QLatin1Char('/'));
    EXPECT_EQ(vistas[0].version, QStringLiteral("3.1.4.1"));
    EXPECT_FALSE(vistas[0].fecha.isEmpty());
    EXPECT_EQ(vistas[1].nombre, QStringLiteral("libQt6Core.so.6"));
    EXPECT_TRUE(vistas[1].ruta.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(vistas[1].ruta + QStringLiteral("libQt6Core.so.6")));

    // Shown again: refilled, not appended to.
    d.ShowModal();
    // The handler is still installed and overwrites `vistas` on the second showing, so four rows
    // here would mean the first two had stayed.
    EXPECT_EQ(vistas.size(), 2u);
}

TEST_F(DependenciasTest, WithoutASettingTheModuleAndItsLibrariesAreListed) {
    TDlgDependInfo d;
    // SetUp removed the settings file, so this is the built-in list.
    EXPECT_EQ(d.Librerias.size(), 7);
    EXPECT_TRUE(d.Librerias.contains(QStringLiteral("VtxError.dll")));
    // The list is read when the dialog is shown, so replacing it after construction still takes
    // effect.
    d.Librerias = QStringList{QStringLiteral("VtxNoInstalada.dll")};
    d.ShowModal();
    EXPECT_TRUE(d.cdsMain->IsEmpty());
}

} // namespace
