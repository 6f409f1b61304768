#include "common/ChildProcess.h"
#include "common/ProcFs.h"
#include "common/ProcessKiller.h"
#include "common/StrayReaper.h"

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
#include <unistd.h>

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

TEST(ChildProcess, CarriesAMarkOfItsOwnThatItsToolsInherit)
{
    const ChildProcessPtr first = ChildProcess::create();
    const ChildProcessPtr second = ChildProcess::create();
    LineLog log;
    log.follow(first.get());
    ASSERT_TRUE(awaitTask(first->start(fakeSpec({u"env"_s, ProcessKiller::markVariable()}))));
    ASSERT_TRUE(awaitTask(second->start(fakeSpec({u"exit"_s, u"0"_s}))));
    ASSERT_TRUE(awaitTask(first->waitForFinished(10s)));
    ASSERT_TRUE(awaitTask(second->waitForFinished(10s)));
    EXPECT_TRUE(first->mark().startsWith(ProcessKiller::markPrefix()));
    EXPECT_NE(first->mark(), second->mark());
    EXPECT_FALSE(second->mark().startsWith(first->mark()));
    EXPECT_EQ(log.lines.value(1), ProcessKiller::markVariable() + u'=' + first->mark());
}

// The tool ends at the SIGTERM; what it left (in its group, or in a session of its own) ignores
// SIGTERM and SIGINT and is killed when the grace has passed.
TEST(ChildProcess, EndingTheTreeKillsWhatTheChildLeftBehindAfterItsOwnExit)
{
    QTemporaryDir folder;
    for (const QString &scenario : {u"deaf-grandchild"_s, u"setsid-grandchild"_s}) {
        const QString pidFile = folder.filePath(scenario);
        ChildProcessPtr child = ChildProcess::create();
        LineLog log;
        log.follow(child.get());
        ASSERT_TRUE(awaitTask(child->start(fakeSpec({scenario, pidFile}))));
        ASSERT_TRUE(waitUntil([&] { return log.lines.contains(u"ready"_s); }));
        const qint64 grandchild = pidInFile(pidFile);
        ASSERT_TRUE(isProcessAlive(grandchild));

        const QPointer<ChildProcess> watched = child.get();
        ChildProcess::stop(std::move(child), 300ms);
        EXPECT_TRUE(waitUntil([&] { return watched.isNull(); })) << scenario.toStdString();
        EXPECT_TRUE(waitUntil([&] { return !isProcessAlive(grandchild); })) << scenario.toStdString();
    }
}

TEST(ChildProcess, AChildThatEndedAloneIsNotWaitedFor)
{
    ChildProcessPtr child = ChildProcess::create();
    ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"exit"_s, u"0"_s}))));
    ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
    child->endTree(10s);
    const QPointer<ChildProcess> watched = child.get();
    child.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, 2s)) << "nothing was left to kill";
}

TEST(StrayReaper, AnOrphanLeftBehindIsAdoptedAndReapedOnceItEnds)
{
    ASSERT_TRUE(StrayReaper::adoptOrphans());
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"stray"_s);
    const ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"setsid-grandchild"_s, pidFile}))));
    ASSERT_TRUE(waitUntil([&] { return log.lines.contains(u"ready"_s); }));
    const qint64 stray = pidInFile(pidFile);

    // The tool dies at once: its child, in a session of its own, is re-parented here.
    ::kill(pid_t(child->processId()), SIGKILL);
    ASSERT_TRUE(awaitTask(child->waitForFinished(10s)));
    ASSERT_TRUE(waitUntil([&] { return ProcFs::stat(stray).value_or(ProcFs::ProcessStat{}).parent == ::getpid(); }));

    ::kill(pid_t(stray), SIGKILL);
    StrayReaper::shared().watch();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(u"/proc/%1"_s.arg(stray)); }))
        << "the zombie is reaped, not left to the end of the program";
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
