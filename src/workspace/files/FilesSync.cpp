// Loading the store: the working copy read whole, or one download of the service's list.
#include "workspace/files/FilesSync.h"

#include "common/HeapRelease.h"
#include "common/JsonRead.h"
#include "service/APIClient.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/UnfinishedWrites.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QString kRevertReason = QStringLiteral("revert");

// Folders whose local files a download keeps when the service's list lacks them.
constexpr std::array kIsolatedFolders{"mobile/"_L1, "web/"_L1, "api/"_L1};

bool isFlutterRootFile(const QString &lowerPath)
{
    return lowerPath == "pubspec.yaml"_L1 || (lowerPath.startsWith("lib/"_L1) && lowerPath.endsWith(".dart"_L1));
}

bool isInIsolatedFolder(const QString &lowerPath)
{
    return std::any_of(kIsolatedFolders.begin(), kIsolatedFolders.end(),
                       [&lowerPath](QLatin1StringView folder) { return lowerPath.startsWith(folder); });
}

QString fileCountText(qsizetype count)
{
    return QString::number(count) + u" files"_s;
}

// The working copy, with the file open in the editor read whole when it is too large to hold,
// so that a re-read does not take its text away from the editor.
ProjectRead readProjectFor(const WorkingCopy &copy, const QString &selectedPath)
{
    ProjectRead read = copy.readProject();
    const qsizetype selected = selectedPath.isEmpty() ? -1 : indexOfPath(read.files, selectedPath);
    if (selected >= 0 && !read.files.at(selected).isHeld()) {
        if (auto whole = copy.readWhole(selectedPath, FilesStore::maxEditorLength)) {
            read.files[selected] = WorkspaceFileItem(selectedPath, whole->text);
            read.stats.insert(selectedPath, whole->stat);
        }
    }
    return read;
}

} // namespace

FilesSync::FilesSync(FilesStore &store, APIClient &api, DetachedUploads *uploads)
    : m_store(store), m_mirror(store.mirror()), m_api(api), m_uploads(uploads)
{
}

FilesSync::~FilesSync()
{
    // Cancelling may end a wait at once, inside this destructor: what resumes must find itself
    // superseded.
    m_loadGeneration.invalidate();
    m_downloadCancel.cancel();
    m_autosaveCancel.cancel();
}

FilesSync::LoadStart FilesSync::beginLoad()
{
    m_downloadCancel.renew();
    m_lastBackup.reset();
    m_store.setCompleteness(m_store.isComplete(), false);
    return {RequestGuard(&m_store, m_loadGeneration), m_store.isComplete() ? m_editCount : m_incompleteSince};
}

void FilesSync::settle()
{
    m_store.setCompleteness(m_store.isComplete(), !m_store.isComplete());
}

QCoro::Task<> FilesSync::load(bool forceCloudPull)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const LoadStart start = beginLoad();
    co_await loadWith(start, forceCloudPull);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::pull(quint64 keepEditsAfter)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    LoadStart start = beginLoad();
    start.editsSince = std::min(start.editsSince, keepEditsAfter);
    co_await loadWith(start, true);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::reload(bool pushBackup)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const LoadStart start = beginLoad();
    co_await reloadWith(start, pushBackup);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::download(QString reason)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const LoadStart start = beginLoad();
    co_await downloadWith(start, std::move(reason), Pull::Merging);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::retry()
{
    return load(false);
}

QCoro::Task<> FilesSync::loadWith(LoadStart start, bool forceCloudPull)
{
    m_store.setLocalPathLabel(m_mirror.displayPath());
    if (forceCloudPull)
        co_await downloadWith(start, u"cloud pull"_s, Pull::MergingPruning);
    else if (m_mirror.hasLocalCheckout())
        co_await reloadWith(start, false);
    else
        co_await downloadWith(start, u"first checkout"_s, Pull::Merging);
    if (!start.guard.isCurrent())
        co_return;
    m_didOpenWorkspace = true;
    if (m_uploads)
        m_store.takeBackHeldAtClose(*m_uploads);
}

QCoro::Task<> FilesSync::reloadWith(LoadStart start, bool pushBackup)
{
    if (!m_mirror.isAvailable()) {
        m_store.setStatus(WorkingCopy::unavailableText());
        co_return;
    }
    // No working copy can stand for a project memory does not hold whole: the service's list can.
    if (!m_store.isComplete() && !m_mirror.hasLocalCheckout()) {
        co_await downloadWith(start, u"first checkout"_s, Pull::Merging);
        co_return;
    }
    // A revert this program began before it was closed left the disk behind the service: the
    // service's list is the project's.
    if (!m_unfinishedChecked && UnfinishedWrites::read(m_mirror.workingCopy()).revertUnderWay) {
        m_unfinishedChecked = true;
        m_unfinishedOnDisk = true;
        m_restorePending = true;
    }
    // After a revert whose files did not come, the working copy holds what the service left.
    if (m_restorePending) {
        co_await downloadWith(start, kRevertReason, Pull::Exact);
        co_return;
    }
    // Named before the co_await.
    QFuture<ProjectRead> reading = readWorkingCopy();
    const ProjectRead disk = co_await reading;
    if (!start.guard.isCurrent())
        co_return;
    if (disk.files.isEmpty() && disk.isComplete() && m_store.isComplete() && !m_store.files().isEmpty()) {
        // The folder lacks the project that memory holds.
        co_await persistLocalAndBackup(start.guard,
                                       m_mirror.checkoutOrigin().value_or(LocalCheckoutOrigin::MacCreated));
        co_return;
    }
    // A text the disk could not take stays: what is on disk now is older. So does one only memory
    // holds (typed for a file that could not be read), as a change on both sides keeps the typed
    // text: where a tool removed the file since, the next write puts it back, said; where the file
    // is readable again, memory's text is written over it, a text the disk took since kept aside.
    QSet<QString> standing = standingOver(start.editsSince, true);
    QStringList keptOverRemoval;
    QStringList keptOverDisk;
    for (const WorkspaceFileItem &file : notOnDisk()) {
        const QString &path = file.path();
        if (disk.unreadable.contains(path))
            continue;
        const qsizetype found = indexOfPath(disk.files, path);
        if (found < 0) {
            standing.insert(path);
            // A folder that could not be listed tells nothing of what was removed.
            if (disk.isComplete())
                keptOverRemoval.append(path);
        } else if (!standing.contains(path) && disk.files.at(found) != file) {
            standing.insert(path);
            keptOverDisk.append(path);
        }
    }
    const bool editsKept = !standing.isEmpty();
    takeRead(disk, start.editsSince, standing);
    const Unreadable unreadable = sortUnreadable(disk.unreadable);
    m_leftOutOnDisk = disk.leftOut + unreadable.leftOut;
    QString status = localStatus();
    if (!unreadable.leftAsIs.isEmpty())
        status += u" · "_s + leftAsIsNote(unreadable.leftAsIs);
    if (disk.isComplete())
        m_store.notice().takeLeftAsIs(unreadable.leftAsIs);
    else
        m_store.notice().addLeftAsIs(unreadable.leftAsIs);
    // Changed on disk while nothing read it back (the project closed, say): the service lacks it.
    const bool changedUnsent = disk.isComplete() && changedSinceLastBackup(disk.newestChangeNs);
    if (disk.isComplete()) {
        setComplete(true);
        if (!m_mirror.checkoutOrigin() && m_mirror.hasLocalCheckout())
            markCheckout(LocalCheckoutOrigin::CloudImport);
        if (!m_unfinishedChecked) {
            co_await finishUnfinishedWrites(start.guard);
            if (!start.guard.isCurrent())
                co_return;
            if (!m_store.isComplete()) {
                m_store.setStatus(blockedText());
                co_return;
            }
        }
    } else {
        const QString unlisted = u"could not list "_s + disk.unlistedFolders.join(u", "_s);
        m_incompleteReason = u"the working copy could not be read whole ("_s + unlisted + u')';
        setComplete(false);
        status += u" · "_s + unlisted;
    }
    noteCheckoutInUse();
    SyncReport report;
    if (!keptOverDisk.isEmpty()) {
        // Named before the co_await (CONTRIBUTING.md).
        auto writing = writeOverConflicts(keptOverDisk);
        const SetAsideFiles aside = co_await writing;
        if (!start.guard.isCurrent())
            co_return;
        report.addSetAside(aside);
    }
    if (!keptOverRemoval.isEmpty())
        report.addNote(u"kept the text typed here of %1 file(s) removed on disk, to be written back: %2"_s
                           .arg(keptOverRemoval.size())
                           .arg(namedPaths(keptOverRemoval)));
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(status));
    if (changedUnsent)
        m_store.setDirty(true);
    if (editsKept || (changedUnsent && !pushBackup))
        scheduleAutosave();
    if (pushBackup && !m_store.files().isEmpty())
        co_await backupWith(start.guard, WhenHeld::Wait);
}

QCoro::Task<SetAsideFiles> FilesSync::downloadWith(LoadStart start, QString reason, Pull pull)
{
    const RequestGuard &guard = start.guard;
    // Nothing is asked of a service that no longer has the project, nor taken from a list it sent
    // before that was known: the working copy stays as it is.
    if (m_store.onlyOnDisk()) {
        m_store.setStatus(onlyOnDiskText());
        co_return {};
    }
    // Not while a backup is on its way, which the service may take after answering: memory would
    // take a list the service no longer holds. Kept until memory has taken the list, so that no
    // backup sends what memory held before it.
    std::optional<ServiceFilesQueue::Turn> turn =
        co_await ServiceFilesQueue::take(m_store.serviceQueue(), m_downloadCancel.current());
    if (!guard.isCurrent())
        co_return {};
    ServiceResult<QJsonObject> reply = Unexpected(ServiceError(ServiceFilesQueue::notTakenError()));
    // The service may have been found to have lost the project while this pull waited.
    if (turn && !m_store.onlyOnDisk()) {
        // Named before the co_await (CONTRIBUTING.md).
        ServiceCall call{.path = LocalProjectMirror::filesPath, .cancel = m_downloadCancel.current()};
        call.query.append({u"projectId"_s, m_store.projectId()});
        reply = co_await m_api.requestJSON(std::move(call));
        if (!guard.isCurrent())
            co_return {};
    }
    if (m_store.onlyOnDisk()) {
        m_store.setStatus(onlyOnDiskText());
        co_return {};
    }
    if (!reply)
        turn.reset();
    if (!reply && pull == Pull::Exact) {
        awaitRevertedFiles(reply.error().description());
        co_return {};
    }
    if (!reply) {
        if (!m_mirror.hasLocalCheckout()) {
            if (!m_store.isComplete())
                m_incompleteReason = u"the project's files did not download"_s;
            m_store.setStatus(reply.error().description());
            co_return {};
        }
        co_await reloadWith(start, false);
        if (!guard.isCurrent())
            co_return {};
        SyncReport report;
        reportFailedWrites(report);
        m_store.setStatus(report.statusOr(u"Cloud unavailable — using local "_s + m_mirror.displayPath()));
        co_return {};
    }

    const ServiceFileList cloud = ServiceFileList::from(std::move(*reply));
    // What the service holds where its own list needs a folder is kept before memory takes the
    // list, which lacks it: nothing the service held goes unseen.
    const std::optional<SetAsideFiles> overFolders =
        co_await keepServiceTextsAside(guard, cloud.overFolders, NotWritten::Why::Folder, pull);
    if (!overFolders) {
        if (guard.isCurrent() && pull != Pull::Exact)
            co_await holdBackServiceChanges(guard, cloud);
        co_return {};
    }
    QList<WorkspaceFileItem> list = cloud.files;
    ProjectRead local;
    if (pull != Pull::Exact && m_mirror.hasLocalCheckout()) {
        QFuture<ProjectRead> reading = readWorkingCopy();
        local = co_await reading;
        if (!guard.isCurrent())
            co_return {};
        list = mergePreservingIsolatedFolders(list, local.files);
    }
    // A file that cannot be read here keeps memory's text, as a reload keeps it: the disk takes
    // neither text, and the window's close keeps memory's aside.
    QSet<QString> unreadableHeld;
    for (const QString &path : std::as_const(local.unreadable)) {
        const qsizetype held = m_store.indexOf(path);
        if (held >= 0 && m_store.files().at(held).isHeld())
            unreadableHeld.insert(path);
    }
    SetAsideFiles aside;
    SyncReport report;
    report.addSetAside(*overFolders);
    QSet<QString> standing;
    bool editsKept = false;
    QSet<QString> keptOver;
    for (;;) {
        // A pull keeps a text the disk could not take; a revert is the user's choice of text. An
        // edit the service received before this list was asked for does not stand over it: the
        // list holds that text, or the service's change of it (its repair).
        standing = standingOver(start.editsSince, pull != Pull::Exact);
        if (pull != Pull::Exact) {
            // So does a text only memory holds of a project it holds whole (typed for a file that
            // could not be read then).
            if (m_store.isComplete()) {
                for (const WorkspaceFileItem &file : notOnDisk())
                    standing.insert(file.path());
            }
            standing -= receivedByService(standing);
        }
        editsKept = !standing.isEmpty();
        standing += unreadableHeld;
        if (pull == Pull::Exact)
            break;
        // The service's change of a text that stands over the list is kept aside: memory's text
        // stays, and the next backup sends it in its place. Until none is left, as a key typed
        // while the disk keeps one stands too.
        const QList<WorkspaceFileItem> changed = changedAtService(cloud.files, standing - keptOver);
        if (changed.isEmpty())
            break;
        const std::optional<SetAsideFiles> overEdits =
            co_await keepServiceTextsAside(guard, changed, NotWritten::Why::OwnText, pull);
        if (!overEdits) {
            if (guard.isCurrent())
                co_await holdBackServiceChanges(guard, cloud);
            co_return {};
        }
        report.addSetAside(*overEdits);
        for (const WorkspaceFileItem &file : changed)
            keptOver.insert(file.path());
    }
    // A revert makes the service's list memory: a backup that waited for a hold would only send
    // it back, or undo the revert with what memory held before.
    if (pull == Pull::Exact && !editsKept) {
        m_uploadWaiting = false;
        m_autosaveCancel.cancel();
    }
    takeLoaded(list, standing);
    // The local files the merge kept are memory's as they were read.
    noteTakenFromDisk(local, start.editsSince);
    // A file of the list where a text kept here needs a folder (a tool made that file a folder,
    // and a text typed in it stands) is a folder: the list's text goes aside, named, and the
    // service gets the list memory holds instead of a file the disk does not have.
    const qsizetype listed = m_store.files().size();
    const SetAsideFiles overKept = co_await stripFolderEntries();
    if (!guard.isCurrent())
        co_return {};
    report.addSetAside(overKept);
    const bool foldersMade = m_store.files().size() != listed;
    if (foldersMade) {
        m_store.rebuildTree();
        m_store.repairSelection();
    }
    m_leftOutOnDisk.clear();
    setComplete(true);
    turn.reset();

    if (pull == Pull::Exact)
        m_restorePending = false;

    if (m_store.files().isEmpty()) {
        if (!m_mirror.isAvailable()) {
            m_store.setStatus(WorkingCopy::unavailableText());
            co_return aside;
        }
        if (pull == Pull::Exact) {
            aside = co_await setAsideForRevert();
            if (!guard.isCurrent())
                co_return aside;
            report.addSetAside(aside);
        }
        m_mirror.prepareMacCreatedCheckout();
        m_store.setUsingLocalCheckout(true);
        m_store.setStatus(
            report.statusOr(u"Empty project · local "_s + m_mirror.displayPath() + u" · generate on this computer"_s));
        co_return aside;
    }

    // A pull keeps every change made on this computer that the service has not received; a
    // revert is the user's choice of text, what the service lacks set aside first.
    const ListSource source = pull == Pull::Exact ? ListSource::Restore : ListSource::Service;
    const DiskWrite how = pull == Pull::Exact            ? DiskWrite::Restoring
                          : pull == Pull::MergingPruning ? DiskWrite::Pruning
                                                         : DiskWrite::Plain;
    const QSet<QString> fromService = holdingTextsOf(cloud.files);
    auto written = co_await writeWorkingCopy(m_store.files(), how, source, fromService);
    if (!guard.isCurrent())
        co_return aside;
    QString done =
        fileCountText(m_store.files().size()) + u" · downloaded once ("_s + reason + u") → "_s + m_mirror.displayPath();
    // Entries dropped or cleaned, or edits merged in: the service gets the list memory holds.
    bool sendList = cloud.cleaned || editsKept || foldersMade;
    if (!written && written.error().isDirectoryConflict()) {
        co_await stripFolderEntries();
        if (!guard.isCurrent())
            co_return aside;
        written = co_await writeWorkingCopy(m_store.files(), how == DiskWrite::Pruning ? DiskWrite::Plain : how, source,
                                            holdingTextsOf(cloud.files));
        if (!guard.isCurrent())
            co_return aside;
        done = fileCountText(m_store.files().size()) + u" · downloaded once · healed folders"_s;
        sendList = true;
    }
    // The reply and its parsed form are gone; the holes they left stay resident until given back.
    returnFreedMemoryNow();
    if (!written) {
        // Memory holds the list: each file the disk did not take of it stays unsaved, and a save
        // once there is room finishes the write.
        const QStringList unsaved = failedWrites();
        QString text = (pull == Pull::Exact ? u"Revert not finished on disk: "_s : u"Download failed: "_s)
                       + withFailedWriteReasons(written.error().message);
        if (!unsaved.isEmpty()) {
            m_store.setDirty(true);
            text += u" · %1 file(s) not saved on disk: %2 · Save writes them once there is room"_s.arg(unsaved.size())
                        .arg(namedPaths(unsaved));
        }
        m_store.setStatus(text);
        co_return aside;
    }
    aside = *written;
    // Texts that could not be written left memory: the service gets the list memory holds.
    sendList = sendList || !written->notWritten.isEmpty();
    report.addSetAside(*written);
    markCheckout(LocalCheckoutOrigin::CloudImport);
    noteCheckoutInUse();
    if (!sendList && pull != Pull::Exact) {
        // What the pull kept in place, made or changed here since the last backup, joins memory.
        const DiskTaken taken = co_await readBack(false);
        if (!guard.isCurrent())
            co_return aside;
        taken.addTo(report);
    }
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(done));
    if (sendList)
        co_await backUpAndReport(guard, report, done);
    co_return aside;
}

QCoro::Task<> FilesSync::finishUnfinishedWrites(RequestGuard guard)
{
    const UnfinishedWrites record = UnfinishedWrites::read(m_mirror.workingCopy());
    if (record.isEmpty()) {
        m_unfinishedChecked = true;
        m_serviceTextsUntaken = false;
        co_return;
    }
    // Nothing goes out while it is not known which texts are the project's.
    m_incompleteReason = u"checking the files a write did not finish before the project was opened"_s;
    setComplete(false);
    // After what a closing window's backup sends of them.
    std::optional<ServiceFilesQueue::Turn> turn =
        co_await ServiceFilesQueue::take(m_store.serviceQueue(), m_downloadCancel.current());
    if (!guard.isCurrent())
        co_return;
    ServiceResult<ServiceFileList> service = Unexpected(ServiceError(ServiceFilesQueue::notTakenError()));
    if (m_store.onlyOnDisk()) {
        service = Unexpected(ServiceError(APIError::server(u"The service no longer has this project."_s)));
    } else if (turn) {
        service = co_await serviceTextsOf(record.digests.keys());
        if (!guard.isCurrent())
            co_return;
    }
    turn.reset();
    if (!service) {
        m_incompleteReason = u"the service's texts of the files a write did not finish could not be had: "_s
                             + service.error().description();
        co_return;
    }
    // A text the service's own list needs a folder for is kept aside, as a pull keeps it.
    const std::optional<SetAsideFiles> overFolders =
        co_await keepServiceTextsAside(guard, service->overFolders, NotWritten::Why::Folder, Pull::Merging);
    if (!guard.isCurrent())
        co_return;
    if (!overFolders) {
        m_incompleteReason = u"the service's texts where its list needs a folder could not be kept aside"_s;
        co_return;
    }
    QList<WorkspaceFileItem> files = m_store.files();
    QList<WorkspaceFileItem> changedOnDisk;
    QStringList taken;
    const std::shared_ptr<DiskStamps> stamps = m_mirror.workingCopy().stamps();
    for (const WorkspaceFileItem &theirs : std::as_const(service->files)) {
        const qsizetype held = indexOfPath(files, theirs.path());
        if (!theirs.isHeld() || (held >= 0 && files.at(held).contentUtf8() == theirs.contentUtf8()))
            continue;
        // The disk holds the text the write was to replace, or the list's own that the service
        // held: the service's is the newer one. Any other text there was made since, and stands.
        const QByteArray digest = record.digests.value(theirs.path());
        const QByteArray serviceDigest = record.serviceDigests.value(theirs.path());
        const QByteArray onDisk = held >= 0 && files.at(held).isHeld()
                                      ? UnfinishedWrites::digestOf(files.at(held).contentUtf8())
                                      : QByteArray();
        const bool listTextThere = !onDisk.isEmpty() && onDisk == serviceDigest;
        const bool leftOver = held < 0 || (!onDisk.isEmpty() && onDisk == digest) || listTextThere;
        if (!leftOver) {
            changedOnDisk.append(theirs);
            continue;
        }
        if (held >= 0)
            files[held] = theirs;
        else
            insertByPath(files, theirs);
        m_failedWrites.insert(
            theirs.path(),
            u"Cannot write %1: the write stopped part-way before the project was opened"_s.arg(theirs.path()));
        m_failedServiceTexts.insert(theirs.path(), theirs.contentUtf8());
        // A text the service never received stands there: the write that finishes it keeps it aside.
        if (stamps && !listTextThere && !record.atService.contains(theirs.path()))
            stamps->with([&theirs](StampTable &table) { table.markListTextOver(theirs.path()); });
        noteEdited(theirs.path());
        taken.append(theirs.path());
    }
    const std::optional<SetAsideFiles> kept =
        co_await keepServiceTextsAside(guard, changedOnDisk, NotWritten::Why::OwnText, Pull::Merging);
    if (!guard.isCurrent())
        co_return;
    if (!kept) {
        m_incompleteReason = u"the service's texts of files changed on disk could not be kept aside"_s;
        co_return;
    }
    setComplete(true);
    m_unfinishedChecked = true;
    m_serviceTextsUntaken = false;
    if (taken.isEmpty()) {
        m_unfinishedOnDisk = false;
        m_mirror.onDisk([](const WorkingCopy &copy) { UnfinishedWrites::clear(copy); });
        co_return;
    }
    // Only now may a write that puts memory on disk end the record: until the check is made, a
    // key typed elsewhere would drop the names of the files still old.
    m_unfinishedOnDisk = true;
    m_store.setFiles(std::move(files));
    m_store.rebuildTree();
    m_store.repairSelection();
    m_store.setDirty(true);
    // The disk may have room for them by now.
    scheduleAutosave();
}

QCoro::Task<SetAsideFiles> FilesSync::restore()
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const RequestGuard guard(&m_store);
    // What changed on disk is known before the revert begins: kept aside as what the service
    // lacks, never taken for an edit made while the revert ran.
    co_await readBack(true);
    if (!guard.ownerAlive())
        co_return {};
    const LoadStart start = beginLoad();
    m_store.setLocalPathLabel(m_mirror.displayPath());
    SetAsideFiles aside = co_await downloadWith(start, kRevertReason, Pull::Exact);
    if (start.guard.isCurrent())
        settle();
    co_return aside;
}

QCoro::Task<Expected<Done, QString>> FilesSync::noteRevert()
{
    if (!mayWriteWorkingCopy() || !m_mirror.isAvailable())
        co_return Done{};
    const RequestGuard guard(&m_store);
    // Behind the working copy's earlier writes. Named before the co_await (CONTRIBUTING.md).
    auto noting = m_mirror.onDisk(
        [current = m_store.files()](const WorkingCopy &copy) { return UnfinishedWrites::noteRevert(copy, current); });
    const Expected<QSet<QString>, QString> noted = co_await noting;
    if (!noted) {
        const QString qel = WorkingCopyBackups::whyNone(m_mirror.rootPath());
        co_return Unexpected(QString(noted.error() + (qel.isEmpty() ? QString() : u" — "_s + qel)));
    }
    if (guard.ownerAlive()) {
        m_revertNoted = true;
        m_revertNamed = *noted;
        m_unfinishedOnDisk = true;
    }
    co_return Done{};
}

void FilesSync::dropRevertNote()
{
    if (!m_revertNoted)
        return;
    m_revertNoted = false;
    m_mirror.onDisk([named = std::exchange(m_revertNamed, {})](const WorkingCopy &copy) {
        UnfinishedWrites::dropRevert(copy, named);
    });
}

QCoro::Task<QStringList> FilesSync::bringBack(SetAsideFiles kept)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    // Without the whole project in memory (or with a revert's files still to come) what the disk
    // holds cannot be set against it.
    if (!m_mirror.isAvailable() || !m_store.isComplete() || m_restorePending || kept.copied.isEmpty())
        co_return {};
    const RequestGuard guard(&m_store);
    // Named before the co_await (CONTRIBUTING.md).
    auto bringing =
        m_mirror.onDisk([kept](const WorkingCopy &copy) { return copy.bringBack(kept.backupFolder, kept.copied); });
    const QStringList back = co_await bringing;
    if (!guard.ownerAlive())
        co_return back;
    const QSet<QString> cameBack(back.cbegin(), back.cend());
    QStringList left = kept.copied;
    left.removeIf([&cameBack](const QString &path) { return cameBack.contains(path); });
    const QString leftNote =
        left.isEmpty()
            ? QString()
            : u"left in %1, as they could not go back to their places: %2"_s.arg(kept.backupFolder, namedPaths(left));
    if (back.isEmpty()) {
        // Said after what keeps them out (a full disk), not in its place.
        const QString failure = failedWritesText();
        m_store.setStatus(u"Brought nothing back: "_s + leftNote
                          + (failure.isEmpty() ? QString() : u" · "_s + failure));
        co_return back;
    }
    SyncReport report;
    report.addNote(leftNote);
    // They join memory as files new on disk, and go to the service with it.
    DiskTaken taken = co_await readBack(true);
    if (!guard.ownerAlive())
        co_return back;
    taken.changed.removeIf([&cameBack](const QString &path) { return cameBack.contains(path); });
    taken.addTo(report);
    const QString done =
        u"Brought back %1 file(s) from %2: %3"_s.arg(back.size()).arg(kept.backupFolder, namedPaths(back));
    co_await backUpAndReport(guard, report, done);
    co_return back;
}

void FilesSync::awaitRevertedFiles(const QString &error)
{
    // Memory and the disk still hold what the revert replaced: sent now, it would undo the revert
    // at the service. Nothing goes out until the service's files come (any load tries again).
    m_restorePending = true;
    m_incompleteReason = u"the reverted files did not download"_s;
    setComplete(false);
    m_store.setStatus(u"Revert download failed: "_s + error);
}

QCoro::Task<SetAsideFiles> FilesSync::setAsideForRevert()
{
    if (!m_mirror.isAvailable())
        co_return {};
    // Behind the working copy's earlier writes; the files written after it are memory's own.
    const RequestGuard guard(&m_store);
    auto moving =
        m_mirror.onDisk([list = m_store.files()](const WorkingCopy &copy) { return copy.setAsideForRevert(list); });
    SetAsideFiles aside = co_await moving;
    if (guard.ownerAlive())
        m_store.notice().addSetAside(aside);
    co_return aside;
}

QFuture<ProjectRead> FilesSync::readWorkingCopy() const
{
    return m_mirror.onDisk(
        [selected = m_store.selectedPath()](const WorkingCopy &copy) { return readProjectFor(copy, selected); });
}

void FilesSync::takeRead(const ProjectRead &read, quint64 editsSince, const QSet<QString> &standing)
{
    QList<WorkspaceFileItem> found = ProjectPath::stripFolderEntries(read.files);
    // A file that cannot be read keeps the text memory has of it: a failed read is never a delete.
    for (const QString &path : read.unreadable) {
        const qsizetype held = m_store.indexOf(path);
        const qsizetype listed = indexOfPath(found, path);
        if (held >= 0 && listed >= 0 && m_store.files().at(held).isHeld())
            found[listed] = m_store.files().at(held);
    }
    takeLoaded(found, standing);
    noteTakenFromDisk(read, editsSince);
}

void FilesSync::noteTakenFromDisk(const ProjectRead &read, quint64 editsSince)
{
    if (read.stats.isEmpty())
        return;
    // Only what memory holds now as the read found it: not a path edited since, nor one whose
    // text came from elsewhere (the service's list, memory's own).
    const QSet<QString> edited = editedSince(editsSince);
    QList<WorkspaceFileItem> taken;
    taken.reserve(read.files.size());
    for (const WorkspaceFileItem &file : read.files) {
        const qsizetype held = m_store.indexOf(file.path());
        if (held >= 0 && !edited.contains(file.path()) && m_store.files().at(held) == file)
            taken.append(file);
    }
    m_mirror.workingCopy().noteTaken(taken, read.stats, read.seenNs);
}

QSet<QString> FilesSync::standingOver(quint64 editsSince, bool keepingFailedWrites) const
{
    QSet<QString> standing = editedSince(editsSince);
    if (keepingFailedWrites) {
        for (const QString &path : failedWrites())
            standing.insert(path);
    }
    return standing;
}

QCoro::Task<std::optional<SetAsideFiles>>
FilesSync::keepServiceTextsAside(RequestGuard guard, QList<WorkspaceFileItem> texts, NotWritten::Why why, Pull pull)
{
    if (texts.isEmpty())
        co_return SetAsideFiles();
    // Named before the co_await (CONTRIBUTING.md).
    auto keeping = m_mirror.onDisk(
        [texts = std::move(texts), why](const WorkingCopy &copy) { return copy.keepTextsAside(texts, why); });
    const WorkingCopyResult<SetAsideFiles> kept = co_await keeping;
    if (!guard.isCurrent())
        co_return std::nullopt;
    if (!kept) {
        m_store.notice().addSetAside(kept.error().setAside);
        if (pull == Pull::Exact)
            awaitRevertedFiles(kept.error().message);
        else
            m_store.setStatus(u"Download failed: "_s + kept.error().message);
        co_return std::nullopt;
    }
    m_store.notice().addSetAside(*kept);
    co_return *kept;
}

QCoro::Task<> FilesSync::holdBackServiceChanges(RequestGuard guard, ServiceFileList service)
{
    // Also the texts its own list needs a folder for: the load that takes the list keeps them aside.
    const QList<WorkspaceFileItem> everyText = service.files + service.overFolders;
    QSet<QString> everyPath;
    for (const WorkspaceFileItem &file : everyText)
        everyPath.insert(file.path());
    QList<WorkspaceFileItem> texts = changedAtService(everyText, everyPath);
    if (texts.isEmpty())
        co_return;
    QStringList paths;
    for (const WorkspaceFileItem &file : std::as_const(texts))
        paths.append(file.path());
    m_unfinishedOnDisk = true;
    m_serviceTextsUntaken = true;
    // Named before the co_await (CONTRIBUTING.md).
    auto noting = m_mirror.onDisk([texts = std::move(texts)](const WorkingCopy &copy) {
        return UnfinishedWrites::noteAbout(copy, texts, false);
    });
    const Expected<Done, QString> noted = co_await noting;
    if (!guard.isCurrent())
        co_return;
    m_unfinishedChecked = false;
    m_incompleteReason =
        u"the service's changes of %1 are not taken yet; a reload takes them once the disk has room"_s.arg(
            namedPaths(paths));
    if (!noted)
        m_incompleteReason += u", and their record could not be written: "_s + noted.error();
    setComplete(false);
}

QList<WorkspaceFileItem> FilesSync::changedAtService(const QList<WorkspaceFileItem> &service,
                                                     const QSet<QString> &memoryStands) const
{
    QList<WorkspaceFileItem> changed;
    const std::shared_ptr<DiskStamps> stamps = m_mirror.workingCopy().stamps();
    for (const WorkspaceFileItem &theirs : service) {
        if (!memoryStands.contains(theirs.path()) || !theirs.isHeld())
            continue;
        // A removal that stands (memory holds no text there) keeps the service's text aside too.
        const qsizetype held = m_store.indexOf(theirs.path());
        if (held >= 0 && m_store.files().at(held).contentUtf8() == theirs.contentUtf8())
            continue;
        // A text the service held already, on disk or not, is no change of the service's.
        const bool known = stamps && stamps->with([&theirs](StampTable &table) {
            const DiskStamp *stamp = table.find(theirs.path());
            return stamp
                   && ((stamp->atService && stamp->holds(theirs.contentUtf8()) == true)
                       || stamp->serviceContent == theirs.contentUtf8());
        });
        if (!known)
            changed.append(theirs);
    }
    return changed;
}

QSet<QString> FilesSync::receivedByService(const QSet<QString> &paths) const
{
    QSet<QString> received;
    const std::shared_ptr<DiskStamps> stamps = m_mirror.workingCopy().stamps();
    if (!stamps || paths.isEmpty())
        return received;
    const QStringList failed = failedWrites();
    stamps->with([&](StampTable &table) {
        for (const QString &path : paths) {
            const qsizetype held = m_store.indexOf(path);
            const DiskStamp *stamp = table.find(path);
            if (held >= 0 && stamp && stamp->atService && !failed.contains(path)
                && stamp->holds(m_store.files().at(held).contentUtf8()) == true)
                received.insert(path);
        }
    });
    // A text of a list of the service's that the disk refused is no edit of this computer's: a
    // change of the service's since is newer. A typed one stands, whatever a backup carried.
    for (const QString &path : failed) {
        const qsizetype held = m_store.indexOf(path);
        const auto listed = m_failedServiceTexts.constFind(path);
        if (paths.contains(path) && held >= 0 && listed != m_failedServiceTexts.cend()
            && *listed == m_store.files().at(held).contentUtf8())
            received.insert(path);
    }
    return received;
}

QSet<QString> FilesSync::holdingTextsOf(const QList<WorkspaceFileItem> &service) const
{
    QSet<QString> holding;
    for (const WorkspaceFileItem &theirs : service) {
        const qsizetype held = m_store.indexOf(theirs.path());
        if (theirs.isHeld() && held >= 0 && m_store.files().at(held).isHeld()
            && m_store.files().at(held).contentUtf8() == theirs.contentUtf8())
            holding.insert(theirs.path());
    }
    return holding;
}

void FilesSync::takeLoaded(const QList<WorkspaceFileItem> &found, const QSet<QString> &standing)
{
    m_store.setFiles(standing.isEmpty() ? found : keepingEdits(found, m_store.files(), standing));
    m_store.rebuildTree();
    m_store.repairSelection();
    // A backup waiting for a hold has not gone out: memory is still ahead of the service.
    m_store.setDirty(!standing.isEmpty() || m_uploadWaiting || !failedWrites().isEmpty());
}

QCoro::Task<> FilesSync::ensureLocalReady()
{
    const LocalProjectMirror::Operation operation(m_mirror);
    const RequestGuard guard(&m_store);
    m_store.setLocalPathLabel(m_mirror.displayPath());
    const QString reason = u"first checkout before build"_s;
    if (!m_store.isComplete()) {
        // Memory cannot stand for the project: it must be loaded first.
        if (m_mirror.hasLocalCheckout())
            co_await reload(false);
        else
            co_await download(reason);
        co_return;
    }
    if (!m_mirror.hasLocalCheckout()) {
        // Once the workspace is open, memory may be the project's only copy.
        if (m_didOpenWorkspace && !m_store.files().isEmpty())
            co_await persistLocalAndBackup(guard, LocalCheckoutOrigin::MacCreated);
        else
            co_await download(reason);
        co_return;
    }
    if (m_store.files().isEmpty()) {
        co_await reload(false);
        co_return;
    }
    // Entries that other entries lie below become folders in the write itself.
    SyncStep step = co_await writeOrHeal(guard, m_store.files());
    if (!guard.isCurrent())
        co_return;
    // A file changed only on disk kept its text there; it joins memory, as do new files.
    const DiskTaken taken = co_await readBack(false);
    if (!guard.isCurrent())
        co_return;
    taken.addTo(step.report);
    reportFailedWrites(step.report);
    m_store.setUsingLocalCheckout(true);
    m_store.setStatus(step.report.statusOr(localStatus()));
}

QList<WorkspaceFileItem> FilesSync::mergePreservingIsolatedFolders(const QList<WorkspaceFileItem> &cloud,
                                                                   const QList<WorkspaceFileItem> &local)
{
    QList<WorkspaceFileItem> merged;
    QSet<QString> paths;
    for (const WorkspaceFileItem &file : cloud) {
        if (!paths.contains(file.path())) {
            paths.insert(file.path());
            merged.append(file);
        }
    }
    const bool cloudHasFlutter = std::any_of(merged.cbegin(), merged.cend(), [](const WorkspaceFileItem &file) {
        const QString lower = file.path().toLower();
        return lower.startsWith("mobile/"_L1) || isFlutterRootFile(lower);
    });
    for (const WorkspaceFileItem &file : local) {
        const QString lower = file.path().toLower();
        const bool kept = isInIsolatedFolder(lower) || (!cloudHasFlutter && isFlutterRootFile(lower));
        if (kept && !paths.contains(file.path())) {
            paths.insert(file.path());
            merged.append(file);
        }
    }
    sortByPath(merged);
    return merged;
}

QList<WorkspaceFileItem> FilesSync::keepingEdits(QList<WorkspaceFileItem> found, const QList<WorkspaceFileItem> &memory,
                                                 const QSet<QString> &editedPaths)
{
    found.removeIf([&editedPaths](const WorkspaceFileItem &file) { return editedPaths.contains(file.path()); });
    QSet<QString> taken;
    for (const WorkspaceFileItem &file : memory) {
        if (editedPaths.contains(file.path()) && !taken.contains(file.path())) {
            taken.insert(file.path());
            found.append(file);
        }
    }
    sortByPath(found);
    return found;
}

QSet<QString> FilesSync::editedSince(quint64 count) const
{
    QSet<QString> edited;
    for (auto it = m_editedAt.cbegin(); it != m_editedAt.cend(); ++it) {
        if (it.value() > count)
            edited.insert(it.key());
    }
    return edited;
}

void FilesSync::noteEdited(const QString &path)
{
    m_editedAt.insert(path, ++m_editCount);
}

void FilesSync::setComplete(bool complete)
{
    if (complete)
        m_incompleteReason.clear();
    else if (m_store.isComplete())
        m_incompleteSince = m_editCount;
    m_store.setCompleteness(complete, m_store.needsRetry());
}

void FilesSync::noteCheckoutInUse()
{
    m_store.setUsingLocalCheckout(true);
    m_store.setLocalPathLabel(m_mirror.displayPath());
    m_store.watchOpenFolder();
}

QString FilesSync::localStatus() const
{
    return fileCountText(m_store.files().size()) + u" · local "_s + m_mirror.displayPath();
}

} // namespace qel
