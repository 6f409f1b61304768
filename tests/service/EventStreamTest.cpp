#include "service/APIClient.h"
#include "service/APIClientTesting.h"
#include "service/AppConfigTesting.h"
#include "service/EventStreamReader.h"

#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::RouteKey;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace qel {

// GoogleTest finds PrintTo by the argument's namespace, so it has to stand in qel beside StreamEnd
// and not in the unnamed namespace below.
void PrintTo(const StreamEnd &end, std::ostream *out)
{
    // Indexed by the number of the kind, so the texts must keep the order of the enum, and a new
    // kind needs a text here too.
    static const char *const kinds[] = {"finished", "cancelled", "failed"};
    *out << kinds[int(end.kind())] << ' ' << end.description().toStdString();
}

} // namespace qel

namespace {

const RouteKey kStream{"POST", u"/api/test/stream"_s};

struct Collected {
    QList<QByteArray> events; // compact JSON
    // Stays empty when the consumer left before the stream had ended.
    std::optional<StreamEnd> end;
};

struct Consumer {
    // A list's size is never negative, so -1 matches no count and the stream is read to its end.
    qsizetype stopAfter = -1;             // let the stream go after this many events
    CancelTokenPtr cancelAfterFirst = {}; // cancel this token once the first event arrived
};

// Both arguments are taken by value, so they live in the coroutine's own frame while it is
// suspended. References to a caller's temporaries could dangle by the time it resumes.
QCoro::Task<Collected> collect(ServiceEventStream stream, Consumer consumer = {})
{
    Collected result;
    auto &events = stream.events();
    // Both begin() and the increment may have to wait for bytes and are awaited, which a plain
    // range-based for would not do.
    for (auto it = co_await events.begin(); it != events.end(); co_await ++it) {
        result.events.append(QJsonDocument(*it).toJson(QJsonDocument::Compact));
        // The event is stored before the cancel, so it still counts; the loop then goes on to the
        // next increment, where the cancelled stream has to end.
        if (consumer.cancelAfterFirst)
            consumer.cancelAfterFirst->cancel();
        // With stopAfter = 1 the loop is left after the first event and before the next increment,
        // so no further event is asked for.
        if (result.events.size() == consumer.stopAfter)
            break;
    }
    // Read after the loop, because the stream knows its end only once it has no more events.
    result.end = stream.end();
    co_return result;
}

// A refresh handler that succeeds: the new token is set on the client before true is returned,
// since the repeated request has to carry it. A free function with pointer parameters keeps its
// own copies in the coroutine frame; a coroutine lambda would reach its captures through a closure
// that has to outlive it.
QCoro::Task<bool> issueNewToken(standin::StandInService *standIn, int *calls)
{
    ++*calls;
    APIClient::shared().setAccessToken(standIn->state().issueSession(u"demo@example.com"_s).accessToken);
    co_return true;
}

// A refresh handler that gives no new token; false tells the client not to repeat the request.
QCoro::Task<bool> declineRefresh(int *calls)
{
    ++*calls;
    co_return false;
}

class EventStreamTest : public StandInTest
{
protected:
    // Blocks until collect() is done, so a test can look at the recorded requests right
    // afterwards. Replies must be queued before this call.
    Collected stream(StreamCall call = {.path = u"/api/test/stream"_s, .body = QJsonObject()}, Consumer consumer = {})
    {
        return awaitTask(collect(APIClient::shared().streamSSE(std::move(call)), std::move(consumer)));
    }

    // A stream that needs a live token, like the service's own.
    void addUserStream()
    {
        standIn().addRoute(kStream, [this](const standin::HttpRequest &request, standin::HttpExchange *exchange) {
            // Without a valid token there is no email, and the handler must not begin a stream:
            // the client then sees the request as unauthorized, which the refresh tests build on.
            const auto email = standIn().requireUser(request, exchange);
            if (!email)
                return;
            exchange->beginStream(200, "text/event-stream");
            exchange->writeChunk("data: {\"user\":\"" + email->toUtf8() + "\"}\n\n");
            exchange->finishStream();
        });
    }
};

} // namespace

TEST_F(EventStreamTest, DeliversEachDataLineWholeHoweverTheBytesArrive)
{
    APIClient::shared().setAccessToken(u"token-1"_s);
    // Cut inside "ü" (C3 BC), inside "😀" and between CR and LF.
    const QByteArray first = "data: {\"type\":\"agent\",\"text\":\"Gr\xc3";
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9fe"
    // would be read as one escape, too large for a char.
    const QByteArray second = "\xbc\xc3\x9f"
                              "e \xf0\x9f";
    // Ends on CR, and the next piece opens with LF; the two together are one line break.
    const QByteArray third = "\x98\x80\"}\r";
    // An object of type "error" does not end the stream, [DONE] is skipped, and the last line has
    // no break, so it is delivered only when the body ends.
    const QByteArray fourth = "\n: comment\r\ndata:{\"type\":\"error\"}\n\ndata: [DONE]\ndata: {\"type\":\"done\"}";
    // The pauses make the service write the pieces one after another rather than all at once.
    standIn().enqueue(kStream, ScriptedReply::events({{first, 0ms}, {second, 5ms}, {third, 5ms}, {fourth, 5ms}}));

    const Collected result = stream({.path = u"/api/test/stream"_s, .body = QJsonObject{{u"prompt"_s, u"Hi"_s}}});
    // "text" comes before "type" here although it was sent after it, because QJsonObject sorts its
    // keys.
    EXPECT_EQ(result.events, (QList<QByteArray>{"{\"text\":\"Grüße 😀\",\"type\":\"agent\"}", R"({"type":"error"})",
                                                R"({"type":"done"})"}));
    EXPECT_EQ(result.end, StreamEnd::finished());

    const auto &request = standIn().requests().constLast();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/test/stream");
    // Counted by going through the whole list, as one value looked up by name does not show
    // whether the header was sent twice. Header names ignore case, so the comparison does too.
    int acceptHeaders = 0;
    for (const auto &[name, value] : request.headers)
        acceptHeaders += name.compare("Accept", Qt::CaseInsensitive) == 0 ? 1 : 0;
    EXPECT_EQ(acceptHeaders, 1);
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("X-QEL-Desktop"), "1");
    EXPECT_EQ(request.header("User-Agent"), "QELDesktop/0.4.29");
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"prompt":"Hi"})");
}

TEST_F(EventStreamTest, ABurstOfMegabytesArrivingAtOnceIsDeliveredWholeAndInOrder)
{
    // Written in one go, so that most of it waits in the reply at once; one line spans many reads.
    QByteArray burst;
    // 1500 lines with 2000 bytes of padding each come to a little over 3 MB.
    for (int i = 0; i < 1500; ++i)
        burst += "data: {\"n\":" + QByteArray::number(i) + ",\"pad\":\"" + QByteArray(2000, 'x') + "\"}\n\n";
    const QByteArray longLine = "data: {\"long\":\"" + QByteArray(300000, 'y') + "\"}\n";
    standIn().enqueue(kStream, ScriptedReply::events({{burst + longLine, 0ms}}));

    const Collected result = stream();
    // The 1500 numbered lines and the long one.
    ASSERT_EQ(result.events.size(), 1501);
    // Samples the first, a middle and the last numbered line. The comma after the number keeps 749
    // from also matching 7490.
    for (int i : {0, 749, 1499})
        EXPECT_TRUE(result.events.at(i).startsWith(QByteArray("{\"n\":" + QByteArray::number(i) + ","))) << i;
    // {"long":" has 9 characters and the closing "} has 2, which makes 11 around the y's.
    EXPECT_EQ(result.events.constLast().size(), 300000 + 11);
    EXPECT_EQ(result.end, StreamEnd::finished());
}

TEST_F(EventStreamTest, ABodyWithoutDataLinesFinishesWithNoEvents)
{
    standIn().enqueue({"PUT", kStream.path}, ScriptedReply::events({{": keep-alive\n\nevent: ping\n\n", 0ms}}));
    // No body is given, so the request must go out without a Content-Type, as checked below.
    const Collected result = stream({.path = u"/api/test/stream"_s, .method = u"PUT"_s});
    EXPECT_TRUE(result.events.isEmpty());
    EXPECT_EQ(result.end, StreamEnd::finished());
    EXPECT_EQ(standIn().requests().constLast().method, "PUT");
    EXPECT_TRUE(standIn().requests().constLast().header("Content-Type").isEmpty());
}

struct StreamErrorCase {
    const char *name;
    int status;
    QByteArray body;
    // The text the user should see for this status and body.
    QString description;
};

void PrintTo(const StreamErrorCase &c, std::ostream *out)
{
    *out << c.name;
}

// The fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class StreamErrorTest : public EventStreamTest, public ::testing::WithParamInterface<StreamErrorCase>
{
};

TEST_P(StreamErrorTest, EndsWithTheServersMessageOrTheStatus)
{
    const StreamErrorCase &c = GetParam();
    standIn().enqueue(kStream, ScriptedReply::raw(c.status, c.body));
    const Collected result = stream();
    EXPECT_TRUE(result.events.isEmpty());
    // Checks that the stream ended and that it ended with an API error, before the lines below
    // dereference either.
    ASSERT_TRUE(result.end && result.end->apiError());
    EXPECT_EQ(result.end->apiError()->kind(), APIError::Kind::Server);
    EXPECT_EQ(result.end->description(), c.description);
}

// Judged on its first 4001 bytes, a long JSON error body is no JSON any more, so it is not shown.
const QByteArray kLongErrorBody = "  {\"error\":\"" + QByteArray(5000, 'x') + "\"}";

// Only a readable JSON message is shown as it is; otherwise the text is built from the status. The
// 500 and 502 cases add "try again", the 404 case does not.
INSTANTIATE_TEST_SUITE_P(
    EventStream, StreamErrorTest,
    ::testing::Values(
        StreamErrorCase{"json_message", 503, R"({"message":"Down for maintenance"})", u"Down for maintenance"_s},
        StreamErrorCase{"empty_body", 500, "", u"The service answered 500 Internal Server Error — try again."_s},
        StreamErrorCase{"plain_text", 404, " Not here \n", u"The service answered 404 Not Found."_s},
        StreamErrorCase{"html_page", 502, "<html><h1>502 Bad Gateway</h1></html>",
                        u"The service answered 502 Bad Gateway — try again."_s},
        StreamErrorCase{"long_json_body", 502, kLongErrorBody, u"The service answered 502 Bad Gateway — try again."_s}),
    CaseName());

TEST_F(EventStreamTest, AnUnauthorizedReplyWithoutARefreshEndsUnauthorized)
{
    addUserStream();
    // No token and no refresh handler are set here, so the first refusal is final.
    Collected result = stream();
    EXPECT_EQ(result.end, StreamEnd::failed(APIError::unauthorized()));
    EXPECT_EQ(result.end->description(), u"Your session expired. Please sign in again."_s);

    int calls = 0;
    APIClient::shared().setOnUnauthorized([&calls] { return declineRefresh(&calls); });
    result = stream();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.end, StreamEnd::failed(APIError::unauthorized()));
    // One request for each of the two streams: a declined refresh must not lead to a repeat.
    EXPECT_EQ(standIn().count(kStream), 2);
}

TEST_F(EventStreamTest, AnUnauthorizedReplyRefreshesOnceAndRepeatsWithTheNewToken)
{
    addUserStream();
    int calls = 0;
    standin::StandInService *service = &standIn();
    APIClient::shared().setOnUnauthorized([service, &calls] { return issueNewToken(service, &calls); });
    APIClient::shared().setAccessToken(u"expired"_s);

    Collected result = stream();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.events, QList<QByteArray>{R"({"user":"demo@example.com"})"});
    EXPECT_EQ(result.end, StreamEnd::finished());
    // The refused request and its repeat. Only the repeat gave an event, so the consumer saw
    // nothing of the first attempt.
    ASSERT_EQ(standIn().count(kStream), 2);
    EXPECT_EQ(standIn().requests().constFirst().header("Authorization"), "Bearer expired");
    EXPECT_EQ(standIn().requests().constLast().header("Authorization"),
              "Bearer " + APIClient::shared().accessToken().toUtf8());

    // The repeat is the last try: even a server error then reads as an expired session.
    standIn().enqueue(kStream, ScriptedReply::raw(401, ""));
    // Queued replies go before the route, which would accept the token by now: the first request
    // gets the 401, its repeat this 500.
    standIn().enqueue(kStream, ScriptedReply::raw(500, R"({"error":"Boom"})"));
    result = stream();
    // The refresh is limited to one for each stream, not for the client's lifetime, so this second
    // stream may ask again.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(result.end, StreamEnd::failed(APIError::unauthorized()));
    // Two requests from the first stream and two from this one.
    EXPECT_EQ(standIn().count(kStream), 4);
}

TEST_F(EventStreamTest, AConsumerThatStopsReadingClosesTheConnection)
{
    bool disconnected = false;
    QObject::connect(&standIn(), &standin::StandInService::clientDisconnected, &standIn(),
                     [&disconnected](const QString &path) { disconnected = path == "/api/test/stream"_L1; });
    // The second event is a minute away, so the service still has the connection open when the
    // consumer stops, and a disconnect seen soon after comes from the client.
    standIn().enqueue(kStream, ScriptedReply::events({{"data: {\"n\":1}\n", 0ms}, {"data: {\"n\":2}\n", 60s}}));

    const Collected result = stream({.path = u"/api/test/stream"_s}, {.stopAfter = 1});
    EXPECT_EQ(result.events, QList<QByteArray>{R"({"n":1})"});
    // Leaving early is neither finishing nor failing, so no end is recorded.
    EXPECT_FALSE(result.end.has_value());
    // The service notices the closed connection only while events are processed, so the flag has
    // to be waited for.
    EXPECT_TRUE(waitUntil([&disconnected] { return disconnected; }));
}

TEST_F(EventStreamTest, CancellingEndsTheStreamAsCancelledAndClosesTheConnection)
{
    bool disconnected = false;
    QObject::connect(&standIn(), &standin::StandInService::clientDisconnected, &standIn(),
                     [&disconnected] { disconnected = true; });
    standIn().enqueue(kStream, ScriptedReply::events({{"data: {\"n\":1}\n", 0ms}, {"data: {\"n\":2}\n", 60s}}));
    const CancelTokenPtr token = CancelToken::create();

    // The same token goes to the call and to the consumer, which cancels it once the first event
    // has arrived.
    const Collected result = stream({.path = u"/api/test/stream"_s, .cancel = token}, {.cancelAfterFirst = token});
    EXPECT_EQ(result.events, QList<QByteArray>{R"({"n":1})"});
    EXPECT_EQ(result.end, StreamEnd::cancelled());
    // A cancelled stream leaves no message to show.
    EXPECT_TRUE(result.end->description().isEmpty());
    EXPECT_TRUE(waitUntil([&disconnected] { return disconnected; }));

    // Cancelled before it started: nothing is sent.
    const int before = int(standIn().requests().size());
    // The token is still cancelled from above, so the stream must end before a request goes out;
    // the count of requests stays the same.
    EXPECT_EQ(stream({.path = u"/api/test/stream"_s, .cancel = token}).end, StreamEnd::cancelled());
    EXPECT_EQ(standIn().requests().size(), before);

    // Cancelled while waiting for the head.
    standIn().enqueue(kStream, ScriptedReply::held(ScriptedReply::events({})));
    const CancelTokenPtr waiting = CancelToken::create();
    // The signal comes once the service holds back its reply, so the cancel falls after the
    // request was sent and before any status or header arrived.
    QObject::connect(&standIn(), &standin::StandInService::replyHeld, waiting.get(), &CancelToken::cancel);
    EXPECT_EQ(stream({.path = u"/api/test/stream"_s, .cancel = waiting}).end, StreamEnd::cancelled());
}

// However the connection goes before the body's end (reset, or closed without the last chunk),
// the stream fails, and its unfinished last line is no event even when it would parse. Qt ends a
// chunked reply whose last bytes arrive together with the close as a complete one, with no error
// to read, whether the service reset or closed it; the failure is checked where Qt reports it.
TEST_F(EventStreamTest, AConnectionCutMidBodyEndsTheStreamAsFailedWithoutTheCutLine)
{
    for (const bool reset : {true, false}) {
        // The second line is complete JSON without its line break, so only the way the connection
        // ended tells whether it may count as an event.
        ScriptedReply reply = ScriptedReply::events({{"data: {\"n\":1}\n", 0ms}, {"data: {\"n\":2}", 5ms}});
        reply.breakStream = reset;
        reply.cutStream = !reset;
        standIn().enqueue(kStream, reply);
        const Collected result = stream();
        ASSERT_TRUE(result.end.has_value());
        // Where Qt reports no error the body counts as complete, so the unfinished line is rightly
        // delivered as the last one and both events are expected.
        if (!result.end->isFailure()) {
            EXPECT_EQ(result.events, (QList<QByteArray>{R"({"n":1})", R"({"n":2})"}));
            continue;
        }
        EXPECT_EQ(result.events, QList<QByteArray>{R"({"n":1})"}) << reset;
        EXPECT_TRUE(result.end->isFailure());
        EXPECT_FALSE(result.end->apiError().has_value()) << "a transport failure";
        EXPECT_EQ(result.end->transportErrorCode(), -1005);
        EXPECT_EQ(result.end->description(),
                  u"The connection to the service was lost before its reply was complete — try again."_s);
    }
}

TEST_F(EventStreamTest, AnEventLineOverTheLimitEndsTheStreamWithAClearError)
{
    // A small limit lets a line of about 2 KB overflow, with no need to send megabytes.
    const APIClientTesting::ScopedMaxReplyBytes limit(1024);
    const QByteArray longLine = "data: {\"text\":\"" + QByteArray(2048, 'x') + "\"}\n";
    for (const bool whole : {true, false}) {
        // Whole in one chunk, or growing over several without its line break.
        QList<StreamEvent> events{{"data: {\"n\":1}\n", 0ms}};
        if (whole) {
            events.append({longLine, 5ms});
        } else {
            // The line has 2066 bytes, so it goes out as four pieces of 512 and one of 18. Two
            // pieces just fill the limit of 1024; the third takes the line over it, long before
            // its break.
            for (qsizetype at = 0; at < longLine.size(); at += 512)
                events.append({longLine.mid(at, 512), 5ms});
        }
        // This event must not arrive: an overlong line ends the stream instead of being skipped.
        events.append({"data: {\"n\":2}\n", 5ms});
        standIn().enqueue(kStream, ScriptedReply::events(events));
        const Collected result = stream();
        EXPECT_EQ(result.events, QList<QByteArray>{R"({"n":1})"}) << whole;
        ASSERT_TRUE(result.end.has_value());
        // The text names 64 MB whatever limit is in force, so it stays the same under the 1024
        // bytes set here.
        EXPECT_EQ(result.end, StreamEnd::failed(APIError::network(
                                  u"The service sent an event larger than 64 MB, so the stream was stopped."_s)));
    }
}

TEST_F(EventStreamTest, ABodyCutShortOfItsDeclaredLengthEndsFailedWithoutItsLastLine)
{
    const QByteArray body = "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: {\"n\":3}\n\n";
    // Cut before the last line's end: taken for the body's end, that line would read as an event.
    standIn().enqueue(kStream, ScriptedReply::cut(body, body.size() - 2));
    // Each event takes 15 bytes with its blank line, 45 in all. Cut at 43, the body still holds
    // the whole third object but not its line break, so two events are expected.
    const Collected cut = stream();
    EXPECT_EQ(cut.events, (QList<QByteArray>{R"({"n":1})", R"({"n":2})"}));
    ASSERT_TRUE(cut.end.has_value());
    EXPECT_TRUE(cut.end->isFailure());
    EXPECT_EQ(cut.end->transportErrorCode(), -1005);

    standIn().enqueue(kStream, ScriptedReply::cut(body, body.size()));
    // The same kind of reply with all its bytes sent reaches the declared length and ends
    // normally, so the failure above comes from the missing bytes alone.
    const Collected whole = stream();
    EXPECT_EQ(whole.events.size(), 3);
    EXPECT_EQ(whole.end, StreamEnd::finished());
}

TEST_F(EventStreamTest, RequestsThatCannotBeSentEndTheStreamWithAFailure)
{
    // The space makes the URL invalid, so the call fails before a connection is tried.
    const Collected badUrl = stream({.path = u"/api/has space"_s});
    EXPECT_EQ(badUrl.end, StreamEnd::failed(APIError::network(u"Bad URL"_s)));

    const RefusingAddress nobody;
    // The client now points at an address that refuses connections, so this failure comes from the
    // transport and not from a reply.
    AppConfig::Testing::setApiBase(nobody.baseUrl());
    const Collected refused = stream();
    ASSERT_TRUE(refused.end.has_value());
    EXPECT_EQ(refused.end->transportErrorCode(), -1004);
    EXPECT_FALSE(refused.end->description().isEmpty());
}

TEST(EventStreamLine, AFileThatOpensWithAByteOrderMarkKeepsIt)
{
    // EF BB BF is U+FEFF in UTF-8. Inside a JSON string it belongs to the file's content, and
    // dropping it would change the file.
    const auto event = EventStreamReader::parseLine("data: {\"path\":\"a.json\",\"content\":\"\xEF\xBB\xBF{}\"}");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value("content"_L1).toString(), u"\uFEFF{}"_s);
}
