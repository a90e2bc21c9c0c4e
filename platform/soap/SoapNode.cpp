/*
 * Holds the element tree of a SOAP message and converts between element text and typed values. A
 * text can stay in its received form, as decoded base64 bytes or as ASCII, and becomes a QString
 * only when one is asked for; m_ready tells whether m_text has been built. Concurrent readers may
 * trigger that conversion, so it runs under one mutex, while assignment, reset and Mutable take no
 * lock and need the object to themselves. The As... readers raise EConvertError through badValue
 * on malformed text, and the date and double functions at the end define the lexical forms.
 */
#include "platform/soap/SoapNode.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QMutex>
#include <QTime>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------- SoapText

SoapText::SoapText(const SoapText& other) : m_raw(other.m_raw), m_form(other.m_form) {
    // m_text may be read only after the acquire load sees true, since another thread could still
    // be filling it. Otherwise the copy takes just the raw bytes, which the conversion never
    // alters, and builds its own text later.
    if (other.m_ready.load(std::memory_order_acquire)) {
        m_text = other.m_text;
    } else {
        m_ready.store(false, std::memory_order_relaxed);
    }
}

SoapText::SoapText(SoapText&& other) noexcept : m_raw(std::move(other.m_raw)), m_form(other.m_form) {
    if (other.m_ready.load(std::memory_order_acquire)) {
        m_text = std::move(other.m_text);
    } else {
        m_ready.store(false, std::memory_order_relaxed);
    }
    // Leaves the source as an empty, ready String; without this it would keep its old form with
    // its bytes gone.
    other.reset();
}

SoapText& SoapText::operator=(const SoapText& other) {
    if (this != &other) {
        // The copy is finished before anything here changes, so an exception while copying leaves
        // the old value intact.
        SoapText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SoapText& SoapText::operator=(SoapText&& other) noexcept {
    if (this == &other) return *this;
    // Read before other.reset(), which sets the flag to true whatever it was.
    const bool ready = other.m_ready.load(std::memory_order_acquire);
    // When the source has no text yet, the old m_text is dropped so that it cannot pass for the
    // text of the new bytes.
    m_text = ready ? std::move(other.m_text) : QString();
    m_raw = std::move(other.m_raw);
    m_form = other.m_form;
    m_ready.store(ready, std::memory_order_release);
    other.reset();
    return *this;
}

SoapText SoapText::Base64Of(const QByteArray& bytes) {
    SoapText t;
    t.m_raw = bytes;
    t.m_form = Form::Base64;
    // False makes the first request for the text encode the bytes; AsBytes can take them as they
    // are and never pay for that.
    t.m_ready.store(false, std::memory_order_relaxed);
    return t;
}

SoapText SoapText::FromAscii(const QByteArray& ascii) {
    SoapText t;
    t.m_raw = ascii;
    t.m_form = Form::Ascii;
    t.m_ready.store(false, std::memory_order_relaxed);
    return t;
}

void SoapText::reset() {
    m_text = QString();
    m_raw = QByteArray();
    m_form = Form::String;
    m_ready.store(true, std::memory_order_relaxed);
}

// Gives write access to the text. The form is turned into String first and the raw bytes are
// dropped, since after an edit they would no longer match and size, IsBlank and AsBytes would
// still answer from them.
QString& SoapText::Mutable() {
    if (m_form != Form::String) {
        ToString();
        m_raw = QByteArray();
        m_form = Form::String;
    }
    return m_text;
}

namespace {
// Line ends as XML reads them: "\r\n" and a lone "\r" are "\n".
QString asciiText(const QByteArray& ascii) {
    if (!ascii.contains('\r')) return QString::fromLatin1(ascii);
    QString s(ascii.size(), Qt::Uninitialized);
    QChar* out = s.data();
    const char* p = ascii.constData();
    const char* e = p + ascii.size();
    while (p < e) {
        if (*p == '\r') {
            *out++ = QLatin1Char('\n');
            if (++p < e && *p == '\n') ++p;
        } else {
            *out++ = QLatin1Char(*p++);
        }
    }
    // Each "\r\n" pair shrinks to one character, so the buffer sized for the input can be too
    // long: "a\r\nb\rc" has 6 bytes and gives 5 characters.
    s.truncate(out - s.constData());
    return s;
}

// One lock shared by all SoapText objects; it is taken only to build a text, not to read one
// already built.
QBasicMutex g_materialiseLock;
} // namespace

void SoapText::materialise() const {
    // Readers of one node in several threads may meet here.
    QMutexLocker lock(&g_materialiseLock);
    // A thread that waited for the lock may find the work done. Building again would overwrite
    // m_text while others read it without the lock.
    if (m_ready.load(std::memory_order_relaxed)) return;
    m_text = m_form == Form::Base64 ? QString::fromLatin1(m_raw.toBase64()) : asciiText(m_raw);
    // The release store comes after m_text is written, so whoever sees true with an acquire load
    // also sees the whole text.
    m_ready.store(true, std::memory_order_release);
}

qsizetype SoapText::size() const {
    switch (m_form) {
    // Length of the padded base64 without encoding it: every started group of 3 bytes gives 4
    // characters, so 3 bytes give 4, 4 bytes give 8 and none give 0.
    case Form::Base64: return (m_raw.size() + 2) / 3 * 4;
    case Form::Ascii:
        if (!m_raw.contains('\r')) return m_raw.size();
        // With a carriage return present the length depends on how many line ends are pairs, so
        // the text has to be built.
        return ToString().size();
    case Form::String: break;
    }
    return m_text.size();
}

bool SoapText::IsBlank() const {
    switch (m_form) {
    // Base64 of one or more bytes always has visible characters, so only an empty array is blank,
    // whatever the byte values.
    case Form::Base64: return m_raw.isEmpty();
    case Form::Ascii:
        for (char c : m_raw)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
        return true;
    case Form::String: break;
    }
    for (QChar c : m_text)
        if (!c.isSpace()) return false;
    return true;
}

// ---------------------------------------------------------------- SoapNode

SoapNode::SoapNode(const QString& namespaceUri, const QString& localName, const QString& text)
    : NamespaceUri(namespaceUri), LocalName(localName), Text(text) {}

// Use the returned reference only until Children next changes, as adding another child may move
// the elements.
SoapNode& SoapNode::AddChild(const SoapNode& child) {
    Children.push_back(child);
    return Children.back();
}

SoapNode& SoapNode::AddChild(SoapNode&& child) {
    Children.push_back(std::move(child));
    return Children.back();
}

SoapNode& SoapNode::AddChild(const QString& namespaceUri, const QString& localName, const QString& text) {
    Children.emplace_back(namespaceUri, localName, text);
    return Children.back();
}

// Looks at direct children only, ignores the namespace and returns the first match in order, or
// nullptr.
const SoapNode* SoapNode::Child(const QString& localName) const {
    for (const auto& c : Children)
        if (c.LocalName == localName) return &c;
    return nullptr;
}

SoapNode* SoapNode::Child(const QString& localName) {
    for (auto& c : Children)
        if (c.LocalName == localName) return &c;
    return nullptr;
}

const SoapNode* SoapNode::Child(const QString& namespaceUri, const QString& localName) const {
    for (const auto& c : Children)
        if (c.LocalName == localName && c.NamespaceUri == namespaceUri) return &c;
    return nullptr;
}

std::vector<const SoapNode*> SoapNode::ChildrenNamed(const QString& localName) const {
    std::vector<const SoapNode*> out;
    for (const auto& c : Children)
        if (c.LocalName == localName) out.push_back(&c);
    return out;
}

// The default stands for a missing child only; a child that is present but empty gives its empty
// text.
QString SoapNode::ChildText(const QString& localName, const QString& def) const {
    const SoapNode* c = Child(localName);
    return c ? c->Text : def;
}

bool SoapNode::HasAttribute(const QString& namespaceUri, const QString& localName) const {
    for (const auto& a : Attributes)
        if (a.LocalName == localName && a.NamespaceUri == namespaceUri) return true;
    return false;
}

QString SoapNode::Attribute(const QString& namespaceUri, const QString& localName, const QString& def) const {
    for (const auto& a : Attributes)
        if (a.LocalName == localName && a.NamespaceUri == namespaceUri) return a.Value;
    return def;
}

// Replaces the value in place when the name already exists, so repeated calls do not add
// duplicates.
void SoapNode::SetAttribute(const QString& namespaceUri, const QString& localName, const QString& value) {
    for (auto& a : Attributes)
        if (a.LocalName == localName && a.NamespaceUri == namespaceUri) {
            a.Value = value;
            return;
        }
    Attributes.push_back({namespaceUri, localName, value});
}

void SoapNode::RemoveAttribute(const QString& namespaceUri, const QString& localName) {
    std::erase_if(Attributes,
                  [&](const SoapAttribute& a) { return a.LocalName == localName && a.NamespaceUri == namespaceUri; });
}

void SoapNode::SetXsiType(const QString& typeNamespace, const QString& typeName) {
    TypeNamespace = typeNamespace;
    TypeName = typeName;
}

bool SoapNode::IsNil() const {
    const QString v = Attribute(SoapNs::Xsi, QStringLiteral("nil")).trimmed();
    return v == QLatin1String("true") || v == QLatin1String("1");
}

void SoapNode::SetNil() { SetAttribute(SoapNs::Xsi, QStringLiteral("nil"), QStringLiteral("true")); }

// Text is cleared so the node does not carry two contents; HasBinary makes AsBytes return these
// bytes ahead of anything in Text.
void SoapNode::SetBinary(const QByteArray& bytes) {
    HasBinary = true;
    Binary = bytes;
    Text.clear();
}

namespace {
[[noreturn]] void badValue(const SoapNode& n, const char* kind) {
    // Only the first 64 characters are quoted, which keeps a huge text out of the message.
    throw EConvertError(QStringLiteral("Valor %1 no válido en el elemento %2: '%3'")
                            .arg(QString::fromUtf8(kind), n.LocalName, n.Text.left(64)));
}
} // namespace

// Surrounding blanks are accepted; empty text, trailing characters or a number outside the int
// range raise the error.
int SoapNode::AsInt() const {
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    if (!ok) badValue(*this, "entero");
    return v;
}

qint64 SoapNode::AsInt64() const {
    bool ok = false;
    const qint64 v = Text.trimmed().toLongLong(&ok);
    if (!ok) badValue(*this, "entero");
    return v;
}

quint32 SoapNode::AsUInt() const {
    bool ok = false;
    const quint32 v = Text.trimmed().toUInt(&ok);
    if (!ok) badValue(*this, "entero sin signo");
    return v;
}

double SoapNode::AsDouble() const {
    QString t = Text.trimmed();
    if (t == QLatin1String("INF")) return std::numeric_limits<double>::infinity();
    if (t == QLatin1String("-INF")) return -std::numeric_limits<double>::infinity();
    if (t == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
    // A decimal comma is accepted, so "1,5" reads as 1.5. Digit grouping is not: "1,234.5" becomes
    // "1.234.5" and raises.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) badValue(*this, "numérico");
    return v;
}

bool SoapNode::AsBool() const {
    const QString t = Text.trimmed();
    if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
    // badValue does not return, so no value is needed after it. The comparison is case-sensitive:
    // "TRUE" ends here.
    badValue(*this, "lógico");
}

TDateTime SoapNode::AsDateTime() const {
    bool ok = false;
    const TDateTime v = XsdTextToDateTime(Text, &ok);
    if (!ok) badValue(*this, "de fecha y hora");
    return v;
}

QByteArray SoapNode::AsBytes() const {
    if (HasBinary) return Binary;
    if (Text.HasBase64Bytes()) return Text.Base64Bytes();
    const QByteArray raw = Text.HasAsciiBytes() ? Text.AsciiBytes() : Text.toLatin1();
    // Strict decoding is tried on the text as it stands, so the filtered copy below is made only
    // when that fails. Any other foreign character fails the second attempt too and raises.
    auto r = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (!r) {
        // Line breaks and blanks inside base64 text are allowed.
        QByteArray compact;
        compact.reserve(raw.size());
        for (char c : raw)
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact.append(c);
        r = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!r) badValue(*this, "base64");
    }
    return *r;
}

// ---------------------------------------------------------------- lexical forms

namespace {
// Day 0 of a TDateTime; day 2 is 1900-01-01.
const QDate kEpoch(1899, 12, 30);
}

QString XsdDateTimeToText(TDateTime value) {
    double days = std::trunc(value);
    // The fraction is a time of day counted forward even when the value is negative: -1.25 is day
    // -1 at 06:00, giving 1899-12-29T06:00:00.
    double frac = std::fabs(value - days);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    const QDate d = kEpoch.addDays(qint64(days));
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    QString s = d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + t.toString(QStringLiteral("HH:mm:ss"));
    // Milliseconds appear only when not zero, padded to three digits: 5 ms gives ".005".
    if (t.msec() != 0) s += QStringLiteral(".%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    return s;
}

// Returns 0 with *ok false on malformed text. Since 0 is also the valid date 1899-12-30, a caller
// that must tell them apart has to pass ok.
TDateTime XsdTextToDateTime(const QString& text, bool* ok) {
    if (ok) *ok = false;
    QString s = text.trimmed();
    // Drop the zone designator: the wall-clock time is kept as written.
    if (s.endsWith(QLatin1Char('Z'))) s.chop(1);
    const int tpos = s.indexOf(QLatin1Char('T'));
    if (tpos >= 0) {
        // The search starts at the T so that the hyphens of the date are not taken for an offset;
        // "2024-05-01T10:00:00+02:00" keeps 10:00:00.
        const int zone = std::max(s.indexOf(QLatin1Char('+'), tpos), s.indexOf(QLatin1Char('-'), tpos));
        if (zone > 0) s.truncate(zone);
    }
    const QString datePart = tpos >= 0 ? s.left(tpos) : s;
    const QDate d = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return 0;
    qint64 ms = 0;
    if (tpos >= 0) {
        QString timePart = s.mid(tpos + 1);
        int msec = 0;
        const int dot = timePart.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            QString f = timePart.mid(dot + 1);
            timePart.truncate(dot);
            if (f.isEmpty()) return 0;
            for (QChar c : f)
                if (!c.isDigit()) return 0;
            // Pads or cuts to three digits: "5" becomes 500 ms and "1234567" becomes 123 ms,
            // without rounding.
            f = (f + QStringLiteral("000")).left(3);
            msec = f.toInt();
        }
        const QTime t = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
        if (!t.isValid()) return 0;
        ms = t.msecsSinceStartOfDay() + msec;
    }
    const qint64 days = kEpoch.daysTo(d);
    const double frac = double(ms) / 86400000.0;
    if (ok) *ok = true;
    // Before day 0 the time is subtracted to match XsdDateTimeToText: 1899-12-29 at 06:00 gives
    // -1.25.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QString XsdDoubleToText(double value, bool localeSeparator) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Writes the fewest digits that read back as the same double, so 0.1 stays "0.1".
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (localeSeparator) s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return s;
}
