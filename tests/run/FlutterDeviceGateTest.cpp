/*
 * Checks the lock that keeps Flutter runs from getting in each other's way, and the clean-up that
 * goes before a run. A run takes a stop ticket, awaits a lease for its device, and later releases
 * it or hands the device to the app it leaves running. The gate keeps one busy flag for all
 * devices and an owner per device, and either can make the next run wait. The clean-up tests feed
 * the process list from text files and record the sweeps; they change settings of the whole
 * process, which TearDown has to put back.
 */
#include "workspace/run/FlutterDeviceGate.h"

#include "common/AppPaths.h"
#include "common/ToolPathsTesting.h"

#include "run/RunTestSupport.h"
#include "support/RecordingProcessKiller.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Lease = FlutterDeviceGate::Lease;

// The gate's notes are compared word for word, since their sequence shows how a lease was granted:
// no note for a free gate, busy and then took over after one poll, forcing once the time is up.
const QString kBusy = u"Another Flutter session finishing — waiting briefly…"_s;
const QString kTookOver = u"Took over Flutter/device lock (previous session was stale)"_s;
const QString kForcing = u"Forcing Flutter/device lock after wait…"_s;
// The order matters: the sweep takes one pattern at a time in this order, and the tests compare
// the recorded sweeps with it by index.
const QStringList kStalePatterns = {u"flutter_tools.snapshot run"_s,
                                    u"flutter_tools.snapshot build"_s,
                                    u"flutter_tools.snapshot assemble"_s,
                                    u"flutter run"_s,
                                    u"flutter build"_s,
                                    u"frontend_server_aot.dart.snapshot"_s};

// Lets a test watch a wait without blocking on it. The outer optional stays empty while the wait
// goes on; once it is filled, an inner nullopt means that no lease was given. The outcome is held
// by reference and has to outlive the coroutine.
QCoro::Task<> keepOutcome(QCoro::Task<std::optional<Lease>> acquiring, std::optional<std::optional<Lease>> &outcome)
{
    outcome = co_await std::move(acquiring);
}

// A fresh gate on a switch of its own; every wait note is kept.
class FlutterDeviceGateTest : public ::testing::Test
{
protected:
    // The ticket is taken anew at each call, so a Stop from before it does not count against this
    // run. Tests that need a Stop to hit the run take their own ticket and call the gate directly.
    std::optional<Lease> acquire(const std::optional<QString> &device,
                                 std::chrono::milliseconds timeout = FlutterDeviceGate::kDefaultTimeout)
    {
        return awaitTask(m_gate.acquire(device, m_killSwitch.stopTicket(), timeout, waitNotes()));
    }
    LineHandler waitNotes()
    {
        return [this](const QString &note) { m_notes.append(note); };
    }

    BuildProcessKillSwitch m_killSwitch;
    FlutterDeviceGate m_gate{m_killSwitch};
    QStringList m_notes;
};

TEST_F(FlutterDeviceGateTest, IdleGateGrantsALeaseAtOnceAndWithoutADeviceHoldsOnlyTheBusyFlag)
{
    const std::optional<Lease> lease = acquire(std::nullopt);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->token.size(), 36);
    EXPECT_EQ(lease->deviceId, std::nullopt);
    EXPECT_TRUE(m_gate.isBusy());
    EXPECT_TRUE(m_notes.isEmpty());

    m_gate.release(*lease);
    EXPECT_FALSE(m_gate.isBusy());
}

TEST_F(FlutterDeviceGateTest, SecondLeaseWaitsOnePollThenTakesTheDeviceOver)
{
    const std::optional<Lease> first = acquire(u"emulator-5554"_s);
    ASSERT_TRUE(first);
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), first->token);

    QElapsedTimer clock;
    clock.start();
    // The first lease is still held and has not been released. After one poll the gate treats it
    // as stale and grants the device as a takeover, not as a forced lock.
    const std::optional<Lease> second = acquire(u"emulator-5554"_s);
    ASSERT_TRUE(second);
    // Coarse timers may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), (FlutterDeviceGate::kPollInterval * 95 / 100).count());
    EXPECT_EQ(m_notes, (QStringList{kBusy, kTookOver}));
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), second->token);

    // The stale lease's release leaves the newer owner, but frees the busy flag.
    m_gate.release(*first);
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), second->token);
    EXPECT_FALSE(m_gate.isBusy());
}

TEST_F(FlutterDeviceGateTest, LeaseOnOneDeviceMakesEveryOtherDeviceWaitToo)
{
    ASSERT_TRUE(acquire(u"emulator-5554"_s));
    // Nobody owns macos yet, so this wait comes from the busy flag alone.
    ASSERT_TRUE(acquire(u"macos"_s));
    EXPECT_EQ(m_notes, (QStringList{kBusy, kTookOver}));
}

TEST_F(FlutterDeviceGateTest, DeviceKeyIgnoresSurroundingBlanksAndLetterCase)
{
    EXPECT_EQ(FlutterDeviceGate::normalizedDeviceKey(u" Emulator-5554 \n"_s), u"emulator-5554"_s);
    EXPECT_EQ(FlutterDeviceGate::normalizedDeviceKey(u" \t\n"_s), std::nullopt);
    EXPECT_EQ(FlutterDeviceGate::normalizedDeviceKey(std::nullopt), std::nullopt);

    const std::optional<Lease> lease = acquire(u"  Emulator-5554\n"_s);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->deviceId, u"  Emulator-5554\n"_s);
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), lease->token);
}

TEST_F(FlutterDeviceGateTest, LockIsForcedOnceTheWaitHasRunOut)
{
    ASSERT_TRUE(acquire(u"emulator-5554"_s));

    // With no time at all the deadline has passed at the first look, so neither the busy note nor
    // a poll comes before the forcing.
    const std::optional<Lease> forcedAtOnce = acquire(u"emulator-5554"_s, 0ms);
    ASSERT_TRUE(forcedAtOnce);
    EXPECT_EQ(m_notes, QStringList{kForcing});
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), forcedAtOnce->token);

    m_notes.clear();
    // The deadline passes during the first poll.
    const std::optional<Lease> forcedAfterWait = acquire(u"emulator-5554"_s, 100ms);
    ASSERT_TRUE(forcedAfterWait);
    EXPECT_EQ(m_notes, (QStringList{kBusy, kForcing}));
}

TEST_F(FlutterDeviceGateTest, StopAimedAtTheRunEndsItsWaitAtOnceWithoutALease)
{
    ASSERT_TRUE(acquire(u"emulator-5554"_s));
    m_killSwitch.beginSession();
    std::optional<std::optional<Lease>> outcome;
    // The coroutine runs up to its first suspension when it is created, so the busy note is there
    // before the event loop turns. Its ticket is taken before the Stop, which is what lets the
    // Stop reach it.
    const QCoro::Task<> waiting =
        keepOutcome(m_gate.acquire(u"emulator-5554"_s, m_killSwitch.stopTicket(), 10s, waitNotes()), outcome);
    ASSERT_EQ(m_notes, QStringList{kBusy});

    QElapsedTimer clock;
    clock.start();
    m_killSwitch.requestCancel();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // Ending within less than one poll interval shows that the Stop itself wakes the wait. A gate
    // that looked at the ticket only between polls would need about a whole interval.
    EXPECT_LT(clock.elapsed(), FlutterDeviceGate::kPollInterval.count());
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(m_notes, QStringList{kBusy});
}

TEST_F(FlutterDeviceGateTest, StopBeforeTheRunAsksGivesNoLeaseAndNoNote)
{
    // The ticket dates from before the Stop, so the gate refuses although it is free, and leaves
    // the busy flag untaken.
    const BuildProcessKillSwitch::StopTicket run = m_killSwitch.stopTicket();
    m_killSwitch.requestCancel();
    EXPECT_EQ(awaitTask(m_gate.acquire(u"emulator-5554"_s, run, 10s, waitNotes())), std::nullopt);
    EXPECT_TRUE(m_notes.isEmpty());
    EXPECT_FALSE(m_gate.isBusy());
}

TEST_F(FlutterDeviceGateTest, LatchLeftByAnEarlierStopDoesNotHoldBackANewRun)
{
    m_killSwitch.requestCancel();
    ASSERT_TRUE(m_killSwitch.isCancelled());
    EXPECT_TRUE(acquire(u"emulator-5554"_s));
    EXPECT_TRUE(m_notes.isEmpty());
}

TEST_F(FlutterDeviceGateTest, HandedOffAppKeepsItsDeviceUntilItExitsButNeverAgainstANewerOwner)
{
    const std::optional<Lease> launch = acquire(u"iphone-1"_s);
    ASSERT_TRUE(launch);
    FakeRun app = startFake({u"hang"_s});
    // The hand-off clears the busy flag but replaces the owner by a token with the lingering
    // prefix. Other devices are free from then on, while this one still makes the next run wait.
    m_gate.handOffLingeringRun(*launch, app.process.get());
    EXPECT_FALSE(m_gate.isBusy());
    EXPECT_EQ(m_gate.ownerOf(u"iphone-1"_s), u"lingering:"_s + launch->token);

    // Another device is free at once: the hand-off cleared the busy flag.
    const std::optional<Lease> other = acquire(u"emulator-5554"_s);
    ASSERT_TRUE(other);
    EXPECT_TRUE(m_notes.isEmpty());
    m_gate.release(*other);

    const std::optional<Lease> next = acquire(u"iphone-1"_s);
    ASSERT_TRUE(next);
    // Here the wait comes from the lingering owner, as the busy flag had been cleared before.
    EXPECT_EQ(m_notes, (QStringList{kBusy, kTookOver}));

    app.process->signalGroup(SIGTERM);
    ASSERT_TRUE(awaitExit(*app.process));
    // The app that exits is no longer the owner on record. If its exit cleared the device without
    // comparing tokens, the newer run would lose its lock.
    EXPECT_EQ(m_gate.ownerOf(u"iphone-1"_s), next->token);
}

TEST_F(FlutterDeviceGateTest, LingeringOwnerIsClearedWhenItsAppExits)
{
    const std::optional<Lease> launch = acquire(u"iphone-1"_s);
    ASSERT_TRUE(launch);
    FakeRun app = startFake({u"hang"_s});
    m_gate.handOffLingeringRun(*launch, app.process.get());
    ASSERT_TRUE(m_gate.ownerOf(u"iphone-1"_s));

    app.process->signalGroup(SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !m_gate.ownerOf(u"iphone-1"_s); }));

    const std::optional<Lease> exited = acquire(u"iphone-2"_s);
    ASSERT_TRUE(exited);
    FakeRun done = launchFake({u"exit"_s, u"0"_s});
    ASSERT_TRUE(awaitExit(*done.process));
    // The process had ended before the hand-off, so no later exit would clear a lingering owner;
    // the hand-off must leave none behind.
    m_gate.handOffLingeringRun(*exited, done.process.get());
    EXPECT_EQ(m_gate.ownerOf(u"iphone-2"_s), std::nullopt);
}

TEST_F(FlutterDeviceGateTest, ResetAndTakeoverFreeTheLock)
{
    ASSERT_TRUE(acquire(u"emulator-5554"_s));
    m_gate.forceTakeover(u"EMULATOR-5554 "_s);
    EXPECT_FALSE(m_gate.isBusy());
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), std::nullopt);

    ASSERT_TRUE(acquire(u"emulator-5554"_s));
    ASSERT_TRUE(acquire(u"macos"_s));
    m_gate.resetAllLocks();
    EXPECT_FALSE(m_gate.isBusy());
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), std::nullopt);
    EXPECT_EQ(m_gate.ownerOf(u"macos"_s), std::nullopt);
}

// The stale-process and lockfile cleanup, with the fake ps and every sweep recorded.
class FlutterCleanupTest : public FlutterDeviceGateTest
{
protected:
    void SetUp() override { ToolPaths::Testing::setFakeFolder(fakeToolsFolder()); }
    // The overrides apply to the whole process and would leak into later tests. Lockfiles are
    // deleted under the home folder, where makeLockfile puts them; paths the gate lists elsewhere
    // are left alone.
    void TearDown() override
    {
        ToolPaths::Testing::reset();
        qunsetenv("QEL_FAKE_PS_LISTING");
        qunsetenv("QEL_FAKE_PS_THEN");
        for (const QString &path : FlutterDeviceGate::lockfilePaths()) {
            if (path.startsWith(QDir::homePath()))
                QFile::remove(path);
        }
    }

    // Lists these command lines as the running processes.
    void listProcesses(const QStringList &commandLines)
    {
        qputenv("QEL_FAKE_PS_LISTING", writeListing(u"ps-listing"_s, commandLines).toUtf8());
    }
    // From the second listing on, these are the running processes.
    void thenListProcesses(const QStringList &commandLines)
    {
        qputenv("QEL_FAKE_PS_THEN", writeListing(u"ps-then"_s, commandLines).toUtf8());
    }
    QString writeListing(const QString &name, const QStringList &commandLines)
    {
        QFile listing(m_folder.filePath(name));
        EXPECT_TRUE(listing.open(QIODevice::WriteOnly));
        listing.write(commandLines.join(u'\n').toUtf8() + '\n');
        return listing.fileName();
    }

    // A lockfile where the Flutter SDK in the home folder keeps it.
    static QString makeLockfile(const QString &sdk)
    {
        const QString path = QDir::homePath() + u'/' + sdk + u"/bin/cache/lockfile"_s;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    LineHandler lines()
    {
        return [this](const QString &line) { m_lines.append(line); };
    }

    RecordingProcessKiller m_killer;
    QTemporaryDir m_folder;
    QStringList m_lines;
    // The project whose run is prepared: its folder is all a sweep may reach.
    const QString m_project = AppPaths::projectsRoot() + u"/app"_s;
};

TEST_F(FlutterCleanupTest, PreflightWithoutADeviceOnlyFreesTheLock)
{
    ASSERT_TRUE(acquire(u"emulator-5554"_s));
    // An empty identifier is treated like a missing one. The first round frees the lock; the
    // second finds nothing to free and gives the same single line.
    for (const std::optional<QString> &device : {std::optional<QString>(), std::optional(QString())}) {
        m_lines.clear();
        awaitTask(m_gate.stopPriorRuns(device, m_project, lines()));
        EXPECT_EQ(m_lines, QStringList{u"[qel] Flutter device gate ready"_s});
    }
    EXPECT_FALSE(m_gate.isBusy());
    EXPECT_EQ(m_gate.ownerOf(u"emulator-5554"_s), std::nullopt);
    EXPECT_TRUE(m_killer.sweeps().isEmpty());
}

TEST_F(FlutterCleanupTest, PreflightForADeviceSweepsItsRunsLiterallyThenTheStaleToolAndItsLockfiles)
{
    // The identifier holds characters with a meaning in regular expressions: the dot, the
    // parentheses and the star. They have to reach the sweep unchanged and stand for themselves.
    const QString device = u"00008030-001A.35E(2)*"_s;
    ASSERT_TRUE(acquire(device));
    const QString sdkLock = makeLockfile(u"development/flutter"_s);
    const QString homeLock = makeLockfile(u"flutter"_s);

    awaitTask(m_gate.stopPriorRuns(device, m_project, lines()));

    EXPECT_FALSE(m_gate.isBusy());
    EXPECT_EQ(m_gate.ownerOf(device), std::nullopt);
    // Two sweeps for the device come first, then the general patterns. How many of those run
    // depends on a time budget, so the test counts on the first one alone.
    ASSERT_GE(m_killer.sweeps().size(), 3);
    EXPECT_EQ(m_killer.sweeps().at(0), QStringList{u"flutter_tools.snapshot run … "_s + device});
    EXPECT_EQ(m_killer.sweeps().at(1), QStringList{u"flutter run … "_s + device});
    EXPECT_EQ(m_killer.sweeps().at(2), QStringList{kStalePatterns.first()});
    EXPECT_EQ(m_killer.sweptFolders(), QStringList(m_killer.sweptFolders().size(), m_project))
        << "a sweep reached beyond the project's folder";
    EXPECT_EQ(m_lines,
              (QStringList{u"[qel] Ensuring no other Flutter session is targeting "_s + device + u"…"_s,
                           u"[qel] Cleared stale Flutter CLI processes"_s, u"[qel] Cleared Flutter lock: "_s + sdkLock,
                           u"[qel] Cleared Flutter lock: "_s + homeLock,
                           u"[qel] Device preflight done — continuing iOS build"_s}));
    EXPECT_FALSE(QFile::exists(sdkLock));
    EXPECT_FALSE(QFile::exists(homeLock));
}

TEST_F(FlutterCleanupTest, PreflightEndsTheProjectsRunsAimedAtTheDeviceOnly)
{
    const QString project = AppPaths::projectsRoot() + u"/app"_s;
    ASSERT_TRUE(QDir().mkpath(project));
    QTemporaryDir elsewhere;
    // Beside the run that has to end stand three that must go on. listing names the device in the
    // same folder, but its command is devices and not run. terminal and anotherProjects have the
    // same command line as aimed and differ in their working folder, which is what spares them.
    FakeRun aimed = startFake({u"hang"_s, u"flutter"_s, u"run"_s, u"-d"_s, u"emulator-5554"_s}, project);
    FakeRun listing = startFake({u"hang"_s, u"flutter_tools.snapshot"_s, u"devices"_s, u"emulator-5554"_s}, project);
    FakeRun terminal = startFake({u"hang"_s, u"flutter"_s, u"run"_s, u"-d"_s, u"emulator-5554"_s}, elsewhere.path());
    const QString other = AppPaths::projectsRoot() + u"/blog"_s;
    ASSERT_TRUE(QDir().mkpath(other));
    FakeRun anotherProjects = startFake({u"hang"_s, u"flutter"_s, u"run"_s, u"-d"_s, u"emulator-5554"_s}, other);

    awaitTask(m_gate.stopPriorRuns(u"emulator-5554"_s, project, lines()));

    ASSERT_TRUE(awaitExit(*aimed.process));
    EXPECT_EQ(aimed.process->exitCode(), SIGTERM);
    EXPECT_TRUE(listing.process->isRunning());
    EXPECT_TRUE(terminal.process->isRunning());
    EXPECT_TRUE(anotherProjects.process->isRunning()) << "another project's run, this program's too, goes on";
}

struct BusyCase {
    const char *name;
    QStringList commandLines;
    bool busy;
};

class FlutterCliBusyTest : public FlutterCleanupTest, public ::testing::WithParamInterface<BusyCase>
{
};

TEST_P(FlutterCliBusyTest, CountsOnlyRunsBuildsAndAssembles)
{
    listProcesses(GetParam().commandLines);
    EXPECT_EQ(awaitTask(FlutterDeviceGate::isFlutterCliBusy()), GetParam().busy);
}

// The plain run command has to be followed by a blank and arguments, so RunAtTheLineEnd is idle.
// The match heeds letter case, and a line that mentions doctor is left out even when it also names
// a run. One matching line among others is enough, as in RunWithArguments.
INSTANTIATE_TEST_SUITE_P(
    Listings, FlutterCliBusyTest,
    ::testing::Values(
        BusyCase{"Idle", {u"/usr/bin/zsh"_s, u"/usr/lib/firefox/firefox"_s}, false},
        BusyCase{"DevicesAndPubOnly",
                 {u"dart flutter_tools.snapshot devices --machine"_s, u"dart flutter_tools.snapshot pub get"_s},
                 false},
        BusyCase{"RunWithArguments", {u"/usr/bin/zsh"_s, u"/opt/flutter/bin/flutter run -d macos"_s}, true},
        BusyCase{"RunAtTheLineEnd", {u"/opt/flutter/bin/flutter run"_s}, false},
        BusyCase{"SnapshotBuild", {u"dart /opt/flutter/bin/cache/flutter_tools.snapshot build apk"_s}, true},
        BusyCase{"SnapshotAssemble", {u"dart flutter_tools.snapshot assemble --output=build"_s}, true},
        BusyCase{"DoctorBesideARun", {u"dart flutter_tools.snapshot doctor flutter_tools.snapshot run"_s}, false},
        BusyCase{"BuildWithArguments", {u"flutter build ios --release"_s}, true},
        BusyCase{"OtherLetterCase", {u"Flutter Run -d macos"_s}, false}),
    CaseName());

TEST_F(FlutterCleanupTest, ProcessListThatCannotBeReadCountsAsIdle)
{
    // The temporary folder holds no ps, so there is no listing to read. Counting that as idle
    // means that no sweep starts without a tool having been seen.
    ToolPaths::Testing::setFakeFolder(m_folder.path());
    EXPECT_FALSE(awaitTask(FlutterDeviceGate::isFlutterCliBusy()));
}

TEST_F(FlutterCleanupTest, IdleToolKeepsItsProcessesAndOnlyLosesItsLockfiles)
{
    listProcesses({u"dart flutter_tools.snapshot devices"_s});
    const QString lock = makeLockfile(u"flutter"_s);
    const QString temporary = m_folder.filePath(u"flutter_tools.lock"_s);
    QFile(temporary).open(QIODevice::WriteOnly);
    const std::optional<QByteArray> tmpdir =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    // Points the temporary folder the gate searches at the test's own, where flutter_tools.lock is
    // waiting.
    qputenv("TMPDIR", m_folder.path().toUtf8());

    awaitTask(FlutterDeviceGate::clearStaleStartupLock(m_project, lines()));
    if (tmpdir)
        qputenv("TMPDIR", *tmpdir);
    else
        qunsetenv("TMPDIR");

    EXPECT_TRUE(m_killer.sweeps().isEmpty());
    EXPECT_EQ(m_lines,
              (QStringList{u"[qel] Cleared Flutter lock: "_s + lock, u"[qel] Cleared Flutter lock: "_s + temporary}));
    EXPECT_FALSE(QFile::exists(temporary));

    m_lines.clear();
    FlutterDeviceGate::removeLockfiles(lines());
    EXPECT_TRUE(m_lines.isEmpty());
}

TEST_F(FlutterCleanupTest, BusyToolIsSweptBeforeItsLockfilesGo)
{
    listProcesses({u"/opt/flutter/bin/flutter run -d macos"_s});
    // The first listing leads to the sweep, the second shows the tool gone. Without this change
    // the gate would take the tool for one still running and keep the lockfile.
    thenListProcesses({u"/usr/bin/zsh"_s});
    const QString lock = makeLockfile(u"development/flutter"_s);

    awaitTask(FlutterDeviceGate::clearStaleStartupLock(m_project, lines(), 1500ms));

    EXPECT_EQ(m_lines,
              (QStringList{u"[qel] Flutter CLI busy — clearing stale run/build…"_s,
                           u"[qel] Cleared stale Flutter CLI processes"_s, u"[qel] Cleared Flutter lock: "_s + lock}));
    ASSERT_FALSE(m_killer.sweeps().isEmpty());
    EXPECT_EQ(m_killer.sweeps().first(), QStringList{kStalePatterns.first()});
}

TEST_F(FlutterCleanupTest, SweepOfStaleToolsRunsItsPatternsInOrderEvenWithNoBudget)
{
    awaitTask(FlutterDeviceGate::forceKillStaleFlutterCli(m_project, lines(), 0ms));

    // At least 0.5 s: the first pattern always runs, the others while the budget lasts.
    ASSERT_FALSE(m_killer.sweeps().isEmpty());
    // The number of sweeps varies with the time each one takes, so those that ran are compared
    // with the pattern at their place instead of with the whole list.
    for (qsizetype i = 0; i < m_killer.sweeps().size(); ++i)
        EXPECT_EQ(m_killer.sweeps().at(i), QStringList{kStalePatterns.at(i)});
    EXPECT_EQ(m_lines, QStringList{u"[qel] Cleared stale Flutter CLI processes"_s});
}

// A tool the sweep may not end (a terminal's run outside the projects folder) still holds the lock.
TEST_F(FlutterCleanupTest, ALockStaysWhileAFlutterToolTheSweepSparedStillRuns)
{
    // No second listing is set, so the tool still shows after the sweep, like one the sweep may
    // not reach. Removing the lockfile then would take it from a living process.
    listProcesses({u"/opt/flutter/bin/flutter run -d emulator-5554"_s});
    const QString lock = makeLockfile(u"development/flutter"_s);

    awaitTask(FlutterDeviceGate::clearStaleStartupLock(m_project, lines(), 500ms));

    EXPECT_EQ(m_lines, (QStringList{u"[qel] Flutter CLI busy — clearing stale run/build…"_s,
                                    u"[qel] Cleared stale Flutter CLI processes"_s,
                                    u"[qel] Another Flutter tool is still running — its lock stays"_s}));
    EXPECT_TRUE(QFile::exists(lock));
}

} // namespace
