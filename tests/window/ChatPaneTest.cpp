/*
 * Drives the chat pane and its composer against a scripted service: a test types, clicks or writes
 * to a store, then checks the widgets, the chat's lines and the requests that arrived. Replies
 * have to be queued before the request that is to get them. The fixture can put the chat into two
 * lasting states, busy with a held request or waiting for a plan's approval. A request left open
 * is kept as a task, which the teardown finishes before the pane and the workspace go.
 */
#include "workspace/window/ChatPane.h"
#include "workspace/window/ChatComposer.h"

#include "agents/AgentCancelGate.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ProgressSpinner.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/ToolbarRules.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/ActivityFeedView.h"
#include "workspace/panels/ChatTranscript.h"
#include "workspace/panels/PlanCardView.h"

#include "run/LiveRunFixture.h"
#include "support/AccessibleTree.h"
#include "support/TestCases.h"
#include "window/WindowTestSupport.h"

#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Prompts and the build of an approved plan both go to this route, so a count covers the two
// together: a plan and its build make 2.
const standin::RouteKey kCompile{"POST", u"/api/ai/compile"_s};

// Adds a shown pane, a live run that belongs to the test and a place for the task of a request
// that is still open when the test ends.
class ChatPaneTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip or a fatal failure in the base returns only from the base's own function, so it
        // has to be asked for here; going on could use a workspace that was never made.
        if (IsSkipped() || HasFatalFailure())
            return;
        pane = std::make_unique<ChatPane>(*workspace);
        pane->resize(420, 700);
        pane->show();
        pane->activateWindow();
        // Keyboard focus needs an active window, so a test whose window does not become active
        // ends here and not at some later key press.
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    }

    void TearDown() override
    {
        // The order matters: the chat is stopped, the service lets go of the reply it holds, and
        // then the task is awaited. Awaiting it first could wait for an answer that is still being
        // held.
        if (busyTask) {
            chat().stop();
            standIn().releaseHeld();
            awaitTask(std::move(*busyTask));
        }
        pane.reset();
        // Ends the server of the one test that attaches one; the other tests leave the run idle.
        liveRun.detach(true);
        WindowTest::TearDown();
    }

    ChatStore &chat() const { return workspace->chat(); }
    ChatComposer &composer() const { return pane->composer(); }

    // A code-generation request that the service holds, so the chat stays busy.
    void makeChatBusy()
    {
        standIn().enqueue(kCompile, standin::ScriptedReply{.hold = true});
        chat().setDraft(u"make an app"_s);
        // The task is stored and not awaited, as it cannot finish while the reply is held.
        // `TearDown` sees that it is set and ends it.
        busyTask = chat().send(u"flutter"_s, workspace->files(), {});
        ASSERT_TRUE(waitUntil([this] { return chat().isBusy(); }));
    }

    // A request answered with that plan, which then waits for the user's approval.
    void receivePlan(const QByteArray &plan)
    {
        // Two server-sent events, each a "data:" line closed by a blank line: first the plan,
        // which is inserted as JSON just as the caller wrote it, then the notice that approval is
        // awaited.
        standIn().enqueue(kCompile,
                          standin::ScriptedReply::events({{"data: {\"type\":\"plan\",\"plan\":" + plan + "}\n\n"},
                                                          {"data: {\"type\":\"awaiting_plan\"}\n\n"}}));
        chat().setDraft(u"make a habit tracker"_s);
        // Awaiting is possible here, unlike in `makeChatBusy`, because the stream is over after
        // its two events.
        awaitTask(chat().send(u"flutter"_s, workspace->files(), {}));
        // A failed ASSERT leaves only this helper, so the callers ask `HasFatalFailure` before
        // they go on.
        ASSERT_TRUE(chat().isAwaitingPlanApproval());
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&composer().editor(), key, modifiers);
    }

    // The recorders come before `liveRun`, which is built from them and so has to be destroyed
    // first.
    RecordingUrlOpener urls;
    RecordingTabRefresher tabs;
    LiveRunSession liveRun{urls, tabs};
    std::unique_ptr<ChatPane> pane;
    // Set only in tests that leave a request open; empty means that the teardown has nothing to
    // wait for.
    std::optional<QCoro::Task<>> busyTask;
};

TEST_F(ChatPaneTest, EmptyConversationShowsTheEmptyStateAndNoTranscript)
{
    EXPECT_TRUE(pane->emptyState().isVisible());
    EXPECT_FALSE(pane->transcript().isVisible());
    EXPECT_FALSE(pane->activityFeed().isVisible());
    EXPECT_EQ(pane->subtitle().text(), u"Plan · build · fix in realtime"_s);
    EXPECT_FALSE(pane->stopButton().isVisible());

    // The line goes straight into the store with no request sent, so the lines alone decide
    // between the empty state and the transcript.
    chat().appendLine(ChatLine::make(u"user"_s, u"hi"_s));
    EXPECT_FALSE(pane->emptyState().isVisible());
    EXPECT_TRUE(pane->transcript().isVisible());
}

TEST_F(ChatPaneTest, EveryControlHasAName)
{
    // A line with an agent's name, an activity and a running repair bring up controls that an
    // idle, empty pane does not show, so their names are checked too.
    chat().appendLine(ChatLine::make(u"assistant"_s, u"hello"_s, u"planner"_s));
    chat().pushActivity(u"Planning"_s, u"plan"_s);
    state().setFixVerifyRunning(true);
    EXPECT_EQ(unnamedControls(*pane), QStringList());
}

TEST_F(ChatPaneTest, HeaderStopShowsForAnyWorkAndCallsTheStop)
{
    // A device build and a repair are tried one after the other, so each has to show the button by
    // itself.
    devices().setBuilding(true);
    EXPECT_TRUE(pane->stopButton().isVisible());
    devices().setBuilding(false);
    EXPECT_FALSE(pane->stopButton().isVisible());
    state().setFixVerifyRunning(true);
    ASSERT_TRUE(pane->stopButton().isVisible());
    pane->stopButton().click();
    // Stopping takes a while, so the button is expected to be gone only after the stop has gone
    // through.
    EXPECT_TRUE(waitUntil([this] { return stoppedAll(); }));
    EXPECT_FALSE(pane->stopButton().isVisible());
}

// The header's marks follow the work under way; a live server is the toolbar's to end.
TEST_F(ChatPaneTest, ALiveDevServerLeavesTheHeaderIdleWhileTheToolbarOffersItsStop)
{
    FakeRun server = startFake({u"hang"_s});
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s, {});
    ASSERT_TRUE(liveRun.isLive());
    EXPECT_FALSE(pane->stopButton().isVisible());
    EXPECT_FALSE(pane->findChild<ProgressSpinner *>(u"chatHeaderSpinner"_s)->isVisible());
    // The toolbar's rules are given the kind of live run and nothing else, which is enough for
    // them to offer the stop.
    EXPECT_TRUE(ToolbarRules::make({.liveKind = liveRun.kind()}).showStop);
}

TEST_F(ChatPaneTest, FocusToggleAlternatesChatAndBalancedAndHideHidesTheChat)
{
    pane->focusButton().click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Chat);
    // The button's name tells what the next click will do, so it changes with the focus.
    EXPECT_EQ(pane->focusButton().accessibleName(), u"Leave chat focus"_s);
    pane->focusButton().click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Balanced);
    pane->hideButton().click();
    EXPECT_FALSE(layout().showChat());
}

TEST_F(ChatPaneTest, BusyChatShowsThePhaseTheThinkingAndDisablesTheEditor)
{
    composer().editor().setPlainText(u"kept text"_s);
    makeChatBusy();
    // Whether a phase has been set by now is open, so the expected text allows for both: the phase
    // if there is one, else the general line.
    EXPECT_EQ(pane->subtitle().text(), chat().phase().isEmpty() ? u"Live agent stream…"_s : chat().phase());
    EXPECT_TRUE(pane->transcript().isVisible());
    EXPECT_FALSE(composer().editor().isEnabled());
    EXPECT_FALSE(composer().fixButton().isEnabled());
    // Send and Stop take turns at the end of the composer's row; the header shows a stop button of
    // its own as well.
    EXPECT_FALSE(composer().sendButton().isVisible());
    EXPECT_TRUE(composer().stopButton().isVisible());
    EXPECT_TRUE(pane->stopButton().isVisible());
}

// The chat's follow-up build holds the project's folder: a repair pressed beside it would build the
// same folder, so Fix issues says why it waits; typing goes on.
TEST_F(ChatPaneTest, FixIssuesWaitsWithItsReasonWhileTheChatsBuildRuns)
{
    WorkspaceState &state = workspace->state();
    // Only the follow-up build is under way and the chat itself is not busy, which is why the
    // editor stays enabled here, unlike during a request.
    state.beginChatBuild();
    EXPECT_FALSE(composer().fixButton().isEnabled());
    EXPECT_EQ(composer().fixButton().toolTip(), RepairRules::chatBuildingReason());
    EXPECT_TRUE(composer().editor().isEnabled());
    state.endChatBuild();
    EXPECT_TRUE(composer().fixButton().isEnabled());
}

TEST_F(ChatPaneTest, DraftIsBoundBothWays)
{
    QTest::keyClicks(&composer().editor(), u"hello"_s);
    EXPECT_EQ(chat().draft(), u"hello"_s);
    // The new draft has to replace what was typed, not to be added to it.
    chat().setDraft(u"from the store"_s);
    EXPECT_EQ(composer().editor().toPlainText(), u"from the store"_s);
}

// `sendEnabled` counts only where `sendShown` is true; with Stop in its place the hidden Send is
// not looked at.
struct ComposerCase {
    std::string name;
    QString draft;
    bool fixRunning;
    bool deviceBuilding;
    bool sendShown;
    bool sendEnabled;
};

class ComposerStateTest : public ChatPaneTest, public ::testing::WithParamInterface<ComposerCase>
{
};

TEST_P(ComposerStateTest, ShowsTheTrailingButtonOfTheState)
{
    const ComposerCase &param = GetParam();
    chat().setDraft(param.draft);
    state().setFixVerifyRunning(param.fixRunning);
    devices().setBuilding(param.deviceBuilding);

    // Neither a repair nor a device build locks the editor or Fix issues, so the user can type
    // ahead; just the trailing button differs between the cases.
    EXPECT_TRUE(composer().editor().isEnabled());
    EXPECT_TRUE(composer().fixButton().isEnabled());
    EXPECT_EQ(composer().sendButton().isVisible(), param.sendShown);
    // Exactly one of the two buttons shows in each state.
    EXPECT_EQ(composer().stopButton().isVisible(), !param.sendShown);
    if (param.sendShown) {
        EXPECT_EQ(composer().sendButton().isEnabled(), param.sendEnabled);
    }
    EXPECT_EQ(composer().editor().toPlainText(), param.draft);
}

// A draft of spaces, tabs and line breaks counts as no text: Send shows but is off, as with an
// empty one.
INSTANTIATE_TEST_SUITE_P(States, ComposerStateTest,
                         ::testing::Values(ComposerCase{"idleWithText", u"make it blue"_s, false, false, true, true},
                                           ComposerCase{"idleBlank", u" \n\t "_s, false, false, true, false},
                                           ComposerCase{"idleEmpty", {}, false, false, true, false},
                                           ComposerCase{"repairLoop", u"typed meanwhile"_s, true, false, false, false},
                                           ComposerCase{"localRun", u"typed meanwhile"_s, false, true, false, false}),
                         CaseName());

TEST_F(ChatPaneTest, CtrlReturnSendsOnlyWhileSendShowsWithText)
{
    // What was sent shows as the user's line and leaves the composer.
    const auto sent = [this] {
        return !chat().lines().isEmpty() && chat().lines().constFirst().text == u"make it blue"_s;
    };
    // The first of three tries: blank text, then real text while a device build has put Stop in
    // Send's place, then the same text when idle. Only the third may send.
    chat().setDraft(u"   "_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(chat().lines().isEmpty());
    EXPECT_EQ(standIn().count(kCompile), 0);

    devices().setBuilding(true);
    chat().setDraft(u"make it blue"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(chat().lines().isEmpty());
    // The refused shortcut must leave the draft alone, since the third try sends this same text.
    EXPECT_EQ(chat().draft(), u"make it blue"_s);

    devices().setBuilding(false);
    composer().editor().setFocus();
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(sent));
    EXPECT_EQ(chat().draft(), QString());
    EXPECT_TRUE(waitUntil([this] { return standIn().count(kCompile) == 1; }));
}

// The user never types a prompt twice: a failed one waits in the composer, and its exchange stays
// in the transcript through a reload of the history until it is sent again.
TEST_F(ChatPaneTest, AFailedPromptWaitsInTheComposerAndItsExchangeStaysUntilItIsSentAgain)
{
    const QString prompt = u"make a todo app"_s;
    const auto texts = [this] {
        QStringList shown;
        for (const ChatLine &line : chat().lines())
            shown.append(line.text);
        return shown;
    };
    // The stream, then its non-streaming retry.
    for (int i = 0; i < 2; ++i)
        standIn().enqueue(kCompile, standin::ScriptedReply::raw(503, R"({"error":"The agents are busy"})"));
    composer().editor().setFocus();
    QTest::keyClicks(&composer().editor(), prompt);
    composer().sendButton().click();
    // One click makes two requests, and both fail with 503. The chat must also be idle before the
    // lines are read, as the second reply may still be in progress when its request is counted.
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kCompile) == 2 && !chat().isBusy(); }));
    const QStringList failed{prompt, u"Error: The agents are busy"_s};
    EXPECT_EQ(texts(), failed);
    // The text is back in the editor and Send is on, so sending again needs no typing.
    EXPECT_EQ(composer().editor().toPlainText(), prompt);
    EXPECT_TRUE(composer().sendButton().isEnabled());

    // The Retry beside the failure is the history's: reloading keeps the exchange, once.
    standIn().enqueue(kHistory, standin::ScriptedReply::raw(503, R"({"error":"History is down"})"));
    // This load uses up the one failure that was queued, so the click on Retry below gets the
    // service's ordinary answer.
    awaitTask(chat().loadHistory());
    ASSERT_TRUE(composer().historyRetryButton().isVisible());
    composer().historyRetryButton().click();
    ASSERT_TRUE(waitUntil([this] { return !chat().historyFailed(); }));
    EXPECT_EQ(texts(), failed) << texts().join(u" | "_s).toStdString();

    composer().sendButton().click();
    // The count rises from 2 to 3: the scripted failures are spent, so the prompt sent again is
    // the third request.
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kCompile) == 3; }));
    EXPECT_EQ(standIn().requests(kCompile).constLast().json.value("prompt"_L1).toString(), prompt);
    EXPECT_EQ(composer().editor().toPlainText(), QString());
    ASSERT_TRUE(waitUntil([this] { return !chat().isBusy(); }));
    // What the answer starts is not this test's concern; the app-wide stop switch goes down again.
    awaitTask(workspace->orchestrator().stopAllAgents());
    // The gate is one object for the whole process, so a stop left on would carry over into tests
    // that run after this one.
    AgentCancelGate::shared().beginWork();
}

TEST_F(ChatPaneTest, ReturnInsertsALineBreakAndEscapeStopsOnlyWhileWorkRuns)
{
    composer().editor().setFocus();
    QTest::keyClicks(&composer().editor(), u"a"_s);
    press(Qt::Key_Return);
    EXPECT_EQ(chat().draft(), u"a\n"_s);
    press(Qt::Key_Escape);
    // That nothing happens can only be shown by waiting: 200 milliseconds without a stop count as
    // Escape having done nothing.
    EXPECT_FALSE(waitUntil([this] { return stoppedAll(); }, std::chrono::milliseconds(200)));

    state().setFixVerifyRunning(true);
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return stoppedAll(); }));
}

TEST_F(ChatPaneTest, IdleWithoutPlanOrStatusShowsOnlyTheButtons)
{
    EXPECT_FALSE(composer().approveButton().isVisible());
    EXPECT_FALSE(composer().status().isVisible());
    EXPECT_FALSE(composer().historyRetryButton().isVisible());
    EXPECT_TRUE(composer().fixButton().isVisible());
    EXPECT_TRUE(composer().sendButton().isVisible());
}

struct HistoryFailureCase {
    const char *name;
    standin::ScriptedReply reply;
    QString status;

    // GoogleTest prints a parameter without a printer as raw bytes; the name is enough to tell the
    // cases apart.
    friend void PrintTo(const HistoryFailureCase &c, std::ostream *out) { *out << c.name; }
};

class ChatHistoryRetryTest : public ChatPaneTest, public ::testing::WithParamInterface<HistoryFailureCase>
{
};

TEST_P(ChatHistoryRetryTest, AFailedHistoryLoadOffersRetryInTheChatUntilALoadGoesThrough)
{
    // An override stays in force until `clearScripts`, while a queued reply serves one request, so
    // the first click on Retry below fails in the same way.
    standIn().setOverride(kHistory, GetParam().reply);
    awaitTask(chat().loadHistory());
    EXPECT_EQ(composer().status().text(), GetParam().status);
    ASSERT_TRUE(composer().historyRetryButton().isVisible());
    EXPECT_EQ(composer().historyRetryButton().accessibleName(), u"Retry"_s);

    composer().historyRetryButton().click();
    // Two requests: the first load and the click. Waiting for the second keeps the next check from
    // seeing the button as the first failure left it.
    ASSERT_TRUE(waitUntil([this] { return count(kHistory) == 2; }));
    EXPECT_TRUE(composer().historyRetryButton().isVisible()) << "it failed again";

    standIn().clearScripts();
    // One stored message gives the load that goes through something to show, so it can be told
    // from a load that brought nothing.
    standIn().state().workspace(u"p1"_s).messages = {
        QJsonObject{{u"role"_s, u"assistant"_s}, {u"text"_s, u"Welcome back"_s}}};
    composer().historyRetryButton().click();
    ASSERT_TRUE(waitUntil([this] { return !composer().historyRetryButton().isVisible(); }));
    ASSERT_EQ(chat().lines().size(), 1);
    EXPECT_EQ(chat().lines().first().text, u"Welcome back"_s);
}

// Each way to fail has its own status text. A JSON error is shown in its own words, and an HTML
// page gives way to the status code. A 200 alone does not make a load succeed: an array at the top
// is reported as unexpected, and JSON that breaks off as unreadable.
INSTANTIATE_TEST_SUITE_P(
    ChatPane, ChatHistoryRetryTest,
    ::testing::Values(
        HistoryFailureCase{"html_error_page",
                           standin::ScriptedReply::raw(502, "<html><h1>Bad gateway</h1></html>", "text/html"),
                           u"The service answered 502 Bad Gateway — try again."_s},
        HistoryFailureCase{"server_error", standin::ScriptedReply::raw(500, R"({"error":"History is down"})"),
                           u"History is down"_s},
        HistoryFailureCase{"not_an_object", standin::ScriptedReply::raw(200, R"([{"role":"user"}])"),
                           u"Unexpected server response."_s},
        HistoryFailureCase{"cut_body", standin::ScriptedReply::raw(200, R"({"messages":[{"role":"us)"),
                           u"The service answered 200 OK, but its reply could not be read — try again."_s}),
    CaseName());

// The editor, the status and the buttons lie 8 apart whatever room the pane has spare.
TEST_F(ChatPaneTest, ATallEmptyPaneLeavesTheComposerAtItsOwnHeight)
{
    ASSERT_TRUE(pane->findChild<EmptyStateView *>()->isVisible());
    // The pane grows by 300 pixels over the fixture's 700, and none of them may go to the
    // composer.
    pane->resize(420, 1000);
    ASSERT_TRUE(waitUntil([this] { return pane->height() == 1000; }));
    EXPECT_TRUE(waitUntil([this] { return composer().height() == composer().sizeHint().height(); }))
        << composer().height() << " for " << composer().sizeHint().height();
    // `QRect::bottom()` is the last row inside, hence the - 1: an editor from 0 with a height of
    // 40 has its bottom at 39, and a button at 48 gives 48 - 39 - 1 = 8.
    EXPECT_EQ(composer().fixButton().y() - composer().editor().geometry().bottom() - 1, 8);
}

TEST_F(ChatPaneTest, TheEditorGrowsWithItsTextUpToItsLimit)
{
    QPlainTextEdit &editor = composer().editor();
    const int smallest = editor.height();
    chat().setDraft(u"one\ntwo\nthree\nfour\nfive"_s);
    // Read right after the draft was set, so the editor has to change its height at once and not
    // in a later layout pass.
    const int grown = editor.height();
    EXPECT_GT(grown, smallest);
    // Forty lines are far more than the limit allows, so this reads the limit itself and not the
    // height of a text.
    chat().setDraft(QStringList(40, u"line"_s).join(u'\n'));
    EXPECT_EQ(editor.height(), 140) << "120 for the text and 10 on each side";
    chat().setDraft({});
    EXPECT_EQ(editor.height(), smallest);
}

TEST_F(ChatPaneTest, ReasoningShowsWhileBusyAsPlainTextCutToEightLines)
{
    // The rows contain tags: a label that took them for rich text would show bold steps, while
    // plain text shows the tags themselves.
    QStringList rows;
    for (int i = 1; i <= 10; ++i)
        rows.append(u"<b>step %1</b>"_s.arg(i));
    // The rows are joined by a backslash and an n, which reading the JSON turns into line breaks.
    // A real line break is not allowed inside a JSON string and would also end the event's data
    // line.
    const QByteArray thinking = "data: {\"type\":\"thinking\",\"text\":\"" + rows.join(u"\\n"_s).toUtf8() + "\"}\n\n";
    // The second event is set ten minutes later, so the stream stays open and the chat busy while
    // the reasoning is checked.
    standIn().enqueue(kCompile,
                      standin::ScriptedReply::events({{thinking}, {"data: {}\n\n", std::chrono::minutes(10)}}));
    chat().setDraft(u"make an app"_s);
    busyTask = chat().send(u"flutter"_s, workspace->files(), {});
    ASSERT_TRUE(waitUntil([this] { return pane->thinkingBlock().isVisible(); }));

    EXPECT_EQ(pane->thinkingText().textFormat(), Qt::PlainText);
    // Ten rows go in, and the first `kThinkingLines` of them are expected; the cut is made at the
    // end.
    EXPECT_EQ(pane->thinkingText().text(), rows.mid(0, ChatPane::kThinkingLines).join(u'\n'));
    EXPECT_EQ(pane->subtitle().text(), u"Thinking…"_s);
    // Stopping is enough to hide the reasoning; the task itself is awaited in `TearDown`.
    chat().stop();
    EXPECT_FALSE(pane->thinkingBlock().isVisible());
}

TEST_F(ChatPaneTest, APlanWaitingForApprovalShowsInTheTranscriptAndEitherApprovalBuildsItOnce)
{
    standIn().enqueue(kCompile, standin::ScriptedReply::events(
                                    {{"data: {\"type\":\"plan\",\"plan\":{\"summary\":\"A habit tracker\"}}\n\n"},
                                     {"data: {\"type\":\"awaiting_plan\"}\n\n"}}));
    chat().setDraft(u"make a habit tracker"_s);
    awaitTask(chat().send(u"flutter"_s, workspace->files(), {}));
    ASSERT_TRUE(chat().isAwaitingPlanApproval());

    EXPECT_EQ(pane->subtitle().text(), u"Plan · answer questions to continue"_s);
    EXPECT_TRUE(pane->transcript().planCard().isVisible());
    ASSERT_TRUE(composer().approveButton().isVisible());
    ASSERT_NE(pane->transcript().planCard().approveButton(), nullptr);
    EXPECT_EQ(unnamedControls(*pane), QStringList()) << "with bubbles and a plan";
    EXPECT_NE(findAccessible(*pane, QAccessible::PushButton, u"Approve & build"_s), nullptr)
        << "the plan card below the rows is reached as well";

    // Both approvals are clicked one right after the other, before the test waits for anything, so
    // the second comes while the first is still under way.
    composer().approveButton().click();
    pane->transcript().planCard().approveButton()->click();
    // The approval under way holds the other control back: one build request.
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kCompile) == 2 && !chat().isBusy(); }));
    // The request for the plan and one build make 2. A second build would make 3, so the test
    // gives it 200 milliseconds to appear.
    EXPECT_FALSE(waitUntil([this] { return standIn().count(kCompile) > 2; }, std::chrono::milliseconds(200)));
    EXPECT_FALSE(chat().pendingPlan().has_value());
}

TEST_F(ChatPaneTest, ApprovePlanIsOffWithItsReasonWhileAQuestionWaits)
{
    receivePlan(R"({"summary":"A habit tracker","questions":[{"id":"q1","question":"Which look?"}]})");
    if (HasFatalFailure())
        return;
    const QPushButton &approve = composer().approveButton();
    ASSERT_TRUE(approve.isVisible());

    // The steps run in turn on the same plan, so each answer replaces the one before it.
    const struct {
        const char *name;
        QString answer;
        bool enabled;
    } answers[] = {{"unanswered", QString(), false}, {"blank", u"  \t"_s, false}, {"answered", u"Dark"_s, true}};
    for (const auto &test : answers) {
        // A null answer selects nothing, so the first step sees the plan as it arrived. The blank
        // one is not null: it is handed in and still must not count as an answer.
        if (!test.answer.isNull())
            chat().selectPlanAnswer(u"q1"_s, test.answer);
        EXPECT_EQ(approve.isEnabled(), test.enabled) << test.name;
        // The same reason is expected in the tooltip and in the accessible description, and must
        // be gone from both once the button is on.
        const QString reason = test.enabled ? QString() : u"Answer the plan's questions first"_s;
        EXPECT_EQ(approve.toolTip(), reason) << test.name;
        EXPECT_EQ(approve.accessibleDescription(), reason) << test.name;
    }
}

TEST_F(ChatPaneTest, TheEmptyEditorSaysWhichKeySends)
{
    EXPECT_TRUE(composer().editor().placeholderText().contains(u"Ctrl+Enter sends"_s));
    EXPECT_TRUE(composer().editor().placeholderText().contains(u"Enter adds a line"_s));
    // While Send is off its tooltip says what is missing; with text it names the shortcut.
    EXPECT_EQ(composer().sendButton().toolTip(), u"Type a message first"_s);
    chat().setDraft(u"add a page"_s);
    EXPECT_EQ(composer().sendButton().toolTip(), u"Send (Ctrl+Enter)"_s);
}

// In a narrow chat Fix issues shortens first: Approve plan is what a waiting plan asks for, and
// shortens only once Fix issues has no more to give.
TEST_F(ChatPaneTest, ANarrowComposerShortensFixIssuesBeforeApprovePlan)
{
    receivePlan(R"({"summary":"A habit tracker"})");
    if (HasFatalFailure())
        return;
    // The composer alone, so that nothing else in the pane holds its width.
    ChatComposer composer(*workspace);
    // This local hides the fixture's `composer()` for the rest of the test. It knows of the
    // waiting plan through the workspace that both composers share.
    composer.resize(420, 200);
    composer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
    const QPushButton &fix = composer.fixButton();
    const QPushButton &approve = composer.approveButton();
    const QPushButton &send = composer.sendButton();
    // The sums below need all three buttons in the row, and positions mean little for a hidden
    // one.
    ASSERT_TRUE(approve.isVisible() && send.isVisible());
    // The row's width with every title whole, from the gaps it has at the first width.
    const int gap = approve.x() - fix.geometry().right() - 1;
    // Three whole buttons and two equal gaps. `QRect::right()` is the last column inside, which is
    // why the gap above takes 1 off: a button from 0 with a width of 100 ends at 99, and a
    // neighbour at 108 is 8 away.
    const int wholeRow = fix.sizeHint().width() + gap + approve.sizeHint().width() + gap + send.sizeHint().width();
    // What Fix issues can give before it is at its minimum; only a lack beyond this may touch
    // Approve plan.
    const int fixGives = fix.sizeHint().width() - fix.minimumSizeHint().width();
    const QMargins margins = composer.layout()->contentsMargins();
    const int around = margins.left() + margins.right();

    // If Fix issues wanted 100 and could shrink to 40, `fixGives` would be 60: a lack of 30 is met
    // by Fix issues alone, while a lack of 70 leaves 10 for Approve plan to give.
    const struct {
        const char *name;
        int lacking;
        bool fixWhole;
        bool approveWhole;
    } widths[] = {{"room_for_every_title", 0, true, true},
                  {"fix_issues_gives_some", fixGives / 2, false, true},
                  {"fix_issues_gives_all_it_can", fixGives + 10, false, false}};
    for (const auto &test : widths) {
        // `wholeRow` covers just the buttons, so the layout's left and right margins are added to
        // get the composer's width.
        composer.resize(wholeRow - test.lacking + around, composer.height());
        EXPECT_TRUE(waitUntil([&] {
            return (fix.text() == u"Fix issues"_s) == test.fixWhole
                   && (approve.text() == u"Approve plan"_s) == test.approveWhole;
        })) << test.name
            << ": " << fix.text().toStdString() << " · " << approve.text().toStdString();
        // However much is missing, the other two have to make room: Send must end inside the right
        // margin.
        EXPECT_LE(send.geometry().right(), composer.width() - margins.right()) << test.name;
    }
}

} // namespace
