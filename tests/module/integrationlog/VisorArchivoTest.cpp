// The file viewer with a scripted interaction service: each kind shown with
// its name, size and SHA-256, files it cannot read, pages, zoom and search,
// printing, "Guardar como…" and "Abrir con…".
#include "module/integrationlog/UVisorArchivo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/module/integrationlog/VisorSamples.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

// Failures print texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using visor::TTipoArchivo;

// Points the temporary folder and the registry at a throwaway directory, then creates the one
// QApplication that the widgets need. m_dir lives as long as this object, which googletest keeps
// until the program ends.
class VisorEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
        qputenv("VEXTOR_REGISTRY_DIR", m_dir.filePath(QStringLiteral("registro")).toLocal8Bit());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_module_integrationlog_visor";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // The title shows up again in the form's caption: the first test expects it after "Vextor
        // - ".
        Application()->SetTitle(QStringLiteral("Integración Documental Tervane/Quibo"));
    }

private:
    QTemporaryDir m_dir;
};

// Registered during static initialisation, before main runs the tests, so no main of its own is
// needed. googletest takes ownership of the object.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new VisorEnvironment);

// Lower-case hexadecimal, 64 characters, the form the viewer's fingerprint label is compared with.
QString sha(const QByteArray& b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// A file that cannot be opened yields a marker text instead of empty bytes, so a missing file
// cannot pass for an empty one in a comparison.
QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

// Shots for the record, only when KG_SHOTS_DIR names a folder. The PDF view
// paints its pages from a thread: wait for them first.
void captura(TFrmVisorArchivo* v, const QString& nombre) {
    const QString carpeta = qEnvironmentVariable("KG_SHOTS_DIR");
    if (carpeta.isEmpty()) return;
    QWidget* w = v->Widget();
    w->resize(960, 720);
    if (v->PdfVista) {
        // Polls for up to ten seconds, giving the event loop as much as 50 ms a turn. If the page
        // has not been painted by then, the shot is saved anyway.
        QDeadlineTimer plazo(10000);
        while (!plazo.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            const QImage img = v->PdfVista->viewport()->grab().toImage();
            bool pintada = false;
            // Samples every fourth pixel both ways, looking for the blue bar. Its colour 1a4f9c
            // has red 26 and blue 156, which passes; white paper has red 255 and does not.
            for (int y = 0; y < img.height() && !pintada; y += 4)
                for (int x = 0; x < img.width() && !pintada; x += 4)
                    pintada = qBlue(img.pixel(x, y)) > 120 && qRed(img.pixel(x, y)) < 60;
            if (pintada) break;
        }
    }
    QApplication::processEvents();
    QDir().mkpath(carpeta);
    w->grab().save(QDir(carpeta).filePath(QStringLiteral("viewer-%1.png").arg(nombre)));
}

// Foreground of the highlighter's format at a column of a line, or an invalid colour.
QColor colorEn(QPlainTextEdit* ed, int linea, int columna) {
    // Lines and columns count from 0, and the line must exist in the document. The highlighter
    // keeps its colours in the block's layout, not in the text's own character format, so they are
    // looked up there. A range covers start up to, but not including, start + length.
    const QTextBlock b = ed->document()->findBlockByNumber(linea);
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
        if (columna >= r.start && columna < r.start + r.length) return r.format.foreground().color();
    return QColor();
}

// Each channel may differ by up to 23, which absorbs the small shifts of lossy compression and of
// edge smoothing when a page is rendered.
bool parecido(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24 &&
           std::abs(qBlue(a) - b.blue()) < 24;
}

// Counts the pixels close to the bar's colour. Callers ask for more than 1000, so a few stray
// pixels of similar colour are not taken for the bar.
int pixelesAzules(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += parecido(img.pixel(x, y), QColor(0x1a, 0x4f, 0x9c));
    return n;
}

class VisorArchivoTest : public ::testing::Test {
protected:
    // The print dialog hook is shared by the whole program. Putting back the saved one keeps a
    // test's lambda, which refers to that test's locals, from being called by a later test.
    void TearDown() override { DialogoImpresionVisor() = m_impresion; }

    // Runs the viewer through the interaction service, as the windows do, and
    // gives the test the shown form.
    bool mostrar(const QByteArray& bytes, const QString& nombre, const std::function<void(TFrmVisorArchivo*)>& f,
                 const TOpcionesVisor& opciones = {}) {
        // The form exists only while MostrarArchivo runs, so the checks have to happen inside this
        // callback. It holds f by reference and is therefore good only until mostrar returns. An
        // ASSERT inside it leaves the callback, not the test.
        ui.OnModalForm = [&](TCustomForm* form) {
            auto* v = dynamic_cast<TFrmVisorArchivo*>(form);
            ASSERT_NE(v, nullptr);
            f(v);
        };
        return MostrarArchivo(bytes, nombre, opciones);
    }

    TScriptedInteraction ui;
    QTemporaryDir dir;
    // Initialised when the fixture is built, before the test body can replace the hook, so it
    // holds the hook as the test found it.
    TDialogoImpresion m_impresion = DialogoImpresionVisor();
};

// Runs a table of samples through the same common checks, then through the check of content that
// each row carries. The common part covers the labels, the fingerprint and the buttons; the row's
// function looks at what was drawn or loaded.
TEST_F(VisorArchivoTest, EachKnownKindIsShownWithItsNameSizeAndFingerprint) {
    // Given as literal bytes because Qt's GIF support reads the format but does not write it, so
    // the sample cannot be produced with an image writer.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs=");
    struct Caso {
        const char* captura;
        QString nombre;
        QByteArray bytes;
        TTipoArchivo tipo;
        QString rotuloTipo;
        std::function<void(TFrmVisorArchivo*)> contenido;
    };
    // Only the sign of tolerancia matters: 0 demands exact colours, for the lossless formats, and
    // anything above 0 switches to parecido with its fixed margin, for JPEG and WEBP. Pixel (15,
    // 15) lies in the red area and (40, 30) in the blue one.
    auto imagen = [](double tolerancia) {
        return [tolerancia](TFrmVisorArchivo* v) {
            ASSERT_EQ(v->Imagen().size(), QSize(64, 48));
            ASSERT_NE(v->ImgVista, nullptr);
            EXPECT_FALSE(v->ImgVista->pixmap().isNull());
            if (tolerancia > 0) {
                EXPECT_TRUE(parecido(v->Imagen().pixel(15, 15), Qt::red));
                EXPECT_TRUE(parecido(v->Imagen().pixel(40, 30), QColor(0x1a, 0x4f, 0x9c)));
            } else {
                EXPECT_EQ(QColor(v->Imagen().pixel(15, 15)), QColor(Qt::red));
                EXPECT_EQ(QColor(v->Imagen().pixel(40, 30)), QColor(0x1a, 0x4f, 0x9c));
            }
        };
    };
    auto texto = [](const QByteArray& bytes) {
        // The bytes are captured by copy because the returned function is stored in the table and
        // runs after this call has ended.
        return [bytes](TFrmVisorArchivo* v) {
            ASSERT_NE(v->MemTexto, nullptr);
            // The text is compared with line ends reduced to a single \n, since that is how the
            // viewer reports it. The bytes keep their original line ends and are compared
            // separately in the loop below.
            EXPECT_EQ(v->Texto(), QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            // The line numbers' margin sits left of the text.
            EXPECT_GT(v->MemTexto->viewport()->x(), v->MemTexto->fontMetrics().horizontalAdvance(QLatin1Char('9')));
        };
    };
    std::vector<Caso> casos = {
        {"pdf", QStringLiteral("contrato_1001.pdf"), visortest::Pdf(), TTipoArchivo::Pdf,
         QStringLiteral("Documento PDF, 3 páginas"),
         [](TFrmVisorArchivo* v) {
             ASSERT_NE(v->PdfVista, nullptr);
             // The page count is 3 but the current page starts at 0: pages are numbered from 0 in
             // the viewer's methods and from 1 in what the user sees.
             EXPECT_EQ(v->Paginas(), 3);
             EXPECT_EQ(v->PaginaActual(), 0);
             EXPECT_EQ(v->PdfVista->document(), v->Documento());
             // The document read is the one drawn: its first page has the blue bar.
             EXPECT_GT(pixelesAzules(v->Documento()->render(0, QSize(612, 792))), 1000);
         }},
        {"png", QStringLiteral("foto.png"), visortest::ImagenEn("PNG"), TTipoArchivo::Png,
         QStringLiteral("Imagen PNG, 64 × 48 píxeles"), imagen(0)},
        {"jpeg", QStringLiteral("foto.jpg"), visortest::ImagenEn("JPEG"), TTipoArchivo::Jpeg,
         QStringLiteral("Imagen JPEG, 64 × 48 píxeles"), imagen(1)},
        {"bmp", QStringLiteral("foto.bmp"), visortest::ImagenEn("BMP"), TTipoArchivo::Bmp,
         QStringLiteral("Imagen BMP, 64 × 48 píxeles"), imagen(0)},
        {"gif", QStringLiteral("punto.gif"), gif, TTipoArchivo::Gif, QStringLiteral("Imagen GIF, 1 × 1 píxeles"),
         [](TFrmVisorArchivo* v) { EXPECT_EQ(v->Imagen().size(), QSize(1, 1)); }},
        {"text", QStringLiteral("radicado.txt"), visortest::Texto(), TTipoArchivo::Texto,
         QStringLiteral("Texto, UTF-8, 4 líneas"), texto(visortest::Texto())},
        {"xml", QStringLiteral("anexo.xml"), visortest::Xml(), TTipoArchivo::Xml,
         QStringLiteral("Texto XML, UTF-8, 7 líneas"),
         [texto](TFrmVisorArchivo* v) {
             texto(visortest::Xml())(v);
             EXPECT_EQ(colorEn(v->MemTexto, 1, 1), QColor(0x1a, 0x4f, 0x9c)) << "tag <anexo";
             EXPECT_EQ(colorEn(v->MemTexto, 1, 8), QColor(0xa0, 0x52, 0x2d)) << "attribute empresa";
             EXPECT_EQ(colorEn(v->MemTexto, 1, 16), QColor(0x2e, 0x7d, 0x32)) << "value \"1\"";
             EXPECT_EQ(colorEn(v->MemTexto, 2, 6), QColor(0x80, 0x80, 0x80)) << "comment";
             // Element text gets no format from the highlighter, so colorEn finds no range there
             // and returns its invalid colour.
             EXPECT_FALSE(colorEn(v->MemTexto, 4, 11).isValid()) << "element text";
         }},
        {"json", QStringLiteral("respuesta.json"), visortest::Json(), TTipoArchivo::Json,
         QStringLiteral("Texto JSON, UTF-8, 8 líneas"),
         [texto](TFrmVisorArchivo* v) {
             texto(visortest::Json())(v);
             // The same counting applies here: column 3 is inside the key, past the indent and the
             // opening quote, and column 13 is the number. Keys and string values have different
             // colours, so both are checked.
             EXPECT_EQ(colorEn(v->MemTexto, 1, 3), QColor(0x1a, 0x4f, 0x9c)) << "key \"empresa\"";
             EXPECT_EQ(colorEn(v->MemTexto, 1, 13), QColor(0xb3, 0x59, 0x00)) << "number 1";
             EXPECT_EQ(colorEn(v->MemTexto, 2, 14), QColor(0x2e, 0x7d, 0x32)) << "string";
             EXPECT_EQ(colorEn(v->MemTexto, 4, 18), QColor(0x8e, 0x24, 0xaa)) << "false";
         }},
    };
    // The sample has to be written as well as read, so both lists must contain the format. Without
    // the plugin the test is marked as failed, but the other kinds still run because ADD_FAILURE
    // does not end it.
    if (QImageReader::supportedImageFormats().contains("webp") &&
        QImageWriter::supportedImageFormats().contains("webp"))
        casos.push_back({"webp", QStringLiteral("foto.webp"), visortest::ImagenEn("WEBP"), TTipoArchivo::Webp,
                         QStringLiteral("Imagen WEBP, 64 × 48 píxeles"), imagen(1)});
    else
        ADD_FAILURE() << "the WEBP image plugin is missing (qt6-image-formats-plugins)";

    for (const Caso& c : casos) {
        SCOPED_TRACE(c.captura);
        // One interaction object serves every row, so its record is emptied first; the counts
        // below then belong to this row alone.
        ui.Calls.clear();
        // Proves that the callback ran. Without it, a form that was not shown would skip the
        // checks inside unnoticed.
        bool visto = false;
        const bool mostrado = mostrar(c.bytes, c.nombre, [&](TFrmVisorArchivo* v) {
            visto = true;
            EXPECT_TRUE(v->Mostrado()) << v->MensajeError().toStdString();
            EXPECT_EQ(v->Tipo(), c.tipo);
            EXPECT_EQ(v->Bytes(), c.bytes);
            EXPECT_EQ(v->LblNombre->text(), c.nombre);
            EXPECT_EQ(v->LblTipo->text(), c.rotuloTipo);
            EXPECT_EQ(v->LblTamano->text(), visor::TextoTamano(c.bytes.size()));
            EXPECT_EQ(v->LblHuella->text(), sha(c.bytes));
            EXPECT_EQ(v->Huella(), sha(c.bytes));
            // isVisibleTo asks whether the button would be visible if the form were, so the answer
            // does not depend on the form being on screen.
            EXPECT_TRUE(v->BtnAbrirCon->isVisibleTo(v->Widget()));
            EXPECT_TRUE(v->BtnGuardarComo->isVisibleTo(v->Widget()));
            EXPECT_TRUE(v->BtnImprimir->isVisibleTo(v->Widget()));
            EXPECT_TRUE(v->LblMensaje->text().isEmpty());
            c.contenido(v);
            captura(v, QLatin1String(c.captura));
        });
        EXPECT_TRUE(mostrado);
        EXPECT_TRUE(visto);
        ASSERT_EQ(ui.Count(QStringLiteral("form")), 1);
        EXPECT_EQ(ui.Calls.front().Text, QStringLiteral("TFrmVisorArchivo"));
        EXPECT_EQ(ui.Calls.front().Caption, QStringLiteral("Vextor - Integración Documental Tervane/Quibo"));
        EXPECT_EQ(ui.Count(QStringLiteral("shell")), 0) << "nothing went to the desktop";
    }
}

// A file of a kind the viewer knows but cannot read: the message and "Abrir con…".
TEST_F(VisorArchivoTest, UnreadableFilesSayWhyAndOfferTheDesktopProgram) {
    const QByteArray png = visortest::ImagenEn("PNG");
    const QByteArray pdf = visortest::Pdf(1);
    struct Caso {
        const char* captura;
        QString nombre;
        QByteArray bytes;
        TTipoArchivo tipo;
        QString mensaje;
    };
    // The rows break files at different points: no PDF structure after the signature, a third of a
    // PDF, half a PNG, and the 8 bytes of the PNG signature alone. The oversized one declares
    // 30000 × 30000, that is 900 million pixels or 3.6 GB at 4 bytes each, and has its own
    // message. The last row has no PDF signature and is taken for a PDF by its name; its length is
    // passed because the bytes start with a zero, which would otherwise end the text at once.
    const Caso casos[] = {
        {"pdf-broken", QStringLiteral("cedula_1002.pdf"), QByteArrayLiteral("%PDF-1.4 cedula"), TTipoArchivo::Pdf,
         QStringLiteral("No se pudo mostrar el archivo: el documento PDF está dañado o no tiene un formato válido.")},
        {"pdf-cut", QStringLiteral("mitad.pdf"), pdf.left(pdf.size() / 3), TTipoArchivo::Pdf,
         QStringLiteral("No se pudo mostrar el archivo: el documento PDF está dañado o no tiene un formato válido.")},
        {"png-truncated", QStringLiteral("foto.png"), png.left(png.size() / 2), TTipoArchivo::Png,
         QStringLiteral("No se pudo mostrar el archivo: la imagen PNG está dañada o incompleta.")},
        {"png-header-only", QStringLiteral("foto.png"), png.left(8), TTipoArchivo::Png,
         QStringLiteral("No se pudo mostrar el archivo: la imagen PNG está dañada o incompleta.")},
        {"png-too-large", QStringLiteral("enorme.png"), visortest::PngCabecera(30000, 30000), TTipoArchivo::Png,
         QStringLiteral("No se pudo mostrar el archivo: la imagen es demasiado grande para mostrarla (30000 × 30000 "
                        "píxeles).")},
        {"named-pdf", QStringLiteral("contrato.pdf"), QByteArray("\x00\x01\x02\x03\x04", 5), TTipoArchivo::Pdf,
         QStringLiteral("No se pudo mostrar el archivo: el documento PDF está dañado o no tiene un formato válido.")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.captura);
        ui.Calls.clear();
        const bool mostrado = mostrar(c.bytes, c.nombre, [&](TFrmVisorArchivo* v) {
            EXPECT_FALSE(v->Mostrado());
            EXPECT_EQ(v->Tipo(), c.tipo);
            EXPECT_EQ(v->MensajeError(), c.mensaje);
            EXPECT_EQ(v->LblMensaje->text(), c.mensaje);
            EXPECT_TRUE(v->LblMensaje->isVisibleTo(v->Widget()));
            EXPECT_EQ(v->LblHuella->text(), sha(c.bytes));
            EXPECT_TRUE(v->BtnAbrirCon->isVisibleTo(v->Widget()));
            EXPECT_TRUE(v->BtnAbrirCon->isEnabled());
            EXPECT_FALSE(v->BtnImprimir->isVisibleTo(v->Widget()));
            // No PDF view is left behind for a document that failed to load, so code using
            // PdfVista must allow for null even when Tipo() is Pdf.
            EXPECT_EQ(v->PdfVista, nullptr);
            captura(v, QLatin1String(c.captura));
            // Clicked last, after the state of the form has been checked. It causes the "shell"
            // call counted below.
            v->BtnAbrirCon->click();
        });
        // True means that the viewer took the file and opened its window, not that the content
        // could be shown; Mostrado() tells the latter.
        EXPECT_TRUE(mostrado);
        ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
        // Read after the viewer has closed, so the copy has to outlive the form: the desktop
        // program may still be opening it.
        EXPECT_EQ(leer(ui.Last().Text), c.bytes) << "the desktop gets the bytes fetched";
        EXPECT_EQ(QFileInfo(ui.Last().Text).fileName(), c.nombre);
        EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    }
}

TEST_F(VisorArchivoTest, UnknownKindsAreNotShown) {
    // The length is explicit because the header contains zero bytes. Neither these bytes nor the
    // .zip name match a kind the viewer knows.
    const QByteArray zip = QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + QByteArray(64, '\x00');
    EXPECT_FALSE(FboVisorMuestra(zip, QStringLiteral("datos.zip")));
    EXPECT_FALSE(MostrarArchivo(zip, QStringLiteral("datos.zip")));
    EXPECT_TRUE(ui.Calls.empty());
    // The same bytes under a .pdf name are accepted. They would then open with the damaged file
    // message, as the "named-pdf" row above shows, and not be refused outright.
    EXPECT_TRUE(FboVisorMuestra(zip, QStringLiteral("datos.pdf"))) << "the name names a kind it knows";
}

TEST_F(VisorArchivoTest, PdfPagesZoomAndSearch) {
    TFrmVisorArchivo v(visortest::Pdf(3), QStringLiteral("contrato.pdf"));
    v.Show();
    ASSERT_TRUE(v.Mostrado()) << v.MensajeError().toStdString();

    struct Paso {
        int pagina;
        int esperada;
    };
    // Page numbers outside the document are brought to the nearest end: with three pages, 7
    // becomes 2 and -3 becomes 0. The box shows one more than the index, so index 2 reads 3.
    for (const Paso& p : {Paso{2, 2}, Paso{1, 1}, Paso{7, 2}, Paso{-3, 0}}) {
        v.IrAPagina(p.pagina);
        EXPECT_EQ(v.PaginaActual(), p.esperada) << p.pagina;
        EXPECT_EQ(v.SpnPagina->value(), p.esperada + 1);
    }
    // The page box and its buttons go the same way.
    v.SpnPagina->setValue(3);
    // setValue does not emit editingFinished, which Qt sends on Return or loss of focus, so the
    // test emits it. The loop above ended on page 0, so reaching page 2 shows that the signal
    // moved the view.
    emit v.SpnPagina->editingFinished();
    EXPECT_EQ(v.PaginaActual(), 2);

    EXPECT_DOUBLE_EQ(v.Zoom(), 1.0);
    EXPECT_EQ(v.LblZoom->text(), QStringLiteral("100 %"));
    // A step multiplies or divides by 1.25. From 1.25, two steps out give 1.0 and then 0.8, the
    // value expected further down.
    v.Acercar();
    EXPECT_DOUBLE_EQ(v.Zoom(), 1.25);
    EXPECT_DOUBLE_EQ(v.PdfVista->zoomFactor(), 1.25);
    EXPECT_EQ(v.LblZoom->text(), QStringLiteral("125 %"));
    v.Alejar();
    v.Alejar();
    EXPECT_DOUBLE_EQ(v.PdfVista->zoomFactor(), 0.8);
    for (int i = 0; i < 40; ++i) v.Alejar();
    EXPECT_GT(v.Zoom(), 0.0) << "zoom has a floor";
    v.Ajustar();
    EXPECT_GT(v.Zoom(), 0.1);
    // QPdfView applies its zoom factor only in Custom mode. Fitting therefore has to work out a
    // factor of its own; leaving the view in one of its fit modes would make later zoom steps have
    // no effect.
    EXPECT_EQ(v.PdfVista->zoomMode(), QPdfView::ZoomMode::Custom);

    struct Busqueda {
        const char* texto;
        int coincidencias;
        int pagina; // page of the first hit
    };
    // The page of -1 is a filler, since a search without hits skips the page check. The order of
    // the rows matters: the first leaves the view on page 1, and the second expects page 0, which
    // shows that a search begins at the start of the document and not at the current page.
    const Busqueda busquedas[] = {{"Lunderhal", 1, 1}, {"contrato", 3, 0}, {"inexistente", 0, -1}};
    for (const Busqueda& b : busquedas) {
        SCOPED_TRACE(b.texto);
        EXPECT_EQ(v.Buscar(QLatin1String(b.texto)), b.coincidencias);
        EXPECT_EQ(v.Coincidencias(), b.coincidencias);
        if (b.coincidencias > 0) {
            // The index of the current hit counts from 0, while the label counts from 1: index 0
            // of three hits reads "1 de 3".
            EXPECT_EQ(v.CoincidenciaActual(), 0);
            EXPECT_EQ(v.PaginaActual(), b.pagina);
            EXPECT_EQ(v.LblBusqueda->text(), QStringLiteral("1 de %1").arg(b.coincidencias));
        } else {
            EXPECT_EQ(v.LblBusqueda->text(), QStringLiteral("Sin coincidencias"));
        }
    }
    // "contrato" on every page: next and previous walk the pages and wrap.
    v.Buscar(QStringLiteral("contrato"));
    // Starting on page 0, three steps forward visit 1, 2 and then 0 again. One step back from
    // there wraps to page 2, the third hit of three.
    v.SiguienteCoincidencia();
    EXPECT_EQ(v.PaginaActual(), 1);
    v.SiguienteCoincidencia();
    EXPECT_EQ(v.PaginaActual(), 2);
    v.SiguienteCoincidencia();
    EXPECT_EQ(v.PaginaActual(), 0);
    v.AnteriorCoincidencia();
    EXPECT_EQ(v.PaginaActual(), 2);
    EXPECT_EQ(v.LblBusqueda->text(), QStringLiteral("3 de 3"));
    // Return in the search box: a new text searches, the same text goes on.
    v.EdtBuscar->setText(QStringLiteral("Lunderhal"));
    // Emitted by hand in place of a key press. The box now differs from the last text searched, so
    // this starts a new search instead of moving on to the next hit.
    emit v.EdtBuscar->returnPressed();
    EXPECT_EQ(v.Coincidencias(), 1);
    EXPECT_EQ(v.PaginaActual(), 1);
}

TEST_F(VisorArchivoTest, TextSearchSelectsEachHit) {
    const QByteArray bytes = QByteArrayLiteral("uno Quibo\ndos\ntres quibo cuatro QUIBO\n");
    TFrmVisorArchivo v(bytes, QStringLiteral("notas.txt"));
    v.Show();
    EXPECT_EQ(v.Buscar(QStringLiteral("quibo")), 3);
    // Offsets into the whole text, with a line break counting as one character. The first line
    // takes 0 to 9, with its hit at 4; "dos" and its break take 10 to 13; "tres " takes 14 to 18,
    // so the second hit is at 19 and the third at 32. The closing 4 is the wrap to the first hit.
    // The three spellings differ in case, so the search must ignore it.
    const int posiciones[] = {4, 19, 32, 4};
    for (int p : posiciones) {
        EXPECT_EQ(v.MemTexto->textCursor().selectionStart(), p);
        EXPECT_EQ(v.MemTexto->textCursor().selectedText().toLower(), QStringLiteral("quibo"));
        v.SiguienteCoincidencia();
    }
    EXPECT_EQ(v.Buscar(QStringLiteral("cinco")), 0);
    EXPECT_EQ(v.LblBusqueda->text(), QStringLiteral("Sin coincidencias"));
    // Zoom changes the text's size and "Ajustar" puts it back.
    const double puntos = v.MemTexto->font().pointSizeF();
    v.Acercar();
    EXPECT_GT(v.MemTexto->font().pointSizeF(), puntos);
    v.Ajustar();
    EXPECT_DOUBLE_EQ(v.MemTexto->font().pointSizeF(), puntos);
}

TEST_F(VisorArchivoTest, ImageZoomScalesThePicture) {
    TFrmVisorArchivo v(visortest::ImagenEn("PNG"), QStringLiteral("foto.png"));
    v.Show();
    EXPECT_EQ(v.ImgVista->pixmap().size(), QSize(64, 48)) << "small pictures start at their size";
    v.Acercar();
    // 64 × 48 times 1.25 is 80 × 60. Two steps out give a factor of 0.8, that is 51.2 × 38.4,
    // shown as 51 × 38.
    EXPECT_EQ(v.ImgVista->pixmap().size(), QSize(80, 60));
    v.Alejar();
    v.Alejar();
    EXPECT_EQ(v.ImgVista->pixmap().size(), QSize(51, 38));

    // A large picture starts fitted into the window.
    QImage grande(4000, 3000, QImage::Format_RGB32);
    grande.fill(Qt::darkGreen);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    grande.save(&b, "PNG");
    // Show() is not called here, so the fitting must already have happened in the constructor.
    // With the 4:3 shape kept, the height is the tighter limit: 540 / 3000 = 0.18, which allows at
    // most 720 × 540.
    TFrmVisorArchivo g(b.data(), QStringLiteral("grande.png"));
    EXPECT_LE(g.ImgVista->pixmap().width(), 920);
    EXPECT_LE(g.ImgVista->pixmap().height(), 540);
    EXPECT_EQ(g.Imagen().size(), QSize(4000, 3000)) << "the picture itself is kept whole";
}

// The dialog hook stands in for the user and sends the output to a PDF file, which is loaded again
// to count its pages and look at the first one. No printer is needed.
TEST_F(VisorArchivoTest, PrintingSendsEveryKindToThePrinter) {
    struct Caso {
        const char* que;
        QByteArray bytes;
        QString nombre;
        // Handed to QPrinter::setFromTo, where 0 and 0 mean that no range is set. Both ends are
        // counted from 1 and included, so 2 to 3 gives two pages.
        int desde, hasta; // 0 = all
        int paginas;
    };
    const Caso casos[] = {
        {"pdf", visortest::Pdf(3), QStringLiteral("c.pdf"), 0, 0, 3},
        {"pdf range", visortest::Pdf(3), QStringLiteral("c.pdf"), 2, 3, 2},
        {"png", visortest::ImagenEn("PNG"), QStringLiteral("f.png"), 0, 0, 1},
        {"text", visortest::Texto(), QStringLiteral("t.txt"), 0, 0, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const QString salida = dir.filePath(QStringLiteral("impreso-%1.pdf").arg(QLatin1String(c.que)));
        int dialogos = 0;
        std::pair<int, int> ofrecido;
        // Replaces the dialog for this row and refers to its locals. The next row or the cancelled
        // case overwrites it, and TearDown removes it if an ASSERT ends the test early.
        DialogoImpresionVisor() = [&](QPrinter& p, QWidget*) {
            ++dialogos;
            // Read before setFromTo changes the range, so it records what the viewer had filled in
            // for the user.
            ofrecido = {p.fromPage(), p.toPage()};
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(salida);
            p.setFromTo(c.desde, c.hasta);
            return true;
        };
        TFrmVisorArchivo v(c.bytes, c.nombre);
        // The form has not been shown: its buttons are ready once the constructor has finished.
        v.BtnImprimir->click();
        EXPECT_EQ(dialogos, 1);
        QPdfDocument impreso;
        // Ends the test if the file is missing or unreadable, since the page count and the
        // rendering would mean nothing.
        ASSERT_EQ(impreso.load(salida), QPdfDocument::Error::None);
        EXPECT_EQ(impreso.pageCount(), c.paginas);
        if (c.nombre.endsWith(QLatin1String(".pdf"))) {
            EXPECT_EQ(ofrecido, std::make_pair(1, 3)) << "the dialog offers the document's pages";
            // The printed sheet shows the page of the file: its blue bar.
            EXPECT_GT(pixelesAzules(impreso.render(0, QSize(612, 792))), 1000);
        }
    }
    // Cancelled in the dialog: nothing printed.
    DialogoImpresionVisor() = [](QPrinter&, QWidget*) { return false; };
    TFrmVisorArchivo v(visortest::Pdf(1), QStringLiteral("c.pdf"));
    EXPECT_FALSE(v.Imprimir());
    // A file that could not be read offers no printing.
    TFrmVisorArchivo roto(QByteArrayLiteral("%PDF-1.4 roto"), QStringLiteral("c.pdf"));
    EXPECT_FALSE(roto.Imprimir());
}

TEST_F(VisorArchivoTest, SaveAsWritesTheSameBytes) {
    struct Caso {
        const char* que;
        QByteArray bytes;
        QString nombre;
        QString filtro;
    };
    // Saving must copy the bytes, not the decoded content. The byte F1 is "ñ" in windows-1252 and
    // the line ends are CRLF, so writing the text back as UTF-8 or with plain \n would change the
    // file. The PNG cut to 40 bytes cannot be shown, yet it can still be saved.
    const Caso casos[] = {
        {"pdf", visortest::Pdf(1), QStringLiteral("contrato_1001.pdf"),
         QStringLiteral("Documentos PDF (*.pdf)|*.pdf|Todos los archivos (*.*)|*.*")},
        {"windows-1252 text with CRLF", QByteArray("A\xF1o\r\nfin\r\n"), QStringLiteral("nota.txt"),
         QStringLiteral("Archivos de texto (*.txt)|*.txt|Todos los archivos (*.*)|*.*")},
        {"broken png", visortest::ImagenEn("PNG").left(40), QStringLiteral("foto.png"),
         QStringLiteral("Imágenes PNG (*.png)|*.png|Todos los archivos (*.*)|*.*")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        ui.Calls.clear();
        const QString destino = dir.filePath(QStringLiteral("copia-") + c.nombre);
        // The scripted answer to the save dialog: the path the user would pick. One is queued for
        // each dialog the test opens.
        ui.Files.push_back(destino);
        TFrmVisorArchivo v(c.bytes, c.nombre);
        v.BtnGuardarComo->click();
        ASSERT_EQ(ui.Count(QStringLiteral("save")), 1);
        EXPECT_EQ(ui.Last().Caption, QStringLiteral("Guardar como"));
        // The dialog proposes the name the viewer was given, although the scripted answer is a
        // different one.
        EXPECT_EQ(ui.Last().FileName, c.nombre);
        EXPECT_EQ(ui.Last().Filter, c.filtro);
        EXPECT_EQ(leer(destino), c.bytes);
    }

    // Cancelled: nothing written; a folder that does not exist: the user is told.
    TFrmVisorArchivo v(visortest::Texto(), QStringLiteral("t.txt"));
    ui.Calls.clear();
    // An empty name stands for a cancelled dialog. GuardarComo returns false both here and on a
    // write error; only the message tells the two apart.
    ui.Files.push_back(QString());
    EXPECT_FALSE(v.GuardarComo());
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    const QString imposible = dir.filePath(QStringLiteral("no/existe/t.txt"));
    ui.Files.push_back(imposible);
    EXPECT_FALSE(v.GuardarComo());
    ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
    // Only the beginning is compared. What follows the colon is the reason for the failure and is
    // left open.
    EXPECT_TRUE(ui.Last().Text.startsWith(QStringLiteral("No se pudo guardar el archivo \"") +
                                          QDir::toNativeSeparators(imposible) + QStringLiteral("\": ")))
        << ui.Last().Text.toStdString();
    EXPECT_EQ(ui.Last().Icon, mtError);
}

// "Abrir con…" hands over a copy on disk that holds the bytes shown.
TEST_F(VisorArchivoTest, OpenWithHandsTheDesktopTheBytesShown) {
    const QByteArray bytes = visortest::Pdf(1);
    const QString ruta = dir.filePath(QStringLiteral("contrato_1001.pdf"));
    struct Caso {
        const char* que;
        std::function<void()> antes;
    };
    // The functions run in order on the same file. AbrirCon restores it after the second row, so
    // the third removes a good copy.
    const Caso casos[] = {
        {"copy as written",
         [&] {
             QFile f(ruta);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(bytes);
         }},
        {"copy changed on disk",
         [&] {
             QFile f(ruta);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("otro archivo");
         }},
        {"copy removed", [&] { QFile::remove(ruta); }},
    };
    TOpcionesVisor opciones;
    opciones.RutaArchivo = ruta;
    // Built before the first row writes the file, so its content comes from the bytes passed in
    // and not from the path.
    TFrmVisorArchivo v(bytes, QStringLiteral("contrato_1001.pdf"), opciones);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        c.antes();
        ui.Calls.clear();
        EXPECT_TRUE(v.AbrirCon());
        ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
        EXPECT_EQ(ui.Last().Text, ruta);
        EXPECT_EQ(leer(ruta), bytes);
    }

    // Without a path the copy goes to the temporary folder, under a safe name.
    TFrmVisorArchivo sinRuta(bytes, QStringLiteral("../../fuera/evil.pdf"));
    ui.Calls.clear();
    EXPECT_TRUE(sinRuta.AbrirCon());
    ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
    EXPECT_EQ(ui.Last().Text, GetTempDir() + QStringLiteral("evil.pdf"));
    EXPECT_EQ(leer(ui.Last().Text), bytes);

    // No desktop program: the user learns where the file is.
    ui.ShellResult = false;
    ui.Calls.clear();
    EXPECT_FALSE(v.AbrirCon());
    ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
    EXPECT_EQ(
        ui.Last().Text,
        QStringLiteral("No se encontró un programa para abrir el anexo \"contrato_1001.pdf\"; quedó guardado en: ") +
            QDir::toNativeSeparators(ruta));
    // A warning, where a failed save is an error: the copy was written and the user can still open
    // it by hand.
    EXPECT_EQ(ui.Last().Icon, mtWarning);
}

} // namespace
