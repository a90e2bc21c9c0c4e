/*
 * Wraps Qt's QProgressBar in two form controls that a form file can set by property name. The
 * setters store a value in the members and then call apply(), which pushes the control's state to
 * the widget, so the members hold the truth and the widget only mirrors them. Register has to run
 * before a form holding one of these controls is read; TFrmEspera does so for the bar.
 */
#include "module/dialogs/Progreso.h"

#include "platform/ui/FormReader.h"

#include <QProgressBar>
#include <algorithm>

void TProgressBar::Register() {
    // The function-local static runs the registration once, however many forms call Register.
    static const bool done = [] {
        RegisterComponentClass<TProgressBar>(QStringLiteral("TWinControl"));
        RegisterIntProperty<TProgressBar>(QStringLiteral("Min"), &TProgressBar::SetMin);
        RegisterIntProperty<TProgressBar>(QStringLiteral("Max"), &TProgressBar::SetMax);
        RegisterIntProperty<TProgressBar>(QStringLiteral("Position"), &TProgressBar::SetPosition);
        RegisterIntProperty<TProgressBar>(QStringLiteral("Step"), &TProgressBar::SetStep);
        RegisterEnumProperty<TProgressBar, TProgressBarStyle>(
            QStringLiteral("Style"), &TProgressBar::SetStyle,
            {QStringLiteral("pbstNormal"), QStringLiteral("pbstMarquee")});
        return true;
    }();
    (void)done;
}

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
    auto* b = new QProgressBar;
    b->setTextVisible(false);
    // The widget must be set before apply(), because Bar() reads it back from m_widget.
    SetWidget(b);
    b->resize(150, 17);
    apply();
}

QProgressBar* TProgressBar::Bar() const { return static_cast<QProgressBar*>(m_widget.data()); }

void TProgressBar::SetMin(int v) {
    m_min = v;
    apply();
}
void TProgressBar::SetMax(int v) {
    m_max = v;
    apply();
}
void TProgressBar::SetPosition(int v) {
    // The upper bound is raised to m_min when Max is below Min, since std::clamp needs ordered
    // bounds. The position is cut to the range in force at that moment, so set Min and Max first:
    // 150 with Max still 100 is stored as 100.
    m_position = std::clamp(v, m_min, std::max(m_min, m_max));
    apply();
}
void TProgressBar::SetStyle(TProgressBarStyle s) {
    m_style = s;
    apply();
}

void TProgressBar::StepIt() {
    int p = m_position + m_step;
    // The overshoot carries on from the minimum: with 0 to 100 and step 10, 95 goes to 105 and
    // then to 5. Exactly 100 is not past the end, so the full bar shows for one step. The max with
    // 1 avoids a modulo by zero on an empty range.
    if (p > m_max) p = m_min + (p - m_max) % std::max(1, m_max - m_min);
    SetPosition(p);
}

void TProgressBar::apply() {
    QProgressBar* b = Bar();
    if (!b) return;
    // A zero range is Qt's busy indicator.
    if (m_style == pbstMarquee) {
        b->setRange(0, 0);
    } else {
        // Range before value, because QProgressBar ignores a value outside its current range.
        b->setRange(m_min, std::max(m_min, m_max));
        b->setValue(m_position);
    }
}

void TGauge::Register() {
    static const bool done = [] {
        RegisterComponentClass<TGauge>(QStringLiteral("TWinControl"));
        RegisterIntProperty<TGauge>(QStringLiteral("MinValue"), &TGauge::SetMinValue);
        RegisterIntProperty<TGauge>(QStringLiteral("MaxValue"), &TGauge::SetMaxValue);
        RegisterIntProperty<TGauge>(QStringLiteral("Progress"), &TGauge::SetProgress);
        RegisterProperty(TGauge::StaticClassName(), QStringLiteral("ForeColor"),
                         [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                             static_cast<TGauge*>(c)->SetForeColor(TColor(v.AsColor()));
                         });
        RegisterProperty(TGauge::StaticClassName(), QStringLiteral("BackColor"),
                         [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                             static_cast<TGauge*>(c)->SetBackColor(TColor(v.AsColor()));
                         });
        return true;
    }();
    (void)done;
}

TGauge::TGauge(TComponent* owner) : TWinControl(owner) {
    auto* b = new QProgressBar;
    b->setTextVisible(true);
    b->setAlignment(Qt::AlignCenter);
    SetWidget(b);
    b->resize(200, 20);
    apply();
}

QProgressBar* TGauge::Bar() const { return static_cast<QProgressBar*>(m_widget.data()); }

void TGauge::SetMinValue(int v) {
    m_min = v;
    apply();
}
void TGauge::SetMaxValue(int v) {
    m_max = v;
    apply();
}
void TGauge::SetProgress(int v) {
    m_progress = std::clamp(v, m_min, std::max(m_min, m_max));
    apply();
}
void TGauge::SetForeColor(TColor c) {
    m_fore = c;
    apply();
}
void TGauge::SetBackColor(TColor c) {
    m_back = c;
    apply();
}

int TGauge::PercentDone() const {
    const int span = m_max - m_min;
    // The 100LL makes the product 64-bit, so large ranges do not overflow. The division truncates:
    // 2 of 3 gives 66. An empty or inverted range counts as 0.
    return span <= 0 ? 0 : int(100LL * (m_progress - m_min) / span);
}

void TGauge::apply() {
    QProgressBar* b = Bar();
    if (!b) return;
    b->setRange(m_min, std::max(m_min, m_max));
    b->setValue(m_progress);
    b->setFormat(QStringLiteral("%1%").arg(PercentDone()));
    b->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: 1px solid gray; color: black; }"
                                    "QProgressBar::chunk { background: %2; }")
                         .arg(ToQColor(m_back).name(), ToQColor(m_fore).name()));
}
