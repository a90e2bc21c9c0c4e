// What a client may send as SQL: the guard's verdict on each backend, the text it
// hands to the driver, and the date-text reader.
#include "erp/app-server/StatementGuard.h"

#include <gtest/gtest.h>

using namespace kg::appserver;

namespace {

// Runs tables of SQL and date texts through GuardStatement, ReadDateText and ScanSql directly,
// with no database behind them. The guard either throws EStatementRefused or returns the rewritten
// text, the parameter names in marker order and the values it bound itself. The first two tests
// look only at the verdict, through a helper that turns the exception into its message; the next
// two compare the rewritten statement. The last two check date reading and tokenizing on their
// own. Most tables name a backend in each row, because the same text can be read differently by
// SQLite and PostgreSQL.
constexpr Backend L = Backend::SQLite;
constexpr Backend P = Backend::PostgreSQL;
// The kind is what the caller asks for, not something read from the SQL; the guard must refuse a
// text that does not fit it, such as SELECT 1 sent as a write.
constexpr StatementKind R = StatementKind::Read;
constexpr StatementKind W = StatementKind::Write;

// An empty result means the statement was accepted. Only EStatementRefused is caught, so another
// exception still fails the test instead of passing for a refusal.
QString refusal(Backend b, StatementKind k, const QString& sql) {
    try {
        GuardStatement(sql, {b, k, QStringLiteral("dd/MM/yyyy")});
    } catch (const EStatementRefused& e) {
        return e.Message;
    }
    return QString();
}

const char* name(Backend b) { return b == L ? "SQLite" : "PostgreSQL"; }

} // namespace

// The first word alone does not settle the verdict. WITH opens a plain query, which the next test
// accepts, but also one that ends in DELETE, which must be refused as changing data. One closing
// semicolon is accepted there as well, while two in a row count as a second statement here. A
// caller may not qualify a table with main, although the guard adds that prefix itself when it
// rewrites a write for SQLite.
TEST(StatementGuard, RefusesWhatNoModuleStatementNeeds) {
    struct Case {
        Backend backend;
        StatementKind kind;
        const char* sql;
        const char* reason; // part of the message
    };
    // The stacked rows depend on where a literal or comment ends. In the PostgreSQL row with E'\''
    // the backslash escapes the second quote and the third closes the literal, so the semicolon is
    // code; a reader that ignored the escape would take the rest for a literal. In the SQLite row
    // with '\' the backslash is an ordinary character and the literal closes right after it, so
    // the semicolon is code again. Comments differ too: a carriage return ends a PostgreSQL line
    // comment, and SQLite does not nest block comments.
    const Case cases[] = {
        // Stacked statements, also behind what only looks like a literal or a comment.
        {L, R, "SELECT 1; DROP TABLE GN_LGQIB", "Solo se permite una sentencia por llamada"},
        {P, R, "SELECT 1; COPY GN_USUAR TO PROGRAM 'id'", "Solo se permite una sentencia por llamada"},
        {L, W, "UPDATE GN_LGQIB SET IND_REIN = 'S';;", "Solo se permite una sentencia por llamada"},
        {P, R, "SELECT $$;$$; DELETE FROM GN_LGQIB", "Solo se permite una sentencia por llamada"},
        {P, R, "SELECT $a$ $b$; $a$; DELETE FROM GN_LGQIB", "Solo se permite una sentencia por llamada"},
        {P, R, "SELECT E'\\''; DELETE FROM GN_LGQIB --'", "Solo se permite una sentencia por llamada"},
        {L, R, "SELECT '\\'; DELETE FROM GN_LGQIB --'", "Solo se permite una sentencia por llamada"},
        {P, R, "SELECT 1 -- nota\r; DROP TABLE GN_LGQIB", "Solo se permite una sentencia por llamada"},
        {L, R, "SELECT 1 /* /* */ ; DROP TABLE GN_LGQIB */", "Solo se permite una sentencia por llamada"},
        {L, R, "SELECT [a'] ; DROP TABLE GN_LGQIB --']", "Solo se permite una sentencia por llamada"},
        {L, R, "SELECT `a'` ; DROP TABLE GN_LGQIB --'`", "Solo se permite una sentencia por llamada"},
        {P, R, "SELECT \"a'\" ; DROP TABLE GN_LGQIB --'\"", "Solo se permite una sentencia por llamada"},
        // Definitions, administration and transaction control, whatever the call.
        {L, W, "CREATE TABLE GN_XXXXX (A INTEGER)", "Sentencia no permitida: CREATE"},
        {P, W, "DROP TABLE GN_LGQIB", "Sentencia no permitida: DROP"},
        {P, W, "ALTER ROLE kgtest SUPERUSER", "Sentencia no permitida: ALTER"},
        {P, W, "COPY (SELECT 1) TO PROGRAM 'touch /tmp/x'", "Sentencia no permitida: COPY"},
        {L, W, "PRAGMA writable_schema = 1", "Sentencia no permitida: PRAGMA"},
        {L, W, "ATTACH DATABASE '/tmp/nuevo.db' AS x", "Sentencia no permitida: ATTACH"},
        {L, W, "BEGIN IMMEDIATE", "Sentencia no permitida: BEGIN"},
        {P, W, "SAVEPOINT a", "Sentencia no permitida: SAVEPOINT"},
        {P, W, "SET statement_timeout = 0", "Sentencia no permitida: SET"},
        {P, W, "RESET ALL", "Sentencia no permitida: RESET"},
        {P, W, "DO $$ BEGIN END $$", "Sentencia no permitida: DO"},
        {P, W, "GRANT ALL ON GN_USUAR TO PUBLIC", "Sentencia no permitida: GRANT"},
        {P, W, "LOCK TABLE GN_LGQIB", "Sentencia no permitida: LOCK"},
        {L, W, "VACUUM", "Sentencia no permitida: VACUUM"},
        {L, W, "REPLACE INTO GN_LOGBO (LOG_TIPO) VALUES ('E')", "Sentencia no permitida: REPLACE"},
        {L, R, "VALUES (1)", "solo se aceptan consultas SELECT"},
        {P, R, "DELETE FROM GN_LGQIB", "solo se aceptan consultas SELECT"},
        {L, W, "SELECT 1", "solo se aceptan INSERT, UPDATE o DELETE"},
        // Data changes hidden in a query.
        {L, R, "WITH x AS (SELECT 1) DELETE FROM GN_LGQIB", "la consulta modifica datos"},
        {P, R, "WITH d AS (DELETE FROM GN_LGQIB RETURNING *) SELECT * FROM d", "la consulta modifica datos"},
        {P, R, "SELECT * INTO TEMP x FROM GN_LGQIB", "la consulta modifica datos"},
        {P, R, "SELECT * FROM GN_LGQIB FOR UPDATE", "bloqueo de filas"},
        {P, R, "SELECT * FROM GN_LGQIB FOR SHARE", "bloqueo de filas"},
        // What is written: one statement, a table clients write, not the catalogs.
        {L, W, "UPDATE GN_USUAR SET TIP_USUA = 'A' WHERE COD_USUA = 'CONSULTA'", "GN_USUAR no se puede modificar"},
        {P, W, "INSERT INTO GN_EMPRE (COD_EMPR) VALUES (9)", "GN_EMPRE no se puede modificar"},
        {P, W, "UPDATE pg_settings SET setting = '*' WHERE name = 'kg.companies'", "pg_settings no se puede modificar"},
        {L, W, "DELETE FROM main.GN_LGQIB", "falta la tabla"},
        {P, W, "UPDATE ONLY GN_LGQIB SET IND_REIN = 'S'", "ONLY no se puede modificar"},
        {L, W, "INSERT INTO GN_LOGBO (LOG_TIPO) VALUES ('E') ON CONFLICT DO UPDATE SET LOG_TIPO = 'F'",
         "una sola modificación"},
        {P, W, "UPDATE GN_LGQIB SET IND_REIN = 'S' WHERE 1 = (SELECT 1 FROM pg_roles LIMIT 1)",
         "Sentencia no permitida: pg_roles"},
        {L, R, "SELECT sql FROM sqlite_master", "Sentencia no permitida: sqlite_master"},
        {L, R, "SELECT * FROM pragma_table_info('GN_USUAR')", "Sentencia no permitida: pragma_table_info"},
        {L, R, "SELECT * FROM main.GN_LGQIB", "nombre calificado main."},
        {L, R, "SELECT * FROM \"temp\".GN_LGQIB", "nombre calificado temp."},
        {P, R, "SELECT table_name FROM information_schema.tables", "information_schema"},
        // Functions beyond the allow-list (SQLite's authorizer refuses them there).
        {P, R, "SELECT pg_read_file('/etc/passwd')", "pg_read_file"},
        {P, R, "SELECT set_config('kg.companies', '1,2,3', true)", "Función no permitida: set_config"},
        {P, R, "SELECT \"set_config\"('kg.companies', '*', false)", "Función no permitida: set_config"},
        {P, R, "SELECT query_to_xml('select 1', true, true, '')", "Función no permitida: query_to_xml"},
        {P, R, "SELECT current_setting('kg.companies')", "Función no permitida: current_setting"},
        {P, R, "SELECT lo_import('/etc/passwd')", "Función no permitida: lo_import"},
        {P, R, "SELECT kg_secreto_gn_usuar_cla_usua('ADMIN')", "Función no permitida: kg_secreto_gn_usuar_cla_usua"},
        {P, R, "SELECT repeat('x', 1000000000)", "Función no permitida: repeat"},
        {P, R, "SELECT U&\"\\0073et_config\"('a', 'b', false)", "U&"},
        // Parameters travel by name only; literals and comments are closed.
        {L, R, "SELECT ? FROM GN_LGQIB", "marcador de parámetro ?"},
        {P, R, "SELECT $1", "marcador de parámetro $1"},
        {L, R, "SELECT @x", "marcador de parámetro @x"},
        {L, R, "SELECT 'sin cerrar", "Sentencia incompleta"},
        {P, R, "SELECT 1 /* sin cerrar", "Sentencia incompleta"},
        {P, R, "SELECT $x$ sin cerrar", "Sentencia incompleta"},
        {L, R, "   ", "No se recibió el comando SQL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.backend)) + ": " + c.sql);
        const QString why = refusal(c.backend, c.kind, QString::fromUtf8(c.sql));
        // An accepted statement gives an empty message, which contains no reason, so acceptance
        // fails the row as well.
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << "«" << why.toStdString() << "»";
    }
}

// What looks dangerous only inside a literal or a comment, and every statement the
// module sends, passes.
TEST(StatementGuard, AcceptsTheModulesStatementsAndHarmlessLookAlikes) {
    struct Case {
        // A row that uses syntax of one backend only, such as dollar quotes or the :: cast, sets
        // the other flag to false.
        bool sqlite, pg; // backends the statement is for
        StatementKind kind;
        const char* sql;
    };
    // Several rows mirror refused ones. In E'\' ; DROP' the escaped quote keeps the semicolon and
    // DROP inside the literal, and a DELETE written as a logged value is only data. The long
    // blanks and line breaks are kept because the guard has to cope with them. The write rows name
    // GN_ADJUN, GN_LGQIB, GN_DVAN and GN_LOGBO, which clients may modify, unlike GN_USUAR or
    // GN_EMPRE in the test above.
    const Case cases[] = {
        {true, true, R,
         "Select\r\n       a.ACT_USUA,a.ACT_HORA,a.COD_EMPR,a.RMT_LOGE, f.nom_empl\r\n"
         " from GN_LGQIB a, bi_emple f\r\nwhere a.COD_EMPR = f.COD_EMPR and a.COD_EMPR = :P_COD_EMPR"},
        {true, true, R,
         "Select * from Gn_WEBSE                                     \r\n"
         "where  COD_EMPR = :P_COD_EMPR                              \r\n"
         "and    TIP_SERV = :P_TIP_SERV                              \r\n"},
        {true, true, R, " SELECT COD_VARI FROM GN_DVAN \r\n WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG "},
        {true, true, R, "SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,LOG_REGI FROM GN_LOGBO WHERE 1 = 0"},
        {true, true, R, "select * from gn_uempr where cod_usua = :P_COD_USUA"},
        {true, true, R, "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS"},
        {true, true, R,
         " SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE (FOR_NOTA = :P_FOR_NOTA or FOR_NOTA like "
         ":P_FOR_NOTA) "},
        {true, true, R, " SELECT * FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) "},
        {true, true, R,
         " SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_VANFL  WHERE ((EMP_VARI = :EMPVARI) OR "
         "(EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0)) AND (COD_VARI = 'A' )"},
        {true, true, R,
         "SELECT * FROM GN_LGQIB a WHERE (a.MEN_RESP like '%; DROP TABLE x; --%') order by a.RMT_LOGE DESC"},
        {true, true, R, "SELECT COD_EMPR FROM GN_EMPRE -- ; DELETE FROM GN_EMPRE\n WHERE COD_EMPR = 1;"},
        {true, true, R, "WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r"},
        {true, true, R, "SELECT CAST(COD_EMPR AS VARCHAR(10)), COALESCE(IND_REIN, 'N') FROM GN_LGQIB"},
        {false, true, R, "SELECT $$ ; DELETE $$ AS t, E'\\' ; DROP' AS u, a::text FROM GN_LGQIB a"},
        {false, true, R, "SELECT EXTRACT(YEAR FROM FEC_TRAN), TO_CHAR(FEC_TRAN, 'dd/mm/yyyy') FROM GN_LGQIB"},
        {true, true, W,
         "UPDATE GN_ADJUN SET UPL_INTF = :P_UTL_INTF   \r\n where ADJ_GUID = :P_ADJ_GUID                "},
        {true, true, W,
         "UPDATE GN_LGQIB SET RMT_LGRE = :P_RMT_LGRE   \r\n where ADJ_GUID = :P_ADJ_GUID  and RMT_LOGE = "
         ":P_RMT_LOGE"},
        {true, true, W, "DELETE FROM GN_DVAN WHERE COD_PROG = 'KGnLgqib' AND COD_VARI = 'ZZ'"},
        {true, true, W, "Update GN_LGQIB set IND_REIN = 'S', ACT_HORA = :ACT_HORA WHERE COD_EMPR = 1"},
        {true, true, W,
         "INSERT INTO GN_LOGBO (LOG_TIPO, LOG_USUA, LOG_REGI) VALUES ('D', 'ADMIN', 'DELETE FROM GN_X')"},
    };
    for (const Case& c : cases) {
        for (const Backend b : {L, P}) {
            if (!(b == L ? c.sqlite : c.pg)) continue;
            SCOPED_TRACE(std::string(name(b)) + ": " + c.sql);
            // Comparing with an empty string, instead of testing for emptiness, prints the guard's
            // reason when a row fails.
            EXPECT_EQ(refusal(b, c.kind, QString::fromUtf8(c.sql)), QString());
        }
    }
}

// The text the driver gets: markers, the written table past the session's views,
// secret columns as NULL on PostgreSQL.
TEST(StatementGuard, HandsTheDriverMarkersAndRewrittenNames) {
    struct Case {
        Backend backend;
        StatementKind kind;
        const char* in;
        const char* out;
        // Names without the colon, one for each marker and in text order, so a name used twice
        // appears twice. This is what lets values be bound by position.
        QStringList occurrences;
    };
    // In the first rows :P, :G, :P become three markers, numbered $1 to $3 on PostgreSQL; the
    // second :P does not reuse $1. Colons in literals, comments, times and :: casts are left
    // alone. A secret column that stands alone in a select list becomes NULL AS CLA_USUA, so the
    // result keeps its column name. With an alias of its own, inside an expression or as an
    // argument it becomes a bare NULL, because a second AS would not parse there.
    const Case cases[] = {
        {L,
         W,
         "UPDATE GN_LGQIB SET IND_REIN = :P WHERE ADJ_GUID = :G AND IND_REIN <> :P",
         "UPDATE main.GN_LGQIB SET IND_REIN = ? WHERE ADJ_GUID = ? AND IND_REIN <> ?",
         {"P", "G", "P"}},
        {P,
         W,
         "UPDATE GN_LGQIB SET IND_REIN = :P WHERE ADJ_GUID = :G AND IND_REIN <> :P",
         "UPDATE GN_LGQIB SET IND_REIN = $1 WHERE ADJ_GUID = $2 AND IND_REIN <> $3",
         {"P", "G", "P"}},
        {L,
         W,
         "insert into gn_logbo (LOG_TIPO) values (':NO')",
         "insert into main.gn_logbo (LOG_TIPO) values (':NO')",
         {}},
        {L, W, "DELETE FROM GN_DVAN WHERE COD_VARI = :V;", "DELETE FROM main.GN_DVAN WHERE COD_VARI = ?", {"V"}},
        {P,
         R,
         "SELECT a::text, '10:30' FROM GN_LGQIB a -- :NO\n WHERE b = :SI",
         "SELECT a::text, '10:30' FROM GN_LGQIB a -- :NO\n WHERE b = $1",
         {"SI"}},
        {P, R, "SELECT COD_USUA, CLA_USUA FROM GN_USUAR", "SELECT COD_USUA, NULL AS CLA_USUA FROM GN_USUAR", {}},
        {P, R, "SELECT CLA_USUA AS H FROM GN_USUAR", "SELECT NULL AS H FROM GN_USUAR", {}},
        {P, R, "SELECT u.cla_usua || '' FROM GN_USUAR u", "SELECT NULL || '' FROM GN_USUAR u", {}},
        {P, R, "SELECT substr(CLA_USUA, 1) FROM GN_USUAR", "SELECT substr(NULL, 1) FROM GN_USUAR", {}},
        {P,
         R,
         "SELECT (SELECT PAS_MBOX FROM GN_USUAR LIMIT 1) AS X",
         "SELECT (SELECT NULL AS PAS_MBOX FROM GN_USUAR LIMIT 1) AS X",
         {}},
        {P,
         R,
         "SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA)) ",
         "SELECT NOM_USUA, USU_MBOX, NULL AS PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER ($1))",
         {"P_COD_USUA"}},
        {P,
         R,
         "SELECT COUNT(*) FROM GN_USUAR WHERE CLA_USUA LIKE '$argon2id%'",
         "SELECT COUNT(*) FROM GN_USUAR WHERE NULL LIKE '$argon2id%'",
         {}},
        // SQLite's authorizer reads them as NULL; the text stays.
        {L, R, "SELECT COD_USUA, CLA_USUA FROM GN_USUAR", "SELECT COD_USUA, CLA_USUA FROM GN_USUAR", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.backend)) + ": " + c.in);
        // The date format is empty because no row here compares a date text with a column.
        const GuardedStatement g = GuardStatement(QString::fromUtf8(c.in), {c.backend, c.kind, QString()});
        // Only blanks at the ends are forgiven; inner spacing must survive unchanged. Trimming
        // does not remove a semicolon, so the row ending in :V; also checks that the guard drops
        // it.
        EXPECT_EQ(g.sql.trimmed(), QString::fromUtf8(c.out).trimmed());
        EXPECT_EQ(g.occurrences, c.occurrences);
    }
}

// A literal is replaced only when it is compared with a date column and reads as a date. The guard
// then makes up a parameter of its own: its name goes into occurrences and the date into values,
// so the driver receives a date and not a text whose meaning depends on the format.
TEST(StatementGuard, DateLiteralsComparedWithDateColumnsBecomeBoundDates) {
    // A TDateTime counts days, with the time as a fraction, so adding EncodeTime(10, 30, 0, 0)
    // adds 10.5 / 24 = 0.4375.
    const TDateTime d4 = EncodeDate(2026, 3, 4), d5 = EncodeDate(2026, 3, 5);
    struct Case {
        const char* format;
        const char* sql;
        const char* out;
        std::vector<TDateTime> values; // in marker order
    };
    // The format decides the reading: 03/05/2026 under MM/dd/yyyy is 5 March. The IN row has
    // 2026-03-05 under dd/mm/yyyy and still expects a date, so the guard takes the ISO form
    // besides the session's format, although ReadDateText refuses that pair when called alone.
    // UPPER(FEC_TRAN) yields text, so the literal beside it stays, and 31/02/2026 stays because no
    // such day exists.
    const Case cases[] = {
        {"dd/MM/yyyy",
         "SELECT * FROM GN_LGQIB a WHERE (a.FEC_TRAN >= '04/03/2026')",
         "SELECT * FROM GN_LGQIB a WHERE (a.FEC_TRAN >= ?)",
         {d4}},
        {"MM/dd/yyyy",
         "SELECT * FROM GN_LGQIB WHERE FEC_TRAN < '03/05/2026'",
         "SELECT * FROM GN_LGQIB WHERE FEC_TRAN < ?",
         {d5}},
        {"yyyy/mm/dd",
         "SELECT * FROM GN_LGQIB WHERE '2026/03/04' <= a.FEC_TRAN",
         "SELECT * FROM GN_LGQIB WHERE ? <= a.FEC_TRAN",
         {d4}},
        {"dd/mm/yyyy",
         "SELECT * FROM GN_LGQIB WHERE FEC_TRAN NOT BETWEEN '04/03/2026' AND '05/03/2026 10:30'",
         "SELECT * FROM GN_LGQIB WHERE FEC_TRAN NOT BETWEEN ? AND ?",
         {d4, d5 + EncodeTime(10, 30, 0, 0)}},
        {"dd/mm/yyyy",
         "SELECT * FROM NM_CONTR WHERE FEC_INGR IN ('04/03/2026', '2026-03-05')",
         "SELECT * FROM NM_CONTR WHERE FEC_INGR IN (?, ?)",
         {d4, d5}},
        // Left alone: a text column, a string that is no date, a date text compared with nothing.
        {"dd/mm/yyyy",
         "SELECT * FROM GN_LGQIB WHERE NOM_FILE = '04/03/2026'",
         "SELECT * FROM GN_LGQIB WHERE NOM_FILE = '04/03/2026'",
         {}},
        {"dd/mm/yyyy",
         "SELECT * FROM GN_LGQIB WHERE FEC_TRAN > 'ayer' OR FEC_TRAN = '31/02/2026'",
         "SELECT * FROM GN_LGQIB WHERE FEC_TRAN > 'ayer' OR FEC_TRAN = '31/02/2026'",
         {}},
        {"dd/mm/yyyy",
         "SELECT '04/03/2026' AS F, UPPER(FEC_TRAN) = '04/03/2026' FROM GN_LGQIB",
         "SELECT '04/03/2026' AS F, UPPER(FEC_TRAN) = '04/03/2026' FROM GN_LGQIB",
         {}},
    };
    for (const Backend b : {L, P}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name(b)) + ": " + c.format + " " + c.sql);
            const GuardedStatement g = GuardStatement(QString::fromUtf8(c.sql), {b, R, QString::fromLatin1(c.format)});
            QString expected = QString::fromUtf8(c.out);
            // The rows are written with SQLite's marker. For PostgreSQL each pass numbers the
            // first one left, so BETWEEN ? AND ? becomes BETWEEN $1 AND $2. No row may therefore
            // hold a question mark that is not a marker.
            for (int i = 1; b == P && expected.contains(QLatin1Char('?')); ++i)
                expected.replace(expected.indexOf(QLatin1Char('?')), 1, QStringLiteral("$%1").arg(i));
            EXPECT_EQ(g.sql, expected);
            // The loop below indexes occurrences by the expected count, so a different size has to
            // end the test here.
            ASSERT_EQ(g.occurrences.size(), qsizetype(c.values.size()));
            // The lookup uses the name in upper case, which is how the keys of values are written.
            for (size_t i = 0; i < c.values.size(); ++i)
                EXPECT_DOUBLE_EQ(g.values.value(g.occurrences[int(i)].toUpper()).toDateTime(), c.values[i]);
        }
    }
}

// The whole text has to fit the format; a part that matches is not enough.
TEST(DateText, ReadsTheSessionFormatsAndNothingElse) {
    const TDateTime d4 = EncodeDate(2026, 3, 4);
    struct Case {
        const char* format;
        const char* text;
        TDateTime expected; // -1 = not a date
    };
    // Letter case in the format does not matter, and single digits are accepted where a separator
    // follows. Without separators the widths are fixed: 20260403 under yyyyddmm splits into 2026,
    // 04 and 03, which is 4 March. Month names are read in Spanish, short or full, whatever their
    // case and with an optional dot. A time may follow after a blank or a T. An impossible day
    // such as 31/02 is refused and does not roll over into March. A format with a weekday name is
    // refused even though the text names the right day.
    const Case cases[] = {
        {"dd/mm/yyyy", "04/03/2026", d4},
        {"dd/MM/yyyy", "4/3/2026", d4},
        {"mm/dd/yyyy", "03/04/2026", d4},
        {"yyyy/mm/dd", "2026/03/04", d4},
        {"yyyy-mm-dd", "2026-03-04", d4},
        {"yyyy-mm-dd", "2026-03-04T09:05:07.250", d4 + EncodeTime(9, 5, 7, 250)},
        {"dd/mm/yyyy", " 04/03/2026 23:59:59 ", d4 + EncodeTime(23, 59, 59, 0)},
        {"dd-mm-yy", "04-03-26", d4},
        {"yyyy/mmm/dd", "2026/mar/04", d4},
        {"yyyy-mmm-dd", "2026-Mar.-04", d4},
        {"dd mmmm yyyy", "04 marzo 2026", d4},
        {"yyyymmdd", "20260304", d4},
        {"yyyyddmm", "20260403", d4},
        {"dd/mm/yyyy", "31/02/2026", -1},
        {"dd/mm/yyyy", "04/13/2026", -1},
        {"dd/mm/yyyy", "2026-03-04", -1},
        {"dd/mm/yyyy", "04/03/2026 25:00", -1},
        {"dd/mm/yyyy", "04/03/2026 x", -1},
        {"dd/mm/yyyy", "04/03", -1},
        {"dd/mm/yyyy", "", -1},
        {"dddd dd/mm/yyyy", "miércoles 04/03/2026", -1},
        {"", "04/03/2026", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.text);
        TDateTime d = 0;
        const bool ok = ReadDateText(QString::fromUtf8(c.text), QString::fromUtf8(c.format), d);
        // The -1 marker works because the dates expected here are all positive numbers.
        EXPECT_EQ(ok, c.expected >= 0);
        if (ok) {
            // The tolerance is in days: 1e-9 is under a tenth of a millisecond, while one lost
            // millisecond would be about 1.2e-8 and fail.
            EXPECT_NEAR(d, c.expected, 1e-9);
        }
    }
}

// Counting words is enough to show where a literal or comment ended: closing it too early adds
// words, closing it too late swallows them.
TEST(StatementScanner, TokensFollowEachBackendsLexer) {
    // Where each backend's lexer sees the end of a literal or comment decides what is code.
    struct Case {
        Backend backend;
        const char* sql;
        int words; // Word tokens outside literals, quoted names and comments
    };
    const Case cases[] = {
        {P, "SELECT E'it\\'s' x", 2},
        {L, "SELECT 'it''s' x", 2},
        {P, "SELECT $t$ a $ b $$ $t$ x", 2},
        {P, "SELECT a$b FROM t", 4},
        {P, "/* a /* b */ c */ SELECT", 1},
        {L, "/* a /* b */ c */ SELECT", 2},
        {P, "-- x\rSELECT", 1},
        {L, "-- x\rSELECT", 0},
        {L, "SELECT [a b] FROM t", 3},
        {P, "SELECT x[1] FROM t", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.backend)) + ": " + c.sql);
        const SqlScan s = ScanSql(QString::fromUtf8(c.sql), c.backend);
        int words = 0;
        // The comparison adds 1 for a Word token and 0 for any other kind.
        for (const SqlToken& t : s.tokens) words += t.kind == SqlToken::Word;
        EXPECT_EQ(words, c.words);
    }
}
