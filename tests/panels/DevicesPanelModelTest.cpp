/*
 * Checks how DevicesPanelModel::make turns an input into display state: the header texts, the
 * status flag, and either device rows or a text in their place. The first test compares the header
 * for an empty and a connecting input, and a table-driven suite then compares the content fields
 * for a set of inputs. A last suite checks the kind label of a device item and the icon chosen for
 * it. The tests share nothing but the constant sample devices, so they don't depend on their
 * order.
 */
#include "workspace/panels/DevicesPanelModel.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using Input = DevicesPanelModel::Input;
using Row = DevicesPanelModel::Row;

// The last field marks an emulator; the two samples below leave it at its default. It is what
// gives this device the dashed rectangle icon, although its category is mobile like that of the
// phone.
const FlutterDeviceItem kPixel{u"emulator-5554"_s, u"Pixel 7"_s, u"android-arm64"_s, u"mobile"_s, true};
const FlutterDeviceItem kLinux{u"linux"_s, u"Linux"_s, u"linux-x64"_s, u"desktop"_s};
const FlutterDeviceItem kPhone{u"00008110"_s, u"Ana's iPhone"_s, u"ios"_s, u"mobile"_s};

TEST(DevicesPanelModelTest, HeaderFollowsOnlineHostAndScan)
{
    // With no host name the host text stays empty, rather than showing the bare separator dot that
    // precedes a name further down.
    DevicesPanelModel model = DevicesPanelModel::make({});
    EXPECT_EQ(model.onlineText, u"Devices offline"_s);
    EXPECT_TRUE(model.hostText.isEmpty());
    EXPECT_EQ(model.rescanTitle, u"Rescan"_s);
    EXPECT_TRUE(model.rescanEnabled);

    // While connecting, the rescan title shrinks to an ellipsis and the action is off, even though
    // online is already true.
    model = DevicesPanelModel::make({.online = true, .hostName = u"build-box"_s, .connecting = true});
    EXPECT_EQ(model.onlineText, u"Devices online"_s);
    EXPECT_EQ(model.hostText, u"· build-box"_s);
    EXPECT_EQ(model.rescanTitle, u"…"_s);
    EXPECT_FALSE(model.rescanEnabled);
}

// Rows and empty text are compared in every case, so a case that expects one of them also states
// that the other is unset.
struct ContentCase {
    std::string name;
    Input input;
    bool showStatus;
    QString emptyText;
    QList<Row> rows;
};

class DevicesPanelContentTest : public ::testing::TestWithParam<ContentCase>
{
};

TEST_P(DevicesPanelContentTest, ShowsTheRowsOrTheTextThatStandsForThem)
{
    const ContentCase &c = GetParam();
    const DevicesPanelModel model = DevicesPanelModel::make(c.input);
    EXPECT_EQ(model.showStatus, c.showStatus);
    EXPECT_EQ(model.emptyText, c.emptyText);
    EXPECT_EQ(model.rows, c.rows);
}

// A web project gives its own text even when devices or a scan error are present. Otherwise
// devices give rows and an old scan error is ignored: with linux selected out of three devices,
// the second row alone carries true. Without devices, the scan error replaces the default text.
// The status flag is false when the status repeats the scan error, so the same sentence isn't
// shown twice.
INSTANTIATE_TEST_SUITE_P(
    Contents, DevicesPanelContentTest,
    ::testing::Values(ContentCase{"noDevices", {}, true, DevicesPanelModel::kNoDevices, {}},
                      ContentCase{"scanErrorWithoutDevices",
                                  {.lastScanError = u"flutter devices timed out"_s},
                                  true,
                                  u"flutter devices timed out"_s,
                                  {}},
                      ContentCase{"scanErrorThatIsTheStatusIsSaidOnce",
                                  {.status = u"Flutter not found. Install Flutter and ensure it is on PATH."_s,
                                   .lastScanError = u"Flutter not found. Install Flutter and ensure it is on PATH."_s},
                                  false,
                                  u"Flutter not found. Install Flutter and ensure it is on PATH."_s,
                                  {}},
                      ContentCase{
                          "emptyScanErrorStillStands", {.lastScanError = u""_s, .compact = true}, false, u""_s, {}},
                      ContentCase{"aWebProjectShowsNoFlutterWord",
                                  {.status = u"Flutter not found. Install Flutter and ensure it is on PATH."_s,
                                   .lastScanError = u"Flutter not found. Install Flutter and ensure it is on PATH."_s,
                                   .webProject = true},
                                  false,
                                  DevicesPanelModel::kWebProject,
                                  {}},
                      ContentCase{"aWebProjectListsNoFlutterDevice",
                                  {.devices = {kPixel, kLinux}, .selectedId = u"linux"_s, .webProject = true},
                                  false,
                                  DevicesPanelModel::kWebProject,
                                  {}},
                      ContentCase{"devicesHideTheScanError",
                                  {.devices = {kPixel, kLinux, kPhone},
                                   .lastScanError = u"old error"_s,
                                   .selectedId = u"linux"_s,
                                   .compact = true},
                                  false,
                                  {},
                                  {{u"emulator-5554"_s, u"Pixel 7"_s, u"rectangle.dashed"_s, false},
                                   {u"linux"_s, u"Linux"_s, u"laptopcomputer"_s, true},
                                   {u"00008110"_s, u"Ana's iPhone"_s, u"iphone"_s, false}}}),
    CaseName());

struct KindCase {
    std::string name;
    FlutterDeviceItem device;
    QString kindLabel;
    QString icon;
};

class DeviceKindTest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(DeviceKindTest, PicksTheKindAndItsSymbol)
{
    // The label comes from the device item and the icon from the panel model, so checking both on
    // one item keeps the two decisions in step.
    EXPECT_EQ(GetParam().device.kindLabel(), GetParam().kindLabel);
    EXPECT_EQ(DevicesPanelModel::deviceIcon(GetParam().device), GetParam().icon);
}

// The emulator flag wins over platform and category: darwin and desktop with the flag set still
// give emulator. After that a desktop category, or a platform such as darwin-arm64 or macos, gives
// desktop, and the phone falls through to physical.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceKindTest,
    ::testing::Values(
        KindCase{"emulatorWhateverItsPlatform",
                 {u"e"_s, u"E"_s, u"darwin"_s, u"desktop"_s, true},
                 u"emulator"_s,
                 u"rectangle.dashed"_s},
        KindCase{"desktopCategory", kLinux, u"desktop"_s, u"laptopcomputer"_s},
        KindCase{"darwinPlatform", {u"m"_s, u"Mac"_s, u"darwin-arm64"_s, u""_s}, u"desktop"_s, u"laptopcomputer"_s},
        KindCase{"macosPlatform", {u"m"_s, u"Mac"_s, u"macos"_s, u""_s}, u"desktop"_s, u"laptopcomputer"_s},
        KindCase{"phone", kPhone, u"physical"_s, u"iphone"_s}),
    CaseName());

} // namespace
