#pragma once
// Storage of a whole report with its child objects as versioned XML; default
// values are left out, so saving what was loaded gives the same bytes.
// Version 1 (geometry in millimetres, one "Font" attribute) still loads.
#include "platform/report/ReportDefinition.h"

#include <QByteArray>
#include <QString>

namespace report {

constexpr int kStorageVersion = 2;

QByteArray saveReport(const ReportDefinition& report);
// Replaces the stored parts of `report` (run-time functions, handlers and bound
// cursors of datasets with the same name are kept). Raises EReadError.
void loadReport(ReportDefinition& report, const QByteArray& data);

void saveReportToFile(const ReportDefinition& report, const QString& fileName); // EInOutError
void loadReportFromFile(ReportDefinition& report, const QString& fileName);

// Deep copy of the stored parts (through the storage format).
void copyReport(ReportDefinition& target, const ReportDefinition& source);

} // namespace report
