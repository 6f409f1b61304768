#pragma once

#include "common/CancelToken.h"
#include "workspace/files/LocalCheckoutMeta.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/WorkingCopy.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QThreadPool;
class QTimer;

namespace qel {

class APIClient;

// The outcome of one cloud backup, with the status line that tells it.
struct CloudBackupResult {
    bool succeeded = false;
    QString statusText; // empty for a cancelled backup, which has nothing to tell
    bool cancelled = false;
    qsizetype sentCount = 0;
    QString note; // what a backup that went out could not carry, for the status line
    // Answered, but an earlier request given up on may still be taken by the service over it for
    // this long: not a success, nor a failure to retry now; the list goes again once that is past.
    std::chrono::milliseconds unsettledFor{0};

    bool isUnconfirmed() const { return unsettledFor.count() > 0; }

    static CloudBackupResult sent(qsizetype count, QString statusText)
    {
        CloudBackupResult result;
        result.succeeded = true;
        result.statusText = std::move(statusText);
        result.sentCount = count;
        return result;
    }
    static CloudBackupResult failed(QString statusText)
    {
        CloudBackupResult result;
        result.statusText = std::move(statusText);
        return result;
    }
    static CloudBackupResult stopped()
    {
        CloudBackupResult result;
        result.cancelled = true;
        return result;
    }
    static CloudBackupResult unconfirmed(qsizetype count, std::chrono::milliseconds unsettledFor);
};

// One project's working copy on this computer ("~/QEL-Projects/<projectId>"), its checkout
// record ".qel/checkout.json" and its cloud backup. Lives on the main thread; the disk work
// itself is workingCopy(), a value that can also run on other threads (onDisk), with the stamps
// of what it last read and wrote. A project id
// that is not one safe folder name gets no working copy: the mirror is inert and its status says
// why.
class LocalProjectMirror final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalProjectMirror)

public:
    static constexpr QLatin1StringView metaRelativePath{".qel/checkout.json"};
    // What the files notice says until it is dismissed (FilesNoticeRecord).
    static constexpr QLatin1StringView noticeRelativePath{".qel/notice.json"};
    // The service's copy of a project's files: read whole by a download, replaced whole by a backup.
    static constexpr QLatin1StringView filesPath{"/api/workspace/files"};

    // Reads the checkout record when there is one; creates nothing on disk. The disk work runs on
    // the project's queue when one is given (DiskQueues), which outlives the mirror; on one of the
    // mirror's own otherwise.
    explicit LocalProjectMirror(const QString &projectId, QObject *parent = nullptr, QThreadPool *diskQueue = nullptr);
    ~LocalProjectMirror() override;

    const QString &projectId() const { return m_projectId; }
    bool isAvailable() const { return m_workingCopy.isValid(); }
    const WorkingCopy &workingCopy() const { return m_workingCopy; }
    const QString &rootPath() const { return m_workingCopy.rootPath(); }
    QString metaPath() const;
    QString noticePath() const;
    // The folder with the home folder shown as "~"; empty without a working copy.
    QString displayPath() const;

    const QString &status() const { return m_status; }
    const QDateTime &lastSyncedAt() const { return m_lastSyncedAt; } // invalid while absent
    std::optional<LocalCheckoutOrigin> checkoutOrigin() const { return m_checkoutOrigin; }

    // Asks the disk each time: a known origin, a record file (even a damaged one), or sources.
    bool hasLocalCheckout() const;

    // The record operations never fail towards the caller: a write that fails leaves the old
    // record in place, and the origin is taken all the same.
    void markCheckout(LocalCheckoutOrigin origin);
    void markBackupNow();
    void prepareMacCreatedCheckout();

    // Writes the whole list (see WorkingCopy::materialize) and reports it in the status.
    WorkingCopyResult<SetAsideFiles> materialize(const QList<WorkspaceFileItem> &files, bool prune = false);
    // For a list written elsewhere (off the main thread): the status and time of a finished write.
    void noteMaterialized(qsizetype fileCount);
    // A successful cloud backup: the status, the time and the record's stamp.
    void noteBackupSucceeded(qsizetype fileCount);

    // What a backup that sent sentCount files says: "Cloud backup · 37 files", or, when files of
    // the project were left out, "Partial cloud backup · 37 files · left out: a.txt (unreadable)".
    // A backup that sent an older text of a file than the disk's (one that cannot be read here)
    // is partial too.
    static QString backupText(qsizetype sentCount, const QList<LeftOutFile> &leftOut = {}, bool sentOlderText = false);
    // While a backup is on its way.
    static constexpr QLatin1StringView backingUpText{"Backing up …"};
    // While a request that changes the files at the service is on its way: "Backing up …",
    // "Reverting …" or "Repairing in the cloud …".
    static QString changingText(ServiceFilesQueue::Change change);
    // The status is a changingText().
    static bool saysChanging(const QString &status);
    // A list the service answered, or none, while an earlier request given up on may still be
    // taken over it for unsettledFor: "Cloud backup not confirmed · 37 files — …, sending again in 68 s".
    static QString unconfirmedText(std::optional<qsizetype> sentCount, std::chrono::milliseconds unsettledFor);
    // The status is an unconfirmedText().
    static bool saysUnconfirmed(const QString &status);
    // The status says the service holds what a backup sent.
    static bool claimsBackup(const QString &status);

    // Sends the list, in its order, as the project's whole file list. Never fails towards the
    // caller: the outcome is returned. A list holding a file that is not held is not sent at all.
    // A backup cancelled through the token before its reply arrived reports nothing. Sent in a
    // turn, a failure that is no answer of the service's own (a time-out, a dropped or cut reply,
    // a gateway's error page) is noted in the queue, as the service may still take the list; a
    // reply while such a request may still be taken over it is unconfirmed. Needs no mirror, so an upload may outlive
    // the workspace that started it.
    static QCoro::Task<CloudBackupResult> upload(APIClient &api, QString projectId, QList<WorkspaceFileItem> files,
                                                 CancelTokenPtr cancel = {},
                                                 const ServiceFilesQueue::Turn *turn = nullptr);
    // The same for this project, with the outcome shown in the status; a success stamps the
    // record. Nothing cancels it: a request whose body went out may be taken by the service all
    // the same, so it runs to its reply or its time-out, and its turn lasts as long.
    QCoro::Task<CloudBackupResult> pushToCloud(APIClient &api, QList<WorkspaceFileItem> files,
                                               const ServiceFilesQueue::Turn *turn = nullptr);

    // Marks an operation on the working copy under way for as long as it lives (one that reads,
    // decides and writes in several steps). When the last one ends, the backup folders are
    // thinned on the disk queue, once after opening and then at most once a day: never in the
    // middle of an operation, whose next step may replace a text a backup holds.
    class Operation final
    {
        Q_DISABLE_COPY_MOVE(Operation)

    public:
        explicit Operation(LocalProjectMirror &mirror);
        ~Operation();

    private:
        QPointer<LocalProjectMirror> m_mirror;
    };

    // Runs job(workingCopy()) off the main thread and returns its future. Jobs of one disk queue
    // run one at a time in the order given, so the reads and writes of a project never interleave;
    // jobs already given still run when the mirror goes away, which waits for them only on a queue
    // of its own.
    template <typename Job>
    auto onDisk(Job job) const
    {
        awaitQuietDisk();
        return QtConcurrent::run(m_diskQueue, [copy = m_workingCopy, job = std::move(job)] { return job(copy); });
    }

Q_SIGNALS:
    void statusChanged();
    // What another program wrote to a file that came out of a swap, kept in a backup folder once
    // the disk was quiet: no write names it.
    void swappedOutKept(const SetAsideFiles &kept);
    void lastSyncedAtChanged();
    void checkoutOriginChanged();

private:
    std::optional<LocalCheckoutMeta> readMeta() const;
    void setStatus(const QString &status);
    void setLastSyncedAt(const QDateTime &time);
    void setCheckoutOrigin(LocalCheckoutOrigin origin);
    // What waits in ".qel/swapped-out" is settled on the disk queue once no job was given for a
    // while (WorkingCopy::settleSwappedOut): a write settles only a few, and a project written once
    // may see no further write. Each job given starts the wait again; so does opening. It goes a
    // few folders a turn, so that a job given meanwhile waits for one turn at most.
    void awaitQuietDisk() const;
    QCoro::Task<> settleOnDisk();
    // All of it in one turn: for a closing window, on the queue that outlives it.
    void settleAllOnDisk() const;

    const QString m_projectId;
    const WorkingCopy m_workingCopy;
    QString m_status;
    QDateTime m_lastSyncedAt;
    std::optional<LocalCheckoutOrigin> m_checkoutOrigin;
    QThreadPool *const m_diskQueue;
    QTimer *const m_quietDisk;
    int m_operations = 0;
    bool m_settling = false;
    QDateTime m_thinnedAt; // invalid until the first thinning
};

} // namespace qel
