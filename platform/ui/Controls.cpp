/*
 * Gives controls their behaviour on top of Qt widgets: events, parents, layout, fonts, colours,
 * hints and focus. Each control owns an EventBridge, an event filter that SetWidget installs on
 * its widget; it passes events to WidgetEvent, which calls the On... handlers and says whether the
 * widget still gets the event. Layout meets in TWinControl::Realign, reached from resizing,
 * loading and changes to a child's bounds, alignment or visibility, and it places children through
 * SetBounds. The flag m_aligning links those two: while it is set, SetBounds neither starts
 * another layout nor records new anchor distances.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/Dispatch.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace kg_ui_detail {

// Filters events for one control, which may involve several widgets: its own, the client widget
// that holds its children, and inner ones given to ForwardEvents.
class EventBridge : public QObject {
public:
    explicit EventBridge(TControl* c) : m_control(c) {}
    // Every widget event that reaches a control's handlers passes here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool swallowed = false;
        kg::ui::CallHandler(m_control, [&] {
            // A resize of the client widget or an inner one only lays the children out again.
            // OnResize is left to the control's own widget, so it does not fire twice for one
            // change.
            if (event->type() == QEvent::Resize && watched != m_control->m_widget) {
                if (auto* wc = dynamic_cast<TWinControl*>(m_control)) wc->Realign();
                return;
            }
            // The client widget is watched for its size, so its other events are dropped here
            // unless forwarding was asked for.
            if (watched != m_control->m_widget && !m_forwardAll) return;
            swallowed = m_control->WidgetEvent(event);
        });
        return swallowed;
    }
    TControl* m_control;
    // Set by ForwardEvents and never cleared; it applies to every widget this filter watches.
    bool m_forwardAll = false;
};

} // namespace kg_ui_detail

using kg_ui_detail::EventBridge;

// Returns 0 for a key without a virtual code, and WidgetEvent then skips the key-down and key-up
// handlers. Shift+Tab reaches Qt as Backtab and is given as VK_TAB, with Shift told by the shift
// state.
std::uint16_t QtKeyToVirtualKey(int k) {
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    // Function keys are consecutive in both numberings, so F5 becomes VK_F1 + 4.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return std::uint16_t(VK_F1 + (k - Qt::Key_F1));
    // Qt numbers letters and digits by their upper-case ASCII codes, the same as the virtual
    // codes: A is 65 in both.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return std::uint16_t(k);
    return 0;
}

// Goes back to one Qt key where several share a code: VK_RETURN gives Key_Return, never the
// keypad's Key_Enter. Codes outside the table and the function keys come back unchanged, which is
// right for letters and digits.
int VirtualKeyToQtKey(std::uint16_t vk) {
    static const std::pair<std::uint16_t, int> map[] = {
        {VK_BACK, Qt::Key_Backspace}, {VK_TAB, Qt::Key_Tab},       {VK_RETURN, Qt::Key_Return},
        {VK_ESCAPE, Qt::Key_Escape},  {VK_SPACE, Qt::Key_Space},   {VK_PRIOR, Qt::Key_PageUp},
        {VK_NEXT, Qt::Key_PageDown},  {VK_END, Qt::Key_End},       {VK_HOME, Qt::Key_Home},
        {VK_LEFT, Qt::Key_Left},      {VK_UP, Qt::Key_Up},         {VK_RIGHT, Qt::Key_Right},
        {VK_DOWN, Qt::Key_Down},      {VK_INSERT, Qt::Key_Insert}, {VK_DELETE, Qt::Key_Delete}};
    for (auto& [v, q] : map)
        if (v == vk) return q;
    if (vk >= VK_F1 && vk <= VK_F1 + 23) return Qt::Key_F1 + (vk - VK_F1);
    return vk;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* owner) : TComponent(owner), m_bridge(std::make_unique<EventBridge>(this)) {
    // Changing the font directly ends the following of the parent's font; SetParent takes this
    // callback off while it copies that font.
    m_font.OnChange = [this] {
        m_parentFont = false;
        ApplyFont();
    };
}

TControl::~TControl() {
    // Leaves the parent first, so that its list and layout no longer include this control when the
    // widget goes.
    if (m_parent) m_parent->removeControl(this);
    m_parent = nullptr;
    if (m_widget) {
        // The filter and the back pointer go before the widget is deleted; otherwise events sent
        // during deletion would reach a control already half destroyed, or FindControlOfWidget
        // could return it.
        m_widget->removeEventFilter(m_bridge.get());
        m_widget->setProperty("kgControl", QVariant());
        delete m_widget.data();
    }
}

void TControl::SetWidget(QWidget* w) {
    m_widget = w;
    // Stored as a void pointer made from a TControl*, so it must be cast back to exactly that
    // type, as FindControlOfWidget does.
    w->setProperty("kgControl", QVariant::fromValue<void*>(this));
    w->installEventFilter(m_bridge.get());
    // Without tracking, Qt reports mouse moves only while a button is held, and OnMouseMove would
    // miss the rest.
    w->setMouseTracking(true);
    if (!w->parent()) w->hide();
    ApplyFont();
}

// For controls made of several widgets, where an inner one receives the mouse and keys.
// WidgetEvent maps positions to the outer widget, so handlers see the control's own coordinates.
void TControl::ForwardEvents(QWidget* w) {
    m_bridge->m_forwardAll = true;
    w->installEventFilter(m_bridge.get());
    w->setMouseTracking(true);
}

// Asking for winId makes Qt create the native window if there is none yet; HandleAllocated only
// looks and creates nothing.
std::intptr_t TControl::Handle() const { return m_widget ? std::intptr_t(m_widget->winId()) : 0; }
bool TControl::HandleAllocated() const { return m_widget && m_widget->testAttribute(Qt::WA_WState_Created); }

void TControl::SetParent(TWinControl* parent) {
    if (parent == m_parent) return;
    if (m_parent) m_parent->removeControl(this);
    m_parent = parent;
    if (!m_widget) return;
    // Giving a QWidget a new parent moves it to 0,0 and hides it, so its geometry is kept here and
    // put back, and its visibility is set again below.
    QRect g = m_widget->geometry();
    if (parent) {
        m_widget->setParent(parent->ClientWidget());
        m_widget->setGeometry(g);
        if (m_parentFont) {
            TFont f;
            f.Assign(parent->Font());
            // With the callback in place, Assign would count as a change by the user and end
            // m_parentFont, so it is removed for the copy and then restored.
            m_font.OnChange = nullptr;
            m_font.Assign(f);
            m_font.OnChange = [this] {
                m_parentFont = false;
                ApplyFont();
            };
            ApplyFont();
        }
        // Comes after the geometry is restored, because insertControl measures the anchor
        // distances from the control's current position.
        parent->insertControl(this);
        m_widget->setVisible(m_visible);
        // Whether hints show may be inherited, so the tooltip is worked out again under the new
        // parent.
        SetHint(m_hint);
    } else {
        m_widget->setParent(nullptr);
        m_widget->hide();
    }
}

int TControl::Left() const { return m_widget ? m_widget->x() : 0; }
int TControl::Top() const { return m_widget ? m_widget->y() : 0; }
int TControl::Width() const { return m_widget ? m_widget->width() : 0; }
int TControl::Height() const { return m_widget ? m_widget->height() : 0; }

// Applies limits, moves the widget and records the distances to the parent's right and bottom
// edges. The minimum is applied after the maximum and wins over it: asked for 50 with a maximum of
// 80 and a minimum of 100, the width is 100. Negative sizes become 0.
void TControl::SetBounds(int left, int top, int width, int height) {
    if (!m_widget) return;
    if (m_maxW > 0) width = std::min(width, m_maxW);
    if (m_maxH > 0) height = std::min(height, m_maxH);
    width = std::max({width, m_minW, 0});
    height = std::max({height, m_minH, 0});
    QRect r(left, top, width, height);
    // Compared before setGeometry changes the size; afterwards the two would be equal.
    bool resized = m_widget->size() != r.size();
    if (m_widget->geometry() != r) m_widget->setGeometry(r);
    // Hidden widgets get their resize event only when shown: lay out now.
    if (resized && !m_widget->isVisible()) Resized();
    // While the parent lays out, the distances must stay as they were: they are what Realign works
    // from, and storing the moved position would lose the original gap.
    if (m_parent && !m_parent->m_aligning) {
        int pw = m_parent->ClientWidth(), ph = m_parent->ClientHeight();
        // With a parent 400 wide, a control at 10 with width 90 records 400 - 100 = 300. The value
        // -1 means the parent has no size yet; Realign fills it in once it has one.
        m_anchorRight = pw > 0 ? pw - (left + width) : -1;
        m_anchorBottom = ph > 0 ? ph - (top + height) : -1;
        if (m_align != alNone) m_parent->Realign();
    }
}

int TControl::ClientWidth() const { return Width(); }
int TControl::ClientHeight() const { return Height(); }
// Adds the frame around the client area: with Width 120 and ClientWidth 100, asking for 200 sets
// the width to 220.
void TControl::SetClientWidth(int v) { SetWidth(Width() - ClientWidth() + v); }
void TControl::SetClientHeight(int v) { SetHeight(Height() - ClientHeight() + v); }
QPoint TControl::ClientToScreen(const QPoint& p) const { return m_widget ? m_widget->mapToGlobal(p) : p; }
QPoint TControl::ScreenToClient(const QPoint& p) const { return m_widget ? m_widget->mapFromGlobal(p) : p; }

void TControl::SetAlign(TAlign a) {
    if (m_align == a) return;
    m_align = a;
    if (m_parent) m_parent->Realign();
}

// Measures the distances again from the present position, so new anchors move nothing until the
// parent's size changes.
void TControl::SetAnchors(TAnchors a) {
    m_anchors = a;
    if (m_parent) {
        int pw = m_parent->ClientWidth(), ph = m_parent->ClientHeight();
        m_anchorRight = pw > 0 ? pw - (Left() + Width()) : -1;
        m_anchorBottom = ph > 0 ? ph - (Top() + Height()) : -1;
    }
}

// For each maximum, 0 or less means no limit. The final SetBounds brings the current size within
// the new limits.
void TControl::SetConstraints(int minW, int minH, int maxW, int maxH) {
    m_minW = minW;
    m_minH = minH;
    m_maxW = maxW;
    m_maxH = maxH;
    if (m_widget) {
        m_widget->setMaximumSize(maxW > 0 ? maxW : QWIDGETSIZE_MAX, maxH > 0 ? maxH : QWIDGETSIZE_MAX);
        m_widget->setMinimumSize(minW, minH);
    }
    SetBounds(Left(), Top(), Width(), Height());
}

void TControl::SetVisible(bool v) {
    if (m_visible == v) return;
    m_visible = v;
    // Without a parent the widget would open as a window of its own, so only the flag is kept;
    // SetParent applies it later.
    if (m_widget && m_parent) m_widget->setVisible(v);
    // Realign skips hidden controls, so hiding an aligned one gives its space to the others and
    // showing it takes the space back.
    if (m_parent && m_align != alNone) m_parent->Realign();
}

// Needs the visible flag of this control and of every parent, and then a widget that is really on
// screen; a form not yet shown makes it false for all its controls.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->m_parent)
        if (!c->m_visible) return false;
    return m_widget && m_widget->isVisible();
}

void TControl::SetEnabled(bool v) {
    m_enabled = v;
    if (m_widget) m_widget->setEnabled(v);
}

void TControl::SetColor(TColor c) {
    m_color = c;
    m_colorSet = true;
    m_parentColor = false;
    ApplyColor();
}

// Does nothing until a colour has been set, so the style's own look stays. Several palette roles
// are set because widgets differ in which one they paint: Base for input fields, Button for
// buttons, Window for the rest.
void TControl::ApplyColor() {
    if (!m_widget || !m_colorSet || m_color == clNone || m_color == clDefault) return;
    QPalette pal = m_widget->palette();
    QColor c = ToQColor(m_color);
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Button, c);
    m_widget->setPalette(pal);
    // A child widget does not otherwise paint its Window colour and shows its parent's background.
    m_widget->setAutoFillBackground(true);
}

void TControl::ApplyFont() {
    if (!m_widget) return;
    m_widget->setFont(m_font.ToQFont());
    // A QFont carries no colour, so the font's colour goes into the text roles of the palette.
    QPalette pal = m_widget->palette();
    QColor c = ToQColor(m_font.Color());
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
    m_widget->setPalette(pal);
}

// The text before '|' is the tooltip and the rest is for the application's hint: "Save|Saves the
// file" shows "Save" at the mouse. m_hint keeps the whole text, since WidgetEvent needs the second
// part.
void TControl::SetHint(const QString& h) {
    m_hint = h;
    if (m_widget) m_widget->setToolTip(ShowHint() ? h.section(QLatin1Char('|'), 0, 0) : QString());
}

// A value set on the control itself decides; otherwise the question goes up to the nearest parent
// with one.
bool TControl::ShowHint() const {
    if (m_showHintSet) return m_showHint;
    return m_parent ? m_parent->ShowHint() : m_showHint;
}

void TControl::SetShowHint(bool v) {
    m_showHint = v;
    m_showHintSet = true;
    SetHint(m_hint);
    // Tooltips are stored in the widgets, so every control below has to compute its own again;
    // those with their own setting come out the same.
    if (auto* w = dynamic_cast<TWinControl*>(this)) ForEachControl(w, [](TControl* c) { c->SetHint(c->Hint()); });
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    m_popup = menu;
    // Asks to be told when the menu is destroyed; Notification then clears m_popup, which would
    // otherwise dangle.
    if (menu) menu->FreeNotification(this);
}

void TControl::SetCursor(TCursor c) {
    m_cursor = c;
    if (!m_widget) return;
    // Unsetting, rather than setting an arrow, lets the widget take its parent's cursor.
    if (c == crDefault)
        m_widget->unsetCursor();
    else
        m_widget->setCursor(Screen()->CursorShape(c));
}

void TControl::SetCaption(const QString& c) { m_caption = c; }

void TControl::SetTabOrder(int v) { m_tabOrder = v; }
bool TControl::TabStop() const { return m_widget && (m_widget->focusPolicy() & Qt::TabFocus); }
// The state is kept only in the widget's focus policy. Turning it off leaves ClickFocus, so the
// mouse can still focus the control.
void TControl::SetTabStop(bool v) {
    if (!m_widget) return;
    m_widget->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

// Also true when the focus is in a widget inside this one, so a container counts as focused along
// with its child.
bool TControl::Focused() const {
    if (!m_widget) return false;
    QWidget* f = QApplication::focusWidget();
    return f && (f == m_widget || m_widget->isAncestorOf(f));
}
// Qt's isEnabled covers disabled parents too, but m_visible is only this control's flag: a control
// on a hidden page still passes.
bool TControl::CanFocus() const { return m_widget && m_widget->isEnabled() && m_visible; }
void TControl::SetFocus() {
    if (!m_widget) return;
    // Keyboard focus belongs to the active window, so the window is activated before the widget
    // asks for it.
    if (QWidget* w = m_widget->window()) w->activateWindow();
    m_widget->setFocus(Qt::OtherFocusReason);
}

void TControl::Invalidate() {
    if (m_widget) m_widget->update();
}
// Paints before returning, whereas Invalidate and Update only queue a paint that Qt may merge with
// others.
void TControl::Repaint() {
    if (m_widget) m_widget->repaint();
}
void TControl::Update() {
    if (m_widget) m_widget->update();
}
void TControl::BringToFront() {
    if (m_widget) m_widget->raise();
}
void TControl::SendToBack() {
    if (m_widget) m_widget->lower();
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::Resized() {
    // Silent while loading, when sizes are still being set one by one.
    if (OnResize && !Loading()) OnResize(this);
}

void TControl::Loaded() {
    TComponent::Loaded();
    ApplyColor();
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == m_popup) m_popup = nullptr;
}

// The handler gets the key by reference and swallows it by setting it to 0; true tells WidgetEvent
// to stop there.
bool TControl::DoKeyDown(std::uint16_t& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
    return key == 0;
}

bool TControl::DoKeyPress(QChar& key) {
    if (OnKeyPress) OnKeyPress(this, key);
    return key.isNull();
}

namespace {
// True while WidgetEvent delivers a replaced character, so the copy passes the filters without
// running the handlers again.
bool g_resending = false;

// Stops at the nearest form above the control even when its KeyPreview is off; a form further out
// is not asked. The search starts at the parent, so a form is not its own preview.
TCustomForm* previewForm(TControl* c) {
    for (TControl* p = c->Parent(); p; p = p->Parent())
        if (auto* f = dynamic_cast<TCustomForm*>(p)) return f->KeyPreview() ? f : nullptr;
    return nullptr;
}
} // namespace

// Calls the handler for each event. Returning true keeps the event from the widget; most cases
// return false, so Qt's own handling follows after the handler.
bool TControl::WidgetEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::Resize: Resized(); return false;
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (OnMouseDown) {
            TMouseButton b = me->button() == Qt::RightButton    ? mbRight
                             : me->button() == Qt::MiddleButton ? mbMiddle
                                                                : mbLeft;
            // The event may come from a forwarded inner widget, so its own position would be
            // relative to that one; going through global coordinates gives the control's.
            QPoint p = m_widget->mapFromGlobal(me->globalPosition().toPoint());
            OnMouseDown(this, b, ShiftStateOf(me->modifiers(), me->buttons()), p.x(), p.y());
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        QPoint p = m_widget->mapFromGlobal(me->globalPosition().toPoint());
        if (OnMouseUp) {
            TMouseButton b = me->button() == Qt::RightButton    ? mbRight
                             : me->button() == Qt::MiddleButton ? mbMiddle
                                                                : mbLeft;
            OnMouseUp(this, b, ShiftStateOf(me->modifiers(), me->buttons()), p.x(), p.y());
        }
        // A click needs the left button released inside the control, so dragging off before
        // letting go cancels it. OnMouseUp has run by then.
        if (ClickOnRelease() && me->button() == Qt::LeftButton && m_widget->rect().contains(p) && m_enabled) Click();
        return false;
    }
    case QEvent::MouseButtonDblClick: DblClick(); return false;
    case QEvent::MouseMove: {
        if (OnMouseMove) {
            auto* me = static_cast<QMouseEvent*>(e);
            QPoint p = m_widget->mapFromGlobal(me->globalPosition().toPoint());
            OnMouseMove(this, ShiftStateOf(me->modifiers(), me->buttons()), p.x(), p.y());
        }
        return false;
    }
    case QEvent::Enter:
        // The application's hint follows the mouse (long part after '|').
        if (!m_hint.isEmpty())
            Application()->SetHint(m_hint.contains(QLatin1Char('|')) ? m_hint.section(QLatin1Char('|'), 1) : m_hint);
        if (OnMouseEnter) OnMouseEnter(this);
        return false;
    case QEvent::Leave:
        // Cleared only by a control that set a hint, so leaving one without a hint does not wipe
        // the text of another.
        if (!m_hint.isEmpty()) Application()->SetHint(QString());
        if (OnMouseLeave) OnMouseLeave(this);
        return false;
    case QEvent::FocusIn:
        if (OnEnter) OnEnter(this);
        return false;
    case QEvent::FocusOut:
        if (OnExit) OnExit(this);
        return false;
    case QEvent::ContextMenu:
        if (m_popup) {
            // Set before the menu opens, so that its handlers can find out which control it was
            // opened on.
            m_popup->SetPopupComponent(this);
            QPoint g = static_cast<QContextMenuEvent*>(e)->globalPos();
            m_popup->Popup(g.x(), g.y());
            // Stops Qt from offering the same event to the parent, which could open a second menu.
            return true;
        }
        return false;
    case QEvent::KeyPress: {
        if (g_resending) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        TShiftState shift = ShiftStateOf(ke->modifiers());
        std::uint16_t vk = QtKeyToVirtualKey(ke->key());
        TCustomForm* form = previewForm(this);
        if (vk) {
            // One variable passes through the form and then the control, so a code changed by the
            // form is what the control's handler sees. Setting it to 0 in either ends the key, and
            // no key press follows.
            std::uint16_t k = vk;
            if (form && form != this) {
                if (form->DoKeyDown(k, shift)) return true;
            }
            if (DoKeyDown(k, shift)) return true;
        }
        QString text = ke->text();
        // Only a single character counts as a key press. Tab is given as character 9 even when Qt
        // supplies no text for it; keys such as the arrows normally give none and skip this part.
        QChar ch = text.size() == 1 ? text.at(0) : (ke->key() == Qt::Key_Tab ? QChar(9) : QChar());
        if (!ch.isNull()) {
            QChar k = ch;
            if (form && form != this) {
                if (form->DoKeyPress(k)) return true;
            }
            if (DoKeyPress(k)) return true;
            if (k != ch && m_widget) {
                // The handler changed the character: deliver the new one instead.
                QKeyEvent copy(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(k));
                g_resending = true;
                // The focused widget is preferred because in a control made of several widgets the
                // inner one takes the text. If a handler turns 'a' into 'A', that widget receives
                // 'A' and the original event is swallowed.
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_widget.data();
                QApplication::sendEvent(target, &copy);
                g_resending = false;
                return true;
            }
        }
        return false;
    }
    case QEvent::KeyRelease: {
        if (OnKeyUp) {
            auto* ke = static_cast<QKeyEvent*>(e);
            std::uint16_t vk = QtKeyToVirtualKey(ke->key());
            if (vk) {
                OnKeyUp(this, vk, ShiftStateOf(ke->modifiers()));
                // The handler may set the code to 0 to keep the release from the widget. The form
                // gets no preview of releases.
                if (!vk) return true;
            }
        }
        return false;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // Children stay alive with their own owners; they lose their parent.
    auto kids = m_controls;
    for (TControl* c : kids) {
        // The pointer is cleared directly rather than through SetParent, which would call back
        // into this object's list and layout while it is being destroyed.
        c->m_parent = nullptr;
        if (c->m_widget) {
            c->m_widget->hide();
            // Must happen before the base destructor deletes this control's widget: Qt deletes
            // child widgets with their parent, and these belong to controls that live on.
            c->m_widget->setParent(nullptr);
        }
    }
    m_controls.clear();
}

// A control contains itself; a null argument gives false.
bool TWinControl::ContainsControl(const TControl* c) const {
    for (const TControl* p = c; p; p = p->Parent())
        if (p == this) return true;
    return false;
}

int TWinControl::ClientWidth() const {
    QWidget* w = ClientWidget();
    return w ? w->width() : 0;
}
int TWinControl::ClientHeight() const {
    QWidget* w = ClientWidget();
    return w ? w->height() : 0;
}

void TWinControl::insertControl(TControl* c) {
    m_controls.push_back(c);
    // Installed only when the children live in a separate widget, so that its resizes lead to
    // Realign. Repeating it for each child does no harm, as Qt keeps one entry per filter and
    // widget.
    if (ClientWidget() && ClientWidget() != m_widget.data()) ClientWidget()->installEventFilter(m_bridge.get());
    int pw = ClientWidth(), ph = ClientHeight();
    c->m_anchorRight = pw > 0 ? pw - (c->Left() + c->Width()) : -1;
    c->m_anchorBottom = ph > 0 ? ph - (c->Top() + c->Height()) : -1;
    ControlAdded(c);
    if (c->Align() != alNone) Realign();
}

void TWinControl::removeControl(TControl* c) {
    auto it = std::find(m_controls.begin(), m_controls.end(), c);
    // A control not in the list is ignored, without a ControlRemoved call or a new layout.
    if (it == m_controls.end()) return;
    m_controls.erase(it);
    ControlRemoved(c);
    if (c->Align() != alNone && !Destroying()) Realign();
}

void TWinControl::Loaded() {
    TControl::Loaded();
    // Realign refuses to work while loading, so this is the first layout with all sizes and
    // alignments known.
    Realign();
}

void TWinControl::EnableAlign() {
    // Locks are counted: after two, only the second release lays out. A release without a lock
    // does nothing.
    if (m_alignLock > 0 && --m_alignLock == 0) Realign();
}

void TWinControl::Resized() {
    TControl::Resized();
    Realign();
}

// Hands out the client area edge by edge: top, bottom, left, right, and what remains to alClient.
// Top and bottom go first and so span the full width. In a 200x100 area without padding, a top bar
// 20 high and a left panel 50 wide leave the panel 0,20 with 50x80 and the client control 50,20
// with 150x80.
void TWinControl::Realign() {
    // The m_aligning test stops recursion, since moving children can raise resize events that ask
    // for a layout again.
    if (m_alignLock > 0 || m_aligning || Loading() || !ClientWidget()) return;
    m_aligning = true;
    const int cw = ClientWidth(), ch = ClientHeight();
    QRect rest(m_padding, m_padding, std::max(0, cw - 2 * m_padding), std::max(0, ch - 2 * m_padding));

    auto collect = [&](TAlign a) {
        std::vector<TControl*> v;
        for (TControl* c : m_controls)
            if (c->Align() == a && c->Visible()) v.push_back(c);
        // Controls on the same edge are placed from that edge inwards by their present position,
        // so dragging or setting Top or Left reorders them. The sort is stable, so ties keep the
        // order of insertion.
        std::stable_sort(v.begin(), v.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop: return x->Top() < y->Top();
            case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
            case alLeft: return x->Left() < y->Left();
            case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
            default: return false;
            }
        });
        return v;
    };
    for (TControl* c : collect(alTop)) {
        int h = c->Height();
        c->SetBounds(rest.left(), rest.top(), rest.width(), h);
        // Read again because the control's limits may have refused the height asked for; the space
        // taken must match the real one.
        h = c->Height();
        rest.setTop(rest.top() + h);
    }
    for (TControl* c : collect(alBottom)) {
        int h = c->Height();
        // QRect::bottom() is top + height - 1, hence the + 1: in a height of 100 the bottom is 99,
        // and a bar 20 high lands at 80, leaving 79 as the new bottom.
        c->SetBounds(rest.left(), rest.bottom() + 1 - h, rest.width(), h);
        rest.setBottom(rest.bottom() - c->Height());
    }
    for (TControl* c : collect(alLeft)) {
        int w = c->Width();
        c->SetBounds(rest.left(), rest.top(), w, std::max(0, rest.height()));
        rest.setLeft(rest.left() + c->Width());
    }
    for (TControl* c : collect(alRight)) {
        int w = c->Width();
        c->SetBounds(rest.right() + 1 - w, rest.top(), w, std::max(0, rest.height()));
        rest.setRight(rest.right() - c->Width());
    }
    // Every alClient control gets the same rectangle, so several of them lie on top of each other.
    for (TControl* c : collect(alClient))
        c->SetBounds(rest.left(), rest.top(), std::max(0, rest.width()), std::max(0, rest.height()));

    // Anchored controls keep their distance to the right and bottom edges.
    if (cw > 0 && ch > 0) {
        for (TControl* c : m_controls) {
            if (c->Align() != alNone) continue;
            TAnchors a = c->Anchors();
            int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
            // If the parent grows from 400 to 500, a control at 10 with width 90 and distance 300
            // is stretched to 500 - 10 - 300 = 190 when anchored on both sides, or moved to 500 -
            // 90 - 300 = 110 when anchored on the right only.
            if ((a & akRight) && c->m_anchorRight >= 0) {
                if (a & akLeft)
                    w = cw - l - c->m_anchorRight;
                else
                    l = cw - w - c->m_anchorRight;
            }
            if ((a & akBottom) && c->m_anchorBottom >= 0) {
                if (a & akTop)
                    h = ch - t - c->m_anchorBottom;
                else
                    t = ch - h - c->m_anchorBottom;
            }
            if (QRect(l, t, w, h) != c->BoundsRect()) c->SetBounds(l, t, std::max(0, w), std::max(0, h));
            // Distances that could not be measured while the parent had no size are taken now,
            // from the first layout with a real one.
            if (c->m_anchorRight < 0) c->m_anchorRight = cw - (l + w);
            if (c->m_anchorBottom < 0) c->m_anchorBottom = ch - (t + h);
        }
    }
    m_lastClient = QSize(cw, ch);
    m_aligning = false;
}

void TWinControl::SetComposited(bool v) {
    m_composited = v;
    if (m_widget) m_widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Gathers the focusable windowed controls at every depth into one list sorted by tab order, so
// nested containers are not treated as groups. Equal tab orders keep the order of the tree.
void TWinControl::SelectNext(TWinControl* current, bool forward, bool checkTabStop) {
    std::vector<TControl*> list;
    ForEachControl(this, [&](TControl* c) {
        if (dynamic_cast<TWinControl*>(c) && c->CanFocus() && (!checkTabStop || c->TabStop())) list.push_back(c);
    });
    std::stable_sort(list.begin(), list.end(), [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), current);
    size_t i = 0;
    // A null current, or one that cannot take focus, starts from the first control, or from the
    // last when going backwards.
    if (it == list.end())
        i = forward ? 0 : list.size() - 1;
    else {
        i = size_t(it - list.begin());
        // Wraps at both ends; adding the size before subtracting keeps the unsigned index from
        // going below zero: with three controls, back from 0 is (0 + 3 - 1) % 3 = 2.
        i = forward ? (i + 1) % list.size() : (i + list.size() - 1) % list.size();
    }
    list[i]->SetFocus();
}

// The widget is made without a parent, so SetWidget hides it; the TControl destructor deletes it.
TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) { SetWidget(new QWidget); }

// Visits each control before its children and does not pass root itself to fn.
void ForEachControl(TWinControl* root, const std::function<void(TControl*)>& fn) {
    if (!root) return;
    for (TControl* c : root->ControlList()) {
        fn(c);
        if (auto* w = dynamic_cast<TWinControl*>(c)) ForEachControl(w, fn);
    }
}

// Returns the first match in the order of ForEachControl, ignoring case, or null. The root's own
// name is not compared.
TControl* FindControlByName(TWinControl* root, const QString& name) {
    TControl* found = nullptr;
    ForEachControl(root, [&](TControl* c) {
        if (!found && c->Name().compare(name, Qt::CaseInsensitive) == 0) found = c;
    });
    return found;
}

// Climbs from an inner widget to the nearest one that belongs to a control, so a widget deep
// inside a composite control still finds its control; null when no parent has one.
TControl* FindControlOfWidget(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        QVariant v = w->property("kgControl");
        if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
    }
    return nullptr;
}
