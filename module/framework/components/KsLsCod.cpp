/*
 * Adds a code list to a list box and finds the selected item's code by its position; an item
 * beyond the end of the codes yields an empty text.
 */
#include "module/framework/components/KsLsCod.h"

#include "platform/ui/FormReader.h"

void TKsListCodigo::Register() {
    RegisterComponentClass<TKsListCodigo>(QStringLiteral("TListBox"));
    RegisterStringsProperty<TKsListCodigo>(QStringLiteral("Codigos"), &TKsListCodigo::Codigos);
}

namespace {
const bool kRegistered = (TKsListCodigo::Register(), true);
} // namespace

TKsListCodigo::TKsListCodigo(TComponent* owner) : TListBox(owner) {}

QString TKsListCodigo::CodigoSeleccionado() const {
    int i = ItemIndex();
    return i >= 0 && i < m_codigos.Count() ? m_codigos.Get(i) : QString();
}
