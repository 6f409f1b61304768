#include "ChatRequestTest.h"

#include "service/AuthStore.h"
#include "service/ServicePaths.h"
#include "service/TransportError.h"
#include "support/KeychainScope.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/Workspace.h"

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;

namespace {

using ChatCompileEndTest = ChatRequestTest;

// A stream that closes normally but brings no event is neither an error nor retried. The chat puts
// its own sentence in place of an answer, records it like one, and still ends with status Done and
// the build action.
TEST_F(ChatCompileEndTest, AStreamWithoutEventsEndsWithoutAResultAndStillHandsOverTheBuild)
{
    // Taken before sending, because uploads made while the fixture is set up may already be
    // counted; the test needs the difference.
    const int uploadsBefore = standIn().count(kUpload);
    script({});
    send(u"add a settings page"_s);
    EXPECT_EQ(lineTexts().mid(1), (QStringList{u"Stream ended without a final result. Try again."_s,
                                               ChatBuildAction::flutterBuild().label()}));
    EXPECT_EQ(chat->status(), u"Done"_s);
    EXPECT_EQ(standIn().count(kUpload), uploadsBefore) << "nothing to merge, nothing to save";
    EXPECT_EQ(recorder->filesChangedCalls, 1);
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
    EXPECT_EQ(recordedTexts(),
              (QStringList{u"add a settings page"_s, u"Stream ended without a final result. Try again."_s}));
}

// The build callback comes after the request has given up its busy state. If it came earlier, the
// stop() inside it would mark a request that had already succeeded as stopped.
TEST_F(ChatCompileEndTest, TheBuildItHandsOverRunsOnceTheRequestHasEnded)
{
    // Left empty until the callback runs, so a build that is never handed over fails the
    // comparison with false instead of passing it.
    std::optional<bool> busyDuringBuild;
    recorder->duringBuild = [this, &busyDuringBuild] {
        busyDuringBuild = chat->isBusy();
        // The chat's own Stop: the build is no request of the chat's any more.
        chat->stop();
    };
    script({event(R"({"type":"done","files":[{"path":"lib/a.dart","content":"a"}]})")});
    send(u"add a settings page"_s);
    EXPECT_EQ(busyDuringBuild, std::optional<bool>(false));
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
    EXPECT_FALSE(chat->isStopped());
    EXPECT_EQ(chat->status(), u"Applied 1 file(s)"_s);
}

// Without an explanation the answer text is made up from the number of files and the agent: two
// files from "coder" give "Updated 2 file(s) via admin agent · coder." The status carries the same
// count and agent in shorter form.
TEST_F(ChatCompileEndTest, AFinishedRequestWithoutExplanationCountsItsFilesAndNamesItsAgent)
{
    script({event(
        R"({"type":"done","agent":"coder","files":[{"path":"lib/a.dart","content":"a"},{"path":"lib/b.dart","content":"b"}]})")});
    send(u"add a settings page"_s);
    EXPECT_EQ(lineTexts().at(1), u"Updated 2 file(s) via admin agent · coder."_s);
    EXPECT_EQ(chat->lines().at(1).filesChanged, 2);
    EXPECT_EQ(chat->status(), u"Applied 2 file(s) · coder"_s);
    EXPECT_EQ(chat->phase(), chat->status());
    EXPECT_EQ(activityKind(chat->status()), u"status"_s);
    EXPECT_EQ(activityKind(u"Saving 2 file(s)…"_s), u"file"_s);
    EXPECT_EQ(chat->lastChangedPaths(), (QStringList{u"lib/a.dart"_s, u"lib/b.dart"_s}));
    EXPECT_EQ(cloudContent(u"lib/b.dart"_s), u"b"_s);
}

// awaiting_plan ends the request while the plan stays open. The file that was streamed before it
// is kept, but the steps after a finished result, the files-changed callback and the build, do not
// run.
TEST_F(ChatCompileEndTest, APlanWaitEndsTheRequestWithNeitherMergeNorBuild)
{
    // Longer than the explanation and different from it, so the checks can tell which text goes
    // where: the streamed one stays in the chat line, the explanation is recorded and shown in the
    // feed.
    const QString streamed = u"Here is the plan: "_s + u"p"_s.repeated(250);
    script({event(R"({"type":"file","file":{"path":"lib/a.dart","content":"a"}})"),
            event(QJsonObject{{u"type"_s, u"assistant"_s}, {u"text"_s, streamed}}),
            event(R"({"type":"plan","plan":{"summary":"Settings","questions":[{"id":"q","question":"Dark?"}]}})"),
            event(R"({"type":"awaiting_plan","explanation":"Answer two questions","agent":"planner"})")});
    send(u"add a settings page"_s);

    const ChatLine &answer = chat->lines().at(1);
    EXPECT_EQ(answer.text, streamed);
    EXPECT_EQ(answer.agent, u"planner"_s);
    EXPECT_FALSE(answer.isStreaming);
    EXPECT_EQ(chat->lines().size(), 2);
    EXPECT_EQ(recordedTexts(), (QStringList{u"add a settings page"_s, u"Answer two questions"_s}));
    EXPECT_EQ(chat->status(), u"Plan · answer & approve"_s);
    EXPECT_EQ(chat->phase(), u"Plan · answer & approve"_s);
    EXPECT_EQ(activityKind(u"Answer two questions"_s), u"plan"_s);
    EXPECT_TRUE(chat->isAwaitingPlanApproval());
    // A finished request reports its first file a second time at the end. A single entry here
    // shows that this closing step was skipped.
    EXPECT_EQ(recorder->updatedPaths, QStringList{u"lib/a.dart"_s}) << "only the streamed file, no final one";
    EXPECT_EQ(recorder->filesChangedCalls, 0);
    EXPECT_TRUE(recorder->actions.isEmpty());
    EXPECT_FALSE(chat->isBusy());
}

// The same request sent once more without streaming, with the files and history of the first.
void expectOneRetryOfTheSameRequest(const QList<standin::RecordedRequest> &sent)
{
    // A fatal assertion leaves just this helper, not the test that called it. It is needed here
    // because at(0) and at(1) below require two requests.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(1).json.value("stream"_L1), QJsonValue(false));
    // Changing one key in a copy of the first body and comparing the whole objects also covers the
    // fields not named here. A file applied between the two requests must therefore not show up in
    // the retry's files.
    QJsonObject streamed = sent.at(0).json;
    streamed.insert(u"stream"_s, false);
    EXPECT_EQ(sent.at(1).json, streamed);
}

struct CutCase {
    std::string name;
    ScriptedReply reply; // an answer and a file, then the connection is cut
};

// Joins the chat fixture with the parameter access that TEST_P needs for GetParam().
class CutStreamTest : public ChatRequestTest, public ::testing::WithParamInterface<CutCase>
{
};

// However the connection breaks, the outcome is the same: the partial answer is closed with a
// failure mark, the request is sent again without streaming, and the retry's answer becomes the
// result. The retry returns b and c but not a, so files from the stream and from the retry can be
// told apart.
TEST_P(CutStreamTest, IsNeverTakenAsFinishedButRetriedOnceWithoutStreaming)
{
    standIn().enqueue(kCompile, GetParam().reply);
    scriptFallback(ScriptedReply::json(
        200, {{u"agent"_s, u"fallback"_s},
              {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"lib/b.dart"_s}, {u"content"_s, u"b"_s}},
                                      QJsonObject{{u"path"_s, u"lib/c.dart"_s}, {u"content"_s, u"c"_s}}}}}));
    send(u"add a settings page"_s);

    expectOneRetryOfTheSameRequest(standIn().requests(kCompile));
    EXPECT_EQ(heldContent(u"lib/a.dart"_s), u"streamed"_s) << "a file already applied stays";
    EXPECT_EQ(heldContent(u"lib/cut.dart"_s), std::nullopt) << "nothing of the cut final result";
    EXPECT_EQ(cloudContent(u"lib/c.dart"_s), u"c"_s);
    // The four lines are the prompt, the broken answer, the retry's answer and the build label.
    // The sizes are asserted first because the indexes below depend on them.
    ASSERT_EQ(chat->lines().size(), 4);
    EXPECT_EQ(chat->lines().at(1).text, u"Partial answer\n\n— Stream failed"_s);
    EXPECT_FALSE(chat->lines().at(1).isStreaming);
    const ChatLine &answer = chat->lines().at(2);
    EXPECT_EQ(answer.text, u"Updated 2 file(s)."_s);
    EXPECT_EQ(answer.agent, u"fallback"_s);
    // Counts what the retry brought. lib/a.dart, applied from the broken stream, is in neither
    // this number nor lastChangedPaths().
    EXPECT_EQ(answer.filesChanged, 2);
    EXPECT_EQ(chat->status(), u"Applied 2 file(s)"_s);
    EXPECT_EQ(chat->phase(), u"Applied 2 file(s)"_s);
    EXPECT_TRUE(phases.contains(u"Fallback · non-stream compile…"_s));
    EXPECT_EQ(chat->lastChangedPaths(), (QStringList{u"lib/b.dart"_s, u"lib/c.dart"_s}));
    // lib/a.dart is reported as it streams in, then the first file of the retry's result.
    // lib/c.dart is applied without a report of its own.
    EXPECT_EQ(recorder->updatedPaths, (QStringList{u"lib/a.dart"_s, u"lib/b.dart"_s}));
    EXPECT_EQ(recorder->filesChangedCalls, 1);
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
    EXPECT_EQ(recordedTexts(), (QStringList{u"add a settings page"_s, u"Updated 2 file(s)."_s}));
}

// Two whole events, each closed by its blank line. This and kFinalLine must stay above kCutCases:
// globals in one source file are initialised in the order they are defined, and the table reads
// both through the helpers below.
const QByteArray kStreamedBeforeTheCut = R"(data: {"type":"assistant","text":"Partial answer"})"
                                         "\n\n"
                                         R"(data: {"type":"file","file":{"path":"lib/a.dart","content":"streamed"}})"
                                         "\n\n";
const QByteArray kFinalLine =
    R"(data: {"type":"done","explanation":"All done.","files":[{"path":"lib/cut.dart","content":"x"}]})";

// A chunked stream broken off after the events and this last piece.
ScriptedReply brokenAfter(const QByteArray &lastPiece)
{
    return ScriptedReply::events({{kStreamedBeforeTheCut, 0ms}, {lastPiece, 5ms}}, /*breakAfter=*/true);
}

// A body of declared length of which only the first sentBytes arrive.
ScriptedReply lengthCutAt(qsizetype sentBytes)
{
    return ScriptedReply::cut(kStreamedBeforeTheCut + kFinalLine + "\n\n", sentBytes);
}

// The 40 bytes end inside the explanation, after "All and a space, so that line cannot be parsed.
// The fourth case is the subtle one: the final line arrives as complete JSON and just its two line
// feeds are missing, yet the body is shorter than declared, so lib/cut.dart must not be applied.
// In the two cases between events every line that arrived is whole, and the break alone has to be
// noticed.
const CutCase kCutCases[] = {
    {"chunked, inside an event line", brokenAfter(kFinalLine.left(40))},
    {"chunked, between two events", brokenAfter(R"(data: {"type":"status","message":"more"})"
                                                "\n\n")},
    {"declared length, inside the final line", lengthCutAt(kStreamedBeforeTheCut.size() + 40)},
    {"declared length, before the final line's end", lengthCutAt(kStreamedBeforeTheCut.size() + kFinalLine.size())},
    {"declared length, between two events", lengthCutAt(kStreamedBeforeTheCut.size())},
};

INSTANTIATE_TEST_SUITE_P(Cuts, CutStreamTest, ::testing::ValuesIn(kCutCases), CaseName());

// An error event ends the reading at once, although the connection is still open and more is due.
// Its message is kept out of the feed, and the retry's answer closes the request.
TEST_F(ChatCompileEndTest, AnErrorEventStopsTheReadingAndTheRetryAnswers)
{
    bool disconnected = false;
    // Declared after the flag, so it is destroyed first and takes the connection with it. The
    // lambda can then not write to a flag that is gone.
    const QObject context;
    QObject::connect(&standIn(), &standin::StandInService::clientDisconnected, &context,
                     [&disconnected] { disconnected = true; });
    script({event(R"({"type":"status","message":"one"})"), event(R"({"type":"error","message":"secret failure"})"),
            event(R"({"type":"status","message":"after the error"})", 30s)});
    scriptFallback(ScriptedReply::json(200, {{u"explanation"_s, u"From the retry"_s}}));
    send(u"add a settings page"_s);

    EXPECT_TRUE(waitUntil([&disconnected] { return disconnected; })) << "the stream is let go";
    EXPECT_FALSE(activityTexts().contains(u"after the error"_s));
    EXPECT_FALSE(activityTexts().join(u' ').contains(u"secret failure"_s));
    expectOneRetryOfTheSameRequest(standIn().requests(kCompile));
    EXPECT_EQ(lineTexts().constLast(), u"From the retry"_s);
    EXPECT_EQ(chat->status(), u"Done"_s);
    EXPECT_TRUE(recorder->actions.isEmpty()) << "a retry that applied nothing builds nothing";
}

// The stream ends properly here; it is the wording of the explanation, together with the lack of
// files, that causes the retry. The rejected explanation does not stay in the chat: after the
// prompt come the retry's answer and the build.
TEST_F(ChatCompileEndTest, ATruncatedResultWithoutFilesIsRetriedWithoutStreaming)
{
    script({event(R"({"type":"done","explanation":"Please try a Shorter Prompt."})")});
    scriptFallback(ScriptedReply::json(
        200, {{u"explanation"_s, u"Smaller fix."_s},
              {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"lib/fix.dart"_s}, {u"content"_s, u"fixed"_s}}}}}));
    send(u"add a settings page"_s);
    EXPECT_EQ(standIn().count(kCompile), 2);
    EXPECT_EQ(lineTexts().mid(1), (QStringList{u"Smaller fix."_s, ChatBuildAction::flutterBuild().label()}));
    EXPECT_EQ(heldContent(u"lib/fix.dart"_s), u"fixed"_s);
}

// Only a stream that broke is marked as failed; one that finished with a cut answer is not.
TEST_F(ChatCompileEndTest, AFinishedStreamWithACutAnswerIsNotLabelledAsFailed)
{
    // The done event has no explanation, so the streamed answer is the text in which the
    // truncation is recognised.
    script({event(R"({"type":"assistant","text":"The model returned incomplete JSON"})"), event(R"({"type":"done"})")});
    scriptFallback(ScriptedReply::json(
        200, {{u"explanation"_s, u"Smaller fix."_s},
              {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"lib/fix.dart"_s}, {u"content"_s, u"fixed"_s}}}}}));
    send(u"add a settings page"_s);

    EXPECT_EQ(standIn().count(kCompile), 2);
    const ChatLine &answer = chat->lines().at(1);
    EXPECT_EQ(answer.text, u"The model returned incomplete JSON"_s);
    EXPECT_FALSE(answer.isStreaming);
    for (const QString &text : lineTexts())
        EXPECT_FALSE(text.contains(u"Stream failed"_s)) << text.toStdString();
    EXPECT_EQ(lineTexts().at(2), u"Smaller fix."_s);
}

// A stream refused with 503 before its first event is retried like a broken one. When the retry
// fails too, its error is the one shown: "Quota exceeded", not "Overloaded". The failure is not
// recorded as an answer, and phase and thinking are cleared.
TEST_F(ChatCompileEndTest, AStreamThatFailsTwiceSaysWhyInTheChat)
{
    standIn().enqueue(kCompile, ScriptedReply::json(503, {{u"error"_s, u"Overloaded"_s}}));
    scriptFallback(ScriptedReply::json(500, {{u"error"_s, u"Quota exceeded"_s}}));
    send(u"add a settings page"_s);

    EXPECT_EQ(standIn().count(kCompile), 2);
    EXPECT_EQ(chat->status(), u"Quota exceeded"_s);
    EXPECT_EQ(lineTexts().constLast(), u"Error: Quota exceeded"_s);
    EXPECT_EQ(activityKind(u"Error: Quota exceeded"_s), u"fix"_s);
    EXPECT_EQ(chat->phase(), QString());
    EXPECT_EQ(chat->thinking(), QString());
    EXPECT_FALSE(chat->isBusy());
    EXPECT_EQ(recorder->filesChangedCalls, 0);
    EXPECT_TRUE(recorder->actions.isEmpty());
    EXPECT_EQ(recordedTexts(), QStringList{u"add a settings page"_s});
}

// Joins two recoveries in one request: the broken stream leads to a retry, and the retry's
// rejected token leads to a refresh. The chat must not show the user either of them as an error.
TEST_F(ChatCompileEndTest, ATokenThatExpiresBeforeTheStreamIsCutIsRefreshedForTheRetry)
{
    // Signing in stores the session in the keychain, which is reached over the session bus.
    // Without one the test is skipped, not failed.
    if (!hasSessionBus())
        GTEST_SKIP() << kNoSessionBus;
    const KeychainScope keychain;
    AuthStore auth;
    awaitTask(auth.signIn(u"demo@example.com"_s, u"demo-password"_s));
    // Kept for comparison later, since the refresh replaces the token that the shared client
    // holds.
    const QString expired = APIClient::shared().accessToken();
    // The body declares its length and stops after the first event, so the cut is certain.
    const QByteArray streamed = R"(data: {"type":"file","file":{"path":"lib/first.dart","content":"first"}})"
                                "\n\n";
    standIn().enqueue(kCompile, ScriptedReply::cut(streamed + R"(data: {"type":"done"})" + "\n\n", streamed.size()));
    // Expiring the tokens from the file callback fixes the order: the stream was already accepted
    // with the valid token, and the retry that follows the cut is the first to meet the expired
    // one.
    recorder->afterFile = [this](const QString &path) {
        if (path == "lib/first.dart"_L1)
            standIn().state().expireAccessTokens();
    };
    // Drops the requests made by signing in, so that those read below belong to this send.
    standIn().clearRequests();
    send(u"add a settings page"_s);

    // The retry met the expired token, the session was refreshed once and the retry repeated.
    QStringList compileTokens;
    for (const standin::RecordedRequest &request : standIn().requests()) {
        if (request.path == ServicePaths::compile)
            compileTokens.append(QString::fromUtf8(request.header("Authorization")));
    }
    // Three compile requests: the stream, the retry with the expired token, and that retry
    // repeated with the new one.
    ASSERT_EQ(compileTokens.size(), 3);
    EXPECT_EQ(compileTokens.at(1), QString(u"Bearer "_s + expired));
    EXPECT_EQ(compileTokens.at(2), QString(u"Bearer "_s + APIClient::shared().accessToken()));
    EXPECT_NE(APIClient::shared().accessToken(), expired);
    EXPECT_EQ(diskContent(u"lib/first.dart"_s), "first");
    EXPECT_TRUE(chat->status().startsWith(u"Applied "_s)) << chat->status().toStdString();
    EXPECT_FALSE(chat->isBusy());
    for (const QString &text : lineTexts())
        EXPECT_FALSE(text.contains(u'<')) << text.toStdString();
}

struct FallbackCase {
    std::string name;
    QByteArray reply; // the body of a 200 reply to the retry
    QString lastLine;
    QString status;
};

class FallbackReplyTest : public ChatRequestTest, public ::testing::WithParamInterface<FallbackCase>
{
};

// The error event needs no message to force the retry. From there on the body of the retry's reply
// decides both the last chat line and the status.
TEST_P(FallbackReplyTest, EndsTheRequestAsTheReplySays)
{
    script({event(R"({"type":"error"})")});
    scriptFallback(ScriptedReply::raw(200, GetParam().reply));
    send(u"add a settings page"_s);
    EXPECT_EQ(lineTexts().constLast(), GetParam().lastLine);
    EXPECT_EQ(chat->status(), GetParam().status);
    EXPECT_FALSE(chat->isBusy());
}

// Must stay above kFallbackCases, which copies it while the globals are initialised in order.
const QString kTruncated = u"Fix response was truncated. Tap Fix again — Qel will use a tighter file set."_s;

// A non-empty error text fails the request, an empty one is passed over. Both "INCOMPLETE JSON"
// and "incomplete JSON" are recognised as truncation, but that fails the request just when no
// files come with it; with files that are all refused, the request ends as Done with a hint. In
// the last case the number 3 makes the whole list void, so the valid lib/a.dart is not applied
// either.
const FallbackCase kFallbackCases[] = {
    {"an error text fails", R"({"error":"Model unavailable"})", u"Error: Model unavailable"_s, u"Model unavailable"_s},
    {"an empty error is none", R"({"error":"","explanation":"Fine."})", u"Fine."_s, u"Done"_s},
    {"a list counts as an empty reply", "[]", u"Done."_s, u"Done"_s},
    {"a truncation without files fails", R"({"explanation":"model sent INCOMPLETE JSON"})", u"Error: "_s + kTruncated,
     kTruncated},
    {"a truncation whose files cannot be applied",
     R"({"explanation":"incomplete JSON","files":[{"path":"../x","content":"x"}]})",
     u"Could not apply a complete fix. Tap Fix again."_s, u"Done"_s},
    {"files with one non-object apply none", R"({"files":[{"path":"lib/a.dart","content":"a"},3]})", u"Done."_s,
     u"Done"_s},
};

INSTANTIATE_TEST_SUITE_P(Replies, FallbackReplyTest, ::testing::ValuesIn(kFallbackCases), CaseName());

// Status 200 does not make a reply usable: a body that is not JSON still fails the request. The
// exact sentence is left open; it must have the error prefix and must not repeat the page.
TEST_F(ChatCompileEndTest, AFallbackReplyThatIsNoJsonFailsWithThePartsOwnWords)
{
    script({event(R"({"type":"error"})")});
    scriptFallback(ScriptedReply::raw(200, "<html>Bad gateway</html>", "text/html"));
    send(u"add a settings page"_s);
    EXPECT_TRUE(lineTexts().constLast().startsWith(u"Error: "_s));
    EXPECT_FALSE(lineTexts().constLast().contains(u"html"_s, Qt::CaseInsensitive));
}

TEST_F(ChatCompileEndTest, HtmlErrorPagesFromAProxyAreNeverShown)
{
    const QByteArray page = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>"
                            "<body><center>nginx</center></body></html>\n";
    standIn().enqueue(kCompile, ScriptedReply::raw(502, page, "text/html"));
    scriptFallback(ScriptedReply::raw(502, page, "text/html"));
    send(u"add a settings page"_s);

    EXPECT_EQ(standIn().count(kCompile), 2);
    // The expected sentence comes from the error type itself, so a change to its wording does not
    // break this test.
    const QString sentence = APIError::httpStatus(502).errorDescription();
    EXPECT_EQ(chat->status(), sentence);
    EXPECT_EQ(lineTexts().constLast(), u"Error: "_s + sentence);
    // statuses and phases hold the values passed through on the way, so a page shown for a moment
    // and then overwritten would be found too.
    const QString shown = (lineTexts() + activityTexts() + statuses + phases).join(u'\n');
    EXPECT_FALSE(shown.contains(u"nginx"_s));
    EXPECT_FALSE(shown.contains(u'<'));
}

TEST_F(ChatCompileEndTest, AFallbackReplyCutShortAppliesNothingAndSaysTheConnectionWasLost)
{
    script({event(R"({"type":"error"})")});
    // The cut falls before the comma in front of the second record, so what arrives ends with the
    // complete lib/a.dart object. A reader that salvaged whole records would apply it; none may be
    // applied, because the reply as a whole did not arrive.
    const QByteArray reply = R"({"explanation":"Two files.","files":[{"path":"lib/a.dart","content":"a"},)"
                             R"({"path":"lib/b.dart","content":"b"}]})";
    // Cut after the first file's whole record.
    scriptFallback(ScriptedReply::cut(reply, reply.indexOf(R"(,{"path":"lib/b.dart")")));
    send(u"add a settings page"_s);

    const QString lost = APIClient::friendlyNetworkError(TransportError::ConnectionLost);
    EXPECT_EQ(chat->status(), lost);
    EXPECT_EQ(lineTexts().constLast(), u"Error: "_s + lost);
    EXPECT_EQ(heldContent(u"lib/a.dart"_s), std::nullopt);
    EXPECT_FALSE(onDisk(u"lib/a.dart"_s));
    EXPECT_EQ(recorder->filesChangedCalls, 0);
    EXPECT_TRUE(recorder->actions.isEmpty());
}

// The state is checked twice, before and after the task is awaited. stop() must bring the chat to
// rest by itself, and the request that finishes later must neither add a second "— Stopped" nor
// change the status.
TEST_F(ChatCompileEndTest, StopDuringASlowStreamClosesTheLineAndDropsTheConnection)
{
    script({event(R"({"type":"assistant","text":"Working on it"})"),
            event(R"({"type":"file","file":{"path":"lib/late.dart","content":"late"}})", 30s)});
    QCoro::Task<> request = sendTask(u"add a settings page"_s);
    // Two lines mean that the prompt and the streaming answer exist. Stopping earlier would leave
    // no answer line to close.
    ASSERT_TRUE(waitUntil([this] { return chat->lines().size() == 2; }));
    EXPECT_TRUE(chat->isBusy());

    waitForDisconnect(kCompile.path, [this] { chat->stop(); });
    EXPECT_FALSE(chat->isBusy());
    EXPECT_TRUE(chat->isStopped());
    EXPECT_EQ(chat->phase(), u"Stopped"_s);
    EXPECT_EQ(chat->status(), u"Stopped"_s);
    EXPECT_EQ(chat->lines().at(1).text, u"Working on it\n\n— Stopped"_s);
    EXPECT_FALSE(chat->lines().at(1).isStreaming);
    awaitTask(std::move(request));

    EXPECT_EQ(chat->lines().at(1).text, u"Working on it\n\n— Stopped"_s);
    EXPECT_EQ(chat->status(), u"Stopped"_s);
    EXPECT_EQ(activityTexts().count(u"Stopped by user"_s), 1);
    EXPECT_EQ(heldContent(u"lib/late.dart"_s), std::nullopt);
    EXPECT_EQ(standIn().count(kCompile), 1) << "a stop is no failure: no retry";
    EXPECT_EQ(recordedTexts(), QStringList{u"add a settings page"_s});
    EXPECT_EQ(recorder->filesChangedCalls, 0);
    EXPECT_TRUE(recorder->actions.isEmpty());

    // Idle again: a second stop changes nothing.
    const qsizetype entries = chat->activities().size();
    chat->stop();
    EXPECT_EQ(chat->activities().size(), entries);
}

// Events already received must be dropped as well, so closing the connection is not enough: the
// request has to check for a stop between one event and the next.
TEST_F(ChatCompileEndTest, NoEventThatArrivesAfterAStopChangesAFile)
{
    // Everything arrives at once; the stop comes while the first file is being applied.
    script({event(R"({"type":"file","file":{"path":"lib/first.dart","content":"1"}})"),
            event(R"({"type":"file","file":{"path":"lib/second.dart","content":"2"}})"),
            event(R"({"type":"done","files":[{"path":"lib/third.dart","content":"3"}]})")});
    // Stops from inside the request's own callback, so stop() must cope with being called while
    // the chat is still applying a file.
    recorder->afterFile = [this](const QString &) { chat->stop(); };
    const int uploadsBefore = standIn().count(kUpload);
    send(u"add a settings page"_s);

    EXPECT_EQ(recorder->updatedPaths, QStringList{u"lib/first.dart"_s});
    EXPECT_EQ(heldContent(u"lib/second.dart"_s), std::nullopt);
    EXPECT_EQ(heldContent(u"lib/third.dart"_s), std::nullopt);
    EXPECT_FALSE(onDisk(u"lib/second.dart"_s));
    EXPECT_LE(standIn().count(kUpload), uploadsBefore + 1) << "at most the autosave of the first file";
    EXPECT_EQ(chat->status(), u"Stopped"_s);
    EXPECT_EQ(recordedTexts(), QStringList{u"add a settings page"_s});
    EXPECT_TRUE(recorder->actions.isEmpty());
}

// The prompt is recorded before the compile request goes out. A stop in that gap has no stream to
// cancel, so it must be remembered and looked at once the recording returns.
TEST_F(ChatCompileEndTest, AStopBeforeTheRequestIsSentSendsNothing)
{
    // Holding back the reply to the append call keeps the request in that gap until releaseHeld().
    standIn().enqueue(kAppend, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    QCoro::Task<> request = sendTask(u"add a settings page"_s);
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    EXPECT_FALSE(chat->isBusy()) << "not busy while the prompt is recorded";
    chat->stop();
    standIn().releaseHeld();
    awaitTask(std::move(request));

    EXPECT_EQ(standIn().count(kCompile), 0);
    EXPECT_EQ(chat->phase(), u"Stopped"_s);
    EXPECT_EQ(chat->status(), u"Stopped"_s);
    EXPECT_FALSE(chat->isBusy());
    // No answer line was begun, so there is nothing to mark as stopped.
    EXPECT_EQ(lineTexts(), QStringList{u"add a settings page"_s});
}

TEST_F(ChatCompileEndTest, AReplacedRequestLeavesTheStoreToTheNewOneAndStopStopsTheNewOne)
{
    // The late done events keep both streams open for the length of the test. Neither request can
    // finish by itself, so each end seen below comes from the replacement or from stop().
    script({event(R"({"type":"assistant","text":"First answer"})"), event(R"({"type":"done"})", 30s)});
    script({event(R"({"type":"assistant","text":"Second answer"})"), event(R"({"type":"done"})", 30s)});
    QCoro::Task<> first = sendTask(u"first prompt"_s);
    ASSERT_TRUE(waitUntil([this] { return lineTexts().contains(u"First answer"_s); }));

    QCoro::Task<> second = sendTask(u"second prompt"_s);
    // The first request is awaited while the second runs, so its clean-up takes place with the new
    // one active. If it reset the busy state or the status then, it would wipe out what belongs to
    // the second.
    awaitTask(std::move(first));
    EXPECT_TRUE(chat->isBusy()) << "the replaced request leaves busy to the new one";
    EXPECT_FALSE(chat->isStopped());
    EXPECT_FALSE(statuses.contains(u"Stopped"_s));
    EXPECT_FALSE(activityTexts().contains(u"Stopped by user"_s));
    const ChatLine &replaced = chat->lines().at(1);
    EXPECT_EQ(replaced.text, u"First answer"_s);
    EXPECT_FALSE(replaced.isStreaming) << "it closes its own line";

    ASSERT_TRUE(waitUntil([this] { return lineTexts().contains(u"Second answer"_s); }));
    EXPECT_TRUE(chat->lines().constLast().isStreaming);
    waitForDisconnect(kCompile.path, [this] { chat->stop(); });
    awaitTask(std::move(second));
    EXPECT_FALSE(chat->isBusy());
    EXPECT_EQ(chat->lines().constLast().text, u"Second answer\n\n— Stopped"_s);
    EXPECT_EQ(chat->status(), u"Stopped"_s);
    EXPECT_EQ(standIn().count(kCompile), 2) << "neither end is taken for a failure";
    EXPECT_EQ(recordedTexts(), (QStringList{u"first prompt"_s, u"second prompt"_s}));
}

// The task outlives the workspace it was started from. Awaiting it after reset() shows that it
// still comes to an end and does not write or record anything more.
TEST_F(ChatCompileEndTest, ClosingTheWorkspaceCancelsTheStreamAndRecordsNothingMore)
{
    std::unique_ptr<Workspace> workspace = openWorkspace();
    // The 300 ms before the second file leave time to see the first on disk and close the
    // workspace. The done event would follow right away, so a stream that was not cancelled would
    // record "All done.".
    script({event(R"({"type":"file","file":{"path":"lib/first.dart","content":"1"}})"),
            event(R"({"type":"file","file":{"path":"lib/late.dart","content":"late"}})", 300ms),
            event(R"({"type":"done","explanation":"All done."})")});
    workspace->chat().setDraft(u"add a settings page"_s);
    QCoro::Task<> request = workspace->chat().send(u"flutter"_s, workspace->files(), ChatCallbacks{});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root + u"/lib/first.dart"_s); }));

    waitForDisconnect(kCompile.path, [&workspace] { workspace.reset(); });
    awaitTask(std::move(request));
    EXPECT_FALSE(onDisk(u"lib/late.dart"_s));
    EXPECT_EQ(recordedTexts(), QStringList{u"add a settings page"_s});
    // The one append is the prompt's; an answer recorded during closing would make it two.
    EXPECT_EQ(standIn().count(kAppend), 1);
}

} // namespace
