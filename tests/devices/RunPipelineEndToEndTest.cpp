/*
 * Runs the whole pipeline with the real runners, so that real child processes are started, while
 * the tools they find are fakes and the device list comes from the script. The fixture first
 * builds the scripted store and then replaces it with one that keeps only the scripted listing.
 * The tests look at the finished rows, at what a refused build leaves untouched, and at a stop in
 * the middle of a build. For the stop, processes are found through /proc by their working folder,
 * so that check relies on Linux.
 */
#include "PipelineFixture.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The processes whose working folder lies in the folder (or below it).
QList<qint64> processesWorkingIn(const QString &folder)
{
    QList<qint64> found;
    // The links under /proc hold resolved paths, so a temporary folder reached through a symbolic
    // link would not match without this.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || !isProcessAlive(pid))
            continue;
        const QString cwd = QFileInfo(u"/proc/"_s + entry + u"/cwd"_s).symLinkTarget();
        // The added slash keeps a sibling such as "p10" from counting as part of "p1".
        if (cwd == canonical || cwd.startsWith(canonical + u'/'))
            found.append(pid);
    }
    return found;
}

// The real Flutter runner against the fake flutter; only the device list is scripted.
class RunPipelineEndToEnd : public PipelineFixture
{
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        DeviceRunners runners = DeviceRunners::real();
        runners.listDevices = scriptedRunners(script).listDevices;
        makeStore(std::move(runners));
        flutterProject();
    }
};

TEST_F(RunPipelineEndToEnd, AnalyzeWithTheFakeFlutterEndsSuccessWithSixRows)
{
    store->setMode(u"analyze"_s);
    run();

    EXPECT_EQ(store->jobStatus(), u"success"_s);
    EXPECT_EQ(store->buildPhase(), u"completed"_s);
    EXPECT_EQ(store->status(), u"Build successful (local)"_s);
    const QList<BuildStep> expected{
        {u"analyze"_s, u"Analyzing project"_s, BuildStepState::Success, u"Local Mac build (Flutter / Xcode)"_s},
        // The tool's dependency line is the row's last detail.
        {u"install"_s, u"Local project"_s, BuildStepState::Success, u"Resolving dependencies..."_s},
        {u"connect"_s, u"Local devices"_s, BuildStepState::Success, u"No device needed for analyze"_s},
        {u"queue"_s, u"Local analyze"_s, BuildStepState::Success, u"Local runner ready"_s},
        {u"build"_s, u"Building"_s, BuildStepState::Success, u"Completed"_s},
        {u"result"_s, u"Result"_s, BuildStepState::Success, u"Build successful ✓ · "_s + store->buildElapsedLabel()},
    };
    EXPECT_EQ(store->buildSteps(), expected);
    EXPECT_TRUE(store->jobLogs().contains(u"No issues found! (ran in 1.2s)"_s));
    EXPECT_TRUE(store->jobErrors().isEmpty());
    EXPECT_FALSE(store->building());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

// On a computer without Xcode whose only device is itself, mode iOS neither creates ios/ nor
// runs the app on this computer.
TEST_F(RunPipelineEndToEnd, ModeIosWithOnlyThisComputerListedBuildsNothing)
{
    // The log lies in the folder that the call returns, so the tools must be set up before the
    // variable is.
    const QString calls = useToolsWithoutXcode() + u"/calls"_s;
    const ScopedEnv toolLog("QEL_FAKE_TOOL_LOG", calls.toUtf8());
    script->devices = {scanned(u"linux"_s, u"Linux"_s, u"linux-x64"_s, u"desktop"_s)};
    store->setMode(u"ios"_s);
    run();

    EXPECT_EQ(store->jobStatus(), u"failed"_s);
    EXPECT_EQ(store->jobErrors(), QStringList{u"iOS builds need a Mac with Xcode — not available on this computer"_s});
    EXPECT_FALSE(QFileInfo::exists(root + u"/ios"_s));
    EXPECT_TRUE(fileLines(calls).isEmpty()) << "no tool ran";
}

TEST_F(RunPipelineEndToEnd, StopDuringAFakeBuildEndsCancelledWithNoProcessLeft)
{
    const ScopedEnv hang("QEL_FAKE_FLUTTER_MAIN", "hang");
    store->setMode(u"apk"_s);
    // Not awaited yet: the run goes on while waitUntil lets events through, so the test can act in
    // the middle of it.
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return store->jobLogs().contains(u"working..."_s); }));
    // Without a process to begin with, the later check that none is left would pass for nothing.
    ASSERT_FALSE(processesWorkingIn(root).isEmpty());

    const standin::RouteKey cancel{"POST", u"/api/workspace/flutter/build"_s, u"cancel"_s};
    // Holds back the answer to the cancel request, so the checks below see what the stop does by
    // itself.
    standIn().enqueue(cancel, standin::ScriptedReply::held(standin::ScriptedReply{}));
    auto stopping = store->cancelActiveBuild();
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));

    // Every local effect is in place while the service has not answered.
    EXPECT_EQ(store->jobStatus(), u"cancelled"_s);
    EXPECT_EQ(store->buildPhase(), u"cancelled"_s);
    EXPECT_EQ(store->status(), u"Build stopped"_s);
    EXPECT_FALSE(store->building());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
    EXPECT_TRUE(waitUntil([&] { return processesWorkingIn(root).isEmpty(); }));
    EXPECT_EQ(standIn().requests(cancel).first().json.value("jobId"_L1).toString(), store->jobId());
    EXPECT_TRUE(store->jobId().startsWith(u"local-"_s));

    // The answer has to be released first, because the stop is still waiting for it and the next
    // line waits for the stop.
    standIn().releaseHeld();
    awaitTask(std::move(stopping));
    awaitTask(std::move(running));
    // Checked again because the interrupted run has only now finished and could have written its
    // own outcome.
    EXPECT_EQ(store->jobStatus(), u"cancelled"_s);
}

} // namespace
