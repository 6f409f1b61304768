#pragma once

#include "common/RequestGuard.h"
#include "workspace/files/FileListIndex.h"
#include "workspace/files/FileNode.h"
#include "workspace/files/FilesNotice.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/OpenFolderWatch.h"
#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/TypingWatch.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace qel {

class APIClient;
class DetachedUploads;
class FilesSync;
class ServiceFilesQueue;

// The open project's files in memory: the file list, the explorer tree, the selection, the dirty
// flag and the status line of the last load or sync, on top of the project's working copy (its
// mirror). One per open workspace window, on the main thread. The operations never fail towards
// their callers: each ends in one status line, and none reports success after a failed write or
// upload. Loads (load, reloadFromLocal, the download) supersede each other: the latest wins, an
// earlier one stops touching the store, and its download is cancelled. Keeping memory, the
// working copy and the service's copy in step is FilesSync's work; the store is its facade.
class FilesStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilesStore)

public:
    // Reads the checkout record and what the notice said; loads nothing, sends nothing, writes
    // nothing.
    FilesStore(const QString &projectId, APIClient &api, QObject *parent = nullptr);
    // With the app-wide owner of the uploads a closing workspace hands over, whose queue of the
    // project's requests at the service the store shares.
    FilesStore(const QString &projectId, APIClient &api, DetachedUploads &uploads, QObject *parent = nullptr);
    ~FilesStore() override;

    const QString &projectId() const { return m_projectId; }
    LocalProjectMirror &mirror() const { return *m_mirror; }
    // The working-copy folder; empty when the project has none.
    const QString &localRoot() const { return m_mirror->rootPath(); }

    const QList<WorkspaceFileItem> &files() const { return m_files; }
    // Moves with every change of files(): a later value means other files.
    quint64 filesRevision() const { return m_filesRevision; }
    const QString &selectedPath() const { return m_selectedPath; }
    const QString &status() const { return m_status; }
    bool isDirty() const { return m_dirty; }
    const QSet<QString> &expandedFolders() const { return m_expandedFolders; }
    const QList<FileNode> &tree() const { return m_tree; }
    const QString &localPathLabel() const { return m_localPathLabel; }
    bool usingLocalCheckout() const { return m_usingLocalCheckout; }
    // Whether memory holds the whole project: only a successful download or a complete read of
    // the working copy makes it so. Until then nothing is uploaded and no checkout record is
    // written; the status says why.
    bool isComplete() const { return m_complete; }
    // The last load ended without the whole project: the workspace offers retry().
    bool needsRetry() const { return m_needsRetry; }
    // The last backup that went out failed: the workspace offers backupToCloud() again (the next
    // edit retries too).
    bool backupFailed() const { return m_backupFailed; }
    // What the store's loads, writes and backups moved aside or left out, until the user has seen
    // it, across a restart too; the status line says it only until the next one.
    FilesNotice &notice() const { return *m_notice; }
    // The service no longer has the project (keepOnlyOnDisk).
    bool onlyOnDisk() const { return m_onlyOnDisk; }
    // The turns of the requests for the project's files at the service: the store's downloads and
    // backups take one, and so must every other request that reads or changes those files there.
    const std::shared_ptr<ServiceFilesQueue> &serviceQueue() const { return m_serviceQueue; }

    // The longest text the editor opens, in UTF-16 units: typing, scrolling and opening stay
    // responsive up to it (benchmarks/editor). A longer file is shown read-only and is not read.
    static constexpr qsizetype maxEditorLength = 1000000;

    // How the editor can have the selected file.
    enum class SelectedAccess {
        None,       // no file selected
        Editable,   // held whole, and no longer than maxEditorLength
        Opening,    // not held: being read from disk
        TooLarge,   // longer than maxEditorLength
        NotText,    // not UTF-8 text
        Unreadable, // gone from disk, or cannot be read
        // The open file stopped being a file on disk under the editor: it stays open, read-only,
        // so that no key typed for it goes to another file.
        Removed,          // no longer on disk
        ReplacedByLink,   // a link stands in its place
        ReplacedByFolder, // a folder stands in its place
    };
    SelectedAccess selectedAccess() const { return m_selectedAccess; }

    // The content of the first file with the selected path; "" without one, and "" for a file
    // that is not held (it is being read from disk for the editor, or is not text).
    QString selectedContent() const;
    QString selectedLanguage() const { return language(m_selectedPath); }
    // The highlighting grammar of a path: "dart", "tsx", "yaml", ..., "text" without an extension.
    // Reads nothing but its argument, so any thread may call it.
    static QString language(const QString &path);

    // The user at work in the editor, as its view reports it. While they type, files from the
    // agents take no selection from them: those files are listed in newFromAgents instead.
    TypingWatch &typing() { return m_typing; }
    // Files the agents wrote while the user was typing elsewhere, until each is selected; the
    // explorer marks them.
    const QSet<QString> &newFromAgents() const { return m_newFromAgents; }

    // Assignable by the workspace's other parts (the build pipeline hands the list back without its
    // directory markers). Each emits its signal when the value changes.
    void setFiles(QList<WorkspaceFileItem> files);
    // A selected file that is not held is read from disk for the editor.
    void setSelectedPath(const QString &path);
    void setStatus(const QString &status);
    void setDirty(bool dirty);
    void setExpandedFolders(QSet<QString> folders);

    // The files of the working copy when there is one, else (or when forced) one download of the
    // whole list from the service, written into the working copy.
    QCoro::Task<> load(bool forceCloudPull = false);
    // The number of the latest edit of memory, for pullKeepingEditsAfter.
    quint64 editMark() const;
    // The service's copy, as a forced load brings it, with memory's version of every path edited
    // after the mark kept (an edit made while the service worked on the copy it was sent).
    QCoro::Task<> pullKeepingEditsAfter(quint64 mark);
    // After a revert at the service: the service's list becomes memory and the working copy
    // exactly. Files it has are written whole; every other file of the project leaves the working
    // copy for a new ".qel/backup/<time>/" folder in it, and what was
    // moved is returned. Edits made since it began stand. When the list does not come, nothing is
    // sent until a later load (or retry) brings it.
    QCoro::Task<SetAsideFiles> restoreFromCloud();
    // The snapshots of the project's history that a window of it took as it closed, to keep what
    // the disk refused, since this working copy was made: the notice names those that no record
    // named (the disk may have been too full for it) and the user has not dismissed.
    void recogniseKeptAtClose(const QList<ProjectSnapshotMeta> &listed);
    // Before a revert changes the service's copy: the working copy's record says so, so that a
    // revert the disk does not take whole, or a quit before its files came, is finished when the
    // project opens next. Why not, when the record could not be written: the revert must not go
    // ahead then. dropRevertNote() when the service's copy did not change after all.
    QCoro::Task<Expected<Done, QString>> noteRevert();
    void dropRevertNote();
    // Copies of these files in a new ".qel/backup/<time>/" folder of the working copy, before a
    // step that may replace them (see WorkingCopy::keepCopies), named in the notice. On failure
    // nothing is kept, and the error says why.
    QCoro::Task<WorkingCopyResult<SetAsideFiles>> keepCopies(QList<WorkspaceFileItem> files);
    // The copies a backup folder keeps (kept.copied) go back to their places in the working copy
    // where nothing stands now, join memory and are backed up with it; the status names them and
    // those left in the folder. Returns the paths that came back. Nothing while memory is not the
    // whole project, or a revert's files have not come.
    QCoro::Task<QStringList> bringBack(SetAsideFiles kept);
    // Rereads the working copy into memory, unsaved edits included; with pushBackup, backs the
    // list up afterwards.
    QCoro::Task<> reloadFromLocal(bool pushBackup);
    // Loads again after a load that could not bring the whole project (a failed first download):
    // downloads when there is no working copy; what was typed meanwhile is merged in.
    QCoro::Task<> retry();
    // Before a local build: the working copy exists and holds what memory holds.
    QCoro::Task<> ensureLocalReady();
    // Memory written to the working copy as it is, by the rule every write follows; a text the
    // disk has no place for (a link or a folder stands there) is kept aside and leaves memory.
    QCoro::Task<WorkingCopyResult<SetAsideFiles>> writeToDisk();
    // Turns plain files that block the project's top-level folders back into folders, drops the
    // directory markers from memory, rewrites and backs up. Returns how many markers it dropped.
    QCoro::Task<int> healDirectoryMarkers();
    // Memory to the working copy, then the whole list to the service. True when both went
    // through, so the service holds what this computer holds.
    QCoro::Task<bool> backupToCloud();
    // The service no longer has the project: from now on nothing is sent, however the files
    // change. Memory is written into the working copy, which then holds all of it, so nothing is
    // marked unsaved; each later edit is written there too, and the status says where the files
    // are. Nothing undoes it but reopening the project.
    QCoro::Task<> keepOnlyOnDisk();
    // What changed on disk since the store last read or wrote each file joins memory: a file
    // changed only on disk (and into the editor, which shows memory), a new file; one removed on
    // disk leaves; one that cannot be read stays. A file changed both on disk and here keeps
    // memory's text, the disk's kept in ".qel/backup/<time>/". The status names what happened,
    // and the autosave sends it. Every write and backup does this first; the workspace asks for
    // it when its window is activated and after each terminal command, and the open file's folder
    // is watched.
    QCoro::Task<> readBackDisk();
    // Rebuilds the tree from the paths of files() and opens its top-level folders.
    void rebuildTree();
    // The same once the current burst of work is over: files that arrive one after another
    // (an agent's stream) cost one rebuild per turn of the event loop, not one each.
    void scheduleTreeRebuild();

    // Editing. Each operation changes memory first, then the working copy, then the service's
    // copy: at once (save) or through the autosave, a moment after the last edit. dirty clears
    // only when an upload that held the latest edit succeeded and the disk holds memory's texts: a
    // text a write could not put there (a full disk) stays unsaved, said in the status, and is
    // written again by the autosave and every save.

    // Memory to the working copy (marking a new checkout), then the whole list to the service.
    QCoro::Task<> save();
    // The editor's text becomes the selected file's content; nothing happens without one.
    void updateSelected(const QString &text);
    // The editor's text becomes the content of the file at path, selected or not. Nothing happens
    // without such a file, or when it holds that text already: no dirty flag, write or autosave.
    void updateFile(const QString &path, const QString &text);
    // A file written by the agents; with select, it opens unless the user is typing in another
    // (see typing()). A path that names a folder only makes the folder; a Dart file holding an
    // Xcode project is refused; a refused path is ignored.
    void applyRemoteFile(const QString &path, const QString &content, bool select = true);
    // The files of a finished code-generation reply ({"path", "content"} objects), the first of
    // them opened as applyRemoteFile opens one; returns how many entries had a text path.
    QCoro::Task<int> mergeAndSave(QJsonArray entries);
    // False, with the reason in the status, for an invalid or existing path.
    QCoro::Task<bool> createFile(QString path, QString content = {});
    // An empty folder is held as the empty file "<folder>/.gitkeep".
    QCoro::Task<bool> createFolder(QString path);
    // Memory lets go of the path (and, for a folder, everything below it); on disk, whatever stands
    // there moves into a new ".qel/backup/<time>/" folder, and the status names it with what it
    // held that the store had not read as it is; the list is saved.
    QCoro::Task<> deletePath(QString path, bool isFolder);
    void toggleFolder(const QString &path);
    // A typed path: trimmed, "\" made "/", no slash at either end, "//" made "/".
    static QString normalizePath(const QString &path);
    // How long the autosave waits after the last edit (0.7 s).
    void setAutosaveDelay(std::chrono::milliseconds delay);
    // Leaving the workspace: edits not yet backed up go to the app-wide owner given at creation,
    // which sends them after the store is gone (nothing is sent without one); a text the disk could
    // not take is written once more.
    void handOffPendingUpload();

    // Brings files that local tools changed on disk into memory and saves. Paths are relative to
    // root, a folder of the working copy (the project folder or a framework root inside it).
    // Returns how many files were taken; unreadable and non-UTF-8 files are passed over, and a file
    // over the bounds of memory is listed as on disk (read whole from there when it is needed).
    QCoro::Task<int> importLocalPaths(QStringList paths, QString root);
    // The same for the native project files (Xcode, Gradle, ...) found in one folder below root,
    // at most limit of them; 0 when the folder does not exist.
    QCoro::Task<int> importLocalFolder(QString folder, QString root, int limit = 200);

    // The files a code-generation request carries, as {"path", "content"} objects: the preferred
    // paths first (compared without letter case), then application sources before configuration,
    // dependencies, build output and very large files; at most max of them. A text memory takes
    // from the disk after this is one the reply never saw: a reply's file keeps it aside.
    QJsonArray compilePayload(int max = 80, const QStringList &preferPaths = {});

    // The download's merge: every cloud file, plus the local files of the isolated folders
    // "mobile/", "web/" and "api/" (and the Flutter root files when the cloud has none) that the
    // cloud lacks; sorted by path.
    static QList<WorkspaceFileItem> mergePreservingIsolatedFolders(const QList<WorkspaceFileItem> &cloud,
                                                                   const QList<WorkspaceFileItem> &local);

Q_SIGNALS:
    void filesChanged();
    void selectedPathChanged();
    void statusChanged();
    void dirtyChanged();
    void expandedFoldersChanged();
    void treeChanged();
    void localPathLabelChanged();
    void usingLocalCheckoutChanged();
    void completenessChanged();
    void selectedAccessChanged();
    void backupFailedChanged();
    void onlyOnDiskChanged();
    void newFromAgentsChanged();

private:
    friend class FilesSync;
    friend class UploadHold;

    FilesStore(const QString &projectId, APIClient &api, DetachedUploads *uploads, QObject *parent);

    // The notice names what snapshots of a closed window of the project kept.
    void takeKeptAtClose(DetachedUploads &uploads);
    // Texts a closed window of the project could put nowhere come back as unsaved edits, once
    // memory holds the project; what memory held at their paths is copied aside first.
    void takeBackHeldAtClose(DetachedUploads &uploads);
    void scheduleAutosave();
    // The editing operations tell the sync what they changed.
    void noteEdited(const QString &path);
    // Stores a file from the agents; false when it was refused or only made a folder.
    bool storeRemoteFile(const QString &path, const QString &content, bool select);
    // Places imported files (paths relative to the import's root) into memory.
    void placeImported(const QList<WorkspaceFileItem> &imported, const std::optional<QString> &rootFolder);
    void replaceFile(qsizetype index, WorkspaceFileItem file);
    void addFile(WorkspaceFileItem file);
    void expandParents(const QString &path);
    // A file from the agents would open: selected, unless the user is typing in another file,
    // which then stays open while the new one is marked in newFromAgents.
    void selectFromAgents(const QString &path);
    void setNewFromAgents(QSet<QString> paths);
    // The open file's folder is watched; asked again when it may have come to exist.
    void watchOpenFolder();
    // Single-file changes of the working copy, queued behind earlier disk work. A text the disk
    // could not take stays unsaved, said in the status; a text on disk a write sets aside is named.
    // A reply's file passes the stamps' mark of the files it was made from (WorkingCopy::writeFile).
    QCoro::Task<> writeInBackground(WorkspaceFileItem file, std::optional<quint64> madeFrom = std::nullopt);
    void makeFolderInBackground(const QString &path);

    // Works out how the editor can have the selected file, and reads it from disk when memory does
    // not hold it; true when that changed. Called whenever the selection or the files change.
    bool followSelectedFile();
    // The index of the first file with exactly that path; -1 without one.
    qsizetype indexOf(const QString &path) const { return m_index.indexOf(m_files, path); }
    // filesChanged(), with the selected file's access worked out first.
    void publishFilesChange();
    QCoro::Task<> openForEditor(QString path);
    // A message of less weight than texts the disk left unsaved, which it never hides.
    void setLesserStatus(const QString &status);
    // After the files changed: with nothing selected, or the selected file gone, the first file.
    void repairSelection();
    // After a pass over the disk took files out of memory: a selected file among them stays
    // selected, held with why it is no longer a file the editor can have, so that keys typed for
    // it go to no other file.
    void holdSelectionIfGone();
    // A pass over the disk could not read the selected file: held with what stands there now (a
    // link or a folder put there as it read tells more than the read).
    void holdUnreadableSelection();
    // The selected file is held read-only for why (read back as unreadable, or gone from disk);
    // released by selecting another file, or when it is a file memory holds and reads again.
    void holdSelection(SelectedAccess why);
    void releaseSelectionHold();
    void setTree(QList<FileNode> tree);
    void setLocalPathLabel(const QString &label);
    void setUsingLocalCheckout(bool usingCheckout);
    void setCompleteness(bool complete, bool needsRetry);
    void setBackupFailed(bool failed);

    const QString m_projectId;
    const std::shared_ptr<ServiceFilesQueue> m_serviceQueue;
    LocalProjectMirror *const m_mirror;
    FilesNotice *const m_notice;

    QList<WorkspaceFileItem> m_files;
    // Kept in step with m_files wherever it changes (each change also counts in m_filesRevision).
    FileListIndex m_index;
    QString m_selectedPath;
    QString m_status;
    bool m_dirty = false;
    QSet<QString> m_expandedFolders;
    QList<FileNode> m_tree;
    QTimer m_treeRebuild;
    QString m_localPathLabel;
    bool m_usingLocalCheckout = false;
    bool m_complete = false;
    bool m_needsRetry = false;
    SelectedAccess m_selectedAccess = SelectedAccess::None;
    // The file being read for the editor, and the last one that could not be.
    QString m_opening;
    std::optional<std::pair<QString, SelectedAccess>> m_unopened;
    // The selected file, and why it is held (holdSelection).
    std::optional<std::pair<QString, SelectedAccess>> m_held;
    bool m_backupFailed = false;
    bool m_onlyOnDisk = false;
    TypingWatch m_typing;
    QSet<QString> m_newFromAgents;
    OpenFolderWatch m_openFolder;

    // Counts assignments of files(), so that an upload can tell whether it still holds the latest.
    quint64 m_filesRevision = 0;
    // The stamps' mark when the last code-generation request took its files.
    std::optional<quint64> m_payloadTakenAt;
    // Last, so that it goes first: its work may resume while it goes and must find the store whole.
    std::unique_ptr<FilesSync> m_sync;
};

} // namespace qel
