/*
 * Lets the user type new values for a dataset's fields in a grid and turns them into a list of
 * changes or an UPDATE statement. PLsGn_GenerarEstructura describes the fields, llenarGrilla puts
 * one field on each row, and after the modal dialog the filled cells are read back from the grid.
 * FboGn_EstructurarCambios returns name=value pairs; FboGn_EstructurarUpdate builds SQL from the
 * dataset's own query. Nothing is executed here, and the caller releases the descriptions with
 * PLsGn_LiberarEstructura.
 */
#include "module/dialogs/UGnUpdate.h"

#include "module/connection/USClientDataSet.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QAbstractItemView>
#include <QRegularExpression>
#include <QTableWidget>

namespace {

QString typeCode(TFieldType t) {
    switch (t) {
    case ftString: return QStringLiteral("S");
    case ftSmallint:
    case ftInteger:
    case ftFloat: return QStringLiteral("N");
    case ftDateTime: return QStringLiteral("D");
    // A field of another type still gets a grid row, but ArmarUpdate leaves out whatever is typed
    // for it.
    default: return QString();
    }
}

QString textLiteral(const QString& v) {
    QString s = v;
    // Doubles the quotes inside the text, so O'Neil becomes 'O''Neil'.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

bool isNumber(const QString& v) {
    // Accepts 12, -3.5, 5. and .5, but not 1,5 or 1e3. Numbers enter the statement without quotes,
    // so they must pass this test.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return re.match(v).hasMatch();
}

QString removeAlias(const QString& text, const QString& alias) {
    // The lookbehind demands that the alias start a name: with alias E, "E.COD" becomes "COD"
    // while "TABLE.COD" stays as it is. The alias is escaped because a name may hold characters
    // such as $ that mean something in a pattern.
    const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9_$#])") + QRegularExpression::escape(alias) +
                                    QStringLiteral("\\."),
                                QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, QString());
    return out;
}

QStringList commandLines(TDataSet* q) {
    // An SClientDataSet is tried first because its statement is read from SQL(), not CommandText.
    // A null or other dataset gives no lines, and ArmarUpdate then finds no FROM and returns
    // false.
    if (auto* s = dynamic_cast<SClientDataSet*>(q))
        return s->SQL()->Text().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (auto* c = dynamic_cast<TCustomClientDataSet*>(q))
        return c->CommandText().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    return {};
}

} // namespace

void TFrmGnUpdate::RegistrarClases() {
    static const bool done = [] {
        RegisterFormClass(QStringLiteral("TFrmGnUpdate"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmGnUpdate, EdtCamposChange);
        KG_REGISTER_HANDLER(TFrmGnUpdate, BtnSiClick);
        KG_REGISTER_HANDLER(TFrmGnUpdate, BtnNoClick);
        return true;
    }();
    (void)done;
}

TFrmGnUpdate::TFrmGnUpdate(TComponent* owner) : TForm(owner) {
    RegistrarClases();
    InitForm();
    StrngGrdUpdate = dynamic_cast<TStringGrid*>(FindComponent(QStringLiteral("StrngGrdUpdate")));
    EdtCampos = dynamic_cast<TEdit*>(FindComponent(QStringLiteral("EdtCampos")));
    LblPregunta = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("LblPregunta")));
    BtnSi = dynamic_cast<TButton*>(FindComponent(QStringLiteral("BtnSi")));
    BtnNo = dynamic_cast<TButton*>(FindComponent(QStringLiteral("BtnNo")));
    if (!StrngGrdUpdate || !EdtCampos || !BtnSi || !BtnNo)
        throw EComponentError(QStringLiteral("La forma TFrmGnUpdate está incompleta"));
}

TFrmGnUpdate::~TFrmGnUpdate() = default;

void TFrmGnUpdate::PLsGn_GenerarEstructura(TDataSet* pQuery, std::vector<TArregloCampos*>* pLstCampos, bool) {
    if (!pQuery || !pLstCampos) return;
    for (TField* f : pQuery->Fields().List()) {
        const QString n = f->FieldName();
        // The ACT_ columns are left out because ArmarUpdate sets them itself, and calculated or
        // lookup fields are no columns of the table to update. COD_EMPR is not offered for change
        // either.
        if (n == QLatin1String("COD_EMPR") || n == QLatin1String("ACT_USUA") || n == QLatin1String("ACT_HORA") ||
            n == QLatin1String("ACT_ESTA") || f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup)
            continue;
        // Allocated for the caller and appended without clearing the list, so a second call on the
        // same list adds the fields again.
        auto* d = new TArregloCampos;
        d->lStNombCampo = n;
        d->lStDescCampo = f->DisplayLabel();
        d->lStTipoCampo = typeCode(f->DataType());
        pLstCampos->push_back(d);
    }
}

void TFrmGnUpdate::PLsGn_LiberarEstructura(std::vector<TArregloCampos*>* pLstCampos) {
    if (!pLstCampos) return;
    for (TArregloCampos* d : *pLstCampos) delete d;
    // Leaves no pointers to deleted entries, so the list can be filled or released again.
    pLstCampos->clear();
}

void TFrmGnUpdate::llenarGrilla(const std::vector<TArregloCampos*>* campos) {
    FBoErrorLlenado = false;
    const int n = campos ? int(campos->size()) : 0;
    TStringGrid* g = StrngGrdUpdate;
    g->SetColCount(4);
    // Row 0 holds the titles, so field i - 1 of the list sits on row i. The other methods rely on
    // this and on the column order: 0 description, 1 name, 2 type, 3 value. A null list leaves
    // only the titles.
    g->SetRowCount(n + 1);
    g->SetFixedCols(0);
    g->SetFixedRows(1);
    const int widths[] = {226, 127, 42, 178};
    const char* titles[] = {"DESCRIPCION", "CAMPO", "TIPO", "VALOR"};
    for (int c = 0; c < 4; ++c) {
        g->SetColWidths(c, widths[c]);
        g->SetCells(c, 0, QLatin1String(titles[c]));
    }
    for (int i = 1; i <= n; ++i) {
        try {
            const TArregloCampos* d = (*campos)[size_t(i - 1)];
            g->SetCells(0, i, d->lStDescCampo);
            g->SetCells(1, i, d->lStNombCampo);
            g->SetCells(2, i, d->lStTipoCampo);
            g->SetCells(3, i, d->lStValoCampo);
        } catch (const Exception&) {
            // The remaining rows are still filled; FboGn_EstructurarUpdate checks the flag after
            // the dialog and then builds nothing.
            FBoErrorLlenado = true;
        }
    }
    // Name and type are shown, not edited.
    if (QTableWidget* t = g->Table())
        for (int i = 1; i <= n; ++i)
            for (int c : {0, 1, 2})
                if (QTableWidgetItem* it = t->item(i, c))
                    it->setFlags(it->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsSelectable));
    SetCaption(QStringLiteral("Vextor ") + QString::number(YearOf(Now())) +
               QStringLiteral(" - Actualización en Grupo."));
}

void TFrmGnUpdate::EdtCamposChange(TObject*) {
    const QString text = EdtCampos->Text();
    if (text.isEmpty()) return;
    // Selects the first row whose description contains the text, in any case; without a match the
    // selection stays where it was.
    for (int r = 1; r < StrngGrdUpdate->RowCount(); ++r)
        if (StrngGrdUpdate->Cells(0, r).contains(text, Qt::CaseInsensitive)) {
            StrngGrdUpdate->SetRow(r);
            if (QTableWidget* t = StrngGrdUpdate->Table())
                t->scrollToItem(t->item(r, 0), QAbstractItemView::PositionAtTop);
            return;
        }
}

QString TFrmGnUpdate::TextoCambios() const {
    QStringList pairs;
    for (int r = 1; r < StrngGrdUpdate->RowCount(); ++r) {
        const QString value = StrngGrdUpdate->Cells(3, r);
        // Tested before trimming, so a cell holding only blanks counts as a change. A=5, B empty
        // and C=x give "A=5,C=x".
        if (value.isEmpty()) continue;
        pairs << Trim(StrngGrdUpdate->Cells(1, r)) + QLatin1Char('=') + Trim(value);
    }
    return pairs.join(QLatin1Char(','));
}

void TFrmGnUpdate::BtnSiClick(TObject*) {
    // Moving the focus out of the grid closes an open cell editor, so the value being typed is in
    // its cell before the cells are read.
    if (EdtCampos->CanFocus()) EdtCampos->SetFocus();
    const QString pairs = TextoCambios();
    // Thrown before the modal result is set, so an empty grid does not accept the dialog.
    if (pairs.isEmpty()) throw Exception(QStringLiteral("No Existen Modificaciones Para Actualizar!!!"));
    FCAmposBloqueo = pairs;
    SetModalResult(mrYes);
}

void TFrmGnUpdate::BtnNoClick(TObject*) { SetModalResult(mrCancel); }

bool TFrmGnUpdate::FboGn_EstructurarCambios(const std::vector<TArregloCampos*>* pArCamposUpdate,
                                            QString& pArCamposCambio, bool) {
    llenarGrilla(pArCamposUpdate);
    if (ShowModal() != mrYes) return false;
    // Written only after Yes; on any other answer the caller's text is unchanged.
    pArCamposCambio = FCAmposBloqueo;
    return true;
}

// Combines the typed values with the table and condition of the query. From "SELECT * FROM T E
// WHERE E.ID = 1 ORDER BY E.ID", with NOM of type S set to Ana by user U1, comes "Update T set NOM
// = 'Ana', ACT_USUA = 'U1', ACT_HORA = :P_ACT_HORA, ACT_ESTA = 'M' WHERE ID = 1". When it returns
// false, pSQL is empty.
bool TFrmGnUpdate::ArmarUpdate(const QStringList& pLsComando, const QString& PStUsuario, QString& pSQL) const {
    pSQL.clear();
    QStringList sets;
    for (int r = 1; r < StrngGrdUpdate->RowCount(); ++r) {
        const QString value = Trim(StrngGrdUpdate->Cells(3, r));
        // Looks at the untrimmed cell: a single blank in a text field is a change that sets it to
        // ''.
        if (StrngGrdUpdate->Cells(3, r).isEmpty()) continue;
        const QString name = Trim(StrngGrdUpdate->Cells(1, r));
        const QString type = StrngGrdUpdate->Cells(2, r);
        if (type == QLatin1String("S") || type == QLatin1String("D")) {
            sets << name + QStringLiteral(" = ") + textLiteral(value);
        } else if (type == QLatin1String("N")) {
            // One invalid number rejects the whole statement, not just its column.
            if (!isNumber(value)) return false;
            sets << name + QStringLiteral(" = ") + value;
        }
    }
    // Must come before the ACT_ columns are added, since after that the list would never be empty.
    if (sets.isEmpty()) return false;
    // P_ACT_HORA stays a parameter, to be given its value by whoever runs the statement.
    sets << QStringLiteral("ACT_USUA = ") + textLiteral(PStUsuario) << QStringLiteral("ACT_HORA = :P_ACT_HORA")
         << QStringLiteral("ACT_ESTA = 'M'");

    QStringList lines;
    // Joined into one line of capitals so that the keywords are found whatever the case and line
    // breaks of the query.
    for (const QString& l : pLsComando)
        if (!Trim(l).isEmpty()) lines << Trim(l).toUpper();
    const QString cmd = lines.join(QLatin1Char(' '));
    const qsizetype from = cmd.indexOf(QLatin1String("FROM"));
    const qsizetype where = cmd.indexOf(QLatin1String("WHERE"), from < 0 ? 0 : from);
    qsizetype order = cmd.indexOf(QLatin1String("ORDER BY"), where < 0 ? (from < 0 ? 0 : from) : where);
    if (from < 0) return false;
    // The table part ends at WHERE, else at ORDER BY, else at the end of the text; the 4 skips the
    // word FROM.
    const qsizetype tableEnd = where >= 0 ? where : (order >= 0 ? order : cmd.size());
    const QString tablePart = Trim(cmd.mid(from + 4, tableEnd - from - 4));
    QString table = tablePart;
    QString alias;
    // The first blank separates the table from its alias: "T E" gives T and E.
    const qsizetype blank = tablePart.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        table = tablePart.left(blank);
        alias = Trim(tablePart.mid(blank + 1));
    }
    QString condition;
    // Stops before ORDER BY, which has no place in the update.
    if (where >= 0) condition = Trim(cmd.mid(where, (order >= 0 ? order : cmd.size()) - where));
    // The update names the table without an alias, so the condition must not use it.
    if (!alias.isEmpty()) condition = removeAlias(condition, alias);
    pSQL = QStringLiteral("Update ") + table + QLatin1Char(' ') + QStringLiteral("set ") +
           sets.join(QStringLiteral(", ")) + QLatin1Char(' ') + condition;
    return true;
}

bool TFrmGnUpdate::FboGn_EstructurarUpdate(const std::vector<TArregloCampos*>* pArCamposUpdate, TStrings*, bool,
                                           const QString& PStUsuario, QString& pSQL, TDataSet* pQuery) {
    pSQL.clear();
    llenarGrilla(pArCamposUpdate);
    // Answering Yes is not enough: a grid that was not filled completely gives no statement, and
    // pSQL stays empty.
    if (ShowModal() != mrYes || FBoErrorLlenado) return false;
    return ArmarUpdate(commandLines(pQuery), PStUsuario, pSQL);
}
