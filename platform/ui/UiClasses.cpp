// Registration of the form library's own classes with the definition reader.
// Name lists are macros: registration may run during static initialisation of
// other units, before any namespace-scope object here would exist.
#include "platform/ui/Components.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

// These lists turn the words of a form definition into enum values. They hold names without
// numbers, so a name's position is all that ties it to its enumerator: alNone is 0, alTop is 1 and
// alClient is 5. A list must therefore follow the order of the enum it is used with, and a name
// added in the middle shifts every name behind it.
#define kAlign (QStringList{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"})
#define kAnchors (QStringList{"akLeft", "akTop", "akRight", "akBottom"})
#define kBorder (QStringList{"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"})
#define kBevel (QStringList{"bvNone", "bvLowered", "bvRaised", "bvSpace"})
// Right comes before centre here, so taRightJustify is 1 and taCenter is 2. Panels and labels
// share this list.
#define kAlignment (QStringList{"taLeftJustify", "taRightJustify", "taCenter"})
// The fs prefix also occurs in kFormStyle, and ss is used by both kScroll and kSizeStyle. Each
// list is passed only where its own property is registered, so the shared prefixes do not clash.
#define kFontStyle (QStringList{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"})
#define kPosition                                                                                                      \
    (QStringList{"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",                 \
                 "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"})
#define kFormStyle (QStringList{"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"})
#define kWindowState (QStringList{"wsNormal", "wsMinimized", "wsMaximized"})
#define kCharCase (QStringList{"ecNormal", "ecUpperCase", "ecLowerCase"})
#define kComboStyle (QStringList{"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"})
#define kLayout (QStringList{"tlTop", "tlCenter", "tlBottom"})
// Positions run from 0 for mrNone to 11 for mrClose. The position becomes the TModalResult given
// to a button, so reordering this list would change what existing forms return.
#define kModal                                                                                                         \
    (QStringList{"mrNone", "mrOk", "mrCancel", "mrAbort", "mrRetry", "mrIgnore", "mrYes", "mrNo", "mrAll",             \
                 "mrNoToAll", "mrYesToAll", "mrClose"})
#define kKind                                                                                                          \
    (QStringList{"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry",           \
                 "bkIgnore", "bkAll"})
#define kToolStyle (QStringList{"tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider"})
#define kScroll (QStringList{"ssNone", "ssHorizontal", "ssVertical", "ssBoth"})
#define kSizeStyle (QStringList{"ssAbsolute", "ssPercent", "ssAuto"})

// The parent is given as text and not taken from the C++ base class, so the compiler cannot notice
// a misspelt or outdated parent name. When the base of a registered class changes, the string in
// RegisterStandardClasses has to change with it.
template <class T>
void cls(const char* parent) {
    RegisterComponentClass<T>(QLatin1String(parent));
}

// Adapts a typed colour setter to the general property handler. The setter is captured by value
// because the handler outlives this call. AsColor runs before the setter, so a value that is not a
// colour throws and leaves the component unchanged.
void colorProp(const QString& className, const QString& prop, const std::function<void(TComponent*, TColor)>& set) {
    RegisterProperty(className, prop,
                     [set](TComponent* c, const TPropValue& v, TFormReadContext&) { set(c, TColor(v.AsColor())); });
}

// The handlers written out below cast with static_cast and do not check the type. They depend on
// being called only for instances of the class they were registered under, or of classes derived
// from it. Registering one of them under a broader class such as TComponent would make the cast
// invalid for a timer or a menu item.
void registerControlProps() {
    const QString C = TControl::StaticClassName();
    RegisterIntProperty<TControl>("Left", &TControl::SetLeft);
    RegisterIntProperty<TControl>("Top", &TControl::SetTop);
    RegisterIntProperty<TControl>("Width", &TControl::SetWidth);
    RegisterIntProperty<TControl>("Height", &TControl::SetHeight);
    RegisterIntProperty<TControl>("ClientWidth", &TControl::SetClientWidth);
    RegisterIntProperty<TControl>("ClientHeight", &TControl::SetClientHeight);
    RegisterEnumProperty<TControl, TAlign>("Align", &TControl::SetAlign, kAlign);
    // A set property can name several members at once, so it goes through SetValue and not through
    // the single-value enum helper. The list is built inside the handler each time it runs, so
    // there is nothing to capture.
    RegisterProperty(C, "Anchors", [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        static_cast<TControl*>(c)->SetAnchors(SetValue(v, kAnchors, ctx));
    });
    RegisterBoolProperty<TControl>("Visible", &TControl::SetVisible);
    RegisterBoolProperty<TControl>("Enabled", &TControl::SetEnabled);
    colorProp(C, "Color", [](TComponent* c, TColor v) { static_cast<TControl*>(c)->SetColor(v); });
    RegisterStringProperty<TControl>("Caption", &TControl::SetCaption);
    RegisterStringProperty<TControl>("Text", &TControl::SetText);
    RegisterStringProperty<TControl>("Hint", &TControl::SetHint);
    RegisterBoolProperty<TControl>("ShowHint", &TControl::SetShowHint);
    RegisterBoolProperty<TControl>("ParentFont", &TControl::SetParentFont);
    RegisterBoolProperty<TControl>("ParentColor", &TControl::SetParentColor);
    RegisterIntProperty<TControl>("TabOrder", &TControl::SetTabOrder);
    RegisterBoolProperty<TControl>("TabStop", &TControl::SetTabStop);
    RegisterIntProperty<TControl>("Cursor", &TControl::SetCursor);
    RegisterRefProperty<TControl, TPopupMenu>("PopupMenu", &TControl::SetPopupMenu);
    // The value is converted to a pointer-sized integer, the type handed to SetTag. The same
    // property is registered for TComponent in registerFormProps, which serves the classes that
    // are not controls.
    RegisterProperty(C, "Tag", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        c->SetTag(std::intptr_t(v.AsInteger()));
    });
    // A sub-property is registered under its full dotted name, and there is no handler for Font as
    // a whole. Each font line in a definition therefore changes one attribute and leaves the
    // others to their own handlers.
    RegisterProperty(C, "Font.Name", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TControl*>(c)->Font().SetName(v.AsString());
    });
    RegisterProperty(C, "Font.Size", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TControl*>(c)->Font().SetSize(int(v.AsInteger()));
    });
    RegisterProperty(C, "Font.Height", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TControl*>(c)->Font().SetHeight(int(v.AsInteger()));
    });
    RegisterProperty(C, "Font.Color", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        static_cast<TControl*>(c)->Font().SetColor(TColor(v.AsColor()));
    });
    // Style is a set, so bold and italic can be given together. It needs the reading context for
    // SetValue, which the other font handlers leave unused.
    RegisterProperty(C, "Font.Style", [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
        static_cast<TControl*>(c)->Font().SetStyle(SetValue(v, kFontStyle, ctx));
    });
    // SetConstraints takes all four limits in one call, so this handler reads back the current
    // maximum width and passes it along. Otherwise the second of the two limits to be read would
    // erase the first. With MaxWidth 300 read first and MaxHeight 200 next, the last call is (0,
    // 0, 300, 200).
    RegisterProperty(C, "Constraints.MaxHeight", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        auto* k = static_cast<TControl*>(c);
        k->SetConstraints(0, 0, k->MaxWidth(), int(v.AsInteger()));
    });
    // Mirror of the handler above: it keeps the current maximum height, so the two limits can come
    // in either order. The first two arguments are 0 in both handlers, and the minimum constraints
    // are on the ignored list in RegisterStandardClasses.
    RegisterProperty(C, "Constraints.MaxWidth", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        auto* k = static_cast<TControl*>(c);
        k->SetConstraints(0, 0, int(v.AsInteger()), k->MaxHeight());
    });
    // Events pass the event member itself where the properties above pass a setter. They are
    // registered on the common base, so buttons, labels and edits need no entries of their own for
    // these.
    RegisterEventProperty<TControl>("OnClick", &TControl::OnClick);
    RegisterEventProperty<TControl>("OnDblClick", &TControl::OnDblClick);
    RegisterEventProperty<TControl>("OnResize", &TControl::OnResize);
    RegisterEventProperty<TControl>("OnEnter", &TControl::OnEnter);
    RegisterEventProperty<TControl>("OnExit", &TControl::OnExit);
    RegisterEventProperty<TControl>("OnMouseEnter", &TControl::OnMouseEnter);
    RegisterEventProperty<TControl>("OnMouseLeave", &TControl::OnMouseLeave);
    RegisterEventProperty<TControl>("OnMouseDown", &TControl::OnMouseDown);
    RegisterEventProperty<TControl>("OnMouseUp", &TControl::OnMouseUp);
    RegisterEventProperty<TControl>("OnMouseMove", &TControl::OnMouseMove);
    RegisterEventProperty<TControl>("OnKeyPress", &TControl::OnKeyPress);
    RegisterEventProperty<TControl>("OnKeyDown", &TControl::OnKeyDown);
    RegisterEventProperty<TControl>("OnKeyUp", &TControl::OnKeyUp);
}

// Handles what forms add to the control properties, and also two groups that are not forms: the
// data module events and the Tag of plain components.
void registerFormProps() {
    RegisterEnumProperty<TCustomForm, TBorderStyle>("BorderStyle", &TCustomForm::SetBorderStyle, kBorder);
    RegisterEnumProperty<TCustomForm, TPosition>("Position", &TCustomForm::SetPosition, kPosition);
    RegisterEnumProperty<TCustomForm, TFormStyle>("FormStyle", &TCustomForm::SetFormStyle, kFormStyle);
    RegisterEnumProperty<TCustomForm, TWindowState>("WindowState", &TCustomForm::SetWindowState, kWindowState);
    RegisterBoolProperty<TCustomForm>("KeyPreview", &TCustomForm::SetKeyPreview);
    // The value is the name of another component, and the second template argument is the type
    // that component must have. ActiveControl accepts any TControl, while Menu accepts only a
    // TMainMenu.
    RegisterRefProperty<TCustomForm, TMainMenu>("Menu", &TCustomForm::SetMenu);
    RegisterRefProperty<TCustomForm, TControl>("ActiveControl", &TCustomForm::SetActiveControl);
    RegisterEventProperty<TCustomForm>("OnCreate", &TCustomForm::OnCreate);
    RegisterEventProperty<TCustomForm>("OnShow", &TCustomForm::OnShow);
    RegisterEventProperty<TCustomForm>("OnHide", &TCustomForm::OnHide);
    RegisterEventProperty<TCustomForm>("OnClose", &TCustomForm::OnClose);
    RegisterEventProperty<TCustomForm>("OnCloseQuery", &TCustomForm::OnCloseQuery);
    RegisterEventProperty<TCustomForm>("OnDestroy", &TCustomForm::OnDestroy);
    RegisterEventProperty<TCustomForm>("OnActivate", &TCustomForm::OnActivate);
    RegisterEventProperty<TCustomForm>("OnDeactivate", &TCustomForm::OnDeactivate);
    RegisterEventProperty<TCustomForm>("OnPaint", &TCustomForm::OnPaint);
    // TDataModule is registered directly under TComponent and not under TCustomForm, so it cannot
    // share the form entries and needs its own pair.
    RegisterEventProperty<TDataModule>("OnCreate", &TDataModule::OnCreate);
    RegisterEventProperty<TDataModule>("OnDestroy", &TDataModule::OnDestroy);
    // Covers components outside the control branch, such as timers, menu items and dialogs. No
    // cast is needed because SetTag is called on TComponent itself.
    RegisterProperty(TComponent::StaticClassName(), "Tag", [](TComponent* c, const TPropValue& v, TFormReadContext&) {
        c->SetTag(std::intptr_t(v.AsInteger()));
    });
}

// Most entries connect one property to one setter. A handler is written out only where the value
// needs work first: collections, sets reduced to one flag, a text reduced to one character, or a
// glyph that depends on another property. The same name may be registered for several classes,
// each with its own target.
void registerStdProps() {
    RegisterEnumProperty<TPanel, TBevelCut>("BevelOuter", &TPanel::SetBevelOuter, kBevel);
    RegisterEnumProperty<TPanel, TBevelCut>("BevelInner", &TPanel::SetBevelInner, kBevel);
    RegisterIntProperty<TPanel>("BevelWidth", &TPanel::SetBevelWidth);
    RegisterIntProperty<TPanel>("BorderWidth", &TPanel::SetBorderWidth);
    RegisterEnumProperty<TPanel, TAlignment>("Alignment", &TPanel::SetAlignment, kAlignment);
    RegisterBoolProperty<TPanel>("ParentBackground", &TPanel::SetParentBackground);
    // The collection replaces the existing columns, so the list is cleared first; otherwise the
    // columns read here would follow those the panel already had. Each item starts from a fresh
    // TCellItem, so a field missing in the definition keeps that type's default and does not
    // inherit the value of the previous column.
    RegisterProperty(TGridPanel::StaticClassName(), "ColumnCollection",
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         auto* g = static_cast<TGridPanel*>(c);
                         g->ColumnCollection.clear();
                         for (const auto& it : v.CollectionItems) {
                             TCellItem cell;
                             // Find gives null for a field the item does not have, and the default
                             // then stays. For an item with SizeStyle ssPercent and Value 50, the
                             // style becomes 1, the position in kSizeStyle, and the value 50.
                             if (auto* s = it.Find("SizeStyle"))
                                 cell.SizeStyle = TSizeStyle(EnumValue(*s, kSizeStyle, ctx));
                             if (auto* s = it.Find("Value")) cell.Value = s->AsFloat();
                             g->ColumnCollection.push_back(cell);
                         }
                     });
    // Works like the column handler but fills the row list. The two are separate registrations, so
    // a change in how cells are read has to be made in both.
    RegisterProperty(TGridPanel::StaticClassName(), "RowCollection",
                     [](TComponent* c, const TPropValue& v, TFormReadContext& ctx) {
                         auto* g = static_cast<TGridPanel*>(c);
                         g->RowCollection.clear();
                         for (const auto& it : v.CollectionItems) {
                             TCellItem cell;
                             if (auto* s = it.Find("SizeStyle"))
                                 cell.SizeStyle = TSizeStyle(EnumValue(*s, kSizeStyle, ctx));
                             if (auto* s = it.Find("Value")) cell.Value = s->AsFloat();
                             g->RowCollection.push_back(cell);
                         }
                     });
    // Places controls in cells. The control is kept as a name and no lookup happens here, so it
    // does not have to exist yet when the collection is read. Column and Row are stored as given,
    // without comparing them with the number of columns or rows.
    RegisterProperty(TGridPanel::StaticClassName(), "ControlCollection",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         auto* g = static_cast<TGridPanel*>(c);
                         g->ControlCollection.clear();
                         for (const auto& it : v.CollectionItems) {
                             TGridPanel::TControlItem ci;
                             if (auto* s = it.Find("Control")) ci.Control = s->AsString();
                             if (auto* s = it.Find("Column")) ci.Column = int(s->AsInteger());
                             if (auto* s = it.Find("Row")) ci.Row = int(s->AsInteger());
                             g->ControlCollection.push_back(ci);
                         }
                     });
    // Uses the same border names as forms, so the list must keep matching TBorderStyle for both
    // classes.
    RegisterEnumProperty<TScrollBox, TBorderStyle>("BorderStyle", &TScrollBox::SetBorderStyle, kBorder);
    RegisterEnumProperty<TLabel, TAlignment>("Alignment", &TLabel::SetAlignment, kAlignment);
    RegisterEnumProperty<TLabel, TTextLayout>("Layout", &TLabel::SetLayout, kLayout);
    RegisterBoolProperty<TLabel>("AutoSize", &TLabel::SetAutoSize);
    RegisterBoolProperty<TLabel>("WordWrap", &TLabel::SetWordWrap);
    RegisterBoolProperty<TLabel>("Transparent", &TLabel::SetTransparent);
    RegisterRefProperty<TLabel, TControl>("FocusControl", &TLabel::SetFocusControl);
    RegisterBoolProperty<TCustomEdit>("ReadOnly", &TCustomEdit::SetReadOnly);
    RegisterIntProperty<TCustomEdit>("MaxLength", &TCustomEdit::SetMaxLength);
    RegisterEnumProperty<TCustomEdit, TEditCharCase>("CharCase", &TCustomEdit::SetCharCase, kCharCase);
    RegisterEventProperty<TCustomEdit>("OnChange", &TCustomEdit::OnChange);
    // The property arrives as text but the edit takes one character. Only the first is used, so
    // '*x' gives '*'. Empty text is tested before indexing and passes a null QChar.
    RegisterProperty(TEdit::StaticClassName(), "PasswordChar",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         QString s = v.AsString();
                         static_cast<TEdit*>(c)->SetPasswordChar(s.isEmpty() ? QChar() : s[0]);
                     });
    RegisterStringsProperty<TMemo>("Lines", &TMemo::Lines);
    RegisterBoolProperty<TMemo>("WordWrap", &TMemo::SetWordWrap);
    // The setter takes a plain int, so the position in kScroll is passed on as it is: ssNone is 0
    // and ssBoth is 3.
    RegisterEnumProperty<TMemo, int>("ScrollBars", &TMemo::SetScrollBars, kScroll);
    RegisterBoolProperty<TButton>("Default", &TButton::SetDefault);
    RegisterBoolProperty<TButton>("Cancel", &TButton::SetCancel);
    RegisterEnumProperty<TButton, TModalResult>("ModalResult", &TButton::SetModalResult, kModal);
    RegisterEnumProperty<TBitBtn, TBitBtnKind>("Kind", &TBitBtn::SetKind, kKind);
    RegisterIntProperty<TBitBtn>("NumGlyphs", &TBitBtn::SetNumGlyphs);
    RegisterStringProperty<TBitBtn>("Glyph", &TBitBtn::SetGlyphResource);
    RegisterBoolProperty<TSpeedButton>("Flat", &TSpeedButton::SetFlat);
    RegisterIntProperty<TSpeedButton>("GroupIndex", &TSpeedButton::SetGroupIndex);
    RegisterBoolProperty<TSpeedButton>("Down", &TSpeedButton::SetDown);
    RegisterBoolProperty<TSpeedButton>("AllowAllUp", &TSpeedButton::SetAllowAllUp);
    RegisterIntProperty<TSpeedButton>("NumGlyphs", &TSpeedButton::SetNumGlyphs);
    // The glyph count is taken from the button at the moment Glyph is applied. A count above 1 is
    // kept, so 4 stays 4, while 0 or 1 becomes 2. NumGlyphs therefore affects this call only if it
    // was applied earlier.
    RegisterProperty(TSpeedButton::StaticClassName(), "Glyph",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         auto* b = static_cast<TSpeedButton*>(c);
                         b->SetGlyphResource(v.AsString(), std::max(1, b->NumGlyphs() > 1 ? b->NumGlyphs() : 2));
                     });
    RegisterBoolProperty<TCheckBox>("Checked", &TCheckBox::SetChecked);
    RegisterBoolProperty<TCheckBox>("AllowGrayed", &TCheckBox::SetAllowGrayed);
    RegisterBoolProperty<TRadioButton>("Checked", &TRadioButton::SetChecked);
    // A list of strings is registered with the member that holds it, not with a setter. The same
    // helper serves the lines of a memo and the items of combo and list boxes.
    RegisterStringsProperty<TCustomRadioGroup>("Items", &TCustomRadioGroup::Items);
    RegisterIntProperty<TCustomRadioGroup>("ItemIndex", &TCustomRadioGroup::SetItemIndex);
    RegisterIntProperty<TCustomRadioGroup>("Columns", &TCustomRadioGroup::SetColumns);
    RegisterStringsProperty<TCustomComboBox>("Items", &TCustomComboBox::Items);
    RegisterIntProperty<TCustomComboBox>("ItemIndex", &TCustomComboBox::SetItemIndex);
    RegisterEnumProperty<TCustomComboBox, TComboBoxStyle>("Style", &TCustomComboBox::SetStyle, kComboStyle);
    RegisterIntProperty<TCustomComboBox>("DropDownCount", &TCustomComboBox::SetDropDownCount);
    RegisterIntProperty<TCustomComboBox>("ItemHeight", &TCustomComboBox::SetItemHeight);
    RegisterIntProperty<TCustomComboBox>("MaxLength", &TCustomComboBox::SetMaxLength);
    RegisterBoolProperty<TCustomComboBox>("Sorted", &TCustomComboBox::SetSorted);
    RegisterEnumProperty<TCustomComboBox, TEditCharCase>("CharCase", &TCustomComboBox::SetCharCase, kCharCase);
    RegisterEventProperty<TCustomComboBox>("OnChange", &TCustomComboBox::OnChange);
    RegisterEventProperty<TCustomComboBox>("OnSelect", &TCustomComboBox::OnSelect);
    RegisterEventProperty<TCustomComboBox>("OnDropDown", &TCustomComboBox::OnDropDown);
    RegisterEventProperty<TCustomComboBox>("OnCloseUp", &TCustomComboBox::OnCloseUp);
    RegisterStringsProperty<TCustomListBox>("Items", &TCustomListBox::Items);
    RegisterIntProperty<TCustomListBox>("ItemIndex", &TCustomListBox::SetItemIndex);
    RegisterBoolProperty<TCustomListBox>("MultiSelect", &TCustomListBox::SetMultiSelect);
    RegisterBoolProperty<TCustomListBox>("Sorted", &TCustomListBox::SetSorted);
    RegisterIntProperty<TStringGrid>("ColCount", &TStringGrid::SetColCount);
    RegisterIntProperty<TStringGrid>("RowCount", &TStringGrid::SetRowCount);
    RegisterIntProperty<TStringGrid>("FixedCols", &TStringGrid::SetFixedCols);
    RegisterIntProperty<TStringGrid>("FixedRows", &TStringGrid::SetFixedRows);
    RegisterIntProperty<TStringGrid>("DefaultColWidth", &TStringGrid::SetDefaultColWidth);
    RegisterIntProperty<TStringGrid>("DefaultRowHeight", &TStringGrid::SetDefaultRowHeight);
    RegisterEventProperty<TStringGrid>("OnSelectCell", &TStringGrid::OnSelectCell);
    // Of the whole option set only goEditing is looked at, ignoring case; the other names have no
    // effect. The flag is set both ways, so [goEditing] turns editing on, and an empty set or one
    // without that name turns it off.
    RegisterProperty(TStringGrid::StaticClassName(), "Options",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         static_cast<TStringGrid*>(c)->SetEditing(
                             v.Names.contains(QStringLiteral("goEditing"), Qt::CaseInsensitive));
                     });
    // This reference and ActivePage below point in opposite directions: the page names its control
    // and the control names its page. Whichever object is created first, one of the two can name
    // an object that does not exist yet.
    RegisterRefProperty<TTabSheet, TPageControl>("PageControl", &TTabSheet::SetPageControl);
    RegisterBoolProperty<TTabSheet>("TabVisible", &TTabSheet::SetTabVisible);
    RegisterIntProperty<TTabSheet>("ImageIndex", &TTabSheet::SetImageIndex);
    RegisterRefProperty<TPageControl, TTabSheet>("ActivePage", &TPageControl::SetActivePage);
    RegisterEventProperty<TPageControl>("OnChange", &TPageControl::OnChange);
    RegisterEventProperty<TPageControl>("OnChanging", &TPageControl::OnChanging);
    RegisterStringProperty<TImage>("Picture", &TImage::SetPictureResource);
    RegisterBoolProperty<TImage>("Stretch", &TImage::SetStretch);
    RegisterBoolProperty<TImage>("Center", &TImage::SetCenter);
    RegisterBoolProperty<TImage>("Transparent", &TImage::SetTransparent);
    RegisterBoolProperty<TImage>("Proportional", &TImage::SetProportional);
    RegisterBoolProperty<TStatusBar>("SimplePanel", &TStatusBar::SetSimplePanel);
    RegisterStringProperty<TStatusBar>("SimpleText", &TStatusBar::SetSimpleText);
    // Replaces all panels of the status bar. A panel without Text or Width in the definition keeps
    // what AddPanel gave it.
    RegisterProperty(TStatusBar::StaticClassName(), "Panels",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         auto* s = static_cast<TStatusBar*>(c);
                         s->ClearPanels();
                         for (const auto& it : v.CollectionItems) {
                             // AddPanel returns a reference to the new panel, which is filled in
                             // place. It is used only within this pass and is not kept across the
                             // next AddPanel call, which might move the stored panels.
                             TStatusPanel& p = s->AddPanel();
                             if (auto* t = it.Find("Text")) p.Text = t->AsString();
                             if (auto* w = it.Find("Width")) p.Width = int(w->AsInteger());
                         }
                         // Text and Width are written straight into the panels, so no setter of
                         // the bar has run for them. One refresh after the loop shows them all
                         // together.
                         s->refresh();
                     });
    RegisterIntProperty<TSplitter>("MinSize", &TSplitter::SetMinSize);
    RegisterRefProperty<TToolBar, TImageList>("Images", &TToolBar::SetImages);
    RegisterBoolProperty<TToolBar>("Flat", &TToolBar::SetFlat);
    RegisterIntProperty<TToolBar>("ButtonWidth", &TToolBar::SetButtonWidth);
    RegisterIntProperty<TToolBar>("ButtonHeight", &TToolBar::SetButtonHeight);
    RegisterEnumProperty<TToolButton, TToolButtonStyle>("Style", &TToolButton::SetStyle, kToolStyle);
    RegisterRefProperty<TToolButton, TPopupMenu>("DropdownMenu", &TToolButton::SetDropdownMenu);
    RegisterIntProperty<TToolButton>("ImageIndex", &TToolButton::SetImageIndex);
    RegisterStringProperty<TToolButton>("Glyph", &TToolButton::SetGlyphResource);
}

// Menu items are registered under TComponent and not TControl. Properties such as Caption, Hint,
// Visible, Enabled and OnClick therefore need entries here although controls have properties of
// the same name.
void registerMenuProps() {
    RegisterStringProperty<TMenuItem>("Caption", &TMenuItem::SetCaption);
    // A shortcut may be written as text or as a number. Text such as 'Ctrl+S' goes through
    // TextToShortCut, while any other kind is read as an integer and used as the finished code.
    RegisterProperty(TMenuItem::StaticClassName(), "ShortCut",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         auto* m = static_cast<TMenuItem*>(c);
                         m->SetShortCut(v.kind == TPropValue::String ? TextToShortCut(v.Text) : int(v.AsInteger()));
                     });
    RegisterBoolProperty<TMenuItem>("Checked", &TMenuItem::SetChecked);
    RegisterBoolProperty<TMenuItem>("RadioItem", &TMenuItem::SetRadioItem);
    RegisterBoolProperty<TMenuItem>("AutoCheck", &TMenuItem::SetAutoCheck);
    RegisterIntProperty<TMenuItem>("GroupIndex", &TMenuItem::SetGroupIndex);
    RegisterBoolProperty<TMenuItem>("Visible", &TMenuItem::SetVisible);
    RegisterBoolProperty<TMenuItem>("Enabled", &TMenuItem::SetEnabled);
    RegisterStringProperty<TMenuItem>("Hint", &TMenuItem::SetHint);
    RegisterStringProperty<TMenuItem>("Bitmap", &TMenuItem::SetBitmapResource);
    RegisterIntProperty<TMenuItem>("ImageIndex", &TMenuItem::SetImageIndex);
    RegisterEventProperty<TMenuItem>("OnClick", &TMenuItem::OnClick);
    // The empty handler accepts the property and drops its value, so naming an image list on a
    // menu has no effect on that menu.
    RegisterProperty(TMenu::StaticClassName(), "Images", [](TComponent*, const TPropValue&, TFormReadContext&) {});
    RegisterBoolProperty<TPopupMenu>("AutoPopup", &TPopupMenu::SetAutoPopup);
    RegisterEventProperty<TPopupMenu>("OnPopup", &TPopupMenu::OnPopup);
}

// These classes have no TControl among their registered parents. Names that controls also use,
// such as Enabled, Width, Height and Color, are therefore registered again with their own setters.
void registerComponentProps() {
    RegisterIntProperty<TTimer>("Interval", &TTimer::SetInterval);
    RegisterBoolProperty<TTimer>("Enabled", &TTimer::SetEnabled);
    RegisterEventProperty<TTimer>("OnTimer", &TTimer::OnTimer);
    RegisterIntProperty<TImageList>("Width", &TImageList::SetWidth);
    RegisterIntProperty<TImageList>("Height", &TImageList::SetHeight);
    // Each string is passed to AddResource in the order of the list. Nothing is cleared first, so
    // the names add to whatever the image list already holds.
    RegisterProperty(TImageList::StaticClassName(), "Bitmaps",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         for (const QString& n : v.AsStrings()) static_cast<TImageList*>(c)->AddResource(n);
                     });
    // Reuses colorProp, so a dialog accepts the same colour values as a control and fails in the
    // same way on anything else.
    colorProp(TColorDialog::StaticClassName(), "Color",
              [](TComponent* c, TColor v) { static_cast<TColorDialog*>(c)->SetColor(v); });
    RegisterStringProperty<TOpenDialog>("FileName", &TOpenDialog::SetFileName);
    RegisterStringProperty<TOpenDialog>("Filter", &TOpenDialog::SetFilter);
    RegisterIntProperty<TOpenDialog>("FilterIndex", &TOpenDialog::SetFilterIndex);
    RegisterStringProperty<TOpenDialog>("InitialDir", &TOpenDialog::SetInitialDir);
    RegisterStringProperty<TOpenDialog>("DefaultExt", &TOpenDialog::SetDefaultExt);
    RegisterStringProperty<TOpenDialog>("Title", &TOpenDialog::SetTitle);
    // Only ofOverwritePrompt is evaluated, ignoring case, and a set without it switches the prompt
    // off. The entry stands on TOpenDialog, the registered parent of TSaveDialog, so one
    // registration can serve both dialogs.
    RegisterProperty(TOpenDialog::StaticClassName(), "Options",
                     [](TComponent* c, const TPropValue& v, TFormReadContext&) {
                         static_cast<TOpenDialog*>(c)->SetOverwritePrompt(
                             v.Names.contains(QStringLiteral("ofOverwritePrompt"), Qt::CaseInsensitive));
                     });
    RegisterEventProperty<TApplicationEvents>("OnModalBegin", &TApplicationEvents::OnModalBegin);
    RegisterEventProperty<TApplicationEvents>("OnModalEnd", &TApplicationEvents::OnModalEnd);
    RegisterEventProperty<TApplicationEvents>("OnHint", &TApplicationEvents::OnHint);
}

} // namespace

// Accepts a colour as a number or as a name. An integer is returned directly, narrowed to int. An
// identifier or a string is looked up with IdentToColor, and the local colour is read only when
// that call reports success. Any other kind, and any unknown name, falls through to the exception.
int TPropValue::AsColor() const {
    if (kind == Integer) return int(Int);
    if (kind == Ident || kind == String) {
        TColor c;
        if (IdentToColor(Text, c)) return c;
    }
    // The message carries the line of the definition and the offending text, or empty text for
    // kinds that have none to show. The text is inserted last, so a '%1' inside it is not taken
    // for a placeholder.
    throw EReadError(QStringLiteral("línea %1: '%2' no es un color")
                         .arg(Line)
                         .arg(kind == Ident || kind == String ? Text : QString()));
}

// This declaration has to stay outside the unnamed namespace. Inside it, the name would mean a
// different function, local to this unit, and the call below would not reach the global one.
void RegisterDataControls();

// Fills the definition reader in stages: first the class tree, then the properties of those
// classes, then the names to skip, then the data controls, and last the rules for placing a child
// in its parent. In the class list a parent comes before its children; TComponent, the root, is
// used as a parent name but is not registered here.
void RegisterStandardClasses() {
    cls<TControl>("TComponent");
    cls<TWinControl>("TControl");
    cls<TCustomControl>("TWinControl");
    // Registered by name only, without a C++ type, unlike the classes that go through cls. Such
    // entries are shared bases: properties registered on TCustomForm need this link between TForm
    // and TWinControl.
    RegisterFormClass("TCustomForm", "TWinControl");
    cls<TForm>("TCustomForm");
    cls<TDataModule>("TComponent");
    cls<TPanel>("TWinControl");
    cls<TGridPanel>("TPanel");
    cls<TBevel>("TControl");
    cls<TGroupBox>("TWinControl");
    cls<TScrollBox>("TWinControl");
    cls<TLabel>("TControl");
    RegisterFormClass("TCustomEdit", "TWinControl");
    cls<TEdit>("TCustomEdit");
    cls<TMemo>("TCustomEdit");
    RegisterFormClass("TButtonControl", "TWinControl");
    cls<TButton>("TButtonControl");
    // The parent names form a chain: TBitBtn, TButton, TButtonControl, TWinControl, TControl,
    // TComponent. Kind is registered at the first step, ModalResult at the second and Caption at
    // TControl, so a wrong parent would cut a class off from the properties further up.
    cls<TBitBtn>("TButton");
    // Sits directly under TControl, outside the TButtonControl branch. It therefore has its own
    // Glyph and NumGlyphs entries and no part in Default, Cancel or ModalResult.
    cls<TSpeedButton>("TControl");
    cls<TCheckBox>("TButtonControl");
    cls<TRadioButton>("TButtonControl");
    RegisterFormClass("TCustomRadioGroup", "TWinControl");
    cls<TRadioGroup>("TCustomRadioGroup");
    RegisterFormClass("TCustomComboBox", "TWinControl");
    cls<TComboBox>("TCustomComboBox");
    RegisterFormClass("TCustomListBox", "TWinControl");
    cls<TListBox>("TCustomListBox");
    cls<TStringGrid>("TWinControl");
    cls<TPageControl>("TWinControl");
    cls<TTabSheet>("TWinControl");
    cls<TImage>("TControl");
    cls<TStatusBar>("TWinControl");
    cls<TSplitter>("TControl");
    cls<TMonthCalendar>("TWinControl");
    cls<TToolBar>("TWinControl");
    cls<TToolButton>("TControl");
    cls<TMenuItem>("TComponent");
    RegisterFormClass("TMenu", "TComponent");
    cls<TMainMenu>("TMenu");
    cls<TPopupMenu>("TMenu");
    cls<TTimer>("TComponent");
    cls<TImageList>("TComponent");
    RegisterFormClass("TCommonDialog", "TComponent");
    cls<TColorDialog>("TCommonDialog");
    cls<TOpenDialog>("TCommonDialog");
    // Has no properties of its own in this unit; file name, filter and options are registered on
    // TOpenDialog.
    cls<TSaveDialog>("TOpenDialog");
    cls<TApplicationEvents>("TComponent");

    // Properties are keyed by class and name, and no pair is registered twice in these five
    // functions. A new property belongs on the highest class whose setter can handle it.
    registerControlProps();
    registerFormProps();
    registerStdProps();
    registerMenuProps();
    registerComponentProps();

    // Names a definition may contain although nothing should be done with them. They are given
    // without a class, and an asterisk at the end covers a group, so Explicit* includes
    // ExplicitLeft. Some, such as Transparent, Layout, AutoSize and ParentBackground, also have
    // real handlers on certain classes. For those to work, a class's own registration has to take
    // precedence over this list.
    for (const char* p : {"Ctl3D",
                          "ParentCtl3D",
                          "ParentShowHint",
                          "ParentBiDiMode",
                          "BiDiMode",
                          "PixelsPerInch",
                          "TextHeight",
                          "OldCreateOrder",
                          "DesignSize",
                          "Explicit*",
                          "Font.Charset",
                          "Font.Pitch",
                          "Font.Quality",
                          "Scaled",
                          "DoubleBuffered",
                          "ParentDoubleBuffered",
                          "Margins.*",
                          "AlignWithMargins",
                          "Touch.*",
                          "StyleElements",
                          "ImeMode",
                          "ImeName",
                          "DragCursor",
                          "DragKind",
                          "DragMode",
                          "HelpContext",
                          "HelpType",
                          "HelpKeyword",
                          "UseDockManager",
                          "DockSite",
                          "GlassFrame.*",
                          "FullRepaint",
                          "Locked",
                          "VerticalAlignment",
                          "BevelKind",
                          "BevelEdges",
                          "Padding.*",
                          "Version",
                          "EdgeBorders",
                          "EdgeInner",
                          "EdgeOuter",
                          "Transparent",
                          "Spacing",
                          "Margin",
                          "Layout",
                          "AutoSize",
                          "ParentBackground",
                          "Constraints.MinHeight",
                          "Constraints.MinWidth",
                          "Images",
                          "ShowCaptions",
                          "List"})
        IgnoreProperty(QLatin1String(p));

    // Runs after the standard classes and their properties are registered, so the data controls
    // can name any of them as a parent.
    RegisterDataControls();
    // Controls go into the container they are written in; menu items into their menu.
    RegisterChildHandler([](TComponent* parent, TComponent* child) {
        // A child handler returns true when it has placed the child and false when the pair is not
        // its concern. Both casts must succeed here: a button in a panel is placed, while a timer
        // on a form is refused because it is not a control. A null pointer also fails the cast and
        // gives false.
        auto* c = dynamic_cast<TControl*>(child);
        auto* p = dynamic_cast<TWinControl*>(parent);
        if (!c || !p) return false;
        c->SetParent(p);
        return true;
    });
    RegisterChildHandler([](TComponent* parent, TComponent* child) {
        // Menu items are not controls, so the handler above declines them and this one takes them.
        // Anything that is not a menu item is declined at once.
        auto* item = dynamic_cast<TMenuItem*>(child);
        if (!item) return false;
        // An item written directly in a menu is added to the menu's root item, which Items()
        // returns, and so becomes a top-level entry.
        if (auto* m = dynamic_cast<TMenu*>(parent)) {
            m->Items()->Add(item);
            return true;
        }
        // An item nested in another item becomes its submenu entry. Since every level is handled
        // this way, submenus can be nested to any depth.
        if (auto* pi = dynamic_cast<TMenuItem*>(parent)) {
            pi->Add(item);
            return true;
        }
        // A menu item whose parent is neither a menu nor another item is left unplaced, and false
        // reports that.
        return false;
    });
}
