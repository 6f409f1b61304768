// The store's state: fields, selection and tree. Loading and sync are FilesSync's.
#include "workspace/files/FilesStore.h"

#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilePayload.h"
#include "workspace/files/FilesSync.h"
#include "workspace/files/ServiceFilesQueue.h"

#include <QDateTime>
#include <QFileInfo>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Maps why a file could not be read to what the editor shows. An unsafe name and an unreadable
// file look the same to the user: the file is there but cannot be opened.
FilesStore::SelectedAccess unopenedAccess(LeftOutFile::Reason reason)
{
    switch (reason) {
    case LeftOutFile::Reason::TooLarge:
        return FilesStore::SelectedAccess::TooLarge;
    case LeftOutFile::Reason::NotText:
        return FilesStore::SelectedAccess::NotText;
    case LeftOutFile::Reason::Unreadable:
    case LeftOutFile::Reason::UnsafeName:
        return FilesStore::SelectedAccess::Unreadable;
    }
    Q_UNREACHABLE();
    return FilesStore::SelectedAccess::Unreadable;
}

// What stands on disk where a file memory no longer holds was.
FilesStore::SelectedAccess accessOfLeftFile(const QString &root, const QString &path)
{
    const QFileInfo info(root + u'/' + path);
    // Asked before the other two, as exists() and isDir() follow a link: a link to nothing would
    // otherwise count as removed, and a link to a folder as a folder.
    if (info.isSymLink())
        return FilesStore::SelectedAccess::ReplacedByLink;
    if (!info.exists())
        return FilesStore::SelectedAccess::Removed;
    if (info.isDir())
        return FilesStore::SelectedAccess::ReplacedByFolder;
    // A file memory could not take: unreadable, not text, a pipe.
    return FilesStore::SelectedAccess::Unreadable;
}

} // namespace

// Without uploads the store has a service queue of its own and hears nothing of what earlier
// windows of the project kept or held.
FilesStore::FilesStore(const QString &projectId, APIClient &api, QObject *parent)
    : FilesStore(projectId, api, nullptr, parent)
{
}

FilesStore::FilesStore(const QString &projectId, APIClient &api, DetachedUploads &uploads, QObject *parent)
    : FilesStore(projectId, api, &uploads, parent)
{
}

// The notice and the two checkout fields read from m_mirror, so it must be initialised before
// them. FilesSync receives the store itself while it is still being built.
FilesStore::FilesStore(const QString &projectId, APIClient &api, DetachedUploads *uploads, QObject *parent)
    : QObject(parent), m_projectId(projectId),
      m_serviceQueue(uploads ? uploads->queues().forProject(projectId) : std::make_shared<ServiceFilesQueue>()),
      m_mirror(
          new LocalProjectMirror(projectId, this, uploads ? uploads->diskQueues().forProject(projectId) : nullptr)),
      m_notice(new FilesNotice(m_mirror->noticePath(), this)), m_expandedFolders{QString(), u"lib"_s, u"app"_s,
                                                                                 u"src"_s,  u"ios"_s, u"android"_s},
      m_localPathLabel(m_mirror->displayPath()), m_usingLocalCheckout(m_mirror->hasLocalCheckout()),
      m_sync(std::make_unique<FilesSync>(*this, api, uploads))
{
    // Single shot with no delay: however many files change before control returns to the event
    // loop, the tree is built once.
    m_treeRebuild.setSingleShot(true);
    m_treeRebuild.setInterval(0);
    connect(&m_treeRebuild, &QTimer::timeout, this, &FilesStore::rebuildTree);
    // A change in the watched folder reads back that folder, not the whole working copy.
    connect(&m_openFolder, &OpenFolderWatch::changed, this,
            [this](const QString &folder) { m_sync->readBackAndReport(folder); });
    connect(m_mirror, &LocalProjectMirror::swappedOutKept, this,
            [this](const SetAsideFiles &kept) { m_sync->reportSetAside(kept); });
    connect(m_serviceQueue.get(), &ServiceFilesQueue::unanswered, this,
            [this](std::chrono::milliseconds unsettledFor) { m_sync->goAgainAfterUnanswered(unsettledFor); });
    connect(m_serviceQueue.get(), &ServiceFilesQueue::changeSent, this,
            [this](ServiceFilesQueue::Change change) { m_sync->noteChangeSent(change); });
    connect(m_serviceQueue.get(), &ServiceFilesQueue::changeEnded, this,
            [this](bool succeeded) { m_sync->noteChangeEnded(succeeded); });
    if (uploads) {
        // What a closed window of the project kept in a snapshot is named from the start, also
        // when its snapshot comes back after this store was made.
        connect(uploads, &DetachedUploads::keptAtClose, this, [this, uploads](const QString &projectId) {
            if (projectId == m_projectId)
                takeKeptAtClose(*uploads);
        });
        // Picks up what was kept before this store existed; the connection above covers what comes
        // later.
        takeKeptAtClose(*uploads);
        connect(uploads, &DetachedUploads::heldAtClose, this, [this, uploads](const QString &projectId) {
            // The signal is for every project, hence the test of the id. Before the sync has
            // opened, the texts are not taken and stay with the uploads.
            if (projectId == m_projectId && m_sync->hasOpened())
                takeBackHeldAtClose(*uploads);
        });
    }
}

void FilesStore::takeKeptAtClose(DetachedUploads &uploads)
{
    // Taking the same snapshot twice does no harm, as the record refuses repeats and dismissed
    // ids.
    for (const KeptInSnapshot &kept : uploads.takeKeptAtClose(m_projectId))
        m_notice->addKeptInSnapshot(kept);
}

// Finds snapshots kept at close that no record names, by their label and time. Only those no older
// than the local checkout count: an earlier one belongs to a state the disk has since been
// replaced with.
void FilesStore::recogniseKeptAtClose(const QList<ProjectSnapshotMeta> &listed)
{
    const std::optional<LocalCheckoutMeta> checkout = LocalCheckoutMeta::read(m_mirror->metaPath());
    const QDateTime made = checkout ? QDateTime::fromString(checkout->downloadedAt, Qt::ISODate) : QDateTime();
    // Without a checkout record or a readable time there is nothing to compare the snapshots with,
    // so none is named.
    if (!made.isValid())
        return;
    for (const ProjectSnapshotMeta &snapshot : listed) {
        // Compared in whole seconds: against a checkout made at 12:00:05, a snapshot of
        // 12:00:05.300 counts and one of 12:00:04.900 does not. It is added without paths, which a
        // later report of the same id can fill in.
        const QDateTime taken = ProjectSnapshotMeta::timeOf(snapshot.createdAt);
        // The record keeps whole seconds: a snapshot of the second it was made is newer.
        if (snapshot.label == DetachedUploads::refusedSnapshotLabel && !snapshot.id.isEmpty() && taken.isValid()
            && taken.toSecsSinceEpoch() >= made.toSecsSinceEpoch())
            m_notice->addKeptInSnapshot({snapshot.id, snapshot.label, {}});
    }
}

void FilesStore::takeBackHeldAtClose(DetachedUploads &uploads)
{
    const QList<WorkspaceFileItem> texts = uploads.takeHeldAtClose(m_projectId);
    if (texts.isEmpty())
        return;
    // The disk may have changed since that window read it: what this one read there is kept.
    QList<WorkspaceFileItem> replaced;
    // Collected in a pass of its own, before the second loop overwrites these entries in memory.
    for (const WorkspaceFileItem &text : texts) {
        if (const qsizetype index = indexOf(text.path()); index >= 0 && m_files.at(index) != text)
            replaced.append(m_files.at(index));
    }
    // Not awaited, but the task runs at once up to its first wait, so the copies are asked for
    // ahead of the writes below that replace the same files.
    if (!replaced.isEmpty())
        keepCopies(replaced);
    QStringList paths;
    for (const WorkspaceFileItem &text : texts) {
        // Files lie below this path now, so it has become a folder and cannot hold a text as well;
        // the text is handed to the sync and is not listed among those brought back.
        if (m_index.hasFilesBelow(text.path())) {
            m_sync->keepFolderText(text);
            continue;
        }
        // Looked up afresh for each text, as files added earlier in this loop may have shifted the
        // positions.
        if (const qsizetype index = indexOf(text.path()); index >= 0)
            replaceFile(index, text);
        else
            addFile(text);
        noteEdited(text.path());
        writeInBackground(text);
        paths.append(text.path());
    }
    scheduleTreeRebuild();
    // The texts exist in memory alone until a write or a backup succeeds, so the store counts as
    // unsaved and an autosave is planned.
    setDirty(true);
    scheduleAutosave();
    setStatus(u"Typed before the window closed and written nowhere then (no room on disk, no copy at the service); "
              u"back unsaved: "_s
              + paths.join(u", "_s));
}

FilesStore::~FilesStore()
{
    // Its cancellations may resume work at once: the store must still be whole then.
    m_sync.reset();
}

QCoro::Task<> FilesStore::load(bool forceCloudPull)
{
    return m_sync->load(forceCloudPull);
}

QCoro::Task<SetAsideFiles> FilesStore::restoreFromCloud()
{
    return m_sync->restore();
}

QCoro::Task<Expected<Done, QString>> FilesStore::noteRevert()
{
    return m_sync->noteRevert();
}

void FilesStore::dropRevertNote()
{
    m_sync->dropRevertNote();
}

QCoro::Task<WorkingCopyResult<SetAsideFiles>> FilesStore::keepCopies(QList<WorkspaceFileItem> files)
{
    // The store may be destroyed while the disk works. The guard tells so afterwards, and no
    // member may be touched before asking it.
    const RequestGuard guard(this);
    // Behind the working copy's earlier writes. Named before the co_await.
    auto keeping =
        m_mirror->onDisk([files = std::move(files)](const WorkingCopy &copy) { return copy.keepCopies(files); });
    auto kept = co_await keeping;
    // The notice belongs to the store, so it is told just while the store lives; the caller gets
    // the result either way.
    if (kept && guard.ownerAlive())
        m_notice->addSetAside(*kept);
    co_return kept;
}

QCoro::Task<QStringList> FilesStore::bringBack(SetAsideFiles kept)
{
    return m_sync->bringBack(std::move(kept));
}

QCoro::Task<> FilesStore::reloadFromLocal(bool pushBackup)
{
    return m_sync->reload(pushBackup);
}

QCoro::Task<> FilesStore::retry()
{
    return m_sync->retry();
}

QCoro::Task<> FilesStore::ensureLocalReady()
{
    return m_sync->ensureLocalReady();
}

QCoro::Task<WorkingCopyResult<SetAsideFiles>> FilesStore::writeToDisk()
{
    return m_sync->writeToDisk();
}

QCoro::Task<int> FilesStore::healDirectoryMarkers()
{
    return m_sync->healDirectoryMarkers();
}

quint64 FilesStore::editMark() const
{
    return m_sync->editMark();
}

QCoro::Task<> FilesStore::pullKeepingEditsAfter(quint64 mark)
{
    return m_sync->pull(mark);
}

QCoro::Task<bool> FilesStore::backupToCloud()
{
    return m_sync->backupToCloud();
}

QCoro::Task<> FilesStore::readBackDisk()
{
    return m_sync->readBackAndReport();
}

void FilesStore::setAutosaveDelay(std::chrono::milliseconds delay)
{
    m_sync->setAutosaveDelay(delay);
}

QCoro::Task<> FilesStore::keepOnlyOnDisk()
{
    // A second call does nothing, and no code here sets the flag back.
    if (m_onlyOnDisk)
        co_return;
    // Set before the signal and before the sync starts, so both already find the store in its new
    // mode. A failed backup is cleared first, as Retry would have nothing to offer.
    m_onlyOnDisk = true;
    setBackupFailed(false);
    Q_EMIT onlyOnDiskChanged();
    co_await m_sync->keepOnlyOnDisk();
}

void FilesStore::handOffPendingUpload()
{
    m_sync->handOffPendingUpload();
}

void FilesStore::scheduleAutosave()
{
    m_sync->scheduleAutosave();
}

void FilesStore::noteEdited(const QString &path)
{
    m_sync->noteEdited(path);
}

QList<WorkspaceFileItem> FilesStore::mergePreservingIsolatedFolders(const QList<WorkspaceFileItem> &cloud,
                                                                    const QList<WorkspaceFileItem> &local)
{
    return FilesSync::mergePreservingIsolatedFolders(cloud, local);
}

QString FilesStore::selectedContent() const
{
    const qsizetype selected = indexOf(m_selectedPath);
    return selected < 0 ? QString() : m_files.at(selected).content();
}

// Replaces the whole list. It does not touch the folder tree: a caller whose change adds or
// removes paths has to see to the rebuild.
void FilesStore::setFiles(QList<WorkspaceFileItem> files)
{
    if (m_files == files)
        return;
    m_files = std::move(files);
    // Has to follow the assignment at once: indexOf() answers from this index, and both the filter
    // below and the selection depend on it.
    m_index.rebuild(m_files);
    ++m_filesRevision;
    if (!m_newFromAgents.isEmpty()) {
        // Worked on as a copy, because setNewFromAgents() compares with the member to decide
        // whether to signal. Marks of files that are no longer listed are dropped.
        QSet<QString> stillHeld = m_newFromAgents;
        stillHeld.removeIf([this](const QString &path) { return indexOf(path) < 0; });
        setNewFromAgents(std::move(stillHeld));
    }
    publishFilesChange();
}

void FilesStore::publishFilesChange()
{
    watchOpenFolder();
    // The access is settled before either signal, so a listener to filesChanged() that asks for it
    // gets the new value.
    const bool accessChanged = followSelectedFile();
    Q_EMIT filesChanged();
    if (accessChanged)
        Q_EMIT selectedAccessChanged();
}

void FilesStore::setSelectedPath(const QString &path)
{
    if (m_selectedPath == path)
        return;
    m_selectedPath = path;
    // Both describe the earlier selection; kept on, a hold would be applied to the new file, as
    // followSelectedFile() does not compare its path.
    m_unopened.reset();
    m_held.reset();
    // Opening a file is what takes its new mark away.
    if (m_newFromAgents.contains(path)) {
        QSet<QString> unopened = m_newFromAgents;
        unopened.remove(path);
        setNewFromAgents(std::move(unopened));
    }
    watchOpenFolder();
    // Known before anyone hears of the new selection.
    const bool accessChanged = followSelectedFile();
    Q_EMIT selectedPathChanged();
    if (accessChanged)
        Q_EMIT selectedAccessChanged();
}

// Works out how the selected file can be shown and stores it; the caller emits the signal when
// this returns true. The order decides: a hold comes first, then a text in memory judged by its
// length, then a failed read, and otherwise the file is opened, which starts a read.
bool FilesStore::followSelectedFile()
{
    // A negative index stands for no selection as well as for a file that is not listed; without a
    // hold both end as None.
    const qsizetype index = m_selectedPath.isEmpty() ? -1 : indexOf(m_selectedPath);
    // A file that left memory and came back is a file again.
    if (m_held && index >= 0 && m_held->second != SelectedAccess::Unreadable)
        m_held.reset();
    auto access = SelectedAccess::None;
    if (m_held)
        access = m_held->second;
    else if (index >= 0 && m_files.at(index).isHeld())
        access =
            m_files.at(index).contentLength() > maxEditorLength ? SelectedAccess::TooLarge : SelectedAccess::Editable;
    else if (index >= 0)
        access = m_unopened && m_unopened->first == m_selectedPath ? m_unopened->second : SelectedAccess::Opening;
    // Compared before the assignment, and returned as it was then, whatever a read started below
    // does to the access.
    const bool changed = m_selectedAccess != access;
    m_selectedAccess = access;
    // Set first: a read that is over before it is awaited follows the file itself, and its word
    // is the newer one.
    if (access == SelectedAccess::Opening && m_opening != m_selectedPath)
        openForEditor(m_selectedPath);
    return changed;
}

// The path is taken by value, as the coroutine outlives the call and the selection it came from
// may change meanwhile.
QCoro::Task<> FilesStore::openForEditor(QString path)
{
    const RequestGuard guard(this);
    // Marks the read as under way, so followSelectedFile() does not start another for the same
    // path each time the files change.
    m_opening = path;
    // Behind the working copy's earlier writes, so what is read is what they left.
    auto reading = m_mirror->onDisk([path](const WorkingCopy &copy) { return copy.readWhole(path, maxEditorLength); });
    const auto whole = co_await reading;
    if (!guard.ownerAlive())
        co_return;
    // Another selection may have started its own read since; its mark must not be cleared by this
    // one.
    if (m_opening == path)
        m_opening.clear();
    // The list may have changed during the read, so the position is looked up again. An entry that
    // has its text by now is left alone, or an older text from disk would replace it.
    const qsizetype index = indexOf(path);
    if (index >= 0 && !m_files.at(index).isHeld()) {
        if (whole) {
            // The same file as on disk: not an edit, and nothing for a backup to wait for.
            m_files[index] = WorkspaceFileItem(path, whole->text);
            m_mirror->workingCopy().noteTaken({m_files.at(index)}, {{path, whole->stat}}, whole->seenNs);
            publishFilesChange();
            co_return;
        }
        if (path == m_selectedPath) {
            // Recorded with its path, so the next followSelectedFile() finds the reason instead of
            // Opening and does not read the file again in an endless round. For a file no longer
            // selected nothing is recorded, and selecting it again tries anew.
            m_unopened.emplace(path, unopenedAccess(whole.error()));
            if (whole.error() == LeftOutFile::Reason::NotText)
                setLesserStatus(path + u" is not text and cannot be opened here"_s);
            else if (whole.error() != LeftOutFile::Reason::TooLarge)
                setLesserStatus(path + u" cannot be opened here"_s);
        }
    }
    // Reached when the read failed, or when its text was no longer wanted because the file left
    // the list or has a text already.
    if (followSelectedFile())
        Q_EMIT selectedAccessChanged();
}

void FilesStore::watchOpenFolder()
{
    m_openFolder.follow(m_mirror->rootPath(), m_selectedPath);
}

void FilesStore::selectFromAgents(const QString &path)
{
    // Someone who is typing is not pulled away to another file: the path is marked as new instead,
    // and the mark goes when the file is selected.
    if (path == m_selectedPath || !m_typing.isTyping()) {
        setSelectedPath(path);
        return;
    }
    QSet<QString> unopened = m_newFromAgents;
    unopened.insert(path);
    setNewFromAgents(std::move(unopened));
}

void FilesStore::setNewFromAgents(QSet<QString> paths)
{
    if (m_newFromAgents == paths)
        return;
    m_newFromAgents = std::move(paths);
    Q_EMIT newFromAgentsChanged();
}

// Like the setters below, it signals on a real change only, so callers may set the same value
// repeatedly at no cost to listeners.
void FilesStore::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void FilesStore::setLesserStatus(const QString &status)
{
    // A full disk that left texts unsaved stays in view, ahead of it.
    const QString unsaved = m_sync->failedWritesText();
    // With unsaved texts the two are joined by a dot, the unsaved ones in front; without them the
    // status stands alone.
    setStatus(unsaved.isEmpty() ? status : QString(unsaved + u" · "_s + status));
}

void FilesStore::setDirty(bool dirty)
{
    if (m_dirty == dirty)
        return;
    m_dirty = dirty;
    Q_EMIT dirtyChanged();
}

void FilesStore::setExpandedFolders(QSet<QString> folders)
{
    if (m_expandedFolders == folders)
        return;
    m_expandedFolders = std::move(folders);
    Q_EMIT expandedFoldersChanged();
}

void FilesStore::setTree(QList<FileNode> tree)
{
    if (m_tree == tree)
        return;
    m_tree = std::move(tree);
    Q_EMIT treeChanged();
}

void FilesStore::setLocalPathLabel(const QString &label)
{
    if (m_localPathLabel == label)
        return;
    m_localPathLabel = label;
    Q_EMIT localPathLabelChanged();
}

void FilesStore::setUsingLocalCheckout(bool usingCheckout)
{
    if (m_usingLocalCheckout == usingCheckout)
        return;
    m_usingLocalCheckout = usingCheckout;
    Q_EMIT usingLocalCheckoutChanged();
}

void FilesStore::setCompleteness(bool complete, bool needsRetry)
{
    // Both flags are compared and set together with one signal, so no listener sees one changed
    // and the other still old.
    if (m_complete == complete && m_needsRetry == needsRetry)
        return;
    m_complete = complete;
    m_needsRetry = needsRetry;
    Q_EMIT completenessChanged();
}

void FilesStore::setBackupFailed(bool failed)
{
    if (m_backupFailed == failed)
        return;
    m_backupFailed = failed;
    Q_EMIT backupFailedChanged();
}

void FilesStore::scheduleTreeRebuild()
{
    if (!m_treeRebuild.isActive())
        m_treeRebuild.start();
}

void FilesStore::rebuildTree()
{
    // A direct call makes a planned rebuild needless, so the timer is stopped first.
    m_treeRebuild.stop();
    QStringList paths;
    paths.reserve(m_files.size());
    for (const WorkspaceFileItem &file : std::as_const(m_files))
        paths.append(file.path());
    setTree(buildFileTree(paths));

    // Top-level folders open again at every rebuild; deeper ones keep their state.
    QSet<QString> expanded = m_expandedFolders;
    // Runs over the new tree, so it must come after setTree(). Listeners therefore hear of the
    // tree before they hear of the folders opened in it.
    for (const FileNode &node : std::as_const(m_tree)) {
        if (node.isFolder)
            expanded.insert(node.path);
    }
    setExpandedFolders(std::move(expanded));
}

QJsonArray FilesStore::compilePayload(int max, const QStringList &preferPaths)
{
    // Notes how far the disk stamps had come just before the files are chosen. Without stamps the
    // earlier mark stays as it was.
    if (const std::shared_ptr<DiskStamps> &stamps = m_mirror->workingCopy().stamps())
        m_payloadTakenAt = stamps->with([](StampTable &table) { return table.sequence(); });
    return FilePayload::choose(m_files, max, preferPaths);
}

void FilesStore::repairSelection()
{
    // A selection held on a file that left the disk stays where the user's keys were.
    if (m_held && m_held->first == m_selectedPath)
        return;
    // A selection that is still listed is left alone; otherwise the first file is taken, or none
    // when the list is empty.
    if (m_selectedPath.isEmpty() || indexOf(m_selectedPath) < 0)
        setSelectedPath(m_files.isEmpty() ? QString() : m_files.constFirst().path());
}

void FilesStore::holdSelectionIfGone()
{
    // A hold that exists already keeps its reason. Once one is set here, repairSelection() sees it
    // and does not jump to the first file.
    if (!m_selectedPath.isEmpty() && indexOf(m_selectedPath) < 0 && !m_held)
        holdSelection(accessOfLeftFile(m_mirror->rootPath(), m_selectedPath));
    repairSelection();
}

void FilesStore::holdUnreadableSelection()
{
    // Does not ask whether the file is listed: an Unreadable hold is the one kind that
    // followSelectedFile() keeps while the file is still in the list.
    holdSelection(accessOfLeftFile(m_mirror->rootPath(), m_selectedPath));
}

void FilesStore::holdSelection(SelectedAccess why)
{
    if (m_selectedPath.isEmpty())
        return;
    // Replaces an earlier hold, so the latest reason counts.
    m_held.emplace(m_selectedPath, why);
    if (followSelectedFile())
        Q_EMIT selectedAccessChanged();
}

void FilesStore::releaseSelectionHold()
{
    if (!m_held)
        return;
    // Cleared before the access is worked out again, as a hold would win. A listed file without
    // its text then goes to Opening and is read, and one that is gone ends as None.
    m_held.reset();
    if (followSelectedFile())
        Q_EMIT selectedAccessChanged();
}

} // namespace qel
