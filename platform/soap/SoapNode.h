#pragma once
// A small XML element tree for SOAP messages: what the envelope reader builds
// and the writer serialises. Children are held by value.
#include "platform/rtl/DateTime.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <type_traits>
#include <vector>

// Namespaces the runtime writes and reads.
namespace SoapNs {
inline const QString Envelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString Xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
inline const QString Xsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString Arrays = QStringLiteral("http://schemas.microsoft.com/2003/10/Serialization/Arrays");
inline const QString Xop = QStringLiteral("http://www.w3.org/2004/08/xop/include");
inline const QString Xmime = QStringLiteral("http://www.w3.org/2005/05/xmlmime");
} // namespace SoapNs

// Character content of an element. It reads and writes as a QString. A large
// text read from a message is kept as bytes (its ASCII form, or the bytes its
// base64 stands for) and becomes a QString only when one is asked for, so a
// file of megabytes is not held as UTF-16 text next to its bytes.
class SoapText {
public:
    SoapText() = default;
    explicit SoapText(const QString& text) : m_text(text) {}
    explicit SoapText(QString&& text) : m_text(std::move(text)) {}
    SoapText(const SoapText& other);
    SoapText(SoapText&& other) noexcept;
    SoapText& operator=(const SoapText& other);
    SoapText& operator=(SoapText&& other) noexcept;
    ~SoapText() = default;

    // Text that is the base64 of `bytes` (standard alphabet, padded, no breaks).
    static SoapText Base64Of(const QByteArray& bytes);
    // Text given by its ASCII bytes, line ends as they came ("\r\n" reads as "\n").
    static SoapText FromAscii(const QByteArray& ascii);

    bool HasBase64Bytes() const { return m_form == Form::Base64; }
    const QByteArray& Base64Bytes() const { return m_raw; } // when HasBase64Bytes()
    bool HasAsciiBytes() const { return m_form == Form::Ascii; }
    const QByteArray& AsciiBytes() const { return m_raw; } // when HasAsciiBytes()
    // False while the QString has not been made yet.
    bool IsString() const { return m_ready.load(std::memory_order_acquire); }

    const QString& ToString() const {
        if (!m_ready.load(std::memory_order_acquire)) materialise();
        return m_text;
    }
    operator const QString&() const { return ToString(); }
    // The QString for changing it in place (the byte form is dropped).
    QString& Mutable();

    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, SoapText> && std::is_assignable_v<QString&, T&&>) SoapText&
    operator=(T&& value) {
        reset();
        m_text = std::forward<T>(value);
        return *this;
    }
    template <typename T>
    SoapText& operator+=(T&& value) {
        Mutable() += std::forward<T>(value);
        return *this;
    }

    bool isEmpty() const { return size() == 0; }
    bool isNull() const { return m_form == Form::String ? m_text.isNull() : false; }
    qsizetype size() const;
    qsizetype length() const { return size(); }
    qsizetype count() const { return size(); }
    // Empty or whitespace only (what QString::trimmed().isEmpty() says).
    bool IsBlank() const;
    void clear() { reset(); }
    QChar operator[](qsizetype i) const { return ToString()[i]; }

#define KG_SOAPTEXT_CONST(name)                                                                                        \
    template <typename... A>                                                                                           \
    decltype(auto) name(A&&... a) const {                                                                              \
        return ToString().name(std::forward<A>(a)...);                                                                 \
    }
#define KG_SOAPTEXT_MUTABLE(name)                                                                                      \
    template <typename... A>                                                                                           \
    decltype(auto) name(A&&... a) {                                                                                    \
        return Mutable().name(std::forward<A>(a)...);                                                                  \
    }
    KG_SOAPTEXT_CONST(at)
    KG_SOAPTEXT_CONST(front) KG_SOAPTEXT_CONST(back) KG_SOAPTEXT_CONST(left) KG_SOAPTEXT_CONST(right) KG_SOAPTEXT_CONST(
        mid) KG_SOAPTEXT_CONST(first) KG_SOAPTEXT_CONST(last) KG_SOAPTEXT_CONST(sliced) KG_SOAPTEXT_CONST(chopped)
        KG_SOAPTEXT_CONST(trimmed) KG_SOAPTEXT_CONST(simplified) KG_SOAPTEXT_CONST(toLower) KG_SOAPTEXT_CONST(
            toUpper) KG_SOAPTEXT_CONST(toCaseFolded) KG_SOAPTEXT_CONST(startsWith) KG_SOAPTEXT_CONST(endsWith)
            KG_SOAPTEXT_CONST(contains) KG_SOAPTEXT_CONST(indexOf) KG_SOAPTEXT_CONST(lastIndexOf) KG_SOAPTEXT_CONST(
                compare) KG_SOAPTEXT_CONST(localeAwareCompare) KG_SOAPTEXT_CONST(split) KG_SOAPTEXT_CONST(section)
                KG_SOAPTEXT_CONST(arg) KG_SOAPTEXT_CONST(toInt) KG_SOAPTEXT_CONST(toUInt) KG_SOAPTEXT_CONST(
                    toLong) KG_SOAPTEXT_CONST(toULong) KG_SOAPTEXT_CONST(toLongLong) KG_SOAPTEXT_CONST(toULongLong)
                    KG_SOAPTEXT_CONST(toShort) KG_SOAPTEXT_CONST(toUShort) KG_SOAPTEXT_CONST(
                        toDouble) KG_SOAPTEXT_CONST(toFloat) KG_SOAPTEXT_CONST(toLatin1) KG_SOAPTEXT_CONST(toUtf8)
                        KG_SOAPTEXT_CONST(toLocal8Bit) KG_SOAPTEXT_CONST(toUcs4) KG_SOAPTEXT_CONST(
                            toStdString) KG_SOAPTEXT_CONST(toStdU16String) KG_SOAPTEXT_CONST(toStdWString)
                            KG_SOAPTEXT_CONST(toHtmlEscaped) KG_SOAPTEXT_CONST(repeated) KG_SOAPTEXT_CONST(
                                leftJustified) KG_SOAPTEXT_CONST(rightJustified) KG_SOAPTEXT_CONST(normalized)
                                KG_SOAPTEXT_CONST(isUpper) KG_SOAPTEXT_CONST(isLower) KG_SOAPTEXT_CONST(
                                    isRightToLeft) KG_SOAPTEXT_CONST(isValidUtf16) KG_SOAPTEXT_CONST(constData)
                                    KG_SOAPTEXT_CONST(unicode) KG_SOAPTEXT_CONST(utf16) KG_SOAPTEXT_CONST(
                                        begin) KG_SOAPTEXT_CONST(end) KG_SOAPTEXT_CONST(cbegin) KG_SOAPTEXT_CONST(cend)
                                        KG_SOAPTEXT_CONST(rbegin) KG_SOAPTEXT_CONST(rend) KG_SOAPTEXT_CONST(crbegin)
                                            KG_SOAPTEXT_CONST(crend) KG_SOAPTEXT_CONST(capacity) KG_SOAPTEXT_MUTABLE(
                                                append) KG_SOAPTEXT_MUTABLE(prepend) KG_SOAPTEXT_MUTABLE(insert)
                                                KG_SOAPTEXT_MUTABLE(remove) KG_SOAPTEXT_MUTABLE(removeIf)
                                                    KG_SOAPTEXT_MUTABLE(replace) KG_SOAPTEXT_MUTABLE(chop)
                                                        KG_SOAPTEXT_MUTABLE(truncate) KG_SOAPTEXT_MUTABLE(resize)
                                                            KG_SOAPTEXT_MUTABLE(reserve) KG_SOAPTEXT_MUTABLE(squeeze)
                                                                KG_SOAPTEXT_MUTABLE(fill) KG_SOAPTEXT_MUTABLE(setNum)
                                                                    KG_SOAPTEXT_MUTABLE(push_back)
                                                                        KG_SOAPTEXT_MUTABLE(push_front)
                                                                            KG_SOAPTEXT_MUTABLE(detach)
#undef KG_SOAPTEXT_CONST
#undef KG_SOAPTEXT_MUTABLE

                                                                                friend bool
                                                                                operator==(const SoapText& a,
                                                                                           const SoapText& b) {
        return a.ToString() == b.ToString();
    }
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, SoapText>) friend bool operator==(const SoapText& a, const T& b) {
        return a.ToString() == b;
    }
    friend bool operator<(const SoapText& a, const SoapText& b) { return a.ToString() < b.ToString(); }
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, SoapText>) friend bool operator<(const SoapText& a, const T& b) {
        return a.ToString() < b;
    }
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, SoapText>) friend bool operator<(const T& a, const SoapText& b) {
        return a < b.ToString();
    }

private:
    enum class Form : quint8 { String, Ascii, Base64 };
    void reset();
    void materialise() const;

    mutable QString m_text;
    QByteArray m_raw;
    Form m_form = Form::String;
    mutable std::atomic<bool> m_ready{true};
};

struct SoapAttribute {
    QString NamespaceUri; // empty for unqualified attributes
    QString LocalName;
    QString Value;
};

class SoapNode {
public:
    SoapNode() = default;
    SoapNode(const QString& namespaceUri, const QString& localName, const QString& text = QString());

    QString NamespaceUri;
    QString LocalName;
    SoapText Text; // character content (concatenated)
    std::vector<SoapAttribute> Attributes;
    std::vector<SoapNode> Children;

    // Type from xsi:type, resolved to its namespace (set by the reader; set by
    // SetXsiType for writing). Empty when the element has none.
    QString TypeNamespace;
    QString TypeName;

    // Binary content: written as base64 text, or as an XOP attachment by the
    // MTOM writer. The reader fills it from <xop:Include> and also puts the
    // base64 form in Text, as if the bytes had come inline; inline base64 stays
    // in Text only (a large one as the decoded bytes, see SoapText). AsBytes()
    // reads either. SetBinary leaves Text empty (the writer encodes Binary
    // once, straight into the output).
    bool HasBinary = false;
    QByteArray Binary;

    // Writer hint: declare this element's namespace as the default namespace on
    // the element itself (<T_KEY_QUIBO xmlns="urn:...">) even when the parent
    // already has it.
    bool DeclareDefaultNamespace = false;

    bool IsNull() const { return LocalName.isEmpty(); } // an empty node (not an element)

    SoapNode& AddChild(const SoapNode& child);
    SoapNode& AddChild(SoapNode&& child);
    SoapNode& AddChild(const QString& namespaceUri, const QString& localName, const QString& text = QString());

    // First child with that local name (any namespace), or nullptr.
    const SoapNode* Child(const QString& localName) const;
    SoapNode* Child(const QString& localName);
    const SoapNode* Child(const QString& namespaceUri, const QString& localName) const;
    std::vector<const SoapNode*> ChildrenNamed(const QString& localName) const;
    // Text of the first child with that local name, or `def` when there is none.
    QString ChildText(const QString& localName, const QString& def = QString()) const;
    // First element child (the operation element inside a Body, for example).
    const SoapNode* FirstChild() const { return Children.empty() ? nullptr : &Children.front(); }

    bool HasAttribute(const QString& namespaceUri, const QString& localName) const;
    QString Attribute(const QString& namespaceUri, const QString& localName, const QString& def = QString()) const;
    void SetAttribute(const QString& namespaceUri, const QString& localName, const QString& value);
    void RemoveAttribute(const QString& namespaceUri, const QString& localName);

    void SetXsiType(const QString& typeNamespace, const QString& typeName);
    bool IsNil() const; // xsi:nil="true" or "1"
    void SetNil();

    void SetBinary(const QByteArray& bytes); // HasBinary + Binary; Text cleared

    // Typed reads of Text (XML Schema lexical forms). Invalid text raises
    // EConvertError with a Spanish message naming the element.
    int AsInt() const;
    qint64 AsInt64() const;
    quint32 AsUInt() const;
    double AsDouble() const;      // '.' or ',' accepted as decimal separator
    bool AsBool() const;          // true/false/1/0
    TDateTime AsDateTime() const; // xsd:dateTime
    QByteArray AsBytes() const;   // Binary when present, else base64 of Text
};

// XML Schema lexical forms used by the writer and the reader.
QString XsdDateTimeToText(TDateTime value); // 2024-05-01T13:45:10.250
TDateTime XsdTextToDateTime(const QString& text, bool* ok = nullptr);
QString XsdDoubleToText(double value, bool localeSeparator = false);
