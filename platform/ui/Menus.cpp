/*
 * Keeps a tree of menu items in step with Qt actions and menus. A TMenuItem holds the state itself
 * and copies it to its QAction through updateAction. Changes to the child list end in rebuild,
 * which refills the submenu and then has the menu at the root refill its bar or popup. A user's
 * choice travels the other way, from the action to Click and OnClick. Deleting an item detaches
 * its children but does not free them.
 */
#include "platform/ui/Menus.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dispatch.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

// A single ampersand marks the hotkey and a doubled one is literal: "&Save" gives "Save" and
// "R&&D" gives "R&D". A lone one at the end is dropped.
QString StripHotkey(const QString& caption) {
    QString r;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                r += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        r += caption[i];
    }
    return r;
}

// Packs key and modifier bits into one integer. toSequence reads the key from the low byte, so
// codes must not exceed 255.
TShortCut ShortCut(std::uint16_t key, int shift) {
    int sc = key;
    if (shift & ssShift) sc |= scShift;
    if (shift & ssCtrl) sc |= scCtrl;
    if (shift & ssAlt) sc |= scAlt;
    return sc;
}

static QKeySequence toSequence(TShortCut sc) {
    if (!sc) return QKeySequence();
    int key = VirtualKeyToQtKey(std::uint16_t(sc & 0xFF));
    int mods = 0;
    if (sc & scShift) mods |= Qt::SHIFT;
    if (sc & scCtrl) mods |= Qt::CTRL;
    if (sc & scAlt) mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

QString ShortCutToText(TShortCut sc) { return toSequence(sc).toString(QKeySequence::PortableText); }

// Only the first chord counts: "Ctrl+K, Ctrl+C" becomes Ctrl+K. Empty text or a key without a
// virtual code gives 0.
TShortCut TextToShortCut(const QString& text) {
    QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (seq.isEmpty()) return 0;
    QKeyCombination kc = seq[0];
    std::uint16_t vk = QtKeyToVirtualKey(kc.key());
    if (!vk) return 0;
    int shift = 0;
    if (kc.keyboardModifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (kc.keyboardModifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (kc.keyboardModifiers() & Qt::AltModifier) shift |= ssAlt;
    return ShortCut(vk, shift);
}

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_action(new QAction) {
    // The action has no Qt parent, so clearing a QMenu merely detaches it and the destructor here
    // must delete it.
    kg::ui::ConnectHandler(m_action, &QAction::triggered, m_action, this, [this](bool) { Click(); });
}

TMenuItem::~TMenuItem() {
    // Leaving the parent comes first: its rebuild takes m_action out of the Qt menus while the
    // action still exists.
    if (m_parent) m_parent->Remove(this);
    // Without this, children that outlive the item would call Remove on a freed parent.
    for (TMenuItem* i : m_items) i->m_parent = nullptr;
    delete m_submenu.data();
    delete m_action;
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

TMenu* TMenuItem::Menu() const {
    const TMenuItem* i = this;
    while (i->m_parent) i = i->m_parent;
    return i->m_menu;
}

void TMenuItem::SetCaption(const QString& c) {
    m_caption = c;
    updateAction();
}
void TMenuItem::SetShortCut(TShortCut sc) {
    m_shortCut = sc;
    updateAction();
}
void TMenuItem::SetChecked(bool v) {
    if (v && m_radio && m_parent) {
        // Radio items with the same m_group under one parent exclude each other. Unchecking skips
        // this loop, so a group can end up with none checked.
        for (TMenuItem* s : m_parent->m_items)
            if (s != this && s->m_radio && s->m_group == m_group) {
                s->m_checked = false;
                s->updateAction();
            }
    }
    m_checked = v;
    updateAction();
}
void TMenuItem::SetRadioItem(bool v) {
    m_radio = v;
    updateAction();
}
void TMenuItem::SetVisible(bool v) {
    m_visible = v;
    updateAction();
}
void TMenuItem::SetEnabled(bool v) {
    m_enabled = v;
    updateAction();
}
void TMenuItem::SetBitmap(const TBitmap& b) {
    m_bitmap = b;
    updateAction();
}
void TMenuItem::SetBitmapResource(const QString& name) {
    m_bitmap.LoadFromResourceName(name);
    updateAction();
}

void TMenuItem::updateAction() {
    m_action->setSeparator(IsLine());
    // A separator with a text is a section heading in Qt's styles: a line has none.
    m_action->setText(IsLine() ? QString() : m_caption);
    m_action->setShortcut(toSequence(m_shortCut));
    // A checked item must be checkable for Qt to show its mark, even without radio or auto-check.
    m_action->setCheckable(m_checked || m_radio || m_autoCheck);
    m_action->setChecked(m_checked);
    m_action->setVisible(m_visible);
    m_action->setEnabled(m_enabled);
    m_action->setIcon(m_bitmap.Empty() ? QIcon() : QIcon(m_bitmap.Pixmap()));
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Índice de menú fuera de rango (%1)").arg(index));
    return m_items[size_t(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

int TMenuItem::MenuIndex() const { return m_parent ? m_parent->IndexOf(this) : -1; }

void TMenuItem::SetMenuIndex(int index) {
    if (!m_parent) return;
    TMenuItem* p = m_parent;
    int cur = p->IndexOf(this);
    index = std::clamp(index, 0, p->Count() - 1);
    if (cur == index) return;
    // index is the final position, as the item is taken out before it is put back: moving Open to
    // 2 in Open, Save, Print, Exit gives Save, Print, Open, Exit.
    p->m_items.erase(p->m_items.begin() + cur);
    p->m_items.insert(p->m_items.begin() + index, this);
    p->rebuild();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item) return;
    if (item->m_parent) throw EInvalidOperation(QStringLiteral("El elemento de menú ya pertenece a un menú"));
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, item);
    item->m_parent = this;
    rebuild();
}

// Detaches the item without freeing it, unlike Clear. Items() raises EListError for a bad index
// before anything changes.
void TMenuItem::Delete(int index) {
    TMenuItem* i = Items(index);
    m_items.erase(m_items.begin() + index);
    i->m_parent = nullptr;
    rebuild();
}

void TMenuItem::Remove(TMenuItem* item) {
    // Raises nothing: the destructor of an item removes it from its parent.
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end()) return;
    m_items.erase(it);
    item->m_parent = nullptr;
    rebuild();
}

void TMenuItem::Clear() {
    while (!m_items.empty()) {
        TMenuItem* i = m_items.back();
        m_items.pop_back();
        // With the link cut, the item's destructor skips Remove, so there is one rebuild at the
        // end and not one per item.
        i->m_parent = nullptr;
        delete i;
    }
    rebuild();
}

// Searches direct children only, ignoring hotkeys and case; "&Open" matches "open".
TMenuItem* TMenuItem::Find(const QString& caption) const {
    for (TMenuItem* i : m_items)
        if (StripHotkey(i->m_caption).compare(StripHotkey(caption), Qt::CaseInsensitive) == 0) return i;
    return nullptr;
}

QMenu* TMenuItem::SubMenu() {
    if (!m_submenu) {
        m_submenu = new QMenu;
        for (TMenuItem* i : m_items) m_submenu->addAction(i->m_action);
    }
    return m_submenu;
}

void TMenuItem::rebuild() {
    if (m_items.empty()) {
        // Unhooked before the deletion so that the action does not point at a freed menu.
        m_action->setMenu(nullptr);
        delete m_submenu.data();
    } else {
        QMenu* m = SubMenu();
        m->clear();
        for (TMenuItem* i : m_items) m->addAction(i->m_action);
        // The root of a TMenu is left out: the bar or popup shows its children directly.
        if (m_parent || !m_menu) m_action->setMenu(m);
    }
    // Skipped while the menu is loading; TMainMenu::Loaded fills the bar afterwards.
    if (TMenu* menu = Menu())
        if (!menu->Loading()) menu->Rebuild();
}

void TMenuItem::Click() {
    if (!m_enabled) return;
    // On a user's click Qt has already toggled a checkable action. Auto-check brings m_checked
    // into line with it; otherwise updateAction sets the action back to m_checked.
    if (m_autoCheck)
        SetChecked(!m_checked);
    else
        updateAction();
    if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------- menus

TMenu::TMenu(TComponent* owner) : TComponent(owner), m_items(new TMenuItem(nullptr)) { m_items->m_menu = this; }

TMenu::~TMenu() {
    // Items owned by the form are freed by it; only the root is ours.
    for (TMenuItem* i : m_items->m_items) i->m_parent = nullptr;
    // Clear() would not do here, since it deletes the items; emptying the list leaves them to
    // their owner.
    m_items->m_items.clear();
    delete m_items;
}

TMenuItem* TMenu::FindItemByName(const QString& name) const {
    // Depth first: an item is tested before its children, and its whole subtree before the next
    // sibling.
    std::function<TMenuItem*(TMenuItem*)> walk = [&](TMenuItem* p) -> TMenuItem* {
        for (TMenuItem* i : p->m_items) {
            if (i->Name().compare(name, Qt::CaseInsensitive) == 0) return i;
            if (TMenuItem* f = walk(i)) return f;
        }
        return nullptr;
    };
    return walk(m_items);
}

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner), m_bar(new QMenuBar) {}
TMainMenu::~TMainMenu() { delete m_bar.data(); }

void TMainMenu::Rebuild() {
    if (!m_bar) return;
    m_bar->clear();
    for (TMenuItem* i : m_items->m_items) {
        if (!i->m_items.empty()) i->m_action->setMenu(i->SubMenu());
        m_bar->addAction(i->m_action);
    }
}

void TMainMenu::Loaded() {
    TMenu::Loaded();
    Rebuild();
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner), m_menu(new QMenu) {
    // OnPopup also runs when the menu opens without Popup() (the drop-down arrow
    // of a tool button that shows it).
    kg::ui::ConnectHandler(m_menu.data(), &QMenu::aboutToShow, m_menu.data(), this, [this] {
        if (!m_opening) prepare();
    });
}
// Rebuild follows OnPopup because the handler may add or remove items. It runs even if the handler
// fails; the result tells Popup whether to open.
bool TPopupMenu::prepare() {
    const bool ok = kg::ui::CallHandler(this, [this] {
        if (OnPopup) OnPopup(this);
    });
    Rebuild();
    return ok;
}
TPopupMenu::~TPopupMenu() { delete m_menu.data(); }

void TPopupMenu::Rebuild() {
    if (!m_menu) return;
    m_menu->clear();
    for (TMenuItem* i : m_items->m_items) m_menu->addAction(i->m_action);
}

void TPopupMenu::Popup(int x, int y) {
    // A menu whose OnPopup failed stays closed.
    if (!prepare() || !m_menu) return;
    // popup() emits aboutToShow, which would run prepare a second time without this flag. It
    // returns without waiting for a choice, so the flag is cleared at once.
    m_opening = true;
    m_menu->popup(QPoint(x, y));
    m_opening = false;
}
