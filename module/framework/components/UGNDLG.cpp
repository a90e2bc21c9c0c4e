/*
 * Builds a query-by-example dialog and turns its grid into SQL text. FboGn_LlamarQBE lists the
 * saved queries, loads the fields into the grid, shows the dialog and, once it is accepted,
 * appends the conditions and sort order that AsignarSQL reads from the controls. The grid and the
 * sort list hold the working state: the editing aids change them, and the saved-query methods copy
 * them to and from ini files, in a folder named after the form. Grid row r stands for FCampos[r -
 * 1], as row 0 holds the headings.
 */
#include "module/framework/components/UGNDLG.h"

#include "module/framework/components/UDateInfo.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTableWidget>
#include <algorithm>
#include <initializer_list>

namespace {

// Grid column positions; the widths and headings in PCargarGrilla follow the same order.
enum { ColDesc = 0, ColExpr = 1, ColTipo = 2, ColCampo = 3 };

const QString kHintGrilla = QStringLiteral("Indique aquí las condiciones o filtros para realizar la consulta");

bool contieneExpr(const QString& s) { return s.contains(QLatin1String("EXPR"), Qt::CaseInsensitive); }

bool palabraPeligrosa(const QString& s) {
    static const char* const kPalabras[] = {"SELECT", "INSERT", "DELETE", "UPDATE",
                                            "CREATE", "ALTER",  "MODIFY", "DROP"};
    for (const char* p : kPalabras)
        if (s.contains(QLatin1String(p), Qt::CaseInsensitive)) return true;
    return false;
}

// A format letter ("Y", "M", "D") next to a date separator: still a placeholder.
bool pareceFormato(const QString& s) {
    // "dd/12" counts as a placeholder because D stands beside the slash, while "31/12" does not. A
    // format without separators, such as "yyyymmdd", is not recognised here.
    const QString u = s.toUpper();
    const QString seps = QStringLiteral("/-") + FormatSettings().DateSeparator;
    auto letra = [](QChar c) { return c == QLatin1Char('Y') || c == QLatin1Char('M') || c == QLatin1Char('D'); };
    for (int i = 0; i < u.size(); ++i) {
        if (!seps.contains(u[i])) continue;
        if ((i > 0 && letra(u[i - 1])) || (i + 1 < u.size() && letra(u[i + 1]))) return true;
    }
    return false;
}

bool iniciaConDigito(const QString& s) { return !s.isEmpty() && s.at(0).isDigit(); }

// Query names become file names: letters, digits, '_' and '-' only.
QString nombreSeguro(const QString& s) {
    // Other characters are dropped, not replaced: "Saldo 2/3" becomes "Saldo23". A name with
    // nothing left comes back empty, and a long one is cut to 100 characters.
    QString out;
    for (QChar c : s)
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')) out += c;
    return out.left(100);
}

} // namespace

const QStringList& TKQBE::Operadores() {
    static const QStringList k = {
        QStringLiteral("x=y                                  Igual"),
        QStringLiteral("x<>y                                No Igual"),
        QStringLiteral("x >y                                 Mayor que"),
        QStringLiteral("x>= y                               Mayor o Igual que"),
        QStringLiteral("x< y                                 Menor que"),
        QStringLiteral("x<= y                               Menor o Igual que"),
        QStringLiteral("IS NULL                           Nulo"),
        QStringLiteral("IS NOT NULL                   No Nulo"),
        QStringLiteral("x IN (a,b,c ... )                 Incluido en"),
        QStringLiteral("x between a and b          Entre"),
        QStringLiteral("x not between a and b    No este entre"),
        QStringLiteral("x=y or x=z                        o"),
        QStringLiteral("expr()                               Expresion"),
        QStringLiteral("x=y AND x=z                    y"),
    };
    return k;
}

// Text inserted for the operator at the same position in Operadores, so both lists must keep the
// same length and order. Position 9, for example, is offered as "x between a and b" and inserts
// "between    and".
const QStringList& TKQBE::CodigosOperador() {
    static const QStringList k = {
        QStringLiteral("="),
        QStringLiteral("<>"),
        QStringLiteral(">"),
        QStringLiteral(">= "),
        QStringLiteral("< "),
        QStringLiteral("<= "),
        QStringLiteral("IS NULL"),
        QStringLiteral("IS NOT NULL"),
        QStringLiteral("IN ( ) "),
        QStringLiteral("between    and"),
        QStringLiteral("not between   and"),
        QStringLiteral(" or "),
        QStringLiteral("EXPR( )"),
        QStringLiteral(" and "),
    };
    return k;
}

TKQBE::TKQBE(TComponent* owner) : TForm(owner) { construir(); }

TKQBE::~TKQBE() = default;

void TKQBE::construir() {
    SetCaption(QStringLiteral("VEXTOR QBE - Query by Example Ver 18.0.1.1"));
    SetPosition(poScreenCenter);
    // The window has no menu: its size is the client area.
    SetBounds(Left(), Top(), 636, 366);
    // With key preview on, the form's DoKeyDown sees Enter before the focused control does.
    SetKeyPreview(true);

    auto boton = [this](const QString& caption, int l, int t, int w, const std::function<void()>& f) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(l, t, w, 25);
        b->OnClick = [f](TObject*) { f(); };
        return b;
    };

    EdtBuscar = new TEdit(this);
    EdtBuscar->SetName(QStringLiteral("EdtBuscar"));
    EdtBuscar->SetParent(this);
    EdtBuscar->SetBounds(8, 8, 250, 22);
    EdtBuscar->OnChange = [this](TObject*) { PBuscar(EdtBuscar->Caption()); };

    CmbOperador = new TComboBox(this);
    CmbOperador->SetName(QStringLiteral("CmbOperador"));
    CmbOperador->SetParent(this);
    CmbOperador->SetStyle(csDropDownList);
    CmbOperador->SetBounds(264, 8, 250, 22);
    CmbOperador->SetItems(Operadores());
    CmbOperador->OnChange = [this](TObject*) { PAplicarOperador(CmbOperador->ItemIndex()); };

    StrGrdQBE = new TStringGrid(this);
    StrGrdQBE->SetName(QStringLiteral("StrGrdQBE"));
    StrGrdQBE->SetParent(this);
    StrGrdQBE->SetBounds(8, 36, 420, 290);
    StrGrdQBE->SetHint(kHintGrilla);
    StrGrdQBE->SetShowHint(true);
    QTableWidget* t = StrGrdQBE->Table();
    // Editing is switched with the current cell, so only the expression column opens an editor. On
    // the description column the hint shows that row's own description.
    QObject::connect(t, &QTableWidget::currentCellChanged, [this](int row, int col, int, int) {
        StrGrdQBE->SetEditing(col == ColExpr);
        StrGrdQBE->SetHint(col == ColDesc && row >= 1 ? StrGrdQBE->Cells(ColDesc, row) : kHintGrilla);
    });
    // Double-clicking an expression appends the row's field name; on the type column of a date row
    // it opens the calendar, and "Unknown" from a cancelled calendar leaves the cell as it was.
    QObject::connect(t, &QTableWidget::cellDoubleClicked, [this](int row, int col) {
        if (row < 1) return;
        if (col == ColExpr) {
            PAgregarCampo(row);
        } else if (col == ColTipo && esFecha(row)) {
            TVextorDate dlg(this);
            const QString f = dlg.GetDate(QString());
            if (f != QLatin1String("Unknown")) PAsignarFecha(row, f);
        }
    });

    // Operator menu, with the date formats.
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(t, &QWidget::customContextMenuRequested, [this, t](const QPoint& p) {
        QMenu menu;
        for (int i = 0; i < Operadores().size(); ++i)
            QObject::connect(menu.addAction(Operadores()[i]), &QAction::triggered, [this, i] { PAgregarOperador(i); });
        QMenu* fechas = menu.addMenu(QStringLiteral("Formato Fecha"));
        // The ampersand marks the menu shortcut and is removed before the format is stored. Only
        // FStFormatoFecha changes: cells already filled keep their text, and later placeholders
        // and picked dates use the new format.
        for (const char* f : {"&mm/dd/yyyy", "&dd/mm/yyyy", "&yyyy/mm/dd", "&yyyy-mm-dd", "&yyyy/mmm/dd",
                              "&yyyy-mmm-dd", "&yyyymmdd", "&yyyyddmm"}) {
            const QString caption = QLatin1String(f);
            QObject::connect(fechas->addAction(caption), &QAction::triggered,
                             [this, caption] { FStFormatoFecha = QString(caption).remove(QLatin1Char('&')); });
        }
        menu.exec(t->viewport()->mapToGlobal(p));
    });

    LstOrden = new TListBox(this);
    LstOrden->SetName(QStringLiteral("LstOrden"));
    LstOrden->SetParent(this);
    LstOrden->SetBounds(436, 36, 192, 90);
    RgOrden = new TRadioGroup(this);
    RgOrden->SetName(QStringLiteral("RgOrden"));
    RgOrden->SetParent(this);
    RgOrden->SetBounds(436, 128, 192, 40);
    RgOrden->SetColumns(2);
    RgOrden->Items().Assign(QStringList{QStringLiteral("Asc"), QStringLiteral("Desc")});
    RgOrden->SetItemIndex(0);
    RgOrden->OnClick = [this](TObject*) { PCambiarDireccion(RgOrden->ItemIndex() != 1); };
    BtnOrdenar = boton(QStringLiteral("Ordenar"), 436, 170, 94, [this] { POrdenar(); });
    BtnEliminar = boton(QStringLiteral("Eliminar Elemento"), 534, 170, 94, [this] { PEliminarElemento(); });
    BtnAumentar = boton(QStringLiteral("Aumentar Prioridad"), 436, 197, 94, [this] { PAumentarPrioridad(); });
    BtnDisminuir = boton(QStringLiteral("Disminuir Prioridad"), 534, 197, 94, [this] { PDisminuirPrioridad(); });

    auto* lbl = new TLabel(this);
    lbl->SetParent(this);
    lbl->SetCaption(QStringLiteral("Historial Consultas"));
    lbl->SetBounds(436, 226, 192, 16);
    LstHistorial = new TListBox(this);
    LstHistorial->SetName(QStringLiteral("LstHistorial"));
    LstHistorial->SetParent(this);
    LstHistorial->SetBounds(436, 242, 110, 84);
    LstHistorial->OnClick = [this](TObject*) { PCargarConsulta(LstHistorial->ItemIndex()); };
    // Item menu: "Renombrar" edits the caption, "Borrar" deletes the query.
    QListWidget* lista = LstHistorial->List();
    lista->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(lista, &QWidget::customContextMenuRequested, [this, lista](const QPoint& p) {
        QListWidgetItem* item = lista->itemAt(p);
        if (!item) return;
        const int fila = lista->row(item);
        QMenu menu;
        QObject::connect(menu.addAction(QStringLiteral("Renombrar")), &QAction::triggered, [this, lista, item, fila] {
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            lista->editItem(item);
            // The file takes the new caption when the editor closes.
            auto* conexion = new QMetaObject::Connection;
            *conexion = QObject::connect(lista, &QListWidget::itemChanged,
                                         [this, item, fila, conexion](QListWidgetItem* cambiado) {
                                             if (cambiado != item) return;
                                             // The handler disconnects itself before renaming,
                                             // since writing the caption can change the item again
                                             // and call it a second time.
                                             QObject::disconnect(*conexion);
                                             delete conexion;
                                             const QString nuevo = cambiado->text();
                                             if (!PRenombrarConsulta(fila, nuevo))
                                                 LstHistorial->Items().Put(fila, LstHistorial->Items().Strings(fila));
                                         });
        });
        QObject::connect(menu.addAction(QStringLiteral("Borrar")), &QAction::triggered, [this, fila] {
            // PBorrarConsulta works on FInActual first, so the clicked row is made current before
            // the call.
            FInActual = fila;
            PBorrarConsulta();
        });
        menu.exec(lista->viewport()->mapToGlobal(p));
    });
    BtnNueva = boton(QStringLiteral("Nueva Consulta"), 548, 242, 80, [this] { PNuevaConsulta(); });
    BtnAnterior = boton(QStringLiteral("Anterior Consulta"), 548, 263, 80, [this] { PAnteriorConsulta(); });
    BtnSiguiente = boton(QStringLiteral("Siguiente Consulta"), 548, 284, 80, [this] { PSiguienteConsulta(); });
    BtnBorrar = boton(QStringLiteral("Borrar Consulta"), 548, 305, 80, [this] { PBorrarConsulta(); });

    // The right-hand panel is as wide as its captions need; the grid keeps the rest.
    const auto ancho = [](std::initializer_list<TButton*> botones) {
        int w = 0;
        for (TButton* b : botones) w = std::max(w, b->Widget()->sizeHint().width());
        return w;
    };
    // Two buttons and a gap of 4 make up the panel. If the widest caption needs 120, panel is 244,
    // x is 384 and the grid gets a width of 368, ending 8 short of the panel. At the minimum of 94
    // the panel starts at 436.
    const int par = std::clamp(ancho({BtnOrdenar, BtnEliminar, BtnAumentar, BtnDisminuir}), 94, 148);
    const int panel = 2 * par + 4;
    const int x = 628 - panel;
    // The upper limit of panel - 60 leaves the history list at least 56 wide once the gap of 4 is
    // taken off.
    const int historial = std::clamp(ancho({BtnNueva, BtnAnterior, BtnSiguiente, BtnBorrar}), 80, panel - 60);
    StrGrdQBE->SetBounds(8, 36, x - 16, 290);
    LstOrden->SetBounds(x, 36, panel, 90);
    RgOrden->SetBounds(x, 128, panel, 40);
    BtnOrdenar->SetBounds(x, 170, par, 25);
    BtnEliminar->SetBounds(x + par + 4, 170, par, 25);
    BtnAumentar->SetBounds(x, 197, par, 25);
    BtnDisminuir->SetBounds(x + par + 4, 197, par, 25);
    lbl->SetBounds(x, 226, panel, 16);
    LstHistorial->SetBounds(x, 242, panel - historial - 4, 84);
    // Four buttons of 21 cover 242 to 326, the same height as the history list beside them.
    int y = 242;
    for (TButton* b : {BtnNueva, BtnAnterior, BtnSiguiente, BtnBorrar}) {
        b->SetBounds(628 - historial, y, historial, 21);
        y += 21;
    }

    BtnLimpiar = boton(QStringLiteral("Limpiar"), 8, 334, 90, [this] { PLimpiar(); });
    BtnAceptar = boton(QStringLiteral("Aceptar"), 440, 334, 90, [this] { PAceptar(true); });
    BtnCancelar = boton(QStringLiteral("Cancelar"), 538, 334, 90, [this] { SetModalResult(mrCancel); });
    BtnCancelar->SetCancel(true);
}

bool TKQBE::esFecha(int fila) const {
    // The row is checked against both ends before indexing, so the heading row and an empty field
    // list yield false.
    return fila >= 1 && fila <= int(FCampos.size()) && FCampos[size_t(fila - 1)].TIPO == QLatin1String("D");
}

// Text a row shows when it has no condition: the date format for date rows, nothing for the
// others.
QString TKQBE::placeholder(int fila) const { return esFecha(fila) ? FStFormatoFecha : QString(); }

// A name that already carries a table keeps it. With the prefix "EMPL.", "NOMBRE" becomes
// "EMPL.NOMBRE" and "A.NOMBRE" stays as it is.
QString TKQBE::referencia(const QString& campo) const {
    return campo.contains(QLatin1Char('.')) ? campo : FStPrefijo + campo;
}

void TKQBE::PCargarGrilla(const std::vector<TCampoQbe>& pLsCampos) {
    // The fields are copied because esFecha consults them for as long as the dialog is in use,
    // after the caller's list may have changed.
    FCampos = pLsCampos;
    StrGrdQBE->SetColCount(4);
    StrGrdQBE->SetRowCount(int(FCampos.size()) + 1);
    StrGrdQBE->SetFixedCols(1);
    StrGrdQBE->SetFixedRows(1);
    const int anchos[] = {180, 200, 40, 97};
    for (int c = 0; c < 4; ++c) StrGrdQBE->SetColWidths(c, anchos[c]);
    StrGrdQBE->SetCells(ColDesc, 0, QStringLiteral("DESCRIPCION"));
    StrGrdQBE->SetCells(ColExpr, 0, QStringLiteral("EXPRESION QBE"));
    StrGrdQBE->SetCells(ColTipo, 0, QStringLiteral("TIPO"));
    StrGrdQBE->SetCells(ColCampo, 0, QStringLiteral("CAMPO"));
    for (int i = 0; i < int(FCampos.size()); ++i) {
        const TCampoQbe& c = FCampos[size_t(i)];
        StrGrdQBE->SetCells(ColDesc, i + 1, c.DESCRIPCION);
        // A date row without a condition starts with the format itself, which AsignarSQL later
        // recognises and leaves out.
        StrGrdQBE->SetCells(ColExpr, i + 1,
                            c.TIPO == QLatin1String("D") && c.EXPRESION.isEmpty() ? FStFormatoFecha : c.EXPRESION);
        StrGrdQBE->SetCells(ColTipo, i + 1, c.TIPO);
        StrGrdQBE->SetCells(ColCampo, i + 1, c.CAMPO);
    }
    // Type and field columns are read-only.
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r)
        for (int col : {ColTipo, ColCampo})
            if (auto* it = StrGrdQBE->Table()->item(r, col)) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
}

// Returns 1 when the dialog is accepted and 0 otherwise. On 0 the caller's fields, filter and
// query text are left untouched. The form name must be settled before the saved queries are
// listed, and the date format before the grid is filled, as each later step reads it.
int TKQBE::FboGn_LlamarQBE(bool pBoBiEmple, bool pBoNmContr, const QString& pStFormatoFecha, bool pBoPregTodo,
                           bool pBoRestingir, bool pBoWhere, int pInCantCampos, std::vector<TCampoQbe>& pLsCampos,
                           TFiltroPersonal& pFiltro, const QString& pStTabEmpr, bool pBoPermiteFiltro,
                           QString& pStConsulta) {
    (void)pBoBiEmple;
    (void)pBoNmContr;
    (void)pBoPermiteFiltro;
    (void)pBoPregTodo;
    // 1.
    if (FStForma.isEmpty() && Owner()) FStForma = Owner()->ClassName();
    FBoRestingir = pBoRestingir;
    FBoPregTodo = true;
    // 2.
    FStFormatoFecha = pStFormatoFecha;
    // The short date format is changed for the whole application, so date texts are read and
    // written in the dialog's format. Turning off the update of format settings keeps a change in
    // the system settings from replacing it. Neither is put back when the dialog closes.
    if (!Trim(pStFormatoFecha).isEmpty() && pStFormatoFecha != FormatSettings().ShortDateFormat) {
        FormatSettings().ShortDateFormat = pStFormatoFecha;
        Application()->SetUpdateFormatSettings(false);
    }
    // 3.
    PListarConsultas();
    // 4.
    FStPrefijo.clear();
    // The count asked for is held to the size of the list, so the loops and the copy below stay
    // inside it.
    const int cant = std::min<int>(pInCantCampos, int(pLsCampos.size()));
    // A comma means several tables, so no single prefix would fit. With one table, a field name
    // containing COD_EMPL is enough to prefix the names that have no table of their own.
    if (!pStTabEmpr.contains(QLatin1Char(','))) {
        for (int i = 0; i < cant; ++i)
            if (pLsCampos[size_t(i)].CAMPO.contains(QLatin1String("COD_EMPL"), Qt::CaseInsensitive)) {
                FStPrefijo = pStTabEmpr + QLatin1Char('.');
                break;
            }
    }
    // 5.
    PCargarGrilla(std::vector<TCampoQbe>(pLsCampos.begin(), pLsCampos.begin() + cant));
    // 6. The personnel page is not offered.
    // 7.
    LstOrden->Clear();
    StrGrdQBE->SetEditing(true);
    if (StrGrdQBE->RowCount() > 1) {
        // Making the first expression current gives the operator box and the sort button a row to
        // work on before the user clicks the grid. The focus itself goes to the search box.
        StrGrdQBE->Table()->setCurrentCell(1, ColExpr);
    }
    SetActiveControl(EdtBuscar);
    if (ShowModal() != mrOk) return 0;
    // 8.
    pFiltro.Contratos = false;
    // No personnel choices are collected here, so the filter goes back empty instead of keeping
    // what the caller passed in.
    pFiltro.Empleados = false;
    pFiltro.Estados.clear();
    pFiltro.Valores.fill(QString());
    // The SQL is appended, so the text the caller passed in stays at the front.
    pStConsulta += AsignarSQL(pLsCampos, pBoWhere, cant);
    return 1;
}

// Builds the conditions row by row, then the order clause. Rows that are empty or still hold a
// placeholder add nothing, so with no usable row and no sort entry the result is empty. Each used
// condition stands in parentheses unless it comes from an EXPR entry, which supplies its own.
QString TKQBE::AsignarSQL(std::vector<TCampoQbe>& nombres1, bool clauswhere, int CantCampos) {
    QString sql;
    bool primero = true;
    // The heading row is not a field, hence the row count less one; the smallest of the three
    // limits keeps both the grid and the list in range.
    const int cant = std::min<int>({CantCampos, int(nombres1.size()), StrGrdQBE->RowCount() - 1});
    for (int i = 0; i < cant; ++i) {
        TCampoQbe& campo = nombres1[size_t(i)];
        // The caller gets the text as typed, up to 255 characters, even for a row that is left out
        // of the SQL below.
        QString cond = StrGrdQBE->Cells(ColExpr, i + 1);
        // 1.
        campo.EXPRESION = cond.left(255);
        // 2.
        if (contieneExpr(cond) && palabraPeligrosa(cond)) cond.clear();
        // 3.
        if (cond.isEmpty()) continue;
        // This comparison also catches formats without separators, such as "yyyymmdd", which
        // pareceFormato does not see.
        if (!FStFormatoFecha.isEmpty() && cond.compare(FStFormatoFecha, Qt::CaseInsensitive) == 0) continue;
        const bool esS = campo.TIPO == QLatin1String("S");
        const bool esD = campo.TIPO == QLatin1String("D");
        if (esD && pareceFormato(cond)) continue;
        // An apostrophe would end the quoted literal built for text fields below, so such a row is
        // left out unless it holds an EXPR entry.
        if (esS && cond.contains(QLatin1Char('\'')) && !contieneExpr(cond)) continue;
        // 4.
        QString union_ = QStringLiteral(" and ");
        // Two conditions give " where (A=1) and (B=2)" with clauswhere and " and (A=1) and (B=2)"
        // without it, so in the second case the caller's text must already hold a condition. Rows
        // left out above do not reach this point, and the first row actually used gets the
        // "where".
        if (primero && clauswhere) {
            sql += QStringLiteral(" where ");
            union_ = QStringLiteral(" ");
        }
        primero = false;
        // 5.
        const QString ref = referencia(campo.CAMPO);
        // 6.
        QString pieza;
        // The order of the cases matters, as EXPR must win over the field type. "EXPR(A > B)"
        // loses its first four characters and becomes "(A > B)", without the row's field. For a
        // text field "ANA%" gives "(NOMBRE like 'ANA%')" and "IS NULL" gives "(NOMBRE IS NULL)". A
        // number field with "5" gives "(EDAD=5)", while ">5" keeps its own operator and gives
        // "(EDAD >5)". A date that starts with a digit is compared as a quoted text.
        if (cond.contains(QLatin1String("expr")) || cond.contains(QLatin1String("EXPR")))
            pieza = cond.mid(4);
        else if (esS)
            pieza = cond.contains(QLatin1String("NULL"))
                        ? QStringLiteral("(") + ref + QLatin1Char(' ') + cond + QLatin1Char(')')
                        : QStringLiteral("(") + ref + QStringLiteral(" like '") + cond + QStringLiteral("')");
        else if (esD && iniciaConDigito(cond))
            pieza = QStringLiteral("(") + ref + QStringLiteral(" = ") + QuotedStr(cond) + QLatin1Char(')');
        else if (iniciaConDigito(cond))
            pieza = QStringLiteral("(") + ref + QLatin1Char('=') + cond + QLatin1Char(')');
        else
            pieza = QStringLiteral("(") + ref + QLatin1Char(' ') + cond + QLatin1Char(')');
        sql += union_ + pieza;
    }
    // 7.
    if (LstOrden->Count() > 0) {
        // List order is sort priority. " - DESC" has 7 characters and " - ASC" has 6, so "NOMBRE -
        // DESC" is cut to "NOMBRE" and becomes "NOMBRE DESC".
        QStringList partes;
        for (int i = 0; i < LstOrden->Count(); ++i) {
            const QString e = LstOrden->Items().Strings(i);
            const bool desc = e.endsWith(QLatin1String(" - DESC"));
            const QString campo = e.left(e.size() - (desc ? 7 : 6));
            partes << referencia(campo) + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        }
        sql += QStringLiteral(" order by ") + partes.join(QLatin1Char(','));
    }
    return sql;
}

// ---------------------------------------------------------------- editing aids

void TKQBE::PAplicarOperador(int i) {
    // Replaces the whole expression, unlike PAgregarOperador, which appends to what is there. An
    // index of -1, meaning no operator chosen, is ignored.
    const int fila = StrGrdQBE->Row();
    if (i < 0 || i >= CodigosOperador().size() || fila < 1) return;
    StrGrdQBE->SetCells(ColExpr, fila, CodigosOperador()[i]);
}

void TKQBE::PAgregarOperador(int i) {
    const int fila = StrGrdQBE->Row();
    const int col = std::max(int(ColExpr), StrGrdQBE->Col());
    if (i < 0 || i >= CodigosOperador().size() || fila < 1) return;
    // While the cell is being edited the code goes into the editor, caret at the end.
    if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        if (StrGrdQBE->Table()->isAncestorOf(editor)) {
            editor->setText(editor->text() + CodigosOperador()[i]);
            editor->setCursorPosition(int(editor->text().size()));
            return;
        }
    StrGrdQBE->SetCells(col, fila, StrGrdQBE->Cells(col, fila) + CodigosOperador()[i]);
}

void TKQBE::PAgregarCampo(int fila) {
    if (fila < 1 || fila >= StrGrdQBE->RowCount()) return;
    // The name is added as the grid shows it, without the prefix that referencia would put before
    // it.
    StrGrdQBE->SetCells(ColExpr, fila, StrGrdQBE->Cells(ColExpr, fila) + StrGrdQBE->Cells(ColCampo, fila));
}

void TKQBE::PAsignarFecha(int fila, const QString& pStFecha) {
    if (fila < 1 || fila >= StrGrdQBE->RowCount()) return;
    TDateTime d = 0;
    // The text arrives in the short date format and is rewritten in the query format; if it cannot
    // be read as a date it is used unchanged.
    const QString fecha = TryStrToDate(pStFecha, d) ? FormatDateTime(FStFormatoFecha, d) : pStFecha;
    const QString actual = StrGrdQBE->Cells(ColExpr, fila);
    // A date put into an empty or placeholder cell goes in bare, as AsignarSQL adds the equals
    // sign and the quotes. After other text, such as ">=", it must carry its own quotes because
    // that condition is copied as it stands.
    if (actual.compare(placeholder(fila), Qt::CaseInsensitive) == 0 || actual.isEmpty())
        StrGrdQBE->SetCells(ColExpr, fila, fecha);
    else
        StrGrdQBE->SetCells(ColExpr, fila, actual + QLatin1Char(' ') + QuotedStr(fecha));
}

void TKQBE::PBuscar(const QString& pStTexto) {
    // An empty search text leaves the current row where it is; otherwise the first description
    // containing the text wins, whatever its case.
    if (pStTexto.isEmpty()) return;
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r)
        if (StrGrdQBE->Cells(ColDesc, r).contains(pStTexto, Qt::CaseInsensitive)) {
            StrGrdQBE->Table()->setCurrentCell(r, ColExpr);
            StrGrdQBE->Table()->scrollToItem(StrGrdQBE->Table()->item(r, ColExpr), QAbstractItemView::PositionAtTop);
            return;
        }
}

void TKQBE::PLimpiar() {
    // Date rows go back to the format and the others become empty. The sort list is not cleared.
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) StrGrdQBE->SetCells(ColExpr, r, placeholder(r));
}

// ---------------------------------------------------------------- sort list

void TKQBE::POrdenar() {
    const int fila = StrGrdQBE->Row();
    if (fila < 1 || fila >= StrGrdQBE->RowCount()) return;
    const QString campo = StrGrdQBE->Cells(ColCampo, fila);
    for (int i = 0; i < LstOrden->Count(); ++i)
        if (LstOrden->Items().Strings(i).left(8) == campo.left(8)) return;
    // The suffix carries the direction. AsignarSQL, PCambiarDireccion and PCargarConsulta
    // recognise it and cut it by its exact length, so its spelling must change in all of them
    // together.
    LstOrden->Items().Add(campo + (RgOrden->ItemIndex() == 1 ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC")));
}

void TKQBE::PCambiarDireccion(bool pBoAsc) {
    const int i = LstOrden->ItemIndex();
    // With no entry selected, the radio group only sets the direction that POrdenar gives the next
    // field.
    if (i < 0) return;
    QString e = LstOrden->Items().Strings(i);
    if (e.endsWith(QLatin1String(" - DESC")))
        e.chop(7);
    else if (e.endsWith(QLatin1String(" - ASC")))
        e.chop(6);
    LstOrden->Items().Put(i, e + (pBoAsc ? QStringLiteral(" - ASC") : QStringLiteral(" - DESC")));
    // The entry is selected again after its text is replaced, so the direction can be switched
    // back without another click.
    LstOrden->SetItemIndex(i);
}

void TKQBE::PAumentarPrioridad() {
    const int i = LstOrden->ItemIndex();
    // Covers both no selection (-1) and the first entry, which has nothing above it.
    if (i <= 0) return;
    LstOrden->Items().Exchange(i, i - 1);
    // The selection follows the moved entry, so repeated clicks keep raising the same field.
    LstOrden->SetItemIndex(i - 1);
}

void TKQBE::PDisminuirPrioridad() {
    const int i = LstOrden->ItemIndex();
    // The last entry has nothing below it to change places with.
    if (i < 0 || i + 1 >= LstOrden->Count()) return;
    LstOrden->Items().Exchange(i, i + 1);
    LstOrden->SetItemIndex(i + 1);
}

void TKQBE::PEliminarElemento() {
    const int i = LstOrden->ItemIndex();
    if (i < 0) return;
    LstOrden->Items().Delete(i);
}

// ---------------------------------------------------------------- saved queries

QString TKQBE::CarpetaConsultas() const {
    return ProductPath(QStringLiteral("c:\\Vextor\\Consultas\\") + nombreSeguro(FStForma));
}

// Must build the same folder as CarpetaConsultas, since one lists the files that the other opens.
// The name is cleaned again here, so a caption is never used directly as a file name.
QString TKQBE::ArchivoConsulta(const QString& pStNombre) const {
    return ProductPath(QStringLiteral("c:\\Vextor\\Consultas\\") + nombreSeguro(FStForma) + QLatin1Char('\\') +
                       nombreSeguro(pStNombre) + QStringLiteral(".kqb"));
}

void TKQBE::PListarConsultas() {
    // The state is reset before the folder is checked, so a form without saved queries ends with
    // an empty list, a count of 0 and no current query (-1).
    LstHistorial->Clear();
    FInNumero = 0;
    FInActual = -1;
    const QDir dir(CarpetaConsultas());
    if (!dir.exists()) return;
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QStringLiteral("*.kqb")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) LstHistorial->Items().Add(f.completeBaseName());
    FInNumero = int(files.size());
}

void TKQBE::PNuevaConsulta() {
    // The folder has to exist before the ini file is written into it.
    ForceDirectories(CarpetaConsultas());
    QString nombre;
    do {
        // Numbering starts from the number of files and skips names in use. With SQL001 and SQL003
        // saved, the count is 2, SQL003 is found taken and SQL004 is used.
        ++FInNumero;
        nombre = QStringLiteral("SQL") + QStringLiteral("%1").arg(FInNumero, 3, 10, QLatin1Char('0'));
    } while (QFileInfo::exists(ArchivoConsulta(nombre)));
    LstHistorial->Items().Add(nombre);
    TIniFile ini(ArchivoConsulta(nombre));
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) {
        const QString cond = StrGrdQBE->Cells(ColExpr, r);
        // Empty conditions are not stored; PCargarConsulta reads a missing key as empty, which
        // clears the cell.
        if (!cond.isEmpty()) ini.WriteString(QStringLiteral("SQL"), StrGrdQBE->Cells(ColCampo, r), cond);
    }
    // The position serves as the key, so the entries are written in order of priority.
    for (int i = 0; i < LstOrden->Count(); ++i)
        ini.WriteString(QStringLiteral("ORDER"), QString::number(i), LstOrden->Items().Strings(i));
}

// Replaces the grid's conditions and the sort list with those of the saved query; unsaved entries
// are lost. Only fields now in the grid are read, so keys for other fields in the file are
// ignored.
void TKQBE::PCargarConsulta(int pInIndice) {
    if (pInIndice < 0 || pInIndice >= LstHistorial->Count()) return;
    FInActual = pInIndice;
    LstHistorial->SetItemIndex(pInIndice);
    TIniFile ini(ArchivoConsulta(LstHistorial->Items().Strings(pInIndice)));
    LstOrden->Clear();
    QStringList campos;
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) {
        const QString campo = StrGrdQBE->Cells(ColCampo, r);
        campos << campo;
        const QString valor = ini.ReadString(QStringLiteral("SQL"), campo, QString());
        // A placeholder saved under another date format is rewritten in the file, and the value is
        // then read again. If "dd/mm/yyyy" was saved and the format is now "yyyy/mm/dd", both the
        // file and the cell end with the second.
        if (esFecha(r) && pareceFormato(valor) && valor != FStFormatoFecha)
            ini.WriteString(QStringLiteral("SQL"), campo, FStFormatoFecha);
        StrGrdQBE->SetCells(ColExpr, r, ini.ReadString(QStringLiteral("SQL"), campo, QString()));
    }
    // Sort entries name offered fields only.
    for (const QString& clave : ini.ReadSection(QStringLiteral("ORDER"))) {
        const QString e = ini.ReadString(QStringLiteral("ORDER"), clave, QString());
        const bool desc = e.endsWith(QLatin1String(" - DESC"));
        // An entry without a direction suffix is skipped, as its field name could not be cut out
        // reliably.
        if (!desc && !e.endsWith(QLatin1String(" - ASC"))) continue;
        if (campos.contains(e.left(e.size() - (desc ? 7 : 6)))) LstOrden->Items().Add(e);
    }
}

void TKQBE::PAnteriorConsulta() {
    if (LstHistorial->Count() == 0) return;
    // With no query current, stepping in either direction starts at the first one.
    if (FInActual < 0) {
        PCargarConsulta(0);
        return;
    }
    // Stops at the first query instead of wrapping round to the last.
    if (FInActual > 0) PCargarConsulta(FInActual - 1);
}

void TKQBE::PSiguienteConsulta() {
    if (LstHistorial->Count() == 0) return;
    if (FInActual < 0) {
        PCargarConsulta(0);
        return;
    }
    // Stops at the last query instead of wrapping round.
    if (FInActual + 1 < LstHistorial->Count()) PCargarConsulta(FInActual + 1);
}

void TKQBE::PBorrarConsulta() {
    // The current query goes first; the list selection counts only when none is current.
    const int i = FInActual >= 0 ? FInActual : LstHistorial->ItemIndex();
    if (i < 0 || i >= LstHistorial->Count()) return;
    // The file is removed before the list row, so a file that cannot be deleted keeps its entry.
    if (!QFile::remove(ArchivoConsulta(LstHistorial->Items().Strings(i)))) return;
    LstHistorial->Items().Delete(i);
    --FInNumero;
    // Rows after the deleted one move up, so the old index would now name another query.
    FInActual = -1;
}

// Gives a query's file a new name and then updates the list, returning false with the file
// unchanged if any step is refused. The caption becomes the cleaned name, so "Mes 1" is listed as
// "Mes1". An existing target is refused, which includes renaming a query to its own name.
bool TKQBE::PRenombrarConsulta(int pInIndice, const QString& pStNombre) {
    if (pInIndice < 0 || pInIndice >= LstHistorial->Count()) return false;
    const QString nuevo = nombreSeguro(pStNombre);
    if (nuevo.isEmpty()) return false;
    const QString destino = ArchivoConsulta(nuevo);
    if (QFileInfo::exists(destino)) return false;
    // The caption still holds the old name here and is needed to find the file, so the list is
    // updated only after the rename succeeds.
    if (!QFile::rename(ArchivoConsulta(LstHistorial->Items().Strings(pInIndice)), destino)) return false;
    LstHistorial->Items().Put(pInIndice, nuevo);
    return true;
}

// ---------------------------------------------------------------- closing

bool TKQBE::todoVacio(bool placeholderLleno) const {
    // True when no row has content. The flag decides whether an untouched date format counts as
    // content: with true it does, with false it is passed over like an empty cell.
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) {
        const QString c = StrGrdQBE->Cells(ColExpr, r);
        if (c.isEmpty()) continue;
        if (!placeholderLleno && esFecha(r) && c.compare(FStFormatoFecha, Qt::CaseInsensitive) == 0) continue;
        return false;
    }
    return true;
}

bool TKQBE::PAceptar(bool pBoAceptar) {
    (void)pBoAceptar; // no status box or filter switch without the personnel page
    if (FBoRestingir) {
        if (todoVacio(true)) {
            MessageDlgCaption(QString(), QStringLiteral("Query Restringido a Filtrar Siempre"), mtWarning, mbOKOnly);
            return false;
        }
    } else if (FBoPregTodo && todoVacio(false)) {
        // Answering anything but yes returns before the modal result is set, so the dialog stays
        // open with its entries.
        if (MessageDlgCaption(QString(), QStringLiteral("Consulta Todos los Registros ?"), mtConfirmation, mbYesNo) !=
            mrYes)
            return false;
    }
    SetModalResult(mrOk);
    return true;
}

bool TKQBE::DoKeyDown(std::uint16_t& key, TShiftState shift) {
    if (key == VK_RETURN && !StrGrdQBE->Table()->isPersistentEditorOpen(StrGrdQBE->Table()->currentItem())) {
        PAceptar(false);
        // A zero key together with the true result marks Enter as used up, so it is not handled
        // again.
        key = 0;
        return true;
    }
    return TForm::DoKeyDown(key, shift);
}
