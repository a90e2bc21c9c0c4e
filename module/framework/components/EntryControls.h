#pragma once
// Makes every data-entry control known to the definition reader. Each unit also
// registers itself at start-up; calling this from a form's unit keeps the units
// linked in wherever the form is.
#include "module/framework/components/KsCmCod.h"
#include "module/framework/components/KsFecha.h"
#include "module/framework/components/KsLsCod.h"
#include "module/framework/components/Kdbcmcod.h"
#include "module/framework/components/UDateInfo.h"
#include "module/framework/components/UKNavegador.h"
#include "module/framework/components/UVextorDBgrid.h"

inline void RegisterEntryControls() {
    TKsFecha::Register();
    TVextorDate::Register();
    TVextorDBgrid::Register();
    TKNavegador::Register();
    TKsCmbCodigo::Register();
    TKsListCodigo::Register();
    TDBCmbCodigoBox::Register();
}
