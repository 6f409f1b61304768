/*
 * Checks the functions that put a Flutter app's iOS build settings into a form without CocoaPods
 * and without code signing. Each test lays out an ios folder in a project, runs one function from
 * LocalXcodeRunner, then compares the files on disk with golden texts, the returned list with the
 * expected paths, and the collected log lines with the constants below. Many tests run the
 * function twice, because a second pass over its own result must leave the texts as they are.
 * Others put folders or symlinks in the way and check what stays untouched.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

const QString kDebug = u"ios/Flutter/Debug.xcconfig"_s;
const QString kRelease = u"ios/Flutter/Release.xcconfig"_s;
const QString kProfile = u"ios/Flutter/Profile.xcconfig"_s;
const QString kPbxproj = u"ios/Runner.xcodeproj/project.pbxproj"_s;
// The order matters: returned lists are compared with this one element by element, so Debug,
// Release, Profile is the order the functions must report.
const QStringList kConfigurations{kDebug, kRelease, kProfile};
const QString kRestoredLine = u"[qel] Restored Flutter/*.xcconfig → Generated.xcconfig only (no Pods includes)"_s;
const QString kScaffoldLine = u"[qel] Removed CocoaPods scaffold (Podfile/Pods/Flutter.podspec)"_s;
const QString kHealLine = u"[qel] Healed doubled Flutter/Flutter/*.xcconfig paths in project.pbxproj"_s;

// The number counts the files the policy reports, the project file included: three configurations
// and one project.pbxproj give 4.
QString policyLine(int files)
{
    return u"[qel] Applied no-codesign policy (%1 file(s)) — Debug/simulator needs no Apple team"_s.arg(files);
}

using XcodeSettings = IosProjectTest;

TEST_F(XcodeSettings, RewriteGivesAllThreeFilesTheNoPodsTextWhateverTheyHeld)
{
    // The three files start in different states: Debug has a Pods include and a setting of its
    // own, Profile has the include alone, and Release does not exist. All of them must end up with
    // the same text, so FOO=1 is lost on purpose.
    write(kDebug, "#include? \"Pods/Target Support Files/Pods-Runner/Pods-Runner.debug.xcconfig\"\nFOO=1\n");
    write(kProfile, "#include? \"Pods/Target Support Files/Pods-Runner/Pods-Runner.profile.xcconfig\"\n");

    EXPECT_EQ(rewriteFlutterXcconfigsWithoutPods(iosDir(), collect()), kConfigurations);
    for (const QString &configuration : kConfigurations)
        EXPECT_EQ(read(configuration), golden(u"no-pods.xcconfig"_s)) << configuration.toStdString();
    EXPECT_EQ(lines(), QStringList{kRestoredLine});

    // The files already hold the final text here, yet all three are reported again: the list names
    // what was written, not what changed.
    EXPECT_EQ(rewriteFlutterXcconfigsWithoutPods(iosDir(), collect()), kConfigurations);
    EXPECT_EQ(read(kRelease), golden(u"no-pods.xcconfig"_s));
}

TEST_F(XcodeSettings, RewriteWithoutTheFlutterFolderCreatesNothingAndClaimsNothing)
{
    // ios exists but ios/Flutter does not, which separates a missing settings folder from a
    // missing project.
    makeFolder(u"ios"_s);
    EXPECT_TRUE(rewriteFlutterXcconfigsWithoutPods(iosDir(), collect()).isEmpty());
    EXPECT_FALSE(exists(u"ios/Flutter"_s));
    EXPECT_FALSE(logged(kRestoredLine));
}

TEST_F(XcodeSettings, ScaffoldRemovalTakesTheFiveEntriesAndNothingElse)
{
    // Each entry gets its own content, so the reads from the backup further down prove that the
    // right file landed at the right path, not just that something did.
    write(u"ios/Pods/Flutter/Flutter.h"_s, "x");
    write(u"ios/Podfile"_s, "target 'Runner'");
    write(u"ios/Podfile.lock"_s, "lock");
    write(u"ios/.symlinks/plugins/a"_s, "x");
    write(u"ios/Flutter/Flutter.podspec"_s, "path/to/nothing");
    write(u"ios/Flutter/Generated.xcconfig"_s, "FLUTTER_ROOT=/x");
    writeRunnerProject();

    removeCocoaPodsScaffold(iosDir(), collect());
    for (const char *gone :
         {"ios/Pods", "ios/Podfile", "ios/Podfile.lock", "ios/.symlinks", "ios/Flutter/Flutter.podspec"})
        EXPECT_FALSE(exists(QString::fromUtf8(gone))) << gone;
    for (const char *kept :
         {"ios/Flutter/Generated.xcconfig", "ios/Runner/Info.plist", "ios/Runner.xcodeproj/project.pbxproj"})
        EXPECT_TRUE(exists(QString::fromUtf8(kept))) << kept;
    // All of them are kept in one backup folder at their own paths, named.
    EXPECT_EQ(withBackupTimesHidden(lines()),
              (QStringList{u"[qel] Kept ios/Pods, ios/Podfile.lock, ios/.symlinks, ios/Podfile, "
                           "ios/Flutter/Flutter.podspec in .qel/backup/<time>"_s,
                           kScaffoldLine}));
    // The folder name contains a time, so it is taken from the log: the text after the last " in "
    // of the first line, which has the form .qel/backup/<time>. This relies on the "Kept" line
    // coming before the "Removed" line.
    const QString backup = lines().first().section(u" in "_s, -1);
    EXPECT_EQ(read(backup + u"/ios/Pods/Flutter/Flutter.h"_s), "x");
    EXPECT_EQ(read(backup + u"/ios/Podfile.lock"_s), "lock");
    EXPECT_EQ(read(backup + u"/ios/.symlinks/plugins/a"_s), "x");
    EXPECT_EQ(read(backup + u"/ios/Podfile"_s), "target 'Runner'");
    EXPECT_EQ(read(backup + u"/ios/Flutter/Flutter.podspec"_s), "path/to/nothing");
}

TEST_F(XcodeSettings, ScaffoldRemovalWithNothingToRemoveStillSaysSo)
{
    // With nothing removed there is no "Kept" line, as no backup was made, but the closing line is
    // still logged.
    makeFolder(u"ios"_s);
    removeCocoaPodsScaffold(iosDir(), collect());
    EXPECT_EQ(lines(), QStringList{kScaffoldLine});
}

struct PolicyCase {
    const char *name;
    std::optional<QString> fixture; // the configuration file before; none: missing
    bool podfile;
    QString configuration;
    // Name of the golden file that holds the text expected after the first apply and again after
    // the second.
    QString expected;
};

class NoCodesignPolicyFiles : public IosProjectTest, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(NoCodesignPolicyFiles, NormaliseToTheGoldenTextAndStayThereOnASecondApply)
{
    const PolicyCase &policy = GetParam();
    makeFolder(u"ios"_s);
    if (policy.podfile)
        write(u"ios/Podfile"_s, "target 'Runner'");
    // No folder is made for ios/Flutter in the cases without a fixture, so there the policy has to
    // create the folder as well as the file.
    const QString file = u"ios/Flutter/"_s + policy.configuration;
    if (policy.fixture)
        write(file, golden(*policy.fixture));

    applyNoCodesignPolicy(root(), collect());
    EXPECT_EQ(read(file), golden(policy.expected));
    // The second apply reads what the first one wrote. A policy that appended its settings instead
    // of normalising them would pass the first comparison and fail this one.
    applyNoCodesignPolicy(root(), collect());
    EXPECT_EQ(read(file), golden(policy.expected));
}

// A Podfile changes the result for a missing file and for a user's file, where each has a golden
// text of its own. It makes no difference to a file that already holds the no-pods text, and the
// device signing form returns to that same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoCodesignPolicyFiles,
    ::testing::Values(
        PolicyCase{"MissingFileWithoutPodfile", {}, false, u"Debug.xcconfig"_s, u"no-signing-fresh.xcconfig"_s},
        PolicyCase{"MissingDebugWithPodfile",
                   {},
                   true,
                   u"Debug.xcconfig"_s,
                   u"no-signing-fresh-debug-with-podfile.xcconfig"_s},
        PolicyCase{"MissingReleaseWithPodfile",
                   {},
                   true,
                   u"Release.xcconfig"_s,
                   u"no-signing-fresh-release-with-podfile.xcconfig"_s},
        PolicyCase{"MissingProfileWithPodfile",
                   {},
                   true,
                   u"Profile.xcconfig"_s,
                   u"no-signing-fresh-profile-with-podfile.xcconfig"_s},
        PolicyCase{"NoPodsTextWithoutPodfile", u"no-pods.xcconfig"_s, false, u"Release.xcconfig"_s,
                   u"no-pods.xcconfig"_s},
        PolicyCase{"NoPodsTextWithPodfile", u"no-pods.xcconfig"_s, true, u"Debug.xcconfig"_s, u"no-pods.xcconfig"_s},
        PolicyCase{"DeviceSigningForm", u"device-signing.xcconfig"_s, false, u"Debug.xcconfig"_s,
                   u"no-pods.xcconfig"_s},
        PolicyCase{"UserFileWithoutPodfile", u"user-edited.xcconfig"_s, false, u"Debug.xcconfig"_s,
                   u"user-edited-no-signing.xcconfig"_s},
        PolicyCase{"UserFileWithPodfile", u"user-edited.xcconfig"_s, true, u"Debug.xcconfig"_s,
                   u"user-edited-no-signing-with-podfile.xcconfig"_s}),
    CaseName());

TEST_F(XcodeSettings, PolicyTemplateIncludeBecomesTheThirteenLineText)
{
    // A file holding just this include is treated like a missing one: it gets the fresh text, not
    // the form that keeps a user's own lines.
    write(kDebug, "#include \"Generated.xcconfig\"\n");
    applyNoCodesignPolicy(root(), collect());
    EXPECT_EQ(read(kDebug), golden(u"no-signing-fresh.xcconfig"_s));
}

TEST_F(XcodeSettings, PolicyWithoutIosFolderDoesNothing)
{
    EXPECT_TRUE(applyNoCodesignPolicy(root(), collect()).isEmpty());
    EXPECT_FALSE(exists(u"ios"_s));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(XcodeSettings, PolicyHealsAndUnsignsTheProjectFileAndListsItOnce)
{
    makeFolder(u"ios"_s);
    write(kPbxproj, golden(u"doubled-paths.pbxproj"_s));

    // The project file comes after the three configurations, and appears once although it was both
    // healed and unsigned.
    EXPECT_EQ(applyNoCodesignPolicy(root(), collect()), kConfigurations + QStringList{kPbxproj});
    EXPECT_EQ(read(kPbxproj), golden(u"unsigned.pbxproj"_s));
    EXPECT_EQ(lines(), (QStringList{kHealLine, policyLine(4)}));

    // Without this the last comparison would still see the two lines of the first apply.
    m_lines->clear();
    EXPECT_EQ(applyNoCodesignPolicy(root(), collect()), kConfigurations);
    EXPECT_EQ(read(kPbxproj), golden(u"unsigned.pbxproj"_s));
    // The project file needed no change this time, so it drops out and the count falls from 4 to
    // 3. The configurations are listed on each apply.
    EXPECT_EQ(lines(), QStringList{policyLine(3)});
}

TEST_F(XcodeSettings, PolicyListsOnlyTheFilesItWrote)
{
    makeFolder(kDebug); // a folder where the file should be: its write fails
    EXPECT_EQ(applyNoCodesignPolicy(root(), collect()), (QStringList{kRelease, kProfile}));
    EXPECT_TRUE(QFileInfo(path(kDebug)).isDir());
    EXPECT_TRUE(logged(policyLine(2)));
    EXPECT_EQ(lines().size(), 2); // why Debug was not written, then the summary
}

TEST_F(XcodeSettings, PolicyNeverWritesThroughASymlinkThatLeadsOutside)
{
    writeAt(outside(u"Debug.xcconfig"_s), "KEEP=1\n");
    makeFolder(u"ios/Flutter"_s);
    // The link's target exists and is writable, so a plain write to the Debug path would succeed
    // and change the file outside the project.
    ASSERT_TRUE(QFile::link(outside(u"Debug.xcconfig"_s), path(kDebug)));

    EXPECT_EQ(applyNoCodesignPolicy(root(), collect()), (QStringList{kRelease, kProfile}));
    QFile kept(outside(u"Debug.xcconfig"_s));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "KEEP=1\n");
    // The link itself must survive too: replacing it with a regular file would also leave the
    // outside text intact, but would change the user's project.
    EXPECT_TRUE(QFileInfo(path(kDebug)).isSymLink());
}

TEST_F(XcodeSettings, PolicyLeavesAnIosFolderThatLeadsOutsideAlone)
{
    QDir().mkpath(outside(u"ios"_s));
    // Here the whole ios folder is the link, so every path below it leads outside and nothing at
    // all may be created.
    ASSERT_TRUE(QFile::link(outside(u"ios"_s), path(u"ios"_s)));

    EXPECT_TRUE(applyNoCodesignPolicy(root(), collect()).isEmpty());
    EXPECT_TRUE(QDir(outside(u"ios"_s)).isEmpty());
}

TEST_F(XcodeSettings, GroupPathHealRewritesOnceAndThenFindsNothing)
{
    write(kPbxproj, golden(u"doubled-paths.pbxproj"_s));

    // This function corrects paths alone, hence a different golden text from the policy test,
    // which starts from the same file but also removes the signing.
    EXPECT_EQ(healFlutterXcconfigGroupPaths(iosDir(), collect()), QStringList{kPbxproj});
    EXPECT_EQ(read(kPbxproj), golden(u"healed-paths.pbxproj"_s));
    EXPECT_EQ(lines(), QStringList{kHealLine});

    EXPECT_TRUE(healFlutterXcconfigGroupPaths(iosDir(), collect()).isEmpty());
    // Still the one line from the first call: a pass that finds nothing to heal logs nothing.
    EXPECT_EQ(lines().size(), 1);
}

TEST_F(XcodeSettings, GroupPathHealWithOnlyDoubledReferencesShortensThem)
{
    // The group already has the path Flutter, so a reference to Flutter/Profile.xcconfig inside it
    // resolves to Flutter/Flutter/Profile.xcconfig. Healing shortens the reference to
    // Profile.xcconfig and leaves the group's own three lines alone.
    write(kPbxproj, "\t\t\tname = Flutter;\n\t\t\tpath = Flutter;\n\t\t\tsourceTree = \"<group>\";\n"
                    "path = Flutter/Profile.xcconfig;\n");
    EXPECT_EQ(healFlutterXcconfigGroupPaths(iosDir(), collect()), QStringList{kPbxproj});
    EXPECT_EQ(read(kPbxproj), "\t\t\tname = Flutter;\n\t\t\tpath = Flutter;\n\t\t\tsourceTree = \"<group>\";\n"
                              "path = Profile.xcconfig;\n");
}

TEST_F(XcodeSettings, GroupPathHealWithoutProjectFileDoesNothing)
{
    makeFolder(u"ios"_s);
    EXPECT_TRUE(healFlutterXcconfigGroupPaths(iosDir(), collect()).isEmpty());
    EXPECT_TRUE(lines().isEmpty());
}

} // namespace
