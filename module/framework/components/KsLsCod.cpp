#include "module/framework/components/KsLsCod.h"

#include "platform/ui/FormReader.h"

TKsListCodigo::TKsListCodigo(TComponent* owner) : TListBox(owner) {
    static bool registered = [] {
        RegisterComponentClass<TKsListCodigo>(QStringLiteral("TListBox"));
        RegisterStringsProperty<TKsListCodigo>(QStringLiteral("Codigos"), &TKsListCodigo::Codigos);
        return true;
    }();
    (void)registered;
}

QString TKsListCodigo::CodigoSeleccionado() const {
    int i = ItemIndex();
    return i >= 0 && i < m_codigos.Count() ? m_codigos.Get(i) : QString();
}
