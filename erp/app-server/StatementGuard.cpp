/*
 * Turns an SQL text sent by a client into the text and parameter list for the driver, or refuses
 * it with an exception. ScanSql splits the text into tokens with their positions, and
 * GuardStatement applies its rules to those tokens, so words inside literals and comments are not
 * taken for keywords. Changes are collected as edits by position and applied in one go; the result
 * is scanned again to replace the named parameters, and once more to confirm what the driver will
 * get. ReadDateText and IsClientFunction supply the rules for date texts and callable functions.
 * The calls share nothing but constant tables.
 */
#include "erp/app-server/StatementGuard.h"

#include <QSet>
#include <algorithm>

namespace kg::appserver {
namespace {

// Characters from 0x80 up count as letters, as both databases accept them in unquoted names.
bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80; }
// On PostgreSQL a '$' continues a name, so a$b is one word. Callers pass Backend::SQLite to leave
// it out where a '$' has to end the run, as in dollar-quote tags and :names.
bool isIdentChar(QChar c, Backend b) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80 ||
           (c == QLatin1Char('$') && b == Backend::PostgreSQL);
}

// Closing quote of a literal or quoted name opened at `i` (the quote char), with the
// quote doubled as its escape; -1 when it is not closed.
int closeDoubled(const QString& s, int i, QChar q) {
    const int n = s.size();
    for (int j = i + 1; j < n; ++j) {
        if (s[j] != q) continue;
        // In 'a''b' the quotes at 2 and 3 form one escaped quote; both are skipped and the result
        // is 5.
        if (j + 1 < n && s[j + 1] == q) {
            ++j;
            continue;
        }
        return j;
    }
    return -1;
}

// `from` is the first character of the contents and `to` the index of the closing quote, which is
// excluded: a''b gives a'b.
QString undouble(const QString& s, int from, int to, QChar q) {
    QString out = s.mid(from, to - from);
    out.replace(QString(2, q), QString(q));
    return out;
}

} // namespace

// Tokens come in text order with half-open offsets into `s`; white space and comments produce
// none. When something is left unclosed, `problem` is set and the tokens read so far are still
// returned, so a caller has to test `problem` before using them.
SqlScan ScanSql(const QString& s, Backend b) {
    SqlScan out;
    const bool pg = b == Backend::PostgreSQL;
    const int n = s.size();
    // `plain` is false for literals written with a prefix or between dollar signs. GuardStatement
    // turns just the plain ones into dates.
    auto push = [&](SqlToken::Kind k, int start, int end, QString value, bool plain = true) {
        SqlToken t;
        t.kind = k;
        t.start = start;
        t.end = end;
        t.value = std::move(value);
        t.plain = plain;
        out.tokens.push_back(std::move(t));
    };
    auto fail = [&](const QString& why) {
        out.problem = why;
        return out;
    };
    int i = 0;
    // Each branch moves `i` forward or returns, and a new branch has to do the same or the loop
    // would not end. The order matters as well: comments and quotes are tried before the
    // single-character symbols at the bottom.
    while (i < n) {
        const QChar c = s[i];
        // At the end of the text `next` is a null character, so the two-character tests below fail
        // without a bounds check of their own.
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // "--" runs to the end of the line: PostgreSQL ends it at \n or \r, SQLite at \n only.
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // Stops on the line end itself, which the white-space branch then consumes.
            int j = i + 2;
            while (j < n && s[j] != QLatin1Char('\n') && !(pg && s[j] == QLatin1Char('\r'))) ++j;
            i = j;
            continue;
        }
        // Block comments nest on PostgreSQL, not on SQLite.
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            // An opener inside the comment raises the depth to 2 on PostgreSQL, so two closers are
            // needed. On SQLite the depth stays at 1 and the first closer ends the comment,
            // leaving the rest to be read as tokens.
            int depth = 1, j = i + 2;
            while (j < n && depth > 0) {
                if (s[j] == QLatin1Char('*') && j + 1 < n && s[j + 1] == QLatin1Char('/')) {
                    --depth;
                    j += 2;
                } else if (pg && s[j] == QLatin1Char('/') && j + 1 < n && s[j + 1] == QLatin1Char('*')) {
                    ++depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (depth > 0) return fail(QStringLiteral("comentario sin cerrar"));
            i = j;
            continue;
        }
        // A backslash is an ordinary character here, which matches PostgreSQL with
        // standard_conforming_strings on, its default. Literals with backslash escapes carry an E
        // prefix and are handled with the words.
        if (c == QLatin1Char('\'')) {
            const int j = closeDoubled(s, i, c);
            if (j < 0) return fail(QStringLiteral("cadena sin cerrar"));
            push(SqlToken::String, i, j + 1, undouble(s, i + 1, j, c));
            i = j + 1;
            continue;
        }
        // The back-quote opens a name on SQLite; on PostgreSQL it falls through to a plain symbol.
        if (c == QLatin1Char('"') || (!pg && c == QLatin1Char('`'))) {
            const int j = closeDoubled(s, i, c);
            if (j < 0) return fail(QStringLiteral("nombre entre comillas sin cerrar"));
            push(SqlToken::QuotedName, i, j + 1, undouble(s, i + 1, j, c));
            i = j + 1;
            continue;
        }
        // Bracketed names have no escape, so the first "]" closes them. On PostgreSQL a bracket
        // belongs to array syntax and stays a symbol.
        if (!pg && c == QLatin1Char('[')) {
            const int j = s.indexOf(QLatin1Char(']'), i + 1);
            if (j < 0) return fail(QStringLiteral("nombre entre corchetes sin cerrar"));
            push(SqlToken::QuotedName, i, j + 1, s.mid(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        if (pg && c == QLatin1Char('$')) {
            // Recognised for two uses: GuardStatement refuses the form in a client's text, and its
            // last scan counts the $n markers it wrote itself.
            if (next.isDigit()) { // positional parameter
                int j = i + 1;
                while (j < n && s[j].isDigit()) ++j;
                push(SqlToken::Param, i, j, s.mid(i, j - i));
                i = j;
                continue;
            }
            // Dollar quote: $tag$ ... $tag$ (the tag may be empty).
            int j = i + 1;
            // A tag follows the rules for names but cannot contain '$', hence the SQLite variant
            // of isIdentChar.
            if (j < n && isIdentStart(s[j]) && s[j] != QLatin1Char('$'))
                while (j < n && s[j] != QLatin1Char('$') && isIdentChar(s[j], Backend::SQLite)) ++j;
            if (j < n && s[j] == QLatin1Char('$')) {
                // The tag includes both dollar signs, and its next exact repetition closes the
                // literal. In $q$it's$q$ the tag ends at 2, the closing one starts at 7 and the
                // value is it's, where the quote opens nothing.
                const QString tag = s.mid(i, j - i + 1);
                const int close = s.indexOf(tag, j + 1);
                if (close < 0) return fail(QStringLiteral("cadena entre $ sin cerrar"));
                push(SqlToken::String, i, close + tag.size(), s.mid(j + 1, close - j - 1), false);
                i = close + tag.size();
                continue;
            }
            push(SqlToken::Symbol, i, i + 1, QStringLiteral("$"));
            ++i;
            continue;
        }
        // These SQLite parameter forms become Param tokens so that GuardStatement can refuse them
        // by their first character.
        if (!pg && (c == QLatin1Char('$') || c == QLatin1Char('@') || c == QLatin1Char('#')) && i + 1 < n &&
            isIdentChar(next, b)) {
            int j = i + 1;
            while (j < n && isIdentChar(s[j], b)) ++j;
            push(SqlToken::Param, i, j, s.mid(i, j - i));
            i = j;
            continue;
        }
        if (c == QLatin1Char('?')) {
            // SQLite allows a number after the mark, as in ?12, and the digits belong to the
            // token. On PostgreSQL the mark stands alone.
            int j = i + 1;
            while (!pg && j < n && s[j].isDigit()) ++j;
            push(SqlToken::Param, i, j, s.mid(i, j - i));
            i = j;
            continue;
        }
        // In x::date the first colon fails this test because another colon follows, and the pair
        // list below takes both as a cast. A colon preceded by a colon does not start a parameter
        // either.
        if (c == QLatin1Char(':') && isIdentStart(next) && !(i > 0 && s[i - 1] == QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && isIdentChar(s[j], Backend::SQLite)) ++j;
            push(SqlToken::Param, i, j, s.mid(i, j - i));
            i = j;
            continue;
        }
        if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
            int j = i;
            // A sign belongs to the number just after an e, so 1.5e-3 is one token while 1-3 is
            // three. The first character is a digit or a dot, so s[j - 1] is not read before the
            // token has begun.
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('.') || s[j] == QLatin1Char('_') ||
                             ((s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')) &&
                              (s[j - 1] == QLatin1Char('e') || s[j - 1] == QLatin1Char('E')))))
                ++j;
            push(SqlToken::Number, i, j, s.mid(i, j - i));
            i = j;
            continue;
        }
        if (isIdentStart(c)) {
            int j = i;
            while (j < n && isIdentChar(s[j], b)) ++j;
            const QString word = s.mid(i, j - i);
            // The quote has to touch the word: N'x' is one literal, whereas N 'x' is a word
            // followed by a literal.
            const QChar after = j < n ? s[j] : QChar();
            const QString up = word.toUpper();
            if (after == QLatin1Char('\'') && (up == QLatin1String("X") || up == QLatin1String("B") ||
                                               up == QLatin1String("N") || (pg && up == QLatin1String("E")))) {
                if (up == QLatin1String("E")) {
                    // E'...': a backslash escapes the next character, '' is a quote too.
                    int k = j + 1;
                    // In E'a\'b' the backslash at 3 skips the quote at 4, and the literal closes
                    // at 6. A backslash that ends the text carries `k` past the end and is
                    // reported as unclosed.
                    while (k < n) {
                        if (s[k] == QLatin1Char('\\')) {
                            k += 2;
                        } else if (s[k] == QLatin1Char('\'')) {
                            if (k + 1 < n && s[k + 1] == QLatin1Char('\'')) {
                                k += 2;
                            } else {
                                break;
                            }
                        } else {
                            ++k;
                        }
                    }
                    if (k >= n) return fail(QStringLiteral("cadena sin cerrar"));
                    // The value keeps its escapes unresolved, so it is the written text and not
                    // the string the database would build from it.
                    push(SqlToken::String, i, k + 1, s.mid(j + 1, k - j - 1), false);
                    i = k + 1;
                } else {
                    // The search starts at the quote, while the token starts at the prefix letter,
                    // so an edit of the token would cover both.
                    const int k = closeDoubled(s, j, QLatin1Char('\''));
                    if (k < 0) return fail(QStringLiteral("cadena sin cerrar"));
                    push(SqlToken::String, i, k + 1, undouble(s, j + 1, k, QLatin1Char('\'')), false);
                    i = k + 1;
                }
                continue;
            }
            // U& literals and names spell characters as numeric escapes. Their text here would
            // differ from the name the database resolves, and the name checks would look at the
            // wrong word.
            if (pg && up == QLatin1String("U") && after == QLatin1Char('&') && j + 1 < n &&
                (s[j + 1] == QLatin1Char('\'') || s[j + 1] == QLatin1Char('"')))
                return fail(QStringLiteral("cadenas y nombres U& no admitidos"));
            // The word keeps its written case; later tests compare without regard to case.
            push(SqlToken::Word, i, j, word);
            i = j;
            continue;
        }
        if (c == QLatin1Char(';')) {
            push(SqlToken::Semicolon, i, i + 1, QStringLiteral(";"));
            ++i;
            continue;
        }
        // Joined before the single-character fallback, because the date step looks at the tokens
        // right beside an operator. Split into "<" and "=", a "<=" would have "=" as its neighbour
        // in place of the literal.
        static const char* const pairs[] = {"<=", ">=", "<>", "!=", "==", "||", "::"};
        bool paired = false;
        for (const char* p : pairs)
            if (c == QLatin1Char(p[0]) && next == QLatin1Char(p[1])) {
                push(SqlToken::Symbol, i, i + 2, QString::fromLatin1(p));
                i += 2;
                // The `break` leaves just the inner loop, so this flag is what skips the
                // single-character push.
                paired = true;
                break;
            }
        if (paired) continue;
        push(SqlToken::Symbol, i, i + 1, QString(c));
        ++i;
    }
    return out;
}

// Walks format and text side by side, with `pos` moving through the text. The format must contain
// day, month and year, and the whole text must be used up, apart from an optional time that the
// format does not mention. `out` is written on success alone.
bool ReadDateText(const QString& textIn, const QString& format, TDateTime& out) {
    // The first two columns are the short Spanish and English names, the last two the full ones;
    // the row gives the month less one.
    static const char* const kMonths[][4] = {
        {"ene", "jan", "enero", "january"},
        {"feb", "feb", "febrero", "february"},
        {"mar", "mar", "marzo", "march"},
        {"abr", "apr", "abril", "april"},
        {"may", "may", "mayo", "may"},
        {"jun", "jun", "junio", "june"},
        {"jul", "jul", "julio", "july"},
        {"ago", "aug", "agosto", "august"},
        {"sep", "sep", "septiembre", "september"},
        {"oct", "oct", "octubre", "october"},
        {"nov", "nov", "noviembre", "november"},
        {"dic", "dec", "diciembre", "december"},
    };
    const QString text = textIn.trimmed();
    const QString f = format.trimmed().toLower();
    const int n = text.size();
    // An empty format reads nothing, so GuardStatement goes on to its year-month-day attempt. The
    // length limit also rejects long texts before any parsing.
    if (f.isEmpty() || n == 0 || n > 40) return false;
    int pos = 0, year = -1, month = -1, day = -1;
    // Takes up to `maxLen` digits and fails when there are fewer than `minLen`. `pos` has moved
    // even on failure, which is why callers return at once.
    auto digits = [&](int minLen, int maxLen, int& v) {
        int len = 0;
        v = 0;
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value, hence the limit to ASCII.
        while (pos < n && len < maxLen && text[pos].isDigit() && text[pos].unicode() < 0x80) {
            v = v * 10 + (text[pos].unicode() - u'0');
            ++pos;
            ++len;
        }
        return len >= minLen;
    };
    // One separator stands for another: the format dd/mm/yyyy also reads 31-12-2024.
    auto isSep = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.'); };
    for (int i = 0; i < f.size();) {
        const QChar fc = f[i];
        int run = 1;
        while (i + run < f.size() && f[i + run] == fc) ++run;
        if (fc == QLatin1Char('d')) {
            // Both d and dd accept one or two digits. Longer runs stand for day names and are
            // refused.
            if (run > 2 || !digits(1, 2, day)) return false;
        } else if (fc == QLatin1Char('m')) {
            if (run <= 2) {
                if (!digits(1, 2, month)) return false;
            } else {
                int len = 0;
                while (pos + len < n && text[pos + len].isLetter()) ++len;
                const QString name = text.mid(pos, len).toLower();
                // Three letters in the format search the short columns, four or more the full
                // names. With dd-mmm-yyyy, the "ago" of 15-ago-2023 is found in row 7 and gives
                // month 8.
                month = -1;
                for (int m = 0; m < 12 && month < 0; ++m)
                    for (int k = run == 3 ? 0 : 2; k < (run == 3 ? 2 : 4); ++k)
                        if (name == QLatin1String(kMonths[m][k])) month = m + 1;
                if (month < 0) return false;
                pos += len;
                // Short names may carry a full stop, as in "dic.", which is skipped.
                if (pos < n && text[pos] == QLatin1Char('.') && run == 3) ++pos;
            }
        } else if (fc == QLatin1Char('y')) {
            const int start = pos;
            if (!digits(2, 4, year)) return false;
            const int len = pos - start;
            if (len == 3) return false;
            // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
            if (len == 2) year += year < 50 ? 2000 : 1900;
            // A format of three or more y's insists on four digits, so 31/12/24 fails with
            // dd/mm/yyyy and is read as 2024 with dd/mm/yy.
            if (run >= 3 && len != 4) return false;
        } else if (isSep(fc)) {
            if (pos >= n || !isSep(text[pos])) return false;
            ++pos;
        } else if (fc.isSpace()) {
            // One or more spaces in the format match one or more in the text.
            if (pos >= n || !text[pos].isSpace()) return false;
            while (pos < n && text[pos].isSpace()) ++pos;
        } else {
            return false; // day names, times and other letters are not part of a date
        }
        i += run;
    }
    if (year < 0 || month < 0 || day < 0) return false;
    // A text without a time keeps these zeros and means midnight.
    int h = 0, mi = 0, se = 0, ms = 0;
    if (pos < n) {
        // The time starts after a space or a T and is h:mm, with optional seconds and fraction.
        // Anything else after the date fails the whole text.
        if (!(text[pos].isSpace() || text[pos] == QLatin1Char('T'))) return false;
        ++pos;
        while (pos < n && text[pos].isSpace()) ++pos;
        if (!digits(1, 2, h) || pos >= n || text[pos] != QLatin1Char(':')) return false;
        ++pos;
        if (!digits(2, 2, mi)) return false;
        if (pos < n && text[pos] == QLatin1Char(':')) {
            ++pos;
            if (!digits(2, 2, se)) return false;
            if (pos < n && text[pos] == QLatin1Char('.')) {
                ++pos;
                int frac = 0, len = 0;
                while (pos < n && text[pos].isDigit()) {
                    // Keeps milliseconds: digits after the third are dropped and shorter fractions
                    // are padded below, so .5 becomes 500 and .1239 becomes 123.
                    if (len < 3) frac = frac * 10 + (text[pos].unicode() - u'0');
                    ++len;
                    ++pos;
                }
                if (len == 0) return false;
                for (int k = std::min(len, 3); k < 3; ++k) frac *= 10;
                ms = frac;
            }
        }
        if (pos != n) return false;
    }
    TDateTime d = 0, t = 0;
    // No range has been checked so far: 31/02 arrives here as day 31 of month 2, and it is up to
    // these two calls to accept or reject it.
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(h, mi, se, ms, t)) return false;
    out = d + t;
    return true;
}

// A name passes when it is in the common set or in the one of the backend. The name is lowered
// first, so entries have to be written in lower case to match.
bool IsClientFunction(const QString& nameIn, Backend b) {
    static const QSet<QString> common = {
        QStringLiteral("count"),     QStringLiteral("sum"),         QStringLiteral("avg"),
        QStringLiteral("min"),       QStringLiteral("max"),         QStringLiteral("upper"),
        QStringLiteral("lower"),     QStringLiteral("trim"),        QStringLiteral("ltrim"),
        QStringLiteral("rtrim"),     QStringLiteral("substr"),      QStringLiteral("substring"),
        QStringLiteral("length"),    QStringLiteral("coalesce"),    QStringLiteral("nullif"),
        QStringLiteral("replace"),   QStringLiteral("round"),       QStringLiteral("abs"),
        QStringLiteral("concat"),    QStringLiteral("concat_ws"),   QStringLiteral("row_number"),
        QStringLiteral("rank"),      QStringLiteral("dense_rank"),  QStringLiteral("lag"),
        QStringLiteral("lead"),      QStringLiteral("first_value"), QStringLiteral("last_value"),
        QStringLiteral("nth_value"), QStringLiteral("ntile"),       QStringLiteral("percent_rank"),
        QStringLiteral("cume_dist"),
    };
    static const QSet<QString> sqlite = {
        QStringLiteral("total"),      QStringLiteral("ifnull"),    QStringLiteral("iif"),
        QStringLiteral("instr"),      QStringLiteral("date"),      QStringLiteral("time"),
        QStringLiteral("datetime"),   QStringLiteral("julianday"), QStringLiteral("strftime"),
        QStringLiteral("like"),       QStringLiteral("glob"),      QStringLiteral("group_concat"),
        QStringLiteral("typeof"),     QStringLiteral("char"),      QStringLiteral("unicode"),
        QStringLiteral("likely"),     QStringLiteral("unlikely"),  QStringLiteral("likelihood"),
        QStringLiteral("string_agg"), QStringLiteral("sign"),      QStringLiteral("kg_empresa"),
    };
    // Type names are here because GuardStatement sees numeric(10,2) in a cast as a name followed
    // by a parenthesis, the same shape as a call.
    static const QSet<QString> pg = {
        // Functions.
        QStringLiteral("btrim"),
        QStringLiteral("char_length"),
        QStringLiteral("character_length"),
        QStringLiteral("octet_length"),
        QStringLiteral("greatest"),
        QStringLiteral("least"),
        QStringLiteral("trunc"),
        QStringLiteral("ceil"),
        QStringLiteral("ceiling"),
        QStringLiteral("floor"),
        QStringLiteral("mod"),
        QStringLiteral("power"),
        QStringLiteral("sqrt"),
        QStringLiteral("sign"),
        QStringLiteral("left"),
        QStringLiteral("right"),
        QStringLiteral("position"),
        QStringLiteral("strpos"),
        QStringLiteral("split_part"),
        QStringLiteral("to_char"),
        QStringLiteral("to_date"),
        QStringLiteral("to_timestamp"),
        QStringLiteral("to_number"),
        QStringLiteral("date_trunc"),
        QStringLiteral("date_part"),
        QStringLiteral("extract"),
        QStringLiteral("now"),
        QStringLiteral("age"),
        QStringLiteral("cast"),
        QStringLiteral("string_agg"),
        QStringLiteral("array_agg"),
        QStringLiteral("bool_and"),
        QStringLiteral("bool_or"),
        QStringLiteral("every"),
        QStringLiteral("initcap"),
        QStringLiteral("reverse"),
        QStringLiteral("translate"),
        QStringLiteral("overlay"),
        // Types with a length or precision.
        QStringLiteral("varchar"),
        QStringLiteral("char"),
        QStringLiteral("character"),
        QStringLiteral("nchar"),
        QStringLiteral("numeric"),
        QStringLiteral("decimal"),
        QStringLiteral("timestamp"),
        QStringLiteral("time"),
        QStringLiteral("interval"),
        QStringLiteral("float"),
        QStringLiteral("bit"),
        QStringLiteral("varbit"),
    };
    const QString name = nameIn.toLower();
    return common.contains(name) || (b == Backend::SQLite ? sqlite.contains(name) : pg.contains(name));
}

namespace {

// Marked noreturn because callers rely on it: the code after a failed check, such as the use of
// `table`, must not be reached.
[[noreturn]] void refuse(const QString& why) { throw EStatementRefused(why); }

// Matches unquoted words alone, so a quoted "SELECT" counts as a name and not as the keyword.
bool isWord(const SqlToken& t, const char* upper) {
    return t.kind == SqlToken::Word && t.value.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
}
bool isSym(const SqlToken& t, const char* s) { return t.kind == SqlToken::Symbol && t.value == QLatin1String(s); }
bool isName(const SqlToken& t) { return t.kind == SqlToken::Word || t.kind == SqlToken::QuotedName; }

// Words that may stand before "(" without being a function.
bool notAFunction(const QString& upper) {
    // A word in this set skips the function list when it stands before a parenthesis, so a name
    // that can be called as a function does not belong here. LEFT and RIGHT, for example, are join
    // words and functions at once, and stand in the function list instead.
    static const QSet<QString> words = {
        QStringLiteral("SELECT"),       QStringLiteral("FROM"),    QStringLiteral("WHERE"),
        QStringLiteral("AND"),          QStringLiteral("OR"),      QStringLiteral("NOT"),
        QStringLiteral("IN"),           QStringLiteral("EXISTS"),  QStringLiteral("AS"),
        QStringLiteral("ON"),           QStringLiteral("JOIN"),    QStringLiteral("USING"),
        QStringLiteral("VALUES"),       QStringLiteral("INTO"),    QStringLiteral("SET"),
        QStringLiteral("BY"),           QStringLiteral("HAVING"),  QStringLiteral("UNION"),
        QStringLiteral("INTERSECT"),    QStringLiteral("EXCEPT"),  QStringLiteral("ALL"),
        QStringLiteral("ANY"),          QStringLiteral("SOME"),    QStringLiteral("DISTINCT"),
        QStringLiteral("CASE"),         QStringLiteral("WHEN"),    QStringLiteral("THEN"),
        QStringLiteral("ELSE"),         QStringLiteral("IS"),      QStringLiteral("LIKE"),
        QStringLiteral("ILIKE"),        QStringLiteral("SIMILAR"), QStringLiteral("BETWEEN"),
        QStringLiteral("OVER"),         QStringLiteral("FILTER"),  QStringLiteral("WITHIN"),
        QStringLiteral("PARTITION"),    QStringLiteral("LIMIT"),   QStringLiteral("OFFSET"),
        QStringLiteral("RETURNING"),    QStringLiteral("LATERAL"), QStringLiteral("WITH"),
        QStringLiteral("RECURSIVE"),    QStringLiteral("ROW"),     QStringLiteral("ARRAY"),
        QStringLiteral("UPDATE"),       QStringLiteral("INSERT"),  QStringLiteral("DELETE"),
        QStringLiteral("MATERIALIZED"), QStringLiteral("ESCAPE"),  QStringLiteral("GROUP"),
        QStringLiteral("ORDER"),        QStringLiteral("WINDOW"),  QStringLiteral("ROWS"),
        QStringLiteral("RANGE"),        QStringLiteral("GROUPS"),  QStringLiteral("ELSE"),
        QStringLiteral("END"),          QStringLiteral("DEFAULT"),
    };
    return words.contains(upper);
}

// Index of the ")" closing the "(" at `open`, or -1.
int closingParen(const std::vector<SqlToken>& t, int open) {
    // `open` has to be the index of a "(" token. Parentheses inside literals do not disturb the
    // count, as they are part of String tokens.
    int depth = 0;
    for (int i = open; i < int(t.size()); ++i) {
        if (isSym(t[i], "(")) ++depth;
        if (isSym(t[i], ")") && --depth == 0) return i;
    }
    return -1;
}

// Offsets are half-open and refer to the text before any edit. Equal offsets make an insertion.
struct Edit {
    int start, end;
    QString text;
};

// Replaces each span; a replacement never joins the name, number or quote next to it.
QString applyEdits(const QString& s, std::vector<Edit> edits, Backend b) {
    // Sorting by position lets the text be copied in one pass, so edits may be collected in any
    // order and no offset shifts while others are applied.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    // Tells whether the character at `i` could merge with text placed beside it; positions outside
    // the text cannot.
    auto glued = [&](int i) {
        if (i < 0 || i >= s.size()) return false;
        const QChar c = s[i];
        return isIdentChar(c, b) || c == QLatin1Char('$') || c == QLatin1Char('\'') || c == QLatin1Char('"') ||
               c == QLatin1Char('`') || c == QLatin1Char('[') || c == QLatin1Char(']');
    };
    QString out;
    out.reserve(s.size() + 32);
    int at = 0;
    for (const Edit& e : edits) {
        if (e.start < at) continue; // overlapping: the first one wins
        out += QStringView(s).mid(at, e.start - at);
        if (!e.text.isEmpty() && glued(e.start - 1)) out += QLatin1Char(' ');
        out += e.text;
        // In F='2024-01-31'AND the literal becomes :KG_FECHA_1 and gets a space after it, or the
        // name would run on into AND. An insertion is exempt, so "main." stays attached to the
        // table name.
        if (e.end > e.start && glued(e.end)) out += QLatin1Char(' ');
        at = e.end;
    }
    out += QStringView(s).mid(at);
    return out;
}

// Both "=" and "==" are here, as SQLite accepts either. Other paired symbols such as "||" and "::"
// are no comparisons.
const char* const kComparisons[] = {"=", "==", "<", "<=", ">", ">=", "<>", "!="};
bool isComparison(const SqlToken& t) {
    if (t.kind != SqlToken::Symbol) return false;
    for (const char* c : kComparisons)
        if (t.value == QLatin1String(c)) return true;
    return false;
}

} // namespace

// The checks come first and work on the tokens of the client's text; the edits that follow use
// offsets into that same text. In the result, `occurrences` names the parameter behind each marker
// in order, and `values` holds just the dates bound here, so the caller supplies the client's own
// parameters.
GuardedStatement GuardStatement(const QString& statement, const GuardOptions& o) {
    const bool pg = o.backend == Backend::PostgreSQL;
    const SqlScan scan = ScanSql(statement, o.backend);
    // Has to come before any use of the tokens, which stop at the unclosed part.
    if (!scan.problem.isEmpty()) refuse(QStringLiteral("Sentencia incompleta: %1").arg(scan.problem));
    const std::vector<SqlToken>& t = scan.tokens;
    const int n = int(t.size());
    // A text of blanks and comments yields no tokens and gets the same message as an empty one.
    if (n == 0 || t[0].kind == SqlToken::Semicolon) refuse(QStringLiteral("No se recibió el comando SQL"));

    // One statement: a ';' may only close it.
    int end = n;
    for (int i = 0; i < n; ++i)
        if (t[i].kind == SqlToken::Semicolon) {
            // "SELECT 1;" has three tokens, and `end` becomes 2, which leaves the semicolon out of
            // the checks below. A second semicolon is refused like any other token after the
            // first.
            if (i + 1 < n) refuse(QStringLiteral("Solo se permite una sentencia por llamada"));
            end = i;
        }

    // A query may open with parentheses, as in a union of bracketed selects. Writes are held to
    // the verb as first token further down.
    int first = 0;
    while (first < end && isSym(t[first], "(")) ++first;
    if (first >= end || t[first].kind != SqlToken::Word)
        refuse(QStringLiteral("Sentencia no permitida: %1").arg(statement.left(40).simplified()));
    const QString verb = t[first].value.toUpper();

    GuardedStatement g;
    std::vector<Edit> edits;
    if (o.kind == StatementKind::Read) {
        // WITH can also introduce a write on PostgreSQL; the count of modifying words below
        // refuses that.
        if (verb != QLatin1String("SELECT") && verb != QLatin1String("WITH"))
            refuse(QStringLiteral("Sentencia no permitida: %1 (solo se aceptan consultas SELECT)").arg(verb));
    } else {
        if (first != 0 ||
            (verb != QLatin1String("INSERT") && verb != QLatin1String("UPDATE") && verb != QLatin1String("DELETE")))
            refuse(QStringLiteral("Sentencia no permitida: %1 (solo se aceptan INSERT, UPDATE o DELETE)").arg(verb));
        // The table written: INSERT [OR x] INTO t, UPDATE [OR x] t, DELETE FROM t.
        int at = 1;
        // Steps over SQLite's conflict clause. INSERT OR REPLACE INTO T moves `at` from 1 to 3,
        // the INTO, and then to 4, the table; DELETE FROM T goes from 1 to 2; UPDATE T stays at 1.
        if (verb != QLatin1String("DELETE") && at + 1 < end && isWord(t[at], "OR") && t[at + 1].kind == SqlToken::Word)
            at += 2;
        if (verb == QLatin1String("INSERT") && !(at < end && isWord(t[at], "INTO")))
            refuse(QStringLiteral("Sentencia no permitida: INSERT sin INTO"));
        if (verb == QLatin1String("DELETE") && !(at < end && isWord(t[at], "FROM")))
            refuse(QStringLiteral("Sentencia no permitida: DELETE sin FROM"));
        if (verb != QLatin1String("UPDATE")) ++at;
        // With a dot after it, the name would be a schema and not the table, so qualified targets
        // are refused.
        if (at >= end || !isName(t[at]) || (at + 1 < end && isSym(t[at + 1], ".")))
            refuse(QStringLiteral("Sentencia no permitida: falta la tabla que se modifica"));
        const TableDef* table = FindTable(t[at].value);
        if (!table || !table->clientWrites)
            refuse(QStringLiteral("Sentencia no permitida: la tabla %1 no se puede modificar").arg(t[at].value));
        // The name comes from the schema definition, so callers get one spelling however the
        // client wrote it.
        g.targetTable = table->name;
        // Past the session's views of the company tables.
        if (!pg) edits.push_back({t[at].start, t[at].start, QStringLiteral("main.")});
    }

    int dml = 0, into = 0;
    // Runs over the tokens at all parenthesis depths, so subqueries obey the same rules as the
    // outer statement.
    for (int i = 0; i < end; ++i) {
        const SqlToken& k = t[i];
        // Markers are written by this function from the :name form. A client's own ? or $1 would
        // mix with them and shift the binding by position.
        if (k.kind == SqlToken::Param && !k.value.startsWith(QLatin1Char(':')))
            refuse(QStringLiteral("Sentencia no permitida: marcador de parámetro %1").arg(k.value));
        if (!isName(k)) continue;
        const QString up = k.value.toUpper();
        if (k.kind == SqlToken::Word) {
            // Counts keywords and not clauses: INSERT ... ON CONFLICT DO UPDATE counts two and is
            // refused below as more than one modification.
            if (up == QLatin1String("INSERT") || up == QLatin1String("UPDATE") || up == QLatin1String("DELETE") ||
                up == QLatin1String("MERGE") || up == QLatin1String("TRUNCATE"))
                ++dml;
            if (up == QLatin1String("INTO")) ++into;
            // Looks at the word after FOR to tell row locks from other uses: substring(x FROM 1
            // FOR 3) passes because a number follows.
            if (up == QLatin1String("FOR") && i + 1 < end &&
                (isWord(t[i + 1], "UPDATE") || isWord(t[i + 1], "SHARE") || isWord(t[i + 1], "NO") ||
                 isWord(t[i + 1], "KEY")))
                refuse(
                    QStringLiteral("Sentencia no permitida: bloqueo de filas (FOR %1)").arg(t[i + 1].value.toUpper()));
        }
        // Catalogs and the database's own objects.
        const QString low = k.value.toLower();
        // Applies to quoted names too, and to names in any role, so even an alias starting with
        // one of these prefixes is refused.
        if (pg ? (low.startsWith(QLatin1String("pg_")) || low == QLatin1String("information_schema"))
               : (low.startsWith(QLatin1String("sqlite_")) || low.startsWith(QLatin1String("pragma_"))))
            refuse(QStringLiteral("Sentencia no permitida: %1").arg(k.value));
        // A client's own "main." would reach the tables past the session's views. That prefix is
        // kept for the write target checked above, which is inserted later and is not among these
        // tokens.
        if (!pg && i + 1 < end && isSym(t[i + 1], ".") &&
            (low == QLatin1String("main") || low == QLatin1String("temp") || low == QLatin1String("temporary")))
            refuse(QStringLiteral("Sentencia no permitida: nombre calificado %1.").arg(k.value));
        // Functions: an allow-list on PostgreSQL (SQLite's authorizer checks each call).
        if (pg && i + 1 < end && isSym(t[i + 1], "(")) {
            // Just unquoted keywords are exempt; a quoted one before a parenthesis goes on to the
            // function list.
            if (k.kind == SqlToken::Word && notAFunction(up)) continue;
            if (i > 0 && (isWord(t[i - 1], "INTO") || isWord(t[i - 1], "AS"))) continue; // table or alias
            // WITH c (a, b) AS (SELECT ...) has the shape of a call to c; what follows the closing
            // parenthesis tells them apart. In lower(x) AS y the token after AS is a name, so
            // lower is still looked up.
            const int close = closingParen(t, i + 1);
            if (close > 0 && close + 1 < end && isWord(t[close + 1], "AS") &&
                (close + 2 >= end || isSym(t[close + 2], "(") || isWord(t[close + 2], "NOT") ||
                 isWord(t[close + 2], "MATERIALIZED")))
                continue; // a named subquery with its column list
            if (!IsClientFunction(k.value, o.backend)) refuse(QStringLiteral("Función no permitida: %1").arg(k.value));
        }
    }
    // INTO is counted for queries because SELECT ... INTO creates a table on PostgreSQL.
    if (o.kind == StatementKind::Read && (dml > 0 || into > 0))
        refuse(QStringLiteral("Sentencia no permitida: la consulta modifica datos"));
    if (o.kind == StatementKind::Write && (dml != 1 || into > (verb == QLatin1String("INSERT") ? 1 : 0)))
        refuse(QStringLiteral("Sentencia no permitida: una sola modificación por llamada"));

    // Secret columns read as NULL on PostgreSQL; a bare select-list item keeps its name.
    if (pg) {
        // In SELECT a, (SELECT b FROM t), c the inner FROM clears depth 1 alone, so back at depth
        // 0 the c still counts as a select-list item.
        std::vector<bool> inList(1, false); // per parenthesis depth: inside a select list
        int depth = 0;
        for (int i = 0; i < end; ++i) {
            const SqlToken& k = t[i];
            if (isSym(k, "(")) {
                ++depth;
                inList.resize(depth + 1, false);
                // Clears what an earlier parenthesis at the same depth may have left behind.
                inList[depth] = false;
                continue;
            }
            if (isSym(k, ")")) {
                // A stray ")" must not take the depth below 0, as it is an index into `inList`.
                depth = std::max(0, depth - 1);
                continue;
            }
            if (isWord(k, "SELECT")) inList[depth] = true;
            if (isWord(k, "FROM") || isWord(k, "WHERE") || isWord(k, "GROUP") || isWord(k, "ORDER") ||
                isWord(k, "HAVING") || isWord(k, "UNION") || isWord(k, "LIMIT"))
                inList[depth] = false;
            if (!isName(k) || (i + 1 < end && isSym(t[i + 1], "("))) continue;
            const ColumnDef* secret = FindSecretColumn(QString(), k.value);
            if (!secret) continue;
            int from = i;
            // With a qualifier the edit starts at the qualifier, or U.X would turn into U.NULL.
            if (i >= 2 && isSym(t[i - 1], ".") && isName(t[i - 2])) from = i - 2;
            const SqlToken* before = from > 0 ? &t[from - 1] : nullptr;
            const SqlToken* after = i + 1 < end ? &t[i + 1] : nullptr;
            // A bare item has nothing around it but the list's own separators. SELECT X, Y gives
            // NULL AS X, while WHERE X = 1 gives NULL = 1, and X AS K gives NULL AS K, since the
            // alias is already there.
            const bool bareItem = inList[depth] && before &&
                                  (isWord(*before, "SELECT") || isWord(*before, "DISTINCT") || isWord(*before, "ALL") ||
                                   isSym(*before, ",")) &&
                                  (!after || isSym(*after, ",") || isWord(*after, "FROM") || isSym(*after, ")"));
            edits.push_back({t[from].start, k.end,
                             bareItem ? QStringLiteral("NULL AS %1").arg(secret->name) : QStringLiteral("NULL")});
        }
    }

    // Date literals compared with date columns become bound dates.
    const QStringList tables = TablesInStatement(statement);
    // Accepts indexes outside the statement and answers false, so callers can pass i - 1 without
    // checking. For S.F the token beside the operator is F, which is the one to look up.
    auto dateColumn = [&](int i) {
        if (i < 0 || i >= end || !isName(t[i])) return false;
        if (i + 1 < end && isSym(t[i + 1], "(")) return false;
        const ColumnDef* c = FindColumnFor(t[i].value, tables);
        return c && c->type == SqlType::DateTime;
    };
    int dates = 0;
    // Tries the configured date format first and then year-month-day; a text that fits neither
    // stays a literal. With dd/mm/yyyy, F >= '31/01/2024' becomes F >= :KG_FECHA_1 and the date
    // goes into `values`. The counter grows just for dates that were read, so the names have no
    // gaps.
    auto bindDate = [&](int i) {
        if (i < 0 || i >= end || t[i].kind != SqlToken::String || !t[i].plain) return;
        TDateTime d = 0;
        if (!ReadDateText(t[i].value, o.dateFormat, d) && !ReadDateText(t[i].value, QStringLiteral("yyyy-mm-dd"), d))
            return;
        const QString name = QStringLiteral("KG_FECHA_%1").arg(++dates);
        g.values.insert(name, Variant::FromDateTime(d));
        // Written in the same form as a client parameter, so the later marker step treats both
        // alike.
        edits.push_back({t[i].start, t[i].end, QLatin1Char(':') + name});
    };
    for (int i = 0; i < end; ++i) {
        if (isComparison(t[i])) {
            if (dateColumn(i - 1)) bindDate(i + 1);
            // 'literal' op [qualifier.]column
            if (i + 1 < end && t[i - 1 < 0 ? 0 : i - 1].kind == SqlToken::String) {
                // With the literal on the left, the column is the next token, or two further on
                // when a qualifier and a dot come first.
                const int col = i + 2 < end && isSym(t[i + 2], ".") ? i + 3 : i + 1;
                if (dateColumn(col)) bindDate(i - 1);
            }
        } else if (isWord(t[i], "BETWEEN") && dateColumn(i - 1 - (i >= 2 && isWord(t[i - 1], "NOT") ? 1 : 0))) {
            // The bounds are single tokens at i + 1 and i + 3 with AND between them. If the lower
            // bound is a longer expression, AND is not at i + 2 and the upper bound stays as
            // written.
            bindDate(i + 1);
            if (i + 2 < end && isWord(t[i + 2], "AND")) bindDate(i + 3);
        } else if (isWord(t[i], "IN") && i + 1 < end && isSym(t[i + 1], "(") &&
                   dateColumn(i - 1 - (i >= 2 && isWord(t[i - 1], "NOT") ? 1 : 0))) {
            // Steps over pairs of literal and comma. A subquery or any item that is no literal
            // ends the walk, and dates bound before it stay bound.
            for (int k = i + 2; k < end && !isSym(t[k], ")"); k += 2) {
                if (t[k].kind != SqlToken::String) break;
                bindDate(k);
                if (k + 1 < end && !isSym(t[k + 1], ",")) break;
            }
        }
    }

    // Markers for the driver: '?' on SQLite, $n on PostgreSQL.
    const QString rewritten = applyEdits(statement.left(end < n ? t[end].start : statement.size()), edits, o.backend);
    // The offsets of the first scan no longer fit the edited text, and the :KG_FECHA names are not
    // among its tokens, so the markers are found by a new scan.
    const SqlScan again = ScanSql(rewritten, o.backend);
    if (!again.problem.isEmpty()) refuse(QStringLiteral("Sentencia incompleta: %1").arg(again.problem));
    std::vector<Edit> markers;
    for (const SqlToken& k : again.tokens) {
        if (k.kind != SqlToken::Param) continue;
        // Gets one entry per marker, without the colon, and repeats a name used twice: :A, :B, :A
        // gives A, B, A with $1, $2, $3. The values are thus bound by position.
        g.occurrences << k.value.mid(1);
        markers.push_back({k.start, k.end, pg ? QStringLiteral("$%1").arg(g.occurrences.size()) : QStringLiteral("?")});
    }
    g.sql = applyEdits(rewritten, markers, o.backend);
    // What the driver gets reads as what was checked: one statement, these markers.
    const SqlScan last = ScanSql(g.sql, o.backend);
    int found = 0;
    for (const SqlToken& k : last.tokens) {
        if (k.kind == SqlToken::Semicolon) refuse(QStringLiteral("Solo se permite una sentencia por llamada"));
        found += k.kind == SqlToken::Param;
    }
    // A marker count that differs from the list of names would bind values to the wrong places, so
    // such a text is refused instead of being sent.
    if (!last.problem.isEmpty() || found != g.occurrences.size())
        refuse(QStringLiteral("Sentencia no permitida: marcadores de parámetro ambiguos"));
    return g;
}

} // namespace kg::appserver
