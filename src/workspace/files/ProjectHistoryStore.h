#pragma once

#include "common/RequestGuard.h"
#include "service/APIError.h"
#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/SnapshotCopiesRecord.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <optional>

namespace qel {

class APIClient;

// The named snapshots the service keeps of one project: listing them, taking one and putting the
// project back to one. On the main thread. The operations never fail towards their callers: each
// ends in a status line. A list load superseded by a newer one is dropped.
class ProjectHistoryStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectHistoryStore)

public:
    static constexpr qsizetype maxSnapshotFiles = 200;
    static constexpr qsizetype maxContentCharacters = 500000; // user-perceived characters
    static constexpr qsizetype maxLabelCharacters = 500;
    static constexpr qsizetype maxListedSnapshots = 30;

    // Sends nothing. With the working copy's root, where the copies kept beside snapshots are
    // recorded (SnapshotCopiesRecord): what the record holds is known from the start.
    explicit ProjectHistoryStore(const QString &projectId, APIClient &api, const QString &workingCopyRoot = QString(),
                                 QObject *parent = nullptr);

    const QString &projectId() const { return m_projectId; }
    // Newest first.
    const QList<ProjectSnapshotMeta> &snapshots() const { return m_snapshots; }
    const QString &status() const { return m_status; }
    // While a create or revert runs, including the reload either may do.
    bool isBusy() const { return m_busyCount > 0; }

    QCoro::Task<> load();
    // Shows the list of a reply of the project's history read by someone else (the chat's history
    // load brings it too), or why it could not be read. Supersedes a load in flight.
    void takeList(const ServiceResult<QJsonObject> &reply);
    // Sends the first files (texts cut to the bound) under the label; the status says when the
    // snapshot holds less than it was given. Shortened texts are never sent.
    QCoro::Task<bool> createSnapshot(QString label, QList<WorkspaceFileItem> files);
    // The body of the request that takes such a snapshot, for a sender with no store.
    static QJsonObject snapshotRequest(const QString &projectId, const QString &label,
                                       const QList<WorkspaceFileItem> &files);
    // Sent in the turn when one is given: a revert given up on is noted there, as the service may
    // still take it.
    QCoro::Task<bool> revert(QString snapshotId, const ServiceFilesQueue::Turn *turn = nullptr);

    // What a snapshot of these files does not hold whole: the files past maxSnapshotFiles, those
    // whose text it would cut, and those memory does not hold. In their order.
    static QList<WorkspaceFileItem> outsideSnapshot(const QList<WorkspaceFileItem> &files);

    // Before a revert to that snapshot, so that the revert can be undone: a snapshot of the
    // current files labelled beforeRevertLabel(target), unless one the list shows holds them
    // already. What it cannot hold the caller has kept in a backup folder of the working copy
    // (keptBeside names it for the new snapshot, in the record too). False, the status saying
    // that nothing was reverted, when they could not be kept, or the record could not be written.
    QCoro::Task<bool> keepBeforeRevert(ProjectSnapshotMeta target, QList<WorkspaceFileItem> files,
                                       SetAsideFiles keptBeside = {});
    // "Before revert to <label>, <time>", the target's time telling two of one label apart; a
    // target that is itself such a snapshot is named by its time alone, so that no label names
    // another twice.
    static QString beforeRevertLabel(const ProjectSnapshotMeta &target,
                                     const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Nothing is reverted, for that reason; the status says so.
    void refuseRevert(const QString &why);
    // The service no longer has the project: from now on no list is read, no snapshot taken and
    // nothing reverted, sending nothing; the status says why. For the store's life.
    void keepOffline(const QString &reason);
    // The snapshot the list shows that holds exactly what a snapshot of these files would, and
    // that is all of them: one taken here, or one a revert made the project's files. Snapshots
    // taken elsewhere are not known to.
    std::optional<ProjectSnapshotMeta> snapshotHolding(const QList<WorkspaceFileItem> &files) const;
    // A revert to the snapshot made the project's files these.
    void noteSnapshotHolds(const QString &snapshotId, const QList<WorkspaceFileItem> &files);
    // Where the files a snapshot taken here before a revert could not hold were kept (copied),
    // also by an earlier run of the app; nothing for any other snapshot.
    std::optional<SetAsideFiles> keptBeside(const QString &snapshotId) const;

    // Holds the store busy while alive, for work of the caller's that leads to a create or revert
    // (the Revert buttons wait meanwhile); the store may go first.
    class BusyScope;

Q_SIGNALS:
    void snapshotsChanged();
    void statusChanged();
    void busyChanged();

private:
    // What a create ended with: whether the service took the snapshot, and its id when the reply
    // named one.
    struct Created {
        bool taken = false;
        QString id = {};
    };
    QCoro::Task<Created> create(QString label, QList<WorkspaceFileItem> files);
    // Whether the list was read and shown.
    QCoro::Task<bool> loadList();
    void showList(const ServiceResult<QJsonObject> &reply);
    // Drops the copies kept beside snapshots the list no longer shows, so that their folders thin
    // as any other; those of a snapshot taken here stay until a list has shown it (a list asked for
    // before it was taken lacks it).
    void forgetCopiesOfUnlisted();
    // POSTs one "action" request; a failure ends in the status line.
    QCoro::Task<ServiceResult<QJsonObject>> sendAction(QJsonObject body, const ServiceFilesQueue::Turn *turn = nullptr);
    void insertCreated(const ProjectSnapshotMeta &snapshot);
    void setSnapshots(QList<ProjectSnapshotMeta> snapshots);
    void setStatus(const QString &status);
    void addBusy(int delta);
    // Whether the store keeps offline; the status says why then.
    bool refusesRequests();

    const QString m_projectId;
    APIClient &m_api;
    const QString m_workingCopyRoot;
    QList<ProjectSnapshotMeta> m_snapshots;
    QString m_status;
    QString m_offlineReason;
    int m_busyCount = 0;
    RequestGeneration m_loadGeneration;
    // What the snapshots taken or reverted to here hold, by id: a digest of the files sent.
    QHash<QString, QByteArray> m_contentKeys;
    // The backup folders holding what the snapshots taken before a revert could not.
    SnapshotCopiesRecord m_keptBeside;
    // Snapshots of m_keptBeside taken by this store that no list has shown yet.
    QSet<QString> m_notListedYet;
};

class ProjectHistoryStore::BusyScope final
{
    Q_DISABLE_COPY_MOVE(BusyScope)

public:
    explicit BusyScope(ProjectHistoryStore *store) : m_store(store) { store->addBusy(1); }
    ~BusyScope()
    {
        if (m_store)
            m_store->addBusy(-1);
    }

private:
    QPointer<ProjectHistoryStore> m_store;
};

} // namespace qel
