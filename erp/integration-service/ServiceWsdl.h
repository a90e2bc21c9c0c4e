#pragma once
// WSDL 1.1 document of a document/literal SOAP service, written from the list of
// its operations (served at ?wsdl).
#include <QList>
#include <QString>

namespace kg::integration {

struct WsdlPart {
    QString name;
    QString xsdType; // "xs:base64Binary", "xs:string", "xs:int", "tns:T_SALIDA" ...
};

struct WsdlOperation {
    QString name;
    QList<WsdlPart> inputs;
    QString resultType;     // empty: no result element
    QList<QString> headers; // header elements sent with the call
};

struct WsdlHeaderElement {
    QString name;
    QString xsdType;
};

struct WsdlService {
    QString serviceName; // "SHTTPRIOServiceManager"
    QString contract;    // "IHTTPRIOServiceManager"
    QString targetNamespace;
    QString dataNamespace; // namespace of T_SALIDA
    QString headerNamespace;
    QList<WsdlHeaderElement> headerElements;
    QList<WsdlOperation> operations;
};

QString WriteWsdl(const WsdlService& service, const QString& address);

} // namespace kg::integration
