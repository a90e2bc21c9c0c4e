#pragma once
// The saved dynamic report of the integration log program: a list of the log's
// sequence, date, file, answer code and message on the base layout.
#include "erp/app-server/Database.h"

#include <QByteArray>

namespace kg::appserver {

// The definition kept in REP_PLAN, in the report engine's stored format.
QByteArray DefinicionReporteDemo();

// Replaces the program's saved reports with report 1, "Reporte Dinámico Log de Integración".
void SembrarReporteDemo(Database& db, const Variant& now);

} // namespace kg::appserver
