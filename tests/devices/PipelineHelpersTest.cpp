/*
 * Tests four helpers of DevicesStore apart from a real build: the search for native projects, the
 * elapsed label, the phase read from a log line, and the mapping of created paths into the working
 * copy. The first and the last are static and are called directly. The other two work on what a
 * run leaves in the store, so their tests first start a run with a file count of 0, which fails at
 * once but still records a start time and fills the step rows. What the test wants to control,
 * such as the job status, is then set over that result.
 */
#include "devices/DevicesStore.h"

#include "service/APIClient.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

struct NativeCase {
    const char *name;
    // Files and folders are separate because an Xcode project or workspace is a folder, while
    // Package.swift is a file.
    QStringList files;   // made empty
    QStringList folders; // made empty
    bool native;
};

class NativeProbe : public ::testing::TestWithParam<NativeCase>
{
};

TEST_P(NativeProbe, FindsXcodeProjectsAndSwiftPackagesOneLevelDeep)
{
    QTemporaryDir dir;
    for (const QString &folder : GetParam().folders)
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
    for (const QString &file : GetParam().files) {
        // Opening a file for writing does not create its parent folders, so "Lib" must exist
        // before "Lib/Package.swift" can.
        QDir().mkpath(QFileInfo(dir.filePath(file)).path());
        QFile(dir.filePath(file)).open(QIODevice::WriteOnly);
    }
    EXPECT_EQ(DevicesStore::detectNativeSwiftProject(dir.path()), GetParam().native);
}

// The search covers the root and its direct subfolders: "Lib/Package.swift" is found,
// "Sources/Lib/Package.swift" is not. Suffixes are case-sensitive. A true result does not rule out
// Flutter, since a folder with pubspec.yaml and ios/Runner.xcodeproj gives true as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeProbe,
    ::testing::Values(NativeCase{"PackageSwiftAtRoot", {u"Package.swift"_s}, {}, true},
                      NativeCase{"ProjectAtRoot", {}, {u"App.xcodeproj"_s}, true},
                      NativeCase{"WorkspaceAtRoot", {}, {u"App.xcworkspace"_s}, true},
                      NativeCase{"FlutterIosFolder", {u"pubspec.yaml"_s}, {u"ios/Runner.xcodeproj"_s}, true},
                      NativeCase{"PodsProject", {}, {u"Pods/Pods.xcodeproj"_s}, true},
                      NativeCase{"PackageInSubfolder", {u"Lib/Package.swift"_s}, {}, true},
                      NativeCase{"PackageTwoLevelsDown", {u"Sources/Lib/Package.swift"_s}, {}, false},
                      NativeCase{"UpperCaseSuffix", {}, {u"App.XCODEPROJ"_s}, false},
                      NativeCase{"Empty", {}, {}, false}),
    CaseName());

TEST(NativeProbeTest, MissingFolderOrNoWorkingCopyIsNotNative)
{
    EXPECT_FALSE(DevicesStore::detectNativeSwiftProject(u"/nonexistent/qel-probe"_s));
    EXPECT_FALSE(DevicesStore::detectNativeSwiftProject(QString()));
}

struct ElapsedCase {
    const char *name;
    std::optional<qint64> secondsSinceStart;
    QString label;
};

class ElapsedLabel : public ::testing::TestWithParam<ElapsedCase>
{
};

TEST_P(ElapsedLabel, ReadsMinutesAndSeconds)
{
    const QDateTime start(QDate(2026, 12, 13), QTime(1, 0), Qt::UTC);
    DevicesStore store(u"p1"_s, APIClient::shared());
    QDateTime now = start;
    // Installed before the run, so that the recorded start is the fixed time and the difference is
    // exactly the case's seconds. The lambda reads the variable by reference, so assigning to it
    // moves the store's clock without waiting.
    store.setClock([&now] { return now; });
    if (GetParam().secondsSinceStart) {
        // A run's reset records its start; a fileCount of 0 fails at once without files.
        awaitTask(store.runProfessionalBuild(0, nullptr));
        now = start.addSecs(*GetParam().secondsSinceStart);
    }
    store.updateElapsed();
    EXPECT_EQ(store.buildElapsedLabel(), GetParam().label);
}

// Minutes are not carried into hours: 3600 seconds are 60 minutes and 0 seconds, and 6000 give a
// three-digit "100:00". A clock 30 seconds before the start is held at zero.
INSTANTIATE_TEST_SUITE_P(Cases, ElapsedLabel,
                         ::testing::Values(ElapsedCase{"NoStart", std::nullopt, u"00:00"_s},
                                           ElapsedCase{"FiftyNineSeconds", 59, u"00:59"_s},
                                           ElapsedCase{"OneHour", 3600, u"60:00"_s},
                                           ElapsedCase{"HundredMinutes", 6000, u"100:00"_s},
                                           ElapsedCase{"ClockSetBack", -30, u"00:00"_s}),
                         CaseName());

struct PhaseCase {
    const char *name;
    QString line;
    QString jobStatus;
    QString phase; // "" when unchanged
    QString command;
    bool installRunning;
};

class PhaseInference : public ::testing::TestWithParam<PhaseCase>
{
};

TEST_P(PhaseInference, FirstMatchingRuleSetsThePhase)
{
    const PhaseCase &c = GetParam();
    DevicesStore store(u"p1"_s, APIClient::shared());
    awaitTask(store.runProfessionalBuild(0, nullptr)); // six rows to change
    // Replaces the "failed" that the empty run left behind, since the job status takes part in the
    // choice of phase.
    store.setJobStatus(c.jobStatus);
    // Read after the setup run, so that "unchanged" is measured against the state just before the
    // line.
    const QString phaseBefore = store.buildPhase();
    const QString commandBefore = store.currentCommand();

    store.inferPhaseFromLog(c.line);

    EXPECT_EQ(store.buildPhase(), c.phase.isEmpty() ? phaseBefore : c.phase);
    EXPECT_EQ(store.currentCommand(), c.command.isEmpty() ? commandBefore : c.command);
    // Row 1 is "install", the row that dependency lines set running.
    const BuildStep install = store.buildSteps().at(1);
    EXPECT_EQ(install.state == BuildStepState::Running, c.installRunning);
    if (c.installRunning) {
        EXPECT_EQ(install.detail, c.line.left(80));
    }
}

// The text before the padding has 36 characters, so the line has 136 and the row's detail keeps
// the first 80, ending in 44 of the x's.
const QString kLongPubGet = u"Running \"flutter pub get\" in app... "_s + QString(100, u'x');

// The order of the rules decides: "pub get for Xcode" counts as dependencies, not as a build.
// Matching is by substring, so "prefix" contains "fix" and sets the fixing phase, while "Analyzing
// app..." does not contain "analyze". Only the Gradle and Xcode lines here also become the current
// command. With the job status "fixing", even a line without a keyword sets that phase.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseInference,
    ::testing::Values(
        PhaseCase{"ResolvingDependencies",
                  u"Resolving dependencies..."_s,
                  u"running"_s,
                  u"installing_dependencies"_s,
                  {},
                  true},
        PhaseCase{"PubGetCutTo80", kLongPubGet, u"running"_s, u"installing_dependencies"_s, {}, true},
        PhaseCase{"PubGetWinsOverXcode", u"pub get for Xcode"_s, u"running"_s, u"installing_dependencies"_s, {}, true},
        PhaseCase{"Gradle", u"Running Gradle task 'assembleDebug'..."_s, u"running"_s, u"building"_s,
                  u"Running Gradle task 'assembleDebug'..."_s, false},
        PhaseCase{"XcodeDone", u"Xcode build done."_s, u"running"_s, u"building"_s, u"Xcode build done."_s, false},
        PhaseCase{"AnalyzingMatchesNothing", u"Analyzing app..."_s, u"running"_s, {}, {}, false},
        PhaseCase{"FlutterAnalyze", u"$ flutter analyze"_s, u"running"_s, u"running_tests"_s, {}, false},
        PhaseCase{
            "SyncingFiles", u"Syncing files to device iPhone..."_s, u"running"_s, u"starting_preview"_s, {}, false},
        PhaseCase{"RunKeyBeforeRun", u"Flutter run key commands."_s, u"running"_s, u"starting_preview"_s, {}, false},
        PhaseCase{"Fixed", u"Fixed 3 issues"_s, u"running"_s, u"fixing"_s, {}, false},
        PhaseCase{"Prefix", u"a prefix here"_s, u"running"_s, u"fixing"_s, {}, false},
        PhaseCase{"AnyLineWhileFixing", u"nothing special"_s, u"fixing"_s, u"fixing"_s, {}, false}),
    CaseName());

struct MirrorCase {
    const char *name;
    QString flutterFolder; // relative to the working copy, "" for the root itself
    QStringList paths;
    QStringList mapped;
};

class MirrorPaths : public ::testing::TestWithParam<MirrorCase>
{
};

// The test creates none of these folders, so the expected results follow from the text of the
// paths alone.
TEST_P(MirrorPaths, MapsBelowTheRootAndDropsWhatTheSanitiserRefuses)
{
    const QString root = u"/home/u/QEL-Projects/p1"_s;
    const QString flutter = GetParam().flutterFolder.isEmpty() ? root : root + u'/' + GetParam().flutterFolder;
    EXPECT_EQ(DevicesStore::pathsRelativeToMirror(GetParam().paths, flutter, root), GetParam().mapped);
}

// Results keep the input's order and duplicates: "ios/Podfile" and "app/ios/Podfile" both end as
// "app/ios/Podfile", because a path already below the Flutter folder gets no second prefix. A path
// that climbs is refused even if it would stay inside the root, as "../x" from "app" would.
INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorPaths,
    ::testing::Values(
        MirrorCase{"IntoApp",
                   u"app"_s,
                   {u"ios/Podfile"_s, u"./lib/main.dart"_s, u"app/ios/Podfile"_s, u"app"_s, u"../notes.txt"_s, u""_s},
                   {u"app/ios/Podfile"_s, u"app/lib/main.dart"_s, u"app/ios/Podfile"_s, u"app"_s}},
        MirrorCase{"IosFolder", u"app"_s, {u"ios"_s}, {u"app/ios"_s}},
        MirrorCase{
            "FlutterAtRootOnlySanitises", u""_s, {u"ios/Podfile"_s, u"./ios/x"_s}, {u"ios/Podfile"_s, u"ios/x"_s}},
        MirrorCase{"HostilePathsImportNothing",
                   u"app"_s,
                   {u"../x"_s, u"/etc/passwd"_s, u".git/hooks/x"_s, u".qel/checkout.json"_s, u"~/x"_s, u"ios/../../x"_s,
                    u"a\\b"_s},
                   {}},
        MirrorCase{"HostilePathsAtRootImportNothing", u""_s, {u"../x"_s, u"/etc/x"_s, u".git/hooks/x"_s}, {}}),
    CaseName());

TEST(MirrorPathsTest, FlutterFolderOutsideTheRootOrASiblingOnlySanitises)
{
    const QString root = u"/home/u/QEL-Projects/p1"_s;
    EXPECT_EQ(DevicesStore::pathsRelativeToMirror({u"ios/Podfile"_s}, u"/elsewhere/app"_s, root),
              QStringList{u"ios/Podfile"_s});
    // This folder is ".../p10/app", which begins with the text of ".../p1" but lies beside it. A
    // prefix check without the separator would take it for a subfolder.
    EXPECT_EQ(DevicesStore::pathsRelativeToMirror({u"ios/Podfile"_s}, root + u"0/app"_s, root),
              QStringList{u"ios/Podfile"_s});
}

} // namespace
