/*
 * Starts the SOAP service on a local port and gives each test what it needs to reach it as a
 * client and to seed and read GN_LGQIB. The environment object prepares folders and the
 * QApplication once; the fixture then starts a server per test and registers its URL under the
 * class identifiers that Connect uses. Connect therefore works only after SetUp has run without
 * skipping. AddLogRow and LogColumn bypass the service and go straight to the database, so a test
 * can compare what the client did with what is stored.
 */
#pragma once
// Fixture of the integration log tests: the application server in-process on
// loopback with the demo data, its class in a registry of the test's own, a
// logged-in connection, and the data module bound to it.
#include "erp/app-server/SoapService.h"
#include "module/connection/USDCOMConnection.h"
#include "module/integrationlog/DGnLgqib.h"
#include "platform/os/ComObj.h"
#include "platform/soap/SoapServer.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lgqibtest {

inline const QString kGuidDcom = QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}");
inline const QString kProgIdDcom = QStringLiteral("KGnLgqib.KGnLgqibDmr");

// A registry and an application object for the whole program.
class LgqibEnvironment : public ::testing::Environment {
public:
    // The variables are set before the QApplication exists, so code that reads them later lands in
    // m_dir. Only tmp is created here.
    void SetUp() override {
        qputenv("VEXTOR_REGISTRY_DIR", m_dir.filePath(QStringLiteral("registro")).toLocal8Bit());
        qputenv("VEXTOR_DRIVE_C", m_dir.filePath(QStringLiteral("c")).toLocal8Bit());
        qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        if (!QApplication::instance()) {
            // QApplication keeps a reference to argc and uses argv for its whole life, hence the
            // statics. The object is deliberately left undeleted.
            static int argc = 1;
            static char name[] = "test_module_integrationlog";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    QString TempFolder() const { return m_dir.filePath(QStringLiteral("tmp")); }

private:
    QTemporaryDir m_dir;
};

class LgqibServerTest : public kgtest::AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this test
        // the lines below would run without a prepared server.
        if (IsSkipped()) return;
        service = std::make_unique<kg::appserver::KWsPxWCFService>(*server);
        http = std::make_unique<SoapHttpServer>();
        service->Install(*http);
        http->Start();
        // The port is read after Start and written into the registered URL. arg() fills only %1;
        // %COMPUTER% stays in the text as a placeholder.
        RegisterServerClass(kProgIdDcom, StringToGUID(kGuidDcom),
                            QStringLiteral("http://%COMPUTER%:%1/KWsPxWCF").arg(http->Port()));
    }
    void TearDown() override {
        // http is null when SetUp stopped at a skip.
        if (http) http->Stop();
    }

    // A connection of `owner` logged in as `user`.
    SDCOMConnection* Connect(TComponent* owner, const QString& user = QStringLiteral("ADMIN")) {
        // The server is named before GetAppServer is called. A failed login is reported by EXPECT,
        // which does not stop the test, so the connection comes back even then.
        auto* conn = new SDCOMConnection(owner);
        conn->SetName(QStringLiteral("DCOMCnction"));
        conn->SetComputerName(QStringLiteral("127.0.0.1"));
        conn->SetServerGUID(kGuidDcom);
        conn->SetServerName(kProgIdDcom);
        Variant in = LoginRequest(user, kgtest::kTestPassword);
        Variant out, error;
        const Variant r = conn->GetAppServer()->Invoke(QStringLiteral("ProgramLogin"), {&in, &out, &error});
        EXPECT_EQ(r.toInt(), 0) << VarToStr(error).toStdString();
        return conn;
    }

    // Values of one column of the log rows of a GUID, by RMT_LOGE.
    std::map<int, QString> LogColumn(const QString& guid, const QString& column) {
        std::map<int, QString> out;
        // A column name cannot be a bound parameter, so it is spliced into the SQL and must come
        // from the test itself; the GUID is bound. Should two rows share RMT_LOGE, the last one
        // read wins.
        const auto rs = Query(QStringLiteral("SELECT RMT_LOGE, %1 FROM GN_LGQIB WHERE ADJ_GUID = :G").arg(column),
                              {{QStringLiteral("G"), Variant(guid)}});
        for (const auto& row : rs.rows)
            out[row[0].toInt()] = row[1].IsClear() ? QStringLiteral("<null>") : VarToStr(row[1]).trimmed();
        return out;
    }

    // Adds a log row of company 1 that joins (department 10, series 100/1, document 1, employee 1001).
    void AddLogRow(int rmt, const QString& guid, int codResp, int codReto,
                   const QString& menResp = QStringLiteral("respuesta"), const QString& idfQuib = QStringLiteral("0")) {
        // The callback supplies a value by parameter name: :H fills both ACT_HORA and FEC_TRAN,
        // and :R both RMT_LOGE and SID_RESP. A name not listed falls through to codReto, which is
        // meant for :T, so a new parameter needs its own line.
        db().Execute(
            QStringLiteral(
                "INSERT INTO GN_LGQIB (ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,RMT_LOGE,SID_RESP,"
                "COD_RESP,MEN_RESP,IDF_QUIB,COD_DEPA,COD_SEDC,COD_SUDC,COD_DOCU,COD_USUA,NOM_FILE,FEC_TRAN,"
                "IND_REIN,RMT_LGRE,COD_EMPL,COD_RETO) VALUES ('INTEGRA',:H,'A',0,:G,1,:R,:R,:C,:M,:Q,10,100,1,1,"
                "'DIGITA','prueba.pdf',:H,NULL,NULL,1001,:T)"),
            [&](const QString& n) -> Variant {
                const QString u = n.toUpper();
                if (u == QLatin1String("H")) return Variant::FromDateTime(EncodeDate(2026, 4, 1));
                if (u == QLatin1String("G")) return Variant(guid);
                if (u == QLatin1String("R")) return Variant(rmt);
                if (u == QLatin1String("C")) return Variant(codResp);
                if (u == QLatin1String("M")) return Variant(menResp);
                if (u == QLatin1String("Q")) return Variant(idfQuib);
                return Variant(codReto);
            });
    }

    // Declared before http so that it is destroyed after it: the HTTP server goes first, while the
    // service installed on it still exists.
    std::unique_ptr<kg::appserver::KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
};

} // namespace lgqibtest
