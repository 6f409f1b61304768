#include "WorkspaceOrchestratorFixture.h"

#include "service/ServicePaths.h"
#include "support/DeployOffered.h"
#include "support/TestCases.h"
#include "workspace/chat/ChatStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace {

// Used to queue, hold and count replies alike. Chat prompts, plan approvals and repair requests
// all arrive on this one route, so a bare count of it may include repairs.
const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};

// Wraps one JSON object as a server-sent event. The empty line after the data ends the event;
// without it a reader would go on waiting for more of the same one. The 0ms means it is sent
// without a pause.
StreamEvent event(const QByteArray &json)
{
    return {"data: " + json + "\n\n", 0ms};
}

// A stream that proposes a plan needing no answers and waits for its approval.
ScriptedReply planAwaitingApproval()
{
    // The stream carries no "done" event, so it brings no files; the plan stays pending until
    // someone approves it.
    return ScriptedReply::events(
        {event(R"({"type":"plan","plan":{"summary":"A habit tracker","steps":["Write it"],"clear":true}})"),
         event(R"({"type":"awaiting_plan","explanation":"Approve to build.","agent":"planner"})")});
}

class WorkspaceChatTest : public WorkspaceOrchestratorTest
{
protected:
    // Reads through the workspace, so make() has to come first.
    ChatStore &chat() const { return workspace->chat(); }

    QList<QJsonObject> compileBodies()
    {
        QList<QJsonObject> bodies;
        for (const standin::RecordedRequest &request : requestsOf(kCompile))
            bodies.append(request.json);
        return bodies;
    }

    // The chat's own requests: the repair that follows a failed build sends fix requests too.
    QList<QJsonObject> chatRequests()
    {
        QList<QJsonObject> bodies = compileBodies();
        // A repair is recognised only by the "(FixAgent)" mark in its prompt. If that mark
        // changes, repairs will be counted as chat requests and the size checks below will fail.
        bodies.removeIf(
            [](const QJsonObject &body) { return body.value("prompt"_L1).toString().contains("(FixAgent)"_L1); });
        return bodies;
    }

    // The content a compile request sent for a path ("" when it sent none).
    static QString sentContent(const QJsonObject &body, const QString &path)
    {
        // The first record with the path decides. An empty result can mean that the path is absent
        // or that its content is empty, so compare with a text that is not empty.
        for (const QJsonValue &record : body.value("files"_L1).toArray()) {
            if (record.toObject().value("path"_L1).toString() == path)
                return record.toObject().value("content"_L1).toString();
        }
        return {};
    }

    // Gives the position of the first start of the action, or -1 if it never started. Since -1 is
    // below every real index, a "less than" check on the left-hand action does not by itself prove
    // that it ran.
    qsizetype indexOf(WorkspaceAction action) const { return actions.indexOf(action); }

    // The actions began with the first of these and the rest came in this order, the work's own
    // steps in between.
    bool startsAndFollows(const QList<WorkspaceAction> &calls) const
    {
        // The expected list must not be empty, because its first entry is read here. Callers with
        // nothing to expect check for an empty action list instead.
        if (actions.isEmpty() || actions.first() != calls.first())
            return false;
        // Each search begins just after the previous match, so an action expected twice must occur
        // twice. With A, X, B recorded and A, B expected, A is found at 0, the search goes on from
        // 1 and finds B at 2; with B, A recorded the first check already fails.
        qsizetype from = 0;
        for (const WorkspaceAction call : calls) {
            from = actions.indexOf(call, from);
            if (from < 0)
                return false;
            ++from;
        }
        return true;
    }

    // An open project of two files whose "lib/notes.dart" is edited in the editor and not saved yet.
    void openWithAnEditInTheEditor()
    {
        setCloudFiles({{u"lib/notes.dart"_s, u"// notes"_s}, {u"pubspec.yaml"_s, u"name: app"_s}});
        make();
        openAndWait();
        // The file is selected before the text is set because the editor's text belongs to the
        // selected file. The other way round the edit would not be an edit of "lib/notes.dart".
        files().setSelectedPath(u"lib/notes.dart"_s);
        state().setEditorText(u"// notes, edited"_s);
    }
};

TEST_F(WorkspaceChatTest, AFirstPromptGeneratesTheProjectAndItsBuildBeforeThePollLoopStarts)
{
    make(u"Build a habit tracker"_s);
    openAndWait();

    ASSERT_EQ(chatRequests().size(), 1);
    EXPECT_EQ(chatRequests().first().value("prompt"_L1).toString(), u"Build a habit tracker"_s);
    EXPECT_TRUE(pathsOf(files().files()).contains(u"lib/home_page.dart"_s));
    EXPECT_TRUE(QFile::exists(root + u"/lib/home_page.dart"_s));
    EXPECT_TRUE(state().layout().showChat());
    EXPECT_TRUE(state().layout().showEditor());
    EXPECT_EQ(state().editorText(), files().selectedContent());
    // The generation, then the Flutter build it asks for, then the first poll turn.
    const qsizetype handed = indexOf(WorkspaceAction::HandFirstPromptToChat);
    const qsizetype build = indexOf(WorkspaceAction::RunLocalFlutter);
    // Both are checked for presence before they are compared: the first must not be -1, and the
    // build must come after it, which rules out -1 for the build as well.
    ASSERT_GE(handed, 0);
    ASSERT_GT(build, handed);
    const qsizetype outcome = indexOf(WorkspaceAction::ExplainFlutterBuildOutcome);
    EXPECT_GT(outcome, build);
    // A poll that never started would give -1 and fail here, so this line proves both that polling
    // began and that it began last.
    EXPECT_LT(outcome, indexOf(WorkspaceAction::Poll));
}

TEST_F(WorkspaceChatTest, TheOpenSequenceWaitsForTheChatHistoryBeforeItsLaterSteps)
{
    make(u"Build a habit tracker"_s);
    // The history reply is held back, which stops the open sequence at a known point. The held
    // read has to be set up before open(), or the request would be answered at once.
    holdNext(kHistory, ScriptedReply::json(200, {{"messages", QJsonArray()}}));
    workspace->open();
    waitForHeldReply();
    // Files and editor are in; the held read brings the snapshots too.
    EXPECT_EQ(files().files().size(), 2);
    EXPECT_FALSE(state().editorText().isEmpty());
    EXPECT_EQ(count(kHistory), 1);
    // Nothing can signal that a request will not come, so the check lets events run for 100ms and
    // expects the wait to time out. The same pattern is used for the poll loop further down.
    EXPECT_FALSE(waitUntil([this] { return count(kCompile) > 0; }, 100ms));
    EXPECT_EQ(countOf(WorkspaceAction::HandFirstPromptToChat), 0);
    EXPECT_EQ(countOf(WorkspaceAction::Poll), 0);

    // The return value is the number of replies let go; 1 confirms that the history read was the
    // only thing being held.
    ASSERT_EQ(standIn().releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return orchestrator().isPolling(); }));
    // Issues are refreshed after the history arrives and before the prompt is handed over, so both
    // belong to the later steps that had to wait.
    EXPECT_LT(indexOf(WorkspaceAction::RefreshIssues), indexOf(WorkspaceAction::HandFirstPromptToChat));
    EXPECT_EQ(chatRequests().size(), 1);
}

TEST_F(WorkspaceChatTest, LeavingDuringTheFirstGenerationStartsNoPollLoop)
{
    make(u"Build a habit tracker"_s);
    // Holding the compile reply keeps the generation unfinished while the workspace closes. The
    // plan that arrives afterwards lets the chat come to rest without a build.
    holdNext(kCompile, planAwaitingApproval());
    workspace->open();
    waitForHeldReply();
    workspace->close();
    ASSERT_EQ(standIn().releaseHeld(), 1);
    // Waits for the generation to finish after the close, since that is the moment at which the
    // open sequence could go on to start polling.
    ASSERT_TRUE(waitUntil([this] { return !chat().isBusy(); }));
    EXPECT_FALSE(waitUntil([this] { return countOf(WorkspaceAction::Poll) > 0; }, 200ms));
    EXPECT_FALSE(orchestrator().isPolling());
}

TEST_F(WorkspaceChatTest, SendingStoresTheEditorsTextFirstThenOpensTheFilesAndBacksThemUp)
{
    openWithAnEditInTheEditor();
    // Opening the project may already have sent requests. Clearing them makes the counts below
    // speak only of this send.
    standIn().clearRequests();
    chat().setDraft(u"add a home page"_s);

    awaitTask(orchestrator().sendChat());

    ASSERT_EQ(chatRequests().size(), 1);
    // The edit was never saved by hand, so finding it in the request shows that the editor's text
    // was stored before the request was built.
    EXPECT_EQ(sentContent(chatRequests().first(), u"lib/notes.dart"_s), u"// notes, edited"_s);
    EXPECT_TRUE(chat().draft().isEmpty());
    // A file written is in the editor; every file is on disk and in the backup.
    const QStringList written{u"lib/main.dart"_s, u"lib/home_page.dart"_s, u"pubspec.yaml"_s};
    EXPECT_TRUE(written.contains(files().selectedPath())) << files().selectedPath().toStdString();
    EXPECT_EQ(state().editorText(), files().selectedContent());
    EXPECT_TRUE(pathsOf(files().files()).contains(u"lib/home_page.dart"_s));
    ASSERT_GE(count(kUpload), 1);
    // The last upload is read because earlier ones may have gone out before all files were in.
    // "lib/notes.dart" has to be in it although the prompt did not ask for it, so the backup
    // covers the user's edit too.
    const QStringList backedUp = sentPaths(requestsOf(kUpload).last());
    for (const QString &path : {u"lib/notes.dart"_s, u"lib/home_page.dart"_s, u"lib/main.dart"_s})
        EXPECT_TRUE(backedUp.contains(path)) << path.toStdString();
    EXPECT_EQ(countOf(WorkspaceAction::RunLocalFlutter), 1);
}

// Three files that arrive further apart than the autosave waits, the merge of the reply's end and
// the reload after it: the reply's files go to the service in one upload.
TEST_F(WorkspaceChatTest, OneRepliesFilesGoOutInOneUpload)
{
    make();
    openAndWait();
    // With 1ms of autosave delay and 40ms between events, a save started by one file has ample
    // time to fire before the next file arrives. That is the condition under which one upload per
    // file would show.
    files().setAutosaveDelay(1ms);
    QList<StreamEvent> reply;
    QJsonArray delivered;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject file{{u"path"_s, u"lib/page%1.dart"_s.arg(i)}, {u"content"_s, u"class Page%1 {}"_s.arg(i)}};
        delivered.append(file);
        // This local object hides the helper function of the same name, which could not be used
        // anyway because it gives its events no delay.
        const QJsonObject event{{u"type"_s, u"file"_s}, {u"file"_s, file}, {u"index"_s, i}, {u"total"_s, 3}};
        reply.append({"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n", 40ms});
    }
    // The closing event lists all three files again, as a service does at the end, so the merge
    // sees content that the single events already delivered.
    const QJsonObject done{
        {u"type"_s, u"done"_s}, {u"explanation"_s, u"Added three pages."_s}, {u"files"_s, delivered}};
    reply.append({"data: " + QJsonDocument(done).toJson(QJsonDocument::Compact) + "\n\n", 40ms});
    standIn().enqueue(kCompile, ScriptedReply::events(reply));
    standIn().clearRequests();

    chat().setDraft(u"add three pages"_s);
    // Sending also runs the build and its repair before the task ends, so it gets a longer limit
    // than the default.
    awaitTask(orchestrator().sendChat(), 3min);
    // The build after the reply fails here, and its repair backs up the file it brings
    // (lib/home_page.dart): those uploads are the repair's, not the reply's.
    const auto uploads = requestsOf(kUpload);
    ASSERT_FALSE(uploads.isEmpty());
    const QStringList sent = sentPaths(uploads.first());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sent.contains(u"lib/page%1.dart"_s.arg(i))) << sent.join(u", "_s).toStdString();
    // Uploads are told apart by content: one that includes "lib/home_page.dart" is put down to the
    // repair. With one upload of the three pages and a second that adds the home page, the count
    // is 1. The scripted reply must therefore never contain that path itself.
    const auto replyUploads = std::count_if(uploads.cbegin(), uploads.cend(), [this](const auto &upload) {
        return !sentPaths(upload).contains(u"lib/home_page.dart"_s);
    });
    EXPECT_EQ(replyUploads, 1);
}

TEST_F(WorkspaceChatTest, TheComposerAndThePlanCardShareOneApprovalAndSendOneRequest)
{
    make();
    openAndWait();
    standIn().enqueue(kCompile, planAwaitingApproval());
    chat().setDraft(u"make a habit tracker"_s);
    awaitTask(orchestrator().sendChat());
    ASSERT_TRUE(chat().pendingPlan().has_value());
    ASSERT_EQ(count(kCompile), 1);

    // Both controls pressed before the first approval got anywhere.
    QCoro::Task<> fromComposer = orchestrator().approvePlan();
    QCoro::Task<> fromPlanCard = orchestrator().approvePlan();
    awaitTask(std::move(fromComposer));
    awaitTask(std::move(fromPlanCard));

    // One request for the prompt and one for the approval; a third would mean that each control
    // had sent its own.
    ASSERT_EQ(chatRequests().size(), 2);
    EXPECT_TRUE(chatRequests().last().contains("approvedPlan"_L1));
    EXPECT_EQ(chatRequests().last().value("compileMode"_L1).toString(), u"build"_s);
    EXPECT_FALSE(chat().pendingPlan().has_value());
    EXPECT_EQ(countOf(WorkspaceAction::RunLocalFlutter), 1) << "one build after the one generation";
}

struct HostileCase {
    std::string name;
    ScriptedReply reply;
    // Only the beginning of the answer is compared, so the wording after it may vary.
    QString answerStart;
    // Whether a Flutter build is expected after the reply, which holds for streams that ended in
    // order even if they brought nothing.
    bool builds = false;
    // Qt ends a chunked reply whose last bytes arrive together with the close as complete: a cut
    // stream may then read as one that ended in order, and a cut retry as a reply that is no JSON.
    bool mayEndInOrder = false;
};

const QString kEndedWithoutResult = u"Stream ended without a final result. Try again."_s;

// The workspace fixture is already a gtest fixture, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base. The other parameterised
// fixtures built on the workspace do the same.
class HostileReplyTest : public WorkspaceChatTest, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(HostileReplyTest, ShowsNoMarkupAndLosesNoFile)
{
    openWithAnEditInTheEditor();
    // The streamed request and its retry as one reply.
    standIn().enqueue(kCompile, GetParam().reply);
    standIn().enqueue(kCompile, GetParam().reply);
    chat().setDraft(u"add a settings page"_s);

    awaitTask(orchestrator().sendChat());

    EXPECT_FALSE(chat().isBusy());
    // Every line is checked, not just the answer, and none may still be marked as streaming, or
    // the chat would look busy after the reply was over.
    for (const ChatLine &line : chat().lines()) {
        EXPECT_FALSE(line.text.contains(u"<html"_s, Qt::CaseInsensitive)) << line.text.toStdString();
        EXPECT_FALSE(line.text.contains(u"<h1>"_s)) << line.text.toStdString();
        EXPECT_FALSE(line.isStreaming) << line.text.toStdString();
    }
    EXPECT_FALSE(chat().status().contains(u'<')) << chat().status().toStdString();
    EXPECT_TRUE(std::any_of(chat().lines().cbegin(), chat().lines().cend(), [](const ChatLine &line) {
        return line.role == ChatLine::userRole && line.text == u"add a settings page"_s;
    }));
    // A build that follows a stream read as ended in order may fail and be repaired, which may
    // write files of its own: the files before the request are all still there.
    const QStringList paths = pathsOf(files().files());
    for (const QString &path : {u"lib/notes.dart"_s, u"pubspec.yaml"_s})
        EXPECT_TRUE(paths.contains(path)) << path.toStdString();
    // The exact number of files is checked only where no build can follow, since a repair may add
    // files. In the other cases the check above that both original files survived has to do.
    if (!GetParam().builds && !GetParam().mayEndInOrder) {
        EXPECT_EQ(paths.size(), 2) << paths.join(u' ').toStdString();
    }
    // The edit reaches the disk through the store's background write.
    EXPECT_TRUE(waitUntil([this] {
        QFile notes(root + u"/lib/notes.dart"_s);
        return notes.open(QIODevice::ReadOnly) && notes.readAll() == "// notes, edited";
    }));
    // The answer line says what happened in a sentence; the build follows only a stream that ended
    // in order, as a generation that brought nothing still does.
    // (The request's answer: the first assistant line after the prompt; a repair may follow it.)
    const auto prompt = std::find_if(chat().lines().cbegin(), chat().lines().cend(), [](const ChatLine &line) {
        return line.role == ChatLine::userRole && line.text == u"add a settings page"_s;
    });
    const auto answer = std::find_if(prompt, chat().lines().cend(),
                                     [](const ChatLine &line) { return line.role == ChatLine::assistantRole; });
    ASSERT_NE(answer, chat().lines().cend());
    // A cut stream has two accepted outcomes. If the answer starts with "Error: " this is false
    // and no build is expected; if it starts with the text for a stream without a result, this is
    // true and exactly one build is. Rows without mayEndInOrder always have to match their own
    // answer.
    const bool endedInOrder = GetParam().mayEndInOrder && answer->text.startsWith(kEndedWithoutResult);
    EXPECT_TRUE(endedInOrder || answer->text.startsWith(GetParam().answerStart)) << answer->text.toStdString();
    EXPECT_EQ(countOf(WorkspaceAction::RunLocalFlutter), GetParam().builds || endedInOrder ? 1 : 0);
}

// The event that breaks off names "lib/notes.dart", the very file with the unsaved edit, so
// applying half of it would damage the user's text. The page sent with status 200 contains no
// event at all and is treated like a stream that ended without a result, including the build after
// it.
INSTANTIATE_TEST_SUITE_P(
    Replies, HostileReplyTest,
    ::testing::Values(
        HostileCase{"html_error_page",
                    ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"),
                    u"Error: The service answered 502"_s},
        HostileCase{
            "stream_cut_after_some_text",
            ScriptedReply::events({event(R"({"type":"status","message":"Writing…"})"),
                                   event(R"({"type":"assistant","text":"<b>Half</b> an answer","append":true})")},
                                  true),
            u"Error: "_s, false, true},
        HostileCase{
            "stream_ended_inside_an_event",
            ScriptedReply::events({{"data: {\"type\":\"file\",\"file\":{\"path\":\"lib/notes.dart\",\"con", 0ms}}),
            kEndedWithoutResult, true},
        HostileCase{"html_page_instead_of_a_stream",
                    ScriptedReply::raw(200, "<html><body>Sign in</body></html>", "text/html"), kEndedWithoutResult,
                    true}),
    CaseName());

// The tab is the one selected when the work starts, not when it ends. An empty list of calls means
// that no action at all may start.
struct BuildActionCase {
    std::string name;
    ChatBuildAction action;
    BottomTab tab;
    QList<WorkspaceAction> calls;
};

class ChatBuildActionTest : public WorkspaceChatTest, public ::testing::WithParamInterface<BuildActionCase>
{
};

TEST_P(ChatBuildActionTest, ShowsTheBottomPaneAndTheChatThenStartsItsWork)
{
    make();
    // Panes and tab begin in a state that the action has to change, so the checks cannot pass on
    // defaults. The workspace is made but not opened, which keeps the open sequence's actions out
    // of the list.
    state().layout().setShowBottom(false);
    state().layout().setShowChat(false);
    state().layout().setBottomTab(BottomTab::Terminal);

    // The tab as the work starts: a build that fails here (no toolchain) moves on to Issues.
    std::optional<BottomTab> tabAtStart;
    QObject::connect(&orchestrator(), &WorkspaceOrchestrator::actionStarted, &orchestrator(), [&] {
        // Only the first start is kept, because later steps such as a failed build may select
        // another tab.
        if (!tabAtStart)
            tabAtStart = state().layout().bottomTab();
    });

    awaitTask(orchestrator().handleChatBuildAction(GetParam().action));

    EXPECT_TRUE(state().layout().showBottom());
    EXPECT_TRUE(state().layout().showChat());
    // Actions that start no work never fill in the recorded tab, so for them the current one is
    // compared.
    EXPECT_EQ(tabAtStart.value_or(state().layout().bottomTab()), GetParam().tab);
    if (GetParam().calls.isEmpty())
        EXPECT_TRUE(actions.isEmpty());
    else
        EXPECT_TRUE(startsAndFollows(GetParam().calls)) << "the work starts with its first call";
}

// The codegen variants expect the same calls as their plain counterparts. Offering a deploy and
// asking for targets start nothing; the first still switches to Output, while the second leaves
// the tab on Terminal.
INSTANTIATE_TEST_SUITE_P(
    Actions, ChatBuildActionTest,
    ::testing::Values(BuildActionCase{"next_build_never_deploys",
                                      ChatBuildAction::nextBuild(true),
                                      BottomTab::Output,
                                      {WorkspaceAction::NextBuildFromChat}},
                      BuildActionCase{"codegen_then_next",
                                      ChatBuildAction::codegenThenNext(false),
                                      BottomTab::Output,
                                      {WorkspaceAction::NextBuildFromChat}},
                      BuildActionCase{"repair",
                                      ChatBuildAction::universalRepair(u"flutter"_s),
                                      BottomTab::Issues,
                                      {WorkspaceAction::UniversalRepairFromChat}},
                      BuildActionCase{"codegen_then_repair",
                                      ChatBuildAction::codegenThenRepair(u"nextjs"_s),
                                      BottomTab::Issues,
                                      {WorkspaceAction::UniversalRepairFromChat}},
                      BuildActionCase{"flutter_build_then_its_outcome",
                                      ChatBuildAction::flutterBuild(),
                                      BottomTab::Output,
                                      {WorkspaceAction::RunLocalFlutter, WorkspaceAction::ExplainFlutterBuildOutcome}},
                      BuildActionCase{"codegen_then_flutter",
                                      ChatBuildAction::codegenThenFlutter(),
                                      BottomTab::Output,
                                      {WorkspaceAction::RunLocalFlutter, WorkspaceAction::ExplainFlutterBuildOutcome}},
                      BuildActionCase{"build_both",
                                      ChatBuildAction::buildBoth(),
                                      BottomTab::Output,
                                      {WorkspaceAction::RunSelectedFrameworks}},
                      BuildActionCase{"offer_deploy", ChatBuildAction::offerDeploy(), BottomTab::Output, {}},
                      BuildActionCase{"clarify_targets_keeps_the_tab",
                                      ChatBuildAction::clarifyTargets(u"Which one?"_s),
                                      BottomTab::Terminal,
                                      {}}),
    CaseName());

TEST_F(WorkspaceChatTest, ADeployOfferOpensTheSheetAndExplainsTheChoices)
{
    make();
    // Puts the workspace into the state in which a deploy is offered. Without this the same action
    // opens no sheet, as the next test shows, so a failure here ends the test early.
    ASSERT_TRUE(offerDeploy(*workspace));
    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::offerDeploy()));
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_TRUE(state().sheets().vercelTokenDraft().isEmpty());
    ASSERT_FALSE(chat().lines().isEmpty());
    EXPECT_EQ(chat().lines().last().role, ChatLine::assistantRole);
    // The beginning and the end of the message are fixed and the list of choices between them is
    // left open, so that list can change without touching this test.
    EXPECT_TRUE(chat().lines().last().text.startsWith(u"Deploy options (only after a successful local build):\n\n"_s));
    EXPECT_TRUE(chat().lines().last().text.endsWith(u"Run never deploys. Use the Deploy sheet to choose."_s));
}

// "deploy it" while no local build passed on the files as they are: no sheet, and the chat says
// why, as the toolbar's Deploy does.
TEST_F(WorkspaceChatTest, ADeployOfferWhileNoneIsOfferedOpensNothingAndSaysWhy)
{
    make();
    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::offerDeploy()));
    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
    ASSERT_FALSE(chat().lines().isEmpty());
    EXPECT_EQ(chat().lines().last().text, u"Deploy opens after a successful local run — press Run first."_s);
}

struct TargetQuestionCase {
    std::string name;
    QString question;
    // The ticked frameworks are a set, so their order does not count, unlike that of the targets
    // the picker lists.
    QSet<FrameworkKind> ticked;
};

class TargetQuestionTest : public WorkspaceChatTest, public ::testing::WithParamInterface<TargetQuestionCase>
{
};

TEST_P(TargetQuestionTest, WithTwoTreesThePickerOffersBothAndTicksByTheQuestion)
{
    // The pubspec makes a Flutter tree and the "next" dependency in package.json a Next.js tree,
    // so the project has two possible targets.
    setCloudFiles({{u"pubspec.yaml"_s, u"name: app"_s},
                   {u"lib/main.dart"_s, u"void main() {}"_s},
                   {u"package.json"_s, uR"({"dependencies":{"next":"14.2.5"}})"_s}});
    make();
    openAndWait();
    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::clarifyTargets(GetParam().question)));

    EXPECT_EQ(chat().lines().last().text, GetParam().question);
    EXPECT_EQ(chat().activities().last().text, u"Waiting for build target selection"_s);
    const WorkspaceSheets &sheets = state().sheets();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::FrameworkPicker));
    // The picker lists Flutter first, while building both puts Next.js first; the two orders are
    // separate and should not be unified by accident.
    EXPECT_EQ(sheets.frameworkPickerTargets(), (QList<FrameworkKind>{FrameworkKind::Flutter, FrameworkKind::NextJs}));
    EXPECT_EQ(sheets.pickerSelected(), GetParam().ticked);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, TargetQuestionTest,
    ::testing::Values(TargetQuestionCase{"build_both_in_capitals",
                                         u"Flutter, Next.js, or BUILD BOTH?"_s,
                                         {FrameworkKind::Flutter, FrameworkKind::NextJs}},
                      TargetQuestionCase{"or_both", u"Web or both?"_s, {FrameworkKind::Flutter, FrameworkKind::NextJs}},
                      TargetQuestionCase{
                          "neither_ticks_the_first", u"Which app should I build?"_s, {FrameworkKind::Flutter}}),
    CaseName());

TEST_F(WorkspaceChatTest, WithOneTreeTheTargetQuestionStaysInTheChatAndNoPickerOpens)
{
    // The fixture's usual project has a single Flutter tree, so there is nothing to choose
    // between. The question and the activity still appear.
    make();
    openAndWait();
    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::clarifyTargets(u"Which one?"_s)));
    EXPECT_EQ(chat().lines().last().text, u"Which one?"_s);
    EXPECT_EQ(chat().activities().last().text, u"Waiting for build target selection"_s);
    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::FrameworkPicker));
}

struct BothTargetsCase {
    std::string name;
    QList<FrameworkKind> detected;
    QList<FrameworkKind> targets;
};

class BuildBothTargetsTest : public ::testing::TestWithParam<BothTargetsCase>
{
};

TEST_P(BuildBothTargetsTest, NextJsComesBeforeFlutterAndOtherTreesOnlyAlone)
{
    // Flutter and Next.js push the other trees out: Flutter with Swift gives Flutter alone. When
    // neither is there the detected list is kept as it is, so Swift with Android gives both in the
    // same order.
    EXPECT_EQ(WorkspaceOrchestrator::buildBothTargets(GetParam().detected), GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(Trees, BuildBothTargetsTest,
                         ::testing::Values(BothTargetsCase{"flutter_and_next",
                                                           {FrameworkKind::Flutter, FrameworkKind::NextJs},
                                                           {FrameworkKind::NextJs, FrameworkKind::Flutter}},
                                           BothTargetsCase{"flutter_and_swift",
                                                           {FrameworkKind::Flutter, FrameworkKind::Swift},
                                                           {FrameworkKind::Flutter}},
                                           BothTargetsCase{
                                               "swift_alone", {FrameworkKind::Swift}, {FrameworkKind::Swift}},
                                           BothTargetsCase{"swift_and_android",
                                                           {FrameworkKind::Swift, FrameworkKind::Android},
                                                           {FrameworkKind::Swift, FrameworkKind::Android}},
                                           BothTargetsCase{"none", {}, {}}),
                         CaseName());

TEST_F(WorkspaceChatTest, BuildBothAsksForTheDetectedTreesInItsOrder)
{
    make();
    openAndWait();
    // The spy has to exist before the action runs, since it records only what is emitted after its
    // creation.
    QSignalSpy requested(&orchestrator(), &WorkspaceOrchestrator::frameworksRequested);
    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::buildBoth()));
    ASSERT_EQ(requested.size(), 1);
    // The signal's argument arrives as a QVariant and has to be taken out as the exact list type.
    // The project has one tree, so "both" comes down to a list with Flutter alone.
    EXPECT_EQ(requested.first().first().value<QList<FrameworkKind>>(), QList<FrameworkKind>{FrameworkKind::Flutter});
}

struct OutcomeCase {
    std::string name;
    QString jobStatus;
    QString buildPhase;
    // True once automatic repairs have been paused; a failed build is then reported but not
    // repaired.
    bool repairSettled;
    QString line;     // the chat line it adds ("" for none)
    QString activity; // the activity it adds ("" for none)
    bool repairs;
};

class FlutterOutcomeTest : public WorkspaceChatTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(FlutterOutcomeTest, ReportsTheRunThatEndedOrRepairsItOnce)
{
    make();
    // The job recorded on the devices and the one asked about below are the same, so the status
    // and phase set here are those of the run being explained.
    devices().setJobId(u"job-7"_s);
    devices().setJobStatus(GetParam().jobStatus);
    devices().setBuildPhase(GetParam().buildPhase);
    state().setRepairSettled(GetParam().repairSettled);
    // Remembered so that a line already in the chat is not taken for the outcome's; if none is
    // added, the comparison below uses an empty text.
    const qsizetype linesBefore = chat().lines().size();

    awaitTask(orchestrator().explainFlutterBuildOutcome(u"job-7"_s));

    const QList<ChatLine> &lines = chat().lines();
    // Only the first line of the message is compared: "a\nb" counts as "a". Longer explanations
    // below it can change without breaking the table.
    EXPECT_EQ(lines.size() > linesBefore ? lines.constLast().text.section(u'\n', 0, 0) : QString(), GetParam().line);
    const QList<ChatActivity> &feed = chat().activities();
    EXPECT_EQ(feed.isEmpty() ? QString() : feed.constLast().text, GetParam().activity);
    EXPECT_EQ(countOf(WorkspaceAction::RunFixVerifyLoop), GetParam().repairs ? 1 : 0);
    // The poll loop repairs only another job, so this one is not repaired twice.
    EXPECT_EQ(state().lastFixVerifyJobId(), GetParam().repairs ? u"job-7"_s : QString());
}

// A cancelled phase wins over a failed status, so stopping a build does not start a repair. A run
// still in progress adds neither a line nor an activity.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FlutterOutcomeTest,
    ::testing::Values(OutcomeCase{"success", u"success"_s, u""_s, false,
                                  u"✓ Flutter build succeeded — project verified clean."_s,
                                  u"Flutter build succeeded"_s, false},
                      OutcomeCase{"cancelled_job", u"cancelled"_s, u""_s, false, u""_s,
                                  u"Build stopped — not starting auto-repair"_s, false},
                      OutcomeCase{"cancelled_phase", u"failed"_s, u"cancelled"_s, false, u""_s,
                                  u"Build stopped — not starting auto-repair"_s, false},
                      // A failed run with no error line is still a failure to repair, not "clean".
                      // Flutter is not installed here: the first validation after the fix finds
                      // it missing, and the repair ends there instead of spending its budget.
                      OutcomeCase{"failed", u"failed"_s, u""_s, false,
                                  u"Flutter not found. Install Flutter and ensure it is on PATH."_s,
                                  u"Agents finished with remaining issues"_s, true},
                      // Not repaired, and the chat says why.
                      OutcomeCase{"failed_after_the_repair_settled", u"failed"_s, u""_s, true,
                                  u"This build's failure is not repaired automatically: automatic repairs are paused "
                                  "since the last repair or Stop all. Use Fix to repair it."_s,
                                  u""_s, false},
                      OutcomeCase{"still_running", u"running"_s, u""_s, false, u""_s, u""_s, false}),
    CaseName());

TEST_F(WorkspaceChatTest, ASucceededFlutterBuildIsCreditedToThisComputer)
{
    make();
    devices().setJobId(u"job-7"_s);
    devices().setJobStatus(u"success"_s);

    awaitTask(orchestrator().explainFlutterBuildOutcome(u"job-7"_s));

    const QString report = chat().lines().constLast().text;
    // The table above compares only the first line of the success report, so its closing words are
    // checked here.
    EXPECT_TRUE(report.endsWith(u"toolchain on this computer and confirmed a green build"_s)) << report.toStdString();
    EXPECT_FALSE(report.contains(u"Mac"_s));
}

} // namespace
