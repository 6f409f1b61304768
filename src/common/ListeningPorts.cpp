#include "common/ListeningPorts.h"

#include "common/ProcFs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::ListeningPorts {
namespace {

using Sockets = QHash<quint64, Listener>;

// A socket's state in /proc/net/tcp: listening.
constexpr QByteArrayView kListen{"0A"};
// The deepest process tree walked below a group's leader.
constexpr int kMaxDepth = 64;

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
void addListening(const QString &table, Sockets &sockets)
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

// The kernel's listening TCP sockets of one address family, asked through its socket diagnostics:
// only the listening ones, however many connections the computer holds. False when it cannot be
// asked.
bool addListeningOf(int socket, quint8 family, Sockets &sockets)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask = {};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1U << TCP_LISTEN;
    if (::send(socket, &ask, sizeof ask, 0) != ssize_t(sizeof ask))
        return false;
    alignas(nlmsghdr) std::array<char, 32 * 1024> buffer{};
    while (true) {
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (received <= 0)
            return false;
        int left = int(received);
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return true;
            if (message->nlmsg_type == NLMSG_ERROR || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return false;
            const auto *socketInfo = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
            const quint16 port = ntohs(socketInfo->id.idiag_sport);
            const QHostAddress address = family == AF_INET
                                             ? QHostAddress(ntohl(socketInfo->id.idiag_src[0]))
                                             : QHostAddress(reinterpret_cast<const quint8 *>(socketInfo->id.idiag_src));
            if (socketInfo->idiag_inode != 0)
                sockets.insert(socketInfo->idiag_inode, Listener{address, port});
        }
    }
}

Sockets listeningSockets()
{
    Sockets sockets;
    const int socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    const bool asked =
        socket >= 0 && addListeningOf(socket, AF_INET, sockets) && addListeningOf(socket, AF_INET6, sockets);
    if (socket >= 0)
        ::close(socket);
    if (asked)
        return sockets;
    // A kernel that cannot be asked so: its tables as text.
    sockets.clear();
    addListening(u"/proc/net/tcp"_s, sockets);
    addListening(u"/proc/net/tcp6"_s, sockets);
    return sockets;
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

// The children of every thread of the process; none when /proc tells none.
std::optional<QList<qint64>> childrenOf(qint64 pid)
{
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint64> children;
    // A process gone has no children; one whose threads' lists cannot be read, none /proc tells.
    bool told = threads.isEmpty();
    for (const QString &thread : threads) {
        QFile file(tasks + u'/' + thread + u"/children"_s);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        told = true;
        for (const QByteArray &field : file.readAll().split(' ')) {
            bool numeric = false;
            const qint64 child = field.trimmed().toLongLong(&numeric);
            if (numeric && child > 0)
                children.append(child);
        }
    }
    return told ? std::optional(children) : std::nullopt;
}

// The live processes of the group: those below its leader (the group's id is the leader's), and
// those below this program's children in the group. None when its leader is gone (what it left
// need not be this program's) or /proc cannot tell a process's children: then every process is
// asked for its group.
std::optional<QList<qint64>> groupByTree(qint64 group)
{
    const std::optional<ProcFs::ProcessStat> leader = ProcFs::stat(group);
    if (!leader || leader->group != group || leader->ended)
        return std::nullopt;
    QList<qint64> members;
    QList<qint64> roots{group};
    roots += ProcFs::childrenOfThisProgram();
    QSet<qint64> seen;
    QList<std::pair<qint64, int>> pending;
    for (const qint64 root : roots)
        pending.append({root, 0});
    while (!pending.isEmpty()) {
        const auto [pid, depth] = pending.takeLast();
        if (seen.contains(pid) || depth > kMaxDepth)
            continue;
        seen.insert(pid);
        const std::optional<ProcFs::ProcessStat> status = ProcFs::stat(pid);
        if (!status)
            continue;
        // Of the roots only those in the group lead to it: a leader's id may be another's by now.
        if (depth == 0 && status->group != group)
            continue;
        if (status->group == group && !status->ended)
            members.append(pid);
        const std::optional<QList<qint64>> children = childrenOf(pid);
        if (!children)
            return std::nullopt;
        for (const qint64 child : *children)
            pending.append({child, depth + 1});
    }
    return members;
}

QList<qint64> groupByTable(qint64 group)
{
    QList<qint64> members;
    const QHash<qint64, ProcFs::ProcessStat> processes = ProcFs::table();
    for (auto process = processes.cbegin(); process != processes.cend(); ++process) {
        if (process->group == group && !process->ended)
            members.append(process.key());
    }
    return members;
}

} // namespace

QList<Listener> listenersOf(qint64 group)
{
    QList<Listener> found;
    if (group < 2)
        return found;
    const std::optional<QList<qint64>> tree = groupByTree(group);
    const QList<qint64> members = tree ? *tree : groupByTable(group);
    QList<quint64> inodes;
    for (const qint64 pid : members) {
        const QString folder = u"/proc/%1/fd"_s.arg(pid);
        const QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &file : files) {
            if (const std::optional<quint64> inode = socketInode(folder + u'/' + file))
                inodes.append(*inode);
        }
    }
    // A group with no socket open listens on nothing: the kernel is not asked.
    if (inodes.isEmpty())
        return found;
    const Sockets listening = listeningSockets();
    for (const quint64 inode : std::as_const(inodes)) {
        // A socket shared by two processes (a server and its worker) is one listener.
        if (const auto socket = listening.constFind(inode); socket != listening.cend() && !found.contains(*socket))
            found.append(*socket);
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
