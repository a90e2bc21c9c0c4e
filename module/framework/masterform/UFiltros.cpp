/*
 * Narrows the master dataset of a form by rewriting its command text, in one of three ways: the
 * session's initial filter, a query saved in a .kqb file, or a date range on ACT_HORA. The static
 * functions only build or split text; the instance methods close the dataset, set text and
 * parameters, and open it again. The saved query and the date range start from ConsultaBase when
 * the form has one, so they replace each other instead of piling up. The form's handlers at the
 * end forward to a single TFiltrosMaestro, created on first use.
 */
#include "module/framework/masterform/UFiltros.h"

#include "module/connection/USClientDataSet.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/host/CGnLgqib.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Components.h"
#include "platform/ui/Forms.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Shown when the range is applied; kFechaSalida, which differs only in a capital letter, is shown
// on leaving a date edit.
const QString kFechaInvalida = QStringLiteral("Formato de Fecha no válido");
const QString kFechaSalida = QStringLiteral("Formato de Fecha no Válido");
const QString kFechasInconsistentes =
    QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final");

qsizetype posicionCI(const QString& texto, const QString& palabra, qsizetype desde = 0) {
    return texto.indexOf(palabra, desde, Qt::CaseInsensitive);
}

QString prefijo(const QString& alias) { return alias.isEmpty() ? QString() : alias + QLatin1Char('.'); }

// Every occurrence, any case.
QString quitarTodo(QString s, std::initializer_list<const char*> partes) {
    for (const char* p : partes) s.remove(QLatin1String(p), Qt::CaseInsensitive);
    return s;
}

// An unfilled date placeholder of a saved query.
bool esMarcaFecha(const QString& valor) {
    // The substring tests also catch a placeholder inside a longer value, such as ">=yyyy/mm/dd".
    return valor.compare(QLatin1String("yyyy/mm/dd"), Qt::CaseInsensitive) == 0 ||
           valor.contains(QLatin1String("yyyy"), Qt::CaseInsensitive) ||
           valor.contains(QLatin1String("/yy"), Qt::CaseInsensitive) ||
           valor.contains(QLatin1String("yy/"), Qt::CaseInsensitive);
}

// The type of a field of the dataset, or of its definition while it is closed.
TFieldType tipoCampo(const TDataSet* ds, const QString& nombre) {
    if (!ds) return ftUnknown;
    // Field objects come first and the definitions are the fallback. A name found in neither gives
    // ftUnknown, which FiltroConsultaGuardada ends up comparing without quotes.
    if (const TField* f = ds->FindField(nombre)) return f->DataType();
    for (int i = 0; i < ds->FieldDefs().Count(); ++i)
        if (ds->FieldDefs().Items(i)->Name.compare(nombre, Qt::CaseInsensitive) == 0)
            return ds->FieldDefs().Items(i)->DataType;
    return ftUnknown;
}

bool esTipoFecha(TFieldType t) { return t == ftDate || t == ftDateTime || t == ftTimeStamp; }

void asignarParametro(TCustomClientDataSet* cds, const QString& nombre, TFieldType tipo, const Variant& valor) {
    TParam* p = cds->Params().FindParam(nombre);
    // A parameter the statement did not bring along is created, so callers need not check for it;
    // an existing one has its type overwritten.
    if (!p) p = cds->Params().CreateParam(tipo, nombre, ptInput);
    p->DataType = tipo;
    p->SetValue(valor);
}

} // namespace

// The boundary for event handlers: whatever fn throws goes to the application's handler, and a
// failure of that handler is swallowed, so nothing leaves this function. The date handlers rely on
// it, as they report bad input by throwing.
void EjecutarProtegido(TObject* Sender, const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        try {
            Application()->HandleException(Sender);
        } catch (...) {}
    }
}

TFiltrosMaestro::TFiltrosMaestro(TfrmFormaMaestro* forma) : TComponent(forma), FForma(forma) {
    SetName(QStringLiteral("FiltrosMaestro"));
}

// ---------------------------------------------------------------- statement texts

QString TFiltrosMaestro::AliasTablaPrincipal(const QString& pStComando, const QString& pStTabla) {
    // Looks at the comma-separated items between the first FROM and the next WHERE and returns
    // what follows the first blank of the item that holds the table name. "FROM GN_A A, GN_B B
    // WHERE ..." with table "gn_b" gives "B". The result is in upper case, and it is empty when
    // there is no table name, no FROM or no alias.
    const QString tabla = Trim(pStTabla).toUpper();
    if (tabla.isEmpty()) return QString();
    const QString mayus = pStComando.toUpper();
    const qsizetype desde = mayus.indexOf(QLatin1String("FROM"));
    if (desde < 0) return QString();
    const qsizetype donde = mayus.indexOf(QLatin1String("WHERE"), desde + 4);
    const QString lista = Trim(mayus.mid(desde + 4, donde < 0 ? -1 : donde - desde - 4));
    for (const QString& crudo : lista.split(QLatin1Char(','))) {
        const QString item = Trim(crudo);
        qsizetype blanco = -1;
        for (qsizetype i = 0; i < item.size(); ++i)
            if (item.at(i).isSpace()) {
                blanco = i;
                break;
            }
        // An item without a blank has no alias to offer, so the search goes on with the next one.
        if (blanco < 0 || !item.contains(tabla)) continue;
        return Trim(item.mid(blanco));
    }
    return QString();
}

// Takes one condition off the front of pCadena per call and clears pBoCade with the last one. "AND
// COD_A = 5 AND NOM_B = 'x'" first yields COD_A and 5 and leaves "AND NOM_B = 'x'"; the second
// call yields NOM_B and x and ends the loop. The text has to open with AND, because what stands
// before the first one is dropped.
void TFiltrosMaestro::HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo) {
    // 1. The rest after the first "AND".
    const qsizetype y = pCadena.toUpper().indexOf(QLatin1String("AND"));
    const QString resto = y >= 0 ? Trim(pCadena.mid(y + 3)) : pCadena.mid(2);
    // 2. The condition, up to a further "AND".
    QString condicion;
    const qsizetype otra = resto.toUpper().indexOf(QLatin1String("AND"));
    if (otra >= 1) {
        condicion = resto.left(otra);
        // The rest keeps its leading AND, which the next call needs to find its starting point.
        pCadena = resto.mid(otra);
    } else {
        condicion = resto;
        pBoCade = false;
    }
    // 3.
    condicion.remove(QLatin1Char(' '));
    // 4.
    const qsizetype igual = condicion.indexOf(QLatin1Char('='));
    // The first "=" divides name and value, and the wrappers are then stripped from both:
    // "UPPER(NOM_A)=UPPER('X')" becomes NOM_A and X. Without "=" the whole condition is the name
    // and the value is empty.
    pStVari = Trim(igual >= 0 ? condicion.left(igual) : condicion).toUpper();
    pStValo = igual >= 0 ? Trim(condicion.mid(igual + 1)) : QString();
    // 5.
    pStVari = quitarTodo(pStVari, {"UPPER", "(", ")"});
    pStValo = quitarTodo(pStValo, {"UPPER", "(", ")", "'"});
}

// Appends to the end of the command, so the command must end in its FROM or WHERE clause. With
// "SELECT * FROM T A", alias "A", no WHERE, company 3 and the filter "AND UPPER(NOM) = 'X' AND COD
// = 5", the added text is "WHERE A.COD_EMPR = 3 AND UPPER(A.NOM) = 'X' AND A.COD = 5", apart from
// an extra blank.
QString TFiltrosMaestro::SqlFiltroInicial(const QString& pStComando, const QString& pStAlias, bool pBoConWhere,
                                          const QString& pStEmpresa, const QString& pStFiltro) {
    const QString pre = prefijo(pStAlias);
    QString sql = pStComando + (pBoConWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + pre +
                  QStringLiteral("COD_EMPR = ") + pStEmpresa;
    QString condiciones;
    int tomadas = 0;
    for (const QString& pieza : pStFiltro.toUpper().split(QLatin1String("AND"))) {
        QString t = Trim(pieza);
        // A filter that opens with AND yields an empty first piece, which must not use up one of
        // the two places counted below.
        if (t.isEmpty()) continue;
        // Only the first two conditions reach the statement; further ones are ignored.
        if (++tomadas > 2) break;
        const qsizetype upper = t.indexOf(QLatin1String("UPPER("));
        if (upper >= 0) {
            // The alias belongs inside the parenthesis, before the column, so "UPPER(" is removed
            // and written again in front of the prefix.
            t.remove(upper, 6);
            condiciones += QStringLiteral(" AND UPPER(") + pre + Trim(t);
        } else {
            condiciones += QStringLiteral(" AND ") + pre + t;
        }
    }
    return sql + QLatin1Char(' ') + condiciones;
}

// Writes each value of the filter into its field of the current row, one condition per pass. The
// dataset must already be in an editing state. Every type other than ftString goes through
// StrToFloat, so its value must be numeric text.
void TFiltrosMaestro::PLlenarFilaFiltroInicial(TDataSet* pDataSet, const QString& pStFiltro) {
    QString cadena = pStFiltro;
    bool seguir = true;
    while (seguir) {
        QString variable, valor;
        HallarVariyValor(cadena, seguir, variable, valor);
        TField* f = pDataSet->FieldByName(variable);
        if (f->DataType() == ftString)
            f->SetAsString(valor);
        else
            f->SetAsFloat(StrToFloat(valor));
    }
}

// Turns the saved reference and value pairs into a WHERE clause that starts with the company. With
// alias "A", company 1, an integer A.COD of 5 and a string A.NOM of %X%, the result is "WHERE
// A.COD_EMPR = 1 AND A.COD=5 and A.NOM like '%X%'".
QString TFiltrosMaestro::FiltroConsultaGuardada(const TEntradas& pLsSql, const TDataSet* pDataSet,
                                                const QString& pStAlias, const QString& pStEmpresa) {
    const QString empresa = pStAlias.isEmpty()
                                ? QStringLiteral("WHERE COD_EMPR = ") + pStEmpresa
                                : QStringLiteral("WHERE ") + pStAlias + QStringLiteral(".COD_EMPR = ") + pStEmpresa;
    QString filtro;
    for (const auto& [referencia, valor] : pLsSql) {
        // A date the user never filled in restricts nothing, instead of producing an invalid
        // comparison.
        if (esMarcaFecha(valor)) continue;
        QString condicion;
        // A value with its own operator is appended as it stands, before any type lookup: COD_A
        // with "<10" gives "COD_A<10". It must therefore carry any quotes it needs.
        if (valor.startsWith(QLatin1Char('<')) || valor.startsWith(QLatin1Char('>'))) {
            condicion = referencia + valor;
        } else {
            QString nombre = referencia.toUpper();
            if (!pStAlias.isEmpty()) {
                const qsizetype a = nombre.indexOf(pStAlias.toUpper() + QLatin1Char('.'));
                // Only the copy used for the type lookup loses its alias; the condition itself
                // keeps the full reference.
                if (a >= 0) nombre.remove(a, pStAlias.size() + 1);
            }
            const TFieldType tipo = tipoCampo(pDataSet, nombre);
            const bool between = valor.contains(QLatin1String("BETWEEN"), Qt::CaseInsensitive);
            // The type decides the quoting, and dates are tested first. A plain date is quoted
            // here, while a BETWEEN value goes in untouched and has to bring its own quotes.
            if (esTipoFecha(tipo))
                condicion =
                    between ? referencia + QLatin1Char(' ') + valor : referencia + QLatin1Char('=') + QuotedStr(valor);
            else if (valor.contains(QLatin1String("EXPR"), Qt::CaseInsensitive))
                condicion = valor.mid(4);
            else if (between)
                condicion = referencia + QLatin1Char(' ') + valor;
            else if (tipo == ftString)
                condicion = valor.contains(QLatin1Char('%')) ? referencia + QStringLiteral(" like ") + QuotedStr(valor)
                                                             : referencia + QLatin1Char('=') + QuotedStr(valor);
            else
                condicion = referencia + QLatin1Char('=') + valor;
        }
        // The company condition is written once, together with the first condition that was not
        // skipped.
        filtro +=
            filtro.isEmpty() ? empresa + QStringLiteral(" AND ") + condicion : QStringLiteral(" and ") + condicion;
    }
    // Without conditions the company condition still stands.
    return filtro.isEmpty() ? empresa : filtro;
}

// Entries are read by position: the first eight characters, a blank, then everything from the
// twelfth on. "COD_EMPR---DESC" gives "COD_EMPR DESC". An empty list gives no ORDER BY at all.
QString TFiltrosMaestro::OrdenConsultaGuardada(const QStringList& pLsOrden) {
    QString orden;
    for (const QString& v : pLsOrden)
        orden += (orden.isEmpty() ? QStringLiteral("ORDER BY ") : QStringLiteral(",")) + v.left(8) + QLatin1Char(' ') +
                 v.mid(11);
    return orden;
}

// Returns the part of the base statement to put before the new filter, and may change pStFiltro to
// fit it. A base that opens its WHERE with the company condition is kept up to and including
// WHERE, and the filter loses its own. Any other base is cut before WHERE, so the filter's stays.
// Both ways drop the base's old conditions, and whatever followed them, and leave exactly one
// WHERE.
QString TFiltrosMaestro::CabezaConsulta(const QString& pStBase, const QString& pStAlias, const QString& pStEmpresa,
                                        QString& pStFiltro) {
    const qsizetype where = posicionCI(pStBase, QStringLiteral("WHERE"));
    // A base without WHERE is returned whole, so anything after its FROM clause would end up
    // before the filter.
    if (where < 0) return pStBase;
    QString resto = pStBase.mid(where + 5);
    // Evens out the blank after the sign, so that "COD_EMPR =1" also matches the condition built
    // below.
    resto.replace(QLatin1Char('=') + pStEmpresa, QStringLiteral("= ") + pStEmpresa);
    const QString mayus = Trim(resto).toUpper();
    const QString condicion = pStAlias.isEmpty() ? QStringLiteral("COD_EMPR = ") + pStEmpresa
                                                 : pStAlias.toUpper() + QStringLiteral(".COD_EMPR = ") + pStEmpresa;
    // "COD_EMPR = 1" is not the start of "COD_EMPR = 10".
    const bool conEmpresa =
        mayus.startsWith(condicion) && (mayus.size() == condicion.size() || !mayus.at(condicion.size()).isDigit());
    if (!conEmpresa) return pStBase.left(where);
    // The filter's own opening WHERE goes; the head keeps the base's.
    const QString filtro = TrimLeft(pStFiltro);
    if (filtro.startsWith(QLatin1String("WHERE"), Qt::CaseInsensitive)) pStFiltro = filtro.mid(5);
    return pStBase.left(where + 5) + QLatin1Char(' ');
}

QString TFiltrosMaestro::SqlConsultaGuardada(const QString& pStBase, const QString& pStAlias, const QString& pStEmpresa,
                                             const TEntradas& pLsSql, const QStringList& pLsOrden,
                                             const TDataSet* pDataSet) {
    QString filtro = FiltroConsultaGuardada(pLsSql, pDataSet, pStAlias, pStEmpresa);
    // Must run before the pieces are joined, because it may strip the WHERE from filtro.
    const QString cabeza = CabezaConsulta(pStBase, pStAlias, pStEmpresa, filtro);
    return cabeza + QLatin1Char(' ') + filtro + QLatin1Char(' ') + OrdenConsultaGuardada(pLsOrden);
}

QString TFiltrosMaestro::FiltroFecha(const QString& a) {
    // The lower limit is included and the upper one excluded, so the caller binds the day after
    // the final date. The company is a parameter here, whereas the saved query writes its number
    // into the text.
    if (a.isEmpty())
        return QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR AND ") +
               QStringLiteral("ACT_HORA >= :PDT_ACT_HORA_INIC AND ACT_HORA < :PDT_ACT_HORA_FINA");
    return QStringLiteral("WHERE ") + a + QStringLiteral(".COD_EMPR = :P_COD_EMPR AND ") + a +
           QStringLiteral(".ACT_HORA >= :PDT_ACT_HORA_INIC AND ") + a +
           QStringLiteral(".ACT_HORA < :PDT_ACT_HORA_FINA");
}

QString TFiltrosMaestro::OrdenFecha(const QString& a) {
    return a.isEmpty() ? QStringLiteral("ORDER BY ACT_HORA")
                       : QStringLiteral("ORDER BY ") + a + QStringLiteral(".ACT_HORA");
}

QString TFiltrosMaestro::SqlFiltroFecha(const QString& pStBase, const QString& pStAlias, const QString& pStEmpresa) {
    // pStEmpresa serves only to recognise the base's opening condition; the filter itself takes
    // the company from :P_COD_EMPR.
    QString filtro = FiltroFecha(pStAlias);
    const QString cabeza = CabezaConsulta(pStBase, pStAlias, pStEmpresa, filtro);
    return cabeza + QLatin1Char(' ') + filtro + QLatin1Char(' ') + OrdenFecha(pStAlias);
}

// Judges one character, not the date: "99" gets through here, and the whole text is checked on
// leaving the edit and again when the range is applied.
bool TFiltrosMaestro::TeclaFechaValida(QChar Key) {
    const char16_t c = Key.unicode();
    if (c > 255) return false;
    // Control characters such as backspace (8), tab (9) and enter (13) have to pass, or the edit
    // could not be corrected or left by key.
    if (c == 7 || c == 8 || c == 9 || c == 13) return true;
    if (c >= u'0' && c <= u'9') return true;
    return Key == FormatSettings().DateSeparator;
}

// Chooses the type a remembered parameter value is converted to before it is put back. Dates go as
// varDouble, the serial day number. The default, varVariant, tells SpFecFiltrClick to put the
// value back unconverted; ftTimeStamp falls there too.
TVarType TFiltrosMaestro::TipoMemo(TFieldType t) {
    switch (t) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar: return varUString;
    case ftSmallint: return varSmallint;
    case ftInteger: return varInteger;
    case ftBoolean: return varBoolean;
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime: return varDouble;
    default: return varVariant;
    }
}

// ---------------------------------------------------------------- the form's filters

QString TFiltrosMaestro::empresa() const { return QString::number(Application()->Tag()); }

QString TFiltrosMaestro::CarpetaConsultas() const {
    // Each form has its own folder, named after the form with a "T" in front.
    return ProductPath(QStringLiteral("c:\\Vextor\\Consultas\\T") + FForma->Name());
}

void TFiltrosMaestro::abrirMaestro(TDataSet* ds) {
    ds->Open();
    // Calls the handler explicitly after opening, so that the form's reaction to the current row
    // also runs for the new result.
    if (ds->AfterScroll) ds->AfterScroll(ds);
}

// Narrows the dataset to the company and the session's initial filter. It appends to the current
// command text, not to ConsultaBase, so a second call on the same text would add the conditions
// again.
void TFiltrosMaestro::PAplicarFiltroInicial() {
    TDataSet* master = FForma->DataSetMaestro();
    auto* cds = dynamic_cast<TCustomClientDataSet*>(master);
    if (!cds) {
        // A master without command text cannot be filtered this way and is simply opened.
        if (master && !master->Active()) master->Open();
        return;
    }
    const auto* s = dynamic_cast<SClientDataSet*>(cds);
    const QString comando = cds->CommandText();
    const QString alias = AliasTablaPrincipal(comando, s ? s->SMainTable() : QString());
    // With a query component its Tag tells whether the command already has a WHERE; the text is
    // searched only when there is none. The answer decides between AND and WHERE in
    // SqlFiltroInicial.
    const bool conWhere =
        FForma->DBQbe1 ? FForma->DBQbe1->Tag() != 0 : comando.contains(QLatin1String("WHERE"), Qt::CaseInsensitive);
    cds->Close();
    cds->SetCommandText(SqlFiltroInicial(comando, alias, conWhere, empresa(), Sesion().gStFiltroInicial));
    // The condition added above holds the company number itself; the parameter matters only when
    // the form's own statement names it.
    if (cds->CommandText().contains(QLatin1String(":P_COD_EMPR"), Qt::CaseInsensitive))
        asignarParametro(cds, QStringLiteral("P_COD_EMPR"), ftSmallint, Variant(std::int16_t(Application()->Tag())));
    cds->Open();
    // When nothing matches, a new row is started with the filter's values already in place, and
    // the dataset is left in that unposted insert.
    if (cds->IsEmpty()) {
        cds->Append();
        PLlenarFilaFiltroInicial(cds, Trim(Sesion().gStFiltroInicial));
    }
}

// Builds the two date edits and the apply button, all disabled; SpFiltroFechaClick enables them
// later. EdtFecIfil doubles as the mark that this has been done.
void TFiltrosMaestro::PCrearFiltroFecha() {
    TfrmFormaMaestro* f = FForma;
    if (f->EdtFecIfil) return; // once per form
    f->ImageList1 = new TImageList(f);
    f->ImageList1->SetName(QStringLiteral("ImageList1"));
    f->ImageList1->SetHeight(16);
    f->ImageList1->AddResource(QStringLiteral("EJECFILTRO"));
    if (f->ToolBar1) {
        f->ToolBar1->SetImages(f->ImageList1);
        f->ToolBar1->SetFlat(true);
        f->ToolBar1->SetShowHint(false);
        f->ToolBar1->OnMouseMove = nullptr;
    }
    if (f->TBtnFiltro) f->TBtnFiltro->SetImageIndex(0);

    const auto enter = [f](TObject* s) { f->ObjectMouseEnter(s); };
    const auto leave = [f](TObject* s) { f->ObjectMouseLeave(s); };
    TWinControl* parent = f->PnlFecFilt;
    f->SpFecFiltr = new TBitBtn(f);
    f->SpFecFiltr->SetName(QStringLiteral("SpFecFiltr"));
    if (parent) f->SpFecFiltr->SetParent(parent);
    f->SpFecFiltr->SetBounds(182, 2, 23, 22);
    f->SpFecFiltr->SetCaption(QString());
    f->SpFecFiltr->SetEnabled(false);
    f->SpFecFiltr->OnMouseEnter = enter;
    f->SpFecFiltr->OnMouseLeave = leave;
    int left = 2;
    // Works on the addresses of the form's two members, so one body creates both edits and their
    // names depend on which member is being filled.
    for (TEdit** e : {&f->EdtFecIfil, &f->EdtFecFfil}) {
        *e = new TEdit(f);
        (*e)->SetName(e == &f->EdtFecIfil ? QStringLiteral("EdtFecIfil") : QStringLiteral("EdtFecFfil"));
        if (parent) (*e)->SetParent(parent);
        (*e)->SetBounds(left, 2, 87, 22);
        (*e)->SetMaxLength(10);
        (*e)->SetEnabled(false);
        (*e)->OnKeyPress = [f](TObject* s, QChar& k) { EjecutarProtegido(s, [&] { f->EdtFecFiltKeyPress(s, k); }); };
        // The message of a bad date takes the focus away again: one check at a time.
        (*e)->OnExit = [this, f](TObject* s) {
            if (FBoSaliendo) return;
            FBoSaliendo = true;
            // No exception gets out of this call, so the flag is reset even after a bad date.
            EjecutarProtegido(s, [&] { f->EdtFecFiltExit(s); });
            FBoSaliendo = false;
        };
        (*e)->OnMouseEnter = enter;
        (*e)->OnMouseLeave = leave;
        // The first edit spans 2 to 89; starting the second at 92 leaves a gap of 3.
        left = 92;
    }
}

// Rebuilds the menu from the folder on every click, so saved queries added or removed meanwhile
// are reflected. The old items go first, and a missing folder therefore leaves an empty menu.
void TFiltrosMaestro::TBtnFiltroClick() {
    FStCarpeta = CarpetaConsultas();
    TMenuItem* raiz = FForma->PpFiltro->Items();
    raiz->Clear();
    const QDir carpeta(FStCarpeta);
    if (!carpeta.exists()) return;
    const QFileInfoList archivos =
        carpeta.entryInfoList(QStringList{QStringLiteral("*.kqb")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& a : archivos) {
        auto* item = new TMenuItem(this);
        const QString nombre = a.fileName();
        // Drops the four characters of ".kqb"; MyPopupHandler adds them again to find the file, so
        // the caption must remain the bare file name.
        item->SetCaption(nombre.left(nombre.size() - 4));
        raiz->Add(item);
    }
    PpFiltroPopup();
    // The button drops its menu down once it is built.
    if (FForma->TBtnFiltro && FForma->TBtnFiltro->Showing()) {
        const QPoint p = FForma->TBtnFiltro->ClientToScreen(QPoint(0, FForma->TBtnFiltro->Height()));
        FForma->PpFiltro->Popup(p.x(), p.y());
    }
}

// Gives every item its click handler. Repeating it is harmless, since each handler is replaced and
// not added.
void TFiltrosMaestro::PpFiltroPopup() {
    TfrmFormaMaestro* f = FForma;
    TMenuItem* raiz = f->PpFiltro->Items();
    for (int i = 0; i < raiz->Count(); ++i)
        raiz->Items(i)->OnClick = [f](TObject* s) { EjecutarProtegido(s, [&] { f->MyPopupHandler(s); }); };
}

// Loads the query named by the clicked item and reopens the master with it. A null item, or a
// master that is not a client dataset, changes nothing.
void TFiltrosMaestro::MyPopupHandler(TMenuItem* pItem) {
    TDataSet* master = FForma->DataSetMaestro();
    auto* cds = dynamic_cast<TCustomClientDataSet*>(master);
    if (!pItem || !cds) return;
    // 1.
    const auto* s = dynamic_cast<SClientDataSet*>(cds);
    // Read from the current text, before that text is replaced below.
    const QString alias = AliasTablaPrincipal(cds->CommandText(), s ? s->SMainTable() : QString());
    cds->Close();
    // 2.
    QString nombre = pItem->Caption();
    // The caption may contain an accelerator mark that is not part of the file name; the first one
    // is taken out.
    const qsizetype amp = nombre.indexOf(QLatin1Char('&'));
    if (amp >= 0) nombre.remove(amp, 1);
    // FStCarpeta is normally set by TBtnFiltroClick; this covers a call that did not come through
    // it.
    if (FStCarpeta.isEmpty()) FStCarpeta = CarpetaConsultas();
    const QString archivo = ProductPath(FStCarpeta + QLatin1Char('/') + nombre + QStringLiteral(".kqb"));
    // 3. and 4.
    TEntradas sql;
    QStringList orden;
    // A missing file leaves both lists empty, and the statement then has just the company
    // condition and no ordering.
    if (QFileInfo::exists(archivo)) {
        TMemIniFile ini(archivo);
        for (const QString& linea : ini.ReadSectionValues(QStringLiteral("SQL"))) {
            const qsizetype igual = linea.indexOf(QLatin1Char('='));
            // Splits at the first "=", so the value may contain more: "A.COD=>=5" gives A.COD and
            // ">=5", which becomes the condition "A.COD>=5". Lines without a name before the sign
            // are skipped.
            if (igual > 0) sql.emplace_back(linea.left(igual), linea.mid(igual + 1));
        }
        for (const QString& linea : ini.ReadSectionValues(QStringLiteral("ORDER"))) {
            const qsizetype igual = linea.indexOf(QLatin1Char('='));
            // Only the value counts for the ordering; the names are ignored and the order of the
            // lines is kept.
            if (igual > 0) orden << linea.mid(igual + 1);
        }
    }
    // 5. and 6.
    const QString base = FForma->ConsultaBase().isEmpty() ? cds->CommandText() : FForma->ConsultaBase();
    // The dataset is passed for its field types; it is closed at this point, which is why
    // tipoCampo can fall back on the definitions.
    cds->SetCommandText(SqlConsultaGuardada(base, alias, empresa(), sql, orden, cds));
    abrirMaestro(cds);
    if (FForma->DBGFrm && FForma->DBGFrm->CanFocus()) FForma->DBGFrm->SetFocus();
}

// Shows the date panel ready for input, creating its controls if that has not happened yet.
// Without the panel nothing is shown.
void TFiltrosMaestro::SpFiltroFechaClick() {
    TfrmFormaMaestro* f = FForma;
    if (!f->EdtFecIfil) PCrearFiltroFecha();
    if (!f->PnlFecFilt) return;
    for (TControl* c : std::initializer_list<TControl*>{f->EdtFecIfil, f->EdtFecFfil, f->SpFecFiltr}) {
        c->SetParent(f->PnlFecFilt);
        c->SetEnabled(true);
        c->OnMouseMove = nullptr;
    }
    f->PnlFecFilt->OnMouseMove = nullptr;
    // Both edits start at today, so applying the range at once covers this single day.
    const QString hoy = DateToStr(Date());
    f->EdtFecIfil->SetText(hoy);
    f->EdtFecFfil->SetText(hoy);
    f->SpFecFiltr->SetGlyphResource(QStringLiteral("FECHA1"));
    f->SpFecFiltr->OnClick = [f](TObject* s) { EjecutarProtegido(s, [&] { f->SpFecFiltrClick(s); }); };
    // The panel is moved into Panel2 while it is in use; SpFecFiltrClick moves it back to PnlMenu
    // and hides it.
    if (f->Panel2) f->PnlFecFilt->SetParent(f->Panel2);
    f->PnlFecFilt->SetBounds(456, 0, f->PnlFecFilt->Width(), f->PnlFecFilt->Height());
    f->PnlFecFilt->SetVisible(true);
    f->PnlFecFilt->BringToFront();
}

// Validates the range, rewrites the statement, restores the remembered parameters, binds the new
// dates and reopens. Both dates are checked before the dataset is touched, so a bad one leaves the
// rows and the panel as they were.
void TFiltrosMaestro::SpFecFiltrClick() {
    TfrmFormaMaestro* f = FForma;
    TDataSet* master = f->DataSetMaestro();
    auto* cds = dynamic_cast<TCustomClientDataSet*>(master);
    const auto* s = dynamic_cast<SClientDataSet*>(cds);
    // 1.
    const QString alias = cds ? AliasTablaPrincipal(cds->CommandText(), s ? s->SMainTable() : QString()) : QString();
    TDateTime inicio = 0, fin = 0;
    if (!TryStrToDate(Trim(f->EdtFecIfil->Text()), inicio)) {
        if (f->EdtFecIfil->CanFocus()) f->EdtFecIfil->SetFocus();
        throw Exception(kFechaInvalida);
    }
    if (!TryStrToDate(Trim(f->EdtFecFfil->Text()), fin)) throw Exception(kFechaInvalida);
    if (fin < inicio) throw Exception(kFechasInconsistentes);
    // Adding 1 moves the limit to the next midnight: a range from 5 to 7 March ends before 8 March
    // 00:00, so every time on the 7th is included.
    const TDateTime superior = fin + 1;
    if (cds) {
        // 2. and 3.
        const QString base = f->ConsultaBase().isEmpty() ? cds->CommandText() : f->ConsultaBase();
        // Parameter values are saved before the statement changes, because the new text may come
        // with its own parameter list. When this test fails, the values remembered from an earlier
        // call stay in use.
        if (posicionCI(base, QStringLiteral("WHERE")) >= 0 && cds->Params().Count() > 0) {
            FMemo.clear();
            for (int i = 0; i < cds->Params().Count(); ++i) {
                const TParam* p = cds->Params().Items(i);
                // The upper-case key makes the later lookup independent of how each statement
                // writes the name.
                FMemo[p->Name.toUpper()] = TMemoParametro{p->Value(), TipoMemo(p->DataType)};
            }
        }
        // 4.
        if (dynamic_cast<SClientDataSet*>(cds)) {
            cds->Close();
            cds->SetCommandText(SqlFiltroFecha(base, alias, empresa()));
            for (int i = 0; i < cds->Params().Count(); ++i) {
                TParam* p = cds->Params().Items(i);
                const auto m = FMemo.find(p->Name.toUpper());
                if (m == FMemo.end()) continue;
                const Variant& v = m->second.VAL_PARA;
                // An empty value is put back as it is, since there is nothing to convert.
                p->SetValue(m->second.TIP_DATO == varVariant || v.IsClear() ? v : VarAsType(v, m->second.TIP_DATO));
            }
            // These three come after the restoring loop, so that the new range and company win
            // over values remembered from the previous range.
            asignarParametro(cds, QStringLiteral("PDT_ACT_HORA_INIC"), ftDateTime, Variant::FromDateTime(inicio));
            asignarParametro(cds, QStringLiteral("PDT_ACT_HORA_FINA"), ftDateTime, Variant::FromDateTime(superior));
            asignarParametro(cds, QStringLiteral("P_COD_EMPR"), ftSmallint,
                             Variant(std::int16_t(Application()->Tag())));
            abrirMaestro(cds);
        }
    }
    // 5.
    if (f->PnlMenu) f->PnlFecFilt->SetParent(f->PnlMenu);
    // Reached only when nothing was thrown, so the panel stays open for correcting a wrong date.
    f->PnlFecFilt->SetVisible(false);
}

void TFiltrosMaestro::EdtFecFiltKeyPress(QChar& Key) {
    // A null character cancels the key press.
    if (!TeclaFechaValida(Key)) Key = QChar();
}

// Keeps the user in the edit until its text is a valid date. The focus is set before the throw,
// since nothing after it would run.
void TFiltrosMaestro::EdtFecFiltExit(TEdit* pEdit) {
    if (!pEdit) return;
    TDateTime d = 0;
    if (TryStrToDate(Trim(pEdit->Text()), d)) return;
    if (pEdit->CanFocus()) pEdit->SetFocus();
    throw Exception(kFechaSalida);
}

// ---------------------------------------------------------------- the master form's filter handlers

TFiltrosMaestro* TfrmFormaMaestro::Filtros() {
    // Created on first demand, so any handler may be the first to run; later calls share the same
    // object and with it the folder and the remembered parameters.
    if (!FFiltros) FFiltros = new TFiltrosMaestro(this);
    return FFiltros;
}

void TfrmFormaMaestro::HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo) {
    TFiltrosMaestro::HallarVariyValor(pCadena, pBoCade, pStVari, pStValo);
}

void TfrmFormaMaestro::PAplicarFiltroInicial() { Filtros()->PAplicarFiltroInicial(); }
void TfrmFormaMaestro::PCrearFiltroFecha() { Filtros()->PCrearFiltroFecha(); }
void TfrmFormaMaestro::TBtnFiltroClick(TObject*) { Filtros()->TBtnFiltroClick(); }
void TfrmFormaMaestro::PpFiltroPopup(TObject*) { Filtros()->PpFiltroPopup(); }
// A sender of another type becomes null, which MyPopupHandler ignores; EdtFecFiltExit below does
// the same.
void TfrmFormaMaestro::MyPopupHandler(TObject* Sender) { Filtros()->MyPopupHandler(dynamic_cast<TMenuItem*>(Sender)); }
void TfrmFormaMaestro::SpFiltroFechaClick(TObject*) { Filtros()->SpFiltroFechaClick(); }
void TfrmFormaMaestro::SpFecFiltrClick(TObject*) { Filtros()->SpFecFiltrClick(); }
void TfrmFormaMaestro::EdtFecFiltKeyPress(TObject*, QChar& Key) { Filtros()->EdtFecFiltKeyPress(Key); }
void TfrmFormaMaestro::EdtFecFiltExit(TObject* Sender) { Filtros()->EdtFecFiltExit(dynamic_cast<TEdit*>(Sender)); }
