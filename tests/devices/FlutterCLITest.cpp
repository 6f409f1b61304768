/*
 * Checks how the output of "flutter devices" becomes a DeviceScan. Two table suites hand text
 * straight to FlutterCLI::readDeviceList, so they start no process; the listing tests run a fake
 * flutter through FlutterCLI::listDevices and steer it by environment variables. Those tests share
 * a fixture that points ToolPaths at a folder of fakes, which has to happen before a listing looks
 * the tool up and is undone after each test. The last test goes through DevicesStore, to show that
 * a store built without runners lists devices the same way.
 */
#include "devices/FlutterCLI.h"

#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Compared word for word below. The first answers output from which no array could be cut, when
// standard error is silent too; the second answers a cut that is not a list of objects.
const QString kNoJson = u"No JSON from flutter devices"_s;
const QString kUnparsed = u"Could not parse flutter devices JSON"_s;

struct OutputCase {
    const char *name;
    QString standardOutput;
    QString standardError;
    QStringList ids;
    std::optional<QString> error;
};

class FlutterDeviceOutput : public ::testing::TestWithParam<OutputCase>
{
};

// Ids and error are compared in every case, so a failed read must yield no devices at all, and a
// successful one must leave the error unset.
TEST_P(FlutterDeviceOutput, IsReadAsADeviceListOrAnError)
{
    const DeviceScan scan = FlutterCLI::readDeviceList(GetParam().standardOutput, GetParam().standardError);
    QStringList ids;
    for (const ScannedDevice &device : scan.devices)
        ids.append(device.id);
    EXPECT_EQ(ids, GetParam().ids);
    EXPECT_EQ(scan.error, GetParam().error);
}

const QString kTwo = uR"([{"id":"a","name":"A"},{"id":"b","name":"B"}])"_s;

// The results agree with a cut from the last "[" to the last "]". With "[note]" after the array
// the cut is "[note]", which is no JSON; with "[ trailing" the last "[" stands behind the last
// "]", so there is nothing to cut and standard error is reported. That text is limited to 200
// characters, here from 250. One element that is no object spoils the whole list, even though the
// row before it has an id.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FlutterDeviceOutput,
    ::testing::Values(
        OutputCase{"EmptyArray", u"[]"_s, QString(), {}, std::nullopt},
        OutputCase{"BannerBeforeTheArray",
                   u"Waiting for devices...\n"_s + kTwo + u"\n"_s,
                   QString(),
                   {u"a"_s, u"b"_s},
                   std::nullopt},
        OutputCase{"BracketedNoteAfterTheArrayMovesTheCut", kTwo + u"\n[note]"_s, QString(), {}, kUnparsed},
        OutputCase{"OpenBracketAfterTheArray", kTwo + u"\n[ trailing"_s, u"oops"_s, {}, u"oops"_s},
        OutputCase{"NoBracketsNoError", u"nothing"_s, QString(), {}, kNoJson},
        OutputCase{"LongErrorIsCut", u"nothing"_s, QString(250, u'e'), {}, QString(200, u'e')},
        OutputCase{"ElementThatIsNoObject", uR"([{"id":"a"}, 3])"_s, QString(), {}, kUnparsed},
        OutputCase{"ObjectInsteadOfArray", uR"({"id":"a"})"_s, QString(), {}, kNoJson},
        // An empty id is no id: the device id stands in, and a row with neither is dropped.
        OutputCase{"RowsWithoutIdAreDropped",
                   uR"([{"name":"x"},{"id":"","deviceId":"d"},{"deviceId":"e"},{"id":"","deviceId":""}])"_s,
                   QString(),
                   {u"d"_s, u"e"_s},
                   std::nullopt}),
    CaseName{});

struct RowCase {
    const char *name;
    QString row;
    ScannedDevice device;
};

class FlutterDeviceRow : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(FlutterDeviceRow, ReadsTheFieldsWithTheirFallbacks)
{
    // The brackets make a one-element array, so a case needs to hold just its object.
    const DeviceScan scan = FlutterCLI::readDeviceList(u"["_s + GetParam().row + u"]"_s, QString());
    // Has to stop the test on failure, since first() must not be called on an empty list.
    ASSERT_EQ(scan.devices.size(), 1);
    const ScannedDevice &device = scan.devices.first();
    const ScannedDevice &expected = GetParam().device;
    EXPECT_EQ(device.id, expected.id);
    EXPECT_EQ(device.name, expected.name);
    EXPECT_EQ(device.category, expected.category);
    EXPECT_EQ(device.platform, expected.platform);
    EXPECT_EQ(device.emulator, expected.emulator);
}

// Takes the category before the platform, the reverse of scanned() in the shared test support.
// Both are strings, so a swap would compile.
ScannedDevice device(const QString &id, const QString &name, const QString &category, const QString &platform,
                     bool emulator = false)
{
    return ScannedDevice{.id = id, .name = name, .category = category, .platform = platform, .emulator = emulator};
}

// Each field has its own chain: the id falls back to deviceId, the name to the resulting id, the
// platform to platformType and then to "android". A missing category is derived from the platform:
// "web-javascript" gives web, "linux" and "darwin" give desktop, and the rest here give mobile.
// The comparison is case-sensitive, so "Web" becomes mobile. Values of the wrong JSON type count
// as missing: the name 7 gives way to the id "t", and the text "true" leaves emulator false.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlutterDeviceRow,
    ::testing::Values(
        RowCase{"Full", uR"({"id":"i","name":"N","category":"mobile","targetPlatform":"ios","emulator":true})"_s,
                device(u"i"_s, u"N"_s, u"mobile"_s, u"ios"_s, true)},
        RowCase{"OnlyAnId", uR"({"id":"i"})"_s, device(u"i"_s, u"i"_s, u"mobile"_s, u"android"_s)},
        RowCase{"DeviceIdAndPlatformType", uR"({"deviceId":"d","platformType":"linux"})"_s,
                device(u"d"_s, u"d"_s, u"desktop"_s, u"linux"_s)},
        RowCase{"WebPlatform", uR"({"id":"c","targetPlatform":"web-javascript"})"_s,
                device(u"c"_s, u"c"_s, u"web"_s, u"web-javascript"_s)},
        RowCase{"DarwinPlatform", uR"({"id":"m","targetPlatform":"darwin"})"_s,
                device(u"m"_s, u"m"_s, u"desktop"_s, u"darwin"_s)},
        RowCase{"CapitalWebIsMobile", uR"({"id":"w","targetPlatform":"Web"})"_s,
                device(u"w"_s, u"w"_s, u"mobile"_s, u"Web"_s)},
        // An empty text says no more than a missing key.
        RowCase{"EmptyPlatformFallsBack", uR"({"id":"e","targetPlatform":"","platformType":"web"})"_s,
                device(u"e"_s, u"e"_s, u"web"_s, u"web"_s)},
        RowCase{"EmptyPlatformsAreAndroid", uR"({"id":"e","targetPlatform":"","platformType":""})"_s,
                device(u"e"_s, u"e"_s, u"mobile"_s, u"android"_s)},
        RowCase{"EmptyNameIsTheId", uR"({"id":"n","name":""})"_s, device(u"n"_s, u"n"_s, u"mobile"_s, u"android"_s)},
        RowCase{"EmptyIdFallsBackToTheDeviceId", uR"({"id":"","deviceId":"d2"})"_s,
                device(u"d2"_s, u"d2"_s, u"mobile"_s, u"android"_s)},
        RowCase{"GivenCategoryIsKept", uR"({"id":"k","category":"custom","targetPlatform":"web"})"_s,
                device(u"k"_s, u"k"_s, u"custom"_s, u"web"_s)},
        RowCase{"EmulatorAsTextCountsAsAbsent", uR"({"id":"t","emulator":"true","name":7})"_s,
                device(u"t"_s, u"t"_s, u"mobile"_s, u"android"_s)}),
    CaseName{});

// The listing against the fake flutter of tests/fakes/bin.
class FlutterListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
    }
    // The fake folder outlives the fixture object, so without this reset later tests in the same
    // process would still look for tools there. GoogleTest calls it even when SetUp failed.
    void TearDown() override { ToolPaths::Testing::reset(); }

    // Waits until the listing has ended. Only the listing limit can be changed, so a test can
    // force a timeout without also shortening the search for the tool.
    static DeviceScan list(std::chrono::milliseconds limit = 10s)
    {
        return awaitTask(FlutterCLI::listDevices({.listing = limit, .lookup = 2s}));
    }
    static QStringList idsOf(const DeviceScan &scan)
    {
        QStringList ids;
        for (const ScannedDevice &device : scan.devices)
            ids.append(device.id);
        return ids;
    }

    QTemporaryDir scratch;
};

struct ListingCase {
    const char *name;
    QByteArray scenario;
    QStringList ids;
    std::optional<QString> error;
};

class FlutterListingOutcome : public FlutterListing, public ::testing::WithParamInterface<ListingCase>
{
};

TEST_P(FlutterListingOutcome, ReadsTheToolsStandardOutputAndNamesItsStandardError)
{
    // Set before the listing, because a child process receives its environment when it starts.
    const ScopedEnv scenario("QEL_FAKE_FLUTTER_DEVICES", GetParam().scenario);
    const DeviceScan scan = list();
    EXPECT_EQ(idsOf(scan), GetParam().ids);
    EXPECT_EQ(scan.error, GetParam().error);
}

// Usable output counts for more than the exit status: the failing scenario still lists both
// devices and reports no error.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, FlutterListingOutcome,
    ::testing::Values(
        ListingCase{
            "BannerArrayAndABracketedNoteOnStandardError", "list", {u"macos"_s, u"emulator-5554"_s}, std::nullopt},
        ListingCase{"FailingExitStatusStillLists", "list-failing", {u"macos"_s, u"emulator-5554"_s}, std::nullopt},
        ListingCase{"NoArrayGivesStandardError", "none", {}, u"Error: Unable to locate Android SDK."_s}),
    CaseName{});

TEST_F(FlutterListing, AsksForTheMachineListWithTheToolsOwnDeviceTimeout)
{
    const QString toolLog = scratch.filePath(u"calls"_s);
    const ScopedEnv log("QEL_FAKE_TOOL_LOG", toolLog.toUtf8());
    const DeviceScan scan = list();
    EXPECT_EQ(scan.devices.size(), 2);
    EXPECT_EQ(scan.devices.at(1).name, u"sdk gphone64"_s);
    EXPECT_TRUE(scan.devices.at(1).emulator);
    EXPECT_EQ(scan.devices.at(0).category, u"desktop"_s);
    // Comparing the whole log also shows that one listing starts the tool once.
    EXPECT_EQ(fileLines(toolLog), QStringList{u"flutter devices --machine --device-timeout 5"_s});
}

TEST_F(FlutterListing, AToolStillRunningAtTheLimitIsStoppedAndTimesOut)
{
    const QString pids = scratch.filePath(u"pids"_s);
    const ScopedEnv hang("QEL_FAKE_FLUTTER_DEVICES", "hang");
    const ScopedEnv pidFile("QEL_FAKE_PID_FILE", pids.toUtf8());
    const DeviceScan scan = list(300ms);
    EXPECT_TRUE(scan.devices.isEmpty());
    EXPECT_EQ(scan.error, u"flutter devices timed out"_s);
    // Shows that the fake really started. Without a recorded process, the wait for its exit below
    // would prove nothing.
    ASSERT_NE(pidInFile(pids), 0);
    EXPECT_TRUE(waitForExitsIn(pids));
}

TEST_F(FlutterListing, WithoutTheToolSaysHowToGetIt)
{
    // The scratch folder is still empty, so the lookup finds no flutter in it.
    ToolPaths::Testing::setFakeFolder(scratch.path());
    EXPECT_EQ(list().error, u"Flutter not found. Install Flutter and ensure it is on PATH."_s);
    EXPECT_EQ(awaitTask(FlutterCLI::flutterExecutable(2s)), std::nullopt);
}

TEST_F(FlutterListing, AToolThatCannotStartGivesTheReason)
{
    QFile broken(scratch.filePath(u"flutter"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file exists and is executable, so the lookup can find it, but the system cannot start it
    // because its interpreter is missing. That separates this failure from a missing tool.
    broken.write("#!/nonexistent/interpreter\n");
    broken.close();
    broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ToolPaths::Testing::setFakeFolder(scratch.path());

    const DeviceScan scan = list();
    ASSERT_TRUE(scan.error);
    EXPECT_FALSE(scan.error->isEmpty());
    // The reason's wording is left open; it only has to exist and differ from the timeout's.
    EXPECT_NE(*scan.error, u"flutter devices timed out"_s);
}

TEST_F(FlutterListing, IsTheDeviceStoresLister)
{
    DevicesStore store(u"p1"_s, APIClient::shared());
    awaitTask(store.refresh(true));
    ASSERT_EQ(store.devices().size(), 2);
    EXPECT_EQ(store.devices().first().id, u"macos"_s);
    EXPECT_EQ(store.lastScanError(), std::nullopt);
    // The desktop "macos" comes first in the list, so the choice follows preference and not order.
    EXPECT_EQ(store.selectedId(), u"emulator-5554"_s) << "an emulator before a desktop";
}

} // namespace
