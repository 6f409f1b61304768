#include "common/ListeningPorts.h"

#include "common/ProcFs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

#include <climits>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::ListeningPorts {
namespace {

// A socket's state in /proc/net/tcp: listening.
constexpr QByteArrayView kListen{"0A"};

// The listening sockets of the network's table by their inode, with their ports.
void addListening(const QString &table, QHash<quint64, quint16> &sockets)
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
        if (colon > 0 && portRead && inodeRead && inode != 0 && port <= 0xffff)
            sockets.insert(inode, quint16(port));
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

QSet<quint16> ofGroup(qint64 group)
{
    QSet<quint16> ports;
    if (group < 2)
        return ports;
    QHash<quint64, quint16> listening;
    addListening(u"/proc/net/tcp"_s, listening);
    addListening(u"/proc/net/tcp6"_s, listening);
    if (listening.isEmpty())
        return ports;
    const QHash<qint64, ProcFs::ProcessStat> processes = ProcFs::table();
    for (auto process = processes.cbegin(); process != processes.cend(); ++process) {
        if (process->group != group || process->ended)
            continue;
        const QString folder = u"/proc/%1/fd"_s.arg(process.key());
        const QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &file : files) {
            if (const std::optional<quint64> inode = socketInode(folder + u'/' + file)) {
                if (const auto found = listening.constFind(*inode); found != listening.cend())
                    ports.insert(*found);
            }
        }
    }
    return ports;
}

} // namespace qel::ListeningPorts
