#pragma once
// Combo box whose items carry codes: Codigos[i] is the code of Items[i].
#include "platform/ui/StdCtrls.h"

class TKsCmbCodigo : public TComboBox {
    KG_DECLARE_CLASS(TKsCmbCodigo, TComboBox)
    explicit TKsCmbCodigo(TComponent* owner = nullptr);
    TStringList& Codigos() { return m_codigos; }
    // Copies the given list.
    void SetCodigos(const TStrings& codes) { m_codigos.Assign(&codes); }
    void SetCodigos(const QStringList& codes) { m_codigos.Assign(codes); }
    // Code of the selected item; empty when none is selected or it has no code.
    QString CodigoSeleccionado() const;
    // Selects the item of `code`; none when it is not there. True when found.
    bool SeleccionarCodigo(const QString& code);
    static void Register();

private:
    TStringList m_codigos;
};
