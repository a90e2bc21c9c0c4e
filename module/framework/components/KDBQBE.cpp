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
    if (FDataset) FDataset->RemoveFreeNotification(this);
    FDataset = ds;
    if (FDataset) FDataset->FreeNotification(this);
}

void TKSDBQbe::Notification(TComponent* c, TOperation op) {
    TSpeedButton::Notification(c, op);
    if (op == opRemove && c == FDataset) FDataset = nullptr;
}

bool TKSDBQbe::IniciaConWhere() const { return (FCodEmpr.isEmpty() || FCodEmpr == QLatin1String("0")) && Tag() == 0; }

// FROM part up to the WHERE: tables, alias, joins; the select list of a join.
void TKSDBQbe::leerSentencia(const QString& sql) {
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
    TField* cas = FDataset->FindField(QStringLiteral("CAS_CONT"));
    const int iCas = FExcluirCampos.IndexOf(QStringLiteral("CAS_CONT"));
    if (cas && cas->Visible()) {
        if (iCas >= 0) FExcluirCampos.Delete(iCas);
    } else if (iCas < 0) {
        FExcluirCampos.Add(QStringLiteral("CAS_CONT"));
    }
    if (!FRefrescar) leerSentencia(FDataset->CommandText());
    QStringList excluir;
    for (int i = 0; i < FExcluirCampos.Count(); ++i) excluir << sinBlancos(FExcluirCampos.Strings(i)).toUpper();

    const auto fields = FDataset->Fields().List();
    for (int i = 0; i < int(fields.size()); ++i) {
        TField* f = fields[size_t(i)];
        const QString nombre = f->FieldName();
        const QString clave = sinBlancos(nombre).toUpper();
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
    if ((FFiltro.Contratos || FFiltro.Empleados) || !FFiltro.Estados.isEmpty())
        KqueryJoin(consulta);
    else
        Kquery(consulta);
}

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
        if (OnSetupParametros) OnSetupParametros(this);
        FDataset->Open();
    } catch (const EDatabaseError& e) {
        FMensajeError = e.Message + QStringLiteral("\rCriterio de Busqueda :\r") + FDataset->CommandText();
        throw EDatabaseError(FMensajeError);
    }
}

void TKSDBQbe::Kquery(const QString& pStConsulta) {
    if (!FDataset) return;
    FDataset->Close();
    FDataset->SetCommandText(FSQLOrig);
    if (FRefrescar) leerSentencia(FSQLOrig);
    QString sql = Trim(FSQLOrig) + filtroEmpresa(FExJoin || FExAlias);
    abrir(Trim(sql) + pStConsulta);
    if (FRefrescar && FListaCampos.empty()) construirCampos();
}

void TKSDBQbe::KqueryJoin(const QString& pStConsulta) {
    // The personnel filters are not offered by the dialog yet; the statement is
    // the plain one.
    Kquery(pStConsulta);
}
