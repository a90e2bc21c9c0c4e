/*
 * Shows a file held in memory in its own window, as a PDF, an image or text with line numbers, and
 * lets the user page, zoom, search, print, save it or pass it to the desktop. The constructor
 * detects the type, then construir lays out the bars and an error page before one content builder
 * runs; a builder that fails returns null and leaves the error page in front. Later calls tell the
 * kinds apart by which view pointer is set: PdfVista, MemTexto or the image widgets. FZoom and the
 * match counters are shared by the views, and saving writes the original bytes.
 */
#include "module/integrationlog/UVisorArchivo.h"

#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dispatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfPageRenderer>
#include <QPdfSearchModel>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using visor::TTipoArchivo;

namespace {

constexpr double kZoomMinimo = 0.1;
constexpr double kZoomMaximo = 8.0;
// Zooming in multiplies by this and zooming out divides by it, so one step each way returns to the
// same zoom unless a limit cut one of them short.
constexpr double kPasoZoom = 1.25;
// Counted in UTF-16 units of one line: a line of 20000 is still coloured, one of 20001 is not.
constexpr int kLineaMaximaResaltada = 20000;
// Largest picture the image view builds when zooming (bytes of ARGB32).
constexpr double kMaximoPixeles = 256.0 * 1024 * 1024 / 4;

// The handlers read what they need from the widgets: the signal's arguments
// are not passed on. They run through the platform's dispatch point.
template <class Emisor, class Senal>
void conectar(TObject* forma, Emisor* emisor, Senal senal, QObject* contexto, std::function<void()> f) {
    kg::ui::ConnectHandler(emisor, senal, contexto, forma, [f = std::move(f)] { f(); });
}

QPushButton* boton(QWidget* padre, const QString& texto, const QString& ayuda = QString()) {
    auto* b = new QPushButton(texto, padre);
    // In a QDialog an auto-default button is pressed by Enter, which would clash with the search
    // box, where Enter starts or continues a search.
    b->setAutoDefault(false);
    if (!ayuda.isEmpty()) b->setToolTip(ayuda);
    return b;
}

// ---------------------------------------------------------------- text view

class TEditorLineas;

// A strip that holds no data and hands its painting back to the editor, because firstVisibleBlock
// and the block geometry are protected members of QPlainTextEdit and can be reached just from
// inside a subclass.
class TMargenLineas : public QWidget {
public:
    explicit TMargenLineas(TEditorLineas* editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TEditorLineas* m_editor;
};

// Read-only text with the line numbers in a margin on the left.
class TEditorLineas : public QPlainTextEdit {
public:
    // The margin receives this pointer while the editor is still being constructed, so its
    // constructor may store the pointer but must not call into the editor. As a child widget it is
    // deleted along with the editor.
    explicit TEditorLineas(QWidget* padre) : QPlainTextEdit(padre), m_margen(new TMargenLineas(this)) {
        setReadOnly(true);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QObject::connect(this, &QPlainTextEdit::blockCountChanged, this, [this](int) { ajustarMargen(); });
        // A non-zero dy means the text scrolled by that many pixels, so the strip is shifted
        // equally and the numbers stay beside their lines. Otherwise just the rows that changed
        // are repainted.
        QObject::connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
            if (dy)
                m_margen->scroll(0, dy);
            else
                m_margen->update(0, r.y(), m_margen->width(), r.height());
            // An update that covers the whole viewport can follow a change such as a new font, so
            // the strip's width is worked out again.
            if (r.contains(viewport()->rect())) ajustarMargen();
        });
        ajustarMargen();
    }

    // Counts the decimal digits of the line count by dividing by ten: 1234 goes through 1234, 123
    // and 12, which adds three to the initial 1 and gives 4 digits. Of the 10 extra pixels, 4 end
    // up right of the number in PintarMargen and 6 left of it.
    int AnchoMargen() const {
        int digitos = 1;
        for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digitos;
        return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digitos;
    }

    // Walks down from the first visible block, adding each block's height to get the next top:
    // with 16-pixel lines starting at 0 the tops are 0, 16, 32. It stops below the exposed area,
    // so the cost depends on what is on screen and not on the file's length. Viewport heights can
    // be used as they are because ajustarMargen gives the strip and the viewport the same top.
    void PintarMargen(QPaintEvent* e) {
        QPainter p(m_margen);
        p.fillRect(e->rect(), QColor(0xEE, 0xEE, 0xEE));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setFont(font());
        QTextBlock bloque = firstVisibleBlock();
        int numero = bloque.blockNumber();
        int arriba = qRound(blockBoundingGeometry(bloque).translated(contentOffset()).top());
        int abajo = arriba + qRound(blockBoundingRect(bloque).height());
        while (bloque.isValid() && arriba <= e->rect().bottom()) {
            if (bloque.isVisible() && abajo >= e->rect().top())
                p.drawText(0, arriba, m_margen->width() - 4, fontMetrics().height(), Qt::AlignRight,
                           QString::number(numero + 1));
            bloque = bloque.next();
            arriba = abajo;
            abajo = arriba + qRound(blockBoundingRect(bloque).height());
            ++numero;
        }
    }

    // Reserves room left of the viewport and lays the strip over exactly that room. Both widths
    // must come from AnchoMargen, or the strip would cover text or leave a gap. It has to run
    // again when the number of digits, the font or the editor's size changes.
    void ajustarMargen() {
        setViewportMargins(AnchoMargen(), 0, 0, 0);
        const QRect cr = contentsRect();
        m_margen->setGeometry(QRect(cr.left(), cr.top(), AnchoMargen(), cr.height()));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QPlainTextEdit::resizeEvent(e);
        ajustarMargen();
    }

private:
    TMargenLineas* m_margen;
};

// These bodies stand below TEditorLineas because they call its methods and need the complete
// class.
TMargenLineas::TMargenLineas(TEditorLineas* editor) : QWidget(editor), m_editor(editor) {}
QSize TMargenLineas::sizeHint() const { return QSize(m_editor->AnchoMargen(), 0); }
void TMargenLineas::paintEvent(QPaintEvent* e) { m_editor->PintarMargen(e); }

// XML tags and attributes, JSON keys, strings, numbers and literals.
class TResaltador : public QSyntaxHighlighter {
public:
    TResaltador(QTextDocument* doc, TTipoArchivo tipo) : QSyntaxHighlighter(doc), m_tipo(tipo) {
        auto formato = [](const char* color, bool negrita = false, bool cursiva = false) {
            QTextCharFormat f;
            f.setForeground(QColor(QLatin1String(color)));
            if (negrita) f.setFontWeight(QFont::Bold);
            f.setFontItalic(cursiva);
            return f;
        };
        using C = visor::TClaseTramo;
        m_formatos[int(C::Etiqueta)] = formato("#1a4f9c", true);
        m_formatos[int(C::Atributo)] = formato("#a0522d");
        m_formatos[int(C::Valor)] = formato("#2e7d32");
        m_formatos[int(C::Comentario)] = formato("#808080", false, true);
        m_formatos[int(C::Clave)] = formato("#1a4f9c", true);
        m_formatos[int(C::Cadena)] = formato("#2e7d32");
        m_formatos[int(C::Numero)] = formato("#b35900");
        m_formatos[int(C::Literal)] = formato("#8e24aa", true);
    }

protected:
    // Qt calls this line by line. The state stored at the end reaches the next line as
    // previousBlockState, and Qt recolours the following lines when that value changes. The first
    // line has no predecessor and gets -1, which is raised to 0 as the starting state.
    void highlightBlock(const QString& texto) override {
        int estado = std::max(0, previousBlockState());
        // Colouring one huge line (minified JSON) costs the text view seconds; it is shown plain.
        if (texto.size() > kLineaMaximaResaltada) {
            // The incoming state is passed on untouched, so the lines after a skipped one are
            // coloured as if it had opened or closed nothing.
            setCurrentBlockState(estado);
            return;
        }
        const auto tramos =
            m_tipo == TTipoArchivo::Xml ? visor::ResaltarXml(texto, estado) : visor::ResaltarJson(texto, estado);
        for (const visor::TTramo& t : tramos) setFormat(t.Inicio, t.Largo, m_formatos[int(t.Clase)]);
        setCurrentBlockState(estado);
    }

private:
    TTipoArchivo m_tipo;
    // Indexed by the numeric value of TClaseTramo. The constructor fills the eight entries, so a
    // new class needs a larger array and a format of its own, or highlightBlock would read past
    // the end.
    QTextCharFormat m_formatos[8];
};

// Each text completes the sentence that mostrarError begins, hence the lower-case start and the
// closing full stop; a new reason should keep that shape.
QString motivoPdf(QPdfDocument::Error e) {
    switch (e) {
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("el documento PDF está dañado o no tiene un formato válido.");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("el documento PDF está protegido con contraseña.");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("el documento PDF usa una protección que no se puede abrir.");
    default: return QStringLiteral("el documento PDF no se pudo leer.");
    }
}

} // namespace

// ---------------------------------------------------------------- form

TFrmVisorArchivo::TFrmVisorArchivo(const QByteArray& pBytes, const QString& pNombre, const TOpcionesVisor& pOpciones,
                                   TComponent* owner)
    : TForm(owner), FBytes(pBytes), FNombre(pNombre), FOpciones(pOpciones) {
    // Type and hash must be known before construir runs: it picks the view by FTipo and puts both
    // values in the header labels.
    FTipo = visor::DetectarTipoArchivo(FBytes, FNombre);
    FHuella = visor::HuellaSha256(FBytes);
    construir();
}

TFrmVisorArchivo::~TFrmVisorArchivo() {
    // The view renders the document on its own thread: it goes first.
    delete PdfVista;
    PdfVista = nullptr;
    // The search model points at the document, so it goes first. The document reads from FBuffer,
    // a member that is destroyed after this body has finished.
    FBusquedaPdf.reset();
    FPdf.reset();
}

// Order matters here. The content builders write to LblTipo, SpnPagina, LblPagina and, through
// mostrarError, LblMensaje, so the header, the bars and the error page must exist before the
// content is built at the end.
void TFrmVisorArchivo::construir() {
    const QString titulo = FOpciones.Titulo.isEmpty() ? Application()->Title() : FOpciones.Titulo;
    SetCaption(QStringLiteral("Vextor - ") + titulo);
    SetPosition(poScreenCenter);
    SetBounds(Left(), Top(), 960, 720);

    QWidget* raiz = ClientWidget();
    auto* capas = new QVBoxLayout(raiz);
    capas->setContentsMargins(8, 8, 8, 8);
    capas->setSpacing(6);

    // What the file is.
    auto* info = new QGridLayout;
    info->setHorizontalSpacing(8);
    auto rotulo = [raiz](const QString& t) {
        auto* l = new QLabel(t, raiz);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    auto valor = [raiz](const QString& t) {
        auto* l = new QLabel(t, raiz);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    LblNombre = valor(FNombre);
    LblTipo = valor(visor::NombreTipo(FTipo));
    LblTamano = valor(visor::TextoTamano(FBytes.size()));
    LblHuella = valor(FHuella);
    LblHuella->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    info->addWidget(rotulo(QStringLiteral("Archivo:")), 0, 0);
    info->addWidget(LblNombre, 0, 1);
    info->addWidget(rotulo(QStringLiteral("Tipo:")), 0, 2);
    info->addWidget(LblTipo, 0, 3);
    info->addWidget(rotulo(QStringLiteral("Tamaño:")), 1, 0);
    info->addWidget(LblTamano, 1, 1);
    info->addWidget(rotulo(QStringLiteral("SHA-256:")), 1, 2);
    info->addWidget(LblHuella, 1, 3);
    info->setColumnStretch(1, 1);
    info->setColumnStretch(3, 2);
    capas->addLayout(info);

    // Page, zoom and search bars.
    auto* barras = new QHBoxLayout;
    FBarraPdf = new QWidget(raiz);
    {
        auto* h = new QHBoxLayout(FBarraPdf);
        h->setContentsMargins(0, 0, 0, 0);
        QPushButton* anterior = boton(FBarraPdf, QStringLiteral("Anterior"), QStringLiteral("Página anterior"));
        SpnPagina = new QSpinBox(FBarraPdf);
        SpnPagina->setMinimum(1);
        LblPagina = new QLabel(FBarraPdf);
        QPushButton* siguiente = boton(FBarraPdf, QStringLiteral("Siguiente"), QStringLiteral("Página siguiente"));
        h->addWidget(anterior);
        h->addWidget(new QLabel(QStringLiteral("Página"), FBarraPdf));
        h->addWidget(SpnPagina);
        h->addWidget(LblPagina);
        h->addWidget(siguiente);
        // The page methods count from 0 while the spin box counts from 1. Stepping past either end
        // needs no check here because IrAPagina clamps the value.
        conectar(this, anterior, &QPushButton::clicked, raiz, [this] { IrAPagina(PaginaActual() - 1); });
        conectar(this, siguiente, &QPushButton::clicked, raiz, [this] { IrAPagina(PaginaActual() + 1); });
        // editingFinished fires on Enter or when the focus leaves, so typing 12 jumps once to page
        // 12 and does not stop at page 1 on the way.
        conectar(this, SpnPagina, &QSpinBox::editingFinished, raiz, [this] { IrAPagina(SpnPagina->value() - 1); });
    }
    FBarraZoom = new QWidget(raiz);
    {
        auto* h = new QHBoxLayout(FBarraZoom);
        h->setContentsMargins(0, 0, 0, 0);
        QPushButton* alejar = boton(FBarraZoom, QStringLiteral("Alejar"));
        QPushButton* acercar = boton(FBarraZoom, QStringLiteral("Acercar"));
        QPushButton* ajustar = boton(FBarraZoom, QStringLiteral("Ajustar"), QStringLiteral("Ajustar a la ventana"));
        LblZoom = new QLabel(FBarraZoom);
        // Reserves the width of a longer text than the 800 % limit needs, so the buttons beside
        // the label stay put while the zoom changes.
        LblZoom->setMinimumWidth(LblZoom->fontMetrics().horizontalAdvance(QStringLiteral("1000 %")));
        LblZoom->setAlignment(Qt::AlignCenter);
        h->addWidget(alejar);
        h->addWidget(LblZoom);
        h->addWidget(acercar);
        h->addWidget(ajustar);
        conectar(this, alejar, &QPushButton::clicked, raiz, [this] { Alejar(); });
        conectar(this, acercar, &QPushButton::clicked, raiz, [this] { Acercar(); });
        conectar(this, ajustar, &QPushButton::clicked, raiz, [this] { Ajustar(); });
    }
    FBarraBusqueda = new QWidget(raiz);
    {
        auto* h = new QHBoxLayout(FBarraBusqueda);
        h->setContentsMargins(0, 0, 0, 0);
        EdtBuscar = new QLineEdit(FBarraBusqueda);
        EdtBuscar->setPlaceholderText(QStringLiteral("Buscar"));
        EdtBuscar->setClearButtonEnabled(true);
        EdtBuscar->setMinimumWidth(180);
        QPushButton* anterior = boton(FBarraBusqueda, QStringLiteral("▲"), QStringLiteral("Coincidencia anterior"));
        QPushButton* siguiente = boton(FBarraBusqueda, QStringLiteral("▼"), QStringLiteral("Coincidencia siguiente"));
        anterior->setFixedWidth(32);
        siguiente->setFixedWidth(32);
        LblBusqueda = new QLabel(FBarraBusqueda);
        h->addWidget(new QLabel(QStringLiteral("Buscar:"), FBarraBusqueda));
        h->addWidget(EdtBuscar, 1);
        h->addWidget(anterior);
        h->addWidget(siguiente);
        h->addWidget(LblBusqueda);
        // Enter on an unchanged text that has matches moves to the next one; anything else starts
        // a new search. With three matches, repeated Enter shows 1, 2, 3 and then 1 again.
        conectar(this, EdtBuscar, &QLineEdit::returnPressed, raiz, [this] {
            if (EdtBuscar->text() == FBuscado && FCoincidencias > 0)
                SiguienteCoincidencia();
            else
                Buscar(EdtBuscar->text());
        });
        conectar(this, anterior, &QPushButton::clicked, raiz, [this] { AnteriorCoincidencia(); });
        conectar(this, siguiente, &QPushButton::clicked, raiz, [this] { SiguienteCoincidencia(); });
    }
    barras->addWidget(FBarraPdf);
    barras->addWidget(FBarraZoom);
    barras->addStretch(1);
    barras->addWidget(FBarraBusqueda, 2);
    capas->addLayout(barras);

    FPaginas = new QStackedWidget(raiz);
    capas->addWidget(FPaginas, 1);
    // The error page must be added first: mostrarError selects it by index 0, and a stacked widget
    // shows its first page until told otherwise.
    FPaginas->addWidget(construirError());

    // Actions on the file itself.
    auto* acciones = new QHBoxLayout;
    BtnImprimir = boton(raiz, QStringLiteral("Imprimir…"));
    BtnGuardarComo = boton(raiz, QStringLiteral("Guardar como…"));
    BtnAbrirCon = boton(raiz, QStringLiteral("Abrir con…"), QStringLiteral("Abrir con el programa del escritorio"));
    BtnCerrar = boton(raiz, QStringLiteral("Cerrar"));
    acciones->addWidget(BtnImprimir);
    acciones->addStretch(1);
    acciones->addWidget(BtnGuardarComo);
    acciones->addWidget(BtnAbrirCon);
    acciones->addWidget(BtnCerrar);
    capas->addLayout(acciones);
    conectar(this, BtnImprimir, &QPushButton::clicked, raiz, [this] { Imprimir(); });
    conectar(this, BtnGuardarComo, &QPushButton::clicked, raiz, [this] { GuardarComo(); });
    conectar(this, BtnAbrirCon, &QPushButton::clicked, raiz, [this] { AbrirCon(); });
    // A modal window ends its loop through the modal result, while a window shown normally has to
    // be closed.
    conectar(this, BtnCerrar, &QPushButton::clicked, raiz, [this] {
        if (Modal())
            SetModalResult(mrClose);
        else
            Close();
    });

    QWidget* contenido = nullptr;
    if (FTipo == TTipoArchivo::Pdf)
        contenido = construirPdf();
    else if (visor::EsImagen(FTipo))
        contenido = construirImagen();
    else if (visor::EsTexto(FTipo))
        contenido = construirTexto();
    else
        mostrarError(QStringLiteral("el tipo del archivo no se puede mostrar aquí."));
    // A null content means the error page already carries the reason, so there is nothing to add
    // and index 0 stays in front.
    if (contenido) {
        FPaginas->addWidget(contenido);
        FPaginas->setCurrentWidget(contenido);
    }
    // Visibility is settled after the builders because it depends on their outcome. For content
    // that is shown, a PDF gets the three bars, text gets zoom and search, and an image gets zoom
    // alone.
    FBarraPdf->setVisible(Mostrado() && FTipo == TTipoArchivo::Pdf);
    FBarraZoom->setVisible(Mostrado());
    FBarraBusqueda->setVisible(Mostrado() && (FTipo == TTipoArchivo::Pdf || visor::EsTexto(FTipo)));
    BtnImprimir->setVisible(Mostrado());
    // The image builder has changed FZoom through aplicarZoomImagen, which does not touch the
    // label.
    mostrarZoom();
}

QWidget* TFrmVisorArchivo::construirError() {
    auto* panel = new QWidget(FPaginas);
    auto* v = new QVBoxLayout(panel);
    LblMensaje = new QLabel(panel);
    LblMensaje->setWordWrap(true);
    LblMensaje->setAlignment(Qt::AlignCenter);
    QFont f = LblMensaje->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    LblMensaje->setFont(f);
    auto* icono = new QLabel(panel);
    icono->setPixmap(panel->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icono->setAlignment(Qt::AlignCenter);
    v->addStretch(1);
    v->addWidget(icono);
    v->addWidget(LblMensaje);
    v->addStretch(1);
    return panel;
}

void TFrmVisorArchivo::mostrarError(const QString& pMotivo) {
    FMensaje = QStringLiteral("No se pudo mostrar el archivo: ") + pMotivo;
    LblMensaje->setText(FMensaje);
    FPaginas->setCurrentIndex(0);
}

QWidget* TFrmVisorArchivo::construirPdf() {
    // The buffer is a member because the document keeps reading from it as pages are needed; it
    // has to stay open and alive for as long as FPdf.
    FBuffer = std::make_unique<QBuffer>();
    FBuffer->setData(FBytes);
    FBuffer->open(QIODevice::ReadOnly);
    FPdf = std::make_unique<QPdfDocument>();
    FPdf->load(FBuffer.get());
    // A QBuffer is a random-access device, for which load finishes before it returns, so the
    // status can be tested at once without waiting for a signal.
    if (FPdf->status() != QPdfDocument::Status::Ready) {
        mostrarError(motivoPdf(FPdf->error()));
        // Dropping the document makes Paginas return 0 and lets later tests of FPdf see that there
        // is none.
        FPdf.reset();
        return nullptr;
    }
    if (FPdf->pageCount() <= 0) {
        mostrarError(QStringLiteral("el documento PDF no tiene páginas."));
        FPdf.reset();
        return nullptr;
    }
    PdfVista = new QPdfView(FPaginas);
    // Pages render on this thread: the view's own render thread is never freed by Qt
    // 6.4 (its renderer leaves the thread object behind), and a preview needs none.
    if (auto* r = PdfVista->findChild<QPdfPageRenderer*>())
        r->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
    PdfVista->setPageMode(QPdfView::PageMode::MultiPage);
    // The view obeys its zoom factor in Custom mode; the fit modes compute their own.
    PdfVista->setZoomMode(QPdfView::ZoomMode::Custom);
    PdfVista->setZoomFactor(FZoom);
    PdfVista->setDocument(FPdf.get());
    FBusquedaPdf = std::make_unique<QPdfSearchModel>();
    FBusquedaPdf->setDocument(FPdf.get());
    SpnPagina->setMaximum(FPdf->pageCount());
    LblPagina->setText(QStringLiteral("de %1").arg(FPdf->pageCount()));
    LblTipo->setText(visor::NombreTipo(FTipo) + (FPdf->pageCount() == 1
                                                     ? QStringLiteral(", 1 página")
                                                     : QStringLiteral(", %1 páginas").arg(FPdf->pageCount())));
    conectar(this, PdfVista->pageNavigator(), &QPdfPageNavigator::currentPageChanged, PdfVista,
             [this] { actualizarPagina(); });
    actualizarPagina();
    return PdfVista;
}

QWidget* TFrmVisorArchivo::construirImagen() {
    const QByteArray formato = visor::FormatoImagen(FTipo);
    // Tested before decoding so that an absent image plugin is reported as such and not as a
    // damaged file.
    if (!QImageReader::supportedImageFormats().contains(formato)) {
        mostrarError(QStringLiteral("este equipo no tiene el lector de imágenes %1.")
                         .arg(QString::fromLatin1(formato).toUpper()));
        return nullptr;
    }
    QBuffer buffer;
    buffer.setData(FBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader lector(&buffer, formato);
    // The requested format is what selects the reader; with true, Qt would ignore it and go by the
    // content.
    lector.setDecideFormatFromContent(false);
    const QSize tamano = lector.size();
    // The size is asked for before the pixels are decoded, so an oversized picture is refused
    // without allocating it. The limit is 67,108,864 pixels: 10000 × 7000 is over it. The product
    // is taken in double because it could overflow an int. A format that cannot tell its size in
    // advance skips this test and goes on to read.
    if (tamano.isValid() && double(tamano.width()) * tamano.height() > kMaximoPixeles) {
        mostrarError(QStringLiteral("la imagen es demasiado grande para mostrarla (%1 × %2 píxeles).")
                         .arg(tamano.width())
                         .arg(tamano.height()));
        return nullptr;
    }
    FImagen = lector.read();
    if (FImagen.isNull()) {
        mostrarError(
            QStringLiteral("la imagen %1 está dañada o incompleta.").arg(QString::fromLatin1(formato).toUpper()));
        return nullptr;
    }
    LblTipo->setText(visor::NombreTipo(FTipo) +
                     QStringLiteral(", %1 × %2 píxeles").arg(FImagen.width()).arg(FImagen.height()));
    FScrollImagen = new QScrollArea(FPaginas);
    FScrollImagen->setAlignment(Qt::AlignCenter);
    FScrollImagen->setBackgroundRole(QPalette::Dark);
    ImgVista = new QLabel(FScrollImagen);
    ImgVista->setAlignment(Qt::AlignCenter);
    FScrollImagen->setWidget(ImgVista);
    // Large pictures start fitted to the window, small ones at their size.
    FZoom = std::min({1.0, 920.0 / FImagen.width(), 540.0 / FImagen.height()});
    // A 3680 × 1080 picture arrives here with min(1, 0.25, 0.5) = 0.25, and a 400 × 300 one with
    // 1. The call clamps that value and builds the first pixmap.
    aplicarZoomImagen();
    return FScrollImagen;
}

QWidget* TFrmVisorArchivo::construirTexto() {
    const visor::TTextoArchivo texto = visor::DecodificarTexto(FBytes);
    FCodificacion = texto.Codificacion;
    auto* editor = new TEditorLineas(FPaginas);
    MemTexto = editor;
    QFont fuente = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // This is the size that counts as 100 %, and aplicarZoom multiplies it each time. pointSizeF
    // returns -1 for a font defined in pixels, hence the fallback.
    FPuntosTexto = fuente.pointSizeF() > 0 ? fuente.pointSizeF() : 10.0;
    editor->setFont(fuente);
    // The highlighter becomes a child of the document and is deleted with it, so no pointer is
    // kept.
    if (FTipo == TTipoArchivo::Xml || FTipo == TTipoArchivo::Json) new TResaltador(editor->document(), FTipo);
    editor->setPlainText(texto.Texto);
    editor->ajustarMargen();
    // Counts text blocks, so an empty file has 1 line and a final line break adds one: "a"
    // followed by a break gives 2.
    const int lineas = editor->blockCount();
    LblTipo->setText(visor::NombreTipo(FTipo) + QStringLiteral(", ") + visor::NombreCodificacion(FCodificacion) +
                     (lineas == 1 ? QStringLiteral(", 1 línea") : QStringLiteral(", %1 líneas").arg(lineas)));
    return editor;
}

// ---------------------------------------------------------------- pages and zoom

int TFrmVisorArchivo::Paginas() const { return FPdf ? FPdf->pageCount() : 0; }

int TFrmVisorArchivo::PaginaActual() const { return PdfVista ? PdfVista->pageNavigator()->currentPage() : 0; }

QString TFrmVisorArchivo::Texto() const { return MemTexto ? MemTexto->toPlainText() : QString(); }

void TFrmVisorArchivo::actualizarPagina() {
    if (!PdfVista) return;
    // The new value comes from the view, so the spin box is kept silent and no listener takes it
    // for user input.
    const QSignalBlocker bloqueo(SpnPagina);
    SpnPagina->setValue(PaginaActual() + 1);
}

void TFrmVisorArchivo::IrAPagina(int pPagina) {
    if (!PdfVista) return;
    // With 5 pages, -1 becomes 0 and 5 becomes 4. The upper bound cannot drop below 0, as
    // construirPdf refuses a document without pages before it creates the view.
    const int pagina = std::clamp(pPagina, 0, Paginas() - 1);
    PdfVista->pageNavigator()->jump(pagina, QPointF(), PdfVista->pageNavigator()->currentZoom());
    // Called directly because a jump to the page already shown emits no page change, and the spin
    // box could keep another number.
    actualizarPagina();
}

void TFrmVisorArchivo::aplicarZoomImagen() {
    if (!ImgVista || FImagen.isNull()) return;
    // Zoom acts on both sides, so the pixel count grows with its square and the largest allowed
    // zoom is the root of limit over area. A 4096 × 4096 picture has 16,777,216 pixels, the
    // quotient is 4 and the zoom stops at 2.
    const double maximo = std::sqrt(kMaximoPixeles / (double(FImagen.width()) * FImagen.height()));
    // The outer max keeps the upper bound from falling below kZoomMinimo, since std::clamp
    // requires ordered bounds.
    FZoom = std::clamp(FZoom, kZoomMinimo, std::max(kZoomMinimo, std::min(kZoomMaximo, maximo)));
    // At least one pixel per side: a picture 3 pixels wide at zoom 0.1 would round to 0 and give
    // an empty pixmap.
    const QSize destino(std::max(1, qRound(FImagen.width() * FZoom)), std::max(1, qRound(FImagen.height() * FZoom)));
    // Scaling starts from FImagen and not from the pixmap on screen, so repeated zooming does not
    // pile up blur. At 100 % the picture is used without resampling.
    ImgVista->setPixmap(QPixmap::fromImage(
        destino == FImagen.size() ? FImagen
                                  : FImagen.scaled(destino, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // The scroll area does not resize its widget by default, so the label has to take the new size
    // itself for the scroll bars to match.
    ImgVista->resize(destino);
}

void TFrmVisorArchivo::mostrarZoom() {
    if (LblZoom) LblZoom->setText(QStringLiteral("%1 %").arg(qRound(FZoom * 100)));
}

// Applies FZoom to whichever view exists, each with its own limits, and stores the clamped value
// back. So a text at 4.0 that is zoomed in goes to 5.0, returns to 4.0, and the next step out
// gives 3.2 at once.
void TFrmVisorArchivo::aplicarZoom() {
    if (PdfVista) {
        FZoom = std::clamp(FZoom, kZoomMinimo, kZoomMaximo);
        PdfVista->setZoomMode(QPdfView::ZoomMode::Custom);
        PdfVista->setZoomFactor(FZoom);
    } else if (MemTexto) {
        FZoom = std::clamp(FZoom, 0.5, 4.0);
        QFont f = MemTexto->font();
        f.setPointSizeF(FPuntosTexto * FZoom);
        MemTexto->setFont(f);
    } else {
        aplicarZoomImagen();
    }
    mostrarZoom();
}

void TFrmVisorArchivo::Acercar() {
    if (!Mostrado()) return;
    FZoom *= kPasoZoom;
    aplicarZoom();
}

void TFrmVisorArchivo::Alejar() {
    if (!Mostrado()) return;
    FZoom /= kPasoZoom;
    aplicarZoom();
}

void TFrmVisorArchivo::Ajustar() {
    if (!Mostrado()) return;
    if (PdfVista) {
        // The whole page width in the window.
        const QSizeF puntos = FPdf->pagePointSize(std::max(0, PaginaActual()));
        // Page sizes are in points of 1/72 inch. A page 595 points wide on a 96 dpi screen takes
        // about 793 pixels at 100 %; with a viewport of 900 and margins of 30 the zoom becomes 870
        // / 793, about 1.10.
        const double ancho = puntos.width() * PdfVista->logicalDpiX() / 72.0;
        const int margen = PdfVista->documentMargins().left() + PdfVista->documentMargins().right() +
                           PdfVista->verticalScrollBar()->sizeHint().width();
        // A page reported without width leaves the zoom as it was and avoids dividing by zero.
        if (ancho > 0) FZoom = (PdfVista->viewport()->width() - margen) / ancho;
    } else if (MemTexto) {
        // Text has no width to fit, so the button goes back to the original font size.
        FZoom = 1.0;
    } else if (FScrollImagen) {
        const QSize area = FScrollImagen->viewport()->size();
        // The smaller ratio makes the whole picture fit. Unlike the initial zoom it may enlarge:
        // 400 × 300 in an area of 800 × 900 gives min(2, 3) = 2.
        FZoom = std::min(double(area.width()) / FImagen.width(), double(area.height()) / FImagen.height());
    }
    aplicarZoom();
}

// ---------------------------------------------------------------- search

int TFrmVisorArchivo::Buscar(const QString& pTexto) {
    // The previous result is cleared before any early return, so an empty search leaves no old
    // matches for the next and previous buttons to step through.
    FBuscado = pTexto;
    FCoincidencias = 0;
    FCoincidencia = -1;
    FResultadosTexto.clear();
    // Keeps the box equal to FBuscado when the search is started from code, because the Enter
    // handler compares the two.
    if (EdtBuscar->text() != pTexto) EdtBuscar->setText(pTexto);
    if (pTexto.isEmpty() || !Mostrado()) {
        LblBusqueda->clear();
        return 0;
    }
    if (FBusquedaPdf) {
        FBusquedaPdf->setSearchString(pTexto);
        // resultsOnPage searches the requested page on the spot, whereas the model by itself fills
        // in gradually; adding up the pages therefore gives the full count now.
        for (int p = 0; p < Paginas(); ++p) FCoincidencias += int(FBusquedaPdf->resultsOnPage(p).size());
    } else if (MemTexto) {
        QTextCursor c(MemTexto->document());
        while (true) {
            // Each search resumes at the end of the previous selection, so matches do not overlap:
            // "aa" in "aaaa" is found at 0 and 2. No flags are passed, which makes it ignore case.
            // A null cursor marks the end of the document.
            c = MemTexto->document()->find(pTexto, c);
            if (c.isNull()) break;
            FResultadosTexto.emplace_back(c.selectionStart(), c.selectionEnd() - c.selectionStart());
        }
        FCoincidencias = int(FResultadosTexto.size());
    }
    if (FCoincidencias > 0) FCoincidencia = 0;
    mostrarCoincidencia();
    return FCoincidencias;
}

void TFrmVisorArchivo::SiguienteCoincidencia() {
    if (FCoincidencias <= 0) return;
    FCoincidencia = (FCoincidencia + 1) % FCoincidencias;
    mostrarCoincidencia();
}

void TFrmVisorArchivo::AnteriorCoincidencia() {
    if (FCoincidencias <= 0) return;
    // The count is added before subtracting so the remainder cannot be negative: from match 0 of
    // 3, (0 + 3 - 1) % 3 gives 2, the last one.
    FCoincidencia = (FCoincidencia + FCoincidencias - 1) % FCoincidencias;
    mostrarCoincidencia();
}

void TFrmVisorArchivo::mostrarCoincidencia() {
    if (FCoincidencias <= 0) {
        LblBusqueda->setText(QStringLiteral("Sin coincidencias"));
        return;
    }
    LblBusqueda->setText(QStringLiteral("%1 de %2").arg(FCoincidencia + 1).arg(FCoincidencias));
    if (FBusquedaPdf && PdfVista) {
        // Turns the overall match number into a page and a position on it by subtracting each
        // page's count. With 2, 0 and 3 matches per page, number 3 leaves 1 after the first two
        // pages and so picks the second match of the third. Pages must be walked in the same order
        // as in Buscar.
        int resto = FCoincidencia;
        for (int p = 0; p < Paginas(); ++p) {
            const QList<QPdfLink> enPagina = FBusquedaPdf->resultsOnPage(p);
            if (resto < enPagina.size()) {
                const QPdfLink& l = enPagina[resto];
                PdfVista->pageNavigator()->jump(l.page(), l.location(), PdfVista->pageNavigator()->currentZoom());
                break;
            }
            resto -= int(enPagina.size());
        }
        actualizarPagina();
    } else if (MemTexto) {
        // The stored offsets stay valid because the text is read-only. Selecting from start to end
        // with KeepAnchor highlights the match.
        const auto [inicio, largo] = FResultadosTexto[size_t(FCoincidencia)];
        QTextCursor c(MemTexto->document());
        c.setPosition(inicio);
        c.setPosition(inicio + largo, QTextCursor::KeepAnchor);
        MemTexto->setTextCursor(c);
        MemTexto->ensureCursorVisible();
    }
}

// ---------------------------------------------------------------- file actions

TDialogoImpresion& DialogoImpresionVisor() {
    // Built on the first call and returned by reference, so a caller can put another function in
    // its place, for example one that accepts without asking. The replacement then holds for later
    // windows of the process too.
    static TDialogoImpresion dialogo = [](QPrinter& impresora, QWidget* padre) {
        QPrintDialog d(&impresora, padre);
        d.setOption(QAbstractPrintDialog::PrintPageRange, true);
        return d.exec() == QDialog::Accepted;
    };
    return dialogo;
}

// Returns false when nothing is shown or the dialog is declined. A printer that cannot be started
// for a PDF or an image surfaces as an exception from imprimirEn instead.
bool TFrmVisorArchivo::Imprimir() {
    if (!Mostrado()) return false;
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setDocName(FNombre);
    // The dialog offers the document's pages.
    if (FPdf) impresora.setFromTo(1, Paginas());
    if (!DialogoImpresionVisor()(impresora, Widget())) return false;
    imprimirEn(impresora);
    return true;
}

void TFrmVisorArchivo::imprimirEn(QPrinter& pImpresora) {
    if (MemTexto) {
        // The document paginates and opens its own painter on the printer, so this must happen
        // before the QPainter below is started.
        MemTexto->document()->print(&pImpresora);
        return;
    }
    QPainter p;
    if (!p.begin(&pImpresora)) throw Exception(QStringLiteral("No se pudo iniciar la impresión del archivo."));
    // Just the size of the printable area is taken: the painter's origin already sits at its
    // corner, and adding the offset would shift the drawing twice.
    const QRectF area(QPointF(0, 0), pImpresora.pageRect(QPrinter::DevicePixel).size());
    // Fits the picture to the page without distorting it, centred across and aligned to the top.
    // On an area of 2400 × 3300, a 1000 × 2000 picture becomes 1650 × 3300 and starts at x = 375.
    auto dibujar = [&](const QImage& img) {
        const QSizeF medida = QSizeF(img.size()).scaled(area.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(area.topLeft() + QPointF((area.width() - medida.width()) / 2, 0), medida), img);
    };
    if (FPdf) {
        const int ultima = Paginas() - 1;
        // Printer pages count from 1, and 0 means no range was chosen, which prints the whole
        // document. For 10 pages, a range of 3 to 12 becomes indexes 2 to 9. Clamping the end to
        // at least desde prints one page when the range is reversed.
        const int desde = pImpresora.fromPage() > 0 ? std::clamp(pImpresora.fromPage() - 1, 0, ultima) : 0;
        const int hasta = pImpresora.toPage() > 0 ? std::clamp(pImpresora.toPage() - 1, desde, ultima) : ultima;
        // Capping the resolution bounds the bitmap of each page: 595 points at 300 dpi are about
        // 2479 pixels across, against some 9917 at 1200. dibujar then stretches it to the page.
        const double ppp = std::min(300, pImpresora.resolution());
        for (int pagina = desde; pagina <= hasta; ++pagina) {
            // Called between pages and not before the first, which would otherwise come out blank.
            if (pagina > desde) pImpresora.newPage();
            const QSize px = (FPdf->pagePointSize(pagina) * ppp / 72.0).toSize();
            QPdfDocumentRenderOptions opciones;
            opciones.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
            dibujar(FPdf->render(pagina, px, opciones));
        }
    } else if (!FImagen.isNull()) {
        dibujar(FImagen);
    }
    p.end();
}

// Returns the path of a file on disk that holds exactly FBytes, or an empty string once the
// failure has been reported. A path given in the options is used as it is; without one, the file
// goes to the temporary folder under a name derived from FNombre.
QString TFrmVisorArchivo::rutaParaEscritorio() {
    QString ruta = FOpciones.RutaArchivo;
    if (ruta.isEmpty()) ruta = GetTempDir().left(260);
    if (FOpciones.RutaArchivo.isEmpty()) {
        if (!ruta.endsWith(QLatin1Char('/'))) ruta += QLatin1Char('/');
        ruta += visor::NombreArchivoSeguro(FNombre);
    }
    // The desktop gets the bytes shown: the copy on disk is written again when
    // it is missing or differs.
    QFile actual(ruta);
    // Comparing sizes first avoids reading a file that cannot match. An identical copy is left
    // alone, even if another program has it open.
    if (actual.open(QIODevice::ReadOnly) && actual.size() == FBytes.size() && actual.readAll() == FBytes) return ruta;
    // Closed before the replacement, since Windows does not let an open file be replaced this way.
    actual.close();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or partial
    // write leaves the earlier copy intact. The conditions run in this order, and without the
    // commit nothing is replaced.
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly) || f.write(FBytes) != FBytes.size() || !f.commit()) {
        MessageDlg(QStringLiteral("No se pudo escribir el archivo \"%1\": %2")
                       .arg(QDir::toNativeSeparators(ruta), f.errorString()),
                   mtError, mbOKOnly);
        return QString();
    }
    return ruta;
}

bool TFrmVisorArchivo::AbrirCon() {
    const QString ruta = rutaParaEscritorio();
    // An empty path ends here without a second message, because rutaParaEscritorio has already
    // shown one.
    return !ruta.isEmpty() && AbrirConProgramaDelEscritorio(ruta);
}

bool TFrmVisorArchivo::GuardarComo() {
    TFileDialogRequest pedido;
    pedido.Title = QStringLiteral("Guardar como");
    pedido.Filter = visor::FiltroGuardar(FTipo);
    pedido.FileName = visor::NombreArchivoSeguro(FNombre);
    // The text after the last dot of the suggested name: "informe.pdf" gives "pdf", and a name
    // without a dot gives an empty extension.
    pedido.DefaultExt = QFileInfo(pedido.FileName).suffix();
    pedido.OverwritePrompt = true;
    QString destino;
    // Cancelling the dialog returns false silently; a failed write further down returns false
    // after a message.
    if (!Interaction().SaveFile(pedido, destino) || destino.isEmpty()) return false;
    QSaveFile f(destino);
    if (!f.open(QIODevice::WriteOnly) || f.write(FBytes) != FBytes.size() || !f.commit()) {
        MessageDlg(QStringLiteral("No se pudo guardar el archivo \"%1\": %2")
                       .arg(QDir::toNativeSeparators(destino), f.errorString()),
                   mtError, mbOKOnly);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- entry points

bool FboVisorMuestra(const QByteArray& pBytes, const QString& pNombre) {
    // The same detection on the same arguments is used by the form, so a file accepted here
    // reaches one of its views or an explained error.
    return visor::DetectarTipoArchivo(pBytes, pNombre) != TTipoArchivo::Desconocido;
}

bool MostrarArchivo(const QByteArray& pBytes, const QString& pNombre, const TOpcionesVisor& pOpciones) {
    if (!FboVisorMuestra(pBytes, pNombre)) return false;
    TFrmVisorArchivo forma(pBytes, pNombre, pOpciones);
    // Blocks until the window is closed, which is why the form can live on the stack. The true
    // that follows means the window was opened, not that the content could be read: a damaged PDF
    // that is recognised as one also gives true.
    forma.ShowModal();
    return true;
}

bool AbrirConProgramaDelEscritorio(const QString& pRuta) {
    // On failure the file stays on disk and the warning gives its full path, so the user can still
    // open it by hand.
    if (ShellExecute(pRuta, QString(), QString(), QString(), SW_SHOWNORMAL)) return true;
    MessageDlg(QStringLiteral("No se encontró un programa para abrir el anexo \"%1\"; quedó guardado en: %2")
                   .arg(QFileInfo(pRuta).fileName(), QDir::toNativeSeparators(pRuta)),
               mtWarning, mbOKOnly);
    return false;
}
