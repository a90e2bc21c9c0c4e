// Rights of a session on the running application server, through the module's
// contract client: read-only users, users without companies, foreign companies,
// delta tables, closed tables, failed-login throttle and what the login answer
// tells. Plus the statement reading and the throttle on their own.
#include "erp/app-server/SoapService.h"
#include "module/connection/SKWsPxWCFService.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace kgtest;

// ---- Statements as the rights see them ----

TEST(StatementRights, WritesAndTheirTargets) {
    using B = Backend;
    // One statement, the engine whose quoting rules apply, and what the scan must report. `writes`
    // is a mask of the `sw` flags, so one statement can carry two of them, and 0 means it only
    // reads.
    struct Case {
        B backend;
        const char* sql;
        int writes;
        // Table names are expected in upper case, without schema or quotes: `main.gn_usuar` gives
        // GN_USUAR. The list stays empty when the statement writes no named table.
        QStringList targets;
    };
    const Case cases[] = {
        {B::SQLite, "SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1", 0, {}},
        {B::SQLite, "select replace(NOM_FILE, 'a', 'b') from GN_LGQIB", 0, {}},
        {B::SQLite, "SELECT 'DELETE FROM GN_ADJUN', \"UPDATE\" FROM GN_EMPRE -- INSERT\n/* DELETE */", 0, {}},
        {B::SQLite, "UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN WHERE ADJ_GUID = :P_ADJ_GUID", swUpdate, {"GN_LGQIB"}},
        {B::SQLite, "delete from main.gn_usuar where 1 = 1", swDelete, {"GN_USUAR"}},
        {B::SQLite, "INSERT OR REPLACE INTO GN_NOTAS (FOR_NOTA) VALUES ('x')", swInsert | swDelete, {"GN_NOTAS"}},
        {B::SQLite, "UPDATE OR IGNORE \"GN_UPROG\" SET PER_PROG = 'SSSSSSSSS'", swUpdate, {"GN_UPROG"}},
        {B::SQLite, "WITH x AS (SELECT 1) DELETE FROM GN_ADJUN", swDelete, {"GN_ADJUN"}},
        {B::PostgreSQL, "WITH d AS (DELETE FROM GN_ADJUN RETURNING *) SELECT * FROM d", swDelete, {"GN_ADJUN"}},
        {B::SQLite, "PRAGMA writable_schema = 1", swOther, {}},
        {B::SQLite, "ATTACH DATABASE '/tmp/otra.db' AS otra", swOther, {}},
        {B::SQLite, "BEGIN IMMEDIATE", swOther, {}},
        {B::PostgreSQL, "TRUNCATE TABLE ONLY GN_NOTAS", swDelete | swOther, {"GN_NOTAS"}},
        // Quoting the database reads differently must not hide a write.
        {B::SQLite, "WITH x AS (SELECT [a'] FROM GN_EMPRE) DELETE FROM GN_ADJUN --'", swDelete, {"GN_ADJUN"}},
        {B::SQLite, "WITH x AS (SELECT `a'` FROM GN_EMPRE) DELETE FROM GN_ADJUN --'", swDelete, {"GN_ADJUN"}},
        {B::SQLite, "/* /* */ DELETE FROM GN_ADJUN", swDelete, {"GN_ADJUN"}},
        {B::PostgreSQL, "WITH x AS (SELECT $$'$$) DELETE FROM GN_ADJUN --'", swDelete, {"GN_ADJUN"}},
        {B::PostgreSQL, "WITH x AS (SELECT $q$'$q$) DELETE FROM GN_ADJUN --'", swDelete, {"GN_ADJUN"}},
        {B::PostgreSQL, "WITH x AS (SELECT E'\\'') DELETE FROM GN_ADJUN --'", swDelete, {"GN_ADJUN"}},
        {B::PostgreSQL, "WITH x AS (SELECT 1 /* /* */ ' */) DELETE FROM GN_ADJUN --'", swDelete, {"GN_ADJUN"}},
        {B::PostgreSQL, "SELECT $$ DELETE FROM GN_ADJUN $$, 'it''s' FROM GN_EMPRE", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const StatementScan s = ScanStatement(QString::fromUtf8(c.sql), c.backend);
        // The masks are compared whole, so a flag too many fails the case just as a flag too few
        // does.
        EXPECT_EQ(s.writes, c.writes);
        EXPECT_EQ(s.targets, c.targets);
    }
}

// Checks which company codes a statement pins down, from a condition, an IN list, an assignment, a
// column list matched to its VALUES by position, or a parameter. In the first INSERT, COD_EMPR is
// the third column, so the third value, 3, is the company, and 1001 is not.
TEST(StatementRights, CompaniesTheStatementNames) {
    struct Case {
        const char* sql;
        // Parameter values by name, without the colon. A company may arrive as a small integer, a
        // plain integer or text with blanks around it: " 3 " counts as 3.
        QHash<QString, Variant> params;
        // In order of appearance, since the lists are compared element by element: `SET COD_EMPR =
        // 3 WHERE COD_EMPR = 1` gives 3 and then 1. The number 2.0 counts as company 2, while 2.5
        // is no company and adds nothing.
        QList<int> companies;
    };
    // The parameter's own name can mark a company too: `X = :PSM_COD_EMPR` gives 2 although the
    // column compared is X.
    const Case cases[] = {
        {"SELECT * FROM GN_LGQIB a WHERE a.COD_EMPR = 2", {}, {2}},
        {"select * from Gn_WEBSE where  COD_EMPR = :P_COD_EMPR and TIP_SERV = :P", {{"P_COD_EMPR", Variant(3)}}, {3}},
        {"SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR", {{"CODEMPR", Variant(std::int16_t(2))}}, {2}},
        {"SELECT * FROM GN_LGQIB WHERE 3 = COD_EMPR", {}, {3}},
        {"SELECT * FROM GN_LGQIB WHERE \"COD_EMPR\" == '2'", {}, {2}},
        {"SELECT * FROM GN_LGQIB WHERE COD_EMPR = 2.0 OR COD_EMPR = 2.5", {}, {2}},
        {"SELECT * FROM GN_LGQIB WHERE COD_EMPR IN (1, 2, :X)", {{"X", Variant(QStringLiteral(" 3 "))}}, {1, 2, 3}},
        {"SELECT * FROM GN_LGQIB WHERE COD_EMPR = -1", {}, {-1}},
        {"UPDATE GN_ADJUN SET COD_EMPR = 3 WHERE COD_EMPR = 1", {}, {3, 1}},
        {"INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('F', 1, 3, 1001)", {}, {3}},
        {"INSERT INTO GN_CONOT (FOR_NOTA, COD_EMPR) VALUES ('a', (1)), ('b', 2)", {}, {2}},
        {"INSERT INTO GN_CONOT (FOR_NOTA, COD_EMPR) VALUES ('a', :P_COD_EMPR)", {{"P_COD_EMPR", Variant(2)}}, {2}},
        {"UPDATE GN_LGQIB SET X = :PSM_COD_EMPR", {{"PSM_COD_EMPR", Variant(2)}}, {2}},
        // Nothing named: column against column, literals, nulls, expressions.
        {"SELECT * FROM GN_LGQIB a, GN_DEQIB b WHERE a.COD_EMPR = b.COD_EMPR", {}, {}},
        {"SELECT 'COD_EMPR = 3' FROM GN_EMPRE -- COD_EMPR = 3", {}, {}},
        {"SELECT * FROM GN_LGQIB WHERE COD_EMPR = :P_COD_EMPR", {{"P_COD_EMPR", Variant::Null()}}, {}},
        {"SELECT * FROM GN_LGQIB WHERE COD_EMPR = 'x'", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The scan asks this callback for the value behind a parameter name. A name missing from
        // the case yields Null, which names no company.
        const QList<int> named = CompaniesNamed(QString::fromUtf8(c.sql), Backend::SQLite,
                                                [&](const QString& n) { return c.params.value(n, Variant::Null()); });
        EXPECT_EQ(named, c.companies);
    }
}

// Turns the user type and the nine S/N flags into the three write rights that the server tests
// further down rely on.
TEST(StatementRights, RightsOfEachUserType) {
    struct Case {
        const char* type;
        const char* flags;
        bool edit, insert, remove;
    };
    // For type C the first three flags stand for edit, insert and remove, and edit also needs the
    // fourth. So SSSNSNNNN loses edit but keeps the other two, and an empty text gives nothing.
    // Type D gets the three rights even with those flags at N, type A gets none even with nine S,
    // and neither does the unknown type X.
    const Case cases[] = {
        {"C", "SSSSSSSSS", true, true, true},    {"C", "NNNSSNNNN", false, false, false},
        {"C", "SNNSSNNNN", true, false, false},  {"C", "NSNSSNNNN", false, true, false},
        {"C", "NNSSSNNNN", false, false, true},  {"C", "SSSNSNNNN", false, true, true}, // no query: no edit
        {"C", "", false, false, false},          {"D", "NNNNNSNSN", true, true, true},
        {"A", "SSSSSSSSS", false, false, false}, {"X", "SSSSSSSSS", false, false, false},
    };
    for (const Case& c : cases) {
        // Type and flags together identify the case, because SSSSSSSSS appears with more than one
        // type.
        SCOPED_TRACE(std::string(c.type) + c.flags);
        const UserRights r = RightsOf(QString::fromLatin1(c.type), QString::fromLatin1(c.flags));
        EXPECT_EQ(r.edit, c.edit);
        EXPECT_EQ(r.insert, c.insert);
        EXPECT_EQ(r.remove, c.remove);
    }
}

// ---- Throttle of failed logins ----

class LoginThrottleTest : public testing::Test {
protected:
    // Two failures are free, then the wait starts at one second and doubles up to eight. Ten
    // failures lock a user, thirty lock an address, and the lock-out lasts 900000 ms. The numbers
    // written out in the tests follow from these values.
    LoginThrottleTest() {
        settings.freeFailures = 2;
        settings.firstDelayMs = 1000;
        settings.maxDelayMs = 8000;
        settings.userLockoutFailures = 10;
        settings.addressLockoutFailures = 30;
        settings.lockoutMs = 15 * 60000;
    }
    // Builds the throttle from the current `settings`, so a test that needs another value changes
    // it before calling this. The clock reads the fixture's `now`, which lets a test pass fifteen
    // minutes by adding to a number instead of sleeping. The lambda holds the fixture's `this`, so
    // the throttle must not outlive the fixture.
    std::unique_ptr<LoginThrottle> Make() {
        auto t = std::make_unique<LoginThrottle>(settings);
        t->Clock = [this] { return now; };
        return t;
    }
    LoginThrottleSettings settings;
    // The throttle's present time in milliseconds. It moves only when a test adds to it.
    qint64 now = 5000;
};

// Walks one user through nine failures, checks both edges of each wait, and then lets the tenth
// failure lock him out.
TEST_F(LoginThrottleTest, WaitsGrowThenTheUserIsLockedOut) {
    auto t = Make();
    // The wait after failures one to nine: two free ones, then 1000 doubled each time until the
    // cap of 8000 holds it.
    const qint64 waits[] = {0, 0, 1000, 2000, 4000, 8000, 8000, 8000, 8000};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(t->MayTry(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.1")));
        // The failure is reported as "admin " while the question above asks for "ADMIN". Both must
        // reach the same entry, or changing case or adding a blank would give a fresh count.
        const LoginThrottle::Outcome o = t->Failed(QStringLiteral("admin "), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(o.userFailures, i + 1);
        EXPECT_EQ(o.addressFailures, i + 1);
        EXPECT_EQ(o.waitMs, waits[i]);
        EXPECT_FALSE(o.userLocked);
        // A free failure leaves no wait whose edges could be checked.
        if (waits[i] == 0) continue;
        // One millisecond before the end the wait must still hold. The `now += 1` at the end of
        // the loop reaches the exact end, where the MayTry of the next round must pass.
        now += waits[i] - 1;
        EXPECT_FALSE(t->MayTry(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.1")));
        EXPECT_FALSE(t->MayTry(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.2"))) << "the user waits anywhere";
        EXPECT_FALSE(t->MayTry(QStringLiteral("DIGITA"), QStringLiteral("10.0.0.1"))) << "the address waits too";
        EXPECT_TRUE(t->MayTry(QStringLiteral("DIGITA"), QStringLiteral("10.0.0.2")));
        now += 1;
    }
    // The tenth failure reaches the user's limit of ten. The address has ten as well, but its
    // limit is thirty, so it is not locked.
    LoginThrottle::Outcome o = t->Failed(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(o.userLocked);
    EXPECT_FALSE(o.addressLocked);
    EXPECT_EQ(o.waitMs, settings.lockoutMs);
    now += settings.lockoutMs - 1;
    EXPECT_FALSE(t->MayTry(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.3")));
    now += 1;
    EXPECT_TRUE(t->MayTry(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.3")));
    // Right after a lock-out one more failure locks again; a quiet time of twice the
    // lock-out forgets everything.
    EXPECT_TRUE(t->Failed(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.3")).userLocked);
    // Three times the lock-out is past the quiet time of twice its length, so the next failure
    // counts as the first again and costs no wait.
    now += 3 * qint64(settings.lockoutMs);
    o = t->Failed(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.3"));
    EXPECT_EQ(o.userFailures, 1);
    EXPECT_EQ(o.waitMs, 0);
}

// Thirty names fail once each from one address. No user comes near his own limit, so what stops
// the address must be its own count.
TEST_F(LoginThrottleTest, AnAddressTryingManyUsersIsLockedOut) {
    auto t = Make();
    for (int i = 0; i < settings.addressLockoutFailures; ++i) {
        ASSERT_TRUE(t->MayTry(QStringLiteral("U%1").arg(i), QStringLiteral("10.0.0.1"))) << i;
        const LoginThrottle::Outcome o = t->Failed(QStringLiteral("U%1").arg(i), QStringLiteral("10.0.0.1"));
        // Since each name is new, its own first failure is free, and a wait reported here comes
        // from the address.
        EXPECT_EQ(o.userFailures, 1);
        EXPECT_EQ(o.addressLocked, i + 1 == settings.addressLockoutFailures);
        // Passes exactly the wait just imposed, so that the MayTry at the top of the next round is
        // allowed. The last failure locks the address, and that time is left unspent for the
        // checks below.
        if (!o.addressLocked) now += o.waitMs;
        // A right password of one user does not clear the address.
        t->Succeeded(QStringLiteral("U%1").arg(i));
    }
    // Moves past the longest ordinary wait, 8000 ms. A refusal after that can only come from the
    // lock-out, which lasts 900000 ms.
    now += settings.maxDelayMs;
    EXPECT_FALSE(t->MayTry(QStringLiteral("NUEVO"), QStringLiteral("10.0.0.1")));
    EXPECT_TRUE(t->MayTry(QStringLiteral("NUEVO"), QStringLiteral("10.0.0.2")));
    EXPECT_TRUE(t->MayTry(QStringLiteral("NUEVO"), QString())); // no address known: the user alone counts
}

// The third failure brings a wait of 1000 ms. A right password must remove both that wait and the
// count behind it, so the next failure is number 1 and not number 4. The empty address keeps an
// address count out of the picture.
TEST_F(LoginThrottleTest, ARightPasswordForgetsTheUsersFailures) {
    auto t = Make();
    for (int i = 0; i < 3; ++i) t->Failed(QStringLiteral("ADMIN"), QString());
    EXPECT_FALSE(t->MayTry(QStringLiteral("ADMIN"), QString()));
    t->Succeeded(QStringLiteral("ADMIN"));
    EXPECT_TRUE(t->MayTry(QStringLiteral("ADMIN"), QString()));
    EXPECT_EQ(t->Failed(QStringLiteral("ADMIN"), QString()).userFailures, 1);
}

// The clock stands still throughout, so no entry grows old. The bound must hold by dropping
// entries, and the locked user must not be among those dropped.
TEST_F(LoginThrottleTest, AFloodOfNamesStaysBoundedAndLiftsNoLockOut) {
    settings.maxEntries = 100;
    auto t = Make();
    // Ten failures lock ADMIN before the flood, which makes his entry the oldest when room has to
    // be made.
    for (int i = 0; i < settings.userLockoutFailures; ++i) t->Failed(QStringLiteral("ADMIN"), QString());
    for (int i = 0; i < 5000; ++i) t->Failed(QStringLiteral("X%1").arg(i), QString());
    // Allows one entry above the limit. Without a bound there would be 5001 entries here.
    EXPECT_LE(t->EntryCount(), settings.maxEntries + 1);
    EXPECT_FALSE(t->MayTry(QStringLiteral("ADMIN"), QString()));
}

// ---- Through the running server ----

namespace {

// An attachment of company 2. The consultation user, who has company 1 only, must not receive it
// even when he knows its GUID.
const QString kGuidOfCompany2 = QStringLiteral("7f3e9d20-55aa-4c61-8d2b-000000000101");

// Packs name and value pairs into the parameter list that `open` and AS_Execute pass on: one
// four-element array per parameter. The type goes as ftUnknown, so the value's own type is what
// tells the server what it is.
Variant params(std::initializer_list<std::pair<const char*, Variant>> list) {
    std::vector<Variant> out;
    for (const auto& [n, v] : list)
        out.push_back(VarArrayOf({QString::fromLatin1(n), v, Variant(int(ftUnknown)), Variant(1)}));
    return VarArrayOf(out);
}

// A 16-bit value, matching the ftSmallint that the deltas here declare for COD_EMPR.
Variant sm(int v) { return Variant(std::int16_t(v)); }

// The error text `op` raised; empty when it ran.
QString refusalOf(const std::function<void()>& op) {
    // Catches the library's Exception alone. Another type of exception passes through and fails
    // the test instead of passing for a refusal.
    try {
        op();
        return {};
    } catch (const Exception& e) {
        // An exception without text still returns something, so that an empty result can mean
        // nothing but success.
        return e.Message.isEmpty() ? QStringLiteral("(sin texto)") : e.Message;
    }
}

// One delta row of `table`'s columns, with the UpdateTable attribute a client may forge.
struct DeltaRow {
    // Which lists are filled depends on the kind. An insert has new values only, a delete has old
    // values only, and a modify has both plus one `changed` mark per field.
    TUpdateKind kind;
    std::vector<Variant> oldValues, newValues;
    std::vector<bool> changed;
};
// Builds the packet a client dataset would send. The values of each row follow the order of
// `fields`, and an empty `namedTable` leaves the choice of table to the provider.
Variant delta(const QString& namedTable, const std::vector<std::pair<QString, TFieldType>>& fields,
              const std::vector<DeltaRow>& rows) {
    DataPacketWriter w(TPacketKind::Delta);
    for (const auto& [name, type] : fields) {
        TPacketField f;
        f.Name = name;
        f.DataType = type;
        // Only the text types carry a length. 255 is wide enough for the values used here.
        f.Size = type == ftString || type == ftFixedChar ? 255 : 0;
        // The attribute goes on each field of the packet. It is the client's claim about the
        // table, which the server must check and not simply follow.
        if (!namedTable.isEmpty()) f.Attributes.append({QString::fromLatin1(kUpdateTableAttribute), namedTable});
        w.AddField(f);
    }
    for (const DeltaRow& r : rows) w.AppendDelta(r.kind, r.oldValues, r.newValues, r.changed);
    return PacketToVariant(w.Finish());
}

// Raw ProgramLogin from the local address `source` (a loopback address), for a
// caller the server must tell apart from 127.0.0.1. Returns the result element.
QString rawLoginFrom(const QString& source, quint16 port, const QString& user, const QString& password) {
    // Writes the HTTP request by hand because the test has to choose the local address, which it
    // does by binding the socket before connecting. Port 0 lets the system pick a free one. When
    // binding or connecting fails, the error text is returned and shows up in the caller's
    // comparison.
    const QString ns = SKWsPxWCFService::ServiceNamespace();
    SoapNode body(ns, QStringLiteral("ProgramLogin"));
    body.AddChild(MakeArrayElement(ns, QStringLiteral("pDataIN"),
                                   VarArrayOf({QStringLiteral("s"), user, password, QStringLiteral("C"), Variant(1),
                                               QStringLiteral("KGnLgqib"), source, QStringLiteral("WCF")})));
    const QByteArray xml = WriteEnvelope({}, body);
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(source), 0)) return QStringLiteral("bind: ") + socket.errorString();
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return QStringLiteral("connect: ") + socket.errorString();
    // `Connection: close` makes the server end the connection after its answer, and that ends the
    // read loop below without waiting out its ten seconds.
    socket.write("POST " + kServicePath.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                 "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"" +
                 SKWsPxWCFService::SoapActionOf(QStringLiteral("ProgramLogin")).toUtf8() +
                 "\"\r\nConnection: close\r\nContent-Length: " + QByteArray::number(xml.size()) + "\r\n\r\n" + xml);
    QByteArray answer;
    while (socket.waitForReadyRead(10000)) answer += socket.readAll();
    // Picks up bytes that may still be buffered after the last wait returned false.
    answer += socket.readAll();
    // Searches for the end of the opening tag without its `<`, so a namespace prefix does not
    // matter. The text searched for has 19 characters, hence `a + 19`: from
    // `ProgramLoginResult>0</` the result is "0".
    const qsizetype a = answer.indexOf("ProgramLoginResult>");
    // Without a result element, the start of the raw answer is returned, so the failing comparison
    // shows what the server said.
    if (a < 0) return QString::fromUtf8(answer.left(300));
    const qsizetype b = answer.indexOf('<', a);
    return QString::fromUtf8(answer.mid(a + 19, b - a - 19));
}

} // namespace

// Runs a real HTTP server over the test database for one backend. The tests log in through the
// contract client and then read the database directly to see what really changed. SetUp starts the
// server with default settings, and a test that needs others calls Start again.
class SecurityTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to stop by
        // itself before it touches a database that was not opened.
        if (IsSkipped()) return;
        Start(ServerSettings{});
    }
    void TearDown() override {
        // `log` and `logMutex` are destroyed before `http`, and requests write to both through
        // LogLine, so the server is stopped while they still exist. `http` is null when the test
        // was skipped.
        if (http) http->Stop();
    }
    // Replaces a running server. The order is HTTP first, then the service, then the application
    // server, because the service refers to the server object that is replaced here. Sessions and
    // registered functions of the old server do not carry over.
    void Start(const ServerSettings& settings) {
        if (http) http->Stop();
        http.reset();
        service.reset();
        server = std::make_unique<AppServer>(db(), settings);
        // Set before the HTTP server starts, since log lines come from its worker threads. The
        // lock keeps two of them from writing to the list at once.
        server->LogLine = [this](const QString& line) {
            QMutexLocker lock(&logMutex);
            log << line;
        };
        service = std::make_unique<KWsPxWCFService>(*server, SKWsPxWCFService::ServiceNamespace());
        http = std::make_unique<SoapHttpServer>(SoapServerOptions{});
        // The service is installed before Start, so the first request already finds it.
        service->Install(*http);
        http->Start();
    }
    // Has no session until ProgramLogin succeeds on it. Each client keeps its own session, which
    // is how one test can act as several users.
    std::unique_ptr<KWsPxWCFClient> NewClient() {
        return std::make_unique<KWsPxWCFClient>(http->BaseUrl() + kServicePath);
    }
    // A client with a session of `user` (the test fails when the login does).
    std::unique_ptr<KWsPxWCFClient> LoggedIn(const QString& user) {
        // Uses EXPECT because the ASSERT macros need a function returning void. The client is
        // returned even after a failed login, and its later calls then fail as well.
        auto c = NewClient();
        Variant out;
        QString error;
        EXPECT_EQ(c->ProgramLogin(LoginRequest(user, kTestPassword), out, error), 0) << error.toStdString();
        EXPECT_FALSE(c->SessionId().isEmpty()) << user.toStdString();
        return c;
    }
    // For statements that give exactly one number, such as SELECT COUNT(*). It reads the first
    // column of the first row without checking that there is one.
    int Count(const QString& sql) { return Query(sql).rows.at(0)[0].toInt(); }
    // Returns a copy taken under the lock, so the caller can go through the lines while workers
    // add more.
    QStringList Log() {
        QMutexLocker lock(&logMutex);
        return log;
    }

    // Declared before `http`, so it is destroyed after it and outlives the HTTP server it is
    // installed in.
    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    QMutex logMutex;
    QStringList log;
};

namespace {

// The first element is the statement, and the rest are the values for its parameters in order of
// appearance. A result other than 0 becomes an exception, which is the form `refusalOf`
// understands.
void ejecutar(KWsPxWCFClient& c, std::vector<Variant> in) {
    Variant out;
    QString error;
    if (c.EjecutarSQL(VarArrayOf(in), out, error) != 0) throw Exception(error);
}

// Returns the data packet. An empty `sql` is for providers that have their own query, and a
// refusal leaves the call as an exception.
Variant open(KWsPxWCFClient& c, const QString& provider, const QString& sql, Variant p = Variant()) {
    Variant owner;
    int recs = 0;
    return c.AS_GetRecords(provider, -1, recs, 0, sql, p, owner);
}

// A row that could not be applied is reported in the count and does not raise anything. A caller
// that passes no `errors` has to look at the table to know that its row went in.
void apply(KWsPxWCFClient& c, const QString& provider, const Variant& d, int* errors = nullptr) {
    Variant owner;
    int n = 0;
    c.AS_ApplyUpdates(provider, d, 0, n, owner);
    if (errors) *errors = n;
}

// The first element is the function's name and the rest are its arguments. On failure the
// function's error text comes back in the first element of the output.
void generic(KWsPxWCFClient& c, std::vector<Variant> in) {
    Variant out;
    if (c.Generic(VarArrayOf(in), out) != 0) throw Exception(VarToStr(out[0]));
}

// The note rows in the deltas give their values in this order: form, number, subject.
const std::vector<std::pair<QString, TFieldType>> kNoteFields = {{QStringLiteral("FOR_NOTA"), ftFixedChar},
                                                                 {QStringLiteral("RMT_NOTA"), ftInteger},
                                                                 {QStringLiteral("TEM_NOTA"), ftFixedChar}};

} // namespace

// Every way a client writes, tried by each demo user: the read-only ones (the
// consultation user and the auditor) change nothing and get the rights refusal;
// the others change what the operation says.
TEST_P(SecurityTest, ReadOnlyUsersWriteNothingThroughAnyOperation) {
    // One note for each of the four users, numbered like them, so each DELETE has a row of its own
    // to aim at.
    for (int i = 1; i <= 4; ++i)
        db().Execute(QStringLiteral("INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, TEM_NOTA) VALUES ('Prueba', :R, 'x')"),
                     [&](const QString&) { return Variant(i); });
    // The function writes straight to the database instead of going through EjecutarSQL, so the
    // declared access is what tells the server that a read-only user may not call it.
    server->RegisterFunction(
        QStringLiteral("MarcarNotas"),
        [this](const Session&, const std::vector<Variant>& args) {
            db().Execute(QStringLiteral("UPDATE GN_NOTAS SET TEM_NOTA = :T"), [&](const QString&) { return args[0]; });
            return std::vector<Variant>{};
        },
        AppServer::FunctionAccess::Write);

    // `n` is the user's number, 1 to 4. It goes into the values written and into the counting
    // query, so one user's writes are not taken for another's.
    struct Operation {
        const char* what;
        std::function<void(KWsPxWCFClient&, int n)> run;
        std::function<QString(int n)> effect; // a count the operation changes
    };
    // The order matters. ADMIN and DIGITA delete notes 3 and 4, while notes 1 and 2 stay because
    // the read-only users were refused. The two later operations that update GN_NOTAS therefore
    // still find rows to change.
    const Operation ops[] = {
        {"EjecutarSQL UPDATE",
         [](KWsPxWCFClient& c, int n) {
             ejecutar(c, {QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN WHERE COD_EMPR = 1 AND "
                                         "RMT_LOGE = :P_RMT_LOGE"),
                          QStringLiteral("S"), Variant(n)});
         },
         [](int n) {
             return QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB WHERE IND_REIN = 'S' AND RMT_LOGE = %1").arg(n);
         }},
        {"EjecutarSQL INSERT",
         [](KWsPxWCFClient& c, int n) {
             ejecutar(c, {QStringLiteral("INSERT INTO GN_LOGBO (LOG_TIPO, LOG_USUA, LOG_REGI) VALUES ('E', :U, 'x')"),
                          QStringLiteral("U%1").arg(n)});
         },
         [](int n) { return QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_USUA = 'U%1'").arg(n); }},
        {"EjecutarSQL DELETE",
         [](KWsPxWCFClient& c, int n) {
             ejecutar(c,
                      {QStringLiteral("DELETE FROM GN_NOTAS WHERE FOR_NOTA = 'Prueba' AND RMT_NOTA = :R"), Variant(n)});
         },
         [](int n) { return QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE RMT_NOTA = %1").arg(n); }},
        {"AS_ApplyUpdates of a named provider",
         [](KWsPxWCFClient& c, int n) {
             apply(c, QStringLiteral("DtsPGnNotas"),
                   delta({}, kNoteFields,
                         {{ukInsert, {}, {QStringLiteral("Nueva"), Variant(100 + n), QStringLiteral("t")}, {}}}));
         },
         [](int n) { return QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE RMT_NOTA = %1").arg(100 + n); }},
        {"AS_ApplyUpdates through DtsPTemporal",
         [](KWsPxWCFClient& c, int n) {
             // The shared provider accepts a delta only for a table it has sent to this session. A
             // query that returns no rows is enough for that, and without it the insert would be
             // refused for another reason than the user's rights.
             open(c, QStringLiteral("DtsPTemporal"),
                  QStringLiteral("SELECT LOG_TIPO, LOG_USUA FROM GN_LOGBO WHERE 1 = 0"));
             apply(c, QStringLiteral("DtsPTemporal"),
                   delta(QStringLiteral("GN_LOGBO"),
                         {{QStringLiteral("LOG_TIPO"), ftFixedChar}, {QStringLiteral("LOG_USUA"), ftString}},
                         {{ukInsert, {}, {QStringLiteral("D"), QStringLiteral("T%1").arg(n)}, {}}}));
         },
         [](int n) { return QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_USUA = 'T%1'").arg(n); }},
        {"AS_Execute",
         [](KWsPxWCFClient& c, int n) {
             Variant p = params({{"T", QStringLiteral("por %1").arg(n)}}), owner;
             c.AS_Execute(QStringLiteral("DtsPTemporal"),
                          QStringLiteral("UPDATE GN_NOTAS SET TEM_NOTA = :T WHERE FOR_NOTA = 'Prueba'"), p, owner);
         },
         [](int n) { return QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE TEM_NOTA = 'por %1'").arg(n); }},
        {"Generic function that writes",
         [](KWsPxWCFClient& c, int n) {
             generic(c, {QStringLiteral("MarcarNotas"), QStringLiteral("gen %1").arg(n)});
         },
         [](int n) { return QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE TEM_NOTA = 'gen %1'").arg(n); }},
    };
    struct User {
        const char* name;
        bool writes;
    };
    // The read-only users come first, so they face the untouched rows and a refusal is not
    // explained by a row already gone.
    const User users[] = {{"CONSULTA", false}, {"AUDITOR", false}, {"ADMIN", true}, {"DIGITA", true}};
    for (int u = 0; u < 4; ++u) {
        const std::unique_ptr<KWsPxWCFClient> c = LoggedIn(QString::fromLatin1(users[u].name));
        for (const Operation& op : ops) {
            SCOPED_TRACE(std::string(users[u].name) + ": " + op.what);
            const int n = u + 1;
            // Counted before and after, because an operation may raise the number or lower it.
            // DELETE takes it from 1 to 0.
            const int before = Count(op.effect(n));
            const QString refusal = refusalOf([&] { op.run(*c, n); });
            if (users[u].writes) {
                EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
                EXPECT_NE(Count(op.effect(n)), before);
            } else {
                // The text is checked as well, so that a failure of another kind, such as an SQL
                // error, does not pass for a refusal by rights.
                EXPECT_TRUE(refusal.contains(QStringLiteral("no tiene permiso"))) << refusal.toStdString();
                EXPECT_EQ(Count(op.effect(n)), before);
            }
        }
    }
    // A write hidden in a query of a command-text provider is refused by the rights
    // before any database sees it.
    const std::unique_ptr<KWsPxWCFClient> c = LoggedIn(QStringLiteral("CONSULTA"));
    // SQLite has no DELETE inside a WITH clause and would reject this as a syntax error. The
    // expected text therefore proves, on that backend too, that the rights answered first.
    const QString refusal = refusalOf([&] {
        open(*c, QStringLiteral("DtsPTemporal"),
             QStringLiteral("WITH d AS (DELETE FROM GN_NOTAS RETURNING RMT_NOTA) SELECT * FROM d"));
    });
    EXPECT_TRUE(refusal.contains(QStringLiteral("no tiene permiso para borrar"))) << refusal.toStdString();
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 0);
}

// Each right covers its own kind of write.
TEST_P(SecurityTest, EachFlagAllowsItsOwnKindOfWrite) {
    // The flags given to the consultation user, and which of the three kinds of write must then go
    // through.
    struct Case {
        const char* flags;
        bool update, insert, remove;
    };
    const Case cases[] = {{"SNNSSNNNN", true, false, false},
                          {"NSNSSNNNN", false, true, false},
                          {"NNSSSNNNN", false, false, true},
                          {"SSSNSNNNN", false, true, true}};
    // Goes into the written values, so the rows of one case differ from those of the case before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Changes the rights directly in the database, outside the application server, which
        // refuses to write this table. It has to happen before the login below, so that the new
        // session starts with the flags of this case.
        m_data.Owner().Execute(QStringLiteral("UPDATE GN_UPROG SET PER_PROG = :P WHERE COD_USUA = 'CONSULTA'"),
                               [&](const QString&) { return Variant(QString::fromLatin1(c.flags)); });
        const std::unique_ptr<KWsPxWCFClient> client = LoggedIn(QStringLiteral("CONSULTA"));
        ++n;
        // An empty refusal means the statement ran, so the comparison covers both directions: an
        // allowed write that fails and a forbidden one that passes.
        EXPECT_EQ(refusalOf([&] {
                      ejecutar(*client, {QStringLiteral("UPDATE GN_LGQIB SET MEN_RESP = :M WHERE COD_EMPR = 1"),
                                         QStringLiteral("m%1").arg(n)});
                  }).isEmpty(),
                  c.update);
        EXPECT_EQ(refusalOf([&] {
                      ejecutar(*client, {QStringLiteral("INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA) VALUES ('P', :R)"),
                                         Variant(n)});
                  }).isEmpty(),
                  c.insert);
        EXPECT_EQ(refusalOf([&] { ejecutar(*client, {QStringLiteral("DELETE FROM GN_LOGBO")}); }).isEmpty(), c.remove);
        // The same insert right must decide when the row arrives as a delta instead of a
        // statement.
        EXPECT_EQ(refusalOf([&] {
                      apply(*client, QStringLiteral("DtsPGnNotas"),
                            delta({}, kNoteFields, {{ukInsert, {}, {QStringLiteral("Q"), Variant(n), QString()}, {}}}));
                  }).isEmpty(),
                  c.insert);
        // The change log's row of an edit or a delete goes in with any write right.
        open(*client, QStringLiteral("DtsPTemporal"),
             QStringLiteral("SELECT LOG_TIPO, LOG_USUA FROM GN_LOGBO WHERE 1 = 0"));
        // Must succeed in the four cases. With SNNSSNNNN the INSERT into GN_NOTAS above is
        // refused, yet this insert into GN_LOGBO goes in on the strength of the edit right.
        const QString logged = refusalOf([&] {
            apply(*client, QStringLiteral("DtsPTemporal"),
                  delta(QStringLiteral("GN_LOGBO"),
                        {{QStringLiteral("LOG_TIPO"), ftFixedChar}, {QStringLiteral("LOG_USUA"), ftString}},
                        {{ukInsert, {}, {QStringLiteral("E"), QStringLiteral("L%1").arg(n)}, {}}}));
        });
        EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
    }
}

// The user without companies gets his answer (the module shows its message) and a
// session that reaches no data at all.
TEST_P(SecurityTest, UserWithoutCompaniesReadsNothing) {
    const std::unique_ptr<KWsPxWCFClient> c = NewClient();
    Variant out;
    QString error;
    // The result is 0 and a session is given, so the refusals below come from the missing
    // companies and not from a failed login.
    ASSERT_EQ(c->ProgramLogin(LoginRequest(QStringLiteral("SINEMPR"), kTestPassword), out, error), 0);
    EXPECT_FALSE(out[6].toBool());
    EXPECT_EQ(out[7].toString(), QString());
    ASSERT_FALSE(c->SessionId().isEmpty());

    // Reads, writes, company changes and a generic function, some naming a company and some not.
    // Each must meet the same refusal, including the queries that would otherwise just have been
    // filtered to the user's companies.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"log",
         [&] {
             open(*c, QStringLiteral("SPrvdrGnLgqib"),
                  kLogSql.join(QStringLiteral("\r\n")) + QStringLiteral(" and a.COD_EMPR = :P_COD_EMPR"),
                  params({{"P_COD_EMPR", sm(1)}}));
         }},
        {"log without a company condition",
         [&] { open(*c, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_LGQIB")); }},
        {"companies", [&] { open(*c, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_EMPRE")); }},
        {"attachment by GUID",
         [&] {
             open(*c, QStringLiteral("SPrvdrGnAdjunInfo"), {}, params({{"P_ADJ_GUID", kGuidOfCompany2}}));
         }},
        {"AsignaEmpresa 1", [&] { c->AsignaEmpresa(VarArrayOf({sm(1)})); }},
        {"AsignaEmpresa 0", [&] { c->AsignaEmpresa(VarArrayOf({sm(0)})); }},
        {"EjecutarSQL", [&] { ejecutar(*c, {QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'x'")}); }},
        {"company name",
         [&] {
             generic(*c, {QStringLiteral("NombreEmpresa"), Variant(1)});
         }},
        {"delta",
         [&] {
             apply(*c, QStringLiteral("DtsGnEmpre"),
                   delta({}, {{QStringLiteral("COD_EMPR"), ftSmallint}, {QStringLiteral("NOM_EMPR"), ftFixedChar}},
                         {{ukInsert, {}, {sm(9), QStringLiteral("Nueva")}, {}}}));
         }},
    };
    for (const auto& [what, op] : ops) {
        SCOPED_TRACE(what);
        const QString refusal = refusalOf(op);
        EXPECT_TRUE(refusal.contains(QStringLiteral("no tiene empresas asignadas"))) << refusal.toStdString();
    }
    // Covers the two writes among the operations: the renaming UPDATE and the delta that inserts
    // company 9.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE NOM_EMPR = 'x' OR COD_EMPR = 9")), 0);
    // The session itself stands: the module still closes it.
    EXPECT_NEAR(c->BuscarFechaServidor(), Now(), 1.0 / 24);
    // Neither this call nor the one above is wrapped in `refusalOf`, so a refusal would leave as
    // an exception and fail the test.
    c->ActualizarSalidas(QStringLiteral("KGnLgqib"));
}

// A session reaches the rows of its own companies only.
TEST_P(SecurityTest, ForeignCompaniesAreRefused) {
    const std::unique_ptr<KWsPxWCFClient> consulta = LoggedIn(QStringLiteral("CONSULTA")); // company 1
    const std::unique_ptr<KWsPxWCFClient> digita = LoggedIn(QStringLiteral("DIGITA"));     // companies 1 and 2
    const QString logQuery = kLogSql.join(QStringLiteral("\r\n")) + QStringLiteral(" and a.COD_EMPR = :P_COD_EMPR");
    // `refusal` is a part of the expected text. Most cases leave out the user's name, and a few
    // check that it is there.
    struct Case {
        const char* what;
        KWsPxWCFClient* client;
        std::function<void(KWsPxWCFClient&)> op;
        const char* refusal; // nullptr: runs
    };
    // These cases name a company outright, as a parameter, a literal, a list element or a delta
    // value, and a foreign one must raise an error. Statements that name none are handled
    // differently, as the checks after the loop show: they run and give back only the session's
    // rows.
    const Case cases[] = {
        {"AsignaEmpresa to a foreign company", consulta.get(),
         [](KWsPxWCFClient& c) { c.AsignaEmpresa(VarArrayOf({sm(2)})); },
         "La empresa 2 no está asignada al usuario CONSULTA"},
        {"AsignaEmpresa to its company", consulta.get(),
         [](KWsPxWCFClient& c) { c.AsignaEmpresa(VarArrayOf({sm(1)})); }, nullptr},
        {"log of a foreign company", consulta.get(),
         [&](KWsPxWCFClient& c) {
             open(c, QStringLiteral("SPrvdrGnLgqib"), logQuery, params({{"P_COD_EMPR", sm(2)}}));
         },
         "La empresa 2 no está asignada al usuario CONSULTA"},
        {"literal condition", consulta.get(),
         [](KWsPxWCFClient& c) {
             open(c, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR = 2"));
         },
         "La empresa 2 no está asignada"},
        {"list of companies", consulta.get(),
         [](KWsPxWCFClient& c) {
             open(c, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR IN (1, 3)"));
         },
         "La empresa 3 no está asignada"},
        {"own-query provider with a foreign company", consulta.get(),
         [](KWsPxWCFClient& c) {
             // The statement text is empty because the provider has its own query, so the company
             // can be recognised from the parameter alone.
             open(c, QStringLiteral("SPrvdrReinyeccion"), {},
                  params({{"P_COD_EMPR", sm(2)}, {"P_ADJ_GUID", kGuidOfCompany2}}));
         },
         "La empresa 2 no está asignada"},
        {"name of a foreign company", consulta.get(),
         [](KWsPxWCFClient& c) {
             generic(c, {QStringLiteral("NombreEmpresa"), Variant(3)});
         },
         "La empresa 3 no está asignada"},
        {"update of a foreign company", digita.get(),
         [](KWsPxWCFClient& c) {
             ejecutar(c, {QStringLiteral("UPDATE GN_ADJUN SET UPL_INTF = :P_UPL WHERE COD_EMPR = :P_COD_EMPR"),
                          QStringLiteral("X"), sm(3)});
         },
         "La empresa 3 no está asignada al usuario DIGITA"},
        {"update of its own company", digita.get(),
         [](KWsPxWCFClient& c) {
             ejecutar(c, {QStringLiteral("UPDATE GN_ADJUN SET UPL_INTF = :P_UPL WHERE COD_EMPR = :P_COD_EMPR"),
                          QStringLiteral("X"), sm(2)});
         },
         nullptr},
        {"delta row inserted for a foreign company", digita.get(),
         [](KWsPxWCFClient& c) {
             apply(c, QStringLiteral("SPrvdrGnWebse"),
                   delta({}, {{QStringLiteral("COD_EMPR"), ftSmallint}, {QStringLiteral("TIP_SERV"), ftFixedChar}},
                         {{ukInsert, {}, {sm(3), QStringLiteral("G")}, {}}}));
         },
         "La empresa 3 no está asignada"},
        {"delta row moved to a foreign company", digita.get(),
         [](KWsPxWCFClient& c) {
             // The old company, 1, belongs to the user and the new one, 3, does not. Checking the
             // old values alone would let the row leave his companies.
             apply(c, QStringLiteral("SPrvdrGnWebse"),
                   delta({}, {{QStringLiteral("COD_EMPR"), ftSmallint}, {QStringLiteral("TIP_SERV"), ftFixedChar}},
                         {{ukModify, {sm(1), QStringLiteral("M")}, {sm(3), QStringLiteral("M")}, {true, false}}}));
         },
         "La empresa 3 no está asignada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString refusal = refusalOf([&] { c.op(*c.client); });
        if (c.refusal)
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    }
    // The allowed update marked the two attachments of company 2. A larger number would mean that
    // the refused update of company 3 went through.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_ADJUN WHERE UPL_INTF = 'X'")), 2); // company 2's rows
    // The one row company 3 started with. The refused insert or move would have made it two.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gn_WEBSE WHERE COD_EMPR = 3")), 1);

    // Rows of other companies never come back, whatever the statement asks.
    const DataPacketReader all(open(*consulta, QStringLiteral("DtsPTemporal"),
                                    QStringLiteral("SELECT COD_EMPR, RMT_LOGE FROM GN_LGQIB ORDER BY COD_EMPR")));
    // Eight of the ten rows in the log table; the other two belong to companies this user does not
    // have.
    EXPECT_EQ(all.RowCount(), 8);
    for (int i = 0; i < all.RowCount(); ++i) EXPECT_EQ(all.Row(i).Value(0).toInt(), 1);
    // No company is named here, so the answer is an empty packet and not an error.
    EXPECT_EQ(DataPacketReader(
                  open(*consulta, QStringLiteral("SPrvdrGnAdjunInfo"), {}, params({{"P_ADJ_GUID", kGuidOfCompany2}})))
                  .RowCount(),
              0);
    // A delta row of another company is not there for this session.
    int errors = 0;
    // The company is 3 before and after and is not marked as changed. This is not refused outright
    // like the inserts above: the row is simply not found among the session's own, which counts as
    // one row error.
    apply(*digita, QStringLiteral("SPrvdrGnWebse"),
          delta({},
                {{QStringLiteral("COD_EMPR"), ftSmallint},
                 {QStringLiteral("TIP_SERV"), ftFixedChar},
                 {QStringLiteral("WES_URLU"), ftString}},
                {{ukModify,
                  {sm(3), QStringLiteral("M"), QStringLiteral("http://127.0.0.1:8082/")},
                  {sm(3), QStringLiteral("M"), QStringLiteral("http://otro/")},
                  {false, false, true}}}),
          &errors);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gn_WEBSE WHERE WES_URLU = 'http://otro/'")), 0);
}

// A delta applies to the table the provider says; the shared provider only to a
// table it sent rows of to this session; user accounts, rights and the log never.
TEST_P(SecurityTest, DeltaNamingAnotherTableIsRefused) {
    // A delta that changes the type of user CONSULTA from C to the one given. Only the second
    // column is marked as changed; the first one finds the row.
    const auto usuar = [](const char* newType) {
        return delta(QStringLiteral("GN_USUAR"),
                     {{QStringLiteral("COD_USUA"), ftString}, {QStringLiteral("TIP_USUA"), ftFixedChar}},
                     {{ukModify,
                       {QStringLiteral("CONSULTA"), QStringLiteral("C")},
                       {QStringLiteral("CONSULTA"), QString::fromLatin1(newType)},
                       {false, true}}});
    };
    // One harmless new note. It is refused first and accepted later, so the only thing that
    // differs between both tries is what the provider has sent.
    const Variant note = delta(QStringLiteral("GN_NOTAS"), kNoteFields,
                               {{ukInsert, {}, {QStringLiteral("F"), Variant(1), QStringLiteral("t")}, {}}});
    const std::unique_ptr<KWsPxWCFClient> consulta = LoggedIn(QStringLiteral("CONSULTA"));
    const std::unique_ptr<KWsPxWCFClient> admin = LoggedIn(QStringLiteral("ADMIN"));
    // The shared provider sends these tables first, so the refusals below cannot be put down to
    // tables it had not sent. What remains to stop the delta is the user's right or the rule that
    // the table is read-only.
    open(*consulta, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_USUA, TIP_USUA FROM GN_USUAR"));
    open(*admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_USUA, TIP_USUA FROM GN_USUAR"));
    open(*admin, QStringLiteral("DtsPTemporal"), kLogSql.join(QStringLiteral("\r\n")));
    open(*admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_UPROG"));
    // `provider` decides which table may be written, while `delta` carries the table the client
    // claims. The cases set one against the other.
    struct Case {
        const char* what;
        KWsPxWCFClient* client;
        const char* provider;
        Variant delta;
        const char* refusal;
    };
    // The first two cases send the same delta. The consultation user is stopped by his rights, and
    // the administrator, who has them, by the table being read-only.
    const Case cases[] = {
        {"consultation user turning himself into an auditor", consulta.get(), "DtsPTemporal", usuar("A"),
         "no tiene permiso para modificar"},
        {"administrator writing the user table", admin.get(), "DtsPTemporal", usuar("A"),
         "La tabla GN_USUAR es de sólo lectura"},
        {"the log through the shared provider", admin.get(), "DtsPTemporal",
         delta(QStringLiteral("GN_LGQIB"),
               {{QStringLiteral("COD_EMPR"), ftSmallint}, {QStringLiteral("RMT_LOGE"), ftInteger}},
               {{ukDelete, {sm(1), Variant(1)}, {}, {}}}),
         "La tabla GN_LGQIB es de sólo lectura"},
        {"program rights through the shared provider", admin.get(), "DtsPTemporal",
         delta(QStringLiteral("GN_UPROG"),
               {{QStringLiteral("COD_USUA"), ftString}, {QStringLiteral("PER_PROG"), ftFixedChar}},
               {{ukModify,
                 {QStringLiteral("CONSULTA"), QStringLiteral("NNNSSNNNN")},
                 {QStringLiteral("CONSULTA"), QStringLiteral("SSSSSSSSS")},
                 {false, true}}}),
         "La tabla GN_UPROG es de sólo lectura"},
        {"a table the shared provider sent nothing of", admin.get(), "DtsPTemporal", note,
         "no entregó filas de la tabla GN_NOTAS"},
        {"a named provider's delta naming another table", admin.get(), "DtsPGnNotas", usuar("A"),
         "sólo actualiza la tabla GN_NOTAS"},
        {"the user table's own provider", admin.get(), "DtsPGnUsuar", usuar("A"), "es de sólo lectura"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString refusal = refusalOf([&] { apply(*c.client, QString::fromLatin1(c.provider), c.delta); });
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << refusal.toStdString();
    }
    // A count above 1 would mean that one of the `usuar` deltas had turned CONSULTA into an
    // auditor.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE TIP_USUA = 'A'")), 1); // AUDITOR only
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB")), 10);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 0);
    // The consultation user's next login still gives him his own rights.
    Variant out;
    QString error;
    ASSERT_EQ(NewClient()->ProgramLogin(LoginRequest(QStringLiteral("CONSULTA"), kTestPassword), out, error), 0);
    // The text ends in type C followed by the flags NNNSSNNNN, so neither the type nor the program
    // rights moved.
    EXPECT_EQ(out[11].toString(), QStringLiteral("1CNNNSSNNNN"));

    // Once the shared provider sent rows of the notes, the same delta goes in; another
    // session of the same user has not been sent them.
    const std::unique_ptr<KWsPxWCFClient> other = LoggedIn(QStringLiteral("ADMIN"));
    // Returns no rows, yet it counts as having sent the table. That is remembered per session, so
    // `other`, also logged in as ADMIN, is still refused below.
    open(*admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_NOTAS WHERE 1 = 0"));
    EXPECT_TRUE(refusalOf([&] {
                    apply(*other, QStringLiteral("DtsPTemporal"), note);
                }).contains(QStringLiteral("no entregó filas")));
    apply(*admin, QStringLiteral("DtsPTemporal"), note);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 1);

    // Statements do not write those tables either, whoever sends them.
    const char* statements[] = {"UPDATE GN_USUAR SET TIP_USUA = 'A' WHERE COD_USUA = 'CONSULTA'",
                                "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('SINEMPR', 1)",
                                "UPDATE gn_uprog SET PER_PROG = 'SSSSSSSSS'", "DELETE FROM \"GN_PROGR\""};
    // Sent by the administrator, who may write other tables, so the refusal rests on the table
    // itself. A lower-case name and a quoted one must be recognised as well.
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        const QString refusal = refusalOf([&] { ejecutar(*admin, {QString::fromLatin1(sql)}); });
        EXPECT_TRUE(refusal.contains(QStringLiteral("no se modifica desde el cliente"))) << refusal.toStdString();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_UEMPR WHERE COD_USUA = 'SINEMPR'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_PROGR")), 2);
}

// The answer carries the engine and a database name, never a path, host or port.
TEST_P(SecurityTest, LoginAnswerTellsNoPathOrAddress) {
    const std::unique_ptr<KWsPxWCFClient> c = NewClient();
    Variant out;
    QString error;
    ASSERT_EQ(c->ProgramLogin(LoginRequest(QStringLiteral("CONSULTA"), kTestPassword), out, error), 0);
    const DbConfig& cfg = db().config();
    if (GetParam() == Backend::SQLite) {
        EXPECT_EQ(out[0].toString(), QStringLiteral("SQLITE"));
        // The file's name without its folder, which the loop below looks for in the whole answer.
        EXPECT_EQ(out[1].toString(), QStringLiteral("appserver.db"));
    } else {
        EXPECT_EQ(out[0].toString(), QStringLiteral("PG"));
        EXPECT_EQ(out[1].toString(), cfg.database);
    }
    EXPECT_EQ(out[2].toString(), QString());
    // The folder of the database file and the loopback address are looked for on both backends.
    // PostgreSQL adds the host and port of its connection.
    QStringList secrets = {QFileInfo(m_data.File()).absolutePath(), QStringLiteral("127.0.0.1")};
    if (GetParam() == Backend::PostgreSQL) secrets << cfg.host << QString::number(cfg.port);
    for (int i = out.ArrayLowBound(); i <= out.ArrayHighBound(); ++i)
        for (const QString& s : secrets)
            EXPECT_FALSE(VarToStr(out[i]).contains(s)) << i << ": " << VarToStr(out[i]).toStdString();
}

// Two hundred wrong passwords from one address: the waits grow, then the user is
// locked out and even the right password is refused until the lock-out ends; the
// answer never changes; another user from another address logs in meanwhile.
TEST_P(SecurityTest, FailedLoginsAreThrottledThenLockedOut) {
    // The same steps as in LoginThrottleTest, but in real time and a hundred times shorter: waits
    // of 10 to 80 ms. The lock-out of 3000 ms is long enough to test against and short enough to
    // wait for.
    ServerSettings settings;
    settings.loginThrottle.freeFailures = 2;
    settings.loginThrottle.firstDelayMs = 10;
    settings.loginThrottle.maxDelayMs = 80;
    settings.loginThrottle.userLockoutFailures = 10;
    settings.loginThrottle.addressLockoutFailures = 30;
    settings.loginThrottle.lockoutMs = 3000;
    Start(settings);
    const QString wrong = QStringLiteral("no-es-la-clave");
    const std::unique_ptr<KWsPxWCFClient> c = NewClient();
    // Sends one login and checks the text of each refusal. A wrong password, a login inside a wait
    // and a locked user must read the same, so the answer does not tell which of them it was.
    auto login = [&](const QString& user, const QString& password) {
        Variant out;
        QString error;
        const int r = c->ProgramLogin(LoginRequest(user, password), out, error);
        if (r != 0) {
            EXPECT_EQ(error, QStringLiteral("Usuario o clave incorrectos"));
        }
        return r;
    };
    // The answer does not reveal the lock-out, so the test learns of it from the server's log.
    auto locked = [&] {
        const QStringList lines = Log();
        return std::any_of(lines.begin(), lines.end(),
                           [](const QString& l) { return l.contains(QStringLiteral("bloqueado")); });
    };
    QElapsedTimer timer;
    timer.start();
    int attempts = 0;
    // Goes on until there are 200 attempts and a lock-out in the log. The limit of 60 seconds ends
    // the loop if the lock-out does not come.
    while ((attempts < 200 || !locked()) && timer.elapsed() < 60000) {
        EXPECT_EQ(login(QStringLiteral("ADMIN"), wrong), 1);
        ++attempts;
    }
    EXPECT_TRUE(locked());
    // Refusals inside a wait cost nothing: the whole run is short.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(login(QStringLiteral("ADMIN"), kTestPassword), 1);
    EXPECT_EQ(rawLoginFrom(QStringLiteral("127.0.0.2"), http->Port(), QStringLiteral("DIGITA"), kTestPassword),
              QStringLiteral("0"));

    // What the administrator sees: one line per checked failure with user and address,
    // waits growing to their cap, then the lock-out; no password anywhere.
    const QStringList lines = Log();
    QList<int> waits;
    static const QRegularExpression waitText(QStringLiteral("próximo intento en (\\d+) ms"));
    for (const QString& l : lines) {
        EXPECT_FALSE(l.contains(wrong));
        EXPECT_FALSE(l.contains(kTestPassword));
        // Attempts refused inside a wait leave no line of this form, so the list holds the checked
        // failures and not the 200 attempts.
        if (const QRegularExpressionMatch m = waitText.match(l); m.hasMatch()) {
            EXPECT_TRUE(l.contains(QStringLiteral("\"ADMIN\""))) << l.toStdString();
            EXPECT_TRUE(l.contains(QStringLiteral("127.0.0.1"))) << l.toStdString();
            waits << m.captured(1).toInt();
        }
    }
    // An ASSERT, since the checks below need the first nine waits and the lock-out that follows
    // them.
    ASSERT_GE(waits.size(), 10) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(waits.mid(0, 9), (QList<int>{0, 0, 10, 20, 40, 80, 80, 80, 80}));
    // The tenth locks; a failure right after a lock-out locks again.
    for (int i = 9; i < waits.size(); ++i) EXPECT_EQ(waits[i], 3000) << i;

    // The right password works again once the lock-out is over.
    int answer = 1;
    // Tries again every 100 ms. This also shows that an attempt refused during the lock-out does
    // not prolong it, for otherwise the loop would run to its time limit.
    while (answer != 0 && timer.elapsed() < 60000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = login(QStringLiteral("ADMIN"), kTestPassword);
    }
    EXPECT_EQ(answer, 0);
}

// Unknown user and wrong password cost the server the same work.
TEST_P(SecurityTest, UnknownUserAndWrongPasswordTakeTheSameTime) {
    // Keeps the throttle out of the measurement. A login refused inside a wait skips the password
    // work and would look fast for reasons that have nothing to do with the user.
    ServerSettings settings;
    settings.loginThrottle.freeFailures = 1000;
    settings.loginThrottle.userLockoutFailures = 0;
    settings.loginThrottle.addressLockoutFailures = 0;
    Start(settings);
    // The middle one of seven timings, so that one or two slow runs do not decide the result.
    auto median = [&](const QString& user) {
        std::vector<qint64> times;
        for (int i = 0; i < 7; ++i) {
            Variant out;
            QString error, sid;
            QElapsedTimer t;
            t.start();
            // Calls the server object directly, so the time of HTTP and XML does not blur the
            // difference.
            EXPECT_EQ(server->ProgramLogin(LoginRequest(user, QStringLiteral("otra")), out, error, sid), 1);
            times.push_back(t.nsecsElapsed());
        }
        std::sort(times.begin(), times.end());
        return double(times[3]);
    };
    median(QStringLiteral("ADMIN")); // warm-up
    const double known = median(QStringLiteral("ADMIN")), unknown = median(QStringLiteral("NADIE"));
    // The ratio may lie between a third and three, which leaves room for a busy machine. If an
    // unknown user were answered without the password work, the time would drop and the ratio
    // would fall below a third.
    EXPECT_GT(unknown / known, 1.0 / 3) << known << " " << unknown;
    EXPECT_LT(unknown / known, 3.0) << known << " " << unknown;
}

// Runs each SecurityTest once per backend, with the backend's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, SecurityTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);
