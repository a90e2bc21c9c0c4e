#pragma once
// Report manager of the ERP: lists the saved report files of the product's
// reports folder (<drive C>/Vextor/Reportes) with their dates and authors, to
// open, print or export with their own program. Loaded by name ("VtxManRepo.dll").
//
// With VTXMANREPO_REGISTRO set to a file path nothing is shown: each call
// appends the line "MostrarPantalla" to that file. Tests read it.
extern "C" {
using TMostrarPantalla = void (*)();
__attribute__((visibility("default"))) void MostrarPantalla();
}
