/*
 * Shows prepared pages in a dialog, one at a time, as an image rendered for the current zoom.
 * Navigation and zoom both end in a setter that clamps the value, stores it and calls refresh,
 * which redraws the image label and the status text. Printing and PDF export work from the stored
 * report, not from the screen image. The modal run and the file name question go through
 * replaceable functions.
 */
#include "platform/report/ReportPreview.h"

#include "platform/report/ReportRender.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace report {

// The parameter is moved from in the initializer list, so the body must read m_report and not
// report.
ReportPreview::ReportPreview(PreparedReport report, QWidget* parent) : QDialog(parent), m_report(std::move(report)) {
    setWindowTitle(m_report.title.isEmpty() ? QStringLiteral("Vista Preliminar")
                                            : QStringLiteral("Vista Preliminar - ") + m_report.title);
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    // The tip doubles as the object name, so changing a tip also changes what findChild looks up.
    // Buttons appear in the bar in the order of the calls.
    auto button = [&](const QString& text, const QString& tip, auto slot) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setObjectName(tip);
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("|<"), QStringLiteral("Primera página"), &ReportPreview::firstPage);
    button(QStringLiteral("<"), QStringLiteral("Página anterior"), &ReportPreview::previousPage);
    button(QStringLiteral(">"), QStringLiteral("Página siguiente"), &ReportPreview::nextPage);
    button(QStringLiteral(">|"), QStringLiteral("Última página"), &ReportPreview::lastPage);
    button(QStringLiteral("+"), QStringLiteral("Acercar"), &ReportPreview::zoomIn);
    button(QStringLiteral("-"), QStringLiteral("Alejar"), &ReportPreview::zoomOut);
    button(QStringLiteral("Imprimir"), QStringLiteral("Imprimir"), [this] { print(); });
    button(QStringLiteral("PDF"), QStringLiteral("Guardar como PDF"), [this] { savePdf(); });
    m_status = new QLabel(this);
    bar->addWidget(m_status);
    bar->addStretch();
    button(QStringLiteral("Cerrar"), QStringLiteral("Cerrar"), &QDialog::accept);
    top->addLayout(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new QLabel;
    m_scroll->setWidget(m_view);
    top->addWidget(m_scroll);
    resize(900, 800);
    // Comes last because it writes to m_status and m_view, which must exist by now.
    refresh();
}

void ReportPreview::setPage(int page) {
    // The inner max keeps the upper bound at 1 for an empty report, as std::clamp needs low <=
    // high. There lastPage asks for page 0 and gets 1.
    page = std::clamp(page, 1, std::max(1, pageCount()));
    if (page == m_page && !m_image.isNull()) return;
    m_page = page;
    refresh();
}

void ReportPreview::setZoom(double zoom) {
    // At the limit the value just stays: from 4.0, zoomIn asks for 5.0 and gets 4.0.
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    refresh();
}

void ReportPreview::refresh() {
    if (m_report.pages.empty()) {
        m_image = QImage();
        m_view->setText(QStringLiteral("El reporte no tiene páginas."));
        m_status->setText(QString());
        return;
    }
    // The page is rendered again for each zoom instead of stretching the old image, so text stays
    // sharp. Zoom 1.25 gives 120 dpi.
    m_image = renderPage(m_report.pages[size_t(m_page - 1)], 96 * m_zoom);
    m_view->setPixmap(QPixmap::fromImage(m_image));
    // A scroll area does not resize its widget by default, so the label has to take the image's
    // size itself.
    m_view->resize(m_image.size());
    m_status->setText(QStringLiteral("Página %1 de %2  %3%").arg(m_page).arg(pageCount()).arg(qRound(m_zoom * 100)));
}

bool ReportPreview::print() {
    QPrinter printer(QPrinter::HighResolution);
    QString error;
    const bool ok = printReport(m_report, printer, true, this, &error);
    // A cancelled dialog returns false with an empty error, so only real failures show a message.
    if (!ok && !error.isEmpty()) QMessageBox::critical(this, windowTitle(), error);
    return ok;
}

bool ReportPreview::savePdf() {
    const QString file =
        saveFileHook()(this, QStringLiteral("Guardar como PDF"), QStringLiteral("Archivos PDF (*.pdf)"));
    if (file.isEmpty()) return false;
    QString error;
    if (!exportPdf(m_report, file, &error)) {
        QMessageBox::critical(this, windowTitle(), error);
        return false;
    }
    return true;
}

// Returns a reference to the one shared function, so assigning to it changes every later preview.
DialogExecHook& previewExecHook() {
    static DialogExecHook hook = [](QDialog& d) { return d.exec(); };
    return hook;
}

SaveFileHook& saveFileHook() {
    static SaveFileHook hook = [](QWidget* parent, const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    };
    return hook;
}

int showPreview(const PreparedReport& report, QWidget* parent) {
    // The dialog holds its own copy of the report and lives only until the hook returns, so a hook
    // must not keep the reference.
    ReportPreview preview(report, parent);
    return previewExecHook()(preview);
}

int previewReport(ReportDefinition& report, QWidget* parent) { return showPreview(prepareReport(report), parent); }

} // namespace report
