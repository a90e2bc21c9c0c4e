/*
 * Refuses to open the query or post a row by raising EDatabaseError, with the component's name in
 * front to show which query was used.
 */
#include "module/connection/USQuery.h"

void SQuery::InternalOpen() {
    throw EDatabaseError(Name() + QStringLiteral(": el módulo no se conecta a la base de datos; "
                                                 "las consultas van por el servidor de aplicaciones."));
}

int SQuery::InternalPostRow(int, bool, int, const std::vector<Variant>&, const std::vector<bool>&) {
    throw EDatabaseError(Name() + QStringLiteral(": la consulta no tiene registros que modificar."));
}
