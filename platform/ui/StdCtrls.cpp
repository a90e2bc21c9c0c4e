/*
 * Implements the standard controls (panels, labels, edits, buttons, lists, grids, tabs, tool bars)
 * as components over Qt widgets. A constructor creates the Qt widget and passes it to SetWidget();
 * accessors later cast m_widget back to that type, so the created class and the cast must stay
 * paired. User actions arrive through ConnectHandler lambdas that lead to Click(), Change() or an
 * event, while property setters push values the other way. Where a string list and a widget mirror
 * each other, flags such as m_syncing stop one side's update from echoing back. Containers place
 * their children by walking ControlList().
 */
#include "platform/ui/StdCtrls.h"

#include "platform/ui/Dispatch.h"
#include "platform/ui/Components.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QToolButton>
#include <algorithm>

namespace {

// '&' marks the accelerator; "&&" is a literal ampersand.
QString qtMnemonic(const QString& c) { return c; }

// Paints a panel from the component's current properties on every paint event. Nothing is cached
// here, so the panel's setters only have to request a repaint.
class PanelWidget : public QWidget {
public:
    explicit PanelWidget(TPanel* p) : m_panel(p) {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRect r = rect();
        // The fill comes first because the bevels and the caption are drawn over it.
        if (autoFillBackground()) p.fillRect(r, palette().color(QPalette::Window));
        // Draws one bevel as BevelWidth() nested rings and shrinks r by a pixel per side for each
        // ring. With a width of 2 and both bevels on, four rings turn a 185 pixel wide r into 177.
        auto bevel = [&](TBevelCut cut) {
            if (cut == bvNone || cut == bvSpace) return;
            QColor light(255, 255, 255), dark(160, 160, 160);
            // A raised edge is light at the top and left; swapping the two colours makes it look
            // sunken.
            if (cut == bvLowered) std::swap(light, dark);
            for (int i = 0; i < m_panel->BevelWidth(); ++i) {
                p.setPen(light);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(dark);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
                r.adjust(1, 1, -1, -1);
            }
        };
        // The outer bevel has to go first: it leaves r reduced, and the inner one is drawn inside
        // what remains.
        bevel(m_panel->BevelOuter());
        bevel(m_panel->BevelInner());
        QString cap = StripHotkey(m_panel->Caption());
        if (!cap.isEmpty()) {
            p.setPen(palette().color(QPalette::WindowText));
            int al = m_panel->Alignment() == taLeftJustify    ? Qt::AlignLeft
                     : m_panel->Alignment() == taRightJustify ? Qt::AlignRight
                                                              : Qt::AlignHCenter;
            // r is now the area inside both bevels, so the text does not run over the edges; two
            // more pixels are kept free at the left and right.
            p.drawText(r.adjusted(2, 0, -2, 0), al | Qt::AlignVCenter, cap);
        }
    }
    TPanel* m_panel;
};

} // namespace

// ---------------------------------------------------------------- panel, bevel, group box, scroll box

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    SetWidget(new PanelWidget(this));
    m_widget->resize(185, 41);
}
void TPanel::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    // The caption is painted by PanelWidget rather than held by a Qt text property, so a repaint
    // must be requested.
    Invalidate();
}
void TPanel::SetBevelOuter(TBevelCut b) {
    m_bevelOuter = b;
    Invalidate();
}
void TPanel::SetBevelInner(TBevelCut b) {
    m_bevelInner = b;
    Invalidate();
}

TBevel::TBevel(TComponent* owner) : TControl(owner) {
    auto* f = new QFrame;
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    SetWidget(f);
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    SetWidget(new QGroupBox);
    m_widget->resize(185, 105);
}
QGroupBox* TGroupBox::Box() const { return static_cast<QGroupBox*>(m_widget.data()); }
void TGroupBox::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    Box()->setTitle(qtMnemonic(c));
}

// Follows the children's geometry so the scroll box can reach all of them.
class RangeWatcher : public QObject {
public:
    RangeWatcher(TScrollBox* box, QObject* parent) : QObject(parent), m_box(box) {}
    // Reports child changes to the scroll box and returns false, so the child still receives its
    // event.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (m_box) m_box->UpdateRange();
            break;
        default: break;
        }
        return false;
    }
    // Not owned. The box clears it in its destructor, which is why the filter tests it before use.
    TScrollBox* m_box;
};

// The scroll area owns the inner widget, and the watcher is a child of that inner widget. With
// widgetResizable on, Qt stretches the inner widget to the viewport but not below its minimum
// size, so UpdateRange() controls scrolling through the minimum alone.
TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner) {
    auto* sa = new QScrollArea;
    m_inner = new QWidget;
    sa->setWidget(m_inner);
    sa->setWidgetResizable(true);
    SetWidget(sa);
    m_widget->resize(185, 41);
    m_watcher = new RangeWatcher(this, m_inner);
}
TScrollBox::~TScrollBox() {
    // The watcher can live on with the Qt widgets after this object is gone; without this, a late
    // child event would call into a destroyed box.
    if (m_watcher) m_watcher->m_box = nullptr;
}
void TScrollBox::ControlAdded(TControl* c) {
    // The filter has to be in place for later moves, resizes and visibility changes of the child
    // to reach UpdateRange().
    if (c->Widget()) c->Widget()->installEventFilter(m_watcher);
    UpdateRange();
}
void TScrollBox::ControlRemoved(TControl* c) {
    if (c->Widget()) c->Widget()->removeEventFilter(m_watcher);
    UpdateRange();
}
// Finds the smallest area that holds the visible children. A free child at (200, 10) sized 50 by
// 20 gives 250 by 30; adding a top-aligned child 40 high raises the height to 40 and leaves the
// width alone. With no children the range is 0 by 0.
void TScrollBox::UpdateRange() {
    // Children stretched along an edge of the box follow its size: they do not widen the range that way.
    int w = 0, h = 0;
    for (TControl* c : ControlList()) {
        // Hidden children take up no range, so hiding the outermost one shortens the scroll bars.
        if (!c->Visible() || !c->Widget()) continue;
        const TAlign a = c->Align();
        if (a == alNone || a == alLeft) w = std::max(w, c->Left() + c->Width());
        if (a == alNone || a == alTop) h = std::max(h, c->Top() + c->Height());
    }
    // A new minimum can resize the inner widget and with it the aligned children, whose events
    // lead back here. Skipping an unchanged size ends that cycle.
    if (m_inner->minimumSize() != QSize(w, h)) m_inner->setMinimumSize(w, h);
}
void TScrollBox::SetBorderStyle(TBorderStyle b) {
    static_cast<QScrollArea*>(m_widget.data())->setFrameShape(b == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}
void TScrollBox::SetColor(TColor c) {
    TWinControl::SetColor(c);
    // The inner widget covers the viewport, so the colour must be set on it as well as on the box.
    QPalette pal = m_inner->palette();
    pal.setColor(QPalette::Window, ToQColor(c));
    m_inner->setPalette(pal);
    m_inner->setAutoFillBackground(true);
}

// ---------------------------------------------------------------- label

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    auto* l = new QLabel;
    // Captions are data, not markup: with plain text, a caption containing "<b>" shows those
    // characters.
    l->setTextFormat(Qt::PlainText);
    SetWidget(l);
    m_color = clBtnFace;
    m_widget->resize(40, 13);
}
QLabel* TLabel::Label() const { return static_cast<QLabel*>(m_widget.data()); }
// Stores the caption with its accelerator marks, shows it without them, and then fits the label to
// the text if auto-size applies. Wrapped labels keep their bounds, since their width decides where
// the lines break.
void TLabel::SetCaption(const QString& c) {
    TControl::SetCaption(c);
    Label()->setText(StripHotkey(c));
    if (m_autoSize && !m_wordWrap) {
        // The size hint reflects the text just set, so it must be read after setText().
        QSize s = Label()->sizeHint();
        SetBounds(Left(), Top(), s.width(), s.height());
    }
}
// Qt keeps horizontal and vertical alignment in one value, so both setters come here and the value
// is rebuilt from the two stored halves.
void TLabel::applyAlign() {
    Qt::Alignment a = m_alignment == taLeftJustify    ? Qt::AlignLeft
                      : m_alignment == taRightJustify ? Qt::AlignRight
                                                      : Qt::AlignHCenter;
    a |= m_layout == tlTop ? Qt::AlignTop : m_layout == tlCenter ? Qt::AlignVCenter : Qt::AlignBottom;
    Label()->setAlignment(a);
}
void TLabel::SetAlignment(TAlignment a) {
    m_alignment = a;
    applyAlign();
}
void TLabel::SetLayout(TTextLayout l) {
    m_layout = l;
    applyAlign();
}
void TLabel::SetAutoSize(bool v) {
    m_autoSize = v;
    // Running the caption through SetCaption() again reuses its fitting step; turning auto-size
    // off leaves the bounds as they are.
    if (v) SetCaption(m_caption);
}
void TLabel::SetWordWrap(bool v) {
    m_wordWrap = v;
    Label()->setWordWrap(v);
}
void TLabel::SetTransparent(bool v) {
    m_transparent = v;
    // Transparent here means that the label does not fill its background, so the parent shows
    // through.
    m_widget->setAutoFillBackground(!v);
}

// ---------------------------------------------------------------- edits

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) { m_color = clWindow; }

// Common exit for text changes in edits and memos: OnChange runs only if it is assigned and
// m_settingText is not set.
void TCustomEdit::Changed() {
    if (!m_settingText && OnChange) OnChange(this);
}

void TCustomEdit::SetColor(TColor c) { TWinControl::SetColor(c); }

// A true result means the key is used up. The base class sees the key first, and the case
// conversion then applies to whatever it left in the reference: with ecUpperCase, "a" goes on as
// "A".
bool TCustomEdit::DoKeyPress(QChar& key) {
    if (TWinControl::DoKeyPress(key)) return true;
    if (m_charCase == ecUpperCase)
        key = key.toUpper();
    else if (m_charCase == ecLowerCase)
        key = key.toLower();
    return false;
}

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner) {
    auto* e = new QLineEdit;
    SetWidget(e);
    e->resize(121, 21);
    // textChanged is emitted for setText() as well as for typing, so a caption changed by code
    // also reaches Changed().
    kg::ui::ConnectHandler(e, &QLineEdit::textChanged, e, this, [this](const QString&) { Changed(); });
}
QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(m_widget.data()); }
// The line edit holds the only copy of the text; there is no cached caption to keep in step.
QString TEdit::Caption() const { return LineEdit()->text(); }
// Applies the case rule here too, because text set by code does not pass through DoKeyPress().
void TEdit::SetCaption(const QString& c) {
    QString t = c;
    if (m_charCase == ecUpperCase)
        t = t.toUpper();
    else if (m_charCase == ecLowerCase)
        t = t.toLower();
    // Writing an equal text would still drop the selection and move the cursor to the end.
    if (LineEdit()->text() != t) LineEdit()->setText(t);
}
bool TEdit::ReadOnly() const { return LineEdit()->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { LineEdit()->setReadOnly(v); }
void TEdit::SelectAll() { LineEdit()->selectAll(); }
void TEdit::SetMaxLength(int n) {
    TCustomEdit::SetMaxLength(n);
    // Zero or less means no limit of its own, which maps to QLineEdit's default of 32767.
    LineEdit()->setMaxLength(n > 0 ? n : 32767);
}
void TEdit::SetPasswordChar(QChar c) {
    m_passwordChar = c;
    // Only null or not null matters to the widget: the masking symbol itself comes from the Qt
    // style.
    LineEdit()->setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}
int TEdit::SelStart() const {
    int s = LineEdit()->selectionStart();
    // selectionStart() is -1 without a selection, in which case the cursor position serves as the
    // start.
    return s < 0 ? LineEdit()->cursorPosition() : s;
}
void TEdit::SetSelStart(int s) { LineEdit()->setCursorPosition(s); }
int TEdit::SelLength() const { return LineEdit()->selectedText().size(); }
// The selection grows from SelStart(), so set the start first: start 2 and then length 3 selects
// the characters at positions 2 to 4. The reverse order loses the selection, because moving the
// cursor clears it.
void TEdit::SetSelLength(int n) { LineEdit()->setSelection(SelStart(), n); }
QString TEdit::SelText() const { return LineEdit()->selectedText(); }

// Keeps m_lines and the editor in step in both directions. A list change rewrites the editor and
// an editor change rebuilds the list; m_syncing marks which side is being written, so the other
// callback stays quiet.
TMemo::TMemo(TComponent* owner) : TCustomEdit(owner) {
    auto* e = new QPlainTextEdit;
    SetWidget(e);
    e->resize(185, 89);
    m_lines.OnChange = [this](TObject*) {
        if (!m_syncing) linesToWidget();
    };
    kg::ui::ConnectHandler(e, &QPlainTextEdit::textChanged, e, this, [this] {
        // The text is coming from linesToWidget(), which calls Changed() itself.
        if (m_syncing) return;
        m_syncing = true;
        QString t = Editor()->toPlainText();
        // Groups the clear and the adds into one update of the list. m_syncing must stay set until
        // after EndUpdate(), or the list's notification would write the text back into the editor
        // and reset the cursor while the user types.
        m_lines.BeginUpdate();
        m_lines.Clear();
        // Splitting an empty string gives one empty part, so this test makes an empty memo have
        // zero lines instead of one. "a" followed by a line break still gives two lines, the
        // second empty.
        if (!t.isEmpty()) {
            QStringList parts = t.split(QLatin1Char('\n'));
            for (const QString& p : parts) m_lines.Add(p);
        }
        m_lines.EndUpdate();
        m_syncing = false;
        Changed();
    });
}
// The callback captures this. Detaching it keeps a change reported during teardown from reaching a
// half-destroyed memo.
TMemo::~TMemo() { m_lines.OnChange = nullptr; }
QPlainTextEdit* TMemo::Editor() const { return static_cast<QPlainTextEdit*>(m_widget.data()); }
// Replaces the whole editor text from the list. The textChanged handler is muted meanwhile, so
// Changed() is called once by hand at the end.
void TMemo::linesToWidget() {
    m_syncing = true;
    Editor()->setPlainText(m_lines.ToStringList().join(QLatin1Char('\n')));
    m_syncing = false;
    Changed();
}
QString TMemo::Caption() const { return m_lines.Text(); }
// Writes the list, not the editor, and relies on m_lines.OnChange to carry the text across.
void TMemo::SetCaption(const QString& c) { m_lines.SetText(c); }
bool TMemo::ReadOnly() const { return Editor()->isReadOnly(); }
void TMemo::SetReadOnly(bool v) { Editor()->setReadOnly(v); }
void TMemo::SelectAll() { Editor()->selectAll(); }
void TMemo::SetWordWrap(bool v) { Editor()->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); }
void TMemo::SetScrollBars(int s) {
    // Bit 0 of s forces the horizontal bar and bit 1 the vertical one, so 3 forces both. A clear
    // bit still lets the bar appear when the content needs it.
    Editor()->setHorizontalScrollBarPolicy((s & 1) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    Editor()->setVerticalScrollBarPolicy((s & 2) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

// ---------------------------------------------------------------- buttons

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
    auto* b = new QPushButton;
    SetWidget(b);
    b->resize(75, 25);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one that SetDefault() never chose.
    b->setAutoDefault(false);
    kg::ui::ConnectHandler(b, &QPushButton::clicked, b, this, [this] { Click(); });
}
QPushButton* TButton::Button() const { return static_cast<QPushButton*>(m_widget.data()); }
void TButton::SetCaption(const QString& c) {
    TButtonControl::SetCaption(c);
    Button()->setText(c);
}
void TButton::SetDefault(bool v) {
    m_default = v;
    Button()->setDefault(v);
}
// The parent form is looked up before the click runs, so a handler that moves the button does not
// change which form gets the result. m_modalResult is read afterwards, so a handler can set it to
// mrNone to keep the form open.
void TButton::Click() {
    TCustomForm* form = GetParentForm(this);
    TControl::Click();
    if (m_modalResult != mrNone && form) form->SetModalResult(m_modalResult);
}
bool TButton::DoKeyDown(std::uint16_t& key, TShiftState shift) { return TButtonControl::DoKeyDown(key, shift); }

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}
void TBitBtn::SetGlyph(const TBitmap& b) {
    m_glyph = b;
    applyGlyph();
}
void TBitBtn::SetGlyphResource(const QString& name) {
    m_glyph.LoadFromResourceName(name);
    applyGlyph();
}
void TBitBtn::SetNumGlyphs(int n) {
    // applyGlyph() divides by this count, so it is kept at 1 or more.
    m_numGlyphs = std::max(1, n);
    applyGlyph();
}
// Rebuilds the icon from the stored bitmap and frame count; each setter that changes either one
// calls it.
void TBitBtn::applyGlyph() {
    if (m_glyph.Empty()) {
        Button()->setIcon(QIcon());
        return;
    }
    QPixmap pm = m_glyph.Pixmap();
    // The bitmap is a strip of equally wide frames and the button shows the first: a 32 by 16
    // strip with two frames gives the left 16 by 16.
    if (m_numGlyphs > 1) pm = pm.copy(0, 0, pm.width() / m_numGlyphs, pm.height());
    Button()->setIcon(QIcon(pm));
}
// Applies the preset for a standard button. A stock caption is filled in only while the caption is
// empty, so one set earlier survives, and a later kind change does not replace the caption left by
// an earlier one. A kind with no case below changes nothing but m_kind.
void TBitBtn::SetKind(TBitBtnKind k) {
    m_kind = k;
    switch (k) {
    case bkOK:
        SetModalResult(mrOk);
        if (m_caption.isEmpty()) SetCaption(QStringLiteral("Aceptar"));
        SetDefault(true);
        break;
    case bkCancel:
        SetModalResult(mrCancel);
        if (m_caption.isEmpty()) SetCaption(QStringLiteral("Cancelar"));
        SetCancel(true);
        break;
    case bkYes:
        SetModalResult(mrYes);
        if (m_caption.isEmpty()) SetCaption(QStringLiteral("&Sí"));
        break;
    case bkNo:
        SetModalResult(mrNo);
        if (m_caption.isEmpty()) SetCaption(QStringLiteral("&No"));
        break;
    // Gives a caption but no modal result, so clicking relies on the handler to close the form.
    case bkClose:
        if (m_caption.isEmpty()) SetCaption(QStringLiteral("&Cerrar"));
        break;
    case bkAbort: SetModalResult(mrAbort); break;
    case bkRetry: SetModalResult(mrRetry); break;
    case bkIgnore: SetModalResult(mrIgnore); break;
    case bkAll: SetModalResult(mrAll); break;
    default: break;
    }
}

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner) {
    auto* b = new QToolButton;
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetWidget(b);
    b->resize(23, 22);
    kg::ui::ConnectHandler(b, &QToolButton::clicked, b, this, [this] { Click(); });
}
QToolButton* TSpeedButton::Button() const { return static_cast<QToolButton*>(m_widget.data()); }
void TSpeedButton::SetCaption(const QString& c) {
    TControl::SetCaption(c);
    Button()->setText(c);
    // Without a caption the button switches to icon only, so no room is kept for text beside the
    // glyph.
    Button()->setToolButtonStyle(c.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}
void TSpeedButton::SetFlat(bool v) {
    m_flat = v;
    Button()->setAutoRaise(v);
}
void TSpeedButton::SetGroupIndex(int g) {
    m_groupIndex = g;
    // Group 0 is an ordinary push button; another number makes the button able to stay down.
    Button()->setCheckable(g != 0);
}
// Changes the pressed state and enforces the group rule among siblings that have the same parent
// and the same group number. The same number under another parent is a separate group.
void TSpeedButton::SetDown(bool v) {
    // A button outside a group cannot stay down, whatever value is asked for.
    if (m_groupIndex == 0) {
        m_down = false;
        return;
    }
    if (m_down == v) return;
    if (!v && !m_allowAllUp) {
        // In a group one button stays down unless all may be up.
        bool other = false;
        // Looks for another pressed button of the group; if there is one, this button may be
        // released.
        if (m_parent)
            for (TControl* c : m_parent->ControlList())
                if (auto* sb = dynamic_cast<TSpeedButton*>(c);
                    sb && sb != this && sb->m_groupIndex == m_groupIndex && sb->m_down)
                    other = true;
        if (!other) {
            // The release is refused: m_down stays true and the widget is set to match it.
            Button()->setChecked(true);
            return;
        }
    }
    m_down = v;
    Button()->setChecked(v);
    if (v && m_parent)
        for (TControl* c : m_parent->ControlList())
            if (auto* sb = dynamic_cast<TSpeedButton*>(c); sb && sb != this && sb->m_groupIndex == m_groupIndex) {
                // Siblings are released by writing their state directly, without their own
                // SetDown() and its all-up rule. If A is down and B is pressed, B is set first and
                // A is then cleared here.
                sb->m_down = false;
                sb->Button()->setChecked(false);
            }
}
void TSpeedButton::SetGlyph(const TBitmap& b) {
    m_glyph = b;
    applyGlyph();
}
void TSpeedButton::SetGlyphResource(const QString& name, int numGlyphs) {
    TBitmap b;
    b.LoadFromResourceName(name);
    if (!b.Empty() && numGlyphs > 1) b.SetPixmap(::GlyphResource(name, numGlyphs));
    // Bitmap and frame count are both replaced before applyGlyph() runs, so the new strip is not
    // cut with the old count.
    m_glyph = b;
    m_numGlyphs = std::max(1, numGlyphs);
    applyGlyph();
}
void TSpeedButton::SetNumGlyphs(int n) {
    m_numGlyphs = std::max(1, n);
    applyGlyph();
}
void TSpeedButton::SetEnabled(bool v) {
    TControl::SetEnabled(v);
    // The enabled state decides which frame is shown, so the icon has to be rebuilt.
    applyGlyph();
}
// Cuts the frame for the current state from the strip: frame 0 is normal and frame 1 disabled. In
// a 48 by 16 strip with three frames, each is 16 wide and the disabled one starts at x 16. A
// single-frame glyph is used for both states, and an empty one gives a null pixmap.
QPixmap TSpeedButton::CurrentGlyph() const {
    if (m_glyph.Empty()) return QPixmap();
    const QPixmap& pm = m_glyph.Pixmap();
    int w = pm.width() / m_numGlyphs;
    int index = (!Enabled() && m_numGlyphs > 1) ? 1 : 0;
    return pm.copy(index * w, 0, w, pm.height());
}
void TSpeedButton::applyGlyph() {
    QPixmap pm = CurrentGlyph();
    QIcon icon;
    if (!pm.isNull()) {
        icon.addPixmap(pm, Enabled() ? QIcon::Normal : QIcon::Disabled);
        // With several frames both states are registered, so Qt can switch between them by itself.
        if (m_numGlyphs > 1 && !m_glyph.Empty()) {
            const QPixmap& all = m_glyph.Pixmap();
            int w = all.width() / m_numGlyphs;
            icon.addPixmap(all.copy(0, 0, w, all.height()), QIcon::Normal);
            icon.addPixmap(all.copy(w, 0, w, all.height()), QIcon::Disabled);
        }
        // Sets the icon size to one frame; otherwise the style's default size would apply.
        Button()->setIconSize(pm.size());
    }
    // Also reached with an empty icon, which removes a glyph shown before.
    Button()->setIcon(icon);
}
// Settles the group state before the inherited click, so a handler already sees the new Down
// value. A pressed button is released by a click only if the group allows all buttons up.
void TSpeedButton::Click() {
    if (m_groupIndex != 0) {
        if (m_down && m_allowAllUp)
            SetDown(false);
        else
            SetDown(true);
    }
    TControl::Click();
}

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner) {
    auto* b = new QCheckBox;
    SetWidget(b);
    b->resize(97, 17);
    // stateChanged is emitted for changes by code as well as by the user, so both run Toggled()
    // and then the click. m_settingState mutes the pair.
    kg::ui::ConnectHandler(b, &QCheckBox::stateChanged, b, this, [this](int) {
        if (m_settingState) return;
        Toggled();
        TControl::Click();
    });
}
QCheckBox* TCheckBox::Box() const { return static_cast<QCheckBox*>(m_widget.data()); }
void TCheckBox::SetCaption(const QString& c) {
    TButtonControl::SetCaption(c);
    Box()->setText(c);
}
bool TCheckBox::Checked() const { return Box()->checkState() == Qt::Checked; }
void TCheckBox::SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
// Maps Qt's three states back; the widget holds the state, so nothing is stored here.
TCheckBoxState TCheckBox::State() const {
    switch (Box()->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
    }
}
void TCheckBox::SetState(TCheckBoxState s) {
    Qt::CheckState q = s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked;
    // Setting the state it already has does nothing, so no click is reported.
    if (Box()->checkState() == q) return;
    // Graying a box also turns its third state on, and AllowGrayed() returns true from then on.
    if (s == cbGrayed) Box()->setTristate(true);
    Box()->setCheckState(q); // programmatic changes run OnClick too, as the platform does
}
bool TCheckBox::AllowGrayed() const { return Box()->isTristate(); }
void TCheckBox::SetAllowGrayed(bool v) { Box()->setTristate(v); }

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
    auto* b = new QRadioButton;
    SetWidget(b);
    b->resize(113, 17);
    // clicked comes from user action and not from setChecked(), so unlike the check box, setting
    // Checked by code reports no click.
    kg::ui::ConnectHandler(b, &QRadioButton::clicked, b, this, [this] { TControl::Click(); });
}
void TRadioButton::SetCaption(const QString& c) {
    TButtonControl::SetCaption(c);
    static_cast<QRadioButton*>(m_widget.data())->setText(c);
}
bool TRadioButton::Checked() const { return static_cast<QRadioButton*>(m_widget.data())->isChecked(); }
void TRadioButton::SetChecked(bool v) { static_cast<QRadioButton*>(m_widget.data())->setChecked(v); }

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner) : TWinControl(owner) {
    SetWidget(new QGroupBox);
    m_widget->resize(185, 105);
    // The button group is a child of the group box and is deleted with it. Its button ids are item
    // indexes, which rebuild() maintains.
    m_group = new QButtonGroup(m_widget);
    m_group->setExclusive(true);
    m_items.OnChange = [this](TObject*) { rebuild(); };
    kg::ui::ConnectHandler(m_group, &QButtonGroup::idClicked, m_group, this, [this](int id) {
        if (m_updating) return;
        // Clicking the selected button again is no change, so UserChanged() is not called.
        if (id == m_itemIndex) return;
        m_itemIndex = id;
        UserChanged();
    });
}
// Detached because the callback would otherwise run rebuild() on an object being destroyed.
TCustomRadioGroup::~TCustomRadioGroup() { m_items.OnChange = nullptr; }
void TCustomRadioGroup::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    static_cast<QGroupBox*>(m_widget.data())->setTitle(c);
}
void TCustomRadioGroup::Loaded() {
    // The base call goes first because rebuild() does nothing while Loading() is true.
    TWinControl::Loaded();
    rebuild();
}
void TCustomRadioGroup::Resized() {
    TWinControl::Resized();
    rebuild();
}
// Brings the radio buttons in line with the items, the size and the selection, reusing existing
// buttons. Items run down each column before the next one starts. With 5 items, 2 columns and a
// size of 185 by 105 there are 3 rows, columns 86 wide and rows 28 high; item 3 is then the top of
// the second column, at x 94 and y 16.
void TCustomRadioGroup::rebuild() {
    if (Loading()) return;
    m_updating = true;
    int n = m_items.Count();
    while (int(m_buttons.size()) > n) {
        // Buttons leave from the end, so the remaining ids still run from 0 without gaps. Qt takes
        // a deleted button out of its group.
        delete m_buttons.back();
        m_buttons.pop_back();
    }
    while (int(m_buttons.size()) < n) {
        auto* b = new QRadioButton(m_widget);
        // The id is the vector's size before the push, which equals the new button's index.
        m_group->addButton(b, int(m_buttons.size()));
        m_buttons.push_back(b);
    }
    int cols = std::max(1, m_columns);
    // Rounds up so that a partly filled last column still fits: 5 items in 2 columns need 3 rows.
    // No items gives 0 rows, hence the guards on the divisions below.
    int rows = (n + cols - 1) / std::max(1, cols);
    int top = 16, h = std::max(1, Height() - top - 4);
    int colW = std::max(1, (Width() - 12) / cols);
    // Rows are not squeezed below 17 pixels, so a long list can run past the bottom of the box.
    int rowH = rows ? std::max(17, h / std::max(1, rows)) : 17;
    for (int i = 0; i < n; ++i) {
        QRadioButton* b = m_buttons[size_t(i)];
        b->setText(m_items.Get(i));
        b->setGeometry(8 + (i / std::max(1, rows)) * colW, top + (i % std::max(1, rows)) * rowH, colW - 4,
                       std::min(rowH, 20));
        b->setChecked(i == m_itemIndex);
        b->show();
    }
    if (m_itemIndex < 0 || m_itemIndex >= n) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // all of them are cleared.
        m_group->setExclusive(false);
        for (auto* b : m_buttons) b->setChecked(false);
        m_group->setExclusive(true);
    }
    m_updating = false;
}
// Selects by code without calling UserChanged(). An index outside the items becomes -1, which
// means none selected.
void TCustomRadioGroup::SetItemIndex(int i) {
    if (i < -1 || i >= m_items.Count()) i = -1;
    m_itemIndex = i;
    rebuild();
}

// ---------------------------------------------------------------- combo and list boxes

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner) {
    auto* c = new QComboBox;
    c->setEditable(true);
    // Without NoInsert, Enter in the edit field would add the typed text to the widget's list but
    // not to m_items.
    c->setInsertPolicy(QComboBox::NoInsert);
    SetWidget(c);
    c->resize(145, 21);
    m_color = clWindow;
    m_items.OnChange = [this](TObject*) { itemsToWidget(); };
    // activated is emitted for a choice made by the user, not for setCurrentIndex(), so OnSelect
    // and OnChange follow real choices.
    kg::ui::ConnectHandler(c, qOverload<int>(&QComboBox::activated), c, this, [this](int) {
        if (m_syncing) return;
        Select();
    });
    kg::ui::ConnectHandler(c, &QComboBox::editTextChanged, c, this, [this](const QString&) {
        if (m_syncing) return;
        // The text also changes when code sets it; requiring focus in the edit field limits this
        // to a field the user is in.
        if (Combo()->lineEdit() && Combo()->lineEdit()->hasFocus()) Change();
    });
}
TCustomComboBox::~TCustomComboBox() { m_items.OnChange = nullptr; }
QComboBox* TCustomComboBox::Combo() const { return static_cast<QComboBox*>(m_widget.data()); }
void TCustomComboBox::SetItems(const QStringList& items) { m_items.Assign(items); }
// Refills the widget from m_items. Clearing it loses both the index and the text, so they are
// saved first: list-only styles get their index back, and editable styles get their text back with
// no item selected.
void TCustomComboBox::itemsToWidget() {
    m_syncing = true;
    QString text = Combo()->currentText();
    int idx = Combo()->currentIndex();
    Combo()->clear();
    Combo()->addItems(m_items.ToStringList());
    if (m_style == csDropDownList || m_style == csOwnerDrawFixed || m_style == csOwnerDrawVariable) {
        // If the list became shorter than the old index, nothing is selected: index 3 with two
        // items left gives -1.
        Combo()->setCurrentIndex(idx < Combo()->count() ? idx : -1);
    } else {
        Combo()->setCurrentIndex(-1);
        Combo()->setEditText(text);
    }
    m_syncing = false;
}
// In an editable combo the current index can outlive the text it stood for. If the user chose
// "Abc" and typed "Abcd", the texts differ and the result is -1.
int TCustomComboBox::ItemIndex() const {
    int i = Combo()->currentIndex();
    if (Combo()->isEditable() && i >= 0 && Combo()->itemText(i) != Combo()->currentText()) return -1;
    return i;
}
// Selects by code with the handlers muted, so no OnChange follows. An index out of range counts as
// -1, which also empties the edit field.
void TCustomComboBox::SetItemIndex(int i) {
    m_syncing = true;
    if (i < -1 || i >= Combo()->count()) i = -1;
    Combo()->setCurrentIndex(i);
    if (i < 0 && Combo()->isEditable()) Combo()->setEditText(QString());
    m_syncing = false;
}
QString TCustomComboBox::Caption() const { return Combo()->currentText(); }
void TCustomComboBox::SetCaption(const QString& c) {
    m_syncing = true;
    int i = m_items.IndexOf(c);
    // Accepts only an exact match, in case IndexOf() compares more loosely. Without a match an
    // editable combo still shows the text, while a list-only one shows nothing selected.
    if (i >= 0 && m_items.Get(i) != c) i = -1;
    if (Combo()->isEditable()) {
        Combo()->setCurrentIndex(i);
        Combo()->setEditText(c);
    } else {
        Combo()->setCurrentIndex(i);
    }
    m_syncing = false;
}
void TCustomComboBox::SetStyle(TComboBoxStyle s) {
    m_style = s;
    bool editable = s == csDropDown || s == csSimple;
    m_syncing = true;
    Combo()->setEditable(editable);
    if (editable) Combo()->setInsertPolicy(QComboBox::NoInsert);
    m_syncing = false;
    if (editable && Combo()->lineEdit()) {
        kg::ui::ConnectHandler(Combo()->lineEdit(), &QLineEdit::textEdited, Combo(), this, [this](const QString&) {
            if (!m_syncing) Change();
        });
    }
}
void TCustomComboBox::SetDropDownCount(int n) {
    m_dropDownCount = n;
    // The stored count is kept as given; Qt gets at least one visible row.
    Combo()->setMaxVisibleItems(std::max(1, n));
}
void TCustomComboBox::SetMaxLength(int n) {
    m_maxLength = n;
    // A combo that is not editable has no line edit, so then the limit is only remembered.
    if (Combo()->lineEdit()) Combo()->lineEdit()->setMaxLength(n > 0 ? n : 32767);
}
bool TCustomComboBox::DroppedDown() const { return Combo()->view() && Combo()->view()->isVisible(); }
void TCustomComboBox::SetDroppedDown(bool v) {
    if (v) {
        // The event runs before the list opens, so a handler can still fill or change the items.
        DropDown();
        Combo()->showPopup();
    } else
        Combo()->hidePopup();
}
void TCustomComboBox::SelectAll() {
    if (Combo()->lineEdit()) Combo()->lineEdit()->selectAll();
}
void TCustomComboBox::SetColor(TColor c) { TWinControl::SetColor(c); }
bool TCustomComboBox::DoKeyPress(QChar& key) {
    if (TWinControl::DoKeyPress(key)) return true;
    if (m_charCase == ecUpperCase)
        key = key.toUpper();
    else if (m_charCase == ecLowerCase)
        key = key.toLower();
    return false;
}
void TCustomComboBox::Change() {
    if (OnChange) OnChange(this);
}
// Reports the choice first and then the change, so OnSelect runs before OnChange.
void TCustomComboBox::Select() {
    if (OnSelect) OnSelect(this);
    Change();
}
void TCustomComboBox::DropDown() {
    if (OnDropDown) OnDropDown(this);
}

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner) {
    auto* l = new QListWidget;
    SetWidget(l);
    l->resize(121, 97);
    m_color = clWindow;
    m_items.OnChange = [this](TObject*) { itemsToWidget(); };
    kg::ui::ConnectHandler(l, &QListWidget::itemClicked, l, this, [this](QListWidgetItem*) {
        // The click event follows a mouse click on an item; selecting by code goes through
        // SetItemIndex(), which reports none.
        if (!m_syncing) TControl::Click();
    });
}
TCustomListBox::~TCustomListBox() { m_items.OnChange = nullptr; }
QListWidget* TCustomListBox::List() const { return static_cast<QListWidget*>(m_widget.data()); }
// Refills the list and restores the current row by position, not by text, so after an insertion
// above it a different item may be current.
void TCustomListBox::itemsToWidget() {
    m_syncing = true;
    int idx = List()->currentRow();
    List()->clear();
    List()->addItems(m_items.ToStringList());
    // A row beyond the new end is not restored, which leaves the list without a current item.
    if (idx < List()->count()) List()->setCurrentRow(idx);
    m_syncing = false;
}
int TCustomListBox::ItemIndex() const { return List()->currentRow(); }
void TCustomListBox::SetItemIndex(int i) {
    m_syncing = true;
    // An index out of range clears the current row instead of being clamped to the nearest one.
    List()->setCurrentRow(i >= 0 && i < List()->count() ? i : -1);
    m_syncing = false;
}
void TCustomListBox::SetMultiSelect(bool v) {
    m_multi = v;
    // Extended selection lets Shift and Ctrl add to the selection; in single mode a click replaces
    // it.
    List()->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}
bool TCustomListBox::Selected(int i) const {
    auto* it = List()->item(i);
    // item() returns null for an index outside the list, which reads as not selected.
    return it && it->isSelected();
}
void TCustomListBox::SetSelected(int i, bool v) {
    if (auto* it = List()->item(i)) it->setSelected(v);
}
int TCustomListBox::SelCount() const { return int(List()->selectedItems().size()); }
void TCustomListBox::SetColor(TColor c) { TWinControl::SetColor(c); }

// ---------------------------------------------------------------- string grid

TStringGrid::TStringGrid(TComponent* owner) : TWinControl(owner) {
    auto* t = new QTableWidget(5, 5);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    t->horizontalHeader()->setDefaultSectionSize(m_defaultColWidth);
    // Cells are read-only for the user until SetEditing(true).
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetWidget(t);
    t->resize(320, 120);
    m_color = clWindow;
    kg::ui::ConnectHandler(t, &QTableWidget::cellClicked, t, this, [this](int, int) { TControl::Click(); });
    styleFixed();
}
QTableWidget* TStringGrid::Table() const { return static_cast<QTableWidget*>(m_widget.data()); }
int TStringGrid::ColCount() const { return Table()->columnCount(); }
void TStringGrid::SetColCount(int n) {
    Table()->setColumnCount(std::max(0, n));
    styleFixed();
}
int TStringGrid::RowCount() const { return Table()->rowCount(); }
void TStringGrid::SetRowCount(int n) {
    Table()->setRowCount(std::max(0, n));
    styleFixed();
}
void TStringGrid::SetFixedCols(int n) {
    m_fixedCols = n;
    styleFixed();
}
void TStringGrid::SetFixedRows(int n) {
    m_fixedRows = n;
    styleFixed();
}
// Arguments are column first and then row, the reverse of QTableWidget::item(). A cell that was
// never written has no item and reads as empty.
QString TStringGrid::Cells(int c, int r) const {
    auto* it = Table()->item(r, c);
    return it ? it->text() : QString();
}
// Writes a cell and grows the grid to reach it: cell (7, 2) in a 5 by 5 grid makes 8 columns and
// leaves 5 rows. Negative positions are ignored.
void TStringGrid::SetCells(int c, int r, const QString& v) {
    if (c < 0 || r < 0) return;
    if (c >= ColCount()) SetColCount(c + 1);
    if (r >= RowCount()) SetRowCount(r + 1);
    auto* it = Table()->item(r, c);
    if (!it) {
        // Items are created on the first write and then belong to the table.
        it = new QTableWidgetItem;
        Table()->setItem(r, c, it);
        // A new item has Qt's default look and flags, so it must be styled in case it lies in a
        // fixed row or column.
        styleFixed();
    }
    it->setText(v);
}
int TStringGrid::ColWidths(int c) const { return Table()->columnWidth(c); }
void TStringGrid::SetColWidths(int c, int w) { Table()->setColumnWidth(c, w); }
void TStringGrid::SetDefaultColWidth(int w) {
    m_defaultColWidth = w;
    Table()->horizontalHeader()->setDefaultSectionSize(w);
}
void TStringGrid::SetDefaultRowHeight(int h) {
    m_defaultRowHeight = h;
    Table()->verticalHeader()->setDefaultSectionSize(h);
}
int TStringGrid::Col() const { return Table()->currentColumn(); }
// Keeps the current row, or takes row 0 when there is none, since Row() is then -1.
void TStringGrid::SetCol(int c) { Table()->setCurrentCell(std::max(0, Row()), c); }
int TStringGrid::Row() const { return Table()->currentRow(); }
void TStringGrid::SetRow(int r) { Table()->setCurrentCell(r, std::max(0, Col())); }
void TStringGrid::SetEditing(bool v) {
    // Changes only how editing starts; fixed cells stay locked because their flags lack the
    // editable bit.
    Table()->setEditTriggers(v ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
}
// Goes over the whole grid, so the cost grows with rows times columns. Cells without an item are
// skipped and get their style when SetCells() creates them.
void TStringGrid::styleFixed() {
    QColor fixed = ToQColor(clBtnFace);
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            if (auto* it = Table()->item(r, c)) {
                // A cell is fixed if either its row or its column is: with one of each, (0, 3) and
                // (3, 0) are both fixed.
                bool f = r < m_fixedRows || c < m_fixedCols;
                // The empty brush removes the fixed colour again when the number of fixed rows or
                // columns goes down.
                it->setBackground(f ? QBrush(fixed) : QBrush());
                it->setFlags(f ? (Qt::ItemIsEnabled) : (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable));
            }
}

// ---------------------------------------------------------------- page control

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) { SetWidget(new QWidget); }
TTabSheet::~TTabSheet() {
    // Leaves the page control while this object is still whole, so the control keeps no pointer to
    // a destroyed page.
    if (m_pageControl) m_pageControl->removePage(this);
}
void TTabSheet::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    if (m_pageControl) {
        // The tab is found by its widget, which yields Qt's own index for the page.
        int i = m_pageControl->Tabs()->indexOf(m_widget);
        if (i >= 0) m_pageControl->Tabs()->setTabText(i, c);
    }
}
// Moves the page between controls: removePage() clears m_pageControl and addPage() sets the new
// one. Null just detaches the page.
void TTabSheet::SetPageControl(TPageControl* pc) {
    if (m_pageControl == pc) return;
    if (m_pageControl) m_pageControl->removePage(this);
    if (pc) pc->addPage(this);
}
void TTabSheet::SetParent(TWinControl* parent) {
    // A page control as parent means becoming one of its tabs, so this goes through
    // SetPageControl() after leaving any earlier different parent. Other parents are handled as
    // for any control.
    if (auto* pc = dynamic_cast<TPageControl*>(parent)) {
        if (m_parent && m_parent != parent) TWinControl::SetParent(nullptr);
        SetPageControl(pc);
        return;
    }
    TWinControl::SetParent(parent);
}
void TTabSheet::SetTabVisible(bool v) {
    // Kept even without a page control; addPage() applies it when the page gets its tab.
    m_tabVisible = v;
    if (m_pageControl) {
        int i = m_pageControl->Tabs()->indexOf(m_widget);
        if (i >= 0) m_pageControl->Tabs()->setTabVisible(i, v);
    }
}
int TTabSheet::PageIndex() const {
    if (!m_pageControl) return -1;
    auto& v = m_pageControl->m_pages;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : int(it - v.begin());
}
void TTabSheet::SetPageIndex(int i) {
    if (!m_pageControl) return;
    TPageControl* pc = m_pageControl;
    int cur = PageIndex();
    // The range is valid because a page with a page control is itself in the list, so PageCount()
    // is at least 1.
    i = std::clamp(i, 0, pc->PageCount() - 1);
    if (cur == i) return;
    pc->m_pages.erase(pc->m_pages.begin() + cur);
    // The index counts positions after the removal. Moving A from 0 to 2 in A B C D first leaves B
    // C D and then gives B C A D, the same order moveTab(0, 2) produces.
    pc->m_pages.insert(pc->m_pages.begin() + i, this);
    pc->Tabs()->tabBar()->moveTab(cur, i);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
    auto* t = new QTabWidget;
    SetWidget(t);
    t->resize(289, 193);
    kg::ui::ConnectHandler(t, &QTabWidget::currentChanged, t, this, [this](int) {
        // currentChanged is also emitted when code adds, removes or selects pages, so OnChange can
        // follow those too; it is held back only while loading.
        if (!Loading() && OnChange) OnChange(this);
    });
}
// Pages can outlive the control. Clearing their back pointers keeps their destructors from calling
// removePage() on a control that is gone.
TPageControl::~TPageControl() {
    for (TTabSheet* p : m_pages) {
        p->m_pageControl = nullptr;
        p->m_parent = nullptr;
    }
    m_pages.clear();
}
QTabWidget* TPageControl::Tabs() const { return static_cast<QTabWidget*>(m_widget.data()); }
void TPageControl::addPage(TTabSheet* p) {
    // Listed before addTab(), because the first tab becomes current inside that call and an
    // OnChange handler may then ask for ActivePage().
    m_pages.push_back(p);
    p->m_pageControl = this;
    Tabs()->addTab(p->Widget(), p->Caption());
    int i = Tabs()->indexOf(p->Widget());
    Tabs()->setTabVisible(i, p->m_tabVisible);
    p->m_parent = this;
    insertControl(p);
    p->m_widget->setVisible(true);
}
void TPageControl::removePage(TTabSheet* p) {
    auto it = std::find(m_pages.begin(), m_pages.end(), p);
    // An unknown page is ignored, so removing a page twice has no effect.
    if (it == m_pages.end()) return;
    // Taken off the list before its tab goes, because removeTab() can change the current page and
    // run OnChange.
    m_pages.erase(it);
    int i = Tabs()->indexOf(p->Widget());
    if (i >= 0) Tabs()->removeTab(i);
    p->m_pageControl = nullptr;
    p->m_parent = nullptr;
    removeControl(p);
    if (p->m_widget) {
        // removeTab() does not delete the page widget, so it is detached here; otherwise it would
        // be destroyed with the tab widget.
        p->m_widget->setParent(nullptr);
        p->m_widget->hide();
    }
}
// Matches the current Qt widget to a page; the result is null when there are no tabs.
TTabSheet* TPageControl::ActivePage() const {
    QWidget* w = Tabs()->currentWidget();
    for (TTabSheet* p : m_pages)
        if (p->Widget() == w) return p;
    return nullptr;
}
void TPageControl::SetActivePage(TTabSheet* p) {
    // Pages of another control are ignored rather than moved here.
    if (!p || p->m_pageControl != this) return;
    Tabs()->setCurrentWidget(p->Widget());
}
int TPageControl::ActivePageIndex() const {
    TTabSheet* p = ActivePage();
    return p ? p->PageIndex() : -1;
}
void TPageControl::SetActivePageIndex(int i) {
    if (i >= 0 && i < PageCount()) SetActivePage(m_pages[size_t(i)]);
}
void TPageControl::Loaded() { TWinControl::Loaded(); }

// ---------------------------------------------------------------- image, status bar, splitter

TImage::TImage(TComponent* owner) : TControl(owner) {
    auto* l = new QLabel;
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(l);
    l->resize(105, 105);
}
void TImage::SetPicture(const TBitmap& b) {
    m_picture = b;
    apply();
}
void TImage::SetPictureResource(const QString& name) {
    m_picture.LoadFromResourceName(name);
    apply();
}
void TImage::SetStretch(bool v) {
    m_stretch = v;
    apply();
}
void TImage::SetCenter(bool v) {
    m_center = v;
    apply();
}
// Rebuilds the shown pixmap from m_picture, which stays unscaled, so repeated changes do not lose
// quality.
void TImage::apply() {
    auto* l = static_cast<QLabel*>(m_widget.data());
    if (!l) return;
    if (m_picture.Empty()) {
        l->setPixmap(QPixmap());
        return;
    }
    QPixmap pm = m_picture.Pixmap();
    // Scaling needs a real size. In a 105 by 105 image a 200 by 100 picture becomes 105 by 52 when
    // proportional, and 105 by 105 when not.
    if (m_stretch && Width() > 0 && Height() > 0)
        pm = pm.scaled(Width(), Height(), m_proportional ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
    l->setAlignment(m_center ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
    l->setPixmap(pm);
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
    SetWidget(new QWidget);
    m_widget->resize(320, 19);
    SetAlign(alBottom);
}
// Text set through the returned reference is not shown until the next refresh(), for instance
// through SetPanelText().
TStatusPanel& TStatusBar::AddPanel() {
    m_panels.emplace_back();
    refresh();
    return m_panels.back();
}
void TStatusBar::SetPanelText(int i, const QString& t) {
    // at() checks the index and throws std::out_of_range for a bad one.
    m_panels.at(size_t(i)).Text = t;
    refresh();
}
void TStatusBar::ClearPanels() {
    m_panels.clear();
    refresh();
}
// Matches the labels to the panels, reusing existing ones, and lays them out from left to right.
// The last panel takes the remaining width: panels of 100 and 50 in a bar of 320 come out as 100
// and 220.
void TStatusBar::refresh() {
    // Simple mode shows a single label with m_simpleText; the panels are kept but not shown.
    size_t n = m_simple ? 1 : m_panels.size();
    while (m_labels.size() > n) {
        delete m_labels.back();
        m_labels.pop_back();
    }
    while (m_labels.size() < n) {
        auto* l = new QLabel(m_widget);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_labels.push_back(l);
    }
    int x = 0;
    for (size_t i = 0; i < n; ++i) {
        QLabel* l = m_labels[i];
        int w = m_simple ? Width() : (i + 1 == n ? std::max(m_panels[i].Width, Width() - x) : m_panels[i].Width);
        l->setText(m_simple ? m_simpleText : m_panels[i].Text);
        l->setGeometry(x, 0, w, Height());
        l->show();
        x += w;
    }
}

TSplitter::TSplitter(TComponent* owner) : TControl(owner) {
    SetWidget(new QWidget);
    m_widget->resize(3, 100);
    m_widget->setCursor(Qt::SplitHCursor);
    SetAlign(alLeft);
}
// Finds the control that a drag resizes: a visible sibling with the same alignment, lying on the
// docked side of the splitter. For a left splitter at x 150, a sibling from 0 to 150 qualifies
// because its right edge is not past 150. Null means there is nothing to resize.
TControl* TSplitter::neighbour() const {
    if (!m_parent) return nullptr;
    TControl* best = nullptr;
    for (TControl* c : m_parent->ControlList()) {
        if (c == this || c->Align() != Align() || !c->Visible()) continue;
        bool before = false;
        switch (Align()) {
        case alLeft: before = c->Left() + c->Width() <= Left(); break;
        case alRight: before = c->Left() >= Left() + Width(); break;
        case alTop: before = c->Top() + c->Height() <= Top(); break;
        case alBottom: before = c->Top() >= Top() + Height(); break;
        default: break;
        }
        // The search goes on after a match, so among several candidates the last in list order
        // wins.
        if (before) best = c;
    }
    return best;
}
bool TSplitter::WidgetEvent(QEvent* e) {
    bool horiz = Align() == alLeft || Align() == alRight;
    if (e->type() == QEvent::MouseButtonPress) {
        // Screen coordinates are used because the splitter itself moves as its neighbour is
        // resized, which would shift local positions during the drag.
        m_pressPos = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        TControl* n = neighbour();
        // The size at the press is the base for the whole drag. Each move adds the total distance
        // since then, so rounding and clamping do not build up.
        m_startSize = n ? (horiz ? n->Width() : n->Height()) : 0;
        m_dragging = n != nullptr;
    } else if (e->type() == QEvent::MouseMove && m_dragging) {
        QPoint d = static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_pressPos;
        int delta = horiz ? d.x() : d.y();
        // Right and bottom neighbours grow when the mouse goes left or up. From a size of 150,
        // moving 20 to the right gives 170 with alLeft but 130 with alRight.
        if (Align() == alRight || Align() == alBottom) delta = -delta;
        // Looked up again for each move, so a neighbour hidden or removed during the drag is not
        // used.
        if (TControl* n = neighbour()) {
            // Stops at m_minSize, so the neighbour cannot be dragged down to nothing.
            int s = std::max(m_minSize, m_startSize + delta);
            if (horiz)
                n->SetWidth(s);
            else
                n->SetHeight(s);
        }
    } else if (e->type() == QEvent::MouseButtonRelease) {
        m_dragging = false;
    }
    return TControl::WidgetEvent(e);
}

// ---------------------------------------------------------------- calendar

TMonthCalendar::TMonthCalendar(TComponent* owner) : TWinControl(owner) {
    auto* c = new QCalendarWidget;
    // Month and day names are Spanish whatever the desktop's language.
    c->setLocale(QLocale(QLocale::Spanish));
    c->setGridVisible(false);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    SetWidget(c);
    c->resize(225, 160);
    // Needs the widget, so it comes after SetWidget().
    ApplyFont();
    kg::ui::ConnectHandler(c, &QCalendarWidget::clicked, c, this, [this](QDate) { TControl::Click(); });
    kg::ui::ConnectHandler(c, &QCalendarWidget::activated, c, this, [this](QDate) { DblClick(); });
    applyColors();
}
void TMonthCalendar::ApplyFont() {
    TWinControl::ApplyFont();
    // Allows the call to arrive while there is no calendar widget.
    if (!m_widget) return;
    QCalendarWidget* c = Calendar();
    c->setMinimumSize(0, 0);
    // The minimum follows the font, so the month still fits when the text gets larger.
    c->setMinimumSize(c->minimumSizeHint());
}
QCalendarWidget* TMonthCalendar::Calendar() const { return static_cast<QCalendarWidget*>(m_widget.data()); }
TDateTime TMonthCalendar::Date() const { return QDateToDateTime(Calendar()->selectedDate()); }
// Only the date part is used. The page is switched as well, so the selected day is in view.
void TMonthCalendar::SetDate(TDateTime d) {
    QDate q = DateTimeToQDateTime(d).date();
    Calendar()->setSelectedDate(q);
    Calendar()->setCurrentPage(q.year(), q.month());
}
void TMonthCalendar::SetCalColor(Part part, TColor c) {
    m_colors[part] = c;
    applyColors();
}
// Spreads the stored colours over the places where QCalendarWidget takes them: the palette, the
// weekday formats, the header row and the navigation bar.
void TMonthCalendar::applyColors() {
    QCalendarWidget* c = Calendar();
    QPalette pal = c->palette();
    pal.setColor(QPalette::Window, ToQColor(m_colors[ccBackColor]));
    pal.setColor(QPalette::Base, ToQColor(m_colors[ccMonthBackColor]));
    pal.setColor(QPalette::Text, ToQColor(m_colors[ccTextColor]));
    pal.setColor(QPalette::WindowText, ToQColor(m_colors[ccTextColor]));
    c->setPalette(pal);
    QTextCharFormat fmt;
    fmt.setForeground(ToQColor(m_colors[ccTextColor]));
    // Qt gives the weekend its own text colour by default, so all seven days are set explicitly.
    for (int d = Qt::Monday; d <= Qt::Sunday; ++d) c->setWeekdayTextFormat(Qt::DayOfWeek(d), fmt);
    QTextCharFormat head;
    head.setBackground(ToQColor(m_colors[ccTitleBackColor]));
    head.setForeground(ToQColor(m_colors[ccTitleTextColor]));
    c->setHeaderTextFormat(head);
    // The navigation bar is an inner child of QCalendarWidget with no accessor, so it is found by
    // object name. If it is not found, its colours are left alone.
    if (QWidget* nav = c->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette np = nav->palette();
        np.setColor(QPalette::Window, ToQColor(m_colors[ccTitleBackColor]));
        np.setColor(QPalette::ButtonText, ToQColor(m_colors[ccTitleTextColor]));
        np.setColor(QPalette::WindowText, ToQColor(m_colors[ccTitleTextColor]));
        nav->setPalette(np);
        // Without this the bar would not paint the background colour set above.
        nav->setAutoFillBackground(true);
    }
}

// ---------------------------------------------------------------- tool bar

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
    SetWidget(new QWidget);
    m_widget->resize(150, 29);
}
void TToolBar::SetImages(TImageList* il) {
    m_images = il;
    // Asks the list to report its destruction, which lets Notification() drop the pointer.
    if (il) il->FreeNotification(this);
    for (TControl* c : ControlList())
        if (auto* b = dynamic_cast<TToolButton*>(c)) b->applyImage();
}
void TToolBar::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation == opRemove && component == m_images) m_images = nullptr;
}
void TToolBar::ControlAdded(TControl*) {
    // While loading, the order may not be final; Loaded() does the layout once at the end.
    if (!Loading()) LayoutButtons();
}
void TToolBar::Resized() {
    TWinControl::Resized();
    LayoutButtons();
}
void TToolBar::Loaded() {
    TWinControl::Loaded();
    LayoutButtons();
}
// Packs the visible children into one row, ordered by their present Left. With m_buttonWidth at
// 23, a plain button, a separator and a drop-down button start at 0, 23 and 31 and are 23, 8 and
// 35 wide. To move a button, change its Left and lay out again.
void TToolBar::LayoutButtons() {
    std::vector<TControl*> v(ControlList().begin(), ControlList().end());
    // A copy is sorted, so ControlList() keeps its order; the stable sort leaves children with an
    // equal Left in list order.
    std::stable_sort(v.begin(), v.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
    int x = 0;
    for (TControl* c : v) {
        if (!c->Visible()) continue;
        int w = c->Width();
        if (auto* b = dynamic_cast<TToolButton*>(c)) {
            w = b->Style() == tbsSeparator || b->Style() == tbsDivider
                    ? 8
                    : m_buttonWidth + (b->Style() == tbsDropDown ? 12 : 0);
            c->SetBounds(x, 0, w, m_buttonHeight);
        } else {
            // Other controls, such as a combo box on the bar, keep their size and are only moved.
            c->SetBounds(x, 0, w, c->Height());
        }
        x += w;
    }
}

TToolButton::TToolButton(TComponent* owner) : TControl(owner) {
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    SetWidget(b);
    b->resize(23, 22);
    kg::ui::ConnectHandler(b, &QToolButton::clicked, b, this, [this] { Click(); });
}
QToolButton* TToolButton::Button() const { return static_cast<QToolButton*>(m_widget.data()); }
void TToolButton::SetCaption(const QString& c) { TControl::SetCaption(c); }
void TToolButton::SetStyle(TToolButtonStyle s) {
    m_style = s;
    // A drop-down button gets a separate arrow part; in the other styles an attached menu opens on
    // a long press.
    Button()->setPopupMode(s == tbsDropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    // The style decides the width of the button, so its neighbours have to move too.
    if (auto* tb = dynamic_cast<TToolBar*>(Parent())) tb->LayoutButtons();
}
void TToolButton::SetDropdownMenu(TPopupMenu* m) {
    m_dropdown = m;
    if (m) {
        m->FreeNotification(this);
        // Rebuild() comes before QtMenu() is read, so the button is given the menu in its rebuilt
        // state.
        m->Rebuild();
        Button()->setMenu(m->QtMenu());
    } else
        Button()->setMenu(nullptr);
}
void TToolButton::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    if (operation == opRemove && component == m_dropdown) {
        m_dropdown = nullptr;
        // The widget test covers a menu that goes away while this button is itself being torn
        // down.
        if (m_widget) Button()->setMenu(nullptr);
    }
}
void TToolButton::SetImageIndex(int i) {
    m_imageIndex = i;
    applyImage();
}
void TToolButton::SetGlyphResource(const QString& name) {
    m_glyph = name;
    applyImage();
}
// An image from the tool bar's list takes precedence over the named glyph. If neither applies, the
// icon already shown stays.
void TToolButton::applyImage() {
    auto* tb = dynamic_cast<TToolBar*>(Parent());
    if (tb && tb->Images() && m_imageIndex >= 0 && m_imageIndex < tb->Images()->Count())
        Button()->setIcon(QIcon(tb->Images()->Pixmap(m_imageIndex)));
    else if (!m_glyph.isEmpty())
        Button()->setIcon(IconResource(m_glyph));
}
void TToolButton::Click() {
    // Brings the menu up to date with its items before the click is reported.
    if (m_dropdown && m_style == tbsDropDown) m_dropdown->Rebuild();
    TControl::Click();
}

// ---------------------------------------------------------------- grid panel

void TGridPanel::ControlAdded(TControl* c) {
    // Controls without a cell take the next free one.
    bool listed = false;
    // Cells refer to controls by name, compared without regard to case, as LayoutCells() does.
    for (auto& it : ControlCollection)
        if (it.Control.compare(c->Name(), Qt::CaseInsensitive) == 0) listed = true;
    if (!listed && !c->Name().isEmpty()) ControlCollection.push_back({c->Name(), int(ControlCollection.size()), 0});
    if (!Loading()) LayoutCells();
}

// Turns the column definitions into pixel positions and gives each listed control its cell. With a
// client width of 300 and columns of 100 absolute, 50 percent and 50 percent, 200 pixels remain to
// share, so the edges are 0, 100, 200 and 300.
void TGridPanel::LayoutCells() {
    if (Loading() || ColumnCollection.empty()) return;
    int total = ClientWidth();
    int fixed = 0;
    double percent = 0;
    for (auto& c : ColumnCollection) {
        if (c.SizeStyle == ssAbsolute)
            fixed += int(c.Value);
        else if (c.SizeStyle == ssPercent)
            percent += c.Value;
    }
    // When the absolute columns alone exceed the width, the percent columns get zero instead of a
    // negative width.
    int rest = std::max(0, total - fixed);
    // One entry more than there are columns: x[i] is the left edge of column i and x[i + 1] its
    // right edge.
    std::vector<int> x(ColumnCollection.size() + 1, 0);
    for (size_t i = 0; i < ColumnCollection.size(); ++i) {
        auto& c = ColumnCollection[i];
        // Divides by the sum of the percent values, so they need not add up to 100: two columns of
        // 30 each get half of the rest.
        int w = c.SizeStyle == ssAbsolute ? int(c.Value) : (percent > 0 ? int(rest * c.Value / percent) : 0);
        x[i + 1] = x[i] + w;
    }
    // At least one row, which avoids a division by zero. Only the number of rows counts; they
    // share the height equally.
    int rows = std::max<size_t>(1, RowCollection.size());
    int rowH = ClientHeight() / rows;
    for (auto& item : ControlCollection) {
        TControl* c = nullptr;
        for (TControl* k : ControlList())
            if (k->Name().compare(item.Control, Qt::CaseInsensitive) == 0) c = k;
        // Entries whose control is not on the panel, or whose column does not exist, are skipped.
        if (!c || item.Column < 0 || item.Column >= int(ColumnCollection.size())) continue;
        c->SetBounds(x[size_t(item.Column)], item.Row * rowH, x[size_t(item.Column) + 1] - x[size_t(item.Column)],
                     rowH);
    }
}
