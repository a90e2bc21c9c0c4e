#pragma once
// Progress controls of the process dialogs: the progress bar (plain or marquee)
// of the wait form and the coloured gauge of the process information form.
#include "platform/ui/Controls.h"

class QProgressBar;

enum TProgressBarStyle { pbstNormal, pbstMarquee };

class TProgressBar : public TWinControl {
    KG_DECLARE_CLASS(TProgressBar, TWinControl)
    explicit TProgressBar(TComponent* owner = nullptr);
    int Min() const { return m_min; }
    void SetMin(int v);
    int Max() const { return m_max; }
    void SetMax(int v);
    int Position() const { return m_position; }
    void SetPosition(int v);
    int Step() const { return m_step; }
    void SetStep(int v) { m_step = v; }
    // One step on; past the end it starts again from the minimum.
    void StepIt();
    TProgressBarStyle Style() const { return m_style; }
    void SetStyle(TProgressBarStyle s);
    QProgressBar* Bar() const;

    static void Register();

private:
    void apply();
    int m_min = 0, m_max = 100, m_position = 0, m_step = 10;
    TProgressBarStyle m_style = pbstNormal;
};

// A bar painted in ForeColor over BackColor, from MinValue to MaxValue.
class TGauge : public TWinControl {
    KG_DECLARE_CLASS(TGauge, TWinControl)
    explicit TGauge(TComponent* owner = nullptr);
    int MinValue() const { return m_min; }
    void SetMinValue(int v);
    int MaxValue() const { return m_max; }
    void SetMaxValue(int v);
    int Progress() const { return m_progress; }
    void SetProgress(int v);
    void AddProgress(int v) { SetProgress(m_progress + v); }
    TColor ForeColor() const { return m_fore; }
    void SetForeColor(TColor c);
    TColor BackColor() const { return m_back; }
    void SetBackColor(TColor c);
    // Whole percentage done.
    int PercentDone() const;
    QProgressBar* Bar() const;

    static void Register();

private:
    void apply();
    int m_min = 0, m_max = 100, m_progress = 0;
    TColor m_fore = clBlack, m_back = clWhite;
};
