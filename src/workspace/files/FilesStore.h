#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "workspace/files/FileNode.h"
#include "workspace/files/LocalCheckoutMeta.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/SyncReport.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace qel {

class APIClient;

// The open project's files in memory: the file list, the explorer tree, the selection, the dirty
// flag and the status line of the last load or sync, on top of the project's working copy (its
// mirror). One per open workspace window, on the main thread. The operations never fail towards
// their callers: each ends in one status line, and none reports success after a failed write or
// upload. Loads (load, reloadFromLocal, the download) supersede each other: the latest wins, an
// earlier one stops touching the store, and its download is cancelled.
class FilesStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilesStore)

public:
    // Reads the checkout record; loads nothing, sends nothing, writes nothing.
    FilesStore(const QString &projectId, APIClient &api, QObject *parent = nullptr);
    ~FilesStore() override;

    const QString &projectId() const { return m_projectId; }
    LocalProjectMirror &mirror() const { return *m_mirror; }
    // The working-copy folder; empty when the project has none.
    const QString &localRoot() const { return m_mirror->rootPath(); }

    const QList<WorkspaceFileItem> &files() const { return m_files; }
    const QString &selectedPath() const { return m_selectedPath; }
    const QString &status() const { return m_status; }
    bool isDirty() const { return m_dirty; }
    const QSet<QString> &expandedFolders() const { return m_expandedFolders; }
    const QList<FileNode> &tree() const { return m_tree; }
    const QString &localPathLabel() const { return m_localPathLabel; }
    bool usingLocalCheckout() const { return m_usingLocalCheckout; }
    // The first download failed and there is no working copy to fall back on: only another
    // download (load()) can bring the project; the status says why.
    bool downloadFailed() const { return m_downloadFailed; }

    // The content of the first file with the selected path; "" without one.
    QString selectedContent() const;
    QString selectedLanguage() const { return language(m_selectedPath); }
    // The highlighting grammar of a path: "dart", "tsx", "yaml", ..., "text" without an extension.
    // Reads nothing but its argument, so any thread may call it.
    static QString language(const QString &path);

    // Assignable by the workspace's other parts (the build pipeline hands the list back without its
    // directory markers). Each emits its signal when the value changes.
    void setFiles(QList<WorkspaceFileItem> files);
    void setSelectedPath(const QString &path);
    void setStatus(const QString &status);
    void setDirty(bool dirty);
    void setExpandedFolders(QSet<QString> folders);

    // The files of the working copy when there is one, else (or when forced) one download of the
    // whole list from the service, written into the working copy.
    QCoro::Task<> load(bool forceCloudPull = false);
    // Rereads the working copy into memory, unsaved edits included; with pushBackup, backs the
    // list up afterwards.
    QCoro::Task<> reloadFromLocal(bool pushBackup);
    // Before a local build: the working copy exists and holds what memory holds.
    QCoro::Task<> ensureLocalReady();
    // Turns plain files that block the project's top-level folders back into folders, drops the
    // directory markers from memory, rewrites and backs up. Returns how many markers it dropped.
    QCoro::Task<int> healDirectoryMarkers();
    // Memory to the working copy, then the whole list to the service.
    QCoro::Task<> backupToCloud();
    // Rebuilds the tree from the paths of files() and opens its top-level folders.
    void rebuildTree();

    // Editing. Each operation changes memory first, then the working copy, then the service's
    // copy: at once (save) or through the autosave, a moment after the last edit. dirty clears
    // only when an upload that held the latest edit succeeded.

    // Memory to the working copy (marking a new checkout), then the whole list to the service.
    QCoro::Task<> save();
    // The editor's text becomes the selected file's content; nothing happens without one.
    void updateSelected(const QString &text);
    // The editor's text becomes the content of the file at path, selected or not. Nothing happens
    // without such a file, or when it holds that text already: no dirty flag, write or autosave.
    void updateFile(const QString &path, const QString &text);
    // A file written by the agents. A path that names a folder only makes the folder; a Dart file
    // holding an Xcode project is refused; a refused path is ignored.
    void applyRemoteFile(const QString &path, const QString &content, bool select = true);
    // The files of a finished code-generation reply ({"path", "content"} objects); returns how
    // many entries had a text path.
    QCoro::Task<int> mergeAndSave(QJsonArray entries);
    // False, with the reason in the status, for an invalid or existing path.
    QCoro::Task<bool> createFile(QString path, QString content = {});
    // An empty folder is held as the empty file "<folder>/.gitkeep".
    QCoro::Task<bool> createFolder(QString path);
    QCoro::Task<> deletePath(QString path, bool isFolder);
    void toggleFolder(const QString &path);
    // A typed path: trimmed, "\" made "/", no slash at either end, "//" made "/".
    static QString normalizePath(const QString &path);
    // How long the autosave waits after the last edit (0.7 s).
    void setAutosaveDelay(std::chrono::milliseconds delay) { m_autosaveDelay = delay; }

    // Brings files that local tools changed on disk into memory and saves. Paths are relative to
    // root, a folder of the working copy (the project folder or a framework root inside it).
    // Returns how many files were read; unreadable, non-UTF-8 and over-long files are passed over.
    QCoro::Task<int> importLocalPaths(QStringList paths, QString root);
    // The same for the native project files (Xcode, Gradle, ...) found in one folder below root,
    // at most limit of them; 0 when the folder does not exist.
    QCoro::Task<int> importLocalFolder(QString folder, QString root, int limit = 200);

    // The files a code-generation request carries, as {"path", "content"} objects: the preferred
    // paths first (compared without letter case), then application sources before configuration,
    // dependencies, build output and very large files; at most max of them.
    QJsonArray compilePayload(int max = 80, const QStringList &preferPaths = {}) const;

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
    void downloadFailedChanged();

private:
    // What the writes and uploads of one step left for the status line.
    struct SyncStep {
        int markersRemoved = 0;
        SyncReport report;
        bool backedUp = false; // the list was sent (its outcome is in the report)
    };
    enum class DiskWrite { Plain, Pruning, RestoringTopLevelFolders };

    // A new load: supersedes the loads in flight and cancels their download.
    RequestGuard beginLoad();

    // The steps behind the public operations. Each takes the guard of the operation it serves and
    // touches the store after a wait only while that guard is current.
    QCoro::Task<> loadWith(RequestGuard guard, bool forceCloudPull);
    QCoro::Task<> reloadWith(RequestGuard guard, bool pushBackup);
    QCoro::Task<> downloadWith(RequestGuard guard, QString reason, bool pruneDisk);
    QCoro::Task<SyncStep> healWith(RequestGuard guard);
    // Writes the list; a file/folder clash runs the heal, any other failure goes into the report.
    QCoro::Task<SyncStep> writeOrHeal(RequestGuard guard, QList<WorkspaceFileItem> files);
    // Memory into a working copy that lacks it, then to the service.
    QCoro::Task<> persistLocalAndBackup(RequestGuard guard, LocalCheckoutOrigin origin);
    QCoro::Task<> backupWith(RequestGuard guard);
    // What writing the whole list and backing it up left for the status line.
    struct ListSync {
        SyncReport report; // failures of the write and of the upload
        QString uploadText;
    };
    // Strips the markers, writes the list (a file/folder clash is retried once), then backs it up.
    QCoro::Task<ListSync> writeAndBackUp(RequestGuard guard, QString writeFailurePrefix);
    QCoro::Task<SyncReport> saveWith(RequestGuard guard);
    // Shows the step's text, backs up, and shows it again unless the backup failed.
    QCoro::Task<CloudBackupResult> backUpAndReport(RequestGuard guard, SyncReport report, QString done);

    // Writes the list into the working copy off the main thread.
    QCoro::Task<WorkingCopyResult<Done>> writeWorkingCopy(QList<WorkspaceFileItem> files,
                                                          DiskWrite how = DiskWrite::Plain);
    // Sends files() as the whole project, unless memory holds only part of it: then nothing is
    // sent and the result says why.
    QCoro::Task<CloudBackupResult> backUpFiles(CancelTokenPtr cancel = {});

    void scheduleAutosave();
    QCoro::Task<> autosave(CancelTokenPtr cancel);
    // Stores a file from the agents; false when it was refused or only made a folder.
    bool storeRemoteFile(const QString &path, const QString &content, bool select);
    // Places imported files (paths relative to the import's root) into memory.
    void placeImported(const QList<WorkspaceFileItem> &imported, const std::optional<QString> &rootFolder);
    void replaceFile(qsizetype index, WorkspaceFileItem file);
    void addFile(WorkspaceFileItem file);
    void expandParents(const QString &path);
    // Single-file changes of the working copy, queued behind earlier disk work. Their errors are
    // left for the next whole write to meet.
    void writeInBackground(const WorkspaceFileItem &file);
    void makeFolderInBackground(const QString &path, bool replacingFile);
    void deleteInBackground(const QString &path);

    void stripDirectoryMarkers();
    void repairSelection();
    void noteCheckoutInUse();
    QString localStatus() const;
    void setTree(QList<FileNode> tree);
    void setLocalPathLabel(const QString &label);
    void setUsingLocalCheckout(bool usingCheckout);
    void setDownloadFailed(bool failed);

    const QString m_projectId;
    APIClient &m_api;
    LocalProjectMirror *const m_mirror;

    QList<WorkspaceFileItem> m_files;
    QString m_selectedPath;
    QString m_status;
    bool m_dirty = false;
    QSet<QString> m_expandedFolders;
    QList<FileNode> m_tree;
    QString m_localPathLabel;
    bool m_usingLocalCheckout = false;
    bool m_downloadFailed = false;

    bool m_didOpenWorkspace = false;
    // Counts assignments of files(), so that an upload can tell whether it still holds the latest.
    quint64 m_filesRevision = 0;
    // Why files() is only part of the project (a read of the working copy stopped at its limit or
    // passed over files); empty when it is the whole project.
    QString m_partialListNote;
    RequestGeneration m_loadGeneration;
    CancelSlot m_downloadCancel;
    std::chrono::milliseconds m_autosaveDelay{700};
    CancelSlot m_autosaveCancel;
};

} // namespace qel
