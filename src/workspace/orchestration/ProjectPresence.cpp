/*
 * Asks the service for its project list and, once a readable list lacks this project, sets a flag
 * that nothing here clears, signals it and has the files store keep to disk. That flag also fills
 * readOnlyReason() and ends later checks at once.
 */
#include "workspace/orchestration/ProjectPresence.h"

#include "common/JsonRead.h"
#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/LocalProjectMirror.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Whether the list of a project-list reply names the project; absent when there is no list.
std::optional<bool> listsProject(const QJsonObject &reply, const QString &projectId)
{
    const auto projects = JsonRead::objectList(reply.value("projects"_L1));
    if (!projects)
        return std::nullopt;
    return std::any_of(projects->cbegin(), projects->cend(), [&projectId](const QJsonObject &project) {
        return JsonRead::string(project, "id"_L1) == projectId;
    });
}

} // namespace

ProjectPresence::ProjectPresence(QString projectId, APIClient &api, FilesStore &files, QObject *parent)
    : QObject(parent), m_projectId(std::move(projectId)), m_api(api), m_files(files)
{
}

QString ProjectPresence::missingText() const
{
    return u"The service no longer has this project, so nothing is backed up. Its files are safe on this computer "
           u"in "_s
           + m_files.mirror().displayPath() + u'.';
}

QString ProjectPresence::readOnlyReason() const
{
    return m_missing ? missingText() : QString();
}

QCoro::Task<> ProjectPresence::check()
{
    if (m_missing || m_checking)
        co_return;
    m_checking = true;
    const RequestGuard guard(this);
    // Named before the co_await (CONTRIBUTING.md).
    const ServiceCall list{.path = u"/api/projects"_s};
    const auto reply = co_await m_api.requestJSON(list);
    if (!guard.ownerAlive())
        co_return;
    // Cleared before the reply is judged, so a failed request leaves a later check free to ask.
    m_checking = false;
    // An empty optional also differs from false, so an unreadable list returns here just as a
    // listed project does.
    if (!reply || listsProject(*reply, m_projectId) != false)
        co_return;
    // Set before the signal, so slots that call readOnlyReason() already get the text.
    m_missing = true;
    Q_EMIT missingChanged();
    co_await m_files.keepOnlyOnDisk();
}

} // namespace qel
