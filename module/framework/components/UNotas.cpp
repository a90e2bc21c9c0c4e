/*
 * Runs the notes dialog: notes and alerts stored in GN_NOTAS, their employees and attached files,
 * and the mail an alert can send. The entry points that show the dialog store the connection and
 * the caller's context, set the statement and its parameters, and open the notes around a modal
 * show. Moving to another note reopens the employee and file sets with its key. New records take
 * their defaults from the stored context, and the post events send the local changes to the
 * server. gBoModificado records whether a note was posted or deleted since the form was shown.
 */
#include "module/framework/components/UNotas.h"

#include "module/connection/UCliAncestro.h"
#include "module/framework/components/EntryControls.h"
#include "module/framework/components/KNotas.h"
#include "platform/os/DynLib.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <memory>

// Declared ahead because the priority delegate below calls it before its definition.
QPixmap TFrmNotasIconoPrioridad(int index);

namespace {

// PImprimirNota of "VtxNota.dll".
using TPImprimirNota = void (*)(std::uintptr_t pHwAplicacion, TCustomRemoteServer* pServidor, const char16_t* pCodUsua,
                                const char16_t* pForma, const char16_t* pCampo, const char16_t* pTema,
                                const char16_t* pAlias, const char16_t* pSql);

// Gives a view into the string's own buffer, not a copy: the pointer holds only while that QString
// lives unchanged. utf16() ends the text with a zero, so it can be read without a length.
const char16_t* u16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// The three column blocks are joined in this order by the note statements, which therefore return
// the same columns whichever one is opened. The comma that ends the first and second blocks is
// needed for the next one to follow.
const QString kCampos = QStringLiteral(
    " SELECT FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, FEC_ALER, CUM_ALER, TEM_NOTA, PRI_ALER, ");
const QString kCampos2 = QStringLiteral(
    "        COR_ALER, USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2, DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA, ");
const QString kCampos3 = QStringLiteral("        LIT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA ");
// Highest note number in use for a form; QryGnNotasBeforePost adds one to it. MAX over no rows
// gives one row holding null, so the reader tests for null and not for an empty set.
const QString kSqlSiguiente = QStringLiteral(
    " SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE (FOR_NOTA = :P_FOR_NOTA or FOR_NOTA like :P_FOR_NOTA) ");
// The join gives one row per contract of the employee. The code that reads it searches the rows
// with Locate or Lookup and does not rely on which one comes first.
const QString kSqlValidar = QStringLiteral(
    " select   a.cod_empr,a.cod_empl,a.nom_empl,a.ape_empl,ind_acti  from      bi_emple a , nm_contr b  where   "
    "a.cod_empr =  b.cod_empr  and       a.cod_empl =  b.cod_empl  and       a.cod_empl = :P_COD_EMPL ");
const QString kSqlDestino = QStringLiteral(" select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA) ");
const QString kCaptionArchivos = QStringLiteral("Notas Vextor RUD");
const QString kIniCorreo = QStringLiteral("C:\\VEXTOR\\Version\\Textos.ini");

// Sets a parameter by name, creating it as an input one when it is absent, as happens after
// Params().Clear(). The type is used only on creation; an existing parameter just receives the
// value.
void setParam(TCustomClientDataSet* cds, const QString& name, const Variant& value, TFieldType type) {
    TParam* p = cds->Params().FindParam(name);
    if (!p) p = cds->Params().CreateParam(type, name, ptInput);
    p->SetValue(value);
}

// A name that is not found and a component of another class both give null, so bindComponents
// reports the two in the same way.
template <class T>
T* findAs(TComponent* root, const char* name) {
    return dynamic_cast<T*>(root->FindComponent(QLatin1String(name)));
}

// True while the current record holds an edit or an insertion not yet posted.
bool enEdicion(const TDataSet* ds) { return ds->State() == dsEdit || ds->State() == dsInsert; }

// Cuts after the last separator of either kind. In "C:\docs\a.txt" the last one is at 7 and mid(8)
// gives "a.txt"; with no separator both searches give -1, and mid(0) returns the whole text.
QString nombreArchivo(const QString& ruta) {
    const qsizetype at = std::max(ruta.lastIndexOf(QLatin1Char('/')), ruta.lastIndexOf(QLatin1Char('\\')));
    return ruta.mid(at + 1);
}

// Paints the tabs of the page control: colour 15391691 and the caption 6 pixels
// right of and 4 below the tab's corner, the active tab the same.
class PintorPestanas : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the paint event here, so the bar's own drawing does not run over this
    // one. Other events and other objects return false and go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* bar = qobject_cast<QTabBar*>(watched);
        if (!bar || event->type() != QEvent::Paint) return false;
        // An exception must not leave an event filter and cross Qt's event loop. On a failure the
        // event goes back to the bar, which then paints itself in the normal way.
        try {
            QPainter p(bar);
            const QColor fondo = ToQColor(TColor(15391691));
            for (int i = 0; i < bar->count(); ++i) {
                const QRect r = bar->tabRect(i);
                p.fillRect(r, fondo);
                p.setPen(bar->palette().color(QPalette::WindowText));
                // The ampersand marks the shortcut letter of a caption. Drawn without the mnemonic
                // flag it would appear as text, so it is taken out of the copy that tabText
                // returns.
                p.drawText(QRect(r.left() + 6, r.top() + 4, r.width() - 6, r.height() - 4),
                           Qt::AlignLeft | Qt::AlignTop, bar->tabText(i).remove(QLatin1Char('&')));
            }
        } catch (...) {
            return false;
        }
        return true;
    }
};

// Items of the priority box: a rectangle in the control's colour, the item's
// icon at its left edge and the text 22 pixels to the right.
class PintorPrioridad : public QStyledItemDelegate {
public:
    // The colour is copied when the delegate is created; a later change of the box's colour does
    // not reach the list.
    PintorPrioridad(QObject* parent, TColor color) : QStyledItemDelegate(parent), m_color(color) {}
    // The row number serves as the image number, so the items of the box must stand in the order
    // high, medium, low. A row after the third is drawn with a transparent image.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        p->fillRect(r,
                    (option.state & QStyle::State_Selected) ? option.palette.highlight().color() : ToQColor(m_color));
        const QPixmap icono = TFrmNotasIconoPrioridad(index.row());
        // Centres the 16 pixel icon in the height of the row: in a row of 20 it starts 2 pixels
        // down. The text starts at 22, which leaves 6 pixels after the icon.
        p->drawPixmap(r.left(), r.top() + (r.height() - icono.height()) / 2, icono);
        p->setPen(
            option.palette.color((option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(QRect(r.left() + 22, r.top(), r.width() - 22, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data().toString());
    }

private:
    TColor m_color;
};

} // namespace

// The three priority images: 0 "Alta" red, 1 "Media" amber, 2 "Baja" green.
QPixmap TFrmNotasIconoPrioridad(int index) {
    // An index outside 0 to 2 returns this transparent 16 by 16 image and not a null one, so the
    // delegate can measure and draw it without a check.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    if (index < 0 || index > 2) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colores[] = {QColor(200, 30, 30), QColor(230, 160, 0), QColor(30, 150, 60)};
    p.setBrush(colores[index]);
    p.setPen(colores[index].darker(140));
    p.drawEllipse(QRect(2, 2, 12, 12));
    return pm;
}

// ---------------------------------------------------------------- mail settings

QString TConfigCorreo::ArchivoIni() { return ProductPath(kIniCorreo); }

// Reads the file again on each call, so a changed setting counts for the next mail. Missing keys
// give an empty server, port 0 and the three switches off. A switch is on only for a capital "S";
// "s" or "1" leaves it off. The key names must be spelled in the file as they are here, USEASSL
// and USEAEXCHANGE included.
TConfigCorreo TConfigCorreo::Leer() {
    TIniFile ini(ArchivoIni());
    const QString s = QStringLiteral("CORREO");
    TConfigCorreo c;
    c.Servidor = ini.ReadString(s, QStringLiteral("SERVIDOR"), QString());
    c.Puerto = ini.ReadInteger(s, QStringLiteral("PORT"), 0);
    c.UseSSL = ini.ReadString(s, QStringLiteral("USEASSL"), QStringLiteral("N")) == QLatin1String("S");
    c.UseExchange = ini.ReadString(s, QStringLiteral("USEAEXCHANGE"), QStringLiteral("N")) == QLatin1String("S");
    c.UseTLS = ini.ReadString(s, QStringLiteral("USETLS"), QStringLiteral("N")) == QLatin1String("S");
    c.ArchivoCA = ini.ReadString(s, QStringLiteral("CAFILE"), QString());
    // An empty entry is kept empty and not turned into a path, so that "no file configured" can
    // still be told apart.
    if (!c.ArchivoCA.isEmpty()) c.ArchivoCA = ProductPath(c.ArchivoCA);
    return c;
}

// ---------------------------------------------------------------- creation

void TFrmNotas::RegistrarClases() {
    // The static local runs the lambda on the first call only, so creating the form again
    // registers nothing twice. C++ also makes a second thread wait until the first run has ended.
    static const bool done = [] {
        RegisterAppServerClasses();
        RegisterEntryControls();
        TKNotas::Register();
        // Another unit may have registered this class already, so it is added only when it is
        // absent.
        if (!IsComponentClassRegistered(QStringLiteral("TDataSource")))
            RegisterComponentClass<TDataSource>(QStringLiteral("TComponent"));
        RegisterRefProperty<TDataSource, TDataSet>(QStringLiteral("DataSet"), &TDataSource::SetDataSet);
        RegisterFormClass(QStringLiteral("TFrmNotas"), QStringLiteral("TForm"));
        using F = TFrmNotas;
        // Handlers are found by these names when the form definition is read, so renaming a method
        // means changing the definition too. Handlers tied by a lambda in bindComponents, such as
        // the two field changes, need no entry here.
        KG_REGISTER_HANDLER(F, FormShow);
        KG_REGISTER_HANDLER(F, FormClose);
        KG_REGISTER_HANDLER(F, SpbGrillaClick);
        KG_REGISTER_HANDLER(F, SpbImprimirClick);
        KG_REGISTER_HANDLER(F, ChkAlertasClick);
        KG_REGISTER_HANDLER(F, GrdArchivosDblClick);
        KG_REGISTER_HANDLER(F, BtnAbrirClick);
        KG_REGISTER_HANDLER(F, QryGnNotasNewRecord);
        KG_REGISTER_HANDLER(F, QryGnNotasBeforePost);
        KG_REGISTER_HANDLER(F, QryGnNotasAfterPost);
        KG_REGISTER_HANDLER(F, QryGnNotasAfterEdit);
        KG_REGISTER_HANDLER(F, QryGnNotasBeforeDelete);
        KG_REGISTER_HANDLER(F, QryGnNotasAfterDelete);
        KG_REGISTER_HANDLER(F, QryGnNotasAfterOpen);
        KG_REGISTER_HANDLER(F, QryGnNotasAfterScroll);
        KG_REGISTER_HANDLER(F, QryGnConotBeforeInsert);
        KG_REGISTER_HANDLER(F, QryGnConotBeforeEdit);
        KG_REGISTER_HANDLER(F, QryGnConotNewRecord);
        KG_REGISTER_HANDLER(F, QryGnConotAfterPost);
        KG_REGISTER_HANDLER(F, QryGnConotCalcFields);
        KG_REGISTER_HANDLER(F, QryGnNfileNewRecord);
        KG_REGISTER_HANDLER(F, QryGnNfileAfterEdit);
        KG_REGISTER_HANDLER(F, QryGnNfileAfterPost);
        return true;
    }();
    (void)done;
}

// The order is fixed: the classes and handlers must be known before InitForm builds the
// components, and the components must exist before bindComponents looks them up.
TFrmNotas::TFrmNotas(TComponent* owner) : TForm(owner) {
    RegistrarClases();
    InitForm();
    bindComponents();
}

TFrmNotas::~TFrmNotas() = default;

// Fills the component pointers by name, checks the required ones, then adds what is set up in
// code: field events, pictures, the ellipsis button and the two painters.
void TFrmNotas::bindComponents() {
    QryGnNotas = findAs<SClientDataSet>(this, "QryGnNotas");
    QryExiste = findAs<SClientDataSet>(this, "QryExiste");
    QryTemporal = findAs<SClientDataSet>(this, "QryTemporal");
    QryUsuarios = findAs<SClientDataSet>(this, "QryUsuarios");
    QryGnConot = findAs<SClientDataSet>(this, "QryGnConot");
    QryValidar = findAs<SClientDataSet>(this, "QryValidar");
    QryGnNfile = findAs<SClientDataSet>(this, "QryGnNfile");
    DtsGnNotas = findAs<TDataSource>(this, "DtsGnNotas");
    DtsGnNfile = findAs<TDataSource>(this, "DtsGnNfile");
    DtsGnConot = findAs<TDataSource>(this, "DtsGnConot");
    NvgNotas = findAs<TKNavegador>(this, "NvgNotas");
    SpbGrilla = findAs<TSpeedButton>(this, "SpbGrilla");
    SpbImprimir = findAs<TSpeedButton>(this, "SpbImprimir");
    EdtTema = findAs<TDBEdit>(this, "EdtTema");
    GrdNotas = findAs<TDBGrid>(this, "GrdNotas");
    PgcNotas = findAs<TPageControl>(this, "PgcNotas");
    TbsNotas = findAs<TTabSheet>(this, "TbsNotas");
    TbsTexto = findAs<TTabSheet>(this, "TbsTexto");
    TbsArchivos = findAs<TTabSheet>(this, "TbsArchivos");
    RgpTipo = findAs<TDBRadioGroup>(this, "RgpTipo");
    CmbUsuario = findAs<TDBCmbCodigoBox>(this, "CmbUsuario");
    ChkAlertas = findAs<TDBCheckBox>(this, "ChkAlertas");
    ChkCorreo = findAs<TDBCheckBox>(this, "ChkCorreo");
    ChkCumplida = findAs<TDBCheckBox>(this, "ChkCumplida");
    ChkMostrar = findAs<TDBCheckBox>(this, "ChkMostrar");
    EdtFecha = findAs<TDBEdit>(this, "EdtFecha");
    KsFecha = findAs<TKsFecha>(this, "KsFecha");
    CmbPrioridad = findAs<TDBCmbCodigoBox>(this, "CmbPrioridad");
    MemTexto = findAs<TDBMemo>(this, "MemTexto");
    GrdArchivos = findAs<TDBGrid>(this, "GrdArchivos");
    NvgArchivos = findAs<TKNavegador>(this, "NvgArchivos");
    BtnAbrir = findAs<TButton>(this, "BtnAbrir");
    StbNotas = findAs<TStatusBar>(this, "StbNotas");
    // A null entry in this list stops construction with an error that names it, instead of failing
    // later inside a handler. SpbGrilla, SpbImprimir, TbsTexto and TbsArchivos are not in the list
    // and are tested before use.
    const std::pair<const void*, const char*> required[] = {
        {QryGnNotas, "QryGnNotas"},   {QryExiste, "QryExiste"},     {QryTemporal, "QryTemporal"},
        {QryUsuarios, "QryUsuarios"}, {QryGnConot, "QryGnConot"},   {QryValidar, "QryValidar"},
        {QryGnNfile, "QryGnNfile"},   {PgcNotas, "PgcNotas"},       {TbsNotas, "TbsNotas"},
        {GrdNotas, "GrdNotas"},       {GrdArchivos, "GrdArchivos"}, {CmbPrioridad, "CmbPrioridad"},
        {ChkAlertas, "ChkAlertas"},   {ChkCorreo, "ChkCorreo"},     {ChkCumplida, "ChkCumplida"},
        {ChkMostrar, "ChkMostrar"},   {EdtFecha, "EdtFecha"},       {KsFecha, "KsFecha"},
        {StbNotas, "StbNotas"},       {CmbUsuario, "CmbUsuario"}};
    for (const auto& [p, name] : required)
        if (!p)
            throw EComponentError(
                QStringLiteral("La forma TFrmNotas no tiene el componente %1").arg(QLatin1String(name)));

    // Field events can be attached only to fields that already exist at this point, before the set
    // is opened. When FindField gives null the handler is left out, and the alert defaults are
    // then not filled in.
    if (TField* f = QryGnNotas->FindField(QStringLiteral("ALE_NOTA")))
        f->OnChange = [this](TField* s) { QryGnNotasALE_NOTAChange(s); };
    if (TField* f = QryGnConot->FindField(QStringLiteral("COD_EMPL")))
        f->OnChange = [this](TField* s) { QryGnConotCOD_EMPLChange(s); };

    if (SpbGrilla) SpbGrilla->SetGlyphResource(QStringLiteral("lista"), 1);
    if (SpbImprimir) SpbImprimir->SetGlyphResource(QStringLiteral("printer"), 1);
    KsFecha->SetGlyphResource(QStringLiteral("Fecha"), 2);

    // Ellipsis of the path column, kept over the current cell of RUT_FILE.
    SpbArchivo = new TSpeedButton(this);
    // The form is the owner and frees the button; the grid is only its parent, so the button's
    // coordinates are relative to the grid.
    SpbArchivo->SetName(QStringLiteral("SpbArchivo"));
    SpbArchivo->SetParent(GrdArchivos);
    SpbArchivo->SetCaption(QStringLiteral("..."));
    SpbArchivo->SetHint(QStringLiteral("Archivo a Adicionar"));
    SpbArchivo->SetShowHint(true);
    SpbArchivo->SetBounds(0, 0, 18, 17);
    SpbArchivo->SetVisible(false);
    SpbArchivo->OnClick = [this](TObject* s) { GrdArchivosEditButtonClick(s); };
    // Cell drawing serves as the signal to move the button: scrolling or changing rows repaints
    // cells, and the button then follows the current one.
    GrdArchivos->OnDrawColumnCell = [this](TObject*, const QRect&, int, TColumn*, TGridDrawState) {
        moverBotonArchivo();
    };
    GrdArchivos->OnColEnter = [this](TObject*) { moverBotonArchivo(); };

    // Single border: the dialog keeps the size of its definition. Each page is made
    // current once so that only the current one stays shown.
    Widget()->setFixedSize(375, 466);
    // The order matters: TbsNotas comes last and so remains the current page.
    for (TTabSheet* page : {TbsTexto, TbsArchivos, TbsNotas})
        if (page) PgcNotas->SetActivePage(page);

    if (QTabWidget* tabs = PgcNotas->Tabs()) {
        QTabBar* bar = tabs->tabBar();
        // The bar is the parent of the filter, so the two are destroyed together.
        bar->installEventFilter(new PintorPestanas(bar));
    }
    if (QComboBox* combo = CmbPrioridad->Combo())
        combo->setItemDelegate(new PintorPrioridad(combo, CmbPrioridad->Color()));
}

// Shows the ellipsis button over the current cell while RUT_FILE is the selected column and the
// file set is open with rows; in other cases hides it.
void TFrmNotas::moverBotonArchivo() {
    QTableView* view = GrdArchivos->View();
    TColumn* col = GrdArchivos->SelectedColumn();
    const bool ruta = view && col && col->FieldName().compare(QLatin1String("RUT_FILE"), Qt::CaseInsensitive) == 0 &&
                      QryGnNfile->Active() && !QryGnNfile->IsEmpty();
    if (!ruta) {
        if (SpbArchivo->Visible()) SpbArchivo->SetVisible(false);
        return;
    }
    const QModelIndex current = view->currentIndex();
    if (!current.isValid()) return;
    const QRect cell = view->visualRect(current);
    // visualRect works in viewport coordinates but the button is a child of the grid, so the
    // corner is mapped to the view to allow for the headers and the frame.
    const QPoint corner = view->viewport()->mapTo(view, cell.topRight());
    // Covers the last 18 pixels of the cell: when the cell ends at x 199, the button runs from 182
    // to 199.
    const QRect target(corner.x() - 17, corner.y(), 18, cell.height());
    // This runs from the grid's drawing. Setting unchanged bounds or visibility could ask for
    // another paint, and so for another call, without end; both are therefore compared first.
    if (SpbArchivo->BoundsRect() != target)
        SpbArchivo->SetBounds(target.x(), target.y(), target.width(), target.height());
    if (!SpbArchivo->Visible()) SpbArchivo->SetVisible(true);
}

void TFrmNotas::asignarServidor(SDCOMConnection* pDCServidor) {
    // The connection belongs to the caller and must stay alive while the dialog uses it. The data
    // sets get it here, before any of them is opened.
    FServidor = pDCServidor;
    for (SClientDataSet* ds : {QryGnNotas, QryExiste, QryTemporal, QryUsuarios, QryGnConot, QryValidar, QryGnNfile})
        ds->SetRemoteServer(pDCServidor);
}

void TFrmNotas::estadoInicial() {
    StbNotas->SetPanelText(0, FUsuario);
    StbNotas->SetPanelText(2, DateTimeToStr(Now()));
}

// Time for the audit fields, taken from the server so that stamps from different computers can be
// compared. Without a connection the local clock is used.
TDateTime TFrmNotas::fechaServidor() const {
    if (FServidor) return FServidor->AppServerClient()->BuscarFechaServidor();
    return Now();
}

// ---------------------------------------------------------------- statements

QStringList TFrmNotas::SqlNotas(bool pBoConCampo) {
    // The first half selects the user's own notes, the second the rows with TIP_ALER 'G' whoever
    // wrote them, which is why it has no user test. Without a field only rows with a null CAM_NOTA
    // qualify, so notes tied to a field do not appear among those of the form. The parameters are
    // passed in capitals to match the UPPER comparisons.
    QStringList s{kCampos, kCampos2, kCampos3, QStringLiteral(" FROM GN_NOTAS ")};
    if (pBoConCampo)
        s << QStringLiteral(" WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE :P_USU_NOTA ")
          << QStringLiteral("        AND CAM_NOTA LIKE :P_CAM_NOTA AND CON_CAMP LIKE :P_CON_CAMP) ")
          << QStringLiteral("    OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA ")
          << QStringLiteral("        AND UPPER(CAM_NOTA) LIKE :P_CAM_NOTA AND UPPER(CON_CAMP) LIKE :P_CON_CAMP) ");
    else
        s << QStringLiteral(" WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE :P_USU_NOTA ")
          << QStringLiteral("        AND CAM_NOTA IS NULL) ")
          << QStringLiteral("    OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND CAM_NOTA IS NULL) ");
    return s;
}

QStringList TFrmNotas::SqlExisten(bool pBoConCampo) {
    // Follows the two halves of SqlNotas but only counts. COUNT returns one row even when nothing
    // matches, so the answer lies in its value and not in whether the set is empty.
    QStringList s{QStringLiteral(" SELECT COUNT(FOR_NOTA) AS EXISTE "), QStringLiteral(" FROM GN_NOTAS ")};
    if (pBoConCampo)
        s << QStringLiteral(" WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE :P_USU_NOTA ")
          << QStringLiteral(
                 "        AND UPPER(CAM_NOTA) LIKE UPPER(:P_CAM_NOTA) AND UPPER(CON_CAMP) LIKE :P_CON_CAMP) ")
          << QStringLiteral("    OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA ")
          << QStringLiteral("        AND UPPER(CAM_NOTA) LIKE :P_CAM_NOTA AND UPPER(CON_CAMP) LIKE :P_CON_CAMP) ");
    else
        s << QStringLiteral(" WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE :P_USU_NOTA ")
          << QStringLiteral("        AND CAM_NOTA IS NULL) ")
          << QStringLiteral("    OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND CAM_NOTA IS NULL) ");
    return s;
}

QStringList TFrmNotas::SqlNotaUnica() {
    // Picks one note by form, user and number. Because of the user test, the number of a note
    // written by somebody else gives an empty set.
    return {kCampos,
            kCampos2,
            kCampos3,
            QStringLiteral(" FROM GN_NOTAS "),
            QStringLiteral(" WHERE UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE :P_USU_NOTA "),
            QStringLiteral("   AND RMT_NOTA = :P_RMT_NOTA ")};
}

QStringList TFrmNotas::SqlVerNota() {
    // Has no user test, so the note is found whoever wrote it. The stored form name is compared in
    // capitals with the value as given, so that value must be in capitals. The parameter names
    // have no P_ prefix, and PVerNota sets them in that form.
    return {kCampos, kCampos2, kCampos3, QStringLiteral(" FROM GN_NOTAS "),
            QStringLiteral(" WHERE UPPER(FOR_NOTA) = :FOR_NOTA AND RMT_NOTA = :RMT_NOTA ")};
}

QString TFrmNotas::SqlArchivos() {
    // Joined into a single text because it goes to SetCommandText; the note statements go to
    // SetSQL as lists.
    return QStringList{QStringLiteral(" SELECT ACT_USUA, ACT_HORA, ACT_ESTA, "),
                       QStringLiteral(" FOR_NOTA, RMT_NOTA, RUT_FILE, "),
                       QStringLiteral(" DES_FILE "),
                       QStringLiteral(" FROM GN_NFILE "),
                       QStringLiteral(" WHERE FOR_NOTA = :P_FOR_NOTA "),
                       QStringLiteral("   AND RMT_NOTA = :P_RMT_NOTA ")}
        .join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------- entry points

void TFrmNotas::abrirNotas() {
    // ShowModal returns only when the dialog is closed. If opening or showing throws, the Close
    // below is not reached, so the entry points close the set themselves before passing the
    // exception on.
    QryGnNotas->Open();
    ShowModal();
    QryGnNotas->Close();
}

// Shows the notes of a form or, when a field name is given, those of that field and content. The
// arguments are kept in members because new records, messages and printing use them while the
// dialog is open.
void TFrmNotas::PGenerarNotas(TObject*, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                              const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                              const QString& pTituloCampo, const QString& pTemaCampo) {
    asignarServidor(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FTituloForma = pTituloForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    FAliasName = pTemaCampo;
    estadoInicial();
    const bool conCampo = !pNombreCampo.isEmpty();
    QryGnNotas->Close();
    // Parameters left by an earlier entry point, such as P_RMT_NOTA, would otherwise remain beside
    // the ones of this statement.
    QryGnNotas->Params().Clear();
    QryGnNotas->SetSQL(SqlNotas(conCampo));
    setParam(QryGnNotas, QStringLiteral("P_FOR_NOTA"), Variant(pNombreForma.toUpper()), ftString);
    setParam(QryGnNotas, QStringLiteral("P_USU_NOTA"), Variant(pCodigoUsuario.toUpper()), ftString);
    if (conCampo) {
        setParam(QryGnNotas, QStringLiteral("P_CAM_NOTA"), Variant(pNombreCampo.toUpper()), ftString);
        setParam(QryGnNotas, QStringLiteral("P_CON_CAMP"), Variant(pTemaCampo.toUpper()), ftString);
        SetCaption(pTituloForma + QStringLiteral("-") + pTituloCampo + QStringLiteral("-") + pTemaCampo);
    } else {
        SetCaption(pTituloForma);
    }
    // The refresh button and the two for pending changes are left out; a posted note is sent to
    // the server by QryGnNotasAfterPost without them.
    NvgNotas->SetVisibleButtons(NavBtn(nbFirst) | NavBtn(nbPrior) | NavBtn(nbNext) | NavBtn(nbLast) | NavBtn(nbInsert) |
                                NavBtn(nbDelete) | NavBtn(nbEdit) | NavBtn(nbPost) | NavBtn(nbCancel));
    try {
        abrirNotas();
    } catch (...) {
        // Leaves the set closed for the next call, then hands the same exception to the caller.
        QryGnNotas->Close();
        throw;
    }
}

// Opens one note by its number. Unlike in PGenerarNotas, the field does not take part in the
// selection: it shapes the caption and the defaults of new records.
void TFrmNotas::PGenerarNotaUnica(TObject*, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                                  const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                                  const QString& pTituloCampo, const QString& pTemaCampo, int pRmtNota) {
    asignarServidor(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FTituloForma = pTituloForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    FAliasName = pTemaCampo;
    estadoInicial();
    QryGnNotas->Close();
    QryGnNotas->Params().Clear();
    QryGnNotas->SetSQL(SqlNotaUnica());
    setParam(QryGnNotas, QStringLiteral("P_FOR_NOTA"), Variant(pNombreForma.toUpper()), ftString);
    setParam(QryGnNotas, QStringLiteral("P_USU_NOTA"), Variant(pCodigoUsuario.toUpper()), ftString);
    setParam(QryGnNotas, QStringLiteral("P_RMT_NOTA"), Variant(pRmtNota), ftInteger);
    if (!pNombreCampo.isEmpty())
        SetCaption(pNombreForma + QStringLiteral("-") + pTituloCampo + QStringLiteral("-") + pTemaCampo);
    else
        SetCaption(pNombreForma);
    // The statement fixes the note number, so the buttons for moving and inserting are not
    // offered.
    NvgNotas->SetVisibleButtons(NavBtn(nbDelete) | NavBtn(nbEdit) | NavBtn(nbPost) | NavBtn(nbCancel));
    try {
        abrirNotas();
    } catch (...) {
        QryGnNotas->Close();
        throw;
    }
}

// Answers whether PGenerarNotas has something to show, without opening the dialog. It stores its
// arguments in the same context members as the entry points that do.
bool TFrmNotas::PExistenNotas(TObject*, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                              const QString& pNombreForma, const QString& pNombreCampo, const QString& pTemaCampo,
                              const QString& pAliasName) {
    asignarServidor(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    FAliasName = pAliasName;
    // A field name made only of blanks counts as no field, and the form's own notes are then
    // counted.
    const bool conCampo = !Trim(pNombreCampo).isEmpty();
    QryExiste->Close();
    QryExiste->Params().Clear();
    QryExiste->SetSQL(SqlExisten(conCampo));
    setParam(QryExiste, QStringLiteral("P_FOR_NOTA"), Variant(pNombreForma.toUpper()), ftString);
    setParam(QryExiste, QStringLiteral("P_USU_NOTA"), Variant(pCodigoUsuario.toUpper()), ftString);
    if (conCampo) {
        setParam(QryExiste, QStringLiteral("P_CAM_NOTA"), Variant(pNombreCampo.toUpper()), ftString);
        setParam(QryExiste, QStringLiteral("P_CON_CAMP"), Variant(pTemaCampo.toUpper()), ftString);
    }
    bool existen = false;
    try {
        QryExiste->Open();
        TField* f = QryExiste->FindField(QStringLiteral("EXISTE"));
        // A missing or null count is read as "no notes".
        existen = f && !f->IsNull() && f->AsInteger() > 0;
    } catch (...) {
        QryExiste->Close();
        QryGnNotas->Close();
        throw;
    }
    QryExiste->Close();
    QryGnNotas->Close();
    return existen;
}

// Shows one note and answers "S" when a note was posted or deleted meanwhile, "N" when not. The
// field and subject are emptied so that values from an earlier call do not reach new records.
QString TFrmNotas::PVerNota(TObject*, SDCOMConnection* pDCServidor, const QString& pCodUsua, const QString& pStForNota,
                            int pInRmtNota) {
    asignarServidor(pDCServidor);
    FUsuario = pCodUsua;
    FNombreForma = pStForNota;
    FNombreCampo.clear();
    FTemaCampo.clear();
    estadoInicial();
    QryGnNotas->Close();
    QryGnNotas->Params().Clear();
    QryGnNotas->SetSQL(SqlVerNota());
    setParam(QryGnNotas, QStringLiteral("FOR_NOTA"), Variant(pStForNota), ftString);
    setParam(QryGnNotas, QStringLiteral("RMT_NOTA"), Variant(pInRmtNota), ftInteger);
    SetCaption(QStringLiteral("Nota"));
    try {
        abrirNotas();
    } catch (...) {
        QryGnNotas->Close();
        throw;
    }
    // FormShow clears this flag each time the dialog appears, so it speaks only of the showing
    // that has just ended.
    return gBoModificado ? QStringLiteral("S") : QStringLiteral("N");
}

// ---------------------------------------------------------------- form

void TFrmNotas::llenarUsuarios() {
    // Closing first makes the list be read again on each showing, with users added since the last
    // one.
    QryUsuarios->Close();
    QryUsuarios->Open();
    QStringList items, codigos;
    for (QryUsuarios->First(); !QryUsuarios->Eof(); QryUsuarios->Next()) {
        const QString cod = Trim(QryUsuarios->FieldByName(QStringLiteral("cod_usua"))->AsString());
        const QString nom = Trim(QryUsuarios->FieldByName(QStringLiteral("nom_usua"))->AsString());
        // The two lists run in parallel: the same position holds the text shown and the code for
        // one user. Name "Ana" with code "U01" gives "Ana - U01"; without a name the code alone is
        // shown.
        items << (nom.isEmpty() ? cod : nom + QStringLiteral(" - ") + cod);
        codigos << cod;
    }
    CmbUsuario->SetCodigos(codigos);
    CmbUsuario->SetItems(items);
}

void TFrmNotas::FormShow(TObject*) {
    PgcNotas->SetActivePage(TbsNotas);
    PgcNotas->SetVisible(true);
    GrdNotas->SetVisible(false);
    llenarUsuarios();
    gBoModificado = false;
    // The alert controls follow the current note.
    const bool alerta = QryGnNotas->Active() && !QryGnNotas->IsEmpty() &&
                        QryGnNotas->FieldByName(QStringLiteral("ALE_NOTA"))->AsString() == QLatin1String("S");
    // Changes only the enabled state and the colour. ChkAlertasClick would also move the priority
    // selection, while here the stored priority must stay as it is.
    for (TControl* c :
         std::initializer_list<TControl*>{ChkCorreo, ChkCumplida, ChkMostrar, EdtFecha, KsFecha, CmbPrioridad})
        c->SetEnabled(alerta);
    EdtFecha->SetColor(alerta ? clWindow : clBtnFace);
}

void TFrmNotas::FormClose(TObject*, TCloseAction&) { QryGnNotas->Close(); }

void TFrmNotas::SpbGrillaClick(TObject*) {
    // The grid and the pages take turns: the new state of one is the opposite of the other, so one
    // of them is always visible after a click.
    const bool grilla = !GrdNotas->Visible();
    GrdNotas->SetVisible(grilla);
    PgcNotas->SetVisible(!grilla);
}

void TFrmNotas::ChkAlertasClick(TObject*) {
    const bool on = ChkAlertas->Checked();
    for (TControl* c :
         std::initializer_list<TControl*>{ChkCumplida, ChkCorreo, ChkMostrar, EdtFecha, KsFecha, CmbPrioridad})
        c->SetEnabled(on);
    EdtFecha->SetColor(on ? clWindow : clBtnFace);
    // Index 1 selects the second priority, the one with the amber icon; -1 leaves the box without
    // a selection.
    CmbPrioridad->SetItemIndex(on ? 1 : -1);
}

void TFrmNotas::SpbImprimirClick(TObject*) {
    // The maker's library is loaded by name on first use and stays loaded, as the
    // other auxiliary libraries do.
    static HMODULE lib = nullptr;
    // A failed load leaves the handle null, so the next click tries again. When the library or its
    // function is not found, nothing is printed and no message appears.
    if (!lib) lib = LoadLibrary(QStringLiteral("VtxNota.dll"));
    if (!lib) return;
    // The cast is not checked by anything: the function type declared at the top must agree with
    // the library's export in parameters, order and calling convention.
    auto imprimir = reinterpret_cast<TPImprimirNota>(GetProcAddress(lib, "PImprimirNota"));
    // The text pointers refer to the strings' own buffers. The temporary returned by CommandText()
    // lives until this call ends, so the library may not keep its pointer afterwards.
    if (imprimir)
        imprimir(std::uintptr_t(Application()->Handle()), FServidor, u16(FUsuario), u16(FNombreForma),
                 u16(FNombreCampo), u16(FTemaCampo), u16(FAliasName), u16(QryGnNotas->CommandText()));
}

// ---------------------------------------------------------------- notes

void TFrmNotas::QryGnNotasALE_NOTAChange(TField* Sender) {
    // Keeps the alert fields in step with ALE_NOTA, also when QryGnNotasNewRecord sets it. "N"
    // clears the date and the priority. Any other value gives priority "1" and leaves the date
    // alone, so the user must enter one before QryGnNotasBeforePost lets the note through. A null
    // value changes nothing.
    if (Sender->IsNull()) return;
    TDataSet* ds = Sender->DataSet();
    auto set = [&](const char* n, const Variant& v) { ds->FieldByName(QLatin1String(n))->SetValue(v); };
    if (Sender->AsString() == QLatin1String("N")) {
        set("CUM_ALER", Variant(QStringLiteral("N")));
        set("FEC_ALER", Variant::Null());
        set("PRI_ALER", Variant::Null());
        set("COR_ALER", Variant(QStringLiteral("N")));
        set("MOS_NOTA", Variant(QStringLiteral("N")));
    } else {
        set("CUM_ALER", Variant(QStringLiteral("N")));
        set("COR_ALER", Variant(QStringLiteral("N")));
        set("MOS_NOTA", Variant(QStringLiteral("S")));
        set("PRI_ALER", Variant(QStringLiteral("1")));
    }
}

void TFrmNotas::QryGnNotasNewRecord(TDataSet* ds) {
    // ALE_NOTA must be set before MOS_NOTA. Its change event writes "N" into MOS_NOTA, and the
    // next assignment then turns it into "S"; in the opposite order a new note would end with "N".
    // RMT_NOTA stays null until the note is posted.
    auto set = [&](const char* n, const Variant& v) { ds->FieldByName(QLatin1String(n))->SetValue(v); };
    set("ALE_NOTA", Variant(QStringLiteral("N")));
    set("MOS_NOTA", Variant(QStringLiteral("S")));
    set("USU_NOTA", Variant(FUsuario));
    set("USU_ALTE", Variant(FUsuario));
    set("FOR_NOTA", Variant(FNombreForma));
    set("FEC_NOTA", Variant::FromDateTime(Now()));
    set("TIP_ALER", Variant(QStringLiteral("U")));
    set("ACT_USUA", Variant(FUsuario));
    set("ACT_ESTA", Variant(QStringLiteral("A")));
    set("ACT_HORA", Variant::FromDateTime(Now()));
    // Set only when there is a field, so that a note of the form itself keeps CAM_NOTA null, which
    // is what the statements without a field look for.
    if (!FNombreCampo.isEmpty()) set("CAM_NOTA", Variant(FNombreCampo));
    if (!FTemaCampo.isEmpty()) {
        set("TEM_NOTA", Variant(FTemaCampo));
        set("CON_CAMP", Variant(FTemaCampo));
    }
}

void TFrmNotas::QryGnNotasBeforePost(TDataSet* ds) {
    // Each exception thrown here stops the post and leaves the record in edit mode for the user to
    // complete. The date and the priority are required only for alerts, the subject for every
    // note.
    if (ds->FieldByName(QStringLiteral("ALE_NOTA"))->AsString() == QLatin1String("S")) {
        if (ds->FieldByName(QStringLiteral("FEC_ALER"))->IsNull())
            throw Exception(QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!"));
        if (ds->FieldByName(QStringLiteral("PRI_ALER"))->IsNull())
            throw Exception(QStringLiteral("No Existe Prioridad de Alerta!!"));
    }
    TField* tema = ds->FieldByName(QStringLiteral("TEM_NOTA"));
    if (tema->IsNull() || tema->AsString().isEmpty())
        throw Exception(QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!"));
    TField* rmt = ds->FieldByName(QStringLiteral("RMT_NOTA"));
    // Only a note without a number gets one: the highest of its form plus one, so 8 when the
    // highest is 7, and 1 when the form has none. An edited note keeps its number, which its
    // employee and file rows refer to.
    if (rmt->IsNull()) {
        QryTemporal->Close();
        QryTemporal->Params().Clear();
        QryTemporal->SetSQL(QStringList{kSqlSiguiente});
        setParam(QryTemporal, QStringLiteral("P_FOR_NOTA"),
                 Variant(ds->FieldByName(QStringLiteral("FOR_NOTA"))->AsString()), ftString);
        QryTemporal->Open();
        TField* mx = QryTemporal->FieldByName(QStringLiteral("RMT_NOTA"));
        rmt->SetAsInteger(mx->IsNull() ? 1 : mx->AsInteger() + 1);
        QryTemporal->Close();
    }
    // Kept for QryGnConotNewRecord, so that employees added after this post carry the right
    // number.
    FRMT_NOTA = rmt->AsInteger();
}

void TFrmNotas::QryGnNotasAfterPost(TDataSet*) {
    // The note goes to the server first: a mail failure never undoes it.
    if (QryGnNotas->ChangeCount() > 0) {
        try {
            QryGnNotas->ApplyUpdates(-1);
        } catch (const Exception& e) {
            // Puts the name of the data set before the message, since several sets on this form
            // apply changes.
            throw Exception(QryGnNotas->Name() + QStringLiteral(": ") + e.Message);
        }
    }
    // DisableControls counts its calls, so each one needs its EnableControls. The catch block does
    // this on the error path; without it the controls would stop following the data.
    QryGnNotas->DisableControls();
    try {
        // Checked after each post, so editing a note whose COR_ALER is still "S" sends the mail
        // again.
        if (QryGnNotas->FieldByName(QStringLiteral("COR_ALER"))->AsString() == QLatin1String("S")) PEnviarCorreo();
    } catch (...) {
        QryGnNotas->EnableControls();
        throw;
    }
    QryGnNotas->EnableControls();
    gBoModificado = true;
}

void TFrmNotas::QryGnNotasAfterEdit(TDataSet* ds) {
    // "M" marks a modified record where a new one has "A". The two values are written to the
    // record being edited, so they are saved with the post and dropped by a cancel.
    ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(fechaServidor());
}

void TFrmNotas::QryGnNotasBeforeDelete(TDataSet*) {
    // Abort raises the silent exception that cancels the deletion, so none of the code below runs
    // after a "no".
    if (::MessageBox(QStringLiteral("Desea Eliminar el Registro?"), FTituloForma, MB_YESNO | MB_ICONQUESTION) != IDYES)
        Abort();
    // The second question comes before any file row is removed, so a "no" here leaves both the
    // note and its files in place.
    if (QryGnNfile->Active() && !QryGnNfile->IsEmpty()) {
        if (::MessageBox(QStringLiteral("La nota seleccionada contiene archivos asociados que serán eliminados.\r\n"
                                        "Desea continuar?"),
                         FTituloForma, MB_YESNO | MB_ICONQUESTION) != IDYES)
            Abort();
        // Delete takes away the current row, so Last is called again on each turn; the loop ends
        // when no row is left.
        while (!QryGnNfile->IsEmpty()) {
            QryGnNfile->Last();
            QryGnNfile->Delete();
        }
    }
}

void TFrmNotas::QryGnNotasAfterDelete(TDataSet*) { gBoModificado = true; }

void TFrmNotas::QryGnNotasAfterOpen(TDataSet* ds) {
    // With rows, the scroll event that follows the opening opens the files. An empty set has no
    // such event, so they are opened here, with null keys.
    PAbrirEmpleados();
    if (ds->IsEmpty()) PAbrirArchivos();
}

void TFrmNotas::QryGnNotasAfterScroll(TDataSet* ds) {
    TField* rmt = ds->FindField(QStringLiteral("RMT_NOTA"));
    // 0 means that there is no saved note: either the set is empty or the note is new and gets its
    // number when it is posted.
    FRMT_NOTA = rmt && !rmt->IsNull() ? rmt->AsInteger() : 0;
    // The employees and files follow the note because they are reopened here with its key; no
    // master link between the sets is set up in this code.
    PAbrirEmpleados();
    PAbrirArchivos();
}

// ---------------------------------------------------------------- employees

void TFrmNotas::PAbrirEmpleados() {
    QryGnConot->Close();
    // Without a current note both keys are passed as null. The existing parameters are reused,
    // since the statement of this set is not replaced here as it is in PAbrirArchivos.
    const bool hay = QryGnNotas->Active() && !QryGnNotas->IsEmpty();
    setParam(QryGnConot, QStringLiteral("FOR_NOTA"),
             hay ? QryGnNotas->FieldByName(QStringLiteral("FOR_NOTA"))->Value() : Variant::Null(), ftString);
    setParam(QryGnConot, QStringLiteral("RMT_NOTA"),
             hay ? QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA"))->Value() : Variant::Null(), ftInteger);
    QryGnConot->Open();
}

void TFrmNotas::QryGnConotBeforeInsert(TDataSet*) {
    // Employee rows carry the number of the note, and a new note has none until it is posted. The
    // insertion is therefore refused, without a message, while the note is in edit or insert.
    if (enEdicion(QryGnNotas)) Abort();
}

void TFrmNotas::QryGnConotBeforeEdit(TDataSet*) {
    // The same rule for changing an existing row: the note has to be posted or cancelled first.
    if (enEdicion(QryGnNotas)) Abort();
}

void TFrmNotas::QryGnConotNewRecord(TDataSet* ds) {
    ds->FieldByName(QStringLiteral("FOR_NOTA"))->SetAsString(FNombreForma);
    ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(FUsuario);
    ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(fechaServidor());
    // FRMT_NOTA follows the current note through the scroll event and is renewed when a note is
    // posted, so it already holds the number given to a new one.
    ds->FieldByName(QStringLiteral("RMT_NOTA"))->SetAsInteger(FRMT_NOTA);
}

void TFrmNotas::QryGnConotCOD_EMPLChange(TField* Sender) {
    // Clearing the code runs no query and leaves the company as it was.
    if (Sender->IsNull()) return;
    QryValidar->Close();
    QryValidar->Params().Clear();
    QryValidar->SetSQL(QStringList{kSqlValidar});
    setParam(QryValidar, QStringLiteral("P_COD_EMPL"), Sender->Value(), ftFloat);
    // The set stays open after this method, because QryGnConotCalcFields looks up the employee's
    // name in it.
    QryValidar->Open();
    // The employee may have several rows, so the one with ind_acti "A" is searched and its company
    // copied. When there is none, COD_EMPR keeps its value and no message is shown.
    if (QryValidar->Locate(QStringLiteral("cod_empl;ind_acti"),
                           VarArrayOf({Sender->Value(), Variant(QStringLiteral("A"))})))
        Sender->DataSet()
            ->FieldByName(QStringLiteral("COD_EMPR"))
            ->SetValue(QryValidar->FieldByName(QStringLiteral("cod_empr"))->Value());
}

void TFrmNotas::QryGnConotCalcFields(TDataSet* ds) {
    TField* nombre = ds->FieldByName(QStringLiteral("DtfNmbEmpleado"));
    TField* empl = ds->FieldByName(QStringLiteral("COD_EMPL"));
    // Calculated fields are also asked for while the grid is being drawn, before any code has been
    // validated; the name then stays empty.
    if (empl->IsNull() || !QryValidar->Active()) return;
    const Variant hallado =
        QryValidar->Lookup(QStringLiteral("cod_empl"), empl->Value(), QStringLiteral("ape_empl;nom_empl"));
    // Lookup over two fields returns an array when it finds the code and a non-array value when it
    // does not, so this test must come before the two elements are read.
    if (!hallado.IsArray()) return;
    // Surname first: "Ruiz" and "Ana" give "Ruiz Ana".
    nombre->SetAsString(Trim(VarToStr(hallado[0])) + QStringLiteral(" ") + Trim(VarToStr(hallado[1])));
}

void TFrmNotas::QryGnConotAfterPost(TDataSet*) {
    // Pending rows must be sent before the set is reopened, because closing it discards the local
    // changes.
    if (QryGnConot->ChangeCount() > 0) QryGnConot->ApplyUpdates(-1);
    PAbrirEmpleados();
}

// ---------------------------------------------------------------- files

void TFrmNotas::PAbrirArchivos() {
    QryGnNfile->Close();
    QryGnNfile->Params().Clear();
    QryGnNfile->SetCommandText(SqlArchivos());
    // Without a current note the keys are null, and a comparison with null matches no row. The set
    // is then open but empty, so the code that walks the files needs no special case.
    const bool hay = QryGnNotas->Active() && !QryGnNotas->IsEmpty();
    setParam(QryGnNfile, QStringLiteral("P_FOR_NOTA"),
             hay ? QryGnNotas->FieldByName(QStringLiteral("FOR_NOTA"))->Value() : Variant::Null(), ftString);
    setParam(QryGnNfile, QStringLiteral("P_RMT_NOTA"),
             hay ? QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA"))->Value() : Variant::Null(), ftInteger);
    QryGnNfile->Open();
}

void TFrmNotas::QryGnNfileNewRecord(TDataSet* ds) {
    ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(FUsuario);
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(fechaServidor());
    ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    // The key is copied from the current note and not from the caller's context, so the file
    // belongs to the note on screen.
    ds->FieldByName(QStringLiteral("FOR_NOTA"))->SetValue(QryGnNotas->FieldByName(QStringLiteral("FOR_NOTA"))->Value());
    ds->FieldByName(QStringLiteral("RMT_NOTA"))->SetValue(QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA"))->Value());
}

void TFrmNotas::QryGnNfileAfterEdit(TDataSet* ds) {
    ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(FUsuario);
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(fechaServidor());
    ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
}

void TFrmNotas::QryGnNfileAfterPost(TDataSet*) {
    if (QryGnNfile->ChangeCount() > 0) {
        try {
            // Works as for the notes: no limit of errors, and the name of the set before the
            // message. When it throws, the set is not reopened and the local changes remain.
            QryGnNfile->ApplyUpdates(-1);
        } catch (const Exception& e) {
            throw Exception(QryGnNfile->Name() + QStringLiteral(": ") + e.Message);
        }
    }
    PAbrirArchivos();
}

void TFrmNotas::GrdArchivosEditButtonClick(TObject*) {
    try {
        if (!QryGnNfile->Active()) return;
        TColumn* col = GrdArchivos->SelectedColumn();
        // The chosen path may only go into RUT_FILE, so a click with another column selected does
        // nothing.
        if (!col || col->FieldName().compare(QLatin1String("RUT_FILE"), Qt::CaseInsensitive) != 0) return;
        TField* ruta = QryGnNfile->FieldByName(QStringLiteral("RUT_FILE"));
        TFileDialogRequest req;
        req.Title = QStringLiteral("Archivo a Adicionar");
        req.FileName = ruta->IsNull() ? QString() : Trim(ruta->AsString());
        QString elegido;
        // Cancelling the file dialog returns before Edit is called, so the row is not put in edit
        // mode for nothing.
        if (!Interaction().OpenFile(req, elegido) || elegido.isEmpty()) return;
        // A field can be written only in edit or insert mode. A row already being inserted is kept
        // as it is, and the path becomes part of it.
        if (!enEdicion(QryGnNfile)) QryGnNfile->Edit();
        ruta->SetAsString(Trim(elegido));
    } catch (const EAbort&) {
        // Abort is a silent exception, so it is passed on. This handler must stay before the
        // general one, which would show it to the user as an error.
        throw;
    } catch (const Exception& e) {
        ::MessageBox(QStringLiteral("Error al Eliminar la Especificación del Archivo: ") + e.Message, kCaptionArchivos,
                     MB_OK | MB_ICONERROR);
    }
}

void TFrmNotas::GrdArchivosDblClick(TObject* Sender) { BtnAbrirClick(Sender); }

void TFrmNotas::BtnAbrirClick(TObject*) {
    try {
        if (!QryGnNfile->Active()) return;
        TField* ruta = QryGnNfile->FieldByName(QStringLiteral("RUT_FILE"));
        if (ruta->IsNull()) return;
        // Hands the path to the system, which opens it with the program tied to its type.
        ShellExecute(ruta->AsString(), QString(), QStringLiteral("open"), QString(), SW_SHOWNORMAL);
    } catch (const Exception& e) {
        ::MessageBox(QStringLiteral("Error al Abrir el Archivo: ") + e.Message, kCaptionArchivos, MB_OK | MB_ICONERROR);
    }
}

// ---------------------------------------------------------------- alert mail

QStringList TFrmNotas::PCuerpoCorreo() const {
    // The lines follow a fixed order: date, priority, the five descriptions, the free text and the
    // files. A null field leaves out its line and heading.
    QStringList body;
    auto campo = [&](const char* n) { return QryGnNotas->FieldByName(QLatin1String(n)); };
    body << QString();
    if (!campo("FEC_ALER")->IsNull())
        body << QStringLiteral("Fecha: ") + DateTimeToStr(campo("FEC_ALER")->AsDateTime());
    // The readable text comes from the box, since PRI_ALER holds a code; with nothing selected the
    // line is left out.
    if (CmbPrioridad->ItemIndex() >= 0)
        body << QStringLiteral("Prioridad: ") + CmbPrioridad->Items().Strings(CmbPrioridad->ItemIndex());
    body << QString();
    // The number in the text is that of the field and not a running count: with only DES_NOT2 and
    // DES_NOT4 filled, the lines begin with "2: " and "4: ".
    for (int i = 1; i <= 5; ++i) {
        TField* f = QryGnNotas->FieldByName(QStringLiteral("DES_NOT%1").arg(i));
        if (!f->IsNull()) body << QStringLiteral("%1: ").arg(i) + f->AsString();
    }
    if (!campo("LIT_NOTA")->IsNull()) {
        body << QStringLiteral("Texto: ");
        TStringList lineas;
        // SetText splits the text at its line breaks, so each line becomes a separate line of the
        // body.
        lineas.SetText(campo("LIT_NOTA")->AsString());
        for (int i = 0; i < lineas.Count(); ++i) body << lineas.Strings(i);
    }
    if (QryGnNfile->Active() && !QryGnNfile->IsEmpty()) {
        body << QString() << QString();
        // Leaves the file set after its last row, so PEnviarCorreo goes back to the first before
        // it collects the attachments.
        for (QryGnNfile->First(); !QryGnNfile->Eof(); QryGnNfile->Next()) {
            // Only the file name goes into the text, without its folders.
            body << QStringLiteral("Archivo: ") +
                        nombreArchivo(Trim(QryGnNfile->FieldByName(QStringLiteral("RUT_FILE"))->AsString()));
            body << QryGnNfile->FieldByName(QStringLiteral("DES_FILE"))->AsString();
        }
    } else {
        body << QString();
    }
    return body;
}

void TFrmNotas::PEnviarCorreo() {
    // Sends the current note to the user in USU_ALTE from the mailbox of the user in FUsuario. The
    // program's own exceptions are shown here and not passed on, so QryGnNotasAfterPost goes on
    // and marks the note as modified.
    mail::SmtpClient smtp;
    smtp.OnLog = OnTrazaCorreo;
    mail::MailMessage mensaje;
    // Declared outside the try block because the handler around Send also names the server.
    QString host;
    try {
        // 1. and 2.
        const TConfigCorreo cfg = TConfigCorreo::Leer();
        host = cfg.Servidor;
        // Implicit TLS wins when both switches are on; with neither the connection is plain.
        smtp.Settings.Security = cfg.UseSSL   ? mail::SmtpSecurity::ImplicitTls
                                 : cfg.UseTLS ? mail::SmtpSecurity::StartTls
                                              : mail::SmtpSecurity::Plain;
        // The Exchange switch turns the login off; the user name and password are still filled in
        // below but are not asked to be used.
        smtp.Settings.Authenticate = !cfg.UseExchange;
        smtp.Settings.CaFile = cfg.ArchivoCA;
        // 3. The user's own mailbox, opened by the server for this session only.
        Variant out;
        if (!FServidor) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        // A result of 0 means success, with the name, the mailbox and the password at positions 1,
        // 2 and 3 of the array. With any other result position 0 holds the error text.
        const int r = FServidor->AppServerClient()->Generic(
            VarArrayOf({Variant(QStringLiteral("MailboxCredentials")), Variant(FUsuario)}), out);
        if (r != 0) throw Exception(VarToStr(TFrmCliAncestro::ValOfVarArray(out, 0, Variant())));
        const QString nombre = Trim(VarToStr(TFrmCliAncestro::ValOfVarArray(out, 1, Variant())));
        const QString buzon = Trim(VarToStr(TFrmCliAncestro::ValOfVarArray(out, 2, Variant())));
        const QString clave = Trim(VarToStr(TFrmCliAncestro::ValOfVarArray(out, 3, Variant())));
        // A user with neither mailbox nor password sends no mail and sees no message; having one
        // of the two is enough to go on.
        if (buzon.isEmpty() && clave.isEmpty()) return;
        // 4.
        smtp.Settings.UserName = buzon;
        smtp.Settings.Password = clave;
        smtp.Settings.Host = cfg.Servidor;
        smtp.Settings.Port = cfg.Puerto;
        try {
            // Connecting comes before the message is built, so an unreachable server is reported
            // with its name and ends the method before the files are checked.
            smtp.Connect();
        } catch (const mail::ESmtpConnectError& e) {
            ShowMessage(QStringLiteral("Imposible conectar con el servidor \"") + host + QStringLiteral("\"\r") +
                        e.Message);
            return;
        }
        // 5.
        mensaje.Subject = QryGnNotas->FieldByName(QStringLiteral("TEM_NOTA"))->AsString();
        mensaje.FromAddress = buzon;
        mensaje.FromName = nombre;
        mensaje.Body = PCuerpoCorreo();
        if (QryGnNfile->Active())
            for (QryGnNfile->First(); !QryGnNfile->Eof(); QryGnNfile->Next()) {
                const QString ruta = Trim(QryGnNfile->FieldByName(QStringLiteral("RUT_FILE"))->AsString());
                // One attachment that cannot be read stops the whole mail, so it does not go out
                // incomplete. The handler below shows the path.
                if (!QFileInfo(ruta).isFile() || !QFileInfo(ruta).isReadable())
                    throw Exception(QStringLiteral("No se puede leer el archivo adjunto: ") + ruta);
                mensaje.Attachments << ruta;
            }
        // 6.
        QryTemporal->Close();
        // QryTemporal is shared with the numbering in QryGnNotasBeforePost, so each use clears the
        // old parameters and sets its own statement.
        QryTemporal->Params().Clear();
        QryTemporal->SetSQL(QStringList{kSqlDestino});
        setParam(QryTemporal, QStringLiteral("P_COD_USUA"),
                 QryGnNotas->FieldByName(QStringLiteral("USU_ALTE"))->Value(), ftString);
        QryTemporal->Open();
        // The address is the first column of the first row. Without a row, or with a null address,
        // Recipients is left unset and Send is still called.
        if (!QryTemporal->IsEmpty() && !QryTemporal->Fields()[0]->IsNull())
            mensaje.Recipients = Trim(QryTemporal->Fields()[0]->AsString());
        QryTemporal->Close();
    } catch (const Exception& e) {
        ShowMessage(e.Message);
        return;
    }
    // 7.
    try {
        // The connection can still fail at this point although Connect succeeded, so that error is
        // again reported apart from the other sending errors.
        smtp.Send(mensaje);
    } catch (const mail::ESmtpConnectError& e) {
        ShowMessage(QStringLiteral("Imposible conectar con el servidor \"") + host + QStringLiteral("\"\r") +
                    e.Message);
    } catch (const Exception& e) {
        ::MessageBox(QStringLiteral("Error enviando correo electrónico. \r\n") + e.ClassName() + QStringLiteral(": ") +
                         e.Message,
                     FTituloForma, MB_OK | MB_ICONERROR);
    }
    // 8. The client, the message and the TLS layer go with this scope.
    smtp.Disconnect();
}
