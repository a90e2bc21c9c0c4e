/*
 * Wraps Qt widgets in a family of owner-constructed controls whose setters keep property values in
 * plain fields, hand them to the widget, or do both. Accessors such as Button() and Table() expose
 * the Qt object underneath. Controls with text lines or items hold their own TStringList beside
 * the widget, so private or protected sync methods copy from one to the other and flags mark a
 * copy in progress. Setters that affect geometry or painting end in a repaint, realign or refresh
 * call, while others only store the value. Several controls override Loaded() and Resized(),
 * because their layout depends on a complete set of children and on the current size.
 */
#pragma once
// Standard and extended controls: panels, labels, edits, buttons, lists, page
// controls, string grid, image, status bar, splitter, calendar, tool bar.
#include "platform/rtl/DateTime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>

// Forward declarations are enough for the pointers handed out below. Code that calls through such
// a pointer, for example Tabs()->count(), needs the complete Qt type and so must have its header
// included.
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QCheckBox;
class QRadioButton;
class QGroupBox;
class QComboBox;
class QListWidget;
class QTableWidget;
class QTabWidget;
class QLabel;
class QScrollArea;
class QCalendarWidget;
class QButtonGroup;
class TPopupMenu;
class TImageList;

// Declared ahead of both users: TCustomEdit and TCustomComboBox each keep a value of this type,
// although neither derives from the other.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TPanel : public TWinControl {
    // Names the class and its direct base, so a class inserted into the hierarchy means changing
    // this line in its descendants too. No "public:" label follows, yet the constructor and
    // accessors are used from outside, so the macro has to leave the access level at public.
    KG_DECLARE_CLASS(TPanel, TWinControl)
    explicit TPanel(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut b);
    int BevelWidth() const { return m_bevelWidth; }
    // Changes only the drawn edge, hence a repaint and no change of padding; compare
    // SetBorderWidth().
    void SetBevelWidth(int w) {
        m_bevelWidth = w;
        Invalidate();
    }
    int BorderWidth() const { return m_borderWidth; }
    // The border doubles as padding, so this affects the room left for child controls.
    // BorderWidth() returns the stored number and does not ask the base class for its padding.
    void SetBorderWidth(int w) {
        m_borderWidth = w;
        SetPadding(w);
    }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a) {
        m_alignment = a;
        Invalidate();
    }
    bool ParentBackground() const { return m_parentBackground; }
    void SetParentBackground(bool v) { m_parentBackground = v; }

private:
    TBevelCut m_bevelOuter = bvRaised, m_bevelInner = bvNone;
    int m_bevelWidth = 1, m_borderWidth = 0;
    TAlignment m_alignment = taCenter;
    bool m_parentBackground = true;
};

class TBevel : public TControl {
    KG_DECLARE_CLASS(TBevel, TControl)
    explicit TBevel(TComponent* owner = nullptr);
};

class TGroupBox : public TWinControl {
    KG_DECLARE_CLASS(TGroupBox, TWinControl)
    explicit TGroupBox(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    QGroupBox* Box() const;
};

class TScrollBox : public TWinControl {
    KG_DECLARE_CLASS(TScrollBox, TWinControl)
    explicit TScrollBox(TComponent* owner = nullptr);
    ~TScrollBox() override;
    // Replaces the base class's answer, so code that asks for the client widget gets the inner one
    // that scrolls and not the outer frame.
    QWidget* ClientWidget() const override { return m_inner; }
    void SetBorderStyle(TBorderStyle b);
    void SetColor(TColor c) override;
    // Keeps the scrolling range over the children that are not stretched to the box.
    void UpdateRange();

protected:
    // Both hooks are overridden because the scrolling range is measured over the children: a child
    // coming or going can change what UpdateRange() finds.
    void ControlAdded(TControl* c) override;
    void ControlRemoved(TControl* c) override;

private:
    // Has no initialiser, unlike m_watcher, so the constructor must set it before anything asks
    // for ClientWidget().
    QWidget* m_inner;
    // The "class" keyword here declares RangeWatcher in the enclosing namespace and not as a
    // nested type, so its definition belongs at namespace level.
    class RangeWatcher* m_watcher = nullptr;
};

class TLabel : public TControl {
    KG_DECLARE_CLASS(TLabel, TControl)
    explicit TLabel(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout l);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool v);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool v);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v);
    void SetFocusControl(TControl* c) { m_focusControl = c; }
    QLabel* Label() const;

private:
    // Horizontal and vertical placement are separate properties here, but QLabel takes both as one
    // set of alignment flags. A change to either therefore has to be combined with the other, or
    // it would reset it.
    void applyAlign();
    TAlignment m_alignment = taLeftJustify;
    TTextLayout m_layout = tlTop;
    bool m_autoSize = true, m_wordWrap = false, m_transparent = false;
    TControl* m_focusControl = nullptr;
};

// Abstract base of the single-line and multi-line edits. The read-only state and selection are
// pure virtual because each descendant has a different Qt widget to ask, while the limits, the
// letter case and OnChange are shared here.
class TCustomEdit : public TWinControl {
    KG_DECLARE_CLASS(TCustomEdit, TWinControl)
    explicit TCustomEdit(TComponent* owner = nullptr);
    TNotifyEvent OnChange;
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool v) = 0;
    virtual void SelectAll() = 0;
    TEditCharCase CharCase() const { return m_charCase; }
    // Only stores the mode; text already in the control is not converted by this call.
    void SetCharCase(TEditCharCase c) { m_charCase = c; }
    int MaxLength() const { return m_maxLength; }
    // The base version just remembers the number. TEdit overrides it; TMemo does not, so for a
    // memo this call changes nothing but the field.
    virtual void SetMaxLength(int n) { m_maxLength = n; }
    void SetColor(TColor c) override;

protected:
    void Changed();
    // The key comes by reference, so an override can replace the character, for instance with its
    // upper-case form, before processing goes on.
    bool DoKeyPress(QChar& key) override;
    TEditCharCase m_charCase = ecNormal;
    int m_maxLength = 0;
    // QLineEdit emits textChanged for setText() as well as for typing, so telling the two apart
    // takes a flag like this one.
    bool m_settingText = false;
};

class TEdit : public TCustomEdit {
    KG_DECLARE_CLASS(TEdit, TCustomEdit)
    explicit TEdit(TComponent* owner = nullptr);
    // The getter is overridden along with the setter because typing changes the text without any
    // call to SetCaption(); a stored caption would go stale.
    QString Caption() const override;
    void SetCaption(const QString& c) override;
    bool ReadOnly() const override;
    void SetReadOnly(bool v) override;
    void SelectAll() override;
    void SetMaxLength(int n) override;
    QChar PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(QChar c);
    int SelStart() const;
    void SetSelStart(int s);
    int SelLength() const;
    void SetSelLength(int n);
    QString SelText() const;
    QLineEdit* LineEdit() const;

private:
    // A default-constructed QChar is the null character, which serves as the "none set" value.
    QChar m_passwordChar;
};

class TMemo : public TCustomEdit {
    KG_DECLARE_CLASS(TMemo, TCustomEdit)
    explicit TMemo(TComponent* owner = nullptr);
    ~TMemo() override;
    // The lines, kept as typed (trailing blanks included).
    TStringList& Lines() { return m_lines; }
    QString Caption() const override;
    void SetCaption(const QString& c) override;
    bool ReadOnly() const override;
    void SetReadOnly(bool v) override;
    void SelectAll() override;
    void SetWordWrap(bool v);
    // The codes combine like bits: horizontal is 1, vertical is 2, and both together make 1 + 2 =
    // 3.
    void SetScrollBars(int s); // 0 none, 1 horizontal, 2 vertical, 3 both
    QPlainTextEdit* Editor() const;

private:
    // One direction of the copy: from m_lines into the editor. Lines() hands out the list itself,
    // so the list can change without any method of the memo being called.
    void linesToWidget();
    TStringList m_lines;
    // The text exists twice, in m_lines and in the editor. Copying one way can raise a change
    // notice that would start the copy back, and a flag is what lets such a loop be cut.
    bool m_syncing = false;
};

class TButtonControl : public TWinControl {
    KG_DECLARE_CLASS(TButtonControl, TWinControl)
    explicit TButtonControl(TComponent* owner = nullptr) : TWinControl(owner) {}

protected:
    // Qt's button widgets report their own clicks, so a Click() raised by the base class on mouse
    // release would make a second one for the same press. Buttons, check boxes and radio buttons
    // below inherit this answer.
    bool ClickOnRelease() const override { return false; }
};

class TButton : public TButtonControl {
    KG_DECLARE_CLASS(TButton, TButtonControl)
    explicit TButton(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    bool Default() const { return m_default; }
    void SetDefault(bool v);
    bool Cancel() const { return m_cancel; }
    // QPushButton has a default state but no cancel state, so this is a plain flag that other code
    // reads through Cancel().
    void SetCancel(bool v) { m_cancel = v; }
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult r) { m_modalResult = r; }
    void Click() override;
    QPushButton* Button() const;

protected:
    bool DoKeyDown(std::uint16_t& key, TShiftState shift) override;

private:
    bool m_default = false, m_cancel = false;
    TModalResult m_modalResult = mrNone;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

// Adds a picture and a predefined kind to TButton; caption, modal result and default/cancel
// handling stay in the base class. Until SetKind() is called the field says bkCustom.
class TBitBtn : public TButton {
    KG_DECLARE_CLASS(TBitBtn, TButton)
    explicit TBitBtn(TComponent* owner = nullptr);
    TBitmap& Glyph() { return m_glyph; }
    void SetGlyph(const TBitmap& b);
    void SetGlyphResource(const QString& name);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n);
    void SetKind(TBitBtnKind k);
    TBitBtnKind Kind() const { return m_kind; }

private:
    void applyGlyph();
    TBitmap m_glyph;
    int m_numGlyphs = 1;
    TBitBtnKind m_kind = bkCustom;
};

// Flat button with up to two pictures (enabled / disabled) cut from one bitmap.
class TSpeedButton : public TControl {
    KG_DECLARE_CLASS(TSpeedButton, TControl)
    explicit TSpeedButton(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    bool Flat() const { return m_flat; }
    void SetFlat(bool v);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int g);
    bool Down() const { return m_down; }
    void SetDown(bool v);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool v) { m_allowAllUp = v; }
    TBitmap& Glyph() { return m_glyph; }
    void SetGlyph(const TBitmap& b);
    // Two pictures from the resource table ("Fecha", "QBE", "dbn_PRIMERO", ...).
    void SetGlyphResource(const QString& name, int numGlyphs = 2);
    // Taken from the bitmap itself, so the answer follows whichever picture is held now.
    // TToolButton, in contrast, keeps the name in a field of its own.
    QString GlyphResource() const { return m_glyph.ResourceName(); }
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n);
    // Overridden because the enabled state also selects the picture. With two pictures in a 32 x
    // 16 bitmap, the enabled button shows columns 0 to 15 and the disabled one columns 16 to 31,
    // so the glyph must be chosen again on each change.
    void SetEnabled(bool v) override;
    // The picture shown now (left half when enabled, right half when disabled).
    QPixmap CurrentGlyph() const;
    void Click() override;
    QToolButton* Button() const;

protected:
    // Repeated here because the class derives straight from TControl and so does not inherit the
    // override in TButtonControl.
    bool ClickOnRelease() const override { return false; }

private:
    void applyGlyph();
    bool m_flat = false, m_down = false, m_allowAllUp = false;
    // Starts at one picture, whereas SetGlyphResource() has a default argument of 2: a resource
    // bitmap is taken as an enabled/disabled pair unless the caller says otherwise.
    int m_groupIndex = 0, m_numGlyphs = 1;
    TBitmap m_glyph;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
    KG_DECLARE_CLASS(TCheckBox, TButtonControl)
    explicit TCheckBox(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    // The class keeps no field for the checked state, so the QCheckBox is the single source for
    // Checked() and State() and there is no second copy to keep in step.
    bool Checked() const;
    virtual void SetChecked(bool v);
    TCheckBoxState State() const;
    void SetState(TCheckBoxState s);
    bool AllowGrayed() const;
    void SetAllowGrayed(bool v);
    QCheckBox* Box() const;

protected:
    // Empty hook for descendants that need to react to a change of state without connecting to the
    // Qt widget themselves.
    virtual void Toggled() {}
    bool m_settingState = false;
};

class TRadioButton : public TButtonControl {
    KG_DECLARE_CLASS(TRadioButton, TButtonControl)
    explicit TRadioButton(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    bool Checked() const;
    void SetChecked(bool v);
};

// Builds a set of radio buttons from a string list. The items, the column count and the chosen
// index are the lasting state; the Qt buttons are derived from them by rebuild() and can be
// replaced, so pointers to them should not be kept elsewhere.
class TCustomRadioGroup : public TWinControl {
    KG_DECLARE_CLASS(TCustomRadioGroup, TWinControl)
    explicit TCustomRadioGroup(TComponent* owner = nullptr);
    ~TCustomRadioGroup() override;
    void SetCaption(const QString& c) override;
    TStringList& Items() { return m_items; }
    int ItemIndex() const { return m_itemIndex; }
    virtual void SetItemIndex(int i);
    int Columns() const { return m_columns; }
    void SetColumns(int c) {
        // Keeps the column count at 1 or more: SetColumns(0) and SetColumns(-3) both store 1.
        // rebuild() can thus divide the items over the columns without a check for zero.
        m_columns = std::max(1, c);
        rebuild();
    }
    void Loaded() override;

protected:
    // By default a choice made by the user counts as a click. An override that still wants the
    // click behaviour has to call Click() or this version itself.
    virtual void UserChanged() { Click(); }
    bool ClickOnRelease() const override { return false; }
    void Resized() override;
    void rebuild();
    TStringList m_items;
    // -1 means that no item is chosen. The index is held apart from the buttons, so ItemIndex()
    // has an answer even while no button exists.
    int m_itemIndex = -1;
    int m_columns = 1;
    std::vector<QRadioButton*> m_buttons;
    QButtonGroup* m_group = nullptr;
    bool m_updating = false;
};

// Adds no behaviour of its own. The code sits in the TCustom... class so that other variants can
// derive from it; TComboBox and TListBox follow the same split.
class TRadioGroup : public TCustomRadioGroup {
    KG_DECLARE_CLASS(TRadioGroup, TCustomRadioGroup)
    explicit TRadioGroup(TComponent* owner = nullptr) : TCustomRadioGroup(owner) {}
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox : public TWinControl {
    KG_DECLARE_CLASS(TCustomComboBox, TWinControl)
    explicit TCustomComboBox(TComponent* owner = nullptr);
    ~TCustomComboBox() override;
    TStringList& Items() { return m_items; }
    virtual void SetItems(const QStringList& items);
    // No index is stored in this class, unlike in TCustomRadioGroup, so the position has to come
    // from the combo box widget and is tied to what itemsToWidget() last put there.
    int ItemIndex() const;
    virtual void SetItemIndex(int i);
    QString Caption() const override;
    void SetCaption(const QString& c) override;
    TComboBoxStyle Style() const { return m_style; }
    virtual void SetStyle(TComboBoxStyle s);
    int DropDownCount() const { return m_dropDownCount; }
    void SetDropDownCount(int n);
    bool Sorted() const { return m_items.Sorted(); }
    // The sorted flag belongs to the string list and not to the control, so the list orders the
    // items and the widget has to be refilled to match.
    void SetSorted(bool v) { m_items.SetSorted(v); }
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int h) { m_itemHeight = h; }
    // The length limit and letter case are repeated from TCustomEdit because a combo box has an
    // edit field but is not a TCustomEdit.
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int n);
    TEditCharCase CharCase() const { return m_charCase; }
    void SetCharCase(TEditCharCase c) { m_charCase = c; }
    bool DroppedDown() const;
    void SetDroppedDown(bool v);
    void SelectAll();
    void SetColor(TColor c) override;
    QComboBox* Combo() const;

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

protected:
    bool ClickOnRelease() const override { return false; }
    bool DoKeyPress(QChar& key) override;
    // The user picked an item or typed; the default runs OnChange (and OnSelect).
    virtual void Change();
    virtual void Select();
    virtual void DropDown();
    void itemsToWidget();
    TStringList m_items;
    TComboBoxStyle m_style = csDropDown;
    int m_dropDownCount = 8, m_itemHeight = 13, m_maxLength = 0;
    TEditCharCase m_charCase = ecNormal;
    // Refilling a QComboBox moves its current index and emits the same kind of signal as a pick by
    // the user. The flag exists so that handlers can tell the two apart and not run Change() for a
    // refill.
    bool m_syncing = false;
};

class TComboBox : public TCustomComboBox {
    KG_DECLARE_CLASS(TComboBox, TCustomComboBox)
    explicit TComboBox(TComponent* owner = nullptr) : TCustomComboBox(owner) {}
};

class TCustomListBox : public TWinControl {
    KG_DECLARE_CLASS(TCustomListBox, TWinControl)
    explicit TCustomListBox(TComponent* owner = nullptr);
    ~TCustomListBox() override;
    TStringList& Items() { return m_items; }
    int ItemIndex() const;
    void SetItemIndex(int i);
    bool MultiSelect() const { return m_multi; }
    void SetMultiSelect(bool v);
    bool Selected(int i) const;
    void SetSelected(int i, bool v);
    int SelCount() const;
    bool Sorted() const { return m_items.Sorted(); }
    void SetSorted(bool v) { m_items.SetSorted(v); }
    // Empties the string list only, as SetSorted() also works on the list alone; the rows on
    // screen follow through itemsToWidget().
    void Clear() { m_items.Clear(); }
    int Count() const { return m_items.Count(); }
    void SetColor(TColor c) override;
    QListWidget* List() const;

protected:
    bool ClickOnRelease() const override { return false; }
    void itemsToWidget();
    TStringList m_items;
    bool m_multi = false;
    // Serves the list widget as the flag of the same name serves the combo box: clearing and
    // refilling a QListWidget changes its selection and emits signals too.
    bool m_syncing = false;
};

class TListBox : public TCustomListBox {
    KG_DECLARE_CLASS(TListBox, TCustomListBox)
    explicit TListBox(TComponent* owner = nullptr) : TCustomListBox(owner) {}
};

using TSelectCellEvent = std::function<void(TObject* sender, int col, int row, bool& canSelect)>;

class TStringGrid : public TWinControl {
    KG_DECLARE_CLASS(TStringGrid, TWinControl)
    explicit TStringGrid(TComponent* owner = nullptr);
    int ColCount() const;
    void SetColCount(int n);
    int RowCount() const;
    void SetRowCount(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    // The column comes first here, while QTableWidget takes the row first: Cells(2, 5) corresponds
    // to item(5, 2). Mixing up the order compiles without complaint, since both are plain ints.
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& v);
    int ColWidths(int col) const;
    void SetColWidths(int col, int w);
    int DefaultColWidth() const { return m_defaultColWidth; }
    void SetDefaultColWidth(int w);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int h);
    int Col() const;
    void SetCol(int c);
    int Row() const;
    void SetRow(int r);
    // goEditing etc. are kept as flags; editing is on when set.
    void SetEditing(bool v);
    // The handler receives canSelect by reference and can refuse the cell by setting it to false.
    // Its arguments are also in column, row order.
    TSelectCellEvent OnSelectCell;
    QTableWidget* Table() const;

protected:
    bool ClickOnRelease() const override { return false; }

private:
    void styleFixed();
    int m_fixedCols = 1, m_fixedRows = 1;
    int m_defaultColWidth = 64, m_defaultRowHeight = 24;
};

// Sheets and page controls refer to each other, so one of the two has to be announced before the
// other is defined.
class TPageControl;

class TTabSheet : public TWinControl {
    KG_DECLARE_CLASS(TTabSheet, TWinControl)
    explicit TTabSheet(TComponent* owner = nullptr);
    ~TTabSheet() override;
    void SetCaption(const QString& c) override;
    TPageControl* PageControl() const { return m_pageControl; }
    // A sheet can be attached through this call or through SetParent(). Whichever is used,
    // m_pageControl and the page list of the control must end up agreeing.
    void SetPageControl(TPageControl* pc);
    void SetParent(TWinControl* parent) override;
    bool TabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool v);
    int PageIndex() const;
    void SetPageIndex(int i);
    // Only stores the number, with -1 as the starting value. There is no public getter, but
    // TPageControl can read the field as a friend.
    void SetImageIndex(int i) { m_imageIndex = i; }

private:
    // The page control maintains its side of the link and therefore needs access to m_pageControl
    // and the tab fields.
    friend class TPageControl;
    TPageControl* m_pageControl = nullptr;
    bool m_tabVisible = true;
    int m_imageIndex = -1;
};

class TPageControl : public TWinControl {
    KG_DECLARE_CLASS(TPageControl, TWinControl)
    explicit TPageControl(TComponent* owner = nullptr);
    ~TPageControl() override;
    int PageCount() const { return int(m_pages.size()); }
    // at() throws std::out_of_range for a bad index. A negative one is covered too: -1 converted
    // to size_t becomes the largest value of that type, far beyond the end. Check against
    // PageCount() first when the index may be out of range.
    TTabSheet* Pages(int i) const { return m_pages.at(size_t(i)); }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* p);
    int ActivePageIndex() const;
    void SetActivePageIndex(int i);
    QTabWidget* Tabs() const;
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;
    void Loaded() override;

protected:
    bool ClickOnRelease() const override { return false; }

private:
    // Lets a sheet call the private addPage() and removePage(). Other code has to go through the
    // sheet, which keeps both ends of the link together.
    friend class TTabSheet;
    void addPage(TTabSheet* p);
    void removePage(TTabSheet* p);
    // Order of the pages as this class counts them. A position here need not equal the tab index
    // in the QTabWidget, so the two should not be used interchangeably.
    std::vector<TTabSheet*> m_pages;
    // Text and not a pointer, so it can name a page that does not exist yet.
    QString m_pendingActive;
};

class TImage : public TControl {
    KG_DECLARE_CLASS(TImage, TControl)
    explicit TImage(TComponent* owner = nullptr);
    TBitmap& Picture() { return m_picture; }
    void SetPicture(const TBitmap& b);
    void SetPictureResource(const QString& name);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool v);
    bool Center() const { return m_center; }
    void SetCenter(bool v);
    // Only stores the flag, whereas SetProportional() works the picture out again at once.
    void SetTransparent(bool v) { m_transparent = v; }
    void SetProportional(bool v) {
        m_proportional = v;
        apply();
    }

protected:
    // Stretching and centring depend on the size of the control, so the picture is worked out
    // again after each resize, once the base class has done its own part.
    void Resized() override {
        TControl::Resized();
        apply();
    }

private:
    void apply();
    TBitmap m_picture;
    bool m_stretch = false, m_center = false, m_transparent = false, m_proportional = false;
};

struct TStatusPanel {
    QString Text;
    int Width = 50;
    TAlignment Alignment = taLeftJustify;
};

class TStatusBar : public TWinControl {
    KG_DECLARE_CLASS(TStatusBar, TWinControl)
    explicit TStatusBar(TComponent* owner = nullptr);
    int PanelCount() const { return int(m_panels.size()); }
    // Writing through the reference changes the stored panel and nothing else; call refresh() to
    // show it, or use SetPanelText(). An index outside the list, negative ones included, throws
    // std::out_of_range.
    TStatusPanel& Panels(int i) { return m_panels.at(size_t(i)); }
    // The reference points into a std::vector, so adding another panel may move the storage and
    // leave it dangling. Fill in one panel before adding the next.
    TStatusPanel& AddPanel();
    void SetPanelText(int i, const QString& t);
    void ClearPanels();
    bool SimplePanel() const { return m_simple; }
    // Only the flag changes: the panels and the simple text are both kept, so switching back
    // brings the earlier content into use again.
    void SetSimplePanel(bool v) {
        m_simple = v;
        refresh();
    }
    QString SimpleText() const { return m_simpleText; }
    void SetSimpleText(const QString& t) {
        m_simpleText = t;
        refresh();
    }
    void refresh();

private:
    std::vector<TStatusPanel> m_panels;
    std::vector<QLabel*> m_labels;
    bool m_simple = false;
    QString m_simpleText;
};

class TSplitter : public TControl {
    KG_DECLARE_CLASS(TSplitter, TControl)
    explicit TSplitter(TComponent* owner = nullptr);
    int MinSize() const { return m_minSize; }
    // Stores the limit without touching the neighbour, so a control that is already smaller stays
    // as it is until something resizes it.
    void SetMinSize(int n) { m_minSize = n; }
    bool WidgetEvent(QEvent* event) override;

protected:
    bool ClickOnRelease() const override { return false; }

private:
    TControl* neighbour() const;
    int m_minSize = 30;
    // Position and size at the start of a drag. They allow the new size to be computed from the
    // whole distance moved, so rounding or clamping in one step does not add up over the following
    // ones.
    QPoint m_pressPos;
    int m_startSize = 0;
    bool m_dragging = false;
};

class TMonthCalendar : public TWinControl {
    KG_DECLARE_CLASS(TMonthCalendar, TWinControl)
    explicit TMonthCalendar(TComponent* owner = nullptr);
    // QCalendarWidget selects a QDate, which has no time of day, and this class has no field for
    // one, so do not count on a time given to SetDate() coming back.
    TDateTime Date() const;
    void SetDate(TDateTime d);
    // Colours of the parts: background, month background, text, title background,
    // title text, days of other months.
    enum Part { ccBackColor, ccMonthBackColor, ccTextColor, ccTitleBackColor, ccTitleTextColor, ccTrailingTextColor };
    void SetCalColor(Part part, TColor c);
    // Uses the enum value directly as the array index, without a range check, so the Part values
    // must stay consecutive from 0.
    TColor CalColor(Part part) const { return m_colors[part]; }
    QCalendarWidget* Calendar() const;

protected:
    bool ClickOnRelease() const override { return false; }
    // The calendar never gets smaller than its month title and day names need.
    void ApplyFont() override;

private:
    void applyColors();
    // Listed in the order of Part: ccTitleBackColor is 3 and so starts as clActiveCaption. A new
    // part needs a larger array and its default at the matching place.
    TColor m_colors[6] = {clWindow, clWhite, clWindowText, clActiveCaption, clWhite, clGrayText};
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar : public TWinControl {
    KG_DECLARE_CLASS(TToolBar, TWinControl)
    explicit TToolBar(TComponent* owner = nullptr);
    TImageList* Images() const { return m_images; }
    void SetImages(TImageList* il);
    bool Flat() const { return m_flat; }
    void SetFlat(bool v) { m_flat = v; }
    int ButtonWidth() const { return m_buttonWidth; }
    // Button size is a property of the whole bar, so a change lays out all the buttons again
    // through Realign(). SetButtonHeight() works the same way.
    void SetButtonWidth(int w) {
        m_buttonWidth = w;
        Realign();
    }
    int ButtonHeight() const { return m_buttonHeight; }
    void SetButtonHeight(int h) {
        m_buttonHeight = h;
        Realign();
    }
    void LayoutButtons();
    void Loaded() override;

protected:
    void ControlAdded(TControl* c) override;
    void Resized() override;
    // The image list is a separate component that can go away before the bar does. This override
    // is where the bar can learn of that and let go of m_images.
    void Notification(TComponent* component, TOperation operation) override;

private:
    TImageList* m_images = nullptr;
    bool m_flat = true;
    int m_buttonWidth = 23, m_buttonHeight = 22;
};

class TToolButton : public TControl {
    KG_DECLARE_CLASS(TToolButton, TControl)
    explicit TToolButton(TComponent* owner = nullptr);
    void SetCaption(const QString& c) override;
    TToolButtonStyle Style() const { return m_style; }
    void SetStyle(TToolButtonStyle s);
    TPopupMenu* DropdownMenu() const { return m_dropdown; }
    void SetDropdownMenu(TPopupMenu* m);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int i);
    // A picture from the resource table, used when the tool bar has no image for
    // the button.
    void SetGlyphResource(const QString& name);
    QString GlyphResource() const { return m_glyph; }
    void Click() override;
    // Public because the picture depends on the tool bar's image list as well as on the button, so
    // code outside the button must be able to have it chosen again.
    void applyImage();
    QToolButton* Button() const;

protected:
    bool ClickOnRelease() const override { return false; }
    // Needed for the same reason as in TToolBar: the drop-down menu is a component of its own and
    // may be removed while m_dropdown still points to it.
    void Notification(TComponent* component, TOperation operation) override;

private:
    TToolButtonStyle m_style = tbsButton;
    TPopupMenu* m_dropdown = nullptr;
    int m_imageIndex = -1;
    QString m_glyph;
};

// One row of cells: absolute, percent or automatic widths.
enum TSizeStyle { ssAbsolute, ssPercent, ssAuto };
struct TCellItem {
    TSizeStyle SizeStyle = ssPercent;
    // Read according to SizeStyle. With the defaults it is a percentage, so two untouched items
    // share the room evenly, 50 + 50.
    double Value = 50;
};

class TGridPanel : public TPanel {
    KG_DECLARE_CLASS(TGridPanel, TPanel)
    explicit TGridPanel(TComponent* owner = nullptr) : TPanel(owner) {}
    // Plain public vectors: changing them triggers nothing, so call LayoutCells() afterwards when
    // the panel is already on screen.
    std::vector<TCellItem> ColumnCollection;
    std::vector<TCellItem> RowCollection;
    // Control names by cell, in the order the file lists them.
    struct TControlItem {
        // The control is given by name, which lets an entry be read before the control itself has
        // been created; the name must match for the cell to find its control.
        QString Control;
        int Column = 0;
        int Row = 0;
    };
    std::vector<TControlItem> ControlCollection;
    void LayoutCells();
    // The base class finishes first, then the cells are laid out, since names in ControlCollection
    // can be matched only to children that exist.
    void Loaded() override {
        TPanel::Loaded();
        LayoutCells();
    }

protected:
    // Percentage cells depend on the size of the panel, so each resize repeats the layout. This
    // can happen while the collections are still empty, which LayoutCells() therefore has to
    // accept.
    void Resized() override {
        TPanel::Resized();
        LayoutCells();
    }
    void ControlAdded(TControl* c) override;
};
