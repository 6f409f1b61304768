#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qel::standin {

struct Account {
    QString email;
    QString password;
    bool confirmed = true;
};

struct Project {
    QString id;
    QString title;
    QString framework;
    QString updatedAt;
};

struct StoredFile {
    QString path;
    QString content;

    friend bool operator==(const StoredFile &, const StoredFile &) = default;
};

struct Snapshot {
    QString id;
    QString label;
    QString createdAt;
    QList<StoredFile> files;
};

// The link of one project to the local tools of a computer.
struct EnvironmentLink {
    QString envToken; // the agent tokens handed out by the last connect
    QString nextToken;
    QString flutterToken;
    bool online = false; // set by an accepted heartbeat
    QString hostName;
    QJsonArray tools;     // the last heartbeat's report
    QJsonArray planItems; // built by a re-scan; approved items move on with each status read
};

// What the service's next cloud repair of a project does: its files replace the stored files of
// the same path or join them, and the reply names their paths; replyKeys are laid over the reply
// last, so a test can send keys of any type.
struct CloudRepairScript {
    QList<StoredFile> files;
    QStringList remainingIssues;
    QString explanation = QStringLiteral("The stand-in diagnosed the project; it repairs only what a test scripts.");
    QJsonObject replyKeys;
};

// What the service keeps of one project's workspace.
struct Workspace {
    QList<StoredFile> files;   // the whole list, as the last upload sent it
    QList<Snapshot> snapshots; // newest first
    QJsonArray messages;       // the chat history
    EnvironmentLink environment;
    // The web build job each poll reports, in turn; the last one keeps being reported.
    QList<QJsonObject> webJobs;
    CloudRepairScript repair;
};

struct IssuedSession {
    QString accessToken;
    QString refreshToken;
    QString email;
};

// The package description of a Next.js app that installs and serves as it is.
QString nextPackageJson(const QString &name);

// The stack a project's words ask for, as the service would pick it: "nextjs" when they name
// Next.js, React or the web, else the fallback.
QString stackNamedBy(const QString &words, const QString &fallback);
// A project stack not decided yet: "auto", or none named.
bool isUndecided(const QString &framework);

// Everything the stand-in knows, in memory only: nothing is written to disk.
class StandInState final
{
public:
    StandInState();

    // Accounts and tokens.
    void addAccount(const Account &account);
    std::optional<Account> account(const QString &email) const;
    IssuedSession issueSession(const QString &email);
    // The e-mail of a known, unexpired access token.
    std::optional<QString> emailForAccessToken(const QString &token) const;
    // Rotates both tokens; a refresh token works once.
    std::optional<IssuedSession> refresh(const QString &refreshToken);
    void setAccessTokenLifetime(std::chrono::milliseconds lifetime) { m_accessTokenLifetime = lifetime; }
    void expireAccessTokens();

    // Projects, per account.
    QList<Project> projects(const QString &email) const;
    Project createProject(const QString &email, const QString &title, const QString &framework);
    void addProject(const QString &email, const Project &project);
    // The stack a project's first generation settled on.
    void setFramework(const QString &projectId, const QString &framework);
    // The project is gone from every account and its workspace with it, as after a deletion.
    void forgetProject(const QString &projectId);
    bool ownsProject(const QString &email, const QString &projectId) const;
    // The project's stack as the account's list has it; empty for a project it does not own.
    QString frameworkOf(const QString &email, const QString &projectId) const;

    // Workspaces, per project id; made empty on first use.
    Workspace &workspace(const QString &projectId) { return m_workspaces[projectId]; }
    const Snapshot &takeSnapshot(const QString &projectId, const QString &label, QList<StoredFile> files);
    // Puts the project's files back to those of the snapshot; false when it has no such snapshot.
    bool revertToSnapshot(const QString &projectId, const QString &snapshotId);
    // New agent tokens for the project's environment; the earlier ones stop counting.
    const EnvironmentLink &issueAgentTokens(const QString &projectId);
    // The project whose environment token this is.
    std::optional<QString> projectForEnvToken(const QString &token) const;

    // The newest release the service offers.
    QString latestReleaseVersion = QStringLiteral("0.4.29");
    // A streamed generation without an approved plan first proposes a plan with one question and
    // waits for its approval; the approved plan's request then writes the files.
    bool plansAwaitApproval = false;

private:
    struct AccessGrant {
        QString email;
        QDateTime expiresAt;
    };

    QHash<QString, Account> m_accounts;
    QHash<QString, AccessGrant> m_accessTokens;
    QHash<QString, QString> m_refreshTokens; // refresh token -> e-mail
    QHash<QString, QList<Project>> m_projects;
    QHash<QString, Workspace> m_workspaces;
    std::chrono::milliseconds m_accessTokenLifetime = std::chrono::hours(1);
};

} // namespace qel::standin
