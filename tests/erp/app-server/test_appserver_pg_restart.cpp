// PostgreSQL restarted under a running application server: every worker's dropped
// connection is opened again before its next request, and no request fails.
// Runs alone (it restarts the tests' server): KG_TEST_PG_DIR names its folder.
#include "tests/erp/app-server/WireClient.h"

#include <thread>

using namespace kgtest;

TEST(PostgreSqlRestart, NoRequestFailsAfterTheServerComesBack) {
    const QString dir = qEnvironmentVariable("KG_TEST_PG_DIR");
    if (PgServingUrl().isEmpty() || dir.isEmpty()) GTEST_SKIP() << "KG_TEST_PG_URL o KG_TEST_PG_DIR no están definidas";
    TestDatabase data;
    ASSERT_TRUE(data.Open(Backend::PostgreSQL));
    AppServer server(*data.db);
    KWsPxWCFService service(server);
    SoapServerOptions o;
    o.Port = 0;
    o.ThreadPoolSize = 8;
    SoapHttpServer http(o);
    service.Install(http);
    http.Start();
    const Wire wire(QUrl(http.BaseUrl() + kServicePath));
    const QString sid = wire.Login(QStringLiteral("ADMIN"));
    ASSERT_FALSE(sid.isEmpty());

    // Sixteen clients at once: a read and a write each, so every worker has its connection.
    auto round = [&](int n) {
        std::vector<QString> failures(n);
        std::vector<std::thread> clients;
        for (int i = 0; i < n; ++i)
            clients.emplace_back([&, i] {
                const WireOpen rows = wire.Open(sid, QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE"));
                if (!rows.fault.isEmpty() || rows.rows.RowCount() != 3)
                    failures[i] = QStringLiteral("lectura: ") + rows.fault;
                const WireExec w = wire.Exec(
                    sid,
                    QStringLiteral("INSERT INTO GN_LOGBO (LOG_TIPO, LOG_USUA, LOG_REGI) VALUES ('E', 'ADMIN', :R)"),
                    {QStringLiteral("reinicio-%1").arg(i)});
                if (w.result != 0) failures[i] += QStringLiteral(" escritura: ") + w.error;
            });
        for (std::thread& t : clients) t.join();
        QStringList out;
        for (const QString& f : failures)
            if (!f.isEmpty()) out << f;
        return out;
    };
    EXPECT_EQ(round(16), QStringList());
    QProcess restart;
    restart.start(QStringLiteral(KG_SOURCE_DIR "/scripts/restart-postgres.sh"), {dir});
    ASSERT_TRUE(restart.waitForFinished(60000));
    ASSERT_EQ(restart.exitCode(), 0) << restart.readAllStandardError().toStdString();
    EXPECT_EQ(round(16), QStringList());
    EXPECT_FALSE(wire.Login(QStringLiteral("CONSULTA")).isEmpty());
    EXPECT_EQ(data.Owner().Select(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO"), {}).rows.at(0)[0].toInt(), 32);
    http.Stop();
}
