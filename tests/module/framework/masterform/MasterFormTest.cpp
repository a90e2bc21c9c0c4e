// The master form against the application server: show sequence, rights,
// access checks, company change, closing, and the error dialog library.
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include "module/framework/components/UDateInfo.h"
#include "platform/rtl/IniFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QToolButton>

namespace {

using namespace kgtest;

// Registered during static initialization, before the tests run; googletest owns the object, and
// the variable exists only to make the call happen.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// The navigator keeps its visible buttons as a bit set; NavBtn turns a button into its bit.
bool visible(TfrmFormaMaestro& f, TNavigateBtn b) { return (f.KNvgdrFrm->VisibleButtons() & NavBtn(b)) != 0; }

// Lower-cased so that comparisons ignore case. Repeated fields stay in the list, because the
// rights test counts them.
QStringList columnFields(TfrmFormaMaestro& f) {
    QStringList out;
    for (int i = 0; i < f.DBGFrm->Columns().Count(); ++i) out << f.DBGFrm->Columns()[i]->FieldName().toLower();
    return out;
}

QStringList errorRecord() {
    QFile file(MasterFormEnvironment::ErrorRecord());
    // No file means that no error was recorded, which reads as an empty list.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------- show sequence

TEST_P(MasterFormTest, ShowSequenceLogsInAndOpensTheFirstCompany) {
    TFormaPrueba& f = Mostrar();

    // The login request: 8 elements in the order the server expects.
    ASSERT_EQ(VarArrayHighBound(f.UltimaSolicitud, 1), 7);
    EXPECT_EQ(VarToStr(f.UltimaSolicitud[0]), QStringLiteral("sesion"));
    EXPECT_EQ(VarToStr(f.UltimaSolicitud[1]), QStringLiteral("ADMIN"));
    // Type C and company 1 are the two leading parts of the session's rights string,
    // "1CSSSSSSSSS".
    EXPECT_EQ(VarToStr(f.UltimaSolicitud[3]), QStringLiteral("C"));
    EXPECT_EQ(f.UltimaSolicitud[4].toInt(), 1);
    EXPECT_EQ(VarToStr(f.UltimaSolicitud[5]), QStringLiteral("KGnLgqib"));
    EXPECT_EQ(VarToStr(f.UltimaSolicitud[6]), f.StDireccionMaquina());
    EXPECT_EQ(VarToStr(f.UltimaSolicitud[7]), QStringLiteral("DCOM"));

    EXPECT_FALSE(Application()->Terminated());
    EXPECT_EQ(Sesion().gStCodUsua, QStringLiteral("ADMIN"));
    EXPECT_EQ(Sesion().gStTipUsua, QStringLiteral("C"));
    EXPECT_EQ(f.Banderas(), QStringLiteral("SSSSSSSSS"));

    // Companies of the user, the session's company selected and current.
    EXPECT_EQ(f.cmbEmpresa->Codigos().CommaText(), QStringLiteral("1,2,3"));
    EXPECT_EQ(f.cmbEmpresa->Items().Strings(0), QStringLiteral("Lunderhal Colombia S.A.S."));
    EXPECT_EQ(f.cmbEmpresa->CodigoSeleccionado(), QStringLiteral("1"));
    // The application's tag carries the current company code. SetUp left it at 0, so 1 proves that
    // the show sequence set it.
    EXPECT_EQ(Application()->Tag(), 1);
    ASSERT_TRUE(f.CdsGnEmpre->Active());
    EXPECT_EQ(Trim(f.CdsGnEmpre->FieldByName(QStringLiteral("INI_EMPR"))->AsString()), QStringLiteral("LUNDCOL"));

    // The server's date format is process-wide now; the host's date follows it.
    EXPECT_EQ(FormatSettings().ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    // The formats before and after login differ only in the case of the month letters, so the text
    // of the date is unchanged.
    EXPECT_EQ(Sesion().gStFechaCliente, QStringLiteral("15/03/2026"));
    // In the VCL this switch lets a change of the system's regional settings reload the formats;
    // off, the date format taken from the login stays in force.
    EXPECT_FALSE(Application()->UpdateFormatSettings());

    // The first open leaves the master dataset open, empty and with its columns.
    ASSERT_TRUE(f.Maestro->Active());
    EXPECT_EQ(f.Maestro->RecordCount(), 0);
    // The added condition is false for any row, so the server returns the columns without data. A
    // test that needs rows must call AbrirTodo first.
    EXPECT_TRUE(Trim(f.Maestro->CommandText()).endsWith(QStringLiteral(" AND 1=0")))
        << f.Maestro->CommandText().toStdString();
    EXPECT_EQ(f.Panel4->Caption(), QStringLiteral("0"));
    // Sorted so that the check does not depend on the order in which the variables arrive.
    QStringList variables = f.VariablesPrograma();
    variables.sort();
    EXPECT_EQ(variables, (QStringList{QStringLiteral("QBTIMEOU"), QStringLiteral("QBURLINT")}));
    EXPECT_EQ(f.KDtstLgFrm->DataSet(), f.Maestro);
    EXPECT_EQ(f.KDtstLgFrm->Usuario(), QStringLiteral("ADMIN"));
    EXPECT_EQ(f.pnlPrograma->Caption(), QStringLiteral("KGnLgqib"));

    // Server data and the information line.
    EXPECT_EQ(f.gStSvrVersion, server->settings().version);
    EXPECT_EQ(f.gSmCantHilos, server->settings().threadCount);
    EXPECT_FALSE(f.gBoTraza);
    EXPECT_TRUE(f.InfoBde->Caption().startsWith(QStringLiteral("    Motor :") + f.MotorBD() +
                                                QStringLiteral("  Base :") + f.BaseDatos() +
                                                QStringLiteral("  Servidor : ") + f.ServidorBD()))
        << f.InfoBde->Caption().toStdString();
    EXPECT_TRUE(f.InfoBde->Caption().endsWith(QStringLiteral("     Protocolo: DCOM")));

    // Parameters menu just before "?".
    TMenuItem* root = f.MMnFrm->Items();
    // Both start at -1, so a menu with neither entry fails the check below: -1 + 1 is 0, not -1.
    int params = -1, help = -1;
    for (int i = 0; i < root->Count(); ++i) {
        if (root->Items(i)->Name() == QLatin1String("MnuParametros")) params = i;
        if (root->Items(i)->Caption() == QLatin1String("?")) help = i;
    }
    EXPECT_EQ(params + 1, help);
    ASSERT_EQ(root->Items(params)->Count(), 2);
    EXPECT_TRUE(root->Items(params)->Items(0)->Enabled()) << "the program has variables";

    // Grid popup: the colour items, a line, then the columns sorted by caption.
    TMenuItem* popup = f.PpMGrilla->Items();
    // Five colour items take positions 0 to 4 and the line position 5, so the column entries start
    // at 6.
    ASSERT_EQ(popup->Count(), 6 + f.DBGFrm->Columns().Count());
    EXPECT_TRUE(popup->Items(5)->IsLine());
    QStringList captions;
    for (int i = 6; i < popup->Count(); ++i) captions << popup->Items(i)->Caption();
    QStringList sorted = captions;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(captions, sorted);
    ASSERT_FALSE(captions.isEmpty());
    // The menu is sorted by caption while the grid keeps its own column order, so comparing
    // captions after the click shows that the entry leads to its own column and not to the one at
    // the same position.
    TMenuItem* last = popup->Items(popup->Count() - 1);
    last->Click();
    EXPECT_EQ(f.DBGFrm->Columns()[f.DBGFrm->SelectedIndex()]->Title().Caption(), last->Caption());
}

TEST_P(MasterFormTest, OutsideDcomTheConnectionUsesTheManagedIdentity) {
    // Only "DCOM" exactly is DCOM: another case or a trailing blank is the managed server.
    for (const QString& kind : {QStringLiteral("WCF"), QStringLiteral("dcom"), QStringLiteral("DCOM ")}) {
        SCOPED_TRACE(kind.toStdString());
        Sesion().gStTipoConexion = kind;
        TFormaPrueba& f = Mostrar();
        EXPECT_EQ(f.DCOMCnction->ComputerName(), QString());
        EXPECT_EQ(f.DCOMCnction->ServerName(), kStServerNameNet);
        EXPECT_EQ(f.DCOMCnction->ServerNameNet(), kStServerNameNet);
        EXPECT_EQ(f.DCOMCnction->ServerGUIDNet(), kStServerGUIDNet);
        EXPECT_EQ(f.DCOMCnction->PublicKeyToken(), kStPublicKeyToken);
        EXPECT_TRUE(f.InfoBde->Caption().endsWith(QStringLiteral("     Protocolo: ") + kind));
        EXPECT_EQ(Application()->Tag(), 1);
        // Destroyed here so that the next round does not construct its form while this one is
        // alive.
        form.reset();
    }
}

// Rights from answer element 11, by user type.
TEST_P(MasterFormTest, RightsFollowTheCompanyAndRightsString) {
    // The rights string given to the form, the nine flags expected from it, and then the state of
    // each control those flags govern.
    struct Case {
        const char* rights;
        QString flags;
        bool edit, insert, del, browse, postCancel, readOnly, auditor;
        bool delRegistro, delGeneral, updRegistro, updGeneral;
    };
    // Read against the columns, the flags are by position: 1 edit, 2 insert, 3 delete, 4 query, 5
    // print, 6 and 7 the delete logs by record and general, 8 and 9 the update logs likewise. For
    // "1DNNNNNSNSN" the first five become S and the last four stay SNSN, so both record logs show
    // and both general ones are hidden. Where edit, insert and delete are all N, post and cancel
    // disappear and the dataset is read-only; one of them left at S keeps it writable.
    const Case cases[] = {
        // Type C without flag characters: nothing is restricted.
        {"5C", "SSSSSSSSS", true, true, true, true, true, false, false, true, true, true, true},
        {"5CNNNSSNNNN", "NNNSSNNNN", false, false, false, true, false, true, false, false, false, false, false},
        // Auditor: query and print only.
        {"7A", "NNNSSNNNN", false, false, false, true, false, true, true, false, false, false, false},
        // D grants 1 to 5 and takes 6 to 9.
        {"1DNNNNNSNSN", "SSSSSSNSN", true, true, true, true, true, false, false, true, false, true, false},
        // Without the query right, edit and print go too.
        {"1CSSSNSSSSS", "NSSNNSSSS", false, true, true, false, true, false, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        Application()->SetTag(0);
        ui = std::make_unique<TScriptedInteraction>();
        // Built by hand instead of through Mostrar, because the hook must be in place before the
        // show sequence logs in.
        form = std::make_unique<TFormaPrueba>();
        const QString rights = QLatin1String(c.rights);
        // Only element 11 is replaced; the login itself runs with the session's own valid rights.
        form->AjustarRespuesta = [rights](Variant& out) { out[11] = Variant(rights); };
        form->PSecuenciaMostrar();
        TFormaPrueba& f = *form;
        EXPECT_EQ(f.Banderas(), c.flags);
        EXPECT_EQ(visible(f, nbEdit), c.edit);
        EXPECT_EQ(f.dtsFrm->AutoEdit(), false) << "no record: auto-edit stays off";
        EXPECT_EQ(visible(f, nbInsert), c.insert);
        EXPECT_EQ(visible(f, nbDelete), c.del);
        EXPECT_EQ(visible(f, nbFirst), c.browse);
        EXPECT_EQ(visible(f, nbLast), c.browse);
        EXPECT_EQ(visible(f, nbPost), c.postCancel);
        EXPECT_EQ(visible(f, nbCancel), c.postCancel);
        EXPECT_EQ(f.Maestro->ReadOnly(), c.readOnly);
        EXPECT_EQ(f.ModoAuditor(), c.auditor);
        // The form's own copy of the button set must agree with what the navigator shows.
        EXPECT_EQ(f.BtnNavigator, f.KNvgdrFrm->VisibleButtons());
        EXPECT_EQ(f.LogRegistro1->Visible(), c.delRegistro);
        EXPECT_EQ(f.LogGeneral1->Visible(), c.delGeneral);
        EXPECT_EQ(f.LogRegistro2->Visible(), c.updRegistro);
        EXPECT_EQ(f.LogGeneral2->Visible(), c.updGeneral);
        // A group entry stays visible while at least one of its two logs is; in the type D row the
        // record log alone keeps it.
        EXPECT_EQ(f.BorradoenGrupo1->Visible(), c.delRegistro || c.delGeneral);
        EXPECT_EQ(f.ActualizacionenGrupo1->Visible(), c.updRegistro || c.updGeneral);
        const QStringList cols = columnFields(f);
        // An auditor gets the three audit fields a second time, so their count is 2 instead of 1.
        for (const char* audit : {"act_usua", "act_hora", "act_esta"})
            EXPECT_EQ(cols.count(QLatin1String(audit)), c.auditor ? 2 : 1) << audit;
        form.reset();
    }
}

// Every element of the login answer lands in its own member; missing or empty
// elements keep the defaults.
TEST(MasterFormLogin, AnswerIsReadByName) {
    // The texts all differ, so two swapped text positions would show up as a mismatch.
    const Variant full = VarArrayOf({
        Variant(QStringLiteral("PG")),
        Variant(QStringLiteral("erp")),
        Variant(QStringLiteral("srv")),
        Variant(QStringLiteral("bloqueado")),
        Variant(true),
        Variant(true),
        Variant(true),
        Variant(QStringLiteral("1,2")),
        Variant(QStringLiteral("Uno,Dos")),
        Variant(QStringLiteral("9.1")),
        Variant(QStringLiteral("2026-01-02")),
        Variant(QStringLiteral("2CSSSSSSSSS")),
        Variant(42),
        Variant(QStringLiteral("yyyy-mm-dd")),
        Variant(std::int16_t(6)),
        Variant(true),
    });
    const TRespuestaLogin r = TRespuestaLogin::Leer(full);
    const std::pair<QString, QString> texts[] = {
        {r.Motor, QStringLiteral("PG")},
        {r.BaseDatos, QStringLiteral("erp")},
        {r.ServidorBD, QStringLiteral("srv")},
        {r.MensajeBloqueo, QStringLiteral("bloqueado")},
        {r.CodigosEmpresas, QStringLiteral("1,2")},
        {r.NombresEmpresas, QStringLiteral("Uno,Dos")},
        {r.VersionServidor, QStringLiteral("9.1")},
        {r.FechaServidor, QStringLiteral("2026-01-02")},
        {r.Permisos, QStringLiteral("2CSSSSSSSSS")},
        {r.FormatoFecha, QStringLiteral("yyyy-mm-dd")},
    };
    for (const auto& [got, expected] : texts) EXPECT_EQ(got, expected);
    EXPECT_TRUE(r.AccesoBloqueado);
    EXPECT_TRUE(r.TieneEmpresas);
    EXPECT_EQ(r.EnteroServidor, 42);
    EXPECT_EQ(r.CantHilos, 6);
    EXPECT_TRUE(r.Traza);

    struct Case {
        const char* name;
        Variant answer;
    };
    // Three ways of carrying no information: a value that is not an array, 16 nulls, and an answer
    // whose thread count is an explicit 0.
    const Case empty[] = {
        {"not an array", Variant()},
        {"nulls", VarArrayOf(std::vector<Variant>(16, Null))},
        {"zero threads",
         VarArrayOf({Variant(QStringLiteral("PG")), Null, Null, Null, Variant(false), Null, Variant(false), Null, Null,
                     Null, Null, Null, Null, Null, Variant(std::int16_t(0)), Variant(false)})},
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(c.name);
        const TRespuestaLogin d = TRespuestaLogin::Leer(c.answer);
        EXPECT_FALSE(d.AccesoBloqueado);
        EXPECT_FALSE(d.TieneEmpresas);
        EXPECT_EQ(d.Permisos, QString());
        EXPECT_EQ(d.EnteroServidor, 0);
        // One is the lowest thread count the reader returns: a missing, null or zero element gives
        // 1, so users of the count need not handle 0.
        EXPECT_EQ(d.CantHilos, 1);
        EXPECT_FALSE(d.Traza);
    }
}

TEST(MasterFormRights, StringParsing) {
    struct Case {
        const char* text;
        bool ok;
        const char* company;
        char type;
        const char* flags;
    };
    // The text before the type letter is the company and up to nine characters after it are the
    // flags. "12CSSNSSNNNNextra" gives company 12, type C and SSNSSNNNN, with "extra" cut off. In
    // "1DSSSSSCNN" the C wins over the earlier D, so everything before it, "1DSSSSS", becomes the
    // company.
    const Case cases[] = {
        {"5C", true, "5", 'C', ""},
        {"12CSSNSSNNNNextra", true, "12", 'C', "SSNSSNNNN"},
        {"7A", true, "7", 'A', ""},
        {"3D", true, "3", 'D', ""},
        // "C" is looked for first in the whole string.
        {"1DSSSSSCNN", true, "1DSSSSS", 'C', "NN"},
        {"1XSSS", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TPermisosSesion p;
        ASSERT_EQ(TPermisosSesion::Analizar(QLatin1String(c.text), p), c.ok);
        // After a failed parse the fields have no defined expectation, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(p.Empresa, QLatin1String(c.company));
        EXPECT_EQ(p.Tipo, QLatin1Char(c.type));
        EXPECT_EQ(p.Banderas, QLatin1String(c.flags));
    }
}

TEST_P(MasterFormTest, InvalidUserTypeAndFailedLogin) {
    // X is none of the known types C, A and D, so the show sequence must raise an error.
    Sesion().gStPermisosHost = QStringLiteral("1XSSSSSSSSS");
    try {
        Mostrar();
        // FAIL records the failure and returns from the test; under default settings it throws
        // nothing, so the handler below sees only the form's own exception.
        FAIL() << "debía fallar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Tipo de Usuario Invalido"));
    }

    // Valid rights again, so that the second attempt gets past the type check and fails on the
    // password.
    Sesion().gStPermisosHost = QStringLiteral("1CSSSSSSSSS");
    Sesion().gStClaveHost = QStringLiteral("otra-clave");
    try {
        Mostrar();
        FAIL() << "debía fallar";
    } catch (const Exception& e) {
        // The form puts its own prefix before the server's text, so the user sees both.
        EXPECT_EQ(e.Message, QStringLiteral("Error al iniciar sesión: ") + kg::appserver::kLoginError);
    }
}

// Thread count and trace switch: optional elements 14 and 15.
TEST_P(MasterFormTest, LoginAnswerLengths) {
    struct Case {
        const char* name;
        int length;  // elements kept
        int threads; // element 14 when kept
        bool trace;
        int expectedThreads;
        TColor motor;
    };
    // Fourteen elements end at index 13, so thread count and trace are both absent and fall back
    // to 1 and off. With 16 elements the given values apply, except that 0 threads again becomes
    // 1.
    const Case cases[] = {
        {"14 elements", 14, 0, false, 1, clBtnFace},
        {"16 elements", 16, 6, false, 6, clBtnFace},
        {"zero threads", 16, 0, false, 1, clBtnFace},
        {"trace on", 16, 2, true, 2, RGB(255, 255, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui = std::make_unique<TScriptedInteraction>();
        form = std::make_unique<TFormaPrueba>();
        // Taken before the show sequence, as the reference for an engine that gets no colour of
        // its own.
        const TColor before = form->pnlMotor->Color();
        form->AjustarRespuesta = [c](Variant& out) {
            std::vector<Variant> kept;
            // Rebuilds the answer from its first elements, so a shorter answer from the server is
            // simulated with otherwise real content.
            for (int i = 0; i < c.length; ++i) kept.push_back(out[i]);
            // Lengths 14 and 16 are the ones that fit here: with 15, index 15 would lie past the
            // end of the vector.
            if (c.length > 14) {
                kept[14] = Variant(std::int16_t(c.threads));
                kept[15] = Variant(c.trace);
            }
            out = VarArrayOf(kept);
        };
        form->PSecuenciaMostrar();
        EXPECT_EQ(form->gSmCantHilos, c.expectedThreads);
        EXPECT_EQ(form->gBoTraza, c.trace);
        // Without trace the mark is the engine's: green for "PG", none for the SQLite stand-in.
        const TColor engine = GetParam() == kg::appserver::Backend::PostgreSQL ? RGB(0, 128, 0) : before;
        // The trace colour takes precedence over the engine's, whichever backend is in use.
        EXPECT_EQ(form->pnlMotor->Color(), c.trace ? c.motor : engine);
        form.reset();
    }
}

TEST_P(MasterFormTest, BlockedAccessEndsTheApplication) {
    struct Case {
        const char* user;
        const char* program;
        QString message;
    };
    // One row is blocked through the program name and the other through the user, and each block
    // brings its own message text.
    const Case cases[] = {
        {"ADMIN", "KGnBloqu", QStringLiteral("Vextor\rPrograma en mantenimiento")},
        {"BLOQUEO", "KGnLgqib", QStringLiteral("Vextor\rUsuario bloqueado por el administrador")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // The previous round ended with the application terminated; without the reset this round's
        // check would pass without proving anything.
        Application()->ResetTerminated();
        Application()->SetTag(0);
        ui = std::make_unique<TScriptedInteraction>();
        Sesion().gStUsuarioHost = QLatin1String(c.user);
        Sesion().gStNomProg = QLatin1String(c.program);
        TFormaPrueba& f = Mostrar();
        EXPECT_TRUE(Application()->Terminated());
        ASSERT_EQ(ui->Count(QStringLiteral("message")), 1);
        EXPECT_EQ(ui->Last().Text, c.message);
        EXPECT_EQ(ui->Last().Icon, mtError);
        EXPECT_EQ(ui->Last().Caption, f.Caption());
        // A blocked login stops before the companies are loaded, so the selector stays empty and
        // the tag keeps the 0 set above.
        EXPECT_EQ(f.cmbEmpresa->Items().Count(), 0);
        EXPECT_EQ(Application()->Tag(), 0);
        form.reset();
    }
    // The flag belongs to the process, so it is cleared for whatever runs next.
    Application()->ResetTerminated();
}

TEST_P(MasterFormTest, UserWithoutCompaniesGetsNoData) {
    Sesion().gStUsuarioHost = QStringLiteral("SINEMPR");
    TFormaPrueba& f = Mostrar();
    EXPECT_FALSE(Application()->Terminated());
    // Asserted before indexing, since element 0 of an empty list must not be read.
    ASSERT_EQ(Mensajes().size(), 1);
    EXPECT_EQ(Mensajes()[0],
              QStringLiteral("El Usuario \"SINEMPR\" no tiene permisos para la(s) empresa(s) del sistema."));
    EXPECT_EQ(ui->Last().Icon, mtError);
    EXPECT_EQ(f.cmbEmpresa->Items().Count(), 0);
    // Without a company there is nothing to filter by, so the master dataset is not opened, yet
    // the application keeps running.
    EXPECT_FALSE(f.Maestro->Active());
    EXPECT_EQ(Application()->Tag(), 0);
}

// ---------------------------------------------------------------- company change

TEST_P(MasterFormTest, CompanyZeroHidesInsertAndARealCompanyRestoresIt) {
    struct Case {
        const char* rights;
        bool insertBefore;
    };
    // The second string has N as its insert flag. It shows that leaving company 0 brings back the
    // user's own right and does not simply turn the button on.
    for (const Case& c : {Case{"1CSSSSSSSSS", true}, Case{"1CSNSSSSSSS", false}}) {
        SCOPED_TRACE(c.rights);
        Application()->SetTag(0);
        ui = std::make_unique<TScriptedInteraction>();
        form = std::make_unique<TFormaPrueba>();
        const QString rights = QLatin1String(c.rights);
        form->AjustarRespuesta = [rights](Variant& out) { out[11] = Variant(rights); };
        form->PSecuenciaMostrar();
        TFormaPrueba& f = *form;
        ASSERT_EQ(visible(f, nbInsert), c.insertBefore);

        // "0" stands for no single company.
        QStringList items;
        for (int i = 0; i < f.cmbEmpresa->Items().Count(); ++i) items << f.cmbEmpresa->Items().Strings(i);
        // Names and codes are parallel lists matched by position, so the entry goes to the front
        // of both; adding it to one alone would shift each company onto its neighbour's code.
        items.prepend(QStringLiteral("Todas las empresas"));
        f.cmbEmpresa->SetItems(items);
        f.cmbEmpresa->Codigos().Insert(0, QStringLiteral("0"));
        f.cmbEmpresa->SeleccionarCodigo(QStringLiteral("0"));
        // The change handler is called directly, standing for the user's choice in the selector.
        f.cmbEmpresaChange(f.cmbEmpresa);
        EXPECT_EQ(Application()->Tag(), 0);
        EXPECT_FALSE(visible(f, nbInsert));
        EXPECT_TRUE(f.Maestro->Active());
        // Company 0 still opens the dataset, so the grid keeps its columns, but no rows come with
        // it.
        EXPECT_EQ(f.Maestro->RecordCount(), 0);

        f.cmbEmpresa->SeleccionarCodigo(QStringLiteral("2"));
        f.cmbEmpresaChange(f.cmbEmpresa);
        EXPECT_EQ(Application()->Tag(), 2);
        // The session's default company follows the selector, not just the application's tag.
        EXPECT_EQ(Sesion().gStCodEmprDefecto, QStringLiteral("2"));
        EXPECT_EQ(visible(f, nbInsert), c.insertBefore);
        EXPECT_EQ(Trim(f.CdsGnEmpre->FieldByName(QStringLiteral("INI_EMPR"))->AsString()), QStringLiteral("LUNDAND"));
        EXPECT_EQ(f.PD->Color(), clInfoBk) << "another company than the login one";
        f.AbrirTodo();
        // Makes the loop below meaningful: with no rows it would check nothing.
        EXPECT_GT(f.Maestro->RecordCount(), 0);
        for (f.Maestro->First(); !f.Maestro->Eof(); f.Maestro->Next())
            EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 2);

        f.cmbEmpresa->SeleccionarCodigo(QStringLiteral("1"));
        f.cmbEmpresaChange(f.cmbEmpresa);
        // Back on the login company, the panel returns to its neutral colour.
        EXPECT_EQ(f.PD->Color(), clBtnFace);
        form.reset();
    }
}

// ---------------------------------------------------------------- closing

TEST_P(MasterFormTest, ClosingSavesColoursOnlyWhenChangedAndConfirmed) {
    const QString ini = TfrmFormaMaestro::ArchivoColores();
    EXPECT_TRUE(ini.startsWith(MasterFormEnvironment::DriveC())) << ini.toStdString();
    // The temporary folder lasts for the whole process, and this test ends with a saved file, so
    // the run for the next backend would otherwise find it.
    QFile::remove(ini);

    TFormaPrueba& f = Mostrar();
    TCloseAction action = caFree;
    // Calling the handler directly leaves the form alive, so the same form can go through several
    // closings.
    f.FormClose(&f, action);
    EXPECT_EQ(ui->Count(QStringLiteral("message")), 0) << "nothing changed, nothing asked";
    EXPECT_FALSE(QFileInfo::exists(ini));
    // The server was told the program closed: its session is over.
    EXPECT_THROW(f.DCOMCnction->AppServerClient()->BuscarFechaServidor(), Exception);

    // Changed and answered No: still no file.
    f.DesactivarColores1Click(nullptr);
    EXPECT_TRUE(f.ColoresCambiados());
    // Answers are queued before the call, because the question is asked and answered inside
    // FormClose.
    ui->Answers.push_back(mrNo);
    f.FormClose(&f, action);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"));
    EXPECT_EQ(ui->Last().Icon, mtConfirmation);
    EXPECT_FALSE(QFileInfo::exists(ini));

    // A colour chosen in the dialog, then saved.
    ui->Colors.push_back(RGB(10, 20, 30));
    // Takes the colour queued above as the user's choice in the colour dialog, which makes it the
    // grid's focus colour.
    f.ColorFoco1Click(nullptr);
    EXPECT_EQ(f.DBGFrm->ColorFoco(), RGB(10, 20, 30));
    ui->Answers.push_back(mrYes);
    f.FormClose(&f, action);
    ASSERT_TRUE(QFileInfo::exists(ini));
    TIniFile file(ini);
    // After switching the colours off, both alternating rows have the same colour. The file holds
    // the text form given by ColorToString, so the comparison is between strings.
    EXPECT_EQ(file.ReadString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), QString()),
              ColorToString(clInfoBk));
    EXPECT_EQ(file.ReadString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), QString()),
              ColorToString(clInfoBk));
    EXPECT_EQ(file.ReadString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), QString()),
              ColorToString(RGB(10, 20, 30)));

    // Closing after the server went away: the error is ignored.
    http->Stop();
    // Closing must work even when the server cannot be told. TearDown stops the HTTP server again
    // afterwards, so Stop has to tolerate a second call.
    EXPECT_NO_THROW(f.FormClose(&f, action));
}

TEST_P(MasterFormTest, ShowingAgainKeepsOneSetOfHooks) {
    TFormaPrueba& f = Mostrar();
    const int items = f.PpMGrilla->Items()->Count();
    // A second pass over the same form: menu entries must not pile up, and dataset events must not
    // be hooked on top of themselves.
    f.PSecuenciaMostrar();
    EXPECT_EQ(f.PpMGrilla->Items()->Count(), items);
    f.AbrirTodo(); // the open hook runs once, not itself again
    EXPECT_EQ(f.Panel4->Caption(), QString::number(f.Maestro->RecordCount()));
    // Cancel is the answer to the delete question, and the form turns it into EAbort, so the row
    // is kept.
    ui->Answers.push_back(mrCancel);
    f.Maestro->First();
    EXPECT_THROW(f.Maestro->Delete(), EAbort);
    EXPECT_EQ(ui->Count(QStringLiteral("message")), 1) << "one question per delete";
}

// The master dataset reads in packets; the record counter shows the rows read,
// with "+" while the server has more, and the total once it has sent them all.
TEST_P(MasterFormTest, MasterDatasetReadsInPacketsAndTheCounterFollows) {
    TFormaPrueba& f = Mostrar();
    EXPECT_EQ(f.Maestro->PacketRecords, 5000);
    const int company = Application()->Tag();
    kg::appserver::SeedBulkLog(m_data.Owner(), company, 6000, 100000);
    // Counted by a direct query, because the demo data already holds rows for this company besides
    // the ones just added.
    const int total =
        int(Query(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = %1").arg(company)).rows.size());
    // With more than 5000 and at most 10000 rows, two packets are enough. A total of 6010, for
    // example, would give 5000 rows and "5000+" first, then 1010 rows and "6010".
    ASSERT_GT(total, 5000);
    ASSERT_LE(total, 10000);
    f.AbrirTodo();
    EXPECT_EQ(f.Maestro->FetchedRecordCount(), 5000);
    EXPECT_EQ(f.Panel4->Caption(), QStringLiteral("5000+"));
    // Returns the number of rows in the packet; the counter loses its "+" as this one brings the
    // last of them.
    EXPECT_EQ(f.Maestro->GetNextPacket(), total - 5000);
    EXPECT_EQ(f.Panel4->Caption(), QString::number(total));
}

TEST_P(MasterFormTest, HostSizesTheForm) {
    TFormaPrueba& f = Mostrar();
    // Height comes first, then width. The limits are the host's size less 18 in height and 2 in
    // width: 700 gives 682 and 1000 gives 998.
    f.CambiarTamano(700, 1000);
    EXPECT_EQ(f.MaxHeight(), 682);
    EXPECT_EQ(f.MaxWidth(), 998);
    // Changes the height alone: 500 - 18 is 482, and the width limit stays as it was.
    f.CambiarAltura(500);
    EXPECT_EQ(f.MaxHeight(), 482);
    EXPECT_EQ(f.MaxWidth(), 998);
}

// The top band at the sizes the host gives: nothing overlaps, nothing is hidden
// under the logo or cut at the band's edge, and the company selector shows the
// whole company name; at the designed size the design stands.
TEST_P(MasterFormTest, TopBandFitsAtEverySize) {
    form = std::make_unique<TFormaPrueba>();
    TFormaPrueba& f = *form;
    struct Case {
        int width, height;
        int logo;     // designed width of the logo column, -1: may shrink
        int selector; // designed width of the selector, -1: may shrink
    };
    // The first size is the designed one, so there the widths must match exactly; at the smaller
    // ones only the general rules below apply.
    const Case cases[] = {{1024, 640, 185, 400}, {931, 572, -1, -1}, {700, 450, -1, -1}};
    bool shown = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Set before the first Show, so the form is already at this size when its show sequence
        // runs.
        f.SetBounds(0, 0, c.width, c.height);
        if (!shown) f.Show(); // runs the show sequence
        shown = true;
        for (bool withDatePanel : {false, true}) {
            SCOPED_TRACE(withDatePanel ? "audit-date panel shown" : "audit-date panel hidden");
            // The command opens the date panel over the grid's panel; closed, it is back in the band.
            if (withDatePanel) {
                f.SpFiltroFechaClick(f.SpFiltroFecha);
            } else {
                f.PnlFecFilt->SetParent(f.PnlMenu);
                f.PnlFecFilt->SetVisible(false);
            }
            // Lets pending resize and layout events take effect before anything is measured.
            Application()->ProcessMessages();
            // In the band's own coordinates, starting at 0,0, because the bounds of its child
            // controls are relative to it.
            const QRect band(QPoint(0, 0), f.PnlMenu->Widget()->size());
            const QRect logo = f.PnlVextor->BoundsRect();
            EXPECT_GE(logo.width(), 60);
            // QRect::right() is the last pixel inside: at x 0 and width 800 it is 799. Adding 1
            // gives the first free pixel, so the logo must begin exactly where the band ends.
            EXPECT_EQ(f.PnlMenu->BoundsRect().right() + 1, logo.left());
            if (c.logo > 0) {
                EXPECT_EQ(logo.width(), c.logo);
            }
            // Hidden controls are left out: their bounds may overlap others without the user
            // seeing it.
            std::vector<TControl*> shownControls;
            for (TControl* k : f.PnlMenu->ControlList())
                if (k->Visible()) shownControls.push_back(k);
            for (TControl* k : shownControls) {
                SCOPED_TRACE(k->Name().toStdString());
                EXPECT_TRUE(band.contains(k->BoundsRect())) << "cut at the band's edge or under the logo";
                for (TControl* other : shownControls)
                    if (other != k) {
                        EXPECT_FALSE(k->BoundsRect().intersects(other->BoundsRect())) << other->Name().toStdString();
                    }
            }
            const QString name = f.cmbEmpresa->Text();
            ASSERT_FALSE(name.isEmpty());
            // Pixels kept for the drop-down arrow, which takes part of the selector's width away
            // from the text.
            const int arrow = 24;
            EXPECT_GE(f.cmbEmpresa->Width(),
                      QFontMetrics(f.cmbEmpresa->Widget()->font()).horizontalAdvance(name) + arrow)
                << name.toStdString();
            if (c.selector > 0) {
                EXPECT_EQ(f.cmbEmpresa->Width(), c.selector);
            }
        }
        // The last round left the date panel open over the grid's panel; it returns to the band,
        // hidden, before the next size is applied.
        f.PnlFecFilt->SetParent(f.PnlMenu);
        f.PnlFecFilt->SetVisible(false);
    }
}

// Picture of the form with demo data (run with --gtest_also_run_disabled_tests;
// KG_SCREENSHOT names the file, /tmp/masterform.png by default).
TEST_P(MasterFormTest, DISABLED_Screenshot) {
    form = std::make_unique<TFormaPrueba>();
    TFormaPrueba& f = *form;
    f.SetBounds(0, 0, 1100, 560);
    f.Show(); // runs the show sequence
    f.AbrirTodo();
    EXPECT_GT(f.Maestro->RecordCount(), 0);
    // Events are processed before and after Realign, so the picture shows the finished layout and
    // not one still in progress.
    Application()->ProcessMessages();
    f.Realign();
    Application()->ProcessMessages();
    // Both backends use the same file name, so when both run, the later picture replaces the
    // earlier one; filter by backend to keep a particular one.
    const QString file = qEnvironmentVariable("KG_SCREENSHOT", QStringLiteral("/tmp/masterform.png"));
    EXPECT_TRUE(f.Widget()->grab().save(file));
}

// Runs each TEST_P of this suite once per backend. The plain TEST cases are outside it and run a
// single time.
INSTANTIATE_TEST_SUITE_P(Backends, MasterFormTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// ---------------------------------------------------------------- pictures

// Without an icon theme (Xvfb, offscreen) every button of the top band shows a
// picture, enabled or not: none is a blank square.
TEST(MasterFormPictures, EveryToolbarButtonHasAPictureWithoutAnIconTheme) {
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    // Done before the form is built, so its buttons get their icons with no theme to draw on.
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("kg-sin-tema"));
    // Blank means no image, nothing but transparent pixels, or a single flat colour: a plain grey
    // square is visible but not varied, so it counts as blank.
    const auto blank = [](const QIcon& icon, QIcon::Mode mode) {
        const QImage img = icon.pixmap(QSize(16, 16), mode).toImage().convertToFormat(QImage::Format_ARGB32);
        if (img.isNull()) return true;
        bool visible = false, varied = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                visible = visible || qAlpha(img.pixel(x, y)) > 0;
                varied = varied || img.pixel(x, y) != img.pixel(0, 0);
            }
        return !visible || !varied;
    };
    // The show sequence is not run, so this test needs no application server.
    TFormaPrueba f;
    // Counts the buttons actually examined; without a minimum the test would pass if the search
    // found none.
    int checked = 0;
    ForEachControl(f.PnlMenu, [&](TControl* c) {
        auto* button = qobject_cast<QToolButton*>(c->Widget());
        // Other kinds of control, and buttons hidden from the user, have no picture to check.
        if (!button || !c->Visible()) return;
        SCOPED_TRACE(c->Name().toStdString());
        EXPECT_FALSE(blank(button->icon(), QIcon::Normal));
        EXPECT_FALSE(blank(button->icon(), QIcon::Disabled));
        ++checked;
    });
    for (int b = 0; b < kNavButtonCount; ++b) {
        // Hidden navigator buttons are skipped by testing their bit in the visible set.
        if (!(f.KNvgdrFrm->VisibleButtons() & NavBtn(TNavigateBtn(b)))) continue;
        SCOPED_TRACE(NavigateBtnNames().at(b).toStdString());
        EXPECT_FALSE(blank(f.KNvgdrFrm->Buttons(TNavigateBtn(b))->Button()->icon(), QIcon::Normal));
        ++checked;
    }
    // Forma / Tabla, copy, paste, query by example, saved filters, audit date and
    // the nine navigator buttons.
    EXPECT_GE(checked, 15);
    // The icon theme belongs to the process, so the values saved at the start are put back for
    // other tests.
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

// The calendar of the date buttons, as the user sees it (KG_SCREENSHOT names the file).
TEST(MasterFormPictures, DISABLED_CalendarScreenshot) {
    TScriptedInteraction ui;
    // The date text passed to GetDate below is written day first, and the calendar is to read it
    // that way.
    FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    TForm owner;
    TVextorDate dlg(&owner);
    const QString file = qEnvironmentVariable("KG_SCREENSHOT", QStringLiteral("/tmp/calendario.png"));
    // Set before GetDate, because the hook is called with the modal form while the calendar is up,
    // the only moment at which it can be grabbed.
    ui.OnModalForm = [&](TCustomForm* f) {
        Application()->ProcessMessages();
        EXPECT_TRUE(f->Widget()->grab().save(file));
    };
    dlg.GetDate(QStringLiteral("15/09/2026"));
}

// ---------------------------------------------------------------- error dialog

TEST(MasterFormErrors, KindFollowsTheExceptionClass) {
    TScriptedInteraction ui;
    // The record is shared by the whole process; lines left by another test would break the exact
    // comparison below.
    QFile::remove(MasterFormEnvironment::ErrorRecord());
    TFormaPrueba f;
    f.SetCaption(QStringLiteral("Log Integración Quibo"));
    // Holding the exception by pointer to its base keeps its real class, which decides the letter
    // at the start of the expected line.
    struct Case {
        std::unique_ptr<Exception> error;
        QString line;
    };
    // Filled with push_back because an initializer list copies its elements, and a unique_ptr
    // cannot be copied.
    std::vector<Case> cases;
    // A line holds the kind letter, the form's caption, the exception class and the message,
    // separated by bars. Resources give R, database errors D, conversions C, and other classes X.
    cases.push_back({std::make_unique<EOutOfResources>(QStringLiteral("sin recursos")),
                     QStringLiteral("R|Log Integración Quibo|EOutOfResources|sin recursos")});
    // EReconcileError below gets the same D as this class. The carriage return in the message is
    // written as a backslash and an r, so each error stays on one line of the record.
    cases.push_back({std::make_unique<EDatabaseError>(QStringLiteral("tabla\rbloqueada")),
                     QStringLiteral("D|Log Integración Quibo|EDatabaseError|tabla\\rbloqueada")});
    cases.push_back({std::make_unique<EReconcileError>(QStringLiteral("conflicto")),
                     QStringLiteral("D|Log Integración Quibo|EReconcileError|conflicto")});
    cases.push_back({std::make_unique<EConvertError>(QStringLiteral("'x' no es un número")),
                     QStringLiteral("C|Log Integración Quibo|EConvertError|'x' no es un número")});
    cases.push_back({std::make_unique<EListError>(QStringLiteral("índice")),
                     QStringLiteral("X|Log Integración Quibo|EListError|índice")});
    cases.push_back({std::make_unique<Exception>(QStringLiteral("otro")),
                     QStringLiteral("X|Log Integración Quibo|Exception|otro")});
    QStringList expected;
    for (const Case& c : cases) {
        f.AppException(&f, *c.error);
        expected << c.line;
    }
    // Without an exception the kind is G, and the class and message fields stay empty.
    f.PMostrarError(nullptr);
    expected << QStringLiteral("G|Log Integración Quibo||");
    EXPECT_EQ(errorRecord(), expected);
    // Errors go through the error library and not through the interaction service, so a test that
    // watches only messages does not notice them.
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);

    // Out of memory is raised again, never shown.
    EXPECT_THROW(f.AppException(&f, EOutOfMemory(QStringLiteral("memoria"))), EOutOfMemory);
    // The record has not grown, so the exception went out before the dialog library was called.
    EXPECT_EQ(errorRecord().size(), expected.size());
}

TEST(MasterFormErrors, MissingLibraryIsNamed) {
    const QByteArray saved = qgetenv("VEXTOR_LIB_PATH");
    qunsetenv("VEXTOR_LIB_PATH");
    TFormaPrueba f;
    try {
        f.PMostrarError(nullptr);
        // ADD_FAILURE does not return from the test as FAIL would, so the library path is still
        // restored at the end.
        ADD_FAILURE() << "debía fallar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("No se ha sido posible cargar la librería de Errores: VtxError.dll."));
    }
    qputenv("VEXTOR_LIB_PATH", saved);
}

} // namespace
