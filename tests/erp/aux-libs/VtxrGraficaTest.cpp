// The graph library, loaded by the name the module uses: each function's
// arguments in order (recording build), and charts rendered offscreen.
#include "erp/aux-libs/VtxrGrafica.h"
#include "platform/os/DynLib.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

// Lets a failed comparison show readable text. It stands outside the unnamed namespace because
// GoogleTest finds PrintTo through the namespace of the argument's type, which for QString is the
// global one.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const char16_t* u(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// A table of texts behind TVtxrDatos.
struct Tabla {
    QStringList campos;
    std::vector<QStringList> filas;
    // The result holds the address of this Tabla and copies no texts. The Tabla must therefore
    // stay alive and in place while the result is in use, and changes to it are seen by the next
    // callback. The lambdas capture nothing, since only then do they convert to plain function
    // pointers, so the table travels through Contexto.
    TVtxrDatos Datos() {
        TVtxrDatos d{};
        d.Contexto = this;
        d.Campos = [](void* c) { return int(static_cast<Tabla*>(c)->campos.size()); };
        d.NombreCampo = [](void* c, int i) { return u(static_cast<Tabla*>(c)->campos.at(i)); };
        d.Filas = [](void* c) { return int(static_cast<Tabla*>(c)->filas.size()); };
        // The row index comes first, then the column. The returned pointer leads into the stored
        // cell and is good until that cell changes.
        d.Celda = [](void* c, int f, int i) { return u(static_cast<Tabla*>(c)->filas.at(size_t(f)).at(i)); };
        return d;
    }
};

class VtxrGrafica : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform when QApplication is constructed, so this has to come first. A
        // value already set from outside is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_vtxrgrafica";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
    }
    void SetUp() override {
        lib = LoadLibrary(QStringLiteral("VtxrGrafica.dll"));
        ASSERT_NE(lib, nullptr) << LastLibraryError().toStdString();
    }
    void TearDown() override {
        // The variable belongs to the process, not to the fixture, so it is cleared to keep the
        // next test from recording into this test's file.
        qunsetenv("VTXRGRAFICA_REGISTRO");
        FreeLibrary(lib);
    }
    template <class F>
    F fn(const char* name) {
        // The cast can't check the signature, and a name the library lacks gives null, so callers
        // assert the result before they call it.
        return reinterpret_cast<F>(GetProcAddress(lib, name));
    }
    HMODULE lib = nullptr;
    QTemporaryDir dir;
};

TEST_F(VtxrGrafica, EachFunctionRecordsItsArgumentsInOrder) {
    const QString registro = dir.filePath(QStringLiteral("graficas.txt"));
    qputenv("VTXRGRAFICA_REGISTRO", registro.toLocal8Bit());
    Tabla t;
    t.campos = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    t.filas = {{QStringLiteral("1"), QStringLiteral("2")},
               {QStringLiteral("3"), QStringLiteral("4")},
               {QStringLiteral("5"), QStringLiteral("6")}};
    TVtxrDatos d = t.Datos();
    // Only the address matters here: the record shows 1 for a server pointer and 0 for null, as
    // the FEditarGraficaDinamica line does.
    int servidor = 0;
    auto generar = fn<TFGenerarGrafica>("FGenerarGrafica");
    auto abrir = fn<TFAbrirGraficaDinamica>("FAbrirGraficaDinamica");
    auto editar = fn<TFEditarGraficaDinamica>("FEditarGraficaDinamica");
    auto eliminar = fn<TFEliminarGraficaDinamica>("FEliminarGraficaDinamica");
    ASSERT_TRUE(generar && abrir && editar && eliminar);
    EXPECT_TRUE(generar(77, &servidor, &d, u(QStringLiteral("KGnLgqib")), u(QStringLiteral("ADMIN"))));
    EXPECT_TRUE(abrir(77, &servidor, 12, u(QStringLiteral("KGnLgqib")), &d));
    EXPECT_TRUE(editar(77, nullptr, u(QStringLiteral("KGnLgqib"))));
    EXPECT_TRUE(eliminar(0, &servidor, nullptr));
    QFile f(registro);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each line follows its own function's parameter order. The table is written as rows by
    // columns, 3x2, and comes third for FGenerarGrafica but last for FAbrirGraficaDinamica. The
    // null text of FEliminarGraficaDinamica leaves an empty last field.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("FGenerarGrafica|77|1|3x2|KGnLgqib|ADMIN"),
                           QStringLiteral("FAbrirGraficaDinamica|77|1|12|KGnLgqib|3x2"),
                           QStringLiteral("FEditarGraficaDinamica|77|0|KGnLgqib"),
                           QStringLiteral("FEliminarGraficaDinamica|0|1|")}));
}

TEST_F(VtxrGrafica, ChartsOfTheLogsResponseCodesAreRenderedOffscreen) {
    Tabla t;
    t.campos = QStringList{QStringLiteral("RES_CODI"), QStringLiteral("NOM_FILE")};
    // Three 200s, two 500s and one 404, so the groups differ in size.
    const char* codigos[] = {"200", "500", "200", "404", "200", "500"};
    for (const char* c : codigos) t.filas.push_back({QLatin1String(c), QStringLiteral("f.pdf")});
    TVtxrDatos d = t.Datos();
    // Taking the type from the header's declaration keeps this pointer in step with it when the
    // signature changes.
    auto guardar = fn<decltype(&VtxrGuardarGrafica)>("VtxrGuardarGrafica");
    ASSERT_NE(guardar, nullptr);
    // Only the first bar chart goes to KG_SHOTS, where it outlasts the test. The other files go
    // with the temporary directory.
    const QString shots = qEnvironmentVariable("KG_SHOTS", dir.path());
    struct Caso {
        char16_t tipo;
        QString archivo;
    } casos[] = {{u'B', shots + QStringLiteral("/grafica_barras.png")},
                 {u'L', dir.filePath(QStringLiteral("lineas.png"))},
                 {u'P', dir.filePath(QStringLiteral("torta.png"))},
                 {u'B', dir.filePath(QStringLiteral("barras.pdf"))}};
    QImage vacia(640, 400, QImage::Format_ARGB32);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.archivo.toStdString());
        // A picture left in KG_SHOTS by an earlier run could otherwise satisfy the checks below.
        QFile::remove(c.archivo);
        ASSERT_TRUE(guardar(&d, 0, -1, c.tipo, u(QStringLiteral("Códigos de respuesta")), 640, 400, u(c.archivo)));
        // This case differs from the first one only in its file name, so the suffix alone must
        // select PDF output.
        if (c.archivo.endsWith(QLatin1String(".pdf"))) {
            QFile pdf(c.archivo);
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            EXPECT_TRUE(pdf.read(5) == "%PDF-");
            continue;
        }
        QImage img(c.archivo);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(640, 400));
        // Something was drawn: more than one colour.
        const QRgb fondo = img.pixel(2, 2);
        // Every eighth pixel in both directions gives 80 by 50, or 4000 samples. More than 100 of
        // them must differ from the pixel near the corner, which is taken as background.
        int distintos = 0;
        for (int y = 0; y < img.height(); y += 8)
            for (int x = 0; x < img.width(); x += 8)
                if (img.pixel(x, y) != fondo) ++distintos;
        EXPECT_GT(distintos, 100);
    }
    EXPECT_FALSE(guardar(&d, 0, -1, u'B', nullptr, 640, 400, nullptr)) << "no file name";
}

} // namespace
