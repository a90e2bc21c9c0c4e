#pragma once
// Command-line settings the document services share: TLS, the callers
// allowed and the address their WSDL names (--cert, --key, --allow
// ADDR[/PREFIX], several, --public-url).
#include "erp/common/PeerAllowList.h"

class QCommandLineParser;
struct SoapServerOptions;

namespace kg::erp {

void AddListenOptions(QCommandLineParser& parser);
// Reads them into `server` (certificate and key), `allow` (replaced when
// --allow is given; else left as it is) and `publicUrl`. Raises Exception with
// the message for the user when they do not fit together.
void ReadListenOptions(const QCommandLineParser& parser, SoapServerOptions& server, PeerAllowList& allow,
                       QString& publicUrl);

// Makes `server` refuse, as they connect, callers `allow` does not list.
void RestrictPeers(SoapServerOptions& server, const PeerAllowList& allow);

} // namespace kg::erp
