/*
 * Keeps accounts, tokens, projects and workspaces in hash tables that live as long as the object.
 * Accounts and project lists are keyed by lower-case e-mail, workspaces by project id alone, so
 * ownership has to be checked through ownsProject() before workspace() is used. A session starts
 * in issueSession(), is checked by emailForAccessToken() and renewed by refresh(). The constructor
 * seeds one account with two projects and their files, so there is something to serve from the
 * start.
 */
#include "standin/StandInState.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

// Gives two hex digits per byte: 16 bytes become 32 characters. The count must be a multiple of 4,
// because the buffer is uninitialized and is filled in whole 32-bit words.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

QString nextPackageJson(const QString &name)
{
    // TypeScript is listed, at versions this Next.js loads, so that its development server does not
    // install the newest itself.
    return u"{\n  \"name\": \""_s + name
           + u"\",\n  \"private\": true,\n  \"scripts\": { \"dev\": \"next dev\", \"build\": \"next build\" },\n"
             u"  \"dependencies\": { \"next\": \"14.2.5\", \"react\": \"18.3.1\", \"react-dom\": \"18.3.1\" },\n"
             u"  \"devDependencies\": { \"typescript\": \"5.9.3\", \"@types/node\": \"20.19.43\", "
             u"\"@types/react\": \"18.3.32\" }\n}\n"_s;
}

QString stackNamedBy(const QString &words, const QString &fallback)
{
    // Compiled once and then reused. "nextjs" and "Next.js" both match the first part. "web" needs
    // a word boundary only in front, so "website" counts but "cobweb" does not, while "react" has
    // one on both sides and skips "reaction".
    static const QRegularExpression web(u"next\\.?js|\\bnext js\\b|\\breact\\b|\\bweb"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    return web.match(words).hasMatch() ? u"nextjs"_s : fallback;
}

bool isUndecided(const QString &framework)
{
    return framework.isEmpty() || framework == "auto"_L1;
}

StandInState::StandInState()
{
    const QString demo = u"demo@example.com"_s;
    addAccount({demo, u"demo-password"_s, true});
    addProject(demo, {u"demo-habits"_s, u"Habit Tracker"_s, u"flutter"_s, u"2026-12-01T09:30:00Z"_s});
    addProject(demo, {u"demo-landing"_s, u"Launch Landing Page"_s, u"nextjs"_s, u"2026-12-08T16:05:00Z"_s});
    workspace(u"demo-habits"_s).files = {
        {u"README.md"_s, u"# Habit Tracker\n"_s},
        {u"lib/main.dart"_s, u"import 'package:flutter/material.dart';\n\n"
                             u"void main() => runApp(const MaterialApp(home: Text('Habits')));\n"_s},
        {u"pubspec.yaml"_s, u"name: habit_tracker\nenvironment:\n  sdk: '>=3.0.0 <4.0.0'\n"
                            u"dependencies:\n  flutter:\n    sdk: flutter\n"_s},
    };
    // Plain JavaScript, so that Run serves the page without a TypeScript set-up of its own.
    workspace(u"demo-landing"_s).files = {
        {u"app/layout.js"_s, u"export default function RootLayout({ children }) {\n"
                             u"  return <html lang=\"en\"><body>{children}</body></html>;\n}\n"_s},
        {u"app/page.js"_s, u"export default function Page() {\n  return <main>Launch soon</main>;\n}\n"_s},
        {u"package.json"_s, nextPackageJson(u"launch-landing"_s)},
    };
}

// An account whose e-mail differs only in case replaces the earlier one. The stored account keeps
// its own spelling; only the key is lowered.
void StandInState::addAccount(const Account &account)
{
    m_accounts.insert(account.email.toLower(), account);
}

std::optional<Account> StandInState::account(const QString &email) const
{
    const auto it = m_accounts.constFind(email.toLower());
    if (it == m_accounts.constEnd())
        return std::nullopt;
    return *it;
}

// Does not look the e-mail up among the accounts, so the caller has to have checked it.
IssuedSession StandInState::issueSession(const QString &email)
{
    IssuedSession session{u"sa_"_s + randomHex(16), u"sr_"_s + randomHex(16), email};
    // The expiry is fixed here, so setAccessTokenLifetime() affects only tokens issued later.
    m_accessTokens.insert(session.accessToken,
                          {email, QDateTime::currentDateTimeUtc().addMSecs(m_accessTokenLifetime.count())});
    m_refreshTokens.insert(session.refreshToken, email);
    return session;
}

std::optional<QString> StandInState::emailForAccessToken(const QString &token) const
{
    const auto it = m_accessTokens.constFind(token);
    // A token stops counting at the very instant of its expiry. Expired entries stay in the table
    // and are merely refused.
    if (it == m_accessTokens.constEnd() || it->expiresAt <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return it->email;
}

std::optional<IssuedSession> StandInState::refresh(const QString &refreshToken)
{
    const auto it = m_refreshTokens.constFind(refreshToken);
    if (it == m_refreshTokens.constEnd())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator; issueSession() then inserts into
    // the same table.
    const QString email = *it;
    m_refreshTokens.erase(it);
    return issueSession(email);
}

// Refresh tokens are left alone, so a client can still get a new session through refresh().
void StandInState::expireAccessTokens()
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (auto &grant : m_accessTokens)
        grant.expiresAt = past;
}

// An unknown account gives an empty list, and value() adds no entry for it.
QList<Project> StandInState::projects(const QString &email) const
{
    return m_projects.value(email.toLower());
}

Project StandInState::createProject(const QString &email, const QString &title, const QString &framework)
{
    Project project{u"proj-"_s + randomHex(4), title, framework, nowText()};
    // New projects go to the front of the list, whereas addProject() appends and so keeps the
    // order of its calls.
    m_projects[email.toLower()].prepend(project);
    return project;
}

void StandInState::addProject(const QString &email, const Project &project)
{
    m_projects[email.toLower()].append(project);
}

// Searches every account's list, since only the id is given. An unknown id changes nothing, and
// updatedAt is left as it was.
void StandInState::setFramework(const QString &projectId, const QString &framework)
{
    for (QList<Project> &owned : m_projects) {
        for (Project &project : owned) {
            if (project.id == projectId)
                project.framework = framework;
        }
    }
}

void StandInState::forgetProject(const QString &projectId)
{
    for (QList<Project> &owned : m_projects)
        owned.removeIf([&projectId](const Project &project) { return project.id == projectId; });
    // Without this, a project added later under the same id would find the old files, messages and
    // snapshots.
    m_workspaces.remove(projectId);
}

bool StandInState::ownsProject(const QString &email, const QString &projectId) const
{
    const QList<Project> owned = projects(email);
    return std::any_of(owned.cbegin(), owned.cend(),
                       [&projectId](const Project &project) { return project.id == projectId; });
}

// An empty result can also mean an owned project with no stack named; isUndecided() is true for
// both.
QString StandInState::frameworkOf(const QString &email, const QString &projectId) const
{
    for (const Project &project : projects(email)) {
        if (project.id == projectId)
            return project.framework;
    }
    return {};
}

// Stores the files it is given and leaves the workspace's current files alone. The returned
// reference points into the snapshot list, so use it before that list or the table of workspaces
// changes.
const Snapshot &StandInState::takeSnapshot(const QString &projectId, const QString &label, QList<StoredFile> files)
{
    // Milliseconds keep snapshots taken within one second in order.
    const QString createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // workspace() creates the entry when the project has none yet.
    QList<Snapshot> &snapshots = workspace(projectId).snapshots;
    snapshots.prepend({u"snap-"_s + randomHex(4), label, createdAt, std::move(files)});
    return snapshots.constFirst();
}

bool StandInState::revertToSnapshot(const QString &projectId, const QString &snapshotId)
{
    Workspace &space = workspace(projectId);
    const auto found = std::find_if(space.snapshots.cbegin(), space.snapshots.cend(),
                                    [&snapshotId](const Snapshot &snapshot) { return snapshot.id == snapshotId; });
    if (found == space.snapshots.cend())
        return false;
    // Copied, so the snapshot stays in the list and can be reverted to again. The replaced files
    // are not kept, unless a snapshot already holds them.
    space.files = found->files;
    return true;
}

// Overwrites only the three tokens; the online flag, host name, tools and plan items stay as they
// were.
const EnvironmentLink &StandInState::issueAgentTokens(const QString &projectId)
{
    EnvironmentLink &link = workspace(projectId).environment;
    link.envToken = u"qel_env_"_s + randomHex(16);
    link.nextToken = u"qel_next_"_s + randomHex(16);
    link.flutterToken = u"qel_bridge_"_s + randomHex(16);
    return link;
}

std::optional<QString> StandInState::projectForEnvToken(const QString &token) const
{
    for (auto it = m_workspaces.cbegin(); it != m_workspaces.cend(); ++it) {
        // A workspace whose tokens were never issued has an empty envToken. Without the first
        // test, an empty token would match such a project.
        if (!token.isEmpty() && it->environment.envToken == token)
            return it.key();
    }
    return std::nullopt;
}

} // namespace qel::standin
