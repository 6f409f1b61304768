/*
 * Holds the project list, reloads it from the service and creates projects, with the outcome in
 * the status line. createFromPrompt settles a title and awaits create, which posts the request; a
 * reply without an id leads through findCreatedAfterIncompleteReply to another load. Each
 * coroutine makes a RequestGuard before its first co_await and asks it after each one before
 * touching members, because the store may be gone by then. Members change through setters that
 * emit only on a real change.
 */
#include "projects/ProjectsStore.h"

#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/UnicodePattern.h"
#include "service/APIClient.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ProjectPath.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr QLatin1StringView kProjectsPath{"/api/projects"};

const QString kSessionExpired = u"Session expired. Sign out and sign in again."_s;
const QString kNoProjects = u"No projects yet"_s;
const QString kIncompleteReply = u"Created, but response was incomplete."_s;
const QString kUnusableId = u"Created, but the service gave the project an id that cannot name a local folder."_s;

// One element of the list reply. An id that is not one safe folder name is skipped like a
// missing one: every other part of the program uses the id as the project's folder.
std::optional<ProjectItem> listedProject(const QJsonObject &object)
{
    const auto id = JsonRead::string(object, "id"_L1);
    if (!id || !ProjectPath::isSafeProjectId(*id))
        return std::nullopt;
    // Only the id is required; the other fields have defaults, and the update time is looked for
    // under two spellings.
    return ProjectItem(*id, JsonRead::text(object, "title"_L1, u"Untitled"_s),
                       JsonRead::string(object, "framework"_L1, QString()),
                       JsonRead::firstString(object, {"updated_at"_L1, "updatedAt"_L1}).value_or(QString()));
}

QList<ProjectItem> listedProjects(const QJsonObject &reply)
{
    QList<ProjectItem> projects;
    // When objectList yields nothing the result is an empty list, which load takes as a successful
    // answer without projects.
    for (const QJsonObject &element : JsonRead::objectList(reply.value("projects"_L1)).value_or(QList<QJsonObject>())) {
        if (auto project = listedProject(element))
            projects.append(std::move(*project));
    }
    return projects;
}

QSet<QString> idsOf(const QList<ProjectItem> &projects)
{
    QSet<QString> ids;
    for (const ProjectItem &project : projects)
        ids.insert(project.id());
    return ids;
}

// The first piece of text between separators, or the whole text when every piece is empty.
QString firstNonEmptyPiece(const QString &text, const QRegularExpression &separator)
{
    // Leading separators do not count: two line breaks before "Build a shop" still give "Build a
    // shop". A text of separators only, such as "..." split at full stops, comes back whole.
    const QStringList pieces = text.split(separator, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? text : pieces.constFirst();
}

} // namespace

ProjectsStore::ProjectsStore(APIClient &api, QObject *parent) : QObject(parent), m_api(api) {}

QCoro::Task<> ProjectsStore::load()
{
    const RequestGuard guard(this, m_loadGeneration);
    setBusy(true);
    ServiceCall call{.path = kProjectsPath};
    const auto reply = co_await m_api.requestJSON(std::move(call));
    // A superseded load leaves at once without clearing busy or setting a status, as the newer
    // load settles both.
    if (!guard.isCurrent())
        co_return;
    if (reply) {
        setProjects(listedProjects(*reply));
        // Set for an empty list too: knowing that there are no projects is enough to recognise a
        // new one later.
        m_listKnown = true;
        setStatus(m_projects.isEmpty() ? kNoProjects : QString());
    } else {
        setStatus(failureStatus(reply.error()));
    }
    setLoadFailed(!reply);
    setBusy(false);
}

// The arguments are taken by value: they must live in the coroutine's frame, since a caller's own
// strings may be gone when it resumes.
QCoro::Task<std::optional<ProjectItem>> ProjectsStore::create(QString title, QString framework)
{
    const RequestGuard guard(this);
    // Taken before the request: an incomplete reply is matched against the list as it was.
    std::optional<QSet<QString>> knownIds;
    // Before the first successful load an empty list says nothing about the service, and every
    // older project would pass for a new one.
    if (m_listKnown)
        knownIds = idsOf(m_projects);
    setBusy(true);
    ServiceCall call{.path = kProjectsPath,
                     .method = u"POST"_s,
                     .body = QJsonObject{{u"title"_s, title}, {u"framework"_s, framework}}};
    const auto reply = co_await m_api.requestJSON(std::move(call));
    if (!guard.ownerAlive())
        co_return std::nullopt;
    if (!reply) {
        setStatus(reply.error().description());
        setBusy(false);
        co_return std::nullopt;
    }

    const auto created = JsonRead::object(*reply, "project"_L1);
    // A missing "project" object and a missing id are handled alike: the project may exist, but
    // the reply does not say which one it is.
    const auto id = created ? JsonRead::string(*created, "id"_L1) : std::nullopt;
    if (!id) {
        auto found = co_await findCreatedAfterIncompleteReply(std::move(knownIds));
        if (guard.ownerAlive())
            setBusy(false);
        co_return found;
    }
    // Checked before the list and the disk are touched, because the id becomes a folder name in
    // LocalProjectMirror below.
    if (!ProjectPath::isSafeProjectId(*id)) {
        setStatus(kUnusableId);
        setBusy(false);
        Q_EMIT createRefused();
        co_return std::nullopt;
    }

    // Fields missing from the reply fall back to what was asked for.
    const ProjectItem project(*id, JsonRead::string(*created, "title"_L1, title),
                              JsonRead::string(*created, "framework"_L1, framework),
                              JsonRead::string(*created, "updated_at"_L1, QString()));
    // Works on a copy, because setProjects compares with m_projects: prepending to the member
    // itself would leave no difference and so send no signal.
    QList<ProjectItem> projects = m_projects;
    projects.prepend(project);
    setProjects(std::move(projects));
    // Slots connected directly to projectsChanged have run before this line; the awaiting caller
    // resumes after it.
    LocalProjectMirror(project.id()).prepareMacCreatedCheckout();
    setBusy(false);
    co_return project;
}

// The reply named no project: the list is reloaded, and a project is returned only when the list
// now holds one the store did not know, so the caller never opens an older project with the new
// project's prompt.
QCoro::Task<std::optional<ProjectItem>>
ProjectsStore::findCreatedAfterIncompleteReply(std::optional<QSet<QString>> knownIds)
{
    const RequestGuard guard(this);
    setStatus(kIncompleteReply);
    co_await load();
    if (!guard.ownerAlive())
        co_return std::nullopt;
    // With a and b known, a reloaded list of c, a, b returns c. If it still holds only a and b, or
    // no ids were known, nothing is returned rather than a guess.
    if (knownIds) {
        const auto fresh =
            std::find_if(m_projects.cbegin(), m_projects.cend(),
                         [&knownIds](const ProjectItem &project) { return !knownIds->contains(project.id()); });
        if (fresh != m_projects.cend()) {
            std::optional<ProjectItem> found = *fresh;
            co_return found;
        }
    }
    // Set a second time because load has put its own outcome in the status line.
    setStatus(kIncompleteReply);
    co_return std::nullopt;
}

QCoro::Task<std::optional<CreatedProject>> ProjectsStore::createFromPrompt(QString prompt, QString titleHint,
                                                                           QString framework)
{
    const QString trimmedPrompt = prompt.trimmed();
    // Refused before any state changes, so no creating or phase signal is sent for a blank prompt.
    if (trimmedPrompt.isEmpty()) {
        setStatus(u"Describe what you want to build."_s);
        co_return std::nullopt;
    }

    const RequestGuard guard(this);
    setCreating(true);
    setCreatePhase(u"Creating project…"_s);
    const QString kind = framework.isEmpty() ? u"auto"_s : framework;
    QString title = titleHint.trimmed();
    if (title.isEmpty())
        title = inferTitle(trimmedPrompt);
    // Only a given hint can reach this limit, as an inferred title is already cut to the shorter
    // one.
    title = Text::leftGraphemes(title, maxTitleCharacters);

    const std::optional<ProjectItem> project = co_await create(title, kind);
    if (!guard.ownerAlive())
        co_return std::nullopt;
    std::optional<CreatedProject> result;
    if (project) {
        setCreatePhase(u"Opening workspace…"_s);
        result = CreatedProject{*project, trimmedPrompt};
    }
    // Success and failure both pass here, so the flow's flag and phase never outlast it; after a
    // failure the status set by create stays.
    setCreating(false);
    setCreatePhase(QString());
    co_return result;
}

// Narrows the prompt step by step: first line, first sentence, then the leading verb and article.
// "Build a Next.js shop. Use dark colours" becomes "Build a Next.js shop" and then "Next.js shop".
QString ProjectsStore::inferTitle(const QString &prompt)
{
    static const QRegularExpression lineBreak(u"\\r\\n|[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    // A full stop ends a sentence where white space or the line's end follows: "Next.js" and "2.0"
    // are words, not two sentences.
    static const QRegularExpression fullStop(u"\\.+(?=\\s|$)"_s, QRegularExpression::UseUnicodePropertiesOption);
    // Verb and article must both be there: "Build shops" keeps its verb.
    static const QRegularExpression leadingVerb(u"^(build|create|make|generate)\\s+(a|an|the)\\s+"_s,
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::UseUnicodePropertiesOption);

    // An unpaired surrogate (a prompt pasted from a broken source) would make every pattern miss.
    const QString line = firstNonEmptyPiece(matchableText(prompt), lineBreak);
    QString title = firstNonEmptyPiece(line, fullStop).trimmed();
    title.remove(leadingVerb);
    // Empty when the first piece was nothing but white space, as with an empty prompt.
    if (title.isEmpty())
        title = u"New project"_s;
    return Text::leftGraphemes(title, maxInferredTitleCharacters);
}

QString ProjectsStore::failureStatus(const ServiceError &error)
{
    if (const auto &apiError = error.apiError()) {
        // APIClient reports a 401 as Unauthorized or, for calls that skip its renewal step, as a
        // Server error with the service's own words, so the message is searched too.
        if (apiError->kind() == APIError::Kind::Unauthorized
            || (apiError->kind() == APIError::Kind::Server
                && apiError->message().contains("unauthorized"_L1, Qt::CaseInsensitive)))
            return kSessionExpired;
    }
    return error.description();
}

void ProjectsStore::setProjects(QList<ProjectItem> projects)
{
    // A reload that brings the same projects sends no projectsChanged.
    if (m_projects == projects)
        return;
    m_projects = std::move(projects);
    Q_EMIT projectsChanged();
}

void ProjectsStore::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void ProjectsStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void ProjectsStore::setLoadFailed(bool failed)
{
    if (m_loadFailed == failed)
        return;
    m_loadFailed = failed;
    Q_EMIT loadFailedChanged();
}

void ProjectsStore::setCreating(bool creating)
{
    if (m_creating == creating)
        return;
    m_creating = creating;
    Q_EMIT creatingChanged();
}

void ProjectsStore::setCreatePhase(const QString &phase)
{
    if (m_createPhase == phase)
        return;
    m_createPhase = phase;
    Q_EMIT createPhaseChanged();
}

} // namespace qel
