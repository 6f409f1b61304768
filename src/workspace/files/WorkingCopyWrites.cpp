// The one rule of every write of the working copy: a file is replaced only while the disk still
// holds what this program last read or wrote there, looked at immediately before the rename.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/WorkingCopyBackups.h"
#include "workspace/files/WorkingCopyInternals.h"
#include "workspace/files/WorkingCopyTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace qel {

using namespace WorkingCopyParts;

namespace {

// A disk that changes under a file every time it is about to be replaced wins after this many.
constexpr int kAttempts = 3;

QMutex probeMutex;
std::function<void(const QString &)> &beforeReplaceProbe()
{
    static std::function<void(const QString &)> probe;
    return probe;
}

void probeBeforeReplace(const QString &path)
{
    const QMutexLocker lock(&probeMutex);
    if (beforeReplaceProbe())
        beforeReplaceProbe()(path);
}

WorkingCopyError notKept(const QString &path)
{
    return {WorkingCopyError::Kind::Failed,
            u"Cannot keep the text %1 has on disk aside; nothing was written over it"_s.arg(path)};
}

WorkingCopyError textNotKept(const QString &path)
{
    return {WorkingCopyError::Kind::Failed,
            u"Cannot write %1, and its text cannot be kept aside either; memory keeps it"_s.arg(path)};
}

} // namespace

namespace WorkingCopyTesting {

void setBeforeReplace(std::function<void(const QString &)> probe)
{
    const QMutexLocker lock(&probeMutex);
    beforeReplaceProbe() = std::move(probe);
}

} // namespace WorkingCopyTesting

std::optional<DiskStamp> WorkingCopy::stampOf(const QString &cleanPath) const
{
    if (!m_stamps)
        return std::nullopt;
    return m_stamps->with([&cleanPath](StampTable &table) -> std::optional<DiskStamp> {
        const DiskStamp *found = table.find(cleanPath);
        if (!found)
            return std::nullopt;
        DiskStamp stamp = *found;
        // Whatever a backup carried since it was taken counts as received.
        stamp.atService = table.isAtService(*found);
        return stamp;
    });
}

void WorkingCopy::forgetStamp(const QString &cleanPath) const
{
    if (m_stamps)
        m_stamps->with([&cleanPath](StampTable &table) { table.forget(cleanPath); });
}

WorkingCopy::Plan WorkingCopy::judge(const Place &place, const WorkspaceFileItem &file, ListSource source) const
{
    using Verdict = Plan::Verdict;
    const QByteArray &text = file.contentUtf8();
    const std::optional<DiskStamp> stamp = stampOf(place.clean);
    // The list holds what this program last read or wrote there: only the disk can have changed.
    // A revert's text is the user's choice and goes in either way.
    const bool listIsBase = stamp && stamp->holds(text).value_or(false);
    const bool diskMayWin = listIsBase && source != ListSource::Restore;

    // Something else stands there: the disk wins, and a text of the list the disk does not have
    // is kept aside.
    std::optional<NotWritten::Why> blocked;
    if (place.isLink || place.throughLink)
        blocked = NotWritten::Why::Link;
    else if (place.fileInPath)
        blocked = NotWritten::Why::FileInPath;
    const DiskEntry entry = blocked ? DiskEntry() : DiskEntry::at(place.absolute);
    if (entry.kind == DiskEntry::Kind::Folder)
        blocked = NotWritten::Why::Folder;
    else if (entry.kind == DiskEntry::Kind::Link)
        blocked = NotWritten::Why::Link;
    if (blocked)
        return diskMayWin ? Plan{} : Plan{Verdict::KeepAside, *blocked};

    if (entry.kind == DiskEntry::Kind::Missing) {
        // Removed on disk since (a stamp says a file was there): that wins over an unchanged text.
        if (stamp && diskMayWin)
            return Plan{};
        return Plan{Verdict::Write};
    }
    if (entry.kind == DiskEntry::Kind::Other)
        return diskMayWin ? Plan{} : Plan{Verdict::LeaveAsIs};

    const DiskStat &stat = entry.stat;
    if (!m_stamps)
        return Plan{Verdict::Write, {}, stat};
    bool diskIsBase = false;
    std::optional<QByteArray> diskBytes;
    if (stamp && stamp->stat == stat && !stamp->isRacy()) {
        diskIsBase = true;
        diskBytes = stamp->content;
    } else {
        // The stat moved, or it cannot vouch for the bytes: they tell, when their size may match.
        const qint64 compared = std::max<qint64>(text.size(), stamp && stamp->content ? stamp->content->size() : 0);
        const DiskBytes read = readBytesUpTo(place.absolute, stat, compared);
        if (read.unreadable)
            return diskMayWin ? Plan{} : Plan{Verdict::LeaveAsIs};
        if (read.bytes && *read.bytes == text) {
            m_stamps->with([&](StampTable &table) {
                table.record(place.clean, stat, text,
                             source != ListSource::Memory || (listIsBase && stamp && stamp->atService));
            });
            return Plan{};
        }
        diskIsBase = stamp && read.bytes && stamp->holds(*read.bytes).value_or(false);
        if (diskIsBase)
            m_stamps->with([&](StampTable &table) { table.restat(place.clean, stat); });
        diskBytes = read.bytes;
    }

    if (diskIsBase) {
        if (listIsBase)
            return Plan{};
        // Memory's edit, or a text the service holds replaced by the service's or a revert's.
        if (source == ListSource::Memory || stamp->atService)
            return Plan{Verdict::Write, {}, stat, diskBytes};
        // A text made here that the service never received: kept aside first.
        return Plan{Verdict::SetAsideAndWrite};
    }
    // Changed on disk since this program last saw it (or never seen). Changed there only: the
    // disk's text stays, and the pass over the disk that follows every write takes it in.
    if (diskMayWin) {
        if (source == ListSource::Service)
            m_stamps->with([&](StampTable &table) { table.markAtService(place.clean); });
        return Plan{};
    }
    return Plan{Verdict::SetAsideAndWrite};
}

WorkingCopyResult<std::optional<WorkingCopy::Pending>> WorkingCopy::prepare(const Place &place,
                                                                            const WorkspaceFileItem &file,
                                                                            const Plan &plan, SetAsideFiles &aside,
                                                                            Batch *batch) const
{
    using Verdict = Plan::Verdict;
    Pending pending{place, file, QString(), plan.expectedStat, plan.expectedBytes};
    switch (plan.verdict) {
    case Verdict::Skip:
        return std::optional<Pending>();
    case Verdict::LeaveAsIs:
        if (!aside.leftAsIs.contains(place.clean))
            aside.leftAsIs.append(place.clean);
        return std::optional<Pending>();
    case Verdict::KeepAside:
        if (!keepAside(place.clean, file.contentUtf8(), aside))
            return Unexpected(textNotKept(place.clean));
        aside.notWritten.append({place.clean, plan.why});
        return std::optional<Pending>();
    case Verdict::SetAsideAndWrite:
        if (!setAsideBeforeWrite(place, aside))
            return Unexpected(notKept(place.clean));
        pending.expectedStat.reset();
        pending.expectedBytes.reset();
        break;
    case Verdict::Write:
        break;
    }
    // A file or a link put where one of its folders goes meanwhile stays there.
    if (auto parents = makeParentFolders(place.clean, batch); !parents) {
        if (!parents.error().isDirectoryConflict())
            return Unexpected(std::move(parents).error());
        return prepare(place, file, Plan{Verdict::KeepAside, NotWritten::Why::FileInPath}, aside, batch);
    }
    auto written = FileIO::writeBeside(place.absolute, file.contentUtf8(), !batch);
    if (!written) {
        if (QFileInfo(place.absolute).isDir())
            return prepare(place, file, Plan{Verdict::KeepAside, NotWritten::Why::Folder}, aside, batch);
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, written.error()});
    }
    pending.temporary = *written;
    return std::optional<Pending>(std::move(pending));
}

WorkingCopyResult<bool> WorkingCopy::replace(const Pending &pending, ListSource source) const
{
    probeBeforeReplace(pending.place.clean);
    const QString &target = pending.place.absolute;
    if (!pending.expectedStat) {
        // Nothing stood there: nothing may by the time of the move either.
        auto moved = FileIO::moveIntoPlaceIfAbsent(pending.temporary, target);
        if (!moved)
            return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, moved.error()});
        if (!*moved)
            return false;
    } else {
        // The same file, unchanged: its stat, and its bytes when the stat cannot vouch for them.
        const DiskEntry now = DiskEntry::at(target);
        bool unchanged = now.kind == DiskEntry::Kind::File && now.stat == *pending.expectedStat;
        if (unchanged && pending.expectedBytes && now.stat.isRacyAt(fileClockNowNs())) {
            const auto bytes = FileIO::readRegularFile(target, pending.expectedBytes->size());
            unchanged = bytes && *bytes == *pending.expectedBytes;
        }
        if (!unchanged) {
            QFile::remove(pending.temporary);
            return false;
        }
        if (auto moved = FileIO::moveIntoPlace(pending.temporary, target); !moved)
            return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, moved.error()});
    }
    if (m_stamps) {
        const std::optional<DiskStat> stat = DiskStat::of(target);
        m_stamps->with([&](StampTable &table) {
            if (stat)
                table.record(pending.place.clean, *stat, pending.file.contentUtf8(), source != ListSource::Memory);
            else
                table.forget(pending.place.clean);
        });
    }
    return true;
}

WorkingCopyResult<Done> WorkingCopy::writeOne(const Place &place, const WorkspaceFileItem &file, ListSource source,
                                              SetAsideFiles &aside) const
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto pending = prepare(place, file, judge(place, file, source), aside, nullptr);
        if (!pending)
            return Unexpected(std::move(pending).error());
        if (!*pending)
            return Done{};
        auto moved = replace(**pending, source);
        if (!moved)
            return Unexpected(std::move(moved).error());
        if (*moved)
            return Done{};
    }
    return Unexpected(WorkingCopyError{
        WorkingCopyError::Kind::Failed,
        u"%1 kept changing on disk while it was being written; it is left as it is"_s.arg(place.clean)});
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::writeFile(const WorkspaceFileItem &file) const
{
    auto placed = place(file.path(), Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    if (!file.isHeld())
        return Unexpected(refused(u"%1 is not held in memory and is not written from it"_s.arg(placed->clean)));
    SetAsideFiles aside;
    auto written = writeOne(*placed, file, ListSource::Memory, aside);
    if (!written) {
        WorkingCopyError error = std::move(written).error();
        error.failedFiles.insert(placed->clean, error.message);
        return Unexpected(failedAfter(std::move(error), aside));
    }
    return aside;
}

bool WorkingCopy::setAsideBeforeWrite(const Place &place, SetAsideFiles &aside) const
{
    const qsizetype before = aside.replaced.size();
    moveAside({place.clean}, EmptiedFolders::Keep, aside, &SetAsideFiles::replaced);
    return aside.replaced.size() > before;
}

bool WorkingCopy::ensureBackupFolder(SetAsideFiles &aside) const
{
    if (!aside.backupFolder.isEmpty())
        return true;
    const auto folder = WorkingCopyBackups::makeFolder(m_root, u"the files the project no longer has"_s);
    if (!folder)
        return false;
    aside.backupFolder = *folder;
    return true;
}

bool WorkingCopy::keepAside(const QString &cleanPath, const QByteArray &content, SetAsideFiles &aside) const
{
    if (!ensureBackupFolder(aside))
        return false;
    const QString target = QDir(m_root).filePath(aside.backupFolder + u'/' + cleanPath);
    return QDir().mkpath(QFileInfo(target).path()) && FileIO::writeAtomically(target, content);
}

void WorkingCopy::moveAside(const QStringList &paths, EmptiedFolders emptied, SetAsideFiles &aside,
                            QStringList SetAsideFiles::*into) const
{
    if (paths.isEmpty())
        return;
    if (!ensureBackupFolder(aside)) {
        aside.stayed += paths;
        return;
    }
    const QDir copy(m_root);
    for (const QString &path : paths) {
        const QString target = copy.filePath(aside.backupFolder + u'/' + path);
        if (QDir().mkpath(QFileInfo(target).path()) && QDir().rename(copy.filePath(path), target)) {
            (aside.*into).append(path);
            // Moved here: no pass over the disk may take it for a file removed by anything else.
            forgetStamp(path);
            if (emptied == EmptiedFolders::Remove)
                WorkingCopyBackups::removeEmptiedFolders(m_root, path);
        } else {
            aside.stayed.append(path);
        }
    }
    // The moves last as the writes before them do.
    FileIO::syncFileSystem(m_root);
}

void WorkingCopy::thinBackups() const
{
    if (isValid())
        WorkingCopyBackups::pruneExpired(m_root);
}

} // namespace qel
