/*
 * Declares the shared options on a parser, copies their values into the server settings, and turns
 * the allow list into the server's peer check. The parser must have processed the arguments
 * between AddListenOptions and ReadListenOptions. RestrictPeers comes last, because it takes the
 * list as it then stands.
 */
#include "erp/common/ServiceCommandLine.h"

#include "platform/rtl/Exceptions.h"
#include "platform/soap/SoapServer.h"

#include <QCommandLineParser>

namespace kg::erp {

void AddListenOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(QStringLiteral("cert"),
                                        QStringLiteral("Certificado TLS (PEM); con --key sirve HTTPS."),
                                        QStringLiteral("archivo")));
    parser.addOption(QCommandLineOption(QStringLiteral("key"), QStringLiteral("Clave privada TLS (PEM)."),
                                        QStringLiteral("archivo")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("allow"),
        QStringLiteral("Dirección o red (DIRECCIÓN[/PREFIJO], IPv4 o IPv6) a la que se atiende; se puede repetir. "
                       "Por omisión sólo esta máquina (127.0.0.0/8 y ::1); con --allow sólo las dadas, de modo que "
                       "esta máquina se nombra también si debe seguir llamando. Las demás conexiones se cierran al "
                       "aceptarlas, aunque el servicio escuche en 0.0.0.0."),
        QStringLiteral("red")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("public-url"),
        QStringLiteral("Dirección del servicio que nombra el WSDL (por omisión la de escucha), para clientes que "
                       "llegan por otro nombre o a través de un proxy TLS."),
        QStringLiteral("url")));
}

void ReadListenOptions(const QCommandLineParser& parser, SoapServerOptions& server, PeerAllowList& allow,
                       QString& publicUrl) {
    publicUrl = parser.value(QStringLiteral("public-url"));
    server.CertFile = parser.value(QStringLiteral("cert"));
    server.KeyFile = parser.value(QStringLiteral("key"));
    // Both or neither: one given alone is refused, both empty passes. The outputs above are
    // already assigned when this raises.
    if (server.CertFile.isEmpty() != server.KeyFile.isEmpty())
        throw Exception(QStringLiteral("--cert y --key van juntos"));
    const QStringList entries = parser.values(QStringLiteral("allow"));
    if (entries.isEmpty()) return;
    // Built aside so that a bad entry, which makes Add raise, leaves `allow` as it was.
    PeerAllowList list;
    for (const QString& entry : entries) list.Add(entry);
    allow = list;
}

void RestrictPeers(SoapServerOptions& server, const PeerAllowList& allow) {
    // The list is captured by value: the check does not depend on the lifetime of `allow`, and
    // later changes to it have no effect.
    server.AcceptPeer = [allow](const QString& peer) { return allow.Allows(peer); };
}

} // namespace kg::erp
