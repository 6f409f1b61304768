// The disk read back before anything writes it: what changed there since memory took or wrote each
// file.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopyInternals.h"

#include <QFile>
#include <QUtf8StringView>

#include <QtConcurrent/QtConcurrentMap>

#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

using WorkingCopyParts::existsWithoutFollowing;

// The file as memory would hold it: its text when that is within memory's bounds, else listed only.
WorkspaceFileItem asMemoryHoldsIt(const QString &path, const std::optional<QByteArray> &bytes)
{
    if (bytes && bytes->size() <= WorkingCopy::maxHeldBytes && QUtf8StringView(*bytes).isValidUtf8()) {
        WorkspaceFileItem file = WorkspaceFileItem::fromUtf8(path, *bytes);
        if (!file.hasMoreCharactersThan(WorkingCopy::maxHeldCharacters))
            return file;
    }
    return WorkspaceFileItem::onDisk(path);
}

bool isBelowAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&path](const QString &folder) { return path.startsWith(folder + u'/'); });
}

// Whether a regular file stands there (a link, a folder or nothing is no file of the project).
bool isRegularFileAt(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectlyIn(const QString &path, const QString &folder)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? folder.isEmpty() : QStringView(path).left(slash) == folder;
}

// Memory's files by path, indexed once so that threads may ask it at the same time.
class MemoryFiles
{
public:
    explicit MemoryFiles(const QList<WorkspaceFileItem> &files) : m_files(files)
    {
        m_index.reserve(files.size());
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            m_index.insert(files.at(i).path(), i);
    }

    const WorkspaceFileItem *find(const QString &path) const
    {
        const auto found = m_index.constFind(path);
        return found == m_index.cend() ? nullptr : &m_files.at(*found);
    }

private:
    const QList<WorkspaceFileItem> &m_files;
    QHash<QString, qsizetype> m_index;
};

// A file whose stat moved since its stamp (or that has none, or that memory does not list), as
// the stat pass finds it.
struct MovedFile {
    QString path; // project-relative
    DiskStat stat;
    std::optional<DiskStamp> stamp;
};

// What the stat pass found below some folders.
struct PassPart {
    QList<MovedFile> moved;
    QStringList unlistedFolders;
    QStringList unreadable; // neither a file, a folder nor a link
    qsizetype files = 0;
    qsizetype stamped = 0; // files found that have a stamp
    bool listed = false;   // the first folder could be listed
};

// What one listing of a folder sets against.
struct PassInputs {
    const QString &root;
    const PreservedTrees &preserved;
    const StampTable &table;
    const MemoryFiles &memory;
};

// Lists one folder: each file's stat is set against its stamp; folders go to subfolders. No
// symlink is followed and the preserved trees are left out. The stamps are only read, so that
// threads listing other folders share them without a write between them.
void scanFolder(const PassInputs &in, const QString &relative, PassPart &part, std::vector<QString> &subfolders)
{
    DIR *const listing =
        ::opendir(QFile::encodeName(relative.isEmpty() ? in.root : in.root + u'/' + relative).constData());
    if (!listing) {
        part.unlistedFolders.append(relative);
        return;
    }
    part.listed = true;
    const QString prefix = relative.isEmpty() ? QString() : relative + u'/';
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {
        };
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode))
            continue;
        const QString fileName = QString::fromUtf8(name);
        if (in.preserved.containsEntry(relative, fileName))
            continue;
        QString path = prefix + fileName;
        if (S_ISDIR(info.st_mode)) {
            subfolders.push_back(std::move(path));
            continue;
        }
        ++part.files;
        const DiskStamp *stamp = in.table.find(path);
        part.stamped += stamp ? 1 : 0;
        // A file that cannot be read stays as memory has it: a failed read is never a delete. A
        // new one (a pipe where a file removed was) is named all the same, as a whole read does.
        if (!S_ISREG(info.st_mode)) {
            part.unreadable.append(std::move(path));
            continue;
        }
        const DiskStat stat = DiskStat::of(info);
        // Unchanged, and memory lists it: nothing to look at. A file memory does not list is the
        // project's all the same.
        if (stamp && stamp->stat == stat && !stamp->isRacy() && in.memory.find(path))
            continue;
        part.moved.append({std::move(path), stat, stamp ? std::optional(*stamp) : std::nullopt});
    }
    ::closedir(listing);
}

// The stat pass over the working copy, or over one folder and not below it. Subtrees go to
// threads of their own: the stats of a large project cost the kernel more than anything else.
// The table is locked by the caller.
PassPart statPass(const PassInputs &in, const QString &folder)
{
    constexpr std::size_t kSpread = 32;
    PassPart whole;
    std::vector<QString> subfolders;
    scanFolder(in, folder, whole, subfolders);
    if (!whole.listed || !folder.isEmpty())
        return whole;
    whole.unlistedFolders.clear();
    // Near the top, breadth first, until there are folders enough to share out.
    std::deque<QString> pending(subfolders.begin(), subfolders.end());
    while (!pending.empty() && pending.size() < kSpread) {
        std::vector<QString> found;
        scanFolder(in, pending.front(), whole, found);
        pending.pop_front();
        pending.insert(pending.end(), found.begin(), found.end());
    }
    const QList<QString> shared(pending.begin(), pending.end());
    const QList<PassPart> parts = QtConcurrent::blockingMapped(shared, [&in](const QString &subtree) {
        // Its own copy: the manifests it looks up are cached in it.
        const PreservedTrees own = in.preserved;
        const PassInputs mine{in.root, own, in.table, in.memory};
        PassPart part;
        std::vector<QString> stack{subtree};
        while (!stack.empty()) {
            const QString next = std::move(stack.back());
            stack.pop_back();
            scanFolder(mine, next, part, stack);
        }
        return part;
    });
    for (const PassPart &part : parts) {
        whole.moved += part.moved;
        whole.unlistedFolders += part.unlistedFolders;
        whole.unreadable += part.unreadable;
        whole.files += part.files;
        whole.stamped += part.stamped;
    }
    return whole;
}

} // namespace

void WorkingCopy::noteTaken(const QList<WorkspaceFileItem> &files, const QHash<QString, DiskStat> &stats,
                            qint64 seenNs) const
{
    if (!m_stamps || stats.isEmpty())
        return;
    m_stamps->with([&](StampTable &table) {
        for (const WorkspaceFileItem &file : files) {
            const auto stat = stats.constFind(file.path());
            if (stat != stats.cend())
                table.noteRead(file.path(), *stat, seenNs,
                               file.isHeld() ? std::optional(file.contentUtf8()) : std::nullopt);
        }
    });
}

DiskChanges WorkingCopy::readBack(const QList<WorkspaceFileItem> &memory, const QString &folder) const
{
    DiskChanges changes;
    if (!isValid() || !m_stamps)
        return changes;
    changes.seenNs = fileClockNowNs();
    const PreservedTrees preserved = preservedTrees();
    const MemoryFiles memoryFiles(memory);
    // The stamps are set against the disk in one pass under their lock; only what moved is
    // looked at closer.
    QList<MovedFile> moved;
    QStringList unseen;
    const bool listed = m_stamps->with([&](const StampTable &table) {
        const PassPart disk = statPass({m_root, preserved, table, memoryFiles}, folder);
        moved = disk.moved;
        changes.unreadable = disk.unreadable;
        // A working copy that lost every file, or a folder that could not be listed, tells nothing
        // of what was removed: memory writes the files back.
        if (!disk.listed || disk.files == 0)
            return disk.listed;
        // A file memory holds no stamp of (it could not be read) is gone when nothing, a folder or
        // a link stands there now. Memory's text a write left off it goes back (or aside).
        for (const WorkspaceFileItem &file : memory) {
            const QString &path = file.path();
            const bool owed = file.isHeld() && table.isOwed(path, file.contentUtf8());
            if ((file.isHeld() && !owed) || table.find(path) || (!folder.isEmpty() && !isDirectlyIn(path, folder))
                || isBelowAny(path, disk.unlistedFolders) || preserved.contains(path))
                continue;
            const QString absolute = m_root + u'/' + path;
            if (!isRegularFileAt(absolute) && !DiskStat::isSpecial(absolute))
                (owed ? changes.conflicting : changes.removed).append(path);
        }
        // Every stamp met a file: nothing was removed. Otherwise the stamps of this pass's files
        // are looked up on disk one by one.
        if (folder.isEmpty() && disk.stamped == table.size())
            return true;
        table.forEach([&](const QString &path, const DiskStamp &) {
            if (!folder.isEmpty() && !isDirectlyIn(path, folder))
                return;
            const QString absolute = m_root + u'/' + path;
            // A link or a folder in a file's place is no file of the project either; a pipe or a
            // device there cannot be read, which is no removal.
            if (!isRegularFileAt(absolute) && !isBelowAny(path, disk.unlistedFolders) && !preserved.contains(path)
                && !(existsWithoutFollowing(absolute) && disk.unreadable.contains(path)))
                unseen.append(path);
        });
        return true;
    });
    if (!listed)
        return changes;

    for (const MovedFile &found : std::as_const(moved)) {
        const QString &path = found.path;
        const std::optional<DiskStamp> &stamp = found.stamp;
        if (ProjectPath::sanitize(path) != path) {
            changes.leftOut.append({path, LeftOutFile::Reason::UnsafeName});
            continue;
        }
        // Past the bounds of memory only to tell whether a text memory holds is still the disk's.
        const qint64 maxBytes = std::max<qint64>(maxHeldBytes, stamp && stamp->content ? stamp->content->size() : 0);
        const WorkingCopyParts::DiskBytes read =
            WorkingCopyParts::readBytesUpTo(m_root + u'/' + path, found.stat, maxBytes);
        if (read.unreadable) {
            changes.unreadable.append(path);
            // Listed all the same, as a read of the whole working copy lists it.
            if (!memoryFiles.find(path))
                changes.changed.append({WorkspaceFileItem::onDisk(path), found.stat});
            continue;
        }
        const WorkspaceFileItem *held = memoryFiles.find(path);
        if (held && stamp && read.bytes && stamp->holds(*read.bytes).value_or(false)) {
            // Readable again as it was: memory's text a write left off it goes there now.
            const bool owed = m_stamps->with([&](StampTable &table) {
                table.restat(path, found.stat, changes.seenNs);
                return held->isHeld() && table.isOwed(path, held->contentUtf8());
            });
            if (owed)
                changes.conflicting.append(path);
            continue;
        }
        if (held && held->isHeld() && read.bytes && held->contentUtf8() == *read.bytes) {
            // Memory has what the disk has now.
            m_stamps->with(
                [&](StampTable &table) { table.record(path, found.stat, changes.seenNs, held->contentUtf8(), false); });
            continue;
        }
        const bool memoryUnedited =
            !held || !held->isHeld() || (stamp && stamp->holds(held->contentUtf8()).value_or(false));
        if (memoryUnedited)
            changes.changed.append({asMemoryHoldsIt(path, read.bytes), found.stat});
        else
            changes.conflicting.append(path);
    }

    for (const QString &path : std::as_const(unseen)) {
        const std::optional<DiskStamp> stamp = m_stamps->with([&path](StampTable &table) {
            const DiskStamp *found = table.find(path);
            return found ? std::optional(*found) : std::nullopt;
        });
        if (!stamp)
            continue;
        const WorkspaceFileItem *held = memoryFiles.find(path);
        if (held && held->isHeld() && !stamp->holds(held->contentUtf8()).value_or(false)) {
            // Edited here since: memory's text goes back to disk with the next write (or aside,
            // when something else stands there now), which the stamp tells was removed.
            changes.conflicting.append(path);
        } else if (held) {
            changes.removed.append(path);
        } else {
            m_stamps->with([&path](StampTable &table) { table.forgetFile(path); });
        }
    }
    return changes;
}

bool WorkingCopy::isMadeHere(const QString &path, const QString &absolutePath) const
{
    if (!m_stamps)
        return false;
    const std::optional<DiskStat> stat = DiskStat::of(absolutePath);
    const std::optional<DiskStamp> stamp = stampOf(path);
    if (!stamp || !stat || !stamp->atService || stamp->stat.size != stat->size)
        return true;
    if (stamp->stat == *stat && !stamp->isRacy())
        return false;
    const auto bytes = FileIO::readRegularFile(absolutePath, stat->size);
    return !bytes || !stamp->holds(*bytes).value_or(false);
}

} // namespace qel
