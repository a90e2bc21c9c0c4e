#pragma once
// The integration log report (frxRptGnLgqib): US Letter, 10 mm margins, company
// header, one band per log row, program and user in the footer.
#include "platform/report/ReportDefinition.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// Values the report asks for through its get-value event.
struct TValoresReporteGnLgqib {
    std::int16_t Empresa = 0; // FSmCodEmpr
    QString Usuario;          // FStCodUsua
    QString DateFormat;       // gStDateFormat of the session
};

// frxRptGnLgqibGetValue: each test is independent and by containment.
void frxRptGnLgqibGetValue(const TValoresReporteGnLgqib& pValores, const QString& VarName, Variant& Value);

// Builds the report over the log rows ("frxDBDGnLgqib", user name "QryGnLgqib")
// and the company row ("frxDBDGnEmpre", "QryGnEmpre"; may be null: prints empty).
std::unique_ptr<report::ReportDefinition>
CrearReporteGnLgqib(IReportCursor* pLog, IReportCursor* pEmpresa,
                    std::function<void(const QString& VarName, Variant& Value)> pGetValue);

std::unique_ptr<report::ReportDefinition> CrearReporteGnLgqib(IReportCursor* pLog, IReportCursor* pEmpresa,
                                                              const TValoresReporteGnLgqib& pValores);
