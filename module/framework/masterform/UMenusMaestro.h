#pragma once
// The master form's print and export commands under the print-and-export
// right (flag 5).
#include <QStringList>

class TComponent;

// Names of the top-band buttons and menu items that print or export.
QStringList ComandosImpresionExportacion();
// Enables or disables them on `form` (those it has).
void PAplicarDerechoImpresion(TComponent* form, bool pBoPermitido);
