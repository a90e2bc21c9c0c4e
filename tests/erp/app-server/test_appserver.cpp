// Application server: schema field types, providers, deltas, EjecutarSQL,
// login and sessions, on every backend available.
#include "erp/app-server/Security.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QStringList>

using namespace kgtest;

namespace {

// The log query of the integration log program, line by line.

QString logSql(const QString& extra) { return kLogSql.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + extra; }

Variant params(std::initializer_list<std::pair<const char*, Variant>> list) {
    std::vector<Variant> out;
    for (const auto& [n, v] : list)
        out.push_back(VarArrayOf({QString::fromLatin1(n), v, Variant(int(ftUnknown)), Variant(1)}));
    return VarArrayOf(out);
}

struct Opened {
    DataPacketReader reader;
    int recsOut = 0;
};

Opened open(AppServer& s, const QString& sid, const QString& provider, const QString& sql, Variant p = Variant()) {
    Opened o;
    Variant owner;
    o.reader = DataPacketReader(s.AS_GetRecords(sid, provider, -1, o.recsOut, 0, sql, p, owner));
    return o;
}

} // namespace

TEST(StatementParameters, MarkersOutsideLiteralsAndComments) {
    struct Case {
        const char* in;
        const char* sql;
        QStringList occurrences;
        QStringList distinct;
    };
    const Case cases[] = {
        {"UPDATE T SET A = :P_A WHERE B = :P_B AND C <> :p_a",
         "UPDATE T SET A = ? WHERE B = ? AND C <> ?",
         {"P_A", "P_B", "p_a"},
         {"P_A", "P_B"}},
        {"SELECT ':NO' , 'it''s :NO', \"x:NO\" FROM T WHERE A = :SI",
         "SELECT ':NO' , 'it''s :NO', \"x:NO\" FROM T WHERE A = ?",
         {"SI"},
         {"SI"}},
        {"SELECT A::text FROM T -- :NO\nWHERE B = :SI /* :NO */",
         "SELECT A::text FROM T -- :NO\nWHERE B = ? /* :NO */",
         {"SI"},
         {"SI"}},
        {"SELECT '10:30' FROM T WHERE H = :H1", "SELECT '10:30' FROM T WHERE H = ?", {"H1"}, {"H1"}},
        {"SELECT 'sin cerrar :NO", "SELECT 'sin cerrar :NO", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const ParsedStatement p = ParseStatement(QString::fromUtf8(c.in));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.sql));
        EXPECT_EQ(p.occurrences, c.occurrences);
        EXPECT_EQ(p.distinctNames, c.distinct);
    }
}

TEST(DatabaseSetting, FileOrUrl) {
    const DbConfig pg = DbConfig::Parse(QStringLiteral("postgresql://ana:secreta@127.0.0.1:5544/erp?schema=pruebas"));
    EXPECT_EQ(pg.backend, Backend::PostgreSQL);
    EXPECT_EQ(pg.user, QStringLiteral("ana"));
    EXPECT_EQ(pg.password, QStringLiteral("secreta"));
    EXPECT_EQ(pg.port, 5544);
    EXPECT_EQ(pg.database, QStringLiteral("erp"));
    EXPECT_EQ(pg.schema, QStringLiteral("pruebas"));
    EXPECT_FALSE(pg.Describe().contains(QStringLiteral("secreta")));
    EXPECT_EQ(DbConfig::Parse(QStringLiteral("/tmp/x.db")).file, QStringLiteral("/tmp/x.db"));
    EXPECT_EQ(DbConfig::Parse(QStringLiteral("sqlite:/tmp/y.db")).file, QStringLiteral("/tmp/y.db"));
    for (const char* bad : {"postgresql://127.0.0.1:5432/", "postgresql://u@h:1/db?schema=a;drop", ""})
        EXPECT_THROW(DbConfig::Parse(QString::fromLatin1(bad)), EDatabaseError) << bad;
}

TEST(StoredDateTimes, TextKeepsOrderAndValue) {
    const TDateTime a = EncodeDate(2026, 3, 2) + EncodeTime(9, 5, 7, 0);
    const TDateTime b = EncodeDate(2026, 3, 2) + EncodeTime(9, 5, 7, 250);
    EXPECT_EQ(DateTimeToText(a), QStringLiteral("2026-03-02 09:05:07"));
    EXPECT_EQ(DateTimeToText(b), QStringLiteral("2026-03-02 09:05:07.250"));
    EXPECT_LT(DateTimeToText(a), DateTimeToText(b));
    // Before 1899-12-30 the day is negative and the time is taken off it.
    const TDateTime old = EncodeDate(1800, 1, 1) - EncodeTime(12, 0, 0, 0);
    for (const TDateTime v :
         {a, b, old, EncodeDate(1899, 12, 30), EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999)}) {
        TDateTime back = -1;
        ASSERT_TRUE(TextToDateTime(DateTimeToText(v), back));
        EXPECT_NEAR(back, v, 1e-9);
    }
    TDateTime d = 0;
    EXPECT_TRUE(TextToDateTime(QStringLiteral("2026-03-02T09:05"), d));
    EXPECT_NEAR(d, EncodeDate(2026, 3, 2) + EncodeTime(9, 5, 0, 0), 1e-9);
    for (const char* bad : {"", "2026-13-01", "2026-02-30 10:00", "ayer", "2026-03-02 25:00"})
        EXPECT_FALSE(TextToDateTime(QString::fromLatin1(bad), d)) << bad;
}

TEST_P(AppServerTest, LogQueryReportsTheSchemaFieldTypes) {
    const QString sid = Login();
    const Opened o = open(*server, sid, QStringLiteral("SPrvdrGnLgqib"),
                          logSql(QStringLiteral(" and a.COD_EMPR = :P_COD_EMPR order by a.RMT_LOGE")),
                          params({{"P_COD_EMPR", Variant(std::int16_t(1))}}));
    ASSERT_EQ(o.reader.RowCount(), 8);
    EXPECT_EQ(o.recsOut, 8);
    struct Case {
        const char* name;
        TFieldType type;
        int size;
    };
    const Case cases[] = {
        {"ACT_USUA", ftString, 8},      {"ACT_HORA", ftDateTime, 0},  {"COD_EMPR", ftSmallint, 0},
        {"RMT_LOGE", ftInteger, 0},     {"MEN_RESP", ftString, 1000}, {"IDF_QUIB", ftString, 100},
        {"COD_DOCU", ftSmallint, 0},    {"COD_USUA", ftFixedChar, 8}, {"FEC_TRAN", ftDateTime, 0},
        {"IND_REIN", ftString, 1},      {"COD_EMPL", ftFloat, 0},     {"COD_RETO", ftInteger, 0},
        {"NOM_DOCU", ftFixedChar, 100}, {"nom_empl", ftString, 40},   {"ape_empl", ftString, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int f = o.reader.IndexOfField(QString::fromLatin1(c.name));
        ASSERT_GE(f, 0);
        // Names arrive as the statement wrote them.
        EXPECT_EQ(o.reader.Fields()[f].Name, QString::fromLatin1(c.name));
        EXPECT_EQ(o.reader.Fields()[f].DataType, c.type) << FieldTypeName(o.reader.Fields()[f].DataType).toStdString();
        EXPECT_EQ(o.reader.Fields()[f].Size, c.size);
    }
    // Values: a date-time survives storage, nulls stay null, small integers stay numbers.
    const TRowView first = o.reader.Row(0);
    const int fec = o.reader.IndexOfField(QStringLiteral("FEC_TRAN"));
    EXPECT_DOUBLE_EQ(first.Value(fec).toDateTime(), EncodeDate(2026, 3, 2) + EncodeTime(9, 0, 0, 0));
    EXPECT_TRUE(first.IsNull(o.reader.IndexOfField(QStringLiteral("IND_REIN"))));
    EXPECT_EQ(first.Value(o.reader.IndexOfField(QStringLiteral("nom_empl"))).toString(), QStringLiteral("Ana María"));
    EXPECT_EQ(o.reader.Row(4).Value(o.reader.IndexOfField(QStringLiteral("RMT_LGRE"))).toInt(), 6);
}

TEST_P(AppServerTest, ExpressionsAndBlobsGetSensibleTypes) {
    const QString sid = Login();
    struct Case {
        const char* sql;
        const char* field;
        TFieldType type;
    };
    const Case cases[] = {
        {"SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS", "EXISTE", ftInteger},
        {"SELECT MAX(RMT_LOGE) AS RMT_LOGE FROM GN_LGQIB", "RMT_LOGE", ftInteger},
        {"SELECT COD_EMPR, BMP_REPO, NIT_EMPR FROM GN_EMPRE", "BMP_REPO", ftBlob},
        {"SELECT COD_EMPR, BMP_REPO, NIT_EMPR FROM GN_EMPRE", "NIT_EMPR", ftFloat},
        {"select cod_usua,nom_usua from gn_usuar", "cod_usua", ftString},
        {"SELECT * FROM GN_DREPO WHERE 1 = 0", "REP_PLAN", ftBlob},
        {"SELECT * FROM GN_NOTAS WHERE 1 = 0", "LIT_NOTA", ftMemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Opened o = open(*server, sid, QStringLiteral("DtsPTemporal"), QString::fromLatin1(c.sql));
        const int f = o.reader.IndexOfField(QString::fromLatin1(c.field));
        ASSERT_GE(f, 0);
        EXPECT_EQ(o.reader.Fields()[f].Name, QString::fromLatin1(c.field));
        EXPECT_EQ(o.reader.Fields()[f].DataType, c.type) << FieldTypeName(o.reader.Fields()[f].DataType).toStdString();
    }
}

// Values reach the packet as stored, read whole or through a cursor: multi-byte
// text, nulls, date-times to the millisecond, bytes with zeros, fractions.
TEST_P(AppServerTest, ValuesReachThePacketAsStored) {
    const QString text = QStringLiteral("Canción del ñandú — 日本語 \u00e9 ") + QString(300, QLatin1Char('x'));
    const TDateTime when = EncodeDate(2026, 3, 4) + EncodeTime(12, 30, 15, 250);
    QByteArray bytes;
    for (int i = 0; i < 600; ++i) bytes.append(char(i % 256));
    m_data.Owner().Execute(
        QStringLiteral("UPDATE GN_LGQIB SET MEN_RESP = :T, FEC_TRAN = :F, IND_REIN = NULL WHERE COD_EMPR = 1 AND "
                       "RMT_LOGE = 1"),
        [&](const QString& n) { return n == QLatin1String("T") ? Variant(text) : Variant::FromDateTime(when); });
    m_data.Owner().Execute(
        QStringLiteral("UPDATE GN_EMPRE SET BMP_REPO = :B, NIT_EMPR = :N WHERE COD_EMPR = 1"),
        [&](const QString& n) { return n == QLatin1String("B") ? Variant::FromBytes(bytes) : Variant(-1234.5); });
    const QString sid = Login();
    for (int count : {-1, 10}) {
        SCOPED_TRACE(count);
        auto read = [&](const QString& sql) {
            int recs = 0;
            Variant p, owner;
            const DataPacketReader r(
                server->AS_GetRecords(sid, QStringLiteral("DtsPTemporal"), count, recs, 0, sql, p, owner));
            EXPECT_EQ(r.RowCount(), 1);
            return r;
        };
        const DataPacketReader log = read(QStringLiteral(
            "SELECT RMT_LOGE, MEN_RESP, FEC_TRAN, IND_REIN FROM GN_LGQIB WHERE COD_EMPR = 1 AND RMT_LOGE = 1"));
        ASSERT_EQ(log.RowCount(), 1);
        EXPECT_EQ(log.CurrentValue(0, 0).toInt(), 1);
        EXPECT_EQ(log.CurrentValue(0, 1).toString(), text);
        EXPECT_NEAR(log.CurrentValue(0, 2).toDouble(), when, 1e-9);
        EXPECT_TRUE(log.CurrentValue(0, 3).IsNull());
        const DataPacketReader company =
            read(QStringLiteral("SELECT COD_EMPR, BMP_REPO, NIT_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"));
        ASSERT_EQ(company.RowCount(), 1);
        EXPECT_EQ(company.CurrentValue(0, 1).toBytes(), bytes);
        EXPECT_EQ(company.CurrentValue(0, 2).toDouble(), -1234.5);
    }
}

TEST_P(AppServerTest, ProvidersWithTheirOwnQueryTakeParametersOnly) {
    const QString sid = Login();
    const QString guid = QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000003");
    // The command text is ignored: these providers run their own query.
    const Opened r = open(*server, sid, QStringLiteral("SPrvdrReinyeccion"), QStringLiteral("DELETE FROM GN_ADJUN"),
                          params({{"P_COD_EMPR", Variant(std::int16_t(1))}, {"P_ADJ_GUID", guid}}));
    ASSERT_EQ(r.reader.RowCount(), 1);
    EXPECT_EQ(r.reader.Row(0).Value(r.reader.IndexOfField(QStringLiteral("ADJ_GUID"))).toString(), guid);
    EXPECT_EQ(r.reader.Fields()[r.reader.IndexOfField(QStringLiteral("ADJ_TIPO"))].DataType, ftFixedChar);
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM GN_ADJUN")).rows[0][0].toInt(), 8);

    const Opened other = open(*server, sid, QStringLiteral("SPrvdrReinyeccion"), QString(),
                              params({{"P_COD_EMPR", Variant(std::int16_t(2))}, {"P_ADJ_GUID", guid}}));
    EXPECT_EQ(other.reader.RowCount(), 0);
    const Opened info =
        open(*server, sid, QStringLiteral("SPrvdrGnAdjunInfo"), QString(), params({{"P_ADJ_GUID", guid}}));
    EXPECT_EQ(info.reader.RowCount(), 1);
}

// The demo data holds every state the integration log form distinguishes.
TEST_P(AppServerTest, DemoDataCoversEveryLogState) {
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"accepted", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RETO = 0 AND COD_RESP = 200"},
        {"already transferred", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RETO = 0 AND COD_RESP = 409"},
        {"refused", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RETO = 0 AND COD_RESP NOT IN (200, 409)"},
        {"failed call", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RETO = -1"},
        {"re-injected", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND IND_REIN = 'S'"},
        {"failed, not re-injected", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND IND_REIN IS NULL "
                                    "AND (COD_RETO = -1 OR COD_RESP <> 200)"},
        {"linked to its replacement", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 1 AND RMT_LGRE IS NOT NULL"},
        {"second company's log", "SELECT COUNT(*) FROM GN_LGQIB WHERE COD_EMPR = 2"},
        {"users of type C", "SELECT COUNT(*) FROM GN_USUAR WHERE TIP_USUA = 'C'"},
        {"users of type D", "SELECT COUNT(*) FROM GN_USUAR WHERE TIP_USUA = 'D'"},
        {"users of type A", "SELECT COUNT(*) FROM GN_USUAR WHERE TIP_USUA = 'A'"},
        {"several companies", "SELECT COUNT(*) - 1 FROM GN_EMPRE"},
        {"a company without a G address",
         "SELECT COUNT(*) FROM GN_EMPRE e WHERE NOT EXISTS "
         "(SELECT 1 FROM Gn_WEBSE w WHERE w.COD_EMPR = e.COD_EMPR AND w.TIP_SERV = 'G')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GT(Query(QString::fromLatin1(c.sql)).rows.at(0)[0].toInt(), 0);
    }
    // Every logged GUID has its attachment row, and every log row joins its names.
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB l WHERE l.ADJ_GUID IS NOT NULL AND NOT EXISTS "
                                   "(SELECT 1 FROM GN_ADJUN a WHERE a.ADJ_GUID = l.ADJ_GUID)"))
                  .rows.at(0)[0]
                  .toInt(),
              0);
    const int all = Query(QStringLiteral("SELECT COUNT(*) FROM GN_LGQIB")).rows.at(0)[0].toInt();
    const int joined = Query(QStringLiteral("SELECT COUNT(*) FROM (%1) x").arg(kLogSql.join(QStringLiteral("\r\n"))))
                           .rows.at(0)[0]
                           .toInt();
    EXPECT_EQ(joined, all);
}

TEST_P(AppServerTest, ServiceAddressesPerCompanyAndKind) {
    const QString sid = Login();
    const QString sql = QStringLiteral("Select * from Gn_WEBSE                                     \r\n"
                                       "where  COD_EMPR = :P_COD_EMPR                              \r\n"
                                       "and    TIP_SERV = :P_TIP_SERV                              \r\n");
    struct Case {
        int company;
        const char* kind;
        int rows;
    };
    for (const Case& c : {Case{1, "M", 1}, Case{1, "G", 1}, Case{2, "G", 1}, Case{3, "M", 1}, Case{3, "G", 0}}) {
        SCOPED_TRACE(c.company);
        const Opened o = open(*server, sid, QStringLiteral("SPrvdrGnWebse"), sql,
                              params({{"P_COD_EMPR", Variant(std::int16_t(c.company))}, {"P_TIP_SERV", c.kind}}));
        EXPECT_EQ(o.reader.RowCount(), c.rows) << c.kind;
    }
}

TEST_P(AppServerTest, CommandTextProvidersOnlyRunQueries) {
    const QString sid = Login();
    Variant p, owner;
    int recs = 0;
    EXPECT_THROW(server->AS_GetRecords(sid, QStringLiteral("DtsPTemporal"), -1, recs, 0,
                                       QStringLiteral("DELETE FROM GN_LGQIB"), p, owner),
                 EAppServerError);
    EXPECT_THROW(
        server->AS_GetRecords(sid, QStringLiteral("NoExiste"), -1, recs, 0, QStringLiteral("SELECT 1"), p, owner),
        EAppServerError);
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM GN_LGQIB")).rows[0][0].toInt(), 10);
    // Password hashes never leave the server.
    const Opened o =
        open(*server, sid, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_USUA, CLA_USUA FROM GN_USUAR"));
    ASSERT_GT(o.reader.RowCount(), 0);
    EXPECT_TRUE(o.reader.Row(0).IsNull(1));
}

// ---- Deltas ----

namespace {

// Inserts notes 1 and 2 of "FrmGnLgqib", then (row 2) a duplicate of note 1,
// modifies note 1 (row 3) and deletes note 2 (row 4).
Variant notesDelta(bool withDuplicate) {
    DataPacketWriter w(TPacketKind::Delta);
    w.AddField(QStringLiteral("FOR_NOTA"), ftFixedChar, 20, true);
    w.AddField(QStringLiteral("RMT_NOTA"), ftInteger, 0, true);
    w.AddField(QStringLiteral("TEM_NOTA"), ftFixedChar, 50);
    w.AddField(QStringLiteral("LIT_NOTA"), ftMemo);
    w.AddField(QStringLiteral("FEC_NOTA"), ftDateTime);
    w.AddField(QStringLiteral("DtfCalculado"), ftString, 10); // not a column: left out
    const Variant when = Variant::FromDateTime(EncodeDate(2026, 4, 1) + EncodeTime(10, 30, 0, 0));
    auto note = [&](int n, const char* tema) {
        return std::vector<Variant>{QStringLiteral("FrmGnLgqib"),  Variant(n), QString::fromLatin1(tema),
                                    QStringLiteral("Texto libre"), when,       QStringLiteral("x")};
    };
    w.AppendDelta(ukInsert, {}, note(1, "Primera"), {});
    w.AppendDelta(ukInsert, {}, note(2, "Segunda"), {});
    if (withDuplicate) w.AppendDelta(ukInsert, {}, note(1, "Repetida"), {});
    w.AppendDelta(ukModify, note(1, "Primera"), note(1, "Cambiada"), {false, false, true, false, false, false});
    w.AppendDelta(ukDelete, note(2, "Segunda"), {}, {});
    return PacketToVariant(w.Finish());
}

} // namespace

class ApplyTest : public AppServerTest {
protected:
    QStringList Notes() {
        QStringList out;
        for (const auto& r : Query(QStringLiteral("SELECT RMT_NOTA, TEM_NOTA FROM GN_NOTAS ORDER BY RMT_NOTA")).rows)
            out << QStringLiteral("%1:%2").arg(r[0].toInt()).arg(VarToStr(r[1]));
        return out;
    }
};

TEST_P(ApplyTest, InsertModifyDeleteInOneCall) {
    const QString sid = Login();
    int errors = -1;
    Variant owner;
    const Variant result =
        server->AS_ApplyUpdates(sid, QStringLiteral("DtsPGnNotas"), notesDelta(false), 0, errors, owner);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(Notes(), QStringList{QStringLiteral("1:Cambiada")});
    const ResultSet rs = Query(QStringLiteral("SELECT FEC_NOTA, LIT_NOTA FROM GN_NOTAS"));
    EXPECT_DOUBLE_EQ(rs.rows[0][0].toDateTime(), EncodeDate(2026, 4, 1) + EncodeTime(10, 30, 0, 0));
}

TEST_P(ApplyTest, FailingRowUnderMaxErrors) {
    struct Case {
        int maxErrors;
        QStringList expected;
    };
    const Case cases[] = {
        {0, {}},                              // the first error undoes everything
        {-1, {QStringLiteral("1:Cambiada")}}, // the rest is applied, the failure reported
        {1, {QStringLiteral("1:Cambiada")}},  // one error allowed: as with no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxErrors);
        db().Execute(QStringLiteral("DELETE FROM GN_NOTAS"), {});
        const QString sid = Login();
        int errors = -1;
        Variant owner;
        const Variant result =
            server->AS_ApplyUpdates(sid, QStringLiteral("DtsPGnNotas"), notesDelta(true), c.maxErrors, errors, owner);
        EXPECT_EQ(errors, 1);
        const DataPacketReader err(result);
        ASSERT_EQ(err.Kind(), TPacketKind::Errors);
        ASSERT_EQ(err.Errors().size(), 1u);
        EXPECT_EQ(err.Errors()[0].RowIndex, 2);
        EXPECT_EQ(err.Errors()[0].UpdateKind, ukInsert);
        EXPECT_FALSE(err.Errors()[0].Message.isEmpty());
        EXPECT_EQ(Notes(), c.expected);
    }
}

TEST_P(ApplyTest, ChangedRowIsReportedNotOverwritten) {
    const QString sid = Login();
    int errors = 0;
    Variant owner;
    // Modify and delete of a log row that is not there.
    DataPacketWriter w(TPacketKind::Delta);
    w.AddField(QStringLiteral("COD_EMPR"), ftSmallint);
    w.AddField(QStringLiteral("RMT_LOGE"), ftInteger);
    w.AddField(QStringLiteral("WES_URLU"), ftString, 255);
    w.AddField(QStringLiteral("TIP_SERV"), ftFixedChar, 1);
    w.AppendDelta(ukModify, {Variant(std::int16_t(9)), Variant(1), QStringLiteral("http://x/"), QStringLiteral("G")},
                  {Variant(std::int16_t(9)), Variant(1), QStringLiteral("http://y/"), QStringLiteral("G")},
                  {false, false, true, false});
    w.AppendDelta(ukDelete, {Variant(std::int16_t(1)), Variant(1), QStringLiteral("http://x/"), QStringLiteral("Z")},
                  {}, {});
    const Variant r =
        server->AS_ApplyUpdates(sid, QStringLiteral("SPrvdrGnWebse"), PacketToVariant(w.Finish()), -1, errors, owner);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(DataPacketReader(r).Errors()[0].Message,
              QStringLiteral("Registro no encontrado o modificado por otro usuario"));
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM Gn_WEBSE")).rows[0][0].toInt(), 5);
}

TEST_P(ApplyTest, FailureInTheMiddleLeavesNothingHalfDone) {
    const QString sid = Login();
    server->BeforeApplyRow = [](int row) {
        if (row == 3) throw EAbort(QStringLiteral("caída simulada"));
    };
    int errors = 0;
    Variant owner;
    EXPECT_THROW(server->AS_ApplyUpdates(sid, QStringLiteral("DtsPGnNotas"), notesDelta(false), -1, errors, owner),
                 EAbort);
    EXPECT_TRUE(Notes().isEmpty());
}

TEST_P(ApplyTest, TemporalProviderWritesTheTableItLastOpened) {
    const QString sid = Login();
    int errors = 0, recs = 0;
    Variant owner, p;
    DataPacketWriter w(TPacketKind::Delta);
    w.AddField(QStringLiteral("LOG_TIPO"), ftString, 1);
    w.AddField(QStringLiteral("LOG_USUA"), ftString, 8);
    w.AddField(QStringLiteral("LOG_REGI"), ftMemo);
    w.AppendDelta(ukInsert, {}, {QStringLiteral("D"), QStringLiteral("ADMIN"), QStringLiteral("DELETE FROM GN_X")}, {});
    const Variant delta = PacketToVariant(w.Finish());
    // Without an opened statement the table is unknown.
    EXPECT_THROW(server->AS_ApplyUpdates(sid, QStringLiteral("DtsPTemporal"), delta, -1, errors, owner),
                 EAppServerError);
    server->AS_GetRecords(
        sid, QStringLiteral("DtsPTemporal"), -1, recs, 0,
        QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,LOG_REGI FROM GN_LOGBO WHERE 1 = 0"), p, owner);
    server->AS_ApplyUpdates(sid, QStringLiteral("DtsPTemporal"), delta, -1, errors, owner);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Query(QStringLiteral("SELECT LOG_REGI FROM GN_LOGBO")).rows.at(0)[0].toString(),
              QStringLiteral("DELETE FROM GN_X"));
    // The log itself is read-only.
    EXPECT_THROW(server->AS_ApplyUpdates(sid, QStringLiteral("SPrvdrGnLgqib"), delta, -1, errors, owner),
                 EAppServerError);
}

// Datasets sharing the scratch provider: each delta goes to the table its rows came
// from, whatever the provider opened last.
TEST_P(ApplyTest, TemporalProviderAppliesEachDeltaToItsOwnTable) {
    const QString sid = Login();
    int errors = 0, recs = 0;
    Variant owner, p;
    const Variant logRows =
        server->AS_GetRecords(sid, QStringLiteral("DtsPTemporal"), -1, recs, 0,
                              QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_REGI FROM GN_LOGBO WHERE 1 = 0"), p, owner);
    server->AS_GetRecords(sid, QStringLiteral("DtsPTemporal"), -1, recs, 0,
                          QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE"), p, owner);
    const DataPacketReader fetched(logRows);
    DataPacketWriter w(TPacketKind::Delta);
    for (const TPacketField& f : fetched.Fields()) w.AddField(f);
    w.AppendDelta(ukInsert, {}, {QStringLiteral("E"), QStringLiteral("ADMIN"), QStringLiteral("UPDATE GN_X")}, {});
    server->AS_ApplyUpdates(sid, QStringLiteral("DtsPTemporal"), PacketToVariant(w.Finish()), -1, errors, owner);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Query(QStringLiteral("SELECT LOG_REGI FROM GN_LOGBO")).rows.at(0)[0].toString(),
              QStringLiteral("UPDATE GN_X"));

    // A delta naming a table the server does not know is refused.
    DataPacketWriter bad(TPacketKind::Delta);
    TPacketField f;
    f.Name = QStringLiteral("LOG_TIPO");
    f.DataType = ftString;
    f.Size = 1;
    f.Attributes.append({QStringLiteral("UpdateTable"), QStringLiteral("NO_EXISTE")});
    bad.AddField(f);
    bad.AppendDelta(ukInsert, {}, {QStringLiteral("E")}, {});
    EXPECT_THROW(
        server->AS_ApplyUpdates(sid, QStringLiteral("DtsPTemporal"), PacketToVariant(bad.Finish()), -1, errors, owner),
        EAppServerError);
}

// ---- EjecutarSQL ----

TEST_P(AppServerTest, EjecutarSqlBindsOneValuePerDistinctParameter) {
    const QString sid = Login();
    const QString guid = QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000007");
    Variant out;
    QString error;
    // P_IND_REIN appears twice and takes the first value both times.
    const QString sql =
        QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN, MEN_RESP = :P_MEN \r\n"
                       " where ADJ_GUID = :P_ADJ_GUID and (IND_REIN IS NULL OR IND_REIN <> :P_IND_REIN)");
    ASSERT_EQ(
        server->EjecutarSQL(sid, VarArrayOf({sql, QStringLiteral("S"), QStringLiteral("it's ok"), guid}), out, error),
        0)
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(out[0].toInt(), 1); // row 8; row 7 already had "S"
    const ResultSet rs =
        Query(QStringLiteral("SELECT RMT_LOGE, IND_REIN, MEN_RESP FROM GN_LGQIB WHERE ADJ_GUID = :G ORDER BY RMT_LOGE"),
              {{"G", guid}});
    EXPECT_EQ(rs.rows[1][1].toString(), QStringLiteral("S"));
    EXPECT_EQ(rs.rows[1][2].toString(), QStringLiteral("it's ok"));
    EXPECT_EQ(rs.rows[0][2].toString(), QStringLiteral("Serie documental no válida"));
}

TEST_P(AppServerTest, ReinjectionUpdatesTouchOnlyTheirRows) {
    const QString sid = Login();
    const QString guid = QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000005");
    db().Execute(QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = NULL, RMT_LGRE = NULL"), {});
    auto run = [&](const QStringList& lines, std::vector<Variant> values) {
        std::vector<Variant> in{lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")};
        in.insert(in.end(), values.begin(), values.end());
        Variant out;
        QString error;
        EXPECT_EQ(server->EjecutarSQL(sid, VarArrayOf(in), out, error), 0) << error.toStdString();
    };
    run({"UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN   ", " where ADJ_GUID = :P_ADJ_GUID                ",
         "   and COD_RETO =  0                         ", "   and COD_RESP <> 200                       "},
        {QStringLiteral("S"), guid});
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM GN_LGQIB WHERE IND_REIN = 'S'")).rows[0][0].toInt(), 0);
    run({"UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN   ", " where ADJ_GUID = :P_ADJ_GUID                ",
         "   and COD_RETO = -1                         "},
        {QStringLiteral("S"), guid});
    run({"UPDATE GN_LGQIB SET RMT_LGRE = :P_RMT_LGRE   ", " where ADJ_GUID = :P_ADJ_GUID                ",
         " and   RMT_LOGE = :P_RMT_LOGE                "},
        {Variant(6), guid, Variant(5)});
    const ResultSet rs = Query(QStringLiteral("SELECT RMT_LOGE, IND_REIN, RMT_LGRE FROM GN_LGQIB WHERE COD_EMPR = 1 "
                                              "AND ADJ_GUID = :G ORDER BY RMT_LOGE"),
                               {{"G", guid}});
    ASSERT_EQ(rs.rows.size(), 2u);
    EXPECT_EQ(VarToStr(rs.rows[0][1]), QStringLiteral("S"));
    EXPECT_EQ(rs.rows[0][2].toInt(), 6);
    EXPECT_TRUE(rs.rows[1][1].IsNull());
    EXPECT_TRUE(rs.rows[1][2].IsNull());
}

TEST_P(AppServerTest, EjecutarSqlFailuresAnswerOneWithTheReason) {
    const QString sid = Login();
    struct Case {
        std::vector<Variant> in;
        const char* errorPart;
    };
    const Case cases[] = {
        {{QStringLiteral("UPDATE NO_EXISTE SET X = 1")}, "no_existe"}, // the database's own text
        {{QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :A WHERE ADJ_GUID = :B"), QStringLiteral("S")},
         "Faltan valores para los parámetros: B"},
        {{QString()}, "No se recibió el comando SQL"},
    };
    for (const Case& c : cases) {
        Variant out;
        QString error;
        EXPECT_EQ(server->EjecutarSQL(sid, VarArrayOf(c.in), out, error), 1);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart), Qt::CaseInsensitive)) << error.toStdString();
        EXPECT_TRUE(out.IsArray());
    }
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM GN_LGQIB WHERE IND_REIN = 'S'")).rows[0][0].toInt(), 2);
}

// ---- Login and sessions ----

TEST_P(AppServerTest, ProgramLoginAnswers) {
    struct Case {
        const char* user;
        const char* password;
        int company;
        int status;
        const char* rights;
        bool blocked;
        bool hasCompanies;
        const char* codes;
    };
    const QString pw = kTestPassword;
    const Case cases[] = {
        {"ADMIN", nullptr, 2, 0, "2CSSSSSSSSS", false, true, "1,2,3"},
        {"admin", nullptr, 9, 0, "1CSSSSSSSSS", false, true, "1,2,3"}, // company not allowed: the default
        {"CONSULTA", nullptr, 1, 0, "1CNNNSSNNNN", false, true, "1"},
        {"AUDITOR", nullptr, 3, 0, "3ANNNNNNNNN", false, true, "1,2,3"},
        {"BLOQUEO", nullptr, 1, 0, "1CSSSSSSSSS", true, true, "1"},
        {"SINEMPR", nullptr, 1, 0, "0CSSSSSSSSS", false, false, ""},
        {"ADMIN", "otra", 1, 1, nullptr, false, false, nullptr},
        {"NADIE", nullptr, 1, 1, nullptr, false, false, nullptr},
        {"", "", 1, 1, nullptr, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Variant out;
        QString error, sid;
        const int r = server->ProgramLogin(
            LoginRequest(QString::fromLatin1(c.user), c.password ? QString::fromLatin1(c.password) : pw, c.company),
            out, error, sid);
        EXPECT_EQ(r, c.status);
        if (c.status == 1) {
            EXPECT_EQ(error, QStringLiteral("Usuario o clave incorrectos"));
            EXPECT_TRUE(sid.isEmpty());
            continue;
        }
        ASSERT_EQ(out.ArrayHighBound() - out.ArrayLowBound() + 1, 16);
        EXPECT_EQ(out[11].toString(), QString::fromLatin1(c.rights));
        EXPECT_EQ(out[4].toBool(), c.blocked);
        EXPECT_EQ(out[6].toBool(), c.hasCompanies);
        EXPECT_EQ(out[7].toString(), QString::fromLatin1(c.codes));
        EXPECT_EQ(out[13].toString(), QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(out[0].toString(),
                  GetParam() == Backend::PostgreSQL ? QStringLiteral("PG") : QStringLiteral("SQLITE"));
        EXPECT_EQ(sid.isEmpty(), c.blocked);
        if (c.blocked) {
            EXPECT_EQ(out[3].toString(), QStringLiteral("Usuario bloqueado por el administrador"));
        }
    }
    Variant out;
    QString error, sid;
    server->ProgramLogin(LoginRequest(QStringLiteral("ADMIN"), pw), out, error, sid);
    EXPECT_EQ(out[8].toString(),
              QStringLiteral("\"Lunderhal Colombia S.A.S.\",\"Lunderhal Andina Ltda.\",\"Corvanta Servicios S.A.\""));
    // Too short a request is refused with a reason.
    EXPECT_EQ(server->ProgramLogin(VarArrayOf({QStringLiteral("x")}), out, error, sid), 1);
    EXPECT_FALSE(error.isEmpty());
}

// Every stored password is an argon2id hash; none holds the clear text.
TEST_P(AppServerTest, PasswordsAreStoredAsArgon2idHashes) {
    const ResultSet rs = Query(QStringLiteral("SELECT COD_USUA, CLA_USUA FROM GN_USUAR ORDER BY COD_USUA"));
    ASSERT_GE(rs.rows.size(), 3u);
    for (const auto& row : rs.rows) {
        const QString hash = VarToStr(row[1]);
        SCOPED_TRACE(VarToStr(row[0]).toStdString());
        EXPECT_TRUE(hash.startsWith(QLatin1String("$argon2id$"))) << hash.toStdString();
        EXPECT_FALSE(hash.contains(kTestPassword));
        EXPECT_TRUE(VerifyPassword(hash, kTestPassword));
        EXPECT_FALSE(VerifyPassword(hash, kTestPassword + QLatin1Char('x')));
    }
    // Each hash has a salt of its own.
    EXPECT_NE(HashPassword(kTestPassword), HashPassword(kTestPassword));
    EXPECT_FALSE(VerifyPassword(QString(), kTestPassword));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("texto plano"), QStringLiteral("texto plano")));
}

TEST_P(AppServerTest, NothingButLoginBeforeALogin) {
    for (const QString& sid : {QString(), QStringLiteral("0123456789abcdef")}) {
        Variant out, owner, p;
        QString error;
        int n = 0;
        EXPECT_THROW(server->EjecutarSQL(sid, VarArrayOf({QStringLiteral("DELETE FROM GN_LGQIB")}), out, error),
                     ESessionError);
        EXPECT_THROW(server->Generic(sid, VarArrayOf({QStringLiteral("VersionServidor")}), out), ESessionError);
        EXPECT_THROW(server->AsignaEmpresa(sid, VarArrayOf({Variant(1)})), ESessionError);
        EXPECT_THROW(server->BuscarFechaServidor(sid), ESessionError);
        EXPECT_THROW(server->ActualizarSalidas(sid, QStringLiteral("KGnLgqib")), ESessionError);
        EXPECT_THROW(server->AS_GetRecords(sid, QStringLiteral("DtsPTemporal"), -1, n, 0,
                                           QStringLiteral("SELECT * FROM GN_USUAR"), p, owner),
                     ESessionError);
        EXPECT_THROW(server->AS_ApplyUpdates(sid, QStringLiteral("DtsPGnNotas"), notesDelta(false), -1, n, owner),
                     ESessionError);
        EXPECT_THROW(server->AS_GetProviderNames(sid), ESessionError);
        EXPECT_NO_THROW(server->Set_Appserver(sid, QStringLiteral("WCF"), QStringLiteral("servidor")));
    }
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM GN_LGQIB")).rows[0][0].toInt(), 10);
    // A blocked login gives no session either.
    Variant out;
    QString error, sid;
    server->ProgramLogin(LoginRequest(QStringLiteral("BLOQUEO"), kTestPassword), out, error, sid);
    EXPECT_TRUE(sid.isEmpty());
    EXPECT_EQ(server->SessionCount(), 0);
}

TEST_P(AppServerTest, SessionFollowsCompanyAndEndsWithTheProgram) {
    const QString sid = Login(QStringLiteral("CONSULTA"));
    EXPECT_THROW(server->AsignaEmpresa(sid, VarArrayOf({Variant(2)})), EAppServerError);
    server->AsignaEmpresa(sid, VarArrayOf({Variant(0)}));
    server->AsignaEmpresa(sid, VarArrayOf({Variant(1)}));
    Variant out;
    ASSERT_EQ(server->Generic(sid, VarArrayOf({QStringLiteral("NombreEmpresa")}), out), 0);
    EXPECT_EQ(out[0].toString(), QString());
    EXPECT_EQ(out[1].toString(), QStringLiteral("Lunderhal Colombia S.A.S."));
    ASSERT_EQ(server->Generic(sid, VarArrayOf({QStringLiteral("VersionServidor")}), out), 0);
    EXPECT_EQ(out[1].toString(), server->settings().version);
    EXPECT_EQ(server->Generic(sid, VarArrayOf({QStringLiteral("NoExiste"), Variant(1)}), out), 1);
    EXPECT_TRUE(out[0].toString().contains(QStringLiteral("NoExiste")));
    const TDateTime t = server->BuscarFechaServidor(sid);
    EXPECT_NEAR(t, Now(), 1.0 / 24);
    server->ActualizarSalidas(sid, QStringLiteral("KGnLgqib"));
    EXPECT_THROW(server->BuscarFechaServidor(sid), ESessionError);
}

INSTANTIATE_TEST_SUITE_P(Backends, AppServerTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ApplyTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);
