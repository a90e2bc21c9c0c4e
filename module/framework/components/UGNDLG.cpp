#include "module/framework/components/UGNDLG.h"

#include "module/framework/components/UDateInfo.h"
#include "platform/ui/Dispatch.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Menus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <algorithm>
#include <initializer_list>

namespace {

// Qt signals reach the dialog's handlers through the platform's dispatch point;
// the connection goes away with its source.
template <class Fuente, class Senal, class F>
void conectar(TObject* forma, Fuente* fuente, Senal senal, F f) {
    kg::ui::ConnectHandler(fuente, senal, fuente, forma, std::move(f));
}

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

} // namespace

// Paints the caption of the fixed column on the grid's corner, over the
// column of descriptions.
class TituloEsquina : public QObject {
public:
    TituloEsquina(QTableWidget* t, const QString& texto) : QObject(t), m_texto(texto) {
        m_boton = t->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (m_boton) m_boton->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != m_boton || e->type() != QEvent::Paint) return false;
        QPainter p(m_boton);
        QStyleOptionHeader opt;
        opt.initFrom(m_boton);
        opt.rect = m_boton->rect();
        opt.text = m_texto;
        opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.position = QStyleOptionHeader::OnlyOneSection;
        opt.state |= QStyle::State_Enabled;
        m_boton->style()->drawControl(QStyle::CE_Header, &opt, &p, m_boton);
        return true;
    }

private:
    QString m_texto;
    QAbstractButton* m_boton = nullptr;
};

namespace {

// Query names become file names: letters, digits, '_' and '-' only.
QString nombreSeguro(const QString& s) {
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

const std::array<TFilaFiltro, kFilasContratos>& FilasContratos() {
    static const std::array<TFilaFiltro, kFilasContratos> k = {{
        {"Cargo", "COD_CARG"},
        {"Centro de Costo", "COD_CCOS"},
        {"Centro de Trabajo", "COD_CENP"},
        {"Area de Riesgo", "COD_AREA"},
        {"Grupo de Prototipos", "COD_GPRO"},
        {"Clase de Nómina", "COD_TNOM"},
        {"Tipo de Contrato", "TIP_CONT"},
        {"Tipo de Salario", "TIP_SALA"},
        {"Forma de Pago", "FOR_PAGO"},
        {"Arbol", "COD_ARBO"},
        {"Identificador de Arbol", "IDE_ARBO"},
        {"Código Nivel 1", "COD_NIV1"},
        {"Código Nivel 2", "COD_NIV2"},
        {"Código Nivel 3", "COD_NIV3"},
        {"Código Nivel 4", "COD_NIV4"},
        {"Código Nivel 5", "COD_NIV5"},
        {"Código Nivel 6", "COD_NIV6"},
        {"Código Nivel 7", "COD_NIV7"},
        {"Dependencia", "RMT_NIVE"},
        {"Fecha de Contrato", "FEC_INGR"},
    }};
    return k;
}

const std::array<TFilaFiltro, kFilasBiodata>& FilasBiodata() {
    static const std::array<TFilaFiltro, kFilasBiodata> k = {{
        {"Nombres", "NOM_EMPL"},
        {"Apellidos", "APE_EMPL"},
        {"Tipo de Documento", "TIP_DOCU"},
        {"Código Interno", "COD_INTE"},
        {"Sexo", "SEX_EMPL"},
        {"Nacionalidad", "NAC_IONA"},
        {"Fecha de Nacimiento", "FEC_NACI"},
        {"Estado Civil", "EST_CIVI"},
    }};
    return k;
}

const QString& TKQBE::LetrasEstado() {
    static const QString k = QStringLiteral("AIPJB");
    return k;
}

TKQBE::TKQBE(TComponent* owner) : TForm(owner) { construir(); }

TKQBE::~TKQBE() = default;

void TKQBE::construir() {
    SetCaption(QStringLiteral("VEXTOR QBE - Query by Example Ver 18.0.1.1"));
    SetPosition(poScreenCenter);
    // The window has no menu: its size is the client area.
    SetBounds(Left(), Top(), 636, 366);
    SetKeyPreview(true);

    // Two pages: the conditions and sort order, and the personnel filters.
    PgCtrlQbe = new TPageControl(this);
    PgCtrlQbe->SetName(QStringLiteral("PgCtrlQbe"));
    PgCtrlQbe->SetParent(this);
    PgCtrlQbe->SetBounds(0, 0, 636, 332);
    TbShtConsulta = new TTabSheet(this);
    TbShtConsulta->SetName(QStringLiteral("TbShtConsulta"));
    TbShtConsulta->SetPageControl(PgCtrlQbe);
    TbShtConsulta->SetCaption(QStringLiteral("Consulta"));
    TWinControl* hoja = TbShtConsulta;

    TWinControl* destino = hoja;
    auto boton = [this, &destino](const QString& caption, int l, int t, int w, std::function<void()> f) {
        auto* b = new TButton(this);
        b->SetParent(destino);
        b->SetCaption(caption);
        b->SetBounds(l, t, w, 25);
        b->OnClick = [f](TObject*) { f(); };
        return b;
    };

    EdtBuscar = new TEdit(this);
    EdtBuscar->SetName(QStringLiteral("EdtBuscar"));
    EdtBuscar->SetParent(hoja);
    EdtBuscar->SetBounds(8, 4, 250, 22);
    EdtBuscar->OnChange = [this](TObject*) { PBuscar(EdtBuscar->Caption()); };

    CmbOperador = new TComboBox(this);
    CmbOperador->SetName(QStringLiteral("CmbOperador"));
    CmbOperador->SetParent(hoja);
    CmbOperador->SetStyle(csDropDownList);
    CmbOperador->SetBounds(264, 4, 250, 22);
    CmbOperador->SetItems(Operadores());
    CmbOperador->OnChange = [this](TObject*) { PAplicarOperador(CmbOperador->ItemIndex()); };

    StrGrdQBE = new TStringGrid(this);
    StrGrdQBE->SetName(QStringLiteral("StrGrdQBE"));
    StrGrdQBE->SetParent(hoja);
    StrGrdQBE->SetBounds(8, 36, 420, 290);
    StrGrdQBE->SetHint(kHintGrilla);
    StrGrdQBE->SetShowHint(true);
    QTableWidget* t = StrGrdQBE->Table();
    conectar(this, t, &QTableWidget::currentCellChanged, [this](int, int col, int, int) {
        // The search moves the row without opening the editor.
        if (!FBoBuscando) StrGrdQBE->SetEditing(col == ColExpr);
    });
    conectar(this, t, &QTableWidget::cellDoubleClicked, [this](int row, int col) {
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
    FMnuOperador = std::make_unique<QMenu>();
    MnuOperador = FMnuOperador.get();
    for (int i = 0; i < Operadores().size(); ++i)
        conectar(this, MnuOperador->addAction(Operadores()[i]), &QAction::triggered,
                 [this, i] { PAgregarOperador(i); });
    QMenu* fechas = MnuOperador->addMenu(QStringLiteral("Formato Fecha"));
    for (const char* f : {"&mm/dd/yyyy", "&dd/mm/yyyy", "&yyyy/mm/dd", "&yyyy-mm-dd", "&yyyy/mmm/dd", "&yyyy-mmm-dd",
                          "&yyyymmdd", "&yyyyddmm"}) {
        const QString caption = QLatin1String(f);
        conectar(this, fechas->addAction(caption), &QAction::triggered,
                 [this, caption] { PCambiarFormatoFecha(QString(caption).remove(QLatin1Char('&'))); });
    }
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    conectar(this, t, &QWidget::customContextMenuRequested,
             [this, t](const QPoint& p) { MnuOperador->popup(t->viewport()->mapToGlobal(p)); });

    LstOrden = new TListBox(this);
    LstOrden->SetName(QStringLiteral("LstOrden"));
    LstOrden->SetParent(hoja);
    LstOrden->SetBounds(436, 36, 192, 90);
    RgOrden = new TRadioGroup(this);
    RgOrden->SetName(QStringLiteral("RgOrden"));
    RgOrden->SetParent(hoja);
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
    lbl->SetParent(hoja);
    lbl->SetCaption(QStringLiteral("Historial Consultas"));
    lbl->SetBounds(436, 226, 192, 16);
    LstHistorial = new TListBox(this);
    LstHistorial->SetName(QStringLiteral("LstHistorial"));
    LstHistorial->SetParent(hoja);
    LstHistorial->SetBounds(436, 242, 110, 84);
    LstHistorial->OnClick = [this](TObject*) { PCargarConsulta(LstHistorial->ItemIndex()); };
    // Item menu: "Renombrar" edits the caption, "Borrar" deletes the query.
    QListWidget* lista = LstHistorial->List();
    lista->setContextMenuPolicy(Qt::CustomContextMenu);
    conectar(this, lista, &QWidget::customContextMenuRequested, [this, lista](const QPoint& p) {
        QListWidgetItem* item = lista->itemAt(p);
        if (!item) return;
        const int fila = lista->row(item);
        QMenu menu;
        conectar(this, menu.addAction(QStringLiteral("Renombrar")), &QAction::triggered,
                 [this, fila] { PEditarNombreConsulta(fila); });
        conectar(this, menu.addAction(QStringLiteral("Borrar")), &QAction::triggered, [this, fila] {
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
    const int par = std::clamp(ancho({BtnOrdenar, BtnEliminar, BtnAumentar, BtnDisminuir}), 94, 148);
    const int panel = 2 * par + 4;
    const int x = 624 - panel;
    const int historial = std::clamp(ancho({BtnNueva, BtnAnterior, BtnSiguiente, BtnBorrar}), 80, panel - 60);
    StrGrdQBE->SetBounds(8, 30, x - 16, 266);
    LstOrden->SetBounds(x, 30, panel, 80);
    RgOrden->SetBounds(x, 112, panel, 38);
    BtnOrdenar->SetBounds(x, 152, par, 24);
    BtnEliminar->SetBounds(x + par + 4, 152, par, 24);
    BtnAumentar->SetBounds(x, 178, par, 24);
    BtnDisminuir->SetBounds(x + par + 4, 178, par, 24);
    lbl->SetBounds(x, 204, panel, 16);
    LstHistorial->SetBounds(x, 220, panel - historial - 4, 76);
    int y = 220;
    for (TButton* b : {BtnNueva, BtnAnterior, BtnSiguiente, BtnBorrar}) {
        b->SetBounds(624 - historial, y, historial, 19);
        y += 19;
    }

    construirFiltros();

    destino = this;
    BtnLimpiar = boton(QStringLiteral("Limpiar"), 8, 336, 90, [this] { PLimpiar(); });
    BtnAceptar = boton(QStringLiteral("Aceptar"), 440, 336, 90, [this] { PAceptar(true); });
    BtnCancelar = boton(QStringLiteral("Cancelar"), 538, 336, 90, [this] { SetModalResult(mrCancel); });
    BtnCancelar->SetCancel(true);

    // The file of a saved query takes its new caption when the editor closes; a
    // caption that cannot name a file goes back to the old one.
    conectar(this, lista, &QListWidget::itemChanged, [this, lista](QListWidgetItem* item) {
        if (!FBoRenombrando) return;
        FInRenombrada = lista->row(item);
        FStNombreNuevo = item->text();
    });
    conectar(this, lista->itemDelegate(), &QAbstractItemDelegate::closeEditor, [this] {
        if (!FBoRenombrando) return;
        FBoRenombrando = false;
        const int fila = FInRenombrada;
        FInRenombrada = -1;
        if (fila < 0 || fila >= LstHistorial->Count()) return; // cancelled
        const QString anterior = LstHistorial->Items().Strings(fila);
        if (FStNombreNuevo == anterior || !PRenombrarConsulta(fila, FStNombreNuevo))
            LstHistorial->Items().Put(fila, anterior);
    });
}

bool TKQBE::esFecha(int fila) const {
    return fila >= 1 && fila <= int(FCampos.size()) && FCampos[size_t(fila - 1)].TIPO == QLatin1String("D");
}

QString TKQBE::placeholder(int fila) const { return esFecha(fila) ? FStFormatoFecha : QString(); }

// A date row's cell that holds a date format (the current one or an earlier one)
// instead of a condition.
bool TKQBE::esPlaceholder(int fila, const QString& texto) const {
    if (!esFecha(fila)) return false;
    static const QRegularExpression kFormato(QStringLiteral("^\\s*[ymd]+([/\\-. ][ymd]+)*\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return texto.compare(FStFormatoFecha, Qt::CaseInsensitive) == 0 || kFormato.match(texto).hasMatch();
}

// The fixed row and column are the grid's headers, so they stay in view while
// the cells scroll; the cells of row 0 and column 0 keep their texts.
void TKQBE::fijarEncabezados() {
    QTableWidget* t = StrGrdQBE->Table();
    QStringList titulos;
    for (int c = 0; c < t->columnCount(); ++c) titulos << StrGrdQBE->Cells(c, 0);
    t->setHorizontalHeaderLabels(titulos);
    QHeaderView* arriba = t->horizontalHeader();
    arriba->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    arriba->setSectionsClickable(false);
    arriba->setSectionsMovable(false);
    arriba->show();
    QHeaderView* izquierda = t->verticalHeader();
    for (int r = 0; r < t->rowCount(); ++r) {
        auto* h = new QTableWidgetItem(r == 0 ? QString() : StrGrdQBE->Cells(ColDesc, r));
        h->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        h->setToolTip(h->text()); // the hint over the description is the description
        t->setVerticalHeaderItem(r, h);
    }
    izquierda->setSectionsClickable(false);
    izquierda->setSectionResizeMode(QHeaderView::Fixed);
    izquierda->setFixedWidth(FAnchoDescripcion);
    izquierda->show();
    t->setRowHidden(0, true);
    t->setColumnHidden(ColDesc, true);
    t->setCornerButtonEnabled(false);
    if (!FEsquina) FEsquina = new TituloEsquina(t, QStringLiteral("DESCRIPCION"));
}

QString TKQBE::referencia(const QString& campo) const {
    return campo.contains(QLatin1Char('.')) ? campo : FStPrefijo + campo;
}

void TKQBE::PCargarGrilla(const std::vector<TCampoQbe>& pLsCampos) {
    FCampos = pLsCampos;
    StrGrdQBE->SetColCount(4);
    StrGrdQBE->SetRowCount(int(FCampos.size()) + 1);
    StrGrdQBE->SetFixedCols(1);
    StrGrdQBE->SetFixedRows(1);
    const int anchos[] = {FAnchoDescripcion, 200, 40, 97};
    for (int c = 0; c < 4; ++c) StrGrdQBE->SetColWidths(c, anchos[c]);
    StrGrdQBE->SetCells(ColDesc, 0, QStringLiteral("DESCRIPCION"));
    StrGrdQBE->SetCells(ColExpr, 0, QStringLiteral("EXPRESION QBE"));
    StrGrdQBE->SetCells(ColTipo, 0, QStringLiteral("TIPO"));
    StrGrdQBE->SetCells(ColCampo, 0, QStringLiteral("CAMPO"));
    for (int i = 0; i < int(FCampos.size()); ++i) {
        const TCampoQbe& c = FCampos[size_t(i)];
        StrGrdQBE->SetCells(ColDesc, i + 1, c.DESCRIPCION);
        StrGrdQBE->SetCells(ColExpr, i + 1,
                            c.TIPO == QLatin1String("D") && c.EXPRESION.isEmpty() ? FStFormatoFecha : c.EXPRESION);
        StrGrdQBE->SetCells(ColTipo, i + 1, c.TIPO);
        StrGrdQBE->SetCells(ColCampo, i + 1, c.CAMPO);
    }
    // Type and field columns are read-only.
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r)
        for (int col : {ColTipo, ColCampo})
            if (auto* it = StrGrdQBE->Table()->item(r, col)) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    fijarEncabezados();
}

int TKQBE::FboGn_LlamarQBE(bool pBoBiEmple, bool pBoNmContr, const QString& pStFormatoFecha, bool pBoPregTodo,
                           bool pBoRestingir, bool pBoWhere, int pInCantCampos, std::vector<TCampoQbe>& pLsCampos,
                           TFiltroPersonal& pFiltro, const QString& pStTabEmpr, bool pBoPermiteFiltro,
                           QString& pStConsulta) {
    (void)pBoPregTodo;
    // 1.
    if (FStForma.isEmpty() && Owner()) FStForma = Owner()->ClassName();
    FBoRestingir = pBoRestingir;
    FBoPregTodo = true;
    // 2. Dates are offered and written in the application's short date format.
    if (!Trim(pStFormatoFecha).isEmpty() && pStFormatoFecha != FormatSettings().ShortDateFormat) {
        FormatSettings().ShortDateFormat = pStFormatoFecha;
        Application()->SetUpdateFormatSettings(false);
    }
    FStFormatoFecha = FormatSettings().ShortDateFormat;
    // 3.
    PListarConsultas();
    // 4.
    FStPrefijo.clear();
    const int cant = std::min<int>(pInCantCampos, int(pLsCampos.size()));
    if (!pStTabEmpr.contains(QLatin1Char(','))) {
        for (int i = 0; i < cant; ++i)
            if (pLsCampos[size_t(i)].CAMPO.contains(QLatin1String("COD_EMPL"), Qt::CaseInsensitive)) {
                FStPrefijo = pStTabEmpr + QLatin1Char('.');
                break;
            }
    }
    // 5.
    PCargarGrilla(std::vector<TCampoQbe>(pLsCampos.begin(), pLsCampos.begin() + cant));
    // 6.
    bool codEmpl = false;
    for (int i = 0; i < cant; ++i)
        if (pLsCampos[size_t(i)].CAMPO.contains(QLatin1String("COD_EMPL"), Qt::CaseInsensitive)) codEmpl = true;
    if (pBoPermiteFiltro) PCargarFiltros(pFiltro);
    PArreglarPaginaFiltros(pBoPermiteFiltro, pBoBiEmple, pBoNmContr, codEmpl);
    // 7.
    LstOrden->Clear();
    StrGrdQBE->SetEditing(true);
    if (StrGrdQBE->RowCount() > 1) {
        FBoBuscando = true; // the search box keeps the focus
        StrGrdQBE->Table()->setCurrentCell(1, ColExpr);
        FBoBuscando = false;
    }
    StrGrdQBE->Table()->horizontalScrollBar()->setValue(0);
    StrGrdQBE->Table()->verticalScrollBar()->setValue(0);
    SetActiveControl(EdtBuscar);
    if (ShowModal() != mrOk) return 0;
    // 8.
    PLeerFiltros(pFiltro);
    pStConsulta += AsignarSQL(pLsCampos, pBoWhere, cant);
    return 1;
}

QString TKQBE::AsignarSQL(std::vector<TCampoQbe>& nombres1, bool clauswhere, int CantCampos) {
    QString sql;
    bool primero = true;
    const int cant = std::min<int>({CantCampos, int(nombres1.size()), StrGrdQBE->RowCount() - 1});
    for (int i = 0; i < cant; ++i) {
        TCampoQbe& campo = nombres1[size_t(i)];
        QString cond = StrGrdQBE->Cells(ColExpr, i + 1);
        // 1.
        campo.EXPRESION = cond.left(255);
        // 2.
        if (contieneExpr(cond) && palabraPeligrosa(cond)) cond.clear();
        // 3.
        if (cond.isEmpty()) continue;
        if (!FStFormatoFecha.isEmpty() && cond.compare(FStFormatoFecha, Qt::CaseInsensitive) == 0) continue;
        const bool esS = campo.TIPO == QLatin1String("S");
        const bool esD = campo.TIPO == QLatin1String("D");
        if (esD && pareceFormato(cond)) continue;
        if (esS && cond.contains(QLatin1Char('\'')) && !contieneExpr(cond)) continue;
        // 4.
        QString union_ = QStringLiteral(" and ");
        if (primero && clauswhere) {
            sql += QStringLiteral(" where ");
            union_ = QStringLiteral(" ");
        }
        primero = false;
        // 5.
        const QString ref = referencia(campo.CAMPO);
        // 6.
        QString pieza;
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

// ---------------------------------------------------------------- personnel filters

void TKQBE::construirFiltros() {
    TbShtFiltros = new TTabSheet(this);
    TbShtFiltros->SetName(QStringLiteral("TbShtFiltros"));
    TbShtFiltros->SetPageControl(PgCtrlQbe);
    TbShtFiltros->SetCaption(QStringLiteral("Filtros de Personal"));

    PgCtrlFiltros = new TPageControl(this);
    PgCtrlFiltros->SetName(QStringLiteral("PgCtrlFiltros"));
    PgCtrlFiltros->SetParent(TbShtFiltros);
    PgCtrlFiltros->SetBounds(4, 4, 404, 292);

    // Operator menu of the two filter grids, with the date formats.
    PpOperadoresFiltro = new TPopupMenu(this);
    PpOperadoresFiltro->SetName(QStringLiteral("PpOperadoresFiltro"));
    for (int i = 0; i < Operadores().size(); ++i) {
        auto* item = new TMenuItem(this);
        item->SetCaption(Operadores()[i]);
        item->OnClick = [this, i](TObject*) {
            PAgregarOperadorFiltro(i, dynamic_cast<TStringGrid*>(PpOperadoresFiltro->PopupComponent()));
        };
        PpOperadoresFiltro->Items()->Add(item);
    }
    auto* formatos = new TMenuItem(this);
    formatos->SetCaption(QStringLiteral("Formato Fecha"));
    PpOperadoresFiltro->Items()->Add(formatos);
    for (const char* f : {"&mm/dd/yyyy", "&dd/mm/yyyy", "&yyyy/mm/dd", "&yyyy-mm-dd", "&yyyy/mmm/dd", "&yyyy-mmm-dd",
                          "&yyyymmdd", "&yyyyddmm"}) {
        auto* item = new TMenuItem(this);
        const QString caption = QLatin1String(f);
        item->SetCaption(caption);
        item->OnClick = [this, caption](TObject*) { PCambiarFormatoFecha(QString(caption).remove(QLatin1Char('&'))); };
        formatos->Add(item);
    }

    const auto pagina = [this](const QString& nombre, const QString& caption, const QString& interruptor,
                               TCheckBox*& chk, TStringGrid*& grilla, const auto& filas) {
        auto* hoja = new TTabSheet(this);
        hoja->SetName(QStringLiteral("TbSht") + nombre);
        hoja->SetPageControl(PgCtrlFiltros);
        hoja->SetCaption(caption);
        chk = new TCheckBox(this);
        chk->SetName(QStringLiteral("Chk") + nombre);
        chk->SetParent(hoja);
        chk->SetCaption(interruptor);
        chk->SetBounds(4, 4, 380, 20);
        grilla = new TStringGrid(this);
        grilla->SetName(QStringLiteral("StrGrd") + nombre);
        grilla->SetParent(hoja);
        grilla->SetBounds(4, 28, 388, 230);
        grilla->SetColCount(2);
        grilla->SetRowCount(int(filas.size()) + 1);
        grilla->SetFixedCols(1);
        grilla->SetFixedRows(1);
        grilla->SetColWidths(0, 170);
        grilla->SetColWidths(1, 196);
        grilla->SetCells(0, 0, QStringLiteral("DESCRIPCION"));
        grilla->SetCells(1, 0, QStringLiteral("VALOR"));
        for (int r = 0; r < int(filas.size()); ++r) {
            grilla->SetCells(0, r + 1, QString::fromUtf8(filas[size_t(r)].Descripcion));
            grilla->SetCells(1, r + 1, QString());
        }
        grilla->SetEditing(true);
        grilla->SetEnabled(false);
        grilla->SetPopupMenu(PpOperadoresFiltro);
        TCheckBox* c = chk;
        chk->OnClick = [this, c](TObject*) { PCambiarInterruptor(c); };
        return hoja;
    };
    TbShtContratos = pagina(QStringLiteral("Contratos"), QStringLiteral("Contratos"),
                            QStringLiteral("Filtrar por Contratos"), ChkContratos, StrGrdContratos, FilasContratos());
    TbShtBiodata = pagina(QStringLiteral("Biodata"), QStringLiteral("Biodata"), QStringLiteral("Filtrar por Biodata"),
                          ChkBiodata, StrGrdBiodata, FilasBiodata());
    // Every page is shown as it is added: going through them leaves only the
    // current one on screen.
    PgCtrlFiltros->SetActivePage(TbShtBiodata);
    PgCtrlFiltros->SetActivePage(TbShtContratos);
    PgCtrlQbe->SetActivePage(TbShtFiltros);
    PgCtrlQbe->SetActivePage(TbShtConsulta);

    GrpEstados = new TGroupBox(this);
    GrpEstados->SetName(QStringLiteral("GrpEstados"));
    GrpEstados->SetParent(TbShtFiltros);
    GrpEstados->SetCaption(QStringLiteral(" Estado "));
    GrpEstados->SetBounds(414, 4, 210, 130);
    const char* const estados[] = {"Activos", "Inactivos", "Pensionados", "Jubilados", "Beneficiarios"};
    for (int i = 0; i < 5; ++i) {
        auto* chk = new TCheckBox(this);
        chk->SetName(QStringLiteral("Chk") + QLatin1String(estados[i]));
        chk->SetParent(GrpEstados);
        chk->SetCaption(QLatin1String(estados[i]));
        chk->SetBounds(12, 20 + 21 * i, 180, 20);
        ChkEstados[size_t(i)] = chk;
    }

    const auto nota = [this](const QString& nombre, const QString& texto, int top, int alto) {
        auto* l = new TLabel(this);
        l->SetName(nombre);
        l->SetParent(TbShtFiltros);
        l->SetAutoSize(false);
        l->SetWordWrap(true);
        l->SetBounds(414, top, 210, alto);
        l->SetCaption(texto);
        return l;
    };
    LblNota1 = nota(QStringLiteral("LblNota1"),
                    QStringLiteral("Al realizar este tipo de filtros no es posible realizar modificaciones a los "
                                   "datos seleccionados."),
                    142, 64);
    LblNota2 =
        nota(QStringLiteral("LblNota2"),
             QStringLiteral("Para realizar modificaciones a los datos por favor realice nuevamente QBE sin "
                            "seleccionar algun filtro o utilice el boton de Seleccionar Dato que se encuentra en "
                            "la forma principal."),
             208, 88);
}

void TKQBE::PArreglarPaginaFiltros(bool pBoPermiteFiltro, bool pBoBiEmple, bool pBoNmContr, bool pBoCodEmpl) {
    bool pagina = false;
    if (pBoPermiteFiltro) {
        if (pBoNmContr) {
            pagina = true;
            TbShtContratos->SetTabVisible(false);
            TbShtBiodata->SetTabVisible(true);
            GrpEstados->SetVisible(false);
        } else if (pBoCodEmpl) {
            pagina = true;
            TbShtContratos->SetTabVisible(true);
            TbShtBiodata->SetTabVisible(!pBoBiEmple);
            GrpEstados->SetVisible(true);
        }
    }
    TbShtFiltros->SetTabVisible(pagina);
    PgCtrlFiltros->SetActivePage(TbShtContratos->TabVisible() ? TbShtContratos : TbShtBiodata);
    PgCtrlQbe->SetActivePage(TbShtConsulta);
}

bool TKQBE::PaginaFiltrosVisible() const { return TbShtFiltros->TabVisible(); }

void TKQBE::PCargarFiltros(const TFiltroPersonal& pFiltro) {
    for (int i = 0; i < 5; ++i) ChkEstados[size_t(i)]->SetChecked(pFiltro.Estados.contains(LetrasEstado().at(i)));
    ChkContratos->SetChecked(pFiltro.Contratos);
    ChkBiodata->SetChecked(pFiltro.Empleados);
    PCambiarInterruptor(ChkContratos);
    PCambiarInterruptor(ChkBiodata);
    if (pFiltro.Contratos)
        for (int r = 0; r < kFilasContratos; ++r) StrGrdContratos->SetCells(1, r + 1, pFiltro.Valores[size_t(r)]);
    if (pFiltro.Empleados)
        for (int r = 0; r < kFilasBiodata; ++r)
            StrGrdBiodata->SetCells(1, r + 1, pFiltro.Valores[size_t(kFilasContratos + r)]);
}

void TKQBE::PLeerFiltros(TFiltroPersonal& pFiltro) const {
    pFiltro.Estados.clear();
    for (int i = 0; i < 5; ++i)
        if (ChkEstados[size_t(i)]->Checked()) pFiltro.Estados += LetrasEstado().at(i);
    const auto leer = [&](TCheckBox* chk, TStringGrid* grilla, int desde, int filas) {
        bool lleno = false;
        for (int r = 0; r < filas; ++r) {
            pFiltro.Valores[size_t(desde + r)] = grilla->Cells(1, r + 1).trimmed();
            if (!pFiltro.Valores[size_t(desde + r)].isEmpty()) lleno = true;
        }
        const bool activo = chk->Checked() && lleno;
        if (!activo)
            for (int r = 0; r < filas; ++r) pFiltro.Valores[size_t(desde + r)].clear();
        return activo;
    };
    pFiltro.Contratos = leer(ChkContratos, StrGrdContratos, 0, kFilasContratos);
    pFiltro.Empleados = leer(ChkBiodata, StrGrdBiodata, kFilasContratos, kFilasBiodata);
}

void TKQBE::PCambiarInterruptor(TCheckBox* pChk) {
    TStringGrid* grilla = pChk == ChkContratos ? StrGrdContratos : pChk == ChkBiodata ? StrGrdBiodata : nullptr;
    if (!grilla) return;
    grilla->SetEnabled(pChk->Checked());
    if (!pChk->Checked())
        for (int r = 1; r < grilla->RowCount(); ++r) grilla->SetCells(1, r, QString());
}

bool TKQBE::FiltroMarcado() const {
    for (TCheckBox* c : ChkEstados)
        if (c->Checked()) return true;
    return ChkContratos->Checked() || ChkBiodata->Checked();
}

void TKQBE::PAgregarOperadorFiltro(int i, TStringGrid* pGrilla) {
    if (!pGrilla || i < 0 || i >= CodigosOperador().size()) return;
    const int fila = pGrilla->Row();
    if (fila < 1 || !pGrilla->Enabled()) return;
    if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        if (pGrilla->Table()->isAncestorOf(editor)) {
            editor->setText(editor->text() + CodigosOperador()[i]);
            editor->setCursorPosition(int(editor->text().size()));
            return;
        }
    pGrilla->SetCells(1, fila, pGrilla->Cells(1, fila) + CodigosOperador()[i]);
}

// ---------------------------------------------------------------- editing aids

void TKQBE::PAplicarOperador(int i) {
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
    StrGrdQBE->SetCells(ColExpr, fila, StrGrdQBE->Cells(ColExpr, fila) + StrGrdQBE->Cells(ColCampo, fila));
}

void TKQBE::PAsignarFecha(int fila, const QString& pStFecha) {
    if (fila < 1 || fila >= StrGrdQBE->RowCount()) return;
    TDateTime d = 0;
    const QString fecha = TryStrToDate(pStFecha, d) ? FormatDateTime(FStFormatoFecha, d) : pStFecha;
    const QString actual = StrGrdQBE->Cells(ColExpr, fila);
    if (actual.trimmed().isEmpty() || esPlaceholder(fila, actual))
        StrGrdQBE->SetCells(ColExpr, fila, fecha);
    else
        StrGrdQBE->SetCells(ColExpr, fila, actual + QLatin1Char(' ') + QuotedStr(fecha));
}

void TKQBE::PCambiarFormatoFecha(const QString& pStFormato) {
    const QString nuevo = pStFormato.trimmed();
    if (nuevo.isEmpty()) return;
    QStringList anteriores;
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) anteriores << StrGrdQBE->Cells(ColExpr, r);
    FStFormatoFecha = nuevo;
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r)
        if (esPlaceholder(r, anteriores[r - 1])) StrGrdQBE->SetCells(ColExpr, r, nuevo);
}

void TKQBE::PBuscar(const QString& pStTexto) {
    if (pStTexto.isEmpty()) return;
    QTableWidget* t = StrGrdQBE->Table();
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r)
        if (StrGrdQBE->Cells(ColDesc, r).contains(pStTexto, Qt::CaseInsensitive)) {
            // Moving to the row opens no editor: the rest of the typing stays here.
            FBoBuscando = true;
            const auto disparadores = t->editTriggers();
            t->setEditTriggers(disparadores & ~QAbstractItemView::CurrentChanged);
            t->setCurrentCell(r, ColExpr);
            t->setEditTriggers(disparadores);
            FBoBuscando = false;
            t->scrollToItem(t->item(r, ColExpr), QAbstractItemView::PositionAtTop);
            return;
        }
}

void TKQBE::PLimpiar() {
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) StrGrdQBE->SetCells(ColExpr, r, placeholder(r));
    for (TCheckBox* c : ChkEstados) c->SetChecked(false);
    for (TCheckBox* c : {ChkContratos, ChkBiodata}) {
        c->SetChecked(false);
        PCambiarInterruptor(c);
    }
}

// ---------------------------------------------------------------- sort list

void TKQBE::POrdenar() {
    const int fila = StrGrdQBE->Row();
    if (fila < 1 || fila >= StrGrdQBE->RowCount()) return;
    const QString campo = StrGrdQBE->Cells(ColCampo, fila);
    for (int i = 0; i < LstOrden->Count(); ++i)
        if (LstOrden->Items().Strings(i).left(8) == campo.left(8)) return;
    LstOrden->Items().Add(campo + (RgOrden->ItemIndex() == 1 ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC")));
}

void TKQBE::PCambiarDireccion(bool pBoAsc) {
    const int i = LstOrden->ItemIndex();
    if (i < 0) return;
    QString e = LstOrden->Items().Strings(i);
    if (e.endsWith(QLatin1String(" - DESC")))
        e.chop(7);
    else if (e.endsWith(QLatin1String(" - ASC")))
        e.chop(6);
    LstOrden->Items().Put(i, e + (pBoAsc ? QStringLiteral(" - ASC") : QStringLiteral(" - DESC")));
    LstOrden->SetItemIndex(i);
}

void TKQBE::PAumentarPrioridad() {
    const int i = LstOrden->ItemIndex();
    if (i <= 0) return;
    LstOrden->Items().Exchange(i, i - 1);
    LstOrden->SetItemIndex(i - 1);
}

void TKQBE::PDisminuirPrioridad() {
    const int i = LstOrden->ItemIndex();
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

QString TKQBE::ArchivoConsulta(const QString& pStNombre) const {
    return ProductPath(QStringLiteral("c:\\Vextor\\Consultas\\") + nombreSeguro(FStForma) + QLatin1Char('\\') +
                       nombreSeguro(pStNombre) + QStringLiteral(".kqb"));
}

void TKQBE::PListarConsultas() {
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
    ForceDirectories(CarpetaConsultas());
    QString nombre;
    do {
        ++FInNumero;
        nombre = QStringLiteral("SQL") + QStringLiteral("%1").arg(FInNumero, 3, 10, QLatin1Char('0'));
    } while (QFileInfo::exists(ArchivoConsulta(nombre)));
    LstHistorial->Items().Add(nombre);
    TIniFile ini(ArchivoConsulta(nombre));
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) {
        const QString cond = StrGrdQBE->Cells(ColExpr, r);
        if (!cond.isEmpty()) ini.WriteString(QStringLiteral("SQL"), StrGrdQBE->Cells(ColCampo, r), cond);
    }
    for (int i = 0; i < LstOrden->Count(); ++i)
        ini.WriteString(QStringLiteral("ORDER"), QString::number(i), LstOrden->Items().Strings(i));
}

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
        if (esFecha(r) && pareceFormato(valor) && valor != FStFormatoFecha)
            ini.WriteString(QStringLiteral("SQL"), campo, FStFormatoFecha);
        StrGrdQBE->SetCells(ColExpr, r, ini.ReadString(QStringLiteral("SQL"), campo, QString()));
    }
    // Sort entries name offered fields only.
    for (const QString& clave : ini.ReadSection(QStringLiteral("ORDER"))) {
        const QString e = ini.ReadString(QStringLiteral("ORDER"), clave, QString());
        const bool desc = e.endsWith(QLatin1String(" - DESC"));
        if (!desc && !e.endsWith(QLatin1String(" - ASC"))) continue;
        if (campos.contains(e.left(e.size() - (desc ? 7 : 6)))) LstOrden->Items().Add(e);
    }
}

void TKQBE::PAnteriorConsulta() {
    if (LstHistorial->Count() == 0) return;
    if (FInActual < 0) {
        PCargarConsulta(0);
        return;
    }
    if (FInActual > 0) PCargarConsulta(FInActual - 1);
}

void TKQBE::PSiguienteConsulta() {
    if (LstHistorial->Count() == 0) return;
    if (FInActual < 0) {
        PCargarConsulta(0);
        return;
    }
    if (FInActual + 1 < LstHistorial->Count()) PCargarConsulta(FInActual + 1);
}

void TKQBE::PBorrarConsulta() {
    const int i = FInActual >= 0 ? FInActual : LstHistorial->ItemIndex();
    if (i < 0 || i >= LstHistorial->Count()) return;
    if (!QFile::remove(ArchivoConsulta(LstHistorial->Items().Strings(i)))) return;
    LstHistorial->Items().Delete(i);
    --FInNumero;
    FInActual = -1;
}

bool TKQBE::PRenombrarConsulta(int pInIndice, const QString& pStNombre) {
    if (pInIndice < 0 || pInIndice >= LstHistorial->Count()) return false;
    const QString nuevo = nombreSeguro(pStNombre);
    if (nuevo.isEmpty()) return false;
    const QString destino = ArchivoConsulta(nuevo);
    if (QFileInfo::exists(destino)) return false;
    if (!QFile::rename(ArchivoConsulta(LstHistorial->Items().Strings(pInIndice)), destino)) return false;
    LstHistorial->Items().Put(pInIndice, nuevo);
    return true;
}

void TKQBE::PEditarNombreConsulta(int pInIndice) {
    QListWidget* lista = LstHistorial->List();
    QListWidgetItem* item = lista->item(pInIndice);
    if (!item) return;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    FBoRenombrando = true;
    lista->setCurrentItem(item);
    lista->editItem(item);
}

// ---------------------------------------------------------------- closing

bool TKQBE::todoVacio(bool placeholderLleno) const {
    for (int r = 1; r < StrGrdQBE->RowCount(); ++r) {
        const QString c = StrGrdQBE->Cells(ColExpr, r);
        if (c.isEmpty()) continue;
        if (!placeholderLleno && esFecha(r) && c.compare(FStFormatoFecha, Qt::CaseInsensitive) == 0) continue;
        return false;
    }
    return true;
}

// The cell being edited keeps what was typed in it.
void TKQBE::confirmarEdicion() {
    for (TStringGrid* g : {StrGrdQBE, StrGrdContratos, StrGrdBiodata}) {
        QTableWidget* t = g->Table();
        const QModelIndex i = t->currentIndex();
        if (!i.isValid()) continue;
        if (QWidget* editor = t->indexWidget(i)) t->itemDelegateForIndex(i)->setModelData(editor, t->model(), i);
    }
}

bool TKQBE::PAceptar(bool pBoAceptar) {
    confirmarEdicion();
    const bool filtro = pBoAceptar && PaginaFiltrosVisible() && FiltroMarcado();
    if (FBoRestingir) {
        if (todoVacio(true)) {
            MessageDlgCaption(QString(), QStringLiteral("Query Restringido a Filtrar Siempre"), mtWarning, mbOKOnly);
            return false;
        }
    } else if (!filtro && FBoPregTodo && todoVacio(false)) {
        if (MessageDlgCaption(QString(), QStringLiteral("Consulta Todos los Registros ?"), mtConfirmation, mbYesNo) !=
            mrYes)
            return false;
    }
    SetModalResult(mrOk);
    return true;
}

bool TKQBE::DoKeyDown(std::uint16_t& key, TShiftState shift) {
    // Return accepts, unless it ends the renaming of a saved query; Esc cancels.
    // Editors of cells and captions take their own Esc before it gets here.
    if (key == VK_RETURN && !FBoRenombrando) {
        PAceptar(false);
        key = 0;
        return true;
    }
    if (key == VK_ESCAPE && !FBoRenombrando) {
        BtnCancelar->Click();
        key = 0;
        return true;
    }
    return TForm::DoKeyDown(key, shift);
}
