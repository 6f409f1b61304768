#pragma once

#include "common/RequestGuard.h"
#include "service/ProjectItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qel {

class APIClient;
class ServiceError;

// A project just created from a prompt, with the trimmed prompt its workspace sends first.
struct CreatedProject {
    ProjectItem project;
    QString prompt;
};

// The signed-in user's projects as the service lists them, the creation of new ones (each gets
// its working copy under "~/QEL-Projects") and the status line of the project screens. One per
// project list screen, on the main thread; keeps nothing on disk. Operations never fail towards
// their callers: failures end in the status line.
class ProjectsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectsStore)

public:
    static constexpr qsizetype maxTitleCharacters = 120;
    static constexpr qsizetype maxInferredTitleCharacters = 60;

    explicit ProjectsStore(APIClient &api, QObject *parent = nullptr);

    const QList<ProjectItem> &projects() const { return m_projects; }
    const QString &status() const { return m_status; }
    // A list load or a create request is running.
    bool busy() const { return m_busy; }
    // The latest load failed (the status says why); the list, if any, is an earlier one.
    bool loadFailed() const { return m_loadFailed; }
    // A create-from-prompt flow is running.
    bool creating() const { return m_creating; }
    const QString &createPhase() const { return m_createPhase; }

    // Replaces the list with the service's. A newer load supersedes one in flight.
    QCoro::Task<> load();
    // The new project, put first in the list with its working copy prepared; absent on failure.
    QCoro::Task<std::optional<ProjectItem>> create(QString title, QString framework);
    // An empty framework is sent as "auto"; an empty title hint is inferred from the prompt.
    QCoro::Task<std::optional<CreatedProject>> createFromPrompt(QString prompt, QString titleHint, QString framework);

    // A title of 1 to 60 characters from the first sentence of a prompt's first line (a full stop
    // inside a word, as in "Next.js", ends none), without a leading "Build a", "Create the", ...
    static QString inferTitle(const QString &prompt);

Q_SIGNALS:
    void projectsChanged();
    void statusChanged();
    void busyChanged();
    void loadFailedChanged();
    void creatingChanged();
    void createPhaseChanged();
    // The service created a project under an id that cannot name a local folder: the same
    // request would only make another project nobody can open.
    void createRefused();

private:
    // knownIds is absent while no load has told which projects exist.
    QCoro::Task<std::optional<ProjectItem>> findCreatedAfterIncompleteReply(std::optional<QSet<QString>> knownIds);
    static QString failureStatus(const ServiceError &error);

    void setProjects(QList<ProjectItem> projects);
    void setStatus(const QString &status);
    void setBusy(bool busy);
    void setLoadFailed(bool failed);
    void setCreating(bool creating);
    void setCreatePhase(const QString &phase);

    QList<ProjectItem> m_projects;
    QString m_status;
    APIClient &m_api;
    bool m_busy = false;
    bool m_loadFailed = false;
    bool m_creating = false;
    QString m_createPhase;
    // Whether a load has ever succeeded, so the ids of the list are the ones the service had.
    bool m_listKnown = false;
    RequestGeneration m_loadGeneration;
};

} // namespace qel
