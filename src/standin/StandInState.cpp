#include "standin/StandInState.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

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

StandInState::StandInState()
{
    const QString demo = u"demo@example.com"_s;
    addAccount({demo, u"demo-password"_s, true});
    addProject(demo, {u"demo-habits"_s, u"Habit Tracker"_s, u"flutter"_s, u"2026-12-01T09:30:00Z"_s});
    addProject(demo, {u"demo-landing"_s, u"Launch Landing Page"_s, u"nextjs"_s, u"2026-12-08T16:05:00Z"_s});
}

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

IssuedSession StandInState::issueSession(const QString &email)
{
    IssuedSession session{u"sa_"_s + randomHex(16), u"sr_"_s + randomHex(16), email};
    m_accessTokens.insert(session.accessToken,
                          {email, QDateTime::currentDateTimeUtc().addMSecs(m_accessTokenLifetime.count())});
    m_refreshTokens.insert(session.refreshToken, email);
    return session;
}

std::optional<QString> StandInState::emailForAccessToken(const QString &token) const
{
    const auto it = m_accessTokens.constFind(token);
    if (it == m_accessTokens.constEnd() || it->expiresAt <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return it->email;
}

std::optional<IssuedSession> StandInState::refresh(const QString &refreshToken)
{
    const auto it = m_refreshTokens.constFind(refreshToken);
    if (it == m_refreshTokens.constEnd())
        return std::nullopt;
    const QString email = *it;
    m_refreshTokens.erase(it);
    return issueSession(email);
}

void StandInState::expireAccessTokens()
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (auto &grant : m_accessTokens)
        grant.expiresAt = past;
}

QList<Project> StandInState::projects(const QString &email) const
{
    return m_projects.value(email.toLower());
}

Project StandInState::createProject(const QString &email, const QString &title, const QString &framework)
{
    Project project{u"proj-"_s + randomHex(4), title, framework, nowText()};
    m_projects[email.toLower()].prepend(project);
    return project;
}

void StandInState::addProject(const QString &email, const Project &project)
{
    m_projects[email.toLower()].append(project);
}

} // namespace qel::standin
