#pragma once
// Colours of the master form's grid: the commands of the grid popup and the
// INI file they are saved to.
#include <QChar>
#include <QString>

class TColorDialog;
class TVextorDBgrid;

class TColoresGrilla {
public:
    // "c:\Vextor\Version\textos.ini" under the product folder.
    static QString Archivo();
    // One colour command: "F" focus, "A" row A, "B" row B (asked through the
    // colour dialog), "D" disables the row colours, "G" the default colours.
    // False when the dialog was cancelled and nothing changed.
    static bool PComando(QChar pChItem, TVextorDBgrid* pGrilla, TColorDialog* pDialogo);
    // Section "GRILLA", keys "ColorFilaA", "ColorFilaB", "ColorFoco", as colour names.
    static void PGuardar(const TVextorDBgrid* pGrilla);
};
