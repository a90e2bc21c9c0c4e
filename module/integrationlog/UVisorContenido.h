#pragma once
// What the file viewer needs to know about a file's bytes, without widgets:
// its kind by content (the name's extension only as a hint), its text, the
// spans the highlighter colours, and the figures the viewer shows.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace visor {

enum class TTipoArchivo { Desconocido, Pdf, Png, Jpeg, Gif, Bmp, Webp, Texto, Xml, Json };

// Kind of `bytes`. Signatures decide first (%PDF- within the first 1024 bytes,
// PNG, JPEG, GIF, BMP, RIFF/WEBP); text (a BOM, or bytes that read as text)
// is XML when it starts with '<', JSON when it starts with '{' or '[' and parses
// or is named .json, plain text otherwise. Bytes that are neither take the kind
// of the name's extension when it names one the viewer shows (the viewer then
// says it cannot read them), else Desconocido.
TTipoArchivo DetectarTipoArchivo(const QByteArray& bytes, const QString& nombre = QString());

bool EsImagen(TTipoArchivo t);
bool EsTexto(TTipoArchivo t); // Texto, Xml, Json
// Spanish name of the kind ("Documento PDF", "Imagen PNG", "Texto XML", ...).
QString NombreTipo(TTipoArchivo t);
// Qt image format name ("png", "jpeg", ...); empty for kinds that are no image.
QByteArray FormatoImagen(TTipoArchivo t);
// Save dialog filter of the kind: "Documentos PDF (*.pdf)|*.pdf|Todos los archivos (*.*)|*.*".
QString FiltroGuardar(TTipoArchivo t);

// True when the bytes read as text: no NUL and almost no other control bytes
// (tab, line breaks, form feed and escape are text).
bool PareceTexto(const QByteArray& bytes);

enum class TCodificacion { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

struct TTextoArchivo {
    QString Texto;
    TCodificacion Codificacion = TCodificacion::Utf8;
};

// Text of the bytes: a BOM decides; otherwise valid UTF-8, else Windows-1252.
// Control characters other than tab and line breaks are shown as their control
// pictures (U+2400...), so that nothing in the file is hidden or cuts the text.
TTextoArchivo DecodificarTexto(const QByteArray& bytes);
QString NombreCodificacion(TCodificacion c);

// Highlighting of one line. The state carries what a line leaves open to the
// next (an XML comment, CDATA section, tag or attribute value); 0 = nothing.
enum class TClaseTramo { Etiqueta, Atributo, Valor, Comentario, Clave, Cadena, Numero, Literal };
struct TTramo {
    int Inicio = 0;
    int Largo = 0;
    TClaseTramo Clase = TClaseTramo::Etiqueta;
};
// Spans are in order, do not overlap and lie inside the line.
std::vector<TTramo> ResaltarXml(QStringView linea, int& estado);
std::vector<TTramo> ResaltarJson(QStringView linea, int& estado);
constexpr int kEstadosXml = 6; // states are 0 .. kEstadosXml - 1
constexpr int kEstadosJson = 2;

// "12.345 bytes (12,1 KB)" with the process format settings.
QString TextoTamano(qint64 bytes);
// Lower-case hex SHA-256 of the bytes.
QString HuellaSha256(const QByteArray& bytes);
// The last component of a file name from outside: never a folder, "anexo"
// when nothing usable is left.
QString NombreArchivoSeguro(const QString& nombre);

} // namespace visor
