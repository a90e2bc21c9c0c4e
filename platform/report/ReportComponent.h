#pragma once
// A report as a component of a form: it builds its definition when asked,
// prepares it and shows it in the preview window. OnPreview runs once the
// preview window exists and before it is shown (PreviewForm() is it then).
#include "platform/report/ReportDefinition.h"
#include "platform/rtl/Classes.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace report {

class TReportComponent : public TComponent {
    KG_DECLARE_CLASS(TReportComponent, TComponent)
    explicit TReportComponent(TComponent* owner = nullptr) : TComponent(owner) {}

    // Builds the definition each time the report is shown.
    std::function<std::unique_ptr<ReportDefinition>()> Definition;
    std::function<void(TObject* Sender)> OnPreview;

    // Prepares the report and shows it modally; the preview's result.
    int ShowReport(QWidget* parent = nullptr);
    // The open preview window (null outside ShowReport).
    QDialog* PreviewForm() const { return m_preview; }

private:
    QDialog* m_preview = nullptr;
};

} // namespace report
