#include "service/APIClient.h"
#include "service/APIClientTesting.h"
#include "service/AppConfig.h"
#include "service/AppConfigTesting.h"

#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::RouteKey;
using standin::ScriptedReply;

namespace {

// Used both to queue replies and to count arrivals, so the two refer to the same route.
const RouteKey kProjects{"GET", u"/api/projects"_s};

class APIClientTest : public StandInTest
{
protected:
    APIClient &client() { return APIClient::shared(); }

    // Leaves allowRetry at its default, so a 401 met through this helper goes through the
    // unauthorized hook. Tests that must avoid the hook call request() themselves.
    ServiceResult<QByteArray> get(const QString &path, QueryItems query = {})
    {
        return awaitTask(client().request({.path = path, .query = std::move(query)}));
    }

    // Signs the demo account in at the stand-in and hands its token to the client.
    void signInDemo() { client().setAccessToken(standIn().state().issueSession(u"demo@example.com"_s).accessToken); }
};

// A success becomes a marker text, so a test that expected a failure shows a readable mismatch
// instead of asking a successful result for its error.
QString descriptionOf(const ServiceResult<QByteArray> &result)
{
    return result ? u"<success>"_s : result.error().description();
}

} // namespace

TEST_F(APIClientTest, SendsTheProgramsHeadersInOrder)
{
    signInDemo();
    // The assertion guards the next step too: constLast() needs at least one recorded request.
    ASSERT_TRUE(get(u"/api/projects"_s));

    const auto &request = standIn().requests().constLast();
    QList<QByteArray> ours;
    for (const auto &[name, value] : request.headers) {
        // Qt adds headers of its own, such as Host, so just the five named here are compared, in
        // the order they arrived. Content-Type is in the filter although it is not expected, so
        // that sending it with a GET makes the lists differ.
        if (QList<QByteArray>{"Accept", "X-QEL-Desktop", "User-Agent", "Authorization", "Content-Type"}.contains(name))
            ours.append(name);
    }
    EXPECT_EQ(ours, (QList<QByteArray>{"Accept", "X-QEL-Desktop", "User-Agent", "Authorization"}));
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("X-QEL-Desktop"), "1");
    EXPECT_EQ(request.header("User-Agent"), "QELDesktop/0.4.29");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + client().accessToken().toUtf8());
    EXPECT_TRUE(request.header("apikey").isEmpty());
    EXPECT_EQ(AppConfig::userAgent(), u"QELDesktop/"_s + AppConfig::appVersion());
}

TEST_F(APIClientTest, AnEmptyTokenSendsNoAuthorization)
{
    // An empty token must leave the header out altogether, not send "Bearer " with nothing after
    // it.
    client().setAccessToken(QString());
    get(u"/api/desktop/releases"_s);
    EXPECT_TRUE(standIn().requests().constLast().header("Authorization").isEmpty());
}

TEST_F(APIClientTest, QueryItemsReplaceThePathsQueryOnlyWhenGiven)
{
    get(u"/api/desktop/releases?platform=macos_universal"_s);
    EXPECT_EQ(standIn().requests().constLast().target, "/api/desktop/releases?platform=macos_universal");

    get(u"/api/desktop/releases"_s);
    EXPECT_EQ(standIn().requests().constLast().target, "/api/desktop/releases");

    get(u"/api/desktop/releases?platform=macos_universal"_s, {{u"projectId"_s, u"a b&c=d/é"_s}});
    // The given item replaces the path's own query, so platform is gone. The value contains a
    // space, an ampersand, an equals sign, a slash and a non-ASCII letter: badly encoded, it would
    // split into a second item or come back changed, which the decoded value and the count of 1
    // rule out.
    const auto &request = standIn().requests().constLast();
    EXPECT_FALSE(request.target.contains("platform"));
    EXPECT_EQ(request.query.queryItemValue(u"projectId"_s, QUrl::FullyDecoded), u"a b&c=d/é"_s);
    EXPECT_EQ(request.query.queryItems().size(), 1);
}

TEST_F(APIClientTest, ABodyLessPostHasNoContentTypeAndAJsonBodyIsCompact)
{
    signInDemo();
    awaitTask(client().request({.path = u"/api/projects"_s, .method = u"POST"_s}));
    EXPECT_TRUE(standIn().requests().constLast().header("Content-Type").isEmpty());
    EXPECT_TRUE(standIn().requests().constLast().body.isEmpty());

    // The body is compared byte by byte, so indentation or spaces after the colon would fail the
    // test.
    awaitTask(client().request(
        {.path = u"/api/projects"_s, .method = u"POST"_s, .body = QJsonObject{{u"title"_s, u"Notes"_s}}}));
    EXPECT_EQ(standIn().requests().constLast().header("Content-Type"), "application/json");
    EXPECT_EQ(standIn().requests().constLast().body, R"({"title":"Notes"})");
}

TEST_F(APIClientTest, AnUnauthorizedReplyCallsTheHookOnceAndRepeatsOnce)
{
    int hookCalls = 0;
    client().setOnUnauthorized([this, &hookCalls]() -> QCoro::Task<bool> {
        ++hookCalls;
        // The hook stores a valid token before it answers true, and the client reads the token
        // again for the repeat. That is why the repeat succeeds and carries the new header.
        signInDemo();
        co_return true;
    });
    client().setAccessToken(u"expired"_s);
    ASSERT_TRUE(get(u"/api/projects"_s));
    EXPECT_EQ(hookCalls, 1);
    // One refused request and one repeat.
    EXPECT_EQ(standIn().count(kProjects), 2);
    EXPECT_EQ(standIn().requests().constLast().header("Authorization"), "Bearer " + client().accessToken().toUtf8());

    // A second 401 on the repeat fails without entering the hook again.
    standIn().enqueue(kProjects, ScriptedReply::raw(401, ""));
    // Two replies are needed, one for the request and one for its repeat. The totals then grow
    // from 1 to 2 hook calls and from 2 to 4 requests; a client that kept retrying would go past
    // both.
    standIn().enqueue(kProjects, ScriptedReply::raw(401, ""));
    const auto failed = get(u"/api/projects"_s);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(standIn().count(kProjects), 4);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().apiError(), APIError::unauthorized());
}

TEST_F(APIClientTest, WithoutRetryOrWhenTheHookDeclinesTheUnauthorizedReplyFails)
{
    int hookCalls = 0;
    client().setOnUnauthorized([&hookCalls]() -> QCoro::Task<bool> {
        ++hookCalls;
        co_return false;
    });
    client().setAccessToken(u"expired"_s);
    // The hook answers false, so there is no repeat and the count stays at 1.
    const auto declined = get(u"/api/projects"_s);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(standIn().count(kProjects), 1);
    // The session's sentence, not the service's own text; the refused token is not sent again.
    EXPECT_EQ(descriptionOf(declined), u"Your session expired. Please sign in again."_s);
    EXPECT_TRUE(client().accessToken().isEmpty());

    // With allowRetry off the hook is not asked, whatever the reply. A refresh made with such a
    // request therefore cannot trigger another refresh.
    awaitTask(client().request({.path = u"/api/projects"_s, .allowRetry = false}));
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(APIClientTest, ARepeatThatMeetsA401TooReadsAsTheSessionsEndNotTheServicesWords)
{
    // Answers true without changing the token, so the repeat goes out and meets the second queued
    // 401. The sentence must be the session's even though both replies carry a message of the
    // service.
    client().setOnUnauthorized([]() -> QCoro::Task<bool> { co_return true; });
    client().setAccessToken(u"expired"_s);
    standIn().enqueue(kProjects, ScriptedReply::raw(401, R"({"error":"JWT expired"})"));
    standIn().enqueue(kProjects, ScriptedReply::raw(401, R"({"error":"JWT expired"})"));
    const auto failed = get(u"/api/projects"_s);
    EXPECT_EQ(standIn().count(kProjects), 2);
    EXPECT_EQ(descriptionOf(failed), u"Your session expired. Please sign in again."_s);
    EXPECT_TRUE(client().accessToken().isEmpty()) << "the refused token is not sent again";
}

TEST_F(APIClientTest, AfterTheSessionEndedNothingIsSentForItUntilANewToken)
{
    int hookCalls = 0;
    client().setOnUnauthorized([&hookCalls]() -> QCoro::Task<bool> {
        ++hookCalls;
        co_return false;
    });
    signInDemo();
    // Ending the session is more than clearing the token. With an empty token a request still goes
    // out, as an earlier test shows; after endSession() a normal request fails inside the client,
    // with nothing sent and the hook not called.
    client().endSession();
    EXPECT_TRUE(client().accessToken().isEmpty());
    EXPECT_EQ(descriptionOf(get(u"/api/projects"_s)), u"Your session expired. Please sign in again."_s);
    EXPECT_TRUE(standIn().requests().isEmpty());
    EXPECT_EQ(hookCalls, 0);

    // The session's own calls still go out, without a token.
    awaitTask(client().request({.path = u"/api/desktop/releases"_s, .allowRetry = false}));
    ASSERT_EQ(standIn().requests().size(), 1);
    EXPECT_TRUE(standIn().requests().constLast().header("Authorization").isEmpty());

    // Setting a token is what lifts the ended state. The count of 1 confirms that the earlier
    // attempt never reached the service.
    signInDemo();
    EXPECT_TRUE(get(u"/api/projects"_s));
    EXPECT_EQ(standIn().count(kProjects), 1);
}

struct ErrorReplyCase {
    const char *name;
    int status;
    QByteArray body;
    QByteArray contentType;
    // The exact sentence the user sees, whether taken from the body or built from the status.
    QString description;
};

// GoogleTest finds this by overload when it prints a parameter; without it a failure would show
// the fields as raw bytes.
void PrintTo(const ErrorReplyCase &c, std::ostream *out)
{
    *out << c.name;
}

class ErrorReplyTest : public APIClientTest, public ::testing::WithParamInterface<ErrorReplyCase>
{
};

// The reply is queued for a client without a token from this test. That matters for the 401 cases:
// here the service's "Token revoked" is shown, whereas a refused token whose repeat fails too
// gives the session's sentence, as tested above.
TEST_P(ErrorReplyTest, ShowsTheServersMessageOrTheStatus)
{
    const ErrorReplyCase &c = GetParam();
    standIn().enqueue(kProjects, ScriptedReply::raw(c.status, c.body, c.contentType));
    EXPECT_EQ(descriptionOf(get(u"/api/projects"_s)), c.description);
}

// A sentence built from the status has the number, the standard phrase and, for a failure that may
// pass, the advice to try again. The table shows the variations: 404 gets no advice, 429 does, and
// 599 has no phrase, so the number stands alone.
const QString kInternalError = u"The service answered 500 Internal Server Error — try again."_s;
const QString kBadGateway = u"The service answered 502 Bad Gateway — try again."_s;
const QByteArray kGatewayPage = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                "</body>\r\n</html>\r\n";

// Only the service's own JSON message is shown; any other body reads as a sentence with the status.
INSTANTIATE_TEST_SUITE_P(
    APIClient, ErrorReplyTest,
    ::testing::Values(
        ErrorReplyCase{"error_key", 500, R"({"error":"Quota reached"})", "application/json", u"Quota reached"_s},
        ErrorReplyCase{"empty_error_then_msg", 500, R"({"error":"","msg":"Boom"})", "application/json", u"Boom"_s},
        ErrorReplyCase{"message_key", 400, R"({"message":"Bad title"})", "application/json", u"Bad title"_s},
        ErrorReplyCase{"no_known_key", 500, R"({"detail":"x"})", "application/json", kInternalError},
        ErrorReplyCase{"non_text_values", 500, R"({"error":5,"msg":null,"message":[]})", "application/json",
                       kInternalError},
        ErrorReplyCase{"blank_message", 500, R"({"error":"  "})", "application/json", kInternalError},
        ErrorReplyCase{"plain_text_is_not_shown", 500, "  Upstream down \n", "text/plain", kInternalError},
        ErrorReplyCase{"json_list_is_not_shown", 500, "[1,2]", "application/json", kInternalError},
        ErrorReplyCase{"empty_body", 500, "", "text/plain", kInternalError},
        ErrorReplyCase{"blank_body", 500, " \n\t", "text/plain", kInternalError},
        ErrorReplyCase{"invalid_utf8", 500, "\xff\xfe", "text/plain", kInternalError},
        ErrorReplyCase{"html_gateway_page", 502, kGatewayPage, "text/html", kBadGateway},
        ErrorReplyCase{"html_not_found_page", 404, "<html><body>Not here</body></html>", "text/html",
                       u"The service answered 404 Not Found."_s},
        ErrorReplyCase{"status_without_phrase", 599, "", "text/plain", u"The service answered 599 — try again."_s},
        ErrorReplyCase{"rate_limited", 429, "<p>slow down</p>", "text/html",
                       u"The service answered 429 Too Many Requests — try again."_s},
        ErrorReplyCase{"unauthorized_with_message", 401, R"({"error":"Token revoked"})", "application/json",
                       u"Token revoked"_s},
        ErrorReplyCase{"unauthorized_page", 401, "<html>Login required</html>", "text/html",
                       u"Your session expired. Please sign in again."_s},
        ErrorReplyCase{"unauthorized_blank", 401, "", "application/json",
                       u"Your session expired. Please sign in again."_s}),
    CaseName());

TEST_F(APIClientTest, ARefusalWithoutAServiceMessageKeepsItsStatus)
{
    // The body gives nothing to show, so the error keeps 502 as a number and callers can still
    // tell a gateway failure from others.
    standIn().enqueue(kProjects, ScriptedReply::raw(502, kGatewayPage, "text/html"));
    const auto result = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().apiError());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::Server);
    EXPECT_EQ(result.error().apiError()->status(), 502);
    EXPECT_EQ(result.error().description(), kBadGateway);

    standIn().enqueue(kProjects, ScriptedReply::raw(502, R"({"error":"Upstream says no"})"));
    const auto withMessage = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(withMessage);
    // Once the service's own message is used, the error equals one made from the text alone and
    // has no status.
    EXPECT_EQ(withMessage.error().apiError(), APIError::server(u"Upstream says no"_s));
    EXPECT_FALSE(withMessage.error().apiError()->status().has_value());
}

TEST_F(APIClientTest, AReplyThatIsNotJsonIsToldWithItsStatusNotShown)
{
    signInDemo();
    // The status is a success but the body is a page. The error is not an APIError, and the
    // sentence names the status without quoting the markup.
    standIn().enqueue(kProjects, ScriptedReply::raw(200, "<html><body>Welcome</body></html>", "text/html"));
    const auto result = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().isAPIError());
    EXPECT_EQ(result.error().description(),
              u"The service answered 200 OK, but its reply could not be read — try again."_s);
}

TEST_F(APIClientTest, AReplyLargerThanTheLimitFailsWithoutBeingRead)
{
    // Lowers the limit to 1024 bytes until the end of the test, so the last request is made under
    // it as well. The sentence keeps naming 64 MB, since its text does not follow the lowered
    // value.
    const APIClientTesting::ScopedMaxReplyBytes limit(1024);
    signInDemo();
    // Valid JSON with the expected key, so nothing but its size, over 4096 bytes against a limit
    // of 1024, can be the reason for the refusal.
    const QByteArray big = R"({"projects":[],"padding":")" + QByteArray(4096, 'x') + R"("})";
    standIn().enqueue(kProjects, ScriptedReply::raw(200, big));
    const auto result = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), u"The service's reply is larger than 64 MB, so it was not read."_s);

    // Within the limit the same request goes through.
    EXPECT_TRUE(awaitTask(client().requestJSON({.path = u"/api/projects"_s})));
}

TEST(APIClientSentences, NameNoTransportErrorNumber)
{
    for (const int code :
         {-1, -999, -1001, -1002, -1003, -1004, -1005, -1006, -1007, -1009, -1017, -1103, -1200, -1202, -1011, -4242}) {
        // Both spellings of the number are checked because a sentence could drop the sign: for
        // -1001 neither "-1001" nor "1001" may appear. For -1 this means the sentence has no digit
        // 1 at all.
        const QString sentence = APIClient::friendlyNetworkError(code);
        EXPECT_FALSE(sentence.contains(QString::number(code))) << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QString::number(-code))) << sentence.toStdString();
        EXPECT_TRUE(sentence.endsWith(u'.')) << sentence.toStdString();
    }
}

TEST_F(APIClientTest, JsonRepliesMustBeObjects)
{
    // An empty 204 is a success when bytes are asked for, but a failure when JSON is, because
    // there is no object to return.
    standIn().enqueue(kProjects, ScriptedReply::raw(204, ""));
    const auto bytes = get(u"/api/projects"_s);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->isEmpty());

    standIn().enqueue(kProjects, ScriptedReply::raw(204, ""));
    const auto noContent = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(noContent);
    EXPECT_FALSE(noContent.error().isAPIError());

    // A list and a bare number are both refused, but with different errors: the list gives the
    // decoding APIError with its fixed sentence, while 42 gives an error that is not an APIError.
    standIn().enqueue(kProjects, ScriptedReply::raw(200, "[1,2]"));
    const auto list = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().apiError(), APIError::decoding());
    EXPECT_EQ(list.error().description(), u"Unexpected server response."_s);

    standIn().enqueue(kProjects, ScriptedReply::raw(200, "42"));
    const auto scalar = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_FALSE(scalar);
    EXPECT_FALSE(scalar.error().isAPIError());

    standIn().enqueue(kProjects, ScriptedReply::json(200, {{u"projects"_s, QJsonArray()}}));
    const auto object = awaitTask(client().requestJSON({.path = u"/api/projects"_s}));
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->value("projects"_L1).isArray());
}

TEST_F(APIClientTest, TransportFailuresBecomeSentences)
{
    const RefusingAddress nobody;
    const QString base = nobody.baseUrl();
    // Has to be set before the request. The sentence quotes this base address, so the user can see
    // which service was tried.
    AppConfig::Testing::setApiBase(base);
    EXPECT_EQ(descriptionOf(get(u"/api/projects"_s)), u"Cannot reach "_s + base + u". Check your network or VPN."_s);

    // The base still points at the refusing address, so getting "Bad URL" instead of "Cannot
    // reach" shows that the path is rejected before a connection is tried.
    EXPECT_EQ(descriptionOf(get(u"/api/has space"_s)), u"Bad URL"_s);

    // Names under .invalid are reserved and never resolve, so this covers a failed name lookup,
    // which reads the same as a refused connection.
    AppConfig::Testing::setApiBase(u"http://host.invalid"_s);
    EXPECT_EQ(descriptionOf(get(u"/api/projects"_s)),
              u"Cannot reach http://host.invalid. Check your network or VPN."_s);
}

TEST_F(APIClientTest, AReplyCutShortOfItsDeclaredLengthIsALostConnection)
{
    // The reply announces its full length but stops after 10 bytes. Passing on the part that
    // arrived would look like broken JSON from the service, so it has to read as a lost connection
    // instead.
    standIn().enqueue(kProjects, ScriptedReply::cut(R"({"projects": [], "more": "to come"})", 10));
    EXPECT_EQ(descriptionOf(get(u"/api/projects"_s)),
              u"The connection to the service was lost before its reply was complete — try again."_s);

    // Here the cut comes after 2 of 2 bytes: the body is complete, so the closed connection is no
    // error.
    standIn().enqueue(kProjects, ScriptedReply::cut("{}", 2));
    EXPECT_TRUE(get(u"/api/projects"_s));
}

TEST_F(APIClientTest, ACancelledRequestSaysItWasCancelled)
{
    standIn().enqueue(kProjects, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    const CancelTokenPtr token = CancelToken::create();
    // Cancelling from the replyHeld signal makes sure the request has reached the service and is
    // waiting for its answer. Connected after the request, the signal could be missed.
    QObject::connect(&standIn(), &standin::StandInService::replyHeld, token.get(), &CancelToken::cancel);
    const auto result = awaitTask(client().request({.path = u"/api/projects"_s, .cancel = token}));
    EXPECT_EQ(descriptionOf(result), u"The request was cancelled."_s);

    // This token is cancelled before the request is made, and must give the same sentence as one
    // cancelled on the way.
    const CancelTokenPtr early = CancelToken::create();
    early->cancel();
    EXPECT_EQ(descriptionOf(awaitTask(client().request({.path = u"/api/projects"_s, .cancel = early}))),
              u"The request was cancelled."_s);
}

TEST_F(APIClientTest, ARedirectNeverCarriesTheTokenToAnotherOrigin)
{
    standin::StandInService other;
    // Port 0 lets the system pick a free one, so the second service has a different port and with
    // it a different origin.
    ASSERT_TRUE(other.listen(0));
    // "localhost" and "127.0.0.1" are different origins, as is another port.
    standIn().enqueue(kProjects, [&other] {
        // The lambda is called on the spot; it exists to add a Location header to the reply before
        // it is queued.
        ScriptedReply redirect = ScriptedReply::raw(302, "");
        redirect.headers = {{"Location", (other.baseUrl() + u"/api/projects"_s).toUtf8()}};
        return redirect;
    }());
    // Signed in first, so that there is a token that could be carried along.
    signInDemo();
    const auto result = get(u"/api/projects"_s);
    EXPECT_FALSE(result);
    // Passes both when the redirect was not followed and when it was followed without the token;
    // either is acceptable, and the result has to be a failure in both.
    for (const auto &request : other.requests())
        EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(APIClientTest, AStalledReplyTimesOut)
{
    standIn().enqueue(kProjects, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    // Goes to the network manager directly, because request() offers no way to pass the short
    // limits the next line gives the monitor.
    QNetworkReply *reply = client().network()->get(QNetworkRequest(QUrl(standIn().baseUrl() + u"/api/projects"_s)));
    auto *monitor = new ReplyMonitor(reply, {std::chrono::milliseconds(50), std::chrono::seconds(10)}, nullptr);
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(monitor->transportErrorCode(), -1001);
    EXPECT_EQ(APIClient::friendlyNetworkError(-1001), u"Connection timed out. Check your network and try again."_s);
    // A reply from QNetworkAccessManager::get() belongs to the caller. It is deleted last, after
    // the monitor built on it has been read.
    delete reply;
}
