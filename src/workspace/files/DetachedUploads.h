#pragma once

#include "common/CancelToken.h"
#include "workspace/files/DiskQueues.h"
#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/LocalCheckoutMeta.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace qel {

class APIClient;

// The uploads that outlive the workspace that started them: a closing workspace hands over the
// backup its pending autosave would have sent, and it runs to its end here, bounded by the
// request's own time-out. One for the application, made by its composition root; at quit the
// application waits for these uploads, at most as long as a request may take. It hands out each
// project's queue of requests for its files at the service, which its uploads share with every
// store of the project.
class DetachedUploads final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetachedUploads)

public:
    // Everything an upload needs once its store is gone.
    struct Upload {
        QString projectId;
        WorkingCopy workingCopy; // files not held in memory are read from here
        QList<WorkspaceFileItem> files;
        LocalCheckoutOrigin origin = LocalCheckoutOrigin::CloudImport; // for a record made by the stamp
        // The closing workspace's last write of what memory alone held, if it made one.
        QFuture<WorkingCopyResult<SetAsideFiles>> closeWrite = {};
        // What keeps at the service what that write could not put on disk: a snapshot of these
        // files, or none (their list is not whole, or the service no longer has the project).
        enum class Keeper { Snapshot, NoSnapshot, NoProject };
        Keeper keeper = Keeper::Snapshot;
    };
    // A text refused at close that no snapshot keeps, as the path it has in its working copy, and why.
    using HeldText = NotWritten;

    static constexpr QLatin1StringView refusedSnapshotLabel{"Not written to disk when the window closed"};

    explicit DetachedUploads(APIClient &api, QObject *parent = nullptr);
    ~DetachedUploads() override;

    // Sends the list as the project's whole file list; a success stamps the checkout record. A
    // reply while an earlier request given up on may still be taken over it is not a success: the
    // list goes again once that can no longer happen.
    void start(Upload upload);
    // Only keeps what the close write could not put on disk, as start() does before it sends.
    void keepRefusedAtClose(Upload upload);
    // A newer upload of the project is on its way with everything these held: they stop.
    void supersede(const QString &projectId);
    int pendingCount() const { return int(m_running.size()); }
    // The projects whose uploads are still running, each once.
    QStringList pendingProjects() const;
    // What the snapshots of texts refused at close kept for the project, since a store of it last
    // took them: its files notice names them (they are in the project's notice record too).
    QList<KeptInSnapshot> takeKeptAtClose(const QString &projectId);
    // Texts refused at close that no snapshot could keep (the service no longer has the project,
    // or its snapshot failed): held here until a store of the project takes them back.
    QList<WorkspaceFileItem> takeHeldAtClose(const QString &projectId);
    // The project's one queue for the whole application: the uploads here wait in it too.
    ServiceFilesQueues &queues() { return m_queues; }
    // The project's one disk queue for the whole application: what a closing window queued runs
    // on there without it.
    DiskQueues &diskQueues() { return m_diskQueues; }
    // Takes over from the record what an earlier run of this program gave up on that the service
    // may still take, and records there, as this one finishes, what it leaves so.
    void keepUnsettledIn(const QString &recordPath);

    // Waits until every upload has ended, or the bound has passed: then the rest are cancelled
    // (and given a moment to end, so that what they held at close is held here), and what the
    // service may still take is recorded for the next run (see keepUnsettledIn).
    // What snapshots kept at close and no store has taken is in the projects' notice records then,
    // and the texts held at close are in the working copies' backup folders where there is room.
    QCoro::Task<> finish(std::chrono::milliseconds bound);
    // Puts the texts held at close into their working copies' backup folders, named in each
    // project's notice record; what the disk has no room for stays held.
    QCoro::Task<> keepHeldAtCloseAside();
    // The texts held at close, each as the path it would have in its working copy, as shown, with
    // why no snapshot keeps it.
    QList<HeldText> textsHeldAtClose() const;

Q_SIGNALS:
    void pendingCountChanged();
    // One upload ended: its project, whether it went out, and the status line it would show.
    void uploadFinished(const QString &projectId, bool succeeded, const QString &statusText);
    // A snapshot kept texts refused at close (takeKeptAtClose).
    void keptAtClose(const QString &projectId);
    // Texts refused at close are held for the project's next store (takeHeldAtClose).
    void heldAtClose(const QString &projectId);

private:
    struct Held {
        WorkspaceFileItem text;
        NotWritten::Why why;
    };
    struct Running {
        quint64 id;
        QString projectId;
        CancelTokenPtr cancel;
    };

    // Cancelled work ends at the next turns of the event loop.
    static constexpr std::chrono::milliseconds cancelledEndBound{1000};

    quint64 begin(const QString &projectId, const CancelTokenPtr &cancel);
    // Until no upload runs, or the bound has passed.
    QCoro::Task<> runningEnded(std::chrono::milliseconds bound);
    QCoro::Task<> run(quint64 id, Upload upload, std::shared_ptr<ServiceFilesQueue> queue, CancelTokenPtr cancel);
    QCoro::Task<> keepOnly(quint64 id, Upload upload, CancelTokenPtr cancel);
    // Whether a backup of the files follows: till it reaches the service, a text past the
    // snapshot's cap is in no copy there.
    QCoro::Task<> keepWhatTheDiskRefused(const Upload &upload, bool backupFollows, const CancelTokenPtr &cancel);
    // A snapshot of the files (the refused ones first); the refused texts it does not hold whole,
    // all of them when it was not taken, which this program holds then.
    QCoro::Task<QList<Held>> keepInSnapshot(const Upload &upload, const QList<WorkspaceFileItem> &files,
                                            const QList<WorkspaceFileItem> &refused, bool backupFollows,
                                            CancelTokenPtr cancel);
    // The snapshot of the files, sent in the project's turn; an error when no turn came.
    QCoro::Task<ServiceResult<QJsonObject>> sendSnapshot(const Upload &upload, const QList<WorkspaceFileItem> &files,
                                                         CancelTokenPtr cancel);
    // The project's backup reached the service: the texts past the snapshot's cap are in its copy.
    void confirmHeldAtService(const QString &projectId);
    void end(quint64 id);

    // Told to the project's notice record as well, which a full disk may have refused.
    void noteKeptAtClose(const Upload &upload, KeptInSnapshot kept);
    void recordKeptAtClose() const;

    // What the service may still take as this program ends, for the next run.
    void recordUnsettled(const QStringList &cancelled) const;

    APIClient &m_api;
    ServiceFilesQueues m_queues;
    DiskQueues m_diskQueues;
    QString m_unsettledRecord;
    QList<Running> m_running;
    QHash<QString, QList<KeptInSnapshot>> m_keptAtClose;
    QHash<QString, QString> m_keptRecordPaths; // each project's notice record
    QHash<QString, QList<Held>> m_heldAtClose;
    QHash<QString, WorkingCopy> m_heldWorkingCopies; // where each project's held texts go at quit
    quint64 m_nextId = 0;
};

} // namespace qel
