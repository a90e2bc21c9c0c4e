#pragma once
// DOCX export of prepared pages (libzip): the page size and margins of the
// definition, each text as a paragraph in a frame placed where it was laid out.
#include "platform/report/ReportLayout.h"

#include <QString>

namespace report {

bool exportDocx(const PreparedReport& report, const QString& fileName, QString* error = nullptr);

// The document part alone (word/document.xml), for inspection.
QByteArray docxDocumentXml(const PreparedReport& report);

} // namespace report
