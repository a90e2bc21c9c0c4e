/*
 * Keeps a list of subnets and answers whether a peer's address lies in one of them. Add checks an
 * entry before appending it, so Allows only has to normalise the peer and stop at the first match.
 * An empty list admits nobody.
 */
#include "erp/common/PeerAllowList.h"

#include "platform/rtl/Exceptions.h"

namespace kg::erp {

PeerAllowList PeerAllowList::LoopbackOnly() {
    PeerAllowList list;
    list.Add(QStringLiteral("127.0.0.0/8"));
    list.Add(QStringLiteral("::1"));
    return list;
}

void PeerAllowList::Add(const QString& entry) {
    const QString text = entry.trimmed();
    const int slash = text.indexOf(QLatin1Char('/'));
    const QHostAddress address(slash < 0 ? text : text.left(slash));
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const int width = v4 ? 32 : 128;
    int prefix = width;
    bool ok = !address.isNull() && (v4 || address.protocol() == QAbstractSocket::IPv6Protocol);
    if (ok && slash >= 0) {
        const QString digits = text.mid(slash + 1);
        prefix = digits.toInt(&ok);
        // toInt alone would take "+8"; the first-digit check refuses it.
        ok =
            ok && !digits.isEmpty() && digits.size() <= 3 && prefix >= 0 && prefix <= width && digits.front().isDigit();
    }
    if (!ok)
        throw Exception(QStringLiteral("Dirección o red no válida: \"%1\" (se espera DIRECCIÓN[/PREFIJO])").arg(entry));
    m_subnets.append({address, prefix});
}

bool PeerAllowList::Allows(const QString& peerAddress) const {
    QHostAddress peer(peerAddress);
    if (peer.isNull()) return false;
    if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = peer.toIPv4Address(&mapped);
        if (mapped) peer = QHostAddress(v4);
    }
    for (const auto& [network, prefix] : m_subnets)
        if (peer.isInSubnet(network, prefix)) return true;
    return false;
}

QStringList PeerAllowList::Entries() const {
    QStringList out;
    for (const auto& [network, prefix] : m_subnets) out << QStringLiteral("%1/%2").arg(network.toString()).arg(prefix);
    return out;
}

} // namespace kg::erp
