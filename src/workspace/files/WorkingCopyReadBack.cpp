// The disk read back before anything writes it: what changed there since this program last read
// or wrote each file, and what a write meets.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"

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

// What a pass over the disk knows of a file before it reads it.
struct Known {
    bool unchanged = false; // the stat is the stamp's, and the stamp can vouch for it
    std::optional<DiskStamp> stamp;
};

// The file's bytes up to a bound; nothing past it, or when they cannot be read.
struct Bytes {
    std::optional<QByteArray> bytes;
    bool unreadable = false;
};

Bytes readBytes(const QString &absolutePath, const DiskStat &stat, qint64 maxBytes)
{
    if (stat.size > maxBytes)
        return {};
    auto read = FileIO::readWhole(absolutePath, maxBytes);
    if (!read)
        return {std::nullopt, true};
    return {std::move(read).value(), false};
}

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

bool existsWithoutFollowing(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isDirectlyIn(const QString &path, const QString &folder)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? folder.isEmpty() : QStringView(path).left(slash) == folder;
}

// Finds memory's file of a path, indexing memory on the first question.
class MemoryFiles
{
public:
    explicit MemoryFiles(const QList<WorkspaceFileItem> &files) : m_files(files) {}

    const WorkspaceFileItem *find(const QString &path)
    {
        if (!m_index) {
            m_index.emplace();
            m_index->reserve(m_files.size());
            for (qsizetype i = m_files.size() - 1; i >= 0; --i)
                m_index->insert(m_files.at(i).path(), i);
        }
        const auto found = m_index->constFind(path);
        return found == m_index->cend() ? nullptr : &m_files.at(*found);
    }

private:
    const QList<WorkspaceFileItem> &m_files;
    std::optional<QHash<QString, qsizetype>> m_index;
};

// A file whose stat moved since its stamp (or that has none), as the stat pass finds it.
struct MovedFile {
    QString path; // project-relative
    DiskStat stat;
    std::optional<DiskStamp> stamp;
};

// What the stat pass found below some folders.
struct PassPart {
    QList<MovedFile> moved;
    QStringList unlistedFolders;
    qsizetype files = 0;
    qsizetype stamped = 0; // files found that have a stamp
    bool listed = false;   // the first folder could be listed
};

// Lists one folder: each file's stat is set against its stamp; folders go to subfolders. No
// symlink is followed and the preserved trees are left out. The stamps are only read, so that
// threads listing other folders share them without a write between them.
void scanFolder(const QString &root, const QString &relative, const PreservedTrees &preserved, const StampTable &table,
                PassPart &part, std::vector<QString> &subfolders)
{
    DIR *const listing = ::opendir(QFile::encodeName(relative.isEmpty() ? root : root + u'/' + relative).constData());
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
        if (preserved.containsEntry(relative, fileName))
            continue;
        QString path = prefix + fileName;
        if (S_ISDIR(info.st_mode)) {
            subfolders.push_back(std::move(path));
            continue;
        }
        ++part.files;
        const DiskStamp *stamp = table.find(path);
        part.stamped += stamp ? 1 : 0;
        // A file that cannot be read stays as memory has it: a failed read is never a delete.
        if (!S_ISREG(info.st_mode))
            continue;
        const DiskStat stat = DiskStat::of(info);
        if (stamp && stamp->stat == stat && !stamp->isRacy())
            continue;
        part.moved.append({std::move(path), stat, stamp ? std::optional(*stamp) : std::nullopt});
    }
    ::closedir(listing);
}

// The stat pass over the working copy, or over one folder and not below it. Subtrees go to
// threads of their own: the stats of a large project cost the kernel more than anything else.
// The table is locked by the caller.
PassPart statPass(const QString &root, const QString &folder, const PreservedTrees &preserved, const StampTable &table)
{
    constexpr std::size_t kSpread = 32;
    PassPart whole;
    std::vector<QString> subfolders;
    scanFolder(root, folder, preserved, table, whole, subfolders);
    if (!whole.listed || !folder.isEmpty())
        return whole;
    whole.unlistedFolders.clear();
    // Near the top, breadth first, until there are folders enough to share out.
    std::deque<QString> pending(subfolders.begin(), subfolders.end());
    while (!pending.empty() && pending.size() < kSpread) {
        std::vector<QString> found;
        scanFolder(root, pending.front(), preserved, table, whole, found);
        pending.pop_front();
        pending.insert(pending.end(), found.begin(), found.end());
    }
    const QList<QString> shared(pending.begin(), pending.end());
    const QList<PassPart> parts = QtConcurrent::blockingMapped(shared, [&](const QString &subtree) {
        // Its own copy: the manifests it looks up are cached in it.
        const PreservedTrees own = preserved;
        PassPart part;
        std::vector<QString> stack{subtree};
        while (!stack.empty()) {
            const QString next = std::move(stack.back());
            stack.pop_back();
            scanFolder(root, next, own, table, part, stack);
        }
        return part;
    });
    for (const PassPart &part : parts) {
        whole.moved += part.moved;
        whole.unlistedFolders += part.unlistedFolders;
        whole.files += part.files;
        whole.stamped += part.stamped;
    }
    return whole;
}

} // namespace

DiskChanges WorkingCopy::readBack(const QList<WorkspaceFileItem> &memory, const QString &folder) const
{
    DiskChanges changes;
    if (!isValid() || !m_stamps)
        return changes;
    const PreservedTrees preserved = preservedTrees();
    // The stamps are set against the disk in one pass under their lock; only what moved is
    // looked at closer.
    QList<MovedFile> moved;
    QStringList unseen;
    const bool listed = m_stamps->with([&](const StampTable &table) {
        const PassPart disk = statPass(m_root, folder, preserved, table);
        moved = disk.moved;
        // A working copy that lost every file, or a folder that could not be listed, tells nothing
        // of what was removed: memory writes the files back.
        if (!disk.listed || disk.files == 0)
            return disk.listed;
        // Every stamp met a file: nothing was removed. Otherwise the stamps of this pass's files
        // are looked up on disk one by one.
        if (folder.isEmpty() && disk.stamped == table.size())
            return true;
        table.forEach([&](const QString &path, const DiskStamp &) {
            if (!folder.isEmpty() && !isDirectlyIn(path, folder))
                return;
            if (!existsWithoutFollowing(m_root + u'/' + path) && !isBelowAny(path, disk.unlistedFolders)
                && !preserved.contains(path))
                unseen.append(path);
        });
        return true;
    });
    if (!listed)
        return changes;

    MemoryFiles memoryFiles(memory);
    for (const MovedFile &found : std::as_const(moved)) {
        const QString &path = found.path;
        const std::optional<DiskStamp> &stamp = found.stamp;
        if (ProjectPath::sanitize(path) != path) {
            changes.leftOut.append({path, LeftOutFile::Reason::UnsafeName});
            continue;
        }
        // Past the bounds of memory only to tell whether a text memory holds is still the disk's.
        const qint64 maxBytes = std::max<qint64>(maxHeldBytes, stamp && stamp->content ? stamp->content->size() : 0);
        const Bytes read = readBytes(m_root + u'/' + path, found.stat, maxBytes);
        if (read.unreadable)
            continue;
        if (stamp && read.bytes && stamp->holds(*read.bytes).value_or(false)) {
            m_stamps->with([&](StampTable &table) { table.restat(path, found.stat); });
            continue;
        }
        const WorkspaceFileItem *held = memoryFiles.find(path);
        if (held && held->isHeld() && read.bytes && held->contentUtf8() == *read.bytes) {
            // Memory has what the disk has now.
            m_stamps->with([&](StampTable &table) { table.record(path, found.stat, held->contentUtf8(), false); });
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
            // Edited here since: memory's text goes back to disk with the next write.
            m_stamps->with([&path](StampTable &table) { table.forget(path); });
            changes.conflicting.append(path);
        } else if (held) {
            changes.removed.append(path);
        } else {
            m_stamps->with([&path](StampTable &table) { table.forget(path); });
        }
    }
    return changes;
}

WorkingCopy::Verdict WorkingCopy::judge(const Place &place, const WorkspaceFileItem &file, ListSource source) const
{
    if (!m_stamps || place.isLink)
        return Verdict::Write;
    const QByteArray &text = file.contentUtf8();
    const std::optional<DiskStamp> stamp = m_stamps->with([&place](StampTable &table) {
        const DiskStamp *found = table.find(place.clean);
        return found ? std::optional(*found) : std::nullopt;
    });
    // Memory holds what this program last read or wrote there.
    const bool unedited = stamp && stamp->holds(text).value_or(false);
    const bool diskWins = source != ListSource::Restore;
    const std::optional<DiskStat> stat = DiskStat::of(place.absolute);
    if (!stat) {
        if (DiskStat::isSpecial(place.absolute))
            return unedited ? Verdict::Skip : Verdict::LeaveUnreadable;
        // Removed by something else since, unless a folder stands there (the write meets it).
        const bool removedOnDisk = stamp && !QFileInfo(place.absolute).isDir();
        return removedOnDisk && unedited && diskWins ? Verdict::Skip : Verdict::Write;
    }
    if (stamp && stamp->stat == *stat && !stamp->isRacy())
        return unedited ? Verdict::Skip : Verdict::Write;

    // The stat moved, or the stamp cannot vouch for it: the bytes tell, when their size may match.
    const bool mayBeText = stat->size == text.size();
    const bool mayBeStamped = stamp && stamp->content && stamp->content->size() == stat->size;
    if (mayBeText || mayBeStamped) {
        const auto bytes = FileIO::readWhole(place.absolute, stat->size);
        if (!bytes)
            return unedited ? Verdict::Skip : Verdict::LeaveUnreadable;
        if (*bytes == text) {
            m_stamps->with([&](StampTable &table) {
                if (unedited)
                    table.restat(place.clean, *stat);
                else
                    table.record(place.clean, *stat, text, source != ListSource::Memory);
            });
            return Verdict::Skip;
        }
        if (mayBeStamped && stamp->holds(*bytes).value_or(false)) {
            m_stamps->with([&](StampTable &table) { table.restat(place.clean, *stat); });
            return Verdict::Write;
        }
    }
    // Changed on disk since this program last saw it (or never seen): the disk's text is newer
    // than a text memory did not change, and is kept aside from one it did.
    if (unedited && diskWins)
        return Verdict::Skip;
    if (source == ListSource::Service) {
        // A pull never moves a change made here that the service has not received: the disk's
        // text stays, and the stamp says the service's text was the one before it, so that the
        // next pass takes the disk's into memory and the next backup sends it.
        m_stamps->with(
            [&](StampTable &table) { table.record(place.clean, stamp ? stamp->stat : DiskStat(), text, true); });
        return Verdict::Skip;
    }
    return Verdict::SetAsideAndWrite;
}

void WorkingCopy::stampWritten(const Place &place, const QString &target, const QByteArray &content,
                               ListSource source) const
{
    if (!m_stamps)
        return;
    // Written through a link, the file lies elsewhere; nothing vouches for the place.
    const std::optional<DiskStat> stat = target == place.absolute ? DiskStat::of(target) : std::nullopt;
    m_stamps->with([&](StampTable &table) {
        if (stat)
            table.record(place.clean, *stat, content, source != ListSource::Memory);
        else
            table.forget(place.clean);
    });
}

bool WorkingCopy::setAsideBeforeWrite(const Place &place, SetAsideFiles &aside) const
{
    const qsizetype before = aside.replaced.size();
    moveAside({place.clean}, EmptiedFolders::Keep, aside, &SetAsideFiles::replaced);
    return aside.replaced.size() > before;
}

bool WorkingCopy::isMadeHere(const QString &path, const QString &absolutePath) const
{
    if (!m_stamps)
        return false;
    const std::optional<DiskStat> stat = DiskStat::of(absolutePath);
    const auto [stamp, atService] = m_stamps->with([&path](StampTable &table) {
        const DiskStamp *found = table.find(path);
        return std::pair(found ? std::optional(*found) : std::nullopt, found && table.isAtService(*found));
    });
    if (!stamp || !stat || !atService || stamp->stat.size != stat->size)
        return true;
    if (stamp->stat == *stat && !stamp->isRacy())
        return false;
    const auto bytes = FileIO::readWhole(absolutePath, stat->size);
    return !bytes || !stamp->holds(*bytes).value_or(false);
}

void WorkingCopy::forgetStamp(const QString &cleanPath) const
{
    if (m_stamps)
        m_stamps->with([&cleanPath](StampTable &table) { table.forget(cleanPath); });
}

} // namespace qel
