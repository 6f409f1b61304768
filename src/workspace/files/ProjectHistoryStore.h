#pragma once

#include "common/RequestGuard.h"
#include "service/APIError.h"
#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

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

    // Sends nothing.
    ProjectHistoryStore(const QString &projectId, APIClient &api, QObject *parent = nullptr);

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
    QCoro::Task<bool> revert(QString snapshotId);

Q_SIGNALS:
    void snapshotsChanged();
    void statusChanged();
    void busyChanged();

private:
    class BusyScope;

    // Whether the list was read and shown.
    QCoro::Task<bool> loadList();
    void showList(const ServiceResult<QJsonObject> &reply);
    // POSTs one "action" request; a failure ends in the status line.
    QCoro::Task<ServiceResult<QJsonObject>> sendAction(QJsonObject body);
    void insertCreated(const ProjectSnapshotMeta &snapshot);
    void setSnapshots(QList<ProjectSnapshotMeta> snapshots);
    void setStatus(const QString &status);
    void addBusy(int delta);

    const QString m_projectId;
    APIClient &m_api;
    QList<ProjectSnapshotMeta> m_snapshots;
    QString m_status;
    int m_busyCount = 0;
    RequestGeneration m_loadGeneration;
};

} // namespace qel
