// The roads that cross several subsystems, driven through the workspace's public actions against
// the in-process stand-in and the fake tools: prompt → files → build → repair → run.
#include "WorkspaceRoadsFixture.h"

#include "support/DeployOffered.h"
#include "support/TestCases.h"

#include <QSet>

#include <functional>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

// A road: what the user does, from the project and tools it starts with, and what must hold after.
struct Road {
    std::string name;
    std::function<void(WorkspaceRoadsTest &)> drive;
    std::function<void(WorkspaceRoadsTest &)> check;

    // GoogleTest finds this by argument-dependent lookup when it prints a test's parameter;
    // without it the output would show the raw bytes of the struct.
    friend void PrintTo(const Road &road, std::ostream *out) { *out << road.name; }
};

// WithParamInterface rather than TestWithParam, because WorkspaceRoadsTest already brings in
// ::testing::Test and a second such base would be ambiguous.
class RoadTest : public WorkspaceRoadsTest, public ::testing::WithParamInterface<Road>
{
};

// A Flutter project whose first build fails with a real error; later calls pass.
void failingFlutterBuild(WorkspaceRoadsTest &t)
{
    // Callers run this before open(), which with a first prompt already generates and builds.
    t.setCloudFiles(kFlutterProject);
    // Call 1 fails; flutterCalls() adds 40 "ok" lines, so calls 2 to 41 pass and a repair's
    // rebuild can succeed.
    t.flutterCalls({u"fail:1"_s});
}

// The user says the prompt in the chat of that project.
std::function<void(WorkspaceRoadsTest &)> failingBuildAfterSaying(const QString &prompt)
{
    // The prompt is captured by value, because the returned function runs long after this call has
    // ended.
    return [prompt](WorkspaceRoadsTest &t) {
        failingFlutterBuild(t);
        t.open();
        t.say(prompt);
    };
}

// The repair loop ran, its fix request named the error, and the build passes; nothing is busy.
void repairedFlutterBuild(WorkspaceRoadsTest &t)
{
    // The repair can go on after the awaited action has returned. repairSettled() starts false in
    // a new window, so asking for it as well keeps a quiet moment before the repair begins from
    // passing as its end.
    EXPECT_TRUE(waitUntil([&t] { return t.settled() && t.state().repairSettled(); }, 60s));
    EXPECT_TRUE(t.chatSays(u"Repairing Flutter"_s)) << "no repair ran";
    bool fixAsked = false;
    // The scan covers every compile request, since a prompt that asks for a change sends one of
    // its own before the repair's fix request.
    for (const QString &prompt : t.compilePrompts())
        fixAsked = fixAsked || prompt.contains(kFlutterError);
    EXPECT_TRUE(fixAsked) << "no fix request named the error";
    // The first tool call failed, so success here can only come from a later build.
    EXPECT_EQ(t.session().status(), u"success"_s);
    EXPECT_TRUE(t.chatSays(u"✓"_s));
    EXPECT_FALSE(t.anyRowFixing());
    EXPECT_TRUE(t.toolbar().showRun);
}

TEST_P(RoadTest, EndsAsItShould)
{
    GetParam().drive(*this);
    // An ASSERT inside drive() returns from that function alone, not from the test. Without this
    // stop, check() would run on a workspace that never reached its starting point.
    if (HasFatalFailure())
        return;
    GetParam().check(*this);
}

// The four roads that share repairedFlutterBuild differ in how they reach the failing build: a
// plain run request, a change with a run, the first prompt of a new project, and an approved plan.
INSTANTIATE_TEST_SUITE_P(
    Roads, RoadTest,
    ::testing::Values(
        Road{"run_the_app", failingBuildAfterSaying(u"run the app"_s), repairedFlutterBuild},
        Road{"add_a_login_page_and_run_the_app", failingBuildAfterSaying(u"add a login page and run the app"_s),
             repairedFlutterBuild},
        Road{"create_and_generate",
             [](WorkspaceRoadsTest &t) {
                 failingFlutterBuild(t);
                 // open() returns once the poll loop runs; whatever the build and repair still
                 // have to do is awaited by the check.
                 t.open(u"Build a habit tracker"_s);
             },
             repairedFlutterBuild},
        Road{"approved_plan",
             [](WorkspaceRoadsTest &t) {
                 failingFlutterBuild(t);
                 // Set before the prompt is sent, so that say() ends with a pending plan to
                 // approve.
                 t.standIn().state().plansAwaitApproval = true;
                 t.open();
                 t.say(u"Build a habit tracker"_s);
                 ASSERT_TRUE(t.chat().pendingPlan().has_value());
                 for (const PlanQuestion &question : t.chat().pendingPlan()->questions)
                     t.chat().selectPlanAnswer(question.id, question.options.value(0));
                 awaitTask(t.orchestrator().approvePlan(), 60s);
             },
             repairedFlutterBuild},
        Road{"unclassifiable_failure_is_a_failure",
             [](WorkspaceRoadsTest &t) {
                 t.setCloudFiles(kFlutterProject);
                 // Calls 1 to 40 all get this scenario and the added "ok" lines start at call 41,
                 // so a repair's rebuilds fail like the first build did.
                 t.flutterCalls(QStringList(40, u"quiet-fail:1"_s));
                 t.open();
                 awaitTask(t.orchestrator().runBuild(), 60s);
             },
             [](WorkspaceRoadsTest &t) {
                 EXPECT_TRUE(waitUntil([&t] { return t.settled() && t.state().repairSettled(); }, 60s));
                 EXPECT_EQ(t.session().status(), u"failed"_s);
                 // A failed build without a recognised error leaves nothing to list, and that must
                 // not be reported as a clean result.
                 EXPECT_FALSE(t.chatSays(u"Clean — nothing to fix."_s));
                 EXPECT_FALSE(t.toolbar().deployEnabled);
                 EXPECT_FALSE(t.anyRowFixing());
             }},
        // Beside the live server the build is its type check (a production build would break the
        // preview).
        Road{"next_build_after_a_dev_server_run_shows_only_the_build",
             [](WorkspaceRoadsTest &t) {
                 // tsc run without file arguments takes its project from tsconfig.json, which
                 // kNextProject lacks.
                 t.setCloudFiles(kNextProject + QList<standin::StoredFile>{{u"tsconfig.json"_s, u"{}"_s}});
                 // The fixture's default mode analyses; "run" is what makes runBuild() start the
                 // development server.
                 t.open(std::nullopt, u"run"_s);
                 awaitTask(t.orchestrator().runBuild(), 60s);
                 // The road depends on a live server: without one the next build would not have to
                 // step around it.
                 ASSERT_TRUE(LiveRunSession::shared().isLive());
                 t.say(u"build web"_s);
             },
             [](WorkspaceRoadsTest &t) {
                 // Poll turns, which mirror and echo, pass after the build.
                 t.waitForPollTurns(3);
                 EXPECT_EQ(t.session().status(), u"success"_s);
                 const QStringList logs = t.session().logs();
                 EXPECT_TRUE(logs.contains(u"[qel] $ npx --no-install tsc --noEmit"_s));
                 // The server keeps running beside the build, but its output must not be mirrored
                 // into the build's log.
                 EXPECT_FALSE(logs.contains(u"> next dev"_s)) << logs.join(u'\n').toStdString();
                 // A set drops repeats, so the sizes agree only if no line came twice: the lines
                 // A, B, A would give 2 against 3. This catches a poll turn that mirrors a line
                 // again.
                 EXPECT_EQ(QSet<QString>(logs.cbegin(), logs.cend()).size(), logs.size())
                     << logs.join(u'\n').toStdString();
             }},
        Road{"chat_build_whose_tool_is_missing_ends_failed_and_ready",
             [](WorkspaceRoadsTest &t) {
                 t.setCloudFiles(kFlutterProject);
                 // Only npm: no Flutter tool and no login shell to find one with.
                 static QTemporaryDir tools;
                 // The folder is static and outlives the test, so a repeated run in the same
                 // process finds the old link. QFile::link() does not replace an existing file,
                 // hence the removal first.
                 QFile::remove(tools.filePath(u"npm"_s));
                 QFile::link(fakeTool(u"npm"_s), tools.filePath(u"npm"_s));
                 // Replaces the folder chosen in SetUp(), before open() can look for a tool;
                 // TearDown() resets it.
                 ToolPaths::Testing::setFakeFolder(tools.path());
                 t.open();
                 t.say(u"run the app"_s);
             },
             [](WorkspaceRoadsTest &t) {
                 EXPECT_TRUE(waitUntil([&t] { return t.settled(); }, 60s));
                 EXPECT_EQ(t.session().status(), u"failed"_s);
                 // The message may reach the job log, the session's errors or the timeline; any
                 // one of them satisfies the check.
                 QStringList shown = t.devices().jobLogs() + t.session().errors();
                 for (const BuildTimelineEntry &entry : t.session().timeline())
                     shown.append(entry.text);
                 EXPECT_TRUE(shown.join(u'\n').contains(u"Flutter SDK not found"_s)) << shown.join(u'\n').toStdString();
                 EXPECT_FALSE(t.anyRowFixing());
                 EXPECT_TRUE(t.toolbar().showRun);
             }},
        Road{"stop_all_from_the_chat_header_leaves_run_ready",
             [](WorkspaceRoadsTest &t) {
                 failingFlutterBuild(t);
                 t.open();
                 // The repair's fix request writes a file, then goes quiet.
                 t.standIn().enqueue(
                     kCompile,
                     ScriptedReply::events(
                         {event(R"({"type":"file","file":{"path":"lib/main.dart","content":"void main() {}"}})"),
                          event(R"({"type":"status","message":"still working"})", 60s)}));
                 // Draft and send are separate here because say() would wait for the request to
                 // end, and the Stop has to come in the middle of it.
                 t.chat().setDraft(u"run the app"_s);
                 QCoro::Task<> request = t.orchestrator().sendChat();
                 // The changed path proves that the file event was taken in. The next event is 60
                 // s away and this waits at most 30 s, so the stream is still open when the Stop
                 // comes.
                 ASSERT_TRUE(waitUntil(
                     [&t] { return t.chat().isBusy() && t.chat().lastChangedPaths().contains(u"lib/main.dart"_s); },
                     30s));
                 // Shows that the busy chat belongs to the repair, not just to the user's message.
                 ASSERT_TRUE(t.state().fixVerifyRunning());
                 ASSERT_TRUE(t.toolbar().showStop);
                 // What the chat header's Stop all does.
                 awaitTask(t.orchestrator().stopAllAgents());
                 // The user's own request has to end as well, since it was left pending across the
                 // Stop.
                 awaitTask(std::move(request), 30s);
             },
             [](WorkspaceRoadsTest &t) {
                 // Through several poll turns, the toolbar stays on Run.
                 t.waitForPollTurns(5);
                 // Checked at once instead of awaited: a poll turn that revived the stopped job
                 // would show up here as a busy state.
                 EXPECT_TRUE(t.settled());
                 EXPECT_TRUE(t.toolbar().showRun);
                 EXPECT_FALSE(t.session().isFixing());
                 EXPECT_FALSE(t.anyRowFixing());
             }},
        Road{"type_error_first_fix_names_the_type_error",
             [](WorkspaceRoadsTest &t) {
                 t.setCloudFiles(kNextProject);
                 // The variable stays set as long as the fixture lives, so nothing in this road
                 // turns the build back to passing; the check therefore looks at the first fix and
                 // not at the final status.
                 t.setEnv("QEL_FAKE_NPM_BUILD", "fail");
                 t.open();
                 t.say(u"build web"_s);
             },
             [](WorkspaceRoadsTest &t) {
                 EXPECT_TRUE(waitUntil([&t] { return t.settled() && t.state().repairSettled(); }, 60s));
                 const QStringList prompts = t.compilePrompts();
                 // first() below needs a non-empty list, so this has to end the check.
                 ASSERT_FALSE(prompts.isEmpty()) << "no fix request";
                 EXPECT_TRUE(prompts.first().contains(kTypeError)) << prompts.first().toStdString();
                 // The target is what follows the first line break of the cycle's entry: "Cycle
                 // 1/3", a break, then the issue gives the issue.
                 EXPECT_TRUE(t.firstCycleTarget().contains(kTypeError)) << t.firstCycleTarget().toStdString();
                 EXPECT_FALSE(t.anyRowFixing());
                 for (const ChatLine &line : t.chat().lines())
                     EXPECT_FALSE(line.text.contains(u"HINT"_s)) << line.text.toStdString();
             }}),
    CaseName());

// A first Run whose npm install takes minutes shows what runs, and each install line as it comes.
TEST_F(WorkspaceRoadsTest, InstallLinesReachTheOutputWhileTheInstallStillRuns)
{
    setCloudFiles(kNextProject);
    setEnv("QEL_FAKE_NPM_INSTALL", "hang");
    open(std::nullopt, u"run"_s);
    // Kept as a task, not awaited, because it cannot finish while the install hangs.
    QCoro::Task<> run = orchestrator().runBuild();
    const QString echo = u"[qel] $ npm install --no-fund --no-audit  (cwd: p1/)"_s;
    ASSERT_TRUE(waitUntil(
        [this, &echo] {
            const QStringList logs = session().logs();
            return logs.contains(echo) && logs.contains(u"installing..."_s);
        },
        30s))
        << session().logs().join(u'\n').toStdString();
    // Still building means that both lines arrived during the install and were not delivered in
    // one go at its end.
    EXPECT_TRUE(devices().building()) << "the install still runs";
    // Takes two lines from the echo on, so the install's output must follow its command directly,
    // with nothing between them.
    EXPECT_EQ(devices().jobLogs().mid(devices().jobLogs().indexOf(echo), 2), (QStringList{echo, u"installing..."_s}));
    // The Stop comes first: the run is waiting on the hung install and would otherwise use up the
    // time allowed below.
    awaitTask(orchestrator().stopAllAgents(), 30s);
    awaitTask(std::move(run), 30s);
}

// The Build tab of a Next.js project names its own stack from the start, and once Run has brought
// the development server up after a Stop all, the server's state (not the Stop's "cancelled") and
// the time its start took.
TEST_F(WorkspaceRoadsTest, TheBuildTabShowsANextProjectsStackLiveStateAndElapsedTime)
{
    setCloudFiles(kNextProject);
    open(std::nullopt, u"run"_s);
    const auto showsNextStack = [this] {
        return devices().frameworkLabel() == "Next.js"_L1 && devices().runtimeLabel() == "Node"_L1
               && devices().packageManagerLabel() == "npm"_L1;
    };
    // kRoadsProject names flutter as its framework, so these labels have to come from the files
    // the project holds.
    EXPECT_TRUE(showsNextStack());
    awaitTask(orchestrator().stopAllAgents(), 30s);
    // Establishes the state that the run must replace; otherwise the checks below could pass
    // without any change.
    ASSERT_EQ(devices().buildPhase(), u"cancelled"_s);

    awaitTask(orchestrator().runBuild(), 60s);
    ASSERT_TRUE(LiveRunSession::shared().isLive());
    // The job counts as done once the server is up, although the server itself goes on running.
    EXPECT_EQ(devices().jobStatus(), u"success"_s);
    EXPECT_EQ(devices().buildPhase(), u"completed"_s);
    EXPECT_NE(devices().currentCommand(), u"stopped"_s);
    EXPECT_TRUE(showsNextStack());
    // The time differs from run to run, so the colon stands for any formatted duration.
    EXPECT_TRUE(devices().buildElapsedLabel().contains(u':')) << devices().buildElapsedLabel().toStdString();
}

// The window closes while an action waits: nothing it left behind touches the workspace (the
// sanitizers would say so), and no tool it started outlives the build's Stop.
struct Closing {
    std::string name;
    // Starts the action and returns it once it waits at the step.
    std::function<QCoro::Task<>(WorkspaceRoadsTest &)> start;

    friend void PrintTo(const Closing &closing, std::ostream *out) { *out << closing.name; }
};

class ClosingTest : public WorkspaceRoadsTest, public ::testing::WithParamInterface<Closing>
{
};

// An action that waits while the build hangs.
QCoro::Task<> waitingInTheBuild(WorkspaceRoadsTest &t, QCoro::Task<> action)
{
    // An ordinary function despite its return type: it has no co_await, so it waits here and then
    // passes the task on. The action began when the caller built the argument, and this log line
    // shows that the tool is now hanging.
    EXPECT_TRUE(waitUntil([&t] { return t.devices().jobLogs().contains(u"working..."_s); }, 30s));
    return action;
}

TEST_P(ClosingTest, TouchesNothingAfterwardsAndLeavesNoProcess)
{
    QCoro::Task<> action = GetParam().start(*this);
    // open() and flutterCalls() use ASSERT, which ends only those functions, so a failure there is
    // caught here.
    if (HasFatalFailure())
        return;
    // Closing comes before the cancel and the release below. The other way round, the action could
    // finish while the workspace still exists and the test would show nothing.
    workspace.reset();
    // What outlives the window: the build until its Stop, and the service's late replies.
    BuildProcessKillSwitch::shared().requestCancel();
    // Held replies now arrive for a window that is gone.
    standIn().releaseHeld();
    // The action must still come to an end; TearDown() then checks that no recorded process is
    // alive.
    awaitTask(std::move(action), 30s);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClosingTest,
    ::testing::Values(Closing{"chat_build",
                              [](WorkspaceRoadsTest &t) {
                                  failingFlutterBuild(t);
                                  // Writing the scenarios again truncates the file, so the
                                  // helper's "fail:1" is gone and the first call hangs; only its
                                  // project files remain in use.
                                  t.flutterCalls({u"hang"_s});
                                  t.open();
                                  t.chat().setDraft(u"run the app"_s);
                                  return waitingInTheBuild(t, t.orchestrator().sendChat());
                              }},
                      Closing{"run",
                              [](WorkspaceRoadsTest &t) {
                                  failingFlutterBuild(t);
                                  t.flutterCalls({u"hang"_s});
                                  t.open();
                                  return waitingInTheBuild(t, t.orchestrator().runBuild());
                              }},
                      Closing{"generation",
                              [](WorkspaceRoadsTest &t) {
                                  failingFlutterBuild(t);
                                  t.open();
                                  // Registered before the prompt is sent, so the generation
                                  // request is the one held, and its file reaches the client after
                                  // the window has closed.
                                  t.holdNext(kCompile,
                                             ScriptedReply::events({event(
                                                 R"({"type":"file","file":{"path":"lib/a.dart","content":"// a"}})")}));
                                  t.chat().setDraft(u"add a login page and run the app"_s);
                                  QCoro::Task<> action = t.orchestrator().sendChat();
                                  t.waitForHeldReply();
                                  return action;
                              }},
                      Closing{"repair_fix_request",
                              [](WorkspaceRoadsTest &t) {
                                  failingFlutterBuild(t);
                                  t.open();
                                  // runBuild() sends no prompt of its own, so the next compile
                                  // request is the repair's.
                                  t.holdNext(kCompile, ScriptedReply::events({}));
                                  QCoro::Task<> action = t.orchestrator().runBuild();
                                  // The failing build has to finish before the fix request is
                                  // sent. EXPECT is used because ASSERT needs a function that
                                  // returns void.
                                  EXPECT_TRUE(waitUntil([&t] { return t.standIn().heldCount() > 0; }, 30s));
                                  return action;
                              }},
                      Closing{"repair_validation",
                              [](WorkspaceRoadsTest &t) {
                                  failingFlutterBuild(t);
                                  // Call 1 fails and starts the repair; call 2, the build that
                                  // validates the fix, hangs.
                                  t.flutterCalls({u"fail:1"_s, u"hang"_s});
                                  t.open();
                                  QCoro::Task<> action = t.orchestrator().runBuild();
                                  EXPECT_TRUE(waitUntil([&t] { return t.session().status() == u"verifying"_s; }, 30s));
                                  return action;
                              }},
                      Closing{"deploy",
                              [](WorkspaceRoadsTest &t) {
                                  failingFlutterBuild(t);
                                  t.open();
                                  EXPECT_TRUE(offerDeploy(*t.workspace));
                                  // Holds the hosting request, so that the deploy is waiting on
                                  // the service when the window closes.
                                  t.holdNext(kProvision);
                                  QCoro::Task<> action = t.orchestrator().deployRequestHosting();
                                  t.waitForHeldReply();
                                  return action;
                              }}),
    CaseName());

} // namespace
