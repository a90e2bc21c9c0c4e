/*
 * Puts a query-by-example button on a form: it asks for conditions in the TKQBE dialog and reopens
 * the linked dataset with them. The first Click runs Inicializar, which builds the field list for
 * the dialog and keeps the dataset's statement in FSQLOrig; later queries start from that text, so
 * conditions do not pile up. Kquery appends the conditions to it, while KqueryJoin has SqlJoin
 * rebuild it when the filter concerns contracts or employees. Both open the result through abrir.
 * The SQL builders take a nonzero Tag to mean that the statement already has its WHERE.
 */
#include "module/framework/components/KDBQBE.h"

#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QRegularExpression>
#include <memory>

void TKSDBQbe::Register() {
    RegisterComponentClass<TKSDBQbe>(QStringLiteral("TSpeedButton"));
    RegisterBoolProperty<TKSDBQbe>(QStringLiteral("PermiteFiltro"), &TKSDBQbe::SetPermiteFiltro);
    RegisterStringProperty<TKSDBQbe>(QStringLiteral("FormatoFecha"), &TKSDBQbe::SetFormatoFecha);
    RegisterRefProperty<TKSDBQbe, TCustomClientDataSet>(QStringLiteral("Dataset"), &TKSDBQbe::SetDataset);
    RegisterBoolProperty<TKSDBQbe>(QStringLiteral("Refrescar"), &TKSDBQbe::SetRefrescar);
    RegisterBoolProperty<TKSDBQbe>(QStringLiteral("Restingir"), &TKSDBQbe::SetRestingir);
    RegisterBoolProperty<TKSDBQbe>(QStringLiteral("PregTodo"), &TKSDBQbe::SetPregTodo);
    RegisterBoolProperty<TKSDBQbe>(QStringLiteral("SQLUpperCase"), &TKSDBQbe::SetSQLUpperCase);
    RegisterStringsProperty<TKSDBQbe, TStringList>(QStringLiteral("ExcluirCampos"), &TKSDBQbe::ExcluirCampos);
    RegisterEventProperty<TKSDBQbe>(QStringLiteral("OnSetupParametros"), &TKSDBQbe::OnSetupParametros);
    // The dialog builds its own controls.
    RegisterComponentClass<TKQBE>(QStringLiteral("TForm"));
}

namespace {
// Runs Register during static initialisation, so linking this unit in is enough to make the button
// known to the form reader.
const bool kRegistered = (TKSDBQbe::Register(), true);

QString sinBlancos(QString s) {
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

QStringList palabras(const QString& s) {
    return s.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Last part of a reference ("a.COD_EMPR" -> "COD_EMPR").
QString nombreDe(const QString& ref) {
    const qsizetype p = ref.lastIndexOf(QLatin1Char('.'));
    return p >= 0 ? ref.mid(p + 1) : ref;
}
} // namespace

TKSDBQbe::TKSDBQbe(TComponent* owner) : TSpeedButton(owner) {
    SetBounds(Left(), Top(), 28, 28);
    SetFlat(true);
    SetGlyphResource(QStringLiteral("QBE"), 2);
    SetHint(QStringLiteral("Query By Example"));
    SetShowHint(true);
}

TKSDBQbe::~TKSDBQbe() {
    if (FDataset) FDataset->RemoveFreeNotification(this);
}

void TKSDBQbe::SetDataset(TCustomClientDataSet* ds) {
    if (FDataset == ds) return;
    // Moves the free notification from the old dataset to the new one. It is what lets
    // Notification clear FDataset when the dataset is destroyed before the button.
    if (FDataset) FDataset->RemoveFreeNotification(this);
    FDataset = ds;
    if (FDataset) FDataset->FreeNotification(this);
}

void TKSDBQbe::Notification(TComponent* c, TOperation op) {
    TSpeedButton::Notification(c, op);
    if (op == opRemove && c == FDataset) FDataset = nullptr;
}

// True when nothing ahead of the dialog's text opens a WHERE: no company condition from
// filtroEmpresa and, going by Tag, none in the statement. With company 5 and Tag 0, filtroEmpresa
// writes the WHERE and this is false.
bool TKSDBQbe::IniciaConWhere() const { return (FCodEmpr.isEmpty() || FCodEmpr == QLatin1String("0")) && Tag() == 0; }

// FROM part up to the WHERE: tables, alias, joins; the select list of a join.
void TKSDBQbe::leerSentencia(const QString& sql) {
    // Searches run on the upper-case copy and names are cut from the original, so they keep their
    // case. For "SELECT a.COD_EMPL, b.NOM_EMPL FROM NM_CONTR a, BI_EMPLE b" it finds table
    // NM_CONTR, alias a, a join, and the list a.COD_EMPL, b.NOM_EMPL.
    const QString mayus = sql.toUpper();
    const qsizetype desde = mayus.indexOf(QLatin1String("FROM"));
    FExJoin = FExAlias = FExBiEmple = FExNmContr = false;
    FCampos.clear();
    FStTabla.clear();
    GStTabEmpr.clear();
    if (desde < 0) return;
    const qsizetype donde = mayus.indexOf(QLatin1String("WHERE"), desde);
    const QString parte = mayus.mid(desde, donde < 0 ? -1 : donde - desde);
    FExBiEmple = parte.contains(QLatin1String("BI_EMPLE"));
    FExNmContr = parte.contains(QLatin1String("NM_CONTR"));
    FExJoin = parte.contains(QLatin1Char(','));
    // Words after FROM up to the first comma: table, then alias.
    QString tablas = sql.mid(desde + 4, (donde < 0 ? sql.size() : donde) - desde - 4);
    const qsizetype coma = tablas.indexOf(QLatin1Char(','));
    if (coma >= 0) tablas = tablas.left(coma);
    const QStringList w = palabras(tablas);
    QString alias;
    // The last word wins as the alias, so "NM_CONTR a" and "NM_CONTR AS a" both give a.
    for (int i = 0; i < w.size(); ++i) {
        if (i == 0)
            FStTabla = w[i];
        else
            alias = w[i];
    }
    FExAlias = !alias.isEmpty();
    GStTabEmpr = FExAlias ? alias : FStTabla;
    if (FExJoin) {
        QString lista = sql.left(desde);
        const QStringList items = lista.split(QLatin1Char(','));
        for (const QString& item : items) {
            const QStringList iw = palabras(item);
            if (iw.isEmpty()) continue;
            if (iw.last().contains(QLatin1String("DISTINCT"), Qt::CaseInsensitive)) continue;
            FCampos << iw.last();
        }
    }
}

void TKSDBQbe::construirCampos() {
    FListaCampos.clear();
    if (!FDataset) return;
    // CAS_CONT follows the dataset on each build: visible takes it off the exclusion list, hidden
    // or missing puts it there, without a second entry.
    TField* cas = FDataset->FindField(QStringLiteral("CAS_CONT"));
    const int iCas = FExcluirCampos.IndexOf(QStringLiteral("CAS_CONT"));
    if (cas && cas->Visible()) {
        if (iCas >= 0) FExcluirCampos.Delete(iCas);
    } else if (iCas < 0) {
        FExcluirCampos.Add(QStringLiteral("CAS_CONT"));
    }
    // With FRefrescar the parsing is left to Kquery and SqlJoin, which read FSQLOrig on each run.
    if (!FRefrescar) leerSentencia(FDataset->CommandText());
    QStringList excluir;
    for (int i = 0; i < FExcluirCampos.Count(); ++i) excluir << sinBlancos(FExcluirCampos.Strings(i)).toUpper();

    const auto fields = FDataset->Fields().List();
    for (int i = 0; i < int(fields.size()); ++i) {
        TField* f = fields[size_t(i)];
        const QString nombre = f->FieldName();
        const QString clave = sinBlancos(nombre).toUpper();
        // Without FRefrescar the company is not offered as a condition, since that restriction
        // comes from FCodEmpr. Calculated and lookup fields are left out below because the table
        // has no column of theirs to compare.
        if (clave == QLatin1String("COD_EMPR") && !FRefrescar) continue;
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) continue;
        if (excluir.contains(clave)) continue;
        if (!FAuditor && (clave == QLatin1String("ACT_USUA") || clave == QLatin1String("ACT_HORA") ||
                          clave == QLatin1String("ACT_ESTA")))
            continue;
        TCampoQbe c;
        if (FExJoin) {
            // The select-list item of the same position; when the positions do not
            // match (fields not in the list), the item that names the field.
            QString ref;
            if (i < FCampos.size() && nombreDe(FCampos[i]).compare(nombre, Qt::CaseInsensitive) == 0) ref = FCampos[i];
            for (int k = 0; ref.isEmpty() && k < FCampos.size(); ++k)
                if (nombreDe(FCampos[k]).compare(nombre, Qt::CaseInsensitive) == 0) ref = FCampos[k];
            c.CAMPO = ref.isEmpty() ? nombre : ref;
        } else if (FExAlias) {
            c.CAMPO = GStTabEmpr + QLatin1Char('.') + nombre;
        } else {
            c.CAMPO = nombre;
        }
        switch (f->DataType()) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
        case ftFixedWideChar:
        case ftMemo:
        case ftWideMemo: c.TIPO = QStringLiteral("S"); break;
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: c.TIPO = QStringLiteral("D"); break;
        default: c.TIPO = QStringLiteral("I");
        }
        c.CAMPO = c.CAMPO.left(255);
        c.DESCRIPCION = f->DisplayLabel().left(255);
        FListaCampos.push_back(c);
    }
}

// FSQLOrig becomes whatever the dataset holds at this moment. Calling this again after a query
// makes the filtered statement the new base.
void TKSDBQbe::Inicializar(bool Auditor) {
    FAuditor = Auditor;
    FExJoin = false;
    FExAlias = false;
    construirCampos();
    if (FDataset) FSQLOrig = FDataset->CommandText();
    FInicializado = true;
}

void TKSDBQbe::Click() {
    TSpeedButton::Click();
    if (!FDataset) return;
    if (!FInicializado) Inicializar(FAuditor);
    if (FListaCampos.empty()) construirCampos();
    QString consulta;
    int r = 0;
    {
        std::unique_ptr<TKQBE> dlg(new TKQBE(Owner()));
        if (Owner()) dlg->SetFormaDueno(Owner()->ClassName());
        r = dlg->FboGn_LlamarQBE(FExBiEmple, FExNmContr, FFormatoFecha, FPregTodo, FRestingir, IniciaConWhere(),
                                 int(FListaCampos.size()), FListaCampos, FFiltro, GStTabEmpr, FPermiteFiltro, consulta);
    }
    if (r != 1) return;
    // A contract or employee filter, or any contract state, concerns other tables and so goes
    // through the join.
    if ((FFiltro.Contratos || FFiltro.Empleados) || !FFiltro.Estados.isEmpty())
        KqueryJoin(consulta);
    else
        Kquery(consulta);
}

// An empty code and "0" both mean no company condition. With code 5, Tag 0 and alias a, the result
// is " WHERE A.COD_EMPR = 5"; with Tag 1 it starts with " AND " instead.
QString TKSDBQbe::filtroEmpresa(bool joinOAlias) const {
    if (FCodEmpr.isEmpty() || FCodEmpr == QLatin1String("0")) return QString();
    QString t = Tag() != 0 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
    t += joinOAlias ? GStTabEmpr + QStringLiteral(".COD_EMPR = ") : QStringLiteral("COD_EMPR = ");
    t += FCodEmpr;
    return t.toUpper();
}

void TKSDBQbe::abrir(const QString& texto) {
    try {
        FDataset->SetCommandText(texto);
        // The handler runs between the new text and Open, because parameter values belong to the
        // statement just set and must be there before it executes.
        if (OnSetupParametros) OnSetupParametros(this);
        FDataset->Open();
    } catch (const EDatabaseError& e) {
        // The message carries the full statement, so the condition that failed can be seen; it
        // stays in FMensajeError after the throw.
        FMensajeError = e.Message + QStringLiteral("\rCriterio de Busqueda :\r") + FDataset->CommandText();
        throw EDatabaseError(FMensajeError);
    }
}

void TKSDBQbe::Kquery(const QString& pStConsulta) {
    if (!FDataset) return;
    FDataset->Close();
    FDataset->SetCommandText(FSQLOrig);
    if (FRefrescar) leerSentencia(FSQLOrig);
    // pStConsulta goes straight after trimmed text, so it must bring its own leading blank and its
    // AND or WHERE. "SELECT * FROM T", company 5 and " AND X = 1" give "SELECT * FROM T WHERE
    // COD_EMPR = 5 AND X = 1".
    QString sql = Trim(FSQLOrig) + filtroEmpresa(FExJoin || FExAlias);
    abrir(Trim(sql) + pStConsulta);
    if (FRefrescar && FListaCampos.empty()) construirCampos();
}

// Gives one condition with its leading AND, in one of three forms. COD_CARG with 10% becomes a
// LIKE '10%' that ignores case; a column outside the list with >1000 is written as column >1000,
// and with 25 as column='25'.
QString TKSDBQbe::CondicionFiltro(const QString& pStTabla, const QString& pStColumna, const QString& pStValor) {
    static const QStringList kComoTexto = {
        QStringLiteral("COD_CARG"), QStringLiteral("TIP_CONT"), QStringLiteral("TIP_SALA"), QStringLiteral("FOR_PAGO"),
        QStringLiteral("IDE_ARBO"), QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL"), QStringLiteral("TIP_DOCU"),
        QStringLiteral("COD_INTE"), QStringLiteral("SEX_EMPL"), QStringLiteral("NAC_IONA"), QStringLiteral("EST_CIVI")};
    const QString columna = pStTabla + QLatin1Char('.') + pStColumna;
    if (kComoTexto.contains(pStColumna, Qt::CaseInsensitive))
        return QStringLiteral(" AND (UPPER (") + columna + QStringLiteral(") LIKE UPPER (") + QuotedStr(pStValor) +
               QStringLiteral("))");
    // A value that does not start with a digit begins with its operator.
    if (pStValor.isEmpty() || !pStValor.at(0).isDigit())
        return QStringLiteral(" AND (") + columna + QLatin1Char(' ') + pStValor + QLatin1Char(')');
    // A date is compared with its literal, quoted as every other value.
    return QStringLiteral(" AND (") + columna + QLatin1Char('=') + QuotedStr(pStValor) + QLatin1Char(')');
}

namespace {

// Adds `tabla` to the table list of a FROM part (before its WHERE) unless it is
// already named there.
void agregarTabla(QString& desde, const QString& tabla) {
    // A second mention would join the table with itself and multiply the rows. "FROM T a WHERE a.N
    // = 1" becomes "FROM T a , NM_CONTR WHERE a.N = 1".
    if (desde.contains(tabla, Qt::CaseInsensitive)) return;
    static const QRegularExpression kWhere(QStringLiteral("\\bWHERE\\b"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kWhere.match(desde);
    const QString texto = QStringLiteral(", ") + tabla;
    if (m.hasMatch())
        desde.insert(m.capturedStart(), texto + QLatin1Char(' '));
    else
        desde += texto;
}

bool tieneWhere(const QString& s) {
    static const QRegularExpression kWhere(QStringLiteral("\\bWHERE\\b"), QRegularExpression::CaseInsensitiveOption);
    return kWhere.match(s).hasMatch();
}

// A text that starts (blanks aside) with "AND" or "WHERE" starts with `palabra` instead.
QString conInicio(const QString& s, const QString& palabra) {
    // " WHERE X = 1" with the word "and" becomes " and X = 1". Text with neither opening, the
    // empty string included, comes back unchanged, which SqlJoin relies on when there is no
    // company condition.
    const QString t = TrimLeft(s);
    for (const char* w : {"AND ", "WHERE "})
        if (t.startsWith(QLatin1String(w), Qt::CaseInsensitive))
            return QLatin1Char(' ') + palabra + QLatin1Char(' ') + t.mid(int(qstrlen(w)));
    return s;
}

} // namespace

// Builds the joined statement around the FROM part of FSQLOrig, replacing its select list. When
// the field list has NRO_CONT, rows are matched contract by contract and one SELECT is enough.
// Otherwise an employee with three matching contracts would come out three times, so the join
// yields only distinct COD_EMPL values and an outer SELECT reads the rows with IN.
QString TKSDBQbe::SqlJoin(const QString& pStConsulta) {
    // 1.
    const qsizetype f = FSQLOrig.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive);
    QString desde = Trim(f < 0 ? QString() : FSQLOrig.mid(f));
    if (FRefrescar) leerSentencia(FSQLOrig);
    const QString ref = GStTabEmpr;
    // 2.
    QString empresa;
    if (!FCodEmpr.isEmpty() && FCodEmpr != QLatin1String("0"))
        empresa = (Tag() != 0 ? QStringLiteral(" AND ") + ref + QStringLiteral(".COD_EMPR = ") + FCodEmpr
                              : QStringLiteral(" WHERE ") + ref + QStringLiteral(".COD_EMPR =") + FCodEmpr)
                      .toUpper();
    bool nroCont = false;
    for (const TCampoQbe& c : FListaCampos)
        if (c.CAMPO.contains(QLatin1String("NRO_CONT"), Qt::CaseInsensitive)) nroCont = true;
    // Valores holds the contract rows first and the BI_EMPLE rows from kFilasContratos on. A group
    // whose values are all blank does not call for its join, even when its flag is set.
    const auto lleno = [this](int desdeFila, int filas) {
        for (int i = desdeFila; i < desdeFila + filas; ++i)
            if (!FFiltro.Valores[size_t(i)].trimmed().isEmpty()) return true;
        return false;
    };
    // 3.
    QString union_;
    const bool contratos = FFiltro.Contratos && lleno(0, kFilasContratos);
    // Contract states need NM_CONTR even when no contract row is filled in.
    if (contratos || !FFiltro.Estados.isEmpty()) {
        agregarTabla(desde, QStringLiteral("NM_CONTR"));
        union_ += QStringLiteral(" AND ");
        union_ += QLatin1Char(' ') + ref + QStringLiteral(".COD_EMPR = NM_CONTR.COD_EMPR AND");
        if (nroCont)
            union_ += QLatin1Char(' ') + ref + QStringLiteral(".COD_EMPL = NM_CONTR.COD_EMPL AND") + QLatin1Char(' ') +
                      ref + QStringLiteral(".NRO_CONT = NM_CONTR.NRO_CONT");
        else
            union_ += QLatin1Char(' ') + ref + QStringLiteral(".COD_EMPL = NM_CONTR.COD_EMPL");
        if (contratos)
            for (int i = 0; i < kFilasContratos; ++i) {
                const QString v = FFiltro.Valores[size_t(i)].trimmed();
                if (!v.isEmpty())
                    union_ += CondicionFiltro(QStringLiteral("NM_CONTR"),
                                              QLatin1String(FilasContratos()[size_t(i)].Columna), v);
            }
        if (!FFiltro.Estados.isEmpty()) {
            QStringList letras;
            // Each character is one state: "AI" becomes ('A','I').
            for (QChar c : FFiltro.Estados.left(255)) letras << QuotedStr(QString(c));
            union_ += QStringLiteral(" AND NM_CONTR.IND_ACTI in ") + QLatin1Char('(') + letras.join(QLatin1Char(',')) +
                      QLatin1Char(')');
        }
    }
    // 4.
    if (FFiltro.Empleados && lleno(kFilasContratos, kFilasBiodata)) {
        agregarTabla(desde, QStringLiteral("BI_EMPLE"));
        union_ += QStringLiteral(" AND ");
        union_ += QLatin1Char(' ') + ref + QStringLiteral(".COD_EMPR = BI_EMPLE.COD_EMPR AND");
        union_ += QLatin1Char(' ') + ref + QStringLiteral(".COD_EMPL = BI_EMPLE.COD_EMPL");
        for (int i = 0; i < kFilasBiodata; ++i) {
            const QString v = FFiltro.Valores[size_t(kFilasContratos + i)].trimmed();
            if (!v.isEmpty())
                union_ +=
                    CondicionFiltro(QStringLiteral("BI_EMPLE"), QLatin1String(FilasBiodata()[size_t(i)].Columna), v);
        }
    }
    // Without a WHERE in the FROM part or the company text, the joins open it.
    if (!tieneWhere(desde) && !tieneWhere(empresa)) union_ = conInicio(union_, QStringLiteral("WHERE"));
    // 5.
    const QString cabeza = nroCont ? QStringLiteral("SELECT ") + ref + QStringLiteral(".*")
                                   : QStringLiteral("SELECT DISTINCT ") + ref + QStringLiteral(".COD_EMPL");
    // When not empty, union_ opens with AND, or with WHERE if neither desde nor empresa has one,
    // so the pieces chain correctly only in this order.
    const QString sentencia =
        cabeza + QLatin1Char(' ') + desde + QLatin1Char(' ') + empresa + QLatin1Char(' ') + union_;
    // 6. The condition text joins a statement that has its WHERE already.
    const QString condicion = conInicio(pStConsulta, QStringLiteral("and"));
    if (nroCont) return sentencia + QLatin1Char(' ') + condicion;
    // mid(4) drops FROM. Only the first table goes to the outer SELECT; cutting at the comma
    // covers lists written without blanks, such as "T,U".
    const QStringList w = palabras(desde.mid(4));
    const QString tabla = w.isEmpty() ? QString() : w.first().section(QLatin1Char(','), 0, 0);
    // The outer statement takes the company condition as its WHERE.
    const QString empresaExterna = conInicio(empresa, QStringLiteral("WHERE"));
    // With table T, alias a, Tag 0 and company 5: SELECT a.* FROM T a WHERE A.COD_EMPR =5 AND
    // a.COD_EMPL IN ( the inner statement ), then the dialog's conditions. Without a company,
    // WHERE opens directly before a.COD_EMPL.
    return QStringLiteral("SELECT ") + ref + QStringLiteral(".* ") + QLatin1Char(' ') + QStringLiteral("FROM ") +
           tabla + QLatin1Char(' ') + ref + QLatin1Char(' ') + empresaExterna + QLatin1Char(' ') +
           (empresaExterna.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral("AND ")) + ref +
           QStringLiteral(".COD_EMPL IN ") + QStringLiteral("( ") + sentencia + QLatin1Char(')') + QLatin1Char(' ') +
           condicion;
}

void TKSDBQbe::KqueryJoin(const QString& pStConsulta) {
    if (!FDataset) return;
    FDataset->Close();
    FDataset->SetCommandText(QString());
    // 5. to 7.
    abrir(SqlJoin(pStConsulta));
}
