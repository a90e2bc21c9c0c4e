#pragma once
// The ERP application server: named providers (command text or their own query),
// the named methods and the sessions. Transport-free; SoapService puts it on the
// web-service contract.
#include "erp/app-server/Cursors.h"
#include "erp/app-server/Database.h"
#include "erp/app-server/Security.h"
#include "platform/data/DataPacket.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <functional>
#include <map>
#include <optional>

namespace kg::appserver {

KG_DECLARE_EXCEPTION(EAppServerError, Exception)
// A call that needs a logged-in session came without one.
KG_DECLARE_EXCEPTION(ESessionError, EAppServerError)

struct ServerSettings {
    QString version = QStringLiteral("1.0.0");
    QString buildDate = QStringLiteral(__DATE__);
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy");
    int threadCount = 4;
    int sessionIdleMinutes = 480;
    LoginThrottleSettings loginThrottle;
    // Largest result a provider sends (0 = no limit); a larger one is refused
    // with a fault that asks to narrow the query.
    int maxResultRows = 1000000;
    qint64 maxResultBytes = 64 * 1024 * 1024;
    CursorSettings cursors;
};

struct Session {
    QString id;
    QString user;
    QString userType; // "C", "D" or "A"
    UserRights rights;
    QString program;
    int company = 0;
    QList<int> companies; // the only companies whose rows the session reaches
    QString connectionKind, computer, machineAddress;
    qint64 lastUse = 0;                       // ms since epoch
    QHash<QString, QString> lastTable;        // provider (upper) -> table of its last command text
    QHash<QString, QSet<QString>> sentTables; // provider (upper) -> tables it sent rows of
};

// One provider: a command-text provider takes the client's statement; the others
// run their own query and take parameters only.
struct ProviderDef {
    QString name;
    QString mainTable; // table the deltas go to ("" = from the command text)
    QString ownQuery;  // empty for command-text providers
    bool readOnly = false;
};

class AppServer {
public:
    AppServer(Database& db, ServerSettings settings = {});

    Database& db() { return m_db; }
    const ServerSettings& settings() const { return m_settings; }
    static const std::vector<ProviderDef>& Providers();
    static const ProviderDef* FindProvider(const QString& name);
    static QString DefaultQuery(const ProviderDef& p);

    // Named methods. `sessionId` is the caller's session ("" before login);
    // everything but Set_Appserver and ProgramLogin raises ESessionError without one.
    void Set_Appserver(const QString& sessionId, const QString& connectionKind, const QString& computer);
    // `peerAddress` is the caller's network address (failed logins are counted per
    // user and per address).
    int ProgramLogin(const Variant& dataIn, Variant& dataOut, QString& error, QString& newSessionId,
                     const QString& peerAddress = QString());
    void AsignaEmpresa(const QString& sessionId, const Variant& dataIn);
    TDateTime BuscarFechaServidor(const QString& sessionId);
    int EjecutarSQL(const QString& sessionId, const Variant& dataIn, Variant& dataOut, QString& error);
    void ActualizarSalidas(const QString& sessionId, const QString& program);
    int Generic(const QString& sessionId, const Variant& dataIn, Variant& dataOut);
    Variant BuscarPathProgramaArreglo(const QString& sessionId, const Variant& programs);
    int GenerarRMT(const QString& sessionId, const Variant& dataIn);

    // Provider interface. AS_GetRecords with a count of 0 or more keeps a cursor
    // on the rest of the rows (see IAppServer::AS_GetRecords).
    Variant AS_GetRecords(const QString& sessionId, const QString& provider, int count, int& recsOut, int options,
                          const QString& commandText, Variant& params, Variant& ownerData);
    Variant AS_ApplyUpdates(const QString& sessionId, const QString& provider, const Variant& delta, int maxErrors,
                            int& errorCount, Variant& ownerData);
    Variant AS_GetProviderNames(const QString& sessionId);
    Variant AS_GetParams(const QString& sessionId, const QString& provider, Variant& ownerData);
    Variant AS_RowRequest(const QString& sessionId, const QString& provider, const Variant& row, int requestType,
                          Variant& ownerData);
    void AS_Execute(const QString& sessionId, const QString& provider, const QString& commandText, Variant& params,
                    Variant& ownerData);
    Variant AS_DataRequest(const QString& sessionId, const QString& provider, const Variant& data);

    // Remote functions of Generic: name -> (session, arguments) -> results.
    using RemoteFunction = std::function<std::vector<Variant>(const Session&, const std::vector<Variant>& args)>;
    // Info: any session; Read: a session with companies; Write: one that may also write.
    enum class FunctionAccess { Info, Read, Write };
    void RegisterFunction(const QString& name, RemoteFunction fn, FunctionAccess access = FunctionAccess::Write);

    std::optional<Session> FindSession(const QString& sessionId);
    int SessionCount();
    CursorTable& Cursors() { return m_cursors; }
    // Data packets AS_GetRecords has answered.
    qint64 PacketsSent() const { return m_packetsSent.load(); }
    qint64 PacketsSent(const QString& provider);

    // Test hook: called before each delta row is applied (may throw to simulate a crash).
    std::function<void(int row)> BeforeApplyRow;
    // Lines for the administrator (failed logins, lock-outs); standard error by default.
    std::function<void(const QString& line)> LogLine;
    // Set by the transport: whether the client of the running call has gone, so
    // that a long result is given up.
    std::function<bool()> CallAbandoned;

private:
    Session requireSession(const QString& sessionId);
    void updateSession(const QString& id, const std::function<void(Session&)>& change);
    QString tableFor(const ProviderDef& p, const Session& s, const DataPacketReader& delta);
    // Refuses a session without companies (no company's rows for it).
    void requireCompanies(const Session& s) const;
    // Why the session may not run `statement` (writes beyond its rights, closed
    // tables, companies not its own); empty when it may.
    QString statementRefusal(const Session& s, const QString& statement, const ParamValue& param) const;
    QString writeRefusal(const Session& s, int writes) const;
    // How the database runs the statements of a call of `s`.
    CallContext contextFor(const Session& s) const;
    void packetSent(const QString& provider);

    Database& m_db;
    ServerSettings m_settings;
    QMutex m_mutex;
    std::map<QString, Session> m_sessions;
    QHash<QString, std::pair<RemoteFunction, FunctionAccess>> m_functions; // upper-case names
    LoginThrottle m_throttle;
    std::atomic<qint64> m_packetsSent{0};
    QHash<QString, qint64> m_packetsByProvider; // upper-case names, under m_mutex
    CursorTable m_cursors;                      // last: its threads end before the rest goes
};

// Writes the rows of a query straight into a data packet.
class PacketSink : public RowSink {
public:
    explicit PacketSink(QStringList keyColumns, QString updateTable = {})
        : m_keys(std::move(keyColumns)), m_table(std::move(updateTable)) {}
    // Only rows whose COD_EMPR is null or one of `companies` are written.
    void RestrictCompanies(QList<int> companies) { m_companies = std::move(companies); }
    void Begin(const std::vector<FieldInfo>& fields) override;
    void Row(const DbRow& row) override;
    DataPacketWriter writer{TPacketKind::Data};
    bool started = false;
    int rows = 0; // written
    // Limits of the result (0 = none) and the check that its client is still there.
    int maxRows = 0;
    qint64 maxBytes = 0;
    std::function<bool()> abandoned;

private:
    void appendValue(int column, const QVariant& v);
    int m_rows = 0;
    qint64 m_bytes = 0;
    QStringList m_keys;
    QString m_table;
    std::vector<SqlType> m_types;
    std::vector<bool> m_secret;
    std::optional<QList<int>> m_companies;
    int m_companyColumn = -1;
};

// Field type of a result column as the packet carries it.
TFieldType FieldTypeOf(const FieldInfo& f);
// A data packet with the rows of `rs`.
// Field attribute naming the table that a delta of these rows updates.
inline constexpr const char kUpdateTableAttribute[] = "UpdateTable";
QByteArray ResultSetToPacket(const ResultSet& rs, const QStringList& keyColumns = {}, const QString& updateTable = {});
// Collected rows as a session may see them: secret columns null, other companies' rows out.
void RestrictResultSet(ResultSet& rs, const QList<int>& companies);
// Parameter values by name from packed provider parameters.
QHash<QString, Variant> UnpackParamValues(const Variant& params);

inline const QString kLoginError = QStringLiteral("Usuario o clave incorrectos");

} // namespace kg::appserver
