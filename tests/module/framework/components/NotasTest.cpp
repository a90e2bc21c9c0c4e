// Record notes against the application server in-process (SQLite and
// PostgreSQL): the button's glyph and dataset hooks, which notes are listed and
// counted, numbering, the alert rules, the checks before post, deletion with its
// questions, employees and files of a note, printing through "VtxNota.dll" and
// the alert mail to a real SMTP server on loopback.
#include "erp/app-server/Mailbox.h"
#include "module/framework/components/KNotas.h"
#include "module/framework/components/UNotas.h"
#include "module/host/CGnLgqib.h"
#include "module/integrationlog/UGnLgqib.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/module/integrationlog/LgqibFixture.h"
#include "tests/platform/mail/SmtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <set>

namespace {

using namespace lgqibtest;
using smtptest::SmtpTestServer;
using smtptest::TestCertificates;

// This initializer runs during static initialization, before main. That matters twice: the
// platform choice has to be in the environment before any Qt application object exists, and
// googletest needs the environment registered before RUN_ALL_TESTS. A QT_QPA_PLATFORM that is
// already set wins, so the tests can still be run on a real display. Googletest takes ownership of
// the object; nobody here deletes it.
auto* const g_env = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return static_cast<LgqibEnvironment*>(::testing::AddGlobalTestEnvironment(new LgqibEnvironment));
}();

// The mixed case is kept on purpose for the checks: this is the text stored in FOR_NOTA, while the
// value bound as P_FOR_NOTA is its upper-case form, FRMGNLGQIB.
const QString kForma = QStringLiteral("FrmGnLgqib");
const QString kTitulo = QStringLiteral("Integración Documental Tervane/Quibo");

// One row for Insertar. Being an aggregate with a default for the form, it can be written with
// five values for the usual form, or with six to place the note on another form.
struct Nota {
    int rmt;
    const char* usuario;
    const char* tipo;  // "U" or "G"
    const char* campo; // nullptr: form-level
    const char* valor;
    const char* forma = "FrmGnLgqib";
};

// Fixture run once per database backend. Tests put rows straight into the tables, open the dialog
// through the scripted interaction, act on it as the user would, and then read the tables again
// with Query. Nothing waits for real input: each modal form and message box is answered by `ui`.
class NotasTest : public LgqibServerTest {
protected:
    // The base class may skip the test, in which case the database must not be touched, so the
    // skip check comes straight after the base call. Googletest does not leave SetUp by itself
    // when a called function skips.
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        kg::appserver::DemoOptions o;
        o.password = kgtest::kTestPassword;
        // Seeding also writes outside the note tables, and that part stays. Notes, employees of
        // notes and files of notes are deleted right after, so each test counts and numbers only
        // the rows it inserts itself.
        kg::appserver::SeedDemoNotes(db(), o);
        for (const char* t : {"GN_NOTAS", "GN_CONOT", "GN_NFILE"})
            m_data.Owner().Execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)), {});
        // The environment belongs to the whole process and outlives the test, so the former value
        // is kept for TearDown. The directory itself is not created here; EscribirIni makes the
        // path it needs.
        m_drive = qgetenv("VEXTOR_DRIVE_C");
        qputenv("VEXTOR_DRIVE_C", m_dir.filePath(QStringLiteral("c")).toLocal8Bit());
        conn = Connect(&owner);
    }
    void TearDown() override {
        qputenv("VEXTOR_DRIVE_C", m_drive);
        LgqibServerTest::TearDown();
    }

    // Writes through the owner connection and so bypasses the dialog: no numbering, no defaults
    // and no checks run, and the caller picks RMT_NOTA. The note starts without alert ('N'), shown
    // ('S') and in state 'A'. The same user fills USU_NOTA, USU_ALTE and ACT_USUA, which is why a
    // test that needs another alternate user has to change it.
    void Insertar(const Nota& n, const QString& tema = QStringLiteral("Tema")) {
        m_data.Owner().Execute(
            QStringLiteral("INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, "
                           "TEM_NOTA, USU_NOTA, USU_ALTE, MOS_NOTA, ACT_USUA, ACT_ESTA) "
                           "VALUES (:F, :R, :C, :V, 'N', :T, :M, :U, :U, 'S', :U, 'A')"),
            [&](const QString& p) -> Variant {
                // The callback is asked for a value by parameter name. Folding the case makes the
                // comparison independent of how the name arrives, and the final return serves :U,
                // the one name not tested.
                const QString k = p.toUpper();
                if (k == QLatin1String("F")) return Variant(QLatin1String(n.forma));
                if (k == QLatin1String("R")) return Variant(n.rmt);
                // A form-level note needs a real NULL here, not an empty text, because the
                // form-level statements look for CAM_NOTA IS NULL.
                if (k == QLatin1String("C")) return n.campo ? Variant(QLatin1String(n.campo)) : Variant::Null();
                if (k == QLatin1String("V")) return n.valor ? Variant(QLatin1String(n.valor)) : Variant::Null();
                if (k == QLatin1String("T")) return Variant(QLatin1String(n.tipo));
                if (k == QLatin1String("M")) return Variant(tema);
                return Variant(QLatin1String(n.usuario));
            });
    }
    // The form is fixed to kForma, so the row belongs only to a note of that form with the same
    // number. The path is stored as given and the file need not exist; only the mail test with
    // attachments creates real files.
    void InsertarArchivo(int rmt, const QString& ruta, const QString& descripcion) {
        m_data.Owner().Execute(
            QStringLiteral("INSERT INTO GN_NFILE (ACT_USUA, ACT_ESTA, FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE) "
                           "VALUES ('ADMIN', 'A', :F, :R, :P, :D)"),
            [&](const QString& p) -> Variant {
                const QString k = p.toUpper();
                if (k == QLatin1String("F")) return Variant(kForma);
                if (k == QLatin1String("R")) return Variant(rmt);
                if (k == QLatin1String("P")) return Variant(ruta);
                return Variant(descripcion);
            });
    }
    // Meant for SELECT COUNT, which returns one row even over an empty table. With a statement
    // that returns no rows, at(0) throws and the test fails there.
    int Contar(const QString& sql) { return Query(sql).rows.at(0).at(0).toInt(); }
    // No row and a NULL column both give "<null>", so a comparison with an expected text fails
    // readably in either case. Surrounding blanks are dropped before comparing.
    QString Valor(const QString& sql) {
        const auto rs = Query(sql);
        return rs.rows.empty() || rs.rows[0][0].IsClear() ? QStringLiteral("<null>") : Trim(VarToStr(rs.rows[0][0]));
    }

    // Shows the dialog for the form or a record as user `usuario`; `dentro` runs while it is shown.
    void Mostrar(const QString& usuario, const QString& campo, const QString& tema,
                 const std::function<void(TFrmNotas&)>& dentro, const QString& forma = kForma) {
        // The hook stands in for the user while the modal form is up. ASSERT_NE in a lambda leaves
        // only the lambda, so after a wrong form type the dialog still closes and the test goes
        // on, already marked as failed.
        ui.OnModalForm = [&](TCustomForm* f) {
            auto* d = dynamic_cast<TFrmNotas*>(f);
            ASSERT_NE(d, nullptr);
            dentro(*d);
        };
        TFrmNotas dlg(&owner);
        dlg.PGenerarNotas(nullptr, conn, usuario, forma, kTitulo, campo, QStringLiteral("Secuencial"), tema);
        // By the time PGenerarNotas returns, the query is closed, and the dialog is destroyed at
        // the end of this function. Whatever a test wants to check later must therefore be copied
        // out inside `dentro`. The hook is cleared because it holds references to this call's
        // arguments.
        EXPECT_FALSE(dlg.QryGnNotas->Active());
        ui.OnModalForm = nullptr;
    }
    // Walks the whole dataset and leaves the cursor at its end. The set makes the comparison
    // independent of row order, but it would also hide a note listed twice. An empty dataset gives
    // an empty set.
    static std::set<int> Numeros(TDataSet* ds) {
        std::set<int> out;
        for (ds->First(); !ds->Eof(); ds->Next()) out.insert(ds->FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger());
        return out;
    }
    // Truncating lets a test that loops over several settings write the file again, each time with
    // nothing left of the former contents. The function returns void because ASSERT_TRUE needs
    // that.
    void EscribirIni(const QString& contenido) {
        const QString path = TConfigCorreo::ArchivoIni();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contenido.toUtf8());
    }
    // A new note posted in the dialog with mail flag `correo`; the dialog's trace goes to `traza`.
    void PublicarNota(const QString& correo, const std::function<void(TDataSet*)>& llenar, QStringList* traza = nullptr,
                      const std::function<void(TFrmNotas&)>& antes = {}) {
        // Empty field and value open the dialog at form level, so the new note has no key. The
        // alternate user is DIGITA, whose mailbox is the expected recipient in the mail tests.
        Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
            if (traza) d.OnTrazaCorreo = [traza](const QString& l) { *traza << l; };
            if (antes) antes(d);
            TDataSet* q = d.QryGnNotas;
            q->Append();
            q->FieldByName(QStringLiteral("TEM_NOTA"))->SetAsString(QStringLiteral("Falla de integración"));
            q->FieldByName(QStringLiteral("USU_ALTE"))->SetAsString(QStringLiteral("DIGITA"));
            if (llenar) llenar(q);
            // The mail flag goes in last. Switching ALE_NOTA resets COR_ALER to "N", so a flag set
            // before `llenar` could be lost when that callback turns the alert on.
            q->FieldByName(QStringLiteral("COR_ALER"))->SetAsString(correo);
            q->Post();
        });
    }

    // Parent of the connection and of the dialogs the tests create; `conn` is only a plain pointer
    // to the connection made for it in SetUp.
    TComponent owner;
    SDCOMConnection* conn = nullptr;
    // Records what the program shows in Calls and replies from queues: Answers for message boxes,
    // Files for the file picker, and OnModalForm for forms. A test that loops over cases clears
    // Calls first so that its counts start at zero.
    TScriptedInteraction ui;
    QTemporaryDir m_dir;
    QByteArray m_drive;
};

// A user sees their own notes plus the generic ones of anyone, always for the same form and the
// same key. The eight rows differ from the first in owner, kind, field, record or form, so each
// condition of the statement has a row that only it can exclude.
TEST_P(NotasTest, ListedAndCountedByOwnerKindFieldAndRecord) {
    Insertar({1, "ADMIN", "U", "RMT_LOGE", "2"});
    Insertar({2, "DIGITA", "G", "RMT_LOGE", "2"});   // generic of another user, same record
    Insertar({3, "CONSULTA", "U", "RMT_LOGE", "2"}); // personal of another user
    Insertar({4, "ADMIN", "U", nullptr, nullptr});   // form-level
    Insertar({5, "ADMIN", "U", "RMT_LOGE", "3"});    // another record
    Insertar({6, "DIGITA", "G", nullptr, nullptr});  // generic form-level of another user
    Insertar({7, "CONSULTA", "U", nullptr, nullptr});
    Insertar({8, "ADMIN", "U", "RMT_LOGE", "2", "FrmOtra"});
    struct Caso {
        const char* usuario;
        const char* campo;
        const char* tema;
        std::set<int> listadas;
    };
    // For ADMIN on record 2, note 1 is their own and note 2 is generic. Note 3 is personal to
    // CONSULTA, 5 belongs to record 3 and 8 to another form. With an empty field only 4 and 6
    // remain, since 7 is personal to CONSULTA. DIGITA gets nothing on record 3, because note 5 is
    // ADMIN's and personal.
    const Caso casos[] = {
        {"ADMIN", "RMT_LOGE", "2", {1, 2}}, {"admin", "RMT_LOGE", "2", {1, 2}}, // the user is bound upper-cased
        {"ADMIN", "", "", {4, 6}},          {"CONSULTA", "RMT_LOGE", "2", {2, 3}}, {"CONSULTA", "", "", {6, 7}},
        {"DIGITA", "RMT_LOGE", "3", {}},    {"ADMIN", "RMT_LOGE", "9", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.usuario) + "/" + c.campo + "/" + c.tema);
        std::set<int> vistas;
        Mostrar(QLatin1String(c.usuario), QLatin1String(c.campo), QLatin1String(c.tema),
                [&](TFrmNotas& d) { vistas = Numeros(d.QryGnNotas); });
        EXPECT_EQ(vistas, c.listadas);
        // The count and the list come from different statements, so each case is put to both:
        // PExistenNotas must say yes exactly when the list is not empty. If they drifted apart,
        // the button would announce notes that the dialog does not show, or the reverse.
        TFrmNotas dlg(&owner);
        EXPECT_EQ(dlg.PExistenNotas(nullptr, conn, QLatin1String(c.usuario), kForma, QLatin1String(c.campo),
                                    QLatin1String(c.tema), QLatin1String(c.tema)),
                  !c.listadas.empty());
    }
}

// Fixes the wording of the statements the dialog builds and the values bound to them. It covers
// four ways in: the existence count, the list for a key, the single note and the note by number.
// Only the text and parameters matter here, so the note table stays empty throughout.
TEST_P(NotasTest, StatementTextsAndBoundValues) {
    TFrmNotas dlg(&owner);
    // User, field and value are passed in lower case so that the checks below can tell a folded
    // value from one passed through: "abc" must arrive as "ABC".
    dlg.PExistenNotas(nullptr, conn, QStringLiteral("admin"), QStringLiteral("FrmGnLgqib"), QStringLiteral("rmt_loge"),
                      QStringLiteral("abc"), QStringLiteral("abc"));
    // Compared line by line with its blanks, unlike the list statements further down, which are
    // compared after their white space is collapsed.
    EXPECT_EQ(dlg.QryExiste->SQL()->ToStringList(),
              (QStringList{" SELECT COUNT(FOR_NOTA) AS EXISTE ", " FROM GN_NOTAS ",
                           " WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE :P_USU_NOTA ",
                           "        AND UPPER(CAM_NOTA) LIKE UPPER(:P_CAM_NOTA) AND UPPER(CON_CAMP) LIKE :P_CON_CAMP) ",
                           "    OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA ",
                           "        AND UPPER(CAM_NOTA) LIKE :P_CAM_NOTA AND UPPER(CON_CAMP) LIKE :P_CON_CAMP) "}));
    const auto param = [](TCustomClientDataSet* q, const char* n) {
        return q->Params().ParamByName(QLatin1String(n))->AsString();
    };
    EXPECT_EQ(param(dlg.QryExiste, "P_FOR_NOTA"), QStringLiteral("FRMGNLGQIB"));
    EXPECT_EQ(param(dlg.QryExiste, "P_USU_NOTA"), QStringLiteral("ADMIN"));
    EXPECT_EQ(param(dlg.QryExiste, "P_CAM_NOTA"), QStringLiteral("RMT_LOGE"));
    EXPECT_EQ(param(dlg.QryExiste, "P_CON_CAMP"), QStringLiteral("ABC"));
    // A field name of blanks counts form-level notes.
    dlg.PExistenNotas(nullptr, conn, QStringLiteral("ADMIN"), kForma, QStringLiteral("  "), QString(), QString());
    // LIKE against NULL is never true in SQL, so notes without a field can only be found with IS
    // NULL. A field name made of blanks has to take that branch as if it were empty, and the
    // statement then has no P_CAM_NOTA to bind.
    EXPECT_TRUE(dlg.QryExiste->CommandText().contains(QStringLiteral("CAM_NOTA IS NULL")));
    EXPECT_EQ(dlg.QryExiste->Params().FindParam(QStringLiteral("P_CAM_NOTA")), nullptr);

    // Declared outside the callbacks because each dialog's query is gone when its text is
    // compared.
    QStringList listado, unica, porNumero;
    QString caption;
    Mostrar(QStringLiteral("ADMIN"), QStringLiteral("RMT_LOGE"), QStringLiteral("2"), [&](TFrmNotas& d) {
        listado = d.QryGnNotas->SQL()->ToStringList();
        caption = d.Caption();
    });
    // The common start of the three list statements. Columns are named one by one, so adding a
    // field to the dialog's query means adding it here as well.
    const QString columnas = QStringLiteral(
        "SELECT FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, FEC_ALER, CUM_ALER, TEM_NOTA, PRI_ALER, "
        "COR_ALER, USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2, DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA, LIT_NOTA, "
        "ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_NOTAS");
    // Joins the lines and reduces each run of white space to one blank, so the expected text need
    // not follow the line breaks of the statement.
    const auto junto = [](const QStringList& l) { return l.join(QLatin1Char(' ')).simplified(); };
    EXPECT_EQ(junto(listado),
              columnas + QStringLiteral(" WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) LIKE "
                                        ":P_USU_NOTA AND CAM_NOTA LIKE :P_CAM_NOTA AND CON_CAMP LIKE :P_CON_CAMP) "
                                        "OR (TIP_ALER LIKE 'G' AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND "
                                        "UPPER(CAM_NOTA) LIKE :P_CAM_NOTA AND UPPER(CON_CAMP) LIKE :P_CON_CAMP)"));
    // The title, the label of the key and its value, joined by hyphens. The single-note window
    // checked further down starts with the form name instead, although it is given the same title.
    EXPECT_EQ(caption, kTitulo + QStringLiteral("-Secuencial-2"));

    // A window opened for one note offers delete, edit, post and cancel only. The mask is compared
    // as a whole, so an insert or record-moving button showing up would fail the check too.
    ui.OnModalForm = [&](TCustomForm* f) {
        unica = static_cast<TFrmNotas*>(f)->QryGnNotas->SQL()->ToStringList();
        caption = f->Caption();
        EXPECT_EQ(static_cast<TFrmNotas*>(f)->NvgNotas->VisibleButtons(),
                  NavBtn(nbDelete) | NavBtn(nbEdit) | NavBtn(nbPost) | NavBtn(nbCancel));
    };
    TFrmNotas d2(&owner);
    d2.PGenerarNotaUnica(nullptr, conn, QStringLiteral("ADMIN"), kForma, kTitulo, QStringLiteral("RMT_LOGE"),
                         QStringLiteral("Secuencial"), QStringLiteral("2"), 7);
    EXPECT_EQ(junto(unica), columnas + QStringLiteral(" WHERE UPPER(FOR_NOTA) LIKE :P_FOR_NOTA AND UPPER(USU_NOTA) "
                                                      "LIKE :P_USU_NOTA AND RMT_NOTA = :P_RMT_NOTA"));
    EXPECT_EQ(caption, kForma + QStringLiteral("-Secuencial-2"));
    // Note 7 does not exist. The window opens over an empty result, which is enough to look at the
    // bound number.
    EXPECT_EQ(d2.QryGnNotas->Params().ParamByName(QStringLiteral("P_RMT_NOTA"))->AsInteger(), 7);

    ui.OnModalForm = [&](TCustomForm* f) {
        porNumero = static_cast<TFrmNotas*>(f)->QryGnNotas->SQL()->ToStringList();
        caption = f->Caption();
    };
    // No note 3 is stored and the callback changes nothing; in that situation the call answers
    // "N". This window has a fixed caption, with neither form nor key in it.
    TFrmNotas d3(&owner);
    EXPECT_EQ(d3.PVerNota(nullptr, conn, QStringLiteral("ADMIN"), QStringLiteral("FrmGnLgqib"), 3),
              QStringLiteral("N"));
    EXPECT_EQ(junto(porNumero),
              columnas + QStringLiteral(" WHERE UPPER(FOR_NOTA) = :FOR_NOTA AND RMT_NOTA = :RMT_NOTA"));
    EXPECT_EQ(caption, QStringLiteral("Nota"));
    EXPECT_EQ(d3.QryGnNotas->Params().ParamByName(QStringLiteral("FOR_NOTA"))->AsString(),
              QStringLiteral("FrmGnLgqib"));
}

// Follows one note from Append through Post to a later edit, checking what the dialog fills in at
// each stage, and then shows that the numbering starts again for each form.
TEST_P(NotasTest, NewNoteDefaultsNumberingAndServerTimeOnEdit) {
    // One row numbered 5 tells the possible rules apart: the next number must be 6, which comes
    // from the highest number of the form, not from the number of rows (2) or from the user's own
    // notes (1).
    Insertar({5, "DIGITA", "U", nullptr, nullptr}); // another user's note counts for the numbering
    Mostrar(QStringLiteral("ADMIN"), QStringLiteral("RMT_LOGE"), QStringLiteral("4"), [&](TFrmNotas& d) {
        TDataSet* q = d.QryGnNotas;
        q->Append();
        // Tells a NULL field from an empty one; AsString alone would give an empty text for both.
        const auto v = [&](const char* n) {
            TField* f = q->FieldByName(QLatin1String(n));
            return f->IsNull() ? QStringLiteral("<null>") : f->AsString();
        };
        EXPECT_EQ(v("ALE_NOTA"), QStringLiteral("N"));
        EXPECT_EQ(v("MOS_NOTA"), QStringLiteral("S"));
        EXPECT_EQ(v("USU_NOTA"), QStringLiteral("ADMIN"));
        EXPECT_EQ(v("USU_ALTE"), QStringLiteral("ADMIN"));
        EXPECT_EQ(v("FOR_NOTA"), kForma);
        EXPECT_EQ(v("TIP_ALER"), QStringLiteral("U"));
        EXPECT_EQ(v("ACT_ESTA"), QStringLiteral("A"));
        // The key given when the dialog was opened goes into the new note, field and value apart,
        // so that the list statement finds it again. The value also serves as the initial topic,
        // which is why this note can be posted without typing one.
        EXPECT_EQ(v("CAM_NOTA"), QStringLiteral("RMT_LOGE"));
        EXPECT_EQ(v("CON_CAMP"), QStringLiteral("4"));
        EXPECT_EQ(v("TEM_NOTA"), QStringLiteral("4"));
        EXPECT_EQ(v("FEC_ALER"), QStringLiteral("<null>"));
        // The number is given out during Post, not on Append, so a cancelled note uses none up.
        // The dialog keeps it in FRMT_NOTA.
        q->Post();
        EXPECT_EQ(q->FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger(), 6);
        EXPECT_EQ(d.FRMT_NOTA, 6);
        EXPECT_TRUE(d.gBoModificado);
        // Editing marks the note "M" with the server's time.
        const TDateTime antes = conn->AppServerClient()->BuscarFechaServidor();
        q->Edit();
        EXPECT_EQ(v("ACT_ESTA"), QStringLiteral("M"));
        // TDateTime counts days, so 1.0 / 86400 is one second. The margin covers a time kept in
        // whole seconds: 10:15:07.8 read from the server and stored as 10:15:07 would otherwise
        // look earlier than `antes`.
        EXPECT_GE(q->FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime(), antes - 1.0 / 86400);
        q->Post();
    });
    // The edit must have changed the same row: it keeps number 6 and its key, and only its state
    // goes from "A" to "M".
    EXPECT_EQ(Valor(QStringLiteral("SELECT ACT_ESTA FROM GN_NOTAS WHERE RMT_NOTA = 6")), QStringLiteral("M"));
    EXPECT_EQ(Valor(QStringLiteral("SELECT CON_CAMP FROM GN_NOTAS WHERE RMT_NOTA = 6")), QStringLiteral("4"));

    // The first note of a form gets 1.
    Mostrar(
        QStringLiteral("ADMIN"), QString(), QString(),
        [&](TFrmNotas& d) {
            // The other form already holds notes 5 and 6, yet this one gets 1. Here the topic has
            // to be typed, because without a key there is no value to take it from.
            d.QryGnNotas->Append();
            d.QryGnNotas->FieldByName(QStringLiteral("TEM_NOTA"))->SetAsString(QStringLiteral("Primera"));
            d.QryGnNotas->Post();
            EXPECT_EQ(d.QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger(), 1);
        },
        QStringLiteral("FrmNueva"));
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE FOR_NOTA = 'FrmNueva' AND RMT_NOTA = 1")), 1);
}

// The first half drives the rule through the field ALE_NOTA, the second through the check box and
// its click handler, which enables the alert controls. The note is never posted.
TEST_P(NotasTest, AlertSwitchAndItsCheckBox) {
    Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
        TDataSet* q = d.QryGnNotas;
        q->Append();
        const auto v = [&](const char* n) {
            TField* f = q->FieldByName(QLatin1String(n));
            return f->IsNull() ? QStringLiteral("<null>") : f->AsString();
        };
        // Turning the alert on supplies priority 1, shown, not done and no mail. The date is
        // deliberately not supplied: the user has to enter it, and Post refuses an alert without
        // one.
        q->FieldByName(QStringLiteral("ALE_NOTA"))->SetAsString(QStringLiteral("S"));
        EXPECT_EQ(v("PRI_ALER"), QStringLiteral("1"));
        EXPECT_EQ(v("MOS_NOTA"), QStringLiteral("S"));
        EXPECT_EQ(v("CUM_ALER"), QStringLiteral("N"));
        EXPECT_EQ(v("COR_ALER"), QStringLiteral("N"));
        // Date and mail flag are filled in so that switching the alert off has something to undo.
        // Date and priority must then become NULL, while the three flags go to "N" and not to
        // NULL.
        q->FieldByName(QStringLiteral("FEC_ALER"))->SetAsDateTime(EncodeDate(2026, 5, 1));
        q->FieldByName(QStringLiteral("COR_ALER"))->SetAsString(QStringLiteral("S"));
        q->FieldByName(QStringLiteral("ALE_NOTA"))->SetAsString(QStringLiteral("N"));
        EXPECT_EQ(v("FEC_ALER"), QStringLiteral("<null>"));
        EXPECT_EQ(v("PRI_ALER"), QStringLiteral("<null>"));
        EXPECT_EQ(v("COR_ALER"), QStringLiteral("N"));
        EXPECT_EQ(v("MOS_NOTA"), QStringLiteral("N"));
        EXPECT_EQ(v("CUM_ALER"), QStringLiteral("N"));

        // The handler is called by hand after the state is set, since no real click takes place.
        // It reads the state of the box, so the two calls must stay in this order.
        d.ChkAlertas->SetChecked(true);
        d.ChkAlertasClick(d.ChkAlertas);
        for (TControl* c : std::initializer_list<TControl*>{d.ChkCorreo, d.ChkCumplida, d.ChkMostrar, d.EdtFecha,
                                                            d.KsFecha, d.CmbPrioridad})
            EXPECT_TRUE(c->Enabled()) << c->Name().toStdString();
        // The list position follows PRI_ALER: the default "1" selects item 1, and a priority
        // cleared to NULL selects nothing, which is -1. The date box also turns grey when it is
        // disabled.
        EXPECT_EQ(d.CmbPrioridad->ItemIndex(), 1);
        EXPECT_EQ(d.EdtFecha->Color(), clWindow);
        d.ChkAlertas->SetChecked(false);
        d.ChkAlertasClick(d.ChkAlertas);
        for (TControl* c : std::initializer_list<TControl*>{d.ChkCorreo, d.ChkCumplida, d.ChkMostrar, d.EdtFecha,
                                                            d.KsFecha, d.CmbPrioridad})
            EXPECT_FALSE(c->Enabled()) << c->Name().toStdString();
        EXPECT_EQ(d.CmbPrioridad->ItemIndex(), -1);
        EXPECT_EQ(d.EdtFecha->Color(), clBtnFace);
        // Discards the pending insert, so that the dialog closes with nothing left to save.
        q->Cancel();
    });
}

// Each case leaves out one thing and expects the message for it. The first leaves out both the
// date and the topic, and must still complain about the date; that is what proves the order of the
// checks.
TEST_P(NotasTest, ChecksBeforePostInTheirOrder) {
    struct Caso {
        const char* nombre;
        std::function<void(TDataSet*)> llenar;
        QString mensaje;
    };
    const auto set = [](TDataSet* q, const char* n, const Variant& v) {
        q->FieldByName(QLatin1String(n))->SetValue(v);
    };
    // Within a case the order counts too: ALE_NOTA is set first because it fills in the priority.
    // In the second case the priority "1" that it supplies is then removed again; done the other
    // way round, the note would have a priority and be accepted.
    const Caso casos[] = {
        {"alerta sin fecha",
         [&](TDataSet* q) {
             set(q, "ALE_NOTA", Variant(QStringLiteral("S")));
             set(q, "TEM_NOTA", Variant::Null());
         },
         QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!")},
        {"alerta sin prioridad",
         [&](TDataSet* q) {
             set(q, "ALE_NOTA", Variant(QStringLiteral("S")));
             set(q, "FEC_ALER", Variant::FromDateTime(EncodeDate(2026, 5, 1)));
             set(q, "PRI_ALER", Variant::Null());
         },
         QStringLiteral("No Existe Prioridad de Alerta!!")},
        {"sin tema", [&](TDataSet* q) { set(q, "TEM_NOTA", Variant::Null()); },
         QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
            TDataSet* q = d.QryGnNotas;
            // The note starts out with a topic, so that a case fails only for what it takes away
            // itself.
            q->Append();
            set(q, "TEM_NOTA", Variant(QStringLiteral("Tema")));
            c.llenar(q);
            try {
                q->Post();
                ADD_FAILURE() << "se guardó";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message, c.mensaje);
            }
            // A refused note stays in insert state with the user's data still in it, and takes no
            // number, so the user can correct it and post again.
            EXPECT_EQ(q->State(), dsInsert);
            EXPECT_TRUE(q->FieldByName(QStringLiteral("RMT_NOTA"))->IsNull());
            q->Cancel();
        });
    }
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 0);
}

// Deleting a note with files asks twice, and a "no" to either question must leave both tables as
// they were. After two "yes" answers the file rows go together with the note.
TEST_P(NotasTest, DeleteAsksTwiceWhenTheNoteHasFiles) {
    Insertar({1, "ADMIN", "U", nullptr, nullptr});
    InsertarArchivo(1, QStringLiteral("/tmp/a.txt"), QStringLiteral("A"));
    InsertarArchivo(1, QStringLiteral("/tmp/b.txt"), QStringLiteral("B"));
    struct Caso {
        const char* nombre;
        std::deque<TModalResult> respuestas;
        int notas, archivos, preguntas;
    };
    // The cases share the same rows and must run in this order: the two refusals leave one note
    // and two files for the next case, and only the last one deletes. A case added after it would
    // find an empty table.
    const Caso casos[] = {
        {"no a la primera", {mrNo}, 1, 2, 1},
        {"no a la segunda", {mrYes, mrNo}, 1, 2, 2},
        {"sí a las dos", {mrYes, mrYes}, 0, 0, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ui.Calls.clear();
        // Each message box takes the next answer from the queue. After a "no" to the first
        // question the second is not asked, so one answer is enough for that case.
        ui.Answers = c.respuestas;
        Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
            ASSERT_EQ(d.QryGnNfile->RecordCount(), 2);
            // A refusal ends Delete with EAbort, the exception that Delphi-style programs treat as
            // silent: the operation stops and no error box appears. The flag gBoModificado must
            // stay off then, since nothing changed.
            if (c.notas == 1)
                EXPECT_THROW(d.QryGnNotas->Delete(), EAbort);
            else
                d.QryGnNotas->Delete();
            EXPECT_EQ(d.gBoModificado, c.notas == 0);
        });
        ASSERT_EQ(ui.Count(QStringLiteral("message")), c.preguntas);
        // Index 0 holds an entry recorded before the first question, so the questions begin at 1.
        // The ASSERT above stops the test before an index could run past the end of Calls.
        EXPECT_EQ(ui.Calls[1].Text, QStringLiteral("Desea Eliminar el Registro?"));
        EXPECT_EQ(ui.Calls[1].Caption, kTitulo);
        EXPECT_EQ(ui.Calls[1].Icon, mtConfirmation);
        if (c.preguntas == 2) {
            EXPECT_EQ(ui.Calls[2].Text, QStringLiteral("La nota seleccionada contiene archivos asociados que serán "
                                                       "eliminados.\r\nDesea continuar?"));
        }
        EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), c.notas);
        EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE")), c.archivos);
    }
}

// Takes one file row through its life: defaults on Append, path chosen with the ellipsis button,
// path changed later, and the file opened by button and by double click. The files do not exist,
// and nothing here needs them, since the picker and the shell are scripted.
TEST_P(NotasTest, FileRowsAddedEditedAndOpened) {
    Insertar({1, "ADMIN", "U", nullptr, nullptr});
    const QString ruta = m_dir.filePath(QStringLiteral("soporte.txt"));
    const QString otra = m_dir.filePath(QStringLiteral("otro.txt"));
    Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
        TDataSet* a = d.QryGnNfile;
        ASSERT_TRUE(a->Active());
        a->Append();
        EXPECT_EQ(a->FieldByName(QStringLiteral("FOR_NOTA"))->AsString(), kForma);
        EXPECT_EQ(a->FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger(), 1);
        EXPECT_EQ(a->FieldByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("A"));
        EXPECT_EQ(a->FieldByName(QStringLiteral("ACT_USUA"))->AsString(), QStringLiteral("ADMIN"));
        EXPECT_FALSE(a->FieldByName(QStringLiteral("ACT_HORA"))->IsNull());
        a->FieldByName(QStringLiteral("DES_FILE"))->SetAsString(QStringLiteral("Traza"));
        // The ellipsis picks the path, trimmed, when the path column is selected.
        d.GrdArchivos->SetSelectedIndex(1);
        ui.Files = {QStringLiteral("  ") + ruta + QStringLiteral(" ")};
        d.GrdArchivosEditButtonClick(nullptr);
        EXPECT_EQ(ui.Last().Kind, QStringLiteral("open"));
        EXPECT_EQ(ui.Last().Text, QStringLiteral("Archivo a Adicionar"));
        // The picker starts from the path already in the row, so it starts empty for a new one. On
        // the later edit it has to start from `ruta`.
        EXPECT_EQ(ui.Last().FileName, QString());
        EXPECT_EQ(a->FieldByName(QStringLiteral("RUT_FILE"))->AsString(), ruta);
        a->Post();
        EXPECT_TRUE(a->Active());
        EXPECT_EQ(a->RecordCount(), 1);

        // On the description column it does nothing.
        d.GrdArchivos->SetSelectedIndex(0);
        // The count of recorded calls shows that no picker was opened, and dsBrowse that the row
        // was not put in edit. Both are needed, since either could go wrong alone.
        const size_t llamadas = ui.Calls.size();
        d.GrdArchivosEditButtonClick(nullptr);
        EXPECT_EQ(ui.Calls.size(), llamadas);
        EXPECT_EQ(a->State(), dsBrowse);

        // Editing the path: the row is put in edit and stays "A".
        d.GrdArchivos->SetSelectedIndex(1);
        ui.Files = {otra};
        d.GrdArchivosEditButtonClick(nullptr);
        EXPECT_EQ(ui.Last().FileName, ruta);
        EXPECT_EQ(a->State(), dsEdit);
        a->Post();

        // Opening goes through the shell with the verb "open".
        d.BtnAbrirClick(nullptr);
        // Shell calls are recorded in the same structure as message boxes and pickers: Text holds
        // the file, Caption the verb, and DefaultButton the window mode. Directory and Filter must
        // stay empty.
        EXPECT_EQ(ui.Last().Kind, QStringLiteral("shell"));
        EXPECT_EQ(ui.Last().Text, otra);
        EXPECT_EQ(ui.Last().Caption, QStringLiteral("open"));
        EXPECT_EQ(ui.Last().Directory, QString());
        EXPECT_EQ(ui.Last().Filter, QString());
        EXPECT_EQ(ui.Last().DefaultButton, SW_SHOWNORMAL);
        const int shells = ui.Count(QStringLiteral("shell"));
        // Double click must do the same as the button, exactly once.
        d.GrdArchivosDblClick(nullptr);
        EXPECT_EQ(ui.Count(QStringLiteral("shell")), shells + 1);
    });
    // One row in the end, holding the second path. It still has state "A", whereas an edited note
    // changes to "M".
    const auto rs = Query(QStringLiteral("SELECT RUT_FILE, DES_FILE, ACT_ESTA FROM GN_NFILE"));
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(Trim(VarToStr(rs.rows[0][0])), otra);
    EXPECT_EQ(Trim(VarToStr(rs.rows[0][1])), QStringLiteral("Traza"));
    EXPECT_EQ(Trim(VarToStr(rs.rows[0][2])), QStringLiteral("A"));
}

// Employees hang from the current note: a new row takes over its form and number, and it cannot be
// touched while the note itself is being edited.
TEST_P(NotasTest, EmployeeRowsFollowTheNote) {
    Insertar({1, "ADMIN", "U", nullptr, nullptr});
    Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
        TDataSet* e = d.QryGnConot;
        ASSERT_TRUE(e->Active());
        e->Append();
        EXPECT_EQ(e->FieldByName(QStringLiteral("FOR_NOTA"))->AsString(), kForma);
        EXPECT_EQ(e->FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger(), 1);
        EXPECT_EQ(e->FieldByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("A"));
        // Unknown employee: nothing is filled in.
        e->FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(9999);
        EXPECT_TRUE(e->FieldByName(QStringLiteral("COD_EMPR"))->IsNull());
        // Typing a known code looks the employee up and fills in the company, here 1 for code
        // 1002. The name is not stored in GN_CONOT by the test; it appears in the row once it has
        // been posted.
        e->FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(1002);
        EXPECT_EQ(e->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 1);
        e->Post();
        ASSERT_EQ(e->RecordCount(), 1);
        EXPECT_EQ(e->FieldByName(QStringLiteral("DtfNmbEmpleado"))->AsString(), QStringLiteral("Pérez Muñoz Carlos"));
        // Refused silently while the note itself is in edit.
        d.QryGnNotas->Edit();
        // EAbort stops the operation without a message. The refusal covers both a new row and a
        // change to an existing one, and the single row counted at the end confirms that nothing
        // slipped in.
        EXPECT_THROW(e->Append(), EAbort);
        EXPECT_THROW(e->Edit(), EAbort);
        d.QryGnNotas->Cancel();
    });
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPL = 1002 AND RMT_NOTA = 1")), 1);
}

// Needs neither server nor database, so it is a plain TEST and does not run once per backend.
TEST(NotasClave, KeyValueTextByFieldType) {
    TClientDataSet d;
    d.FieldDefs().Add(QStringLiteral("I"), ftInteger);
    d.FieldDefs().Add(QStringLiteral("S"), ftSmallint);
    d.FieldDefs().Add(QStringLiteral("F"), ftFloat);
    d.FieldDefs().Add(QStringLiteral("DT"), ftDateTime);
    d.FieldDefs().Add(QStringLiteral("D"), ftDate);
    d.FieldDefs().Add(QStringLiteral("T"), ftString, 20);
    d.FieldDefs().Add(QStringLiteral("W"), ftWideString, 20);
    d.CreateDataSet();
    d.Append();
    const TDateTime cuando = EncodeDate(2026, 3, 2) + EncodeTime(10, 15, 0, 0);
    d.FieldByName(QStringLiteral("I"))->SetAsInteger(42);
    d.FieldByName(QStringLiteral("S"))->SetAsInteger(-7);
    d.FieldByName(QStringLiteral("F"))->SetAsFloat(1002.5);
    d.FieldByName(QStringLiteral("DT"))->SetAsDateTime(cuando);
    d.FieldByName(QStringLiteral("D"))->SetAsDateTime(EncodeDate(2026, 3, 2));
    d.FieldByName(QStringLiteral("T"))->SetAsString(QStringLiteral(" abc "));
    d.FieldByName(QStringLiteral("W"))->SetAsString(QStringLiteral("ancho"));
    d.Post();
    // Numbers, date-times and plain strings give their text, the string with its blanks kept.
    // Date-only and wide string fields give an empty text. The expected decimal and date-time use
    // the same conversion functions as the program, so the regional settings of the machine do not
    // matter.
    const std::pair<const char*, QString> casos[] = {
        {"I", QStringLiteral("42")},
        {"S", QStringLiteral("-7")},
        {"F", FloatToStr(1002.5)},
        {"DT", DateTimeToStr(cuando)},
        {"D", QString()},
        {"T", QStringLiteral(" abc ")},
        {"W", QString()},
    };
    for (const auto& [campo, texto] : casos)
        EXPECT_EQ(TKNotas::TextoValorClave(d.FieldByName(QLatin1String(campo))), texto) << campo;
}

// The glyph tells the user whether there are notes before the dialog is opened: NOTASB with notes,
// NOTAS without. A form-level button looks again after its dialog closes; one bound to a dataset
// looks on each record change.
TEST_P(NotasTest, ButtonGlyphFollowsNotesAndRecords) {
    // Form-level: "NOTAS" until a note is posted in the dialog.
    TKNotas boton(&owner);
    boton.SetServidor(conn);
    boton.SetUsuario(QStringLiteral("ADMIN"));
    boton.SetForma(QStringLiteral("FrmPrueba"));
    boton.SetTituloForma(kTitulo);
    EXPECT_FALSE(boton.ExistenNotas());
    EXPECT_EQ(boton.GlyphResource(), QStringLiteral("NOTAS"));
    // Acts as a user who adds one note. It belongs to FrmPrueba, so it cannot affect the second
    // button below, which works on kForma.
    ui.OnModalForm = [](TCustomForm* f) {
        auto* d = static_cast<TFrmNotas*>(f);
        d->QryGnNotas->Append();
        d->QryGnNotas->FieldByName(QStringLiteral("TEM_NOTA"))->SetAsString(QStringLiteral("Nueva"));
        d->QryGnNotas->Post();
    };
    boton.Click();
    EXPECT_EQ(boton.GlyphResource(), QStringLiteral("NOTASB"));
    EXPECT_TRUE(boton.ExistenNotas());

    // Bound to a field: the dataset's hooks are chained, a null key changes nothing.
    Insertar({1, "ADMIN", "U", "RMT_LOGE", "2"});
    TClientDataSet log;
    log.FieldDefs().Add(QStringLiteral("RMT_LOGE"), ftInteger);
    log.CreateDataSet();
    // Four records with the keys 1, 2, NULL and 3. Only key 2 has a note, and the record number
    // differs from the key in the last two rows, which matters when reading the steps below.
    for (const Variant& v : {Variant(1), Variant(2), Variant::Null(), Variant(3)}) {
        log.Append();
        log.FieldByName(QStringLiteral("RMT_LOGE"))->SetValue(v);
        log.Post();
    }
    // The counter is installed before the button is attached, so that the button finds a handler
    // in place and has to keep calling it.
    int previos = 0;
    log.AfterScroll = [&](TDataSet*) { ++previos; };
    TKNotas ligado(&owner);
    ligado.SetServidor(conn);
    ligado.SetUsuario(QStringLiteral("ADMIN"));
    ligado.SetForma(kForma);
    ligado.SetCampo(QStringLiteral("RMT_LOGE"));
    ligado.SetDataSet(&log);
    struct Paso {
        int registro;
        const char* glifo;
    };
    // Record 2 has a note and gives NOTASB; record 1 has none. Back on 2, the move to record 3
    // meets a NULL key and keeps NOTASB, because there is nothing to look up. Record 4 has key 3
    // and returns to NOTAS. Visiting 2 just before 3 is what makes the NULL case visible.
    for (const Paso& p :
         {Paso{2, "NOTASB"}, Paso{1, "NOTAS"}, Paso{2, "NOTASB"}, Paso{3, "NOTASB"}, Paso{4, "NOTAS"}}) {
        log.SetRecNo(p.registro);
        EXPECT_EQ(ligado.GlyphResource(), QLatin1String(p.glifo)) << "registro " << p.registro;
    }
    // Five moves, five calls of the first handler: attaching the button called it no extra time,
    // and none was swallowed.
    EXPECT_EQ(previos, 5);
    // The dialog shows the record's notes only; a form-level note stays out.
    log.SetRecNo(2);
    std::set<int> vistas;
    ui.OnModalForm = [&](TCustomForm* f) { vistas = Numeros(static_cast<TFrmNotas*>(f)->QryGnNotas); };
    ligado.Click();
    EXPECT_EQ(vistas, std::set<int>{1});
    // Detaching must give the dataset its own handler back. The count goes from 5 to 7: one for
    // the move to record 2 before the click, one for this last move, when the button no longer
    // takes part.
    ligado.SetDataSet(nullptr);
    log.SetRecNo(1);
    EXPECT_EQ(previos, 7);

    // A field name without a dataset gives no record to read the key from, so Click raises an
    // exception before any dialog opens.
    TKNotas sinDataSet(&owner);
    sinDataSet.SetCampo(QStringLiteral("RMT_LOGE"));
    try {
        sinDataSet.Click();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("La propiedad DataSet no ha sido asiganda."));
    }
}

// Checks the button inside a real form: its properties after FormCreate, and its glyph as the log
// moves. The session values are global and must be filled in before the form is created, since the
// form connects with them.
TEST_P(NotasTest, IntegrationLogFormBindsItsNotesButton) {
    Sesion().gStTipoConexion = QStringLiteral("DCOM");
    Sesion().gStServidor = QStringLiteral("127.0.0.1");
    Sesion().gStUsuarioHost = QStringLiteral("ADMIN");
    Sesion().gStClaveHost = kgtest::kTestPassword;
    Sesion().gStPermisosHost = QStringLiteral("1CSSSSSSSSS");
    Sesion().gStServerGUID = kStServerGUID;
    Sesion().gStServerName = kStServerName;
    Sesion().gStServerGUIDNet = kStServerGUIDNet;
    Sesion().gStServerNameNet = kStServerNameNet;
    Sesion().gStPublicKeyToken = kStPublicKeyToken;
    Insertar({1, "ADMIN", "U", nullptr, nullptr});
    Insertar({2, "DIGITA", "G", "RMT_LOGE", "3"});
    auto* dtm = new TDtmGnLgqib(&owner);
    auto* form = new TFrmGnLgqib(&owner, dtm);
    // The original statement is kept before FormCreate runs, so that the filter on the company can
    // be added to a known text later.
    const QString base = dtm->SClntDtStGnLgqib->SQL()->Text();
    form->FormCreate(form);
    TKNotas* b = form->NotasVextor;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Forma(), QStringLiteral("FrmGnLgqib"));
    EXPECT_EQ(b->Campo(), QStringLiteral("RMT_LOGE"));
    EXPECT_EQ(b->TituloForma(), kTitulo);
    EXPECT_EQ(b->DataSet(), dtm->SClntDtStGnLgqib);
    EXPECT_EQ(b->Servidor(), form->DCOMCnction);
    EXPECT_EQ(b->Usuario(), QStringLiteral("ADMIN"));
    EXPECT_EQ(b->Hint(), QStringLiteral("Notas ") + kTitulo);
    EXPECT_EQ(b->Width(), 28);
    // After the first open: the form-level note of the user.
    EXPECT_EQ(b->GlyphResource(), QStringLiteral("NOTASB"));
    // The log rows carry their own notes.
    TDataSet* log = dtm->SClntDtStGnLgqib;
    // The dataset is closed before its statement changes and opened again afterwards; the new text
    // takes effect with that Open.
    log->Close();
    dtm->SClntDtStGnLgqib->SetCommandText(base + QStringLiteral(" and a.COD_EMPR = 1"));
    log->Open();
    // Locate moves the cursor, and with it the glyph. Row 3 shows a note to ADMIN although DIGITA
    // wrote it, because it is generic; row 1 has none.
    ASSERT_TRUE(log->Locate(QStringLiteral("RMT_LOGE"), Variant(3)));
    EXPECT_EQ(b->GlyphResource(), QStringLiteral("NOTASB"));
    ASSERT_TRUE(log->Locate(QStringLiteral("RMT_LOGE"), Variant(1)));
    EXPECT_EQ(b->GlyphResource(), QStringLiteral("NOTAS"));
    // The form goes first because it was built on the data module and uses its dataset. Both are
    // deleted here, before the fixture tears down the server they are connected to.
    delete form;
    delete dtm;
}

// Prints through the real library and reads what it wrote to a text file instead of paper. Both
// variables have to be set before the button is pressed.
TEST_P(NotasTest, PrintGoesThroughTheNotePrintLibrary) {
    qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
    const QString registro = m_dir.filePath(QStringLiteral("impresion.txt"));
    qputenv("VTXNOTA_REGISTRO", registro.toLocal8Bit());
    Insertar({1, "ADMIN", "U", "RMT_LOGE", "2"}, QStringLiteral("Revisar el envío"));
    // The statement has no WHERE and so changes the only note there is at this point. Note 2 is
    // inserted after it on purpose, and keeps none of these values.
    m_data.Owner().Execute(
        QStringLiteral("UPDATE GN_NOTAS SET DES_NOT2 = 'Llamar a soporte', LIT_NOTA = 'Texto largo', "
                       "ALE_NOTA = 'S', PRI_ALER = '0', CUM_ALER = 'N', COR_ALER = 'N'"),
        {});
    InsertarArchivo(1, QStringLiteral("/tmp/traza.txt"), QStringLiteral("Traza del servicio"));
    Insertar({2, "CONSULTA", "U", "RMT_LOGE", "2"}, QStringLiteral("Ajena"));
    Mostrar(QStringLiteral("ADMIN"), QStringLiteral("RMT_LOGE"), QStringLiteral("2"),
            [&](TFrmNotas& d) { d.SpbImprimirClick(nullptr); });
    // Removed as soon as the printing is done, so that later tests in the same process do not
    // write to a file in a directory that is gone.
    qunsetenv("VTXNOTA_REGISTRO");
    QFile f(registro);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    for (const char* s : {"Notas Vextor", "Forma: FrmGnLgqib   RMT_LOGE: 2", "Revisar el envío", "2: Llamar a soporte",
                          "Texto largo", "Prioridad: Alta", "/tmp/traza.txt — Traza del servicio"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s << "\n" << texto.toStdString();
    // Same record, but personal to another user: the printout follows the same visibility rule as
    // the list.
    EXPECT_FALSE(texto.contains(QStringLiteral("Ajena")));
}

TEST_P(NotasTest, MailboxCredentialsOnlyForTheirOwner) {
    // Stored sealed; providers and statements never return it.
    const QString guardada = Valor(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ADMIN'"));
    EXPECT_TRUE(guardada.startsWith(QStringLiteral("kgsb1:")));
    EXPECT_FALSE(guardada.contains(kgtest::kTestPassword));
    TClientDataSet q;
    q.SetRemoteServer(conn);
    q.SetProviderName(QStringLiteral("DtsPTemporal"));
    q.SetCommandText(QStringLiteral("SELECT COD_USUA, PAS_MBOX FROM GN_USUAR"));
    q.Open();
    // The row itself is delivered, but the password column reads as NULL for each user, including
    // the one who is connected.
    for (q.First(); !q.Eof(); q.Next()) EXPECT_TRUE(q.FieldByName(QStringLiteral("PAS_MBOX"))->IsNull());

    struct Caso {
        const char* usuario;
        const char* pedido; // the request names this user: ignored
        QString buzon, clave;
    };
    // The answer depends on who is connected, not on the name in the request: DIGITA asks for
    // ADMIN and gets DIGITA's own data. CONSULTA has a mailbox without a password and gets an
    // empty text, not an error.
    const Caso casos[] = {
        {"ADMIN", "ADMIN", QStringLiteral("admin@lunderhal.example"), kgtest::kTestPassword},
        {"DIGITA", "ADMIN", QStringLiteral("digita@lunderhal.example"), kgtest::kTestPassword},
        {"CONSULTA", "ADMIN", QStringLiteral("consulta@lunderhal.example"), QString()},
    };
    for (const Caso& c : casos) {
        // Declared inside the loop, so each case has a connection of its own that ends with the
        // iteration.
        TComponent propio;
        SDCOMConnection* s = Connect(&propio, QLatin1String(c.usuario));
        Variant out;
        ASSERT_EQ(
            s->AppServerClient()->Generic(
                VarArrayOf({Variant(QStringLiteral("MailboxCredentials")), Variant(QLatin1String(c.pedido))}), out),
            0);
        // Generic answers in an array: element 2 is the mailbox and 3 the password. The return
        // value 0 checked above means success, so the array is read only after that.
        EXPECT_EQ(VarToStr(out[2]), c.buzon) << c.usuario;
        EXPECT_EQ(VarToStr(out[3]), c.clave) << c.usuario;
    }
    // The owner changes it; it is sealed again with a fresh nonce.
    Variant out;
    ASSERT_EQ(
        conn->AppServerClient()->Generic(
            VarArrayOf({Variant(QStringLiteral("SetMailboxPassword")), Variant(QStringLiteral("nueva-clave"))}), out),
        0);
    const QString nueva = Valor(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ADMIN'"));
    EXPECT_NE(nueva, guardada);
    EXPECT_EQ(kg::appserver::OpenMailboxPassword(nueva), QStringLiteral("nueva-clave"));
    // Same length, with only the last four characters replaced. Opening it must throw; it must not
    // return a wrong password that would then be sent to the mail server.
    EXPECT_THROW(kg::appserver::OpenMailboxPassword(nueva.left(nueva.size() - 4) + QStringLiteral("AAA=")), Exception);
}

// The notes dialog over a log row of the integration log form, on its "Notas"
// and "Archivos" pages (KG_SCREENSHOT_DIR, default /tmp).
TEST_P(NotasTest, DISABLED_Screenshot) {
    // The DISABLED_ prefix keeps this out of normal runs; googletest runs it only when asked for
    // disabled tests. It produces pictures for people to look at and checks little else.
    Sesion().gStTipoConexion = QStringLiteral("DCOM");
    Sesion().gStServidor = QStringLiteral("127.0.0.1");
    Sesion().gStUsuarioHost = QStringLiteral("ADMIN");
    Sesion().gStClaveHost = kgtest::kTestPassword;
    Sesion().gStPermisosHost = QStringLiteral("1CSSSSSSSSS");
    Sesion().gStServerGUID = kStServerGUID;
    Sesion().gStServerName = kStServerName;
    Sesion().gStServerGUIDNet = kStServerGUIDNet;
    Sesion().gStServerNameNet = kStServerNameNet;
    Sesion().gStPublicKeyToken = kStPublicKeyToken;
    kg::appserver::DemoOptions o;
    o.password = kgtest::kTestPassword;
    // SetUp emptied the note tables, so the demonstration notes are written again here to have
    // something to show.
    kg::appserver::SeedDemoNotes(db(), o);
    m_data.Owner().Execute(
        QStringLiteral("UPDATE GN_NOTAS SET USU_ALTE = 'DIGITA', DES_NOT3 = 'Avisar a Paula Nieto (soporte)', "
                       "LIT_NOTA = 'Tiempo de espera agotado tres veces seguidas.' WHERE RMT_NOTA = 2"),
        {});
    InsertarArchivo(2, QStringLiteral("/srv/soporte/captura_error_quibo.png"), QStringLiteral("Captura del error"));
    Application()->SetTitle(kTitulo);
    auto* dtm = new TDtmGnLgqib(&owner);
    auto* form = new TFrmGnLgqib(&owner, dtm);
    const QString base = dtm->SClntDtStGnLgqib->SQL()->Text();
    form->SetBounds(0, 0, 931, 572);
    form->Show();
    TDataSet* log = dtm->SClntDtStGnLgqib;
    log->Close();
    dtm->SClntDtStGnLgqib->SetCommandText(base + QStringLiteral(" and a.COD_EMPR = 1"));
    log->Open();
    ASSERT_TRUE(log->Locate(QStringLiteral("RMT_LOGE"), Variant(2)));
    EXPECT_EQ(form->NotasVextor->GlyphResource(), QStringLiteral("NOTASB"));
    // Pending layout and paint events must be handled before a widget is grabbed, or the picture
    // could show an earlier state. The same is done after each change of page.
    Application()->ProcessMessages();
    const QString dir = qEnvironmentVariable("KG_SCREENSHOT_DIR", QStringLiteral("/tmp"));
    ui.OnModalForm = [&](TCustomForm* f) {
        auto* d = static_cast<TFrmNotas*>(f);
        ASSERT_TRUE(d->QryGnNotas->Locate(QStringLiteral("RMT_NOTA"), Variant(2)));
        for (TTabSheet* page : {d->TbsNotas, d->TbsTexto, d->TbsArchivos}) {
            d->PgcNotas->SetActivePage(page);
            if (page == d->TbsArchivos) d->GrdArchivos->SetSelectedIndex(1);
            Application()->ProcessMessages();
            // The picture is put together by hand: the main form, dimmed, with the dialog drawn
            // over it. The two windows are grabbed separately, and an offscreen platform draws no
            // window frames.
            QPixmap fondo = form->Widget()->grab();
            const QPixmap dialogo = d->Widget()->grab();
            QPainter p(&fondo);
            p.fillRect(fondo.rect(), QColor(0, 0, 0, 60));
            // The window's title bar, as the desktop draws it, above the client area.
            const QPoint at((fondo.width() - dialogo.width()) / 2, 40);
            // The dialog is centred from left to right with its top at y = 40, and the title bar
            // takes the 24 pixels above, from 16 to 40. A dialog 500 pixels wide over a picture
            // 931 wide starts at x = 215. The shadow is as large as bar and dialog together, moved
            // by 4 pixels.
            const QRect titulo(at.x(), at.y() - 24, dialogo.width(), 24);
            p.fillRect(QRect(titulo.topLeft() + QPoint(4, 4), QSize(dialogo.width(), dialogo.height() + 24)),
                       QColor(0, 0, 0, 90));
            p.fillRect(titulo, QColor(45, 85, 140));
            p.setPen(Qt::white);
            p.drawText(titulo.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, d->Caption());
            p.drawPixmap(at, dialogo);
            // The painter has to finish before the pixmap it draws on is saved.
            p.end();
            const QString name = page == d->TbsNotas   ? QStringLiteral("notas-nota.png")
                                 : page == d->TbsTexto ? QStringLiteral("notas-texto.png")
                                                       : QStringLiteral("notas-archivos.png");
            EXPECT_TRUE(fondo.save(dir + QLatin1Char('/') + name));
        }
    };
    form->NotasVextor->Click();
    delete form;
    delete dtm;
}

// ---------------------------------------------------------------- alert mail

class NotasCorreoTest : public NotasTest {
protected:
    // Making certificates is done once for the whole suite and shared by its tests through a
    // static pointer. The tests only read them, so they do not affect one another.
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        ASSERT_TRUE(certs->Make());
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }
    // Starts the server in the given mode with ADMIN's mailbox and password as the accepted login.
    // The certificate is chosen by name, so a test can present one that the client must refuse.
    bool Servidor(SmtpTestServer& s, const QString& mode, const QString& cert = QStringLiteral("servidor")) {
        return s.Start(mode, certs, cert, QStringLiteral("admin@lunderhal.example"), kgtest::kTestPassword);
    }
    // Call it after Servidor, because the port is known only once the server has started. The two
    // security switches and the exchange switch are "S" or "N". CAFILE names the test's own
    // certificate authority, without which not even the good certificate would be accepted.
    void Ini(int port, const char* ssl, const char* tls, const char* exchange = "N",
             const QString& host = QStringLiteral("127.0.0.1")) {
        EscribirIni(QStringLiteral("[CORREO]\r\nSERVIDOR=%1\r\nPORT=%2\r\nUSEASSL=%3\r\nUSETLS=%4\r\n"
                                   "USEAEXCHANGE=%5\r\nCAFILE=%6\r\n")
                        .arg(host)
                        .arg(port)
                        .arg(QLatin1String(ssl), QLatin1String(tls), QLatin1String(exchange), certs->CaFile()));
    }
    // Keeps the body lines and drops the five-character prefix. Blank lines stay as empty texts,
    // so the layout of the message is compared too, not just its words.
    QStringList Cuerpo(const SmtpTestServer& s) {
        QStringList out;
        for (const QString& l : s.Parsed())
            if (l.startsWith(QLatin1String("BODY"))) out << l.mid(5);
        return out;
    }
    static TestCertificates* certs;
};
TestCertificates* NotasCorreoTest::certs = nullptr;

// The server runs and the settings are valid, so an empty session proves that the flag alone
// prevented the mail; no connection was even tried.
TEST_P(NotasCorreoTest, FlagNSendsNothing) {
    SmtpTestServer s;
    ASSERT_TRUE(Servidor(s, QStringLiteral("implicit")));
    Ini(s.Port(), "S", "N");
    PublicarNota(QStringLiteral("N"), nullptr);
    EXPECT_TRUE(s.Session().isEmpty());
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 1);
}

TEST_P(NotasCorreoTest, BodyOfOnlyLineThreeOverEachSecurity) {
    struct Caso {
        const char* mode;
        const char* ssl;
        const char* tls;
        const char* exchange;
        bool auth;
    };
    // USEASSL encrypts from the first byte, and USETLS starts in plain text and switches over with
    // STARTTLS. The exchange switch is tested over a plain connection and must send without
    // logging in.
    const Caso casos[] = {
        {"implicit", "S", "N", "N", true},
        {"starttls", "N", "S", "N", true},
        {"plain", "N", "N", "S", false},
    };
    // The database is not emptied between the cases, so the expected number of notes grows with
    // each one: 1, 2, 3.
    int rmt = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mode);
        SmtpTestServer s;
        ASSERT_TRUE(Servidor(s, QLatin1String(c.mode)));
        Ini(s.Port(), c.ssl, c.tls, c.exchange);
        QStringList traza;
        ui.Calls.clear();
        PublicarNota(
            QStringLiteral("S"),
            [](TDataSet* q) {
                q->FieldByName(QStringLiteral("DES_NOT3"))->SetAsString(QStringLiteral("Revisar Quibo"));
            },
            &traza);
        ++rmt;
        EXPECT_EQ(ui.Count(QStringLiteral("message")), 0) << (ui.Calls.empty() ? "" : ui.Last().Text.toStdString());
        // The line keeps its own number even when it is the only one, and no alert data appears
        // because the alert is off. The blank lines around it are part of the expected layout.
        EXPECT_EQ(Cuerpo(s), (QStringList{QString(), QString(), QStringLiteral("3: Revisar Quibo"), QString()}));
        const QStringList p = s.Parsed();
        EXPECT_EQ(p.value(0), QStringLiteral("SUBJECT Falla de integración"));
        EXPECT_EQ(p.value(1), QStringLiteral("FROM Administrador del sistema <admin@lunderhal.example>"));
        EXPECT_EQ(p.value(2), QStringLiteral("TO digita@lunderhal.example"));
        EXPECT_EQ(s.Session().filter(QStringLiteral("AUTH")).size(), c.auth ? 1 : 0);
        EXPECT_FALSE(traza.isEmpty());
        // The trace must not be empty, or the check for the password would pass without proving
        // anything.
        EXPECT_FALSE(traza.join(QLatin1Char('\n')).contains(kgtest::kTestPassword));
        EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), rmt);
    }
}

TEST_P(NotasCorreoTest, AlertDataTextAndTwoFilesAsAttachments) {
    const QString a = m_dir.filePath(QStringLiteral("1-traza.txt"));
    const QString b = m_dir.filePath(QStringLiteral("2-captura.png"));
    // Attachments are read from disk, so these files must exist, unlike in the tests that only
    // store paths. Their 300 bytes come back in the FILE lines, which shows that the contents
    // arrived whole.
    for (const QString& p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, 'z'));
    }
    Insertar({1, "ADMIN", "U", nullptr, nullptr});
    InsertarArchivo(1, a, QStringLiteral("Traza del servicio"));
    InsertarArchivo(1, b, QStringLiteral("Captura de pantalla"));
    SmtpTestServer s;
    ASSERT_TRUE(Servidor(s, QStringLiteral("implicit")));
    Ini(s.Port(), "S", "N");
    const TDateTime fecha = EncodeDate(2026, 5, 4) + EncodeTime(9, 30, 0, 0);
    Mostrar(QStringLiteral("ADMIN"), QString(), QString(), [&](TFrmNotas& d) {
        TDataSet* q = d.QryGnNotas;
        ASSERT_EQ(d.QryGnNfile->RecordCount(), 2);
        q->Edit();
        // Turning on the alert comes first, because it sets the priority to "1" and the mail flag
        // to "N"; the values that follow replace those. The alternate user must be set as well,
        // since Insertar left ADMIN there.
        q->FieldByName(QStringLiteral("ALE_NOTA"))->SetAsString(QStringLiteral("S"));
        q->FieldByName(QStringLiteral("PRI_ALER"))->SetAsString(QStringLiteral("0"));
        q->FieldByName(QStringLiteral("FEC_ALER"))->SetAsDateTime(fecha);
        q->FieldByName(QStringLiteral("DES_NOT1"))->SetAsString(QStringLiteral("Uno"));
        q->FieldByName(QStringLiteral("LIT_NOTA"))->SetAsString(QStringLiteral("Primera\r\nSegunda"));
        q->FieldByName(QStringLiteral("USU_ALTE"))->SetAsString(QStringLiteral("DIGITA"));
        q->FieldByName(QStringLiteral("COR_ALER"))->SetAsString(QStringLiteral("S"));
        q->Post();
    });
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    // With the alert on, date and priority precede the numbered lines. The long text is split at
    // its line break into two body lines, and each file appears by name without its directory,
    // followed by its description.
    EXPECT_EQ(Cuerpo(s),
              (QStringList{QString(), QStringLiteral("Fecha: ") + DateTimeToStr(fecha),
                           QStringLiteral("Prioridad: Alta"), QString(), QStringLiteral("1: Uno"),
                           QStringLiteral("Texto: "), QStringLiteral("Primera"), QStringLiteral("Segunda"), QString(),
                           QString(), QStringLiteral("Archivo: 1-traza.txt"), QStringLiteral("Traza del servicio"),
                           QStringLiteral("Archivo: 2-captura.png"), QStringLiteral("Captura de pantalla")}));
    const QStringList p = s.Parsed();
    EXPECT_TRUE(p.contains(QStringLiteral("FILE 1-traza.txt 300"))) << p.join('\n').toStdString();
    EXPECT_TRUE(p.contains(QStringLiteral("FILE 2-captura.png 300"))) << p.join('\n').toStdString();
}

TEST_P(NotasCorreoTest, ConnectionFailuresStopBeforeAuthAndKeepTheNote) {
    struct Caso {
        const char* nombre;
        const char* mode;
        const char* cert;
        const char* ssl;
        const char* tls;
        QString contiene;
    };
    // Three ways for the secure connection to fail: the server offers no STARTTLS although the
    // settings demand it, the certificate comes from an unknown authority, or it was issued for
    // another name. In each case a login would come after the point of failure.
    const Caso casos[] = {
        {"sin STARTTLS", "nostarttls", "servidor", "N", "S", QStringLiteral("STARTTLS")},
        {"CA desconocida", "implicit", "desconocido", "S", "N", QStringLiteral("certificado")},
        {"otro nombre", "starttls", "otronombre", "N", "S", QStringLiteral("certificado")},
    };
    int notas = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        SmtpTestServer s;
        ASSERT_TRUE(Servidor(s, QLatin1String(c.mode), QLatin1String(c.cert)));
        Ini(s.Port(), c.ssl, c.tls);
        ui.Calls.clear();
        QStringList traza;
        PublicarNota(QStringLiteral("S"), nullptr, &traza);
        ++notas;
        ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
        const QString m = ui.Last().Text;
        EXPECT_TRUE(m.startsWith(QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r")))
            << m.toStdString();
        EXPECT_TRUE(m.contains(c.contiene)) << m.toStdString();
        // The login must not be tried once the security step has failed, not even as a fallback to
        // plain text. The message must not have been sent either.
        for (const QString& l : s.Session()) EXPECT_FALSE(l.startsWith(QLatin1String("AUTH"))) << l.toStdString();
        EXPECT_TRUE(s.Message().isEmpty());
        EXPECT_FALSE(traza.join(QLatin1Char('\n')).contains(kgtest::kTestPassword));
        // Mail trouble does not undo the note: it is saved each time, so the count grows by one
        // per case.
        EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), notas);
    }
}

// With no mailbox for the alternate user the message has no recipient. The user is told so in an
// error box with the exception's class and text, and the note is kept.
TEST_P(NotasCorreoTest, AlternateUserWithoutMailboxGivesTheSendError) {
    m_data.Owner().Execute(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = NULL WHERE COD_USUA = 'DIGITA'"), {});
    SmtpTestServer s;
    ASSERT_TRUE(Servidor(s, QStringLiteral("implicit")));
    Ini(s.Port(), "S", "N");
    PublicarNota(QStringLiteral("S"), nullptr);
    ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
    EXPECT_EQ(ui.Last().Text,
              QStringLiteral("Error enviando correo electrónico. \r\nESmtpError: El mensaje no tiene destinatarios"));
    EXPECT_EQ(ui.Last().Caption, kTitulo);
    EXPECT_EQ(ui.Last().Icon, mtError);
    EXPECT_TRUE(s.Message().isEmpty());
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 1);
}

// The opposite of the case above: when the user who writes the note has no mailbox, mail is simply
// left out, with no box and no connection to the server.
TEST_P(NotasCorreoTest, SenderWithoutMailboxSendsNothingAndSaysNothing) {
    m_data.Owner().Execute(
        QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = NULL, PAS_MBOX = NULL WHERE COD_USUA = 'ADMIN'"), {});
    SmtpTestServer s;
    ASSERT_TRUE(Servidor(s, QStringLiteral("implicit")));
    Ini(s.Port(), "S", "N");
    PublicarNota(QStringLiteral("S"), nullptr);
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    EXPECT_TRUE(s.Session().isEmpty());
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 1);
}

// Each TEST_P of the fixture runs once per backend, with the backend's name in the test name. A
// derived fixture does not take over the tests of its base, so NotasCorreoTest needs its own
// instantiation below; without it, its tests would not run at all.
INSTANTIATE_TEST_SUITE_P(Backends, NotasTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, NotasCorreoTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
