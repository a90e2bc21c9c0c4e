#pragma once
// A client of the application server's contract for the security tests: login,
// EjecutarSQL and AS_GetRecords over HTTP, answers and faults as the caller sees them.
#include "erp/app-server/SoapService.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapValue.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QProcess>
#include <QRegularExpression>

namespace kgtest {

inline QString Action(const QString& op) { return kDefaultServiceNamespace + QStringLiteral("IKWsPxWCF/") + op; }

struct WireExec {
    int result = -1;
    QString error;
    int affected = -1;
};

struct WireOpen {
    QString fault; // empty when rows came back
    DataPacketReader rows;
    // Values of `field` in row order.
    std::vector<Variant> column(const QString& field) const {
        std::vector<Variant> out;
        const int f = rows.IndexOfField(field);
        if (f < 0) return out;
        for (int i = 0; i < rows.RowCount(); ++i) out.push_back(rows.Row(i).Value(f));
        return out;
    }
};

class Wire {
public:
    explicit Wire(QUrl url) : m_url(std::move(url)) {}
    const QUrl& url() const { return m_url; }

    // The session of `user`, or "" when the login is refused.
    QString Login(const QString& user, const QString& password = kTestPassword, int receiveTimeoutMs = 60000) const {
        const QString ns = kDefaultServiceNamespace;
        SoapNode body(ns, QStringLiteral("ProgramLogin"));
        body.AddChild(MakeArrayElement(
            ns, QStringLiteral("pDataIN"),
            VarArrayOf({QStringLiteral("s"), user, password, QStringLiteral("C"), Variant(1),
                        QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")})));
        SoapClient c;
        c.Http.ReceiveTimeoutMs = receiveTimeoutMs;
        const SoapNode r = c.Call(m_url, Action(QStringLiteral("ProgramLogin")), body);
        if (r.ChildText(QStringLiteral("ProgramLoginResult")) != QLatin1String("0") || c.LastResponseHeaders.empty())
            return QString();
        return c.LastResponseHeaders[0].Text;
    }

    WireExec Exec(const QString& sid, const QString& sql, std::vector<Variant> values = {}) const {
        const QString ns = kDefaultServiceNamespace;
        std::vector<Variant> in{Variant(sql)};
        in.insert(in.end(), values.begin(), values.end());
        SoapNode body(ns, QStringLiteral("EjecutarSQL"));
        body.AddChild(ns, QStringLiteral("InterfaceName"), QStringLiteral("KGnLgqibDmr"));
        body.AddChild(MakeArrayElement(ns, QStringLiteral("pDataIN"), VarArrayOf(in)));
        SoapClient c;
        WireExec e;
        try {
            const SoapNode r = c.Call(m_url, Action(QStringLiteral("EjecutarSQL")), body, session(sid));
            e.result = r.ChildText(QStringLiteral("EjecutarSQLResult")).toInt();
            e.error = r.ChildText(QStringLiteral("pStError"));
            if (const SoapNode* out = r.Child(QStringLiteral("pDataOUT")); out && e.result == 0) {
                const Variant v = ArrayNodeToVariant(*out);
                if (v.IsArray() && v.ArrayHighBound() >= v.ArrayLowBound()) e.affected = v[v.ArrayLowBound()].toInt();
            }
        } catch (const ERemotableException& x) {
            e.result = 1;
            e.error = x.FaultString.isEmpty() ? x.Message : x.FaultString;
        } catch (const Exception& x) { // the transport's
            e.result = 1;
            e.error = x.Message;
        }
        return e;
    }

    WireOpen Open(const QString& sid, const QString& sql, const Variant& params = Variant(),
                  const QString& provider = QStringLiteral("DtsPTemporal"), int receiveTimeoutMs = 60000) const {
        const QString ns = kDefaultServiceNamespace;
        SoapNode body(ns, QStringLiteral("AS_GetRecords"));
        body.AddChild(ns, QStringLiteral("ProviderName"), provider);
        body.AddChild(ns, QStringLiteral("Count"), QStringLiteral("-1"));
        body.AddChild(ns, QStringLiteral("CommandText"), sql);
        if (params.IsArray()) body.AddChild(MakeArrayElement(ns, QStringLiteral("Params"), params));
        SoapClient c;
        // The transport gives up after the sum of these.
        c.Http.ConnectTimeoutMs = c.Http.SendTimeoutMs = std::min(30000, receiveTimeoutMs / 3);
        c.Http.ReceiveTimeoutMs = receiveTimeoutMs / 3;
        WireOpen o;
        try {
            const SoapNode r = c.Call(m_url, Action(QStringLiteral("AS_GetRecords")), body, session(sid));
            const SoapNode* result = r.Child(QStringLiteral("AS_GetRecordsResult"));
            if (!result) {
                o.fault = QStringLiteral("sin AS_GetRecordsResult");
                return o;
            }
            o.rows = DataPacketReader(NodeToVariant(*result));
        } catch (const ERemotableException& x) {
            o.fault = x.FaultString.isEmpty() ? x.Message : x.FaultString;
        } catch (const Exception& x) { // the transport's
            o.fault = x.Message;
        }
        return o;
    }

private:
    static std::vector<SoapNode> session(const QString& sid) {
        return {SoapNode(kDefaultServiceNamespace, kSessionHeader, sid)};
    }
    QUrl m_url;
};

// Starts the server program with `args` and answers the address it prints ("" when
// it does not start serving).
inline QString StartServerProgram(QProcess& p, const QStringList& args, QByteArray* output = nullptr) {
    p.setProgram(QStringLiteral(KG_APPSERVER_BIN));
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForStarted()) return QString();
    QByteArray seen;
    while (p.waitForReadyRead(30000) || p.bytesAvailable() > 0) {
        seen += p.readAll();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("escuchando en (\\S+)")).match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            if (output) *output = seen;
            return m.captured(1);
        }
        if (p.state() != QProcess::Running) break;
    }
    p.waitForFinished(5000);
    seen += p.readAll();
    if (output) *output = seen;
    return QString();
}

// Arguments that point the server program at a database of the test's own:
// a SQLite file, or a new PostgreSQL schema laid out by the owner role.
inline QStringList DatabaseArguments(Backend b, const QString& file, QString& schema) {
    if (b == Backend::SQLite) return {QStringLiteral("--database"), file};
    schema = NewSchemaName("kgs_");
    QStringList args{QStringLiteral("--database"), WithSchema(PgServingUrl(), schema)};
    if (PgOwnerUrl() != PgServingUrl()) args << QStringLiteral("--owner-url") << WithSchema(PgOwnerUrl(), schema);
    return args;
}

} // namespace kgtest
