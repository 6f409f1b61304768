/*
 * Drives a terminal transcript through real zsh commands and checks the lines it shows and the
 * processes it leaves. A test usually notes the number of lines, acts through run, enter, stop,
 * append or clear, waits until the terminal is no longer busy, and compares the lines added since.
 * Tests about ending processes let the job write its pid to a file first, because a pid must be
 * known before the job can be checked for its end. Each test has its own terminal and temporary
 * folder, but the home folder is outside that folder.
 */
#include "workspace/editor/TerminalStore.h"

#include "common/ProcessKiller.h"
#include "common/ProcessKillerTesting.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A terminal in the test's home folder whose bridge log lies in a temporary folder, running commands
// through the real zsh. A job the terminal must end sleeps 600 s: longer than any wait here, also
// stretched on a busy computer, so it cannot pass for ended by ending by itself.
class TerminalStoreTest : public ::testing::Test
{
public:
    // A failed assertion here keeps the test body from running, so the tests can use the terminal
    // without checking the pointer.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        terminal = std::make_unique<TerminalStore>(bridgeLog());
    }

    // Names the file without creating it, so a test that writes nothing sees a missing log.
    QString bridgeLog() const { return folder.filePath(u"qel-flutter-bridge.log"_s); }
    QString home() const { return QDir::homePath(); }

    void writeBridgeLog(const QByteArray &bytes) const
    {
        // The file object closes at the end of the function, which puts the bytes on disk before
        // the caller loads the log.
        QFile file(bridgeLog());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The lines added since the mark.
    QStringList linesSince(qsizetype mark) const { return terminal->lines().mid(mark); }

    // Runs the command line and waits until the terminal is free again.
    QStringList runToEnd(const QString &commandLine)
    {
        // Taken before the run, so the echoed prompt line comes first in the result. The mark is
        // an index, not a line number: once the transcript drops old lines it no longer points at
        // the same place, and the result is of no use.
        const qsizetype mark = terminal->lines().size();
        terminal->run(commandLine);
        // Not an ASSERT, which GoogleTest allows only in functions that return void.
        EXPECT_TRUE(waitUntil([this] { return !terminal->isBusy(); }));
        return linesSince(mark);
    }

    // Declared before the terminal, so it is destroyed after it, and the folder still exists while
    // the terminal shuts down.
    QTemporaryDir folder;
    std::unique_ptr<TerminalStore> terminal;
};

// Looks whether a group still runs as a busy computer does: each look takes the stall.
class SlowLooks final : public ProcessKiller
{
public:
    // Takes the place of the process killer for as long as the object lives; the destructor puts
    // the default back. A copy would not be installed but would still reset on destruction, which
    // is why copying is deleted.
    explicit SlowLooks(std::chrono::milliseconds stall) : m_stall(stall) { ProcessKillerTesting::install(this); }
    ~SlowLooks() override { ProcessKillerTesting::reset(); }
    SlowLooks(const SlowLooks &) = delete;
    SlowLooks &operator=(const SlowLooks &) = delete;

    bool signalGroup(qint64 groupId, int signal) override
    {
        // Signal 0 sends nothing and just asks whether the group exists, so it counts as a look.
        // Real signals pass on without the stall, and both kinds reach the real implementation.
        if (signal == 0) {
            ++m_looks;
            std::this_thread::sleep_for(m_stall);
        }
        return ProcessKiller::signalGroup(groupId, signal);
    }
    int looks() const { return m_looks; }

private:
    const std::chrono::milliseconds m_stall;
    int m_looks = 0;
};

QByteArray numberedLines(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "line " + QByteArray::number(i) + '\n';
    return bytes;
}

TEST_F(TerminalStoreTest, ANewTerminalShowsItsBannerInTheHomeFolder)
{
    ASSERT_EQ(terminal->lines().size(), 4);
    EXPECT_TRUE(terminal->lines().at(0).startsWith(u"Qel Terminal — zsh on "_s));
    EXPECT_EQ(terminal->lines().at(1), u"Type commands like a system shell. cd, pwd, flutter, npm, git…"_s);
    EXPECT_EQ(terminal->lines().at(2), u"cwd: "_s + home());
    EXPECT_EQ(terminal->lines().at(3), QString());
    EXPECT_EQ(terminal->cwd(), home());
    // The prompt shortens the home folder to "~", while the cwd line of the banner and cwd itself
    // keep the full path.
    EXPECT_EQ(terminal->promptPrefix(), u"~ % "_s);
    EXPECT_FALSE(terminal->isBusy());
    EXPECT_EQ(terminal->command(), QString());
}

struct AppendCase {
    std::string name;
    QString text;
    QStringList added;
};

class TerminalAppendTest : public TerminalStoreTest, public ::testing::WithParamInterface<AppendCase>
{
};

TEST_P(TerminalAppendTest, CutsTheTextAtEveryLineFeedKeepingEmptyLines)
{
    const qsizetype mark = terminal->lines().size();
    // A line feed separates lines instead of ending them: "a\n" adds "a" and an empty line, and an
    // empty text still adds one empty line.
    terminal->append(GetParam().text);
    EXPECT_EQ(linesSince(mark), GetParam().added);
}

INSTANTIATE_TEST_SUITE_P(Texts, TerminalAppendTest,
                         ::testing::Values(AppendCase{"empty", u""_s, {u""_s}},
                                           AppendCase{"endingInLineFeed", u"a\n"_s, {u"a"_s, u""_s}},
                                           AppendCase{"twoLineFeeds", u"a\n\nb"_s, {u"a"_s, u""_s, u"b"_s}}),
                         CaseName());

TEST_F(TerminalStoreTest, KeepsTheLast3000LinesOnceThereAreMoreThan4000)
{
    // Joining n texts with line feeds gives n lines, so this fills the transcript exactly to its
    // bound. At the bound nothing is dropped yet.
    terminal->append(QStringList(TerminalStore::kMaxLines - terminal->lines().size(), u"x"_s).join(u'\n'));
    EXPECT_EQ(terminal->lines().size(), TerminalStore::kMaxLines);

    terminal->append(u"newest"_s);
    // One line too many cuts the transcript down to kKeptLines, not just back to kMaxLines, so the
    // next cut comes only after many more lines.
    EXPECT_EQ(terminal->lines().size(), TerminalStore::kKeptLines);
    EXPECT_EQ(terminal->lines().last(), u"newest"_s);
}

// Each way a line reaches the transcript, taken with the transcript full to its bound.
struct BoundCase {
    std::string name;
    // Gets the fixture itself, so a case can reach the terminal and the helpers from outside the
    // class. That is why the fixture's members are public.
    std::function<void(TerminalStoreTest &)> add;
    QString newest;
};

class TerminalBoundTest : public TerminalStoreTest, public ::testing::WithParamInterface<BoundCase>
{
};

TEST_P(TerminalBoundTest, EveryWayInKeepsTheBoundAndCountsWhatLeft)
{
    terminal->append(QStringList(TerminalStore::kMaxLines - terminal->lines().size(), u"x"_s).join(u'\n'));
    ASSERT_EQ(terminal->lines().size(), TerminalStore::kMaxLines);
    // The number of the first line held plus the count of lines held is the number the next line
    // will get. Dropping lines moves the first part up as much as the second goes down, so the sum
    // can only grow.
    const qint64 endBefore = terminal->firstLineNumber() + terminal->lines().size();

    GetParam().add(*this);

    EXPECT_LE(terminal->lines().size(), TerminalStore::kMaxLines);
    EXPECT_GE(terminal->lines().size(), TerminalStore::kKeptLines);
    EXPECT_EQ(terminal->lines().last(), GetParam().newest);
    // Nothing is lost from the count: what left and what stayed add up to every line seen.
    EXPECT_GT(terminal->firstLineNumber() + terminal->lines().size(), endBefore);
    EXPECT_GT(terminal->firstLineNumber(), 0);
}

// The three ways add very different amounts: one line, more than 10000 lines, which is beyond the
// bound by themselves, and the notice with the last 100 lines of the log.
INSTANTIATE_TEST_SUITE_P(
    WaysIn, TerminalBoundTest,
    ::testing::Values(
        BoundCase{"append", [](TerminalStoreTest &test) { test.terminal->append(u"newest"_s); }, u"newest"_s},
        BoundCase{"aCommandsOwnLines", [](TerminalStoreTest &test) { test.runToEnd(u"seq 1 10000"_s); }, u"10000"_s},
        BoundCase{"bridgeLog",
                  [](TerminalStoreTest &test) {
                      test.writeBridgeLog(numberedLines(250));
                      awaitTask(test.terminal->loadBridgeLog());
                  },
                  u"line 250"_s}),
    CaseName());

TEST_F(TerminalStoreTest, ClearCountsEveryLineItRemovedAsGone)
{
    terminal->append(u"one\ntwo"_s);
    const qint64 end = terminal->firstLineNumber() + terminal->lines().size();
    terminal->clear();
    // The first line after a clear takes the number that would have come next anyway, so no number
    // is used twice. The three lines are the notice, the folder and an empty line.
    EXPECT_EQ(terminal->firstLineNumber(), end);
    EXPECT_EQ(terminal->lines().size(), 3);
}

TEST_F(TerminalStoreTest, IgnoresBlankLinesAndKeepsTheirField)
{
    terminal->setCommand(u"   "_s);
    const QStringList before = terminal->lines();
    // A blank command is not taken at all: no prompt is echoed, and the field keeps its spaces,
    // whereas an accepted line empties the field.
    terminal->run(terminal->command());
    EXPECT_EQ(terminal->lines(), before);
    EXPECT_EQ(terminal->command(), u"   "_s);
    EXPECT_FALSE(terminal->isBusy());
}

TEST_F(TerminalStoreTest, ClearLeavesOnlyTheClearedNoticeAndTheFolder)
{
    terminal->setCommand(u"clear"_s);
    terminal->run(terminal->command());
    EXPECT_EQ(terminal->lines(), (QStringList{u"Cleared."_s, u"cwd: "_s + home(), QString()}));
    EXPECT_EQ(terminal->command(), QString());
}

TEST_F(TerminalStoreTest, PwdEchoesThePromptAndPrintsTheFullFolder)
{
    const qsizetype mark = terminal->lines().size();
    terminal->run(u"  pwd "_s);
    EXPECT_EQ(linesSince(mark), (QStringList{u"~ % pwd"_s, home()}));
}

TEST_F(TerminalStoreTest, CdChangesFolderOnlyToAnExistingFolderWithoutNormalisingThePath)
{
    ASSERT_TRUE(QDir(home()).mkpath(u"app"_s));
    // The temporary object closes at once and leaves an empty file, needed below to show that cd
    // refuses a path that exists but is no folder.
    QFile(home() + u"/file.txt"_s).open(QIODevice::WriteOnly);

    qsizetype mark = terminal->lines().size();
    terminal->run(u"cd ~/app"_s);
    EXPECT_EQ(terminal->cwd(), home() + u"/app"_s);
    EXPECT_EQ(linesSince(mark), (QStringList{u"~ % cd ~/app"_s, home() + u"/app"_s}));

    // The new folder is the old path with "/.." added, not the parent's own path. The prompt
    // therefore shows "~/app/.." although this is the home folder.
    terminal->run(u"cd .."_s);
    EXPECT_EQ(terminal->cwd(), home() + u"/app/.."_s);
    EXPECT_EQ(terminal->promptPrefix(), u"~/app/.. % "_s);

    mark = terminal->lines().size();
    terminal->run(u"cd nope"_s);
    // Both failures name the argument as typed and leave the folder as it was, as the next check
    // of cwd confirms.
    terminal->run(u"cd file.txt"_s);
    EXPECT_EQ(linesSince(mark), (QStringList{u"~/app/.. % cd nope"_s, u"cd: no such directory: nope"_s,
                                             u"~/app/.. % cd file.txt"_s, u"cd: no such directory: file.txt"_s}));
    EXPECT_EQ(terminal->cwd(), home() + u"/app/.."_s);

    terminal->run(u"cd"_s);
    EXPECT_EQ(terminal->cwd(), home());
    terminal->run(u"cd /tmp"_s);
    EXPECT_EQ(terminal->promptPrefix(), u"/tmp % "_s);
}

struct ShellCase {
    std::string name;
    QString commandLine;
    QStringList added;
};

class TerminalShellTest : public TerminalStoreTest, public ::testing::WithParamInterface<ShellCase>
{
};

TEST_P(TerminalShellTest, RunsTheLineThroughZshAndReportsANonZeroExit)
{
    EXPECT_EQ(runToEnd(GetParam().commandLine), GetParam().added);
}

// A zero exit adds no line, and error output appears among the other lines. "cd" followed by a tab
// is not handled by the terminal itself, so the shell runs it and no folder line follows the
// prompt. The doubled backslashes reach zsh as single ones, and printf turns them into line feeds.
INSTANTIATE_TEST_SUITE_P(Commands, TerminalShellTest,
                         ::testing::Values(ShellCase{"echo", u"echo hi"_s, {u"~ % echo hi"_s, u"hi"_s}},
                                           ShellCase{"exit3", u"exit 3"_s, {u"~ % exit 3"_s, u"[exit 3]"_s}},
                                           ShellCase{"false", u"false"_s, {u"~ % false"_s, u"[exit 1]"_s}},
                                           ShellCase{"pipeline",
                                                     u"printf 'b\\na\\n' | sort"_s,
                                                     {u"~ % printf 'b\\na\\n' | sort"_s, u"a"_s, u"b"_s}},
                                           ShellCase{"cdWithTabGoesToTheShell", u"cd\t/"_s, {u"~ % cd\t/"_s}},
                                           ShellCase{"errorOutput",
                                                     u"echo oops >&2; exit 2"_s,
                                                     {u"~ % echo oops >&2; exit 2"_s, u"oops"_s, u"[exit 2]"_s}}),
                         CaseName());

TEST_F(TerminalStoreTest, RunsInTheFolderItWasGivenWithTheToolFoldersOnItsPath)
{
    terminal->setCwd(folder.path());
    const QStringList added = runToEnd(u"pwd -P; echo \"$TERM\"; echo \"$PATH\""_s);
    ASSERT_EQ(added.size(), 4);
    // The shell prints the physical path, so the expected one must have its symbolic links
    // resolved too; a temporary folder can lie behind one.
    EXPECT_EQ(added.at(1), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(added.at(2), u"xterm-256color"_s);
    EXPECT_TRUE(added.at(3).contains(home() + u"/.pub-cache/bin"_s)) << added.at(3).toStdString();
}

TEST_F(TerminalStoreTest, ACharacterSplitAcrossTwoWritesArrivesWhole)
{
    // The octal bytes 303 and 251 are the two halves of "é" in UTF-8. The pause makes them arrive
    // apart; decoding each piece by itself would give replacement characters. The first line is
    // the echoed prompt and is skipped.
    const QStringList added = runToEnd(u"printf '\\303'; sleep 0.2; printf '\\251t\\n'"_s);
    EXPECT_EQ(added.mid(1), QStringList{u"ét"_s});
}

TEST_F(TerminalStoreTest, IgnoresALineWhileBusyAndKeepsItsField)
{
    terminal->run(u"sleep 0.5"_s);
    ASSERT_TRUE(terminal->isBusy());
    terminal->setCommand(u"echo second"_s);
    const QStringList before = terminal->lines();
    // run drops a line given while busy, without keeping it for later; enter, tested next, is the
    // call that queues.
    terminal->run(terminal->command());
    EXPECT_EQ(terminal->lines(), before);
    EXPECT_EQ(terminal->command(), u"echo second"_s);
    EXPECT_TRUE(waitUntil([this] { return !terminal->isBusy(); }));
}

TEST_F(TerminalStoreTest, LinesEnteredWhileBusyRunInOrderOnceItIsFree)
{
    const qsizetype mark = terminal->lines().size();
    const QString prompt = terminal->promptPrefix();
    for (const QString &line : {u"sleep 0.3; echo a"_s, u"  "_s, u"pwd"_s, u"echo b"_s}) {
        terminal->setCommand(line);
        terminal->enter(terminal->command());
        // A blank line is not taken; every other line empties the command.
        EXPECT_EQ(terminal->command(), line.trimmed().isEmpty() ? line : QString());
    }
    // Being free is not enough to wait for, as the terminal may be free for a moment between two
    // queued lines. The last output must have arrived as well.
    ASSERT_TRUE(waitUntil([this] { return !terminal->isBusy() && terminal->lines().constLast() == u"b"_s; }));
    EXPECT_EQ(linesSince(mark), (QStringList{prompt + u"sleep 0.3; echo a"_s, u"a"_s, prompt + u"pwd"_s, home(),
                                             prompt + u"echo b"_s, u"b"_s}));
}

TEST_F(TerminalStoreTest, StopWithNothingRunningAddsOnlyTheInterruptMark)
{
    const qsizetype mark = terminal->lines().size();
    terminal->stop();
    EXPECT_EQ(linesSince(mark), QStringList{u"^C"_s});
    EXPECT_FALSE(terminal->isBusy());
}

TEST_F(TerminalStoreTest, StopEndsAWholePipelineBeforeShowingTheInterruptMark)
{
    const QString pids = folder.filePath(u"pids"_s);
    terminal->run(
        u"sh -c 'echo $$ >> \"%1\"; exec sleep 600' | sh -c 'echo $$ >> \"%1\"; exec cat'; echo after"_s.arg(pids));
    // Both sides of the pipe write their pid and then exec, so the number belongs to the sleep or
    // cat that follows. Stopping before both pids are there would leave nothing to check.
    ASSERT_TRUE(waitUntil([&] {
        QFile file(pids);
        return file.open(QIODevice::ReadOnly) && file.readAll().count('\n') == 2;
    }));
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<qint64> members;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            members.append(line.toLongLong());
    }

    const qsizetype mark = terminal->lines().size();
    terminal->stop();
    // stop only starts the ending: the terminal stays busy and shows no mark until the run is
    // over, so these two checks must come before any waiting.
    EXPECT_TRUE(terminal->isBusy());
    EXPECT_FALSE(terminal->lines().contains(u"^C"_s));
    ASSERT_TRUE(waitUntil([&] { return terminal->lines().contains(u"^C"_s); }));
    EXPECT_FALSE(terminal->isBusy());
    EXPECT_TRUE(waitUntil(
        [&] { return std::none_of(members.cbegin(), members.cend(), [](qint64 pid) { return isProcessAlive(pid); }); },
        underLoad(kExitBound)));
    // Neither "after" nor an exit line may follow, so the shell that would have gone on with the
    // next command was ended too.
    EXPECT_EQ(linesSince(mark), QStringList{u"^C"_s});
}

TEST_F(TerminalStoreTest, AStoppedRunThatIgnoresTerminationIsKilledAndItsLateOutputIgnored)
{
    // Longer than the 0.4 s before the command prints "late", so that output appears while the
    // terminal still waits for the run to end, and not after the kill.
    terminal->setKillGrace(1500ms);
    const QString ready = folder.filePath(u"ready"_s);
    terminal->run(u"trap '' TERM; touch \"%1\"; sleep 0.4; echo late; sleep 600"_s.arg(ready));
    // The command creates the file after setting its trap. Stopping earlier could hit a shell that
    // does not yet ignore the signal, and the kill would not be tested. The sleep inherits the
    // ignored signal.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }));

    const qsizetype mark = terminal->lines().size();
    terminal->stop();
    ASSERT_TRUE(waitUntil([&] { return terminal->lines().contains(u"^C"_s); }));
    EXPECT_EQ(linesSince(mark), QStringList{u"^C"_s});

    EXPECT_EQ(runToEnd(u"echo next"_s), (QStringList{u"~ % echo next"_s, u"next"_s}));
}

TEST_F(TerminalStoreTest, ACommandsBackgroundJobsEndWithItAndTheTranscriptSaysSo)
{
    const QString pidFile = folder.filePath(u"pid"_s);
    // The loop holds the command until the job has written its pid. Otherwise the command could
    // finish, and the job be ended, before there was a number to check.
    const QStringList added = runToEnd(u"sh -c 'echo $$ > \"%1\"; exec sleep 600' & echo started; "
                                       u"while [ ! -s \"%1\" ]; do sleep 0.05; done"_s.arg(pidFile));
    const qint64 pid = pidInFile(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForExit(pid));
    EXPECT_EQ(added.mid(1), (QStringList{u"started"_s, u"[background jobs ended with the command]"_s}));

    // A command that leaves nothing behind says nothing about jobs, nor does one whose process
    // was only winding down with it, as a tool's worker does.
    EXPECT_EQ(runToEnd(u"echo alone"_s), (QStringList{u"~ % echo alone"_s, u"alone"_s}));
    // Gives the 0.1 s sleep ample time to end by itself, so no job has to be ended and the notice
    // must not appear.
    terminal->setLeftoverSettle(underLoad(10s));
    EXPECT_EQ(runToEnd(u"(sleep 0.1 &); echo winding"_s),
              (QStringList{u"~ % (sleep 0.1 &); echo winding"_s, u"winding"_s}));
}

// On a busy computer one look over /proc takes longer than the pause between looks, even longer
// than the whole moment what the command left is given: the moment is over once it has passed on
// the clock, and the job is ended, not given a look after look until it ends by itself.
TEST_F(TerminalStoreTest, WhatTheCommandLeftIsGivenItsMomentHoweverLongEachLookTakes)
{
    terminal->setLeftoverSettle(200ms);
    // Each look takes 300 ms and the moment lasts 200 ms, so the time is up when the first look
    // returns. Adding up just the pauses between looks would allow many more of them, which the
    // count at the end would show.
    const SlowLooks slow(300ms);
    const QString pidFile = folder.filePath(u"pid"_s);
    const QStringList added = runToEnd(u"sh -c 'echo $$ > \"%1\"; exec sleep 600' & echo started; "
                                       u"while [ ! -s \"%1\" ]; do sleep 0.05; done"_s.arg(pidFile));
    EXPECT_TRUE(waitForExit(pidInFile(pidFile)));
    EXPECT_EQ(added.mid(1), (QStringList{u"started"_s, u"[background jobs ended with the command]"_s}));
    // One look in the moment and one after it.
    EXPECT_LE(slow.looks(), 2);
}

// A Stop while what the command left is given its moment ends it, and the run.
TEST_F(TerminalStoreTest, AStopWhileTheLeftoversAreWaitedForEndsThem)
{
    // Far longer than the test waits, so the run can end in time only through the stop and not
    // because the moment ran out.
    terminal->setLeftoverSettle(10min);
    const QString pidFile = folder.filePath(u"pid"_s);
    // The command itself ends at once: its job's pid comes while what it left is waited for.
    terminal->run(u"sh -c 'sleep 0.2; echo $$ > \"%1\"; exec sleep 600' &"_s.arg(pidFile));
    ASSERT_TRUE(waitUntil([&] { return pidInFile(pidFile) > 0; }));
    const qint64 pid = pidInFile(pidFile);
    // The shell has finished by now, yet the terminal still counts as busy while its job is waited
    // for.
    ASSERT_TRUE(terminal->isBusy());

    terminal->stop();
    ASSERT_TRUE(waitUntil([this] { return !terminal->isBusy(); }));
    EXPECT_EQ(terminal->lines().constLast(), u"^C"_s);
    EXPECT_TRUE(waitForExit(pid));
}

TEST_F(TerminalStoreTest, ClosingTheTerminalEndsItsRunningCommand)
{
    const QString pidFile = folder.filePath(u"pid"_s);
    terminal->run(u"sh -c 'echo $$ > \"%1\"; exec sleep 600'"_s.arg(pidFile));
    ASSERT_TRUE(waitUntil([&] { return pidInFile(pidFile) > 0; }));
    const qint64 pid = pidInFile(pidFile);

    // Destroys the terminal without a stop before it. The pid was read first, and the job would
    // sleep for 600 s if it were left running.
    terminal.reset();
    EXPECT_TRUE(waitForExit(pid));
}

TEST_F(TerminalStoreTest, AppendWorksWhileACommandRunsAndClearKeepsItRunning)
{
    terminal->run(u"sleep 0.3; echo done"_s);
    terminal->append(u"[qel] note"_s);
    terminal->clear();
    EXPECT_TRUE(terminal->isBusy());
    ASSERT_TRUE(waitUntil([this] { return !terminal->isBusy(); }));
    // The clear removes the echoed prompt and the note but not the run, so "done" lands below the
    // cleared notice.
    EXPECT_EQ(terminal->lines(), (QStringList{u"Cleared."_s, u"cwd: "_s + home(), QString(), u"done"_s}));
}

TEST_F(TerminalStoreTest, ALaunchFailureIsReportedAndFreesTheTerminal)
{
    // This folder was never created, so the process cannot start in it. The prompt is still
    // echoed, followed by one error line instead of an exit code, and the terminal must become
    // free again or runToEnd would fail.
    terminal->setCwd(folder.filePath(u"missing"_s));
    const QStringList added = runToEnd(u"echo hi"_s);
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added.at(1).startsWith(u"Error: "_s)) << added.at(1).toStdString();
}

struct BridgeLogCase {
    std::string name;
    std::optional<QByteArray> log; // none: no file
    QStringList added;
};

class BridgeLogTest : public TerminalStoreTest, public ::testing::WithParamInterface<BridgeLogCase>
{
};

// The texts that numberedLines writes, both ends included, so 151 to 250 are the last 100 of 250
// lines.
QStringList numberedLineTexts(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(u"line "_s + QString::number(i));
    return lines;
}

TEST_P(BridgeLogTest, ShowsTheLastHundredNonEmptyLinesOfTheLogsEnd)
{
    if (GetParam().log)
        writeBridgeLog(*GetParam().log);
    const qsizetype mark = terminal->lines().size();
    awaitTask(terminal->loadBridgeLog());
    EXPECT_EQ(linesSince(mark), GetParam().added);
}

// A missing and an empty log give the same notice, but a log of bare line feeds counts as present
// and shows 0 lines. Empty lines are left out before counting, so "a\n\nb\n" has two. Each byte
// that is not valid UTF-8 becomes one replacement character.
INSTANTIATE_TEST_SUITE_P(
    Logs, BridgeLogTest,
    ::testing::Values(BridgeLogCase{"missing", std::nullopt, {u"[bridge] No flutter bridge log yet."_s}},
                      BridgeLogCase{"empty", QByteArray(), {u"[bridge] No flutter bridge log yet."_s}},
                      BridgeLogCase{"onlyLineFeeds", "\n\n\n", {u"[bridge] —— last 0 lines ——"_s}},
                      BridgeLogCase{"short", "a\n\nb\n", {u"[bridge] —— last 2 lines ——"_s, u"a"_s, u"b"_s}},
                      BridgeLogCase{"long", numberedLines(250),
                                    QStringList{u"[bridge] —— last 100 lines ——"_s} + numberedLineTexts(151, 250)},
                      BridgeLogCase{"invalidBytes",
                                    "good\n\xff\xfe bad\nlast\n",
                                    {u"[bridge] —— last 3 lines ——"_s, u"good"_s, u"\uFFFD\uFFFD bad"_s, u"last"_s}},
                      // Far more than the tail that is read: only the end counts, and its cut first line is dropped.
                      BridgeLogCase{"huge", QByteArray(4 * 1024 * 1024, 'x') + "\n" + numberedLines(250),
                                    QStringList{u"[bridge] —— last 100 lines ——"_s} + numberedLineTexts(151, 250)}),
    CaseName());

TEST_F(TerminalStoreTest, AHugeBridgeLogLineIsReadOnlyAsFarAsTheTail)
{
    // One line without a line feed, longer than the tail that is read. No later line can stand in
    // for it, so its cut end is shown, and as each byte is one character its length equals
    // kBridgeLogBytes.
    writeBridgeLog(QByteArray(1024 * 1024, 'y'));
    const qsizetype mark = terminal->lines().size();
    awaitTask(terminal->loadBridgeLog());
    const QStringList added = linesSince(mark);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added.at(0), u"[bridge] —— last 1 lines ——"_s);
    EXPECT_EQ(added.at(1).size(), TerminalStore::kBridgeLogBytes);
}

} // namespace
