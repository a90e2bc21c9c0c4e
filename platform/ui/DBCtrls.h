/*
 * Declares the controls that tie one widget to one dataset field, and a button bar that works on a
 * whole dataset. Each field control inherits both a widget class and a mixin that holds the field
 * link, so setting the source or the field name only configures that link. Read-only state is kept
 * in the control itself, and the check box, radio group and combo box also pass it straight on to
 * the link. The navigator instead holds a general data link and owns one button object per action,
 * found by the enum value.
 */
#pragma once
// Data-aware controls: edit, memo, check box, radio group, text, combo box and
// navigator. Each follows one field through a TFieldDataLink.
#include "platform/data/DataSource.h"
#include "platform/ui/StdCtrls.h"

#include <array>

// Shared plumbing of the single-field controls.
class TDBFieldControl {
public:
    TFieldDataLink& DataLink() { return m_link; }
    TDataSource* DataSource() const { return m_link.DataSource(); }
    QString DataField() const { return m_link.FieldName(); }
    TField* Field() const { return m_link.Field(); }

protected:
    // Held by value, so it is still usable in the body of a derived destructor. The mixin is the
    // second base of each control, so the link is destroyed before the widget base is.
    TFieldDataLink m_link;
};

class TDBEdit : public TEdit, public TDBFieldControl {
    KG_DECLARE_CLASS(TDBEdit, TEdit)
    explicit TDBEdit(TComponent* owner = nullptr);
    ~TDBEdit() override;
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }
    // Answers from this class's own flag instead of the base class, so SetReadOnly has to keep
    // m_readOnly current.
    bool ReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool v) override;

protected:
    bool DoKeyDown(std::uint16_t& key, TShiftState shift) override;
    bool DoKeyPress(QChar& key) override;
    bool WidgetEvent(QEvent* e) override;

private:
    void showField();
    bool m_readOnly = false;
    bool m_showing = false;
};

class TDBMemo : public TMemo, public TDBFieldControl {
    KG_DECLARE_CLASS(TDBMemo, TMemo)
    explicit TDBMemo(TComponent* owner = nullptr);
    ~TDBMemo() override;
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }
    bool ReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool v) override;

protected:
    bool DoKeyPress(QChar& key) override;
    bool WidgetEvent(QEvent* e) override;

private:
    void showField();
    bool m_readOnly = false;
    bool m_showing = false;
};

class TDBCheckBox : public TCheckBox, public TDBFieldControl {
    KG_DECLARE_CLASS(TDBCheckBox, TCheckBox)
    explicit TDBCheckBox(TComponent* owner = nullptr);
    ~TDBCheckBox() override;
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }
    QString ValueChecked() const { return m_valueChecked; }
    // The new text must be stored before showField runs, because it changes which field value
    // counts as checked.
    void SetValueChecked(const QString& v) {
        m_valueChecked = v;
        showField();
    }
    QString ValueUnchecked() const { return m_valueUnchecked; }
    void SetValueUnchecked(const QString& v) {
        m_valueUnchecked = v;
        showField();
    }
    bool ReadOnly() const { return m_readOnly; }
    // Both copies have to change together: ReadOnly() answers from m_readOnly, while the link
    // works from its own setting.
    void SetReadOnly(bool v) {
        m_readOnly = v;
        m_link.SetReadOnly(v);
    }

protected:
    void Toggled() override;

private:
    void showField();
    QString m_valueChecked = QStringLiteral("True");
    QString m_valueUnchecked = QStringLiteral("False");
    bool m_readOnly = false;
};

class TDBRadioGroup : public TCustomRadioGroup, public TDBFieldControl {
    KG_DECLARE_CLASS(TDBRadioGroup, TCustomRadioGroup)
    explicit TDBRadioGroup(TComponent* owner = nullptr);
    ~TDBRadioGroup() override;
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }
    // Stored value of each item (the item's text when missing).
    TStringList& Values() { return m_values; }
    QString Value() const { return m_value; }
    void SetValue(const QString& v);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) {
        m_readOnly = v;
        m_link.SetReadOnly(v);
    }
    void Loaded() override;

protected:
    void UserChanged() override;

private:
    void showField();
    QString valueOf(int index) const;
    TStringList m_values;
    QString m_value;
    bool m_readOnly = false;
};

class TDBText : public TLabel, public TDBFieldControl {
    KG_DECLARE_CLASS(TDBText, TLabel)
    explicit TDBText(TComponent* owner = nullptr);
    ~TDBText() override;
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }

private:
    void showField();
};

class TDBComboBox : public TCustomComboBox, public TDBFieldControl {
    KG_DECLARE_CLASS(TDBComboBox, TCustomComboBox)
    explicit TDBComboBox(TComponent* owner = nullptr);
    ~TDBComboBox() override;
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    void SetDataField(const QString& f) { m_link.SetFieldName(f); }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) {
        m_readOnly = v;
        m_link.SetReadOnly(v);
    }

protected:
    void Change() override;
    bool WidgetEvent(QEvent* e) override;

private:
    void showField();
    bool m_readOnly = false;
    bool m_showing = false;
};

// The order matters: each value serves as a bit number in TNavButtonSet, as an index into the
// navigator's m_buttons and as the position of the button's hint.
enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbApplyUpdates,
    nbCancelUpdates
};
// Must equal the number of TNavigateBtn values, since it sizes the array that Buttons() indexes
// without a range check.
constexpr int kNavButtonCount = 12;
using TNavButtonSet = int; // bit per TNavigateBtn
// Turns a button into its bit: nbPost has the value 7, so NavBtn(nbPost) is 1 << 7 = 128. Sets are
// built by joining such bits with |.
constexpr TNavButtonSet NavBtn(TNavigateBtn b) { return 1 << int(b); }
QStringList NavigateBtnNames();

using TNavClickEvent = std::function<void(TObject* sender, TNavigateBtn button)>;

// Needed because button and navigator refer to each other: the navigator owns the buttons and each
// button points back to it.
class TDBNavigator;

// One button of the navigator: picture pair, hint, enabled state.
class TNavButton {
public:
    TNavButton(TDBNavigator* nav, TNavigateBtn index);
    TNavigateBtn Index() const { return m_index; }
    QToolButton* Button() const { return m_button; }
    TBitmap& Glyph() { return m_glyph; }
    void SetGlyph(const TBitmap& b);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n);
    // Two pictures from the resource table; an unknown name leaves no picture.
    void SetGlyphResource(const QString& name, int numGlyphs = 2);
    QPixmap CurrentGlyph() const;
    QString Hint() const;
    bool Enabled() const;
    bool Visible() const;
    void Click();

private:
    friend class TDBNavigator;
    void apply();
    // Plain back pointer without ownership. The navigator owns the button, so a TNavButton must
    // not be used after its navigator is gone.
    TDBNavigator* m_nav;
    TNavigateBtn m_index;
    QToolButton* m_button;
    TBitmap m_glyph;
    int m_numGlyphs = 1;
};

class TDBNavigator : public TWinControl {
    KG_DECLARE_CLASS(TDBNavigator, TWinControl)
    explicit TDBNavigator(TComponent* owner = nullptr);
    ~TDBNavigator() override;
    TDataSource* DataSource() const { return m_link->DataSource(); }
    void SetDataSource(TDataSource* ds);
    TNavButtonSet VisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TNavButtonSet s);
    // One hint per button in button order.
    TStringList& Hints() { return m_hints; }
    void SetHints(const QStringList& h) { m_hints.Assign(h); }
    bool ConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool v) { m_confirmDelete = v; }
    bool Flat() const { return m_flat; }
    void SetFlat(bool v);
    // The navigator keeps ownership of the returned button, so callers must not delete it. The
    // value must be a real TNavigateBtn, as the index is not checked.
    TNavButton* Buttons(TNavigateBtn b) const { return m_buttons[size_t(b)].get(); }
    // Re-applies the button hints (the navigator's own hint follows ShowHint).
    void SetHint(const QString& h) override;
    // Runs the button's action as a click does.
    void BtnClick(TNavigateBtn b);
    void UpdateButtons();
    void Loaded() override;

    TNavClickEvent BeforeAction;
    TNavClickEvent OnClick;

protected:
    void Resized() override;
    bool ClickOnRelease() const override { return false; }

private:
    friend class TNavButton;
    class Link;
    void layout();
    void applyHints();
    // Held through the base type because Link is only declared in this header, so users of the
    // navigator do not depend on its definition.
    std::unique_ptr<TDataLink> m_link;
    std::array<std::unique_ptr<TNavButton>, kNavButtonCount> m_buttons;
    // (1 << 10) - 1 is 1023, which sets bits 0 to 9. nbFirst to nbRefresh therefore start visible,
    // while nbApplyUpdates (bit 10) and nbCancelUpdates (bit 11) stay out until SetVisibleButtons
    // adds them.
    TNavButtonSet m_visible = (1 << 10) - 1;
    TStringList m_hints;
    bool m_confirmDelete = true;
    bool m_flat = false;
};
