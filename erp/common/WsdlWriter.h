#pragma once
// The WSDL 1.1 document of a document/literal SOAP 1.1 service, written from
// the contract its dispatcher checks requests against (served at ?wsdl).
#include "platform/soap/SoapContract.h"

#include <QByteArray>
#include <QString>

namespace kg::erp {

// `address`: the service location written in soap:address. The binding is
// named "BasicHttpBinding_<PortType>", as the clients' proxy factories expect.
QByteArray WriteWsdl(const SoapContract& contract, const QString& address);

} // namespace kg::erp
