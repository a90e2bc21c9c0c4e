// Dynamic report commands of the master form.
#include "module/framework/masterform/Ugnnorma.h"
#include "platform/rtl/Exceptions.h"

namespace {
[[noreturn]] void noDisponible() {
    throw Exception(QStringLiteral("Los reportes dinámicos aún no están disponibles."));
}
} // namespace

void TfrmFormaMaestro::SpdBttnReportesClick(TObject*) { noDisponible(); }
void TfrmFormaMaestro::ClickReporteDinamico(TObject*) { noDisponible(); }
void TfrmFormaMaestro::EditarReporteDinamicos1Click(TObject*) { noDisponible(); }
void TfrmFormaMaestro::EliminarReportesDinamicos1Click(TObject*) { noDisponible(); }
