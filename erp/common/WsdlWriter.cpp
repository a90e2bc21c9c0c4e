/*
 * Turns a SOAP contract into a WSDL 1.1 document, as indented XML in a byte array. WriteWsdl runs
 * a Writer once: it first settles the namespace prefixes, then writes types, messages, port type,
 * binding and service in turn. The sections refer to one another by name, so messageName and
 * bindingName serve both the side that defines a name and the side that refers to it. Operations
 * not marked as published are left out, and a header counts only when a published operation uses
 * it.
 */
#include "erp/common/WsdlWriter.h"

#include <QMap>
#include <QSet>
#include <QXmlStreamWriter>

namespace kg::erp {

namespace {

const QString kWsdl = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
const QString kSoap = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
const QString kHttpTransport = QStringLiteral("http://schemas.xmlsoap.org/soap/http");

// Single use: Write fills m_prefix and takes the stream to the end of the document. The contract
// and the output buffer are borrowed and must outlive the object.
class Writer {
public:
    Writer(const SoapContract& c, QByteArray* out) : m_c(c), m_w(out) { m_w.setAutoFormatting(true); }

    void Write(const QString& address) {
        // Prefixes have to be settled first: the declarations on the root and the names written as
        // text inside attribute values, such as type="tns:Foo", both come from m_prefix.
        collectNamespaces();
        m_w.writeStartDocument();
        // Called before any start element, writeNamespace attaches the declarations to the next
        // one, here definitions, so the prefixes hold throughout the document.
        m_w.writeNamespace(kWsdl, QStringLiteral("wsdl"));
        m_w.writeNamespace(kSoap, QStringLiteral("soap"));
        // The map is ordered by namespace, so equal contracts give the declarations in the same
        // order.
        for (auto it = m_prefix.cbegin(); it != m_prefix.cend(); ++it) m_w.writeNamespace(it.key(), it.value());
        m_w.writeStartElement(kWsdl, QStringLiteral("definitions"));
        m_w.writeAttribute(QStringLiteral("name"), m_c.ServiceName);
        m_w.writeAttribute(QStringLiteral("targetNamespace"), m_c.Namespace);
        writeTypes();
        writeMessages();
        writePortType();
        writeBinding();
        writeService(address);
        m_w.writeEndElement();
        m_w.writeEndDocument();
    }

private:
    // Keeps the contract's order. The pointers refer to elements of m_c.Operations and hold only
    // while that container is unchanged.
    std::vector<const SoapOperationDesc*> published() const {
        std::vector<const SoapOperationDesc*> ops;
        for (const SoapOperationDesc& op : m_c.Operations)
            if (op.Published) ops.push_back(&op);
        return ops;
    }

    // Distinct header names in order of first use. A header that an operation both takes and
    // returns appears once, so its element and its message are defined once.
    QStringList usedHeaders() const {
        QStringList names;
        for (const SoapOperationDesc* op : published())
            for (const QString& h : op->InputHeaders + op->OutputHeaders)
                if (!names.contains(h)) names << h;
        return names;
    }

    // The first call for a namespace fixes its prefix and later ones do nothing. The tests run in
    // order of precedence: a header namespace equal to the contract's gets tns, not hd. Namespaces
    // with no fixed prefix are numbered q1, q2 and so on.
    void addNamespace(const QString& ns) {
        if (ns.isEmpty() || m_prefix.contains(ns)) return;
        if (ns == SoapNs::Xsd)
            m_prefix.insert(ns, QStringLiteral("xs"));
        else if (ns == m_c.Namespace)
            m_prefix.insert(ns, QStringLiteral("tns"));
        else if (ns == m_c.HeaderNamespace)
            m_prefix.insert(ns, QStringLiteral("hd"));
        else
            m_prefix.insert(ns, QStringLiteral("q%1").arg(++m_next));
    }

    void collectNamespaces() {
        addNamespace(SoapNs::Xsd);
        // Added even when no type lives there, since references to messages, the port type and the
        // binding are written with a literal "tns:".
        addNamespace(m_c.Namespace);
        if (!usedHeaders().isEmpty()) addNamespace(m_c.HeaderNamespace);
        for (const SoapTypeDesc& t : m_c.Types) addNamespace(t.Name.Namespace);
        for (const SoapOperationDesc* op : published()) addNamespace(m_c.NamespaceOf(*op));
    }

    // The stream writer does not resolve names inside attribute values, so the prefix is put in by
    // hand. The namespace must have been collected before; one that was not would give an empty
    // prefix.
    QString qname(const SoapTypeName& t) const { return m_prefix.value(t.Namespace) + QLatin1Char(':') + t.Name; }

    // XML Schema forbids minOccurs and maxOccurs on top-level elements, so they are written only
    // inside a sequence. maxOccurs is left out at 1, the schema default, and a negative value
    // means no limit: MinOccurs 0 with MaxOccurs -1 gives minOccurs="0" maxOccurs="unbounded".
    void element(const SoapElementDesc& e, bool topLevel) {
        // Attributes can still follow writeEmptyElement; the tag is closed by the next write, so
        // it takes no writeEndElement.
        m_w.writeEmptyElement(SoapNs::Xsd, QStringLiteral("element"));
        m_w.writeAttribute(QStringLiteral("name"), e.Name);
        m_w.writeAttribute(QStringLiteral("type"), qname(e.Type));
        if (!topLevel) {
            m_w.writeAttribute(QStringLiteral("minOccurs"), QString::number(e.MinOccurs));
            if (e.MaxOccurs != 1)
                m_w.writeAttribute(QStringLiteral("maxOccurs"),
                                   e.MaxOccurs < 0 ? QStringLiteral("unbounded") : QString::number(e.MaxOccurs));
        }
        if (e.Nillable) m_w.writeAttribute(QStringLiteral("nillable"), QStringLiteral("true"));
    }

    void sequence(const std::vector<SoapElementDesc>& elements) {
        m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("sequence"));
        for (const SoapElementDesc& e : elements) element(e, false);
        m_w.writeEndElement();
    }

    // Declares the element that carries a request or a response. With a named type the element
    // refers to it and `elements` is ignored; without one the type is written in place as an
    // anonymous complexType, whose sequence is empty when there are no parameters.
    void wrapper(const QString& name, const std::vector<SoapElementDesc>& elements, const SoapTypeName& type) {
        if (!type.IsNull()) {
            m_w.writeEmptyElement(SoapNs::Xsd, QStringLiteral("element"));
            m_w.writeAttribute(QStringLiteral("name"), name);
            m_w.writeAttribute(QStringLiteral("type"), qname(type));
            return;
        }
        m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("element"));
        m_w.writeAttribute(QStringLiteral("name"), name);
        m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("complexType"));
        sequence(elements);
        m_w.writeEndElement();
        m_w.writeEndElement();
    }

    void type(const SoapTypeDesc& t) {
        // A simple type is a restriction of Base, and its Sequence is ignored. Enumeration and
        // pattern may both be present, and a value must then satisfy both.
        if (t.Simple) {
            m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("simpleType"));
            m_w.writeAttribute(QStringLiteral("name"), t.Name.Name);
            m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("restriction"));
            m_w.writeAttribute(QStringLiteral("base"), qname(t.Base));
            for (const QString& v : t.Enumeration) {
                m_w.writeEmptyElement(SoapNs::Xsd, QStringLiteral("enumeration"));
                m_w.writeAttribute(QStringLiteral("value"), v);
            }
            // An empty pattern would admit only the empty string, so none is written when it is
            // not set.
            if (!t.Pattern.isEmpty()) {
                m_w.writeEmptyElement(SoapNs::Xsd, QStringLiteral("pattern"));
                m_w.writeAttribute(QStringLiteral("value"), t.Pattern);
            }
            m_w.writeEndElement();
            m_w.writeEndElement();
            return;
        }
        m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("complexType"));
        m_w.writeAttribute(QStringLiteral("name"), t.Name.Name);
        sequence(t.Sequence);
        m_w.writeEndElement();
    }

    void writeTypes() {
        // One schema per namespace, holding its types and its top-level elements.
        QStringList namespaces;
        // Namespaces are kept in order of first appearance: types, published operations, headers.
        // One that serves all three still gives a single schema.
        auto add = [&](const QString& ns) {
            if (!namespaces.contains(ns)) namespaces << ns;
        };
        for (const SoapTypeDesc& t : m_c.Types) add(t.Name.Namespace);
        for (const SoapOperationDesc* op : published()) add(m_c.NamespaceOf(*op));
        const QStringList headers = usedHeaders();
        if (!headers.isEmpty()) add(m_c.HeaderNamespace);

        m_w.writeStartElement(kWsdl, QStringLiteral("types"));
        for (const QString& ns : namespaces) {
            std::vector<const SoapTypeDesc*> types;
            for (const SoapTypeDesc& t : m_c.Types)
                if (t.Name.Namespace == ns) types.push_back(&t);
            std::vector<const SoapOperationDesc*> ops;
            for (const SoapOperationDesc* op : published())
                if (m_c.NamespaceOf(*op) == ns) ops.push_back(op);
            std::vector<const SoapElementDesc*> headerElements;
            // Header elements belong only to the schema whose target is the header namespace; for
            // the others this list stays empty.
            if (ns == m_c.HeaderNamespace)
                for (const QString& h : headers)
                    if (const SoapElementDesc* e = m_c.HeaderElement(h)) headerElements.push_back(e);

            // Namespaces this schema refers to.
            QStringList imports;
            // A schema must import each foreign namespace it refers to, once. With elements of
            // types b:X and b:Y it imports b a single time. Built-in XSD types need no import, and
            // a null type means the wrapper is written in place.
            auto refer = [&](const SoapTypeName& t) {
                if (!t.IsNull() && !t.IsXsd() && t.Namespace != ns && !imports.contains(t.Namespace))
                    imports << t.Namespace;
            };
            for (const SoapTypeDesc* t : types)
                for (const SoapElementDesc& e : t->Sequence) refer(e.Type);
            for (const SoapOperationDesc* op : ops) {
                refer(op->InputType);
                refer(op->OutputType);
                for (const SoapElementDesc& e : op->Input) refer(e.Type);
                for (const SoapElementDesc& e : op->Output) refer(e.Type);
            }
            for (const SoapElementDesc* e : headerElements) refer(e->Type);

            m_w.writeStartElement(SoapNs::Xsd, QStringLiteral("schema"));
            m_w.writeAttribute(QStringLiteral("elementFormDefault"), QStringLiteral("qualified"));
            m_w.writeAttribute(QStringLiteral("targetNamespace"), ns);
            // XML Schema wants imports ahead of the schema's own declarations. They give the
            // namespace without a location, as the contract's types sit in sibling schemas of this
            // same section.
            for (const QString& i : imports) {
                m_w.writeEmptyElement(SoapNs::Xsd, QStringLiteral("import"));
                m_w.writeAttribute(QStringLiteral("namespace"), i);
            }
            for (const SoapTypeDesc* t : types) type(*t);
            for (const SoapOperationDesc* op : ops) {
                // An operation Foo gives the elements Foo and FooResponse. writeMessages builds
                // the same two names for its parts, so a change to either must be made in both.
                wrapper(op->Name, op->Input, op->InputType);
                wrapper(op->Name + QStringLiteral("Response"), op->Output, op->OutputType);
            }
            for (const SoapElementDesc* e : headerElements) element(*e, true);
            m_w.writeEndElement();
        }
        m_w.writeEndElement();
    }

    // Port type IFoo and operation Bar give IFoo_Bar_InputMessage and IFoo_Bar_OutputMessage.
    // writeMessages defines these names and writePortType refers to them.
    QString messageName(const SoapOperationDesc& op, bool output) const {
        return QStringLiteral("%1_%2_%3")
            .arg(m_c.PortType, op.Name, output ? QStringLiteral("OutputMessage") : QStringLiteral("InputMessage"));
    }

    void writeMessages() {
        for (const SoapOperationDesc* op : published()) {
            // Each message has one part that points to a wrapper element, as the document/literal
            // wrapped style expects.
            for (const bool output : {false, true}) {
                m_w.writeStartElement(kWsdl, QStringLiteral("message"));
                m_w.writeAttribute(QStringLiteral("name"), messageName(*op, output));
                m_w.writeEmptyElement(kWsdl, QStringLiteral("part"));
                m_w.writeAttribute(QStringLiteral("name"), QStringLiteral("parameters"));
                m_w.writeAttribute(QStringLiteral("element"), m_prefix.value(m_c.NamespaceOf(*op)) + QLatin1Char(':') +
                                                                  op->Name +
                                                                  (output ? QStringLiteral("Response") : QString()));
                m_w.writeEndElement();
            }
        }
        // One message per distinct header, however many operations use it. bindingMessage repeats
        // both the "Header_" name and the part name, so they must change together.
        for (const QString& h : usedHeaders()) {
            m_w.writeStartElement(kWsdl, QStringLiteral("message"));
            m_w.writeAttribute(QStringLiteral("name"), QStringLiteral("Header_") + h);
            m_w.writeEmptyElement(kWsdl, QStringLiteral("part"));
            m_w.writeAttribute(QStringLiteral("name"), h);
            m_w.writeAttribute(QStringLiteral("element"), m_prefix.value(m_c.HeaderNamespace) + QLatin1Char(':') + h);
            m_w.writeEndElement();
        }
    }

    void writePortType() {
        m_w.writeStartElement(kWsdl, QStringLiteral("portType"));
        m_w.writeAttribute(QStringLiteral("name"), m_c.PortType);
        for (const SoapOperationDesc* op : published()) {
            m_w.writeStartElement(kWsdl, QStringLiteral("operation"));
            m_w.writeAttribute(QStringLiteral("name"), op->Name);
            m_w.writeEmptyElement(kWsdl, QStringLiteral("input"));
            m_w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:") + messageName(*op, false));
            m_w.writeEmptyElement(kWsdl, QStringLiteral("output"));
            m_w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:") + messageName(*op, true));
            m_w.writeEndElement();
        }
        m_w.writeEndElement();
    }

    // Headers are listed per direction, while usedHeaders joins both lists, so each header named
    // here has its message.
    void bindingMessage(const QString& direction, const QStringList& headers) {
        m_w.writeStartElement(kWsdl, direction);
        m_w.writeEmptyElement(kSoap, QStringLiteral("body"));
        m_w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
        for (const QString& h : headers) {
            m_w.writeEmptyElement(kSoap, QStringLiteral("header"));
            m_w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:Header_") + h);
            m_w.writeAttribute(QStringLiteral("part"), h);
            m_w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
        }
        m_w.writeEndElement();
    }

    QString bindingName() const { return QStringLiteral("BasicHttpBinding_") + m_c.PortType; }

    void writeBinding() {
        m_w.writeStartElement(kWsdl, QStringLiteral("binding"));
        m_w.writeAttribute(QStringLiteral("name"), bindingName());
        m_w.writeAttribute(QStringLiteral("type"), QStringLiteral("tns:") + m_c.PortType);
        m_w.writeEmptyElement(kSoap, QStringLiteral("binding"));
        m_w.writeAttribute(QStringLiteral("transport"), kHttpTransport);
        m_w.writeAttribute(QStringLiteral("style"), QStringLiteral("document"));
        for (const SoapOperationDesc* op : published()) {
            m_w.writeStartElement(kWsdl, QStringLiteral("operation"));
            // WSDL matches binding operations to those of the port type by name; both loops walk
            // the same published list.
            m_w.writeAttribute(QStringLiteral("name"), op->Name);
            m_w.writeEmptyElement(kSoap, QStringLiteral("operation"));
            m_w.writeAttribute(QStringLiteral("soapAction"), op->SoapAction);
            m_w.writeAttribute(QStringLiteral("style"), QStringLiteral("document"));
            bindingMessage(QStringLiteral("input"), op->InputHeaders);
            bindingMessage(QStringLiteral("output"), op->OutputHeaders);
            m_w.writeEndElement();
        }
        m_w.writeEndElement();
    }

    // The address goes in as given, with no check. The port finds its binding through bindingName,
    // which writeBinding used to define it.
    void writeService(const QString& address) {
        m_w.writeStartElement(kWsdl, QStringLiteral("service"));
        m_w.writeAttribute(QStringLiteral("name"), m_c.ServiceName);
        m_w.writeStartElement(kWsdl, QStringLiteral("port"));
        m_w.writeAttribute(QStringLiteral("name"), bindingName());
        m_w.writeAttribute(QStringLiteral("binding"), QStringLiteral("tns:") + bindingName());
        m_w.writeEmptyElement(kSoap, QStringLiteral("address"));
        m_w.writeAttribute(QStringLiteral("location"), address);
        m_w.writeEndElement();
        m_w.writeEndElement();
    }

    const SoapContract& m_c;
    QXmlStreamWriter m_w;
    QMap<QString, QString> m_prefix; // namespace -> prefix
    // Last number given to a q prefix; it is incremented before use, so the first is q1.
    int m_next = 0;
};

} // namespace

QByteArray WriteWsdl(const SoapContract& contract, const QString& address) {
    QByteArray out;
    Writer(contract, &out).Write(address);
    return out;
}

} // namespace kg::erp
