// Mass update dialog: the updatable fields, the grid, search, the pairs text and
// the update statement, with the user's answers scripted.
#include "module/dialogs/UGnUpdate.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include "tests/support/QtApplicationEnvironment.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// GoogleTest owns the environment and sets it up before the first test.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kgtest::QtApplicationEnvironment);

// An employee query with every kind of field the dialog distinguishes.
std::unique_ptr<TClientDataSet> Empleados(const QString& command) {
    auto d = std::make_unique<TClientDataSet>();
    d->FieldDefs().Add(QStringLiteral("COD_EMPR"), ftSmallint);
    d->FieldDefs().Add(QStringLiteral("NOM_EMPL"), ftString, 50);
    d->FieldDefs().Add(QStringLiteral("SAL_EMPL"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("FEC_INGR"), ftDateTime);
    d->FieldDefs().Add(QStringLiteral("DES_WIDE"), ftWideString, 50);
    d->FieldDefs().Add(QStringLiteral("VAL_BCD"), ftBCD);
    d->FieldDefs().Add(QStringLiteral("ACT_USUA"), ftString, 8);
    d->FieldDefs().Add(QStringLiteral("act_hora"), ftDateTime);
    // The fields must exist as objects before the display label can be set and before the dataset
    // is created.
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    // The calculated field has no definition behind it and is built by hand. The dataset is passed
    // as its owner, so it is not deleted here.
    auto* calc = new TStringField(d.get());
    calc->SetFieldName(QStringLiteral("NOM_CALC"));
    calc->SetFieldKind(fkCalculated);
    calc->SetDataSet(d.get());
    d->FieldByName(QStringLiteral("NOM_EMPL"))->SetDisplayLabel(QStringLiteral("Nombre del empleado"));
    d->CreateDataSet();
    // The text is not run against a database; the dialog takes the table and the condition from
    // it.
    d->SetCommandText(command);
    return d;
}

// Lower case, an alias, several lines and an ORDER BY give the statement builder something to
// clean up: the update must name the table without its alias and end at the condition.
const QString kEmple = QStringLiteral("select e.cod_empr, e.nom_empl, e.sal_empl\r\n"
                                      "  from GN_EMPLE e\r\n"
                                      " where e.cod_empr = 1 and e.nom_empl like 'ana%'\r\n"
                                      " order by e.nom_empl");

// Builds the field list from the employee query before each test and frees it afterwards. `campos`
// holds plain pointers, so the two calls must stay paired.
struct Fixture : ::testing::Test {
    void SetUp() override {
        data = Empleados(kEmple);
        TFrmGnUpdate::PLsGn_GenerarEstructura(data.get(), &campos, false);
    }
    void TearDown() override { TFrmGnUpdate::PLsGn_LiberarEstructura(&campos); }

    // Answers the dialog with `values` by field name, then presses "Si".
    void Responder(const std::vector<std::pair<QString, QString>>& values) {
        // The handler runs later, when the dialog opens, so it takes its own copy of `values`; the
        // caller's list is gone by then.
        ui.OnModalForm = [this, values](TCustomForm* form) {
            auto* u = dynamic_cast<TFrmGnUpdate*>(form);
            ASSERT_NE(u, nullptr);
            shown = u;
            caption = u->Caption();
            // Row 0 holds the headings. Column 1 is the field name and column 3 the value typed by
            // the user; names that match no row are simply not entered.
            for (int r = 1; r < u->StrngGrdUpdate->RowCount(); ++r)
                for (const auto& [name, value] : values)
                    if (u->StrngGrdUpdate->Cells(1, r) == name) u->StrngGrdUpdate->SetCells(3, r, value);
            u->BtnSiClick(nullptr);
        };
    }

    TScriptedInteraction ui;
    std::unique_ptr<TClientDataSet> data;
    std::vector<TArregloCampos*> campos;
    // Borrowed from the handler and valid just as long as the test's own form exists.
    TFrmGnUpdate* shown = nullptr;
    QString caption;
};

TEST_F(Fixture, UpdatableFieldsAndTheirTypes) {
    QStringList names, types;
    for (const TArregloCampos* c : campos) {
        names << c->lStNombCampo;
        types << c->lStTipoCampo;
        EXPECT_TRUE(c->lStValoCampo.isEmpty());
    }
    // COD_EMPR, ACT_USUA and the calculated field are left out; the comparison is
    // case-sensitive, so a lower-case audit name stays.
    EXPECT_EQ(names, (QStringList{"NOM_EMPL", "SAL_EMPL", "FEC_INGR", "DES_WIDE", "VAL_BCD", "act_hora"}));
    // Text is S, numbers N and dates D. The wide string and BCD fields get no type, which later
    // keeps them out of the update statement.
    EXPECT_EQ(types, (QStringList{"S", "N", "D", "", "", "D"}));
    EXPECT_EQ(campos[0]->lStDescCampo, QStringLiteral("Nombre del empleado"));
}

TEST_F(Fixture, StatementForTheSelection) {
    // The values cover trimming, a quote that must be doubled and a signed decimal. DES_WIDE has
    // no type, so "nada" must not appear in the result.
    Responder({{QStringLiteral("NOM_EMPL"), QStringLiteral("  O'Brien ")},
               {QStringLiteral("SAL_EMPL"), QStringLiteral("-1250.5")},
               {QStringLiteral("DES_WIDE"), QStringLiteral("nada")}});
    TFrmGnUpdate f;
    QString sql;
    ASSERT_TRUE(f.FboGn_EstructurarUpdate(&campos, nullptr, false, QStringLiteral("ADMIN"), sql, data.get()));
    // The condition comes out in upper case, without the "e." alias and without the ORDER BY. The
    // audit columns are added to the user's changes, and the time stays as a parameter for the
    // caller to fill.
    EXPECT_EQ(sql, QStringLiteral("Update GN_EMPLE set NOM_EMPL = 'O''Brien', SAL_EMPL = -1250.5, "
                                  "ACT_USUA = 'ADMIN', ACT_HORA = :P_ACT_HORA, ACT_ESTA = 'M' "
                                  "WHERE COD_EMPR = 1 AND NOM_EMPL LIKE 'ANA%'"));
    // The title contains the current year, so the expected text is built at run time.
    EXPECT_EQ(caption, QStringLiteral("Vextor ") + QString::number(YearOf(Now())) +
                           QStringLiteral(" - Actualización en Grupo."));
}

TEST_F(Fixture, StatementRefusedCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> values;
    };
    // Numbers go into the statement without quotes, so a text such as "10 OR 1=1" would become
    // part of the SQL. One bad number refuses the whole statement, even with a valid NOM_EMPL
    // beside it. In the last case no field with a type was changed, so there is nothing to set.
    const Case cases[] = {
        {"not a number", {{"NOM_EMPL", "X"}, {"SAL_EMPL", "10 OR 1=1"}}},
        {"two points", {{"SAL_EMPL", "1.2.3"}}},
        {"exponent", {{"SAL_EMPL", "1e5"}}},
        {"only fields without type", {{"DES_WIDE", "x"}, {"VAL_BCD", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Responder(c.values);
        TFrmGnUpdate f;
        // Starts with a text so that the check below proves a refusal clears it.
        QString sql = QStringLiteral("antes");
        EXPECT_FALSE(f.FboGn_EstructurarUpdate(&campos, nullptr, false, QStringLiteral("ADMIN"), sql, data.get()));
        EXPECT_TRUE(sql.isEmpty());
    }
}

TEST(MassUpdateStatement, TableAndConditionFromTheCommand) {
    TScriptedInteraction ui;
    struct Case {
        const char* name;
        QStringList command;
        QString expected;
    };
    const QString set = QStringLiteral("set NOM_EMPL = 'X', ACT_USUA = 'U1', ACT_HORA = :P_ACT_HORA, ACT_ESTA = 'M'");
    // Without a condition the statement ends in the blank after the SET part. In the second case
    // "e." goes from the qualified name, while the literal 'JOSE.E' keeps its point and letter.
    const Case cases[] = {
        {"no alias, no where", {"SELECT * FROM GN_EMPLE"}, QStringLiteral("Update GN_EMPLE ") + set + " "},
        {"alias only in qualified names",
         {"select * from gn_emple e", "where e.cod_empr = 2 and nom = 'JOSE.E'"},
         QStringLiteral("Update GN_EMPLE ") + set + " WHERE COD_EMPR = 2 AND NOM = 'JOSE.E'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = Empleados(c.command.join(QStringLiteral("\r\n")));
        // The list belongs to this turn of the loop and is freed at its end, as there is no
        // fixture here to do it.
        std::vector<TArregloCampos*> campos;
        TFrmGnUpdate::PLsGn_GenerarEstructura(data.get(), &campos, false);
        ui.OnModalForm = [](TCustomForm* form) {
            auto* u = static_cast<TFrmGnUpdate*>(form);
            // Row 1 is the first updatable field, NOM_EMPL, and column 3 its value.
            u->StrngGrdUpdate->SetCells(3, 1, QStringLiteral("X"));
            u->BtnSiClick(nullptr);
        };
        TFrmGnUpdate f;
        QString sql;
        EXPECT_TRUE(f.FboGn_EstructurarUpdate(&campos, nullptr, false, QStringLiteral("U1"), sql, data.get()));
        EXPECT_EQ(sql, c.expected);
        TFrmGnUpdate::PLsGn_LiberarEstructura(&campos);
    }
}

TEST_F(Fixture, PairsTextAndTheEmptyAnswer) {
    // Nothing typed: "Si" refuses and the dialog stays open; "No" then cancels.
    ui.OnModalForm = [this](TCustomForm* form) {
        auto* u = static_cast<TFrmGnUpdate*>(form);
        try {
            // The refusal arrives as an exception, so reaching the next line means nothing was
            // refused. The modal result must still be mrNone, which keeps the dialog open until
            // "No" closes it.
            u->BtnSiClick(nullptr);
            ADD_FAILURE() << "debía fallar";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, QStringLiteral("No Existen Modificaciones Para Actualizar!!!"));
        }
        EXPECT_EQ(u->ModalResult(), mrNone);
        u->BtnNoClick(nullptr);
    };
    {
        TFrmGnUpdate f;
        QString pairs = QStringLiteral("antes");
        EXPECT_FALSE(f.FboGn_EstructurarCambios(&campos, pairs, false));
        // A cancelled dialog leaves the caller's text alone, whereas a refused update statement
        // empties it.
        EXPECT_EQ(pairs, QStringLiteral("antes"));
    }

    Responder({{QStringLiteral("NOM_EMPL"), QStringLiteral(" X ")}, {QStringLiteral("DES_WIDE"), QStringLiteral("A")}});
    TFrmGnUpdate f;
    QString pairs;
    ASSERT_TRUE(f.FboGn_EstructurarCambios(&campos, pairs, false));
    // Values are trimmed but not quoted, and DES_WIDE is included although it has no type, unlike
    // in the update statement.
    EXPECT_EQ(pairs, QStringLiteral("NOM_EMPL=X,DES_WIDE=A"));
    EXPECT_EQ(f.FCAmposBloqueo, pairs);

    // The grid as shown.
    ASSERT_EQ(f.StrngGrdUpdate->RowCount(), int(campos.size()) + 1);
    const char* headers[] = {"DESCRIPCION", "CAMPO", "TIPO", "VALOR"};
    const int widths[] = {226, 127, 42, 178};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(f.StrngGrdUpdate->Cells(c, 0), QLatin1String(headers[c]));
        EXPECT_EQ(f.StrngGrdUpdate->ColWidths(c), widths[c]);
    }
    EXPECT_EQ(f.StrngGrdUpdate->Cells(0, 1), QStringLiteral("Nombre del empleado"));
    // Cells takes the column first: this is the type of the second field, SAL_EMPL.
    EXPECT_EQ(f.StrngGrdUpdate->Cells(2, 2), QStringLiteral("N"));
}

TEST_F(Fixture, SearchSelectsTheFirstMatchingDescription) {
    ui.OnModalForm = [](TCustomForm* form) {
        auto* u = static_cast<TFrmGnUpdate*>(form);
        // Setting the text runs the search at once. Case does not matter: "fec_" finds FEC_INGR,
        // which has no label of its own and sits in row 3 after NOM_EMPL and SAL_EMPL.
        u->EdtCampos->SetText(QStringLiteral("fec_"));
        EXPECT_EQ(u->StrngGrdUpdate->Row(), 3);
        // The match may lie anywhere in the description, here at the end of "Nombre del empleado",
        // and the selection can move back up from row 3 to row 1.
        u->EdtCampos->SetText(QStringLiteral("EMPLEADO"));
        EXPECT_EQ(u->StrngGrdUpdate->Row(), 1);
        u->EdtCampos->SetText(QStringLiteral("no existe"));
        EXPECT_EQ(u->StrngGrdUpdate->Row(), 1) << "nothing found, nothing moves";
        u->BtnNoClick(nullptr);
    };
    TFrmGnUpdate f;
    QString pairs;
    EXPECT_FALSE(f.FboGn_EstructurarCambios(&campos, pairs, false));
}

} // namespace
