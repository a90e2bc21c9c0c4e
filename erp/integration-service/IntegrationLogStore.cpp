#include "erp/integration-service/IntegrationLogStore.h"

#include "platform/rtl/Exceptions.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

namespace kg::integration {

namespace {

// Same layout as the application server's table; used only when the file does
// not have it yet (a fresh demo or test database).
const char* const kCreateLog =
    "CREATE TABLE IF NOT EXISTS GN_LGQIB ("
    " ACT_USUA VARCHAR(8) NOT NULL,"
    " ACT_HORA TIMESTAMP NOT NULL,"
    " ACT_ESTA VARCHAR(1) NOT NULL,"
    " CAS_CONT INTEGER,"
    " ADJ_GUID VARCHAR(36),"
    " COD_EMPR SMALLINT NOT NULL,"
    " RMT_LOGE INTEGER NOT NULL,"
    " SID_RESP INTEGER NOT NULL,"
    " COD_RESP INTEGER NOT NULL,"
    " MEN_RESP VARCHAR(1000) NOT NULL,"
    " IDF_QUIB VARCHAR(100) NOT NULL,"
    " COD_DEPA INTEGER NOT NULL,"
    " COD_SEDC INTEGER NOT NULL,"
    " COD_SUDC INTEGER NOT NULL,"
    " COD_DOCU SMALLINT NOT NULL,"
    " COD_USUA CHAR(8),"
    " NOM_FILE VARCHAR(100),"
    " FEC_TRAN TIMESTAMP NOT NULL,"
    " IND_REIN VARCHAR(1),"
    " RMT_LGRE INTEGER,"
    " COD_EMPL DOUBLE PRECISION,"
    " COD_RETO INTEGER,"
    " PRIMARY KEY (COD_EMPR, RMT_LOGE))";

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    throw EDatabaseError(what + QStringLiteral(": ") + error.text());
}

void exec(QSqlQuery& q, const QString& what) {
    if (!q.exec())
        fail(what, q.lastError());
}

QString fit(const QString& text, int size) { return text.left(size); }

} // namespace

IntegrationLogStore::IntegrationLogStore(const QString& databaseFile)
    : m_file(databaseFile),
      m_prefix(QStringLiteral("kg_integration_") + QUuid::createUuid().toString(QUuid::Id128)) {
    QMutexLocker lock(&m_mutex);
    ensureSchema();
}

IntegrationLogStore::~IntegrationLogStore() {
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(m_prefix)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
}

// Qt Sql connections belong to the thread that made them; the server answers on
// a pool of threads, so each thread gets its own connection to the same file.
QString IntegrationLogStore::connectionName() {
    const QString name = m_prefix + QLatin1Char('_') +
                         QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            fail(QStringLiteral("No se pudo abrir la base de datos ") + m_file, db.lastError());
        QSqlQuery wal(db);
        wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    return name;
}

void IntegrationLogStore::ensureSchema() {
    QSqlDatabase db = QSqlDatabase::database(connectionName());
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(kCreateLog)))
        fail(QStringLiteral("No se pudo crear la tabla GN_LGQIB"), q.lastError());
}

std::optional<QString> IntegrationLogStore::acceptedIdentifier(int codEmpr, const QString& adjGuid) {
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(QSqlDatabase::database(connectionName()));
    q.prepare(QStringLiteral("SELECT IDF_QUIB FROM GN_LGQIB WHERE COD_EMPR = ? AND ADJ_GUID = ?"
                             " AND COD_RETO = 0 AND COD_RESP = 200 ORDER BY RMT_LOGE"));
    q.addBindValue(codEmpr);
    q.addBindValue(adjGuid);
    exec(q, QStringLiteral("Error consultando GN_LGQIB"));
    if (q.next())
        return q.value(0).toString();
    return std::nullopt;
}

LogRow IntegrationLogStore::insertAttempt(LogRow row, bool newIdentifier) {
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = QSqlDatabase::database(connectionName());
    QSqlQuery q(db);
    // IMMEDIATE takes the write lock first, so two writers (this service and
    // the application server) never hand out the same RMT_LOGE.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        fail(QStringLiteral("Error iniciando la transacción"), q.lastError());
    try {
        QSqlQuery next(db);
        next.prepare(QStringLiteral("SELECT COALESCE(MAX(RMT_LOGE), 0) + 1, COALESCE(MAX(SID_RESP), 0) + 1"
                                    " FROM GN_LGQIB WHERE COD_EMPR = ?"));
        next.addBindValue(row.codEmpr);
        exec(next, QStringLiteral("Error consultando GN_LGQIB"));
        next.next();
        row.rmtLoge = next.value(0).toInt();
        row.sidResp = next.value(1).toInt();
        next.finish();

        if (newIdentifier) {
            QSqlQuery idf(db);
            idf.prepare(QStringLiteral("SELECT COALESCE(MAX(CAST(IDF_QUIB AS INTEGER)), 0) FROM GN_LGQIB"));
            exec(idf, QStringLiteral("Error consultando GN_LGQIB"));
            idf.next();
            const qint64 last = idf.value(0).toLongLong();
            row.idfQuib = QString::number(std::max<qint64>(last, 100000) + 1);
        }

        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral(
            "INSERT INTO GN_LGQIB (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, ADJ_GUID, COD_EMPR,"
            " RMT_LOGE, SID_RESP, COD_RESP, MEN_RESP, IDF_QUIB, COD_DEPA, COD_SEDC, COD_SUDC,"
            " COD_DOCU, COD_USUA, NOM_FILE, FEC_TRAN, IND_REIN, RMT_LGRE, COD_EMPL, COD_RETO)"
            " VALUES (?, ?, 'A', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?)"));
        const QString user = row.codUsua.isEmpty() ? QStringLiteral("QUIBO") : row.codUsua;
        ins.addBindValue(fit(user, 8));
        ins.addBindValue(now);
        ins.addBindValue(row.casCont);
        ins.addBindValue(fit(row.adjGuid, 36));
        ins.addBindValue(row.codEmpr);
        ins.addBindValue(row.rmtLoge);
        ins.addBindValue(row.sidResp);
        ins.addBindValue(row.codResp);
        ins.addBindValue(fit(row.menResp, 1000));
        ins.addBindValue(fit(row.idfQuib, 100));
        ins.addBindValue(row.codDepa);
        ins.addBindValue(row.codSedc);
        ins.addBindValue(row.codSudc);
        ins.addBindValue(row.codDocu);
        ins.addBindValue(fit(row.codUsua, 8));
        ins.addBindValue(fit(row.nomFile, 100));
        ins.addBindValue(now);
        ins.addBindValue(row.codEmpl);
        ins.addBindValue(row.codReto);
        exec(ins, QStringLiteral("Error escribiendo GN_LGQIB"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        fail(QStringLiteral("Error confirmando la transacción"), q.lastError());
    return row;
}

} // namespace kg::integration
