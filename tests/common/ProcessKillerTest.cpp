#include "common/ProcessKiller.h"
#include "common/AppPaths.h"
#include "common/ChildProcess.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A running fake whose command line holds the arguments given, working in the folder given.
ChildProcessPtr startHanging(const QStringList &arguments, const QString &folder)
{
    ChildProcessPtr child = ChildProcess::create();
    auto ready = std::make_shared<bool>(false);
    QObject::connect(child.get(), &ChildProcess::lineRead, child.get(),
                     [ready](const QString &line) { *ready = *ready || line == u"ready"_s; });
    const bool started = awaitTask(child->start({.program = fakeTool(u"qel-fake-tool"_s),
                                                 .arguments = QStringList{u"hang"_s} + arguments,
                                                 .workingDirectory = folder,
                                                 .environment = QProcessEnvironment::systemEnvironment()}));
    EXPECT_TRUE(started);
    EXPECT_TRUE(waitUntil([&] { return *ready; }));
    return child;
}

TEST(ProcessKiller, SweepReachesOnlyMatchingProcessesWorkingInsideTheProjectsFolder)
{
    const QString project = AppPaths::projectsRoot() + u"/p1/android"_s;
    ASSERT_TRUE(QDir().mkpath(project));
    QTemporaryDir outside;

    const ChildProcessPtr inside = startHanging({u"flutter"_s, u"run"_s, u"--no-pub"_s}, project);
    const ChildProcessPtr elsewhere = startHanging({u"flutter"_s, u"run"_s, u"--no-pub"_s}, outside.path());
    const ChildProcessPtr unrelated = startHanging({u"flutter"_s, u"analyze"_s}, project);

    const QList<int> counts =
        ProcessKiller::shared().signalMatching({u"flutter run"_s, u"next dev"_s, u"flutter (run"_s}, SIGTERM);
    EXPECT_EQ(counts, (QList<int>{1, 0, 0}));

    ASSERT_TRUE(awaitTask(inside->waitForFinished(10s)));
    EXPECT_EQ(inside->exitCode(), SIGTERM);
    EXPECT_TRUE(elsewhere->isRunning());
    EXPECT_TRUE(unrelated->isRunning());
}

TEST(ProcessKiller, ScriptSweepReachesOnlyTheProgramRunningThatVeryScript)
{
    QTemporaryDir folder;
    const QString script = folder.filePath(u"bridge.mjs"_s);
    // The fake tool is a shell script: its processes run the program "sh".
    const ChildProcessPtr running = startHanging({script}, folder.path());
    const ChildProcessPtr otherFile = startHanging({script + u".old"_s}, folder.path());
    const ChildProcessPtr textOnly = startHanging({u"--note="_s + script}, folder.path());

    EXPECT_EQ(ProcessKiller::shared().signalScriptRuns(u"node"_s, script, SIGTERM), 0);
    EXPECT_EQ(ProcessKiller::shared().signalScriptRuns(u"sh"_s, u"bridge.mjs"_s, SIGTERM), 0);
    EXPECT_EQ(ProcessKiller::shared().signalScriptRuns(u"sh"_s, script, SIGTERM), 1);

    ASSERT_TRUE(awaitTask(running->waitForFinished(10s)));
    EXPECT_EQ(running->exitCode(), SIGTERM);
    EXPECT_TRUE(otherFile->isRunning());
    EXPECT_TRUE(textOnly->isRunning());
}

TEST(ProcessKiller, RefusesGroupIdsThatWouldReachThisProgramOrEveryProcess)
{
    // Signal 0 only asks whether the target exists, so a missing guard shows without harm.
    for (const qint64 id : {qint64(0), qint64(1), qint64(-1), qint64(-42)})
        EXPECT_FALSE(ProcessKiller::shared().signalGroup(id, 0)) << id;
}

} // namespace
