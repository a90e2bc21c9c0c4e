#pragma once
// Description of a document/literal SOAP 1.1 contract: its operations (SOAP
// action, request and response elements, header elements) and the XML Schema
// types they use. A server's dispatcher checks each request against it and the
// service's WSDL is written from it, so the two cannot disagree.
#include "platform/soap/SoapNode.h"

#include <QString>
#include <QStringList>
#include <vector>

// A type by its qualified name: {SoapNs::Xsd, "int"}, {dataNs, "T_SALIDA"}.
struct SoapTypeName {
    QString Namespace;
    QString Name;

    bool IsNull() const { return Name.isEmpty(); }
    bool IsXsd() const { return Namespace == SoapNs::Xsd; }
    bool operator==(const SoapTypeName& other) const = default;
};

namespace SoapXsd {
inline SoapTypeName Type(const QString& name) { return {SoapNs::Xsd, name}; }
inline const SoapTypeName String = Type(QStringLiteral("string"));
inline const SoapTypeName Int = Type(QStringLiteral("int"));
inline const SoapTypeName UnsignedInt = Type(QStringLiteral("unsignedInt"));
inline const SoapTypeName Long = Type(QStringLiteral("long"));
inline const SoapTypeName Double = Type(QStringLiteral("double"));
inline const SoapTypeName Boolean = Type(QStringLiteral("boolean"));
inline const SoapTypeName DateTime = Type(QStringLiteral("dateTime"));
inline const SoapTypeName Base64Binary = Type(QStringLiteral("base64Binary"));
inline const SoapTypeName AnyType = Type(QStringLiteral("anyType"));
} // namespace SoapXsd

struct SoapElementDesc {
    QString Name;
    SoapTypeName Type;
    bool Nillable = false;
    int MinOccurs = 0;
    int MaxOccurs = 1; // -1 = unbounded
};

// A named type: a sequence of elements (complex type), or a simple type that
// restricts a built-in one to an enumeration or a pattern.
struct SoapTypeDesc {
    SoapTypeName Name;
    std::vector<SoapElementDesc> Sequence;
    bool Simple = false;
    SoapTypeName Base; // simple types
    QStringList Enumeration;
    QString Pattern; // XML Schema pattern, matched against the whole text
};

struct SoapOperationDesc {
    QString Name;
    QString SoapAction;
    QString Namespace; // of the request and response elements; empty = the contract's
    // The children of the request and response elements, or the named type of
    // those elements (a message contract such as ObjectFileMTOM).
    std::vector<SoapElementDesc> Input;
    SoapTypeName InputType;
    std::vector<SoapElementDesc> Output;
    SoapTypeName OutputType;
    // Header elements of the contract read with the request and sent with the response.
    QStringList InputHeaders;
    QStringList RequiredHeaders; // subset of InputHeaders a request must carry
    QStringList OutputHeaders;
    bool Published = true; // false: served, but not part of the WSDL
};

struct SoapContract {
    QString ServiceName;     // "SMTOMServiceManager"
    QString PortType;        // "IMTOMServiceManager"
    QString Namespace;       // target namespace
    QString HeaderNamespace; // namespace of the header elements
    std::vector<SoapElementDesc> HeaderElements;
    std::vector<SoapTypeDesc> Types;
    std::vector<SoapOperationDesc> Operations;

    const SoapOperationDesc* Operation(const QString& name) const;
    const SoapTypeDesc* Type(const SoapTypeName& name) const;
    const SoapElementDesc* HeaderElement(const QString& name) const;
    QString NamespaceOf(const SoapOperationDesc& operation) const;
    // The request (or response) element's children: Input, or InputType's sequence.
    const std::vector<SoapElementDesc>& InputElements(const SoapOperationDesc& operation) const;
    const std::vector<SoapElementDesc>& OutputElements(const SoapOperationDesc& operation) const;

    // What is wrong with the description itself: types referenced and not
    // defined, headers used and not declared, operations named twice. Empty
    // for a sound contract.
    QStringList Problems() const;
};

// Checks a request against the contract and answers its operation. A fault
// (ERemotableException, "soap:Client") says what is wrong: a body element in
// another namespace, a SOAP action that is not the operation's, a header of the
// operation in no namespace or a wrong one, a missing required header, a
// mandatory header not understood ("soap:MustUnderstand"), an element the
// operation does not have, or a value that is not of its type.
const SoapOperationDesc& CheckSoapRequest(const SoapContract& contract, const QString& soapAction,
                                          const std::vector<SoapNode>& headers, const SoapNode& body);

// Checks the text of a value of a built-in XML Schema type ("int", "double", ...).
// Types the runtime does not check (string, anyType) are always valid.
bool IsValidXsdText(const QString& xsdType, const SoapNode& element);
