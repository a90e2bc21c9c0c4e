/*
 * Switches the print and export commands on or off by the user's right and starts the Excel
 * export. Names from one list are looked up on the form, and each one found is enabled or disabled
 * as a control or as a menu item. The Excel button is bound apart, in the form's menu step, and
 * passes on the current master dataset.
 */
#include "module/framework/masterform/UMenusMaestro.h"

#include "module/exports/UGnExcex.h"
#include "module/host/CGnLgqib.h"
#include "module/framework/masterform/Ugnnorma.h"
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
        // The result is null for a name the form lacks; both casts then fail and the name is
        // passed over.
        TComponent* c = form->FindComponent(name);
        if (auto* control = dynamic_cast<TControl*>(c))
            control->SetEnabled(pBoPermitido);
        else if (auto* item = dynamic_cast<TMenuItem*>(c))
            item->SetEnabled(pBoPermitido);
    }
}

void PExportarExcel(TDataSet* pDtsMaestro, const QString& pStTipoUsuario) {
    if (!pDtsMaestro || !pDtsMaestro->Active() || pDtsMaestro->IsEmpty())
        throw Exception(QStringLiteral("No ha seleccionado registros para Exportar."));
    auto chooser = std::make_unique<TFrmExcelex>(nullptr);
    chooser->PStGn_CamposExp(pDtsMaestro, pStTipoUsuario);
}

void TfrmFormaMaestro::PConstruirMenus() {
    if (auto* b = dynamic_cast<TControl*>(FindComponent(QStringLiteral("SpExportaExcel"))))
        b->OnClick = [this](TObject*) { PExportarExcel(DataSetMaestro(), gStTipUsua); };
}
