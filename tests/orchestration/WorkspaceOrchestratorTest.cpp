#include "WorkspaceOrchestratorFixture.h"

#include "devices/DevicesStore.h"
#include "environment/EnvironmentStore.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "support/TestCases.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

TEST_F(WorkspaceOrchestratorTest, CreatingTheWorkspaceLoadsAndSendsNothing)
{
    make();
    // An action announced inside the constructor would come before make connects the recorder, so
    // the request list is the check that covers construction itself.
    EXPECT_TRUE(standIn().requests().isEmpty());
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_FALSE(orchestrator().isPolling());
    EXPECT_EQ(state().framework(), u"flutter"_s);
}

TEST_F(WorkspaceOrchestratorTest, TheOpenSequenceLoadsFilesChatAndSnapshotsScansIssuesThenPolls)
{
    make();
    openAndWait();
    EXPECT_EQ(files().files().size(), 2);
    EXPECT_EQ(state().editorText(), files().selectedContent());
    // Without this, the comparison above would also hold for two empty strings.
    EXPECT_FALSE(state().editorText().isEmpty());
    EXPECT_EQ(count(kHistory), 1) << "one read brings the chat history and the snapshot list";
    EXPECT_EQ(workspace->history().status(), u"No snapshots yet"_s);
    // A lower bound, because the poll loop is already running and may have added turns by now.
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.first(), WorkspaceAction::Open);
    EXPECT_GE(countOf(WorkspaceAction::RefreshIssues), 1);
    EXPECT_TRUE(waitUntil([this] { return countOf(WorkspaceAction::Poll) >= 3; })) << "the loop keeps turning";
    EXPECT_EQ(countOf(WorkspaceAction::HandFirstPromptToChat), 0);
    // The flag stays false after a complete opening without a prompt: it records the handover of a
    // first prompt, not the opening.
    EXPECT_FALSE(state().didBootstrap());
}

TEST_F(WorkspaceOrchestratorTest, AFirstPromptGoesToTheChatOncePerWindow)
{
    make(u"Build a habit tracker"_s);
    // The chat is hidden beforehand, so that finding it shown afterwards proves the handover
    // brought it up.
    state().layout().setShowChat(false);
    openAndWait();
    EXPECT_TRUE(state().didBootstrap());
    EXPECT_TRUE(state().layout().showChat());
    EXPECT_EQ(countOf(WorkspaceAction::HandFirstPromptToChat), 1);

    // Shown again: the sequence runs again, the prompt is not handed over again, one loop runs.
    workspace->close();
    EXPECT_FALSE(orchestrator().isPolling());
    openAndWait();
    // The list is not cleared between the openings, so these are totals: Open goes from 1 to 2
    // while the handover stays at 1.
    EXPECT_EQ(countOf(WorkspaceAction::Open), 2);
    EXPECT_EQ(countOf(WorkspaceAction::HandFirstPromptToChat), 1);
    EXPECT_EQ(count(kHistory), 2) << "one read per opening";
}

TEST_F(WorkspaceOrchestratorTest, LeavingEndsThePollLoop)
{
    make();
    openAndWait();
    ASSERT_TRUE(waitUntil([this] { return countOf(WorkspaceAction::Poll) >= 1; }));
    workspace->close();
    // Counted after the close, so turns that ran before it do not matter. At pauses of 10 ms, the
    // 200 ms wait below leaves room for many more turns if the loop were still alive.
    const qsizetype polls = countOf(WorkspaceAction::Poll);
    EXPECT_FALSE(orchestrator().isPolling());
    // A later turn would have come within a few pauses.
    EXPECT_FALSE(waitUntil([&] { return countOf(WorkspaceAction::Poll) > polls; }, 200ms));
}

TEST_F(WorkspaceOrchestratorTest, AfterLeavingDuringTheOpenSequenceItStartsNothing)
{
    make(u"first prompt"_s);
    const QJsonArray oneFile{QJsonObject{{"path", "lib/main.dart"}, {"content", "void main() {}"}}};
    // The hold has to be in place before the opening sends its download. The scripted reply
    // carries one file where the cloud has two, so a size of 1 later shows that this very reply
    // was loaded.
    holdNext(kDownload, ScriptedReply::json(200, {{"files", oneFile}}));
    workspace->open();
    waitForHeldReply();
    workspace->close();
    // Copied after the close and before the release, so whatever the late reply sets off would
    // show as a difference.
    const QList<WorkspaceAction> before = actions;
    // Exactly one held reply means the sequence was waiting at the download and had nothing else
    // under way on hold.
    ASSERT_EQ(standIn().releaseHeld(), 1);
    // The store finishes its load; the sequence stops there.
    ASSERT_TRUE(waitUntil([this] { return files().files().size() == 1 && !files().status().isEmpty(); }));
    EXPECT_FALSE(waitUntil([this] { return count(kHistory) > 0; }, 200ms));
    EXPECT_EQ(actions, before);
    EXPECT_FALSE(orchestrator().isPolling());
    EXPECT_FALSE(state().didBootstrap());
}

TEST_F(WorkspaceOrchestratorTest, DestroyingTheWorkspaceDuringTheOpenSequenceTouchesNothingAfterwards)
{
    make();
    holdNext(kDownload, ScriptedReply::json(200, {{"files", QJsonArray()}}));
    workspace->open();
    waitForHeldReply();
    // A QPointer turns null when its object is destroyed, which shows that the store went with the
    // workspace although its load was pending. It must be taken before the reset, since files()
    // dereferences the workspace.
    QPointer<FilesStore> store = &files();
    workspace.reset();
    EXPECT_TRUE(store.isNull());
    // The reply goes to a client that gave up; under the sanitizers a late resume would crash here.
    standIn().releaseHeld();
    EXPECT_FALSE(waitUntil([this] { return count(kHistory) > 0; }, 200ms));
}

TEST_F(WorkspaceOrchestratorTest, TheEditorFollowsTheSelectionWhateverMovesIt)
{
    make();
    openAndWait();
    // Opening scans for issues too; clearing the list makes the count of 1 below belong to the
    // selection change alone.
    actions.clear();
    files().setSelectedPath(u"pubspec.yaml"_s);
    EXPECT_EQ(state().editorText(), u"name: app"_s);
    EXPECT_EQ(countOf(WorkspaceAction::RefreshIssues), 1);
    // An empty path means no selection, and the editor must then be empty instead of keeping the
    // text of the file shown before.
    files().setSelectedPath(QString());
    EXPECT_EQ(state().editorText(), QString());
}

TEST_F(WorkspaceOrchestratorTest, PipelineIsBusyWhileTheDevicesBuildOrARepairRuns)
{
    make();
    QSignalSpy busy(workspace.get(), &Workspace::pipelineBusyChanged);
    EXPECT_FALSE(workspace->pipelineBusy());
    devices().setBuilding(true);
    EXPECT_TRUE(workspace->pipelineBusy());
    // The repair starts before the build ends, so the two overlap and the pipeline has no idle
    // moment between them.
    state().setFixVerifyRunning(true);
    devices().setBuilding(false);
    EXPECT_TRUE(workspace->pipelineBusy());
    state().setFixVerifyRunning(false);
    EXPECT_FALSE(workspace->pipelineBusy());
    // Only real changes are signalled: one when the build starts and one when the repair ends. The
    // passage from build to repair adds none.
    EXPECT_EQ(busy.count(), 2);
}

TEST_F(WorkspaceOrchestratorTest, ABusyPipelineTurnsThePollLoopAtTheShortPause)
{
    make();
    // With an idle pause of one hour, three turns within the wait are possible only at the short
    // pause. Building is switched on before the opening, so that the first pause is already a
    // short one.
    orchestrator().setPollIntervals(10ms, 1h);
    devices().setBuilding(true);
    openAndWait();
    EXPECT_TRUE(waitUntil([this] { return countOf(WorkspaceAction::Poll) >= 3; }));
}

// Status and connect share one path; the method and the extra "connect" part tell them apart, so
// each can be counted and scripted by itself.
const standin::RouteKey kEnvStatus{"GET", QString(ServicePaths::envStatus)};
const standin::RouteKey kEnvConnect{"POST", QString(ServicePaths::envStatus), u"connect"_s};
const standin::RouteKey kEnvHeartbeat{"POST", QString(ServicePaths::envAgent)};

class WorkspaceEnvironmentTest : public WorkspaceOrchestratorTest
{
protected:
    void TearDown() override
    {
        // Settings outlive the workspace, so a permission left behind would carry over into later
        // tests that use the same project.
        QSettings().remove(EnvironmentStore::defaultsKey(kProject.id()));
        WorkspaceOrchestratorTest::TearDown();
    }

    // A workspace whose environment starts no real agent.
    void makeWithEnvironment(bool allowed)
    {
        // Written before make, so that the permission is in place from the construction of the
        // workspace on.
        QSettings().setValue(EnvironmentStore::defaultsKey(kProject.id()), allowed);
        make();
        workspace->environment().setAgentStarter([this](const QString &, const QString &, const AgentTokens &,
                                                        ProcessSupervisor::StartCompletion) { ++agentStarts; });
    }

    int agentStarts = 0;
};

TEST_F(WorkspaceEnvironmentTest, TheOpenSequenceReadsTheStatusAndEachPollTurnKeepsTheLinkUp)
{
    makeWithEnvironment(false);
    openAndWait();
    ASSERT_GE(count(kEnvStatus), 1);
    // The first request belongs to the opening and carries no target, whereas the last one checked
    // below comes from a poll turn and does. The parameter tells the two sources apart.
    EXPECT_FALSE(requestsOf(kEnvStatus).first().query.hasQueryItem(u"target"_s)) << "the open sequence names none";
    EXPECT_TRUE(waitUntil([this] { return count(kEnvStatus) >= 3; })) << "one per poll turn";
    EXPECT_EQ(requestsOf(kEnvStatus).last().query.queryItemValue(u"target"_s), u"flutter-ios"_s);
    EXPECT_EQ(count(kEnvConnect), 0) << "not allowed: no link";
}

TEST_F(WorkspaceEnvironmentTest, TheFirstPollTurnDoesNotReadTheStatusTheOpenJustRead)
{
    makeWithEnvironment(false);
    // Queued once, it answers the opening's read only; the override below serves the reads after
    // that.
    standIn().enqueue(kEnvStatus, ScriptedReply::json(200, {{u"online"_s, false}}));
    // Every later read waits: a first turn that asked again would never end.
    standIn().setOverride(kEnvStatus, ScriptedReply::held(ScriptedReply::json(200, {{u"online"_s, false}})));
    openAndWait();
    // A second turn can begin only when the first has ended, so reaching two turns proves that the
    // first did not get stuck on a held read.
    EXPECT_TRUE(waitUntil([this] { return countOf(WorkspaceAction::Poll) >= 2; }));
    // The second turn may or may not have sent its read by the time this line runs, so both 1 and
    // 2 are right.
    EXPECT_LE(count(kEnvStatus), 2) << "the open's read, and at most the second turn's";
    EXPECT_EQ(count(kHistory), 1);
    // The override is removed before the release, so that a loop set going again does not run into
    // another held reply.
    standIn().clearScripts();
    standIn().releaseHeld();
}

TEST_F(WorkspaceEnvironmentTest, WithLocalToolsAllowedOpeningConnects)
{
    makeWithEnvironment(true);
    openAndWait();
    // Both parts must hold at the same moment: a second connect sent before the environment came
    // online would make the count 2 and let the wait time out.
    EXPECT_TRUE(waitUntil([this] { return count(kEnvConnect) == 1 && workspace->environment().online(); }));
    EXPECT_GE(agentStarts, 1);
}

TEST_F(WorkspaceEnvironmentTest, LeavingDuringTheConnectTouchesNothingAndStartsNoKeepAlive)
{
    makeWithEnvironment(true);
    // Pauses of an hour keep further poll turns out of this test, so a heartbeat or an agent start
    // could only stem from the interrupted connect.
    orchestrator().setPollIntervals(1h, 1h);
    holdNext(kEnvConnect, ScriptedReply::json(200, {{"envToken", "qel_env_x"}}));
    workspace->open();
    waitForHeldReply();
    // The reference stays valid after the close, because close does not destroy the workspace;
    // only resetting the pointer does.
    EnvironmentStore &environment = workspace->environment();
    ASSERT_TRUE(environment.connecting());
    workspace->close();
    // Checked before the release: the close itself has to end the connecting state, without
    // waiting for the reply.
    EXPECT_FALSE(environment.connecting());
    standIn().releaseHeld();
    EXPECT_FALSE(waitUntil([this] { return count(kEnvHeartbeat) > 0 || agentStarts > 0; }, 200ms));
    EXPECT_EQ(environment.runningKeepAliveLoops(), 0);
    EXPECT_EQ(environment.status(), u"Connecting local tools…"_s) << "nothing written after the close";
}

// Needed ahead of the definition because ActionCase holds a pointer to a member of this class,
// while the class in turn takes ActionCase as its parameter type.
class ActionEffectTest;

// Each control's action, called as its control calls it, and what it must have begun.
struct ActionCase {
    std::string name;
    std::function<void(WorkspaceOrchestrator &)> call;
    // A predicate on the fixture that tells from the state whether the work has begun. It is
    // polled, so it must have no effects of its own.
    bool (ActionEffectTest::*begun)();
    bool brokenFile = false; // the project holds a file with an unclosed brace
};

class ActionEffectTest : public WorkspaceOrchestratorTest, public ::testing::WithParamInterface<ActionCase>
{
public:
    // These predicates are public because the case table takes their addresses from outside the
    // class.
    bool runs() { return state().runPending() && state().layout().bottomTab() == BottomTab::Output; }
    // Nothing runs when the case calls stop, so this also fixes the result of stopping an idle
    // workspace: a cancelled status and a settled repair.
    bool stops() { return workspace->buildSessionStore().status() == u"cancelled"_s && state().repairSettled(); }
    // Without Flutter here the repair's first check says so instead of repairing.
    bool repairs()
    {
        return (said(u"Repairing Flutter: "_s) || said(u"Flutter SDK not found on this computer"_s))
               && state().layout().showChat();
    }
    bool asksForARepair()
    {
        return said(u"Fix the project according to these requirements:"_s) && state().layout().showChat();
    }
    // Both halves are needed: the text has to appear as a chat line and leave the draft, so that
    // it cannot be sent twice.
    bool sendsTheDraft() { return said(u"make it blue"_s) && workspace->chat().draft().isEmpty(); }
    bool scans()
    {
        // Generic, because the editor's issues and the build session's rows are different types
        // that both have a path. The broken file must turn up in both lists.
        const auto broken = [](const auto &issue) { return issue.path == u"lib/broken.dart"_s; };
        const QList<EditorIssue> &issues = state().editorIssues();
        const QList<BuildIssueItem> rows = workspace->buildSessionStore().issues();
        return std::any_of(issues.cbegin(), issues.cend(), broken) && std::any_of(rows.cbegin(), rows.cend(), broken);
    }
    // This state lasts only as long as the scan, so the test looks once right after the call
    // before it starts waiting.
    bool rescans() { return devices().connecting() && devices().status() == u"Rescanning local devices…"_s; }

private:
    // A chat line begins so.
    bool said(const QString &start) const
    {
        const QList<ChatLine> &lines = workspace->chat().lines();
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const ChatLine &line) { return line.text.startsWith(start); });
    }
};

TEST_P(ActionEffectTest, EveryActionBeginsItsWorkAndLeavesTheEditorsTextAlone)
{
    // The workspace is made but not opened, so neither the opening sequence nor the poll loop can
    // bring about the effect a case looks for.
    make();
    if (GetParam().brokenFile)
        files().setFiles({{u"lib/broken.dart"_s, u"void f() {"_s}});
    state().setEditorText(u"typed"_s);
    workspace->chat().setDraft(u"make it blue"_s);
    GetParam().call(orchestrator());
    // Seen at once where the work begins before its first wait; what follows may move on from it.
    const auto begun = [this] { return (this->*GetParam().begun)(); };
    EXPECT_TRUE(begun() || waitUntil(begun));
    // The text was typed and not saved, so an action that reloaded the editor from the selection
    // would lose it.
    EXPECT_EQ(state().editorText(), u"typed"_s);
    // A device scan ends before the workspace goes.
    EXPECT_TRUE(waitUntil([this] { return !devices().connecting(); }));
}

// Both repair controls share one predicate, since they lead to the same visible start. Only
// refresh_issues sets the last field, because its predicate looks for the broken file among the
// issues.
INSTANTIATE_TEST_SUITE_P(
    Controls, ActionEffectTest,
    ::testing::Values(
        ActionCase{"run", [](WorkspaceOrchestrator &o) { o.runBuild(); }, &ActionEffectTest::runs},
        ActionCase{"stop_all", [](WorkspaceOrchestrator &o) { o.stopAllAgents(); }, &ActionEffectTest::stops},
        ActionCase{"fix", [](WorkspaceOrchestrator &o) { o.fixFromLogs(); }, &ActionEffectTest::repairs},
        ActionCase{"fix_discovered", [](WorkspaceOrchestrator &o) { o.fixDiscoveredIssues(); },
                   &ActionEffectTest::repairs},
        ActionCase{"send_errors_to_chat", [](WorkspaceOrchestrator &o) { o.sendBuildErrorsToChat(); },
                   &ActionEffectTest::asksForARepair},
        ActionCase{"send_chat", [](WorkspaceOrchestrator &o) { o.sendChat(); }, &ActionEffectTest::sendsTheDraft},
        ActionCase{"refresh_issues", [](WorkspaceOrchestrator &o) { o.refreshIssues(); }, &ActionEffectTest::scans,
                   true},
        ActionCase{"rescan_devices", [](WorkspaceOrchestrator &o) { o.rescanDevices(); }, &ActionEffectTest::rescans}),
    CaseName());

TEST_F(WorkspaceOrchestratorTest, SyncingTheEditorShowsItWithTheSelectedText)
{
    make();
    openAndWait();
    // Starting from a chat focus and a text that differs from the file gives the later checks
    // their meaning: the call has to overwrite the text and leave the editor shown.
    state().layout().applyFocus(LayoutFocus::Chat);
    state().setEditorText(u"stale"_s);
    // A scan can end before the call returns.
    QSignalSpy scanning(&state(), &WorkspaceState::issuesScanningChanged);
    orchestrator().syncEditorFromSelection();
    EXPECT_EQ(state().editorText(), files().selectedContent());
    EXPECT_TRUE(state().layout().showEditor());
    // One change for on and one for off make two. The flag alone would not do, as it is also false
    // before a scan begins.
    EXPECT_TRUE(waitUntil([&] { return scanning.count() >= 2 && !state().issuesScanning(); }))
        << "the whole project is scanned again";
}

TEST_F(WorkspaceOrchestratorTest, AFileFromTheChatOpensInTheEditorAndLeavesAChatFocus)
{
    make();
    openAndWait();
    state().layout().applyFocus(LayoutFocus::Chat);
    // Waiting for the task lets the lines below read the final state directly. The path is not
    // among the seeded files, so the call has to add the file as well as select it.
    awaitTask(orchestrator().openAIFile(u"lib/home.dart"_s, u"class Home {}"_s));
    EXPECT_EQ(files().selectedPath(), u"lib/home.dart"_s);
    EXPECT_EQ(state().editorText(), u"class Home {}"_s);
    EXPECT_EQ(state().layout().layoutFocus(), LayoutFocus::Balanced);
    EXPECT_TRUE(state().layout().isShown(WorkspacePane::EditorColumn));

    // Under another focus the focus stays.
    state().layout().applyFocus(LayoutFocus::Bottom);
    awaitTask(orchestrator().openAIFile(u"lib/about.dart"_s, u"class About {}"_s));
    EXPECT_EQ(state().layout().layoutFocus(), LayoutFocus::Bottom);
}

// A Dart file holding an Xcode project is refused: the editor keeps the selected file's own
// text, so that a Save cannot write the refused one into it.
TEST_F(WorkspaceOrchestratorTest, ARefusedFileFromTheChatNeitherShowsNorSavesIntoTheSelectedFile)
{
    make();
    openAndWait();
    // Selected explicitly, so that the later checks know which file a wrongly kept text would be
    // saved into.
    files().setSelectedPath(u"lib/main.dart"_s);
    awaitTask(orchestrator().openAIFile(u"lib/broken.dart"_s, u"// !$*UTF8*$!\n{ archiveVersion = 1; }"_s));
    EXPECT_EQ(files().selectedPath(), u"lib/main.dart"_s);
    EXPECT_EQ(state().editorText(), u"void main() {}"_s);

    awaitTask(orchestrator().saveSelected());
    // A save reaches two places, the working copy on disk and the cloud, and each has to hold the
    // unchanged text.
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() {}");
    EXPECT_TRUE(cloudFiles().contains(standin::StoredFile{u"lib/main.dart"_s, u"void main() {}"_s}));
}

TEST_F(WorkspaceOrchestratorTest, CreatingAFileClosesItsSheetAndShowsTheEmptyFile)
{
    make();
    openAndWait();
    WorkspaceSheets &sheets = state().sheets();
    sheets.openNewFile();
    sheets.setNewPath(u"lib/widgets/card.dart"_s);
    awaitTask(orchestrator().createFileFromSheet());
    EXPECT_EQ(files().selectedPath(), u"lib/widgets/card.dart"_s);
    EXPECT_EQ(state().editorText(), QString());
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::NewFile));
    // The path is cleared with the close, so it does not linger in the sheet's state after the
    // file is made.
    EXPECT_EQ(sheets.newPath(), QString());
}

TEST_F(WorkspaceOrchestratorTest, AnExistingFileKeepsTheSheetOpenAndShowsThatFile)
{
    make();
    openAndWait();
    // Another file is selected first, so that main.dart in the editor shows that the refused
    // creation moved the selection to the existing file.
    files().setSelectedPath(u"pubspec.yaml"_s);
    WorkspaceSheets &sheets = state().sheets();
    sheets.openNewFile();
    sheets.setNewPath(u"lib/main.dart"_s);
    awaitTask(orchestrator().createFileFromSheet());
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::NewFile));
    // Unlike after a success, the typed path is kept, so it can be corrected in the open sheet.
    EXPECT_EQ(sheets.newPath(), u"lib/main.dart"_s);
    EXPECT_EQ(files().status(), u"File already exists"_s);
    EXPECT_EQ(state().editorText(), u"void main() {}"_s);
}

TEST_F(WorkspaceOrchestratorTest, CreatingAFolderClosesItsSheetNewOrReady)
{
    make();
    openAndWait();
    WorkspaceSheets &sheets = state().sheets();
    sheets.openNewFolder();
    sheets.setNewPath(u"lib/features/home"_s);
    awaitTask(orchestrator().createFolderFromSheet());
    // A new folder is represented by a placeholder file inside it: lib/features/home becomes
    // lib/features/home/.gitkeep, and that file is selected.
    EXPECT_EQ(files().selectedPath(), u"lib/features/home/.gitkeep"_s);
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::NewFolder));
    EXPECT_EQ(sheets.newPath(), QString());

    files().setSelectedPath(u"pubspec.yaml"_s);
    sheets.openNewFolder();
    // This folder already exists through lib/main.dart. That counts as success and closes the
    // sheet, whereas an existing file keeps its sheet open.
    sheets.setNewPath(u"lib"_s);
    awaitTask(orchestrator().createFolderFromSheet());
    EXPECT_EQ(files().status(), u"Folder ready"_s);
    EXPECT_FALSE(sheets.isShown(WorkspaceSheet::NewFolder));
    EXPECT_EQ(files().selectedPath(), u"pubspec.yaml"_s) << "the selection does not move";
    EXPECT_EQ(state().editorText(), u"name: app"_s);
}

TEST_F(WorkspaceOrchestratorTest, ARefusedFolderPathKeepsTheSheetOpen)
{
    make();
    openAndWait();
    WorkspaceSheets &sheets = state().sheets();
    sheets.openNewFolder();
    sheets.setNewPath(u"../outside"_s);
    awaitTask(orchestrator().createFolderFromSheet());
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::NewFolder));
    EXPECT_EQ(sheets.newPath(), u"../outside"_s);
    EXPECT_EQ(files().status(), u"Invalid folder path"_s);
    // Followed from the project's folder, the path would end up directly under the projects
    // folder, so a directory made from it would be found here.
    EXPECT_FALSE(QFileInfo::exists(projects + u"/outside"_s));
}

} // namespace

namespace {

TEST_F(WorkspaceOrchestratorTest, AWholeProjectRefreshScansInTheBackgroundFromTheEditorsText)
{
    make();
    openAndWait();
    files().setSelectedPath(u"lib/main.dart"_s);
    // The scan begun by the opening or the selection has to end first, or its flag changes would
    // be taken for those of the refresh below.
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    // The stored file has balanced braces and only the editor's text lacks one, so an issue for
    // lib/main.dart proves that the scan read the editor and not the saved file.
    state().setEditorText(u"void main() {"_s);
    // A tool names the file by its absolute path in the working copy.
    devices().setJobErrors({files().localRoot() + u"/pubspec.yaml:1:1: Error: bad name"_s});
    // A small project's scan can end before the call returns, so the flag is watched, not read after.
    bool scanned = false;
    // The |= keeps the result true after the flag has gone off again, so even a very short scan is
    // noticed.
    const QMetaObject::Connection watch = QObject::connect(&state(), &WorkspaceState::issuesScanningChanged,
                                                           [this, &scanned] { scanned |= state().issuesScanning(); });
    orchestrator().refreshIssues(false);
    EXPECT_TRUE(scanned) << "the scan runs off the main thread";
    // The lambda writes to a local variable while the state lives on until TearDown, so the
    // connection must be cut before the test returns.
    QObject::disconnect(watch);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    QStringList paths;
    for (const EditorIssue &issue : state().editorIssues())
        paths.append(issue.path);
    EXPECT_TRUE(paths.contains(u"lib/main.dart"_s)) << paths.join(u", "_s).toStdString();
    // The error named the file by localRoot() plus /pubspec.yaml; the issue has to carry the
    // project path pubspec.yaml.
    EXPECT_TRUE(paths.contains(u"pubspec.yaml"_s)) << "the device job's errors are read, against the working copy";

    // The open file alone, at once; a whole scan still under way no longer publishes.
    orchestrator().refreshIssues(false);
    // The scan just started had the unbalanced text and the device error before it. Both are now
    // put right, so an issue that turns up during the wait below could only come from that older
    // scan.
    state().setEditorText(u"void main() {}"_s);
    devices().setJobErrors({});
    orchestrator().refreshIssues(true);
    EXPECT_FALSE(state().issuesScanning());
    EXPECT_TRUE(state().editorIssues().isEmpty());
    EXPECT_FALSE(waitUntil([this] { return !state().editorIssues().isEmpty(); }, 200ms));
}

TEST_F(WorkspaceOrchestratorTest, TypingScansTheWholeProjectOncePerPause)
{
    make();
    openAndWait();
    files().setSelectedPath(u"lib/main.dart"_s);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    // The hundred edits of a round follow one another without a wait, so together they count as
    // one burst against this pause.
    orchestrator().setEditPause(100ms);
    actions.clear();
    QSignalSpy scanning(&state(), &WorkspaceState::issuesScanningChanged);

    for (int pause = 1; pause <= 2; ++pause) {
        QString text = u"void main() "_s;
        for (int key = 0; key < 100; ++key) {
            text += u'{';
            state().setEditorText(text);
            orchestrator().refreshIssuesAfterEdit();
        }
        // In round 1 the count must still be 0 after a hundred edits; in round 2 it must be 1,
        // left from the round before.
        EXPECT_EQ(countOf(WorkspaceAction::RefreshIssues), pause - 1) << "no scan while the keys come";
        ASSERT_TRUE(waitUntil(
            [this, pause] { return countOf(WorkspaceAction::RefreshIssues) == pause && !state().issuesScanning(); }));
        // Three more pauses go by without another scan, so the edits before the last one left no
        // scan of their own waiting.
        EXPECT_FALSE(waitUntil([this, pause] { return countOf(WorkspaceAction::RefreshIssues) > pause; }, 300ms));
    }
    // On while each scan ran and off once, never flickering with the keys.
    EXPECT_EQ(scanning.count(), 4);
    EXPECT_FALSE(state().editorIssues().isEmpty()) << "the open file's braces are unbalanced";
}

TEST_F(WorkspaceOrchestratorTest, ANewerScanReplacesTheOneInFlightWithoutTurningTheFlagOff)
{
    // Two thousand files give the first scan enough work for the second call to arrive while it is
    // still under way.
    QList<standin::StoredFile> many;
    for (int i = 0; i < 2000; ++i)
        many.append({u"lib/f%1.dart"_s.arg(i), u"void f%1() {}\n"_s.arg(i)});
    setCloudFiles(many);
    make();
    openAndWait();
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    QSignalSpy scanning(&state(), &WorkspaceState::issuesScanningChanged);
    QSignalSpy published(&state(), &WorkspaceState::editorIssuesChanged);
    orchestrator().refreshIssues(false);
    // Set between the two calls. The generated files are balanced, so an issue for lib/f7.dart can
    // only come from this error.
    devices().setJobErrors({u"lib/f7.dart:3:1: Error: Expected ';'"_s});
    orchestrator().refreshIssues(false);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    // On at the first call and off when the second scan ends; switching off in between would give
    // four changes.
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_LE(published.count(), 1) << "only the newer scan publishes";
    const QList<EditorIssue> &issues = state().editorIssues();
    EXPECT_TRUE(std::any_of(issues.cbegin(), issues.cend(), [](const EditorIssue &issue) {
        return issue.path == u"lib/f7.dart"_s;
    })) << "the newer scan read the newer errors";
}

TEST_F(WorkspaceOrchestratorTest, AnIssueOpensItsFileAndTheIssuesTab)
{
    make();
    openAndWait();
    files().setSelectedPath(QString());
    state().layout().setShowBottom(false);
    // The issue names its file by an absolute path, yet the project's own pubspec.yaml has to be
    // selected.
    orchestrator().openIssue(EditorIssue::make(u"/home/u/app/pubspec.yaml"_s, 1, u"bad"_s));
    EXPECT_EQ(files().selectedPath(), u"pubspec.yaml"_s);
    EXPECT_EQ(state().editorText(), u"name: app"_s);
    EXPECT_TRUE(state().layout().showBottom());
    EXPECT_EQ(state().layout().bottomTab(), BottomTab::Issues);

    // A whole-project issue only opens the tab.
    state().layout().setBottomTab(BottomTab::Terminal);
    // Opening the first issue changed the selection and so began a scan. It must end here, or the
    // last check could not show that the second issue starts none.
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    // This text differs from the selected file, so it would be lost if opening a whole-project
    // issue reloaded the editor.
    state().setEditorText(u"typed"_s);
    orchestrator().openIssue(EditorIssue::make(u"project"_s, std::nullopt, u"bad"_s));
    EXPECT_EQ(files().selectedPath(), u"pubspec.yaml"_s);
    EXPECT_EQ(state().layout().bottomTab(), BottomTab::Issues);
    EXPECT_EQ(state().editorText(), u"typed"_s);
    EXPECT_FALSE(state().issuesScanning());
}

TEST_F(WorkspaceOrchestratorTest, FixWithAIShowsTheChatRescansAndRepairs)
{
    make();
    openAndWait();
    state().layout().setShowChat(false);
    QSignalSpy scans(&state(), &WorkspaceState::issuesScanningChanged);
    // Waiting for the task, which the action table above leaves running, means that the repair is
    // over, so its flags can be read below without another wait.
    awaitTask(orchestrator().fixDiscoveredIssues());
    EXPECT_TRUE(state().layout().showChat());
    EXPECT_GE(scans.count(), 2) << "the issues were scanned again";
    const QList<ChatLine> &lines = workspace->chat().lines();
    // Without Flutter here the repair checks nothing: it says so, and never that all is clean.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const ChatLine &line) {
        return line.text.startsWith(u"Flutter SDK not found on this computer"_s);
    }));
    EXPECT_TRUE(std::none_of(lines.cbegin(), lines.cend(),
                             [](const ChatLine &line) { return line.text.contains(u"nothing to fix"_s); }));
    EXPECT_FALSE(state().fixVerifyRunning());
    EXPECT_TRUE(state().repairSettled());
}

} // namespace
