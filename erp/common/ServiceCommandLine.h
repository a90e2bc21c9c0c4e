#pragma once
// Command-line settings the document services share: TLS and the callers
// allowed (--cert, --key, --allow ADDR[/PREFIX], several).
#include "erp/common/PeerAllowList.h"

class QCommandLineParser;
struct SoapServerOptions;

namespace kg::erp {

void AddListenSecurityOptions(QCommandLineParser& parser);
// Reads them into `server` (certificate and key) and `allow` (replaced when
// --allow is given; else left as it is). Raises Exception with the message for
// the user when they do not fit together.
void ReadListenSecurityOptions(const QCommandLineParser& parser, SoapServerOptions& server, PeerAllowList& allow);

// Makes `server` refuse, as they connect, callers `allow` does not list.
void RestrictPeers(SoapServerOptions& server, const PeerAllowList& allow);

} // namespace kg::erp
