/*
 * Pairs a combo box's items with codes by position, so callers can read or set the selection by
 * code.
 */
#include "module/framework/components/KsCmCod.h"

#include "platform/ui/FormReader.h"

void TKsCmbCodigo::Register() {
    RegisterComponentClass<TKsCmbCodigo>(QStringLiteral("TComboBox"));
    RegisterStringsProperty<TKsCmbCodigo>(QStringLiteral("Codigos"), &TKsCmbCodigo::Codigos);
}

namespace {
const bool kRegistered = (TKsCmbCodigo::Register(), true);
} // namespace

TKsCmbCodigo::TKsCmbCodigo(TComponent* owner) : TComboBox(owner) {}

QString TKsCmbCodigo::CodigoSeleccionado() const {
    int i = ItemIndex();
    return i >= 0 && i < m_codigos.Count() ? m_codigos.Get(i) : QString();
}

bool TKsCmbCodigo::SeleccionarCodigo(const QString& code) {
    // Stops at the shorter list: with 3 codes and 2 items the third code is not found. The first
    // of equal codes wins.
    for (int i = 0; i < m_codigos.Count() && i < Items().Count(); ++i)
        if (m_codigos.Get(i) == code) {
            SetItemIndex(i);
            return true;
        }
    SetItemIndex(-1);
    return false;
}
