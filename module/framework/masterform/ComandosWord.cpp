// Word combination commands of the master form.
#include "module/framework/masterform/Ugnnorma.h"
#include "platform/rtl/Exceptions.h"

namespace {
[[noreturn]] void noDisponible() { throw Exception(QStringLiteral("La combinación con Word aún no está disponible.")); }
} // namespace

void TfrmFormaMaestro::SpBAyudaClick(TObject*) { noDisponible(); }
void TfrmFormaMaestro::ClickCombinacionWord(TObject*) { noDisponible(); }
void TfrmFormaMaestro::EditarCombinacionWord1Click(TObject*) { noDisponible(); }
void TfrmFormaMaestro::EliminarCombinacionWord1Click(TObject*) { noDisponible(); }
