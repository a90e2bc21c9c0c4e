#pragma once
// Remotable types: structured values with a "specified" flag per field. A
// setter raises the flag; only specified fields are serialised, in declaration
// order. Registries of remotable types and invokable interfaces follow.
#include "platform/rtl/Variant.h"
#include "platform/soap/SoapNode.h"
#include "platform/soap/SoapValue.h"

#include <QMutex>
#include <QStringList>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

enum class SoapFieldKind {
    String,
    Int,
    Short,
    Int64,
    UInt,
    Double,
    Float,
    Decimal,
    Bool,
    DateTime,
    Bytes,   // xsd:base64Binary
    Variant, // any XML type, written with xsi:type
    Array,   // ArrayOfanyType
    Object,  // nested TRemotable
    Enum,    // text from a fixed list
};

class TRemotable;
using TRemotablePtr = std::shared_ptr<TRemotable>;

class TRemotable {
public:
    TRemotable(const QString& xmlTypeName, const QString& namespaceUri);
    virtual ~TRemotable() = default;

    QString XmlTypeName() const { return m_typeName; }
    QString NamespaceUri() const { return m_ns; }

    int FieldCount() const { return int(m_fields.size()); }
    int FieldIndex(const QString& name) const; // -1 when unknown
    QString FieldName(int index) const;
    bool IsSpecified(int index) const;
    bool IsSpecified(const QString& name) const;
    void SetSpecified(int index, bool specified);

    // Generic access (typed accessors of the derived classes call these).
    Variant Value(int index) const;
    void SetValue(int index, const Variant& value); // raises the specified flag
    TRemotablePtr Object(int index) const;
    void SetObject(int index, TRemotablePtr value); // raises the specified flag
    // Typed reads; an unset or Null field reads as 0, false, "" or no bytes.
    int IntValue(int index) const;
    qint64 Int64Value(int index) const;
    double DoubleValue(int index) const;
    bool BoolValue(int index) const;
    QString StringValue(int index) const;
    QByteArray BytesValue(int index) const;
    TDateTime DateTimeValue(int index) const;

    // Writes the specified fields as children of `element` (named by the caller).
    virtual void WriteTo(SoapNode& element, const SoapValueOptions& options = {}) const;
    // An element holding this object.
    SoapNode ToNode(const QString& namespaceUri, const QString& localName, const SoapValueOptions& options = {}) const;
    // Reads the children of `element`; fields found become specified, others are cleared.
    virtual void ReadFrom(const SoapNode& element);

protected:
    // Declares a field; returns its index. `xmlName` defaults to `name`, the
    // field's element namespace to the type's namespace.
    int AddField(const QString& name, SoapFieldKind kind, const QString& xmlName = QString(),
                 const QString& fieldNamespace = QString());
    int AddObjectField(const QString& name, std::function<TRemotablePtr()> factory, const QString& xmlName = QString(),
                       const QString& fieldNamespace = QString());

private:
    struct Field {
        QString Name;
        QString XmlName;
        QString Namespace;
        SoapFieldKind Kind;
        bool Specified = false;
        Variant Value;
        TRemotablePtr Obj;
        std::function<TRemotablePtr()> Factory;
    };
    QString m_typeName;
    QString m_ns;
    std::vector<Field> m_fields;
};

// Registry of remotable types: type name -> namespace and XML name.
struct RemotableTypeInfo {
    QString TypeName;
    QString NamespaceUri;
    QString XmlName;
    std::function<TRemotablePtr()> Factory; // may be empty
};

class TRemotableClassRegistry {
public:
    // Registering the same type again replaces nothing and is harmless.
    void RegisterXSClass(const QString& typeName, const QString& namespaceUri, const QString& xmlName = QString(),
                         std::function<TRemotablePtr()> factory = {});
    bool IsRegistered(const QString& typeName) const;
    std::optional<RemotableTypeInfo> Find(const QString& typeName) const;
    std::optional<RemotableTypeInfo> FindByXml(const QString& namespaceUri, const QString& xmlName) const;
    TRemotablePtr Create(const QString& typeName) const; // nullptr without factory
    int Count() const;

private:
    mutable QMutex m_mutex;
    std::vector<RemotableTypeInfo> m_types;
};
TRemotableClassRegistry& RemClassRegistry();

// Registry of invokable interfaces (service contracts).
struct InvokableInterfaceInfo {
    QString Name;              // "IKWsPxWCF"
    QString NamespaceUri;      // target namespace
    QString SoapActionPattern; // "urn:x/IKWsPxWCF/%operationName%"
    bool DocumentLiteral = true;
    QString Encoding = QStringLiteral("UTF-8");
    QStringList Operations; // in interface order
    QString ServiceName;    // for WSDL look-ups, optional
    QString PortName;

    QString SoapAction(const QString& operation) const; // pattern with the name in place
};

class TInvokableRegistry {
public:
    // Registering an interface again updates its entry; never an error.
    void RegisterInterface(const InvokableInterfaceInfo& info);
    void RegisterDefaultSOAPAction(const QString& interfaceName, const QString& pattern);
    bool IsRegistered(const QString& interfaceName) const;
    std::optional<InvokableInterfaceInfo> Find(const QString& interfaceName) const;
    QString SoapAction(const QString& interfaceName, const QString& operation) const; // "" when unknown
    int Count() const;

private:
    mutable QMutex m_mutex;
    std::vector<InvokableInterfaceInfo> m_interfaces;
};
TInvokableRegistry& InvRegistry();
