#include "service/AuthStore.h"
#include "service/APIClient.h"
#include "service/AppConfig.h"
#include "service/AppConfigTesting.h"
#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"

#include "support/KeychainScope.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::RouteKey;
using standin::ScriptedReply;
using standin::StandInService;

namespace {

const RouteKey kSignIn{"POST", u"/api/auth/desktop"_s};
// Same method and path as the sign-in route; the action in the third field tells the two apart, so
// a reply queued for one is not used up by the other.
const RouteKey kRefresh{"POST", u"/api/auth/desktop"_s, u"refresh"_s};
const RouteKey kValidate{"GET", u"/api/auth/desktop"_s};
const RouteKey kProjects{"GET", u"/api/projects"_s};
// The key has no query, so one queued reply serves whichever grant comes next, password or
// refresh_token.
const RouteKey kTokenGrant{"POST", u"/auth/v1/token"_s};
const RouteKey kProbe{"GET", u"/api/desktop/releases"_s};

// Short names for the request sequences the tables expect.
const QString A1 = u"POST /api/auth/desktop"_s;
// The word after the path is the request's action, which sent() adds when there is one. Without it
// a refresh would look the same as a sign-in.
const QString A2 = u"POST /api/auth/desktop refresh"_s;
const QString A3 = u"GET /api/auth/desktop"_s;
const QString A4 = u"GET /api/projects"_s;
const QString A6 = u"GET /api/desktop/releases"_s;
// These two keep the query, because the grant type is the one thing in the line that tells them
// apart.
const QString H1 = u"POST /auth/v1/token?grant_type=password"_s;
const QString H2 = u"POST /auth/v1/token?grant_type=refresh_token"_s;

const QString kDemo = u"demo@example.com"_s;
const QString kDemoPassword = u"demo-password"_s;

using Script = std::function<void(StandInService &)>;

// What a previous run left in the Keychain.
standin::IssuedSession storeSavedSession(StandInService &standIn, bool withRefreshToken = true)
{
    const auto session = standIn.state().issueSession(kDemo);
    KeychainStore::Testing::set(session.accessToken, u"access_token"_s);
    if (withRefreshToken)
        KeychainStore::Testing::set(session.refreshToken, u"refresh_token"_s);
    KeychainStore::Testing::set(kDemo, u"email"_s);
    return session;
}

// Creating the store starts reading the saved session, off the main thread.
void waitForRestore(const AuthStore &store)
{
    // An assertion in a helper leaves just the helper, so after a timeout the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(waitUntil([&store] { return !store.isRestoring(); }));
}

class AuthStoreTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // The skip returns before the Keychain scope is made. TearDown still runs after a skip,
        // and resetting the empty optional there does nothing.
        if (!hasSessionBus())
            GTEST_SKIP() << kNoSessionBus;
        m_keychain.emplace();
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the Keychain scope goes before the fixture it was
        // set up on.
        m_keychain.reset();
        StandInTest::TearDown();
    }

    // The leading :: is needed, since the member's own name hides the free function inside the
    // class.
    standin::IssuedSession storeSavedSession() { return ::storeSavedSession(standIn()); }

    // Turns the recorded requests into one line each, in order of arrival, for comparison with the
    // short names above.
    QStringList sent()
    {
        QStringList lines;
        for (const auto &request : standIn().requests()) {
            // The token route is shown with its query, the others by path alone. A refresh thus
            // reads "POST /api/auth/desktop refresh", and a direct one "POST
            // /auth/v1/token?grant_type=refresh_token".
            QString line = QString::fromLatin1(request.method) + u' '
                           + (request.path == "/auth/v1/token"_L1 ? QString::fromUtf8(request.target) : request.path);
            if (!request.action.isEmpty())
                line += u' ' + request.action;
            lines.append(line);
        }
        return lines;
    }

    // Finds the latest request with that line. When there is none the expectation records the
    // failure and index -1 is raised to 0, so the caller gets the first request; at least one must
    // have been recorded.
    const standin::RecordedRequest &lastRequest(const QString &line)
    {
        const QStringList lines = sent();
        const auto index = lines.lastIndexOf(line);
        EXPECT_GE(index, 0) << line.toStdString();
        return standIn().requests().at(std::max<qsizetype>(index, 0));
    }

    // Refreshes the saved session, with the refresh reply held by the stand-in until releaseHeld().
    QCoro::Task<bool> startHeldRefresh(AuthStore &store, const QByteArray &reply)
    {
        standIn().enqueue(kRefresh, ScriptedReply::held(ScriptedReply::raw(200, reply)));
        // A QCoro task starts running when it is called, so the request goes out without being
        // awaited here.
        QCoro::Task<bool> refresh = store.refreshSession();
        // Returns once the service has the request, so what the caller does next falls between
        // request and reply. The caller must call releaseHeld() before awaiting the task, which
        // would otherwise have no reply to finish on.
        EXPECT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
        return refresh;
    }

    void pointEverythingAtAClosedPort()
    {
        AppConfig::Testing::setApiBase(m_nobody.baseUrl());
        AppConfig::Testing::setSupabaseURL(m_nobody.baseUrl());
    }

    // Optional so that it can be created in SetUp, after the check for a session bus, and not
    // along with the fixture.
    std::optional<KeychainScope> m_keychain;
    const RefusingAddress m_nobody;
};

ScriptedReply json(int status, const QByteArray &body)
{
    return ScriptedReply::raw(status, body);
}

} // namespace

// Sign-in

struct SignInCase {
    const char *name;
    Script script;
    QString email;
    QString password;
    // The status when the sign-in is over. Empty stands for no error, since the test derives
    // statusIsError() from it.
    QString status;
    bool signedIn;
    // The full sequence of requests, so an extra call fails the case as well as a missing one.
    QStringList sent;
};

void PrintTo(const SignInCase &c, std::ostream *out)
{
    *out << c.name;
}

class SignInTest : public AuthStoreTest, public ::testing::WithParamInterface<SignInCase>
{
};

TEST_P(SignInTest, EndsWithTheExpectedStatus)
{
    const SignInCase &c = GetParam();
    if (c.script)
        c.script(standIn());
    AuthStore store;
    awaitTask(store.signIn(c.email, c.password));

    EXPECT_EQ(store.status(), c.status);
    EXPECT_EQ(store.statusIsError(), !c.status.isEmpty());
    EXPECT_EQ(store.isAuthenticated(), c.signedIn);
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(sent(), c.sent);
    // Without a session neither the Keychain nor the client may hold a token; with one, both must.
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s).has_value(), c.signedIn);
    EXPECT_EQ(APIClient::shared().accessToken().isEmpty(), !c.signedIn);
    if (c.signedIn) {
        EXPECT_EQ(store.email(), kDemo);
        // Checked for the signed-in cases, where the validation that follows the sign-in has
        // already shown the service to be reachable.
        EXPECT_EQ(store.apiReachable(), true);
    }
}

const QString kIncorrect = u"Incorrect email or password."_s;
const QString kNotVerified = u"Email not verified yet. Confirm it on the website, then try again."_s;

// How to read the sequences: a sign-in that works is followed by a validation (A3), one that fails
// by a reachability probe (A6), and input refused by the form check sends nothing. H1 appears when
// the desktop route could not do its job: 404, 502, 503, a CSRF refusal or a page instead of JSON.
// A 401, a 500 or a JSON reply without a usable token is final and does not lead to H1.
INSTANTIATE_TEST_SUITE_P(
    AuthStore, SignInTest,
    ::testing::Values(
        SignInCase{"service_route", {}, u"  Demo@Example.COM \n"_s, kDemoPassword, {}, true, {A1, A3}},
        SignInCase{"address_without_at",
                   {},
                   u"demo.example.com"_s,
                   kDemoPassword,
                   u"Enter a valid email and password."_s,
                   false,
                   {}},
        SignInCase{"empty_password", {}, kDemo, {}, u"Enter a valid email and password."_s, false, {}},
        SignInCase{"blank_password_is_sent", {}, kDemo, u"   "_s, kIncorrect, false, {A1, A6}},
        SignInCase{"unconfirmed_account",
                   [](StandInService &s) {
                       // The last field marks the address as not confirmed. The password is right,
                       // so the refusal is about the address and must not read as a wrong
                       // password.
                       s.state().addAccount({u"new@example.com"_s, u"pw"_s, false});
                   },
                   u"new@example.com"_s,
                   u"pw"_s,
                   kNotVerified,
                   false,
                   {A1, A6}},
        SignInCase{"missing_route_falls_back",
                   [](StandInService &s) { s.enqueue(kSignIn, json(404, "")); },
                   kDemo,
                   kDemoPassword,
                   {},
                   true,
                   {A1, H1, A3}},
        SignInCase{"non_json_reply_falls_back",
                   [](StandInService &s) { s.enqueue(kSignIn, ScriptedReply::raw(200, "<html>", "text/html")); },
                   kDemo,
                   kDemoPassword,
                   {},
                   true,
                   {A1, H1, A3}},
        SignInCase{"gateway_page_falls_back",
                   [](StandInService &s) {
                       // The 502 is what leads to the fallback; a 500 from the same route, in the
                       // next case, ends the sign-in.
                       s.enqueue(kSignIn,
                                 ScriptedReply::raw(502, "<html><h1>502 Bad Gateway</h1></html>", "text/html"));
                   },
                   kDemo,
                   kDemoPassword,
                   {},
                   true,
                   {A1, H1, A3}},
        SignInCase{"server_error_does_not_fall_back",
                   [](StandInService &s) { s.enqueue(kSignIn, json(500, "")); },
                   kDemo,
                   kDemoPassword,
                   u"The service answered 500 Internal Server Error — try again."_s,
                   false,
                   {A1, A6}},
        SignInCase{"no_access_token_from_server",
                   [](StandInService &s) { s.enqueue(kSignIn, json(200, R"({"refresh_token":"r"})")); },
                   kDemo,
                   kDemoPassword,
                   u"No access token from server"_s,
                   false,
                   {A1, A6}},
        SignInCase{"empty_access_token_from_server",
                   [](StandInService &s) { s.enqueue(kSignIn, json(200, R"({"access_token":""})")); },
                   kDemo,
                   kDemoPassword,
                   u"No access token from server"_s,
                   false,
                   {A1, A6}},
        SignInCase{"a_refusal_wins_over_a_missing_route",
                   [](StandInService &s) {
                       // The message contains "not found" on purpose: it must not be taken for a
                       // missing route. The 401 decides, so there is no second attempt on the
                       // direct route.
                       s.enqueue(kSignIn, json(401, R"({"error":"Invalid credentials: user not found"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   kIncorrect,
                   false,
                   {A1, A6}},
        SignInCase{"direct_invalid_credentials_code",
                   [](StandInService &s) {
                       // An empty 404 stands for a missing desktop route and sends the store on to
                       // the direct one.
                       s.enqueue(kSignIn, json(404, ""));
                       // The code alone says what went wrong; the message "Nope" would be no help
                       // and is not shown.
                       s.enqueue(kTokenGrant, json(400, R"({"error_code":"invalid_credentials","msg":"Nope"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   kIncorrect,
                   false,
                   {A1, H1, A6}},
        SignInCase{"direct_not_confirmed",
                   [](StandInService &s) {
                       s.enqueue(kSignIn, json(404, ""));
                       // The unusual capitals check that the message is matched without regard to
                       // case.
                       s.enqueue(kTokenGrant, json(400, R"({"msg":"Email NOT Confirmed"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   kNotVerified,
                   false,
                   {A1, H1, A6}},
        SignInCase{"direct_refusal_without_message",
                   [](StandInService &s) {
                       s.enqueue(kSignIn, json(404, ""));
                       // With an empty message the status falls back to a general sentence, and
                       // the number in "code" is not shown.
                       s.enqueue(kTokenGrant, json(400, R"({"msg":"","code":400})"));
                   },
                   kDemo,
                   kDemoPassword,
                   u"Sign-in failed"_s,
                   false,
                   {A1, H1, A6}},
        SignInCase{"direct_error_description",
                   [](StandInService &s) {
                       s.enqueue(kSignIn, json(502, ""));
                       // A text the store does not recognise is shown as it came, here from the
                       // error_description field.
                       s.enqueue(kTokenGrant, json(400, R"({"error_description":"Weird failure"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   u"Weird failure"_s,
                   false,
                   {A1, H1, A6}},
        SignInCase{"direct_rate_limit",
                   [](StandInService &s) {
                       s.enqueue(kSignIn, json(503, ""));
                       // The service's wording is replaced by one that tells the user what to do.
                       s.enqueue(kTokenGrant, json(429, R"({"msg":"Request rate limit reached"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   u"Too many attempts. Wait a minute and try again."_s,
                   false,
                   {A1, H1, A6}},
        SignInCase{"direct_unsupported_grant",
                   [](StandInService &s) {
                       // A 404 with a JSON message falls back just as an empty one does.
                       s.enqueue(kSignIn, json(404, R"({"error":"Desktop client route not found"})"));
                       s.enqueue(kTokenGrant, json(400, R"({"error":"unsupported_grant_type"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   u"Sign-in protocol error. Reinstall the latest app from Downloads."_s,
                   false,
                   {A1, H1, A6}},
        SignInCase{"csrf_falls_back_and_reads_as_insecure",
                   [](StandInService &s) {
                       // This 403 is about the request and not about the password, so the direct
                       // route is still tried.
                       s.enqueue(kSignIn, json(403, R"({"error":"CSRF check failed"})"));
                       // The second refusal names CSRF again, this time in lower case and under
                       // another key, and is turned into the sentence about a secure connection.
                       s.enqueue(kTokenGrant, json(403, R"({"msg":"csrf token missing"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   u"Could not reach the API securely. Update the app or try again."_s,
                   false,
                   {A1, H1, A6}},
        SignInCase{"direct_empty_access_token_is_no_session",
                   [](StandInService &s) {
                       s.enqueue(kSignIn, json(404, ""));
                       // An empty token counts as none even though a refresh token came with it,
                       // and nothing is stored. The sentence is shorter than the one for the
                       // desktop route, so the two cases can be told apart.
                       s.enqueue(kTokenGrant, json(200, R"({"access_token":"","refresh_token":"r"})"));
                   },
                   kDemo,
                   kDemoPassword,
                   u"No access token"_s,
                   false,
                   {A1, H1, A6}}),
    CaseName());

TEST_F(AuthStoreTest, SignInStoresTheSessionUnderTheNormalisedAddress)
{
    AuthStore store;
    // The spies are connected before the sign-in so that they catch its first signals.
    QSignalSpy busy(&store, &AuthStore::busyChanged);
    QSignalSpy status(&store, &AuthStore::statusChanged);
    QSignalSpy reachable(&store, &AuthStore::apiReachableChanged);
    // Spaces and capitals are there to show that one cleaned-up address is sent, stored and
    // displayed.
    awaitTask(store.signIn(u" DEMO@example.com "_s, kDemoPassword));

    const auto &request = lastRequest(A1);
    EXPECT_EQ(request.json.value("email"_L1).toString(), kDemo);
    EXPECT_EQ(request.json.value("password"_L1).toString(), kDemoPassword);
    // No session exists yet, so the request must go out without the header and not with an empty
    // one.
    EXPECT_TRUE(request.header("Authorization").isEmpty());

    const auto accessToken = KeychainStore::Testing::get(u"access_token"_s);
    ASSERT_TRUE(accessToken && !accessToken->isEmpty());
    EXPECT_EQ(APIClient::shared().accessToken(), *accessToken);
    EXPECT_TRUE(KeychainStore::Testing::get(u"refresh_token"_s).value_or(QString()).startsWith("sr_"_L1));
    EXPECT_EQ(KeychainStore::Testing::get(u"email"_s), kDemo);
    // The validation already uses the token just received, which means the client got it before
    // the sign-in was over.
    EXPECT_EQ(lastRequest(A3).header("Authorization"), "Bearer " + accessToken->toUtf8());

    // Exactly one rise and one fall, so a button bound to this signal does not flicker between the
    // steps.
    EXPECT_EQ(busy.size(), 2);
    EXPECT_EQ(busy.at(0).at(0).toBool(), true);
    EXPECT_EQ(busy.at(1).at(0).toBool(), false);
    QStringList statuses;
    for (const auto &arguments : status)
        statuses.append(arguments.at(0).toString());
    // The empty text at the end is what removes the progress message after success.
    EXPECT_EQ(statuses, (QStringList{u"Signing in…"_s, u"Verifying connection…"_s, QString()}));
    // The value starts out unknown and is set once, although sign-in and validation both reached
    // the service.
    EXPECT_EQ(reachable.size(), 1);
}

TEST_F(AuthStoreTest, TheDirectRouteSendsOnlyTheAuthServicesHeaders)
{
    standIn().enqueue(kSignIn, json(404, ""));
    // A token left in the client from some other session. If the direct request were built by the
    // client, this token would show up in its header.
    APIClient::shared().setAccessToken(u"someone-elses-token"_s);
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    ASSERT_TRUE(store.isAuthenticated());

    const auto &request = lastRequest(H1);
    QList<QByteArray> names;
    // Filtered for the same reason as in the client's header test: Qt adds others. The order of
    // the three is part of the check.
    for (const auto &[name, value] : request.headers) {
        if (QList<QByteArray>{"Content-Type", "apikey", "Authorization"}.contains(name))
            names.append(name);
    }
    EXPECT_EQ(names, (QList<QByteArray>{"Content-Type", "apikey", "Authorization"}));
    const QByteArray key = AppConfig::supabaseAnonKey().toUtf8();
    EXPECT_EQ(request.header("apikey"), key);
    // The direct route is called with the public key in both headers, not with a user's token.
    EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
    EXPECT_TRUE(request.header("X-QEL-Desktop").isEmpty());
    EXPECT_FALSE(request.header("User-Agent").startsWith("QELDesktop"));
    EXPECT_EQ(request.body, R"({"email":"demo@example.com","password":"demo-password"})");
    // The other direction: the key must not appear on requests outside the token route.
    for (const auto &other : standIn().requests())
        EXPECT_TRUE(other.header("apikey").isEmpty() || other.path == "/auth/v1/token"_L1);
}

TEST_F(AuthStoreTest, ThePasswordNeverFollowsARedirectToAnotherOrigin)
{
    StandInService other;
    ASSERT_TRUE(other.listen(0));
    standIn().enqueue(kSignIn, json(404, ""));
    // A 307 asks the client to repeat the request with the same method and body, so following it
    // would hand the password to the other service.
    ScriptedReply redirect = json(307, "");
    redirect.headers = {{"Location", (other.baseUrl() + u"/auth/v1/token?grant_type=password"_s).toUtf8()}};
    standIn().enqueue(kTokenGrant, redirect);
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    EXPECT_FALSE(store.isAuthenticated());
    EXPECT_TRUE(other.requests().isEmpty());

    // The probe gets the same redirect, and must not follow it to the other origin either.
    standIn().enqueue(kProbe, redirect);
    awaitTask(store.probeAPI());
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(AuthStoreTest, AMissingAuthConfigurationRefusesBeforeSending)
{
    // Runs once for each of the two settings. Both are restored first and then one is blanked, so
    // each round tests a single missing value.
    for (const auto configure : {&AppConfig::Testing::setSupabaseAnonKey, &AppConfig::Testing::setSupabaseURL}) {
        AppConfig::Testing::setSupabaseURL(standIn().baseUrl());
        AppConfig::Testing::setSupabaseAnonKey(u"sb_publishable_test"_s);
        configure(QString());
        AuthStore store;
        awaitTask(store.signIn(kDemo, kDemoPassword));
        EXPECT_EQ(store.status(), u"App is missing auth configuration. Reinstall from Downloads."_s);
        EXPECT_TRUE(store.statusIsError());
        EXPECT_FALSE(store.busy());
    }
    // Placed after the loop, so it covers both rounds: the check comes before the first request.
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(AuthStoreTest, WithBothRoutesUnreachableTheUserIsToldToCheckTheNetwork)
{
    pointEverythingAtAClosedPort();
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    EXPECT_EQ(store.status(), u"Cannot reach authentication service. Check your network."_s);
    EXPECT_TRUE(store.statusIsError());
    // The probe that follows a failed sign-in was refused as well, which turns the unknown value
    // into false.
    EXPECT_EQ(store.apiReachable(), false);
}

TEST_F(AuthStoreTest, AReplyWithoutRefreshTokenKeepsTheStoredOneAndAFailedValidationKeepsTheSession)
{
    KeychainStore::Testing::set(u"earlier-refresh"_s, u"refresh_token"_s);
    standIn().enqueue(kSignIn, json(200, R"({"access_token":"unknown-to-the-service"})"));
    AuthStore store;
    awaitTask(store.signIn(u"Someone@Example.com"_s, u"pw"_s));

    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_EQ(store.email(), u"someone@example.com"_s);
    // The reply had no refresh token. Writing an empty one over the stored entry would take away
    // the means to renew.
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s), u"earlier-refresh"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), u"unknown-to-the-service"_s);
    // An error status and a session at the same time: the user stays signed in and is warned.
    EXPECT_EQ(store.status(), u"Signed in. If projects fail to load, check your network."_s);
    EXPECT_TRUE(store.statusIsError());
    EXPECT_EQ(store.apiReachable(), false);
    // No refresh is in the list, although A3 and A4 were refused: the validation requests do not
    // go through the unauthorized hook.
    EXPECT_EQ(sent(), (QStringList{A1, A3, A4}));
}

TEST_F(AuthStoreTest, TheProjectListConfirmsASessionTheDesktopRouteDoesNot)
{
    // The route answers 200, but "ok" holds a text. That is not taken as a confirmation, so the
    // store asks the project list, and its success settles the matter.
    standIn().enqueue(kValidate, json(200, R"({"ok":"yes"})"));
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    EXPECT_EQ(store.status(), QString());
    EXPECT_EQ(store.apiReachable(), true);
    EXPECT_EQ(sent(), (QStringList{A1, A3, A4}));
}

TEST_F(AuthStoreTest, AFailedSignInForgetsTheClientsTokenButLeavesTheKeychain)
{
    const auto saved = storeSavedSession();
    AuthStore store;
    // Lets the restore finish first, so the sign-in below really replaces a session that was in
    // place.
    waitForRestore(store);
    ASSERT_TRUE(store.isAuthenticated());
    awaitTask(store.signIn(kDemo, u"wrong"_s));
    EXPECT_FALSE(store.isAuthenticated());
    EXPECT_TRUE(APIClient::shared().accessToken().isEmpty());
    // The entry remains, so a store created later would restore the old session. The running one
    // has none, as the client's empty token shows.
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), saved.accessToken);
    EXPECT_EQ(store.status(), kIncorrect);
}

// Restore and sign-out

TEST_F(AuthStoreTest, CreationRestoresASavedSessionWithoutTouchingTheNetwork)
{
    // No refresh token is saved: an access token is enough for a restored session.
    KeychainStore::Testing::set(u"saved-token"_s, u"access_token"_s);
    KeychainStore::Testing::set(u"saved@example.com"_s, u"email"_s);
    AuthStore store;
    waitForRestore(store);
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_EQ(store.email(), u"saved@example.com"_s);
    EXPECT_EQ(APIClient::shared().accessToken(), u"saved-token"_s);
    // Nothing has been asked yet, so the value is neither true nor false.
    EXPECT_EQ(store.apiReachable(), std::nullopt);

    // An entry that exists but is empty must count as no session.
    KeychainStore::Testing::set(QString(), u"access_token"_s);
    // The client still holds the first store's token. Cleared here, it shows whether the second
    // store sets one.
    APIClient::shared().setAccessToken({});
    AuthStore empty;
    waitForRestore(empty);
    EXPECT_FALSE(empty.isAuthenticated());
    EXPECT_TRUE(APIClient::shared().accessToken().isEmpty());
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(AuthStoreTest, SignOutForgetsTheSessionButNotTheVercelToken)
{
    storeSavedSession();
    // Kept in the same Keychain but not part of the session, so signing out must leave it.
    KeychainStore::Testing::set(u"vercel"_s, u"vercel_token"_s);
    AuthStore store;
    awaitTask(store.probeAPI());
    store.signOut();

    EXPECT_FALSE(store.isAuthenticated());
    EXPECT_TRUE(store.email().isEmpty());
    EXPECT_TRUE(store.status().isEmpty());
    EXPECT_TRUE(APIClient::shared().accessToken().isEmpty());
    for (const auto &account : {u"access_token"_s, u"refresh_token"_s, u"email"_s})
        EXPECT_EQ(KeychainStore::Testing::get(account), std::nullopt) << account.toStdString();
    EXPECT_EQ(KeychainStore::Testing::get(u"vercel_token"_s), u"vercel"_s);
    EXPECT_EQ(store.apiReachable(), true) << "kept";

    // A second sign-out finds nothing to remove and must not fail.
    store.signOut();
    EXPECT_FALSE(store.isAuthenticated());
    // The one request is the probe from before: signing out is done locally and tells the service
    // nothing.
    EXPECT_EQ(sent(), QStringList{A6});
}

// Reachability probe

struct ProbeCase {
    int status;
    bool reachable;
};

class ProbeTest : public AuthStoreTest, public ::testing::WithParamInterface<ProbeCase>
{
};

// Any answer proves that the service can be reached, even a refusal; from 500 on it counts as
// down. The values 499 and 500 pin the border.
TEST_P(ProbeTest, CountsEveryAnswerBelow500AsReachable)
{
    standIn().enqueue(kProbe, json(GetParam().status, ""));
    AuthStore store;
    awaitTask(store.probeAPI());
    EXPECT_EQ(store.apiReachable(), GetParam().reachable);
}

INSTANTIATE_TEST_SUITE_P(AuthStore, ProbeTest,
                         ::testing::Values(ProbeCase{200, true}, ProbeCase{401, true}, ProbeCase{404, true},
                                           ProbeCase{499, true}, ProbeCase{500, false}, ProbeCase{503, false}),
                         [](const ::testing::TestParamInfo<ProbeCase> &info) {
                             // Test names may contain letters, digits and underscores, so the
                             // status is given a prefix and becomes, for instance, status_404.
                             return "status_" + std::to_string(info.param.status);
                         });

TEST_F(AuthStoreTest, TheProbeCarriesNoTokenAndCountsATransportFailureAsUnreachable)
{
    storeSavedSession();
    AuthStore store;
    awaitTask(store.probeAPI());
    const auto &request = lastRequest(A6);
    EXPECT_EQ(request.header("X-QEL-Desktop"), "1");
    EXPECT_EQ(request.header("User-Agent"), "QELDesktop/0.4.29");
    // A session is saved and being restored, yet the probe goes out without it; it asks about the
    // service, not about the user.
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    EXPECT_EQ(store.apiReachable(), true);

    // Switched after a successful probe, so the value has to go back from true to false and is not
    // just left unset.
    pointEverythingAtAClosedPort();
    awaitTask(store.probeAPI());
    EXPECT_EQ(store.apiReachable(), false);
}

// Refresh and the unauthorized hook

TEST_F(AuthStoreTest, WithoutAStoredRefreshTokenNothingIsSent)
{
    AuthStore store;
    EXPECT_FALSE(awaitTask(store.refreshSession()));
    // The first call found no entry, this one finds an empty entry. Both must stop before a
    // request.
    KeychainStore::Testing::set(QString(), u"refresh_token"_s);
    EXPECT_FALSE(awaitTask(store.refreshSession()));
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(AuthStoreTest, TheServiceRefreshStoresTheNewSession)
{
    const auto saved = storeSavedSession();
    // Deliberately not the address of the session, so the checks below can tell whether the
    // reply's address replaced it.
    KeychainStore::Testing::set(u"old@example.com"_s, u"email"_s);
    AuthStore store;
    ASSERT_TRUE(awaitTask(store.refreshSession()));

    EXPECT_EQ(sent(), QStringList{A2});
    EXPECT_EQ(lastRequest(A2).json.value("refresh_token"_L1).toString(), saved.refreshToken);
    const auto accessToken = KeychainStore::Testing::get(u"access_token"_s);
    EXPECT_NE(accessToken, saved.accessToken);
    EXPECT_EQ(APIClient::shared().accessToken(), accessToken);
    // The service hands out a new refresh token with each renewal, so the new one must be stored
    // as well.
    EXPECT_NE(KeychainStore::Testing::get(u"refresh_token"_s), saved.refreshToken);
    EXPECT_EQ(store.email(), kDemo) << "the reply's user";
    EXPECT_EQ(KeychainStore::Testing::get(u"email"_s), kDemo);
    EXPECT_TRUE(store.status().isEmpty());
}

TEST_F(AuthStoreTest, AServiceReplyWithoutRefreshTokenKeepsTheStoredOne)
{
    const auto saved = storeSavedSession();
    // The reply has neither a refresh token nor a user, so both the stored refresh token and the
    // address must stay.
    standIn().enqueue(kRefresh, json(200, R"({"access_token":"renewed"})"));
    AuthStore store;
    ASSERT_TRUE(awaitTask(store.refreshSession()));
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), u"renewed"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s), saved.refreshToken);
    EXPECT_EQ(store.email(), kDemo);
}

TEST_F(AuthStoreTest, AnEmptyServiceTokenFallsBackToTheDirectGrantWhichKeepsTheEmail)
{
    const auto saved = storeSavedSession();
    KeychainStore::Testing::set(u"kept@example.com"_s, u"email"_s);
    // The reply names another address next to its empty token. Since the token is unusable,
    // nothing from this reply may be kept, the address included.
    standIn().enqueue(kRefresh, json(200, R"({"access_token":"","user":{"email":"x@example.com"}})"));
    AuthStore store;
    ASSERT_TRUE(awaitTask(store.refreshSession()));

    EXPECT_EQ(sent(), (QStringList{A2, H2}));
    const auto &grant = lastRequest(H2);
    EXPECT_EQ(grant.body, R"({"refresh_token":")" + saved.refreshToken.toUtf8() + R"("})");
    EXPECT_EQ(grant.header("apikey"), AppConfig::supabaseAnonKey().toUtf8());
    EXPECT_TRUE(grant.header("X-QEL-Desktop").isEmpty());
    // The direct grant renews tokens without touching the address, so it stays at the stored value
    // even though the session was issued for the demo account.
    EXPECT_EQ(store.email(), u"kept@example.com"_s);
    EXPECT_EQ(APIClient::shared().accessToken(), KeychainStore::Testing::get(u"access_token"_s));
    EXPECT_NE(KeychainStore::Testing::get(u"access_token"_s), saved.accessToken);
}

TEST_F(AuthStoreTest, AFailedRefreshChangesNothing)
{
    const auto saved = storeSavedSession();
    standIn().enqueue(kRefresh, json(401, R"({"error":"Invalid refresh token"})"));
    // Comes with a refresh token to show that an answer without an access token is dropped as a
    // whole: r2 must not reach the Keychain.
    standIn().enqueue(kTokenGrant, json(200, R"({"access_token":"","refresh_token":"r2"})"));
    AuthStore store;
    EXPECT_FALSE(awaitTask(store.refreshSession())) << "an empty direct token is no session";

    // The second round fails with server errors on both routes instead.
    standIn().enqueue(kRefresh, json(500, ""));
    standIn().enqueue(kTokenGrant, json(503, R"({"msg":"Try later"})"));
    EXPECT_FALSE(awaitTask(store.refreshSession()));

    // Both rounds went on to the direct grant, one after a 401 and one after a 500. A sign-in, by
    // contrast, stops at those answers.
    EXPECT_EQ(sent(), (QStringList{A2, H2, A2, H2}));
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), saved.accessToken);
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s), saved.refreshToken);
    EXPECT_EQ(APIClient::shared().accessToken(), saved.accessToken);
}

TEST_F(AuthStoreTest, AnExpiredTokenIsRefreshedAndTheRequestRepeatedOnce)
{
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    // Remembered before the renewal, as the client holds just the current token.
    const QString expired = APIClient::shared().accessToken();
    standIn().state().expireAccessTokens();
    // Drops the sign-in's requests, so the indexes 0 and 2 below are the first attempt and its
    // repeat.
    standIn().clearRequests();

    const auto projects = awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_TRUE(projects);
    EXPECT_TRUE(projects->value("projects"_L1).isArray());
    EXPECT_EQ(sent(), (QStringList{A4, A2, A4}));
    EXPECT_EQ(standIn().requests().at(0).header("Authorization"), "Bearer " + expired.toUtf8());
    EXPECT_NE(APIClient::shared().accessToken(), expired);
    EXPECT_EQ(standIn().requests().at(2).header("Authorization"),
              "Bearer " + APIClient::shared().accessToken().toUtf8());
}

TEST_F(AuthStoreTest, CallersThatNeedAFreshTokenAtOnceShareOneRefresh)
{
    storeSavedSession();
    AuthStore store;
    auto first = startHeldRefresh(store, R"({"access_token":"renewed","refresh_token":"renewed-r"})");
    // Started while the first refresh is held by the service, so both calls find one on its way
    // and must wait for it instead of sending their own.
    auto second = store.refreshSession();
    auto third = store.refreshIfNeeded();
    // Released after all three have started. Earlier, the first could finish and the others would
    // refresh again.
    standIn().releaseHeld();

    EXPECT_TRUE(awaitTask(std::move(first)));
    EXPECT_TRUE(awaitTask(std::move(second)));
    awaitTask(std::move(third));
    // Matters beyond saving traffic: a refresh token is replaced when it is used, so a second
    // request with the old one could be refused.
    EXPECT_EQ(sent(), QStringList{A2});
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), u"renewed"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s), u"renewed-r"_s);

    // Once it has landed, the next caller refreshes anew.
    awaitTask(store.refreshSession());
    // One for the three callers above, one for this call: a finished refresh is not reused.
    EXPECT_EQ(sent().count(A2), 2);
}

TEST_F(AuthStoreTest, RequestsThatMeetAnExpiredTokenTogetherShareOneRefresh)
{
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    standIn().state().expireAccessTokens();
    standIn().clearRequests();

    // Both requests are started before either is awaited, so both go out with the expired token.
    auto first = APIClient::shared().requestJSON({.path = u"/api/projects"_s});
    auto second = APIClient::shared().requestJSON({.path = u"/api/projects"_s});
    EXPECT_TRUE(awaitTask(std::move(first)));
    EXPECT_TRUE(awaitTask(std::move(second)));
    EXPECT_EQ(sent().count(A2), 1);
    // Two first attempts and two repeats, with the single refresh between them.
    EXPECT_EQ(sent().count(A4), 4);
}

TEST_F(AuthStoreTest, ARefreshThatLandsAfterSignOutStoresNothing)
{
    storeSavedSession();
    AuthStore store;
    auto refresh = startHeldRefresh(store, R"({"access_token":"late","refresh_token":"late-r"})");
    // The refresh is still waiting for its reply here. That reply is a valid success, so the
    // sign-out is the sole reason for dropping it.
    store.signOut();
    standIn().releaseHeld();

    // The waiting caller is told false, since there is no session any more that its request could
    // use.
    EXPECT_FALSE(awaitTask(std::move(refresh)));
    EXPECT_FALSE(store.isAuthenticated());
    EXPECT_FALSE(KeychainStore::Testing::get(u"access_token"_s).has_value());
    EXPECT_FALSE(KeychainStore::Testing::get(u"refresh_token"_s).has_value());
    EXPECT_TRUE(APIClient::shared().accessToken().isEmpty());
    EXPECT_EQ(sent(), QStringList{A2}) << "nor is the direct grant tried";
}

TEST_F(AuthStoreTest, ARefreshThatLandsAfterANewSignInLeavesTheNewSession)
{
    storeSavedSession();
    AuthStore store;
    auto refresh = startHeldRefresh(store, R"({"access_token":"stale","refresh_token":"stale-r"})");
    // The sign-in does not wait for the held refresh and stores its own session first.
    awaitTask(store.signIn(kDemo, kDemoPassword));
    const auto fresh = KeychainStore::Testing::get(u"access_token"_s);
    ASSERT_TRUE(fresh.has_value());
    standIn().releaseHeld();

    // The late reply belongs to the earlier session. Storing it would swap the new tokens for
    // stale ones without anyone noticing.
    EXPECT_FALSE(awaitTask(std::move(refresh)));
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), fresh);
    EXPECT_EQ(APIClient::shared().accessToken(), *fresh);
}

TEST_F(AuthStoreTest, TheHookOfAStoreThatIsGoneRefreshesNothing)
{
    storeSavedSession();
    auto store = std::make_unique<AuthStore>();
    // Expired so that the request below is refused and the client calls its hook.
    standIn().state().expireAccessTokens();
    // The client outlives the store and may still have the hook the store gave it, so that hook
    // has to cope with the store being gone.
    store.reset();

    const auto projects = awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s}));
    EXPECT_FALSE(projects);
    // A single request: no refresh, and no repeat either.
    EXPECT_EQ(sent(), QStringList{A4});
}

// A keyring that asks, a service that forgets

TEST_F(AuthStoreTest, WhileTheKeyringAsksTheSessionWorksAndARefreshTakesEffectAtOnce)
{
    AuthStore store;
    waitForRestore(store);
    // Counts how often the user is told that the session will not be kept.
    QSignalSpy told(&store, &AuthStore::sessionNotRemembered);
    // Set after the restore is over, so what waits below is the sign-in's own write. The writes
    // now stay pending as if a prompt were open.
    KeychainStore::Testing::holdStores();
    awaitTask(store.signIn(kDemo, kDemoPassword));
    ASSERT_TRUE(store.isAuthenticated());
    EXPECT_TRUE(store.status().isEmpty()) << "validated while the keyring asks";
    ASSERT_TRUE(waitUntil([] { return KeychainStore::Testing::isStoreWaiting(); }));

    // The token expires while the keyring still asks: the refresh takes effect at once, and the
    // repeated request carries the new token.
    const QString expired = APIClient::shared().accessToken();
    // Expires the access token while its write is still waiting. The refresh below therefore has
    // to work from the session in memory, since the Keychain may not have it yet.
    standIn().state().expireAccessTokens();
    standIn().clearRequests();
    const auto projects = awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_TRUE(projects) << projects.error().description().toStdString();
    EXPECT_EQ(sent(), (QStringList{A4, A2, A4}));
    const QString renewed = APIClient::shared().accessToken();
    EXPECT_NE(renewed, expired);
    EXPECT_EQ(standIn().requests().constLast().header("Authorization"), "Bearer " + renewed.toUtf8());
    EXPECT_TRUE(KeychainStore::Testing::isStoreWaiting()) << "all the while the keyring asked";
    EXPECT_TRUE(told.isEmpty());

    // Its prompt is cancelled: that is said once, and the keyring is not asked again in this run.
    KeychainStore::Testing::releaseStores(true);
    ASSERT_TRUE(waitUntil([&told] { return told.size() == 1; }));
    // A further refresh produces a new session to store. It must work as before, but must neither
    // open another prompt nor tell the user again.
    standIn().state().expireAccessTokens();
    ASSERT_TRUE(awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s})));
    // One refresh while the prompt was open and one after it was cancelled.
    EXPECT_EQ(sent().count(A2), 2);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), std::nullopt);
    // The keyring was asked a single time, although a sign-in and two refreshes each had a session
    // to store.
    EXPECT_EQ(KeychainStore::Testing::storesAskedCount(), 1);
    EXPECT_EQ(told.size(), 1);
}

// A session is queued for the keyring as it is taken: nothing is asked for it once its store is
// gone, and it lands under the service it was asked for, whatever comes after.
TEST_F(AuthStoreTest, ASessionIsQueuedForTheKeyringAsItIsTaken)
{
    // Held by pointer so that it can be destroyed while its writes are still waiting.
    auto store = std::make_unique<AuthStore>();
    waitForRestore(*store);
    KeychainStore::Testing::holdStores();
    awaitTask(store->signIn(kDemo, kDemoPassword));
    ASSERT_TRUE(waitUntil([] { return KeychainStore::Testing::isStoreWaiting(); }));
    // The queue has to carry all it needs by now: nothing can be read from the store after this.
    store.reset();

    const QString ours = KeychainStore::Testing::service();
    // Changes the name entries are stored under before the writes go ahead. A write that looked
    // the name up late would end up under the new one.
    KeychainStore::Testing::setService(ours + u"-next"_s);
    KeychainStore::Testing::releaseStores(false);
    // Nothing under the new name; back under the old one the session is complete.
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s), std::nullopt);
    KeychainStore::Testing::setService(ours);
    EXPECT_TRUE(KeychainStore::Testing::get(u"refresh_token"_s).has_value());
    EXPECT_EQ(KeychainStore::Testing::get(u"email"_s), kDemo);
    // One write each for the access token, the refresh token and the address.
    EXPECT_EQ(KeychainStore::Testing::storesAskedCount(), 3);
}

// The service restarted and knows the session no more.
TEST_F(AuthStoreTest, ASessionTheServiceForgotEndsKeepingItsAddressAndNothingIsSentForIt)
{
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    const QByteArray bearer = "Bearer " + APIClient::shared().accessToken().toUtf8();
    // The restarted service knows neither token and starts with an empty list of requests, which
    // is why the sign-in is missing from the sequence below.
    restartStandIn();
    // Assertions inside restartStandIn() end just that function, so a failure there has to be
    // checked for here.
    ASSERT_FALSE(HasFatalFailure());

    const auto projects = awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(projects);
    EXPECT_EQ(projects.error().description(), u"Your session expired. Please sign in again."_s);
    // The request is refused, then both refresh routes refuse the token. There is no repeat, since
    // nothing new could be sent with it.
    EXPECT_EQ(sent(), (QStringList{A4, A2, H2}));
    EXPECT_FALSE(store.isAuthenticated());
    EXPECT_EQ(store.email(), kDemo) << "kept for the sign-in screen";
    EXPECT_EQ(store.status(), u"Session expired. Sign in again."_s);
    EXPECT_TRUE(store.statusIsError());
    // The address is removed from the Keychain as well, so it survives for this run in the store
    // alone.
    for (const auto &account : {u"access_token"_s, u"refresh_token"_s, u"email"_s})
        EXPECT_EQ(KeychainStore::Testing::get(account), std::nullopt) << account.toStdString();

    // A poller's next turn sends nothing, and a refresh has nothing left to send.
    const auto status = awaitTask(APIClient::shared().requestJSON({.path = u"/api/workspace/env/status"_s}));
    EXPECT_FALSE(status);
    EXPECT_FALSE(awaitTask(store.refreshSession()));
    // Still the three from before: neither the poller's request nor the refresh reached the
    // service.
    EXPECT_EQ(standIn().requests().size(), 3);

    // A new sign-in is a new session.
    awaitTask(store.signIn(kDemo, kDemoPassword));
    ASSERT_TRUE(awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s})));
    EXPECT_TRUE(store.status().isEmpty());
    // Skips the first three, of which the opening request carried the old token. From the new
    // sign-in on it must not appear again.
    for (const auto &request : standIn().requests().sliced(3))
        EXPECT_NE(request.header("Authorization"), bearer) << request.path.toStdString();
}

// A reply that is neither a new session nor a refusal by the service.
struct HostileRefreshCase {
    const char *name;
    ScriptedReply reply;
};

void PrintTo(const HostileRefreshCase &c, std::ostream *out)
{
    *out << c.name;
}

class HostileRefreshTest : public AuthStoreTest, public ::testing::WithParamInterface<HostileRefreshCase>
{
};

// Both refresh routes answer with what is not the service's JSON: the request fails with the
// session's sentence, never markup, and the session, which nobody refused, renews itself later.
TEST_P(HostileRefreshTest, FailsWithASentenceAndKeepsTheSession)
{
    AuthStore store;
    awaitTask(store.signIn(kDemo, kDemoPassword));
    standIn().state().expireAccessTokens();
    standIn().enqueue(kRefresh, GetParam().reply);
    standIn().enqueue(kTokenGrant, GetParam().reply);

    const auto projects = awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(projects);
    const QString shown = projects.error().description();
    EXPECT_EQ(shown, u"Your session expired. Please sign in again."_s);
    EXPECT_FALSE(shown.contains(u'<'));
    // The session ends when the service refuses it, not when a reply makes no sense; otherwise a
    // short outage would sign users out.
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_TRUE(store.status().isEmpty());

    // The same session is used again without a new sign-in. Its refresh token was never used up,
    // so this time the renewal works and the count of A2 reaches 2.
    ASSERT_TRUE(awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s})));
    EXPECT_EQ(sent().count(A2), 2);
}

// A page with a failing status, a page with a success status, and JSON that stops after 12 bytes,
// before its first token is complete.
INSTANTIATE_TEST_SUITE_P(
    AuthStore, HostileRefreshTest,
    ::testing::Values(
        HostileRefreshCase{"gateway_page",
                           ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")},
        HostileRefreshCase{"page_with_success", ScriptedReply::raw(200, "<html>maintenance</html>", "text/html")},
        HostileRefreshCase{"cut_body",
                           ScriptedReply::cut(R"({"access_token":"sa_cut","refresh_token":"sr_cut"})", 12)}),
    CaseName());

// Start-up check

struct BootstrapCase {
    const char *name;
    // Runs before the store is created; it fills the Keychain and sets how the service will
    // answer.
    std::function<void(StandInService &)> setup;
    QString status;
    bool signedIn;
    // Shows the steps taken: renew by A2, then by H2, validate by A3, then by A4, and probe by A6.
    QStringList sent;
    // A session that ends keeps its address for the sign-in screen.
    QString email = u"demo@example.com"_s;
};

void PrintTo(const BootstrapCase &c, std::ostream *out)
{
    *out << c.name;
}

class BootstrapTest : public AuthStoreTest, public ::testing::WithParamInterface<BootstrapCase>
{
};

TEST_P(BootstrapTest, RenewsValidatesOrEndsTheRestoredSession)
{
    const BootstrapCase &c = GetParam();
    // Must come before the next line, because creating the store starts reading the Keychain.
    c.setup(standIn());
    AuthStore store;
    QSignalSpy status(&store, &AuthStore::statusChanged);
    awaitTask(store.bootstrap());

    EXPECT_EQ(store.status(), c.status);
    EXPECT_EQ(store.statusIsError(), !c.status.isEmpty());
    EXPECT_EQ(store.isAuthenticated(), c.signedIn);
    EXPECT_EQ(store.email(), c.email);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s).has_value(), c.signedIn);
    // Both tokens share the session's fate: kept together or removed together.
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s).has_value(), c.signedIn);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(store.apiReachable(), true);
    // Without a saved session the status may not change at all, so the first text is checked just
    // when there is one.
    if (!status.isEmpty()) {
        EXPECT_EQ(status.constFirst().at(0).toString(), u"Checking session…"_s);
    }
}

// A renewal comes first whenever a refresh token is saved, even if the access token is still good,
// and is followed by one validation. When both routes refuse it, the session ends without a
// validation. When they merely fail, the old token is validated by both requests, and the session
// stays even if those are refused. Cases that do not end in a confirmed session finish with the
// probe.
INSTANTIATE_TEST_SUITE_P(
    AuthStore, BootstrapTest,
    ::testing::Values(BootstrapCase{"signed_out_only_probes", [](StandInService &) {}, {}, false, {A6}, {}},
                      BootstrapCase{
                          "valid_session", [](StandInService &s) { storeSavedSession(s); }, {}, true, {A2, A3}},
                      BootstrapCase{"expired_access_token_is_renewed",
                                    [](StandInService &s) {
                                        storeSavedSession(s);
                                        // Makes the saved access token useless but leaves the
                                        // refresh token valid.
                                        s.state().expireAccessTokens();
                                    },
                                    {},
                                    true,
                                    {A2, A3}},
                      BootstrapCase{"expired_without_refresh_token_signs_out",
                                    [](StandInService &s) {
                                        // The second argument leaves out the refresh token, so
                                        // there is no way to renew. Validation is the sole check
                                        // left, and its refusal ends the session.
                                        storeSavedSession(s, false);
                                        s.state().expireAccessTokens();
                                    },
                                    u"Session expired. Sign in again."_s,
                                    false,
                                    {A3, A4, A6}},
                      BootstrapCase{"refused_refresh_ends_the_session",
                                    [](StandInService &s) {
                                        storeSavedSession(s);
                                        // Replaces the valid refresh token with one the service
                                        // never issued, so both routes refuse it by themselves.
                                        KeychainStore::Testing::set(u"sr_unknown"_s, u"refresh_token"_s);
                                        s.state().expireAccessTokens();
                                    },
                                    u"Session expired. Sign in again."_s,
                                    false,
                                    {A2, H2, A6}},
                      BootstrapCase{"failed_refresh_keeps_the_session",
                                    [](StandInService &s) {
                                        storeSavedSession(s);
                                        s.state().expireAccessTokens();
                                        // Neither 502 nor 503 says anything about the token, so
                                        // this is a failure and not a refusal. The access token is
                                        // expired too, yet the session is kept and the user is
                                        // asked to try again.
                                        s.enqueue(kRefresh, json(502, ""));
                                        s.enqueue(kTokenGrant, json(503, ""));
                                    },
                                    u"Could not verify session. Pull to refresh or sign in again."_s,
                                    true,
                                    {A2, H2, A3, A4, A6}}),
    CaseName());

TEST_F(AuthStoreTest, AnUnreachableServiceLeavesTheRestoredSessionInPlace)
{
    const auto saved = storeSavedSession();
    pointEverythingAtAClosedPort();
    AuthStore store;
    awaitTask(store.bootstrap());
    EXPECT_EQ(store.status(), u"Could not verify session. Pull to refresh or sign in again."_s);
    EXPECT_TRUE(store.statusIsError());
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_EQ(store.apiReachable(), false);
    // Being offline at start-up must not cost the user the session, so both tokens stay as they
    // were.
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), saved.accessToken);
    EXPECT_EQ(KeychainStore::Testing::get(u"refresh_token"_s), saved.refreshToken);
}

TEST_F(AuthStoreTest, RefreshIfNeededRenewsOnlyASessionThisRunHasNotRenewed)
{
    storeSavedSession();
    AuthStore store;
    // The restored token is of unknown age, so the first call renews it. The second finds that
    // this run has already done so and sends nothing.
    awaitTask(store.refreshIfNeeded());
    awaitTask(store.refreshIfNeeded());
    EXPECT_EQ(sent(), QStringList{A2}) << "the restored session, once";

    // No refresh right after a sign-in.
    store.signOut();
    // A token from a fresh sign-in counts as renewed too, so the call after it has nothing to do.
    awaitTask(store.signIn(kDemo, kDemoPassword));
    standIn().clearRequests();
    awaitTask(store.refreshIfNeeded());
    EXPECT_TRUE(sent().isEmpty());
}

// Secrets

TEST_F(AuthStoreTest, NeitherPasswordNorTokenIsEverLogged)
{
    // The text is unlikely to occur in a log by chance, so a match means the password itself was
    // written.
    const QString password = u"pässword-only-in-this-test-7f3a"_s;
    standIn().state().addAccount({u"logger@example.com"_s, password, true});
    // Turns on debug messages, which are usually hidden, so that these are searched as well.
    QLoggingCategory::setFilterRules(u"*.debug=true"_s);
    QStringList secrets{password};
    {
        // Starts capturing before the store exists, so messages from its creation and restore are
        // included.
        const MessageCapture capture;
        AuthStore store;
        awaitTask(store.signIn(u"logger@example.com"_s, password));
        // Tokens are collected after each step, because the next one replaces them and the earlier
        // values must not be logged either.
        secrets << KeychainStore::Testing::get(u"access_token"_s).value_or(QString())
                << KeychainStore::Testing::get(u"refresh_token"_s).value_or(QString());
        // Makes the start-up check go through a renewal, which handles both the old and the new
        // tokens.
        standIn().state().expireAccessTokens();
        awaitTask(store.bootstrap());
        secrets << KeychainStore::Testing::get(u"access_token"_s).value_or(QString())
                << KeychainStore::Testing::get(u"refresh_token"_s).value_or(QString());
        // Sends the second sign-in over the direct route, whose request is built separately and
        // also carries the password.
        standIn().enqueue(kSignIn, json(404, ""));
        awaitTask(store.signIn(u"logger@example.com"_s, password));
        secrets << KeychainStore::Testing::get(u"access_token"_s).value_or(QString());

        for (const QString &secret : std::as_const(secrets)) {
            // A token missing from the Keychain would be an empty text here, and every text
            // contains that. The length check stops with a clear failure instead.
            ASSERT_GE(secret.size(), 8);
            EXPECT_FALSE(capture.contains(secret)) << "a secret reached the log";
        }
    }
    QLoggingCategory::setFilterRules(QString());
}

// A keyring that keeps nothing

TEST(AuthStoreWithoutSecretService, SignsInAndSaysOnceThatTheSessionWillNotBeRemembered)
{
    // The separate program gets an empty home folder, removed at the end, so it neither finds nor
    // leaves entries of the user running the tests.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess probe;
    // The probe runs as a process of its own because its environment must lack the secret service
    // from the start, which the running test program cannot arrange for itself. It also needs no
    // fixture, so this test is not skipped without a session bus.
    probe.setProcessEnvironment(withoutSecretService(home.path()));
    probe.start(QStringLiteral(QEL_SESSION_MEMORY_PROBE), QStringList());
    // Waits up to 60 seconds. The assertion stops the test on a timeout, as the exit code and
    // output mean nothing before the process has ended.
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The output has both results: the sign-in worked without a keyring, and the message was given
    // a single time.
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "signed-in told 1") << "once, though three sessions were stored";
}
