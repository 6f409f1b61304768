/*
 * Reads process details from /proc as text and turns them into records. table() calls stat() for
 * each numeric folder, and stat() gets its line through readFile(). descendsFromThisProgram()
 * walks only the table it is given, so its answer is as old as that snapshot. A process that ends
 * between the listing and the reading is left out.
 */
#include "common/ProcFs.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::ProcFs {
namespace {

// Deeper ancestries are not followed.
constexpr int kMaxAncestry = 64;
// A stat line is far shorter: its command name has at most 16 bytes.
constexpr qint64 kMaxStatLine = 4096;

} // namespace

QByteArray readFile(const QString &path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char piece[16384];
    while (text.size() < limit) {
        // Never asks beyond the limit: with 20000, the first read asks for 16384 bytes, and after
        // a full one the next asks for 3616.
        const ssize_t n = ::read(fd, piece, size_t(std::min<qint64>(qint64(sizeof piece), limit - text.size())));
        if (n < 0 && errno == EINTR)
            continue;
        // An error after some pieces ends the loop like the end of the file, and what was read so
        // far is returned.
        if (n <= 0)
            break;
        text.append(piece, n);
    }
    ::close(fd);
    return text;
}

std::optional<ProcessStat> stat(qint64 pid)
{
    // The command name is in parentheses and may hold blanks and parentheses itself.
    const QByteArray text = readFile(u"/proc/%1/stat"_s.arg(pid), kMaxStatLine);
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // The 2 skips the parenthesis and the blank after it: "7 (a) b) S 1 7" leaves "S", "1" and
    // "7", the state, parent and group.
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    if (fields.size() < 3 || fields.at(0).isEmpty())
        return std::nullopt;
    const char state = fields.at(0).at(0);
    return ProcessStat{fields.at(1).toLongLong(), fields.at(2).toLongLong(), state == 'Z' || state == 'X'};
}

QHash<qint64, ProcessStat> table()
{
    QHash<qint64, ProcessStat> processes;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        if (const auto processStat = stat(pid))
            processes.insert(pid, *processStat);
    }
    return processes;
}

bool descendsFromThisProgram(qint64 pid, const QHash<qint64, ProcessStat> &table)
{
    const qint64 self = ::getpid();
    for (int depth = 0; depth < kMaxAncestry && pid > 1; ++depth) {
        // A process missing from the table gives parent 0, which ends the loop; the depth limit
        // ends it when the snapshot holds a circle of parents.
        pid = table.value(pid).parent;
        if (pid == self)
            return true;
    }
    return false;
}

QList<qint64> childrenOfThisProgram()
{
    QList<qint64> children;
    const QStringList threads = QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile file(u"/proc/self/task/"_s + thread + u"/children"_s);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &field : file.readAll().split(' ')) {
            bool numeric = false;
            // A blank at the end of the list yields an empty field, which does not convert and is
            // dropped.
            const qint64 pid = field.trimmed().toLongLong(&numeric);
            if (numeric && pid > 0)
                children.append(pid);
        }
    }
    return children;
}

} // namespace qel::ProcFs
