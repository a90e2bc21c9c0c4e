#pragma once
// Menus the master form builds itself: the "&Parámetros" menu of the main menu
// and the column list of the grid popup.
#include "platform/rtl/Classes.h"

#include <QString>

class TDBGridColumns;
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
