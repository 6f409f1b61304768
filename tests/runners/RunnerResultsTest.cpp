/*
 * Checks how a run's mode, its device id and the list of known devices together decide whether the
 * target counts as iOS. One parameterized test passes each row to isIosTarget with the same device
 * table, so rows differ only in mode and id.
 */
#include "workspace/runners/RunnerResults.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

struct TargetCase {
    const char *name;
    QString mode;
    std::optional<QString> deviceId;
    bool ios;
};

// Two rows match for one reason each: my-ios-box has "ios" only in its id, and watch-1 names Apple
// only in its last value, since "watchos" does not contain "ios".
const QList<KnownDevice> devices = {
    {u"00008110-001A2B3C4D5E"_s, u"ios"_s, u"mobile"_s},
    {u"emulator-5554"_s, u"android-arm64"_s, u"mobile"_s},
    {u"macos"_s, u"darwin"_s, u"desktop"_s},
    {u"my-ios-box"_s, u"web-javascript"_s, u"web"_s},
    {u"watch-1"_s, u"watchos"_s, u"Apple"_s},
};

class IosTarget : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P(IosTarget, FollowsModeThenListedDeviceThenBareId)
{
    EXPECT_EQ(isIosTarget(GetParam().mode, GetParam().deviceId, devices), GetParam().ios);
}

// A listed id is judged with its row's values, an unlisted one by its text alone. So watch-1
// counts through "Apple" but the unlisted apple-tv does not, and 00008030-000A1B2C3D fails
// although an id of the same shape passes when listed as ios.
INSTANTIATE_TEST_SUITE_P(Cases, IosTarget,
                         ::testing::Values(TargetCase{"IpaModeInAnyCase", u"IPA"_s, u"emulator-5554"_s, true},
                                           TargetCase{"IosModeWithoutDevice", u"iOS"_s, std::nullopt, true},
                                           TargetCase{"RunWithoutDevice", u"run"_s, std::nullopt, false},
                                           TargetCase{"RunWithEmptyDevice", u"run"_s, QString(), false},
                                           TargetCase{"ListedIosDevice", u"run"_s, u"00008110-001A2B3C4D5E"_s, true},
                                           TargetCase{"ListedAndroidEmulator", u"run"_s, u"emulator-5554"_s, false},
                                           TargetCase{"TheMacIsNoIosTarget", u"run"_s, u"macos"_s, false},
                                           TargetCase{"ListedIdContainingIos", u"run"_s, u"my-ios-box"_s, true},
                                           TargetCase{"AppleCountsForAListedDevice", u"run"_s, u"watch-1"_s, true},
                                           TargetCase{"UnlistedIphone", u"run"_s, u"Johns-iPhone"_s, true},
                                           TargetCase{"UnlistedAppleIdIsNot", u"run"_s, u"apple-tv"_s, false},
                                           TargetCase{"UnlistedHardwareId", u"run"_s, u"00008030-000A1B2C3D"_s, false}),
                         CaseName());

} // namespace
