/*
 * Runs real child processes, mostly qel-fake-tool with a scenario name as its first argument, to
 * check how ChildProcess starts them, reads their lines, feeds them input and ends them with what
 * they left behind. A typical test builds a ProcessSpec with fakeSpec(), connects a LineLog before
 * the start so that early lines are not missed, and waits for the exit or for a ready line. The
 * object can outlive its last handle until its process has ended, so tests watch it through a
 * QPointer. Process ids written to a file let them follow grandchildren too.
 */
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

// Hands the child the environment of the test run. Tests that need other input, output or
// variables change the returned spec before the start.
ProcessSpec fakeSpec(const QStringList &arguments, const QString &folder = QDir::tempPath())
{
    return {.program = fakeTool(u"qel-fake-tool"_s),
            .arguments = arguments,
            .workingDirectory = folder,
            .environment = QProcessEnvironment::systemEnvironment()};
}

// Collects a child's lines for as long as the test lives.
struct LineLog {
    // Context of the connection below: if the log goes before the child, Qt drops the connection
    // and the lambda no longer reaches lines through its captured this. The QObject member also
    // makes the struct impossible to copy, so that pointer stays right.
    QObject context;
    QStringList lines;

    void follow(ChildProcess *child)
    {
        QObject::connect(child, &ChildProcess::lineRead, &context, [this](const QString &line) { lines.append(line); });
    }
};

// Starts the fake with its lines followed, and waits until it says it is ready.
ChildProcessPtr startReady(const QStringList &arguments, LineLog &log)
{
    ChildProcessPtr child = ChildProcess::create();
    log.follow(child.get());
    // EXPECT, because ASSERT returns without a value and does not compile in a function that
    // returns a child. The caller therefore gets the child even when the start failed.
    EXPECT_TRUE(awaitTask(child->start(fakeSpec(arguments))));
    EXPECT_TRUE(waitUntil([&] { return log.lines.contains(u"ready"_s); }));
    return child;
}

TEST(ChildProcess, DeliversCharactersAndLinesWholeAcrossReadsAndFlushesTheRestAtTheExit)
{
    // The tick takes three bytes in UTF-8, so a read may end inside it, and its bytes must be held
    // until the character is complete. The second scenario ends without a line break, and its last
    // text must still come as a line.
    for (const auto &[scenario, expected] :
         {std::pair{u"split-check"_s, QStringList{u"✓ Built"_s}},
          std::pair{u"no-final-newline"_s, QStringList{u"first"_s, u"last without end"_s}}}) {
        const ChildProcessPtr child = ChildProcess::create();
        LineLog log;
        log.follow(child.get());
        ASSERT_TRUE(awaitTask(child->start(fakeSpec({scenario}))));
        ASSERT_TRUE(awaitExit(*child));
        EXPECT_EQ(log.lines, expected) << scenario.toStdString();
        EXPECT_EQ(child->exitCode(), 0);
        EXPECT_FALSE(child->crashed());
    }
}

TEST(ChildProcess, LinesComeWithoutTerminalControlSequences)
{
    const ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    // Four lines go in. The first loses its cursor and style sequences and leaves "✓ Ready"; the
    // second is one sequence and nothing else, so it vanishes; the third was empty from the start
    // and stays; the fourth loses a title sequence that ends with the bell character.
    const QString output = u"\x1b[?25l\x1b[1m\x1b[32m\u2713\x1b[39m Ready\x1b[22m\n\x1b[?25h\n\nlast\x1b]0;t\x07\n"_s;
    // The %s format makes printf put the text out as it is, with no reading of percent signs or
    // backslashes in it.
    ASSERT_TRUE(awaitTask(child->start({.program = u"/usr/bin/printf"_s,
                                        .arguments = {u"%s"_s, output},
                                        .workingDirectory = QDir::tempPath(),
                                        .environment = QProcessEnvironment::systemEnvironment()})));
    ASSERT_TRUE(awaitExit(*child));
    EXPECT_EQ(log.lines, (QStringList{u"✓ Ready"_s, QString(), u"last"_s}))
        << "a line of sequences only is dropped, an empty line stays";
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironmentAndWorkingFolder)
{
    QTemporaryDir folder;
    // Built from nothing with two variables, so a HOME that the test run has must still be unset
    // in the child.
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    environment.insert(u"QEL_PROBE"_s, u"42"_s);
    ProcessSpec spec = fakeSpec({u"env"_s, u"QEL_PROBE"_s, u"HOME"_s}, folder.path());
    spec.environment = environment;

    const ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ASSERT_TRUE(awaitTask(child->start(spec)));
    ASSERT_TRUE(awaitExit(*child));
    // The temporary folder may lie behind a symbolic link, so the expected path is the resolved
    // one.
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
        // Called in both runs. Without writable input the result is left aside here, as the
        // refusal has a test of its own.
        child->writeInput("r\n");
        ASSERT_TRUE(awaitExit(*child));
        EXPECT_EQ(log.lines, QStringList{writable ? u"got r"_s : u"no input"_s});
    }
}

TEST(ChildProcess, PseudoTerminalGivesWholeLinesAndTakesTypedInputWithoutEcho)
{
    const ChildProcessPtr child = ChildProcess::create();
    LineLog log;
    log.follow(child.get());
    ProcessSpec spec = fakeSpec({u"terminal"_s});
    spec.pseudoTerminal = true;
    ASSERT_TRUE(awaitTask(child->start(spec)));
    EXPECT_TRUE(child->takesInput());
    // Waits for the first line, so that the tool is known to run on the terminal before anything
    // is typed.
    ASSERT_TRUE(waitUntil([&] { return !log.lines.isEmpty(); }));
    ASSERT_TRUE(child->writeInput("r\n"));
    ASSERT_TRUE(awaitExit(*child));
    // An echoing terminal would add a line "r", and one that ends lines with carriage return and
    // line feed could leave a stray character; the exact comparison rules out both.
    EXPECT_EQ(log.lines, (QStringList{u"on a terminal"_s, u"got r"_s}));
    EXPECT_EQ(child->exitCode(), 0);
}

TEST(ChildProcess, InputThatCannotBeWrittenSaysWhy)
{
    const ChildProcessPtr closed = ChildProcess::create();
    // This child still hangs when the test is over; letting go of its handle is what ends it.
    ASSERT_TRUE(awaitTask(closed->start(fakeSpec({u"hang"_s}))));
    EXPECT_FALSE(closed->takesInput());
    const Expected<Done, QString> refused = closed->writeInput("r\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), u"the process takes no input"_s);

    const ChildProcessPtr exited = ChildProcess::create();
    ProcessSpec spec = fakeSpec({u"exit"_s, u"0"_s});
    spec.writableInput = true;
    ASSERT_TRUE(awaitTask(exited->start(spec)));
    ASSERT_TRUE(awaitExit(*exited));
    // takesInput() tells how the child was set up, not whether it still runs. It stays true after
    // the exit, so writeInput() has to report a different reason here than above.
    EXPECT_TRUE(exited->takesInput());
    const Expected<Done, QString> late = exited->writeInput("r\n");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), u"the process is not running"_s);
}

TEST(ChildProcess, OutputFileTakesBothStreamsAfterWhatItHeldAndNoLinesAreRead)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(u"out.log"_s);
    QFile earlier(log);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
    earlier.close();

    // Two runs share one file, one for each stream. Both must append, so the file ends with the
    // earlier line and then one line from each run, in the order of the runs.
    for (const QString &scenario : {u"lines"_s, u"stderr"_s}) {
        ProcessSpec spec = fakeSpec({scenario, scenario + u" line"_s});
        spec.outputFile = log;
        const ChildProcessPtr child = ChildProcess::create();
        LineLog lines;
        lines.follow(child.get());
        ASSERT_TRUE(awaitTask(child->start(spec)));
        ASSERT_TRUE(awaitExit(*child));
        // With an output file the text does not pass through the object, so lineRead stays silent.
        EXPECT_TRUE(lines.lines.isEmpty());
    }
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier\nlines line\nstderr line\n"));
}

TEST(ChildProcess, SignalReachesTheWholeProcessGroup)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"grandchild.pid"_s);
    LineLog log;
    const ChildProcessPtr child = startReady({u"grandchild"_s, pidFile}, log);
    const qint64 grandchild = pidInFile(pidFile);
    ASSERT_TRUE(isProcessAlive(grandchild));

    EXPECT_TRUE(child->signalGroup(SIGTERM));
    ASSERT_TRUE(awaitExit(*child));
    EXPECT_TRUE(child->crashed());
    // For a child ended by a signal, exitCode() holds the signal number, so the value can be
    // understood only together with crashed().
    EXPECT_EQ(child->exitCode(), SIGTERM);
    EXPECT_TRUE(waitForExit(grandchild));
}

TEST(ChildProcess, LettingGoOfARunningChildEndsItBeforeTheObjectGoes)
{
    LineLog log;
    ChildProcessPtr child = startReady({u"hang"_s}, log);
    const QPointer<ChildProcess> watched = child.get();
    // Taken before the reset, after which no handle is left to ask.
    const qint64 pid = child->processId();
    child.reset();
    // The object must still be there right after the reset: it goes only once its process has
    // ended, and that is noticed in the event loop.
    ASSERT_FALSE(watched.isNull());
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_FALSE(isProcessAlive(pid));
}

TEST(ChildProcess, ChildThatIgnoresTerminateIsKilledAfterTheGracePeriod)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(u"interrupted"_s);
    LineLog log;
    ChildProcessPtr child = startReady({u"ignore-term"_s, marker}, log);
    const QPointer<ChildProcess> watched = child.get();
    QElapsedTimer clock;
    clock.start();
    child.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, ChildProcess::kKillGrace + 10s));
    // Nine tenths of the grace period leave room for a timer that fires a little early, while a
    // kill sent straight after the terminate signal would fall far below.
    EXPECT_GE(clock.elapsed(), (ChildProcess::kKillGrace * 9 / 10).count());
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ChildProcess, StopKillsWhatIsLeftOfTheGroupAfterTheGraceEvenOnceTheChildHasGone)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"stubborn.pid"_s);
    LineLog log;
    ChildProcessPtr child = startReady({u"stubborn-grandchild"_s, pidFile}, log);
    const qint64 stubborn = pidInFile(pidFile);
    const qint64 leader = child->processId();
    const QPointer<ChildProcess> watched = child.get();

    QElapsedTimer clock;
    clock.start();
    // Takes the handle over, so the process ids and the watching pointer are collected before it.
    ChildProcess::stop(std::move(child), 500ms);
    ASSERT_TRUE(waitForExit(leader));
    // The leader has gone but its group has not: its exit must neither cut the grace short nor
    // cancel the kill that follows.
    EXPECT_TRUE(isProcessAlive(stubborn));
    ASSERT_TRUE(waitForExit(stubborn));
    // Coarse timers may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), 475);
    // With the group gone, the object has nothing left to wait for and must go too.
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
}

TEST(ChildProcess, LettingGoOfAChildStillStartingTerminatesItOnceItRuns)
{
    const RecordingProcessKiller killer;
    ChildProcessPtr child = ChildProcess::create();
    // Started but not awaited: the handle goes before the child's start is known.
    const QCoro::Task<bool> starting = child->start(fakeSpec({u"hang"_s}));
    // A child counts as running as soon as start() is called, while its process id is still 0. A
    // signal has no target yet, so the SIGTERM must wait until the process is there.
    ASSERT_TRUE(child->isRunning());
    ASSERT_EQ(child->processId(), 0);
    const QPointer<ChildProcess> watched = child.get();
    child.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, ChildProcess::kKillGrace + 10s));
    ASSERT_FALSE(killer.groupSignals().isEmpty());
    // The order matters: the late child gets a SIGTERM first, not a SIGKILL.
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
    ASSERT_TRUE(awaitExit(*first));
    ASSERT_TRUE(awaitExit(*second));
    EXPECT_TRUE(first->mark().startsWith(ProcessKiller::markPrefix()));
    EXPECT_NE(first->mark(), second->mark());
    // One mark must not be the beginning of another, or a match by prefix for one child would also
    // take in the other's processes. Marks ending in 1 and 12 would break this.
    EXPECT_FALSE(second->mark().startsWith(first->mark()));
    // Index 1, because the env scenario gives the working folder as its first line.
    EXPECT_EQ(log.lines.value(1), ProcessKiller::markVariable() + u'=' + first->mark());
}

// The tool ends at the SIGTERM; what it left (in its group, or in a session of its own) ignores
// SIGTERM and SIGINT and is killed when the grace has passed.
TEST(ChildProcess, EndingTheTreeKillsWhatTheChildLeftBehindAfterItsOwnExit)
{
    QTemporaryDir folder;
    // One grandchild stays in the tool's group; the other has a session of its own, where a signal
    // to that group does not reach it. Both must be gone after the same stop().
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
        EXPECT_TRUE(waitForExit(grandchild)) << scenario.toStdString();
    }
}

// After the child's own exit: whether what it started still runs, in its group or outside it.
TEST(ChildProcess, TheTreeRunsWhileSomethingTheChildLeftBehindRuns)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"pid"_s);
    // sh -c takes the word after the script as $0, so each script writes to the pid file. A
    // background job of a non-interactive shell stays in the shell's group, and the setsid one
    // leaves it. In the third script the job is over and waited for before its id is written, so
    // nothing remains.
    const QList<std::pair<QString, bool>> scripts{
        {u"sleep 600 & echo $! > \"$0\""_s, true},
        {u"setsid sleep 600 & echo $! > \"$0\""_s, true},
        {u"sleep 0 & wait; echo $! > \"$0\""_s, false},
    };
    for (const auto &[script, leavesOne] : scripts) {
        // Without this, the wait below could end with the id that the script before had written.
        QFile::remove(pidFile);
        ChildProcessPtr child = ChildProcess::create();
        ProcessSpec spec{.program = u"/bin/sh"_s,
                         .arguments = {u"-c"_s, script, pidFile},
                         .workingDirectory = folder.path(),
                         .environment = QProcessEnvironment::systemEnvironment()};
        ASSERT_TRUE(awaitTask(child->start(std::move(spec))));
        ASSERT_TRUE(awaitExit(*child));
        ASSERT_TRUE(waitUntil([&] { return pidInFile(pidFile) > 0; }));
        const qint64 left = pidInFile(pidFile);
        if (leavesOne) {
            ASSERT_TRUE(waitUntil([left] { return isProcessAlive(left); })) << script.toStdString();
        }
        // Asked after the shell itself has exited, so true can come only from what it left
        // running.
        EXPECT_EQ(child->treeRuns(), leavesOne) << script.toStdString();

        child->endTree(300ms);
        EXPECT_TRUE(waitForExit(left)) << script.toStdString();
        EXPECT_FALSE(child->treeRuns()) << script.toStdString();
    }
}

TEST(ChildProcess, AChildThatEndedAloneIsNotWaitedFor)
{
    ChildProcessPtr child = ChildProcess::create();
    ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"exit"_s, u"0"_s}))));
    ASSERT_TRUE(awaitExit(*child));
    // With nothing left of the tree, the ten seconds of grace must not be waited out: the object
    // has to be gone within the 2 s below.
    child->endTree(10s);
    const QPointer<ChildProcess> watched = child.get();
    child.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, 2s)) << "nothing was left to kill";
}

TEST(StrayReaper, AnOrphanLeftBehindIsAdoptedAndReapedOnceItEnds)
{
    // Makes this process the parent that orphans below it pass to. Otherwise the stray would go to
    // another process and could not be reaped here.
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
    ASSERT_TRUE(awaitExit(*child));
    // The new parent is set when the tool dies, so the test waits until the stray shows this
    // process as its parent before killing it.
    ASSERT_TRUE(waitUntil([&] { return ProcFs::stat(stray).value_or(ProcFs::ProcessStat{}).parent == ::getpid(); }));

    ::kill(pid_t(stray), SIGKILL);
    StrayReaper::shared().watch();
    // A zombie still has its folder under /proc, so the folder's absence proves that the process
    // was reaped and not merely killed.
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

// Each row spoils one thing and keeps the rest valid: a relative program path, a program that does
// not exist, a folder in the place of a program, and a good program with a missing working folder.
// The last must be reported as a failed start although the program itself could run.
INSTANTIATE_TEST_SUITE_P(Programs, ChildProcessLaunchFailures,
                         ::testing::Values(LaunchFailure{"RelativeProgram", u"bin/qel-fake-tool"_s, QDir::tempPath()},
                                           LaunchFailure{"MissingProgram", u"/nonexistent/flutter"_s, QDir::tempPath()},
                                           LaunchFailure{"NotExecutable", QDir::tempPath(), QDir::tempPath()},
                                           LaunchFailure{"MissingWorkingFolder", fakeTool(u"qel-fake-tool"_s),
                                                         u"/nonexistent/folder"_s}),
                         CaseName());

} // namespace

namespace {

// Gives each wait a bound of zero, so that waits keep ending while the child is about to exit. The
// child is a bare pointer, so the caller must hold its handle until the task is done.
QCoro::Task<int> pollUntilExit(ChildProcess *child)
{
    int polls = 0;
    while (!co_await child->waitForFinished(0ms))
        ++polls;
    co_return polls;
}

} // namespace

// The exit and the end of a wait's bound may reach the event loop in one turn; the wait then ends
// once, and nothing touches it afterwards.
TEST(ChildProcess, WaitsWhoseBoundEndsAsTheChildExitsEndOnce)
{
    // The two events meet in one turn only by chance, so a single run would prove little.
    for (int run = 0; run < 100; ++run) {
        const ChildProcessPtr child = ChildProcess::create();
        ASSERT_TRUE(awaitTask(child->start(fakeSpec({u"exit"_s, u"0"_s}))));
        awaitTask(pollUntilExit(child.get()));
        EXPECT_TRUE(child->hasFinished());
    }
}
