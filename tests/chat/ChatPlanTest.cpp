#include "ChatRequestTest.h"

#include "workspace/chat/ProductPlan.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/Workspace.h"

#include <QSignalSpy>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace {

// The plan carries no "clear" flag, so all three questions need an answer before it can be
// approved. Only q1 offers options; q2 and q3 take free text.
const char *const kThreeQuestions = R"({"summary":"A small shop","architecture":"Flutter + Riverpod",
    "steps":["Catalogue","Cart","Checkout"],"assumptions":["Payments later"],
    "files":[{"path":"lib/shop.dart","role":"catalogue"}],
    "questions":[{"id":"q1","question":"Colour?","options":["Blue","Green"]},
                 {"id":"q2","question":"Shop name?"},{"id":"q3","question":"Currency?"}]})";

// The plan written on one line, as an event's data must be.
StreamEvent planEvent(QByteArray plan)
{
    // The line breaks of the plans used here lie between JSON tokens, so turning them into spaces
    // changes no value. The closing blank line is what ends a server-sent event.
    return {"data: {\"type\":\"plan\",\"plan\":" + plan.replace('\n', ' ') + "}\n\n", 0ms};
}

// Asks the chat to wait for approval but holds no plan itself. Sent behind an unreadable plan, it
// shows that this event alone must not start a wait.
StreamEvent awaitingPlan()
{
    return event(R"({"type":"awaiting_plan","explanation":"Answer the questions, then approve.","agent":"planner"})");
}

class ChatPlanTest : public ChatRequestTest
{
protected:
    // Sends a prompt whose stream proposes the plan and waits for its approval.
    void receivePlan(const QByteArray &plan, const QString &prompt = u"make a shop"_s)
    {
        // The reply is queued first because send() runs the request to its end and needs the
        // stream ready.
        script({planEvent(plan), awaitingPlan()});
        send(prompt);
    }

    // Hands back the running task instead of awaiting it, so a test can act while the approval is
    // suspended; approve() is the form that runs to the end.
    QCoro::Task<> approveTask() { return chat->approvePlanAndBuild(u"flutter"_s, *files, recorder->callbacks()); }
    void approve() { awaitTask(approveTask()); }

    void answerAll()
    {
        chat->selectPlanAnswer(u"q1"_s, u"Green"_s);
        // The spaces around this answer are deliberate: later checks follow them unchanged into
        // the chat line and the request body.
        chat->selectPlanAnswer(u"q2"_s, u"  Corner Shop "_s);
        chat->selectPlanAnswer(u"q3"_s, u"EUR"_s);
    }

    // Needs at least one compile request to have arrived, since constLast() on an empty list is
    // invalid.
    QJsonObject lastCompileBody() { return standIn().requests(kCompile).constLast().json; }
};

TEST_F(ChatPlanTest, AStreamedPlanWaitsWithAnEmptyAnswerPerQuestion)
{
    receivePlan(kThreeQuestions);
    ASSERT_TRUE(chat->pendingPlan().has_value());
    const ProductPlanPending &plan = *chat->pendingPlan();
    EXPECT_EQ(plan.summary, u"A small shop"_s);
    EXPECT_EQ(plan.steps, (QStringList{u"Catalogue"_s, u"Cart"_s, u"Checkout"_s}));
    EXPECT_EQ(plan.files, QList<PlanFileRef>{(PlanFileRef{u"lib/shop.dart"_s, u"catalogue"_s})});
    EXPECT_EQ(plan.questions.size(), 3);
    EXPECT_EQ(plan.originalPrompt, u"make a shop"_s);
    EXPECT_FALSE(plan.clear);
    // An unanswered question has its key with an empty text, so the map lists all questions from
    // the start.
    EXPECT_EQ(chat->planAnswers(),
              (QMap<QString, QString>{{u"q1"_s, QString()}, {u"q2"_s, QString()}, {u"q3"_s, QString()}}));
    EXPECT_TRUE(chat->isAwaitingPlanApproval());
    EXPECT_TRUE(phases.contains(u"Plan ready"_s));
    EXPECT_EQ(chat->status(), u"Plan · answer & approve"_s);
    EXPECT_FALSE(chat->isBusy());
    EXPECT_TRUE(recorder->actions.isEmpty());
}

TEST_F(ChatPlanTest, AnswersAreKeptAsGivenAndANewPlanKeepsThoseOfTheQuestionsItStillAsks)
{
    receivePlan(R"({"questions":[{"id":"q1","question":"One?"},{"id":"x","question":"Gone?"}]})");
    // The spy is created after the plan has arrived, so it counts just the three selections below.
    // The id that the plan does not hold raises the signal too.
    QSignalSpy answersChanged(chat.get(), &ChatStore::planAnswersChanged);
    chat->selectPlanAnswer(u"q1"_s, u" old \n"_s);
    chat->selectPlanAnswer(u"x"_s, u"y"_s);
    chat->selectPlanAnswer(u"not-in-the-plan"_s, u"z"_s);
    EXPECT_EQ(answersChanged.size(), 3);
    EXPECT_EQ(chat->planAnswers().value(u"q1"_s), u" old \n"_s);

    receivePlan(R"({"questions":[{"id":"q1","question":"One?"},{"id":"q2","question":"Two?"}]})");
    // The new plan decides the keys. q1 is asked again and keeps its text with spaces and line
    // break, q2 starts empty, and both "x" and "not-in-the-plan" are dropped.
    EXPECT_EQ(chat->planAnswers(), (QMap<QString, QString>{{u"q1"_s, u" old \n"_s}, {u"q2"_s, QString()}}));
}

struct UnreadableCase {
    std::string name;
    QByteArray event; // the whole "plan" event
    // Empty when the stream holds no plan event at all; then there is nothing to explain and the
    // test looks for no note.
    QString reason;
};

class ChatUnreadablePlanTest : public ChatPlanTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// No plan wait begins without a plan to approve: the chat says so and takes the next message.
TEST_P(ChatUnreadablePlanTest, ShowsNoPlanSaysSoAndStaysReadyForANewMessage)
{
    script({{"data: " + GetParam().event + "\n\n", 0ms}, awaitingPlan()});
    send(u"make a shop"_s);
    EXPECT_EQ(chat->pendingPlan(), std::nullopt);
    EXPECT_TRUE(chat->planAnswers().isEmpty());
    if (!GetParam().reason.isEmpty()) {
        const QString note = u"Plan could not be read ("_s + GetParam().reason + u") — not shown"_s;
        // The activity texts are printed on failure, because a slightly different reason would
        // otherwise show up just as a missing entry.
        EXPECT_EQ(activityKind(note), u"plan"_s) << activityTexts().join(u'\n').toStdString();
    }
    EXPECT_FALSE(phases.contains(u"Plan ready"_s));
    EXPECT_FALSE(activityTexts().contains(u"Product plan ready — answer questions to continue"_s));
    EXPECT_FALSE(chat->isAwaitingPlanApproval());
    EXPECT_FALSE(chat->isBusy());
    // This line is expected in the case without a plan event as well, since the wait was announced
    // and there is nothing to approve.
    EXPECT_EQ(chat->lines().constLast().text, u"Plan could not be read — not shown"_s);
    EXPECT_EQ(chat->lines().constLast().role, ChatLine::assistantRole);
    EXPECT_EQ(chat->status(), u"Plan could not be read — not shown"_s);
    EXPECT_TRUE(recorder->actions.isEmpty());

    approve();
    // The one request is the prompt sent above; approving adds none.
    EXPECT_EQ(standIn().count(kCompile), 1) << "nothing to approve";

    // A normal exchange afterwards proves that the failed plan left no busy or waiting state
    // behind that would block sending.
    script({event(R"({"type":"done","explanation":"Shop started"})")});
    send(u"just build the shop"_s);
    EXPECT_EQ(standIn().count(kCompile), 2);
    EXPECT_TRUE(lineTexts().contains(u"Shop started"_s)) << lineTexts().join(u'\n').toStdString();
}

// One wrong element is enough to reject a whole plan: in ["a",1] the text "a" is not kept on its
// own. A well-formed but empty object is refused as well, with a reason of its own.
INSTANTIATE_TEST_SUITE_P(
    Plans, ChatUnreadablePlanTest,
    ::testing::Values(
        UnreadableCase{"a plan sent as a text", R"({"type":"plan","plan":"{\"summary\":\"S\"}"})",
                       u"it is not an object"_s},
        UnreadableCase{"a plan event without a plan", R"({"type":"plan"})", u"it is not an object"_s},
        UnreadableCase{"steps holding a number", R"({"type":"plan","plan":{"summary":"S","steps":["a",1]}})",
                       uR"("steps" has the wrong type)"_s},
        UnreadableCase{"a question whose options are a text",
                       R"({"type":"plan","plan":{"questions":[{"id":"q","question":"Q","options":"A, B"}]}})",
                       uR"(a question of "questions" has the wrong type)"_s},
        UnreadableCase{"an empty plan", R"({"type":"plan","plan":{}})", u"it is empty"_s},
        UnreadableCase{"no plan at all", R"({"type":"status","message":"Planning"})", QString()}),
    CaseName());

TEST_F(ChatPlanTest, AnUnreadablePlanLeavesAPlanAlreadyPendingInPlace)
{
    receivePlan(kThreeQuestions);
    // A copy, not a reference, because the second stream could replace the pending plan and the
    // comparison would then prove nothing.
    const ProductPlanPending before = *chat->pendingPlan();
    chat->selectPlanAnswer(u"q1"_s, u"Blue"_s);
    // The summary is a number where a text is expected, so this plan is unreadable and neither the
    // pending plan nor its answer may change.
    receivePlan(R"({"summary":7})", u"make it blue"_s);
    EXPECT_EQ(chat->pendingPlan(), before);
    EXPECT_EQ(chat->planAnswers().value(u"q1"_s), u"Blue"_s);
}

TEST_F(ChatPlanTest, APlanCutShortInItsEventIsNeverShown)
{
    // The event stops inside a JSON string and lacks the blank line that would end it, so it must
    // not be taken for a finished plan.
    standIn().enqueue(kCompile,
                      ScriptedReply::events({{"data: {\"type\":\"plan\",\"plan\":{\"summary\":\"Half a", 0ms}}, true));
    send(u"make a shop"_s);
    EXPECT_EQ(chat->pendingPlan(), std::nullopt);
    EXPECT_FALSE(activityTexts().contains(u"Product plan ready — answer questions to continue"_s));
}

TEST_F(ChatPlanTest, AnApprovalWithUnansweredQuestionsIsRefusedAndChangesNothing)
{
    receivePlan(kThreeQuestions);
    chat->selectPlanAnswer(u"q1"_s, u"Blue"_s);
    // An answer of spaces alone counts as missing. With q1 answered, q2 blank and q3 untouched,
    // the refusal names 2 questions, while the blanks themselves stay stored as typed.
    chat->selectPlanAnswer(u"q2"_s, u"   "_s);
    const qsizetype lines = chat->lines().size();
    approve();

    EXPECT_EQ(chat->status(), u"Answer 2 question(s) first"_s);
    EXPECT_EQ(activityKind(u"Please answer 2 question(s) before building."_s), u"plan"_s);
    EXPECT_TRUE(chat->pendingPlan().has_value());
    EXPECT_TRUE(chat->isAwaitingPlanApproval());
    EXPECT_EQ(chat->planAnswers().value(u"q2"_s), u"   "_s);
    EXPECT_EQ(chat->lines().size(), lines);
    EXPECT_EQ(standIn().count(kCompile), 1);
    EXPECT_FALSE(chat->isApprovingPlan());
}

TEST_F(ChatPlanTest, AnAnsweredPlanIsApprovedOnceAndBuiltWithItsAnswers)
{
    receivePlan(kThreeQuestions);
    answerAll();
    // Taken after the plan exchange, so that the comparison below shows just what the approval and
    // its build add.
    const QStringList recordedBefore = recordedTexts();
    script({event(R"({"type":"done","explanation":"Built the shop."})")});
    approve();

    // The approval is the third line, behind the two that the plan exchange left.
    const ChatLine &approval = chat->lines().at(2);
    EXPECT_EQ(approval.role, u"user"_s);
    // The answer keeps its own two leading spaces after the arrow's one, hence three spaces before
    // "Corner".
    EXPECT_EQ(approval.text, u"Approve plan & build\n\nColour?\n→ Green\n\nShop name?\n→   Corner Shop \n\n"
                             u"Currency?\n→ EUR"_s);
    // The server's record gets the short heading, without the questions and answers that the chat
    // line shows.
    EXPECT_EQ(recordedTexts(), (recordedBefore + QStringList{u"Approve plan & build"_s, u"Built the shop."_s}));
    EXPECT_EQ(activityKind(u"Plan approved — building accurate architecture…"_s), u"plan"_s);
    EXPECT_EQ(chat->pendingPlan(), std::nullopt);
    EXPECT_FALSE(chat->isAwaitingPlanApproval());
    EXPECT_TRUE(chat->planAnswers().isEmpty());

    ASSERT_EQ(standIn().count(kCompile), 2);
    const QJsonObject body = lastCompileBody();
    EXPECT_EQ(body.value("prompt"_L1).toString(), u"make a shop"_s);
    EXPECT_EQ(body.value("compileMode"_L1).toString(), u"build"_s);
    // Comparing with a JSON false also catches a missing key, which would give an undefined value
    // instead.
    EXPECT_EQ(body.value("thinkMax"_L1), QJsonValue(false));
    const QJsonObject approved = body.value("approvedPlan"_L1).toObject();
    // The expected object is built with the same ProductPlan functions, so this checks that the
    // plan and answers arrive whole, not how they are laid out. The literal check that follows
    // pins one answer independently.
    EXPECT_EQ(approved, ProductPlan::approvedPlan(
                            ProductPlan::read(QJsonDocument::fromJson(kThreeQuestions).object(), {}).value(),
                            {{u"q1"_s, u"Green"_s}, {u"q2"_s, u"  Corner Shop "_s}, {u"q3"_s, u"EUR"_s}}));
    EXPECT_EQ(approved.value("answers"_L1).toArray().at(1).toObject().value("answer"_L1).toString(),
              u"  Corner Shop "_s);
    qsizetype userLines = 0;
    for (const ChatLine &line : chat->lines())
        userLines += line.role == ChatLine::userRole ? 1 : 0;
    EXPECT_EQ(userLines, 2) << "the approval stands for the prompt: no second user line";
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
}

TEST_F(ChatPlanTest, AClearPlanIsApprovedWithItsQuestionsUnanswered)
{
    // "clear" lifts the demand for answers: the approval goes through and each open question gets
    // the same placeholder, both in the chat line and in the request.
    receivePlan(R"({"summary":"S","clear":true,"questions":[{"id":"a","question":"A?"},{"id":"b","question":"B?"}]})");
    script({event(R"({"type":"done"})")});
    approve();
    EXPECT_EQ(chat->lines().at(2).text,
              u"Approve plan & build\n\nA?\n→ (use plan assumptions)\n\nB?\n→ (use plan assumptions)"_s);
    const QJsonArray answers = lastCompileBody().value("approvedPlan"_L1).toObject().value("answers"_L1).toArray();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(1).toObject().value("answer"_L1).toString(), u"(use plan assumptions)"_s);
}

TEST_F(ChatPlanTest, APlanWithoutQuestionsProceedsAndAPlanWithoutPromptBuildsItsSummary)
{
    // Bootstrapping with an empty prompt leaves the plan without an original prompt, so its build
    // request has to fall back on the summary.
    script({planEvent(R"({"summary":"A notes app","steps":["Write it"]})"), awaitingPlan()});
    awaitTask(chat->bootstrap(QString(), u"flutter"_s, *files, recorder->callbacks()));
    ASSERT_TRUE(chat->pendingPlan().has_value());
    EXPECT_EQ(chat->pendingPlan()->originalPrompt, QString());

    script({event(R"({"type":"done"})")});
    approve();
    EXPECT_EQ(chat->lines().at(2).text, u"Approve plan & build\n\nProceed with approved plan."_s);
    EXPECT_EQ(lastCompileBody().value("prompt"_L1).toString(), u"A notes app"_s);
    // The answers must be present as an empty array; a missing key would not compare equal.
    EXPECT_EQ(lastCompileBody().value("approvedPlan"_L1).toObject().value("answers"_L1), QJsonValue(QJsonArray()));
}

TEST_F(ChatPlanTest, APlanWhoseBuildCannotBeToldIsBuiltAsFlutter)
{
    standIn().state().addProject(u"demo@example.com"_s, {u"p2"_s, u"Api"_s, u"laravel"_s, {}});
    // A store for a project added without files, so that the planned files are what the choice of
    // build can rest on.
    FilesStore empty(u"p2"_s, APIClient::shared());
    awaitTask(empty.load());
    // Two backend trees and no Flutter or web one: the build cannot be told, and Flutter it is.
    receivePlan(R"({"summary":"An API","files":[{"path":"composer.json"},{"path":"worker/go.mod"}]})");
    script({event(R"({"type":"done"})")});
    // The framework passed is "laravel", yet the expected action is the Flutter build: the
    // argument does not settle the choice.
    awaitTask(chat->approvePlanAndBuild(u"laravel"_s, empty, recorder->callbacks()));
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});

    receivePlan(R"({"summary":"A site","files":[{"path":"package.json"},{"path":"app/page.tsx"}]})");
    script({event(R"({"type":"done"})")});
    awaitTask(chat->approvePlanAndBuild(u"nextjs"_s, empty, recorder->callbacks()));
    EXPECT_EQ(recorder->actions.constLast(), ChatBuildAction::nextBuild(false)) << "the planned files count";
}

TEST_F(ChatPlanTest, ASecondApprovalWhileTheFirstIsUnderWayDoesNothing)
{
    receivePlan(kThreeQuestions);
    answerAll();
    const QStringList recordedBefore = recordedTexts();
    const int appendsBefore = standIn().count(kAppend);
    // Holding the append keeps the first approval suspended at the point where its message is
    // being recorded.
    standIn().enqueue(kAppend, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    script({event(R"({"type":"done","explanation":"Built."})")});
    // Two signals are expected in all, one when the approval begins and one when it ends; the two
    // ignored approvals must add none.
    QSignalSpy latch(chat.get(), &ChatStore::approvingPlanChanged);

    QCoro::Task<> first = approveTask();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    EXPECT_TRUE(chat->isApprovingPlan());
    EXPECT_FALSE(chat->isBusy()) << "not busy while the approval is recorded";
    const qsizetype lines = chat->lines().size();
    // Both calls return at once and leave no line, although the plan is still there and the chat
    // is not busy. The approving flag is what turns them away.
    approve();
    approve();
    EXPECT_EQ(chat->lines().size(), lines);

    standIn().releaseHeld();
    // The hold is released before this await; the other way round the test would wait for a reply
    // that cannot come.
    awaitTask(std::move(first));
    EXPECT_FALSE(chat->isApprovingPlan());
    EXPECT_EQ(latch.size(), 2);
    EXPECT_EQ(standIn().count(kCompile), 2) << "the plan's request and one build";
    EXPECT_EQ(standIn().count(kAppend), appendsBefore + 2) << "one approval, one answer";
    // The request is still logged and can be inspected, even though its canned "{}" reply kept the
    // message out of the recorded texts.
    EXPECT_EQ(standIn().requests(kAppend).at(appendsBefore).json.value("messages"_L1)[0][u"text"_s].toString(),
              u"Approve plan & build"_s);
    EXPECT_EQ(recordedTexts(), (recordedBefore + QStringList{u"Built."_s})) << "the held reply stood in for the first";
    EXPECT_EQ(lineTexts().count(lineTexts().at(2)), 1);
    EXPECT_EQ(recorder->actions.size(), 1);

    approve();
    EXPECT_EQ(standIn().count(kCompile), 2) << "the plan is gone once approved";
}

TEST_F(ChatPlanTest, AStopWhileTheApprovalIsRecordedStartsNoBuildAndKeepsThePlan)
{
    receivePlan(kThreeQuestions);
    answerAll();
    standIn().enqueue(kAppend, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    QCoro::Task<> approval = approveTask();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));

    // Stopping clears the approving flag at once, without waiting for the held reply. When that
    // reply arrives later, the resumed approval must notice the stop and send no build.
    chat->stop();
    EXPECT_FALSE(chat->isApprovingPlan());
    EXPECT_EQ(chat->status(), u"Stopped"_s);
    EXPECT_EQ(activityKind(u"Stopped by user"_s), u"status"_s);
    standIn().releaseHeld();
    awaitTask(std::move(approval));

    EXPECT_EQ(standIn().count(kCompile), 1);
    EXPECT_TRUE(chat->pendingPlan().has_value()) << "it can be approved again";
    EXPECT_EQ(chat->planAnswers().value(u"q3"_s), u"EUR"_s);
    EXPECT_TRUE(recorder->actions.isEmpty());
    EXPECT_FALSE(activityTexts().contains(u"Plan approved — building accurate architecture…"_s));
}

TEST_F(ChatPlanTest, NoApprovalWithoutAPlanOrWhileARequestRuns)
{
    // Without a plan the call leaves no trace, not even a status text.
    approve();
    EXPECT_TRUE(chat->lines().isEmpty());
    EXPECT_TRUE(chat->status().isEmpty());

    receivePlan(kThreeQuestions);
    answerAll();
    // The 30 second delay of the last event keeps this request running while the approval is
    // attempted.
    script({event(R"({"type":"assistant","text":"Busy"})"), event(R"({"type":"done"})", 30s)});
    QCoro::Task<> running = sendTask(u"something else"_s);
    ASSERT_TRUE(waitUntil([this] { return chat->isBusy(); }));
    const qsizetype lines = chat->lines().size();
    approve();
    EXPECT_EQ(chat->lines().size(), lines);
    EXPECT_TRUE(chat->pendingPlan().has_value());

    // Ends the request now, so the test need not sit out the delay.
    chat->stop();
    awaitTask(std::move(running));
}

TEST_F(ChatPlanTest, AFailedRecordingOfTheApprovalStillBuildsAndAFailedBuildDoesNotBringThePlanBack)
{
    receivePlan(kThreeQuestions);
    answerAll();
    const QByteArray page = "<html><body>502 Bad Gateway</body></html>";
    // The append fails once and the build request twice, since a failed build request is tried
    // again. The count of 3 is the plan's request plus those two attempts.
    standIn().enqueue(kAppend, ScriptedReply::raw(502, page, "text/html"));
    standIn().enqueue(kCompile, ScriptedReply::raw(502, page, "text/html"));
    standIn().enqueue(kCompile, ScriptedReply::raw(502, page, "text/html"));
    approve();

    EXPECT_EQ(standIn().count(kCompile), 3);
    EXPECT_EQ(chat->pendingPlan(), std::nullopt);
    EXPECT_TRUE(lineTexts().constLast().startsWith(u"Error: "_s));
    // The error line must not carry the server's HTML page into the chat.
    EXPECT_FALSE(lineTexts().join(u'\n').contains(u"<html>"_s));
}

TEST_F(ChatPlanTest, ClosingTheWorkspaceWhileTheApprovalIsRecordedEndsIt)
{
    // Uses a workspace of its own because the test has to destroy it in the middle of an approval.
    std::unique_ptr<Workspace> workspace = openWorkspace();
    script({planEvent(R"({"summary":"S"})"), awaitingPlan()});
    workspace->chat().setDraft(u"make a shop"_s);
    awaitTask(workspace->chat().send(u"flutter"_s, workspace->files(), ChatCallbacks{}));
    ASSERT_TRUE(workspace->chat().pendingPlan().has_value());

    standIn().enqueue(kAppend, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    QCoro::Task<> approval = workspace->chat().approvePlanAndBuild(u"flutter"_s, workspace->files(), ChatCallbacks{});
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    // The chat store goes away while the approval is suspended on the held reply. Once released,
    // the task must finish without touching the destroyed objects, and no build request may
    // follow.
    workspace.reset();
    standIn().releaseHeld();
    awaitTask(std::move(approval));
    EXPECT_EQ(standIn().count(kCompile), 1);
}

} // namespace
