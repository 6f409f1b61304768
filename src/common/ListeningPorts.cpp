#include "common/ListeningPorts.h"

#include "common/ProcFs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::ListeningPorts {
namespace {

// A socket's state in /proc/net/tcp: listening.
constexpr QByteArrayView kListen{"0A"};

// "0100007F" (127.0.0.1) or 32 hexadecimal digits for IPv6: the address's words, each as this
// computer keeps it in memory.
std::optional<QHostAddress> addressIn(QByteArrayView hex)
{
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        bool read = false;
        const quint32 value = hex.sliced(word * 8, 8).toByteArray().toUInt(&read, 16);
        if (!read)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8)
        return QHostAddress(qFromBigEndian<quint32>(bytes));
    return QHostAddress(bytes);
}

// The listening sockets of the network's table by their inode.
void addListening(const QString &table, QHash<quint64, Listener> &sockets)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The first line names the columns: "sl local_address rem_address st … uid timeout inode".
    file.readLine();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10 || fields.at(3) != kListen)
            continue;
        const QByteArray &local = fields.at(1);
        const qsizetype colon = local.lastIndexOf(':');
        bool portRead = false;
        bool inodeRead = false;
        const uint port = local.mid(colon + 1).toUInt(&portRead, 16);
        const quint64 inode = fields.at(9).toULongLong(&inodeRead);
        const std::optional<QHostAddress> address =
            addressIn(QByteArrayView(local).first(std::max<qsizetype>(colon, 0)));
        if (colon > 0 && portRead && inodeRead && inode != 0 && port <= 0xffff && address)
            sockets.insert(inode, Listener{*address, quint16(port)});
    }
}

// The inode of an open file that is a socket ("socket:[12345]").
std::optional<quint64> socketInode(const QString &link)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    if (length <= 0)
        return std::nullopt;
    const QByteArrayView text(target, length);
    static constexpr QByteArrayView prefix{"socket:["};
    if (!text.startsWith(prefix) || !text.endsWith(']'))
        return std::nullopt;
    bool read = false;
    const quint64 inode = text.sliced(prefix.size(), text.size() - prefix.size() - 1).toByteArray().toULongLong(&read);
    return read ? std::optional<quint64>(inode) : std::nullopt;
}

} // namespace

QList<Listener> listenersOf(qint64 group)
{
    QList<Listener> found;
    if (group < 2)
        return found;
    QHash<quint64, Listener> listening;
    addListening(u"/proc/net/tcp"_s, listening);
    addListening(u"/proc/net/tcp6"_s, listening);
    if (listening.isEmpty())
        return found;
    const QHash<qint64, ProcFs::ProcessStat> processes = ProcFs::table();
    for (auto process = processes.cbegin(); process != processes.cend(); ++process) {
        if (process->group != group || process->ended)
            continue;
        const QString folder = u"/proc/%1/fd"_s.arg(process.key());
        const QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &file : files) {
            const std::optional<quint64> inode = socketInode(folder + u'/' + file);
            if (!inode)
                continue;
            // A socket shared by two processes (a server and its worker) is one listener.
            if (const auto socket = listening.constFind(*inode); socket != listening.cend() && !found.contains(*socket))
                found.append(*socket);
        }
    }
    return found;
}

QSet<quint16> ofGroup(qint64 group)
{
    QSet<quint16> ports;
    for (const Listener &listener : listenersOf(group))
        ports.insert(listener.port);
    return ports;
}

QList<Listener> beyondLoopback(qint64 group)
{
    QList<Listener> listeners = listenersOf(group);
    listeners.removeIf([](const Listener &listener) { return listener.address.isLoopback(); });
    return listeners;
}

} // namespace qel::ListeningPorts
