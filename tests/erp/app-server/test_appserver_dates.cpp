// Date conditions written in the session's date format, as the query-by-example
// dialog writes them, select exactly the right rows through the running server on
// each backend; a text column compared with a date-shaped text is left alone.
#include "tests/erp/app-server/WireClient.h"

using namespace kgtest;

namespace {

// Sends SQL over the wire to a server that is rebuilt for each of four date formats, and compares
// the row numbers that come back with fixed lists. The fixture stores its rows straight through
// the owner database as typed date values, so the session format affects only the query text, not
// the data. ServeWith must run before a test has an address to talk to; it replaces the server of
// the previous round, and the rounds of one test all work on the same rows.
class DateConditionTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip in the base SetUp does not end this method by itself, so it has to return here
        // before it uses the database.
        if (IsSkipped()) return;
        Database& owner = m_data.Owner();
        // Log rows around 4 and 5 March 2026, on the boundaries of the days.
        const struct {
            int rmt;
            int day, h, mi, s;
            const char* file;
        } log[] = {
            {901, 3, 23, 59, 59, "fechas.pdf"}, {902, 4, 0, 0, 0, "fechas.pdf"}, {903, 4, 12, 30, 0, "fechas.pdf"},
            {904, 4, 23, 59, 59, "fechas.pdf"}, {905, 5, 0, 0, 0, "fechas.pdf"}, {906, 5, 8, 0, 0, "fechas.pdf"},
            {907, 6, 0, 0, 0, "fechas.pdf"},    {908, 1, 9, 0, 0, "04/03/2026"},
        };
        for (const auto& r : log) {
            // Row 903 becomes 4 March 2026 at 12:30:00. Rows 902 and 905 fall exactly on midnight,
            // the moment a date without a time stands for in the comparisons below.
            const TDateTime when = EncodeDate(2026, 3, r.day) + EncodeTime(r.h, r.mi, r.s, 0);
            owner.Execute(
                QStringLiteral("INSERT INTO GN_LGQIB (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGE, "
                               "SID_RESP, COD_RESP, MEN_RESP, IDF_QUIB, COD_DEPA, COD_SEDC, COD_SUDC, COD_DOCU, "
                               "FEC_TRAN, NOM_FILE) VALUES ('PRUEBA', :F, 'A', 1, :R, :R, 200, 'ok', '0', 10, "
                               "100, 1, 1, :F, :N)"),
                [&](const QString& n) -> Variant {
                    // The SQL uses :F and :R twice each, so ACT_HORA and FEC_TRAN get the same
                    // moment, and RMT_LOGE and SID_RESP the same number. Any other name falls
                    // through to the file name.
                    if (n == QLatin1String("F")) return Variant::FromDateTime(when);
                    if (n == QLatin1String("R")) return Variant(r.rmt);
                    return Variant(QString::fromLatin1(r.file));
                });
        }
        // Contracts that start on a day (date-only values).
        for (int day = 3; day <= 5; ++day)
            owner.Execute(QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR) "
                                         "VALUES (1, 9001, :N, :F)"),
                          [&](const QString& n) -> Variant {
                              // The contract number is the day minus 2: 3, 4 and 5 March give
                              // contracts 1, 2 and 3.
                              return n == QLatin1String("N") ? Variant(day - 2)
                                                             : Variant::FromDateTime(EncodeDate(2026, 3, day));
                          });
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when http is still null.
        if (http) http->Stop();
    }
    // The server with `format` as the session's date format.
    Wire ServeWith(const QString& format) {
        // The running HTTP server is stopped before the AppServer and the service behind it are
        // replaced.
        if (http) http->Stop();
        ServerSettings settings;
        settings.shortDateFormat = format;
        formatted = std::make_unique<AppServer>(db(), settings);
        service = std::make_unique<KWsPxWCFService>(*formatted);
        SoapServerOptions o;
        // Port 0 lets the system pick a free port, so BaseUrl is read only after Start.
        o.Port = 0;
        http = std::make_unique<SoapHttpServer>(o);
        service->Install(*http);
        http->Start();
        return Wire(QUrl(http->BaseUrl() + kServicePath));
    }

    // Members are destroyed in reverse order: the HTTP server goes first, then the service, then
    // the AppServer it was built on.
    std::unique_ptr<AppServer> formatted;
    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
};

std::vector<int> ints(const WireOpen& o, const QString& field) {
    std::vector<int> out;
    for (const Variant& v : o.column(field)) out.push_back(v.toInt());
    return out;
}

} // namespace

TEST_P(DateConditionTest, ConditionsInTheSessionFormatSelectTheRightRows) {
    struct Case {
        const char* sql; // {4} and {5}: 4 and 5 March 2026 in the session's format
        const char* field;
        std::vector<int> rows;
    };
    // The upper bound of BETWEEN is 5 March at 00:00, so it takes 905 but not 906 at 08:00, and
    // NOT BETWEEN returns 901, 906 and 907. With '{4} 12:30', row 903 lies exactly on the bound
    // and > leaves it out.
    const Case cases[] = {
        {"a.FEC_TRAN >= '{4}'", "RMT_LOGE", {902, 903, 904, 905, 906, 907}},
        {"a.FEC_TRAN < '{5}'", "RMT_LOGE", {901, 902, 903, 904}},
        {"a.FEC_TRAN = '{4}'", "RMT_LOGE", {902}}, // equality keeps its SQL meaning: midnight
        {"a.FEC_TRAN <> '{4}'", "RMT_LOGE", {901, 903, 904, 905, 906, 907}},
        {"a.FEC_TRAN BETWEEN '{4}' AND '{5}'", "RMT_LOGE", {902, 903, 904, 905}},
        {"a.FEC_TRAN NOT BETWEEN '{4}' AND '{5}'", "RMT_LOGE", {901, 906, 907}},
        {"a.FEC_TRAN > '{4} 12:30'", "RMT_LOGE", {904, 905, 906, 907}},
        {"'{5}' > a.FEC_TRAN", "RMT_LOGE", {901, 902, 903, 904}},
        {"a.FEC_TRAN IN ('{4}', '{5}')", "RMT_LOGE", {902, 905}},
    };
    const QDate d4(2026, 3, 4), d5(2026, 3, 5);
    // 4 March is 04/03/2026 in the first format and 03/04/2026 in the second. Read with day and
    // month swapped it would be 3 April, and >= would select none of the rows.
    for (const char* format : {"dd/MM/yyyy", "MM/dd/yyyy", "yyyy/MM/dd", "yyyy-MM-dd"}) {
        const Wire wire = ServeWith(QString::fromLatin1(format));
        const QString sid = wire.Login(QStringLiteral("ADMIN"));
        ASSERT_FALSE(sid.isEmpty());
        auto dated = [&](const char* text) {
            return QString::fromLatin1(text)
                .replace(QLatin1String("{4}"), d4.toString(QString::fromLatin1(format)))
                .replace(QLatin1String("{5}"), d5.toString(QString::fromLatin1(format)));
        };
        for (const Case& c : cases) {
            const QString sql =
                QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB a WHERE a.NOM_FILE = 'fechas.pdf' AND (%1) "
                               "ORDER BY RMT_LOGE")
                    .arg(dated(c.sql));
            SCOPED_TRACE(std::string(format) + ": " + sql.toStdString());
            const WireOpen o = wire.Open(sid, sql);
            ASSERT_TRUE(o.fault.isEmpty()) << o.fault.toStdString();
            EXPECT_EQ(ints(o, QString::fromLatin1(c.field)), c.rows);
        }
        // A date-only column, and a text column that holds a date-shaped text.
        SCOPED_TRACE(format);
        EXPECT_EQ(
            ints(wire.Open(sid, dated("SELECT NRO_CONT FROM NM_CONTR WHERE COD_EMPL = 9001 AND FEC_INGR = '{4}'")),
                 QStringLiteral("NRO_CONT")),
            std::vector<int>{2});
        EXPECT_EQ(ints(wire.Open(sid, dated("SELECT NRO_CONT FROM NM_CONTR WHERE COD_EMPL = 9001 AND FEC_INGR >= '{4}' "
                                            "ORDER BY NRO_CONT")),
                       QStringLiteral("NRO_CONT")),
                  (std::vector<int>{2, 3}));
        // Under dd/MM/yyyy this literal is also a valid 4 March. Row 908 comes back only if the
        // text reaches the comparison unchanged.
        EXPECT_EQ(ints(wire.Open(sid, QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE NOM_FILE = '04/03/2026'")),
                       QStringLiteral("RMT_LOGE")),
                  std::vector<int>{908});
        // The same reading in a change.
        const WireExec e = wire.Exec(
            sid, dated("UPDATE GN_LGQIB SET IND_REIN = 'F' WHERE NOM_FILE = 'fechas.pdf' AND FEC_TRAN < '{5}'"));
        EXPECT_EQ(e.result, 0) << e.error.toStdString();
        // Rows 901 to 904. The update changes neither column of its own condition, so each format
        // round matches the same four rows again, even though IND_REIN is already set.
        EXPECT_EQ(e.affected, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DateConditionTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);
