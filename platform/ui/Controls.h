#pragma once
// Controls as thin wrappers on Qt widgets: positions and sizes, VCL-style Align
// and Anchors, enabled state, colours, fonts, hints, popup menus and events.
#include "platform/rtl/Classes.h"
#include "platform/ui/Graphics.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TWinControl;
class TPopupMenu;
class QEvent;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;

enum TShiftStateFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = int;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Virtual key codes the handlers compare against.
constexpr std::uint16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
                        VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
                        VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
                        VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F10 = 121, VK_F12 = 123;
std::uint16_t QtKeyToVirtualKey(int qtKey);
int VirtualKeyToQtKey(std::uint16_t vk);
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);

using TKeyPressEvent = std::function<void(TObject* sender, QChar& key)>;
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
#include "platform/data/DB.h" // TAlignment is shared with the fields

class TControl;
namespace kg_ui_detail {
class EventBridge;
}

class TControl : public TComponent {
    KG_DECLARE_CLASS(TControl, TComponent)
    explicit TControl(TComponent* owner = nullptr);
    ~TControl() override;

    // The Qt widget behind the control (never null during the control's life).
    QWidget* Widget() const { return m_widget; }
    // Native window id as an integer.
    std::intptr_t Handle() const;
    bool HandleAllocated() const;

    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    virtual void SetBounds(int left, int top, int width, int height);
    QRect BoundsRect() const { return QRect(Left(), Top(), Width(), Height()); }
    virtual int ClientWidth() const;
    virtual int ClientHeight() const;
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    QPoint ClientToScreen(const QPoint& p) const;
    QPoint ScreenToClient(const QPoint& p) const;

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign a);
    TAnchors Anchors() const { return m_anchors; }
    void SetAnchors(TAnchors a);
    // Size limits; 0 = none.
    void SetConstraints(int minW, int minH, int maxW, int maxH);
    int MaxHeight() const { return m_maxH; }
    int MaxWidth() const { return m_maxW; }

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent visible.
    bool Showing() const;
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool v);

    TColor Color() const { return m_color; }
    virtual void SetColor(TColor c);
    TFont& Font() { return m_font; }
    const TFont& Font() const { return m_font; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool v) { m_parentFont = v; }
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool v) { m_parentColor = v; }

    QString Hint() const { return m_hint; }
    virtual void SetHint(const QString& h);
    // Own setting, or the parent's while the control has none (ParentShowHint).
    bool ShowHint() const;
    void SetShowHint(bool v);
    TPopupMenu* PopupMenu() const { return m_popup; }
    void SetPopupMenu(TPopupMenu* menu);
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor c);

    // Caption or text, whichever the control shows.
    virtual QString Caption() const { return m_caption; }
    virtual void SetCaption(const QString& c);
    QString Text() const { return Caption(); }
    void SetText(const QString& t) { SetCaption(t); }

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int v);
    bool TabStop() const;
    void SetTabStop(bool v);

    virtual bool Focused() const;
    virtual bool CanFocus() const;
    virtual void SetFocus();

    void Invalidate();
    void Repaint();
    void Refresh() { Repaint(); }
    void Update();
    void BringToFront();
    void SendToBack();

    // Runs OnClick (controls with their own behaviour override it).
    virtual void Click();
    virtual void DblClick();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;

    // Event hook of the widget; true swallows the event.
    virtual bool WidgetEvent(QEvent* event);

protected:
    // Takes the widget the control stands on; called once by each constructor.
    void SetWidget(QWidget* widget);
    // Also hands the events of `w` (a viewport, a header) to WidgetEvent.
    void ForwardEvents(QWidget* w);
    // Whether a left click on the widget runs Click() (panels, labels, images).
    virtual bool ClickOnRelease() const { return true; }
    virtual void ApplyColor();
    virtual void ApplyFont();
    // Key handling shared by every control; returns true when swallowed.
    virtual bool DoKeyDown(std::uint16_t& key, TShiftState shift);
    virtual bool DoKeyPress(QChar& key);
    virtual void Resized();
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    QPointer<QWidget> m_widget;
    TWinControl* m_parent = nullptr;
    TColor m_color = clBtnFace;
    TFont m_font;
    QString m_caption;
    bool m_visible = true;

private:
    friend class TWinControl;
    friend class kg_ui_detail::EventBridge;
    std::unique_ptr<kg_ui_detail::EventBridge> m_bridge;
    TAlign m_align = alNone;
    TAnchors m_anchors = akLeft | akTop;
    bool m_enabled = true;
    bool m_parentFont = true;
    bool m_parentColor = false;
    bool m_showHint = false;
    bool m_showHintSet = false;
    QString m_hint;
    TPopupMenu* m_popup = nullptr;
    TCursor m_cursor = 0;
    int m_tabOrder = -1;
    int m_minW = 0, m_minH = 0, m_maxW = 0, m_maxH = 0;
    // Anchor distances taken when the parent last laid out.
    int m_anchorRight = -1, m_anchorBottom = -1;
    bool m_colorSet = false;
};

// A control that holds other controls and lays them out by Align.
class TWinControl : public TControl {
    KG_DECLARE_CLASS(TWinControl, TControl)
    explicit TWinControl(TComponent* owner = nullptr);
    ~TWinControl() override;

    int ControlCount() const { return int(m_controls.size()); }
    TControl* Controls(int index) const { return m_controls.at(size_t(index)); }
    const std::vector<TControl*>& ControlList() const { return m_controls; }
    // Windowed children only.
    bool ContainsControl(const TControl* c) const;

    // The widget children are placed in (the page of a tab sheet, the viewport of a
    // scroll box...).
    virtual QWidget* ClientWidget() const { return m_widget; }
    int ClientWidth() const override;
    int ClientHeight() const override;

    // Places aligned children in VCL order: top, bottom, left, right, client;
    // anchored ones follow the parent's size.
    void Realign();
    void DisableAlign() { ++m_alignLock; }
    void EnableAlign();
    // Extra padding around aligned children.
    void SetPadding(int p) {
        m_padding = p;
        Realign();
    }

    // Stand-in of the WS_EX_COMPOSITED window style: the widget paints its
    // children in one pass (no flicker).
    bool Composited() const { return m_composited; }
    void SetComposited(bool v);

    // Selects the next control in tab order inside this control.
    void SelectNext(TWinControl* current, bool forward, bool checkTabStop);

    void Loaded() override;

protected:
    void Resized() override;
    virtual void ControlAdded(TControl*) {}
    virtual void ControlRemoved(TControl*) {}

protected:
    friend class TControl;
    void insertControl(TControl* c);
    void removeControl(TControl* c);

private:
    std::vector<TControl*> m_controls;
    int m_alignLock = 0;
    int m_padding = 0;
    bool m_aligning = false;
    bool m_composited = false;
    QSize m_lastClient;
};

// Plain container control on a QWidget (used for generic windowed controls).
class TCustomControl : public TWinControl {
    KG_DECLARE_CLASS(TCustomControl, TWinControl)
    explicit TCustomControl(TComponent* owner = nullptr);
};

// Recursive helpers over the control tree.
void ForEachControl(TWinControl* root, const std::function<void(TControl*)>& fn);
TControl* FindControlByName(TWinControl* root, const QString& name);
// The control that stands on `w` or on its nearest parent widget.
TControl* FindControlOfWidget(const QWidget* w);
