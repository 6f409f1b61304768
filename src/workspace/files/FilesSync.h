#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "service/APIError.h"
#include "workspace/files/LocalCheckoutMeta.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ServiceFileList.h"
#include "workspace/files/SyncReport.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace qel {

class APIClient;
class DetachedUploads;
class FilesStore;

// Keeps the three copies of a project in step: the store's memory, the working copy on disk and
// the service's list. The store is the facade; this is where its loads, writes and backups run.
//
// Memory is complete only after a successful download or a complete read of the working copy.
// Until then nothing is uploaded, no checkout record is written, and edits stay in memory (the
// working copy is written only when one exists), to be merged into what the next load brings.
// A load never overwrites an edit made while it ran: memory's version of every path edited
// since the load began stands over what the load found. Downloads and backups take their turns
// with the project's other requests for its files at the service (ServiceFilesQueue).
//
// Its coroutines run on behalf of the store and check the store's guard after every wait; this
// object goes with the store.
class FilesSync final
{
    Q_DISABLE_COPY_MOVE(FilesSync)

public:
    FilesSync(FilesStore &store, APIClient &api, DetachedUploads *uploads);
    ~FilesSync();

    QCoro::Task<> load(bool forceCloudPull);
    // A forced pull that keeps memory's version of every path edited after the mark.
    QCoro::Task<> pull(quint64 keepEditsAfter);
    // The number of the latest edit.
    quint64 editMark() const { return m_editCount; }
    // After a revert at the service: its list alone becomes memory and the working copy; every
    // other file of the project is moved into a backup folder of the working copy. Returns what
    // was moved. When the list does not come, nothing is sent until a later load brings it.
    QCoro::Task<SetAsideFiles> restore();
    // Before a revert changes the service's copy (see UnfinishedWrites::noteRevert); why not,
    // when the record could not be written. Nothing to note without a working copy.
    QCoro::Task<Expected<Done, QString>> noteRevert();
    // The revert noted did not change the service's copy.
    void dropRevertNote();
    // Copies kept in a backup folder go back where nothing stands, join memory and are backed up
    // (see FilesStore::bringBack).
    QCoro::Task<QStringList> bringBack(SetAsideFiles kept);
    QCoro::Task<> reload(bool pushBackup);
    // Loads again what the last load could not: downloads when there is no working copy.
    QCoro::Task<> retry();
    QCoro::Task<> ensureLocalReady();
    QCoro::Task<int> healDirectoryMarkers();
    // True when the working copy was written and the list reached the service.
    QCoro::Task<bool> backupToCloud();
    // What writing the whole list and backing it up left for the status line.
    struct ListSync {
        SyncReport report;
        QString uploadText;
        bool backedUp = false; // written and sent, with no failure
    };
    // The save's write and upload; the report holds what failed.
    QCoro::Task<ListSync> save();

    // What a pass over the disk took into memory and set aside.
    struct DiskTaken {
        QStringList changed;        // changed or new on disk: memory took the disk's text
        QStringList removed;        // removed on disk: memory dropped them
        SetAsideFiles setAside;     // changed both on disk and here: memory's text written, the disk's kept
        QStringList unreadable;     // changed on disk but cannot be read here: left as they are
        QList<LeftOutFile> leftOut; // found on disk but not to be had as text: the next backup names them

        bool isEmpty() const
        {
            return changed.isEmpty() && removed.isEmpty() && setAside.isEmpty() && unreadable.isEmpty();
        }
        // Names them in a status line.
        void addTo(SyncReport &report) const;
    };
    // Takes into memory what changed on disk since the store last read or wrote each file, in the
    // whole working copy or in one folder (not below it): a file changed only on disk, or new
    // there, is taken in; one removed there (and not by this program) leaves memory; one that
    // cannot be read stays. A file changed both on disk and in memory gets memory's text, the
    // disk's kept aside. What it took is not at the service yet: an autosave follows unless
    // backupFollows. Nothing while memory is not whole or there is no working copy.
    QCoro::Task<DiskTaken> readBack(bool backupFollows, QString folder = {});
    // The same, named in the store's status when it took anything.
    QCoro::Task<> readBackAndReport(QString folder = {});
    // Names in the store's status what a single write set aside; a text it could not write
    // leaves memory.
    void reportSetAside(const SetAsideFiles &aside);
    // What the write of one file of memory did, in the store's status when it failed or set
    // anything aside.
    void reportWrite(const QString &path, const WorkingCopyResult<SetAsideFiles> &written);
    // A text for a path memory holds as a folder goes to a backup folder, named; where it cannot
    // (a full disk), memory keeps it at that path, unsaved with why, until a write can keep it.
    QCoro::Task<> keepFolderText(WorkspaceFileItem text);
    // Writes memory to the working copy, as a build does before it starts.
    QCoro::Task<WorkingCopyResult<SetAsideFiles>> writeToDisk();

    void scheduleAutosave();
    // A request for the files was given up on and the service may still take it for this long:
    // no status claims a backup meanwhile, and memory goes again after it.
    void goAgainAfterUnanswered(std::chrono::milliseconds unsettledFor);
    // A request that changes the files at the service went out: until its answer, no status
    // claims a backup (ServiceFilesQueue::changeSent), but says what is going on.
    void noteChangeSent(ServiceFilesQueue::Change change);
    // Its end: refused, the claim it replaced holds again; given up on, it is not confirmed; taken,
    // or a backup, its caller says what the service now holds.
    void noteChangeEnded(bool succeeded);
    // Backups that may wait (saves, autosaves, reloads) wait while a hold is on; the end of the
    // last hold sends one for all of them.
    void holdUploads() { ++m_uploadHolds; }
    QCoro::Task<> releaseUploads();
    void setAutosaveDelay(std::chrono::milliseconds delay) { m_autosaveDelay = delay; }
    // An edit of memory: the path's content changed, or it was added or removed.
    void noteEdited(const QString &path);
    // Whether single edits may go to disk: memory is whole, or the working copy exists already.
    // Otherwise an edit would make a folder that looks like a checkout but holds only the edit.
    bool mayWriteWorkingCopy() const;
    // Memory has held the project since its first load.
    bool hasOpened() const { return m_didOpenWorkspace; }
    // A closing workspace hands the backup its pending edits need to the app-wide owner, and
    // writes once more what the disk could not take.
    void handOffPendingUpload();
    // The service no longer has the project: backups send nothing from now on, and write memory
    // into the working copy instead (see FilesStore::keepOnlyOnDisk).
    QCoro::Task<> keepOnlyOnDisk();

    // Every cloud file, plus the local files of the isolated folders the cloud lacks (see
    // FilesStore::mergePreservingIsolatedFolders).
    static QList<WorkspaceFileItem> mergePreservingIsolatedFolders(const QList<WorkspaceFileItem> &cloud,
                                                                   const QList<WorkspaceFileItem> &local);
    // What a load found, with memory's version of the edited paths (or their absence) standing.
    static QList<WorkspaceFileItem> keepingEdits(QList<WorkspaceFileItem> found, const QList<WorkspaceFileItem> &memory,
                                                 const QSet<QString> &editedPaths);

    // "Local save failed: <why>", naming every file the disk lacks memory's text of; "" for none.
    QString failedWritesText() const;

private:
    // What the writes and uploads of one step left for the status line.
    struct SyncStep {
        int markersRemoved = 0;
        SyncReport report;
        bool backedUp = false; // the list was sent (its outcome is in the report)
    };
    enum class DiskWrite {
        Plain,
        Pruning,
        Restoring, // a revert's list: what it lacks leaves first
    };
    // The edits a load began with: paths edited after this count stand over what it finds.
    struct LoadStart {
        RequestGuard guard;
        quint64 editsSince = 0;
    };

    // A new load: supersedes the loads in flight and cancels their download.
    LoadStart beginLoad();
    // A load that ran to its end, still the latest, offers a retry when memory is not whole.
    void settle();
    DiskTaken takeDiskChanges(const DiskChanges &changes, quint64 editsSince, bool backupFollows);
    // A load (a pull, a revert) may replace memory's text of a file while a pass reads the disk:
    // the pass set the disk against the text memory held before (seen), so what it found changed
    // there is changed on both sides now. Memory's text is written, the disk's kept aside, never
    // the other way round.
    void takeReplacedAsConflicting(DiskChanges &changes, const QList<WorkspaceFileItem> &seen,
                                   quint64 editsSince) const;
    // Files that cannot be read, told apart: a file is left as it is (the service keeps the text it
    // has of it); a pipe or a device in a file's place is named as left out.
    struct Unreadable {
        QStringList leftAsIs;
        QList<LeftOutFile> leftOut;
    };
    Unreadable sortUnreadable(const QStringList &paths) const;
    // Memory's text of files changed both on disk and in memory goes to disk, the disk's aside.
    QCoro::Task<SetAsideFiles> writeOverConflicts(QStringList paths);
    // Whether a file or folder of the working copy changed after the last backup its checkout
    // record knows of (none known: nothing is said to have).
    bool changedSinceLastBackup(qint64 newestChangeNs) const;
    QCoro::Task<> download(QString reason);
    QCoro::Task<> loadWith(LoadStart start, bool forceCloudPull);
    QCoro::Task<> reloadWith(LoadStart start, bool pushBackup);
    // How a download meets the working copy.
    enum class Pull {
        Merging,        // the local files of the isolated folders the service lacks stay
        MergingPruning, // the same, and source files the list lacks are deleted
        Exact,          // the list alone: every other file of the project is set aside
    };
    QCoro::Task<SetAsideFiles> downloadWith(LoadStart start, QString reason, Pull pull);
    // A list write the disk stopped part-way before this store was made left older texts in the
    // files its record names: memory takes the service's text of each, unsaved until the disk
    // takes it; where the disk's text changed since, it stands and the service's is kept aside.
    // Memory is not whole while that cannot be done.
    QCoro::Task<> finishUnfinishedWrites(RequestGuard guard);
    // The list of a revert did not come: nothing goes out until it does.
    void awaitRevertedFiles(const QString &error);
    // Keeps the service's texts aside before memory takes a list without them; nothing when that
    // failed (the status says why) or the load was superseded.
    QCoro::Task<std::optional<SetAsideFiles>> keepServiceTextsAside(RequestGuard guard, QList<WorkspaceFileItem> texts,
                                                                    NotWritten::Why why, Pull pull);
    // A pull that stopped before memory took the service's list (it could keep a text aside
    // nowhere): the record names the service's changes in it, so that the next load takes them,
    // also after a restart; until then no backup goes out in their place.
    QCoro::Task<> holdBackServiceChanges(RequestGuard guard, ServiceFileList service);
    // Moves the files of the working copy that memory does not list into a backup folder, with
    // the text of those memory changes that the service never received.
    QCoro::Task<SetAsideFiles> setAsideForRevert();
    // The working copy read in full, in its order behind the earlier disk work.
    QFuture<ProjectRead> readWorkingCopy() const;
    // The paths whose text in memory stands over what a load finds: edited since it began and,
    // with keepingFailedWrites, texts a write could not put on disk, which would be lost.
    QSet<QString> standingOver(quint64 editsSince, bool keepingFailedWrites) const;
    // Of those paths, the ones whose text in memory the service received, as this program last
    // read or wrote the file: an edit a backup carried, which the service's list holds or has
    // moved on from since. So is a text of the service's list that the disk refused.
    QSet<QString> receivedByService(const QSet<QString> &paths) const;
    // The service's texts of the paths where memory's text stands (an edit, a disk change or a
    // removal the service has not received, a failed write, a file that cannot be read here) that
    // differ from memory's and from the text the service last held: a change the service made
    // since (its repair).
    QList<WorkspaceFileItem> changedAtService(const QList<WorkspaceFileItem> &service,
                                              const QSet<QString> &memoryStands) const;
    // Memory's texts this program has not written or read where they stand (a write the disk
    // refused, a file that cannot be read here).
    QList<WorkspaceFileItem> notOnDisk() const;
    // Takes a list a load found as memory, with memory's text of the standing paths kept.
    void takeLoaded(const QList<WorkspaceFileItem> &found, const QSet<QString> &standing);
    // The same for a read of the working copy: a file that cannot be read keeps memory's text,
    // and what memory took is stamped.
    void takeRead(const ProjectRead &read, quint64 editsSince, const QSet<QString> &standing);
    // Stamps the files of a read that memory now holds as they were read (not edited since).
    void noteTakenFromDisk(const ProjectRead &read, quint64 editsSince);
    QCoro::Task<SyncStep> healWith(RequestGuard guard);
    QCoro::Task<SyncStep> writeOrHeal(RequestGuard guard, QList<WorkspaceFileItem> files,
                                      ListSource source = ListSource::Memory);
    QCoro::Task<> persistLocalAndBackup(RequestGuard guard, LocalCheckoutOrigin origin);
    enum class WhenHeld { Wait, Send };
    QCoro::Task<bool> backupWith(RequestGuard guard, WhenHeld whenHeld);
    QCoro::Task<ListSync> writeAndBackUp(RequestGuard guard, QString writeFailurePrefix, WhenHeld whenHeld);
    QCoro::Task<CloudBackupResult> backUpAndReport(RequestGuard guard, SyncReport report, QString done);
    // Writes the list; the texts the disk has no place for (notWritten) leave memory. The files
    // at fromService hold the service's text: its record names them so, and where the disk
    // refuses one, the service's newer change takes its place (receivedByService).
    QCoro::Task<WorkingCopyResult<SetAsideFiles>> writeWorkingCopy(QList<WorkspaceFileItem> files,
                                                                   DiskWrite how = DiskWrite::Plain,
                                                                   ListSource source = ListSource::Memory,
                                                                   QSet<QString> fromService = {});
    // The paths whose text in memory is the service's in its list.
    QSet<QString> holdingTextsOf(const QList<WorkspaceFileItem> &service) const;
    // A write of these paths of memory's is over: a text it put on disk (or found there) is no
    // longer a failed write; one it could not put there is, with why.
    void noteWriteOutcome(const QStringList &paths, const WorkingCopyResult<SetAsideFiles> &written);
    // The failed writes that still stand, sorted: memory holds a text of the file that the disk
    // does not.
    QStringList failedWrites() const;
    // Why the disk lacks the texts of these failed writes: each reason once, in the words of its
    // first file, but those said already; a few at most, a full disk always among them.
    QStringList failedWriteReasons(const QStringList &paths, const QString &said) const;
    // What was said of a failed write, then the other reasons the failed writes have.
    QString withFailedWriteReasons(const QString &said) const;
    // Says the failed writes in a report that holds no failure of its own.
    void reportFailedWrites(SyncReport &report) const;
    // Writes the texts of the failed writes again, as they are now in memory.
    QCoro::Task<> rewriteFailed();
    // Memory lets go of the files a write could not put on disk: what stands there is the project's.
    void dropNotWritten(const SetAsideFiles &aside);
    // Sends memory as the whole project, with what changed on disk taken in first and files not
    // held read from disk; refused while memory is not whole, with the reason as the result's
    // text. A backup that went out with the latest edit clears the dirty flag. The token stops it
    // until its list goes out; from then on it runs to its answer or its time-out.
    QCoro::Task<CloudBackupResult> backUpFiles(CancelTokenPtr cancel = {});
    // The service's texts of these files, for those it has (those its own list needs a folder for
    // apart).
    QCoro::Task<ServiceResult<ServiceFileList>> serviceTextsOf(QStringList paths);
    // What a backup does once the service no longer has the project: memory to the working copy,
    // which then holds the latest edit; the result says the files are there and nowhere else.
    QCoro::Task<CloudBackupResult> writeInsteadOfBackup();
    QString onlyOnDiskText() const;
    QCoro::Task<> autosave(CancelTokenPtr cancel, std::chrono::milliseconds delay);
    // A backup the service answered (of sentCount files), or none, while an earlier request given
    // up on may still be taken over it: memory goes again once that can no longer happen. Until
    // then the status that says so counts the wait down.
    void sendAgainAfter(std::chrono::milliseconds delay, std::optional<qsizetype> sentCount);
    QCoro::Task<> sendAgain(CancelTokenPtr cancel, std::chrono::milliseconds delay, std::optional<qsizetype> sentCount);
    // A backup that held the latest edit went out: nothing is left to send.
    void noteBackedUp(const CloudBackupResult &backup, quint64 sentRevision);

    void setComplete(bool complete);
    void markCheckout(LocalCheckoutOrigin origin);
    QSet<QString> editedSince(quint64 count) const;
    // Drops the entries others lie below: they are folders. A text memory holds for one (typed
    // before a folder took its place) goes to a backup folder first, named; where it cannot, the
    // entry stays. What went aside.
    QCoro::Task<SetAsideFiles> stripFolderEntries();
    void noteCheckoutInUse();
    QString localStatus() const;
    QString blockedText() const;

    FilesStore &m_store;
    LocalProjectMirror &m_mirror;
    APIClient &m_api;
    DetachedUploads *const m_uploads;

    bool m_didOpenWorkspace = false;
    // A revert succeeded at the service but its files have not come yet.
    bool m_restorePending = false;
    RequestGeneration m_loadGeneration;
    CancelSlot m_downloadCancel;
    std::chrono::milliseconds m_autosaveDelay{700};
    CancelSlot m_autosaveCancel;
    CancelSlot m_sendAgainCancel;
    // The backup the status claimed when a request that changes the files there went out.
    QString m_claimBeforeChange;
    int m_uploadHolds = 0;
    // A backup waited for the holds to end.
    bool m_uploadWaiting = false;

    // The edit journal: the count of the last edit of each path.
    QHash<QString, quint64> m_editedAt;
    quint64 m_editCount = 0;
    // The edit count when memory stopped being whole: later edits are not in any copy but memory.
    quint64 m_incompleteSince = 0;
    // Why memory is not whole, for the status of a backup it blocks.
    QString m_incompleteReason;
    // Files of the working copy the last read could not list, for every backup's status.
    QList<LeftOutFile> m_leftOutOnDisk;
    // Texts of memory a write could not put on disk (a full disk, say), by path, with why. Until
    // one is written they stay unsaved, and nothing read from disk or pulled takes their place.
    QHash<QString, QString> m_failedWrites;
    // Of those, the texts that came in a list of the service's, by path: no text of this
    // computer's, so a pull's newer one of the service's takes their place after all.
    QHash<QString, QByteArray> m_failedServiceTexts;
    // The working copy may hold a record of a list write's files (UnfinishedWrites), and the list
    // writes that made one and have not ended yet.
    bool m_unfinishedOnDisk = false;
    int m_journaledWrites = 0;
    // The record says that a revert is under way, and the revert's own write has not begun yet.
    bool m_revertNoted = false;
    QSet<QString> m_revertNamed; // what the revert's note named, which a dropped revert takes back
    // What such a record left from before this store was made has been taken into memory.
    bool m_unfinishedChecked = false;
    // The record names service texts no load has taken yet: no write of memory's ends it.
    bool m_serviceTextsUntaken = false;
    // The last backup of a list memory held whole, with the revision of memory it carried. A
    // backup of the same revision sends nothing again; a load forgets it, as the service's copy
    // may have changed. A list with a file not held is always sent: its text is the disk's.
    std::optional<std::pair<quint64, CloudBackupResult>> m_lastBackup;
};

} // namespace qel
