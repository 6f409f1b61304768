#pragma once

#include <QSet>
#include <QtGlobal>

// The TCP ports processes listen on, as /proc shows them now.
namespace qel::ListeningPorts {

// The ports on which a process of the group listens (IPv4 and IPv6, any address). Only the
// sockets of processes whose open files this program may read are seen: an empty set also when
// none of the group's can be read.
QSet<quint16> ofGroup(qint64 group);

} // namespace qel::ListeningPorts
