/*
 * Shows a modal calendar with rounded corners and returns the chosen date as text. The constructor
 * reads the form definition, finds its controls by name and styles the calendar. GetDate stores
 * the starting text in m_text before ShowModal, because FormShow reads it from there to set the
 * calendar.
 */
#include "module/framework/components/UDateInfo.h"

#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QCalendarWidget>
#include <QRegion>
#include <QStyle>
#include <QStyleFactory>

void TVextorDate::Register() {
    RegisterFormClass(QStringLiteral("TVextorDate"), QStringLiteral("TForm"));
    KG_REGISTER_HANDLER(TVextorDate, FormShow);
    KG_REGISTER_HANDLER(TVextorDate, MnthClndrVextorDblClick);
}

namespace {
const bool kRegistered = (TVextorDate::Register(), true);
} // namespace

TVextorDate::TVextorDate(TComponent* owner) : TForm(owner) {
    ReadComponentDefinition(this, QStringLiteral("TVextorDate"));
    MnthClndrVextor = dynamic_cast<TMonthCalendar*>(FindComponent(QStringLiteral("MnthClndrVextor")));
    BtnCerrar = dynamic_cast<TButton*>(FindComponent(QStringLiteral("BtnCerrar")));
    BtnAceptar = dynamic_cast<TButton*>(FindComponent(QStringLiteral("BtnAceptar")));
    ImgFondo = dynamic_cast<TImage*>(FindComponent(QStringLiteral("ImgFondo")));
    // The calendar's own theme is switched off and its colours set.
    QCalendarWidget* cal = MnthClndrVextor->Calendar();
    if (QStyle* plain = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // QWidget::setStyle does not take ownership, so the calendar is made the parent and frees
        // the style with itself.
        plain->setParent(cal);
        cal->setStyle(plain);
    }
    MnthClndrVextor->SetCalColor(TMonthCalendar::ccBackColor, clWindow);
    MnthClndrVextor->SetCalColor(TMonthCalendar::ccMonthBackColor, clWhite);
    MnthClndrVextor->SetCalColor(TMonthCalendar::ccTextColor, clWindowText);
    MnthClndrVextor->SetCalColor(TMonthCalendar::ccTitleBackColor, 12287023);
    MnthClndrVextor->SetCalColor(TMonthCalendar::ccTitleTextColor, clWhite);
    MnthClndrVextor->SetCalColor(TMonthCalendar::ccTrailingTextColor, clSilver);
    MnthClndrVextor->Font().SetStyle(fsBold);
    // The month title and day names in bold may need more room than designed:
    // the dialog grows with its calendar and keeps its margins.
    const int right = 2 * MnthClndrVextor->Left() + MnthClndrVextor->Width();
    // With the calendar at 8 and 300 wide, right is 316; a client width of 290 then grows by 26,
    // and the accept button moves by the same 26.
    if (right > ClientWidth()) {
        const int grow = right - ClientWidth();
        SetClientWidth(right);
        BtnAceptar->SetLeft(BtnAceptar->Left() + grow);
    }
    roundCorners(Width() / 10, Height() / 10);
    DoCreate();
}

// Masks the window with its rectangle less four corner pieces, each an rx by ry square minus an
// ellipse twice that size. For a width of 300 and rx 17, the top right square starts at 283 and
// its ellipse at 266, so both end at 300. A zero radius keeps the full rectangle.
void TVextorDate::roundCorners(int rx, int ry) {
    QWidget* w = Widget();
    QRegion r(0, 0, w->width(), w->height());
    if (rx > 0 && ry > 0) {
        QRegion corners;
        const int W = w->width(), H = w->height();
        // Each corner keeps the quarter of an ellipse rx by ry.
        QRegion box(0, 0, W, H);
        QRegion ell(0, 0, 2 * rx, 2 * ry, QRegion::Ellipse);
        auto corner = [&](int x, int y, int ex, int ey) {
            QRegion square(x, y, rx, ry);
            QRegion e = ell.translated(ex, ey);
            return square.subtracted(e);
        };
        r = box.subtracted(corner(0, 0, 0, 0))
                .subtracted(corner(W - rx, 0, W - 2 * rx, 0))
                .subtracted(corner(0, H - ry, 0, H - 2 * ry))
                .subtracted(corner(W - rx, H - ry, W - 2 * rx, H - 2 * ry));
    }
    w->setMask(r);
}

void TVextorDate::FormShow(TObject*) {
    roundCorners(17, 17);
    TDateTime d;
    // An empty or unreadable text opens the calendar on today.
    if (!TryStrToDate(m_text, d)) d = Date();
    MnthClndrVextor->SetDate(d);
}

void TVextorDate::MnthClndrVextorDblClick(TObject*) { SetModalResult(mrOk); }

QString TVextorDate::GetDate(const QString& text) {
    m_text = text.left(255);
    if (ShowModal() == mrOk) return DateToStr(MnthClndrVextor->Date());
    return QStringLiteral("Unknown");
}
