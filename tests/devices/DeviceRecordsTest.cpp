/*
 * Checks the small value types that describe devices and build steps: the kind label, equality and
 * hashing, the copy from a scanned device to a list row, and the raw texts of the step states.
 * Table cases feed kindLabel and the raw text parser, while the plain tests compare values built
 * in place. Nothing here scans for devices or starts a process.
 */
#include "devices/BuildStep.h"
#include "devices/DeviceRunners.h"
#include "devices/FlutterDeviceItem.h"

#include "support/TestCases.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct KindCase {
    const char *name;
    FlutterDeviceItem item;
    QString kind;
};

class DeviceKind : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(DeviceKind, ReadsItsKindLabel)
{
    EXPECT_EQ(GetParam().item.kindLabel(), GetParam().kind);
}

// Builds a row in which only the three inputs under test vary. The id and name stay fixed, so they
// cannot explain a different label.
FlutterDeviceItem item(const QString &platform, const QString &category, bool emulator)
{
    return {.id = u"d"_s, .name = u"Device"_s, .platform = platform, .category = category, .emulator = emulator};
}

// The emulator flag wins over a desktop category. Without it, a desktop category, a platform
// containing "darwin" or the platform "macos" gives "desktop", and the listed rest, web included,
// falls to "physical". The platform match is case-sensitive: "macOS" with a mobile category stays
// physical.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceKind,
    ::testing::Values(KindCase{"EmulatorWhateverItsCategory", item(u"darwin"_s, u"desktop"_s, true), u"emulator"_s},
                      KindCase{"DesktopCategory", item(u"linux-x64"_s, u"desktop"_s, false), u"desktop"_s},
                      KindCase{"DarwinPlatform", item(u"darwin"_s, u"mobile"_s, false), u"desktop"_s},
                      KindCase{"PlatformContainingDarwin", item(u"darwin-arm64"_s, u""_s, false), u"desktop"_s},
                      KindCase{"MacosPlatform", item(u"macos"_s, u"mobile"_s, false), u"desktop"_s},
                      KindCase{"MacosInOtherCaseIsPhysical", item(u"macOS"_s, u"mobile"_s, false), u"physical"_s},
                      KindCase{"Phone", item(u"ios"_s, u"mobile"_s, false), u"physical"_s},
                      KindCase{"WebTarget", item(u"web-javascript"_s, u"web"_s, false), u"physical"_s}),
    CaseName());

TEST(FlutterDeviceItemTest, SameIdWithOtherNameIsAnotherValueWithTheSameIdentity)
{
    const FlutterDeviceItem phone{.id = u"A1"_s, .name = u"Phone"_s};
    const FlutterDeviceItem renamed{.id = u"A1"_s, .name = u"Phone 2"_s};
    EXPECT_NE(phone, renamed);
    EXPECT_EQ(phone.id, renamed.id);
    // Equal values must hash alike, or a QSet could hold the same device twice; hashing a copy
    // checks that.
    EXPECT_EQ(qHash(phone), qHash(FlutterDeviceItem(phone)));
    // Three insertions leave two entries: the repeated phone collapses, while the renamed one
    // stays because equality looks at the name as well as the id.
    EXPECT_EQ((QSet<FlutterDeviceItem>{phone, renamed, phone}).size(), 2);
}

TEST(FlutterDeviceItemTest, ListedDeviceIsCopiedByFieldNameNotPosition)
{
    // Designated initializers follow declaration order, so ScannedDevice has category before
    // platform while FlutterDeviceItem has them the other way round. Both are strings, so a copy
    // by position would compile and silently swap them.
    const ScannedDevice listed{.id = u"emulator-5554"_s,
                               .name = u"Pixel"_s,
                               .category = u"mobile"_s,
                               .platform = u"android-arm64"_s,
                               .emulator = true};
    const FlutterDeviceItem row = deviceItem(listed);
    EXPECT_EQ(row, (FlutterDeviceItem{.id = u"emulator-5554"_s,
                                      .name = u"Pixel"_s,
                                      .platform = u"android-arm64"_s,
                                      .category = u"mobile"_s,
                                      .emulator = true}));
}

struct RawCase {
    const char *name;
    QString raw;
    // Empty when the text names no state.
    std::optional<BuildStepState> state;
};

class StepStateRaw : public ::testing::TestWithParam<RawCase>
{
};

TEST_P(StepStateRaw, ParsesOnlyExactRawTexts)
{
    EXPECT_EQ(buildStepStateFromRaw(GetParam().raw), GetParam().state);
}

// The parser neither trims nor folds case, so " running" and "Running" are unknown texts and give
// no state instead of a default one.
INSTANTIATE_TEST_SUITE_P(Raw, StepStateRaw,
                         ::testing::Values(RawCase{"Pending", u"pending"_s, BuildStepState::Pending},
                                           RawCase{"Running", u"running"_s, BuildStepState::Running},
                                           RawCase{"Success", u"success"_s, BuildStepState::Success},
                                           RawCase{"Failed", u"failed"_s, BuildStepState::Failed},
                                           RawCase{"Skipped", u"skipped"_s, BuildStepState::Skipped},
                                           RawCase{"Empty", u""_s, std::nullopt},
                                           RawCase{"LeadingBlank", u" running"_s, std::nullopt},
                                           RawCase{"TrailingBlank", u"running "_s, std::nullopt},
                                           RawCase{"OtherCase", u"Running"_s, std::nullopt}),
                         CaseName());

TEST(BuildStepStateTest, RawValuesRoundTripAndHashByText)
{
    // The states are listed by hand, so one added to the enum is covered only once it is added
    // here too.
    for (BuildStepState state : {BuildStepState::Pending, BuildStepState::Running, BuildStepState::Success,
                                 BuildStepState::Failed, BuildStepState::Skipped}) {
        EXPECT_EQ(buildStepStateFromRaw(rawValue(state)), state);
        // Both calls use the default seed, so the hashes can be compared directly.
        EXPECT_EQ(qHash(state), qHash(rawValue(state)));
    }
}

TEST(BuildStepTest, StepsDifferingOnlyInDetailAreNotEqual)
{
    const BuildStep step{u"build"_s, u"Building"_s, BuildStepState::Running, u"flutter run…"_s};
    BuildStep other = step;
    EXPECT_EQ(step, other);
    // The copy was equal until this line, so the detail alone makes the difference and a changed
    // detail counts as a changed step.
    other.detail = u"flutter analyze…"_s;
    EXPECT_NE(step, other);
}

} // namespace
