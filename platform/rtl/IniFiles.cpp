/*
 * Reads and edits INI text as a list of lines, each kept with its own line ending, so that lines
 * not edited are written back as they were read. The file classes call refresh() before they
 * consult the document and changed() after altering it through a section or key. TIniFile uses
 * these hooks to reload when the file's time or size differs and to save at once; TMemIniFile
 * leaves them empty and saves in UpdateFile. Typed reads and writes convert to and from text
 * around ReadString and WriteString.
 */
#include "platform/rtl/IniFiles.h"

#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// ---------------------------------------------------------------- TIniDocument

TIniDocument::TIniDocument() = default;
TIniDocument::~TIniDocument() = default;

// Leaves m_encoding alone, so content added afterwards is saved in the encoding last parsed.
void TIniDocument::Clear() { m_lines.clear(); }

void TIniDocument::Parse(const QByteArray& bytes) {
    TTextEncoding enc;
    QString text = DecodeText(bytes, &enc);
    ParseText(text);
    m_encoding = enc;
}

// Splits at "\r\n", "\r" or "\n", which may be mixed: "a=1\r\nb=2" gives {"a=1", "\r\n"} and
// {"b=2", ""}. The encoding is not touched.
void TIniDocument::ParseText(const QString& text) {
    m_lines.clear();
    const qsizetype n = text.size();
    qsizetype start = 0, i = 0;
    while (i < n) {
        QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            qsizetype eolLen = (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ? 2 : 1;
            m_lines.push_back({text.mid(start, i - start), text.mid(i, eolLen)});
            i += eolLen;
            start = i;
        } else {
            ++i;
        }
    }
    // Only an unterminated last line gets an empty ending. Text that ends in a line break adds no
    // extra line, so ToText returns exactly what was parsed.
    if (start < n) m_lines.push_back({text.mid(start), QString()});
}

QString TIniDocument::ToText() const {
    QString out;
    for (const Line& l : m_lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

QByteArray TIniDocument::Serialize() const {
    QString text = ToText();
    TTextEncoding enc = m_encoding;
    // The fallback to UTF-8 holds for this output only; m_encoding stays, so the former encoding
    // returns once the text fits it again.
    if (!CanEncode(text, enc)) enc = TTextEncoding::Utf8;
    return EncodeText(text, enc);
}

// Text after the bracket is ignored and a missing ']' is tolerated: both "[ Main ] x" and "[Main"
// give "Main".
bool TIniDocument::sectionOf(const QString& text, QString& name) {
    QString t = Trim(text);
    if (!t.startsWith(QLatin1Char('['))) return false;
    qsizetype end = t.indexOf(QLatin1Char(']'));
    name = Trim(end < 0 ? t.mid(1) : t.mid(1, end - 1));
    return true;
}

// Splits at the first '=', so "name = a=b" gives key "name" and value "a=b". Comments, headers,
// lines without '=' and lines with an empty key are refused; key may have been overwritten even
// then, so callers use the outputs only on true.
bool TIniDocument::keyOf(const QString& text, QString& key, QString& value) {
    QString t = TrimLeft(text);
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('['))) return false;
    qsizetype p = t.indexOf(QLatin1Char('='));
    if (p < 0) return false;
    key = Trim(t.left(p));
    if (key.isEmpty()) return false;
    value = Trim(t.mid(p + 1));
    return true;
}

int TIniDocument::findSection(const QString& section) const {
    QString want = Trim(section);
    QString name;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (sectionOf(m_lines[i].text, name) && name.compare(want, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int TIniDocument::sectionEnd(int header) const {
    QString name;
    for (size_t i = size_t(header) + 1; i < m_lines.size(); ++i)
        if (sectionOf(m_lines[i].text, name)) return int(i);
    return int(m_lines.size());
}

// Searches only up to the next header and stops at the first match. value may be null, and is left
// alone when the key is not found.
int TIniDocument::findKey(int header, const QString& key, QString* value) const {
    QString want = Trim(key), k, v;
    int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (keyOf(m_lines[size_t(i)].text, k, v) && k.compare(want, Qt::CaseInsensitive) == 0) {
            if (value) *value = v;
            return i;
        }
    }
    return -1;
}

QString TIniDocument::defaultEol() const {
    for (const Line& l : m_lines)
        if (!l.eol.isEmpty()) return l.eol;
    return QStringLiteral("\r\n");
}

bool TIniDocument::Read(const QString& section, const QString& key, QString& value) const {
    int h = findSection(section);
    if (h < 0) return false;
    return findKey(h, key, &value) >= 0;
}

bool TIniDocument::SectionExists(const QString& section) const { return findSection(section) >= 0; }

void TIniDocument::Write(const QString& section, const QString& key, const QString& rawValue) {
    // a line break in a value would split the line: it becomes a blank
    QString value = rawValue;
    // The pair goes first so that "a\r\nb" gets one blank instead of two.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString keyName = Trim(key);
    QString eol = defaultEol();
    int h = findSection(section);
    if (h < 0) {
        // A new section goes at the end. The last line is terminated first, or the header would be
        // glued to it, and a blank line is added unless one is there: "[A]\nx=1" plus y=2 in B
        // gives "[A]\nx=1\n\n[B]\ny=2\n".
        if (!m_lines.empty()) {
            if (m_lines.back().eol.isEmpty()) m_lines.back().eol = eol;
            if (!Trim(m_lines.back().text).isEmpty()) m_lines.push_back({QString(), eol});
        }
        m_lines.push_back({QLatin1Char('[') + Trim(section) + QLatin1Char(']'), eol});
        m_lines.push_back({keyName + QLatin1Char('=') + value, eol});
        return;
    }
    int k = findKey(h, key, nullptr);
    // Only the text after '=' and its following blanks is replaced, so indentation and alignment
    // survive: "Port =  80" set to 81 becomes "Port =  81".
    if (k >= 0) {
        QString& text = m_lines[size_t(k)].text;
        qsizetype p = text.indexOf(QLatin1Char('='));
        qsizetype q = p + 1;
        while (q < text.size() && (text[q] == QLatin1Char(' ') || text[q] == QLatin1Char('\t'))) ++q;
        text = text.left(q) + value;
        return;
    }
    int end = sectionEnd(h);
    // Steps back over blank lines so that the new key joins the section's content and the gap
    // before the next header stays. In an empty section it stops at the header itself.
    int last = end - 1;
    while (last > h && Trim(m_lines[size_t(last)].text).isEmpty()) --last;
    Line line{keyName + QLatin1Char('=') + value, eol};
    // An ending is missing only on the document's last line. That line takes the break and the new
    // one goes without, so the file still ends unterminated.
    if (m_lines[size_t(last)].eol.isEmpty()) {
        m_lines[size_t(last)].eol = eol;
        line.eol.clear();
    }
    m_lines.insert(m_lines.begin() + last + 1, line);
}

QStringList TIniDocument::Sections() const {
    QStringList out;
    QString name;
    for (const Line& l : m_lines)
        if (sectionOf(l.text, name) && !out.contains(name, Qt::CaseInsensitive)) out << name;
    return out;
}

// Looks only in the first section of that name; a key repeated there is listed once, as first
// spelled.
QStringList TIniDocument::Keys(const QString& section) const {
    QStringList out;
    int h = findSection(section);
    if (h < 0) return out;
    int end = sectionEnd(h);
    QString k, v;
    for (int i = h + 1; i < end; ++i)
        if (keyOf(m_lines[size_t(i)].text, k, v) && !out.contains(k, Qt::CaseInsensitive)) out << k;
    return out;
}

QStringList TIniDocument::SectionValues(const QString& section) const {
    QStringList out, seen;
    int h = findSection(section);
    if (h < 0) return out;
    int end = sectionEnd(h);
    QString k, v;
    for (int i = h + 1; i < end; ++i) {
        if (keyOf(m_lines[size_t(i)].text, k, v) && !seen.contains(k, Qt::CaseInsensitive)) {
            seen << k;
            out << k + QLatin1Char('=') + v;
        }
    }
    return out;
}

// Removes the header and everything up to the next one, comments included. A later section with
// the same name is then the one found.
bool TIniDocument::EraseSection(const QString& section) {
    int h = findSection(section);
    if (h < 0) return false;
    int end = sectionEnd(h);
    m_lines.erase(m_lines.begin() + h, m_lines.begin() + end);
    return true;
}

bool TIniDocument::DeleteKey(const QString& section, const QString& key) {
    int h = findSection(section);
    if (h < 0) return false;
    int k = findKey(h, key, nullptr);
    if (k < 0) return false;
    // Noted before the erase, which invalidates k. If the removed line ended the file without a
    // break, the line before it loses its own: "a=1\nb=2" without b is "a=1".
    bool wasLast = size_t(k) + 1 == m_lines.size();
    QString eol = m_lines[size_t(k)].eol;
    m_lines.erase(m_lines.begin() + k);
    if (wasLast && eol.isEmpty() && !m_lines.empty()) m_lines.back().eol.clear();
    return true;
}

// ---------------------------------------------------------------- TCustomIniFile

TCustomIniFile::TCustomIniFile(const QString& fileName)
    : m_fileName(fileName), m_doc(std::make_unique<TIniDocument>()) {}

// Defined here because TIniDocument is still incomplete where the header declares this class, and
// unique_ptr needs the full type to delete it.
TCustomIniFile::~TCustomIniFile() = default;

// Const so that refresh() can call it from reads: m_doc itself stays, only the document it points
// to changes.
void TCustomIniFile::load() const {
    QFile f(m_fileName);
    if (f.open(QIODevice::ReadOnly))
        m_doc->Parse(f.readAll());
    else
        m_doc->Clear();
}

void TCustomIniFile::save() {
    QFileInfo fi(m_fileName);
    QDir().mkpath(fi.absolutePath());
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // before that leaves the old content in place. The folder must exist by then, hence mkpath
    // above.
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(m_doc->Serialize()) < 0 || !f.commit())
        throw EIniFileException(QStringLiteral("No se puede escribir el archivo de configuración \"%1\": %2")
                                    .arg(m_fileName, f.errorString()));
}

// The default is for a missing key only; "key=" yields an empty string.
QString TCustomIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
    refresh();
    QString v;
    return m_doc->Read(section, ident, v) ? v : def;
}

void TCustomIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    refresh();
    m_doc->Write(section, ident, value);
    changed();
}

int TCustomIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    return StrToIntDef(ReadString(section, ident, QString()), def);
}
void TCustomIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}
// The number test comes first, so "2" is true and "0" false; then the two words are tried, in any
// case. Other text, such as "yes", gives def.
bool TCustomIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    QString s = ReadString(section, ident, QString());
    int i;
    if (TryStrToInt(s, i)) return i != 0;
    if (SameText(Trim(s), QStringLiteral("True"))) return true;
    if (SameText(Trim(s), QStringLiteral("False"))) return false;
    return def;
}
void TCustomIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}
double TCustomIniFile::ReadFloat(const QString& section, const QString& ident, double def) const {
    return StrToFloatDef(ReadString(section, ident, QString()), def);
}
// The text follows the process-wide format settings, so a value written before those change may no
// longer convert and then reads as the default. The date and time methods share this.
void TCustomIniFile::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, FloatToStr(value));
}
// v has no value until the conversion succeeds, so it must be read only on that branch.
TDateTime TCustomIniFile::ReadDate(const QString& section, const QString& ident, TDateTime def) const {
    TDateTime v;
    return TryStrToDate(ReadString(section, ident, QString()), v) ? v : def;
}
void TCustomIniFile::WriteDate(const QString& section, const QString& ident, TDateTime value) {
    WriteString(section, ident, DateToStr(value));
}
TDateTime TCustomIniFile::ReadDateTime(const QString& section, const QString& ident, TDateTime def) const {
    TDateTime v;
    return TryStrToDateTime(ReadString(section, ident, QString()), v) ? v : def;
}
void TCustomIniFile::WriteDateTime(const QString& section, const QString& ident, TDateTime value) {
    WriteString(section, ident, DateTimeToStr(value));
}
TDateTime TCustomIniFile::ReadTime(const QString& section, const QString& ident, TDateTime def) const {
    TDateTime v;
    return TryStrToTime(ReadString(section, ident, QString()), v) ? v : def;
}
void TCustomIniFile::WriteTime(const QString& section, const QString& ident, TDateTime value) {
    WriteString(section, ident, TimeToStr(value));
}

bool TCustomIniFile::SectionExists(const QString& section) const {
    refresh();
    return m_doc->SectionExists(section);
}
bool TCustomIniFile::ValueExists(const QString& section, const QString& ident) const {
    refresh();
    QString v;
    return m_doc->Read(section, ident, v);
}
QStringList TCustomIniFile::ReadSections() const {
    refresh();
    return m_doc->Sections();
}
QStringList TCustomIniFile::ReadSection(const QString& section) const {
    refresh();
    return m_doc->Keys(section);
}
QStringList TCustomIniFile::ReadSectionValues(const QString& section) const {
    refresh();
    return m_doc->SectionValues(section);
}
void TCustomIniFile::ReadSections(TStrings* strings) const {
    if (strings) strings->Assign(ReadSections());
}
void TCustomIniFile::ReadSection(const QString& section, TStrings* strings) const {
    if (strings) strings->Assign(ReadSection(section));
}
void TCustomIniFile::ReadSectionValues(const QString& section, TStrings* strings) const {
    if (strings) strings->Assign(ReadSectionValues(section));
}
// changed() runs only if something was removed, so a missing section causes no file write.
void TCustomIniFile::EraseSection(const QString& section) {
    refresh();
    if (m_doc->EraseSection(section)) changed();
}
void TCustomIniFile::DeleteKey(const QString& section, const QString& ident) {
    refresh();
    if (m_doc->DeleteKey(section, ident)) changed();
}
void TCustomIniFile::UpdateFile() {}

// ---------------------------------------------------------------- TIniFile

TIniFile::TIniFile(const QString& fileName) : TCustomIniFile(fileName) {}
TIniFile::~TIniFile() = default;

// A missing file counts as -1 for both values, which differs from the initial -2, so the first
// call loads in either case. The stamp is taken before load(): if the file changes in between, the
// next call sees a difference and reads again.
void TIniFile::refresh() const {
    QFileInfo fi(m_fileName);
    qint64 stamp = fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
    qint64 size = fi.exists() ? fi.size() : -1;
    if (stamp == m_stamp && size == m_size) return;
    load();
    m_stamp = stamp;
    m_size = size;
}

void TIniFile::changed() {
    save();
    // Records the state our own save produced; otherwise the next refresh() would reload it
    // needlessly.
    QFileInfo fi(m_fileName);
    m_stamp = fi.lastModified().toMSecsSinceEpoch();
    m_size = fi.size();
}

// ---------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(const QString& fileName) : TCustomIniFile(fileName) { load(); }
TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::UpdateFile() { save(); }

void TMemIniFile::GetStrings(TStrings* list) const {
    if (list) list->SetText(m_doc->ToText());
}

// Replaces the whole document in memory, unsaved changes included; a null list leaves it as it is.
void TMemIniFile::SetStrings(const TStrings* list) {
    if (list) m_doc->ParseText(list->Text());
}

void TMemIniFile::Clear() { m_doc->Clear(); }

// Changes only the name used from now on; no file on disk is renamed. Without reload, the content
// in memory goes to the new name at the next UpdateFile. With it, that content is dropped for the
// new file's, or for nothing if that cannot be opened.
void TMemIniFile::Rename(const QString& fileName, bool reload) {
    m_fileName = fileName;
    if (reload) load();
}
