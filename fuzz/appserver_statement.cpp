// The application server's reading of client SQL, on arbitrary text: the scanner of
// each backend, the guard of each kind of call, the parameter markers, the tables
// named and the date-text reader. No crash, and what the guard lets through is one
// statement whose markers match its parameters.
#include "erp/app-server/Database.h"
#include "erp/app-server/StatementGuard.h"

#include <cstdint>
#include <cstdlib>

using namespace kg::appserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ParseStatement(text);
    TablesInStatement(text);
    TDateTime d = 0;
    for (const char* f : {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy-mmm-dd", "yyyymmdd", "dd mmmm yy"})
        ReadDateText(text, QString::fromLatin1(f), d);
    for (const Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
        ScanSql(text, b);
        for (const StatementKind k : {StatementKind::Read, StatementKind::Write}) {
            GuardedStatement g;
            try {
                g = GuardStatement(text, {b, k, QStringLiteral("dd/MM/yyyy")});
            } catch (const EStatementRefused&) {
                continue;
            }
            const SqlScan again = ScanSql(g.sql, b);
            if (!again.problem.isEmpty()) std::abort();
            int markers = 0;
            for (const SqlToken& t : again.tokens) {
                if (t.kind == SqlToken::Semicolon) std::abort();
                if (t.kind == SqlToken::Param) ++markers;
            }
            if (markers != g.occurrences.size()) std::abort();
            for (const QString& n : g.occurrences)
                if (n.startsWith(QLatin1String("KG_FECHA_")) && !g.values.contains(n.toUpper())) std::abort();
        }
    }
    return 0;
}
