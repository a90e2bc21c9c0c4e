/*
 * Walks a WSDL once with a streaming reader, recording what it defines and queuing each reference
 * it meets. Names on both sides take the form "{namespace}local", so a definition and a reference
 * match by plain string comparison whatever prefixes the document uses. The queue is checked only
 * after the walk, because a reference may come before its definition. What finds no match ends up
 * in the unresolved list, which stays empty for a consistent document.
 */
#pragma once
// What a WSDL document names and does not define: schema types and elements,
// messages, the port type and the binding, each resolved through the
// namespace prefixes in scope. A SOAP client that reads the WSDL fails on any
// of them.
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

namespace kgtest {

struct WsdlIndex {
    QSet<QString> types, elements, messages, portTypes, bindings; // "{ns}name"
    QMap<QString, QString> elementTypes;                          // top-level element -> its type
    QMap<QString, QStringList> elementChildren; // top-level element -> its own sequence's element names
    QStringList unresolved;                     // "kind {ns}name"
};

inline WsdlIndex IndexWsdl(const QByteArray& wsdl) {
    const QString xs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
    const QString wsdlNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
    const QString soapNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
    WsdlIndex index;
    // One prefix map per open element, innermost last. Each start element pushes one, even an
    // empty one, so that each end element can pop exactly one.
    std::vector<QMap<QString, QString>> scopes;
    struct Ref {
        QString kind, name;
    };
    // Names are stored already resolved, since the prefix scopes they depend on are gone by the
    // time the list is checked.
    std::vector<Ref> refs;
    QString schemaNs, definitionsNs;
    // -1 outside a schema, 0 on the schema element itself, 1 on its direct children, which are the
    // global declarations.
    int depthInSchema = -1;
    QString topElement;
    // Searches from the innermost scope outwards, so a redeclared prefix hides the outer one. A
    // name without a colon looks up the empty prefix, which is the default namespace. An
    // undeclared prefix gives "{}name".
    auto resolve = [&](const QString& qname) {
        const qsizetype colon = qname.indexOf(QLatin1Char(':'));
        const QString prefix = colon >= 0 ? qname.left(colon) : QString();
        QString uri;
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            if (it->contains(prefix)) {
                uri = it->value(prefix);
                break;
            }
        return QStringLiteral("{%1}%2").arg(uri, qname.mid(colon + 1));
    };
    QXmlStreamReader r(wsdl);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) {
            scopes.pop_back();
            if (depthInSchema >= 0) --depthInSchema;
            continue;
        }
        if (!r.isStartElement()) continue;
        QMap<QString, QString> scope;
        for (const auto& d : r.namespaceDeclarations())
            scope.insert(d.prefix().toString(), d.namespaceUri().toString());
        scopes.push_back(scope);
        if (depthInSchema >= 0) ++depthInSchema;
        const QString ns = r.namespaceUri().toString();
        const QString local = r.name().toString();
        const auto a = r.attributes();
        const QString name = a.value(QStringLiteral("name")).toString();
        // Queues nothing when the attribute is absent; the input and output elements inside a
        // binding, for instance, need not name a message.
        auto ref = [&](const char* kind, const char* attribute) {
            if (a.hasAttribute(QLatin1String(attribute)))
                refs.push_back({QLatin1String(kind), resolve(a.value(QLatin1String(attribute)).toString())});
        };
        if (ns == wsdlNs && local == QLatin1String("definitions")) {
            definitionsNs = a.value(QStringLiteral("targetNamespace")).toString();
        } else if (ns == xs && local == QLatin1String("schema")) {
            schemaNs = a.value(QStringLiteral("targetNamespace")).toString();
            depthInSchema = 0;
        } else if (ns == xs) {
            const QString qualified = QStringLiteral("{%1}%2").arg(schemaNs, name);
            // Inline types have no name and cannot be referenced, so they are not indexed.
            if ((local == QLatin1String("complexType") || local == QLatin1String("simpleType")) && !name.isEmpty())
                index.types.insert(qualified);
            if (local == QLatin1String("element") && depthInSchema == 1) {
                topElement = qualified;
                index.elements.insert(qualified);
                // An element without a type attribute, such as one with an inline type, is stored
                // with an empty string.
                index.elementTypes.insert(qualified, a.hasAttribute(QStringLiteral("type"))
                                                         ? resolve(a.value(QStringLiteral("type")).toString())
                                                         : QString());
            }
            // A global complexType ends the previous element's claim; otherwise its members would
            // be listed as that element's children.
            if (local == QLatin1String("complexType") && depthInSchema == 1) topElement.clear();
            // With an inline type the element is at depth 1, complexType 2, sequence 3 and the
            // child element 4.
            if (local == QLatin1String("element") && depthInSchema > 1 && !topElement.isEmpty())
                index.elementChildren[topElement] << name;
            ref("type", "type");
            ref("type", "base");
        } else if (ns == wsdlNs) {
            const QString qualified = QStringLiteral("{%1}%2").arg(definitionsNs, name);
            if (local == QLatin1String("message")) index.messages.insert(qualified);
            if (local == QLatin1String("portType")) index.portTypes.insert(qualified);
            if (local == QLatin1String("binding")) {
                index.bindings.insert(qualified);
                // On a binding, the type attribute names a port type, not a schema type.
                ref("portType", "type");
            }
            if (local == QLatin1String("part")) ref("element", "element");
            if (local == QLatin1String("input") || local == QLatin1String("output")) ref("message", "message");
            if (local == QLatin1String("port")) ref("binding", "binding");
        } else if (ns == soapNs && local == QLatin1String("header")) {
            ref("message", "message");
        }
    }
    // Malformed XML ends the loop early; this entry keeps a truncated read from passing as a clean
    // result.
    if (r.hasError()) index.unresolved << QStringLiteral("XML: %1").arg(r.errorString());
    for (const Ref& x : refs) {
        // Types in the XML Schema namespace, such as xs:string, are defined by the standard and
        // not by the document, so they are accepted without a lookup.
        const bool builtIn =
            x.kind == QLatin1String("type") && x.name.startsWith(QLatin1Char('{') + xs + QLatin1Char('}'));
        const QSet<QString>& set = x.kind == QLatin1String("type")       ? index.types
                                   : x.kind == QLatin1String("element")  ? index.elements
                                   : x.kind == QLatin1String("message")  ? index.messages
                                   : x.kind == QLatin1String("portType") ? index.portTypes
                                                                         : index.bindings;
        // A missing name is listed once per reference, so it can appear several times.
        if (!builtIn && !set.contains(x.name)) index.unresolved << x.kind + QLatin1Char(' ') + x.name;
    }
    return index;
}

} // namespace kgtest
