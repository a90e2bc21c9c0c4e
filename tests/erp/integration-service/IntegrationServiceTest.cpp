// The integration service stand-in, reached through the module's client objects:
// accepted, already accepted and refused attempts with their GN_LGQIB rows, the
// stored file, the control call and the WSDL.
#include "erp/app-server/Database.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "module/services/HTTPRIOControllerLibrary.h"
#include "platform/soap/SoapClient.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using kg::integration::IntegrationServiceOptions;
using kg::integration::IntegrationSoapService;

const QString kGuid = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

QByteArray SampleBytes(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

struct LogRowView {
    int rmtLoge, codResp, codReto, casCont, codDepa, codSedc, codSudc, codDocu;
    QString idfQuib, menResp, adjGuid, codUsua, nomFile, indRein;
    double codEmpl;
};

// Runs on SQLite always and on PostgreSQL when KG_TEST_PG_URL names a server
// (in a schema of its own, dropped afterwards).
class IntegrationServiceTest : public ::testing::TestWithParam<kg::appserver::Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == kg::appserver::Backend::PostgreSQL) {
            const QString url = qEnvironmentVariable("KG_TEST_PG_URL");
            if (url.isEmpty()) GTEST_SKIP() << "KG_TEST_PG_URL no está definida";
            m_schema = QStringLiteral("kgq_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
            m_dbFile = url +
                       (url.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) +
                       m_schema;
            // The schema is laid out by its owner; the service runs as the serving role.
            const QString owner = qEnvironmentVariable("KG_TEST_PG_OWNER_URL");
            if (!owner.isEmpty()) {
                m_owner = std::make_unique<kg::appserver::Database>(kg::appserver::DbConfig::Parse(
                    owner +
                    (owner.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) +
                    m_schema));
                m_owner->CreateSchema();
                m_owner->SetUpServingRole(kg::appserver::DbConfig::Parse(url).user);
            }
        } else {
            m_dbFile = m_dir.filePath(QStringLiteral("erp.db"));
        }
        m_db = std::make_unique<kg::appserver::Database>(kg::appserver::DbConfig::Parse(m_dbFile));
        m_db->CreateSchema();
        // Earlier attempts: the next RMT_LOGE of company 1 is 42, whatever company 2 holds.
        InsertEarlier(1, 41);
        InsertEarlier(2, 99);

        IntegrationServiceOptions o;
        o.Server.Address = QStringLiteral("127.0.0.1");
        o.Server.Port = 0;
        o.DatabaseFile = m_dbFile;
        o.FileFolder = m_dir.filePath(QStringLiteral("quibo"));
        m_service = std::make_unique<IntegrationSoapService>(o);
        m_service->Start();
    }

    void InsertEarlier(int company, int rmtLoge) {
        m_db->Execute(
            QStringLiteral("INSERT INTO GN_LGQIB (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGE, SID_RESP, COD_RESP,"
                           " MEN_RESP, IDF_QUIB, COD_DEPA, COD_SEDC, COD_SUDC, COD_DOCU, FEC_TRAN, COD_RETO)"
                           " VALUES ('ADMIN', :P_HORA, 'A', :P_EMPR, :P_LOGE, 1, 500, 'Error', '0', 7, 12, 3, 4,"
                           " :P_HORA, 0)"),
            [&](const QString& name) -> Variant {
                if (name == QLatin1String("P_EMPR")) return Variant(std::int16_t(company));
                if (name == QLatin1String("P_LOGE")) return Variant(rmtLoge);
                return Variant::FromDateTime(Now());
            });
    }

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

    LogRowView Row(int rmtLoge) {
        const auto rs = m_db->Select(
            QStringLiteral("SELECT RMT_LOGE, COD_RESP, COD_RETO, CAS_CONT, COD_DEPA, COD_SEDC, COD_SUDC, COD_DOCU,"
                           " IDF_QUIB, MEN_RESP, ADJ_GUID, COD_USUA, NOM_FILE, IND_REIN, COD_EMPL FROM GN_LGQIB"
                           " WHERE COD_EMPR = 1 AND RMT_LOGE = :P_LOGE"),
            [&](const QString&) { return Variant(rmtLoge); });
        EXPECT_EQ(rs.rows.size(), 1u) << "RMT_LOGE " << rmtLoge;
        if (rs.rows.empty()) return {};
        const auto& r = rs.rows.front();
        return {r[0].toInt(),    r[1].toInt(),    r[2].toInt(),    r[3].toInt(),
                r[4].toInt(),    r[5].toInt(),    r[6].toInt(),    r[7].toInt(),
                VarToStr(r[8]),  VarToStr(r[9]),  VarToStr(r[10]), VarToStr(r[11]).trimmed(),
                VarToStr(r[12]), VarToStr(r[13]), r[14].toDouble()};
    }

    void SetOutcome(const QString& outcome) {
        SoapClient client;
        SoapNode body(kg::integration::kControlNamespace, QStringLiteral("SetNextOutcome"));
        body.AddChild(kg::integration::kControlNamespace, QStringLiteral("OUTCOME"), outcome);
        client.Call(QUrl(m_service->Url()), QStringLiteral("urn:kg:quibo-integration-control/SetNextOutcome"), body);
    }

    void TearDown() override {
        m_service.reset();
        kg::appserver::Database* owner = m_owner ? m_owner.get() : m_db.get();
        if (owner && !m_schema.isEmpty()) {
            try {
                owner->ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
            } catch (...) {}
        }
    }

    std::unique_ptr<kg::appserver::Database> m_owner; // lays the PostgreSQL schema out

    QTemporaryDir m_dir;
    QString m_dbFile;
    QString m_schema;
    std::unique_ptr<kg::appserver::Database> m_db;
    std::unique_ptr<IntegrationSoapService> m_service;
};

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
    EXPECT_TRUE(first.indRein.isEmpty());
    bool numeric = false;
    const qint64 idf = first.idfQuib.toLongLong(&numeric);
    ASSERT_TRUE(numeric && idf > 0) << first.idfQuib.toStdString();
    EXPECT_TRUE(accepted.DESCRIPCION_SALIDA.contains(first.idfQuib));

    // The accepted file comes back under its Quibo identifier.
    auto fetcher = Client();
    fetcher.SKEY.Documento = double(idf);
    fetcher.SKEY.FileName = QStringLiteral("incapacidad.pdf");
    EXPECT_EQ(fetcher.GetFileUploadByKey(), file);
    EXPECT_EQ(fetcher.SALIDA.CODIGO_SALIDA, 0);
    fetcher.SKEY.Documento = double(idf + 1000);
    EXPECT_TRUE(fetcher.GetFileUploadByKey().isEmpty());
    EXPECT_EQ(fetcher.SALIDA.CODIGO_SALIDA, 0);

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
    other.KEY.GUID = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const auto refused = other.LoadInIntegrationServer(file);
    EXPECT_EQ(refused.CODIGO_SALIDA, 500);
    EXPECT_EQ(refused.DESCRIPCION_SALIDA, QStringLiteral("Quibo fuera de servicio"));
    const LogRowView third = Row(44);
    EXPECT_EQ(third.codResp, 500);
    EXPECT_EQ(third.codReto, 0);
    EXPECT_EQ(third.menResp, QStringLiteral("Quibo fuera de servicio"));
    EXPECT_EQ(third.idfQuib, QStringLiteral("0"));

    EXPECT_EQ(other.LoadInIntegrationServer(file).CODIGO_SALIDA, 0);
    EXPECT_EQ(Row(45).codResp, 200);
    EXPECT_NE(Row(45).idfQuib, first.idfQuib);
}

TEST_P(IntegrationServiceTest, FailedCallOutcomeWritesCodRetoMinusOne) {
    SetOutcome(QStringLiteral("-1@2"));
    auto client = Client();
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, -1);
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, -1);
    EXPECT_EQ(Row(42).codReto, -1);
    EXPECT_EQ(Row(43).codReto, -1);
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, 0);
}

TEST_P(IntegrationServiceTest, AttemptWithoutFileIsRefusedAndLogged) {
    auto client = Client();
    EXPECT_EQ(client.LoadInIntegrationServer(QByteArray()).CODIGO_SALIDA, 400);
    EXPECT_EQ(Row(42).codResp, 400);
    EXPECT_EQ(Row(42).idfQuib, QStringLiteral("0"));
    // A refused attempt does not count as transferred.
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, 0);
}

TEST_P(IntegrationServiceTest, BadControlValueIsAFaultAndChangesNothing) {
    EXPECT_THROW(SetOutcome(QStringLiteral("abc")), ESOAPFault);
    auto client = Client();
    EXPECT_EQ(client.LoadInIntegrationServer("abc").CODIGO_SALIDA, 0);
}

TEST_P(IntegrationServiceTest, OtherOperationsAnswerNotSupported) {
    auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(false, m_service->Url());
    try {
        service->DeleteFileByKey();
        FAIL() << "sin fallo SOAP";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.FaultString, QStringLiteral("Operación no soportada: DeleteFileByKey"));
    }
    EXPECT_EQ(service->IsServiceOnline().CODIGO_SALIDA(), 0);
}

TEST_P(IntegrationServiceTest, WsdlNamesTheServiceAddress) {
    const SoapHttpResponse wsdl = SoapHttpClient().Get(QUrl(m_service->Url() + QStringLiteral("?wsdl")));
    ASSERT_EQ(wsdl.StatusCode, 200);
    EXPECT_TRUE(wsdl.Body.contains("BasicHttpBinding_IHTTPRIOServiceManager"));
    // The proxy factory in WSDL mode finds the address there.
    auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(true, m_service->Url() + QStringLiteral("?wsdl"));
    EXPECT_EQ(service->IsServiceOnline().CODIGO_SALIDA(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, IntegrationServiceTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<kg::appserver::Backend>& info) {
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
        ASSERT_EQ(o.has_value(), c.valid);
        if (!o) continue;
        EXPECT_EQ(o->code, c.code);
        EXPECT_EQ(o->message, QString::fromUtf8(c.message));
        EXPECT_EQ(o->count, c.count);
    }
}

} // namespace
