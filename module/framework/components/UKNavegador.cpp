/*
 * Gives the database navigator Spanish hints and its own button pictures, and registers the class
 * during static initialisation so that a form definition can name it.
 */
#include "module/framework/components/UKNavegador.h"

#include "platform/ui/FormReader.h"

QStringList TKNavegador::Sugerencias() {
    return {QStringLiteral("Primer Registro"), QStringLiteral("Anterior"),        QStringLiteral("Siguiente"),
            QStringLiteral("Último Registro"), QStringLiteral("Insertar"),        QStringLiteral("Borrar"),
            QStringLiteral("Editar"),          QStringLiteral("Aplicar"),         QStringLiteral("Cancelar"),
            QStringLiteral("Refrescar"),       QStringLiteral("Aplicar Cambios"), QStringLiteral("Cancelar Cambios")};
}

void TKNavegador::Register() { RegisterComponentClass<TKNavegador>(QStringLiteral("TDBNavigator")); }

namespace {
// The comma expression calls Register and yields true; the constant exists for that side effect at
// start-up.
const bool kRegistered = (TKNavegador::Register(), true);
} // namespace

TKNavegador::TKNavegador(TComponent* owner) : TDBNavigator(owner) {
    // In the same button order as the hints: index 0 loads dbn_PRIMERO, index 11 loads
    // dbn_CANCELAR CAMBIOS.
    static const char* kNames[kNavButtonCount] = {"PRIMERO",  "ANTERIOR",  "PROXIMO",         "ULTIMO",
                                                  "INSERTAR", "BORRAR",    "EDITAR",          "APLICAR",
                                                  "CANCELAR", "REFRESCAR", "APLICAR CAMBIOS", "CANCELAR CAMBIOS"};
    Hints().Assign(Sugerencias());
    for (int i = 0; i < kNavButtonCount; ++i)
        Buttons(TNavigateBtn(i))->SetGlyphResource(QStringLiteral("dbn_") + QLatin1String(kNames[i]), 2);
}
