#pragma once
// Renderers of prepared pages: painter (screen, image, printer), PDF and printing.
#include "platform/report/ReportLayout.h"

#include <QImage>
#include <QString>
#include <functional>

class QIODevice;
class QPainter;
class QPrinter;
class QWidget;

namespace report {

// Paints one page; the painter's device is the whole paper.
void paintPage(QPainter& painter, const PreparedPage& page);
// The page as an image at `dpi` (white paper).
QImage renderPage(const PreparedPage& page, double dpi = 96);

// PDF through QPdfWriter, with the report's PDF settings (title, author, creator).
// Errors are returned as Spanish text in *error.
bool exportPdf(const PreparedReport& report, const QString& fileName, QString* error = nullptr);
bool exportPdf(const PreparedReport& report, QIODevice* device, QString* error = nullptr);

// The print dialog goes through this hook (tests replace it; nothing blocks).
// Returns false when the user cancels.
using PrintDialogHook = std::function<bool(QPrinter& printer, QWidget* parent)>;
PrintDialogHook& printDialogHook();

// Prints every page; with `showDialog` the hook is asked first.
bool printReport(const PreparedReport& report, QPrinter& printer, bool showDialog, QWidget* parent = nullptr,
                 QString* error = nullptr);

// Prepares the report and prints it on the default printer without a dialog.
bool printReportDirect(ReportDefinition& report, QWidget* parent = nullptr, QString* error = nullptr);

} // namespace report
