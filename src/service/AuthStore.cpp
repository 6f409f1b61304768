#include "service/AuthStore.h"

#include "common/JsonRead.h"
#include "common/RequestGuard.h"
#include "common/SignalWait.h"
#include "service/APIClient.h"
#include "service/AppConfig.h"
#include "service/KeychainStore.h"

#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {
namespace {

const auto kAccessKey = u"access_token"_s;
const auto kRefreshKey = u"refresh_token"_s;
const auto kEmailKey = u"email"_s;
const auto kSessionExpired = u"Session expired. Sign in again."_s;

constexpr ReplyTimeouts kAuthTimeouts{30s, 30s};
constexpr ReplyTimeouts kProbeTimeouts{12s, 12s};
// Longer than both refresh requests together can take.
constexpr std::chrono::milliseconds kRefreshBound = 3min;
// As long as the keyring may keep the first read waiting while it asks to be unlocked.
constexpr std::chrono::milliseconds kRestoreBound = 5min;

bool containsAny(const QString &text, std::initializer_list<QLatin1StringView> needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&text](QLatin1StringView needle) { return text.contains(needle); });
}

std::optional<QString> nonEmptyString(const QJsonObject &object, QLatin1StringView key)
{
    auto value = JsonRead::string(object, key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

// The "email" of the reply's "user" object.
std::optional<QString> userEmail(const QJsonObject &reply)
{
    const auto user = JsonRead::object(reply, "user"_L1);
    return user ? JsonRead::string(*user, "email"_L1) : std::nullopt;
}

QJsonObject objectOrEmpty(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A direct request to the hosted authentication service: its key instead of the program's
// headers, never the user's token.
QNetworkRequest tokenGrantRequest(const QString &grantType)
{
    QNetworkRequest request(QUrl(AppConfig::supabaseURL() + u"/auth/v1/token?grant_type="_s + grantType));
    const QByteArray key = AppConfig::supabaseAnonKey().toUtf8();
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("apikey", key);
    request.setRawHeader("Authorization", "Bearer " + key);
    return request;
}

QCoro::Task<DirectReply> sendTokenGrant(const QString &grantType, const QJsonObject &body, CancelTokenPtr cancel = {})
{
    return APIClient::shared().sendDirect(tokenGrantRequest(grantType), "POST", compactJson(body), kAuthTimeouts,
                                          std::move(cancel));
}

} // namespace

// The refresh under way, which later callers wait for. It lands exactly once, also when the
// store goes first, so no waiter is left hanging.
class SessionRefresh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionRefresh)

public:
    explicit SessionRefresh(QObject *parent) : QObject(parent) {}
    ~SessionRefresh() override { land(false); }

    void land(bool refreshed)
    {
        if (m_outcome->has_value())
            return;
        *m_outcome = refreshed;
        Q_EMIT landed();
    }
    // Outlives the refresh, so a waiter reads it whenever it resumes.
    std::shared_ptr<const std::optional<bool>> outcome() const { return m_outcome; }

Q_SIGNALS:
    void landed();

private:
    std::shared_ptr<std::optional<bool>> m_outcome = std::make_shared<std::optional<bool>>();
};

AuthStore::AuthStore(QObject *parent) : QObject(parent)
{
    APIClient::shared().setOnUnauthorized([store = QPointer<AuthStore>(this)] { return refreshFromHook(store); });
    restore();
}

QCoro::Task<> AuthStore::restore()
{
    const RequestGuard guard(this);
    const quint64 session = m_session.current();
    m_restoring = true;
    const std::optional<QString> accessToken = co_await KeychainStore::read(kAccessKey);
    if (!guard.ownerAlive())
        co_return;
    // A sign-in or sign-out meanwhile has decided the session.
    if (accessToken && !accessToken->isEmpty() && m_session.isCurrent(session)) {
        const std::optional<QString> email = co_await KeychainStore::read(kEmailKey);
        if (!guard.ownerAlive())
            co_return;
        // Read now, so that no refresh has to wait for the keyring later.
        const std::optional<QString> refreshToken = co_await KeychainStore::read(kRefreshKey);
        if (!guard.ownerAlive())
            co_return;
        if (m_session.isCurrent(session)) {
            APIClient::shared().setAccessToken(*accessToken);
            m_refreshToken = refreshToken;
            setEmail(email.value_or(QString()));
            setAuthenticated(true);
        }
    }
    m_restoring = false;
    Q_EMIT restored();
}

QCoro::Task<> AuthStore::waitForRestore()
{
    if (m_restoring)
        co_await waitForSignal(this, &AuthStore::restored, kRestoreBound);
}

QCoro::Task<> AuthStore::signIn(QString email, QString password)
{
    const QString address = email.trimmed().toLower();
    if (address.isEmpty() || !address.contains(u'@') || password.isEmpty()) {
        setStatus(u"Enter a valid email and password."_s, true);
        co_return;
    }
    if (AppConfig::supabaseAnonKey().isEmpty() || AppConfig::supabaseURL().isEmpty()) {
        setStatus(u"App is missing auth configuration. Reinstall from Downloads."_s, true);
        co_return;
    }

    const RequestGuard guard(this);
    setBusy(true);
    setStatus(u"Signing in…"_s, false);

    SessionResult session = co_await signInViaAPI(address, password);
    if (!guard.ownerAlive())
        co_return;
    if (!session && shouldFallbackToDirectAuth(session.error())) {
        session = co_await signInViaSupabase(address, password);
        if (!guard.ownerAlive())
            co_return;
    }

    if (!session) {
        setAuthenticated(false);
        APIClient::shared().setAccessToken({});
        setStatus(friendlyAuthError(session.error()), true);
        co_await probeAPI();
        if (guard.ownerAlive())
            setBusy(false);
        co_return;
    }

    const QString sessionEmail = session->email.isEmpty() ? address : session->email;
    leaveSession();
    applySession(*session, sessionEmail);
    setStatus(u"Verifying connection…"_s, false);
    const bool valid = co_await validateSession(m_windDown);
    if (!guard.ownerAlive())
        co_return;
    if (valid)
        setStatus({}, false);
    else
        setStatus(u"Signed in. If projects fail to load, check your network."_s, true);
    setApiReachable(valid);
    setBusy(false);
}

QCoro::Task<AuthStore::SessionResult> AuthStore::signInViaAPI(QString email, QString password)
{
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = u"/api/auth/desktop"_s,
                     .method = u"POST"_s,
                     .body = QJsonObject{{u"email"_s, email}, {u"password"_s, password}},
                     .allowRetry = false};
    const auto reply = co_await APIClient::shared().requestJSON(std::move(call));
    if (!reply)
        co_return Unexpected(reply.error());
    const auto accessToken = nonEmptyString(*reply, "access_token"_L1);
    if (!accessToken)
        co_return Unexpected<ServiceError>(APIError::server(u"No access token from server"_s));
    co_return AuthSession{*accessToken, JsonRead::string(*reply, "refresh_token"_L1, {}),
                          userEmail(*reply).value_or(email)};
}

bool AuthStore::shouldFallbackToDirectAuth(const ServiceError &error)
{
    const auto &apiError = error.apiError();
    if (!apiError || apiError->kind() != APIError::Kind::Server)
        return true;
    // A refusal without a message of the service reads as its status, as "http 502".
    const QString message =
        (apiError->status() ? u"http "_s + QString::number(*apiError->status()) : apiError->message()).toLower();
    // A refusal of the credentials is final, even when it also reads like a missing route.
    if (containsAny(message, {"incorrect"_L1, "invalid login"_L1, "invalid credentials"_L1, "not verified"_L1}))
        return false;
    return containsAny(message,
                       {"not found"_L1, "desktop client"_L1, "csrf"_L1, "http 404"_L1, "http 502"_L1, "http 503"_L1});
}

QCoro::Task<AuthStore::SessionResult> AuthStore::signInViaSupabase(QString email, QString password)
{
    const QJsonObject body{{u"email"_s, email}, {u"password"_s, password}};
    const DirectReply reply = co_await sendTokenGrant(u"password"_s, body);
    if (reply.transportError)
        co_return Unexpected<ServiceError>(
            APIError::network(u"Cannot reach authentication service. Check your network."_s));
    if (!reply.status)
        co_return Unexpected<ServiceError>(APIError::network(u"No response from authentication service"_s));

    const QJsonObject object = objectOrEmpty(reply.body);
    if (!isSuccessStatus(*reply.status)) {
        // parseErrorMessage() has read "error", "msg" and "message" already.
        std::optional<QString> message = APIClient::parseErrorMessage(reply.body);
        if (!message)
            message = nonEmptyString(object, "error_description"_L1);
        co_return Unexpected<ServiceError>(APIError::server(
            friendlyAuthMessage(message.value_or(u"Sign-in failed"_s), JsonRead::string(object, "error_code"_L1))));
    }
    // An empty token would leave the user signed in without a bearer.
    const auto accessToken = nonEmptyString(object, "access_token"_L1);
    if (!accessToken)
        co_return Unexpected<ServiceError>(APIError::server(u"No access token"_s));
    co_return AuthSession{*accessToken, JsonRead::string(object, "refresh_token"_L1, {}),
                          userEmail(object).value_or(email)};
}

void AuthStore::applySession(const AuthSession &session, const QString &email)
{
    APIClient::shared().setAccessToken(session.accessToken);
    if (!session.refreshToken.isEmpty())
        m_refreshToken = session.refreshToken;
    m_renewed = true;
    setEmail(email);
    setAuthenticated(true);
    keepInKeychain(session, email);
}

QCoro::Task<> AuthStore::keepInKeychain(AuthSession session, QString email)
{
    const RequestGuard guard(this);
    // All three are queued before the first answer, in order: a later read or removal finds them,
    // and a keyring that refuses the first is not asked for the others.
    QCoro::Task<bool> access = KeychainStore::store(session.accessToken, kAccessKey);
    std::optional<QCoro::Task<bool>> refresh;
    if (!session.refreshToken.isEmpty())
        refresh.emplace(KeychainStore::store(session.refreshToken, kRefreshKey));
    QCoro::Task<bool> address = KeychainStore::store(email, kEmailKey);
    // Each awaited into a value of its own: GCC 12 miscompiles a co_await inside "&&".
    const bool accessStored = co_await access;
    bool refreshStored = true;
    if (refresh)
        refreshStored = co_await *refresh;
    const bool emailStored = co_await address;
    const bool stored = accessStored && refreshStored && emailStored;
    if (!stored && guard.ownerAlive() && !m_toldNotRemembered) {
        m_toldNotRemembered = true;
        Q_EMIT sessionNotRemembered();
    }
}

void AuthStore::leaveSession()
{
    m_session.invalidate();
    m_refreshCancel.cancel();
    m_refresh = nullptr;
}

void AuthStore::forgetSession()
{
    leaveSession();
    m_refreshToken.reset();
    m_renewed = false;
    // In order, after any store asked for before.
    KeychainStore::remove(kAccessKey);
    KeychainStore::remove(kRefreshKey);
    KeychainStore::remove(kEmailKey);
    APIClient::shared().endSession();
}

void AuthStore::signOut()
{
    forgetSession();
    // Emptied first: the sign-in screen that the change of state brings offers no address.
    setEmail({});
    setAuthenticated(false);
    setStatus({}, false);
}

void AuthStore::endSession()
{
    if (!m_isAuthenticated)
        return;
    forgetSession();
    setStatus(kSessionExpired, true);
    setAuthenticated(false);
}

QCoro::Task<bool> AuthStore::validateSession(CancelTokenPtr cancel)
{
    // Named before the co_await (CONTRIBUTING.md).
    const ServiceCall validation{.path = u"/api/auth/desktop"_s, .allowRetry = false, .cancel = cancel};
    const auto desktop = co_await APIClient::shared().requestJSON(validation);
    if (desktop && JsonRead::boolean(*desktop, "ok"_L1) == true)
        co_return true;
    if (cancel->isCancelled())
        co_return false;
    const ServiceCall projectList{.path = u"/api/projects"_s, .allowRetry = false, .cancel = std::move(cancel)};
    const auto projects = co_await APIClient::shared().requestJSON(projectList);
    co_return projects.hasValue();
}

QCoro::Task<> AuthStore::probeAPI()
{
    const RequestGuard guard(this);
    QNetworkRequest request(QUrl(AppConfig::apiBase() + u"/api/desktop/releases"_s));
    APIClient::addProgramHeaders(request);
    const DirectReply reply =
        co_await APIClient::shared().sendDirect(request, "GET", std::nullopt, kProbeTimeouts, m_windDown);
    if (!guard.ownerAlive())
        co_return;
    setApiReachable(!reply.transportError && reply.status && *reply.status >= 200 && *reply.status <= 499);
}

QCoro::Task<bool> AuthStore::refreshFromHook(QPointer<AuthStore> store)
{
    if (!store)
        co_return false;
    const bool refreshed = co_await store->refreshSession();
    // The service refused the access token and nothing is left to renew it with: the session is
    // over, and the user says so by signing in again rather than by reading failures.
    if (!refreshed && store && store->heldRefreshToken().isEmpty())
        store->endSession();
    co_return refreshed;
}

QCoro::Task<bool> AuthStore::joinRefresh(QPointer<SessionRefresh> refresh)
{
    const std::shared_ptr<const std::optional<bool>> outcome = refresh->outcome();
    co_await waitForSignal(refresh.data(), &SessionRefresh::landed, kRefreshBound);
    co_return outcome->value_or(false);
}

QCoro::Task<bool> AuthStore::refreshSession()
{
    // The saved session is still being read back: a refresh applied meanwhile would be overwritten
    // by the older one, and would not know the address it keeps.
    const RequestGuard guard(this);
    co_await waitForRestore();
    if (!guard.ownerAlive())
        co_return false;
    // A refresh token is good for one exchange: a second refresh with it would fail, or make the
    // authentication service end the session.
    if (m_refresh)
        co_return co_await joinRefresh(m_refresh);

    // Without a refresh token nothing is sent, nor while the program ends.
    const QString refreshToken = heldRefreshToken();
    if (refreshToken.isEmpty() || m_windDown->isCancelled())
        co_return false;
    const QPointer<SessionRefresh> refresh = new SessionRefresh(this);
    m_refresh = refresh;
    const quint64 session = m_session.current();
    const CancelTokenPtr cancel = m_refreshCancel.renew();
    bool refreshed = co_await refreshViaAPI(refreshToken, session, cancel);
    if (!refreshed && guard.ownerAlive() && m_session.isCurrent(session) && !cancel->isCancelled()) {
        const RefreshOutcome direct = co_await refreshViaSupabase(refreshToken, session, cancel);
        refreshed = direct == RefreshOutcome::Renewed;
        // A refused token is spent, and with it the session: the service no longer knows it.
        if (direct == RefreshOutcome::Refused && guard.ownerAlive() && m_session.isCurrent(session)
            && heldRefreshToken() == refreshToken)
            endSession();
    }
    if (!guard.ownerAlive())
        co_return false;
    if (m_refresh == refresh)
        m_refresh = nullptr;
    if (refresh) {
        refresh->land(refreshed);
        refresh->deleteLater();
    }
    co_return refreshed;
}

QCoro::Task<bool> AuthStore::refreshViaAPI(QString refreshToken, quint64 session, CancelTokenPtr cancel)
{
    const RequestGuard guard(this);
    ServiceCall call{.path = u"/api/auth/desktop"_s,
                     .method = u"POST"_s,
                     .body = QJsonObject{{u"action"_s, u"refresh"_s}, {u"refresh_token"_s, refreshToken}},
                     .allowRetry = false,
                     .cancel = std::move(cancel)};
    const auto reply = co_await APIClient::shared().requestJSON(std::move(call));
    if (!guard.ownerAlive() || !m_session.isCurrent(session) || !reply)
        co_return false;
    const auto accessToken = nonEmptyString(*reply, "access_token"_L1);
    if (!accessToken)
        co_return false;
    const QString email = userEmail(*reply).value_or(m_email);
    applySession({*accessToken, nonEmptyString(*reply, "refresh_token"_L1).value_or(refreshToken), email}, email);
    co_return true;
}

QCoro::Task<AuthStore::RefreshOutcome> AuthStore::refreshViaSupabase(QString refreshToken, quint64 session,
                                                                     CancelTokenPtr cancel)
{
    const RequestGuard guard(this);
    const QJsonObject body{{u"refresh_token"_s, refreshToken}};
    const DirectReply reply = co_await sendTokenGrant(u"refresh_token"_s, body, std::move(cancel));
    if (!guard.ownerAlive() || !m_session.isCurrent(session) || reply.transportError || !reply.status)
        co_return RefreshOutcome::Failed;
    if (!isSuccessStatus(*reply.status)) {
        // The grant itself was turned down (unknown, used or revoked), not the service unwell.
        const bool refused = *reply.status == 400 || *reply.status == 401 || *reply.status == 403;
        co_return refused ? RefreshOutcome::Refused : RefreshOutcome::Failed;
    }
    const QJsonObject object = objectOrEmpty(reply.body);
    // An empty token would leave the user signed in without a bearer.
    const auto accessToken = nonEmptyString(object, "access_token"_L1);
    if (!accessToken)
        co_return RefreshOutcome::Failed;
    // The direct grant's user is not read: the session keeps the address it has.
    applySession({*accessToken, nonEmptyString(object, "refresh_token"_L1).value_or(refreshToken), m_email}, m_email);
    co_return RefreshOutcome::Renewed;
}

QCoro::Task<> AuthStore::bootstrap()
{
    const RequestGuard guard(this);
    co_await waitForRestore();
    if (!guard.ownerAlive())
        co_return;
    if (!m_isAuthenticated) {
        co_await probeAPI();
        co_return;
    }
    setStatus(u"Checking session…"_s, false);
    const bool refreshed = co_await refreshSession();
    if (!guard.ownerAlive() || m_windDown->isCancelled())
        co_return;
    // The authentication service refused the session (or the user signed out meanwhile).
    if (!m_isAuthenticated) {
        co_await probeAPI();
        co_return;
    }
    const bool valid = co_await validateSession(m_windDown);
    if (!guard.ownerAlive() || !m_isAuthenticated)
        co_return;
    if (valid) {
        setStatus({}, false);
        setApiReachable(true);
        co_return;
    }

    // Decided from what the session holds: the Keychain may be busy asking the user. A stored but
    // empty refresh token still counts as one.
    if (!refreshed && !m_refreshToken)
        endSession();
    else
        setStatus(u"Could not verify session. Pull to refresh or sign in again."_s, true);
    co_await probeAPI();
}

void AuthStore::windDown()
{
    m_windDown->cancel();
    m_refreshCancel.cancel();
}

QCoro::Task<> AuthStore::refreshIfNeeded()
{
    if (!m_renewed)
        co_await refreshSession();
}

QString AuthStore::friendlyAuthError(const ServiceError &error)
{
    return friendlyAuthMessage(error.description(), std::nullopt);
}

QString AuthStore::friendlyAuthMessage(const QString &message, const std::optional<QString> &code)
{
    const QString lowered = message.toLower();
    if (code.value_or(QString()).toLower() == "invalid_credentials"_L1
        || containsAny(lowered, {"invalid login"_L1, "invalid credentials"_L1, "incorrect email or password"_L1}))
        return u"Incorrect email or password."_s;
    if (containsAny(lowered, {"email not confirmed"_L1, "not confirmed"_L1}))
        return u"Email not verified yet. Confirm it on the website, then try again."_s;
    if (lowered.contains("unsupported_grant_type"_L1))
        return u"Sign-in protocol error. Reinstall the latest app from Downloads."_s;
    if (containsAny(lowered, {"rate limit"_L1, "too many"_L1}))
        return u"Too many attempts. Wait a minute and try again."_s;
    if (lowered.contains("csrf"_L1))
        return u"Could not reach the API securely. Update the app or try again."_s;
    return message;
}

void AuthStore::setAuthenticated(bool value)
{
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged(value);
}

void AuthStore::setEmail(const QString &value)
{
    if (m_email == value)
        return;
    m_email = value;
    Q_EMIT emailChanged(value);
}

void AuthStore::setStatus(const QString &value, bool isError)
{
    if (m_status != value) {
        m_status = value;
        Q_EMIT statusChanged(value);
    }
    if (m_statusIsError != isError) {
        m_statusIsError = isError;
        Q_EMIT statusIsErrorChanged(isError);
    }
}

void AuthStore::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged(value);
}

void AuthStore::setApiReachable(bool value)
{
    if (m_apiReachable == value)
        return;
    m_apiReachable = value;
    Q_EMIT apiReachableChanged();
}

} // namespace qel

#include "AuthStore.moc"
