#include "module/framework/masterform/UMenusMaestro.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Menus.h"

QStringList ComandosImpresionExportacion() {
    return {QStringLiteral("spbReporte"),      QStringLiteral("spbPreview"),     QStringLiteral("SpdBttnGraph"),
            QStringLiteral("SpdBttnReportes"), QStringLiteral("SpExportaExcel"), QStringLiteral("spAccessExport"),
            QStringLiteral("Imprimir3"),       QStringLiteral("PrepararPgina1"), QStringLiteral("Imprimir1"),
            QStringLiteral("GenerarReportes1")};
}

void PAplicarDerechoImpresion(TComponent* form, bool pBoPermitido) {
    for (const QString& name : ComandosImpresionExportacion()) {
        TComponent* c = form->FindComponent(name);
        if (auto* control = dynamic_cast<TControl*>(c))
            control->SetEnabled(pBoPermitido);
        else if (auto* item = dynamic_cast<TMenuItem*>(c))
            item->SetEnabled(pBoPermitido);
    }
}
