// The kgnlgqib program as a process against the application server and both
// document services (in-process on loopback, demo data): each command with its
// exit status, JSON read back by a JSON reader, and --dry-run changing nothing.
#include "erp/app-server/DemoData.h"
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "tests/module/integrationlog/LgqibFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using namespace lgqibtest;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LgqibEnvironment);

// Matches the GUIDs of the demo data, with the number as 12 digits at the end. Tests name attempts
// by it: 2, 3, 4, 5 and 7 have rows in the log, while 99 stands for a GUID without any.
QString guidOf(int n) { return QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-%1").arg(n, 12, 10, QLatin1Char('0')); }

// The result of one run of the program. Salida stays -1 if the process didn't end normally, which
// no test takes for a real exit status.
struct TCorrida {
    int Salida = -1;
    QString Out, Err;
};

// Runs the real program against services living in the test process. SetUp points the web service
// table at them, correr() starts the program and collects its result, and the checks read either
// that output or the log table behind it.
class KgnlgqibCliTest : public LgqibServerTest {
protected:
    void SetUp() override {
        LgqibServerTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be checked
        // here before anything is built on it.
        if (IsSkipped()) return;
        // Both services open the fixture's SQLite file directly, so the PostgreSQL instances of
        // these tests are skipped.
        if (GetParam() != kg::appserver::Backend::SQLite) GTEST_SKIP() << "los servicios comparten el archivo SQLite";
        kg::integration::IntegrationServiceOptions io;
        io.DatabaseFile = m_data.File();
        io.FileFolder = m_files.filePath(QStringLiteral("quibo"));
        integracion = std::make_unique<kg::integration::IntegrationSoapService>(io);
        integracion->Start();
        kg::attachments::AttachmentServiceOptions ao;
        ao.FileFolder = m_files.filePath(QStringLiteral("anexos"));
        ao.DatabaseFile = m_data.File();
        anexos = std::make_unique<kg::attachments::AttachmentSoapService>(ao);
        anexos->Start();
        // The program finds the services through this table, so the addresses are written after
        // both have started and their ports are known. Type M gets the attachment store and type G
        // the integration service.
        for (const char* t : {"M", "G"}) {
            const QString url = QLatin1String(t) == QLatin1String("M") ? anexos->Url() : integracion->Url();
            db().Execute(
                QStringLiteral("UPDATE Gn_WEBSE SET WES_URLU = :U WHERE COD_EMPR = 1 AND TIP_SERV = :T"),
                [&](const QString& n) { return n.toUpper() == QLatin1String("U") ? Variant(url) : Variant(t); });
        }
        // Every attachment of company 1 in the store.
        for (const auto& row : Query(QStringLiteral("SELECT RAD_CONT, ADJ_CONT FROM GN_ADJUN WHERE COD_EMPR = 1")).rows)
            anexos->Files().put(1, row[0].toInt(), row[1].toInt(),
                                QByteArrayLiteral("%PDF-1.4 anexo ") + QByteArray::number(row[0].toInt()));
        QFile clave(m_files.filePath(QStringLiteral("clave")));
        ASSERT_TRUE(clave.open(QIODevice::WriteOnly));
        // The password is followed by a line end, as in a file written by hand, so the program
        // must not take it as part of the password. The file is closed when SetUp returns, before
        // any run reads it.
        clave.write(kgtest::kTestPassword.toUtf8() + "\n");
        rutaClave = clave.fileName();
    }
    // Also runs after a skip, when the services were never made. They stop before the base class
    // takes down the database they use.
    void TearDown() override {
        if (integracion) integracion->Stop();
        if (anexos) anexos->Stop();
        LgqibServerTest::TearDown();
    }

    // Runs the program as ADMIN (password from the file unless `env` says otherwise).
    TCorrida correr(QStringList args, const QStringList& env = {}, bool conUsuario = true) {
        if (conUsuario) args = QStringList{QStringLiteral("--usuario"), QStringLiteral("ADMIN")} + args;
        // Any entry in env leaves the password file out, so that KGNLGQIB_CLAVE decides the login,
        // as the wrong password case needs.
        if (conUsuario && env.isEmpty()) args = QStringList{QStringLiteral("--clave-archivo"), rutaClave} + args;
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // A value inherited from the shell that runs the tests could otherwise change the result.
        e.remove(QStringLiteral("KGNLGQIB_CLAVE"));
        // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
        for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(KG_CLI_PATH), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        TCorrida r;
        r.Salida = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = QString::fromUtf8(p.readAllStandardOutput());
        r.Err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Gives the RMT_LOGE values in the order of the output, so comparing with a vector checks the
    // sorting too. Text that isn't valid JSON is reported and yields an empty list.
    std::vector<int> secuencias(const QString& json) {
        QJsonParseError err;
        const QJsonDocument d = QJsonDocument::fromJson(json.toUtf8(), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << json.toStdString();
        std::vector<int> r;
        for (const QJsonValue& v : d.array()) r.push_back(v.toObject().value(QStringLiteral("RMT_LOGE")).toInt());
        return r;
    }

    // Every log row's marks, to see that nothing changed.
    QString foto() {
        // Joins all rows of all companies into one text, in a fixed order so that two snapshots
        // can be compared directly. Null is written as "null" to keep it apart from an empty mark.
        QStringList out;
        for (const auto& row : Query(QStringLiteral("SELECT RMT_LOGE, COD_EMPR, IND_REIN, RMT_LGRE FROM GN_LGQIB "
                                                    "ORDER BY COD_EMPR, RMT_LOGE"))
                                   .rows) {
            QStringList c;
            for (const auto& v : row) c << (v.IsClear() ? QStringLiteral("null") : VarToStr(v).trimmed());
            out << c.join(QLatin1Char('|'));
        }
        return out.join(QLatin1Char(';'));
    }

    // Declared before the services so that it is destroyed after them, since their file folders
    // lie inside it.
    QTemporaryDir m_files;
    std::unique_ptr<kg::integration::IntegrationSoapService> integracion;
    std::unique_ptr<kg::attachments::AttachmentSoapService> anexos;
    QString rutaClave;
};

// Bad usage and failed logins end with 2 and say why on the error output.
TEST_P(KgnlgqibCliTest, UsageAndLoginFailures) {
    struct Caso {
        const char* nombre;
        QStringList args;
        QStringList env;
        // When false, correr() passes neither the user nor the password file.
        bool conUsuario;
        const char* error; // part of the error output
    };
    // Most cases fail while the arguments are read; the last two get as far as the login with
    // well-formed arguments. All of them share status 2, so it is the message that tells them
    // apart.
    const Caso casos[] = {
        {"no command", {}, {}, true, "falta la orden"},
        {"unknown command", {"borrar"}, {}, true, "orden desconocida"},
        {"unknown option", {"list", "--todo"}, {}, true, "opción desconocida"},
        {"password on the command line", {"--clave", "x", "list"}, {}, true, "no se acepta en la línea"},
        {"bad state", {"list", "--estado", "raro"}, {}, true, "estado desconocido"},
        {"bad date", {"list", "--desde", "2026-13-01"}, {}, true, "fecha no válida"},
        {"bad GUID", {"reinject", "no-es-guid"}, {}, true, "GUID no válido"},
        {"GUIDs and --all-failed", {"reinject", "--all-failed", guidOf(2)}, {}, true, "no ambos"},
        {"no concurrency", {"reinject", "--all-failed", "--concurrencia", "0"}, {}, true, "--concurrencia necesita"},
        {"bad time-out", {"reinject", "--all-failed", "--espera", "x"}, {}, true, "--espera necesita"},
        {"no user", {"list"}, {}, false, "falta el usuario"},
        {"wrong password", {"list"}, {"KGNLGQIB_CLAVE=otra-clave"}, true, "Error al iniciar sesión"},
        {"company not granted", {"--empresa", "9", "list"}, {}, true, "no tiene permisos para la empresa 9"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const TCorrida r = correr(c.args, c.env, c.conUsuario);
        EXPECT_EQ(r.Salida, 2) << r.Out.toStdString() << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.error))) << r.Err.toStdString();
    }
    // Help has to work without a user or password and counts as success.
    const TCorrida ayuda = correr({QStringLiteral("--help")}, {}, false);
    EXPECT_EQ(ayuda.Salida, 0);
    for (const char* palabra :
         {"list", "history", "fetch", "reinject", "--all-failed", "--dry-run", "--since", "--formato",
          "--clave-archivo", "KGNLGQIB_CLAVE", "--concurrencia", "--espera", "Estado de salida"})
        EXPECT_TRUE(ayuda.Out.contains(QLatin1String(palabra))) << palabra;
}

// The JSON cases check which rows each filter picks, and CSV and table are then checked for their
// layout. The last run shows that a GUID without attempts gives status 1, not the 2 of bad usage.
TEST_P(KgnlgqibCliTest, ListAndHistoryAsJsonCsvAndTable) {
    struct Caso {
        const char* nombre;
        QStringList args;
        std::vector<int> esperadas;
    };
    // The three states split the eight demo rows without overlap: 1 and 6 accepted, 5 and 7
    // re-injected, 2, 3, 4 and 8 failed. GUID 7 has rows 7 and 8, and the second counts as failed
    // because it was never accepted.
    const Caso casos[] = {
        {"all", {"list", "--formato", "json"}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"failed", {"list", "--estado", "fallidos", "--formato", "json"}, {2, 3, 4, 8}},
        {"accepted", {"list", "--estado", "aceptados", "--formato", "json"}, {1, 6}},
        {"re-injected", {"list", "--estado", "reinyectados", "--formato", "json"}, {5, 7}},
        {"by GUID", {"list", "--guid", guidOf(5), "--formato", "json"}, {5, 6}},
        {"date range", {"list", "--desde", "2026-03-03", "--hasta", "2026-03-04", "--formato", "json"}, {3, 4, 5, 6}},
        {"history", {"history", guidOf(7), "--formato", "json"}, {7, 8}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const TCorrida r = correr(c.args);
        ASSERT_EQ(r.Salida, 0) << r.Err.toStdString();
        EXPECT_EQ(secuencias(r.Out), c.esperadas);
    }
    // The JSON carries the row's values with their types.
    const TCorrida h =
        correr({QStringLiteral("history"), guidOf(7), QStringLiteral("--formato"), QStringLiteral("json")});
    const QJsonArray intentos = QJsonDocument::fromJson(h.Out.toUtf8()).array();
    ASSERT_EQ(intentos.size(), 2);
    EXPECT_EQ(intentos[1].toObject().value(QStringLiteral("COD_RESP")).toInt(), 409);
    // INTENTO counts within the GUID, so row 8 is attempt 2 of GUID 7.
    EXPECT_EQ(intentos[1].toObject().value(QStringLiteral("INTENTO")).toInt(), 2);
    EXPECT_EQ(intentos[0].toObject().value(QStringLiteral("IND_REIN")).toString(), QStringLiteral("S"));
    // An absent key would be undefined, for which isNull() is false, so this demands that the key
    // is present with a JSON null.
    EXPECT_TRUE(intentos[1].toObject().value(QStringLiteral("IND_REIN")).isNull());
    EXPECT_EQ(intentos[0].toObject().value(QStringLiteral("ADJ_GUID")).toString(), guidOf(7));

    const TCorrida csv = correr({QStringLiteral("list"), QStringLiteral("--formato"), QStringLiteral("csv")});
    ASSERT_EQ(csv.Salida, 0);
    const QStringList lineas = csv.Out.trimmed().split(QLatin1Char('\n'));
    // A heading and the eight rows.
    ASSERT_EQ(lineas.size(), 9);
    EXPECT_TRUE(lineas[0].startsWith(QLatin1String("RMT_LOGE,ADJ_GUID,FEC_TRAN")));
    EXPECT_TRUE(lineas[1].startsWith(QStringLiteral("1,") + guidOf(1) + QStringLiteral(",2026-03-02")));

    const TCorrida tabla = correr({QStringLiteral("list"), QStringLiteral("--estado"), QStringLiteral("aceptados")});
    ASSERT_EQ(tabla.Salida, 0);
    const QStringList t = tabla.Out.trimmed().split(QLatin1Char('\n'));
    // A heading and the two accepted rows, 1 and 6. Row 6 belongs to GUID 5, hence the GUID
    // expected in the last line.
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[1].indexOf(guidOf(1)), t[0].indexOf(QLatin1String("ADJ_GUID"))) << "columns aligned";
    EXPECT_EQ(t[2].indexOf(guidOf(5)), t[0].indexOf(QLatin1String("ADJ_GUID")));

    const TCorrida sin = correr({QStringLiteral("history"), guidOf(99)});
    EXPECT_EQ(sin.Salida, 1) << "no attempts";
}

// SetUp stored a different content for each RAD_CONT, so the "2" at the end proves that the right
// attachment came back. An unknown GUID gives 1, a missing --out gives 2.
TEST_P(KgnlgqibCliTest, FetchWritesTheTransferredFile) {
    const QString destino = m_files.filePath(QStringLiteral("bajado.pdf"));
    const TCorrida r = correr({QStringLiteral("fetch"), guidOf(2), QStringLiteral("--out"), destino});
    ASSERT_EQ(r.Salida, 0) << r.Err.toStdString();
    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("%PDF-1.4 anexo 2"));
    EXPECT_EQ(correr({QStringLiteral("fetch"), guidOf(99), QStringLiteral("--out"), destino}).Salida, 1);
    EXPECT_EQ(correr({QStringLiteral("fetch"), guidOf(2)}).Salida, 2) << "--out is required";
}

// The steps build on each other: the dry runs leave the log alone, then GUID 2 is accepted, GUID 4
// is refused once, and the run over all failed rows takes up what is left. Changing the order
// changes the expected lines.
TEST_P(KgnlgqibCliTest, ReinjectDryRunThenForReal) {
    const QString antes = foto();
    const TCorrida seco =
        correr({QStringLiteral("reinject"), QStringLiteral("--all-failed"), QStringLiteral("--dry-run")});
    ASSERT_EQ(seco.Salida, 0) << seco.Err.toStdString();
    // One line for each failed row: 2, 3, 4 and 8.
    EXPECT_EQ(seco.Out.trimmed().split(QLatin1Char('\n')).size(), 4) << seco.Out.toStdString();
    EXPECT_TRUE(seco.Out.contains(QString::fromUtf8("se reinyectaría")));
    EXPECT_EQ(foto(), antes) << "--dry-run changes nothing";

    const TCorrida desde =
        correr({QStringLiteral("reinject"), QStringLiteral("--all-failed"), QStringLiteral("--since"),
                QStringLiteral("2026-03-05"), QStringLiteral("--dry-run")});
    ASSERT_EQ(desde.Salida, 0);
    EXPECT_EQ(desde.Out.trimmed().split(QLatin1Char('\n')).size(), 1) << desde.Out.toStdString();
    // A line holds the GUID, the row number and the result, separated by tabs. From 5 March on
    // just row 8 is left, the second attempt of GUID 7.
    EXPECT_TRUE(desde.Out.startsWith(guidOf(7) + QStringLiteral("\t8\t")));

    // One GUID accepted: status 0, one line, the row linked.
    const TCorrida una = correr({QStringLiteral("reinject"), guidOf(2)});
    EXPECT_EQ(una.Salida, 0) << una.Out.toStdString() << una.Err.toStdString();
    EXPECT_TRUE(una.Out.startsWith(guidOf(2) + QStringLiteral("\t2\taceptado\tsecuencial "))) << una.Out.toStdString();
    // LogColumn gives the values by row number. Row 2 now refers to the attempt that replaced it,
    // so RMT_LGRE is no longer null.
    EXPECT_NE(LogColumn(guidOf(2), QStringLiteral("RMT_LGRE")).at(2), QStringLiteral("<null>"));

    // A refusal makes the status 1 and leaves the row to a later run.
    integracion->Server().setForcedOutcome(kg::integration::ForcedOutcome{500, QStringLiteral("Falla interna"), 1});
    // The outcome set above has count 1, so this run uses it up and the later ones get normal
    // answers.
    const TCorrida rechazo = correr({QStringLiteral("reinject"), guidOf(4)});
    EXPECT_EQ(rechazo.Salida, 1) << rechazo.Out.toStdString();
    EXPECT_TRUE(rechazo.Out.startsWith(guidOf(4) + QStringLiteral("\t4\trechazado\t"))) << rechazo.Out.toStdString();
    // The mark stays null after a refusal, which keeps the row among those that --all-failed picks
    // up.
    EXPECT_EQ(LogColumn(guidOf(4), QStringLiteral("IND_REIN")).at(4), QStringLiteral("<null>"));

    // Every failed row left goes, each GUID accepted once; a further run has nothing to do.
    const TCorrida resto = correr({QStringLiteral("reinject"), QStringLiteral("--all-failed")});
    // "Ya aceptado" is a success too: the file has already arrived, so such a line doesn't raise
    // the exit status.
    EXPECT_EQ(resto.Salida, 0) << resto.Out.toStdString();
    for (const QString& l : resto.Out.trimmed().split(QLatin1Char('\n')))
        EXPECT_TRUE(l.contains(QLatin1String("\taceptado\t")) || l.contains(QLatin1String("\tya aceptado\t")))
            << l.toStdString();
    // These are the GUIDs of the failed rows 2, 3, 4 and 8. However many attempts a GUID has by
    // now, exactly one of them may carry 200.
    for (int g : {2, 3, 4, 7}) {
        SCOPED_TRACE(g);
        const auto resp = LogColumn(guidOf(g), QStringLiteral("COD_RESP"));
        EXPECT_EQ(
            std::count_if(resp.begin(), resp.end(), [](const auto& kv) { return kv.second == QLatin1String("200"); }),
            1);
    }
    // Having nothing to do is status 0 with no output, unlike history, where finding no attempts
    // gives 1.
    const TCorrida nada = correr({QStringLiteral("reinject"), QStringLiteral("--all-failed")});
    EXPECT_EQ(nada.Salida, 0);
    EXPECT_EQ(nada.Out.trimmed(), QString());
}

// Two runs started together on the same rows: each GUID accepted exactly once,
// whichever run gets there first. Repeated on fresh rows.
TEST_P(KgnlgqibCliTest, TwoRunsAtTheSameTimeTransferEachGuidOnce) {
    // The outcome depends on timing, so one round proves little; eight give the two runs more
    // chances to meet on the same row.
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
        SCOPED_TRACE(vuelta);
        kg::appserver::DemoOptions o;
        o.password = kgtest::kTestPassword;
        // Seeding again brings the failed rows back. The service addresses are then written once
        // more, because the programs read them from the seeded database.
        kg::appserver::SeedDemoData(m_data.Owner(), o);
        for (const char* t : {"M", "G"}) {
            const QString url = QLatin1String(t) == QLatin1String("M") ? anexos->Url() : integracion->Url();
            db().Execute(
                QStringLiteral("UPDATE Gn_WEBSE SET WES_URLU = :U WHERE COD_EMPR = 1 AND TIP_SERV = :T"),
                [&](const QString& n) { return n.toUpper() == QLatin1String("U") ? Variant(url) : Variant(t); });
        }
        // correr() waits for its process to end, so it can't be used for two runs that overlap.
        QProcess a, b;
        for (QProcess* p : {&a, &b}) {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("KGNLGQIB_CLAVE"), kgtest::kTestPassword);
            p->setProcessEnvironment(e);
        }
        const QStringList args = {QStringLiteral("--usuario"), QStringLiteral("ADMIN"), QStringLiteral("reinject"),
                                  QStringLiteral("--all-failed")};
        // start() returns without waiting, so the second program is launched while the first is
        // still at work. Both are waited for before the log is read.
        a.start(QStringLiteral(KG_CLI_PATH), args);
        b.start(QStringLiteral(KG_CLI_PATH), args);
        ASSERT_TRUE(a.waitForFinished(120000));
        ASSERT_TRUE(b.waitForFinished(120000));
        // Both outputs are joined just to explain a failure; which run transferred a GUID doesn't
        // matter.
        const QString salida = QString::fromUtf8(a.readAllStandardOutput() + b.readAllStandardOutput());
        // Counted in the log rather than in the output, because there the attempts of both runs
        // come together.
        for (int g : {2, 3, 4, 7}) {
            const auto resp = LogColumn(guidOf(g), QStringLiteral("COD_RESP"));
            EXPECT_EQ(std::count_if(resp.begin(), resp.end(),
                                    [](const auto& kv) { return kv.second == QLatin1String("200"); }),
                      1)
                << g << "\n"
                << salida.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, KgnlgqibCliTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
