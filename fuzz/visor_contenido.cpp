// The file viewer's reading of arbitrary bytes: the kind by content, the text decoding, the
// highlighter's spans and the safe file name. No crash, and:
// - a kind found by signature does not change with the name;
// - bytes that read as text are never of unknown kind;
// - the decoded text hides no control character, and valid UTF-8 without
//   controls comes back as the same bytes;
// - spans are in order, inside the line, and the carried state stays in range.
#include "module/integrationlog/UVisorContenido.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

void comprobarTramos(const std::vector<visor::TTramo>& ts, qsizetype largo) {
    int fin = 0;
    for (const visor::TTramo& t : ts) {
        if (t.Largo <= 0 || t.Inicio < fin || t.Inicio + t.Largo > largo) std::abort();
        fin = t.Inicio + t.Largo;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const visor::TTipoArchivo sinNombre = visor::DetectarTipoArchivo(bytes, QString());
    if (visor::DetectarTipoArchivo(bytes, QString()) != sinNombre) std::abort();
    const bool porFirma = sinNombre != visor::TTipoArchivo::Desconocido && !visor::EsTexto(sinNombre);
    for (const char* nombre : {"a.pdf", "a.png", "a.json", "a.xml", "a.txt", "a.bin"}) {
        const visor::TTipoArchivo t = visor::DetectarTipoArchivo(bytes, QLatin1String(nombre));
        if (porFirma && t != sinNombre) std::abort();
    }
    if (visor::PareceTexto(bytes) && !visor::EsTexto(sinNombre) && !porFirma) std::abort();

    const visor::TTextoArchivo texto = visor::DecodificarTexto(bytes);
    bool controles = false;
    for (QChar c : texto.Texto) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || (u >= 0x7F && u < 0xA0)) std::abort();
    }
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        controles |= (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F;
    }
    if (!controles && texto.Codificacion == visor::TCodificacion::Utf8 && texto.Texto.toUtf8() != bytes) {
        // Valid UTF-8 may still hold C1 controls (U+0080..U+009F), shown as U+FFFD.
        bool c1 = false;
        for (QChar c : QString::fromUtf8(bytes)) c1 |= c.unicode() >= 0x80 && c.unicode() < 0xA0;
        if (!c1) std::abort();
    }

    int estadoXml = 0, estadoJson = 0;
    for (const QString& linea : texto.Texto.split(QLatin1Char('\n'))) {
        comprobarTramos(visor::ResaltarXml(linea, estadoXml), linea.size());
        comprobarTramos(visor::ResaltarJson(linea, estadoJson), linea.size());
        if (estadoXml < 0 || estadoXml >= visor::kEstadosXml || estadoJson < 0 || estadoJson >= visor::kEstadosJson)
            std::abort();
    }

    const QString seguro = visor::NombreArchivoSeguro(texto.Texto.left(300));
    if (seguro.isEmpty() || seguro.contains(QLatin1Char('/')) || seguro.contains(QLatin1Char('\\')) ||
        seguro == QLatin1String(".") || seguro == QLatin1String("..") || seguro.contains(QChar(0)))
        std::abort();

    if (visor::HuellaSha256(bytes).size() != 64) std::abort();
    visor::TextoTamano(qint64(size));
    return 0;
}
