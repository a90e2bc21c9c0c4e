#pragma once
// Group delete and group update of the "Edición" menu, the deletion statement
// built from the master query, and the log of the one-statement commands in
// GN_LOGBO.
#include <QString>

class TStrings;
class TfrmFormaMaestro;

// The group commands on the master dataset of one form.
class TOperacionesGrupo {
public:
    explicit TOperacionesGrupo(TfrmFormaMaestro& forma) : F(forma) {}

    void PBorrarPorRegistro();     // "Borrado en Grupo" / "Log Registro"
    void PBorrarGeneral();         // "Borrado en Grupo" / "Log General"
    void PActualizarPorRegistro(); // "Actualizacion en Grupo" / "Log Registro"
    void PActualizarGeneral();     // "Actualizacion en Grupo" / "Log General"

    // " DELETE " and, for an SClientDataSet master, "<table> <condition>".
    void PGenerarSqlBorrado(TStrings* pStSql);
    // One GN_LOGBO row for a statement of kind "D" (delete) or "E" (update);
    // a failure to write it is ignored.
    void PEscribirLog(const QString& pStTipo, const QString& pStSql);

private:
    TfrmFormaMaestro& F;
};

// The table a logged statement names: the text before WHERE without DELETE and
// FROM for "D", the text before SET without UPDATE and FROM otherwise.
QString PTablaSentencia(const QString& pStTipo, const QString& pStSql);
