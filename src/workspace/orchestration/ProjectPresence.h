#pragma once

#include "common/RequestGuard.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace qel {

class APIClient;
class FilesStore;

// Whether the service still has the open project. A refusal of one of the project's requests (its
// backup, its history) may mean the service lost it, a restarted service say, or one that deleted
// it: the account's project list, the one answer to which projects it has, is asked then. When the
// list comes and lacks the project, the project's files are kept on disk only (nothing is sent for
// it again), and the window says where they are and offers the way back to the list.
class ProjectPresence final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectPresence)

public:
    ProjectPresence(QString projectId, APIClient &api, FilesStore &files, QObject *parent = nullptr);

    // The project list came and did not list the project. It stays so for the workspace's life.
    bool isMissing() const { return m_missing; }
    // What the window says of a project the service no longer has: nothing is backed up, and
    // where its files are.
    QString missingText() const;
    // Why nothing may go to the service for the project, nor come from it into the project's files:
    // missingText() once the project is missing; empty while the service has it.
    QString readOnlyReason() const;

    // Asks the project list after a refusal; one check at a time, and none once missing. A list
    // that does not come, or cannot be read, decides nothing.
    QCoro::Task<> check();

Q_SIGNALS:
    void missingChanged();

private:
    const QString m_projectId;
    APIClient &m_api;
    FilesStore &m_files;
    bool m_missing = false;
    bool m_checking = false;
};

} // namespace qel
