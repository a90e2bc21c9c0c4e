#pragma once
// List box whose items carry codes: Codigos[i] is the code of Items[i].
#include "platform/ui/StdCtrls.h"

class TKsListCodigo : public TListBox {
    KG_DECLARE_CLASS(TKsListCodigo, TListBox)
    explicit TKsListCodigo(TComponent* owner = nullptr);
    TStringList& Codigos() { return m_codigos; }
    void SetCodigos(const TStrings& codes) { m_codigos.Assign(&codes); }
    void SetCodigos(const QStringList& codes) { m_codigos.Assign(codes); }
    // Code of the selected item; empty when none is selected or it has no code.
    QString CodigoSeleccionado() const;
    static void Register();

private:
    TStringList m_codigos;
};
