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

// PostgreSQL for the tests: KG_TEST_PG_URL names the role the servers run as,
// KG_TEST_PG_OWNER_URL the owner that lays the schema out (scripts/start-postgres.sh
// makes both; without the owner URL the serving role sets up its own schema).
inline QString PgServingUrl() { return qEnvironmentVariable("KG_TEST_PG_URL"); }
inline QString PgOwnerUrl() {
    const QString owner = qEnvironmentVariable("KG_TEST_PG_OWNER_URL");
    return owner.isEmpty() ? PgServingUrl() : owner;
}
inline QString WithSchema(const QString& url, const QString& schema) {
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&schema=") : QStringLiteral("?schema=")) + schema;
}
inline QString NewSchemaName(const char* prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16);
}
// Lays out `schema` as the owner and grants the serving role its rights; returns the owner's database.
inline std::unique_ptr<Database> SetUpPgSchema(const QString& schema) {
    auto owner = std::make_unique<Database>(DbConfig::Parse(WithSchema(PgOwnerUrl(), schema)));
    owner->CreateSchema();
    const DbConfig serving = DbConfig::Parse(WithSchema(PgServingUrl(), schema));
    if (serving.user != owner->config().user) owner->SetUpServingRole(serving.user);
    return owner;
}

// A database with the demo data; nullptr-free once SetUp has not skipped.
class TestDatabase {
public:
    // Returns false when the backend is not available here.
    bool Open(Backend backend) {
        DemoOptions o;
        o.password = kTestPassword;
        if (backend == Backend::PostgreSQL) {
            if (PgServingUrl().isEmpty()) return false;
            m_schema = NewSchemaName("kgt_");
            m_owner = SetUpPgSchema(m_schema);
            SeedDemoData(*m_owner, o);
            db = std::make_unique<Database>(DbConfig::Parse(WithSchema(PgServingUrl(), m_schema)));
        } else {
            db = std::make_unique<Database>(DbConfig::Parse(m_dir.filePath(QStringLiteral("appserver.db"))));
            db->CreateSchema();
            SeedDemoData(*db, o);
        }
        return true;
    }
    ~TestDatabase() {
        db.reset();
        if (m_owner && !m_schema.isEmpty()) {
            try {
                m_owner->ExecRaw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
            } catch (...) {}
        }
    }
    QString File() const { return m_dir.filePath(QStringLiteral("appserver.db")); }
    QString Schema() const { return m_schema; }
    // The database as its owner sees it: every column, no row filter.
    Database& Owner() { return m_owner ? *m_owner : *db; }
    std::unique_ptr<Database> db; // as the server sees it

private:
    QTemporaryDir m_dir;
    QString m_schema;
    std::unique_ptr<Database> m_owner;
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
    // Rows of a query run straight on the database, as its owner.
    ResultSet Query(const QString& sql, QHash<QString, Variant> params = {}) {
        return m_data.Owner().Select(sql, [&](const QString& n) { return params.value(n.toUpper(), Variant::Null()); });
    }

    TestDatabase m_data;
    std::unique_ptr<AppServer> server;
};

// The integration log's query, line by line as the module sends it.
inline const QStringList kLogSql = {"Select",
                                    "       a.ACT_USUA,a.ACT_HORA,a.ACT_ESTA,a.CAS_CONT,",
                                    "       a.ADJ_GUID,a.COD_EMPR,a.RMT_LOGE,",
                                    "       a.SID_RESP,a.COD_RESP,a.MEN_RESP,a.IDF_QUIB,",
                                    "       a.COD_DEPA,a.COD_SEDC,a.COD_SUDC,a.COD_DOCU,",
                                    "       a.COD_USUA,a.NOM_FILE,a.FEC_TRAN,a.IND_REIN,",
                                    "       a.RMT_LGRE,a.COD_EMPL,a.COD_RETO,",
                                    "       b.NOM_DEPA, c.NOM_SEDC, d.NOM_SUDC, e.NOM_DOCU, f.nom_empl, f.ape_empl",
                                    " from GN_LGQIB a, GN_DEQIB b, GN_SDQIB c, GN_SUQIB d,",
                                    "      bi_docum e, bi_emple f",
                                    "where a.COD_EMPR = b.COD_EMPR",
                                    "  and a.COD_DEPA = b.COD_DEPA",
                                    "  and a.COD_EMPR = c.COD_EMPR",
                                    "  and a.COD_SEDC = c.COD_SEDC",
                                    "  and a.COD_EMPR = d.COD_EMPR",
                                    "  and a.COD_SEDC = d.COD_SEDC",
                                    "  and a.COD_SUDC = d.COD_SUDC",
                                    "  and a.COD_EMPR = e.COD_EMPR",
                                    "  and a.COD_DOCU = e.COD_DOCU",
                                    "  and a.COD_EMPR = f.COD_EMPR",
                                    "  and a.COD_EMPL = f.COD_EMPL"};

} // namespace kgtest
