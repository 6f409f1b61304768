#include "workspace/files/SwappedOutFiles.h"

#include "common/FileIO.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/WorkingCopyBackups.h"
#include "workspace/files/WorkingCopyTesting.h"
#include "workspace/files/WorkingCopyWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qel::SwappedOutFiles {

namespace {

const QString kFolder = u".qel/swapped-out"_s;
// 2000-01-01T00:00:00Z: a write sets the time it happened at, never this one.
constexpr time_t kMarkSeconds = 946684800;
constexpr qint64 kMarkNs = qint64(kMarkSeconds) * 1'000'000'000;

// ".qel" and the waiting folder are this program's own: plain folders, never a link to elsewhere.
bool isOwnFolder(const QString &root)
{
    for (const QString &folder : {u".qel"_s, kFolder}) {
        struct stat info {
        };
        const QByteArray path = QFile::encodeName(QDir(root).filePath(folder));
        if (::lstat(path.constData(), &info) == 0 ? !S_ISDIR(info.st_mode) : errno != ENOENT)
            return false;
    }
    return true;
}

QMutex probeMutex;
std::function<void(const QString &)> &beforeWaitProbe()
{
    static std::function<void(const QString &)> probe;
    return probe;
}

void runBeforeWaitProbe(const QString &cleanPath)
{
    const QMutexLocker lock(&probeMutex);
    if (const auto &probe = beforeWaitProbe())
        probe(cleanPath);
}

// When the waiting folder named name came to wait, by its name; none for any other name.
std::optional<qint64> heldNsOf(const char *name)
{
    char *end = nullptr;
    errno = 0;
    const long long heldNs = std::strtoll(name, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(*name)) || errno != 0 || (*end != '-' && *end != '\0'))
        return std::nullopt;
    return qint64(heldNs);
}

// A link is never a waiting folder; a file system that does not say the kind is asked.
bool isFolderEntry(int folder, const char *name, unsigned char type)
{
    struct stat info {
    };
    return type == DT_DIR
           || (type == DT_UNKNOWN && ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode));
}

// The waiting folders' names with the time each was made, the oldest first, at most folders of
// them. Read straight from the folder's entries, keeping only the oldest so far: a large write
// leaves thousands, and a turn that settles sixteen must not pay for a look at each.
QList<std::pair<qint64, QString>> oldestFolders(const QString &base, qsizetype folders)
{
    std::vector<std::pair<qint64, QByteArray>> oldest;
    DIR *listed = ::opendir(QFile::encodeName(base).constData());
    if (!listed || folders <= 0) {
        if (listed)
            ::closedir(listed);
        return {};
    }
    while (const dirent *entry = ::readdir(listed)) {
        const std::optional<qint64> heldNs = heldNsOf(entry->d_name);
        // Oldest first: the heap's top is the newest kept, and a newer one is not kept at all.
        if (!heldNs || (qsizetype(oldest.size()) == folders && *heldNs >= oldest.front().first)
            || !isFolderEntry(::dirfd(listed), entry->d_name, entry->d_type))
            continue;
        if (qsizetype(oldest.size()) == folders) {
            std::pop_heap(oldest.begin(), oldest.end());
            oldest.pop_back();
        }
        oldest.emplace_back(*heldNs, QByteArray(entry->d_name));
        std::push_heap(oldest.begin(), oldest.end());
    }
    ::closedir(listed);
    std::sort_heap(oldest.begin(), oldest.end());
    QList<std::pair<qint64, QString>> dated;
    dated.reserve(qsizetype(oldest.size()));
    for (const auto &[heldNs, name] : oldest)
        dated.append({heldNs, QFile::decodeName(name)});
    return dated;
}

// The first waiting folder met that came to wait before heldBefore, with when it did. The
// entries are read a few at a time and the reading stops there: a write settles one folder, and
// what a large write before it left waiting must not make each such write slower.
QList<std::pair<qint64, QString>> firstFolderBefore(const QString &base, qint64 heldBefore)
{
    const int folder = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return {};
    QList<std::pair<qint64, QString>> found;
    alignas(dirent64) char entries[2048];
    for (ssize_t got; found.isEmpty() && (got = ::getdents64(folder, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got && found.isEmpty();) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            const std::optional<qint64> heldNs = heldNsOf(entry->d_name);
            if (heldNs && *heldNs < heldBefore && isFolderEntry(folder, entry->d_name, entry->d_type))
                found.append({*heldNs, QFile::decodeName(entry->d_name)});
        }
    }
    ::close(folder);
    return found;
}

// The files waiting in the folders named, each with when its folder came to wait.
QList<Waiting> filesIn(const QString &base, const QList<std::pair<qint64, QString>> &dated)
{
    QList<Waiting> found;
    for (const auto &[heldNs, name] : dated) {
        const QString folder = base + u'/' + name;
        walkWorkingCopy(
            folder,
            [&](const WalkEntry &entry) {
                const std::optional<DiskStat> stat =
                    entry.info.isSymLink() ? std::nullopt : DiskStat::of(entry.info.filePath());
                if (stat)
                    found.append(
                        {entry.info.filePath(), folder, entry.relativePath, heldNs, stat->modifiedNs != kMarkNs});
                return WalkStep::Continue;
            },
            HiddenEntries::Include);
    }
    return found;
}

} // namespace

Hold hold(const QString &root, const QString &path, const QString &cleanPath, qint64 size,
          const std::optional<QByteArray> &bytes)
{
    if (!isOwnFolder(root))
        return Hold::Refused;
    const timespec times[2] = {{0, UTIME_OMIT}, {kMarkSeconds, 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return Hold::Refused;
    // From the mark on, a write shows; what it holds now is looked at once more.
    const std::optional<DiskStat> marked = DiskStat::of(path);
    if (!marked || marked->modifiedNs != kMarkNs)
        return Hold::Refused;
    if (marked->size != size)
        return Hold::Changed;
    if (bytes) {
        const auto now = FileIO::readRegularFile(path, bytes->size());
        if (!now || *now != *bytes)
            return Hold::Changed;
    }
    const qint64 heldNs = fileClockNowNs();
    const QString name =
        kFolder + u'/' + QString::number(heldNs) + u'-' + QString::number(QRandomGenerator::global()->generate(), 36);
    const QString folder = QDir(root).filePath(name);
    const QString target = folder + u'/' + cleanPath;
    // Reached from the root without following a link, made on the way: nothing it holds goes
    // through a link put in place of ".qel" or below it.
    const auto door = FileIO::openFolderBelow(root, name + u'/' + cleanPath.section(u'/', 0, -2), true);
    runBeforeWaitProbe(cleanPath);
    if (!door || !FileIO::carryIn(path, *door, cleanPath.section(u'/', -1), target, FileIO::Carry::Move)) {
        release({target, folder, cleanPath});
        return Hold::Refused;
    }
    return Hold::Held;
}

QList<Waiting> waiting(const QString &root, qsizetype folders)
{
    if (!isOwnFolder(root))
        return {};
    const QString base = QDir(root).filePath(kFolder);
    return filesIn(base, oldestFolders(base, folders));
}

QList<Waiting> waitingBefore(const QString &root, qint64 heldBefore)
{
    if (!isOwnFolder(root))
        return {};
    const QString base = QDir(root).filePath(kFolder);
    return filesIn(base, firstFolderBefore(base, heldBefore));
}

bool isUntouched(const Waiting &file)
{
    const std::optional<DiskStat> stat = DiskStat::of(file.path);
    return stat && stat->modifiedNs == kMarkNs;
}

void release(const Waiting &file)
{
    QFile::remove(file.path);
    WorkingCopyBackups::removeEmptiedFolders(file.folder, file.cleanPath);
    QDir().rmdir(file.folder);
}

} // namespace qel::SwappedOutFiles

namespace qel::WorkingCopyTesting {

void setBeforeWait(std::function<void(const QString &path)> probe)
{
    const QMutexLocker lock(&SwappedOutFiles::probeMutex);
    SwappedOutFiles::beforeWaitProbe() = std::move(probe);
}

} // namespace qel::WorkingCopyTesting
