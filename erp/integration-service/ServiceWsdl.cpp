#include "erp/integration-service/ServiceWsdl.h"

#include <QXmlStreamWriter>

namespace kg::integration {

QString WriteWsdl(const WsdlService& s, const QString& address) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    const QString wsdl = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
    const QString xs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
    const QString soap = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
    w.writeStartDocument();
    w.writeNamespace(wsdl, QStringLiteral("wsdl"));
    w.writeNamespace(xs, QStringLiteral("xs"));
    w.writeNamespace(soap, QStringLiteral("soap"));
    w.writeNamespace(s.targetNamespace, QStringLiteral("tns"));
    w.writeNamespace(s.dataNamespace, QStringLiteral("dc"));
    w.writeNamespace(s.headerNamespace, QStringLiteral("hd"));
    w.writeStartElement(wsdl, QStringLiteral("definitions"));
    w.writeAttribute(QStringLiteral("name"), s.serviceName);
    w.writeAttribute(QStringLiteral("targetNamespace"), s.targetNamespace);

    w.writeStartElement(wsdl, QStringLiteral("types"));
    // Result type.
    w.writeStartElement(xs, QStringLiteral("schema"));
    w.writeAttribute(QStringLiteral("elementFormDefault"), QStringLiteral("qualified"));
    w.writeAttribute(QStringLiteral("targetNamespace"), s.dataNamespace);
    w.writeStartElement(xs, QStringLiteral("complexType"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("T_SALIDA"));
    w.writeStartElement(xs, QStringLiteral("sequence"));
    for (const auto& [name, type] :
         {std::pair{"CODIGO_SALIDA", "xs:int"}, std::pair{"DESCRIPCION_SALIDA", "xs:string"}}) {
        w.writeEmptyElement(xs, QStringLiteral("element"));
        w.writeAttribute(QStringLiteral("minOccurs"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("name"), QLatin1String(name));
        w.writeAttribute(QStringLiteral("type"), QLatin1String(type));
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    // Header elements.
    w.writeStartElement(xs, QStringLiteral("schema"));
    w.writeAttribute(QStringLiteral("elementFormDefault"), QStringLiteral("qualified"));
    w.writeAttribute(QStringLiteral("targetNamespace"), s.headerNamespace);
    for (const WsdlHeaderElement& h : s.headerElements) {
        w.writeEmptyElement(xs, QStringLiteral("element"));
        w.writeAttribute(QStringLiteral("name"), h.name);
        w.writeAttribute(QStringLiteral("type"), h.xsdType);
    }
    w.writeEndElement();
    // Operation wrappers.
    w.writeStartElement(xs, QStringLiteral("schema"));
    w.writeAttribute(QStringLiteral("elementFormDefault"), QStringLiteral("qualified"));
    w.writeAttribute(QStringLiteral("targetNamespace"), s.targetNamespace);
    auto wrapper = [&](const QString& name, const QList<WsdlPart>& parts) {
        w.writeStartElement(xs, QStringLiteral("element"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeStartElement(xs, QStringLiteral("complexType"));
        w.writeStartElement(xs, QStringLiteral("sequence"));
        for (const WsdlPart& p : parts) {
            w.writeEmptyElement(xs, QStringLiteral("element"));
            w.writeAttribute(QStringLiteral("minOccurs"), QStringLiteral("0"));
            w.writeAttribute(QStringLiteral("name"), p.name);
            w.writeAttribute(QStringLiteral("type"), p.xsdType);
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };
    for (const WsdlOperation& op : s.operations) {
        wrapper(op.name, op.inputs);
        QList<WsdlPart> result;
        if (!op.resultType.isEmpty()) result.append({op.name + QStringLiteral("Result"), op.resultType});
        wrapper(op.name + QStringLiteral("Response"), result);
    }
    w.writeEndElement();
    w.writeEndElement(); // types

    for (const WsdlOperation& op : s.operations) {
        for (const QString& suffix : {QStringLiteral("_InputMessage"), QStringLiteral("_OutputMessage")}) {
            w.writeStartElement(wsdl, QStringLiteral("message"));
            w.writeAttribute(QStringLiteral("name"), s.contract + QLatin1Char('_') + op.name + suffix);
            w.writeEmptyElement(wsdl, QStringLiteral("part"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("parameters"));
            w.writeAttribute(QStringLiteral("element"),
                             QStringLiteral("tns:") + op.name +
                                 (suffix.startsWith(QLatin1String("_Out")) ? QStringLiteral("Response") : QString()));
            w.writeEndElement();
        }
    }
    for (const WsdlHeaderElement& h : s.headerElements) {
        w.writeStartElement(wsdl, QStringLiteral("message"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("Header_") + h.name);
        w.writeEmptyElement(wsdl, QStringLiteral("part"));
        w.writeAttribute(QStringLiteral("name"), h.name);
        w.writeAttribute(QStringLiteral("element"), QStringLiteral("hd:") + h.name);
        w.writeEndElement();
    }

    w.writeStartElement(wsdl, QStringLiteral("portType"));
    w.writeAttribute(QStringLiteral("name"), s.contract);
    for (const WsdlOperation& op : s.operations) {
        w.writeStartElement(wsdl, QStringLiteral("operation"));
        w.writeAttribute(QStringLiteral("name"), op.name);
        w.writeEmptyElement(wsdl, QStringLiteral("input"));
        w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:%1_%2_InputMessage").arg(s.contract, op.name));
        w.writeEmptyElement(wsdl, QStringLiteral("output"));
        w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:%1_%2_OutputMessage").arg(s.contract, op.name));
        w.writeEndElement();
    }
    w.writeEndElement();

    const QString binding = QStringLiteral("BasicHttpBinding_") + s.contract;
    w.writeStartElement(wsdl, QStringLiteral("binding"));
    w.writeAttribute(QStringLiteral("name"), binding);
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("tns:") + s.contract);
    w.writeEmptyElement(soap, QStringLiteral("binding"));
    w.writeAttribute(QStringLiteral("transport"), QStringLiteral("http://schemas.xmlsoap.org/soap/http"));
    for (const WsdlOperation& op : s.operations) {
        w.writeStartElement(wsdl, QStringLiteral("operation"));
        w.writeAttribute(QStringLiteral("name"), op.name);
        w.writeEmptyElement(soap, QStringLiteral("operation"));
        w.writeAttribute(QStringLiteral("soapAction"),
                         QStringLiteral("%1/%2/%3").arg(s.targetNamespace, s.contract, op.name));
        w.writeAttribute(QStringLiteral("style"), QStringLiteral("document"));
        w.writeStartElement(wsdl, QStringLiteral("input"));
        for (const QString& h : op.headers) {
            w.writeEmptyElement(soap, QStringLiteral("header"));
            w.writeAttribute(QStringLiteral("message"), QStringLiteral("tns:Header_") + h);
            w.writeAttribute(QStringLiteral("part"), h);
            w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
        }
        w.writeEmptyElement(soap, QStringLiteral("body"));
        w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
        w.writeEndElement();
        w.writeStartElement(wsdl, QStringLiteral("output"));
        w.writeEmptyElement(soap, QStringLiteral("body"));
        w.writeAttribute(QStringLiteral("use"), QStringLiteral("literal"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(wsdl, QStringLiteral("service"));
    w.writeAttribute(QStringLiteral("name"), s.serviceName);
    w.writeStartElement(wsdl, QStringLiteral("port"));
    w.writeAttribute(QStringLiteral("name"), binding);
    w.writeAttribute(QStringLiteral("binding"), QStringLiteral("tns:") + binding);
    w.writeEmptyElement(soap, QStringLiteral("address"));
    w.writeAttribute(QStringLiteral("location"), address);
    w.writeEndElement();
    w.writeEndElement();

    w.writeEndElement(); // definitions
    w.writeEndDocument();
    return out;
}

} // namespace kg::integration
