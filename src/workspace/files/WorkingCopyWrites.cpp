// The one rule of every write of the working copy: a file is replaced only while the disk still
// holds what this program last read or wrote there, looked at immediately before the rename.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/SwappedOutFiles.h"
#include "workspace/files/WorkingCopyBackups.h"
#include "workspace/files/WorkingCopyInternals.h"
#include "workspace/files/WorkingCopyTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel {

using namespace WorkingCopyParts;

namespace {

// A disk that changes under a file every time it is about to be replaced wins after this many.
constexpr int kAttempts = 3;

enum class Probe { BeforeReplace, AfterLastLook, AfterSwap, AfterMove };

QMutex probeMutex;
std::function<void(const QString &)> &probeAt(Probe at)
{
    static std::function<void(const QString &)> probes[4];
    return probes[int(at)];
}

void runProbe(Probe at, const QString &path)
{
    const QMutexLocker lock(&probeMutex);
    if (const auto &probe = probeAt(at))
        probe(path);
}

WorkingCopyError notKept(const QString &path)
{
    return {WorkingCopyError::Kind::Failed,
            u"Cannot keep the text %1 has on disk aside; nothing was written over it"_s.arg(path)};
}

// Why says what kept the text from the backup folder: a full disk is named as such.
WorkingCopyError textNotKept(const QString &path, const QString &why)
{
    return {WorkingCopyError::Kind::Failed,
            u"Cannot write %1, and its text cannot be kept aside either (%2); memory keeps it"_s.arg(path, why)};
}

} // namespace

namespace WorkingCopyTesting {

void setBeforeReplace(std::function<void(const QString &)> probe)
{
    const QMutexLocker lock(&probeMutex);
    probeAt(Probe::BeforeReplace) = std::move(probe);
}

void setAfterLastLook(std::function<void(const QString &)> probe)
{
    const QMutexLocker lock(&probeMutex);
    probeAt(Probe::AfterLastLook) = std::move(probe);
}

void setAfterSwap(std::function<void(const QString &)> probe)
{
    const QMutexLocker lock(&probeMutex);
    probeAt(Probe::AfterSwap) = std::move(probe);
}

void setAfterMove(std::function<void(const QString &)> probe)
{
    const QMutexLocker lock(&probeMutex);
    probeAt(Probe::AfterMove) = std::move(probe);
}

} // namespace WorkingCopyTesting

std::optional<DiskStamp> WorkingCopy::stampOf(const QString &cleanPath) const
{
    if (!m_stamps)
        return std::nullopt;
    return m_stamps->with([&cleanPath](StampTable &table) -> std::optional<DiskStamp> {
        const DiskStamp *found = table.find(cleanPath);
        return found ? std::optional(*found) : std::nullopt;
    });
}

void WorkingCopy::noteOwed(const QString &cleanPath, const QByteArray &text) const
{
    if (!m_stamps)
        return;
    m_stamps->with([&](StampTable &table) {
        const DiskStamp *stamp = table.find(cleanPath);
        if (!stamp || !stamp->holds(text).value_or(false))
            table.recordOwed(cleanPath, text);
    });
}

void WorkingCopy::forgetStamp(const QString &cleanPath) const
{
    if (m_stamps)
        m_stamps->with([&cleanPath](StampTable &table) { table.forget(cleanPath); });
}

WorkingCopy::Plan WorkingCopy::judge(const Place &place, const WorkspaceFileItem &file, const ListOrigin &origin) const
{
    using Verdict = Plan::Verdict;
    const ListSource source = origin.source;
    const QByteArray &text = file.contentUtf8();
    const std::optional<DiskStamp> stamp = stampOf(place.clean);
    // Memory took the disk's text after the list was taken from it: the list's text is the older
    // one, and what memory holds now goes with its next write. A revert's goes in either way.
    if (stamp && stamp->takenIntoMemory && origin.stampsUpTo && stamp->sequence > *origin.stampsUpTo
        && source != ListSource::Restore)
        return Plan{};
    // So does a removal memory took after the list was taken: the list's file is the older state.
    if (!stamp && m_stamps && origin.stampsUpTo && source != ListSource::Restore
        && m_stamps->with([&](StampTable &table) { return table.removalTakenAfter(place.clean, *origin.stampsUpTo); }))
        return Plan{};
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
    const qint64 seenNs = fileClockNowNs();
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
        // Over memory's edit, the edit goes back in its place, said: a change made on both sides
        // keeps the typed text.
        Plan write{Verdict::Write};
        write.removedOnDisk = stamp && source == ListSource::Memory;
        // The removal is met here: should the disk refuse the text, memory keeps it, and no later
        // pass may take that removal over it.
        if (stamp)
            m_stamps->with([&](StampTable &table) { table.forgetFile(place.clean); });
        return write;
    }
    if (entry.kind == DiskEntry::Kind::Other)
        return diskMayWin ? Plan{} : Plan{Verdict::LeaveAsIs};

    const DiskStat &stat = entry.stat;
    if (!m_stamps)
        return Plan{Verdict::Write, {}, stat};
    bool diskIsBase = false;
    std::optional<QByteArray> diskBytes;
    if (stamp && stamp->stat == stat && !stamp->isRacy()) {
        // A stamp without the bytes vouches for a file this program could not read when it took
        // it: what it still cannot read is left as it is, never written over.
        if (!stamp->content && readBytesUpTo(place.absolute, stat, 0).unreadable)
            return diskMayWin ? Plan{} : Plan{Verdict::LeaveAsIs};
        diskIsBase = true;
        diskBytes = stamp->content;
    } else {
        // The stat moved, or it cannot vouch for the bytes: they tell, when their size may match.
        const qint64 compared = std::max<qint64>(text.size(), stamp && stamp->content ? stamp->content->size() : 0);
        const DiskBytes read = readBytesUpTo(place.absolute, stat, compared);
        if (read.unreadable)
            return diskMayWin ? Plan{} : Plan{Verdict::LeaveAsIs};
        if (read.bytes && *read.bytes == text) {
            // A text this program already knew keeps what it knew of the service: a pull's list
            // carries the edits it kept, which the service has not received.
            m_stamps->with([&](StampTable &table) {
                table.record(place.clean, stat, seenNs, text,
                             listIsBase ? stamp->atService : source != ListSource::Memory);
            });
            return Plan{};
        }
        diskIsBase = stamp && read.bytes && stamp->holds(*read.bytes).value_or(false);
        if (diskIsBase)
            m_stamps->with([&](StampTable &table) { table.restat(place.clean, stat, seenNs); });
        diskBytes = read.bytes;
    }

    if (diskIsBase) {
        if (listIsBase)
            return Plan{};
        // Memory took the disk's text after the files a reply was made from were taken: the reply
        // never saw it, and it is kept aside as the reply's text takes its place.
        if (origin.madeFrom && stamp->takenIntoMemory && stamp->sequence > *origin.madeFrom)
            return Plan{Verdict::SetAsideAndWrite};
        // Memory's edit, or a text the service holds replaced by the service's or a revert's.
        if ((source == ListSource::Memory && !stamp->listTextOver) || stamp->atService)
            return Plan{Verdict::Write, {}, stat, diskBytes};
        // A text made here that the service never received: kept aside first, also when memory's
        // text over it is a list's the disk refused before.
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
    Pending pending{.place = place,
                    .file = file,
                    .expectedStat = plan.expectedStat,
                    .expectedBytes = plan.expectedBytes,
                    .removedOnDisk = plan.removedOnDisk};
    switch (plan.verdict) {
    case Verdict::Skip:
        return std::optional<Pending>();
    case Verdict::LeaveAsIs:
        if (!aside.leftAsIs.contains(place.clean))
            aside.leftAsIs.append(place.clean);
        noteOwed(place.clean, file.contentUtf8());
        return std::optional<Pending>();
    case Verdict::KeepAside:
        if (auto kept = keepAside(place.clean, file.contentUtf8(), aside); !kept)
            return Unexpected(textNotKept(place.clean, kept.error()));
        aside.notWritten.append({place.clean, plan.why});
        return std::optional<Pending>();
    case Verdict::SetAsideAndWrite:
        // Kept aside as the written file takes its place, not before: a tool writing there
        // meanwhile meets one file or the other.
        pending.expectedStat.reset();
        pending.expectedBytes.reset();
        pending.keepingWhatStands = true;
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
    pending.wroteBeside(*written);
    return std::optional<Pending>(std::move(pending));
}

namespace {

// Whether the file at path is the one a plan saw there: the same file with the same size and
// time, and the same bytes where the time cannot vouch for them. Its change time is not
// compared: moving the file changes it.
bool isAsPlanned(const QString &path, const DiskEntry &entry, const DiskStat &expected,
                 const std::optional<QByteArray> &expectedBytes, bool racy)
{
    const bool same = entry.kind == DiskEntry::Kind::File && entry.stat.inode == expected.inode
                      && entry.stat.size == expected.size && entry.stat.modifiedNs == expected.modifiedNs;
    if (!same || !racy || !expectedBytes)
        return same;
    const auto bytes = FileIO::readRegularFile(path, expectedBytes->size());
    return bytes && *bytes == *expectedBytes;
}

} // namespace

WorkingCopyResult<bool> WorkingCopy::replace(const Pending &pending, ListSource source, SetAsideFiles &aside) const
{
    runProbe(Probe::BeforeReplace, pending.place.clean);
    const QString &target = pending.place.absolute;
    if (pending.keepingWhatStands) {
        runProbe(Probe::AfterLastLook, pending.place.clean);
        auto swapped = swapIn(pending, false, aside);
        if (!swapped)
            return Unexpected(std::move(swapped).error());
        if (!*swapped)
            return false;
    } else if (!pending.expectedStat) {
        runProbe(Probe::AfterLastLook, pending.place.clean);
        // Nothing stood there: nothing may by the time of the move either.
        auto moved = FileIO::moveIntoPlaceIfAbsent(pending.temporary, target);
        if (!moved)
            return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, moved.error()});
        if (!*moved)
            return false;
        if (pending.removedOnDisk)
            aside.writtenBack.append(pending.place.clean);
    } else {
        // A change within the file system's time granularity of the plan's look may leave the
        // stat as it was: then the bytes tell, now and after the swap.
        const bool racy = pending.expectedStat->isRacyAt(fileClockNowNs());
        const DiskEntry now = DiskEntry::at(target);
        if (!(now.stat == *pending.expectedStat
              && isAsPlanned(target, now, *pending.expectedStat, pending.expectedBytes, racy))) {
            QFile::remove(pending.temporary);
            return false;
        }
        runProbe(Probe::AfterLastLook, pending.place.clean);
        auto swapped = swapIn(pending, racy, aside);
        if (!swapped)
            return Unexpected(std::move(swapped).error());
        if (!*swapped)
            return false;
    }
    runProbe(Probe::AfterMove, pending.place.clean);
    // What the written file was before it took its place: the path may hold another program's
    // save by now.
    if (m_stamps) {
        m_stamps->with([&](StampTable &table) {
            table.record(pending.place.clean, pending.written, pending.writtenSeenNs, pending.file.contentUtf8(),
                         source != ListSource::Memory);
        });
    }
    return true;
}

WorkingCopyResult<bool> WorkingCopy::swapIn(const Pending &pending, bool racy, SetAsideFiles &aside) const
{
    const QString &target = pending.place.absolute;
    const QString &cameOut = pending.temporary;
    const auto failed = [](const QString &message) {
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, message});
    };
    auto swapped = FileIO::swapIntoPlace(cameOut, target);
    if (!swapped) {
        QFile::remove(cameOut);
        return failed(swapped.error());
    }
    switch (*swapped) {
    case FileIO::Swap::PathGone:
        QFile::remove(cameOut);
        return false;
    case FileIO::Swap::Unsupported:
        return moveInWithoutSwap(pending, aside);
    case FileIO::Swap::Swapped:
        break;
    }
    runProbe(Probe::AfterSwap, pending.place.clean);
    // What came out stood there until now: another program's save since the look is kept, and so
    // is all of it when the plan keeps what stands there.
    const DiskEntry entry = DiskEntry::at(cameOut);
    if (!pending.keepingWhatStands && isAsPlanned(cameOut, entry, *pending.expectedStat, pending.expectedBytes, racy)) {
        // Nothing to name, yet a program that opened it before the swap may write to it still:
        // it waits for that (settleSwappedOut).
        const auto held =
            SwappedOutFiles::hold(m_root, cameOut, pending.place.clean, entry.stat.size, pending.expectedBytes);
        if (held == SwappedOutFiles::Hold::Held)
            return true;
        if (held == SwappedOutFiles::Hold::Refused && !FileIO::isOpenForWriting(cameOut)) {
            QFile::remove(cameOut);
            return true;
        }
    }
    if (entry.kind == DiskEntry::Kind::File && moveIntoBackup(cameOut, pending.place.clean, aside)) {
        aside.replaced.append(pending.place.clean);
        return true;
    }
    // A folder or a link put there meanwhile goes back where it stood, for the plan to meet; so
    // does a text no backup can take, and nothing is written over it.
    if (auto back = FileIO::swapIntoPlace(cameOut, target); back && *back == FileIO::Swap::Swapped) {
        // What comes out now is the written file as it was written, unless another program saved
        // there or wrote to it meanwhile, or still may.
        const DiskEntry second = DiskEntry::at(cameOut);
        const bool asWritten = second.kind == DiskEntry::Kind::File && second.stat.inode == pending.written.inode
                               && second.stat.size == pending.written.size
                               && second.stat.modifiedNs == pending.written.modifiedNs;
        if (!asWritten || FileIO::isOpenForWriting(cameOut))
            return failed(u"%1 changed on disk while it was being written, and no backup folder can take what it "
                          u"held; what stood there meanwhile lies at %2"_s.arg(pending.place.clean,
                                                                               QDir(m_root).relativeFilePath(cameOut)));
        QFile::remove(cameOut);
        if (entry.kind == DiskEntry::Kind::File)
            return Unexpected(notKept(pending.place.clean));
        return false;
    }
    return failed(u"%1 changed on disk while it was being written, and what it held then could not be put back: "
                  u"it lies at %2"_s.arg(pending.place.clean, QDir(m_root).relativeFilePath(cameOut)));
}

namespace {

// A write settles at most this many of the files waiting longest, so that what a large write
// before it left waiting does not slow it down; the rest is settled once the disk is quiet.
constexpr qsizetype kSettledPerWrite = 1;
// A file a program keeps open for writing waits no longer than this, and no more than this many
// such files wait: beyond, each is kept in a backup folder, named, where what the program writes
// still lands.
constexpr qint64 kLongestWaitNs = qint64(10) * 60 * 1'000'000'000;
constexpr qsizetype kMostWaiting = 200;

} // namespace

void WorkingCopy::settleSwappedOut(SetAsideFiles &aside, qint64 heldBefore) const
{
    QList<SwappedOutFiles::Waiting> files = SwappedOutFiles::waiting(m_root, kSettledPerWrite);
    // Came out during this write: a program may be between finding it and opening it.
    files.removeIf([heldBefore](const SwappedOutFiles::Waiting &file) { return file.heldNs >= heldBefore; });
    settle(files, aside, Untold::Wait);
}

SetAsideFiles WorkingCopy::settleSwappedOut() const
{
    SetAsideFiles aside;
    settle(SwappedOutFiles::waiting(m_root), aside, Untold::AskProc);
    return aside;
}

WorkingCopy::SettleTurn WorkingCopy::settleSomeSwappedOut(qsizetype folders) const
{
    QList<SwappedOutFiles::Waiting> files = SwappedOutFiles::waiting(m_root, folders + 1);
    QSet<QString> seen;
    const auto behind = std::find_if(files.cbegin(), files.cend(), [&seen, folders](const auto &file) {
        seen.insert(file.folder);
        return seen.size() > folders;
    });
    const bool moreWait = behind != files.cend();
    files.erase(behind, files.cend());
    SettleTurn turn;
    settle(files, turn.kept, Untold::AskProc);
    turn.goOn = moreWait && std::any_of(files.cbegin(), files.cend(), [](const SwappedOutFiles::Waiting &file) {
                    return !QFileInfo::exists(file.folder);
                });
    return turn;
}

void WorkingCopy::settle(const QList<SwappedOutFiles::Waiting> &files, SetAsideFiles &aside, Untold untold) const
{
    QList<SwappedOutFiles::Waiting> held;
    QList<SwappedOutFiles::Waiting> unleased;
    for (const SwappedOutFiles::Waiting &file : files) {
        if (file.written) {
            keepSwappedOut(file, aside);
            continue;
        }
        switch (FileIO::writersOf(file.path)) {
        case FileIO::Writers::None:
            letGoOfSwappedOut(file, aside);
            break;
        case FileIO::Writers::Some:
            held.append(file);
            break;
        case FileIO::Writers::Unknown:
            unleased.append(file);
            break;
        }
    }
    if (untold == Untold::AskProc && !unleased.isEmpty()) {
        QStringList paths;
        for (const SwappedOutFiles::Waiting &file : std::as_const(unleased))
            paths.append(file.path);
        const QSet<QString> open = FileIO::openForWriting(paths);
        for (const SwappedOutFiles::Waiting &file : std::as_const(unleased)) {
            if (open.contains(file.path))
                held.append(file);
            else
                letGoOfSwappedOut(file, aside);
        }
    }
    std::sort(held.begin(), held.end(), [](const auto &a, const auto &b) { return a.heldNs > b.heldNs; });
    const qint64 now = fileClockNowNs();
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (i >= kMostWaiting || now - held.at(i).heldNs > kLongestWaitNs)
            keepSwappedOut(held.at(i), aside);
    }
}

void WorkingCopy::letGoOfSwappedOut(const SwappedOutFiles::Waiting &file, SetAsideFiles &aside) const
{
    // No writer is left to reach it: what the mark tells now is final.
    if (SwappedOutFiles::isUntouched(file))
        SwappedOutFiles::release(file);
    else
        keepSwappedOut(file, aside);
}

void WorkingCopy::keepSwappedOut(const SwappedOutFiles::Waiting &file, SetAsideFiles &aside) const
{
    // What a writer adds later lands there too.
    if (moveIntoBackup(file.path, file.cleanPath, aside)) {
        aside.replaced.append(file.cleanPath);
        SwappedOutFiles::release(file);
    }
}

WorkingCopyResult<bool> WorkingCopy::moveInWithoutSwap(const Pending &pending, SetAsideFiles &aside) const
{
    const QString &target = pending.place.absolute;
    const QString &clean = pending.place.clean;
    // Only a file is kept aside: whatever else stands there now is for the plan to meet.
    if (pending.keepingWhatStands && DiskEntry::at(target).kind != DiskEntry::Kind::File) {
        QFile::remove(pending.temporary);
        return false;
    }
    // Such a file system has only the rename: what lands between the look and it is lost, as with
    // any program that saves by renaming.
    if (!pending.keepingWhatStands || linkIntoBackup(target, clean, aside)) {
        auto moved = FileIO::moveIntoPlace(pending.temporary, target);
        // The second name is named, whether or not the rename took the first.
        if (pending.keepingWhatStands)
            aside.replaced.append(clean);
        if (!moved)
            return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, moved.error()});
        return true;
    }
    // Nor a second name for a file: the file moves aside, and the written one goes only where
    // nothing stands since.
    if (!moveIntoBackup(target, clean, aside)) {
        QFile::remove(pending.temporary);
        return Unexpected(notKept(clean));
    }
    aside.replaced.append(clean);
    forgetStamp(clean);
    auto moved = FileIO::moveIntoPlaceIfAbsent(pending.temporary, target);
    if (!moved)
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, moved.error()});
    return *moved;
}

WorkingCopyResult<Done> WorkingCopy::writeOne(const Place &place, const WorkspaceFileItem &file,
                                              const ListOrigin &origin, SetAsideFiles &aside) const
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto pending = prepare(place, file, judge(place, file, origin), aside, nullptr);
        if (!pending)
            return Unexpected(std::move(pending).error());
        if (!*pending)
            return Done{};
        auto moved = replace(**pending, origin.source, aside);
        if (!moved)
            return Unexpected(std::move(moved).error());
        if (*moved)
            return Done{};
    }
    return Unexpected(WorkingCopyError{
        WorkingCopyError::Kind::Failed,
        u"%1 kept changing on disk while it was being written; it is left as it is"_s.arg(place.clean)});
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::writeFile(const WorkspaceFileItem &file,
                                                        std::optional<quint64> madeFrom) const
{
    auto placed = place(file.path(), Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    if (!file.isHeld())
        return Unexpected(refused(u"%1 is not held in memory and is not written from it"_s.arg(placed->clean)));
    const qint64 began = fileClockNowNs();
    SetAsideFiles aside;
    auto written = writeOne(*placed, file, {.madeFrom = madeFrom}, aside);
    if (!written) {
        WorkingCopyError error = withWhyNoBackup(std::move(written).error(), m_root);
        error.failedFiles.insert(placed->clean, error.message);
        return Unexpected(failedAfter(std::move(error), aside));
    }
    settleSwappedOut(aside, began);
    return aside;
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::writeOnClose(const QList<WorkspaceFileItem> &files) const
{
    auto written = materialize(files, false, ListSource::Memory);
    const QStringList &leftAsIs = written ? written->leftAsIs : written.error().setAside.leftAsIs;
    QList<WorkspaceFileItem> unreadable;
    for (const WorkspaceFileItem &file : files) {
        if (leftAsIs.contains(ProjectPath::sanitize(file.path())))
            unreadable.append(file);
    }
    if (unreadable.isEmpty())
        return written;
    auto kept = keepTextsAside(unreadable, NotWritten::Why::Unreadable);
    if (written && kept)
        return kept;
    // Every text that reached no file is named, whichever step refused it.
    WorkingCopyError error = written ? std::move(kept).error() : std::move(written).error();
    if (!kept) {
        for (const WorkspaceFileItem &file : std::as_const(unreadable))
            error.failedFiles.insert(ProjectPath::sanitize(file.path()), kept.error().message);
    }
    return Unexpected(std::move(error));
}

Expected<Done, QString> WorkingCopy::ensureBackupFolder(SetAsideFiles &aside) const
{
    if (!aside.backupFolder.isEmpty())
        return Done{};
    auto folder = WorkingCopyBackups::makeFolder(m_root, u"the files the project no longer has"_s);
    if (!folder)
        return Unexpected(std::move(folder).error());
    aside.backupFolder = *folder;
    return Done{};
}

bool WorkingCopy::moveIntoBackup(const QString &from, const QString &cleanPath, SetAsideFiles &aside) const
{
    return ensureBackupFolder(aside)
           && WorkingCopyBackups::carry(m_root, aside.backupFolder, from, cleanPath, FileIO::Carry::Move);
}

bool WorkingCopy::linkIntoBackup(const QString &from, const QString &cleanPath, SetAsideFiles &aside) const
{
    return ensureBackupFolder(aside)
           && WorkingCopyBackups::carry(m_root, aside.backupFolder, from, cleanPath, FileIO::Carry::HardLink);
}

Expected<Done, QString> WorkingCopy::keepAside(const QString &cleanPath, const QByteArray &content,
                                               SetAsideFiles &aside) const
{
    if (auto folder = ensureBackupFolder(aside); !folder)
        return folder;
    return WorkingCopyBackups::keep(m_root, aside.backupFolder, cleanPath, content);
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::keepTextsAside(const QList<WorkspaceFileItem> &texts,
                                                             NotWritten::Why why) const
{
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    SetAsideFiles aside;
    for (const WorkspaceFileItem &text : texts) {
        const QString clean = ProjectPath::sanitize(text.path());
        if (clean.isEmpty() || !text.isHeld())
            continue;
        if (auto kept = keepAside(clean, text.contentUtf8(), aside); !kept) {
            // No empty folder stays to look like a backup that holds something.
            if (!aside.backupFolder.isEmpty()) {
                WorkingCopyBackups::removeEmptiedFolders(m_root, aside.backupFolder + u'/' + clean);
                if (!QDir(m_root).exists(aside.backupFolder))
                    aside.backupFolder.clear();
            }
            return Unexpected(
                failedAfter({WorkingCopyError::Kind::Failed,
                             u"Cannot keep the service's text of %1 aside: %2"_s.arg(clean, kept.error())},
                            aside));
        }
        aside.notWritten.append({clean, why});
    }
    return aside;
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
        if (moveIntoBackup(copy.filePath(path), path, aside)) {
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

WorkingCopyResult<SetAsideFiles> WorkingCopy::deleteIntoBackup(const QString &path) const
{
    auto placed = place(path, Reach::Parent);
    if (!placed)
        return Unexpected(std::move(placed).error());
    SetAsideFiles aside;
    if (placed->throughLink)
        return Unexpected(refused(u"Cannot delete %1: a link stands among its folders, and nothing is "
                                  u"removed where one leads"_s.arg(placed->clean)));
    if (placed->fileInPath || !existsWithoutFollowing(placed->absolute))
        return aside;
    // Moved in one step, then looked at where it went: what is named is exactly what was taken,
    // whatever a tool did up to the move.
    if (!moveIntoBackup(placed->absolute, placed->clean, aside)) {
        if (!aside.backupFolder.isEmpty())
            WorkingCopyBackups::removeEmptiedFolders(m_root, aside.backupFolder + u'/' + placed->clean);
        return Unexpected(WorkingCopyError{
            WorkingCopyError::Kind::Failed,
            u"Cannot delete %1: it cannot be moved into a backup folder, so it stays"_s.arg(placed->clean)});
    }
    aside.deleted.append(placed->clean);
    aside.deletedUnseen = notAsLastSeen(aside, placed->clean);
    forgetStamp(placed->clean);
    FileIO::syncFileSystem(m_root);
    return aside;
}

QStringList WorkingCopy::notAsLastSeen(const SetAsideFiles &aside, const QString &cleanPath) const
{
    const QString backup = m_root + u'/' + aside.backupFolder;
    const QString moved = backup + u'/' + cleanPath;
    if (DiskEntry::at(moved).kind != DiskEntry::Kind::Folder)
        return isAsLastSeen(cleanPath, moved) ? QStringList() : QStringList{cleanPath};
    QStringList unseen;
    // A folder where this program had a file.
    if (stampOf(cleanPath))
        unseen.append(cleanPath);
    // The backup holds the path as the working copy did, manifests beside build folders included.
    const PreservedTrees preserved(backup);
    walkWorkingCopy(
        moved,
        [&](const WalkEntry &entry) {
            const QString path = cleanPath + u'/' + entry.relativePath;
            if (preserved.contains(path))
                return WalkStep::SkipChildren;
            if (!entry.info.isSymLink() && entry.info.isDir())
                return WalkStep::Continue;
            if (!isAsLastSeen(path, entry.info.filePath()))
                unseen.append(path);
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return unseen;
}

bool WorkingCopy::isAsLastSeen(const QString &cleanPath, const QString &absolutePath) const
{
    const std::optional<DiskStamp> stamp = stampOf(cleanPath);
    const DiskEntry entry = DiskEntry::at(absolutePath);
    if (!stamp || entry.kind != DiskEntry::Kind::File || entry.stat.size != stamp->stat.size)
        return false;
    // A move changes the file's change time, not the file or its modification time.
    const bool sameFile = entry.stat.inode == stamp->stat.inode && entry.stat.modifiedNs == stamp->stat.modifiedNs;
    if (!stamp->content || (sameFile && !stamp->isRacy()))
        return sameFile;
    const auto bytes = FileIO::readRegularFile(absolutePath, stamp->content->size());
    return bytes && *bytes == *stamp->content;
}

void WorkingCopy::thinBackups() const
{
    if (isValid())
        WorkingCopyBackups::pruneExpired(m_root);
}

} // namespace qel
