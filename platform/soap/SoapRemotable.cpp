/*
 * Converts objects with declared, typed fields to and from SOAP element trees, and keeps two
 * process-wide registries, of types and of service interfaces. A derived type declares its fields
 * first; the index returned for each is the key for later reads and writes. WriteTo and ReadFrom
 * walk that one field table and choose the XML form by the field's kind, recursing into nested
 * objects. Both registries are lists guarded by a mutex, and look-ups hand out copies, so a result
 * stays usable after the lock is released. The field table itself has no lock.
 */
#include "platform/soap/SoapRemotable.h"

#include <QMutexLocker>

TRemotable::TRemotable(const QString& xmlTypeName, const QString& namespaceUri)
    : m_typeName(xmlTypeName), m_ns(namespaceUri) {}

// The index is the field's position. Fields are only ever appended, so an index stays valid for
// the object's life, and the order of these calls is the order of the written elements.
int TRemotable::AddField(const QString& name, SoapFieldKind kind, const QString& xmlName,
                         const QString& fieldNamespace) {
    Field f;
    f.Name = name;
    f.XmlName = xmlName.isEmpty() ? name : xmlName;
    f.Namespace = fieldNamespace.isEmpty() ? m_ns : fieldNamespace;
    f.Kind = kind;
    m_fields.push_back(std::move(f));
    return int(m_fields.size()) - 1;
}

int TRemotable::AddObjectField(const QString& name, std::function<TRemotablePtr()> factory, const QString& xmlName,
                               const QString& fieldNamespace) {
    const int i = AddField(name, SoapFieldKind::Object, xmlName, fieldNamespace);
    // Set through the index, after AddField has stored the entry in the vector.
    m_fields[i].Factory = std::move(factory);
    return i;
}

// Linear, case-sensitive search; if a name was declared twice, the first declaration wins.
int TRemotable::FieldIndex(const QString& name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name == name) return int(i);
    return -1;
}

// at() checks the range here and in the accessors below: the -1 FieldIndex gives for an unknown
// name turns into a huge unsigned index and throws std::out_of_range.
QString TRemotable::FieldName(int index) const { return m_fields.at(index).Name; }
bool TRemotable::IsSpecified(int index) const { return m_fields.at(index).Specified; }
// Unlike the overload taking an index, an unknown name gives false instead of an exception.
bool TRemotable::IsSpecified(const QString& name) const {
    const int i = FieldIndex(name);
    return i >= 0 && m_fields[i].Specified;
}
// Changes only the flag. Lowering it keeps the stored value but leaves the field out of the
// output; raising it on a field never set makes WriteTo emit a default such as "0" or "false".
void TRemotable::SetSpecified(int index, bool specified) { m_fields.at(index).Specified = specified; }

Variant TRemotable::Value(int index) const { return m_fields.at(index).Value; }

// The value is not checked against the field's kind; conversion waits until WriteTo or a typed
// read.
void TRemotable::SetValue(int index, const Variant& value) {
    Field& f = m_fields.at(index);
    f.Value = value;
    f.Specified = true;
}

TRemotablePtr TRemotable::Object(int index) const { return m_fields.at(index).Obj; }

// Ownership is shared, so later changes to the object show up in the output. A null pointer still
// counts as specified and is written as xsi:nil.
void TRemotable::SetObject(int index, TRemotablePtr value) {
    Field& f = m_fields.at(index);
    f.Obj = std::move(value);
    f.Specified = true;
}

int TRemotable::IntValue(int index) const {
    const Variant& v = m_fields.at(index).Value;
    return v.IsClear() ? 0 : v.toInt();
}
qint64 TRemotable::Int64Value(int index) const {
    const Variant& v = m_fields.at(index).Value;
    return v.IsClear() ? 0 : v.toInt64();
}
double TRemotable::DoubleValue(int index) const {
    const Variant& v = m_fields.at(index).Value;
    return v.IsClear() ? 0.0 : v.toDouble();
}
bool TRemotable::BoolValue(int index) const {
    const Variant& v = m_fields.at(index).Value;
    return v.IsClear() ? false : v.toBool();
}
QString TRemotable::StringValue(int index) const { return VarToStr(m_fields.at(index).Value); }
QByteArray TRemotable::BytesValue(int index) const {
    const Variant& v = m_fields.at(index).Value;
    // No conversion is tried: a value of another type, text for example, reads as no bytes.
    return v.IsBytes() ? v.toBytes() : QByteArray();
}
TDateTime TRemotable::DateTimeValue(int index) const {
    const Variant& v = m_fields.at(index).Value;
    return v.IsClear() ? 0.0 : v.toDateTime();
}

// Appends to `element` without clearing it, so a second call adds the fields again. Nested objects
// are written recursively and so must not form a cycle.
void TRemotable::WriteTo(SoapNode& element, const SoapValueOptions& options) const {
    for (const Field& f : m_fields) {
        if (!f.Specified) continue;
        SoapNode e(f.Namespace, f.XmlName);
        const Variant& v = f.Value;
        // Handled ahead of the Null test because nested objects live in Obj, while Value plays no
        // part for this kind.
        if (f.Kind == SoapFieldKind::Object) {
            if (f.Obj)
                f.Obj->WriteTo(e, options);
            else
                e.SetNil();
            element.Children.push_back(std::move(e));
            continue;
        }
        // Null becomes xsi:nil for the remaining kinds. An empty Variant is different: it passes
        // on to the switch, where numbers fall back to 0.
        if (v.IsNull()) {
            e.SetNil();
            element.Children.push_back(std::move(e));
            continue;
        }
        switch (f.Kind) {
        case SoapFieldKind::String:
        case SoapFieldKind::Enum: e.Text = VarToStr(v); break;
        case SoapFieldKind::Int:
        case SoapFieldKind::Short: e.Text = QString::number(v.IsEmpty() ? 0 : v.toInt()); break;
        case SoapFieldKind::Int64: e.Text = QString::number(v.IsEmpty() ? 0 : v.toInt64()); break;
        // Goes through 64 bits because the upper half of the unsigned range, 4000000000 for
        // example, does not fit a signed 32-bit int.
        case SoapFieldKind::UInt: e.Text = QString::number(quint32(v.IsEmpty() ? 0 : v.toInt64())); break;
        case SoapFieldKind::Double:
        case SoapFieldKind::Float:
        case SoapFieldKind::Decimal:
            e.Text = XsdDoubleToText(v.IsEmpty() ? 0.0 : v.toDouble(), options.LocaleDecimalSeparator);
            break;
        case SoapFieldKind::Bool:
            e.Text = (!v.IsEmpty() && v.toBool()) ? QStringLiteral("true") : QStringLiteral("false");
            break;
        case SoapFieldKind::DateTime: e.Text = XsdDateTimeToText(v.IsEmpty() ? 0.0 : v.toDateTime()); break;
        case SoapFieldKind::Bytes: e.SetBinary(v.IsBytes() ? v.toBytes() : QByteArray()); break;
        case SoapFieldKind::Variant:
            if (v.IsEmpty())
                e.SetNil();
            else
                VariantToNode(v, e, options);
            break;
        // Replaces the whole element prepared above, hence the namespace and name are passed
        // again.
        case SoapFieldKind::Array: e = MakeArrayElement(f.Namespace, f.XmlName, v, options); break;
        case SoapFieldKind::Object: break;
        }
        element.Children.push_back(std::move(e));
    }
}

// WriteTo is virtual, so a derived type's own version fills the element.
SoapNode TRemotable::ToNode(const QString& namespaceUri, const QString& localName,
                            const SoapValueOptions& options) const {
    SoapNode e(namespaceUri, localName);
    WriteTo(e, options);
    return e;
}

// Goes by the declared fields, not by the incoming elements: child order is irrelevant, unknown
// children are ignored, and the first child with the local name is taken whatever its namespace. A
// conversion error leaves earlier fields updated and later ones with their old contents.
void TRemotable::ReadFrom(const SoapNode& element) {
    for (Field& f : m_fields) {
        const SoapNode* c = element.Child(f.XmlName);
        f.Specified = c != nullptr;
        // Clears old contents first, so a reused object keeps nothing from a previous message in a
        // field now absent.
        f.Value = Variant();
        f.Obj.reset();
        if (!c) continue;
        if (c->IsNil()) {
            // The field stays specified, so writing the object back yields xsi:nil again. For an
            // Object field, Obj is left null.
            f.Value = Null;
            continue;
        }
        switch (f.Kind) {
        case SoapFieldKind::String:
        case SoapFieldKind::Enum: f.Value = Variant(c->Text); break;
        case SoapFieldKind::Int: f.Value = Variant(c->AsInt()); break;
        case SoapFieldKind::Short: f.Value = Variant(std::int16_t(c->AsInt())); break;
        case SoapFieldKind::Int64: f.Value = Variant(std::int64_t(c->AsInt64())); break;
        case SoapFieldKind::UInt: f.Value = Variant::FromLongWord(c->AsUInt()); break;
        case SoapFieldKind::Double:
        case SoapFieldKind::Decimal: f.Value = Variant(c->AsDouble()); break;
        case SoapFieldKind::Float: f.Value = Variant::FromSingle(float(c->AsDouble())); break;
        case SoapFieldKind::Bool: f.Value = Variant(c->AsBool()); break;
        case SoapFieldKind::DateTime: f.Value = Variant::FromDateTime(c->AsDateTime()); break;
        case SoapFieldKind::Bytes: f.Value = Variant::FromBytes(c->AsBytes()); break;
        case SoapFieldKind::Variant: f.Value = NodeToVariant(*c); break;
        case SoapFieldKind::Array: f.Value = ArrayNodeToVariant(*c); break;
        case SoapFieldKind::Object:
            // Without a factory the nested content is not read; the field is specified with a null
            // object.
            if (f.Factory) {
                f.Obj = f.Factory();
                if (f.Obj) f.Obj->ReadFrom(*c);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------- registries

void TRemotableClassRegistry::RegisterXSClass(const QString& typeName, const QString& namespaceUri,
                                              const QString& xmlName, std::function<TRemotablePtr()> factory) {
    // The lock covers search and insertion together, so two threads registering one name cannot
    // both append it.
    QMutexLocker lock(&m_mutex);
    for (auto& t : m_types)
        if (t.TypeName == typeName) {
            t.NamespaceUri = namespaceUri;
            t.XmlName = xmlName.isEmpty() ? typeName : xmlName;
            // A repeated registration without a factory keeps the earlier one, though namespace
            // and XML name are overwritten.
            if (factory) t.Factory = std::move(factory);
            return;
        }
    m_types.push_back({typeName, namespaceUri, xmlName.isEmpty() ? typeName : xmlName, std::move(factory)});
}

bool TRemotableClassRegistry::IsRegistered(const QString& typeName) const { return Find(typeName).has_value(); }

std::optional<RemotableTypeInfo> TRemotableClassRegistry::Find(const QString& typeName) const {
    QMutexLocker lock(&m_mutex);
    for (const auto& t : m_types)
        if (t.TypeName == typeName) return t;
    return std::nullopt;
}

// Only type names are unique here; if several types share a namespace and XML name, the first
// registered is returned.
std::optional<RemotableTypeInfo> TRemotableClassRegistry::FindByXml(const QString& namespaceUri,
                                                                    const QString& xmlName) const {
    QMutexLocker lock(&m_mutex);
    for (const auto& t : m_types)
        if (t.XmlName == xmlName && t.NamespaceUri == namespaceUri) return t;
    return std::nullopt;
}

// The factory runs on a copy after Find has released the mutex, so it may call the registry itself
// without deadlock.
TRemotablePtr TRemotableClassRegistry::Create(const QString& typeName) const {
    const auto t = Find(typeName);
    return t && t->Factory ? t->Factory() : nullptr;
}

int TRemotableClassRegistry::Count() const {
    QMutexLocker lock(&m_mutex);
    return int(m_types.size());
}

TRemotableClassRegistry& RemClassRegistry() {
    // Built on first use, which lets static initialisers in other source files register types
    // whatever their order.
    static TRemotableClassRegistry registry;
    return registry;
}

// Replaces every occurrence of the placeholder, in any letter case:
// "urn:x/IKWsPxWCF/%operationName%" with "Ping" gives "urn:x/IKWsPxWCF/Ping". A pattern without it
// comes back unchanged.
QString InvokableInterfaceInfo::SoapAction(const QString& operation) const {
    QString a = SoapActionPattern;
    a.replace(QLatin1String("%operationName%"), operation, Qt::CaseInsensitive);
    return a;
}

void TInvokableRegistry::RegisterInterface(const InvokableInterfaceInfo& info) {
    QMutexLocker lock(&m_mutex);
    for (auto& i : m_interfaces)
        if (i.Name == info.Name) {
            // The whole entry is replaced, including a pattern set earlier by
            // RegisterDefaultSOAPAction, so a separate default pattern has to be registered after
            // the interface.
            i = info;
            return;
        }
    m_interfaces.push_back(info);
}

void TInvokableRegistry::RegisterDefaultSOAPAction(const QString& interfaceName, const QString& pattern) {
    QMutexLocker lock(&m_mutex);
    for (auto& i : m_interfaces)
        if (i.Name == interfaceName) {
            i.SoapActionPattern = pattern;
            return;
        }
    // An unknown interface gets an entry holding just name and pattern; from then on IsRegistered
    // reports it and Count includes it.
    InvokableInterfaceInfo info;
    info.Name = interfaceName;
    info.SoapActionPattern = pattern;
    m_interfaces.push_back(info);
}

bool TInvokableRegistry::IsRegistered(const QString& interfaceName) const { return Find(interfaceName).has_value(); }

std::optional<InvokableInterfaceInfo> TInvokableRegistry::Find(const QString& interfaceName) const {
    QMutexLocker lock(&m_mutex);
    for (const auto& i : m_interfaces)
        if (i.Name == interfaceName) return i;
    return std::nullopt;
}

QString TInvokableRegistry::SoapAction(const QString& interfaceName, const QString& operation) const {
    const auto i = Find(interfaceName);
    return i ? i->SoapAction(operation) : QString();
}

int TInvokableRegistry::Count() const {
    QMutexLocker lock(&m_mutex);
    return int(m_interfaces.size());
}

TInvokableRegistry& InvRegistry() {
    static TInvokableRegistry registry;
    return registry;
}
