#pragma once
// Tool commands of the master form (help, about, calculator, host window,
// report previews): the handlers are members of TfrmFormaMaestro, defined in
// ComandosMaestro.cpp; the helpers below are what they share with tests.
#include <QString>
#include <QStringList>

// The INI file of the help location and the page written when a program has no help.
QString ArchivoIniAyuda();
QString ArchivoErrorAyuda();
// Help folder from the "ServidorWeb" value ("ERROR" = not configured).
QString CarpetaAyuda(const QString& pStServidorWeb);
// A help location in the system's form: a web address keeps its scheme and
// takes "/" for "\", a path on drive C goes to the product folder.
QString UbicacionAyuda(const QString& pStRuta);
// The lines of the help error page, with `pStMensaje` in its paragraph.
QStringList LineasErrorAyuda(const QString& pStMensaje);

// The program that "Calc.exe" stands for: the setting [PROGRAMAS] Calc.exe of
// the product INI file, else the first desktop calculator found on the path;
// "" when there is none.
QString ProgramaCalculadora();

// The number of a saved entry from its menu caption: the caption up to and
// including its first blank, trimmed, without its first "&"; EConvertError
// when that is no integer.
int NumeroEntradaMenu(const QString& pStCaption);

// The three texts of a library that does not load.
inline constexpr const char* kErrorLibGraficas = "No se ha sido posible cargar la librería Gráficos: VtxrGrafica.dll.";
inline constexpr const char* kErrorLibCorreo = "No se ha sido posible cargar la librería de Correos: VtxCorreo.dll.";
inline constexpr const char* kErrorLibReportes =
    "No se ha sido posible cargar la librería de Reportes: VtxManRepo.dll.";
