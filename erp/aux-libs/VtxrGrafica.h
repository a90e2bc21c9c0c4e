#pragma once
// Graph library of the ERP: a chart (bars, lines or pie) of the master dataset,
// chosen by category column, value column and kind, shown in a window that
// saves it as PNG or PDF. Loaded by name ("VtxrGrafica.dll").
//
// Graphs are saved per program in GN_DGRAF (provider DtsPDGraf) through the
// connection passed as pServidor (a TCustomRemoteServer): FOR_DGRA = program,
// RMT_DGRA = number, NOM_DGRA = name, DEF_DGRA = the definition as lines
// "CATEGORIA=<column>", "VALOR=<column, empty: rows counted>", "TIPO=B|L|P",
// "TITULO=<title>". FAbrirGraficaDinamica shows graph n over the master
// dataset; FEditarGraficaDinamica and FEliminarGraficaDinamica edit (name,
// columns, kind) and delete them, true when something changed; FGenerarGrafica
// is true when the chart was saved in the program.
//
// The master dataset travels as a TVtxrDatos: a read-only table of texts.
// With VTXRGRAFICA_REGISTRO set to a file path nothing is shown: each call
// appends one line "<function>|<argument>|..." (UTF-8) to that file, pointers
// written as 0 or 1 (null or not), the dataset as "<rows>x<fields>". Tests read it.
#include <cstdint>

extern "C" {

// Rows of the master dataset as texts (cells are null-terminated UTF-16, valid
// until the next call).
struct TVtxrDatos {
    void* Contexto;
    int (*Campos)(void* contexto);
    const char16_t* (*NombreCampo)(void* contexto, int campo);
    int (*Filas)(void* contexto);
    const char16_t* (*Celda)(void* contexto, int fila, int campo);
};

// Kinds of chart: 'B' bars, 'L' lines, 'P' pie.
using TFGenerarGrafica = bool (*)(std::intptr_t pHwAplicacion, void* pServidor, const TVtxrDatos* pDatos,
                                  const char16_t* pStCodProg, const char16_t* pStCodUsua);
using TFAbrirGraficaDinamica = bool (*)(std::intptr_t pHwAplicacion, void* pServidor, std::int16_t pSmNumero,
                                        const char16_t* pStCodProg, const TVtxrDatos* pDatos);
using TFEditarGraficaDinamica = bool (*)(std::intptr_t pHwAplicacion, void* pServidor, const char16_t* pStCodProg);
using TFEliminarGraficaDinamica = bool (*)(std::intptr_t pHwAplicacion, void* pServidor, const char16_t* pStCodProg);

__attribute__((visibility("default"))) bool FGenerarGrafica(std::intptr_t pHwAplicacion, void* pServidor,
                                                            const TVtxrDatos* pDatos, const char16_t* pStCodProg,
                                                            const char16_t* pStCodUsua);
__attribute__((visibility("default"))) bool FAbrirGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor,
                                                                  std::int16_t pSmNumero, const char16_t* pStCodProg,
                                                                  const TVtxrDatos* pDatos);
__attribute__((visibility("default"))) bool FEditarGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor,
                                                                   const char16_t* pStCodProg);
__attribute__((visibility("default"))) bool FEliminarGraficaDinamica(std::intptr_t pHwAplicacion, void* pServidor,
                                                                     const char16_t* pStCodProg);

// Renders the chart of columns `pInCategoria` (labels) and `pInValor`
// (numbers; a text that is no number counts one, so a column of codes gives
// their frequency) offscreen at the given size and saves it to `pStArchivo`
// (".pdf" gives a PDF, anything else a PNG). False when nothing could be written.
__attribute__((visibility("default"))) bool VtxrGuardarGrafica(const TVtxrDatos* pDatos, int pInCategoria, int pInValor,
                                                               char16_t pChTipo, const char16_t* pStTitulo,
                                                               int pInAncho, int pInAlto, const char16_t* pStArchivo);
}
