// The sweeps on the app's roads (Stop all, the start of a development server, a Flutter run's
// preflight) end what the app started in the project, and nothing of the user's: a server, tests or
// a Flutter run started by hand in another project, the app's own tests whose name begins like a
// tool, and what the app started in another project (another window's run), go on.
#include "WorkspaceRoadsFixture.h"

#include "common/AppPaths.h"

#include "run/RunTestSupport.h"
#include "support/TestCases.h"

#include <functional>

using namespace qel;
using namespace qel::test;

namespace {

struct SweepRoad {
    std::string name;
    QString mode;
    std::function<QCoro::Task<>(WorkspaceRoadsTest &)> act;
    // A leftover the app started in the project, which the road's sweep ends.
    QString leftoverTool;
    QStringList leftoverArguments;

    friend void PrintTo(const SweepRoad &c, std::ostream *out) { *out << c.name; }
};

class ProcessSweepRoadTest : public WorkspaceRoadsTest, public ::testing::WithParamInterface<SweepRoad>
{
};

QCoro::Task<> stopAll(WorkspaceRoadsTest &t)
{
    return t.orchestrator().stopAllAgents();
}

QCoro::Task<> pressRun(WorkspaceRoadsTest &t)
{
    return t.orchestrator().runBuild();
}

// What a Flutter run on a device does first.
QCoro::Task<> flutterPreflight(WorkspaceRoadsTest &t)
{
    return FlutterDeviceGate::shared().stopPriorRuns(u"emulator-5554"_s, t.workspace->files().localRoot(), {});
}

TEST_P(ProcessSweepRoadTest, EndsWhatTheAppStartedInTheProjectAndNothingOfTheUsers)
{
    const SweepRoad &c = GetParam();
    setCloudFiles(kNextProject);
    open(std::nullopt, c.mode);
    if (HasFatalFailure())
        return;
    const QString project = workspace->files().localRoot();
    const QString other = AppPaths::projectsRoot() + u"/blog"_s;
    ASSERT_TRUE(QDir().mkpath(other));
    FakeRun handServer = startTool(Starter::ByHand, other, u"next"_s, {u"dev"_s});
    FakeRun handTests = startTool(Starter::ByHand, other, u"vitest"_s, {u"--watch"_s});
    FakeRun handFlutter = startTool(Starter::ByHand, other, u"flutter"_s, {u"run"_s, u"-d"_s, u"emulator-5554"_s});
    FakeRun appsTests = startTool(Starter::ThisProgram, project, u"vitest"_s, {});
    FakeRun leftover = startTool(Starter::ThisProgram, project, c.leftoverTool, c.leftoverArguments);
    FakeRun anotherProjectsRun = startTool(Starter::ThisProgram, other, c.leftoverTool, c.leftoverArguments);

    awaitTask(c.act(*this), 60s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));

    EXPECT_TRUE(waitUntil([&] { return leftover.process->hasFinished(); }));
    for (const FakeRun *spared : {&handServer, &handTests, &handFlutter, &appsTests, &anotherProjectsRun})
        EXPECT_TRUE(spared->process->isRunning()) << spared->lines->join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, ProcessSweepRoadTest,
                         ::testing::Values(SweepRoad{"stop_all", u"analyze"_s, stopAll, u"next"_s, {u"dev"_s}},
                                           SweepRoad{"dev_server_start", u"run"_s, pressRun, u"next"_s, {u"dev"_s}},
                                           SweepRoad{"flutter_preflight",
                                                     u"analyze"_s,
                                                     flutterPreflight,
                                                     u"flutter"_s,
                                                     {u"run"_s, u"-d"_s, u"emulator-5554"_s}}),
                         CaseName());

} // namespace
