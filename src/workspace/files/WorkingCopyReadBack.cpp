// The disk read back before anything writes it: what changed there since this program last read
// or wrote each file, and what a write meets.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"

#include <QUtf8StringView>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// What a pass over the disk knows of a file before it reads it.
struct Known {
    bool unchanged = false; // the stat is the stamp's, and the stamp can vouch for it
    std::optional<DiskStamp> stamp;
};

// The file's bytes when memory could hold them; nothing past that bound or when they cannot be read.
struct Bytes {
    std::optional<QByteArray> bytes;
    bool unreadable = false;
};

Bytes readBytes(const QString &absolutePath, const DiskStat &stat)
{
    if (stat.size > WorkingCopy::maxHeldBytes)
        return {};
    auto read = FileIO::readWhole(absolutePath, WorkingCopy::maxHeldBytes);
    if (!read)
        return {std::nullopt, true};
    return {std::move(read).value(), false};
}

// The file as memory would hold it: its text when that is within memory's bounds, else listed only.
WorkspaceFileItem asMemoryHoldsIt(const QString &path, const std::optional<QByteArray> &bytes)
{
    if (bytes && QUtf8StringView(*bytes).isValidUtf8()) {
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

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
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

} // namespace

DiskChanges WorkingCopy::readBack(const QList<WorkspaceFileItem> &memory, const QString &folder) const
{
    DiskChanges changes;
    if (!isValid() || !m_stamps)
        return changes;
    MemoryFiles memoryFiles(memory);
    const PreservedTrees preserved = preservedTrees();
    const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
    const quint64 pass = m_stamps->with([](StampTable &table) { return table.beginPass(); });
    qsizetype filesSeen = 0;

    const auto visit = [&](const WalkEntry &entry) {
        const QString path = prefix + entry.relativePath;
        if (preserved.contains(path))
            return WalkStep::SkipChildren;
        if (entry.info.isDir())
            return folder.isEmpty() ? WalkStep::Continue : WalkStep::SkipChildren;
        if (entry.info.isSymLink())
            return WalkStep::Continue;
        if (ProjectPath::sanitize(path) != path) {
            changes.leftOut.append({path, LeftOutFile::Reason::UnsafeName});
            return WalkStep::Continue;
        }
        const QString absolute = entry.info.filePath();
        const std::optional<DiskStat> stat = DiskStat::of(absolute);
        const Known known = m_stamps->with([&](StampTable &table) {
            DiskStamp *stamp = table.find(path);
            if (!stamp)
                return Known();
            stamp->seenInPass = pass;
            if (stat && stamp->stat == *stat && !stamp->isRacy())
                return Known{true, std::nullopt};
            return Known{false, *stamp};
        });
        ++filesSeen;
        // A file that cannot be read stays as memory has it: a failed read is never a delete.
        if (known.unchanged || !stat)
            return WalkStep::Continue;
        const Bytes disk = readBytes(absolute, *stat);
        if (disk.unreadable)
            return WalkStep::Continue;
        if (known.stamp && disk.bytes && known.stamp->holds(*disk.bytes).value_or(false)) {
            m_stamps->with([&](StampTable &table) { table.restat(path, *stat); });
            return WalkStep::Continue;
        }
        const WorkspaceFileItem *held = memoryFiles.find(path);
        if (held && held->isHeld() && disk.bytes && held->contentUtf8() == *disk.bytes) {
            // Memory has what the disk has now.
            m_stamps->with(
                [&](StampTable &table) { table.record(path, *stat, held->contentUtf8(), false); });
            return WalkStep::Continue;
        }
        const bool memoryUnedited = !held || !held->isHeld()
                                    || (known.stamp && known.stamp->holds(held->contentUtf8()).value_or(false));
        if (memoryUnedited)
            changes.changed.append({asMemoryHoldsIt(path, disk.bytes), *stat});
        else
            changes.conflicting.append(path);
        return WalkStep::Continue;
    };
    const WalkReport walk =
        walkWorkingCopy(folder.isEmpty() ? m_root : m_root + u'/' + folder, visit, HiddenEntries::Include);

    // A working copy that lost every file, or a folder that could not be listed, tells nothing of
    // what was removed: memory writes the files back.
    if (!walk.rootListed || filesSeen == 0)
        return changes;
    QStringList unseen;
    m_stamps->with([&](StampTable &table) {
        table.forEach([&](const QString &path, const DiskStamp &stamp) {
            if (stamp.seenInPass == pass || (!folder.isEmpty() && parentOf(path) != folder))
                return;
            if (!isBelowAny(path, walk.unlistedFolders) && !preserved.contains(path))
                unseen.append(path);
        });
    });
    for (const QString &path : std::as_const(unseen)) {
        const std::optional<DiskStamp> stamp = m_stamps->with([&path](StampTable &table) {
            const DiskStamp *found = table.find(path);
            return found ? std::optional(*found) : std::nullopt;
        });
        // Something that cannot be read stands there.
        if (!stamp || DiskStat::isSpecial(m_root + u'/' + path))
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
    return unedited && diskWins ? Verdict::Skip : Verdict::SetAsideAndWrite;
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
