#pragma once
// Preview window of prepared pages: navigation, zoom, print and save as PDF.
#include "platform/report/ReportLayout.h"

#include <QDialog>
#include <functional>

class QLabel;
class QScrollArea;

namespace report {

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    explicit ReportPreview(PreparedReport report, QWidget* parent = nullptr);

    int pageCount() const { return int(m_report.pages.size()); }
    int currentPage() const { return m_page; } // 1-based
    double zoom() const { return m_zoom; }
    QImage currentImage() const { return m_image; }
    const PreparedReport& report() const { return m_report; }

public slots:
    void setPage(int page);
    void setZoom(double zoom);
    void firstPage() { setPage(1); }
    void previousPage() { setPage(m_page - 1); }
    void nextPage() { setPage(m_page + 1); }
    void lastPage() { setPage(pageCount()); }
    void zoomIn() { setZoom(m_zoom * 1.25); }
    void zoomOut() { setZoom(m_zoom / 1.25); }
    bool print();
    bool savePdf();

private:
    void refresh();
    PreparedReport m_report;
    int m_page = 1;
    double m_zoom = 1.0;
    QImage m_image;
    QLabel* m_view = nullptr;
    QLabel* m_status = nullptr;
    QScrollArea* m_scroll = nullptr;
};

// Modal runs go through this hook so that tests never block.
using DialogExecHook = std::function<int(QDialog& dialog)>;
DialogExecHook& previewExecHook();
// Asks for the PDF file name ("" = cancelled).
using SaveFileHook = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
SaveFileHook& saveFileHook();

// Shows the prepared report modally.
int showPreview(const PreparedReport& report, QWidget* parent = nullptr);

// Prepares the report and shows it in the preview window (modal).
int previewReport(ReportDefinition& report, QWidget* parent = nullptr);

} // namespace report
