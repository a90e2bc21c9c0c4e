/*
 * Binds edit controls, a label and a row of navigation buttons to a data set through data links.
 * Data flows out when a link reports a change and showField() copies the field into the widget. It
 * flows back when user input puts the link into edit, marks it modified, and UpdateRecord() has
 * OnUpdateData write the widget's value to the field. Flags such as m_showing mark changes made by
 * the code itself, so they are not taken for user input. The navigator turns clicks into data set
 * commands, and the registration at the end connects form property names to the setters.
 */
#include "platform/ui/DBCtrls.h"

#include "platform/ui/Dispatch.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {
// The bound field is tested before CanModify(), so a control with no field counts as not editable
// whatever the link says.
bool editable(TFieldDataLink& link, bool readOnly) { return !readOnly && link.Field() && link.CanModify(); }
} // namespace

// ---------------------------------------------------------------- TDBEdit

TDBEdit::TDBEdit(TComponent* owner) : TEdit(owner) {
    m_link.Control = this;
    m_link.OnDataChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    // The box stays open for typing while the data set is merely browsing but could be modified,
    // because the first typed character is what starts the edit.
    m_link.OnEditingChange = kg::ui::GuardedHandler(
        this, [this](TObject*) { LineEdit()->setReadOnly(!m_link.Editing() && !m_link.CanModify()); });
    m_link.OnActiveChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    // Not wrapped in GuardedHandler like its neighbours: a value the field rejects has to reach
    // the caller of UpdateRecord(), where the catch in WidgetEvent() deals with it.
    m_link.OnUpdateData = [this](TObject*) {
        if (Field()) Field()->SetText(LineEdit()->text());
    };
    // Qt emits textEdited for changes by the user and not for setText(), so showField() does not
    // come back through here. The first edit has to open the record; later ones just mark the link
    // modified.
    kg::ui::ConnectHandler(LineEdit(), &QLineEdit::textEdited, LineEdit(), this, [this](const QString& typed) {
        if (m_showing) return;
        if (!m_link.Editing()) {
            // Taken before Edit(), because both the redisplay it causes and the setText() below
            // move the cursor.
            int pos = LineEdit()->cursorPosition();
            if (!editable(m_link, m_readOnly) || !m_link.Edit()) {
                // The character is already in the box by now, so a refused edit has to put the
                // field's own text back.
                showField();
                QApplication::beep();
                return;
            }
            // Going into edit shows the field again: keep what was typed.
            m_showing = true;
            // With "abc" in the field and a "d" typed at the end, Edit() redisplays "abc"; this
            // line brings back "abcd" and the next one returns the cursor to position 4.
            LineEdit()->setText(typed);
            LineEdit()->setCursorPosition(pos);
            m_showing = false;
        }
        // Sets the state that IsModified() reports later: Escape uses it to undo, and losing focus
        // uses it to write the text to the field.
        m_link.Modified();
    });
    showField();
}
// Detaches in the destructor body, while the members still exist, because a handler fired by the
// detaching would use this object.
TDBEdit::~TDBEdit() {
    m_link.OnDataChange = nullptr;
    m_link.SetDataSource(nullptr);
}
// The setting lives in three places that must agree: m_readOnly for editable(), the link for
// CanModify(), and the widget itself. OnEditingChange may later rewrite the widget's copy from the
// link's state.
void TDBEdit::SetReadOnly(bool v) {
    m_readOnly = v;
    m_link.SetReadOnly(v);
    LineEdit()->setReadOnly(v);
}
// Shows the plain Text() while the control has focus or the record is being edited, and the
// formatted DisplayText() otherwise. That choice is why gaining focus calls this method again.
void TDBEdit::showField() {
    m_showing = true;
    TField* f = Field();
    if (!f)
        LineEdit()->setText(QString());
    else
        LineEdit()->setText(Focused() || m_link.Editing() ? f->Text() : f->DisplayText());
    // The control's own limit wins over the field's: for a string field of size 30, a MaxLength of
    // 0 gives 30 and a MaxLength of 10 gives 10.
    if (f && f->Size() > 0 && f->DataType() == ftString)
        LineEdit()->setMaxLength(MaxLength() > 0 ? MaxLength() : f->Size());
    m_showing = false;
}
// The base class sees the key first and may swallow it. Escape is consumed just while there are
// unsaved changes; otherwise it is returned as unhandled, so others can still act on it.
bool TDBEdit::DoKeyDown(std::uint16_t& key, TShiftState shift) {
    if (TEdit::DoKeyDown(key, shift)) return true;
    if (key == VK_ESCAPE && m_link.IsModified()) {
        m_link.Reset();
        LineEdit()->selectAll();
        return true;
    }
    return false;
}
// Stops a printable character before it reaches a box that cannot be edited. Non-printing keys
// such as Backspace pass through here, and the textEdited handler undoes their effect if editing
// is refused.
bool TDBEdit::DoKeyPress(QChar& key) {
    if (TEdit::DoKeyPress(key)) return true;
    if (key.isPrint() && !editable(m_link, m_readOnly)) {
        QApplication::beep();
        return true;
    }
    return false;
}
// Leaving the control writes pending text to the field. If that throws, the exception is handled
// here rather than let out into Qt's event loop, and the text is selected for correction. The base
// class gets the event in either case.
bool TDBEdit::WidgetEvent(QEvent* e) {
    if (e->type() == QEvent::FocusOut && m_link.IsModified()) {
        try {
            m_link.UpdateRecord();
        } catch (...) {
            LineEdit()->selectAll();
            kg::ui::HandleCurrentException(this);
        }
    } else if (e->type() == QEvent::FocusIn) {
        // Swaps the formatted text for the editable one now that the control has focus.
        showField();
    }
    return TEdit::WidgetEvent(e);
}

// ---------------------------------------------------------------- TDBMemo

TDBMemo::TDBMemo(TComponent* owner) : TMemo(owner) {
    m_link.Control = this;
    m_link.OnDataChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnActiveChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnUpdateData = [this](TObject*) {
        // The editor separates lines with a single LF while the field stores CR LF, so "a", LF,
        // "b" grows from three characters to four. showField() makes the opposite conversion.
        if (Field()) Field()->SetAsString(Editor()->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    };
    // Unlike the line edit's textEdited, textChanged also fires for setPlainText(). Without the
    // m_showing test, displaying a record would put it into edit.
    kg::ui::ConnectHandler(Editor(), &QPlainTextEdit::textChanged, Editor(), this, [this] {
        if (m_showing) return;
        if (!m_link.Editing()) {
            // Copied before Edit(), which may redisplay the old field value over what the user has
            // just typed.
            QString typed = Editor()->toPlainText();
            if (!editable(m_link, m_readOnly) || !m_link.Edit()) {
                showField();
                return;
            }
            m_showing = true;
            // setPlainText() resets the cursor and the undo history, so it is skipped when Edit()
            // left the text alone.
            if (Editor()->toPlainText() != typed) Editor()->setPlainText(typed);
            m_showing = false;
        }
        m_link.Modified();
    });
}
TDBMemo::~TDBMemo() {
    m_link.OnDataChange = nullptr;
    m_link.SetDataSource(nullptr);
}
void TDBMemo::SetReadOnly(bool v) {
    m_readOnly = v;
    m_link.SetReadOnly(v);
    Editor()->setReadOnly(v);
}
// Converts CR LF to LF before comparing. Otherwise multi-line text would look different each time,
// and the editor would be refilled, losing the cursor position.
void TDBMemo::showField() {
    m_showing = true;
    TField* f = Field();
    QString t = f ? f->AsString() : QString();
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (Editor()->toPlainText() != t) Editor()->setPlainText(t);
    m_showing = false;
}
// Escape arrives here as character 27 and undoes pending changes, a job TDBEdit does in
// DoKeyDown(). Printable keys are swallowed without a beep when the field cannot be edited.
bool TDBMemo::DoKeyPress(QChar& key) {
    if (TMemo::DoKeyPress(key)) return true;
    if (key == QChar(27) && m_link.IsModified()) {
        m_link.Reset();
        return true;
    }
    if (key.isPrint() && !editable(m_link, m_readOnly)) return true;
    return false;
}
bool TDBMemo::WidgetEvent(QEvent* e) {
    if (e->type() == QEvent::FocusOut && m_link.IsModified()) {
        try {
            m_link.UpdateRecord();
        } catch (...) {
            kg::ui::HandleCurrentException(this);
        }
    }
    return TMemo::WidgetEvent(e);
}

// ---------------------------------------------------------------- TDBCheckBox

TDBCheckBox::TDBCheckBox(TComponent* owner) : TCheckBox(owner) {
    m_link.Control = this;
    m_link.OnDataChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnActiveChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    // The value lists may hold several alternatives separated by semicolons, and the first one is
    // stored: with "Yes;Y;1" a checked box writes "Yes". A grayed box is written as unchecked.
    m_link.OnUpdateData = [this](TObject*) {
        TField* f = Field();
        if (!f) return;
        QString v = (State() == cbChecked ? m_valueChecked : m_valueUnchecked).section(QLatin1Char(';'), 0, 0);
        // For a Boolean field the words True and False are stored as a real Boolean; other words
        // go through SetText(), which leaves their conversion to the field.
        if (f->DataType() == ftBoolean && (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
                                           v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0))
            f->SetAsBoolean(State() == cbChecked);
        else
            f->SetText(v);
    };
}
TDBCheckBox::~TDBCheckBox() {
    m_link.OnDataChange = nullptr;
    m_link.SetDataSource(nullptr);
}
// A Boolean field decides the state directly. Other types are compared with the alternatives
// ignoring case, so "y" matches "Yes;Y;1", and the checked list is tried first. A value in neither
// list shows as grayed, while no field at all shows as unchecked.
void TDBCheckBox::showField() {
    TField* f = Field();
    TCheckBoxState s = cbUnchecked;
    if (f && !f->IsNull()) {
        QString t = f->Text();
        auto matches = [&](const QString& list) {
            for (const QString& v : list.split(QLatin1Char(';')))
                if (v.compare(t, Qt::CaseInsensitive) == 0) return true;
            return false;
        };
        if (f->DataType() == ftBoolean)
            s = f->AsBoolean() ? cbChecked : cbUnchecked;
        else if (matches(m_valueChecked))
            s = cbChecked;
        else if (matches(m_valueUnchecked))
            s = cbUnchecked;
        else
            s = cbGrayed;
    } else if (f) {
        // A null value is grayed if the box allows a third state, and unchecked if it does not.
        s = AllowGrayed() ? cbGrayed : cbUnchecked;
    }
    // The flag brackets SetState() so that this change can be told apart from a click by the user.
    m_settingState = true;
    SetState(s);
    m_settingState = false;
}
// The new state is read first because Edit() may redisplay the field and reset the box; it is then
// set again. The value is written at once instead of waiting for the focus to leave.
void TDBCheckBox::Toggled() {
    TCheckBoxState wanted = State();
    if (!editable(m_link, m_readOnly) || !m_link.Edit()) {
        showField();
        return;
    }
    m_settingState = true;
    SetState(wanted);
    m_settingState = false;
    m_link.Modified();
    m_link.UpdateRecord();
}

// ---------------------------------------------------------------- TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {
    m_link.Control = this;
    m_link.OnDataChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnActiveChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    // Writes m_value rather than looking up the selected index, so m_value must be current before
    // UpdateRecord() is called.
    m_link.OnUpdateData = [this](TObject*) {
        if (Field()) Field()->SetText(m_value);
    };
    m_values.OnChange = [this](TObject*) { showField(); };
}
TDBRadioGroup::~TDBRadioGroup() {
    m_link.OnDataChange = nullptr;
    m_values.OnChange = nullptr;
    m_link.SetDataSource(nullptr);
}
// Values may be shorter than the item list; items past its end stand for their own caption. With
// items Cash, Card, Transfer and values C, D, index 1 gives "D" and index 2 gives "Transfer". A
// negative index, meaning no selection, gives an empty string.
QString TDBRadioGroup::valueOf(int i) const {
    if (i < 0) return QString();
    return i < m_values.Count() ? m_values.Get(i) : m_items.Get(i);
}
// Selects the first item whose value matches, ignoring case. Without a match the selection is
// cleared to -1, yet m_value keeps the given text.
void TDBRadioGroup::SetValue(const QString& v) {
    m_value = v;
    int idx = -1;
    for (int i = 0; i < m_items.Count(); ++i)
        if (valueOf(i).compare(v, Qt::CaseInsensitive) == 0) {
            idx = i;
            break;
        }
    m_updating = true;
    TCustomRadioGroup::SetItemIndex(idx);
    m_updating = false;
}
void TDBRadioGroup::showField() {
    TField* f = Field();
    SetValue(f ? f->Text() : QString());
}
// Matches the field again once loading is done, since the items and values it is compared with may
// have been read after the link was set.
void TDBRadioGroup::Loaded() {
    TCustomRadioGroup::Loaded();
    showField();
}
// The choice is saved before Edit(), which may show the old value and move m_itemIndex back.
// Click() comes last, so its handlers run after the field has been written, and a refused change
// does not reach them.
void TDBRadioGroup::UserChanged() {
    int wanted = m_itemIndex;
    if (!editable(m_link, m_readOnly) || !m_link.Edit()) {
        showField();
        return;
    }
    m_value = valueOf(wanted);
    SetValue(m_value);
    m_link.Modified();
    m_link.UpdateRecord();
    Click();
}

// ---------------------------------------------------------------- TDBText

TDBText::TDBText(TComponent* owner) : TLabel(owner) {
    // No OnUpdateData here: the label shows the field and writes nothing back.
    m_link.Control = this;
    m_link.OnDataChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnActiveChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    SetAutoSize(false);
}
TDBText::~TDBText() {
    m_link.OnDataChange = nullptr;
    m_link.SetDataSource(nullptr);
}
void TDBText::showField() {
    TField* f = Field();
    // Without a field, a form being designed shows the control's name so that the label can still
    // be seen; at run time it is blank.
    Label()->setText(f ? f->DisplayText() : (Designing() ? Name() : QString()));
}

// ---------------------------------------------------------------- TDBComboBox

TDBComboBox::TDBComboBox(TComponent* owner) : TCustomComboBox(owner) {
    m_link.Control = this;
    m_link.OnDataChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnActiveChange = kg::ui::GuardedHandler(this, [this](TObject*) { showField(); });
    m_link.OnUpdateData = [this](TObject*) {
        if (Field()) Field()->SetText(Caption());
    };
}
TDBComboBox::~TDBComboBox() {
    m_link.OnDataChange = nullptr;
    m_link.SetDataSource(nullptr);
}
// SetCaption() can lead to Change(), which returns at once while m_showing is set.
void TDBComboBox::showField() {
    m_showing = true;
    TField* f = Field();
    SetCaption(f ? f->Text() : QString());
    m_showing = false;
}
// Handles a change of the combo's text. The new text is saved across Edit() and put back, as in
// TDBEdit. The inherited Change() is reached just for accepted user changes, not for redisplays or
// refused edits.
void TDBComboBox::Change() {
    if (m_showing) return;
    if (!m_link.Editing()) {
        QString typed = Caption();
        if (!editable(m_link, m_readOnly) || !m_link.Edit()) {
            showField();
            return;
        }
        m_showing = true;
        SetCaption(typed);
        m_showing = false;
    }
    m_link.Modified();
    TCustomComboBox::Change();
}
bool TDBComboBox::WidgetEvent(QEvent* e) {
    if (e->type() == QEvent::FocusOut && m_link.IsModified()) {
        try {
            m_link.UpdateRecord();
        } catch (...) {
            kg::ui::HandleCurrentException(this);
        }
    }
    return TCustomComboBox::WidgetEvent(e);
}

// ---------------------------------------------------------------- navigator

QStringList NavigateBtnNames() {
    // SetValue() receives nothing but this list, so a name's position is what ties it to a button.
    // Keep it in the order of TNavigateBtn.
    return {"nbFirst", "nbPrior", "nbNext",   "nbLast",    "nbInsert",       "nbDelete",
            "nbEdit",  "nbPost",  "nbCancel", "nbRefresh", "nbApplyUpdates", "nbCancelUpdates"};
}

// Reduces the link's notifications to one action: the navigator recomputes the state of its whole
// button row, whatever has changed.
class TDBNavigator::Link : public TDataLink {
public:
    explicit Link(TDBNavigator* n) : m_nav(n) {}

protected:
    void ActiveChanged() override { update(); }
    void DataSetChanged() override { update(); }
    void EditingChanged() override { update(); }
    void RecordChanged(TField*) override { update(); }

private:
    void update() {
        kg::ui::CallHandler(m_nav, [this] { m_nav->UpdateButtons(); });
    }
    TDBNavigator* m_nav;
};

// The tool button is a Qt child of the navigator's widget, which therefore must exist already and
// will delete it.
TNavButton::TNavButton(TDBNavigator* nav, TNavigateBtn index)
    : m_nav(nav), m_index(index), m_button(new QToolButton(nav->Widget())) {
    // Clicking a button leaves the focus in the edit control, so the click does not set off the
    // write that control does on losing focus.
    m_button->setFocusPolicy(Qt::NoFocus);
    kg::ui::ConnectHandler(m_button, &QToolButton::clicked, m_button, m_nav, [this] { Click(); });
    // Indexed by TNavigateBtn, so it needs an entry per button in enum order. The escaped entries
    // are UTF-8 bytes, hence fromUtf8() below.
    static const char* fallback[] = {"|<",           "<", ">", ">|", "+", "-", "^", "\xe2\x9c\x93", "x",
                                     "\xe2\x86\xbb", "A", "C"};
    m_button->setText(QString::fromUtf8(fallback[index]));
}
void TNavButton::SetGlyph(const TBitmap& b) {
    m_glyph = b;
    apply();
}
void TNavButton::SetNumGlyphs(int n) {
    // At least 1, because the strip's width is divided by this number.
    m_numGlyphs = std::max(1, n);
    apply();
}
// Stores the bitmap and its count together before the single apply(), so that a new strip is not
// cut up using the old count.
void TNavButton::SetGlyphResource(const QString& name, int numGlyphs) {
    TBitmap b;
    b.LoadFromResourceName(name);
    if (!b.Empty() && numGlyphs > 1) b.SetPixmap(::GlyphResource(name, numGlyphs));
    m_glyph = b;
    m_numGlyphs = std::max(1, numGlyphs);
    apply();
}
// The bitmap is a strip of equal images side by side, the normal one first and the disabled one
// second. A 32x16 strip with two glyphs gives w = 16, and a disabled button takes the part
// starting at x = 16.
QPixmap TNavButton::CurrentGlyph() const {
    if (m_glyph.Empty()) return QPixmap();
    const QPixmap& pm = m_glyph.Pixmap();
    int w = pm.width() / m_numGlyphs;
    return pm.copy((!Enabled() && m_numGlyphs > 1) ? w : 0, 0, w, pm.height());
}
QString TNavButton::Hint() const { return m_index < m_nav->m_hints.Count() ? m_nav->m_hints.Get(m_index) : QString(); }
bool TNavButton::Enabled() const { return m_button->isEnabled(); }
bool TNavButton::Visible() const { return m_nav->m_visible & NavBtn(m_index); }
void TNavButton::Click() { m_nav->BtnClick(m_index); }
// Without a bitmap the icon is removed and the text from the constructor serves as the label. With
// one, the button shows the icon alone, sized to a single image of the strip.
void TNavButton::apply() {
    if (m_glyph.Empty()) {
        m_button->setIcon(QIcon());
        return;
    }
    const QPixmap& all = m_glyph.Pixmap();
    int w = all.width() / m_numGlyphs;
    QIcon icon;
    icon.addPixmap(all.copy(0, 0, w, all.height()), QIcon::Normal);
    if (m_numGlyphs > 1) icon.addPixmap(all.copy(w, 0, w, all.height()), QIcon::Disabled);
    m_button->setIcon(icon);
    m_button->setIconSize(QSize(w, all.height()));
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// The order matters: the buttons need the widget as their parent, and layout() and UpdateButtons()
// go through m_buttons, so the whole array has to be filled first.
TDBNavigator::TDBNavigator(TComponent* owner) : TWinControl(owner), m_link(std::make_unique<Link>(this)) {
    SetWidget(new QWidget);
    m_widget->resize(240, 25);
    for (int i = 0; i < kNavButtonCount; ++i)
        m_buttons[size_t(i)] = std::make_unique<TNavButton>(this, TNavigateBtn(i));
    m_hints.OnChange = [this](TObject*) { applyHints(); };
    layout();
    UpdateButtons();
}
TDBNavigator::~TDBNavigator() {
    m_hints.OnChange = nullptr;
    m_link->SetDataSource(nullptr);
}
// Updates the buttons itself instead of counting on the link to report the change of source.
void TDBNavigator::SetDataSource(TDataSource* ds) {
    m_link->SetDataSource(ds);
    UpdateButtons();
}
void TDBNavigator::SetHint(const QString& h) {
    TWinControl::SetHint(h);
    applyHints();
}
void TDBNavigator::SetVisibleButtons(TNavButtonSet s) {
    m_visible = s;
    layout();
}
void TDBNavigator::SetFlat(bool v) {
    m_flat = v;
    for (auto& b : m_buttons) b->m_button->setAutoRaise(v);
}
// Repeats the work of the constructor with the size, hints and source that were read from the
// form.
void TDBNavigator::Loaded() {
    TWinControl::Loaded();
    layout();
    applyHints();
    UpdateButtons();
}
void TDBNavigator::Resized() {
    TWinControl::Resized();
    layout();
}
// Shares the width equally among the visible buttons and gives the rounding remainder to the last.
// For a width of 245 and ten buttons, w is 24, nine take 216 and the last gets 29. With none
// visible, the test on n avoids a division by zero.
void TDBNavigator::layout() {
    int n = 0;
    for (auto& b : m_buttons) n += b->Visible();
    int w = n ? Width() / n : 0, x = 0, k = 0;
    for (auto& b : m_buttons) {
        if (!b->Visible()) {
            b->m_button->hide();
            continue;
        }
        int bw = (++k == n) ? Width() - x : w;
        b->m_button->setGeometry(x, 0, bw, Height());
        b->m_button->show();
        x += bw;
    }
}
void TDBNavigator::applyHints() {
    for (auto& b : m_buttons) b->m_button->setToolTip(ShowHint() ? b->Hint() : QString());
}
// Derives the buttons' state from the data set. The tests start from active, which is false when
// there is no data set, so short-circuiting keeps a null ds from being used. Insert stays enabled
// during an edit, whereas Delete and Edit need browse state and a record.
void TDBNavigator::UpdateButtons() {
    TDataSet* ds = m_link->DataSet();
    bool active = m_link->Active() && ds && ds->Active();
    bool browsing = active && ds->State() == dsBrowse;
    bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
    bool canModify = active && ds->CanModify() && !m_link->ReadOnly();
    bool upEnable = active && !ds->Bof();
    bool dnEnable = active && !ds->Eof();
    bool empty = !active || ds->IsEmpty();
    auto set = [&](TNavigateBtn b, bool on) {
        // A disabled navigator turns its buttons off whatever the data set allows.
        m_buttons[size_t(b)]->m_button->setEnabled(on && Enabled());
        m_buttons[size_t(b)]->apply();
    };
    set(nbFirst, upEnable);
    set(nbPrior, upEnable);
    set(nbNext, dnEnable);
    set(nbLast, dnEnable);
    set(nbInsert, canModify);
    set(nbDelete, browsing && canModify && !empty);
    set(nbEdit, browsing && canModify && !empty);
    set(nbPost, editing && canModify);
    set(nbCancel, editing && canModify);
    set(nbRefresh, browsing);
    // The cast gives null for other kinds of data set and for none, which leaves both update
    // buttons off. An edit in progress counts as a change even before it is in the change count.
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    bool changes = cds && active && (cds->ChangeCount() > 0 || editing);
    set(nbApplyUpdates, changes);
    set(nbCancelUpdates, changes);
}
// BeforeAction runs inside the try block, so a handler can stop the command by throwing, which
// skips OnClick too. Otherwise OnClick runs even if the data set is closed or the user declined a
// deletion.
void TDBNavigator::BtnClick(TNavigateBtn b) {
    TDataSet* ds = m_link->DataSet();
    try {
        if (BeforeAction) BeforeAction(this, b);
        if (ds && ds->Active()) {
            switch (b) {
            case nbFirst: ds->First(); break;
            case nbPrior: ds->Prior(); break;
            case nbNext: ds->Next(); break;
            case nbLast: ds->Last(); break;
            case nbInsert: ds->Insert(); break;
            case nbDelete:
                if (!m_confirmDelete ||
                    MessageDlg(QStringLiteral("¿Eliminar el registro?"), mtConfirmation, mbOKCancel) == mrOk)
                    ds->Delete();
                break;
            case nbEdit: ds->Edit(); break;
            case nbPost: ds->Post(); break;
            case nbCancel: ds->Cancel(); break;
            case nbRefresh: ds->Refresh(); break;
            case nbApplyUpdates:
                if (auto* cds = dynamic_cast<TClientDataSet*>(ds)) {
                    // Ends an edit in progress first, so that the record being edited is among the
                    // updates applied.
                    cds->CheckBrowseMode();
                    cds->ApplyUpdates(-1);
                }
                break;
            case nbCancelUpdates:
                if (auto* cds = dynamic_cast<TClientDataSet*>(ds)) {
                    // Drops the edit in progress before undoing the changes already recorded.
                    cds->Cancel();
                    cds->CancelUpdates();
                }
                break;
            }
        }
        if (OnClick) OnClick(this, b);
    } catch (...) {
        // Brings the buttons up to date before the error is handled, as the command may have
        // changed the state before failing.
        UpdateButtons();
        kg::ui::HandleCurrentException(this);
    }
    UpdateButtons();
}

// ---------------------------------------------------------------- registration

namespace {
// For controls bound to a single field; T must offer SetDataSource and SetDataField. The grid and
// the navigator work on a whole data set and register DataSource separately.
template <class T>
void fieldLinkProps() {
    RegisterRefProperty<T, TDataSource>("DataSource", &T::SetDataSource);
    RegisterStringProperty<T>("DataField", &T::SetDataField);
}
} // namespace

// Registers the classes first and then their properties. The string given with a class names the
// registered class it builds on, such as TEdit for TDBEdit.
void RegisterDataControls() {
    RegisterComponentClass<TDBGrid>("TWinControl");
    RegisterComponentClass<TDBEdit>("TEdit");
    RegisterComponentClass<TDBMemo>("TMemo");
    RegisterComponentClass<TDBCheckBox>("TCheckBox");
    RegisterComponentClass<TDBRadioGroup>("TCustomRadioGroup");
    RegisterComponentClass<TDBText>("TLabel");
    RegisterComponentClass<TDBComboBox>("TCustomComboBox");
    RegisterComponentClass<TDBNavigator>("TWinControl");
    fieldLinkProps<TDBEdit>();
    fieldLinkProps<TDBMemo>();
    fieldLinkProps<TDBCheckBox>();
    fieldLinkProps<TDBRadioGroup>();
    fieldLinkProps<TDBText>();
    fieldLinkProps<TDBComboBox>();
    RegisterBoolProperty<TDBCheckBox>("ReadOnly", &TDBCheckBox::SetReadOnly);
    RegisterStringProperty<TDBCheckBox>("ValueChecked", &TDBCheckBox::SetValueChecked);
    RegisterStringProperty<TDBCheckBox>("ValueUnchecked", &TDBCheckBox::SetValueUnchecked);
    RegisterBoolProperty<TDBRadioGroup>("ReadOnly", &TDBRadioGroup::SetReadOnly);
    RegisterStringsProperty<TDBRadioGroup>("Values", &TDBRadioGroup::Values);
    RegisterBoolProperty<TDBComboBox>("ReadOnly", &TDBComboBox::SetReadOnly);

    RegisterRefProperty<TDBGrid, TDataSource>("DataSource", &TDBGrid::SetDataSource);
    RegisterBoolProperty<TDBGrid>("ReadOnly", &TDBGrid::SetReadOnly);
    RegisterBoolProperty<TDBGrid>("DefaultDrawing", &TDBGrid::SetDefaultDrawing);
    RegisterIntProperty<TDBGrid>("DefaultRowHeight", &TDBGrid::SetDefaultRowHeight);
    // The setters below cast without a check, relying on being called with a component of the
    // class they are registered for.
    RegisterProperty(TDBGrid::StaticClassName(), "Options",
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         static_cast<TDBGrid*>(c)->SetOptions(SetValue(v, DBGridOptionNames(), ctx));
                     });
    // The title font is reached through the reference TitleFont() returns, so its parts are
    // registered one by one under dotted names.
    RegisterProperty(TDBGrid::StaticClassName(), "TitleFont.Name",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         static_cast<TDBGrid*>(c)->TitleFont().SetName(v.AsString());
                     });
    RegisterProperty(TDBGrid::StaticClassName(), "TitleFont.Height",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         static_cast<TDBGrid*>(c)->TitleFont().SetHeight(int(v.AsInteger()));
                     });
    RegisterProperty(TDBGrid::StaticClassName(), "TitleFont.Color",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         static_cast<TDBGrid*>(c)->TitleFont().SetColor(v.AsColor());
                     });
    RegisterProperty(TDBGrid::StaticClassName(), "TitleFont.Style",
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         static_cast<TDBGrid*>(c)->TitleFont().SetStyle(
                             SetValue(v, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, ctx));
                     });
    // Builds the grid's columns from the form's collection, adding a column per item and setting
    // its properties in the order they were read.
    RegisterProperty(
        TDBGrid::StaticClassName(), "Columns", [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
            auto* g = static_cast<TDBGrid*>(c);
            // Set before any column is added, so even an empty collection marks the columns as
            // customized.
            g->Columns().SetCustomized(true);
            for (const auto& item : v.CollectionItems) {
                TColumn* col = g->Columns().Add();
                for (const auto& [name, val] : item.Properties) {
                    // Names are compared in lower case. In the chain below, the exact font names
                    // must stay ahead of the prefix tests for "font." and "title.font.", which
                    // accept the remaining font properties and ignore them. Names outside the
                    // chain are reported with their line in the form.
                    QString n = name.toLower();
                    if (n == "fieldname")
                        col->SetFieldName(val.AsString());
                    else if (n == "title.caption")
                        col->Title().SetCaption(val.AsString());
                    else if (n == "width")
                        col->SetWidth(int(val.AsInteger()));
                    else if (n == "visible")
                        col->SetVisible(val.AsBoolean());
                    else if (n == "readonly")
                        col->SetReadOnly(val.AsBoolean());
                    else if (n == "color")
                        col->SetColor(val.AsColor());
                    else if (n == "alignment")
                        col->SetAlignment(
                            TAlignment(EnumValue(val, {"taLeftJustify", "taRightJustify", "taCenter"}, ctx)));
                    else if (n == "font.color")
                        col->Font.SetColor(val.AsColor());
                    else if (n == "font.style")
                        col->Font.SetStyle(SetValue(val, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, ctx));
                    else if (n == "font.name")
                        col->Font.SetName(val.AsString());
                    else if (n == "font.height")
                        col->Font.SetHeight(int(val.AsInteger()));
                    else if (n == "title.font.style")
                        col->Title().Font.SetStyle(
                            SetValue(val, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, ctx));
                    else if (n == "title.color")
                        col->Title().Color = val.AsColor();
                    else if (n == "title.alignment")
                        col->Title().Alignment =
                            TAlignment(EnumValue(val, {"taLeftJustify", "taRightJustify", "taCenter"}, ctx));
                    else if (n == "tag")
                        col->Tag = int(val.AsInteger());
                    else if (n == "expanded" || n.startsWith("title.font.") || n.startsWith("font.") ||
                             n == "picklist.strings" || n == "dropdownrows" || n == "buttonstyle") {
                    } else
                        ctx.Error(val.Line, QStringLiteral("la propiedad '%1' no existe en una columna").arg(name));
                }
            }
        });
    RegisterEventProperty<TDBGrid>("OnDrawColumnCell", &TDBGrid::OnDrawColumnCell);
    RegisterEventProperty<TDBGrid>("OnTitleClick", &TDBGrid::OnTitleClick);
    RegisterEventProperty<TDBGrid>("OnCellClick", &TDBGrid::OnCellClick);
    RegisterEventProperty<TDBGrid>("OnColEnter", &TDBGrid::OnColEnter);
    RegisterEventProperty<TDBGrid>("OnColExit", &TDBGrid::OnColExit);

    RegisterRefProperty<TDBNavigator, TDataSource>("DataSource", &TDBNavigator::SetDataSource);
    // Setting the buttons also lays the row out again, so the remaining ones fill the width.
    RegisterProperty(TDBNavigator::StaticClassName(), "VisibleButtons",
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         static_cast<TDBNavigator*>(c)->SetVisibleButtons(SetValue(v, NavigateBtnNames(), ctx));
                     });
    RegisterStringsProperty<TDBNavigator>("Hints", &TDBNavigator::Hints);
    RegisterBoolProperty<TDBNavigator>("ConfirmDelete", &TDBNavigator::SetConfirmDelete);
    RegisterBoolProperty<TDBNavigator>("Flat", &TDBNavigator::SetFlat);
    RegisterEventProperty<TDBNavigator>("BeforeAction", &TDBNavigator::BeforeAction);
    RegisterEventProperty<TDBNavigator>("OnClick", &TDBNavigator::OnClick);
}
