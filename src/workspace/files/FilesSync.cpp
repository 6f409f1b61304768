// Loading the store: the working copy read whole, or one download of the service's list.
#include "workspace/files/FilesSync.h"

#include "common/HeapRelease.h"
#include "common/JsonRead.h"
#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectPath.h"

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QString kRevertReason = QStringLiteral("revert");

// Folders whose local files a download keeps when the service's list lacks them.
constexpr std::array kIsolatedFolders{"mobile/"_L1, "web/"_L1, "api/"_L1};

// The service's list as memory holds it.
struct CloudList {
    QList<WorkspaceFileItem> files;
    bool cleaned = false; // a record was dropped or its path cleaned: the service's copy differs
};

// The files of the reply's list, in its order. Each record leaves the parsed reply as its text is
// made, so that the reply shrinks while the texts grow: a whole project's texts are never held
// twice (the parsed reply keeps them as UTF-16 too), and the texts can take the memory it frees.
QList<WorkspaceFileItem> takeRecords(QJsonObject reply)
{
    QJsonArray records = reply.take("files"_L1).toArray();
    QList<WorkspaceFileItem> sent;
    sent.reserve(records.size());
    while (!records.isEmpty()) {
        const QJsonObject record = std::as_const(records).last().toObject();
        records.removeLast();
        if (auto path = JsonRead::string(record, "path"_L1))
            sent.append(WorkspaceFileItem(std::move(*path), JsonRead::string(record, "content"_L1, QString())));
    }
    std::reverse(sent.begin(), sent.end());
    return sent;
}

// One malformed record is skipped; the others load. Directory markers and refused paths go, and
// every path is taken in its clean form, so "./a.ts" and "a.ts" are one file (the first kept).
CloudList cloudFiles(QJsonObject reply)
{
    QList<WorkspaceFileItem> sent = takeRecords(std::move(reply));
    sortByPath(sent);

    // Of two records of one file, the one sent under the clean path wins; else the first.
    CloudList cloud;
    QHash<QString, qsizetype> taken;
    QSet<QString> takenAsSent;
    for (const WorkspaceFileItem &file : ProjectPath::stripDirectoryMarkers(sent)) {
        const QString clean = ProjectPath::sanitize(file.path());
        const bool sentClean = file.path() == clean;
        const auto held = taken.constFind(clean);
        if (held == taken.cend()) {
            taken.insert(clean, cloud.files.size());
            cloud.files.append(file.movedTo(clean));
        } else if (sentClean && !takenAsSent.contains(clean)) {
            cloud.files[*held] = file.movedTo(clean);
        } else {
            continue;
        }
        if (sentClean)
            takenAsSent.insert(clean);
    }
    sortByPath(cloud.files);
    cloud.cleaned =
        cloud.files.size() != sent.size()
        || !std::equal(cloud.files.cbegin(), cloud.files.cend(), sent.cbegin(),
                       [](const WorkspaceFileItem &a, const WorkspaceFileItem &b) { return a.path() == b.path(); });
    return cloud;
}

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
        if (auto text = copy.readWhole(selectedPath, FilesStore::maxEditorLength))
            read.files[selected] = WorkspaceFileItem(selectedPath, std::move(text).value());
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
    const LoadStart start = beginLoad();
    co_await loadWith(start, forceCloudPull);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::pull(quint64 keepEditsAfter)
{
    LoadStart start = beginLoad();
    start.editsSince = std::min(start.editsSince, keepEditsAfter);
    co_await loadWith(start, true);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::reload(bool pushBackup)
{
    const LoadStart start = beginLoad();
    co_await reloadWith(start, pushBackup);
    if (start.guard.isCurrent())
        settle();
}

QCoro::Task<> FilesSync::download(QString reason)
{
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
    if (start.guard.isCurrent())
        m_didOpenWorkspace = true;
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
    const bool editsKept = !editedSince(start.editsSince).isEmpty();
    takeLoaded(ProjectPath::stripFolderEntries(disk.files), start.editsSince);
    m_leftOutOnDisk = disk.leftOut;
    QString status = localStatus();
    // Changed on disk while nothing read it back (the project closed, say): the service lacks it.
    const bool changedUnsent = disk.isComplete() && changedSinceLastBackup(disk.newestChangeNs);
    if (disk.isComplete()) {
        setComplete(true);
        if (!m_mirror.checkoutOrigin() && m_mirror.hasLocalCheckout())
            markCheckout(LocalCheckoutOrigin::CloudImport);
    } else {
        const QString unlisted = u"could not list "_s + disk.unlistedFolders.join(u", "_s);
        m_incompleteReason = u"the working copy could not be read whole ("_s + unlisted + u')';
        setComplete(false);
        status += u" · "_s + unlisted;
    }
    noteCheckoutInUse();
    m_store.setStatus(status);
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
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = LocalProjectMirror::filesPath, .cancel = m_downloadCancel.current()};
    call.query.append({u"projectId"_s, m_store.projectId()});
    auto reply = co_await m_api.requestJSON(std::move(call));
    if (!guard.isCurrent())
        co_return {};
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
        if (guard.isCurrent())
            m_store.setStatus(u"Cloud unavailable — using local "_s + m_mirror.displayPath());
        co_return {};
    }

    const CloudList cloud = cloudFiles(std::move(*reply));
    QList<WorkspaceFileItem> list = cloud.files;
    if (pull != Pull::Exact && m_mirror.hasLocalCheckout()) {
        QFuture<ProjectRead> reading = readWorkingCopy();
        const ProjectRead local = co_await reading;
        if (!guard.isCurrent())
            co_return {};
        list = mergePreservingIsolatedFolders(list, local.files);
    }
    const bool editsKept = !editedSince(start.editsSince).isEmpty();
    // A revert makes the service's list memory: a backup that waited for a hold would only send
    // it back, or undo the revert with what memory held before.
    if (pull == Pull::Exact && !editsKept) {
        m_uploadWaiting = false;
        m_autosaveCancel.cancel();
    }
    takeLoaded(list, start.editsSince);
    m_leftOutOnDisk.clear();
    setComplete(true);

    SetAsideFiles aside;
    SyncReport report;
    if (pull == Pull::Exact) {
        m_restorePending = false;
        aside = co_await setAsideForRevert();
        if (!guard.isCurrent())
            co_return aside;
        report.addSetAside(aside);
    }

    if (m_store.files().isEmpty()) {
        if (!m_mirror.isAvailable()) {
            m_store.setStatus(WorkingCopy::unavailableText());
            co_return aside;
        }
        m_mirror.prepareMacCreatedCheckout();
        m_store.setUsingLocalCheckout(true);
        m_store.setStatus(
            report.statusOr(u"Empty project · local "_s + m_mirror.displayPath() + u" · generate on this computer"_s));
        co_return aside;
    }

    // A pull keeps every change made on this computer that the service has not received; a
    // revert is the user's choice of text.
    const ListSource source = pull == Pull::Exact ? ListSource::Restore : ListSource::Service;
    auto written = co_await writeWorkingCopy(
        m_store.files(), pull == Pull::MergingPruning ? DiskWrite::Pruning : DiskWrite::Plain, source);
    if (!guard.isCurrent())
        co_return aside;
    QString done =
        fileCountText(m_store.files().size()) + u" · downloaded once ("_s + reason + u") → "_s + m_mirror.displayPath();
    // Entries dropped or cleaned, or edits merged in: the service gets the list memory holds.
    bool sendList = cloud.cleaned || editsKept;
    if (!written && written.error().isDirectoryConflict()) {
        stripFolderEntries();
        written = co_await writeWorkingCopy(m_store.files(), DiskWrite::Plain, source);
        if (!guard.isCurrent())
            co_return aside;
        done = fileCountText(m_store.files().size()) + u" · downloaded once · healed folders"_s;
        sendList = true;
    }
    // The reply and its parsed form are gone; the holes they left stay resident until given back.
    returnFreedMemoryNow();
    if (!written) {
        m_store.setStatus(u"Download failed: "_s + written.error().message);
        co_return aside;
    }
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
    m_store.setStatus(report.statusOr(done));
    if (sendList)
        co_await backUpAndReport(guard, report, done);
    co_return aside;
}

QCoro::Task<SetAsideFiles> FilesSync::restore()
{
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

void FilesSync::takeLoaded(const QList<WorkspaceFileItem> &found, quint64 editsSince)
{
    const QSet<QString> edited = editedSince(editsSince);
    m_store.setFiles(edited.isEmpty() ? found : keepingEdits(found, m_store.files(), edited));
    m_store.rebuildTree();
    m_store.repairSelection();
    // A backup waiting for a hold has not gone out: memory is still ahead of the service.
    m_store.setDirty(!edited.isEmpty() || m_uploadWaiting);
}

QCoro::Task<> FilesSync::ensureLocalReady()
{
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
    SyncStep step = co_await writeOrHeal(guard, ProjectPath::stripFolderEntries(m_store.files()));
    if (!guard.isCurrent())
        co_return;
    // A file changed only on disk kept its text there; it joins memory, as do new files.
    const DiskTaken taken = co_await readBack(false);
    if (!guard.isCurrent())
        co_return;
    taken.addTo(step.report);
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
