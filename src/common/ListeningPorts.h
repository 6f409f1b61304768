#pragma once

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QtGlobal>

// The TCP ports processes listen on, as the kernel tells them now. Asking costs what the group's
// own processes and the computer's listening sockets cost, however many other processes and
// connections the computer has.
namespace qel::ListeningPorts {

// A listening socket: the address it listens on (0.0.0.0 or :: for every one) and its port.
struct Listener {
    QHostAddress address;
    quint16 port = 0;

    friend bool operator==(const Listener &, const Listener &) = default;
};

// The sockets on which a process of the group listens (IPv4 and IPv6, any address). Only the
// sockets of processes whose open files this program may read are seen: none also when none of
// the group's can be read.
QList<Listener> listenersOf(qint64 group);
// Their ports.
QSet<quint16> ofGroup(qint64 group);
// Those that other computers can reach: on an address that is not this computer's loopback.
QList<Listener> beyondLoopback(qint64 group);

} // namespace qel::ListeningPorts
