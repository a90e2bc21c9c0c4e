/*
 * Binds a combo box to a dataset field through m_link, showing the item whose code equals the
 * field's text. Data flows in through dataChange, which runs when the field, the code list or the
 * items change, and flows out when Change marks the link as modified and updateData writes the
 * selected code. The m_showing flag keeps selections made by this class from being taken for user
 * edits.
 */
#include "module/framework/components/Kdbcmcod.h"

#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

void TDBCmbCodigoBox::Register() {
    RegisterComponentClass<TDBCmbCodigoBox>(QStringLiteral("TCustomComboBox"));
    RegisterStringsProperty<TDBCmbCodigoBox>(QStringLiteral("Codigos"), &TDBCmbCodigoBox::Codigos);
    RegisterStringProperty<TDBCmbCodigoBox>(QStringLiteral("DataField"), &TDBCmbCodigoBox::SetDataField);
    RegisterRefProperty<TDBCmbCodigoBox, TDataSource>(QStringLiteral("DataSource"), &TDBCmbCodigoBox::SetDataSource);
    RegisterBoolProperty<TDBCmbCodigoBox>(QStringLiteral("ReadOnly"), &TDBCmbCodigoBox::SetReadOnly);
}

namespace {
const bool kRegistered = (TDBCmbCodigoBox::Register(), true);
} // namespace

TDBCmbCodigoBox::TDBCmbCodigoBox(TComponent* owner) : TCustomComboBox(owner) {
    m_link.Control = this;
    m_link.OnDataChange = [this](TObject*) { dataChange(); };
    m_link.OnActiveChange = [this](TObject*) { dataChange(); };
    m_link.OnUpdateData = [this](TObject*) { updateData(); };
    m_codigos.OnChange = [this](TObject*) { dataChange(); };
    // The handler already set on the items is kept and runs first, so the selection is matched
    // again after it has seen the new list.
    auto refresh = m_items.OnChange;
    m_items.OnChange = [this, refresh](TObject* s) {
        if (refresh) refresh(s);
        dataChange();
    };
}

TDBCmbCodigoBox::~TDBCmbCodigoBox() {
    m_link.OnDataChange = nullptr;
    m_codigos.OnChange = nullptr;
    m_items.OnChange = nullptr;
    m_link.SetDataSource(nullptr);
}

void TDBCmbCodigoBox::SetItems(const QStringList& items) { m_items.Assign(items); }

void TDBCmbCodigoBox::SetStyle(TComboBoxStyle s) {
    if (s == csSimple && Parent() && Parent()->InheritsFrom(QStringLiteral("TDBCtrlGrid")))
        throw EInvalidOperation(QStringLiteral("Valor no asignado"));
    TCustomComboBox::SetStyle(s);
}

QString TDBCmbCodigoBox::CodigoSeleccionado() const {
    int i = ItemIndex();
    return i >= 0 && i < m_codigos.Count() ? m_codigos.Get(i) : QString();
}

void TDBCmbCodigoBox::dataChange() {
    TField* f = Field();
    m_showing = true;
    if (!f) {
        SetItemIndex(-1);
        if (Designing()) SetCaption(Name());
        m_showing = false;
        return;
    }
    const QString code = f->Text();
    // The last test matters when the selected item has no code: with 3 items and 2 codes, index 2
    // yields an empty code equal to an empty field, yet the selection must still be looked up
    // again.
    if (code != CodigoSeleccionado() || (ItemIndex() < 0 && !code.isEmpty()) || (code.isEmpty() && ItemIndex() >= 0)) {
        int found = -1;
        // Positions beyond the shorter list are not searched; the first of equal codes wins and an
        // unknown code leaves nothing selected.
        for (int i = 0; i < m_codigos.Count() && i < m_items.Count(); ++i)
            if (m_codigos.Get(i) == code) {
                found = i;
                break;
            }
        Widget()->setUpdatesEnabled(false);
        SetItemIndex(found);
        Widget()->setUpdatesEnabled(true);
    }
    m_showing = false;
}

void TDBCmbCodigoBox::updateData() {
    if (TField* f = Field()) f->SetText(CodigoSeleccionado());
}

bool TDBCmbCodigoBox::canEdit() const {
    return !m_readOnly && Field() && const_cast<TFieldDataLink&>(m_link).CanModify();
}

bool TDBCmbCodigoBox::acceptsChar(QChar c) const {
    TField* f = Field();
    if (!f || c.unicode() < 32) return true;
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc: return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+');
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.') ||
               c == QLatin1Char(',') || c == QLatin1Char('e') || c == QLatin1Char('E');
    default: return true;
    }
}

void TDBCmbCodigoBox::Change() {
    if (m_showing) return;
    if (!canEdit()) {
        // The value stays; the list opens again instead.
        dataChange();
        if (Widget()->isVisible()) Combo()->showPopup();
        return;
    }
    // Index and text are taken before Edit, since entering edit mode can run dataChange and bring
    // back the old item. If item 1 is picked over item 0, wanted keeps the 1 and puts it back.
    int wanted = ItemIndex();
    QString typed = Caption();
    if (!m_link.Edit()) {
        dataChange();
        return;
    }
    m_showing = true;
    if (wanted >= 0)
        SetItemIndex(wanted);
    else
        SetCaption(typed);
    m_showing = false;
    m_link.Modified();
    TCustomComboBox::Change();
}

void TDBCmbCodigoBox::DropDown() {
    if (canEdit()) m_link.Edit();
    TCustomComboBox::DropDown();
}

bool TDBCmbCodigoBox::DoKeyDown(std::uint16_t& key, TShiftState shift) {
    if (TCustomComboBox::DoKeyDown(key, shift)) return true;
    // Arrow keys would move the selection, so they are swallowed while the field cannot be
    // changed.
    if ((key == VK_UP || key == VK_DOWN) && !canEdit()) return true;
    if (key == VK_ESCAPE) {
        m_link.Reset();
        SelectAll();
        return true;
    }
    return false;
}

bool TDBCmbCodigoBox::DoKeyPress(QChar& key) {
    if (TCustomComboBox::DoKeyPress(key)) return true;
    // Control characters such as backspace pass here; only printable keys are refused.
    if (key.isPrint() && (!acceptsChar(key) || !canEdit())) {
        QApplication::beep();
        return true;
    }
    return false;
}

bool TDBCmbCodigoBox::WidgetEvent(QEvent* e) {
    // UpdateRecord reaches updateData through the link. A failure is handled here, because
    // exceptions must not leave a Qt event handler, and the focus returns to the refused value.
    if (e->type() == QEvent::FocusOut && m_link.IsModified()) {
        try {
            m_link.UpdateRecord();
        } catch (const Exception& ex) {
            SelectAll();
            SetFocus();
            Application()->HandleException(this, ex);
        }
    }
    return TCustomComboBox::WidgetEvent(e);
}
