#pragma once
// File viewer: shows the bytes of a fetched file (PDF, images, text, XML,
// JSON) with its name, size and SHA-256, and hands the same bytes to the
// desktop's program ("Abrir con…") or to a file the user picks ("Guardar como…").
// Any window that holds a file's bytes shows it through MostrarArchivo.
#include "module/integrationlog/UVisorContenido.h"
#include "platform/ui/Forms.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QBuffer;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfSearchModel;
class QPdfView;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QWidget;

struct TOpcionesVisor {
    // Caption after "Vextor - "; the application title when empty.
    QString Titulo;
    // The copy on disk that "Abrir con…" hands over. Empty: the viewer writes
    // one in the temporary folder. Either way it holds the bytes shown.
    QString RutaArchivo;
};

class TFrmVisorArchivo : public TForm {
    KG_DECLARE_CLASS(TFrmVisorArchivo, TForm)
    TFrmVisorArchivo(const QByteArray& pBytes, const QString& pNombre, const TOpcionesVisor& pOpciones = {},
                     TComponent* owner = nullptr);
    ~TFrmVisorArchivo() override;

    const QByteArray& Bytes() const { return FBytes; }
    QString NombreArchivo() const { return FNombre; }
    visor::TTipoArchivo Tipo() const { return FTipo; }
    QString Huella() const { return FHuella; }
    // False when the file could not be read; MensajeError then says why.
    bool Mostrado() const { return FMensaje.isEmpty(); }
    QString MensajeError() const { return FMensaje; }

    // PDF: page count, current page (0-based), the document.
    int Paginas() const;
    int PaginaActual() const;
    QPdfDocument* Documento() const { return FPdf.get(); }
    // Images: the picture read.
    QImage Imagen() const { return FImagen; }
    // Text kinds: the text shown and its encoding.
    QString Texto() const;
    visor::TCodificacion Codificacion() const { return FCodificacion; }
    // Zoom factor in use (1 = 100 %); PDF and images.
    double Zoom() const { return FZoom; }
    // Hits of the last search and the one shown (0-based, -1 = none).
    int Coincidencias() const { return FCoincidencias; }
    int CoincidenciaActual() const { return FCoincidencia; }

    // The buttons' actions.
    void IrAPagina(int pPagina);
    void Acercar();
    void Alejar();
    void Ajustar();
    int Buscar(const QString& pTexto);
    void SiguienteCoincidencia();
    void AnteriorCoincidencia();
    bool Imprimir();
    bool GuardarComo();
    bool AbrirCon();

    QLabel* LblNombre = nullptr;
    QLabel* LblTipo = nullptr;
    QLabel* LblTamano = nullptr;
    QLabel* LblHuella = nullptr;
    QLabel* LblMensaje = nullptr;
    QLabel* LblPagina = nullptr;
    QLabel* LblBusqueda = nullptr;
    QLabel* LblZoom = nullptr;
    QLineEdit* EdtBuscar = nullptr;
    QSpinBox* SpnPagina = nullptr;
    QPushButton* BtnAbrirCon = nullptr;
    QPushButton* BtnGuardarComo = nullptr;
    QPushButton* BtnImprimir = nullptr;
    QPushButton* BtnCerrar = nullptr;
    QPdfView* PdfVista = nullptr;
    QPlainTextEdit* MemTexto = nullptr;
    QLabel* ImgVista = nullptr;

private:
    void construir();
    QWidget* construirPdf();
    QWidget* construirImagen();
    QWidget* construirTexto();
    QWidget* construirError();
    void mostrarError(const QString& pMotivo);
    void aplicarZoom();
    void mostrarZoom();
    void aplicarZoomImagen();
    void mostrarCoincidencia();
    void actualizarPagina();
    void imprimirEn(QPrinter& pImpresora);
    QString rutaParaEscritorio();

    QByteArray FBytes;
    QString FNombre;
    TOpcionesVisor FOpciones;
    visor::TTipoArchivo FTipo = visor::TTipoArchivo::Desconocido;
    visor::TCodificacion FCodificacion = visor::TCodificacion::Utf8;
    QString FHuella;
    QString FMensaje;
    QImage FImagen;
    double FZoom = 1.0;
    int FCoincidencias = 0;
    int FCoincidencia = -1;
    QString FBuscado;
    std::vector<std::pair<int, int>> FResultadosTexto; // position and length of each hit
    double FPuntosTexto = 10.0;
    std::unique_ptr<QBuffer> FBuffer;
    std::unique_ptr<QPdfDocument> FPdf;
    std::unique_ptr<QPdfSearchModel> FBusquedaPdf;
    QStackedWidget* FPaginas = nullptr;
    QScrollArea* FScrollImagen = nullptr;
    QWidget* FBarraPdf = nullptr;
    QWidget* FBarraZoom = nullptr;
    QWidget* FBarraBusqueda = nullptr;
};

// True when the viewer shows files of this kind.
bool FboVisorMuestra(const QByteArray& pBytes, const QString& pNombre);
// Shows the file in the viewer (modal, through the interaction service) when
// its kind is one the viewer shows; false, and nothing shown, otherwise.
bool MostrarArchivo(const QByteArray& pBytes, const QString& pNombre, const TOpcionesVisor& pOpciones = {});
// Opens a file on disk with the desktop's program; when there is none the user
// is told where the file was saved. False when nothing was started.
bool AbrirConProgramaDelEscritorio(const QString& pRuta);

// The print dialog: true to print on the printer as set. Tests answer here.
using TDialogoImpresion = std::function<bool(QPrinter& printer, QWidget* parent)>;
TDialogoImpresion& DialogoImpresionVisor();
