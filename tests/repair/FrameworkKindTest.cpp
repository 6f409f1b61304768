/*
 * Checks the texts tied to each framework kind and how a kind is picked for a working copy. The
 * first two tests hold the kind lookups against a table and against near-miss strings. The
 * parameterised suite lays a list of entries out on disk, then asks detectAll for the ordered list
 * of kinds found and detect for the one chosen, so a row pins both answers for the same tree. The
 * last test does the same for a default-made copy and for a root that does not exist.
 */
#include "RepairTestSupport.h"

#include "files/FilesTestSupport.h"
#include "workspace/repair/FrameworkDetection.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Kind = FrameworkKind;

TEST(FrameworkKindTest, TextsOfEachKindInOrder)
{
    struct Row {
        Kind kind;
        QString raw;
        QString label;
        QString help;
        QString compile;
    };
    // Rows follow the order of allFrameworkKinds, because the loop pairs the two by index. Android
    // shares the compile text "flutter" with Flutter, so a compile text, unlike a raw value, can't
    // be turned back into a kind.
    const std::vector<Row> table{
        {Kind::Flutter, u"flutter"_s, u"Flutter"_s, u"Mobile — isolated Flutter tree (pubspec)"_s, u"flutter"_s},
        {Kind::NextJs, u"nextjs"_s, u"Next.js"_s, u"Web — isolated Next.js tree (package.json / web/)"_s, u"nextjs"_s},
        {Kind::Swift, u"swift"_s, u"Swift / Xcode"_s, u"Native Swift / Xcode project"_s, u"swift"_s},
        {Kind::Android, u"android"_s, u"Android"_s, u"Android Gradle project"_s, u"flutter"_s},
    };
    // A fatal assertion, since the loop below indexes allFrameworkKinds up to the table's size. A
    // kind added without a row here stops the test at this point.
    ASSERT_EQ(allFrameworkKinds.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row &row = table[i];
        EXPECT_EQ(allFrameworkKinds[i], row.kind);
        EXPECT_EQ(rawValue(row.kind), row.raw);
        EXPECT_EQ(label(row.kind), row.label);
        EXPECT_EQ(shortHelp(row.kind), row.help);
        EXPECT_EQ(compileFramework(row.kind), row.compile);
        EXPECT_EQ(frameworkKindFromRawValue(row.raw), row.kind);
    }
}

TEST(FrameworkKindTest, OnlyTheExactRawValuesMakeAKind)
{
    // Raw values match whole, case-sensitively and untrimmed. Detection is looser: "next" gives
    // nothing here, yet it names NextJs as a framework text further down.
    EXPECT_EQ(frameworkKindFromRawValue(u"Flutter"), std::nullopt);
    EXPECT_EQ(frameworkKindFromRawValue(u"next"), std::nullopt);
    EXPECT_EQ(frameworkKindFromRawValue(u""), std::nullopt);
    EXPECT_EQ(frameworkKindFromRawValue(u" swift"), std::nullopt);
}

struct DetectCase {
    const char *name;
    QStringList entries; // files; a trailing "/" makes a folder
    // Picks among the kinds found on disk: "nextjs" turns the mobile and web tree from Flutter to
    // NextJs. It yields when its kind isn't there, as when only an android folder exists. On an
    // empty tree it supplies the list itself, so "React" gives NextJs and "Vue" gives Flutter.
    QString framework;
    // Compared position by position, so order counts: Flutter, NextJs, Swift, Android. An android
    // folder adds no Android beside a Flutter app, even a nested one, but does beside
    // package.json. Package.swift adds Swift next to a pubspec, while an .xcodeproj there does
    // not, and an .xcworkspace stops counting once ios/Runner.xcodeproj exists.
    QList<Kind> all;
    // Unset and empty are different values of this type, and the rows expect both to leave the
    // choice to the framework text and the disk.
    std::optional<QString> hint;
    // May be a kind that `all` lacks: the hint "ios" gives Swift for a tree with only Flutter and
    // web in it, and an empty list still ends in Flutter.
    Kind chosen;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const DetectCase &c, std::ostream *out)
{
    *out << c.name;
}

class DetectionTest : public ::testing::TestWithParam<DetectCase>
{
};

TEST_P(DetectionTest, FindsTheTreesAndPicksOne)
{
    const DetectCase &c = GetParam();
    WorkingCopyDirs dirs;
    for (const QString &entry : c.entries) {
        // The trailing slash alone decides between folder and file, which lets the rows "android/"
        // and "android" show that a plain file of that name counts as well.
        if (entry.endsWith(u'/'))
            putFolder(dirs.root, entry);
        else
            putFile(dirs.root, entry);
    }
    // Built after the entries are written, so the tree is complete whether the disk is read now or
    // during detection.
    const WorkingCopy copy(dirs.root);
    EXPECT_EQ(FrameworkDetection::detectAll(copy, c.framework), c.all);
    // Same copy and framework text as the call above, with the hint as the one extra input. A
    // difference between `chosen` and the pick expected without a hint therefore comes from the
    // hint.
    EXPECT_EQ(FrameworkDetection::detect(copy, c.framework, c.hint), c.chosen);
}

// Puts a Flutter marker and a web marker in sibling folders, so two kinds are found and something
// else must decide. With no framework text and no hint, Flutter comes first.
const QStringList kMobileAndWeb{u"mobile/pubspec.yaml"_s, u"web/package.json"_s};

// The hint rows show an order of strength. "ios", "APK" and "android" win without a matching tree,
// and capitals don't matter. A Flutter or Next hint gives way when only the other's tree is on
// disk, but holds on an empty one. "nextjs-flutter" gives NextJs because next is matched ahead of
// flutter, and "web" has no effect. The last row shows that markers under build and node_modules
// are not counted.
INSTANTIATE_TEST_SUITE_P(
    FrameworkDetection, DetectionTest,
    ::testing::Values(
        DetectCase{"flutter_app_with_its_android_folder",
                   {u"pubspec.yaml"_s, u"android/"_s},
                   u"flutter"_s,
                   {Kind::Flutter},
                   {},
                   Kind::Flutter},
        DetectCase{"android_folder_beside_a_nested_flutter_app",
                   {u"packages/app/pubspec.yaml"_s, u"android/"_s},
                   {},
                   {Kind::Flutter},
                   {},
                   Kind::Flutter},
        DetectCase{
            "mobile_and_web_named_nextjs", kMobileAndWeb, u"nextjs"_s, {Kind::Flutter, Kind::NextJs}, {}, Kind::NextJs},
        DetectCase{"mobile_and_web_named_flutter",
                   kMobileAndWeb,
                   u"flutter"_s,
                   {Kind::Flutter, Kind::NextJs},
                   {},
                   Kind::Flutter},
        DetectCase{"mobile_and_web_named_nothing", kMobileAndWeb, {}, {Kind::Flutter, Kind::NextJs}, {}, Kind::Flutter},
        DetectCase{"hint_ios_picks_swift_without_a_swift_tree",
                   kMobileAndWeb,
                   u"nextjs"_s,
                   {Kind::Flutter, Kind::NextJs},
                   u"ios"_s,
                   Kind::Swift},
        DetectCase{"hint_with_next_before_flutter",
                   kMobileAndWeb,
                   {},
                   {Kind::Flutter, Kind::NextJs},
                   u"nextjs-flutter"_s,
                   Kind::NextJs},
        DetectCase{"hint_apk_in_capitals", kMobileAndWeb, {}, {Kind::Flutter, Kind::NextJs}, u"APK"_s, Kind::Android},
        DetectCase{
            "hint_web_is_ignored", kMobileAndWeb, u"nextjs"_s, {Kind::Flutter, Kind::NextJs}, u"web"_s, Kind::NextJs},
        DetectCase{
            "empty_hint_is_ignored", kMobileAndWeb, u"nextjs"_s, {Kind::Flutter, Kind::NextJs}, u""_s, Kind::NextJs},
        DetectCase{"flutter_hint_gives_way_to_the_next_tree_on_disk",
                   {u"package.json"_s, u"app/page.tsx"_s},
                   u"flutter"_s,
                   {Kind::NextJs},
                   u"flutter"_s,
                   Kind::NextJs},
        DetectCase{"next_hint_gives_way_to_the_flutter_tree_on_disk",
                   {u"pubspec.yaml"_s},
                   u"nextjs"_s,
                   {Kind::Flutter},
                   u"next"_s,
                   Kind::Flutter},
        DetectCase{
            "hint_holds_while_the_disk_shows_nothing", {}, u"flutter"_s, {Kind::Flutter}, u"next"_s, Kind::NextJs},
        DetectCase{
            "android_hint_of_a_flutter_app", {u"pubspec.yaml"_s}, {}, {Kind::Flutter}, u"android"_s, Kind::Android},
        DetectCase{"xcode_project_beside_a_pubspec",
                   {u"App.xcodeproj/project.pbxproj"_s, u"pubspec.yaml"_s},
                   {},
                   {Kind::Flutter},
                   {},
                   Kind::Flutter},
        DetectCase{"xcode_workspace_alone", {u"App.xcworkspace/"_s}, {}, {Kind::Swift}, {}, Kind::Swift},
        DetectCase{"xcode_workspace_beside_a_flutter_runner",
                   {u"App.xcworkspace/"_s, u"ios/Runner.xcodeproj/"_s},
                   {},
                   {},
                   {},
                   Kind::Flutter},
        DetectCase{"swift_package_whatever_else",
                   {u"Package.swift"_s, u"pubspec.yaml"_s, u"ios/Runner.xcodeproj/"_s},
                   {},
                   {Kind::Flutter, Kind::Swift},
                   {},
                   Kind::Flutter},
        DetectCase{"swift_named_among_web_and_swift",
                   {u"package.json"_s, u"Package.swift"_s},
                   u"swift-app"_s,
                   {Kind::NextJs, Kind::Swift},
                   {},
                   Kind::Swift},
        DetectCase{"web_wins_over_swift_and_android",
                   {u"package.json"_s, u"Package.swift"_s, u"android/"_s},
                   {},
                   {Kind::NextJs, Kind::Swift, Kind::Android},
                   {},
                   Kind::NextJs},
        DetectCase{"swift_first_of_swift_and_android",
                   {u"Package.swift"_s, u"android/"_s},
                   {},
                   {Kind::Swift, Kind::Android},
                   {},
                   Kind::Swift},
        DetectCase{"android_folder_alone", {u"android/"_s}, u"nextjs"_s, {Kind::Android}, {}, Kind::Android},
        DetectCase{"android_file_alone", {u"android"_s}, {}, {Kind::Android}, {}, Kind::Android},
        DetectCase{"empty_copy_named_react", {}, u"React"_s, {Kind::NextJs}, {}, Kind::NextJs},
        DetectCase{"empty_copy_named_vue", {}, u"Vue"_s, {Kind::Flutter}, {}, Kind::Flutter},
        DetectCase{"empty_copy_named_swiftui", {}, u"SwiftUI"_s, {Kind::Swift}, {}, Kind::Swift},
        DetectCase{"empty_copy_named_android", {}, u"Android"_s, {Kind::Android}, {}, Kind::Android},
        DetectCase{"empty_copy_named_nothing", {}, {}, {}, {}, Kind::Flutter},
        DetectCase{"pubspec_only_in_build_output",
                   {u"build/pubspec.yaml"_s, u"node_modules/x/package.json"_s},
                   {},
                   {},
                   {},
                   Kind::Flutter}),
    CaseName());

TEST(FrameworkDetectionTest, WithoutAWorkingCopyOnlyTheFrameworkTextCounts)
{
    const WorkingCopy none;
    EXPECT_EQ(FrameworkDetection::detectAll(none, u"next"_s), QList<Kind>{Kind::NextJs});
    EXPECT_EQ(FrameworkDetection::detectAll(none), QList<Kind>{});
    // The list for this copy is empty, as the line above shows, so Flutter is the fallback of
    // detect and not a kind that was found.
    EXPECT_EQ(FrameworkDetection::detect(none), Kind::Flutter);

    // Only the base folder is created. The path below it never is, which gives a copy that has a
    // root by name but nothing on disk. A framework text that fits no other kind, such as "Vue",
    // still becomes Flutter there.
    QTemporaryDir base;
    const WorkingCopy missing(base.path() + u"/never-made"_s);
    EXPECT_EQ(FrameworkDetection::detectAll(missing, u"Vue"_s), QList<Kind>{Kind::Flutter});
}

} // namespace
