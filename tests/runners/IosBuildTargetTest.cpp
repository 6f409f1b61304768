/*
 * Table tests for the decisions behind an iOS build: which kind of target a device choice means,
 * whether an id belongs to a physical device, and which repair follows a failed attempt. The
 * inputs are plain values and output lines, so no project or tool is involved. Rows often combine
 * clues that disagree, which pins down their order of precedence. The repair rows share the sample
 * outputs declared above them, and one of these also serves the xcconfig check at the end.
 */
#include "workspace/runners/IosBuildTarget.h"
#include "workspace/runners/IosRepairLadder.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

struct TargetCase {
    std::string name;
    std::optional<QString> id;
    // Three states: true and false are the caller's word, while nullopt leaves the decision to the
    // id and the name.
    std::optional<bool> simulatorFlag;
    std::optional<QString> deviceName;
    bool simulator;
    QString label;
};

class IosBuildTargetTable : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P(IosBuildTargetTable, ResolvesTheChosenDevice)
{
    const TargetCase &c = GetParam();
    const IosBuildTarget target = resolveIosBuildTarget(c.id, u"run"_s, c.simulatorFlag, c.deviceName);
    EXPECT_EQ(target.isSimulator(), c.simulator);
    EXPECT_EQ(target.logLabel(), c.label);
    // The build arguments must agree with isSimulator(), or a device would be given a simulator
    // build.
    EXPECT_EQ(target.flutterBuildArgs().contains(u"--simulator"_s), c.simulator);
}

const QString kUuid = u"123E4567-E89B-12D3-A456-426614174000"_s;
const QString k40Hex = u"00008030001a2b3c4d5e6f708192a3b4c5d6e7f8"_s;

// A missing or empty id means the default simulator, even with a false flag. "simulator" in the
// id, in any letter case, also beats a false flag, while a true flag beats a hex id that looks
// physical. Without a flag, the id's shape or the device name decides: a UUID is physical, but 24
// hex digits with the name "box" are a simulator.
INSTANTIATE_TEST_SUITE_P(
    Devices, IosBuildTargetTable,
    ::testing::Values(
        TargetCase{"NoId", std::nullopt, true, u"iPhone"_s, true, u"iOS Simulator (default)"_s},
        TargetCase{"EmptyId", u""_s, false, std::nullopt, true, u"iOS Simulator (default)"_s},
        TargetCase{"SimulatorWordInId", u"apple_ios_simulator"_s, std::nullopt, std::nullopt, true,
                   u"iOS Simulator · apple_ios_simulator"_s},
        TargetCase{"FlagWinsOverHexId", k40Hex, true, std::nullopt, true, u"iOS Simulator · "_s + k40Hex},
        TargetCase{"FlagFalseChrome", u"chrome"_s, false, std::nullopt, false, u"Physical iOS device · chrome"_s},
        TargetCase{"FlagFalseSimulatorId", u"My-SIMULATOR-1"_s, false, std::nullopt, true,
                   u"iOS Simulator · My-SIMULATOR-1"_s},
        TargetCase{"MacosIdIpadName", u"macos"_s, std::nullopt, u"Anna's IPAD"_s, false,
                   u"Physical iOS device · macos"_s},
        TargetCase{"UuidId", kUuid, std::nullopt, u"Test phone"_s, false, u"Physical iOS device · "_s + kUuid},
        TargetCase{"Short24Hex", u"0123456789abcdef01234567"_s, std::nullopt, u"box"_s, true,
                   u"iOS Simulator · 0123456789abcdef01234567"_s},
        TargetCase{"NonHexId", u"0123456789abcdef0123456789xyz"_s, std::nullopt, u"box"_s, true,
                   u"iOS Simulator · 0123456789abcdef0123456789xyz"_s}),
    CaseName{});

struct PhysicalCase {
    std::string name;
    QString id;
    std::optional<QString> deviceName;
    bool physical;
};

class PhysicalIdTable : public ::testing::TestWithParam<PhysicalCase>
{
};

TEST_P(PhysicalIdTable, TellsPhysicalIdsApart)
{
    EXPECT_EQ(isPhysicalIosDeviceId(GetParam().id, GetParam().deviceName), GetParam().physical);
}

// The word "simulator" in the id or name outweighs a physical-looking id, and a platform word such
// as "linux" outweighs an iPhone name. Shapes are matched by exact length: 8-16 hex digits pass,
// but the last row has 15 after the dash and fails.
INSTANTIATE_TEST_SUITE_P(
    Ids, PhysicalIdTable,
    ::testing::Values(PhysicalCase{"IphoneSimulatorId", u"iphonesimulator"_s, std::nullopt, false},
                      PhysicalCase{"SimulatorName", k40Hex, u"iPhone 15 Simulator"_s, false},
                      PhysicalCase{"PlatformWord", u"linux"_s, u"iPhone"_s, false},
                      PhysicalCase{"IphoneName", u"abc"_s, u"Anna's iPhone"_s, true},
                      PhysicalCase{"IpadId", u"my-ipad"_s, std::nullopt, true},
                      PhysicalCase{"EightDashSixteen", u"00008030-001A2B3C4D5E6F70"_s, std::nullopt, true},
                      PhysicalCase{"FortyHex", k40Hex, std::nullopt, true},
                      PhysicalCase{"Uuid", kUuid, std::nullopt, true},
                      PhysicalCase{"TooShort", u"00008030-001A2B3C4D5E6F7"_s, std::nullopt, false}),
    CaseName{});

struct RungCase {
    std::string name;
    IosLadder ladder;
    qint32 code;
    QStringList output;
    bool simulator;
    // Rungs that have already fired in this run; expected is nullopt when nothing is left to try.
    QList<IosRung> used;
    std::optional<IosRung> expected;
};

class IosRungTable : public ::testing::TestWithParam<RungCase>
{
};

TEST_P(IosRungTable, PicksTheNextRung)
{
    const RungCase &c = GetParam();
    // Only the kind of target matters to these rows, so one device id serves them all.
    const IosBuildTarget target = c.simulator ? IosBuildTarget::simulator() : IosBuildTarget::device(u"abc"_s);
    EXPECT_EQ(nextIosRung(c.ladder, c.code, c.output, target, c.used), c.expected);
}

// Each sample output calls for one rung: in order, ModuleHeal, XcconfigHeal, RegenerateIos and
// DeviceSigning.
const QStringList kNoModule{u"Swift Compiler Error: no such module 'Flutter'"_s};
const QStringList kDoubled{u"could not find included file 'Flutter/Flutter/Debug.xcconfig'"_s};
const QStringList kMalformed{u"The project 'Runner' is damaged and cannot be opened: indicates a malformed project"_s};
const QStringList kSigning{u"error: Signing for \"Runner\" requires a development team."_s};

// The ladder is climbed one way. In EarlierRungNotAgain the output still has the module error, but
// RegenerateIos was used, so ModuleHeal, which comes before it, is passed over and DeviceSigning
// is next. Exit codes 0 and -2 end the climb whatever the output says, while -1, a timeout, still
// allows a repair. The Launch ladder has no xcconfig rung, so the doubled path is ignored there
// and the malformed project decides.
INSTANTIATE_TEST_SUITE_P(
    Ladder, IosRungTable,
    ::testing::Values(
        RungCase{"SuccessNeedsNone", IosLadder::Build, 0, kNoModule, true, {}, std::nullopt},
        RungCase{"StopFiresNothing", IosLadder::Build, -2, kNoModule + kSigning, false, {}, std::nullopt},
        RungCase{"ModuleFirst", IosLadder::Build, 65, kMalformed + kNoModule, true, {}, IosRung::ModuleHeal},
        RungCase{"XcconfigAfterModule",
                 IosLadder::Build,
                 65,
                 kNoModule + kDoubled,
                 true,
                 {IosRung::ModuleHeal},
                 IosRung::XcconfigHeal},
        RungCase{"NoRungTwice", IosLadder::Build, 65, kNoModule, true, {IosRung::ModuleHeal}, std::nullopt},
        RungCase{"EarlierRungNotAgain",
                 IosLadder::Build,
                 65,
                 kNoModule + kSigning,
                 false,
                 {IosRung::RegenerateIos},
                 IosRung::DeviceSigning},
        RungCase{"TimedOutStillRepairs", IosLadder::Build, -1, kMalformed, true, {}, IosRung::RegenerateIos},
        RungCase{"SigningOnlyForDevices", IosLadder::Build, 65, kSigning, true, {}, std::nullopt},
        RungCase{
            "LaunchHasNoXcconfigRung", IosLadder::Launch, 1, kDoubled + kMalformed, true, {}, IosRung::RegenerateIos},
        RungCase{"RegenerateAfterAFailedModuleHeal",
                 IosLadder::Build,
                 65,
                 kNoModule + kMalformed,
                 true,
                 {IosRung::ModuleHeal},
                 IosRung::RegenerateIos},
        RungCase{"ConfirmedLaunchNone", IosLadder::Launch, 0, kSigning, false, {}, std::nullopt},
        RungCase{"StoppedLaunchNone", IosLadder::Launch, -2, kNoModule, true, {}, std::nullopt},
        RungCase{"LaunchSigningOnlyForDevices", IosLadder::Launch, 1, kSigning, true, {}, std::nullopt},
        RungCase{
            "LaunchSigning", IosLadder::Launch, 1, kSigning, false, {IosRung::ModuleHeal}, IosRung::DeviceSigning}),
    CaseName{});

// Letter case does not matter, and the two halves of the evidence may sit on different lines. A
// doubled Flutter/Flutter path to Profile.xcconfig is not enough on its own, and empty output
// reports nothing missing.
TEST(LooksLikeMissingXcconfig, ReadsTheBuildOutput)
{
    EXPECT_TRUE(looksLikeMissingXcconfig({u"error: Unable to open BASE configuration reference file"_s}));
    EXPECT_TRUE(looksLikeMissingXcconfig({u"base configuration failed"_s, u"see Debug.xcconfig"_s}));
    EXPECT_TRUE(looksLikeMissingXcconfig(kDoubled));
    EXPECT_FALSE(looksLikeMissingXcconfig({u"ios/Flutter/Flutter/Profile.xcconfig"_s}));
    EXPECT_FALSE(looksLikeMissingXcconfig({}));
}

} // namespace
} // namespace qel::LocalXcodeRunner
