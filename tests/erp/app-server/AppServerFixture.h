#pragma once
// Fixture of the application-server tests: a fresh database with the demo data
// on each backend (SQLite in a temporary folder; PostgreSQL in a schema of its
// own when KG_TEST_PG_URL is set).
#include "erp/app-server/AppServer.h"
#include "erp/app-server/DemoData.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace kgtest {

using namespace kg::appserver;

inline const QString kTestPassword = QStringLiteral("clave-de-prueba");

inline std::string BackendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// A database with the demo data; nullptr-free once SetUp has not skipped.
class TestDatabase {
public:
    // Returns false when the backend is not available here.
    bool Open(Backend backend) {
        if (backend == Backend::PostgreSQL) {
            QString url = qEnvironmentVariable("KG_TEST_PG_URL");
            if (url.isEmpty()) return false;
            m_schema = QStringLiteral("kgt_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
            url +=
                (url.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) + m_schema;
            db = std::make_unique<Database>(DbConfig::Parse(url));
        } else {
            db = std::make_unique<Database>(DbConfig::Parse(m_dir.filePath(QStringLiteral("appserver.db"))));
        }
        db->CreateSchema();
        DemoOptions o;
        o.password = kTestPassword;
        SeedDemoData(*db, o);
        return true;
    }
    ~TestDatabase() {
        if (db && !m_schema.isEmpty()) {
            try {
                db->ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
            } catch (...) {}
        }
    }
    QString File() const { return m_dir.filePath(QStringLiteral("appserver.db")); }
    std::unique_ptr<Database> db;

private:
    QTemporaryDir m_dir;
    QString m_schema;
};

class AppServerTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!m_data.Open(GetParam())) GTEST_SKIP() << "KG_TEST_PG_URL no está definida";
        server = std::make_unique<AppServer>(*m_data.db);
    }

    Variant LoginRequest(const QString& user, const QString& password, int company = 1,
                         const QString& program = QStringLiteral("KGnLgqib")) {
        return VarArrayOf({QStringLiteral("sesion"), user, password, QStringLiteral("C"), Variant(company), program,
                           QStringLiteral("127.0.0.1"), QStringLiteral("WCF")});
    }
    // Logs ADMIN in; fails the test otherwise.
    QString Login(const QString& user = QStringLiteral("ADMIN")) {
        Variant out;
        QString error, sid;
        EXPECT_EQ(server->ProgramLogin(LoginRequest(user, kTestPassword), out, error, sid), 0) << error.toStdString();
        EXPECT_FALSE(sid.isEmpty());
        return sid;
    }
    Database& db() { return *m_data.db; }
    // Rows of a query run straight on the database.
    ResultSet Query(const QString& sql, QHash<QString, Variant> params = {}) {
        return db().Select(sql, [&](const QString& n) { return params.value(n.toUpper(), Variant::Null()); });
    }

    TestDatabase m_data;
    std::unique_ptr<AppServer> server;
};

} // namespace kgtest
