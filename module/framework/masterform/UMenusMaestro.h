#pragma once
// The master form's print and export commands under the print-and-export
// right (flag 5).
#include <QStringList>

class TComponent;
class TDataSet;
class QString;

// Names of the top-band buttons and menu items that print or export.
QStringList ComandosImpresionExportacion();
// Enables or disables them on `form` (those it has).
void PAplicarDerechoImpresion(TComponent* form, bool pBoPermitido);
// The Excel command: the field chooser on the master dataset; raises
// "No ha seleccionado registros para Exportar." without a current record.
void PExportarExcel(TDataSet* pDtsMaestro, const QString& pStTipoUsuario);
