/*
 * Decides who may log in and what a session's SQL touches. Passwords are hashed and checked with
 * libsodium, and a throttle slows down repeated failures: MayTry is asked before an attempt, then
 * Failed or Succeeded reports how it ended. For statements, one tokenizer feeds both
 * ScanStatement, which finds the kinds of write and their target tables, and CompaniesNamed, which
 * collects the company codes written in the text or bound to its parameters. Both work on tokens
 * and not on a full SQL parse. The throttle's user and address maps are shared state, used under
 * one mutex.
 */
#include "erp/app-server/Security.h"

#include "platform/rtl/Exceptions.h"

#include <QElapsedTimer>

#include <cmath>
#include <sodium.h>

namespace kg::appserver {
namespace {
void initSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw Exception(QStringLiteral("No se pudo iniciar libsodium"));
}
} // namespace

// The returned text holds the salt and the cost limits besides the hash, so VerifyPassword needs
// nothing else, and hashes made with other limits still verify after a change here.
QString HashPassword(const QString& password) {
    initSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits: a login stays well under a second.
    if (crypto_pwhash_str(out, pw.constData(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE / 4) != 0)
        throw EOutOfMemory(QStringLiteral("No hay memoria para calcular la clave"));
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& storedHash, const QString& password) {
    initSodium();
    const QByteArray h = storedHash.toLatin1();
    // The verifier expects a terminated string that fits in crypto_pwhash_STRBYTES, terminator
    // included. An account with an empty hash never matches, whatever the password.
    if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0;
}

// 32 random bytes written as 64 hex digits.
QString NewSessionId() {
    initSodium();
    unsigned char buf[32];
    randombytes_buf(buf, sizeof buf);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf), sizeof buf).toHex());
}

} // namespace kg::appserver

// ---- Rights and statements ----

namespace kg::appserver {

// Type "D" gets every right whatever its flags say, and type "C" gets what its flags grant. For
// "C" with "SNNS", positions 1 and 4 give edit, while insert and remove stay off.
UserRights RightsOf(const QString& userType, const QString& flags) {
    const QString t = userType.trimmed().toUpper();
    // Positions count from 1. A flag beyond the end of the text reads as not granted, so "SSN"
    // allows inserting but not editing, which also needs position 4.
    auto flag = [&](int n) { return n <= flags.size() && flags[n - 1].toUpper() == QLatin1Char('S'); };
    UserRights r;
    if (t == QLatin1String("D")) {
        r.edit = r.insert = r.remove = true;
    } else if (t == QLatin1String("C")) {
        r.edit = flag(1) && flag(4);
        r.insert = flag(2);
        r.remove = flag(3);
    }
    // "A" and anything else: read only.
    return r;
}

namespace {

// String literals and quoted names have kinds of their own, so the text 'DELETE' or a column
// called "UPDATE" is not taken for a keyword.
enum class Tok { Word, Quoted, String, Number, Param, Punct };
struct Token {
    Tok kind;
    QString text; // the name (upper-case for words and quoted names), the literal's value, the symbol
};

bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Splits a statement as the given backend would, dropping blanks and comments. The backend matters
// because the same characters can be code on one and comment, name or text on the other. Unclosed
// quotes and comments run to the end of the input.
std::vector<Token> tokenize(const QString& s, Backend backend) {
    const bool pg = backend == Backend::PostgreSQL;
    std::vector<Token> out;
    const int n = int(s.size());
    // Gives a null character past the end, so the look-ahead below needs no bounds checks.
    auto at = [&](int i) { return i < n ? s[i] : QChar(); };
    // A quoted run from `i` (the opening quote) to its closing `close`, doubled closers
    // standing for one; backslash escapes when `backslash`. Returns the index after it.
    auto quoted = [&](int i, QChar close, bool backslash, QString& value) {
        int j = i + 1;
        while (j < n) {
            if (backslash && s[j] == QLatin1Char('\\') && j + 1 < n) {
                value += s[j + 1];
                j += 2;
            } else if (s[j] == close) {
                // 'it''s' yields it's. Brackets have no doubled form: the first "]" ends the name.
                if (at(j + 1) == close && close != QLatin1Char(']')) {
                    value += close;
                    j += 2;
                } else {
                    return j + 1;
                }
            } else {
                value += s[j++];
            }
        }
        return n;
    };
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            const int j = int(s.indexOf(QLatin1Char('\n'), i));
            i = j < 0 ? n : j + 1;
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            // PostgreSQL nests comments; SQLite ends one at the first "*/".
            int depth = 1, j = i + 2;
            while (j < n && depth > 0) {
                if (s[j] == QLatin1Char('*') && at(j + 1) == QLatin1Char('/')) {
                    --depth;
                    j += 2;
                } else if (pg && s[j] == QLatin1Char('/') && at(j + 1) == QLatin1Char('*')) {
                    ++depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            i = j;
        } else if (c == QLatin1Char('\'')) {
            QString v;
            i = quoted(i, QLatin1Char('\''), false, v);
            out.push_back({Tok::String, v});
        } else if (c == QLatin1Char('"') || (!pg && c == QLatin1Char('`'))) {
            QString v;
            i = quoted(i, c, false, v);
            out.push_back({Tok::Quoted, v.toUpper()});
        } else if (!pg && c == QLatin1Char('[')) {
            QString v;
            i = quoted(i, QLatin1Char(']'), false, v);
            out.push_back({Tok::Quoted, v.toUpper()});
        } else if (pg && c == QLatin1Char('$') && (i == 0 || !identChar(s[i - 1])) &&
                   (at(i + 1) == QLatin1Char('$') || identStart(at(i + 1)))) {
            // Dollar quote $tag$ ... $tag$.
            int j = i + 1;
            while (j < n && identChar(s[j]) && s[j] != QLatin1Char('$')) ++j;
            if (at(j) != QLatin1Char('$')) { // not a tag: a lone "$"
                out.push_back({Tok::Punct, QStringLiteral("$")});
                ++i;
                continue;
            }
            // The tag keeps both dollar signs, so $f$ is closed only by another $f$ and a plain $$
            // inside stays part of the text.
            const QString tag = s.mid(i, j - i + 1);
            const int end = int(s.indexOf(tag, j + 1));
            out.push_back({Tok::String, s.mid(j + 1, (end < 0 ? n : end) - j - 1)});
            i = end < 0 ? n : end + int(tag.size());
        } else if (identStart(c)) {
            int j = i;
            while (j < n && identChar(s[j])) ++j;
            const QString w = s.mid(i, j - i);
            // Only the E prefix turns on backslash escapes. Without this case, the quote in
            // E'a\'b' would end the string too early and the rest would be read as code.
            if (pg && at(j) == QLatin1Char('\'') && w.compare(QLatin1String("E"), Qt::CaseInsensitive) == 0) {
                QString v; // escape string: backslashes escape
                i = quoted(j, QLatin1Char('\''), true, v);
                out.push_back({Tok::String, v});
                continue;
            }
            out.push_back({Tok::Word, w.toUpper()});
            i = j;
        } else if (c.isDigit() || (c == QLatin1Char('.') && at(i + 1).isDigit())) {
            int j = i;
            if (c == QLatin1Char('0') && (at(i + 1) == QLatin1Char('x') || at(i + 1) == QLatin1Char('X'))) {
                j = i + 2;
                while (j < n && (s[j].isDigit() || QStringLiteral("abcdefABCDEF").contains(s[j]))) ++j;
            } else {
                while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.'))) ++j;
                // The exponent is taken only when digits follow, so "1e5" is one number but
                // "1else" is the number 1 and the word ELSE.
                if ((at(j) == QLatin1Char('e') || at(j) == QLatin1Char('E')) &&
                    (at(j + 1).isDigit() ||
                     ((at(j + 1) == QLatin1Char('+') || at(j + 1) == QLatin1Char('-')) && at(j + 2).isDigit()))) {
                    j += 2;
                    while (j < n && s[j].isDigit()) ++j;
                }
            }
            out.push_back({Tok::Number, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char(':') && identStart(at(i + 1)) && (i == 0 || s[i - 1] != QLatin1Char(':'))) {
            // The server's parameter markers, as the statement reader finds them.
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_'))) ++j;
            out.push_back({Tok::Param, s.mid(i + 1, j - i - 1)});
            i = j;
        } else {
            // Pairs are matched before single characters. "::" must stay whole so that a cast such
            // as x::int is not read as a parameter marker.
            static const QStringList two = {QStringLiteral("::"), QStringLiteral("<>"), QStringLiteral("!="),
                                            QStringLiteral("=="), QStringLiteral("<="), QStringLiteral(">="),
                                            QStringLiteral("||")};
            const QString pair = s.mid(i, 2);
            if (two.contains(pair)) {
                out.push_back({Tok::Punct, pair});
                i += 2;
            } else {
                out.push_back({Tok::Punct, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

// An index past the end is simply no match, so callers can look ahead freely. The word must be
// given in upper case, as tokens are stored.
bool isWord(const std::vector<Token>& t, size_t i, const char* w) {
    return i < t.size() && t[i].kind == Tok::Word && t[i].text == QLatin1String(w);
}
bool isPunct(const std::vector<Token>& t, size_t i, const char* p) {
    return i < t.size() && t[i].kind == Tok::Punct && t[i].text == QLatin1String(p);
}
bool isName(const std::vector<Token>& t, size_t i) {
    return i < t.size() && (t[i].kind == Tok::Word || t[i].kind == Tok::Quoted);
}

// The table named from token `i` on ("schema.table" gives "TABLE"); `i` moves past it.
QString tableAt(const std::vector<Token>& t, size_t& i) {
    // Stays empty, with `i` unmoved, when the token there is not a name.
    QString name;
    while (isName(t, i)) {
        name = t[i].text;
        ++i;
        if (!isPunct(t, i, ".")) break;
        ++i;
    }
    return name;
}

} // namespace

// Reports the names used, the kinds of write and the tables written. The identifiers include SQL
// keywords, since unquoted words are not told apart from names here.
StatementScan ScanStatement(const QString& statement, Backend backend) {
    const std::vector<Token> t = tokenize(statement, backend);
    StatementScan scan;
    for (const Token& k : t)
        if (k.kind == Tok::Word || k.kind == Tok::Quoted) scan.identifiers << k.text;
    // Opening parentheses are passed over, so "(SELECT ...) UNION ..." still counts as starting
    // with SELECT.
    size_t head = 0;
    while (isPunct(t, head, "(")) ++head;
    if (head < t.size()) {
        static const QStringList reads = {QStringLiteral("SELECT"), QStringLiteral("WITH"), QStringLiteral("VALUES")};
        static const QStringList writes = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                           QStringLiteral("REPLACE"), QStringLiteral("MERGE")};
        // A statement starting with neither a known read nor a known write is marked swOther, so
        // commands this scan does not know are not mistaken for reads.
        if (t[head].kind != Tok::Word || !(reads.contains(t[head].text) || writes.contains(t[head].text)))
            scan.writes |= swOther;
    }
    // The whole statement is searched, not just its first word: in PostgreSQL, "WITH x AS (DELETE
    // FROM t RETURNING *) SELECT ..." begins like a read and still deletes.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Tok::Word) continue;
        const QString& w = t[i].text;
        int kind = 0;
        if (w == QLatin1String("INSERT"))
            kind = swInsert;
        else if (w == QLatin1String("UPDATE"))
            kind = swUpdate;
        else if (w == QLatin1String("DELETE"))
            kind = swDelete;
        else if (w == QLatin1String("REPLACE") && !isPunct(t, i + 1, "(")) // not the text function
            kind = swInsert | swDelete;
        else if (w == QLatin1String("MERGE") && !isPunct(t, i + 1, "("))
            kind = swInsert | swUpdate | swDelete;
        else if (w == QLatin1String("TRUNCATE"))
            kind = swDelete | swOther;
        if (!kind) continue;
        // Kinds accumulate. "INSERT OR REPLACE INTO t" sets swInsert at INSERT, then swInsert and
        // swDelete at REPLACE, because replacing removes the conflicting rows. Both words lead to
        // T, which is listed once.
        scan.writes |= kind;
        // The target: past INTO/FROM/TABLE/ONLY and SQLite's "OR <conflict>".
        size_t j = i + 1;
        for (;;) {
            if (isWord(t, j, "OR") && isName(t, j + 1))
                j += 2;
            else if (isWord(t, j, "INTO") || isWord(t, j, "FROM") || isWord(t, j, "TABLE") || isWord(t, j, "ONLY"))
                ++j;
            else
                break;
        }
        const QString target = tableAt(t, j);
        if (!target.isEmpty() && !scan.targets.contains(target)) scan.targets << target;
    }
    return scan;
}

// Turns a value into a company code when it is a whole number, given as a number or as text: "3.0"
// gives 3 and "0x1F" gives 31. Null, arrays, fractions and other text return false and leave
// `code` untouched.
bool CompanyCode(const Variant& value, int& code) {
    if (value.IsClear() || value.IsArray()) return false;
    double d = 0;
    if (value.IsString()) {
        bool ok = false;
        const QString text = value.toString().trimmed();
        d = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? double(text.mid(2).toLongLong(&ok, 16))
                                                                      : text.toDouble(&ok);
        if (!ok) return false;
    } else {
        try {
            d = value.toDouble();
        } catch (const Exception&) {
            return false;
        }
    }
    // NaN fails the first comparison because it differs even from itself, and infinity fails the
    // second. What remains fits an int, so the cast below cannot overflow.
    if (d != std::floor(d) || std::abs(d) > 2147483647.0) return false;
    code = int(d);
    return true;
}

// Gathers distinct company codes from four places: parameters whose name ends in COD_EMPR,
// equality comparisons with the column on either side, IN lists, and the rows of INSERT ...
// VALUES. Only plain values are collected, never the result of an expression. `param` supplies the
// values of parameters and may be empty.
QList<int> CompaniesNamed(const QString& statement, Backend backend, const ParamValue& param) {
    const std::vector<Token> t = tokenize(statement, backend);
    QList<int> out;
    auto add = [&](const Variant& v) {
        int code = 0;
        if (CompanyCode(v, code) && !out.contains(code)) out << code;
    };
    auto isColumn = [&](size_t i) { return isName(t, i) && t[i].text == QLatin1String("COD_EMPR"); };
    // An operator next to a value means the value is only an operand.
    auto arithmetic = [&](size_t i) {
        return i < t.size() && t[i].kind == Tok::Punct &&
               QStringList({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/"),
                            QStringLiteral("%"), QStringLiteral("||"), QStringLiteral(".")})
                   .contains(t[i].text);
    };
    // A plain value from `i` (a signed number, a text, a parameter); `end` is past it.
    auto valueAt = [&](size_t i, size_t& end, Variant& v) {
        // The sign is applied only to number literals; a minus before a text or a parameter makes
        // it no plain value.
        bool negative = false;
        if (isPunct(t, i, "-") || isPunct(t, i, "+")) {
            negative = t[i].text == QLatin1String("-");
            ++i;
        }
        if (i >= t.size()) return false;
        const Token& k = t[i];
        if (k.kind == Tok::Number) {
            v = Variant(k.text);
            if (negative) v = Variant(QLatin1Char('-') + k.text);
        } else if (k.kind == Tok::String && !negative) {
            v = Variant(k.text);
        } else if (k.kind == Tok::Param && !negative) {
            v = param ? param(k.text) : Variant::Null();
        } else {
            return false;
        }
        end = i + 1;
        // In "COD_EMPR = 1 + 1" the value 1 is followed by "+", so it is refused and 1 is not
        // reported as a company.
        return !arithmetic(end); // part of an expression: no plain value
    };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Tok::Param && t[i].text.toUpper().endsWith(QLatin1String("COD_EMPR")) && param)
            add(param(t[i].text));
        // A qualified column such as e.COD_EMPR matches too, at its last token.
        if (!isColumn(i)) continue;
        size_t end = 0;
        Variant v;
        if ((isPunct(t, i + 1, "=") || isPunct(t, i + 1, "==")) && valueAt(i + 2, end, v)) add(v);
        if (isWord(t, i + 1, "IN") && isPunct(t, i + 2, "(")) {
            // For "IN (1, 2)" each round reads one value, leaves `end` on the comma or the
            // parenthesis after it, and goes on past a comma.
            for (size_t j = i + 3; j < t.size() && valueAt(j, end, v); j = end + 1) {
                add(v);
                if (!isPunct(t, end, ",")) break;
            }
        }
        // value = COD_EMPR
        if (i >= 2 && (isPunct(t, i - 1, "=") || isPunct(t, i - 1, "=="))) {
            // The value sits two tokens back. In "2 + 1 = COD_EMPR" that is the 1, and the "+"
            // before it rules it out.
            const size_t start = i - 2;
            if (!(start >= 1 && arithmetic(start - 1)) && valueAt(start, end, v) && end == i - 1) add(v);
        }
    }
    // INSERT INTO table (..., COD_EMPR, ...) VALUES (..., value, ...), (...)
    for (size_t i = 0; i < t.size(); ++i) {
        if (!isWord(t, i, "INSERT")) continue;
        size_t j = i + 1;
        if (isWord(t, j, "OR")) j += 2; // SQLite: INSERT OR <conflict>
        if (isWord(t, j, "INTO")) ++j;
        tableAt(t, j);
        // An alias for the target table takes two tokens, AS and the name.
        if (isWord(t, j, "AS")) j += 2;
        if (!isPunct(t, j, "(")) continue;
        // `column` is the zero-based place of COD_EMPR in the list. For "(A, COD_EMPR) VALUES (7,
        // 3), (8, 4)" it is 1, and the rows below give 3 and 4.
        int column = -1, index = 0;
        for (++j; j < t.size() && !isPunct(t, j, ")"); ++j) {
            if (isPunct(t, j, ","))
                ++index;
            else if (isColumn(j))
                column = index;
        }
        // Without the column in the list, or with a SELECT in place of VALUES, there is nothing to
        // match by position.
        if (column < 0 || !isWord(t, j + 1, "VALUES")) continue;
        for (j += 2; isPunct(t, j, "(");) {
            // One row: values split at the commas of its own level.
            int at = 0, depth = 0;
            size_t start = j + 1;
            for (++j; j < t.size(); ++j) {
                const bool open = isPunct(t, j, "("), close = isPunct(t, j, ")");
                // Commas inside nested parentheses do not separate values: in "(F(1, 2), 3)" the
                // comma between 1 and 2 is at depth 1, so 3 is still the value at place 1.
                if (depth == 0 && (isPunct(t, j, ",") || close)) {
                    size_t end = 0;
                    Variant v;
                    // The plain value must fill its whole slot, hence the check that it ends at
                    // the separator.
                    if (at == column && valueAt(start, end, v) && end == j) add(v);
                    ++at;
                    start = j + 1;
                    if (close) break;
                    continue;
                }
                if (open) ++depth;
                if (close) --depth;
            }
            ++j;
            // A comma after the closing parenthesis means another row follows.
            if (!isPunct(t, j, ",")) break;
            ++j;
        }
    }
    return out;
}

// The table name is compared trimmed and without regard to case, but it must come without a schema
// prefix.
bool ClosedToClientWrites(const QString& table) {
    static const QStringList closed = {QStringLiteral("GN_USUAR"), QStringLiteral("GN_UEMPR"),
                                       QStringLiteral("GN_UPROG"), QStringLiteral("GN_PROGR")};
    return closed.contains(table.trimmed().toUpper());
}

// Covers the tables closed to client writes plus one more, so a table added to that list is closed
// to deltas as well.
bool ClosedToDeltas(const QString& table) {
    return ClosedToClientWrites(table) || table.trimmed().toUpper() == QLatin1String("GN_LGQIB");
}

// ---- Login throttle ----

LoginThrottle::LoginThrottle(LoginThrottleSettings settings) : m_settings(settings) {
    // Milliseconds since the first call, from a timer meant for measuring intervals instead of the
    // time of day, so setting the system date does not shorten or lengthen waits.
    Clock = [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return started.elapsed();
    };
}

// An entry expires once its lock is over and more than twice the lockout time has passed since the
// last failure. With a lockout of 60000 ms, that is after 120000 ms of quiet.
bool LoginThrottle::forgotten(const Entry& e, qint64 now) const {
    return now >= e.lockedUntil && now - e.lastFailure > 2 * qint64(m_settings.lockoutMs);
}

// Two deadlines apply: the long lock and the short, growing delay between attempts.
bool LoginThrottle::blocked(const QHash<QString, Entry>& map, const QString& key, qint64 now) const {
    const auto it = map.constFind(key);
    if (it == map.cend() || forgotten(*it, now)) return false;
    return now < it->lockedUntil || now < it->notBefore;
}

namespace {
// " ana" and "ANA" count as the same user. The cut at 64 characters limits what a very long name
// can take up in the map.
QString throttleKey(const QString& text) { return text.trimmed().toUpper().left(64); }
} // namespace

// Only asks and records nothing, so a refused attempt does not lengthen the wait. An empty address
// is not checked.
bool LoginThrottle::MayTry(const QString& user, const QString& address) {
    QMutexLocker lock(&m_mutex);
    const qint64 now = Clock();
    if (blocked(m_users, throttleKey(user), now)) return false;
    return address.isEmpty() || !blocked(m_addresses, throttleKey(address), now);
}

// Makes room in two passes: first expired entries go, then, if that is not enough, those without a
// running lock, losing their failure counts. Locked entries are kept, so maxEntries is the point
// where cleaning starts and not a hard limit.
void LoginThrottle::prune(QHash<QString, Entry>& map, qint64 now) {
    if (map.size() < m_settings.maxEntries) return;
    // erase returns the next valid iterator; advancing the erased one would be undefined.
    for (auto it = map.begin(); it != map.end();) it = forgotten(*it, now) ? map.erase(it) : std::next(it);
    // Still full: keep only the locked ones.
    if (map.size() >= m_settings.maxEntries)
        for (auto it = map.begin(); it != map.end();) it = now >= it->lockedUntil ? map.erase(it) : std::next(it);
}

// Counts one failure under `key` and sets its deadlines. The mutex must already be held, and the
// returned reference lasts only until that map changes again.
LoginThrottle::Entry& LoginThrottle::fail(QHash<QString, Entry>& map, const QString& key, qint64 now, int lockAt,
                                          bool& lockedNow) {
    // Pruning happens only before a new key is added, so a known key cannot lose its count at this
    // point.
    if (!map.contains(key)) prune(map, now);
    Entry& e = map[key];
    if (forgotten(e, now)) e = Entry{};
    ++e.failures;
    e.lastFailure = now;
    const int over = e.failures - m_settings.freeFailures;
    // The delay doubles after the free failures. With 3 free, a first delay of 1000 ms and a
    // higher maximum, failures 4, 5 and 6 wait 1000, 2000 and 4000 ms. Capping the shift at 30
    // keeps the 64-bit product from overflowing before the maximum is applied.
    qint64 wait = 0;
    if (over > 0)
        wait = std::min<qint64>(m_settings.maxDelayMs, qint64(m_settings.firstDelayMs) << std::min(over - 1, 30));
    e.notBefore = now + wait;
    // A limit of zero or less turns locking off. Failures at or past the limit restart the lock
    // from now.
    lockedNow = lockAt > 0 && e.failures >= lockAt;
    if (lockedNow) e.lockedUntil = now + m_settings.lockoutMs;
    return e;
}

// Counts the failure against the user and, when known, against the address, each with its own
// lockout limit. The wait returned is the longest of their deadlines, measured from now.
LoginThrottle::Outcome LoginThrottle::Failed(const QString& user, const QString& address) {
    QMutexLocker lock(&m_mutex);
    const qint64 now = Clock();
    Outcome o;
    // `u` remains valid through the second call because that one changes only the address map.
    const Entry& u = fail(m_users, throttleKey(user), now, m_settings.userLockoutFailures, o.userLocked);
    o.userFailures = u.failures;
    o.waitMs = std::max(u.notBefore, u.lockedUntil) - now;
    if (!address.isEmpty()) {
        const Entry& a =
            fail(m_addresses, throttleKey(address), now, m_settings.addressLockoutFailures, o.addressLocked);
        o.addressFailures = a.failures;
        o.waitMs = std::max(o.waitMs, std::max(a.notBefore, a.lockedUntil) - now);
    }
    o.waitMs = std::max<qint64>(0, o.waitMs);
    return o;
}

// Includes expired entries that have not been pruned yet.
int LoginThrottle::EntryCount() {
    QMutexLocker lock(&m_mutex);
    return int(m_users.size() + m_addresses.size());
}

// Clears only the user. The address keeps its count, so one good login does not wipe out failures
// made from there against other names.
void LoginThrottle::Succeeded(const QString& user) {
    QMutexLocker lock(&m_mutex);
    m_users.remove(throttleKey(user));
}

} // namespace kg::appserver
