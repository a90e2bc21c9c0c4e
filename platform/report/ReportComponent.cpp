/*
 * Builds a report definition, prepares it and runs the preview modally; a missing or null
 * definition counts as Rejected. The definition is declared before the preview and so outlives it.
 */
#include "platform/report/ReportComponent.h"

#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPreview.h"

namespace report {

int TReportComponent::ShowReport(QWidget* parent) {
    if (!Definition) return QDialog::Rejected;
    const std::unique_ptr<ReportDefinition> definicion = Definition();
    if (!definicion) return QDialog::Rejected;
    ReportPreview preview(prepareReport(*definicion), parent);
    m_preview = &preview;
    // Clears PreviewForm() on return and on exceptions alike, as the preview is a local object.
    struct Reset {
        QDialog*& p;
        ~Reset() { p = nullptr; }
    } reset{m_preview};
    if (OnPreview) OnPreview(this);
    return previewExecHook()(preview);
}

} // namespace report
