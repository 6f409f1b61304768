/*
 * Exercises the repair of a Flutter project's ios/ folder in two stages: taking off a stub
 * Podfile, then moving ios/ to .qel/backup and running flutter create. heal() runs the whole
 * repair on the fixture's project with fake tools, and the tests compare its result with the
 * logged lines, the recorded tool calls and the files on disk. How a fake tool behaves comes from
 * an environment variable, which a test sets before it starts the task. The parameterized suites
 * below call the regeneration and the plugin and stub checks directly, without the repair around
 * them.
 */
#include "workspace/runners/LocalXcodeRunner.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

const QString kPodfile = u"ios/Podfile"_s;
const QString kPbxproj = u"ios/Runner.xcodeproj/project.pbxproj"_s;
// Compared as a list, so the order counts: the repair reports Debug, Release, Profile, which is
// not alphabetical.
const QStringList kConfigurations{u"ios/Flutter/Debug.xcconfig"_s, u"ios/Flutter/Release.xcconfig"_s,
                                  u"ios/Flutter/Profile.xcconfig"_s};
const QString kPubGet = u"flutter pub get"_s;
// The recorded call, with its arguments in the order the tool receives them. The project name
// comes from the pubspec that SetUp() writes.
const QString kCreate = u"flutter create . --project-name demo_app --org revir.vesk --platforms=ios"_s;
const QString kL1Line =
    u"[qel] ModuleHeal L1: Flutter 3.41 engine is NOT from CocoaPods — removing stub Podfile/Pods…"_s;
const QString kL1OkLine = u"[qel] ModuleHeal L1 OK — CocoaPods stub removed; xcode_backend will supply Flutter"_s;
// Links the two stages: the first has removed the Podfile but the project file still names Pods,
// so the second must follow at once.
const QString kEscalationLine =
    u"[qel] ModuleHeal L1: project.pbxproj still references Pods — escalating to recreate ios/"_s;
const QString kL2Line =
    u"[qel] ModuleHeal L2: delete ios/ and flutter create --platforms=ios (clean Flutter 3.41 template)…"_s;
const QString kFailedLine = u"[qel] ModuleHeal FAILED — ios/ still not in a buildable Flutter 3.41 state"_s;
// Files the fake `flutter create` adds (its ios/.dart_tool entry is never listed).
const QStringList kCreatedByFake{u"ios/Flutter/AppFrameworkInfo.plist"_s,
                                 u"ios/Flutter/Debug.xcconfig"_s,
                                 u"ios/Flutter/Generated.xcconfig"_s,
                                 u"ios/Flutter/Release.xcconfig"_s,
                                 u"ios/Runner.xcodeproj/project.pbxproj"_s,
                                 u"ios/Runner/AppDelegate.swift"_s,
                                 u"ios/Runner/Info.plist"_s};

// Also the base of the two regeneration suites below, which need the same pubspec but skip the
// full repair.
class ModuleHeal : public IosProjectTest
{
protected:
    void SetUp() override
    {
        IosProjectTest::SetUp();
        // This name ends up as --project-name demo_app in kCreate; changing one without the other
        // breaks the call comparisons.
        write(u"pubspec.yaml"_s, "name: demo_app\n");
    }

    // Waits for the finished repair. Tests that stop it halfway start the task themselves, because
    // they have to act while it is still running.
    ModuleHealResult heal() { return awaitTask(healIosFlutterModule(root(), repairRun()), kRepairBound); }
    void needPlugins() const
    {
        // One entry in the ios list is enough to make the project need CocoaPods, whatever the
        // plugin is.
        write(u".flutter-plugins-dependencies"_s, R"({"plugins": {"ios": [{"name": "camera"}]}})");
    }
    // The old ios/ folders kept in ".qel/backup/<time>/".
    QStringList backups() const { return QDir(path(u".qel/backup"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

TEST_F(ModuleHeal, WithoutFlutterNothingHappens)
{
    QTemporaryDir noTools;
    // An empty tool folder makes the lookup of flutter fail, although the fixture normally
    // supplies a fake one.
    ToolPaths::Testing::setFakeFolder(noTools.path());
    write(kPodfile, "stub");

    const ModuleHealResult result = heal();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.createdPaths.isEmpty());
    // The whole log is this one line, so the missing SDK is noticed before the repair starts any
    // work on the folder, and the stub Podfile stays.
    EXPECT_EQ(lines(), QStringList{u"[qel] Flutter SDK not found — cannot heal Flutter module"_s});
    EXPECT_TRUE(exists(kPodfile));
}

TEST_F(ModuleHeal, StubPodfileIsTakenOffInTheFirstStageWithoutCreate)
{
    writeRunnerProject();
    write(kPodfile, "target 'Runner' do\nend\n");
    // The path/to/nothing source is what marks the podspec as a stub; StubTest checks that marker
    // alone.
    write(u"ios/Flutter/Flutter.podspec"_s, "s.source = { :path => 'path/to/nothing' }");

    const ModuleHealResult result = heal();
    EXPECT_TRUE(result.ok);
    // Three configuration files and nothing from kCreatedByFake: the first stage writes these
    // itself and needs no flutter create.
    EXPECT_EQ(result.createdPaths, kConfigurations);
    EXPECT_EQ(toolCalls(), QStringList{kPubGet});
    EXPECT_FALSE(exists(kPodfile));
    EXPECT_TRUE(logged(kL1Line));
    EXPECT_EQ(lines().last(), kL1OkLine);
    // The configuration must match the variant without Pods, since the Podfile it would belong to
    // has just been removed.
    EXPECT_EQ(read(u"ios/Flutter/Debug.xcconfig"_s), golden(u"no-pods.xcconfig"_s));
}

TEST_F(ModuleHeal, ProjectStillWiredToPodsEscalatesToARegeneratedFolder)
{
    // Both the [CP] build phase and the Pods framework stay in the project file after the Podfile
    // is gone, so the first stage alone cannot make it buildable.
    writeRunnerProject("buildPhases = ( 1A /* [CP] Check Pods Manifest.lock */, ); Pods_Runner.framework\n");
    write(kPodfile, "target 'Runner' do\nend\n");
    write(u"ios/Runner/Native.swift"_s, "// the user's own code\n");
    write(u"ios/Flutter/Generated.xcconfig"_s, "FLUTTER_ROOT=/opt/flutter\n");

    const ModuleHealResult result = heal();
    EXPECT_TRUE(result.ok);
    // Paths from both stages are joined in the order they ran. Only the first three, from the
    // first stage, are checked here.
    EXPECT_EQ(result.createdPaths.mid(0, 3), kConfigurations);
    EXPECT_EQ(toolCalls(), (QStringList{kPubGet, kCreate}));
    const qsizetype escalation = lines().indexOf(kEscalationLine);
    ASSERT_GE(escalation, 0);
    EXPECT_EQ(lines().at(escalation + 1), kL2Line);

    // The stub Podfile the first stage took off, then the whole folder the second stage replaced.
    ASSERT_EQ(backups().size(), 2);
    // QDir sorts by name unless told otherwise and the backup folders are named by time, so
    // first() is the earlier backup and last() the later one.
    EXPECT_EQ(read(u".qel/backup/"_s + backups().first() + u"/ios/Podfile"_s), "target 'Runner' do\nend\n");
    EXPECT_TRUE(exists(u".qel/backup/"_s + backups().last() + u"/ios/Runner/Native.swift"_s));
    // The user's file is not copied into the new folder; after the repair the backup holds it.
    EXPECT_FALSE(exists(u"ios/Runner/Native.swift"_s));
}

TEST_F(ModuleHeal, WithoutPodfileOrStubTheFolderIsRegeneratedAndKept)
{
    // A sound project without a Podfile gives the first stage nothing to take off, yet the repair
    // still goes on to the second.
    writeRunnerProject();
    write(u"ios/Runner/AppDelegate.swift"_s, "// old\n");

    const ModuleHealResult result = heal();
    EXPECT_TRUE(result.ok);
    // Seven created files followed by three configurations make ten entries. Debug and Release
    // occur in both lists and are expected twice, so the joined list is not freed of duplicates.
    EXPECT_EQ(result.createdPaths, kCreatedByFake + kConfigurations);
    EXPECT_EQ(toolCalls(), (QStringList{kPubGet, kCreate}));
    // Seven counts what the create produced, without the configurations written afterwards.
    EXPECT_TRUE(logged(u"[qel] Regenerated healthy ios/ (7 files)"_s));
    EXPECT_EQ(lines().last(), u"[qel] ModuleHeal L2 OK — clean ios/ ready (engine via xcode_backend)"_s);
    // The old delegate is replaced because ios/ was moved away before the create ran; in place, an
    // existing file would have stayed.
    EXPECT_EQ(read(u"ios/Runner/AppDelegate.swift"_s), "import Flutter\n");
    // first() needs a non-empty list, hence the assertion before it is used.
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(read(u".qel/backup/"_s + backups().first() + u"/ios/Runner/AppDelegate.swift"_s), "// old\n");
    EXPECT_TRUE(logged(u"[qel] Moved broken ios/ folder to .qel/backup/"_s + backups().first() + u"/ios"_s));
}

TEST_F(ModuleHeal, NativePluginsGetAPodfileAndAForcedInstallAfterTheCreate)
{
    needPlugins();

    const ModuleHealResult result = heal();
    EXPECT_TRUE(result.ok);
    // The install has to come last: the create starts from a fresh ios/, so a Podfile or Pods
    // folder put there earlier would be moved away with the old one.
    EXPECT_EQ(toolCalls(), (QStringList{kPubGet, kCreate, u"pod install --repo-update"_s}));
    EXPECT_EQ(read(kPodfile), golden(u"Podfile-runner-only"_s));
    EXPECT_TRUE(exists(u"ios/Pods/Flutter"_s));
    EXPECT_TRUE(logged(u"[qel] Native iOS plugins detected — installing CocoaPods AFTER clean create…"_s));
    EXPECT_EQ(lines().last(), u"[qel] ModuleHeal L2 OK — clean ios/ ready (engine via xcode_backend + plugin pods)"_s);
}

TEST_F(ModuleHeal, FailedCreateEndsWithTheFailureLine)
{
    // Must be set before heal(), because the fake flutter takes its scenario from the environment.
    const ScopedEnv create("QEL_FAKE_FLUTTER_CREATE", "fail");
    const ModuleHealResult result = heal();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(lines().last(), kFailedLine);
}

TEST_F(ModuleHeal, StopDuringPubGetLeavesTheFolderAsItWas)
{
    // Keeps pub get running, so the stop reaches the repair during its first tool call and not
    // after it.
    const ScopedEnv pub("QEL_FAKE_FLUTTER_PUB", "hang");
    writeRunnerProject();
    write(kPodfile, "stub");

    auto run = healIosFlutterModule(root(), repairRun());
    stopOnceToolRuns();
    EXPECT_FALSE(awaitTask(std::move(run), kRepairBound).ok);
    EXPECT_EQ(toolCalls(), QStringList{kPubGet});
    EXPECT_TRUE(exists(kPodfile));
    // No .qel means that no backup was begun, and no ios/Flutter that no configuration was
    // written. A stopped pub get must end the repair before either step.
    EXPECT_FALSE(exists(u".qel"_s));
    EXPECT_FALSE(exists(u"ios/Flutter"_s));
}

TEST_F(ModuleHeal, StopDuringCreateInstallsNoPodsAndSignsNothing)
{
    const ScopedEnv create("QEL_FAKE_FLUTTER_CREATE", "hang");
    // With a plugin listed, a pod install would be the next step after the create, which makes its
    // absence below meaningful.
    needPlugins();

    auto run = healIosFlutterModule(root(), repairRun());
    stopOnceToolRuns();
    EXPECT_FALSE(awaitTask(std::move(run), kRepairBound).ok);
    EXPECT_EQ(toolCalls(), (QStringList{kPubGet, kCreate}));
    EXPECT_FALSE(exists(kPodfile));
    // A stopped create must not be followed by the configuration files that otherwise come after
    // it.
    EXPECT_FALSE(exists(u"ios/Flutter"_s));
}

TEST_F(ModuleHeal, IosFolderThatLeadsOutsideIsNeverTouched)
{
    writeAt(outside(u"ios/Podfile"_s), "stub");
    // ios/ itself is a link to a folder beyond the project, so any write or move through it would
    // change files that are not the project's.
    ASSERT_TRUE(QFile::link(outside(u"ios"_s), path(u"ios"_s)));

    EXPECT_FALSE(heal().ok);
    EXPECT_TRUE(toolCalls().isEmpty());
    // The outside folder still holds its Podfile and nothing new. The stub would normally be taken
    // off, so this shows the refusal comes first.
    EXPECT_EQ(QDir(outside(u"ios"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"Podfile"_s});
    // The link is not moved to the backup either.
    EXPECT_TRUE(QFileInfo(path(u"ios"_s)).isSymLink());
}

TEST_F(ModuleHeal, AsyncEntryHandsOverTrimmedLinesOnly)
{
    writeRunnerProject();
    write(kPodfile, "stub");
    // Takes a line callback where healIosFlutterModule takes a RepairRun; the tool output must
    // reach that callback already cleaned up.
    const ModuleHealResult result = awaitTask(ensureIosFlutterModule(root(), collect()), kRepairBound);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(logged(u"Got dependencies!"_s)); // printed indented, after a blank line
    // A line passes if it is not empty and trimming leaves it unchanged, which covers tool output
    // as well as the repair's own messages.
    EXPECT_TRUE(std::all_of(lines().cbegin(), lines().cend(),
                            [](const QString &line) { return !line.isEmpty() && line == line.trimmed(); }));
}

// mode is the fake create's scenario; ok and code are the expected outcome, not the exit status of
// the tool.
struct RegenerationCase {
    const char *name;
    QByteArray mode;
    bool ok;
    qint32 code;
};

class Regeneration : public ModuleHeal, public ::testing::WithParamInterface<RegenerationCase>
{
};

// The regeneration judges the files that flutter create leaves behind. Its own code is therefore 0
// or 1 in these cases, whatever the tool returned.
TEST_P(Regeneration, SoundFilesDecideNotTheExitStatus)
{
    const ScopedEnv create("QEL_FAKE_FLUTTER_CREATE", GetParam().mode);
    const IosPlatformResult result =
        awaitTask(recreateFlutterIos(fakeTool(u"flutter"_s), root(), repairRun()), kRepairBound);
    EXPECT_EQ(result.ok, GetParam().ok);
    EXPECT_EQ(result.code, GetParam().code);
    // Checked for failed runs too, where the list may be empty; an empty range counts as sorted.
    EXPECT_TRUE(std::is_sorted(result.createdPaths.cbegin(), result.createdPaths.cend()));
    if (result.ok) {
        EXPECT_TRUE(result.errors.isEmpty());
    } else {
        EXPECT_EQ(result.errors, QStringList{u"Failed to regenerate a healthy ios/Runner.xcodeproj — install Xcode + "
                                             u"Flutter and retry"_s});
    }
}

// The second and third cases are the telling pair: a non-zero exit with sound files succeeds with
// code 0, while a zero exit without Info.plist fails with code 1.
INSTANTIATE_TEST_SUITE_P(Cases, Regeneration,
                         ::testing::Values(RegenerationCase{"Created", "ok", true, 0},
                                           RegenerationCase{"NonZeroExitWithSoundFiles", "fail-after-writing", true, 0},
                                           RegenerationCase{"ZeroExitWithoutInfoPlist", "no-plist", false, 1},
                                           RegenerationCase{"CorruptProjectFile", "corrupt", false, 1},
                                           RegenerationCase{"FailedCreate", "fail", false, 1}),
                         CaseName());

struct ProjectNameCase {
    const char *name;
    QByteArray pubspec;
    QString projectName;
};

class RegenerationName : public ModuleHeal, public ::testing::WithParamInterface<ProjectNameCase>
{
};

// Covers the name both in the log and in the call. The two strings are built separately because
// the logged command puts --platforms first and leaves out --org.
TEST_P(RegenerationName, UsesThePubspecNameOrQelApp)
{
    write(u"pubspec.yaml"_s, GetParam().pubspec);
    awaitTask(recreateFlutterIos(fakeTool(u"flutter"_s), root(), repairRun()), kRepairBound);
    EXPECT_TRUE(logged(u"[qel] $ flutter create . --platforms=ios --project-name "_s + GetParam().projectName));
    // A direct regeneration makes this single call; the pub get seen in the other tests belongs to
    // the surrounding repair.
    EXPECT_EQ(toolCalls(), QStringList{u"flutter create . --project-name "_s + GetParam().projectName
                                       + u" --org revir.vesk --platforms=ios"_s});
}

// Quotes around the name are dropped. A missing name line and an empty name both give qel_app,
// although readPubspecName tells them apart.
INSTANTIATE_TEST_SUITE_P(Cases, RegenerationName,
                         ::testing::Values(ProjectNameCase{"Named", "name: 'my_app'\n", u"my_app"_s},
                                           ProjectNameCase{"NoNameLine", "description: x\n", u"qel_app"_s},
                                           ProjectNameCase{"EmptyName", "name:\n", u"qel_app"_s}),
                         CaseName());

// An empty optional means that the file is not written at all, which differs from a file without
// entries.
struct PluginCase {
    const char *name;
    std::optional<QByteArray> dependencies;
    std::optional<QByteArray> legacy;
    bool needsPods;
};

class PluginTest : public IosProjectTest, public ::testing::WithParamInterface<PluginCase>
{
};

TEST_P(PluginTest, NativeIosPluginsNeedCocoaPods)
{
    if (GetParam().dependencies)
        write(u".flutter-plugins-dependencies"_s, *GetParam().dependencies);
    if (GetParam().legacy)
        write(u".flutter-plugins"_s, *GetParam().legacy);
    EXPECT_EQ(iosPluginsNeedCocoaPods(root()), GetParam().needsPods);
}

// An ios list with one empty object counts as a plugin, and so does a non-empty ios object. When
// the JSON cannot be parsed the older file decides: an indented camera= line counts, while comment
// lines and lines of white space do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginTest,
    ::testing::Values(PluginCase{"EmptyIosList", QByteArray(R"({"plugins": {"ios": []}})"), {}, false},
                      PluginCase{"OneIosPlugin", QByteArray(R"({"plugins": {"ios": [{}]}})"), {}, true},
                      PluginCase{"IosObject", QByteArray(R"({"plugins": {"ios": {"a": 1}}})"), {}, true},
                      PluginCase{"NotJsonFallsBackToLegacy", QByteArray("{"), QByteArray("  camera=/pub/camera/\n"),
                                 true},
                      PluginCase{"LegacyCommentsAndBlanksOnly", {}, QByteArray("# generated\n   \n\t\n"), false},
                      PluginCase{"NoFiles", {}, {}, false}),
    CaseName());

// Each entry is a path to create before the check; a trailing slash asks for a folder instead of a
// file.
struct StubCase {
    const char *name;
    QStringList entries;
    bool broken;
};

class StubTest : public IosProjectTest, public ::testing::WithParamInterface<StubCase>
{
};

TEST_P(StubTest, KnownStubSetupsAreBroken)
{
    for (const QString &entry : GetParam().entries) {
        // A podspec gets the stub marker as its text, since its content matters. For other files
        // any content will do.
        if (entry.endsWith(u'/'))
            makeFolder(entry);
        else
            write(entry, entry.endsWith(u".podspec"_s) ? "path/to/nothing" : "x");
    }
    EXPECT_EQ(hasBrokenCocoaPodsFlutterStub(iosDir()), GetParam().broken);
}

// A stub podspec is enough by itself. Otherwise a Podfile and Pods-Runner must be there with no
// Flutter in Pods: either the Flutter headers or a Flutter pod turns the answer to false, and so
// does a missing Podfile.
INSTANTIATE_TEST_SUITE_P(
    Cases, StubTest,
    ::testing::Values(
        StubCase{"StubPodspec", {u"ios/Flutter/Flutter.podspec"_s}, true},
        StubCase{"RunnerPodsWithoutFlutter", {kPodfile, u"ios/Pods/Target Support Files/Pods-Runner/"_s}, true},
        StubCase{"RunnerPodsWithFlutterHeaders",
                 {kPodfile, u"ios/Pods/Target Support Files/Pods-Runner/"_s, u"ios/Pods/Headers/Public/Flutter/"_s},
                 false},
        StubCase{"RunnerPodsWithFlutterPod",
                 {kPodfile, u"ios/Pods/Target Support Files/Pods-Runner/"_s, u"ios/Pods/Flutter/"_s},
                 false},
        StubCase{"PodsWithoutPodfile", {u"ios/Pods/Target Support Files/Pods-Runner/"_s}, false}),
    CaseName());

TEST_F(ModuleHeal, ProjectWiredToCocoaPodsIsReadyOnlyWithItsPodfile)
{
    // A mere comment naming CocoaPods counts as a reference, so the check goes by the text of the
    // project file.
    writeRunnerProject("/* CocoaPods */\n");
    EXPECT_TRUE(pbxprojReferencesCocoaPods(iosDir()));
    EXPECT_FALSE(isFlutterIosModuleReady(root()));
    write(kPodfile, "target 'Runner' do\nend\n");
    // The same project file becomes acceptable once a Podfile stands beside it; the reference
    // alone is not the fault, but a reference with nothing to install from.
    EXPECT_TRUE(isFlutterIosModuleReady(root()));
}

} // namespace
