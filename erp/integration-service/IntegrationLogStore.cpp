#include "erp/integration-service/IntegrationLogStore.h"

#include "erp/app-server/Database.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QHash>

namespace kg::integration {

using kg::appserver::Backend;
using kg::appserver::Database;
using kg::appserver::DbConfig;
using kg::appserver::ResultSet;

namespace {

// Parameter values by name for the database layer.
class Params {
public:
    Params& set(const QString& name, const Variant& value) {
        m_values.insert(name.toUpper(), value);
        return *this;
    }
    kg::appserver::ParamLookup lookup() const {
        return [this](const QString& name) { return m_values.value(name.toUpper(), Variant::Null()); };
    }

private:
    QHash<QString, Variant> m_values;
};

Variant TextOrNull(const QString& text, int size) {
    return text.isEmpty() ? Variant::Null() : Variant(text.left(size));
}

int IntAt(const ResultSet& rs, int column) {
    if (rs.rows.empty() || rs.rows.front()[column].IsClear()) return 0;
    return rs.rows.front()[column].toInt();
}

// The key of the lock the service's write transactions take turns on (PostgreSQL).
constexpr qint64 kBloqueoDelRegistro = 0x4B474C5149424C47; // "KGLQIBLG"

} // namespace

IntegrationLogStore::IntegrationLogStore(const QString& database)
    : m_setting(database), m_db(std::make_unique<Database>(DbConfig::Parse(database))) {
    m_db->CreateSchema();
}

IntegrationLogStore::~IntegrationLogStore() = default;

std::optional<QString> IntegrationLogStore::acceptedIdentifier(int codEmpr, const QString& adjGuid) {
    Params p;
    p.set(QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(codEmpr))).set(QStringLiteral("P_ADJ_GUID"), adjGuid);
    const ResultSet rs = m_db->Select(QStringLiteral("SELECT IDF_QUIB FROM GN_LGQIB"
                                                     " WHERE COD_EMPR = :P_COD_EMPR AND ADJ_GUID = :P_ADJ_GUID"
                                                     " AND COD_RETO = 0 AND COD_RESP = 200 ORDER BY RMT_LOGE"),
                                      p.lookup(), 1);
    if (rs.rows.empty()) return std::nullopt;
    return VarToStr(rs.rows.front()[0]);
}

std::pair<LogRow, bool> IntegrationLogStore::insertAttempt(LogRow row, const Decision& decide,
                                                           const std::function<void(const LogRow&)>& keep) {
    // One write transaction, so two transfers never get the same RMT_LOGE and a
    // GUID is accepted once. SQLite's BEGIN IMMEDIATE admits one writer; on
    // PostgreSQL the transactions of this service (of every process of it on
    // the database) take turns on a lock of their own, held to the commit.
    // The log itself is not locked: the application server's updates of the
    // log's rows go on meanwhile, and a row inserted by anyone else under a
    // number taken here fails on the key instead of being overwritten.
    return kg::appserver::InTransaction(*m_db, [&] {
        if (m_db->backend() == Backend::PostgreSQL)
            m_db->ExecRaw(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kBloqueoDelRegistro));
        Params key;
        key.set(QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(row.codEmpr)));
        // Each highest value read down an index of its own.
        const ResultSet next = m_db->Select(
            QStringLiteral("SELECT (SELECT MAX(RMT_LOGE) FROM GN_LGQIB WHERE COD_EMPR = :P_COD_EMPR),"
                           " (SELECT MAX(SID_RESP) FROM GN_LGQIB WHERE COD_EMPR = :P_COD_EMPR)"),
            key.lookup());
        row.rmtLoge = IntAt(next, 0) + 1;
        row.sidResp = IntAt(next, 1) + 1;

        const bool accepted =
            decide(row, row.adjGuid.isEmpty() ? std::nullopt : acceptedIdentifier(row.codEmpr, row.adjGuid));
        if (accepted) {
            // Identifiers are numeric text; anything else in the column is skipped.
            // Read down the log's index on the identifier's number.
            const QString maxIdf =
                m_db->backend() == Backend::SQLite
                    ? QStringLiteral("SELECT CAST(IDF_QUIB AS INTEGER) FROM GN_LGQIB"
                                     " WHERE IDF_QUIB GLOB '[0-9]*' AND IDF_QUIB NOT GLOB '*[^0-9]*'"
                                     " ORDER BY CAST(IDF_QUIB AS INTEGER) DESC LIMIT 1")
                    : QStringLiteral("SELECT CAST(IDF_QUIB AS BIGINT) FROM GN_LGQIB WHERE IDF_QUIB ~ '^[0-9]{1,18}$'"
                                     " ORDER BY CAST(IDF_QUIB AS BIGINT) DESC LIMIT 1");
            const ResultSet idf = m_db->Select(maxIdf, Params().lookup());
            qint64 last = 0;
            if (!idf.rows.empty() && !idf.rows.front()[0].IsClear()) last = idf.rows.front()[0].toInt64();
            row.idfQuib = QString::number(std::max<qint64>(last, 100000) + 1);
        }

        const Variant now = Variant::FromDateTime(Now());
        const QString user = row.codUsua.isEmpty() ? QStringLiteral("QUIBO") : row.codUsua;
        Params p;
        p.set(QStringLiteral("P_ACT_USUA"), user.left(8))
            .set(QStringLiteral("P_ACT_HORA"), now)
            .set(QStringLiteral("P_ACT_ESTA"), QStringLiteral("A"))
            .set(QStringLiteral("P_CAS_CONT"), row.casCont)
            .set(QStringLiteral("P_ADJ_GUID"), TextOrNull(row.adjGuid, 36))
            .set(QStringLiteral("P_COD_EMPR"), Variant(std::int16_t(row.codEmpr)))
            .set(QStringLiteral("P_RMT_LOGE"), row.rmtLoge)
            .set(QStringLiteral("P_SID_RESP"), row.sidResp)
            .set(QStringLiteral("P_COD_RESP"), row.codResp)
            .set(QStringLiteral("P_MEN_RESP"), row.menResp.left(1000))
            .set(QStringLiteral("P_IDF_QUIB"), row.idfQuib.left(100))
            .set(QStringLiteral("P_COD_DEPA"), row.codDepa)
            .set(QStringLiteral("P_COD_SEDC"), row.codSedc)
            .set(QStringLiteral("P_COD_SUDC"), row.codSudc)
            .set(QStringLiteral("P_COD_DOCU"), Variant(std::int16_t(row.codDocu)))
            .set(QStringLiteral("P_COD_USUA"), TextOrNull(row.codUsua, 8))
            .set(QStringLiteral("P_NOM_FILE"), TextOrNull(row.nomFile, 100))
            .set(QStringLiteral("P_FEC_TRAN"), now)
            .set(QStringLiteral("P_COD_EMPL"), row.codEmpl)
            .set(QStringLiteral("P_COD_RETO"), row.codReto);
        m_db->Execute(
            QStringLiteral("INSERT INTO GN_LGQIB (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, ADJ_GUID, COD_EMPR,"
                           " RMT_LOGE, SID_RESP, COD_RESP, MEN_RESP, IDF_QUIB, COD_DEPA, COD_SEDC, COD_SUDC,"
                           " COD_DOCU, COD_USUA, NOM_FILE, FEC_TRAN, IND_REIN, RMT_LGRE, COD_EMPL, COD_RETO)"
                           " VALUES (:P_ACT_USUA, :P_ACT_HORA, :P_ACT_ESTA, :P_CAS_CONT, :P_ADJ_GUID, :P_COD_EMPR,"
                           " :P_RMT_LOGE, :P_SID_RESP, :P_COD_RESP, :P_MEN_RESP, :P_IDF_QUIB, :P_COD_DEPA,"
                           " :P_COD_SEDC, :P_COD_SUDC, :P_COD_DOCU, :P_COD_USUA, :P_NOM_FILE, :P_FEC_TRAN,"
                           " NULL, NULL, :P_COD_EMPL, :P_COD_RETO)"),
            p.lookup());
        if (accepted && keep) keep(row);
        return std::pair<LogRow, bool>(row, accepted);
    });
}

} // namespace kg::integration
