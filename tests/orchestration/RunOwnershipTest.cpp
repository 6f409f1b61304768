// Runs that overlap, through the real workspace, the stand-in and the fake tools: the end of the
// earlier one (success, failure or cancel) belongs to it alone, and leaving the project ends both.
#include "WorkspaceRoadsFixture.h"

#include "support/TestCases.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/run/FolderGate.h"

#include <functional>
#include <optional>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

const standin::RouteKey kRepair{"POST", QString(ServicePaths::workspaceRepair)};
const standin::RouteKey kCancel{"POST", u"/api/workspace/flutter/build"_s, u"cancel"_s};

const QList<standin::StoredFile> kFlutterAndNext = kFlutterProject + kNextProject;

// What the newer run shows, which the earlier run's end must leave as it is.
struct Shown {
    QString sessionStatus;
    bool sessionBuilding = false;
    bool repairSettled = false;
    bool repairRunning = false;
    bool lastLocalBuildOk = false;
    bool toolbarStop = false;
    bool toolbarDeploy = false;

    friend bool operator==(const Shown &, const Shown &) = default;
    friend void PrintTo(const Shown &shown, std::ostream *out)
    {
        *out << "status " << shown.sessionStatus.toStdString() << ", building " << shown.sessionBuilding << ", latch "
             << shown.repairSettled << ", repairing " << shown.repairRunning << ", last build ok "
             << shown.lastLocalBuildOk << ", toolbar stop " << shown.toolbarStop << ", deploy " << shown.toolbarDeploy;
    }
};

class RunOwnershipTest : public WorkspaceRoadsTest
{
public:
    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        setEnv("QEL_FAKE_TOOL_LOG", toolLog().toUtf8());
        setEnv("QEL_FAKE_NPM_PIDS", npmPids().toUtf8());
        setEnv("QEL_FAKE_NPM_SERVER_PID", serverPid().toUtf8());
        setEnv("QEL_FAKE_NPM_POKE", npmPoke().toUtf8());
        setEnv("QEL_FAKE_FLUTTER_POKE", flutterPoke().toUtf8());
    }

    void TearDown() override
    {
        // Whatever a failed check left waiting ends with the workspace.
        standIn().releaseHeld();
        workspace.reset();
        for (std::optional<QCoro::Task<>> *task : {&earlier, &newer, &stop}) {
            if (*task)
                awaitTask(std::move(**task), 30s);
        }
        WorkspaceRoadsTest::TearDown();
    }

    Shown shown() const
    {
        const ToolbarRules rules = toolbar();
        return {.sessionStatus = session().status(),
                .sessionBuilding = session().isBuilding(),
                .repairSettled = state().repairSettled(),
                .repairRunning = state().fixVerifyRunning(),
                .lastLocalBuildOk = state().lastLocalBuildOk(),
                .toolbarStop = rules.showStop,
                .toolbarDeploy = rules.deployEnabled};
    }

    bool toolCalled(const QString &call) const { return fileLines(toolLog()).contains(call); }
    qsizetype toolCalls(const QString &call) const { return fileLines(toolLog()).count(call); }
    void waitForTool(const QString &call)
    {
        ASSERT_TRUE(waitUntil([this, &call] { return toolCalled(call); }, 30s)) << call.toStdString();
    }
    static void poke(const QString &file)
    {
        QFile poked(file);
        ASSERT_TRUE(poked.open(QIODevice::WriteOnly));
    }

    // A chat prompt whose request and build are still under way when this returns.
    QCoro::Task<> startSaying(const QString &prompt)
    {
        chat().setDraft(prompt);
        return orchestrator().sendChat();
    }

    // No process any run started is left.
    bool nothingRuns() const
    {
        const qint64 server = pidInFile(serverPid());
        return noProcessAliveIn(pidFile()) && noProcessAliveIn(npmPids()) && (server <= 0 || !isProcessAlive(server));
    }

    QString toolLog() const { return m_scratch.filePath(u"calls"_s); }
    QString npmPids() const { return m_scratch.filePath(u"npm-pids"_s); }
    QString serverPid() const { return m_scratch.filePath(u"server-pid"_s); }
    QString npmPoke() const { return m_scratch.filePath(u"npm-poke"_s); }
    QString flutterPoke() const { return m_scratch.filePath(u"flutter-poke"_s); }
    QString tscPoke() const { return m_scratch.filePath(u"tsc-poke"_s); }

    std::optional<QCoro::Task<>> earlier;
    std::optional<QCoro::Task<>> newer;
    std::optional<QCoro::Task<>> stop;
};

// Two runs: the earlier is under way when the newer begins, and ends while the newer still runs
// (a newer run that hangs, so that nothing of its own changes meanwhile).
struct Overlap {
    std::string name;
    // The project and the tools, the workspace opened.
    std::function<void(RunOwnershipTest &)> prepare;
    // Each returns once its run is under way.
    std::function<void(RunOwnershipTest &)> startEarlier;
    std::function<void(RunOwnershipTest &)> startNewer;
    // Ends the earlier run and returns once it has ended.
    std::function<void(RunOwnershipTest &)> endEarlier;
    // What happens between the two runs' starts.
    std::function<void(RunOwnershipTest &)> betweenStarts = [](RunOwnershipTest &) {};

    friend void PrintTo(const Overlap &overlap, std::ostream *out) { *out << overlap.name; }
};

class OverlapTest : public RunOwnershipTest, public ::testing::WithParamInterface<Overlap>
{
};

// The session's statuses while the work runs; none but a run's own progress is expected.
QStringList endingStatusesDuring(RunOwnershipTest &t, const std::function<void()> &work)
{
    QStringList endings;
    const QMetaObject::Connection watching =
        QObject::connect(&t.session(), &BuildSessionStore::changed, &t.session(), [&t, &endings] {
            const QString status = t.session().status();
            if (status != "running"_L1 && !status.startsWith("Starting "_L1) && !endings.contains(status))
                endings.append(status);
        });
    work();
    QObject::disconnect(watching);
    return endings;
}

TEST_P(OverlapTest, TheEarlierRunsEndLeavesTheNewerRunAsItIsAndLeavingEndsBoth)
{
    const Overlap &overlap = GetParam();
    overlap.prepare(*this);
    if (HasFatalFailure())
        return;
    overlap.startEarlier(*this);
    if (HasFatalFailure())
        return;
    overlap.betweenStarts(*this);
    if (HasFatalFailure())
        return;
    std::optional<Shown> before;
    qsizetype repairsBefore = 0;
    const QStringList endings = endingStatusesDuring(*this, [&] {
        overlap.startNewer(*this);
        if (HasFatalFailure())
            return;
        // The newer run's session as its mirror shows it.
        waitForPollTurns(2);
        before = shown();
        repairsBefore = compilePrompts().size();
        overlap.endEarlier(*this);
        // Poll turns mirror and echo, and would repair a failure they took for the newer run's.
        waitForPollTurns(3);
    });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->sessionBuilding);
    EXPECT_TRUE(before->toolbarStop);
    EXPECT_EQ(shown(), *before);
    EXPECT_TRUE(endings.isEmpty()) << endings.join(u", "_s).toStdString();
    EXPECT_EQ(compilePrompts().size(), repairsBefore) << "a repair asked the agents";
    EXPECT_FALSE(chatSays(u"Repairing "_s));
    EXPECT_FALSE(chatSays(u"Clean — nothing to fix."_s));

    // Leaving the project ends both runs' processes, the live server's too.
    workspace->close();
    workspace.reset();
    EXPECT_TRUE(waitUntil([this] { return nothingRuns(); }, underLoad(kExitBound))) << "a process outlived the window";
}

// A Next.js project; its development server's start waits for the poke. A build that finds the
// server live checks the types, which never ends.
void nextProjectWithAPokedServer(RunOwnershipTest &t, const QByteArray &serverMode)
{
    t.setCloudFiles(kNextProject + QList<standin::StoredFile>{{u"tsconfig.json"_s, u"{}"_s}});
    t.setEnv("QEL_FAKE_NPM_DEV", serverMode + "-on-poke");
    t.setEnv("QEL_FAKE_NPM_BUILD", "hang");
    t.setEnv("QEL_FAKE_TSC", "hang");
    t.open(std::nullopt, u"run"_s);
}

void startDevServer(RunOwnershipTest &t)
{
    t.earlier = t.orchestrator().runBuild();
    t.waitForTool(u"npm run dev"_s);
    EXPECT_TRUE(t.devices().building());
}

// The chat's "build web", while it waits for the folder the earlier run's step holds: one install,
// build or server start per working copy at a time.
void startChatNextBuild(RunOwnershipTest &t)
{
    t.newer = t.startSaying(u"build web"_s);
    const QString waits =
        u"[qel] Another install or build is running in p1/ — npm run build waits until it has finished…"_s;
    ASSERT_TRUE(waitUntil([&t, &waits] { return t.workspace->terminal().lines().contains(waits); }, 30s));
}

// A project with a Flutter and a Next.js tree; the analysis waits for the poke, then ends so.
void bothTreesWithAPokedAnalysis(RunOwnershipTest &t, const QString &analysis)
{
    t.setCloudFiles(kFlutterAndNext);
    t.setEnv("QEL_FAKE_NPM_BUILD", "hang");
    t.flutterCalls({u"poke:"_s + analysis});
    t.open();
}

// The framework picker's run of the Flutter tree, while it analyses.
void startFlutterAnalysis(RunOwnershipTest &t)
{
    t.earlier = t.orchestrator().runSelectedFrameworks({FrameworkKind::Flutter});
    ASSERT_TRUE(waitUntil([&t] { return t.devices().jobLogs().contains(u"working..."_s); }, 30s));
}

void endByPoking(RunOwnershipTest &t, const QString &file)
{
    RunOwnershipTest::poke(file);
    awaitTask(std::move(*t.earlier), 30s);
    t.earlier.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, OverlapTest,
    ::testing::Values(
        Overlap{"dev_server_fails_during_a_chat_next_build",
                [](RunOwnershipTest &t) { nextProjectWithAPokedServer(t, "exit"); }, startDevServer, startChatNextBuild,
                [](RunOwnershipTest &t) { endByPoking(t, t.npmPoke()); }},
        Overlap{"dev_server_comes_up_during_a_chat_next_build",
                [](RunOwnershipTest &t) { nextProjectWithAPokedServer(t, "ready"); }, startDevServer,
                startChatNextBuild,
                [](RunOwnershipTest &t) {
                    endByPoking(t, t.npmPoke());
                    EXPECT_TRUE(LiveRunSession::shared().isLive());
                }},
        Overlap{"flutter_analysis_fails_during_a_chat_next_build",
                [](RunOwnershipTest &t) { bothTreesWithAPokedAnalysis(t, u"fail:1"_s); }, startFlutterAnalysis,
                startChatNextBuild, [](RunOwnershipTest &t) { endByPoking(t, t.flutterPoke()); }},
        Overlap{"flutter_analysis_passes_during_a_chat_next_build",
                [](RunOwnershipTest &t) { bothTreesWithAPokedAnalysis(t, u"ok"_s); }, startFlutterAnalysis,
                startChatNextBuild, [](RunOwnershipTest &t) { endByPoking(t, t.flutterPoke()); }},
        // The newer chat build's pipeline takes the build processes over: the earlier is cancelled.
        Overlap{"chat_next_build_cancelled_by_a_newer_chat_build",
                [](RunOwnershipTest &t) {
                    t.setCloudFiles(kFlutterAndNext);
                    t.setEnv("QEL_FAKE_NPM_BUILD", "hang");
                    t.flutterCalls({u"hang"_s});
                    t.open();
                },
                [](RunOwnershipTest &t) {
                    t.earlier = t.startSaying(u"build web"_s);
                    t.waitForTool(u"npm run build"_s);
                },
                [](RunOwnershipTest &t) {
                    t.newer = t.startSaying(u"build mobile"_s);
                    ASSERT_TRUE(waitUntil([&t] { return t.devices().jobLogs().contains(u"working..."_s); }, 30s));
                },
                [](RunOwnershipTest &t) {
                    awaitTask(std::move(*t.earlier), 30s);
                    t.earlier.reset();
                }},
        // Stop all ends the run it found; the service holds its cancel while Run is pressed again.
        Overlap{"run_pressed_while_stop_all_waits_for_the_service",
                [](RunOwnershipTest &t) {
                    t.setCloudFiles(kFlutterProject);
                    t.flutterCalls({u"hang"_s, u"hang"_s});
                    DevicesStore::Timing timing;
                    timing.cancelRequestLimit = 60s;
                    t.open();
                    t.devices().setTiming(timing);
                },
                [](RunOwnershipTest &t) {
                    t.earlier = t.orchestrator().runBuild();
                    ASSERT_TRUE(waitUntil([&t] { return t.devices().jobLogs().contains(u"working..."_s); }, 30s));
                },
                [](RunOwnershipTest &t) {
                    const QString stoppedJob = t.devices().jobId();
                    t.newer = t.orchestrator().runBuild();
                    ASSERT_TRUE(waitUntil(
                        [&t, stoppedJob] {
                            return t.devices().jobId() != stoppedJob && t.devices().jobLogs().contains(u"working..."_s);
                        },
                        30s));
                    ASSERT_GT(t.standIn().heldCount(), 0) << "the stop is to be still waiting";
                },
                [](RunOwnershipTest &t) {
                    const QString job = t.devices().jobId();
                    t.standIn().releaseHeld();
                    awaitTask(std::move(*t.stop), 30s);
                    t.stop.reset();
                    EXPECT_EQ(t.devices().jobId(), job);
                    EXPECT_EQ(t.devices().jobStatus(), u"running"_s);
                    EXPECT_TRUE(t.devices().building());
                },
                [](RunOwnershipTest &t) {
                    t.holdNext(kCancel);
                    t.stop = t.orchestrator().stopAllAgents();
                    t.waitForHeldReply();
                    awaitTask(std::move(*t.earlier), 30s);
                    t.earlier.reset();
                }},
        // Restart Dev is a run of its own: the end of its start is its device job's alone.
        Overlap{"restart_dev_fails_during_a_chat_next_build",
                [](RunOwnershipTest &t) {
                    t.setCloudFiles(kNextProject);
                    t.setEnv("QEL_FAKE_NPM_BUILD", "hang");
                    t.open(std::nullopt, u"run"_s);
                    awaitTask(t.orchestrator().runBuild(), 60s);
                    ASSERT_TRUE(LiveRunSession::shared().isLive());
                    t.setEnv("QEL_FAKE_NPM_DEV", "exit-on-poke");
                },
                [](RunOwnershipTest &t) {
                    t.orchestrator().restartWebDev(LiveRunSession::shared());
                    ASSERT_TRUE(waitUntil([&t] { return t.toolCalls(u"npm run dev"_s) == 2; }, 30s));
                    EXPECT_TRUE(t.devices().building());
                },
                startChatNextBuild,
                [](RunOwnershipTest &t) {
                    RunOwnershipTest::poke(t.npmPoke());
                    ASSERT_TRUE(waitUntil([&t] { return t.devices().jobStatus() == "failed"_L1; }, 30s));
                    EXPECT_FALSE(t.devices().building());
                }},
        // The build before it has ended; the session must no longer take in its job.
        Overlap{"cloud_repair_after_a_finished_build",
                [](RunOwnershipTest &t) {
                    t.setCloudFiles(kFlutterProject);
                    t.flutterCalls({});
                    t.open();
                },
                [](RunOwnershipTest &t) {
                    t.say(u"run the app"_s);
                    ASSERT_EQ(t.session().status(), u"success"_s);
                    // Once what the run left on disk was read back.
                    ASSERT_TRUE(waitUntil([&t] { return t.toolbar().deployEnabled; }));
                },
                [](RunOwnershipTest &t) {
                    t.holdNext(kRepair);
                    t.newer = t.orchestrator().runUniversalRepairFromChat(u"flutter"_s);
                    t.waitForHeldReply();
                    EXPECT_NE(t.session().status(), u"success"_s);
                    EXPECT_FALSE(t.toolbar().showRun);
                    EXPECT_FALSE(t.toolbar().deployEnabled);
                },
                [](RunOwnershipTest &) {}}),
    CaseName());

// The lines of a run of the past that a run begun after it must not show.
bool tellsOfTheStoppedRun(const QString &line)
{
    return line.startsWith(u"[qel] Stop"_s) || line.startsWith(u"[health]"_s)
           || line.startsWith(u"Stopped. All agents"_s);
}

QStringList linesTellingOfTheStoppedRun(const QStringList &lines)
{
    QStringList found;
    for (const QString &line : lines) {
        if (tellsOfTheStoppedRun(line))
            found.append(line);
    }
    return found;
}

// Stop all found a run and the service holds its cancel while Run is pressed again: Stop all has
// said all it says at once, and the new run's terminal, Output, device log and chat hear nothing
// of the old one when the service answers.
TEST_F(RunOwnershipTest, AStopAllThatWaitsForTheServiceSaysNothingInTheRunPressedMeanwhile)
{
    setCloudFiles(kFlutterProject);
    flutterCalls({u"hang"_s, u"hang"_s});
    open();
    DevicesStore::Timing timing;
    timing.cancelRequestLimit = 60s;
    devices().setTiming(timing);
    earlier = orchestrator().runBuild();
    ASSERT_TRUE(waitUntil([this] { return devices().jobLogs().contains(u"working..."_s); }, 30s));

    holdNext(kCancel);
    stop = orchestrator().stopAllAgents();
    waitForHeldReply();
    EXPECT_TRUE(chatSays(u"Stopped. All agents and builds were cancelled."_s)) << "Stop all says so at once";
    awaitTask(std::move(*earlier), 30s);
    earlier.reset();

    const qsizetype terminalFrom = workspace->terminal().lines().size();
    const qsizetype chatFrom = chat().lines().size();
    const qsizetype activitiesFrom = chat().activities().size();
    const QString stoppedJob = devices().jobId();
    newer = orchestrator().runBuild();
    ASSERT_TRUE(waitUntil(
        [this, stoppedJob] { return devices().jobId() != stoppedJob && devices().jobLogs().contains(u"working..."_s); },
        30s));
    ASSERT_GT(standIn().heldCount(), 0) << "the stop is to be still waiting";
    standIn().releaseHeld();
    awaitTask(std::move(*stop), 30s);
    stop.reset();
    // Poll turns mirror the device job into the session and echo the session into the terminal.
    waitForPollTurns(3);

    EXPECT_EQ(linesTellingOfTheStoppedRun(workspace->terminal().lines().mid(terminalFrom)), QStringList());
    EXPECT_EQ(linesTellingOfTheStoppedRun(session().logs()), QStringList());
    EXPECT_EQ(linesTellingOfTheStoppedRun(devices().jobLogs()), QStringList());
    for (const ChatLine &line : chat().lines().mid(chatFrom))
        EXPECT_FALSE(tellsOfTheStoppedRun(line.text)) << line.text.toStdString();
    for (const ChatActivity &activity : chat().activities().mid(activitiesFrom))
        EXPECT_FALSE(activity.text.startsWith(u"All agents stopped"_s)) << activity.text.toStdString();
    EXPECT_EQ(devices().jobStatus(), u"running"_s);
    EXPECT_TRUE(session().isBuilding());
    EXPECT_TRUE(toolbar().showStop);
}

// A Next.js project whose first Run installs its packages; the chat's build of the same folder
// comes while that install runs.
class InstallOverlapTest : public RunOwnershipTest
{
public:
    void SetUp() override
    {
        RunOwnershipTest::SetUp();
        setEnv("QEL_FAKE_NPM_INSTALL", "on-poke");
        setEnv("QEL_FAKE_NPM_INSTALL_POKE", installPoke().toUtf8());
        setEnv("QEL_FAKE_NPM_INSTALLS", folders().toUtf8());
        // With a tsconfig.json, a build that finds the server live checks its types.
        setCloudFiles(kNextProject + QList<standin::StoredFile>{{u"tsconfig.json"_s, u"{}"_s}});
        open(std::nullopt, u"run"_s);
    }

    // Run's install is under way, and the chat's build waits to install.
    void startBothInstalls()
    {
        earlier = orchestrator().runBuild();
        ASSERT_TRUE(waitUntil([this] { return installRecord().size() == 1; }, 30s));
        newer = startSaying(u"build web"_s);
        const QString waits =
            u"[qel] Another install or build is running in p1/ — npm run build waits until it has finished…"_s;
        ASSERT_TRUE(waitUntil([this, &waits] { return workspace->terminal().lines().contains(waits); }, 30s));
    }

    QString installPoke() const { return m_scratch.filePath(u"install-poke"_s); }
    QString folders() const { return m_scratch.filePath(u"installs"_s); }
    QStringList installRecord() const { return fileLines(folders()); }
};

// Two installs racing over one node_modules and lockfile can leave both broken: the chat's build
// waits, says so, and runs once the Run's start has ended; both runs end as they should.
TEST_F(InstallOverlapTest, TwoInstallsInOneFolderNeverRunAtOnce)
{
    startBothInstalls();
    if (HasFatalFailure())
        return;
    waitForPollTurns(2);
    EXPECT_EQ(installRecord().size(), 1) << "the second install started beside the first";

    poke(installPoke());
    awaitTask(std::move(*earlier), 60s);
    earlier.reset();
    awaitTask(std::move(*newer), 60s);
    newer.reset();

    // The chat's build waited for the server's whole start: it finds the server live and checks
    // its types, with no install of its own.
    const QStringList record = installRecord();
    ASSERT_EQ(record.size(), 2) << record.join(u'\n').toStdString();
    for (qsizetype i = 0; i < record.size(); i += 2) {
        const QStringList started = record.at(i).split(u' ');
        const QStringList ended = record.at(i + 1).split(u' ');
        EXPECT_EQ(started.value(0), u"start"_s);
        EXPECT_EQ(ended.value(0), u"end"_s);
        EXPECT_EQ(started.value(1), ended.value(1)) << "one install ends before the next starts";
        EXPECT_EQ(started.mid(2), record.at(0).split(u' ').mid(2)) << "the same folder";
    }
    // The development server came up, and the chat's build succeeded in the session it shows.
    EXPECT_TRUE(LiveRunSession::shared().isLive());
    EXPECT_EQ(devices().jobStatus(), u"success"_s);
    EXPECT_EQ(session().status(), u"success"_s);
    EXPECT_TRUE(settled());
}

// Leaving the project while the second install waits ends both: no install starts afterwards
// and no process is left.
TEST_F(InstallOverlapTest, LeavingWhileAnInstallWaitsLeavesNoWaiterAndNoProcess)
{
    startBothInstalls();
    if (HasFatalFailure())
        return;

    const QString root = workspace->files().localRoot();
    workspace->close();
    workspace.reset();
    awaitTask(std::move(*earlier), 30s);
    earlier.reset();
    awaitTask(std::move(*newer), 30s);
    newer.reset();
    poke(installPoke());
    EXPECT_TRUE(waitUntil([this] { return nothingRuns(); }, underLoad(kExitBound))) << "a process outlived the window";
    EXPECT_EQ(installRecord().size(), 1) << installRecord().join(u'\n').toStdString();
    EXPECT_FALSE(BuildProcessKillSwitch::shared().folders().isHeld(root));
}

// Fix's type check is under way when Run is pressed: once the check ends the repair ends too, so
// that Fix can be pressed again and the toolbar shows Run, not Stop.
TEST_F(RunOwnershipTest, ARepairWhoseTypeCheckANewerRunOvertookEnds)
{
    setCloudFiles(kNextProject + QList<standin::StoredFile>{{u"tsconfig.json"_s, u"{}"_s}});
    setEnv("QEL_FAKE_TSC", "type-error-on-poke");
    setEnv("QEL_FAKE_TSC_POKE", tscPoke().toUtf8());
    open();
    earlier = orchestrator().fixFromLogs();
    waitForTool(u"tsc --noEmit --pretty false"_s);
    ASSERT_TRUE(state().fixVerifyRunning());

    // The Run's build waits for the check's turn in the folder.
    QCoro::Task<> run = orchestrator().runBuild();
    const QString waits =
        u"[qel] Another install or build is running in p1/ — npm run build waits until it has finished…"_s;
    ASSERT_TRUE(waitUntil([this, &waits] { return workspace->terminal().lines().contains(waits); }, 30s));
    poke(tscPoke());
    awaitTask(std::move(*earlier), 30s);
    earlier.reset();
    awaitTask(std::move(run), 60s);
    ASSERT_EQ(session().status(), u"success"_s);
    waitForPollTurns(2);

    EXPECT_FALSE(state().fixVerifyRunning());
    EXPECT_NE(toolbar().fixOffReason, u"A repair is running already"_s);
    EXPECT_TRUE(toolbar().showRun);
    EXPECT_FALSE(toolbar().showStop);
    EXPECT_EQ(session().status(), u"success"_s) << "the check's verdict is no verdict of the newer run";
    EXPECT_TRUE(compilePrompts().isEmpty()) << "the repair asked the agents";
    EXPECT_TRUE(settled());
}

// The latch the first repair set does not keep the second generation's failure from its repair.
TEST_F(RunOwnershipTest, TwoFailedGenerationsInARowAreBothRepaired)
{
    setCloudFiles(kFlutterProject);
    flutterCalls({u"fail:1"_s});
    open();
    say(u"add a login page and run the app"_s);
    ASSERT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    ASSERT_EQ(session().status(), u"success"_s);

    flutterCalls({u"fail:1"_s});
    say(u"add a settings page and run the app"_s);
    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    qsizetype repairs = 0;
    for (const ChatLine &line : chat().lines())
        repairs += line.text.startsWith(u"Repairing Flutter"_s) ? 1 : 0;
    EXPECT_EQ(repairs, 2);
    EXPECT_EQ(session().status(), u"success"_s);
}

// A failure that is not repaired says why in the chat.
TEST_F(RunOwnershipTest, AFailedChatBuildWhileTheChatAnswersSaysWhyItIsNotRepaired)
{
    setCloudFiles(kFlutterProject);
    flutterCalls({u"fail:1"_s});
    open();
    holdNext(kCompile, ScriptedReply::events({}));
    QCoro::Task<> answer = startSaying(u"add a login page"_s);
    ASSERT_TRUE(waitUntil([this] { return chat().isBusy(); }));
    say(u"run the app"_s);
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_TRUE(chatSays(u"This build's failure is not repaired automatically while the chat is answering."_s));
    EXPECT_FALSE(chatSays(u"Repairing "_s));
    standIn().releaseHeld();
    awaitTask(std::move(answer), 30s);
}

// After a generation and its build, nothing shows as under way.
TEST_F(RunOwnershipTest, AfterAGenerationAndItsBuildNoMarkOfWorkRemains)
{
    setCloudFiles(kFlutterProject);
    flutterCalls({});
    open();
    say(u"add a login page and run the app"_s);
    ASSERT_EQ(session().status(), u"success"_s);
    waitForPollTurns(2);
    EXPECT_TRUE(settled());
    EXPECT_FALSE(devices().building());
    EXPECT_FALSE(session().isBuilding());
    // No entry of the agents' reasoning shows as under way.
    qsizetype thoughts = 0;
    for (const ChatActivity &entry : chat().activities()) {
        if (entry.kind != ChatActivity::thinkingKind)
            continue;
        ++thoughts;
        EXPECT_TRUE(entry.settled) << entry.text.toStdString();
    }
    EXPECT_GT(thoughts, 0) << "the agents' reasoning was in the feed";
}

struct FixEntryCase {
    const char *name;
    QCoro::Task<> (WorkspaceOrchestrator::*press)();
};

// The chat's build of a Next.js project installs its packages (its install waits for the poke)
// when the user presses a repair: none starts beside it, and no two steps ever share the folder.
class FixDuringTheChatsBuildTest : public RunOwnershipTest, public ::testing::WithParamInterface<FixEntryCase>
{
public:
    void SetUp() override
    {
        RunOwnershipTest::SetUp();
        setEnv("QEL_FAKE_NPM_INSTALL", "on-poke");
        setEnv("QEL_FAKE_NPM_INSTALL_POKE", installPoke().toUtf8());
        setEnv("QEL_FAKE_NPM_STEPS", steps().toUtf8());
        setCloudFiles(kNextProject + QList<standin::StoredFile>{{u"tsconfig.json"_s, u"{}"_s}});
        open(std::nullopt, u"run"_s);
    }

    QString installPoke() const { return m_scratch.filePath(u"install-poke"_s); }
    QString steps() const { return m_scratch.filePath(u"steps"_s); }
};

TEST_P(FixDuringTheChatsBuildTest, IsOffWithItsReasonAndStartsNothingBesideIt)
{
    newer = startSaying(u"build web"_s);
    ASSERT_TRUE(waitUntil([this] { return fileLines(steps()).size() == 1; }, 30s));
    ASSERT_TRUE(state().chatBuildRunning());
    EXPECT_FALSE(toolbar().fixEnabled);
    EXPECT_TRUE(toolbar().fixOffReason.contains(u"The chat's build is running"_s))
        << toolbar().fixOffReason.toStdString();

    awaitTask((orchestrator().*GetParam().press)(), 30s);
    EXPECT_TRUE(chatSays(u"Nothing was repaired: the chat's build is still running"_s));
    EXPECT_FALSE(state().fixVerifyRunning());

    poke(installPoke());
    awaitTask(std::move(*newer), 60s);
    newer.reset();
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));

    EXPECT_EQ(session().status(), u"success"_s) << session().errors().join(u'\n').toStdString();
    EXPECT_FALSE(state().chatBuildRunning());
    EXPECT_FALSE(toolbar().fixOffReason.contains(u"The chat's build"_s)) << toolbar().fixOffReason.toStdString();
    const QStringList record = fileLines(steps());
    EXPECT_EQ(record.filter(u"start"_s).size(), 2) << record.join(u'\n').toStdString();
    EXPECT_TRUE(overlappingSteps(steps()).isEmpty()) << overlappingSteps(steps()).join(u'\n').toStdString();
    EXPECT_EQ(standIn().count(kCompile), 0) << "a repair asked for code";
}

INSTANTIATE_TEST_SUITE_P(Entries, FixDuringTheChatsBuildTest,
                         ::testing::Values(FixEntryCase{"fix", &WorkspaceOrchestrator::fixFromLogs},
                                           FixEntryCase{"fix_with_ai", &WorkspaceOrchestrator::fixDiscoveredIssues}),
                         CaseName());

} // namespace
