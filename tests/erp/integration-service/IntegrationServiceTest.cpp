// The integration service stand-in, reached through the module's client objects:
// accepted, already accepted and refused attempts with their GN_LGQIB rows, the
// stored file, the control call and the WSDL.
#include "erp/app-server/Database.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "module/services/HTTPRIOControllerLibrary.h"
#include "platform/rtl/SysUtils.h"
#include "platform/soap/SoapClient.h"
#include "tests/erp/common/RawHttp.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using kg::integration::IntegrationServiceOptions;
using kg::integration::IntegrationSoapService;

// Client() puts this GUID in every key it builds. A GUID is accepted once, so a test that wants
// another accepted transfer on the same database has to replace it. ADJ_GUID is compared with this
// text exactly, upper case included.
const QString kGuid = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// The pattern depends on the index alone, so a test can rebuild the bytes it expects. Since 7 is
// odd, 256 bytes in a row hold all 256 values: b[0] is 3, b[1] is 10, b[36] is 255, b[37] wraps to
// 6 and b[219] is 0. Files of this content therefore check that the transfer keeps binary data,
// zero bytes and line ends included.
QByteArray SampleBytes(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

// One GN_LGQIB row as Row() returns it. Row() fills it by position, so the order here (integers,
// then texts, then the double) has to match the column order of its SELECT.
struct LogRowView {
    int rmtLoge, codResp, codReto, casCont, codDepa, codSedc, codSudc, codDocu;
    QString idfQuib, menResp, adjGuid, codUsua, nomFile, indRein;
    double codEmpl;
};

// Runs on SQLite always and on PostgreSQL when KG_TEST_PG_URL names a server
// (in a schema of its own, dropped afterwards).
class IntegrationServiceTest : public ::testing::TestWithParam<kg::appserver::Backend> {
protected:
    // The order matters: the schema comes first, then the earlier rows, and the service last, so
    // it starts on a complete log. A skip or a fatal failure in here still leads to TearDown,
    // which must cope with members that were never set.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == kg::appserver::Backend::PostgreSQL) {
            const QString url = qEnvironmentVariable("KG_TEST_PG_URL");
            if (url.isEmpty()) GTEST_SKIP() << "KG_TEST_PG_URL no está definida";
            // Sixteen hex digits of a fresh UUID keep runs that share a server apart. The letters
            // in front make the name usable without quotes in the DROP SCHEMA of TearDown.
            m_schema = QStringLiteral("kgq_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
            // The schema travels as a parameter of the connection URL. A URL ending in "db?x=1"
            // gets "&schema=..." and one ending in "db" gets "?schema=...".
            m_dbFile = url +
                       (url.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) +
                       m_schema;
            // The schema is laid out by its owner; the service runs as the serving role.
            const QString owner = qEnvironmentVariable("KG_TEST_PG_OWNER_URL");
            // The owner URL is optional. Without it m_owner stays empty, and the serving
            // connection itself creates the schema below and drops it in TearDown.
            if (!owner.isEmpty()) {
                m_owner = std::make_unique<kg::appserver::Database>(kg::appserver::DbConfig::Parse(
                    owner +
                    (owner.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) +
                    m_schema));
                m_owner->CreateSchema();
                // The role to set up is the user named in the serving URL, the one m_db and the
                // service connect as. It comes after CreateSchema, when the tables are there.
                m_owner->SetUpServingRole(kg::appserver::DbConfig::Parse(url).user);
            }
        } else {
            m_dbFile = m_dir.filePath(QStringLiteral("erp.db"));
        }
        m_db = std::make_unique<kg::appserver::Database>(kg::appserver::DbConfig::Parse(m_dbFile));
        // This also runs when the owner has already laid the schema out, so the call is made a
        // second time there, now as the serving role.
        m_db->CreateSchema();
        // Earlier attempts: the next RMT_LOGE of company 1 is 42, whatever company 2 holds.
        InsertEarlier(1, 41);
        InsertEarlier(2, 99);

        IntegrationServiceOptions o;
        o.Server.Address = QStringLiteral("127.0.0.1");
        // Port 0 lets the system choose a free port, so tests can run side by side. The real port
        // is known only once the service has started, which is why the tests take the address from
        // Url().
        o.Server.Port = 0;
        // The service gets the same database text as m_db, so Row() can read through m_db what the
        // service has logged.
        o.DatabaseFile = m_dbFile;
        o.FileFolder = m_dir.filePath(QStringLiteral("quibo"));
        m_service = std::make_unique<IntegrationSoapService>(o);
        m_service->Start();
    }

    // Adds a refused attempt (COD_RESP 500, IDF_QUIB '0') without an ADJ_GUID, so it takes up a
    // number but can't make any GUID of the tests look transferred.
    void InsertEarlier(int company, int rmtLoge) {
        m_db->Execute(
            QStringLiteral("INSERT INTO GN_LGQIB (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGE, SID_RESP, COD_RESP,"
                           " MEN_RESP, IDF_QUIB, COD_DEPA, COD_SEDC, COD_SUDC, COD_DOCU, FEC_TRAN, COD_RETO)"
                           " VALUES ('ADMIN', :P_HORA, 'A', :P_EMPR, :P_LOGE, 1, 500, 'Error', '0', 7, 12, 3, 4,"
                           " :P_HORA, 0)"),
            [&](const QString& name) -> Variant {
                // The binder is asked by parameter name. The company is bound as a 16-bit integer,
                // so it has to fit that range; whatever is neither P_EMPR nor P_LOGE is P_HORA,
                // which the statement uses for both dates.
                if (name == QLatin1String("P_EMPR")) return Variant(std::int16_t(company));
                if (name == QLatin1String("P_LOGE")) return Variant(rmtLoge);
                return Variant::FromDateTime(Now());
            });
    }

    // Builds a client with a complete key, returned by value so that a test can change its own
    // copy. The filing codes all differ (Departamento 7, Serie 12, SubSerie 3, Tipo 4), so two of
    // them swapped on the way to the log would show in the first test.
    Httpriocontrollerlibrary::THTTPrioQuiboClientObject Client() const {
        Httpriocontrollerlibrary::THTTPrioQuiboClientObject c;
        c.URL = m_service->Url();
        c.KEY.Flujo = 0;
        c.KEY.Empresa = 1;
        c.KEY.GUID = kGuid;
        c.KEY.FileName = QStringLiteral("incapacidad.pdf");
        c.KEY.Usuario = QStringLiteral("DIGITA");
        c.KEY.Identificacion = 79845123;
        c.KEY.Nombre = QStringLiteral("Ana");
        c.KEY.Apellido = QStringLiteral("Núñez");
        c.KEY.Serie = 12;
        c.KEY.SubSerie = 3;
        c.KEY.Departamento = 7;
        c.KEY.Tipo = 4;
        return c;
    }

    // Reads the row of company 1 with this number. The statement has a single parameter, so the
    // binder can ignore the name it is given.
    LogRowView Row(int rmtLoge) {
        const auto rs = m_db->Select(
            QStringLiteral("SELECT RMT_LOGE, COD_RESP, COD_RETO, CAS_CONT, COD_DEPA, COD_SEDC, COD_SUDC, COD_DOCU,"
                           " IDF_QUIB, MEN_RESP, ADJ_GUID, COD_USUA, NOM_FILE, IND_REIN, COD_EMPL FROM GN_LGQIB"
                           " WHERE COD_EMPR = 1 AND RMT_LOGE = :P_LOGE"),
            [&](const QString&) { return Variant(rmtLoge); });
        // ASSERT_EQ can't be used in a function that returns a value, so a missing row is recorded
        // as a failure and the next line returns an empty view instead of calling front() on no
        // rows.
        EXPECT_EQ(rs.rows.size(), 1u) << "RMT_LOGE " << rmtLoge;
        if (rs.rows.empty()) return {};
        const auto& r = rs.rows.front();
        // The indexes follow the SELECT list above. COD_USUA is trimmed so that blanks padding the
        // column don't disturb the comparison with "DIGITA".
        return {r[0].toInt(),    r[1].toInt(),    r[2].toInt(),    r[3].toInt(),
                r[4].toInt(),    r[5].toInt(),    r[6].toInt(),    r[7].toInt(),
                VarToStr(r[8]),  VarToStr(r[9]),  VarToStr(r[10]), VarToStr(r[11]).trimmed(),
                VarToStr(r[12]), VarToStr(r[13]), r[14].toDouble()};
    }

    // Sends the control operation to the same address as the transfers, in its own namespace. The
    // running service keeps the outcome for the attempts that follow, so this must come before the
    // attempt it is meant for. The text is a code, then optionally ":message" and "@count", as
    // ForcedOutcomeText shows.
    void SetOutcome(const QString& outcome) {
        SoapClient client;
        SoapNode body(kg::integration::kControlNamespace, QStringLiteral("SetNextOutcome"));
        body.AddChild(kg::integration::kControlNamespace, QStringLiteral("OUTCOME"), outcome);
        client.Call(QUrl(m_service->Url()), QStringLiteral("urn:kg:quibo-integration-control/SetNextOutcome"), body);
    }

    // The service goes first, so that it no longer works on the tables when the schema is dropped.
    // After a skipped or failed SetUp the pointers may be empty, hence the check on owner.
    void TearDown() override {
        m_service.reset();
        kg::appserver::Database* owner = m_owner ? m_owner.get() : m_db.get();
        if (owner && !m_schema.isEmpty()) {
            try {
                // A schema name can't be a bound parameter, so it is put into the text. An error
                // here is swallowed: it would leave the schema behind on the server but doesn't
                // fail the test.
                owner->ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
            } catch (...) {}
        }
    }

    std::unique_ptr<kg::appserver::Database> m_owner; // lays the PostgreSQL schema out

    // Declared ahead of m_db and m_service because members are destroyed in reverse order: the
    // database file and the stored files are let go before the directory is deleted.
    QTemporaryDir m_dir;
    QString m_dbFile;
    // Stays empty on SQLite, which is how TearDown knows there is no schema to drop.
    QString m_schema;
    std::unique_ptr<kg::appserver::Database> m_db;
    std::unique_ptr<IntegrationSoapService> m_service;
};

// Follows one log through four attempts: 42 accepted, 43 answered 409 for the same GUID, 44
// refused by a forced outcome and 45 accepted again. The row numbers depend on this order, so an
// attempt added in between shifts those after it.
TEST_P(IntegrationServiceTest, AcceptedThenAlreadyTransferredThenRefused) {
    const QByteArray file = SampleBytes(250000);
    auto client = Client();

    const auto accepted = client.LoadInIntegrationServer(file);
    EXPECT_EQ(accepted.CODIGO_SALIDA, 0) << accepted.DESCRIPCION_SALIDA.toStdString();
    const LogRowView first = Row(42);
    EXPECT_EQ(first.codResp, 200);
    EXPECT_EQ(first.codReto, 0);
    EXPECT_EQ(first.adjGuid, kGuid);
    EXPECT_EQ(first.casCont, 0);
    EXPECT_EQ(first.codDepa, 7);
    EXPECT_EQ(first.codSedc, 12);
    EXPECT_EQ(first.codSudc, 3);
    EXPECT_EQ(first.codDocu, 4);
    EXPECT_EQ(first.codUsua, QStringLiteral("DIGITA"));
    EXPECT_EQ(first.nomFile, QStringLiteral("incapacidad.pdf"));
    EXPECT_DOUBLE_EQ(first.codEmpl, 79845123);
    // IND_REIN is null on a fresh row, and VarToStr turns that into an empty text.
    EXPECT_TRUE(first.indRein.isEmpty());
    bool numeric = false;
    const qint64 idf = first.idfQuib.toLongLong(&numeric);
    // Fatal, because the fetches below compute with this number and would mean nothing if IDF_QUIB
    // weren't a positive integer.
    ASSERT_TRUE(numeric && idf > 0) << first.idfQuib.toStdString();
    EXPECT_TRUE(accepted.DESCRIPCION_SALIDA.contains(first.idfQuib));

    // The accepted file comes back under its Quibo identifier.
    auto fetcher = Client();
    // The search key carries the identifier as a double, which holds whole numbers exactly up to
    // 2^53.
    fetcher.SKEY.Documento = double(idf);
    fetcher.SKEY.FileName = QStringLiteral("incapacidad.pdf");
    EXPECT_EQ(fetcher.GetFileUploadByKey(), file);
    EXPECT_EQ(fetcher.SALIDA.CODIGO_SALIDA, 0);
    // An identifier nobody was given yields no bytes but still code 0. A caller has to tell "not
    // found" from the empty content, not from CODIGO_SALIDA.
    fetcher.SKEY.Documento = double(idf + 1000);
    EXPECT_TRUE(fetcher.GetFileUploadByKey().isEmpty());
    EXPECT_EQ(fetcher.SALIDA.CODIGO_SALIDA, 0);

    // The same client sends the same GUID again. The refusal gets a row of its own with IDF_QUIB
    // "0", and its message names the identifier of the accepted transfer. COD_RETO stays 0 because
    // the call itself went through.
    const auto again = client.LoadInIntegrationServer(file);
    EXPECT_EQ(again.CODIGO_SALIDA, 409);
    const LogRowView second = Row(43);
    EXPECT_EQ(second.codResp, 409);
    EXPECT_EQ(second.codReto, 0);
    EXPECT_EQ(second.idfQuib, QStringLiteral("0"));
    EXPECT_EQ(second.menResp, again.DESCRIPCION_SALIDA);
    EXPECT_TRUE(second.menResp.contains(first.idfQuib));

    // A refusal forced for one attempt, then the normal answers again.
    SetOutcome(QStringLiteral("500:Quibo fuera de servicio"));
    auto other = Client();
    // A new GUID is needed here: kGuid is already transferred, so the attempt after the forced
    // refusal couldn't be accepted with it.
    other.KEY.GUID = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const auto refused = other.LoadInIntegrationServer(file);
    EXPECT_EQ(refused.CODIGO_SALIDA, 500);
    EXPECT_EQ(refused.DESCRIPCION_SALIDA, QStringLiteral("Quibo fuera de servicio"));
    const LogRowView third = Row(44);
    EXPECT_EQ(third.codResp, 500);
    EXPECT_EQ(third.codReto, 0);
    EXPECT_EQ(third.menResp, QStringLiteral("Quibo fuera de servicio"));
    EXPECT_EQ(third.idfQuib, QStringLiteral("0"));

    // The outcome was given without a count, which means one attempt, so it is used up. The
    // refused GUID may be sent again and now gets a row and an identifier of its own.
    EXPECT_EQ(other.LoadInIntegrationServer(file).CODIGO_SALIDA, 0);
    EXPECT_EQ(Row(45).codResp, 200);
    EXPECT_NE(Row(45).idfQuib, first.idfQuib);
}

// With "-1@2" two attempts fail with -1 and the third is answered normally. Unlike a refusal such
// as 500, which leaves COD_RETO at 0, these rows carry -1 in COD_RETO. The same GUID is accepted
// afterwards, so failed calls don't count as transfers.
TEST_P(IntegrationServiceTest, FailedCallOutcomeWritesCodRetoMinusOne) {
    SetOutcome(QStringLiteral("-1@2"));
    auto client = Client();
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, -1);
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, -1);
    EXPECT_EQ(Row(42).codReto, -1);
    EXPECT_EQ(Row(43).codReto, -1);
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, 0);
}

// An empty file is refused with 400, yet the attempt still takes number 42 and leaves a row
// without an identifier.
TEST_P(IntegrationServiceTest, AttemptWithoutFileIsRefusedAndLogged) {
    auto client = Client();
    EXPECT_EQ(client.LoadInIntegrationServer(QByteArray()).CODIGO_SALIDA, 400);
    EXPECT_EQ(Row(42).codResp, 400);
    EXPECT_EQ(Row(42).idfQuib, QStringLiteral("0"));
    // A refused attempt does not count as transferred.
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, 0);
}

TEST_P(IntegrationServiceTest, BadControlValueIsAFaultAndChangesNothing) {
    // "abc" has no numeric code, so the control call ends in a SOAP fault, which the client raises
    // as ESOAPFault. The normal answer to the next transfer shows that no outcome was left
    // pending.
    EXPECT_THROW(SetOutcome(QStringLiteral("abc")), ESOAPFault);
    auto client = Client();
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, 0);
}

// Uses the generated proxy directly, since the client object wraps just part of the operations. An
// operation that isn't served has to come back as a fault carrying its name, and the same proxy
// must still work after it.
TEST_P(IntegrationServiceTest, OtherOperationsAnswerNotSupported) {
    auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(false, m_service->Url());
    try {
        service->DeleteFileByKey();
        // Reached only if no exception was thrown; without it a service that silently answered
        // would pass.
        FAIL() << "sin fallo SOAP";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.FaultString, QStringLiteral("Operación no soportada: DeleteFileByKey"));
    }
    EXPECT_EQ(service->IsServiceOnline().CODIGO_SALIDA(), 0);
}

TEST_P(IntegrationServiceTest, WsdlNamesTheServiceAddress) {
    // The description is fetched with a plain GET on the service's own address plus "?wsdl". The
    // check on the status is fatal because an error page would make the search in the body
    // pointless.
    const SoapHttpResponse wsdl = SoapHttpClient().Get(QUrl(m_service->Url() + QStringLiteral("?wsdl")));
    ASSERT_EQ(wsdl.StatusCode, 200);
    EXPECT_TRUE(wsdl.Body.contains("BasicHttpBinding_IHTTPRIOServiceManager"));
    // The proxy factory in WSDL mode finds the address there.
    auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(true, m_service->Url() + QStringLiteral("?wsdl"));
    EXPECT_EQ(service->IsServiceOnline().CODIGO_SALIDA(), 0);
}

// Transfers arriving at once at two instances of the service on one database,
// while the log's rows are updated as the module marks them: every attempt gets
// a number of its own, each GUID is accepted once (its other attempt answered
// 409) and each accepted file is stored whole under its own identifier.
TEST_P(IntegrationServiceTest, TransfersAtOnceGetTheirOwnNumbersAndAGuidIsAcceptedOnce) {
    // Shares the database and the file folder with m_service but is a separate object, so a lock
    // held inside one instance isn't enough: numbers and GUIDs have to stay unique across both.
    IntegrationServiceOptions o;
    o.Server.Address = QStringLiteral("127.0.0.1");
    o.Server.Port = 0;
    o.DatabaseFile = m_dbFile;
    o.FileFolder = m_dir.filePath(QStringLiteral("quibo"));
    IntegrationSoapService second(o);
    second.Start();

    constexpr int kGuids = 8;
    // The number fills the last group as 12 decimal digits with leading zeros, so 3 gives a GUID
    // ending in 000000000003.
    auto guidOf = [](int g) { return QStringLiteral("7b0c1a52-4d1e-4b8e-9a10-%1").arg(g, 12, 10, QLatin1Char('0')); };
    // SampleBytes starts the same for every size, so it is the length that tells the files apart:
    // 20000 bytes for GUID 0, 20001 for GUID 1. A file stored under the wrong identifier is then
    // noticed.
    auto bytesOf = [](int g) { return SampleBytes(20000 + g); };
    // The vector has its full size before the threads start and each thread writes its own
    // element, so no lock is needed. -2 means no result was written and -3 that the call threw;
    // neither matches an expected code.
    std::vector<int> codes(2 * kGuids, -2);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kGuids; ++t)
        threads.emplace_back([&, t] {
            // Threads 2g and 2g+1 share GUID g and go to different instances: thread 6 sends GUID
            // 3 to the first and thread 7 sends it to the second. The thread number is captured by
            // value because the loop goes on changing it.
            auto c = Client();
            if (t % 2) c.URL = second.Url();
            c.KEY.GUID = guidOf(t / 2);
            // An exception leaving a thread function would end the whole test program, so it is
            // turned into a code that the checks below report.
            try {
                codes[t] = c.LoadInIntegrationServer(bytesOf(t / 2)).CODIGO_SALIDA;
            } catch (...) {
                codes[t] = -3;
            }
        });
    // The module's marks on the log meanwhile (an update of the earlier row).
    std::thread marks([&] {
        // The thread opens its own connection instead of sharing m_db. It touches row 41 alone,
        // which the query below leaves out.
        kg::appserver::Database db(kg::appserver::DbConfig::Parse(m_dbFile));
        while (!done)
            db.Execute(QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = 'S' WHERE COD_EMPR = 1 AND RMT_LOGE = 41"),
                       [](const QString&) { return Variant::Null(); });
    });
    // The transfers are joined before the flag is set, so the updates compete with them to the
    // end. Joining marks before setting the flag would wait forever.
    for (auto& t : threads) t.join();
    done = true;
    marks.join();

    for (int g = 0; g < kGuids; ++g) {
        SCOPED_TRACE(g);
        // Either instance may win, so both orders are right; two zeros or two 409s are not.
        const int a = codes[2 * g], b = codes[2 * g + 1];
        EXPECT_TRUE((a == 0 && b == 409) || (a == 409 && b == 0)) << a << " / " << b;
    }
    const auto rs = m_db->Select(QStringLiteral("SELECT RMT_LOGE, SID_RESP, COD_RESP, IDF_QUIB, ADJ_GUID FROM GN_LGQIB"
                                                " WHERE COD_EMPR = 1 AND RMT_LOGE > 41 ORDER BY RMT_LOGE"),
                                 [](const QString&) { return Variant::Null(); });
    // Every attempt leaves a row, refused ones included: 8 GUIDs sent twice make 16.
    ASSERT_EQ(rs.rows.size(), size_t(2 * kGuids));
    std::set<int> sids;
    std::map<QString, QString> accepted; // GUID -> IDF_QUIB
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        const auto& r = rs.rows[i];
        // The rows come sorted by number, so this demands 42 to 57 without a hole or a repeat.
        EXPECT_EQ(r[0].toInt(), 42 + int(i));
        sids.insert(r[1].toInt());
        if (r[2].toInt() == 200) {
            // emplace reports false when the GUID is already in the map, that is, when a second
            // row with 200 exists for it.
            EXPECT_TRUE(accepted.emplace(VarToStr(r[4]), VarToStr(r[3])).second) << "GUID aceptado dos veces";
        }
    }
    EXPECT_EQ(sids.size(), size_t(2 * kGuids));
    // Fatal because operator[] below would quietly add an empty identifier for a missing GUID.
    ASSERT_EQ(accepted.size(), size_t(kGuids));
    std::set<QString> identifiers;
    for (int g = 0; g < kGuids; ++g) {
        const QString idf = accepted[guidOf(g)];
        identifiers.insert(idf);
        auto fetcher = Client();
        fetcher.SKEY.Documento = idf.toDouble();
        fetcher.SKEY.FileName = QStringLiteral("incapacidad.pdf");
        EXPECT_EQ(fetcher.GetFileUploadByKey(), bytesOf(g)) << g;
    }
    // A set drops repeats, so two GUIDs sharing one identifier would make it smaller than 8.
    EXPECT_EQ(identifiers.size(), size_t(kGuids));
    // Nothing half-written is left in the folder.
    EXPECT_TRUE(QDir(o.FileFolder).entryList({QStringLiteral(".entrante-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, IntegrationServiceTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<kg::appserver::Backend>& info) {
                             // The text becomes the end of the test's name, where GoogleTest
                             // allows just letters, digits and underscores.
                             return info.param == kg::appserver::Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST(IntegrationServiceControl, OnlyLoopbackPeersMayControl) {
    struct Case {
        const char* peer;
        bool loopback;
    };
    const Case cases[] = {{"127.0.0.1", true},        {"127.8.9.10", true}, {"::1", true},
                          {"::ffff:127.0.0.1", true}, {"10.0.0.5", false},  {"192.168.1.20", false},
                          {"::ffff:10.0.0.5", false}, {"", false},          {"localhost", false}};
    for (const Case& c : cases)
        EXPECT_EQ(kg::integration::IsLoopbackPeer(QString::fromLatin1(c.peer)), c.loopback) << c.peer;
}

// Pins down the text that SetOutcome sends. Without a message it is empty, and without "@" the
// count is 1. A negative count is taken as it stands, and a count that isn't a number makes the
// whole text invalid, as "500@y" shows.
TEST(IntegrationServiceControl, ForcedOutcomeText) {
    struct Case {
        const char* text;
        bool valid;
        int code;
        const char* message;
        int count;
    };
    const Case cases[] = {
        {"409", true, 409, "", 1},
        {"500:Quibo caído", true, 500, "Quibo caído", 1},
        {"200:Aceptado@-1", true, 200, "Aceptado", -1},
        {"-1@3", true, -1, "", 3},
        {"x", false, 0, "", 0},
        {"500@y", false, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto o = kg::integration::ParseForcedOutcome(QString::fromUtf8(c.text));
        // Fatal on a mismatch, so that the optional is never read while empty. For invalid texts
        // the other columns of the table aren't compared.
        ASSERT_EQ(o.has_value(), c.valid);
        if (!o) continue;
        EXPECT_EQ(o->code, c.code);
        EXPECT_EQ(o->message, QString::fromUtf8(c.message));
        EXPECT_EQ(o->count, c.count);
    }
}

// ---------------------------------------------------------------- the contract

const QString kNs = QStringLiteral("Corvanta.HTTPRIO.Documentation");
// The key headers live in a namespace other than the one of the operations. One case below sends
// EMPRESA in the wrong one to show that the service checks this.
const QString kHeaderNs = QStringLiteral("Corvanta.MTOM.Documentation");
const QString kAction = QStringLiteral("Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceManager/%1");

// Starts the service on a database file that doesn't exist yet and without a schema laid out by
// the test, so these tests also rely on the service preparing its own tables.
class IntegrationContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        IntegrationServiceOptions o;
        o.DatabaseFile = m_dir.filePath(QStringLiteral("erp.db"));
        o.FileFolder = m_dir.filePath(QStringLiteral("quibo"));
        m_service = std::make_unique<IntegrationSoapService>(o);
        m_service->Start();
    }
    QTemporaryDir m_dir;
    std::unique_ptr<IntegrationSoapService> m_service;
};

// The key headers as the module writes them, and what the service makes of
// headers and actions the contract does not allow.
TEST_F(IntegrationContractTest, RequestsOutsideTheContractAreSoapFaults) {
    // Builds one header entry. All three values go to a single arg() call, so a percent sign
    // inside the text isn't taken for another placeholder.
    auto header = [](const char* name, const QString& text, const QString& ns = kHeaderNs) {
        return QStringLiteral("<%1 xmlns=\"%2\">%3</%1>").arg(QLatin1String(name), ns, text);
    };
    // The GUID is made from the identification ("G-79845123.5"), so the accepted cases don't
    // collide and get 409. The namespace can be varied for EMPRESA alone; the other headers stay
    // correct, so a fault can only come from what the case changed.
    auto key = [&](const QString& documento, const QString& empresa = QStringLiteral("1"),
                   const QString& empresaNs = kHeaderNs) {
        return header("EMPRESA", empresa, empresaNs) + header("USUARIO", QStringLiteral("ADMIN")) +
               header("DOCUMENTO", documento) + header("GUID", QStringLiteral("G-%1").arg(documento)) +
               header("FLUJO", QStringLiteral("0")) + header("NOMBRE", QStringLiteral("a.pdf")) +
               header("TIPO", QStringLiteral("4")) + header("DEPARTAMENTO", QStringLiteral("7")) +
               header("SERIE", QStringLiteral("12")) + header("SUBSERIE", QStringLiteral("3")) +
               header("APELLIDO", QStringLiteral("Núñez")) + header("ENOMBRE", QStringLiteral("Ana"));
    };
    const QString load =
        QStringLiteral("<LoadInIntegrationServer xmlns=\"%1\"><P_ObjectFileSOAP>YWJj</P_ObjectFileSOAP>"
                       "</LoadInIntegrationServer>")
            .arg(kNs);
    // SOAP 1.1 sends the action as a quoted string, so the quotes are part of the value.
    const QByteArray action = '"' + kAction.arg(QStringLiteral("LoadInIntegrationServer")).toUtf8() + '"';
    struct Case {
        const char* what;
        QString headers;
        QByteArray action;
        const char* faultText; // nullptr: answered
    };
    // The identification may use a point, a comma or an exponent: "7,9845125E7" is 79845125. Each
    // later case breaks one rule, and its text is the part of the fault that names the rule.
    const Case cases[] = {
        {"identification with a decimal point", key(QStringLiteral("79845123.5")), action, nullptr},
        {"identification with a decimal comma", key(QStringLiteral("79845124,5")), action, nullptr},
        {"identification in exponent form", key(QStringLiteral("7,9845125E7")), action, nullptr},
        {"identification not a number", key(QStringLiteral("79845123x")), action,
         "Valor no válido en encabezado DOCUMENTO: se espera DecimalText"},
        {"company not an integer", key(QStringLiteral("1"), QStringLiteral("uno")), action,
         "Valor no válido en encabezado EMPRESA: se espera xs:int"},
        {"header in the service namespace", key(QStringLiteral("1"), QStringLiteral("1"), kNs), action,
         "El encabezado EMPRESA está en el espacio de nombres Corvanta.HTTPRIO.Documentation"},
        {"action of the controller contract", key(QStringLiteral("2")),
         "\"Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceController/LoadInIntegrationServer\"", "La acción SOAP"},
        {"action of the attachment store", key(QStringLiteral("3")),
         "\"Corvanta.MTOM.Documentation/IMTOMServiceManager/LoadInIntegrationServer\"", "La acción SOAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Posted as raw text because the module's own client wouldn't write headers or actions
        // like these.
        const kgtest::RawAnswer a =
            kgtest::RawSoapPost(QUrl(m_service->Url()), kgtest::Envelope(load, c.headers), c.action);
        if (!c.faultText) {
            EXPECT_EQ(a.status, 200) << a.body.toStdString();
            EXPECT_TRUE(a.body.contains("<CODIGO_SALIDA xmlns=\"http://schemas.datacontract.org/2004/07/"
                                        "HTTPRIOServiceManager\">0</CODIGO_SALIDA>"))
                << a.body.toStdString();
            continue;
        }
        // SOAP 1.1 over HTTP sends a fault with status 500, even when the sender is to blame. The
        // blame is in the fault code: soap:Client here, soap:Server for an operation that isn't
        // served.
        EXPECT_EQ(a.status, 500);
        const auto fault = a.Fault();
        ASSERT_TRUE(fault.has_value()) << a.body.toStdString();
        EXPECT_EQ(fault->FaultCode, QStringLiteral("soap:Client"));
        EXPECT_TRUE(fault->FaultString.contains(QString::fromUtf8(c.faultText))) << fault->FaultString.toStdString();
    }
    // A refused request leaves no row: three attempts were accepted.
    kg::appserver::Database db(kg::appserver::DbConfig::Parse(m_dir.filePath(QStringLiteral("erp.db"))));
    // The fixture keeps no connection, so one is opened on the service's file just for the count.
    EXPECT_EQ(db.Select(QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB"), [](const QString&) { return Variant(); })
                  .rows[0][0]
                  .toInt(),
              3);
}

// Every operation of the module's proxy passes the checks: the service answers
// it, or answers that it does not serve it.
TEST_F(IntegrationContractTest, EveryCallOfTheModulesProxyFollowsTheContract) {
    using namespace Shttprioservicemanager;
    // The decimal separator is a setting of the whole process. It is saved here and put back at
    // the end, so that later tests in this program see their usual one.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    T_KEY_QUIBO key;
    key.Empresa = 1;
    // The fraction makes the separator matter when the key is turned into header text.
    key.Identificacion = 79845123.5;
    key.GUID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    key.FileName = QStringLiteral("a.pdf");
    // Shared between two of the calls by reference: the load fills in Documento and the fetch
    // sends it. That is why the load has to run first.
    T_KEY_SEARCH_QUIBO search;
    using Call = std::function<void(IHTTPRIOServiceManager&)>;
    // The name of each entry must be spelled as the operation is, because it is also compared with
    // the name at the end of the fault text.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"DeleteFileByKey", [](IHTTPRIOServiceManager& s) { s.DeleteFileByKey(); }},
        {"GetFileNameByKey", [](IHTTPRIOServiceManager& s) { s.GetFileNameByKey(); }},
        {"GetFileUploadByKey",
         [&](IHTTPRIOServiceManager& s) {
             s.SendHeaders(search.HeaderElements());
             EXPECT_EQ(s.GetFileUploadByKey(), QByteArray("abc"));
         }},
        {"LoadInSGDServerWithSerial",
         [&](IHTTPRIOServiceManager& s) {
             s.SendHeaders(key.HeaderElements());
             s.LoadInSGDServerWithSerial("abc");
         }},
        {"LoadInIntegrationServer",
         [&](IHTTPRIOServiceManager& s) {
             s.SendHeaders(key.HeaderElements());
             const T_SALIDA r = s.LoadInIntegrationServer("abc");
             EXPECT_EQ(r.CODIGO_SALIDA(), 0);
             // Takes the last word of the description, so the text has to go on ending in the
             // identifier after a space. Any other ending would turn into 0 and the fetch would
             // find nothing.
             search.Documento = r.DESCRIPCION_SALIDA().section(QLatin1Char(' '), -1).toDouble(); // its Quibo identifier
         }},
        {"GetInfoSerialToUploadFile", [](IHTTPRIOServiceManager& s) { s.GetInfoSerialToUploadFile(); }},
        {"GetInterfaceInstalledOnServer", [](IHTTPRIOServiceManager& s) { s.GetInterfaceInstalledOnServer(); }},
        {"GetURLDocumentViewerOnServer", [](IHTTPRIOServiceManager& s) { s.GetURLDocumentViewerOnServer(); }},
        {"IsServiceOnline", [](IHTTPRIOServiceManager& s) { EXPECT_EQ(s.IsServiceOnline().CODIGO_SALIDA(), 0); }},
        {"ViewListSerialsBySerie", [](IHTTPRIOServiceManager& s) { s.ViewListSerialsBySerie(); }},
        {"ViewListSerialsByDependency", [](IHTTPRIOServiceManager& s) { s.ViewListSerialsByDependency(); }},
        {"GetInfoDocumentBySerie", [](IHTTPRIOServiceManager& s) { s.GetInfoDocumentBySerie(); }},
        {"GetInfoExpedienteBySerie", [](IHTTPRIOServiceManager& s) { s.GetInfoExpedienteBySerie(); }},
    };
    // Ties the list to the proxy: an operation added there makes this fail until it has an entry
    // here.
    ASSERT_EQ(int(calls.size()), OperationNames().size());
    const QStringList served = {QStringLiteral("GetFileUploadByKey"), QStringLiteral("LoadInIntegrationServer"),
                                QStringLiteral("IsServiceOnline")};
    // The load comes first so that the file is there to fetch.
    std::vector<std::pair<const char*, Call>> ordered = calls;
    // Moves the load to the front and keeps the others in their order.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const auto& c) { return qstrcmp(c.first, "LoadInIntegrationServer") == 0; });
    for (const auto& [name, call] : ordered) {
        SCOPED_TRACE(name);
        // A fresh proxy for each call means that no headers carry over; the calls that need a key
        // send it themselves.
        auto service = GetIHTTPRIOServiceManager(false, m_service->Url());
        try {
            call(*service);
            // Reached when the call returned without a fault, which is right for the served
            // operations alone.
            EXPECT_TRUE(served.contains(QLatin1String(name)));
        } catch (const ESOAPFault& e) {
            EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Server"));
            EXPECT_EQ(e.FaultString, QStringLiteral("Operación no soportada: ") + QLatin1String(name));
        }
    }
    FormatSettings() = saved;
}

// The program shares the listening settings of the attachment store: callers
// by --allow even when bound to every address (127.0.0.2 stands for another
// machine), and a list that is not one refused.
TEST(IntegrationServiceProgram, ServesOnlyTheAllowedCallers) {
    // Declared before the process object so that the directory outlives it.
    QTemporaryDir dir;
    QProcess p;
    p.setProgram(QStringLiteral(KG_INTEGRATION_SERVICE_BIN));
    p.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--listen"),
                    QStringLiteral("0.0.0.0"), QStringLiteral("--allow"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("--database"), dir.filePath(QStringLiteral("erp.db")), QStringLiteral("--files"),
                    dir.filePath(QStringLiteral("q"))});
    // Error output goes straight to the test's own, while standard output stays readable here for
    // the address line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    QString url;
    QByteArray seen;
    // The line with the address may arrive in pieces, so the output is collected and searched
    // again after each read. The loop also ends when nothing comes for 30 seconds or the program
    // exits, and the check below then prints what was seen.
    while (url.isEmpty() && p.waitForReadyRead(30000)) {
        seen += p.readAll();
        const auto m = QRegularExpression(QStringLiteral("escuchando en (\\S+)")).match(QString::fromUtf8(seen));
        if (m.hasMatch()) url = m.captured(1);
    }
    ASSERT_TRUE(url.startsWith(QLatin1String("http://0.0.0.0:"))) << seen.toStdString();
    const QUrl local(url.replace(QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1")));
    const QByteArray online = kgtest::Envelope(QStringLiteral("<IsServiceOnline xmlns=\"%1\"/>").arg(kNs));
    const QByteArray action = '"' + kAction.arg(QStringLiteral("IsServiceOnline")).toUtf8() + '"';
    EXPECT_EQ(kgtest::RawSoapPost(local, online, action).status, 200);
    // The same request as above, differing only in the caller's address. Status 0 rather than an
    // HTTP code means that this caller gets no HTTP answer at all.
    EXPECT_EQ(kgtest::RawSoapPost(local, online, action, QHostAddress(QStringLiteral("127.0.0.2"))).status, 0);
    p.terminate();
    // The program has to end in an orderly way when asked to: within 30 seconds and with status 0.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);

    // This run is expected to stop by itself, with status 2 and the rejected value in its message.
    // A program that went on to listen would run into the time limit.
    QProcess bad;
    bad.start(QStringLiteral(KG_INTEGRATION_SERVICE_BIN), {QStringLiteral("--allow"), QStringLiteral("red-local")});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("red-local"));
}

} // namespace
