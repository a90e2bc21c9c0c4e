#pragma once
// Menus the master form builds itself: the "&Parámetros" menu of the main menu,
// the tools menu with the submenus of saved entries, and the column list of the
// grid popup.
#include "platform/rtl/Classes.h"

#include <QString>

class TDBGridColumns;
class TfrmFormaMaestro;
class TKListComponents;
class TMainMenu;
class TMenuItem;
class TPopupMenu;

// "&Parámetros" just before the "?" menu (at the end without one), holding
// "Van&Flags" and "Librerías Vinculadas"; the three items go into `lista`,
// which frees them.
TMenuItem* PCrearMenuParametros(TMainMenu* menu, TKListComponents* lista, TNotifyEvent onVanFlags,
                                TNotifyEvent onDependencias);

// The grid popup keeps its first five items (the colours) and gets a separator
// and one item per grid column, captions sorted alphabetically.
void PConstruirPopupColumnas(TPopupMenu* popup, const TDBGridColumns& columnas, TComponent* owner,
                             TNotifyEvent onClick);

// The column whose trimmed title equals the item caption, trimmed and without
// its first "&"; -1 when none does.
int PIndiceColumnaMenu(const QString& pStCaption, const TDBGridColumns& columnas);

// The submenus of "Herramientas" listing what the users saved for the program,
// by their position there.
enum class TSubmenuGuardado { Reportes = 2, Graficas = 3, Word = 4 };

// Built once when the form is shown: "&Exportar a Excel" and "Exportar a MS
// Acces&s" under "E&xportar"; "Herramientas" with "&Correo", a separator,
// "&Reportes", "&Graficas", "Combinacion con &Word" (each with "&Insertar",
// "&Eliminar" and "E&ditar"), a separator, "&Sumatoria Columna" and
// "Calculadora"; the calculator of the "?" menu and the separator above it hidden.
void PConstruirMenuHerramientas(TfrmFormaMaestro* forma);

// The submenu emptied down to its three commands, then a separator and one
// entry "&<number> <name>" per row saved for the program, in the order the
// server returns them (through the form's CdsTemporal). The cursor ends as default.
void PReconstruirSubmenu(TfrmFormaMaestro* forma, TSubmenuGuardado tipo);
