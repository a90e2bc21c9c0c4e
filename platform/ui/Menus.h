/*
 * Declares a component tree for menus and the links from it to Qt. Each item holds its properties,
 * a raw list of child items, a QAction and, where needed, a QMenu for its sub-items; a menu holds
 * one root item whose children are the visible entries. The main menu presents that root through a
 * QMenuBar and the popup menu through a QMenu, both by way of Rebuild(). The three menu classes
 * are friends of the item because they work on its private tree and Qt pointers directly.
 */
#pragma once
// Main and popup menus.
#include "platform/rtl/Classes.h"
#include "platform/ui/Graphics.h"

#include <QPointer>
#include <memory>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
class TMenu;

// Key code with scShift/scCtrl/scAlt, as the form files store it.
using TShortCut = int;
// The modifier bits lie above the low 13 bits, so one int holds both parts: Ctrl with key code
// 0x43 is 0x4043.
constexpr int scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
TShortCut ShortCut(std::uint16_t key, int shiftState); // shiftState: ssShift|ssCtrl|ssAlt
QString ShortCutToText(TShortCut sc);
TShortCut TextToShortCut(const QString& text); // "Ctrl+C", "F5"; 0 when unknown

class TMenuItem : public TComponent {
    KG_DECLARE_CLASS(TMenuItem, TComponent)
    explicit TMenuItem(TComponent* owner = nullptr);
    ~TMenuItem() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& c);
    // The whole caption must be a single dash; a caption such as "-x" is an ordinary entry.
    bool IsLine() const { return m_caption == QLatin1String("-"); }
    TShortCut ShortCut() const { return m_shortCut; }
    void SetShortCut(TShortCut sc);
    bool Checked() const { return m_checked; }
    void SetChecked(bool v);
    bool RadioItem() const { return m_radio; }
    void SetRadioItem(bool v);
    int GroupIndex() const { return m_group; }
    // Stores the number without touching the QAction, as do the other setters defined in this
    // class body.
    void SetGroupIndex(int g) { m_group = g; }
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool v) { m_autoCheck = v; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& h) { m_hint = h; }
    // Hands out the stored bitmap for editing in place, so changes made through this reference
    // bypass SetBitmap().
    TBitmap& Bitmap() { return m_bitmap; }
    void SetBitmap(const TBitmap& b);
    void SetBitmapResource(const QString& name);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int i) { m_imageIndex = i; }

    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* operator[](int index) const { return Items(index); }
    TMenuItem* Parent() const { return m_parent; }
    int MenuIndex() const;
    void SetMenuIndex(int index);
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Removes the item at `index` from this menu (the item is not freed).
    void Delete(int index);
    void Remove(TMenuItem* item);
    void Clear(); // frees the sub-items
    int IndexOf(const TMenuItem* item) const;
    TMenuItem* Find(const QString& caption) const; // ignores '&'

    // Runs the item: check toggling, then OnClick.
    virtual void Click();
    TNotifyEvent OnClick;

    QAction* Action() const { return m_action; }
    QMenu* SubMenu();
    TMenu* Menu() const;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TMenu;
    friend class TMainMenu;
    friend class TPopupMenu;
    void rebuild();
    void updateAction();
    QString m_caption;
    TShortCut m_shortCut = 0;
    bool m_checked = false, m_radio = false, m_autoCheck = false;
    bool m_visible = true, m_enabled = true;
    int m_group = 0;
    int m_imageIndex = -1;
    QString m_hint;
    TBitmap m_bitmap;
    TMenuItem* m_parent = nullptr;
    TMenu* m_menu = nullptr;
    std::vector<TMenuItem*> m_items;
    // A plain pointer: unlike the guarded submenu below, it does not turn null by itself when Qt
    // destroys the action.
    QAction* m_action = nullptr;
    // Qt may delete the menu along with a parent widget; the QPointer then reads null instead of
    // dangling.
    QPointer<QMenu> m_submenu;
};

class TMenu : public TComponent {
    KG_DECLARE_CLASS(TMenu, TComponent)
    explicit TMenu(TComponent* owner = nullptr);
    ~TMenu() override;
    // The root item; its children are the menu's entries.
    TMenuItem* Items() const { return m_items; }
    // Pure virtual, so only a menu kind that knows its Qt widget can be created.
    virtual void Rebuild() = 0;
    // Finds an item anywhere in the menu by component name.
    TMenuItem* FindItemByName(const QString& name) const;

protected:
    TMenuItem* m_items;
};

class TMainMenu : public TMenu {
    KG_DECLARE_CLASS(TMainMenu, TMenu)
    explicit TMainMenu(TComponent* owner = nullptr);
    ~TMainMenu() override;
    QMenuBar* MenuBar() const { return m_bar; }
    void Rebuild() override;
    void Loaded() override;

private:
    // Guarded because a window that takes the bar as a child also deletes it; MenuBar() then
    // returns null.
    QPointer<QMenuBar> m_bar;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
    KG_DECLARE_CLASS(TPopupMenu, TMenu)
    explicit TPopupMenu(TComponent* owner = nullptr);
    ~TPopupMenu() override;
    // Shows the menu at screen coordinates without waiting.
    virtual void Popup(int x, int y);
    TComponent* PopupComponent() const { return m_popupComponent; }
    void SetPopupComponent(TComponent* c) { m_popupComponent = c; }
    bool AutoPopup() const { return m_autoPopup; }
    void SetAutoPopup(bool v) { m_autoPopup = v; }
    QMenu* QtMenu() const { return m_menu; }
    void Rebuild() override;
    TNotifyEvent OnPopup;

private:
    // OnPopup (through the dispatch point) and the rebuild; false when OnPopup raised.
    bool prepare();
    // Guarded like the main menu's bar, so QtMenu() can return null and callers have to allow for
    // it.
    QPointer<QMenu> m_menu;
    TComponent* m_popupComponent = nullptr;
    bool m_autoPopup = true;
    bool m_opening = false;
};

// Caption without accelerator marks ("&Archivo" -> "Archivo").
QString StripHotkey(const QString& caption);
