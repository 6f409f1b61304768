// Writing memory into the working copy and backing it up to the service: saves, the autosave,
// heals and the hand-over of a closing workspace's pending backup.
#include "workspace/files/FilesSync.h"

#include "service/APIClient.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/UnfinishedWrites.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <QCoro/QCoroFuture>

#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Top-level folders that a heal turns back into folders when a plain file took their place.
constexpr std::array kHealedFolderNames{"ios"_L1,   "android"_L1, "lib"_L1,     "test"_L1,  "web"_L1,
                                        "macos"_L1, "linux"_L1,   "windows"_L1, "assets"_L1};

QString fileCountText(qsizetype count)
{
    return QString::number(count) + u" files"_s;
}

// The healed folders memory has files in: only there must a folder stand.
QStringList foldersMemoryNeeds(const QList<WorkspaceFileItem> &files)
{
    QStringList needed;
    for (const QLatin1StringView name : kHealedFolderNames) {
        const QString below = name + u'/';
        const bool holds = std::any_of(files.cbegin(), files.cend(), [&below](const WorkspaceFileItem &file) {
            return file.path().startsWith(below, Qt::CaseInsensitive);
        });
        if (holds)
            needed.append(name);
    }
    return needed;
}

// Runs on the disk queue: a file in the way of one of the folders moves aside, named; failures
// are left for the following write to report.
SetAsideFiles restoreTopLevelFolders(const WorkingCopy &copy, const QStringList &folders)
{
    SetAsideFiles aside;
    for (const QString &name : folders) {
        const QFileInfo entry(copy.rootPath() + u'/' + name);
        if (!(entry.exists() || entry.isSymLink()) || entry.isDir())
            continue;
        const auto moved = copy.ensureDirectory(name, true);
        const SetAsideFiles &part = moved ? *moved : moved.error().setAside;
        if (aside.backupFolder.isEmpty())
            aside.backupFolder = part.backupFolder;
        aside.replaced += part.replaced;
        aside.stayed += part.stayed;
    }
    return aside;
}

bool holdsAll(const QList<WorkspaceFileItem> &files)
{
    return std::all_of(files.cbegin(), files.cend(), [](const WorkspaceFileItem &file) { return file.isHeld(); });
}

// A list write that did not begin, as its record could not be written: every text of it stays
// unsaved, with why (and what to do, where ".qel" is no folder). What stands where the list's texts
// did not go is kept aside when memory's text is written there later, as after a list write the
// disk stopped part-way.
WorkingCopyError unrecordedWrite(const WorkingCopy &copy, const QList<WorkspaceFileItem> &files, const QString &why)
{
    const QString qel = WorkingCopyBackups::whyNone(copy.rootPath());
    WorkingCopyError error{WorkingCopyError::Kind::Failed,
                           u"nothing written, as the record of the files it replaces could not be kept: "_s + why
                               + (qel.isEmpty() ? QString() : u" — "_s + qel)};
    for (const WorkspaceFileItem &file : files) {
        if (const QString clean = ProjectPath::sanitize(file.path()); !clean.isEmpty() && file.isHeld())
            error.failedFiles.insert(clean, error.message);
    }
    if (const std::shared_ptr<DiskStamps> &stamps = copy.stamps()) {
        stamps->with([&error](StampTable &table) {
            for (auto it = error.failedFiles.cbegin(); it != error.failedFiles.cend(); ++it)
                table.markListTextOver(it.key());
        });
    }
    return error;
}

} // namespace

QCoro::Task<int> FilesSync::healDirectoryMarkers()
{
    const SyncStep heal = co_await healWith(RequestGuard(&m_store));
    co_return heal.markersRemoved;
}

QCoro::Task<bool> FilesSync::backupToCloud()
{
    return backupWith(RequestGuard(&m_store), WhenHeld::Send);
}

QCoro::Task<FilesSync::SyncStep> FilesSync::healWith(RequestGuard guard)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    SyncStep heal;
    const qsizetype before = m_store.files().size();
    co_await stripFolderEntries();
    if (!guard.isCurrent())
        co_return heal;
    heal.markersRemoved = int(before - m_store.files().size());
    m_store.rebuildTree();
    if (mayWriteWorkingCopy()) {
        // Named before the co_await.
        auto restoring = m_mirror.onDisk([folders = foldersMemoryNeeds(m_store.files())](const WorkingCopy &copy) {
            return restoreTopLevelFolders(copy, folders);
        });
        const SetAsideFiles moved = co_await restoring;
        if (!guard.isCurrent())
            co_return heal;
        heal.report.addSetAside(moved);
    }
    const auto written = co_await writeWorkingCopy(m_store.files());
    if (!guard.isCurrent())
        co_return heal;
    if (!written) {
        heal.report.addFailure(u"Heal failed: "_s + written.error().message);
        m_store.setStatus(heal.report.statusOr(QString()));
        co_return heal;
    }
    heal.report.addSetAside(*written);
    heal.backedUp = true;
    const QString done = heal.markersRemoved > 0
                             ? u"Healed %1 folder marker(s) — ios/ is a directory again"_s.arg(heal.markersRemoved)
                             : u"Folder markers checked — disk rematerialized"_s;
    heal.report.add(co_await backUpAndReport(guard, heal.report, done));
    co_return heal;
}

QCoro::Task<FilesSync::SyncStep> FilesSync::writeOrHeal(RequestGuard guard, QList<WorkspaceFileItem> files,
                                                        ListSource source)
{
    const auto written = co_await writeWorkingCopy(std::move(files), DiskWrite::Plain, source);
    SyncStep step;
    if (!guard.isCurrent())
        co_return step;
    if (written) {
        step.report.addSetAside(*written);
        co_return step;
    }
    if (written.error().isDirectoryConflict())
        co_return co_await healWith(guard);
    step.report.addLocalWriteFailure(written.error());
    co_return step;
}

QCoro::Task<> FilesSync::persistLocalAndBackup(RequestGuard guard, LocalCheckoutOrigin origin)
{
    co_await stripFolderEntries();
    if (!guard.isCurrent())
        co_return;
    // The folder lost the project: memory's list restores it.
    const SyncStep step = co_await writeOrHeal(guard, m_store.files(), ListSource::Restore);
    if (!guard.isCurrent())
        co_return;
    markCheckout(origin);
    noteCheckoutInUse();
    const QString done = fileCountText(m_store.files().size()) + u" · local + cloud backup"_s;
    // A heal has sent the list already.
    if (!step.backedUp) {
        co_await backUpAndReport(guard, step.report, done);
        co_return;
    }
    SyncReport report = step.report;
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(done));
}

QCoro::Task<bool> FilesSync::backupWith(RequestGuard guard, WhenHeld whenHeld)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const QString writeFailure = u"Local write failed: "_s;
    const ListSync sync = co_await writeAndBackUp(guard, writeFailure, whenHeld);
    if (!guard.isCurrent())
        co_return false;
    m_store.setStatus(sync.report.statusOr(sync.uploadText));
    co_return sync.backedUp;
}

QCoro::Task<FilesSync::ListSync> FilesSync::save()
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const RequestGuard guard(&m_store);
    // The save sends everything a pending autosave would, and a later autosave could only send
    // an older list after it.
    m_autosaveCancel.cancel();
    // Before the upload, which stamps the record and would take a missing origin for an import.
    if (!m_mirror.checkoutOrigin())
        markCheckout(LocalCheckoutOrigin::MacCreated);
    const QString writeFailure = u"Local save failed: "_s;
    const ListSync sync = co_await writeAndBackUp(guard, writeFailure, WhenHeld::Wait);
    if (!guard.isCurrent())
        co_return sync;
    if (m_mirror.isAvailable() && m_store.isComplete())
        noteCheckoutInUse();
    m_store.setStatus(sync.report.statusOr(sync.uploadText));
    co_return sync;
}

QCoro::Task<FilesSync::ListSync> FilesSync::writeAndBackUp(RequestGuard guard, QString writeFailurePrefix,
                                                           WhenHeld whenHeld)
{
    ListSync sync;
    co_await stripFolderEntries();
    if (!guard.isCurrent())
        co_return sync;
    auto written = co_await writeWorkingCopy(m_store.files());
    if (!guard.isCurrent())
        co_return sync;
    if (!written && written.error().isDirectoryConflict()) {
        co_await stripFolderEntries();
        if (!guard.isCurrent())
            co_return sync;
        written = co_await writeWorkingCopy(m_store.files());
        if (!guard.isCurrent())
            co_return sync;
    }
    if (written)
        sync.report.addSetAside(*written);
    else
        sync.report.addFailure(writeFailurePrefix + withFailedWriteReasons(written.error().message));
    if (whenHeld == WhenHeld::Wait && m_uploadHolds > 0) {
        m_uploadWaiting = true;
        sync.uploadText = localStatus() + u" · cloud backup follows"_s;
        co_return sync;
    }
    const CloudBackupResult backup = co_await backUpFiles();
    if (!guard.isCurrent())
        co_return sync;
    sync.report.add(backup);
    reportFailedWrites(sync.report);
    sync.uploadText = backup.statusText;
    sync.backedUp = backup.succeeded && sync.report.isClean();
    co_return sync;
}

QCoro::Task<CloudBackupResult> FilesSync::backUpAndReport(RequestGuard guard, SyncReport report, QString done)
{
    m_store.setStatus(report.statusOr(done));
    const CloudBackupResult backup = co_await backUpFiles();
    report.add(backup);
    if (!guard.isCurrent())
        co_return backup;
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(done));
    co_return backup;
}

QCoro::Task<CloudBackupResult> FilesSync::backUpFiles(CancelTokenPtr cancel)
{
    if (m_store.onlyOnDisk())
        co_return co_await writeInsteadOfBackup();
    if (!m_store.isComplete())
        co_return CloudBackupResult::failed(blockedText());
    const RequestGuard guard(&m_store);
    // A backup sends what the disk holds: what changed there joins memory first.
    const DiskTaken taken = co_await readBack(true);
    if (!guard.ownerAlive() || (cancel && cancel->isCancelled()))
        co_return CloudBackupResult::stopped();
    // The list goes out, and its success is taken, while no other request for the files is on its
    // way: the service then holds what it carried.
    const std::optional<ServiceFilesQueue::Turn> turn =
        co_await ServiceFilesQueue::take(m_store.serviceQueue(), cancel);
    if (!guard.ownerAlive() || (cancel && cancel->isCancelled()))
        co_return CloudBackupResult::stopped();
    if (!turn)
        co_return CloudBackupResult::failed(u"Cloud backup failed: "_s
                                            + ServiceFilesQueue::notTakenError().errorDescription());
    // A pull that ran before this turn may have left the service's changes untaken: memory's list
    // is no longer the project's, and sent it would replace them.
    if (!m_store.isComplete())
        co_return CloudBackupResult::failed(blockedText());
    const quint64 revision = m_store.m_filesRevision;
    // Only a list memory holds whole is known by its revision: a file not held is whatever the
    // disk holds now, which a tool or a read into memory may have changed since.
    const bool heldWhole = holdsAll(m_store.files());
    // Nothing changed since the last backup, here or on disk: the service holds this list already.
    // A file that became unreadable on disk since has to be named, so it goes again.
    if (heldWhole && taken.isEmpty() && taken.leftOut.isEmpty() && m_lastBackup && m_lastBackup->first == revision) {
        // A copy: the task would move a member out.
        CloudBackupResult sent(m_lastBackup->second);
        noteBackedUp(sent, revision);
        co_return sent;
    }
    m_lastBackup.reset();
    // A backup handed over by an earlier workspace of this project holds nothing newer.
    if (m_uploads)
        m_uploads->supersede(m_store.projectId());
    UploadRead ready;
    if (heldWhole) {
        ready.files = m_store.files();
    } else {
        // Behind the working copy's earlier writes, so what is read is what they left.
        auto reading =
            m_mirror.onDisk([files = m_store.files()](const WorkingCopy &copy) { return copy.readForUpload(files); });
        ready = co_await reading;
        if (!guard.ownerAlive())
            co_return CloudBackupResult::stopped();
    }
    // A file that cannot be read here keeps the text the service has of it: a failed read is
    // never a delete. A pipe or a device in a file's place is named as left out all the same.
    QStringList leftAsIs = taken.unreadable;
    QStringList unreadable;
    for (const LeftOutFile &file : std::as_const(ready.leftOut)) {
        if (file.reason == LeftOutFile::Reason::Unreadable)
            unreadable.append(file.path);
    }
    // The service may have been found to have lost the project while this backup waited.
    if (m_store.onlyOnDisk())
        co_return CloudBackupResult::failed(onlyOnDiskText());
    if (!unreadable.isEmpty()) {
        const ServiceResult<ServiceFileList> kept = co_await serviceTextsOf(unreadable);
        if (!guard.ownerAlive())
            co_return CloudBackupResult::stopped();
        if (m_store.onlyOnDisk())
            co_return CloudBackupResult::failed(onlyOnDiskText());
        if (!kept) {
            // Refused like the list would be: the service may no longer have the project.
            m_store.setBackupFailed(true);
            co_return CloudBackupResult::failed(
                u"Cloud backup failed: %1 cannot be read here, and the service's copy to keep could not be had: %2"_s
                    .arg(namedPaths(unreadable), kept.error().description()));
        }
        const QStringList files = sortUnreadable(unreadable).leftAsIs;
        for (const WorkspaceFileItem &file : kept->files) {
            ready.files.append(file);
            if (!files.contains(file.path()))
                continue;
            ready.leftOut.removeIf([&file](const LeftOutFile &left) { return left.path == file.path(); });
            if (!leftAsIs.contains(file.path()))
                leftAsIs.append(file.path());
        }
    }
    QList<LeftOutFile> leftOut = m_leftOutOnDisk;
    for (const LeftOutFile &file : taken.leftOut + ready.leftOut) {
        if (!leftOut.contains(file))
            leftOut.append(file);
    }
    // On success, the stamps that still hold what this list carries are at the service.
    const std::shared_ptr<DiskStamps> stamps = m_mirror.workingCopy().stamps();
    const quint64 sentMark = stamps ? stamps->with([](StampTable &table) { return table.sequence(); }) : 0;
    const QList<WorkspaceFileItem> sent = ready.files;
    // The token stops the backup until its list goes out, not after: the service may take a list
    // the app stopped waiting for, so the turn lasts until its answer, and a newer list goes after.
    if (cancel && cancel->isCancelled())
        co_return CloudBackupResult::stopped();
    CloudBackupResult backup = co_await m_mirror.pushToCloud(m_api, std::move(ready.files), &*turn);
    // Superseded, a failure has nothing to tell: the newer backup reports.
    if (cancel && cancel->isCancelled() && !backup.succeeded && !backup.isUnconfirmed())
        backup = CloudBackupResult::stopped();
    if (backup.succeeded && stamps)
        stamps->with([&sent, sentMark](StampTable &table) { table.markSent(sent, sentMark); });
    if (!backup.cancelled && guard.ownerAlive())
        m_store.setBackupFailed(!backup.succeeded && !backup.isUnconfirmed());
    if (!guard.ownerAlive())
        co_return backup;
    if (backup.isUnconfirmed())
        sendAgainAfter(backup.unsettledFor, backup.sentCount);
    if (backup.succeeded) {
        // A backup without every file, or with the service's old text of a file, says so first,
        // and so does the notice until it is seen.
        backup.statusText = LocalProjectMirror::backupText(backup.sentCount, leftOut, !leftAsIs.isEmpty());
        QStringList notes{setAsideNote(taken.setAside), leftAsIsNote(leftAsIs)};
        notes.removeAll(QString());
        backup.note = notes.join(u" · "_s);
        m_store.notice().takeBackupLeftOut(leftOut);
        m_store.notice().takeLeftAsIs(leftAsIs);
        if (heldWhole)
            m_lastBackup.emplace(revision, backup);
    }
    noteBackedUp(backup, revision);
    co_return backup;
}

QCoro::Task<ServiceResult<ServiceFileList>> FilesSync::serviceTextsOf(QStringList paths)
{
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = LocalProjectMirror::filesPath};
    call.query.append({u"projectId"_s, m_store.projectId()});
    auto reply = co_await m_api.requestJSON(std::move(call));
    if (!reply)
        co_return Unexpected(std::move(reply).error());
    // A reply without the list tells nothing of these files: read as an empty list, it would say
    // that the service holds none of them, and the texts it changed would be given up.
    if (!reply->value("files"_L1).isArray())
        co_return Unexpected(ServiceError(APIError::decoding()));
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    ServiceFileList texts = ServiceFileList::from(std::move(*reply));
    const auto unwanted = [&wanted](const WorkspaceFileItem &file) { return !wanted.contains(file.path()); };
    texts.files.removeIf(unwanted);
    texts.overFolders.removeIf(unwanted);
    co_return texts;
}

QCoro::Task<> FilesSync::keepOnlyOnDisk()
{
    m_autosaveCancel.cancel();
    m_uploadWaiting = false;
    m_lastBackup.reset();
    // What an earlier workspace of the project handed over would meet the same refusal.
    if (m_uploads)
        m_uploads->supersede(m_store.projectId());
    const RequestGuard guard(&m_store);
    const CloudBackupResult kept = co_await writeInsteadOfBackup();
    if (guard.ownerAlive())
        m_store.setStatus(kept.statusText);
}

QCoro::Task<CloudBackupResult> FilesSync::writeInsteadOfBackup()
{
    const RequestGuard guard(&m_store);
    const quint64 revision = m_store.m_filesRevision;
    const auto written = co_await writeWorkingCopy(m_store.files());
    if (!guard.ownerAlive())
        co_return CloudBackupResult::stopped();
    if (!written)
        co_return CloudBackupResult::failed(u"Local write failed: "_s
                                            + withFailedWriteReasons(written.error().message));
    // Not sent, and never will be: a failure of the backup, though nothing is lost.
    if (revision == m_store.m_filesRevision && mayWriteWorkingCopy() && failedWrites().isEmpty())
        m_store.setDirty(false);
    co_return CloudBackupResult::failed(onlyOnDiskText());
}

QString FilesSync::onlyOnDiskText() const
{
    return u"Not backed up: the service no longer has this project · its files are safe in "_s + m_mirror.displayPath();
}

QCoro::Task<WorkingCopyResult<SetAsideFiles>> FilesSync::writeWorkingCopy(QList<WorkspaceFileItem> files, DiskWrite how,
                                                                          ListSource source, QSet<QString> fromService)
{
    // Without a working copy, a memory that is not whole stays in memory: written, it would
    // look like the project.
    if (!mayWriteWorkingCopy())
        co_return SetAsideFiles();
    const RequestGuard guard(&m_store);
    // Taken with the list: what memory takes from the disk after this is newer than the list.
    const std::shared_ptr<DiskStamps> &stamps = m_mirror.workingCopy().stamps();
    const std::optional<quint64> stampsUpTo =
        stamps ? std::optional(stamps->with([](StampTable &table) { return table.sequence(); })) : std::nullopt;
    const qsizetype count = files.size();
    // An entry with files below is made a folder, its text written nowhere: a failure to write
    // that text stands.
    QStringList paths;
    QHash<QString, QByteArray> serviceTexts;
    for (const WorkspaceFileItem &file : ProjectPath::stripFolderEntries(files)) {
        paths.append(file.path());
        if (fromService.contains(file.path()) && file.isHeld())
            serviceTexts.insert(ProjectPath::sanitize(file.path()), file.contentUtf8());
    }
    // Named before the co_await (CONTRIBUTING.md).
    // A list from elsewhere replaces many files at once: which ones is known before the first, so
    // that a write the disk stops part-way is finished rather than undone after a restart.
    const bool journaled = source != ListSource::Memory;
    if (journaled) {
        m_unfinishedOnDisk = true;
        ++m_journaledWrites;
    }
    // The revert's own write records it from here on.
    if (how == DiskWrite::Restoring) {
        m_revertNoted = false;
        m_revertNamed.clear();
    }
    auto job = m_mirror.onDisk([files = std::move(files), how, source, stampsUpTo, journaled,
                                fromService = std::move(fromService)](
                                   const WorkingCopy &copy) -> WorkingCopyResult<SetAsideFiles> {
        if (journaled) {
            // Without the record, a write the disk stops part-way would be undone after a restart.
            if (auto noted = UnfinishedWrites::noteAbout(copy, files, how == DiskWrite::Restoring, fromService); !noted)
                return Unexpected(unrecordedWrite(copy, files, noted.error()));
        }
        if (how == DiskWrite::Restoring)
            return copy.restore(files);
        return copy.materialize(files, how == DiskWrite::Pruning, source, stampsUpTo);
    });
    auto written = co_await job;
    if (!guard.ownerAlive())
        co_return written;
    if (journaled)
        --m_journaledWrites;
    noteWriteOutcome(paths, written);
    if (!written) {
        for (auto it = serviceTexts.cbegin(); it != serviceTexts.cend(); ++it) {
            if (m_failedWrites.contains(it.key()))
                m_failedServiceTexts.insert(it.key(), it.value());
        }
    }
    // A write that failed still names what it set aside before.
    const SetAsideFiles &aside = written ? *written : written.error().setAside;
    dropNotWritten(aside);
    m_store.notice().addSetAside(aside);
    if (written)
        m_mirror.noteMaterialized(count);
    co_return written;
}

QCoro::Task<WorkingCopyResult<SetAsideFiles>> FilesSync::writeToDisk()
{
    return writeWorkingCopy(m_store.files());
}

void FilesSync::dropNotWritten(const SetAsideFiles &aside)
{
    if (aside.notWritten.isEmpty())
        return;
    QSet<QString> paths;
    for (const NotWritten &file : aside.notWritten)
        paths.insert(file.path);
    QList<WorkspaceFileItem> files = m_store.files();
    const qsizetype before = files.size();
    files.removeIf(
        [&paths](const WorkspaceFileItem &file) { return paths.contains(ProjectPath::sanitize(file.path())); });
    if (files.size() == before)
        return;
    for (const QString &path : std::as_const(paths))
        noteEdited(path);
    m_store.setFiles(std::move(files));
    m_store.rebuildTree();
    m_store.holdSelectionIfGone();
    // The service still lists them.
    m_store.setDirty(true);
    m_lastBackup.reset();
}

void FilesSync::scheduleAutosave()
{
    autosave(m_autosaveCancel.renew(), m_autosaveDelay);
}

void FilesSync::goAgainAfterUnanswered(std::chrono::milliseconds unsettledFor)
{
    // Whatever the service was said to hold may be replaced by the request that lands late.
    m_lastBackup.reset();
    if (LocalProjectMirror::claimsBackup(m_store.status()) || LocalProjectMirror::saysChanging(m_store.status()))
        m_store.setStatus(LocalProjectMirror::unconfirmedText(std::nullopt, unsettledFor));
    sendAgainAfter(unsettledFor, std::nullopt);
}

void FilesSync::noteChangeSent(ServiceFilesQueue::Change change)
{
    // What the status says the service holds is no longer all it is to hold.
    if (!LocalProjectMirror::claimsBackup(m_store.status()))
        return;
    m_claimBeforeChange = m_store.status();
    m_store.setStatus(LocalProjectMirror::changingText(change));
}

void FilesSync::noteChangeEnded(bool succeeded)
{
    const QString claimed = std::exchange(m_claimBeforeChange, QString());
    // Taken, the caller says what the service now holds; a backup tells its own end either way.
    const QString &status = m_store.status();
    if (succeeded || claimed.isEmpty() || !LocalProjectMirror::saysChanging(status)
        || status == LocalProjectMirror::backingUpText)
        return;
    // Refused, the service holds what it held; given up on, it may still take the request.
    const std::chrono::milliseconds unsettled = m_store.serviceQueue()->unsettledFor();
    m_store.setStatus(unsettled.count() > 0 ? LocalProjectMirror::unconfirmedText(std::nullopt, unsettled) : claimed);
}

void FilesSync::sendAgainAfter(std::chrono::milliseconds delay, std::optional<qsizetype> sentCount)
{
    sendAgain(m_sendAgainCancel.renew(), delay, sentCount);
}

QCoro::Task<> FilesSync::sendAgain(CancelTokenPtr cancel, std::chrono::milliseconds delay,
                                   std::optional<qsizetype> sentCount)
{
    const RequestGuard guard(&m_store);
    const QDeadlineTimer due(delay);
    // Woken at each whole second left, so the figure the status shows is never stale.
    while (!due.hasExpired()) {
        const std::chrono::milliseconds left(due.remainingTime());
        const std::chrono::milliseconds toNextSecond = left % std::chrono::seconds(1);
        const bool waited =
            co_await sleepFor(toNextSecond.count() > 0 ? toNextSecond : std::chrono::seconds(1), cancel);
        if (!waited || !guard.ownerAlive())
            co_return;
        if (!due.hasExpired() && LocalProjectMirror::saysUnconfirmed(m_store.status()))
            m_store.setStatus(
                LocalProjectMirror::unconfirmedText(sentCount, std::chrono::milliseconds(due.remainingTime())));
    }
    autosave(m_autosaveCancel.renew(), std::chrono::milliseconds(0));
}

QCoro::Task<> FilesSync::releaseUploads()
{
    if (--m_uploadHolds > 0 || !m_uploadWaiting)
        co_return;
    m_uploadWaiting = false;
    co_await autosave(m_autosaveCancel.renew(), std::chrono::milliseconds(0));
}

QCoro::Task<> FilesSync::autosave(CancelTokenPtr cancel, std::chrono::milliseconds delay)
{
    const RequestGuard guard(&m_store);
    const bool waited = co_await sleepFor(delay, cancel);
    if (!waited || !guard.ownerAlive())
        co_return;
    const LocalProjectMirror::Operation operation(m_mirror);
    if (m_uploadHolds > 0) {
        m_uploadWaiting = true;
        co_return;
    }
    // The disk may have room again for what it could not take.
    if (!failedWrites().isEmpty()) {
        co_await rewriteFailed();
        if (cancel->isCancelled() || !guard.ownerAlive())
            co_return;
    }
    const CloudBackupResult backup = co_await backUpFiles(cancel);
    // A newer edit or a save took over: it reports for this one too.
    if (cancel->isCancelled() || !guard.ownerAlive())
        co_return;
    SyncReport report;
    report.add(backup);
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(backup.statusText));
}

void FilesSync::noteBackedUp(const CloudBackupResult &backup, quint64 sentRevision)
{
    // Edits made while the list was on its way are not in it.
    if (!backup.succeeded || sentRevision != m_store.m_filesRevision)
        return;
    m_uploadWaiting = false;
    // A text the disk could not take is not saved, wherever else it went.
    if (failedWrites().isEmpty())
        m_store.setDirty(false);
}

bool FilesSync::mayWriteWorkingCopy() const
{
    return m_store.isComplete() || m_mirror.hasLocalCheckout();
}

void FilesSync::handOffPendingUpload()
{
    // What the notice says outlives the window, a snapshot that alone holds a text above all.
    m_store.notice().catchUpRecord();
    // What memory alone holds goes once more by the rule of every write (a text the disk could not
    // take may fit by now), or into a backup folder where a file stands that cannot be read here;
    // the disk queue ends it before the working copy's mirror goes.
    QFuture<WorkingCopyResult<SetAsideFiles>> closeWrite;
    if (QList<WorkspaceFileItem> files = notOnDisk(); !files.isEmpty() && mayWriteWorkingCopy() && !m_restorePending)
        closeWrite =
            m_mirror.onDisk([files = std::move(files)](const WorkingCopy &copy) { return copy.writeOnClose(files); });
    if (!m_uploads)
        return;
    // What this window hands over is for the project's next one: a close write that ended before
    // its keeper looked is held at once, and this closing store must not take it back.
    QObject::disconnect(m_uploads, nullptr, &m_store, nullptr);
    using Keeper = DetachedUploads::Upload::Keeper;
    const Keeper keeper = m_store.onlyOnDisk()   ? Keeper::NoProject
                          : m_store.isComplete() ? Keeper::Snapshot
                                                 : Keeper::NoSnapshot;
    DetachedUploads::Upload upload{.projectId = m_store.projectId(),
                                   .workingCopy = m_mirror.workingCopy(),
                                   .files = m_store.files(),
                                   .origin = m_mirror.checkoutOrigin().value_or(LocalCheckoutOrigin::CloudImport),
                                   .closeWrite = std::move(closeWrite),
                                   .keeper = keeper};
    // With no backup to send, what that write could not put on disk is still kept.
    if (!m_store.isDirty() || !m_store.isComplete() || m_store.onlyOnDisk()) {
        m_uploads->keepRefusedAtClose(std::move(upload));
        return;
    }
    m_autosaveCancel.cancel();
    m_uploads->start(std::move(upload));
}

QList<WorkspaceFileItem> FilesSync::notOnDisk() const
{
    QList<WorkspaceFileItem> files;
    const QStringList failed = failedWrites();
    const std::shared_ptr<DiskStamps> &stamps = m_mirror.workingCopy().stamps();
    for (const WorkspaceFileItem &file : m_store.files()) {
        if (!file.isHeld())
            continue;
        const bool written = !failed.contains(file.path()) && stamps && stamps->with([&file](StampTable &table) {
            const DiskStamp *stamp = table.find(file.path());
            return stamp && stamp->holds(file.contentUtf8()) == true;
        });
        if (!written)
            files.append(file);
    }
    return files;
}

void FilesSync::markCheckout(LocalCheckoutOrigin origin)
{
    // A record says the folder is the project: not before memory holds the whole of it.
    if (m_store.isComplete())
        m_mirror.markCheckout(origin);
}

QCoro::Task<SetAsideFiles> FilesSync::stripFolderEntries()
{
    const RequestGuard guard(&m_store);
    SetAsideFiles aside;
    QList<WorkspaceFileItem> texts;
    {
        QSet<QString> files;
        for (const WorkspaceFileItem &file : ProjectPath::stripFolderEntries(m_store.files()))
            files.insert(file.path());
        for (const WorkspaceFileItem &entry : m_store.files()) {
            if (entry.isHeld() && entry.contentLength() > 0 && !files.contains(entry.path()))
                texts.append(entry);
        }
    }
    QSet<QString> unkept;
    if (!texts.isEmpty() && mayWriteWorkingCopy()) {
        // Named before the co_await.
        auto keeping = m_mirror.onDisk(
            [texts](const WorkingCopy &copy) { return copy.keepTextsAside(texts, NotWritten::Why::Folder); });
        const WorkingCopyResult<SetAsideFiles> kept = co_await keeping;
        if (!guard.ownerAlive())
            co_return aside;
        aside = kept ? *kept : kept.error().setAside;
        m_store.notice().addSetAside(aside);
        if (!kept) {
            // Neither on disk nor aside: unsaved, as a file the disk refused.
            for (const WorkspaceFileItem &text : std::as_const(texts)) {
                unkept.insert(text.path());
                m_failedWrites.insert(text.path(), kept.error().message);
            }
            m_store.setDirty(true);
            m_lastBackup.reset();
            m_store.setStatus(kept.error().message);
        }
    }
    QList<WorkspaceFileItem> files = ProjectPath::stripFolderEntries(m_store.files());
    for (const WorkspaceFileItem &entry : m_store.files()) {
        if (unkept.contains(entry.path()))
            files.append(entry);
    }
    if (!unkept.isEmpty())
        sortByPath(files);
    m_store.setFiles(std::move(files));
    co_return aside;
}

QString FilesSync::blockedText() const
{
    return u"Cloud backup blocked — "_s
           + (m_incompleteReason.isEmpty() ? u"the project's files have not loaded yet"_s : m_incompleteReason);
}

} // namespace qel
