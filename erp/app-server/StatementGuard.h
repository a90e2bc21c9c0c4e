#pragma once
// What a client may send as SQL: one statement, of the kind its call allows,
// naming only the ERP's tables and harmless functions. The scanner knows the
// lexical rules of each backend (literals, quoted names, comments, PostgreSQL's
// dollar quotes and E'' strings), so a ';' or a keyword inside a literal is never
// mistaken for code, and code is never hidden in what looks like a literal.
#include "erp/app-server/Schema.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace kg::appserver {

// A client statement the server does not run. Reaches the client as a database error.
KG_DECLARE_EXCEPTION(EStatementRefused, EDatabaseError)

struct SqlToken {
    enum Kind { Word, QuotedName, String, Number, Param, Symbol, Semicolon };
    Kind kind = Symbol;
    int start = 0, end = 0; // span in the text
    QString value;          // Word: as written; QuotedName, String: the contents; Symbol, Param: the text
    bool plain = true;      // String: an ordinary '...' literal (not E'', $$, X'', B'', U&'')
};

struct SqlScan {
    std::vector<SqlToken> tokens;
    QString problem; // why the text cannot be scanned (an unterminated literal or comment), empty when fine
};

// Splits `text` as the backend's own lexer does; comments and blanks are dropped.
SqlScan ScanSql(const QString& text, Backend backend);

enum class StatementKind { Read, Write };

struct GuardOptions {
    Backend backend = Backend::SQLite;
    StatementKind kind = StatementKind::Read;
    QString dateFormat; // session's short date format ("dd/MM/yyyy"); ISO dates are always read
};

struct GuardedStatement {
    QString sql;                    // ready for the driver: '?' markers (SQLite) or $1, $2 … (PostgreSQL)
    QStringList occurrences;        // parameter names, one per marker
    QHash<QString, Variant> values; // parameters the guard introduced (upper-case names)
    QString targetTable;            // write statements: the schema table written
};

// Checks and prepares a client statement; raises EStatementRefused with the reason.
//  - one statement; reads are SELECT or WITH … SELECT with no data change anywhere,
//    writes one INSERT, UPDATE or DELETE of a table clients may write;
//  - no client parameter markers other than :NAME, no catalog objects, on PostgreSQL
//    only the functions of an allow-list (SQLite's authorizer does that there);
//  - on SQLite the written table is named main.<table>, past the session's views;
//  - on PostgreSQL secret columns read as NULL (their privileges refuse the rest);
//  - a string compared with a date column that reads as a date in the session's
//    format (or ISO) becomes a bound date.
GuardedStatement GuardStatement(const QString& statement, const GuardOptions& options);

// Reads `text` as a date (and optional time "hh:nn[:ss]") written in the Delphi-style
// `format` (d, dd, m, mm, mmm, yy, yyyy and separators; case ignored).
bool ReadDateText(const QString& text, const QString& format, TDateTime& out);

// Functions a client statement may call (lower case).
bool IsClientFunction(const QString& name, Backend backend);

} // namespace kg::appserver
