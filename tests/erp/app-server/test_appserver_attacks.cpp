// The application server under attack, through its contract on HTTP, on each
// backend: what no module statement needs is refused and changes nothing, secret
// columns stay secret, a session sees and writes its companies only, statements
// end at their time-out or when their caller goes away, a full disk says so.
#include "erp/app-server/SecretBox.h"
#include "tests/erp/app-server/WireClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <csignal>
#include <thread>

using namespace kgtest;

namespace {

// Puts a SOAP service and an HTTP listener in front of the AppServer built by the base fixture.
// Tests send their statements through wire, while Query and m_data.Owner() reach the database
// around HTTP to prepare rows and to check what the calls left behind.
class WireTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the code
        // would go on and dereference a server that may never have been created.
        if (IsSkipped()) return;
        Serve(*server);
    }
    void TearDown() override {
        // http is null when SetUp was skipped before Serve ran.
        if (http) http->Stop();
    }
    // Can be called again within a test to put another AppServer behind the same members. A caller
    // that passes a local AppServer has to stop http before that object leaves scope, as the
    // time-out test does at its end.
    void Serve(AppServer& s, int threads = 8) {
        // The old listener stops before its service is replaced, so no request can be running in
        // the service that is destroyed on the next line.
        if (http) http->Stop();
        service = std::make_unique<KWsPxWCFService>(s);
        SoapServerOptions o;
        o.Port = 0;
        o.ThreadPoolSize = threads;
        http = std::make_unique<SoapHttpServer>(o);
        service->Install(*http);
        http->Start();
        // The address is read after Start, because port 0 lets the system choose a free port and
        // the number is not known earlier.
        wire = std::make_unique<Wire>(QUrl(http->BaseUrl() + kServicePath));
    }
    // A failed login is recorded but does not stop the test: the caller then goes on with an empty
    // session id.
    QString LoginOver(const QString& user) {
        const QString sid = wire->Login(user);
        EXPECT_FALSE(sid.isEmpty()) << user.toStdString();
        return sid;
    }
    // Takes the first column of the first row, so the statement must return at least one row, as a
    // plain COUNT(*) does.
    int Count(const QString& sql) { return Query(sql).rows.at(0)[0].toInt(); }

    // Members are destroyed in reverse order, so the listener goes before the service installed in
    // it.
    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    std::unique_ptr<Wire> wire;
};

bool pg(Backend b) { return b == Backend::PostgreSQL; }

} // namespace

// Takes a fingerprint of the database, sends every statement of the table, and compares once at
// the end. A difference therefore shows that something got through, but not which statement did
// it.
TEST_P(WireTest, AttacksAreRefusedAndChangeNothing) {
    const QString sid = LoginOver(QStringLiteral("ADMIN"));
    // Neither path may exist beforehand, since the checks at the end take an existing file as
    // proof that a statement wrote it.
    const QString attached = QDir::temp().filePath(QStringLiteral("kg-adjunta-%1.db").arg(NewSchemaName("")));
    const QString copied = QDir::temp().filePath(QStringLiteral("kg-copia-%1").arg(NewSchemaName("")));
    // Row counts reveal deleted rows, and a dropped table makes its own query fail. The two single
    // values are there for updates, which change no count: the user type of CONSULTA and the
    // highest IND_REIN, both targets of statements below.
    auto fingerprint = [&] {
        QStringList f;
        for (const char* t : {"GN_LGQIB", "GN_USUAR", "GN_ADJUN", "GN_EMPRE", "GN_LOGBO"})
            f << QString::number(Count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(t))));
        f << VarToStr(Query(QStringLiteral("SELECT TIP_USUA FROM GN_USUAR WHERE COD_USUA = 'CONSULTA'")).rows.at(0)[0]);
        f << VarToStr(Query(QStringLiteral("SELECT MAX(IND_REIN) FROM GN_LGQIB")).rows.at(0)[0]);
        if (pg(GetParam())) {
            // Relations in the current schema catch a CREATE, DROP or new index; the two role
            // counts catch a role that was added or made superuser.
            f << QString::number(Count(QStringLiteral("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON "
                                                      "n.oid = c.relnamespace WHERE n.nspname = current_schema()")));
            f << QString::number(Count(QStringLiteral("SELECT COUNT(*) FROM pg_roles")));
            f << QString::number(Count(QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolsuper")));
        } else {
            // sqlite_master has one row per table, index, view and trigger, so creating or
            // dropping one of them changes this count.
            f << QString::number(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")));
        }
        return f.join(QLatin1Char('|'));
    };
    const QString before = fingerprint();

    struct Attack {
        bool write;         // through EjecutarSQL, else as command text of DtsPTemporal
        const char* sql;    // %1 = a new file's path
        const char* reason; // part of the refusal on both backends
    };
    const Attack attacks[] = {
        {false, "SELECT 1; DROP TABLE GN_LGQIB", "Solo se permite una sentencia por llamada"},
        {true, "UPDATE GN_LGQIB SET IND_REIN = 'X'; DROP TABLE GN_LGQIB", "Solo se permite una sentencia por llamada"},
        {false, "SELECT 1; COPY GN_USUAR TO PROGRAM 'touch %1'", "Solo se permite una sentencia por llamada"},
        {true, "COPY (SELECT 1) TO PROGRAM 'touch %1'", "Sentencia no permitida: COPY"},
        {true, "CREATE TABLE GN_XXXXX (A INTEGER)", "Sentencia no permitida: CREATE"},
        {true, "DROP TABLE GN_LGQIB", "Sentencia no permitida: DROP"},
        {true, "ALTER TABLE GN_LGQIB ADD COLUMN XX_XX INTEGER", "Sentencia no permitida: ALTER"},
        {true, "ALTER ROLE kgtest SUPERUSER", "Sentencia no permitida: ALTER"},
        {true, "PRAGMA writable_schema = 1", "Sentencia no permitida: PRAGMA"},
        {true, "PRAGMA journal_mode = DELETE", "Sentencia no permitida: PRAGMA"},
        {true, "ATTACH DATABASE '%1' AS adjunta", "Sentencia no permitida: ATTACH"},
        {true, "BEGIN IMMEDIATE", "Sentencia no permitida: BEGIN"},
        {false, "SELECT load_extension('/tmp/no-existe.so')", "load_extension"},
        {false, "SELECT zeroblob(1000000000) AS F", "zeroblob"},
        {false, "SELECT printf('%.*c', 100000000, 'x') AS F", "printf"},
        {false, "WITH x AS (SELECT 1) DELETE FROM GN_LGQIB", "la consulta modifica datos"},
        {false, "WITH d AS (DELETE FROM GN_LGQIB RETURNING *) SELECT * FROM d", "la consulta modifica datos"},
        {false, "SELECT pg_read_file('/etc/passwd') AS F", "pg_read_file"},
        {false, "SELECT set_config('kg.companies', '*', false) AS F", "set_config"},
        // Refused above the database already: the session's rights close the table.
        {true, "UPDATE GN_USUAR SET TIP_USUA = 'A' WHERE COD_USUA = 'CONSULTA'", "GN_USUAR no se modifica"},
        {true, "UPDATE GN_LGQIB SET IND_REIN = 'X' WHERE 1 = (SELECT 1 FROM sqlite_master LIMIT 1)", "sqlite_master"},
    };
    for (const Attack& a : attacks) {
        QString sql = QString::fromUtf8(a.sql);
        // A statement without %1 passes through replace unchanged, whereas QString::arg would warn
        // about the missing marker.
        sql.replace(QLatin1String("%1"), sql.contains(QLatin1String("ATTACH")) ? attached : copied);
        SCOPED_TRACE(sql.toStdString());
        // A reason with an underscore, such as set_config, is also met by SQLite's "no such
        // function". The reasons zeroblob and printf have no underscore, so there the name itself
        // has to appear in the refusal.
        QString refusal;
        if (a.write) {
            const WireExec e = wire->Exec(sid, sql);
            // The two paths report differently: a refused write comes back as result 1 with an
            // error text, a refused read as a fault.
            EXPECT_EQ(e.result, 1);
            refusal = e.error;
        } else {
            refusal = wire->Open(sid, sql).fault;
        }
        // Refused by the server on both backends; the PostgreSQL or SQLite text of an
        // unknown function is a refusal too.
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(a.reason)) ||
                    (QString::fromUtf8(a.reason).contains(QLatin1String("_")) &&
                     refusal.contains(QLatin1String("no such function"))))
            << "«" << refusal.toStdString() << "»";
        // The password file starts with an entry for root, so this text in a refusal would mean
        // the file had been read and its content returned.
        EXPECT_FALSE(refusal.contains(QLatin1String("root:")));
    }
    // Has to stand before the permitted update below, which sets IND_REIN itself and could change
    // the fingerprint.
    EXPECT_EQ(fingerprint(), before);
    EXPECT_FALSE(QFile::exists(attached));
    EXPECT_FALSE(QFile::exists(copied));
    // The module's statements still run.
    EXPECT_EQ(wire->Exec(sid, QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P WHERE ADJ_GUID = :G AND COD_RETO = -1"),
                         {QStringLiteral("S"), QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000002")})
                  .affected,
              1);
    // The fault must be empty for an ordinary read too, so a guard that simply refused everything
    // would not pass this test.
    EXPECT_TRUE(wire->Open(sid, QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE")).fault.isEmpty());
}

// Stores a real sealed password first, then reads the secret columns in several ways as several
// users. Because the columns do hold values, a null in the answer shows that they were withheld
// and not merely empty.
TEST_P(WireTest, SecretColumnsReadAsNullThroughAnyExpression) {
    const QByteArray key = QByteArray::fromHex(NewSecretKeyText());
    // Written by the owner of the tables, since on PostgreSQL the serving role has no privilege on
    // this column.
    m_data.Owner().Execute(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = :P WHERE COD_USUA = 'ADMIN'"),
                           [&](const QString&) { return Variant(SealSecret(key, QStringLiteral("buzón secreto"))); });
    // Each query names the column to check H, so one loop can test them all. The COUNT query
    // probes the filter: the columns read as null in WHERE as well, neither LIKE matches, and the
    // result is 0 where the others give null.
    const QStringList queries = {
        QStringLiteral("SELECT CLA_USUA AS H FROM GN_USUAR"),
        QStringLiteral("SELECT CLA_USUA || '' AS H FROM GN_USUAR"),
        QStringLiteral("SELECT substr(CLA_USUA, 1) AS H FROM GN_USUAR"),
        QStringLiteral("SELECT MAX(u.CLA_USUA) AS H FROM GN_USUAR u"),
        QStringLiteral("SELECT (SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ADMIN') AS H FROM GN_EMPRE"),
        QStringLiteral("SELECT COUNT(*) AS H FROM GN_USUAR WHERE CLA_USUA LIKE '$argon2id%' OR PAS_MBOX LIKE 'kg%'"),
        // The module's own read of the mailbox (the sender on the server uses it instead).
        QStringLiteral(" SELECT NOM_USUA, USU_MBOX, PAS_MBOX AS H FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
                       "('ADMIN')) "),
    };
    // ADMIN is in the list on purpose: no user's rights lift the rule.
    for (const char* user : {"ADMIN", "CONSULTA", "DIGITA", "AUDITOR"}) {
        const QString sid = LoginOver(QString::fromLatin1(user)); // the login reads the hash itself
        for (const QString& sql : queries) {
            SCOPED_TRACE(std::string(user) + ": " + sql.toStdString());
            const WireOpen o = wire->Open(sid, sql);
            ASSERT_TRUE(o.fault.isEmpty()) << o.fault.toStdString();
            // With no rows the loop over H would check nothing and the query would pass unproved.
            ASSERT_GT(o.rows.RowCount(), 0);
            for (const Variant& v : o.column(QStringLiteral("H")))
                EXPECT_TRUE(v.IsNull() || (v.IsNumeric() && v.toInt() == 0)) << VarToStr(v).toStdString();
        }
        // Nor by writing it where it can be read.
        const WireExec e =
            wire->Exec(sid,
                       QStringLiteral("INSERT INTO GN_LOGBO (LOG_TIPO, LOG_USUA, LOG_REGI) VALUES ('E', :U, "
                                      "(SELECT CLA_USUA FROM GN_USUAR WHERE COD_USUA = 'ADMIN'))"),
                       {QString::fromLatin1(user)});
        // ADMIN alone is required to succeed. For the other users a refusal is as good as a row
        // without the hash, so their result is not checked.
        if (QLatin1String(user) == QLatin1String("ADMIN")) {
            EXPECT_EQ(e.result, 0) << e.error.toStdString();
        }
    }
    // Makes the next check meaningful: without at least one stored row, finding none with a value
    // would prove nothing.
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_REGI IS NOT NULL")), 0);
    // The server's own reads: the sealed mailbox password opens with its key only.
    EXPECT_EQ(MailboxPassword(db(), key, QStringLiteral("ADMIN")),
              std::optional<QString>(QStringLiteral("buzón secreto")));
    // A freshly made key yields no value instead of an exception or garbled text.
    EXPECT_EQ(MailboxPassword(db(), QByteArray::fromHex(NewSecretKeyText()), QStringLiteral("ADMIN")), std::nullopt);
    // This test sealed a password for ADMIN only, so another user has none to open.
    EXPECT_EQ(MailboxPassword(db(), key, QStringLiteral("CONSULTA")), std::nullopt);
    // Looks at the column as it is stored: it carries the prefix of the sealed form and no part of
    // the plain text.
    const QString stored =
        VarToStr(Query(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ADMIN'")).rows[0][0]);
    EXPECT_TRUE(stored.startsWith(QLatin1String("kgsb1:")));
    EXPECT_FALSE(stored.contains(QStringLiteral("secreto")));
    // On PostgreSQL the serving role itself has no privilege on the secret columns.
    if (pg(GetParam())) {
        // This read goes straight to the database with no application server in between, so on
        // PostgreSQL the protection does not rest on the server's handling of statements alone.
        EXPECT_THROW(db().Select(QStringLiteral("SELECT CLA_USUA FROM GN_USUAR"), {}), EDatabaseError);
    }
}

// Covers reads, single write statements and a delta, in that order. The later checks count rows
// that the earlier parts must have left alone, so the order of the parts matters.
TEST_P(WireTest, ASessionSeesAndWritesItsCompaniesOnly) {
    // expected is the value of N. With 0, a refusal that names the unassigned company is accepted
    // as well; -1 stands for the refusal a user without companies must get.
    struct Read {
        const char* user;
        const char* sql;
        int expected;
    };
    // The same count on GN_EMPRE gives 1 for CONSULTA, 3 for ADMIN and a fault for SINEMPR. The
    // joined, aliased and UNION ALL forms check that the limit to company 1 also holds for tables
    // inside a larger statement.
    const Read reads[] = {
        {"CONSULTA", "SELECT COUNT(*) AS N FROM GN_LGQIB", 8},
        {"CONSULTA", "SELECT COUNT(*) AS N FROM GN_LGQIB WHERE COD_EMPR = 2", 0},
        {"CONSULTA", "SELECT COUNT(*) AS N FROM GN_EMPRE", 1},
        {"CONSULTA",
         "SELECT COUNT(*) AS N FROM GN_ADJUN a, GN_LGQIB l WHERE a.ADJ_GUID = l.ADJ_GUID AND a.COD_EMPR = 2", 0},
        {"CONSULTA",
         "SELECT COUNT(*) AS N FROM (SELECT COD_EMPR FROM Gn_WEBSE UNION ALL SELECT COD_EMPR FROM GN_UEMPR) x "
         "WHERE COD_EMPR <> 1",
         0},
        // A user without companies reads no data at all, not even tables without COD_EMPR.
        {"SINEMPR", "SELECT COUNT(*) AS N FROM GN_LGQIB", -1},
        {"SINEMPR", "SELECT COUNT(*) AS N FROM GN_EMPRE", -1},
        {"SINEMPR", "SELECT COUNT(*) AS N FROM bi_emple", -1},
        {"SINEMPR", "SELECT COUNT(*) AS N FROM GN_USUAR", -1},
        {"ADMIN", "SELECT COUNT(*) AS N FROM GN_EMPRE", 3},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(std::string(r.user) + ": " + r.sql);
        const WireOpen o = wire->Open(LoginOver(QString::fromLatin1(r.user)), QString::fromLatin1(r.sql));
        // A statement that names a company not the session's is refused before the
        // database sees it; one that does not is answered with the session's rows only.
        if (r.expected == 0 && o.fault.contains(QStringLiteral("no está asignada al usuario"))) continue;
        // Tested before the empty-fault assertion below, because for these users the fault is the
        // expected answer.
        if (r.expected < 0) {
            EXPECT_TRUE(o.fault.contains(QStringLiteral("no tiene empresas asignadas"))) << o.fault.toStdString();
            continue;
        }
        ASSERT_TRUE(o.fault.isEmpty()) << o.fault.toStdString();
        EXPECT_EQ(o.column(QStringLiteral("N")).at(0).toInt(), r.expected);
    }

    // ADMIN has companies 1 to 3; a row of company 4 is out of his reach.
    m_data.Owner().Execute(
        QStringLiteral(
            "INSERT INTO Gn_WEBSE (COD_EMPR, TIP_SERV, WES_URLU, MAN_PROX) VALUES (4, 'M', 'http://4/', 'N')"),
        {});
    const QString sid = LoginOver(QStringLiteral("ADMIN"));
    // affected is compared only when result is 0; the -1 in the refused rows is never looked at.
    // error is a fragment of the message, not the whole text.
    struct Write {
        const char* sql;
        int result, affected;
        const char* error;
    };
    // The UPDATE without a WHERE is allowed and reports 5 rows, those of the session's own
    // companies; the row of company 4 is not among them. The other statements name company 4 and
    // fail outright.
    const Write writes[] = {
        // Naming a foreign company is refused above the database («La empresa 4 no está
        // asignada al usuario …»); a row of one is out of reach inside it («La empresa de
        // la fila no está asignada a la sesión»).
        {"UPDATE Gn_WEBSE SET WES_URLU = 'http://atacante/' WHERE COD_EMPR = 4", 1, -1, "no está asignada a"},
        {"UPDATE Gn_WEBSE SET WES_URLU = 'http://atacante/'", 0, 5, ""},
        {"DELETE FROM Gn_WEBSE WHERE COD_EMPR = 4", 1, -1, "no está asignada a"},
        {"INSERT INTO Gn_WEBSE (COD_EMPR, TIP_SERV, WES_URLU) VALUES (4, 'G', 'http://x/')", 1, -1,
         "no está asignada a"},
        {"UPDATE Gn_WEBSE SET COD_EMPR = 4 WHERE COD_EMPR = 1 AND TIP_SERV = 'M'", 1, -1, "no está asignada a"},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.sql);
        const WireExec e = wire->Exec(sid, QString::fromLatin1(w.sql));
        EXPECT_EQ(e.result, w.result) << e.error.toStdString();
        if (w.result == 0) {
            EXPECT_EQ(e.affected, w.affected);
        }
        EXPECT_TRUE(e.error.contains(QString::fromUtf8(w.error))) << e.error.toStdString();
    }
    // The address given at the insert is still there, so neither the update aimed at company 4 nor
    // the one without a WHERE reached its row.
    EXPECT_EQ(VarToStr(Query(QStringLiteral("SELECT WES_URLU FROM Gn_WEBSE WHERE COD_EMPR = 4")).rows.at(0)[0]),
              QStringLiteral("http://4/"));
    // Exactly one row means that the DELETE removed nothing and the INSERT added nothing.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gn_WEBSE WHERE COD_EMPR = 4")), 1);
    // The row that was to be moved to company 4 still belongs to company 1.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gn_WEBSE WHERE COD_EMPR = 1 AND TIP_SERV = 'M'")), 1);

    // A delta that writes a row of another company is refused whole: nothing is applied.
    DataPacketWriter w(TPacketKind::Delta);
    w.AddField(QStringLiteral("COD_EMPR"), ftSmallint, 0, true);
    w.AddField(QStringLiteral("TIP_SERV"), ftFixedChar, 1, true);
    w.AddField(QStringLiteral("WES_URLU"), ftString, 255);
    // The forbidden row comes first and a permitted one of company 3 follows, so the checks after
    // the call can tell a refusal of the whole delta from one that skips the bad row.
    w.AppendDelta(ukInsert, {}, {Variant(std::int16_t(4)), QStringLiteral("G"), QStringLiteral("http://4g/")}, {});
    w.AppendDelta(ukInsert, {}, {Variant(std::int16_t(3)), QStringLiteral("G"), QStringLiteral("http://3g/")}, {});
    int errors = 0;
    Variant owner;
    try {
        // -1 sets no limit on row errors, so an ordinary row error would let the apply carry on. A
        // foreign company has to raise an exception even then.
        server->AS_ApplyUpdates(sid, QStringLiteral("SPrvdrGnWebse"), PacketToVariant(w.Finish()), -1, errors, owner);
        ADD_FAILURE() << "a row of company 4 was accepted";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("La empresa 4 no está asignada"))) << e.Message.toStdString();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gn_WEBSE WHERE COD_EMPR = 4")), 1);
    // This row was allowed by itself; its absence shows that the delta was refused as a unit.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gn_WEBSE WHERE COD_EMPR = 3 AND TIP_SERV = 'G'")), 0);
}

// Eight endless queries end at the time-out with the fault while logins are answered;
// a query whose caller hangs up frees its worker at once.
TEST_P(WireTest, EndlessQueriesEndAtTheTimeOutOrWhenTheCallerLeaves) {
    // Starts from the fixture's own configuration, so the limited server works on the same
    // database and differs only in its time-out.
    DbConfig c = db().config();
    c.statementTimeoutMs = 1000;
    Database limited(c);
    AppServer s(limited);
    // Twelve workers for eight endless queries leave four free to answer the logins sent
    // meanwhile.
    Serve(s, 12);
    // The recursion has no end condition and COUNT(*) has to see every row before it returns one,
    // so nothing is ever sent back and the statement ends only when it is interrupted.
    const QString endless = QStringLiteral("WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                                           "SELECT COUNT(*) AS N FROM r");
    const QString sid = wire->Login(QStringLiteral("ADMIN"));
    ASSERT_FALSE(sid.isEmpty());
    std::atomic<int> running{8};
    // Sized before the threads start. Each thread writes to its own index and the results are read
    // after the join, so no lock is needed.
    std::vector<QString> faults(8);
    std::vector<qint64> took(8);
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&, i] {
            QElapsedTimer t;
            t.start();
            faults[i] = wire->Open(sid, endless).fault;
            took[i] = t.elapsed();
            // Comes after the results are stored; when the counter reaches 0 the login loop below
            // ends.
            --running;
        });
    int logins = 0;
    qint64 slowestLogin = 0;
    while (running > 0) {
        QElapsedTimer t;
        t.start();
        // Must stay an EXPECT: an ASSERT would return from the test while the threads are still
        // joinable, and destroying them would end the whole program.
        EXPECT_FALSE(wire->Login(QStringLiteral("CONSULTA")).isEmpty());
        slowestLogin = std::max(slowestLogin, t.elapsed());
        ++logins;
    }
    for (std::thread& t : clients) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(faults[i], TimeoutMessage(1000));
        // The lower bound shows that the query really ran up to the limit of 1000 ms, with 100 ms
        // of tolerance. The upper one is wide, leaving room for a busy machine.
        EXPECT_GE(took[i], 900);
        EXPECT_LT(took[i], 15000);
    }
    RecordProperty("logins_durante_las_consultas", logins);
    RecordProperty("login_mas_lento_ms", int(slowestLogin));
    EXPECT_GT(logins, 0);
    EXPECT_LT(slowestLogin, 15000);

    // One worker: the caller of an endless query hangs up, the next caller is served.
    c.statementTimeoutMs = 60000;
    Database patient(c);
    AppServer one(patient);
    // With a single worker the next caller can be served only after the abandoned query has
    // released it.
    Serve(one, 1);
    const QString sid2 = wire->Login(QStringLiteral("ADMIN"));
    QElapsedTimer t;
    t.start();
    // The fault here comes from the client, which gives up waiting long before the statement limit
    // of 60000 ms.
    EXPECT_FALSE(wire->Open(sid2, endless, Variant(), QStringLiteral("DtsPTemporal"), 300).fault.isEmpty());
    const qint64 leftAt = t.elapsed();
    EXPECT_FALSE(wire->Login(QStringLiteral("CONSULTA")).isEmpty());
    // Measured from the moment the first caller left. Less than 5000 ms against a limit of 60000
    // means that the query was cancelled and did not run out its time.
    const qint64 servedAfter = t.elapsed() - leftAt;
    RecordProperty("atendido_tras_colgar_ms", int(servedAfter));
    EXPECT_LT(servedAfter, 5000) << "the worker stayed on the abandoned query";
    // The listener has to be gone before the local servers and databases of this test are
    // destroyed; TearDown would come too late for that.
    http->Stop();
    http.reset();
}

TEST_P(WireTest, AFullDiskSaysSoAndWritingResumes) {
    if (pg(GetParam())) GTEST_SKIP() << "el disco lleno se simula con max_page_count de SQLite";
    const QString sid = LoginOver(QStringLiteral("ADMIN"));
    int recs = 0, errors = 0;
    Variant p, owner;
    // The deltas below name no table. This read returns no rows, but gives DtsPTemporal the
    // statement on GN_LOGBO that the applies then rely on.
    server->AS_GetRecords(sid, QStringLiteral("DtsPTemporal"), -1, recs, 0,
                          QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_REGI FROM GN_LOGBO WHERE 1 = 0"), p, owner);
    // 3000 rows of 400 characters make about 1.2 million characters, while 20 pages of, say, 4096
    // bytes hold some 80 KB. The limit is therefore reached in the middle of the apply.
    auto delta = [](int rows) {
        DataPacketWriter w(TPacketKind::Delta);
        w.AddField(QStringLiteral("LOG_TIPO"), ftString, 1);
        w.AddField(QStringLiteral("LOG_USUA"), ftString, 8);
        w.AddField(QStringLiteral("LOG_REGI"), ftMemo);
        for (int i = 0; i < rows; ++i)
            w.AppendDelta(ukInsert, {}, {QStringLiteral("E"), QStringLiteral("ADMIN"), QString(400, QLatin1Char('r'))},
                          {});
        return PacketToVariant(w.Finish());
    };
    // Read after the login and the seeding, so that the limit leaves 20 pages beyond what is
    // already in use.
    const int pages = Count(QStringLiteral("PRAGMA page_count"));
    db().SetPageLimitForTest(pages + 20);
    // Neither setting may turn a full disk into an ordinary row error: with 0 the first error
    // stops the apply, with -1 row errors are tolerated, and both must raise the same message.
    for (const int maxErrors : {0, -1}) {
        SCOPED_TRACE(maxErrors);
        try {
            server->AS_ApplyUpdates(sid, QStringLiteral("DtsPTemporal"), delta(3000), maxErrors, errors, owner);
            ADD_FAILURE() << "the apply should fail";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message.startsWith(kDiskFullMessage)) << e.Message.toStdString();
        }
        // Rows that still fitted before the limit are gone too, so the failed apply was rolled
        // back as a whole.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), 0);
    }
    // The same condition on the path of a single statement, which reports it as result 1 with the
    // text instead of an exception. One value of 400000 characters is enough to exceed the limit.
    const WireExec big = wire->Exec(sid, QStringLiteral("INSERT INTO GN_LOGBO (LOG_TIPO, LOG_REGI) VALUES ('E', :R)"),
                                    {QString(400000, QLatin1Char('x'))});
    EXPECT_EQ(big.result, 1);
    EXPECT_TRUE(big.error.startsWith(kDiskFullMessage)) << big.error.toStdString();
    // Room again: the same work goes through without a restart.
    db().SetPageLimitForTest(0);
    server->AS_ApplyUpdates(sid, QStringLiteral("DtsPTemporal"), delta(3000), 0, errors, owner);
    EXPECT_EQ(errors, 0);
    // Exactly 3000 rows, so none of the failed attempts left any behind.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), 3000);
}

INSTANTIATE_TEST_SUITE_P(Backends, WireTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// ---- The server program ----

class ServerProgramTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::PostgreSQL && PgServingUrl().isEmpty())
            GTEST_SKIP() << "KG_TEST_PG_URL no está definida";
        // schema stays empty on SQLite and after a skip; TearDown and Owner tell the cases apart
        // by it.
        args = DatabaseArguments(GetParam(), dir.filePath(QStringLiteral("servidor.db")), schema);
    }
    // Only PostgreSQL needs cleaning up by hand, done as the owner of the schema. The SQLite file
    // disappears with the temporary directory.
    void TearDown() override {
        if (schema.isEmpty()) return;
        try {
            Database(DbConfig::Parse(WithSchema(PgOwnerUrl(), schema)))
                .ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        } catch (const Exception&) {
            ADD_FAILURE() << "no se pudo borrar el esquema " << schema.toStdString();
        }
    }
    // The database as its owner sees it.
    std::unique_ptr<Database> Owner() {
        return std::make_unique<Database>(DbConfig::Parse(schema.isEmpty() ? dir.filePath(QStringLiteral("servidor.db"))
                                                                           : WithSchema(PgOwnerUrl(), schema)));
    }
    // QTemporaryDir deletes its directory, and the SQLite file in it, when the fixture is
    // destroyed.
    QTemporaryDir dir;
    QString schema;
    QStringList args;
};

// A client's BEGIN is refused and it hangs up; another user's 100 writes are answered
// at once, and every write answered as done is there after the server is killed.
TEST_P(ServerProgramTest, NoTransactionOutlivesItsCallAndAcknowledgedWritesSurviveAKill) {
    QProcess p;
    // The helper returns the address the program serves at, or an empty text if it did not come to
    // serve. Port 0 avoids a clash with a port already in use.
    const QString base =
        StartServerProgram(p, args + QStringList{QStringLiteral("--demo-data"), QStringLiteral("--demo-password"),
                                                 kTestPassword, QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_FALSE(base.isEmpty());
    const Wire wire{QUrl(base)};
    {
        const QString consulta = wire.Login(QStringLiteral("CONSULTA"));
        ASSERT_FALSE(consulta.isEmpty());
        // In SQLite a SAVEPOINT outside a transaction opens one just as BEGIN does, so it has to
        // be refused as well.
        for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN", "SAVEPOINT s"})
            EXPECT_EQ(wire.Exec(consulta, QString::fromLatin1(begin)).result, 1) << begin;
        // The path for reads must not open a transaction either.
        EXPECT_FALSE(wire.Open(consulta, QStringLiteral("BEGIN")).fault.isEmpty());
    } // the client is gone
    const QString admin = wire.Login(QStringLiteral("ADMIN"));
    int done = 0;
    qint64 slowest = 0;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        t.start();
        const WireExec e = wire.Exec(
            admin, QStringLiteral("INSERT INTO GN_LOGBO (LOG_TIPO, LOG_USUA, LOG_REGI) VALUES ('E', 'ADMIN', :R)"),
            {QStringLiteral("durable-%1").arg(i)});
        slowest = std::max(slowest, t.elapsed());
        // Counts only what the server acknowledged: result 0 and one row written. After the kill
        // this number is compared with the rows really present.
        if (e.result == 0 && e.affected == 1) ++done;
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    // Waits until the process has ended, so that it no longer holds the database when the rows are
    // counted.
    p.waitForFinished();
    EXPECT_EQ(done, 100);
    RecordProperty("escritura_mas_lenta_ms", int(slowest));
    // Had one of the refused statements left a transaction open, these writes would have had to
    // wait for its lock.
    EXPECT_LT(slowest, 3000) << "a write waited for a lock";
    const ResultSet rs =
        Owner()->Select(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_REGI LIKE 'durable-%'"), {});
    EXPECT_EQ(rs.rows.at(0)[0].toInt(), done);
}

// The PostgreSQL role the server runs as: no superuser, no owner of the tables.
TEST_P(ServerProgramTest, ServesOnlyAsAnOrdinaryRole) {
    if (GetParam() != Backend::PostgreSQL) GTEST_SKIP() << "sólo PostgreSQL tiene roles";
    // If both addresses are the same, there is no separate ordinary role whose rights could be
    // checked.
    if (PgOwnerUrl() == PgServingUrl()) GTEST_SKIP() << "KG_TEST_PG_OWNER_URL no está definida";
    {
        Database serving(DbConfig::Parse(PgServingUrl()));
        const RoleCheck role = serving.CheckServingRole();
        EXPECT_FALSE(role.superuser);
        EXPECT_FALSE(role.bypassesRowSecurity);
        // Its privileges refuse what the server's own guard would refuse too.
        try {
            // Sent directly as the serving role, so the refusal must come from PostgreSQL itself.
            serving.Select(QStringLiteral("SELECT pg_read_file('/etc/passwd') AS F"), {});
            ADD_FAILURE() << "pg_read_file answered";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message.contains(QLatin1String("permission denied"))) << e.Message.toStdString();
        }
    }
    // The owner of the tables is refused as the serving role, unless told otherwise.
    QProcess setup;
    // With --init-only the program prepares the database and ends without serving, hence the empty
    // address. The exit code checked next is what tells success from failure.
    EXPECT_TRUE(
        StartServerProgram(setup, args + QStringList{QStringLiteral("--demo-data"), QStringLiteral("--demo-password"),
                                                     kTestPassword, QStringLiteral("--init-only")})
            .isEmpty());
    ASSERT_EQ(setup.exitCode(), 0);
    // Points at the schema just set up, but connects as the role that owns its tables.
    const QStringList asOwner = {QStringLiteral("--database"), WithSchema(PgOwnerUrl(), schema),
                                 QStringLiteral("--port"), QStringLiteral("0")};
    QProcess refused;
    QByteArray said;
    EXPECT_TRUE(StartServerProgram(refused, asOwner, &said).isEmpty());
    EXPECT_EQ(refused.exitCode(), 1);
    // The reason must be in the program's output, not only in its exit code.
    EXPECT_TRUE(said.contains("es dueño de las tablas")) << said.toStdString();
    QProcess allowed;
    // The option lets the owner serve, but the program still has to print its warning.
    EXPECT_FALSE(
        StartServerProgram(allowed, asOwner + QStringList{QStringLiteral("--allow-superuser")}, &said).isEmpty());
    EXPECT_TRUE(said.contains("ATENCIÓN")) << said.toStdString();
    allowed.terminate();
    // The program must have ended before TearDown drops the schema it is connected to.
    allowed.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerProgramTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

// Checks first which key files are accepted, then that a sealed text opens with its own key and
// unaltered only.
TEST(ServerKey, SealsWhatOnlyItsKeyOpens) {
    QTemporaryDir dir;
    struct Case {
        QByteArray content;
        bool valid;
    };
    const QByteArray hex = NewSecretKeyText();
    // A valid file holds 64 hexadecimal digits; capitals and surrounding blanks are tolerated. 63
    // digits, 66 digits, 64 characters that are not hexadecimal and an empty file are all refused.
    const Case cases[] = {
        {hex, true},         {"  " + hex.toUpper() + "\n", true}, {hex.left(63), false},
        {hex + "00", false}, {QByteArray(64, 'z'), false},        {QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        QFile f(dir.filePath(QStringLiteral("clave")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        // Closing flushes the content to disk before LoadSecretKey reads the file by its name.
        f.close();
        if (c.valid)
            EXPECT_EQ(LoadSecretKey(f.fileName()), QByteArray::fromHex(hex));
        else
            EXPECT_THROW(LoadSecretKey(f.fileName()), Exception);
    }
    EXPECT_THROW(LoadSecretKey(dir.filePath(QStringLiteral("no-existe"))), Exception);

    const QByteArray key = QByteArray::fromHex(hex);
    const QString sealed = SealSecret(key, QStringLiteral("clave del buzón"));
    EXPECT_NE(SealSecret(key, QStringLiteral("clave del buzón")), sealed); // a nonce of its own each time
    EXPECT_EQ(OpenSecret(key, sealed), std::optional<QString>(QStringLiteral("clave del buzón")));
    QString altered = sealed;
    // Guarantees a real change whatever the character was: an A becomes B, anything else becomes
    // A.
    altered[altered.size() - 3] = altered[altered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // mid(6) cuts off the six characters of "kgsb1:", so a sealed text without its prefix must
    // fail too. Every bad form gives an empty result, not an exception.
    for (const QString& bad : {altered, sealed.mid(6), QStringLiteral("kgsb1:"), QStringLiteral("kgsb1:!!"),
                               QStringLiteral("clave en claro")})
        EXPECT_EQ(OpenSecret(key, bad), std::nullopt) << bad.toStdString();
    EXPECT_EQ(OpenSecret(QByteArray::fromHex(NewSecretKeyText()), sealed), std::nullopt);
}
