// String, file-name and GUID helpers.
#include "platform/rtl/SysUtils.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

// The second loop stops at b, so a string of blanks only ends with b == e and gives an empty
// result.
QString Trim(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ') ++b;
    while (e > b && s[e - 1].unicode() <= ' ') --e;
    return s.mid(b, e - b);
}
QString TrimLeft(const QString& s) {
    qsizetype b = 0;
    while (b < s.size() && s[b].unicode() <= ' ') ++b;
    return s.mid(b);
}
QString TrimRight(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= ' ') --e;
    return s.left(e);
}

// Works on a copy and shifts only a..z by 32, so the length never changes and "ñ" stays as it is.
QString UpperCase(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return r;
}
QString LowerCase(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return r;
}
// Full Unicode mapping, unlike UpperCase; the length can change, as "ß" becomes "SS".
QString AnsiUpperCase(const QString& s) { return s.toUpper(); }
QString AnsiLowerCase(const QString& s) { return s.toLower(); }

int CompareStr(const QString& a, const QString& b) {
    int r = QString::compare(a, b, Qt::CaseSensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
// Both sides are folded to upper case, which decides where the characters between "Z" and "a"
// sort: "_" (0x5F) comes after "a" here because "a" is compared as "A" (0x41).
int CompareText(const QString& a, const QString& b) { return CompareStr(UpperCase(a), UpperCase(b)); }
bool SameText(const QString& a, const QString& b) { return CompareText(a, b) == 0; }

namespace {
// Each thread builds its own two collators on first use and keeps them, so no collator is shared
// between threads. The rules are those of Spanish (Spain) whatever the system locale, which keeps
// the sort order the same on every machine set-up.
QCollator& collator(bool caseSensitive) {
    thread_local QCollator ci = [] {
        QCollator c(QLocale(QLocale::Spanish, QLocale::Spain));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    thread_local QCollator cs = [] {
        QCollator c(QLocale(QLocale::Spanish, QLocale::Spain));
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return caseSensitive ? cs : ci;
}
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
} // namespace

int AnsiCompareText(const QString& a, const QString& b) {
    // Equality is settled without the collator, so that 0 comes back exactly when AnsiSameText is
    // true. If the collator ranks two different texts as equal, the plain comparison below breaks
    // the tie.
    if (a.compare(b, Qt::CaseInsensitive) == 0) return 0;
    int r = sign(collator(false).compare(a, b));
    return r != 0 ? r : sign(a.compare(b, Qt::CaseInsensitive));
}
// Same scheme as AnsiCompareText, but case counts: 0 means identical strings, and a tie in the
// collator falls back to the ordinal order of CompareStr.
int AnsiCompareStr(const QString& a, const QString& b) {
    if (a == b) return 0;
    int r = sign(collator(true).compare(a, b));
    return r != 0 ? r : CompareStr(a, b);
}
bool AnsiSameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
bool AnsiSameStr(const QString& a, const QString& b) { return a == b; }

QString AnsiQuotedStr(const QString& s, QChar quote) {
    QString r;
    r.reserve(s.size() + 2);
    r += quote;
    for (QChar c : s) {
        r += c;
        if (c == quote) r += c;
    }
    r += quote;
    return r;
}
QString QuotedStr(const QString& s) { return AnsiQuotedStr(s, QLatin1Char('\'')); }

// Reads from the character after the opening quote. With a single quote as the delimiter, 'a''b'c
// gives a'b: the doubled quote adds one and skips two, and the lone quote after b ends the text.
// Two quotes alone give an empty string.
QString AnsiDequotedStr(const QString& s, QChar quote) {
    if (s.isEmpty() || s[0] != quote) return s;
    QString r;
    qsizetype i = 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            // closing quote: text after it is dropped
            return r;
        }
        r += s[i++];
    }
    // no closing quote: the text as it is
    return s;
}

QString StringReplace(const QString& s, const QString& oldPattern, const QString& newPattern, TReplaceFlags flags) {
    // An empty pattern has no occurrence to replace, so the text is returned before any search.
    if (oldPattern.isEmpty()) return s;
    Qt::CaseSensitivity cs = flags.contains(rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags.contains(rfReplaceAll)) {
        QString r = s;
        return r.replace(oldPattern, newPattern, cs);
    }
    // Without rfReplaceAll only the first match is replaced, by position, so later matches stay.
    qsizetype at = s.indexOf(oldPattern, 0, cs);
    if (at < 0) return s;
    QString r = s;
    return r.replace(at, oldPattern.size(), newPattern);
}

int Pos(const QString& sub, const QString& s) {
    // indexOf would find an empty string at 0 and the result would be 1; this guard makes it "not
    // found". For other patterns the -1 of a failed search becomes 0 by the + 1.
    if (sub.isEmpty()) return 0;
    return int(s.indexOf(sub)) + 1;
}
// The offset is 1-based and the result counts from the start of s, not from the offset: PosEx("a",
// "banana", 3) searches from index 2, finds index 3 and returns 4.
int PosEx(const QString& sub, const QString& s, int offset) {
    if (sub.isEmpty() || offset < 1 || offset > s.size()) return 0;
    return int(s.indexOf(sub, offset - 1)) + 1;
}
QString Copy(const QString& s, int index, int count) {
    // A start below 1 is moved to 1 without shortening count, so Copy("abc", -1, 2) gives "ab". A
    // count that runs past the end is cut by mid.
    if (index < 1) index = 1;
    if (count <= 0 || index > s.size()) return QString();
    return s.mid(index - 1, count);
}
QString Copy(const QString& s, int index) { return Copy(s, index, int(s.size())); }
// The guard matters for negative counts: QString::left and right return the whole string for them,
// not an empty one.
QString LeftStr(const QString& s, int count) { return count <= 0 ? QString() : s.left(count); }
QString RightStr(const QString& s, int count) { return count <= 0 ? QString() : s.right(count); }
QString MidStr(const QString& s, int start, int count) { return Copy(s, start, count); }
QString StringOfChar(QChar c, int count) { return count <= 0 ? QString() : QString(count, c); }
QString DupeString(const QString& s, int count) { return count <= 0 ? QString() : s.repeated(count); }
QString ReverseString(const QString& s) {
    QString r = s;
    std::reverse(r.begin(), r.end());
    return r;
}
bool ContainsText(const QString& text, const QString& sub) { return text.contains(sub, Qt::CaseInsensitive); }
bool StartsText(const QString& sub, const QString& text) { return text.startsWith(sub, Qt::CaseInsensitive); }
bool EndsText(const QString& sub, const QString& text) { return text.endsWith(sub, Qt::CaseInsensitive); }
bool IsDelimiter(const QString& delimiters, const QString& s, int index) {
    if (index < 1 || index > s.size()) return false;
    return delimiters.contains(s[index - 1]);
}
int LastDelimiter(const QString& delimiters, const QString& s) {
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (delimiters.contains(s[i])) return int(i) + 1;
    return 0;
}

// ---------------------------------------------------------------- files

namespace {
bool isDelim(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }
const QString kDelims = QStringLiteral("/\\");
} // namespace

QChar PathDelim() { return QLatin1Char('/'); }
// An empty path also gets the delimiter and becomes "/". An existing final backslash is accepted
// and not converted.
QString IncludeTrailingPathDelimiter(const QString& path) {
    if (!path.isEmpty() && isDelim(path.back())) return path;
    return path + QLatin1Char('/');
}
QString ExcludeTrailingPathDelimiter(const QString& path) {
    // The last character is never removed, so "/" stays the root and does not become an empty
    // path.
    QString r = path;
    while (r.size() > 1 && isDelim(r.back())) r.chop(1);
    return r;
}
QString ExtractFileName(const QString& fileName) {
    // The 1-based position of the last delimiter equals the number of characters up to and
    // including it, so mid(i) here and left(i) in ExtractFilePath split the name with nothing
    // lost. ":" counts too: "C:a.txt" gives "a.txt" and "C:". With no delimiter, i is 0 and the
    // whole name is the file name.
    int i = LastDelimiter(kDelims + QLatin1Char(':'), fileName);
    return fileName.mid(i);
}
QString ExtractFilePath(const QString& fileName) {
    int i = LastDelimiter(kDelims + QLatin1Char(':'), fileName);
    return fileName.left(i);
}
QString ExtractFileDir(const QString& fileName) {
    int i = LastDelimiter(kDelims + QLatin1Char(':'), fileName);
    // Drops the delimiter unless it marks a root: "/a/b.txt" gives i = 3 and then "/a", while
    // "C:\x" keeps "C:\" because a colon stands before the delimiter, and "/x" keeps "/".
    if (i > 1 && isDelim(fileName[i - 1]) && !(i >= 2 && fileName[i - 2] == QLatin1Char(':'))) --i;
    if (i == 1 && isDelim(fileName[0])) return fileName.left(1);
    return fileName.left(i);
}
QString ExtractFileExt(const QString& fileName) {
    // Path delimiters take part in the search so that a dot in a folder name is not taken for an
    // extension: "a.b/c" stops at "/" and gives an empty string. "x.tar.gz" gives ".gz".
    int i = LastDelimiter(QStringLiteral(".") + kDelims + QLatin1Char(':'), fileName);
    if (i > 0 && fileName[i - 1] == QLatin1Char('.')) return fileName.mid(i - 1);
    return QString();
}
// ext must bring its own dot, as it is appended unchanged. "x.ini" with ".bak" gives "x.bak"; an
// empty ext removes the old one; a name without an extension just gets ext added.
QString ChangeFileExt(const QString& fileName, const QString& ext) {
    int i = LastDelimiter(QStringLiteral(".") + kDelims + QLatin1Char(':'), fileName);
    if (i == 0 || fileName[i - 1] != QLatin1Char('.')) return fileName + ext;
    return fileName.left(i - 1) + ext;
}
bool FileExists(const QString& fileName) {
    QFileInfo fi(fileName);
    return !fileName.isEmpty() && fi.exists() && !fi.isDir();
}
bool DirectoryExists(const QString& dir) { return !dir.isEmpty() && QFileInfo(dir).isDir(); }
// Creates missing parent folders as well, and succeeds if the folder is already there.
bool ForceDirectories(const QString& dir) {
    if (dir.isEmpty()) return false;
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir().mkpath(d);
}
bool DeleteFile(const QString& fileName) {
    if (!FileExists(fileName)) return false;
    return QFile::remove(fileName);
}
bool RenameFile(const QString& oldName, const QString& newName) {
    // Refuses any existing target, file or folder, so a rename never replaces it.
    if (QFileInfo::exists(newName)) return false;
    return QFile::rename(oldName, newName);
}
QString GetTempDir() { return IncludeTrailingPathDelimiter(QDir::tempPath()); }
QString GetCurrentDir() { return QDir::currentPath(); }

// ---------------------------------------------------------------- GUIDs

bool TGUID::operator==(const TGUID& o) const {
    return D1 == o.D1 && D2 == o.D2 && D3 == o.D3 && std::equal(D4, D4 + 8, o.D4);
}

QString GUIDToString(const TGUID& g) {
    // Zero padding keeps the fixed 38 characters that TryStringToGUID demands. The first two bytes
    // of D4 form the fourth group, hence the hyphen before index 2.
    QString s = QStringLiteral("{%1-%2-%3-")
                    .arg(g.D1, 8, 16, QLatin1Char('0'))
                    .arg(g.D2, 4, 16, QLatin1Char('0'))
                    .arg(g.D3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (i == 2) s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(g.D4[i], 2, 16, QLatin1Char('0'));
    }
    s += QLatin1Char('}');
    return s.toUpper();
}

bool TryStringToGUID(const QString& text, TGUID& guid) {
    // exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    if (text.size() != 38 || text[0] != QLatin1Char('{') || text[37] != QLatin1Char('}')) return false;
    for (int p : {9, 14, 19, 24})
        if (text[p] != QLatin1Char('-')) return false;
    // Reads len hex digits into out and fails on any other character. The longest field has 8
    // digits, so the 64-bit accumulator cannot overflow and the narrowing casts below lose
    // nothing.
    auto hex = [&](int from, int len, std::uint64_t& out) {
        out = 0;
        for (int k = from; k < from + len; ++k) {
            char16_t c = text[k].unicode();
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                return false;
            out = out * 16 + std::uint64_t(v);
        }
        return true;
    };
    std::uint64_t v;
    // Filled locally and copied to guid only at the end, so the caller's value is untouched when
    // parsing fails.
    TGUID g;
    if (!hex(1, 8, v)) return false;
    g.D1 = std::uint32_t(v);
    if (!hex(10, 4, v)) return false;
    g.D2 = std::uint16_t(v);
    if (!hex(15, 4, v)) return false;
    g.D3 = std::uint16_t(v);
    // Start of each D4 byte in the text; the step from 22 to 25 jumps the hyphen at 24.
    const int pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(pos[i], 2, v)) return false;
        g.D4[i] = std::uint8_t(v);
    }
    guid = g;
    return true;
}

TGUID StringToGUID(const QString& s) {
    TGUID g;
    if (!TryStringToGUID(s, g)) throw EConvertError(QStringLiteral("'%1' no es un GUID válido").arg(s));
    return g;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

TGUID CreateGUID() {
    QUuid u = QUuid::createUuid();
    TGUID g;
    g.D1 = u.data1;
    g.D2 = u.data2;
    g.D3 = u.data3;
    for (int i = 0; i < 8; ++i) g.D4[i] = u.data4[i];
    return g;
}
bool CreateGUID(TGUID& guid) {
    guid = CreateGUID();
    return true;
}
