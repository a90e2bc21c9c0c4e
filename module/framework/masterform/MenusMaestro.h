#pragma once
// Menus the master form builds itself: the "&Parámetros" menu of the main menu,
// the tools menu with the submenus of saved reports, graphs and Word
// combinations, and the column list of the grid popup.
#include "platform/rtl/Classes.h"

#include <QString>

class TClientDataSet;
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

// Handlers the form definition binds to the menu items and top-band buttons.
void RegistrarManejadoresMenus();

// One kind of saved entry of the tools menu: its query (parameter = the
// program code), the number and name columns, and the handlers of its items.
struct TSubmenuGuardado {
    QString Sql;
    QString Parametro;
    QString CampoNumero;
    QString CampoNombre;
    // Component names of "&Insertar", "&Eliminar" and "E&ditar".
    QString NombreInsertar, NombreEliminar, NombreEditar;
    using THandler = void (TfrmFormaMaestro::*)(TObject*);
    THandler OnInsertar = nullptr, OnEliminar = nullptr, OnEditar = nullptr, OnEntrada = nullptr;
};
// The three kinds, in the order of the tools menu.
const TSubmenuGuardado& SubmenuReportes();
const TSubmenuGuardado& SubmenuGraficas();
const TSubmenuGuardado& SubmenuWord();

// Empties `submenu`, adds "&Insertar", "&Eliminar" and "E&ditar" again and, when the kind's query on `pCdsTemporal`
// returns rows for `pStPrograma`, a separator and one entry per row ("&" + number + blank + name) in the order
// returned. The items belong to `form`, whose handlers they run.
void PReconstruirSubmenu(TMenuItem* submenu, const TSubmenuGuardado& tipo, TClientDataSet* pCdsTemporal,
                         const QString& pStPrograma, TfrmFormaMaestro* form);

// The caption of a saved entry.
QString CaptionEntradaMenu(int pInNumero, const QString& pStNombre);
