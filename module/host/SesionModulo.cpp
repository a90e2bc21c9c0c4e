/*
 * Holds the module's single session, created on first demand and destroyed by PCerrarSesion; a
 * reference obtained from Sesion must not be kept past that call, since the next one creates
 * another object.
 */
#include "module/host/SesionModulo.h"

#include "platform/ui/Forms.h"

#include <memory>

namespace {
std::unique_ptr<TSesionModulo>& sesionAbierta() {
    static std::unique_ptr<TSesionModulo> sesion;
    return sesion;
}
} // namespace

std::int16_t TSesionModulo::gSmCodEmpr() const { return static_cast<std::int16_t>(Application()->Tag()); }

void TSesionModulo::SetgSmCodEmpr(std::int16_t company) const { Application()->SetTag(company); }

TSesionModulo& Sesion() {
    PAbrirSesion();
    return *sesionAbierta();
}

void PAbrirSesion() {
    if (!sesionAbierta()) sesionAbierta() = std::make_unique<TSesionModulo>();
}

void PCerrarSesion() { sesionAbierta().reset(); }
