#include "WorkspaceRoadsFixture.h"

#include "common/ProcessKillerTesting.h"
#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "support/RecordingProcessKiller.h"
#include "support/TestCases.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/runners/LocalNextRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>
#include <thread>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

const ProjectItem kProject{u"p1"_s, u"Shop"_s, QString(), QString()};

// Toolchain sweeps as slow as a busy machine makes them: each holds up the event loop. Installed
// for its lifetime in place of the killer given, which it installs again when it goes.
class SlowSweeps final : public ProcessKiller
{
public:
    SlowSweeps(std::chrono::milliseconds stall, ProcessKiller &before) : m_stall(stall), m_before(before)
    {
        ProcessKillerTesting::install(this);
    }
    ~SlowSweeps() override { ProcessKillerTesting::install(&m_before); }
    SlowSweeps(const SlowSweeps &) = delete;
    SlowSweeps &operator=(const SlowSweeps &) = delete;

    QList<int> signalMatching(const QList<CommandPattern> &patterns, const QString &folder, int signal) override
    {
        std::this_thread::sleep_for(m_stall);
        return ProcessKiller::signalMatching(patterns, folder, signal);
    }

private:
    const std::chrono::milliseconds m_stall;
    ProcessKiller &m_before;
};

// A real workspace whose toolchains are the fake tools; every pid a fake writes is checked at the
// end. The build-process switch waits long before it kills, so only its terminate and its
// interrupt end a tool on time.
class StopAllProcessesTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        m_env.emplace_back("QEL_FAKE_PID_FILE", pidFile().toUtf8());
        m_env.emplace_back("QEL_FAKE_NPM_SERVER_PID", serverPidFile().toUtf8());
        BuildProcessKillSwitch::shared().setKillGrace(60s);
    }

    void TearDown() override
    {
        workspace.reset();
        endAppWideRuns();
        ToolPaths::Testing::reset();
        WorkspaceServiceTest::TearDown();
    }

    void make()
    {
        workspace = std::make_unique<Workspace>(kProject, APIClient::shared(), uploads);
        awaitTask(workspace->files().load());
    }

    QString pidFile() const { return m_scratch.filePath(u"pids"_s); }
    QString serverPidFile() const { return m_scratch.filePath(u"server-pid"_s); }
    WorkspaceOrchestrator &orchestrator() const { return workspace->orchestrator(); }

    RecordingProcessKiller killer;
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
    QTemporaryDir m_scratch;
    std::list<ScopedEnv> m_env;
};

TEST_F(StopAllProcessesTest, StopAllEndsAFlutterBuildAndEverythingItStarted)
{
    setCloudFiles({{u"pubspec.yaml"_s, u"name: app"_s}, {u"lib/main.dart"_s, u"void main() {}"_s}});
    m_env.emplace_back("QEL_FAKE_FLUTTER_MAIN", "hang");
    make();
    workspace->deviceStore().setMode(u"analyze"_s);

    QCoro::Task<> run = orchestrator().runBuild();
    ASSERT_TRUE(waitUntil([this] { return workspace->deviceStore().jobLogs().contains(u"working..."_s); }));
    awaitTask(orchestrator().stopAllAgents());
    awaitTask(std::move(run));

    EXPECT_TRUE(waitForExitsIn(pidFile()));
    EXPECT_EQ(workspace->deviceStore().jobStatus(), u"cancelled"_s);
    EXPECT_EQ(workspace->buildSessionStore().status(), u"cancelled"_s);
    EXPECT_TRUE(workspace->state().repairSettled());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

TEST_F(StopAllProcessesTest, StopAllEndsABuildThatIgnoresTheTerminateAndWhatItLeftBehind)
{
    setCloudFiles({{u"package.json"_s, u"{\"name\": \"shop\", \"scripts\": {\"build\": \"next build\"}}"_s}});
    m_env.emplace_back("QEL_FAKE_NPM_BUILD", "deaf");
    BuildProcessKillSwitch::shared().setKillGrace(underLoad(4s));
    make();

    QCoro::Task<> build = orchestrator().runNextBuildFromChat(false);
    ASSERT_TRUE(waitUntil([this] { return pidInFile(pidFile()) > 0 && pidInFile(pidFile() + u"-child"_s) > 0; }))
        << workspace->buildSessionStore().logs().join(u'\n').toStdString();
    const qint64 tool = pidInFile(pidFile());
    const qint64 child = pidInFile(pidFile() + u"-child"_s);
    awaitTask(orchestrator().stopAllAgents());
    // Well within the kill grace: the interrupt that follows the terminate ends the tool, though
    // Stop all reset the switch right after stopping it.
    EXPECT_TRUE(waitForExit(tool, 3s));
    // What it left deaf to both is killed once the grace has passed.
    EXPECT_TRUE(waitForExit(child));
    awaitTask(std::move(build));
    EXPECT_EQ(workspace->buildSessionStore().status(), u"cancelled"_s);
    EXPECT_FALSE(workspace->buildSessionStore().isBuilding());
}

TEST_F(StopAllProcessesTest, StopAllEndsTheLiveDevServerAndItsChildren)
{
    setCloudFiles({{u"package.json"_s, u"{\"name\": \"shop\", \"scripts\": {\"dev\": \"next dev\"}}"_s}});
    make();
    awaitTask(workspace->files().ensureLocalReady());
    const LocalNextRunner::Result started =
        awaitTask(LocalNextRunner::startDev(workspace->files().localRoot(), [](const QString &) {}));
    ASSERT_TRUE(started.ok);
    const qint64 server = pidInFile(serverPidFile());
    ASSERT_TRUE(isProcessAlive(server));
    ASSERT_TRUE(LiveRunSession::shared().isLive());

    awaitTask(orchestrator().stopAllAgents());

    EXPECT_TRUE(waitForExit(server));
    EXPECT_FALSE(LiveRunSession::shared().isLive());
}

struct StopAllServiceCase {
    const char *name;
    QList<StoredFile> files;
    int flutterCancels; // POST /api/workspace/flutter/build {"action": "cancel"}
};

class StopAllTellsTheService : public StopAllProcessesTest, public ::testing::WithParamInterface<StopAllServiceCase>
{
};

// The service's Flutter build is cancelled only for a project that has Flutter.
TEST_P(StopAllTellsTheService, OfAFlutterBuildOnlyInAFlutterProject)
{
    setCloudFiles(GetParam().files);
    make();
    awaitTask(workspace->files().ensureLocalReady());

    awaitTask(orchestrator().stopAllAgents());

    EXPECT_EQ(count({"POST", u"/api/workspace/flutter/build"_s}), GetParam().flutterCancels);
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, StopAllTellsTheService,
    ::testing::Values(
        StopAllServiceCase{
            "NextJs", {{u"package.json"_s, u"{\"name\": \"shop\", \"scripts\": {\"dev\": \"next dev\"}}"_s}}, 0},
        StopAllServiceCase{
            "Flutter", {{u"pubspec.yaml"_s, u"name: shop\n"_s}, {u"lib/main.dart"_s, u"void main() {}\n"_s}}, 1}),
    CaseName());

// Stop all's sweeps come after the service's cancel was made and before it can leave: on a busy
// machine they take longer than Stop all waits for the answer, and the cancel still goes.
TEST_F(StopAllProcessesTest, StopAllTellsTheServiceAlsoWhenItsSweepsOutlastTheWaitForTheAnswer)
{
    setCloudFiles({{u"pubspec.yaml"_s, u"name: shop\n"_s}, {u"lib/main.dart"_s, u"void main() {}\n"_s}});
    make();
    awaitTask(workspace->files().ensureLocalReady());
    DevicesStore::Timing timing;
    timing.cancelRequestLimit = 100ms;
    workspace->deviceStore().setTiming(timing);

    {
        const SlowSweeps slow(3 * timing.cancelRequestLimit, killer);
        awaitTask(orchestrator().stopAllAgents());
    }
    EXPECT_TRUE(waitUntil([this] { return count({"POST", u"/api/workspace/flutter/build"_s}) == 1; }));
}

TEST_F(StopAllProcessesTest, ClosingTheWindowDuringANextBuildTouchesNothingAfterwards)
{
    setCloudFiles({{u"package.json"_s, u"{\"name\": \"shop\", \"scripts\": {\"build\": \"next build\"}}"_s}});
    m_env.emplace_back("QEL_FAKE_NPM_BUILD", "hang");
    m_env.emplace_back("QEL_FAKE_TOOL_LOG", m_scratch.filePath(u"calls"_s).toUtf8());
    make();

    QCoro::Task<> build = orchestrator().runNextBuildFromChat(false);
    ASSERT_TRUE(waitUntil([this] { return fileLines(m_scratch.filePath(u"calls"_s)).contains(u"npm run build"_s); }));
    workspace.reset();
    // The build outlives the window; once it is stopped, its action resumes into nothing.
    BuildProcessKillSwitch::shared().requestCancel();
    awaitTask(std::move(build));
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

} // namespace
