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

// The waiting folders' names with the time each was made, the oldest first, at most folders of
// them. Read straight from the folder's entries, keeping only the oldest so far: a large write
// leaves thousands, and a write that settles two must not pay for a look at each.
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
        const char *name = entry->d_name;
        char *end = nullptr;
        errno = 0;
        const long long heldNs = std::strtoll(name, &end, 10);
        if (!std::isdigit(static_cast<unsigned char>(*name)) || errno != 0 || (*end != '-' && *end != '\0'))
            continue;
        // Oldest first: the heap's top is the newest kept, and a newer one is not kept at all.
        if (qsizetype(oldest.size()) == folders && heldNs >= oldest.front().first)
            continue;
        // A link is never one of them; a file system that does not say the kind is asked.
        struct stat info {
        };
        if (entry->d_type != DT_DIR
            && (entry->d_type != DT_UNKNOWN || ::fstatat(::dirfd(listed), name, &info, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISDIR(info.st_mode)))
            continue;
        if (qsizetype(oldest.size()) == folders) {
            std::pop_heap(oldest.begin(), oldest.end());
            oldest.pop_back();
        }
        oldest.emplace_back(qint64(heldNs), QByteArray(name));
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

// A program may write to the file and then put its modification time back to the mark (a tool
// that keeps times): its change time, which no program can set, still moves. The folder the file
// waits in keeps as its own modification time the change time the file had when it came to wait.
void noteChangeTime(const FileIO::Descriptor &folder, const QString &name)
{
    struct stat file {
    };
    if (::fstatat(folder.get(), QFile::encodeName(name).constData(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const timespec times[2] = {{0, UTIME_OMIT}, file.st_ctim};
    ::futimens(folder.get(), times);
}

// Whether nothing wrote to the file at path since it came to wait.
bool bearsTheMark(const QString &path, const DiskStat &file)
{
    struct stat folder {
    };
    const QByteArray parent = QFile::encodeName(QFileInfo(path).path());
    return file.modifiedNs == kMarkNs && ::lstat(parent.constData(), &folder) == 0
           && DiskStat::of(folder).modifiedNs == file.changedNs;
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
    // Unnoted, it counts as written to: kept and named, never lost.
    noteChangeTime(*door, cleanPath.section(u'/', -1));
    return Hold::Held;
}

QList<Waiting> waiting(const QString &root, qsizetype folders)
{
    QList<Waiting> found;
    if (!isOwnFolder(root))
        return found;
    const QString base = QDir(root).filePath(kFolder);
    const QList<std::pair<qint64, QString>> dated = oldestFolders(base, folders);
    for (const auto &[heldNs, name] : std::as_const(dated)) {
        const QString folder = base + u'/' + name;
        walkWorkingCopy(
            folder,
            [&](const WalkEntry &entry) {
                const std::optional<DiskStat> stat =
                    entry.info.isSymLink() ? std::nullopt : DiskStat::of(entry.info.filePath());
                if (stat)
                    found.append({entry.info.filePath(), folder, entry.relativePath, heldNs,
                                  !bearsTheMark(entry.info.filePath(), *stat)});
                return WalkStep::Continue;
            },
            HiddenEntries::Include);
    }
    return found;
}

bool isUntouched(const Waiting &file)
{
    const std::optional<DiskStat> stat = DiskStat::of(file.path);
    return stat && bearsTheMark(file.path, *stat);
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
