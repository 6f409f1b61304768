#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "service/APIError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qel {

class SessionRefresh;

// The user's sign-in session: whether somebody is signed in and as whom, the tokens that
// authorise the service client (kept in the Keychain so a session survives a restart), and the
// status line of the sign-in screen. One instance for the life of the process, on the main
// thread. Creating it starts restoring a saved session (read off the main thread; restored() says
// when it is done) and installs its refresh as the service client's unauthorized hook. A session
// takes effect in memory at once; the Keychain keeps it in the background, so the session never
// waits for a keyring that asks the user.
class AuthStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthStore)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusIsErrorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit AuthStore(QObject *parent = nullptr);

    bool isAuthenticated() const { return m_isAuthenticated; }
    const QString &email() const { return m_email; }
    // Empty when no status line is shown.
    const QString &status() const { return m_status; }
    bool statusIsError() const { return m_statusIsError; }
    // A sign-in is under way.
    bool busy() const { return m_busy; }
    // Whether the service answers; absent until a probe, a sign-in or the start-up check tells.
    std::optional<bool> apiReachable() const { return m_apiReachable; }
    // The saved session is still being read.
    bool isRestoring() const { return m_restoring; }

    // Never fails: the outcome shows in the published fields.
    QCoro::Task<> signIn(QString email, QString password);
    // Forgets the session locally; nothing is sent.
    void signOut();
    QCoro::Task<> probeAPI();

    // True when a new access token has been taken. One refresh runs at a time: a caller that
    // comes while one is under way gets its outcome. A sign-out or a new sign-in while it runs
    // makes it take nothing. It uses the refresh token the session holds, whether or not the
    // Keychain kept it. A refresh token the authentication service refuses (unknown, used or
    // revoked) ends the session: the sign-in screen shows, with the e-mail kept.
    QCoro::Task<bool> refreshSession();
    // The start-up check: renews and validates a restored session, ends one that cannot be
    // renewed (keeping its e-mail for the sign-in screen), and probes the service when nobody is
    // signed in or the validation failed. It reads nothing more from the Keychain.
    QCoro::Task<> bootstrap();
    // Renews a restored session that no sign-in or refresh of this run has renewed yet; one that
    // was just made or renewed is left alone (an expired token is renewed when a request meets it).
    QCoro::Task<> refreshIfNeeded();
    // The program ends: the refresh and the start-up check on their way stop, so that their tasks
    // end while the event loop still turns, and none begins from now on.
    void windDown();

Q_SIGNALS:
    void isAuthenticatedChanged(bool isAuthenticated);
    void emailChanged(const QString &email);
    void statusChanged(const QString &status);
    void statusIsErrorChanged(bool statusIsError);
    void busyChanged(bool busy);
    void apiReachableChanged();
    // The saved session has been read, and taken when there was one.
    void restored();
    // A session could not be kept in the Keychain (none running, or its unlock refused or
    // cancelled): it will not survive a restart. Said once.
    void sessionNotRemembered();

private:
    // The outcome of one successful sign-in or refresh.
    struct AuthSession {
        QString accessToken;
        QString refreshToken; // empty when the reply carried none
        QString email;
    };
    using SessionResult = Expected<AuthSession, ServiceError>;
    // How one exchange of the refresh token ended.
    enum class RefreshOutcome { Renewed, Failed, Refused };

    static QCoro::Task<bool> refreshFromHook(QPointer<AuthStore> store);
    static QCoro::Task<bool> joinRefresh(QPointer<SessionRefresh> refresh);
    QCoro::Task<> restore();
    QCoro::Task<> waitForRestore();
    // Makes every refresh in flight stale: its reply stores nothing.
    void leaveSession();
    // Forgets the session here, in the Keychain and in the service client, which then sends nothing
    // for it until a new session exists.
    void forgetSession();
    // The service no longer knows the session, or it cannot be renewed: it is forgotten, and the
    // sign-in screen shows with the e-mail kept and a sentence that says so.
    void endSession();

    static QCoro::Task<SessionResult> signInViaAPI(QString email, QString password);
    static bool shouldFallbackToDirectAuth(const ServiceError &error);
    static QCoro::Task<SessionResult> signInViaSupabase(QString email, QString password);
    // Takes the session at once and has the Keychain keep it.
    void applySession(const AuthSession &session, const QString &email);
    // Said once when the keyring does not keep it.
    QCoro::Task<> keepInKeychain(AuthSession session, QString email);
    static QCoro::Task<bool> validateSession(CancelTokenPtr cancel);
    // The refresh token of the held session; empty when there is none to send.
    QString heldRefreshToken() const { return m_refreshToken.value_or(QString()); }
    QCoro::Task<bool> refreshViaAPI(QString refreshToken, quint64 session, CancelTokenPtr cancel);
    QCoro::Task<RefreshOutcome> refreshViaSupabase(QString refreshToken, quint64 session, CancelTokenPtr cancel);

    static QString friendlyAuthError(const ServiceError &error);
    static QString friendlyAuthMessage(const QString &message, const std::optional<QString> &code);

    void setAuthenticated(bool value);
    void setEmail(const QString &value);
    void setStatus(const QString &value, bool isError);
    void setBusy(bool value);
    void setApiReachable(bool value);

    bool m_isAuthenticated = false;
    QString m_email;
    QString m_status;
    bool m_statusIsError = false;
    bool m_busy = false;
    std::optional<bool> m_apiReachable;
    bool m_restoring = false;
    bool m_toldNotRemembered = false;
    // The held session's refresh token, kept here because the Keychain may not have stored it:
    // read with the saved session, then the latest one a sign-in or refresh handed out; absent
    // when there is none, empty once it was refused.
    std::optional<QString> m_refreshToken;
    // A sign-in or refresh of this run made the session (a restored one is not renewed yet).
    bool m_renewed = false;
    // Moves on at every sign-out and sign-in, so a refresh of an earlier session stores nothing.
    RequestGeneration m_session;
    QPointer<SessionRefresh> m_refresh;
    CancelSlot m_refreshCancel;
    // Cancelled by windDown, with every check of the service it has not yet answered.
    const CancelTokenPtr m_windDown = CancelToken::create();
};

} // namespace qel
