#include "common/ChildProcess.h"

#include "support/RecordingProcessKiller.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

ProcessSpec fakeSpec(const QStringList &arguments, const QString &folder = QDir::tempPath())
{
    return {.program = fakeTool(u"qel-fake-tool"_s),
            .arguments = arguments,
            .workingDirectory = folder,
            .environment = QProcessEnvironment::systemEnvironment()};
}

// Collects a child's lines for as long as the test lives.
struct LineLog {
    QObject context;
    QStringList lines;

    void follow(ChildProcess *child)
    {
        QObject::connect(child, &ChildProcess::lineRead, &context, [this](const QString &line) { lines.append(line); });
    }
};

TEST(ChildProcess, DeliversCharactersAndLinesWholeAcrossReadsAndFlushesTheRestAtTheExit)
{
    for (const auto &[scenario, expected] :
         {std::pair{u"split-check"_s, QStringList{u"✓ Built"_s}},
          std::pair{u"no-final-newline"_s, QStringList{u"first"_s, u"last without end"_s}}}) {
        const ChildProcessPtr child = ChildProcess::create();
        LineLog log;
        log.follow(child.get());
        ASSERT_TRUE(awaitTask(child->start(fakeSpec({scenario}))));
        ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
        EXPECT_EQ(log.lines, expected) << scenario.toStdString();
        EXPECT_EQ(child->exitCode(), 0);
        EXPECT_FALSE(child->crashed());
    }
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironmentAndWorkingFolder)
{
    QTemporaryDir folder;
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    environment.insert(u"QEL_PROBE"_s, u"42"_s);
    ProcessSpec spec = fakeSpec({u"env"_s, u"QEL_PROBE"_s, u"HOME"_s}, folder.path());
    spec.environment = environment;

    const ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ASSERT_TRUE(awaitTask(child->start(spec)));
    ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
    EXPECT_EQ(log.lines,
              (QStringList{QFileInfo(folder.path()).canonicalFilePath(), u"QEL_PROBE=42"_s, u"HOME=<unset>"_s}));
}

TEST(ChildProcess, InputIsTheNullDeviceUnlessTheOwnerWritesIt)
{
    for (const bool writable : {false, true}) {
        const ChildProcessPtr child = ChildProcess::create();
        LineLog log;
        log.follow(child.get());
        ProcessSpec spec = fakeSpec({u"echo-input"_s});
        spec.writableInput = writable;
        ASSERT_TRUE(awaitTask(child->start(spec)));
        child->writeInput("r\n");
        ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
        EXPECT_EQ(log.lines, QStringList{writable ? u"got r"_s : u"no input"_s});
    }
}

TEST(ChildProcess, OutputFileTakesBothStreamsAfterWhatItHeldAndNoLinesAreRead)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(u"out.log"_s);
    QFile earlier(log);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
    earlier.close();

    for (const QString &scenario : {u"lines"_s, u"stderr"_s}) {
        ProcessSpec spec = fakeSpec({scenario, scenario + u" line"_s});
        spec.outputFile = log;
        const ChildProcessPtr child = ChildProcess::create();
        LineLog lines;
        lines.follow(child.get());
        ASSERT_TRUE(awaitTask(child->start(spec)));
        ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
        EXPECT_TRUE(lines.lines.isEmpty());
    }
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier\nlines line\nstderr line\n"));
}

TEST(ChildProcess, SignalReachesTheWholeProcessGroup)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"grandchild.pid"_s);
    const ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"grandchild"_s, pidFile}))));
    ASSERT_TRUE(waitUntil([&] { return log.lines.contains(u"ready"_s); }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 grandchild = file.readAll().trimmed().toLongLong();
    ASSERT_TRUE(isProcessAlive(grandchild));

    EXPECT_TRUE(child->signalGroup(SIGTERM));
    ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
    EXPECT_TRUE(child->crashed());
    EXPECT_EQ(child->exitCode(), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !isProcessAlive(grandchild); }));
}

TEST(ChildProcess, LettingGoOfARunningChildEndsItBeforeTheObjectGoes)
{
    ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"hang"_s}))));
    ASSERT_TRUE(waitUntil([&] { return log.lines.contains(u"ready"_s); }));
    const QPointer<ChildProcess> watched = child.get();
    const qint64 pid = child->processId();
    child.reset();
    ASSERT_FALSE(watched.isNull());
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_FALSE(isProcessAlive(pid));
}

TEST(ChildProcess, ChildThatIgnoresTerminateIsKilledAfterTheGracePeriod)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(u"interrupted"_s);
    ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"ignore-term"_s, marker}))));
    ASSERT_TRUE(waitUntil([&] { return log.lines.contains(u"ready"_s); }));
    const QPointer<ChildProcess> watched = child.get();
    QElapsedTimer clock;
    clock.start();
    child.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, ChildProcess::kKillGrace + 10s));
    EXPECT_GE(clock.elapsed(), (ChildProcess::kKillGrace * 9 / 10).count());
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ChildProcess, LettingGoOfAChildStillStartingTerminatesItOnceItRuns)
{
    const RecordingProcessKiller killer;
    ChildProcessPtr child = ChildProcess::create();
    // Started but not awaited: the handle goes before the child's start is known.
    const QCoro::Task<bool> starting = child->start(fakeSpec({u"hang"_s}));
    ASSERT_TRUE(child->isRunning());
    ASSERT_EQ(child->processId(), 0);
    const QPointer<ChildProcess> watched = child.get();
    child.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, ChildProcess::kKillGrace + 10s));
    ASSERT_FALSE(killer.groupSignals().isEmpty());
    EXPECT_EQ(killer.groupSignals().constFirst().second, SIGTERM);
}

struct LaunchFailure {
    const char *name;
    QString program;
    QString folder;
};

class ChildProcessLaunchFailures : public ::testing::TestWithParam<LaunchFailure>
{
};

TEST_P(ChildProcessLaunchFailures, ReportWhyTheChildDidNotStart)
{
    const ChildProcessPtr child = ChildProcess::create();
    ProcessSpec spec = fakeSpec({u"lines"_s, u"started"_s}, GetParam().folder);
    spec.program = GetParam().program;
    EXPECT_FALSE(awaitTask(child->start(spec)));
    EXPECT_FALSE(child->errorString().isEmpty());
    EXPECT_FALSE(child->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Programs, ChildProcessLaunchFailures,
                         ::testing::Values(LaunchFailure{"RelativeProgram", u"bin/qel-fake-tool"_s, QDir::tempPath()},
                                           LaunchFailure{"MissingProgram", u"/nonexistent/flutter"_s, QDir::tempPath()},
                                           LaunchFailure{"NotExecutable", QDir::tempPath(), QDir::tempPath()},
                                           LaunchFailure{"MissingWorkingFolder", fakeTool(u"qel-fake-tool"_s),
                                                         u"/nonexistent/folder"_s}),
                         CaseName());

} // namespace
