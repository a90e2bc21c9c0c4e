#pragma once
// A small XML element tree for SOAP messages: what the envelope reader builds
// and the writer serialises. Children are held by value.
#include "platform/rtl/DateTime.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Namespaces the runtime writes and reads.
namespace SoapNs {
inline const QString Envelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString Xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
inline const QString Xsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString Arrays = QStringLiteral("http://schemas.microsoft.com/2003/10/Serialization/Arrays");
inline const QString Xop = QStringLiteral("http://www.w3.org/2004/08/xop/include");
inline const QString Xmime = QStringLiteral("http://www.w3.org/2005/05/xmlmime");
}

struct SoapAttribute {
    QString NamespaceUri;   // empty for unqualified attributes
    QString LocalName;
    QString Value;
};

class SoapNode {
public:
    SoapNode() = default;
    SoapNode(const QString& namespaceUri, const QString& localName, const QString& text = QString());

    QString NamespaceUri;
    QString LocalName;
    QString Text;                       // character content (concatenated)
    std::vector<SoapAttribute> Attributes;
    std::vector<SoapNode> Children;

    // Type from xsi:type, resolved to its namespace (set by the reader; set by
    // SetXsiType for writing). Empty when the element has none.
    QString TypeNamespace;
    QString TypeName;

    // Binary content: written as base64 text, or as an XOP attachment by the
    // MTOM writer. The reader fills it from <xop:Include> and also puts the
    // base64 form in Text, as if the bytes had come inline; inline base64 stays
    // in Text only. AsBytes() reads either. SetBinary leaves Text empty (the
    // writer encodes Binary once, straight into the output).
    bool HasBinary = false;
    QByteArray Binary;

    // Writer hint: declare this element's namespace as the default namespace on
    // the element itself (<T_KEY_QUIBO xmlns="urn:...">) even when the parent
    // already has it.
    bool DeclareDefaultNamespace = false;

    bool IsNull() const { return LocalName.isEmpty(); }   // an empty node (not an element)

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
    bool IsNil() const;                 // xsi:nil="true" or "1"
    void SetNil();

    void SetBinary(const QByteArray& bytes);   // HasBinary + Binary; Text cleared

    // Typed reads of Text (XML Schema lexical forms). Invalid text raises
    // EConvertError with a Spanish message naming the element.
    int AsInt() const;
    qint64 AsInt64() const;
    quint32 AsUInt() const;
    double AsDouble() const;            // '.' or ',' accepted as decimal separator
    bool AsBool() const;                // true/false/1/0
    TDateTime AsDateTime() const;       // xsd:dateTime
    QByteArray AsBytes() const;         // Binary when present, else base64 of Text
};

// XML Schema lexical forms used by the writer and the reader.
QString XsdDateTimeToText(TDateTime value);          // 2024-05-01T13:45:10.250
TDateTime XsdTextToDateTime(const QString& text, bool* ok = nullptr);
QString XsdDoubleToText(double value, bool localeSeparator = false);
