#pragma once
// The callers a service answers, by address: this machine only unless told
// otherwise (127.0.0.0/8 and ::1). The document services carry no
// authentication in their contract, so who may reach them is decided here and
// by the network in front of them.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kg::erp {

class PeerAllowList {
public:
    static PeerAllowList LoopbackOnly();

    // "ADDR" or "ADDR/PREFIX", IPv4 or IPv6. Raises Exception on anything else.
    void Add(const QString& entry);
    // An IPv4 address given in its IPv6-mapped form (::ffff:a.b.c.d) counts as IPv4.
    bool Allows(const QString& peerAddress) const;
    bool IsEmpty() const { return m_subnets.isEmpty(); }
    QStringList Entries() const;

private:
    QList<QPair<QHostAddress, int>> m_subnets;
};

} // namespace kg::erp
