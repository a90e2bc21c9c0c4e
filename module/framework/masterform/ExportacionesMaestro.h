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
// The Access command: the same check, then the chooser's Access export.
void PExportarAccess(TDataSet* pDtsMaestro, const QString& pStTipoUsuario);
// The master query's parts for an export query: the condition from the first
// WHERE (the whole text without one) up to the sort part, which runs from the
// first ORDER BY to the end; both trimmed.
void PPartirConsultaMaestra(const QString& pStSql, QString& pStCondicion, QString& pStOrden);
// The text export: one line per record, the text of every exported field
// separated by tabs, no header, in the 8-bit code page text files use. A field
// is exported when it is a data field and, outside auditor mode, not one of
// the audit fields act_usua, act_hora, act_esta (upper-cased names when
// pBoMayusculas). The position and the controls are restored.
void PExportarTexto(TDataSet* pDtsMaestro, const QString& pStArchivo, bool pBoAuditor, bool pBoMayusculas);
class TClientDataSet;
class TField;
// "&Sumatoria Columna": sums `pField` over the master query through
// `pCdsTemporal` (the main-table alias `pStAlias` prefixes the column) and
// shows label and sum. Raises "Funcionalidad No Aplica Para Este Tipo de
// Dato!!!" for a column that is not a small integer, integer or float data
// field. A Null sum shows nothing.
void PSumatoriaColumna(TClientDataSet* pCdsTemporal, TClientDataSet* pCdsMaestro, TField* pField,
                       const QString& pStAlias);
