// Loading the store and keeping memory, the working copy and the service's copy in step.
#include "workspace/files/FilesStore.h"

#include "common/JsonRead.h"
#include "service/APIClient.h"
#include "workspace/files/ProjectPath.h"

#include <QFileInfo>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Top-level folders that a heal turns back into folders when a plain file took their place.
constexpr std::array kHealedFolderNames{"ios"_L1,   "android"_L1, "lib"_L1,     "test"_L1,  "web"_L1,
                                        "macos"_L1, "linux"_L1,   "windows"_L1, "assets"_L1};

// Folders whose local files a download keeps when the service's list lacks them.
constexpr std::array kIsolatedFolders{"mobile/"_L1, "web/"_L1, "api/"_L1};

// One malformed record is skipped; the others load. Paths are taken as sent.
QList<WorkspaceFileItem> cloudFiles(const QJsonObject &reply)
{
    // When no list can be read from "files", the result is empty, and downloadWith then treats the
    // project as an empty one.
    QList<WorkspaceFileItem> files;
    const auto records = JsonRead::objectElements(reply.value("files"_L1)).value_or(QList<QJsonObject>());
    for (const QJsonObject &record : records) {
        if (auto path = JsonRead::string(record, "path"_L1))
            files.append(WorkspaceFileItem(std::move(*path), JsonRead::string(record, "content"_L1, QString())));
    }
    return files;
}

// Keeps the first file of each path.
QList<WorkspaceFileItem> withoutRepeatedPaths(QList<WorkspaceFileItem> files)
{
    // The predicate keeps its memory in this set, outside the lambda, so a copy of the predicate
    // still shares it. Paths are compared with their case: "Lib/a" and "lib/a" both stay.
    QSet<QString> seen;
    files.removeIf([&seen](const WorkspaceFileItem &file) {
        if (seen.contains(file.path()))
            return true;
        seen.insert(file.path());
        return false;
    });
    return files;
}

// Expects the path in lower case. "lib/src/a.dart" counts, "lib/readme.md" does not.
bool isFlutterRootFile(const QString &lowerPath)
{
    return lowerPath == "pubspec.yaml"_L1 || (lowerPath.startsWith("lib/"_L1) && lowerPath.endsWith(".dart"_L1));
}

bool isInIsolatedFolder(const QString &lowerPath)
{
    // The folder names end in a slash, so "webapp/x" is not taken for a file in "web/".
    return std::any_of(kIsolatedFolders.begin(), kIsolatedFolders.end(),
                       [&lowerPath](QLatin1StringView folder) { return lowerPath.startsWith(folder); });
}

// Why a read of the working copy holds only part of the project; "" when it holds all of it.
QString partialReadNote(const SourceRead &read)
{
    // A read that stops at 500 files and passes over 2 gives "stopped at 500 files · 2 file(s)
    // passed over". As long as the store keeps such a note, backUpFiles() refuses to upload.
    QStringList reasons;
    if (read.stoppedAtLimit)
        reasons.append(u"stopped at %1 files"_s.arg(read.files.size()));
    if (!read.passedOver.isEmpty())
        reasons.append(u"%1 file(s) passed over"_s.arg(read.passedOver.size()));
    return reasons.join(u" · "_s);
}

QString fileCountText(qsizetype count)
{
    return QString::number(count) + u" files"_s;
}

// Runs on the disk queue: failures are left for the following write to report.
void restoreTopLevelFolders(const WorkingCopy &copy)
{
    for (const QLatin1StringView name : kHealedFolderNames) {
        const QFileInfo entry(copy.rootPath() + u'/' + name);
        // exists() follows links and is false for one whose target is gone, so isSymLink() is
        // asked as well. A link that leads to a folder passes isDir() and is left alone, as is a
        // name with nothing there.
        if ((entry.exists() || entry.isSymLink()) && !entry.isDir())
            copy.ensureDirectory(name, true);
    }
}

SourceRead readSources(const WorkingCopy &copy)
{
    return copy.readAllSourceFiles();
}

} // namespace

RequestGuard FilesStore::beginLoad()
{
    // downloadWith() hands this renewed token to its request. The guard is bound to
    // m_loadGeneration, and the load's steps test it after each wait before they touch the store.
    m_downloadCancel.renew();
    return RequestGuard(this, m_loadGeneration);
}

QCoro::Task<> FilesStore::load(bool forceCloudPull)
{
    // The load begins once, here; the steps below pass the same guard on. A step that called
    // load() or reloadFromLocal() instead would begin another load in the middle of its own.
    return loadWith(beginLoad(), forceCloudPull);
}

QCoro::Task<> FilesStore::reloadFromLocal(bool pushBackup)
{
    return reloadWith(beginLoad(), pushBackup);
}

QCoro::Task<int> FilesStore::healDirectoryMarkers()
{
    // This guard is made without m_loadGeneration and the download's token stays as it is, so a
    // heal does not begin a new load.
    const SyncStep heal = co_await healWith(RequestGuard(this));
    co_return heal.markersRemoved;
}

QCoro::Task<> FilesStore::backupToCloud()
{
    return backupWith(RequestGuard(this));
}

QCoro::Task<> FilesStore::loadWith(RequestGuard guard, bool forceCloudPull)
{
    setLocalPathLabel(m_mirror->displayPath());
    // Only a forced pull prunes the disk. Otherwise an existing checkout wins over the service and
    // is read without an upload, and only a missing one leads to a download.
    if (forceCloudPull)
        co_await downloadWith(guard, u"cloud pull"_s, true);
    else if (m_mirror->hasLocalCheckout())
        co_await reloadWith(guard, false);
    else
        co_await downloadWith(guard, u"first checkout"_s, false);
    // Set whatever the outcome of the steps above. ensureLocalReady() reads it to decide whether
    // files in memory may stand in for a missing checkout.
    if (guard.isCurrent())
        m_didOpenWorkspace = true;
}

QCoro::Task<> FilesStore::reloadWith(RequestGuard guard, bool pushBackup)
{
    // Leaves the list in memory as it was.
    if (!m_mirror->isAvailable()) {
        setStatus(WorkingCopy::unavailableText());
        co_return;
    }
    const SourceRead disk = co_await m_mirror->onDisk(readSources);
    if (!guard.isCurrent())
        co_return;
    if (m_mirror->hasLocalCheckout())
        setDownloadFailed(false);
    // Taking an empty read over a filled list would drop the files, so the direction turns round:
    // memory goes to the disk and the service. When both are empty the reload simply goes on.
    if (disk.files.isEmpty() && !m_files.isEmpty()) {
        // The folder lacks the project that memory holds.
        co_await persistLocalAndBackup(guard, m_mirror->checkoutOrigin().value_or(LocalCheckoutOrigin::MacCreated));
        co_return;
    }
    setFiles(ProjectPath::stripDirectoryMarkers(disk.files));
    // Set before the upload at the end, since backUpFiles() decides by it. A complete read gives
    // an empty note and so lifts an earlier block.
    m_partialListNote = partialReadNote(disk);
    if (!m_mirror->checkoutOrigin() && m_mirror->hasLocalCheckout())
        m_mirror->markCheckout(LocalCheckoutOrigin::CloudImport);
    rebuildTree();
    repairSelection();
    // Memory has just been filled from the disk, so no edit is waiting to be saved.
    setDirty(false);
    noteCheckoutInUse();
    setStatus(localStatus());
    if (pushBackup && !m_files.isEmpty())
        co_await backupWith(guard);
}

QCoro::Task<> FilesStore::downloadWith(RequestGuard guard, QString reason, bool pruneDisk)
{
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = LocalProjectMirror::filesPath, .cancel = m_downloadCancel.current()};
    call.query.append({u"projectId"_s, m_projectId});
    const auto reply = co_await m_api.requestJSON(std::move(call));
    // Another load may have begun during the wait; its list must not be overwritten by this reply.
    if (!guard.isCurrent())
        co_return;
    if (!reply) {
        // Only a missing checkout makes a failed request a failed download. With one, the project
        // opens from the disk.
        if (!m_mirror->hasLocalCheckout()) {
            setStatus(reply.error().description());
            setDownloadFailed(true);
            co_return;
        }
        co_await reloadWith(guard, false);
        // reloadWith() sets a status of its own, so this text has to come after it.
        if (guard.isCurrent())
            setStatus(u"Cloud unavailable — using local "_s + m_mirror->displayPath());
        co_return;
    }

    setDownloadFailed(false);
    QList<WorkspaceFileItem> cloud = cloudFiles(*reply);
    sortByPath(cloud);
    // Counted before markers and repeated paths are dropped, to be compared with the final list
    // further down. With no local files merged in, 10 records with one marker and one repeated
    // path leave 8, and 8 < 10 sends the cleaned list back.
    const qsizetype cloudCount = cloud.size();
    QList<WorkspaceFileItem> list = withoutRepeatedPaths(ProjectPath::stripDirectoryMarkers(cloud));
    if (m_mirror->hasLocalCheckout()) {
        const SourceRead local = co_await m_mirror->onDisk(readSources);
        if (!guard.isCurrent())
            co_return;
        // The checkout may hold files in the isolated folders that the service lacks. They have to
        // join the list before it replaces memory and is written out, above all when that write
        // prunes.
        list = mergePreservingIsolatedFolders(list, local.files);
    }
    setFiles(std::move(list));
    // The note of an earlier disk read would otherwise go on blocking uploads of a list that now
    // comes from the service's reply.
    m_partialListNote.clear();
    rebuildTree();
    repairSelection();
    setDirty(false);

    // An empty list ends here, ahead of writeWorkingCopy(), so even a forced pull starts no
    // pruning write with nothing in it.
    if (m_files.isEmpty()) {
        if (!m_mirror->isAvailable()) {
            setStatus(WorkingCopy::unavailableText());
            co_return;
        }
        m_mirror->prepareMacCreatedCheckout();
        setUsingLocalCheckout(true);
        setStatus(u"Empty project · local "_s + m_mirror->displayPath() + u" · generate on this computer"_s);
        co_return;
    }

    auto written = co_await writeWorkingCopy(m_files, pruneDisk ? DiskWrite::Pruning : DiskWrite::Plain);
    if (!guard.isCurrent())
        co_return;
    QString done =
        fileCountText(m_files.size()) + u" · downloaded once ("_s + reason + u") → "_s + m_mirror->displayPath();
    // Entries dropped as markers or bad paths: the service gets the cleaned list back.
    bool sendCleanedList = m_files.size() < cloudCount;
    // One retry only: a second conflict, or any other error, falls through to the failure status
    // below.
    if (!written && written.error().isDirectoryConflict()) {
        stripDirectoryMarkers();
        written = co_await writeWorkingCopy(m_files);
        if (!guard.isCurrent())
            co_return;
        done = fileCountText(m_files.size()) + u" · downloaded once · healed folders"_s;
        sendCleanedList = true;
    }
    // Returns before markCheckout(), so a download that did not reach the disk is not recorded as
    // a checkout. Memory keeps the downloaded list.
    if (!written) {
        setStatus(u"Download failed: "_s + written.error().message);
        co_return;
    }
    m_mirror->markCheckout(LocalCheckoutOrigin::CloudImport);
    noteCheckoutInUse();
    setStatus(done);
    if (sendCleanedList)
        co_await backUpAndReport(guard, SyncReport(), done);
}

QCoro::Task<> FilesStore::ensureLocalReady()
{
    // Writing memory out is no load, so this guard leaves m_loadGeneration alone. The branches
    // that do replace the list call beginLoad() themselves.
    const RequestGuard guard(this);
    setLocalPathLabel(m_mirror->displayPath());
    if (!m_mirror->hasLocalCheckout()) {
        // Once the workspace is open, memory may be the project's only copy.
        if (m_didOpenWorkspace && !m_files.isEmpty())
            co_await persistLocalAndBackup(guard, LocalCheckoutOrigin::MacCreated);
        else
            co_await downloadWith(beginLoad(), u"first checkout before build"_s, false);
        co_return;
    }
    // A checkout exists but nothing is in memory: read it, rather than write an empty list over
    // it.
    if (m_files.isEmpty()) {
        co_await reloadWith(beginLoad(), false);
        co_return;
    }
    // Only the list for the disk is stripped here; m_files changes only if a conflict leads to a
    // heal.
    const SyncStep step = co_await writeOrHeal(guard, ProjectPath::stripDirectoryMarkers(m_files));
    if (!guard.isCurrent())
        co_return;
    setUsingLocalCheckout(true);
    setStatus(step.report.statusOr(localStatus()));
}

QCoro::Task<FilesStore::SyncStep> FilesStore::healWith(RequestGuard guard)
{
    SyncStep heal;
    // Taken before the strip, because the difference is the result: 14 files before and 12 after
    // are 2 markers removed.
    const qsizetype before = m_files.size();
    stripDirectoryMarkers();
    heal.markersRemoved = int(before - m_files.size());
    rebuildTree();
    // Calls writeWorkingCopy() directly and not writeOrHeal(), so a conflict that outlasts the
    // heal is reported as a failure instead of starting another heal.
    const auto written = co_await writeWorkingCopy(m_files, DiskWrite::RestoringTopLevelFolders);
    if (!guard.isCurrent())
        co_return heal;
    if (!written) {
        heal.report.addFailure(u"Heal failed: "_s + written.error().message);
        setStatus(heal.report.statusOr(QString()));
        co_return heal;
    }
    // Means that the upload is made here, not that it succeeded; its outcome is in the report.
    // persistLocalAndBackup() reads the flag so as not to send the list twice.
    heal.backedUp = true;
    const QString done = heal.markersRemoved > 0
                             ? u"Healed %1 folder marker(s) — ios/ is a directory again"_s.arg(heal.markersRemoved)
                             : u"Folder markers checked — disk rematerialized"_s;
    heal.report.add(co_await backUpAndReport(guard, SyncReport(), done));
    co_return heal;
}

QCoro::Task<FilesStore::SyncStep> FilesStore::writeOrHeal(RequestGuard guard, QList<WorkspaceFileItem> files)
{
    const auto written = co_await writeWorkingCopy(std::move(files));
    // An outdated guard and a good write both give an empty step, so callers test the guard
    // themselves before they read the step as success.
    if (!guard.isCurrent() || written)
        co_return SyncStep();
    if (written.error().isDirectoryConflict())
        co_return co_await healWith(guard);
    // backedUp stays false, which leaves the upload to the caller: a failed disk write does not
    // keep the list from the service.
    SyncStep failed;
    failed.report.addLocalWriteFailure(written.error());
    co_return failed;
}

QCoro::Task<> FilesStore::persistLocalAndBackup(RequestGuard guard, LocalCheckoutOrigin origin)
{
    // Done on m_files itself, so that the disk and the service are given the same cleaned list.
    stripDirectoryMarkers();
    const SyncStep step = co_await writeOrHeal(guard, m_files);
    if (!guard.isCurrent())
        co_return;
    m_mirror->markCheckout(origin);
    noteCheckoutInUse();
    const QString done = fileCountText(m_files.size()) + u" · local + cloud backup"_s;
    // A heal has sent the list already.
    if (step.backedUp)
        setStatus(step.report.statusOr(done));
    else
        co_await backUpAndReport(guard, step.report, done);
}

QCoro::Task<> FilesStore::backupWith(RequestGuard guard)
{
    const QString writeFailure = u"Local write failed: "_s;
    const ListSync sync = co_await writeAndBackUp(guard, writeFailure);
    // The report's own text comes first; the upload's text shows only when the report has none.
    if (guard.isCurrent())
        setStatus(sync.report.statusOr(sync.uploadText));
}

QCoro::Task<FilesStore::ListSync> FilesStore::writeAndBackUp(RequestGuard guard, QString writeFailurePrefix)
{
    ListSync sync;
    stripDirectoryMarkers();
    auto written = co_await writeWorkingCopy(m_files);
    if (!guard.isCurrent())
        co_return sync;
    // The conflict is retried once. What still fails is noted below, and the upload goes ahead all
    // the same.
    if (!written && written.error().isDirectoryConflict()) {
        stripDirectoryMarkers();
        written = co_await writeWorkingCopy(m_files);
        if (!guard.isCurrent())
            co_return sync;
    }
    if (!written)
        sync.report.addFailure(writeFailurePrefix + written.error().message);
    // Nothing waits between this line and the call that takes m_files, so the number belongs to
    // the list that is sent. If it is 41 here and an edit during the upload makes it 42, the store
    // stays dirty.
    const quint64 sentRevision = m_filesRevision;
    const CloudBackupResult backup = co_await backUpFiles();
    if (!guard.isCurrent())
        co_return sync;
    sync.report.add(backup);
    sync.uploadText = backup.statusText;
    // Edits made while the list was on its way are not in it.
    if (backup.succeeded && sentRevision == m_filesRevision)
        setDirty(false);
    co_return sync;
}

QCoro::Task<CloudBackupResult> FilesStore::backUpAndReport(RequestGuard guard, SyncReport report, QString done)
{
    // Shown at once, so the result so far is visible while the upload runs; the second call adds
    // what the upload reports.
    setStatus(report.statusOr(done));
    const CloudBackupResult backup = co_await backUpFiles();
    report.add(backup);
    if (guard.isCurrent())
        setStatus(report.statusOr(done));
    // Returned even when the guard is outdated, since healWith() adds it to its report in either
    // case.
    co_return backup;
}

QCoro::Task<CloudBackupResult> FilesStore::backUpFiles(CancelTokenPtr cancel)
{
    // A partial list would pass for the whole project. No request is made, and the result counts
    // as failed, so writeAndBackUp() leaves the store dirty.
    if (!m_partialListNote.isEmpty())
        co_return CloudBackupResult{false, u"Cloud backup skipped — partial read of the working copy ("_s
                                               + m_partialListNote + u')'};
    co_return co_await m_mirror->pushToCloud(m_api, m_files, std::move(cancel));
}

QCoro::Task<WorkingCopyResult<Done>> FilesStore::writeWorkingCopy(QList<WorkspaceFileItem> files, DiskWrite how)
{
    // The store may be gone by the time the disk job ends; m_mirror is touched afterwards only if
    // it is not.
    const RequestGuard guard(this);
    // Taken before the list is moved into the job, which leaves files without its entries.
    const qsizetype count = files.size();
    // Named before the co_await (CONTRIBUTING.md).
    auto job = m_mirror->onDisk([files = std::move(files), how](const WorkingCopy &copy) {
        // In the same job and ahead of the write: "ios/Podfile" cannot be written while "ios" is a
        // plain file.
        if (how == DiskWrite::RestoringTopLevelFolders)
            restoreTopLevelFolders(copy);
        return copy.materialize(files, how == DiskWrite::Pruning);
    });
    auto written = co_await job;
    if (written && guard.ownerAlive())
        m_mirror->noteMaterialized(count);
    co_return written;
}

QList<WorkspaceFileItem> FilesStore::mergePreservingIsolatedFolders(const QList<WorkspaceFileItem> &cloud,
                                                                    const QList<WorkspaceFileItem> &local)
{
    // The service's files go in first, so for a path on both sides its text wins over the local
    // one.
    QList<WorkspaceFileItem> merged = withoutRepeatedPaths(cloud);
    QSet<QString> paths;
    for (const WorkspaceFileItem &file : std::as_const(merged))
        paths.insert(file.path());
    // Judged on the service's files alone, before local ones are added. If it has
    // "mobile/lib/main.dart", a local "lib/main.dart" is left out while a local "web/index.html"
    // is kept; with no Flutter files from the service, both are kept.
    const bool cloudHasFlutter = std::any_of(merged.cbegin(), merged.cend(), [](const WorkspaceFileItem &file) {
        const QString lower = file.path().toLower();
        return lower.startsWith("mobile/"_L1) || isFlutterRootFile(lower);
    });
    for (const WorkspaceFileItem &file : local) {
        const QString lower = file.path().toLower();
        const bool kept = isInIsolatedFolder(lower) || (!cloudHasFlutter && isFlutterRootFile(lower));
        // Folders are matched in lower case, but the path is compared as written. Adding it to the
        // set also keeps a path repeated in the local list from entering twice.
        if (kept && !paths.contains(file.path())) {
            paths.insert(file.path());
            merged.append(file);
        }
    }
    // Local files were appended at the end, so the order by path has to be restored.
    sortByPath(merged);
    return merged;
}

void FilesStore::stripDirectoryMarkers()
{
    // The list can shrink here, so a count needed from before must be taken first, as healWith()
    // does.
    setFiles(ProjectPath::stripDirectoryMarkers(m_files));
}

void FilesStore::noteCheckoutInUse()
{
    setUsingLocalCheckout(true);
    setLocalPathLabel(m_mirror->displayPath());
}

QString FilesStore::localStatus() const
{
    return fileCountText(m_files.size()) + u" · local "_s + m_mirror->displayPath();
}

} // namespace qel
