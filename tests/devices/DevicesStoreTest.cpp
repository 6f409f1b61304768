#include "devices/DevicesStore.h"

#include "DevicesTestSupport.h"

#include "common/ToolPathsTesting.h"
#include "service/APIClient.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/run/BuildProcessKillSwitch.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kNoDevices = u"No Flutter devices — start an emulator or plug in a phone"_s;

// The devices that the cases share. The simulator and the Android emulator pass true as the last
// argument, which marks them as emulators; the others leave it out.
const ScannedDevice kMac = scanned(u"macos"_s, u"macOS"_s, u"darwin"_s, u"desktop"_s);
const ScannedDevice kSimulator = scanned(u"SIM-1"_s, u"iPhone 15 Simulator"_s, u"ios"_s, u"mobile"_s, true);
const ScannedDevice kIPhone = scanned(u"00008110-000A"_s, u"Ada's iPhone"_s, u"ios"_s, u"mobile"_s);
const ScannedDevice kAndroidEmulator =
    scanned(u"emulator-5554"_s, u"sdk gphone64"_s, u"android-arm64"_s, u"mobile"_s, true);
const ScannedDevice kChrome = scanned(u"chrome"_s, u"Chrome"_s, u"web-javascript"_s, u"web"_s);

class DevicesStoreTest : public StandInTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first and the fake tool folder is in place before the store
        // exists, so the store does not meet the machine's real tools.
        StandInTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        store = std::make_unique<DevicesStore>(u"p1"_s, APIClient::shared(), scriptedRunners(script));
        // The store reads the time through this function, so a test ages a device list by
        // assigning to now instead of waiting.
        store->setClock([this] { return now; });
        // Millisecond pauses keep the real waits short; the lookup limit stays at 2 s.
        store->setTiming(
            {.takeOverPause = 10ms, .staleSessionPause = 10ms, .keepAlivePeriod = 20ms, .flutterLookup = 2s});
    }
    void TearDown() override
    {
        // The store goes first, while the clock member it reads and the base fixture are still
        // there.
        store.reset();
        BuildProcessKillSwitch::shared().endSession();
        ToolPaths::Testing::reset();
        StandInTest::TearDown();
    }

    // Loads the script with one scan result and lets refresh run to its end. Leaving out the error
    // clears the one from an earlier call. Without force the store may decide not to scan, and the
    // new result then stays unread.
    void scanWith(QList<ScannedDevice> devices, std::optional<QString> error = std::nullopt, bool force = false)
    {
        script->devices = std::move(devices);
        script->scanError = std::move(error);
        awaitTask(store->refresh(force));
    }

    // Shared with the runners inside the store, so changes made after the store was built still
    // reach its next scan.
    std::shared_ptr<RunnerScript> script = std::make_shared<RunnerScript>();
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(3, 0), Qt::UTC);
    std::unique_ptr<DevicesStore> store;
    // An empty folder; used as the fake tool folder, it makes Flutter look uninstalled.
    QTemporaryDir noTools;
};

TEST_F(DevicesStoreTest, StartsWithEveryFieldAtItsInitialValueAndScansNothing)
{
    EXPECT_FALSE(store->online());
    EXPECT_TRUE(store->devices().isEmpty());
    EXPECT_EQ(store->mode(), u"run"_s);
    EXPECT_EQ(store->frameworkLabel(), u"Flutter"_s);
    EXPECT_EQ(store->packageManagerLabel(), u"pub"_s);
    EXPECT_EQ(store->runtimeLabel(), u"Dart"_s);
    EXPECT_EQ(store->jobAttempt(), 0);
    EXPECT_FALSE(store->hostName());
    EXPECT_FALSE(store->keepAliveRunning());
    EXPECT_EQ(script->listCalls, 0);
}

struct RefreshCase {
    const char *name;
    bool firstScanListsDevices;
    qint64 secondsLater;
    bool force;
    bool scansAgain;
};

class RefreshRule : public DevicesStoreTest, public ::testing::WithParamInterface<RefreshCase>
{
};

TEST_P(RefreshRule, ScansOnlyWhenTheKnownListIsOldOrMissingOrForced)
{
    const RefreshCase &c = GetParam();
    // The first scan stamps the time from which the case's secondsLater is measured.
    scanWith(c.firstScanListsDevices ? QList{kIPhone} : QList<ScannedDevice>{});
    ASSERT_EQ(script->listCalls, 1);

    now = now.addSecs(c.secondsLater);
    awaitTask(store->refresh(c.force));

    EXPECT_EQ(script->listCalls, c.scansAgain ? 2 : 1);
}

// A known list stays fresh for less than 45 seconds: 44 keeps it and 45 scans. An empty list has
// no such grace, and force skips the check. With the clock set back 120 seconds the age is
// negative, which still counts as fresh.
INSTANTIATE_TEST_SUITE_P(Cases, RefreshRule,
                         ::testing::Values(RefreshCase{"TenSecondsAfterAListingKeepsIt", true, 10, false, false},
                                           RefreshCase{"FortyFourSecondsAfterKeepsIt", true, 44, false, false},
                                           RefreshCase{"FortyFiveSecondsAfterScans", true, 45, false, true},
                                           RefreshCase{"TenSecondsAfterAnEmptyScanScans", false, 10, false, true},
                                           RefreshCase{"ForcedOneSecondAfterScans", true, 1, true, true},
                                           RefreshCase{"ClockSetBackKeepsIt", true, -120, false, false}),
                         CaseName());

TEST_F(DevicesStoreTest, MaintainScansOnEveryTurnWhileNoDeviceIsKnown)
{
    // The clock stands still here, so the three scans come from the missing devices and not from
    // an old list.
    for (int turn = 1; turn <= 3; ++turn)
        awaitTask(store->maintain());
    EXPECT_EQ(script->listCalls, 3);
    EXPECT_EQ(store->status(), kNoDevices);
}

TEST_F(DevicesStoreTest, FailedScanIsRememberedSoNoRetryWithinTheIntervalWhileDevicesAreKnown)
{
    scanWith({kIPhone});
    now = now.addSecs(50);
    scanWith({}, u"flutter devices timed out"_s);
    // Now 60 seconds after the good listing but only 10 after the failed scan. The count staying
    // at 2 shows that the interval runs from the last attempt, not from the last success.
    now = now.addSecs(10);
    awaitTask(store->maintain());
    EXPECT_EQ(script->listCalls, 2);
}

TEST_F(DevicesStoreTest, ScanWithDevicesPublishesThemInOrderWithHostAndStatus)
{
    QSignalSpy changes(store.get(), &DevicesStore::fieldChanged);
    scanWith({kMac, kIPhone});

    ASSERT_EQ(store->devices().size(), 2);
    EXPECT_EQ(store->devices().at(0).id, u"macos"_s);
    // The Mac comes first in the list, yet the phone is selected, so the choice goes by preference
    // and not by position.
    EXPECT_EQ(store->selectedId(), kIPhone.id);
    EXPECT_TRUE(store->online());
    EXPECT_TRUE(store->hostName().has_value());
    EXPECT_FALSE(store->hostName()->isEmpty());
    EXPECT_EQ(store->status(), u"Local · 2 device(s) · Mac native"_s);
    QList<DevicesStore::Field> order;
    for (const QList<QVariant> &change : changes)
        order.append(change.at(0).value<DevicesStore::Field>());
    // The order is part of the contract: the new list is announced before the selection made from
    // it, and the status text comes last. LastScanError is announced although this scan had no
    // error.
    EXPECT_EQ(order,
              (QList{DevicesStore::Field::LastScanError, DevicesStore::Field::Devices, DevicesStore::Field::SelectedId,
                     DevicesStore::Field::Online, DevicesStore::Field::HostName, DevicesStore::Field::Status}));
}

TEST_F(DevicesStoreTest, OneDeviceReadsOneDeviceInTheStatus)
{
    scanWith({kChrome});
    // The text is the same for one device as for several; only the number changes.
    EXPECT_EQ(store->status(), u"Local · 1 device(s) · Mac native"_s);
}

struct SelectionCase {
    const char *name;
    QString selectedBefore;
    QList<ScannedDevice> scan;
    QString selectedAfter;
};

class SelectionRule : public DevicesStoreTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(SelectionRule, KeepsAListedSelectionElseTakesThePreferredDevice)
{
    const SelectionCase &c = GetParam();
    // Sets the choice before there is a list, so the scan has to decide whether that id survives.
    store->setSelectedId(c.selectedBefore);
    scanWith(c.scan);
    EXPECT_EQ(store->selectedId(), c.selectedAfter);
}

// A selection that is still listed stays even when a preferred device is there: the Mac keeps its
// place beside the iPhone. An empty or vanished id is replaced.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionRule,
                         ::testing::Values(SelectionCase{"NoneTakesThePreferred", u""_s, {kMac, kIPhone}, kIPhone.id},
                                           SelectionCase{"StillListedStays", kMac.id, {kMac, kIPhone}, kMac.id},
                                           SelectionCase{"GoneIsReplacedByThePreferred",
                                                         u"gone"_s,
                                                         {kMac, kAndroidEmulator},
                                                         kAndroidEmulator.id}),
                         CaseName());

struct EmptyScanCase {
    const char *name;
    bool devicesKnown;
    std::optional<QString> error;
    // Read only when no devices were known; the other cases expect the earlier status to stay.
    QString statusWhenNoneKnown;
};

class EmptyScan : public DevicesStoreTest, public ::testing::WithParamInterface<EmptyScanCase>
{
};

TEST_P(EmptyScan, KeepsAKnownListAndOnlyNotesTheErrorElseShowsIt)
{
    const EmptyScanCase &c = GetParam();
    if (c.devicesKnown) {
        scanWith({kMac, kIPhone});
        // 60 seconds is past the 45 second limit, so the unforced scan below really runs. Without
        // this step the store would keep its fresh list and the case would prove nothing about
        // empty scans.
        now = now.addSecs(60);
    }
    // Taken just before the empty scan. With no known devices these are the initial values, so the
    // same comparisons show that the store stays offline with an empty list.
    const QList<FlutterDeviceItem> devicesBefore = store->devices();
    const QString selectedBefore = store->selectedId();
    const bool onlineBefore = store->online();
    const auto hostBefore = store->hostName();
    const QString statusBefore = store->status();

    scanWith({}, c.error);

    // The error follows the latest scan even when the old list is kept, and an empty scan without
    // an error leaves it empty.
    EXPECT_EQ(store->lastScanError(), c.error);
    EXPECT_EQ(store->devices(), devicesBefore);
    EXPECT_EQ(store->selectedId(), selectedBefore);
    EXPECT_EQ(store->online(), onlineBefore);
    EXPECT_EQ(store->hostName(), hostBefore);
    EXPECT_EQ(store->status(), c.devicesKnown ? statusBefore : c.statusWhenNoneKnown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyScan,
    ::testing::Values(EmptyScanCase{"KnownListWithError", true, u"flutter devices timed out"_s, {}},
                      EmptyScanCase{"KnownListWithoutError", true, std::nullopt, {}},
                      EmptyScanCase{"NoneKnownWithError", false, u"flutter devices timed out"_s,
                                    u"flutter devices timed out"_s},
                      EmptyScanCase{"NoneKnownWithoutError", false, std::nullopt, kNoDevices}),
    CaseName());

struct PreferredCase {
    const char *name;
    QList<FlutterDeviceItem> devices;
    // Empty only for an empty list; otherwise some device is picked.
    std::optional<QString> preferred;
};

class PreferredDevice : public ::testing::TestWithParam<PreferredCase>
{
};

TEST_P(PreferredDevice, ConnectedIPhoneBeatsSimulatorBeatsTheRest)
{
    EXPECT_EQ(DevicesStore::preferredDeviceId(GetParam().devices), GetParam().preferred);
}

// The name counts as well as the flags: a desktop entry called "Ada's iPad" beats a simulator, and
// "iPad Simulator" beats the Mac and Chrome without its emulator flag set. With only Chrome and
// the Mac there is nothing to prefer, and Chrome wins as the first in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferredDevice,
    ::testing::Values(
        PreferredCase{
            "MacSimulatorIPhone", {deviceItem(kMac), deviceItem(kSimulator), deviceItem(kIPhone)}, kIPhone.id},
        PreferredCase{"MacAndroidEmulator", {deviceItem(kMac), deviceItem(kAndroidEmulator)}, kAndroidEmulator.id},
        PreferredCase{"ChromeMac", {deviceItem(kChrome), deviceItem(kMac)}, kChrome.id},
        PreferredCase{"SimulatorByNameOnlyIsSecondTier",
                      {deviceItem(kMac), deviceItem(scanned(u"S"_s, u"iPad Simulator"_s, u"ios"_s, u"mobile"_s)),
                       deviceItem(kChrome)},
                      u"S"_s},
        PreferredCase{
            "DesktopNamingAnIPadIsFirstTier",
            {deviceItem(kSimulator), deviceItem(scanned(u"sidecar"_s, u"Ada's iPad"_s, u"darwin"_s, u"desktop"_s))},
            u"sidecar"_s},
        PreferredCase{"Empty", {}, std::nullopt}),
    CaseName());

TEST_F(DevicesStoreTest, KeepAliveRunsOnceAndStopsCleanly)
{
    // Stopping before a start must do nothing, and below a second start must leave the keep-alive
    // running until a single stop.
    store->stopKeepAlive();
    EXPECT_FALSE(store->keepAliveRunning());
    store->startKeepAlive();
    store->startKeepAlive();
    EXPECT_TRUE(store->keepAliveRunning());
    store->stopKeepAlive();
    EXPECT_FALSE(store->keepAliveRunning());
    store->startKeepAlive();
    // The loop holds the store weakly and ends at its next check.
    store.reset();
    // 50 ms covers more than two keep-alive periods of 20 ms, so the loop gets to its check while
    // the test is still there to notice a crash.
    awaitTask(sleepFor(50ms, {}));
}

struct ConnectCase {
    const char *name;
    QList<ScannedDevice> devices;
    std::optional<QString> error;
    bool flutterInstalled;
    bool online;
    QString status;
};

class ConnectMatrix : public DevicesStoreTest, public ::testing::WithParamInterface<ConnectCase>
{
};

TEST_P(ConnectMatrix, SetsOnlineAndStatusAndStartsTheKeepAlive)
{
    const ConnectCase &c = GetParam();
    // Swapped before connect, which looks for Flutter when the scan brings no device.
    if (!c.flutterInstalled)
        ToolPaths::Testing::setFakeFolder(noTools.path());
    // Set directly, because scanWith would also refresh and the store would then hold devices
    // before connect ran.
    script->devices = c.devices;
    script->scanError = c.error;

    awaitTask(store->connect(true));

    EXPECT_EQ(store->online(), c.online);
    EXPECT_EQ(store->status(), c.status);
    // Checked for the offline cases too: the keep-alive runs after a failed connect, so a device
    // plugged in later can still be found.
    EXPECT_TRUE(store->keepAliveRunning());
    EXPECT_FALSE(store->connecting());
}

// A listed device or an installed Flutter is enough to be online. With no device the scan error
// becomes the status whether or not Flutter is there; without an error the text depends on Flutter
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectMatrix,
    ::testing::Values(
        ConnectCase{"TwoDevices",
                    {kMac, kIPhone},
                    std::nullopt,
                    true,
                    true,
                    u"Local devices ready · 2 · Mac native (~/QEL-Projects)"_s},
        ConnectCase{"NoDeviceFlutterNoError",
                    {},
                    std::nullopt,
                    true,
                    true,
                    u"Flutter ready — start an emulator or plug in a phone"_s},
        ConnectCase{"NoDeviceFlutterWithError",
                    {},
                    u"No JSON from flutter devices"_s,
                    true,
                    true,
                    u"No JSON from flutter devices"_s},
        ConnectCase{"NoDeviceNoFlutter", {}, std::nullopt, false, false, kNoDevices},
        ConnectCase{"NoDeviceNoFlutterWithError", {}, u"Flutter not found."_s, false, false, u"Flutter not found."_s}),
    CaseName());

TEST_F(DevicesStoreTest, SecondConnectWhileOneRunsChangesNothing)
{
    script->devices = {kIPhone};
    // The closed gate holds the first connect inside its scan, which gives the second call a
    // running one to meet.
    script->scanGate.closed = true;
    auto first = store->connect(true);
    ASSERT_TRUE(store->connecting());
    ASSERT_EQ(store->status(), u"Rescanning local devices…"_s);
    // Created after the first call's own changes, so a signal counted here would come from the
    // second call.
    QSignalSpy changes(store.get(), &DevicesStore::fieldChanged);

    awaitTask(store->connect(false));
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(store->status(), u"Rescanning local devices…"_s);

    script->scanGate.open();
    awaitTask(std::move(first));
    // One scan in total shows that the second call was dropped, not queued behind the first.
    EXPECT_EQ(script->listCalls, 1);
    EXPECT_EQ(store->status(), u"Local devices ready · 1 · Mac native (~/QEL-Projects)"_s);
}

TEST_F(DevicesStoreTest, ForcedConnectScansAgainAlthoughTheListIsFresh)
{
    scanWith({kIPhone});
    now = now.addSecs(2);
    awaitTask(store->connect(true));
    EXPECT_EQ(script->listCalls, 2);
    // The list was just scanned, so the unforced call reuses it and the count stays at 2, yet the
    // ready status is still set.
    awaitTask(store->connect(false));
    EXPECT_EQ(script->listCalls, 2);
    EXPECT_EQ(store->status(), u"Local devices ready · 1 · Mac native (~/QEL-Projects)"_s);
}

TEST_F(DevicesStoreTest, StopMarksTheJobCancelledAndTellsTheService)
{
    // The three parts are the method, the path and the action, and they pick the cancel request
    // out of the recorded ones.
    const standin::RouteKey cancel{"POST", u"/api/workspace/flutter/build"_s, u"cancel"_s};
    BuildProcessKillSwitch::shared().beginSession();
    store->setBuilding(true);
    store->setJobErrors({u"lib/main.dart:3:1: Error: Expected ';' after this."_s});

    awaitTask(store->cancelActiveBuild());

    EXPECT_FALSE(store->building());
    EXPECT_EQ(store->jobStatus(), u"cancelled"_s);
    EXPECT_EQ(store->buildPhase(), u"cancelled"_s);
    EXPECT_EQ(store->status(), u"Build stopped"_s);
    EXPECT_EQ(store->currentCommand(), u"stopped"_s);
    // Only the start of the line is compared, because the number of killed processes that follows
    // depends on the run.
    EXPECT_TRUE(store->jobLogs().last().startsWith(u"[qel] Stop — cancelling build (killed "_s));
    // This line has a file position and an error text, so stopping keeps it at the front instead
    // of searching the log for another.
    EXPECT_EQ(store->jobErrors().first(), u"lib/main.dart:3:1: Error: Expected ';' after this."_s);
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
    // The request may reach the service after the task has ended, so its arrival is waited for.
    ASSERT_TRUE(waitUntil([&] { return standIn().count(cancel) == 1; }));
    const QJsonObject body = standIn().requests(cancel).first().json;
    EXPECT_EQ(body.value("projectId"_L1).toString(), u"p1"_s);
    // No job id was set, so the key is left out of the body instead of being sent empty.
    EXPECT_FALSE(body.contains("jobId"_L1));
}

TEST_F(DevicesStoreTest, StopDoesEveryLocalStepInOrderWhileTheServiceHoldsItsReply)
{
    const standin::RouteKey cancel{"POST", u"/api/workspace/flutter/build"_s, u"cancel"_s};
    // The service gets the request but holds its reply, so whatever is checked before releaseHeld
    // cannot depend on an answer.
    standIn().enqueue(cancel, standin::ScriptedReply::held(standin::ScriptedReply{}));
    BuildProcessKillSwitch::shared().beginSession();
    store->setBuildSteps({{u"build"_s, u"Building"_s, BuildStepState::Running, QString()},
                          {u"result"_s, u"Result"_s, BuildStepState::Pending, QString()}});
    store->setJobId(u"local-1a2b3c4d"_s);
    QList<DevicesStore::Field> fields;
    // Recording starts after the steps and the job id are set, so the list holds only what
    // stopping changes.
    QObject::connect(store.get(), &DevicesStore::fieldChanged, store.get(),
                     [&fields](DevicesStore::Field field) { fields.append(field); });

    auto stopping = store->cancelActiveBuild();
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));

    using F = DevicesStore::Field;
    // The log line comes first and the errors last, with the four step changes in between covering
    // the two steps. The running step fails as stopped by the user, and the pending one is marked
    // as cancelled.
    EXPECT_EQ(fields, (QList<F>{F::JobLogs, F::Building, F::BuildPhase, F::JobStatus, F::Status, F::CurrentCommand,
                                F::BuildSteps, F::BuildSteps, F::BuildSteps, F::BuildSteps, F::JobErrors}));
    EXPECT_EQ(store->buildSteps().at(0).state, BuildStepState::Failed);
    EXPECT_EQ(store->buildSteps().at(0).detail, u"Stopped by user"_s);
    EXPECT_EQ(store->buildSteps().at(1).detail, u"Build cancelled"_s);
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
    const QJsonObject body = standIn().requests(cancel).first().json;
    // The whole body is compared, so an extra key fails as well as a missing one.
    EXPECT_EQ(body,
              (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"action"_s, u"cancel"_s}, {u"jobId"_s, u"local-1a2b3c4d"_s}}));

    standIn().releaseHeld();
    awaitTask(std::move(stopping));
    // The id outlives the stop, so the stopped job can still be named.
    EXPECT_EQ(store->jobId(), u"local-1a2b3c4d"_s);
}

// The Build tab of a development server: its own stack, the live state after an earlier Stop, and
// the time it has run, moving on while it starts and kept once it ends.
TEST_F(DevicesStoreTest, AnOwnJobShowsItsStackItsStateAndItsElapsedTime)
{
    // Stopping first leaves a cancelled phase and a "stopped" command behind, which the new job
    // has to replace.
    awaitTask(store->cancelActiveBuild());
    ASSERT_EQ(store->buildPhase(), u"cancelled"_s);
    // Starts from the default timing, so this replaces the fixture's short pauses and shortens
    // only the elapsed tick.
    DevicesStore::Timing timing;
    timing.elapsedTick = 5ms;
    store->setTiming(timing);

    store->beginOwnJob(u"local-00000001"_s, u"Next.js"_s, u"npm"_s, u"Node"_s);
    EXPECT_EQ(store->jobId(), u"local-00000001"_s);
    EXPECT_EQ(store->frameworkLabel(), u"Next.js"_s);
    EXPECT_EQ(store->packageManagerLabel(), u"npm"_s);
    EXPECT_EQ(store->runtimeLabel(), u"Node"_s);
    EXPECT_TRUE(store->building());
    EXPECT_EQ(store->jobStatus(), u"running"_s);
    EXPECT_EQ(store->buildPhase(), u"starting_preview"_s);
    EXPECT_TRUE(store->currentCommand().isEmpty()) << "the stopped run's command is not this run's";
    EXPECT_TRUE(store->jobLogs().isEmpty());
    EXPECT_TRUE(store->jobErrors().isEmpty());
    EXPECT_EQ(store->buildElapsedLabel(), u"00:00"_s);

    // 65 seconds on the test clock read as 01:05. The label changes at the next tick, 5 ms of real
    // time, hence the wait.
    now = now.addSecs(65);
    EXPECT_TRUE(waitUntil([&] { return store->buildElapsedLabel() == u"01:05"_s; }));

    store->finishOwnJob(u"success"_s);
    EXPECT_FALSE(store->building());
    EXPECT_EQ(store->jobStatus(), u"success"_s);
    EXPECT_EQ(store->buildPhase(), u"completed"_s);
    // A label still counting would go on to 01:35. The 100 ms below give some twenty ticks the
    // chance to show it.
    now = now.addSecs(30);
    QSignalSpy changes(store.get(), &DevicesStore::fieldChanged);
    EXPECT_FALSE(waitUntil([&] { return !changes.isEmpty(); }, 100ms)) << "the time stops with the run";
    EXPECT_EQ(store->buildElapsedLabel(), u"01:05"_s);
}

TEST_F(DevicesStoreTest, AnOwnJobThatFailsOrIsStoppedSaysSoInItsPhase)
{
    // Success turns into the phase "completed", while these two statuses are used as the phase
    // unchanged. The second pass also shows that a new job can begin after a failed one.
    for (const QString &status : {u"failed"_s, u"cancelled"_s}) {
        store->beginOwnJob(u"local-00000002"_s, u"Next.js"_s, u"npm"_s, u"Node"_s);
        store->finishOwnJob(status);
        EXPECT_EQ(store->jobStatus(), status);
        EXPECT_EQ(store->buildPhase(), status);
    }
}

TEST_F(DevicesStoreTest, StopWaitsForASilentServiceOnlyUntilItsLimit)
{
    const standin::RouteKey cancel{"POST", u"/api/workspace/flutter/build"_s, u"cancel"_s};
    standIn().enqueue(cancel, standin::ScriptedReply::held(standin::ScriptedReply{}));
    DevicesStore::Timing timing;
    // The held reply is not released in this test, so only this limit can end the wait. The 5 s
    // given to awaitTask are just an outer bound.
    timing.cancelRequestLimit = 100ms;
    store->setTiming(timing);

    awaitTask(store->cancelActiveBuild(), 5s);
    EXPECT_EQ(store->status(), u"Build stopped"_s);
    // Past the wait, the cancel still goes: a busy machine may not have sent it within the limit.
    EXPECT_TRUE(waitUntil([&] { return standIn().count(cancel) == 1; }));
}

TEST_F(DevicesStoreTest, StopWithoutQualifyingErrorLinesTakesThemFromTheRunLog)
{
    store->appendLog(u"lib/a.dart:1:2: Error: Undefined name 'x'."_s);
    // This text has no file position, so it does not count as an error line and the one in the log
    // replaces it.
    store->setJobErrors({u"something went sideways"_s});
    awaitTask(store->cancelActiveBuild());
    EXPECT_EQ(store->jobErrors(), QStringList{u"lib/a.dart:1:2: Error: Undefined name 'x'."_s});
}

TEST_F(DevicesStoreTest, LogKeepsItsLast1500LinesOnceItPasses2000AndDropsBlankLines)
{
    for (int i = 1; i <= 2000; ++i)
        store->appendLog(u"  line %1 "_s.arg(i));
    ASSERT_EQ(store->jobLogs().size(), 2000);
    EXPECT_EQ(store->jobLogs().first(), u"line 1"_s);
    // A line of blanks is dropped, so it neither fills the log nor sets off the cut.
    store->appendLog(u"   "_s);
    EXPECT_EQ(store->jobLogs().size(), 2000);

    store->appendLog(u"line 2001"_s);
    ASSERT_EQ(store->jobLogs().size(), 1500);
    EXPECT_EQ(store->jobLogs().first(), u"line 502"_s);
    EXPECT_EQ(store->jobLogs().last(), u"line 2001"_s);
    // Counts the lines ever appended, not those still held: the cut does not lower it and the
    // blank line did not raise it.
    EXPECT_EQ(store->jobLogAppendCount(), 2001u);
}

TEST_F(DevicesStoreTest, ReplacingTheLogCountsAsAReplacementNotAnAppend)
{
    store->appendLog(u"a"_s);
    const quint64 replacement = store->jobLogReplacement();
    store->setJobLogs({u"x"_s, u"y"_s});
    // The two counters let a reader tell new lines from a new log. Putting in two lines raises the
    // replacement count by one and leaves the append count at the single earlier append.
    EXPECT_EQ(store->jobLogReplacement(), replacement + 1);
    EXPECT_EQ(store->jobLogAppendCount(), 1u);
}

} // namespace
