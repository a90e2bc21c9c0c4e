/*
 * Keeps the text in a function-local static built on first use, so GetParams before any SetParams
 * returns an empty string, not null.
 */
#include "erp/aux-libs/VtxParams.h"

#include <string>

namespace {

std::u16string& parametros() {
    static std::u16string texto;
    return texto;
}

} // namespace

void SetParams(const char16_t* pStParametros) {
    parametros() = pStParametros ? std::u16string(pStParametros) : std::u16string();
}

const char16_t* GetParams() { return parametros().c_str(); }
