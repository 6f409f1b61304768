/*
 * Covers the steps around an Xcode build of a Flutter app: getting a usable ios/ folder, opening
 * the Simulator and running xcodebuild on the Runner project. ensure() leads to one of three
 * paths: a present project is just reported, a missing one is created in place, and a corrupt one
 * is moved to a backup and regenerated. Fake tools take their scenario from environment variables
 * and record their calls, so a test can prove which processes ran or that none did. Short limits
 * in the RepairRun let hanging tools end as timeouts.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "common/AppPaths.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/runners/ProjectFolder.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Shared by a failed, a timed-out and a stopped create; the result's code tells them apart.
const QString kCreateFailed = u"flutter create --platforms=ios failed — cannot build with Xcode"_s;
// What the fake `flutter create` writes under ios/, sorted; its ".dart_tool" file is never listed.
const QStringList kCreated{u"ios/Flutter/AppFrameworkInfo.plist"_s,
                           u"ios/Flutter/Debug.xcconfig"_s,
                           u"ios/Flutter/Generated.xcconfig"_s,
                           u"ios/Flutter/Release.xcconfig"_s,
                           u"ios/Runner.xcodeproj/project.pbxproj"_s,
                           u"ios/Runner/AppDelegate.swift"_s,
                           u"ios/Runner/Info.plist"_s};
// The same object ID is defined twice and neither file reference has a path, which fits both kinds
// of damage named in the corrupt-project log line.
const QByteArray kCorruptProject = "// !$*UTF8*$!\n{\n\tobjects = {\n"
                                   "\t\t97C147021CF9000F007C117D /* Info.plist */ = {isa = PBXFileReference; };\n"
                                   "\t\t97C147021CF9000F007C117D /* Info.plist */ = {isa = PBXFileReference; };\n"
                                   "\t};\n}\n";

// Base of the suites below. The pubspec gives the create its project name, demo_app.
class IosPlatform : public IosProjectTest
{
protected:
    void SetUp() override
    {
        IosProjectTest::SetUp();
        write(u"pubspec.yaml"_s, "name: demo_app\n");
    }
    // Cuts the limits of the tools that tests leave hanging. They must run out before
    // kRepairBound, or the wait in awaitTask would end first and the timeout result would not be
    // seen.
    RepairRun shortRun() const
    {
        RepairRun run = repairRun();
        run.limits.flutterCreate = 3s;
        run.limits.openSimulator = 3s;
        return run;
    }
    // Passes the fake flutter by path, so these tests do not depend on how the tool is looked up.
    IosPlatformResult ensure() const
    {
        return awaitTask(ensureFlutterIosPlatform(fakeTool(u"flutter"_s), root(), shortRun()), kRepairBound);
    }
};

// An empty optional leaves that file out; line is the whole expected log.
struct PresentCase {
    const char *name;
    std::optional<QByteArray> podfile;
    std::optional<QByteArray> podspec;
    QString line;
};

class PresentPlatform : public IosPlatform, public ::testing::WithParamInterface<PresentCase>
{
};

// A present Runner project is accepted as it is, even with a broken stub: the result stays ok and
// the repair is left to ModuleHeal, which the log line announces.
TEST_P(PresentPlatform, IsReportedWithoutAnyChangeOrProcess)
{
    writeRunnerProject();
    if (GetParam().podfile)
        write(u"ios/Podfile"_s, *GetParam().podfile);
    if (GetParam().podspec)
        write(u"ios/Flutter/Flutter.podspec"_s, *GetParam().podspec);

    const IosPlatformResult result = ensure();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.createdPaths.isEmpty());
    EXPECT_TRUE(result.errors.isEmpty());
    // Compares the entire log, so an additional message would fail the test as well.
    EXPECT_EQ(lines(), QStringList{GetParam().line});
    EXPECT_TRUE(toolCalls().isEmpty());
}

// The Podfile picks between the first two messages. In the third case the stub podspec takes
// precedence over the Podfile.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresentPlatform,
    ::testing::Values(
        PresentCase{
            "NoPodfile", {}, {}, u"[qel] ios/ Runner present — Xcode project ready (Flutter 3.41 · no Podfile)"_s},
        PresentCase{"Podfile",
                    QByteArray("target 'Runner'\n"),
                    {},
                    u"[qel] ios/ Runner present — Xcode project ready (CocoaPods for plugins)"_s},
        PresentCase{"BrokenStub", QByteArray("target 'Runner'\n"),
                    QByteArray("s.source = { :path => 'path/to/nothing' }\n"),
                    u"[qel] ios/ Runner present but CocoaPods Flutter stub is broken — will ModuleHeal"_s}),
    CaseName());

// createdPaths is the expected list and also supplies the count for the log check.
struct CreateCase {
    const char *name;
    QByteArray mode; // of the fake `flutter create`
    bool ok;
    qint32 code;
    QStringList createdPaths;
};

class MissingPlatform : public IosPlatform, public ::testing::WithParamInterface<CreateCase>
{
};

TEST_P(MissingPlatform, IsCreatedInPlaceAndInfoPlistDecidesAFailedCreate)
{
    const CreateCase &c = GetParam();
    // Set before ensure(), because the fake create reads its scenario when it starts.
    const ScopedEnv create("QEL_FAKE_FLUTTER_CREATE", c.mode);
    const IosPlatformResult result = ensure();

    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.createdPaths, c.createdPaths);
    EXPECT_EQ(result.errors, c.ok ? QStringList() : QStringList{kCreateFailed});
    EXPECT_EQ(toolCalls(), QStringList{u"flutter create . --project-name demo_app --org revir.vesk --platforms=ios"_s});
    EXPECT_TRUE(logged(u"[qel] Missing ios/ Xcode files — running flutter create --platforms=ios…"_s));
    // A success must log its count, such as 7 for kCreated or 6 without Info.plist. In the failing
    // cases the list is empty, and the line with a count of 0 must be absent.
    EXPECT_EQ(logged(u"[qel] Created %1 ios/ file(s) for Xcode"_s.arg(c.createdPaths.size())), c.ok);
}

// A non-zero exit is forgiven when Info.plist exists, while a zero exit is accepted without
// looking for it: no-plist succeeds with the first six paths. The regeneration is stricter and
// fails on that same scenario. A timeout gives -1, a plain failure 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingPlatform,
    ::testing::Values(CreateCase{"Created", "ok", true, 0, kCreated},
                      CreateCase{"NonZeroExitWithInfoPlist", "fail-after-writing", true, 0, kCreated},
                      CreateCase{"ZeroExitIsTakenAsItIs", "no-plist", true, 0, QStringList(kCreated.mid(0, 6))},
                      CreateCase{"FailedCreate", "fail", false, 1, {}},
                      CreateCase{"TimedOutCreate", "hang", false, -1, {}}),
    CaseName());

TEST_F(IosPlatform, FilesThatWereThereAndPodsAreNotListedAsCreated)
{
    // These files exist but there is no project.pbxproj, so the platform counts as missing and is
    // created around them.
    write(u"ios/Podfile"_s, "target 'Runner'\n");
    write(u"ios/Runner/AppDelegate.swift"_s, "// the user's own\n");
    write(u"ios/Pods/Flutter/Flutter.h"_s, "x");

    const IosPlatformResult result = ensure();
    ASSERT_TRUE(result.ok);
    QStringList expected = kCreated;
    // The list holds what is new after the create, so a file that was there before drops out even
    // though the create also supplies one of that name.
    expected.removeAll(u"ios/Runner/AppDelegate.swift"_s);
    EXPECT_EQ(result.createdPaths, expected);
    // Creating in place leaves the user's file alone, unlike a regeneration, which starts from an
    // empty folder.
    EXPECT_EQ(read(u"ios/Runner/AppDelegate.swift"_s), "// the user's own\n");
}

TEST_F(IosPlatform, CorruptProjectIsRegeneratedNotCreatedInPlace)
{
    write(u"ios/Runner.xcodeproj/project.pbxproj"_s, kCorruptProject);
    write(u"ios/Runner/AppDelegate.swift"_s, "// the user's own\n");

    const IosPlatformResult result = ensure();
    EXPECT_TRUE(result.ok);
    // The delegate is listed here although one existed before: the old folder was moved away
    // first, so all seven files are new.
    EXPECT_EQ(result.createdPaths, kCreated);
    EXPECT_TRUE(logged(u"[qel] Corrupt Runner.xcodeproj (duplicate IDs / empty file refs) — recreating ios/"_s));
    // The corrupt project must go straight to the regeneration; a create in place would keep the
    // damaged project file.
    EXPECT_FALSE(logged(u"[qel] Missing ios/ Xcode files — running flutter create --platforms=ios…"_s));
    // The old folder is kept aside, not deleted.
    const QStringList backups = QDir(path(u".qel/backup"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    QFile kept(path(u".qel/backup/"_s + backups.first() + u"/ios/Runner/AppDelegate.swift"_s));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "// the user's own\n");
}

// A Flutter app in a subfolder of its working copy: backups go to the working copy's own ".qel",
// which no read of the project takes for its files, without Pods, and every one of them stays.
TEST_F(IosPlatform, RegenerationsOfASubfolderAppKeepEveryBackupInTheWorkingCopy)
{
    // Lies under projectsRoot() and not in the fixture's root(), so this test has to clear the
    // folder itself, before and after.
    const QString copy = AppPaths::projectsRoot() + u"/backup-project"_s;
    const QString app = copy + u"/app"_s;
    // Backups left by an interrupted run would be added to the four expected below.
    QDir(copy).removeRecursively();
    writeAt(app + u"/pubspec.yaml"_s, "name: demo_app\n");
    writeAt(app + u"/lib/main.dart"_s, "void main() {}\n");
    const int regenerations = 4;
    for (int round = 1; round <= regenerations; ++round) {
        // Damaged anew each round, because the previous round left a healthy project, which
        // ensureFlutterIosPlatform would merely report.
        writeAt(app + u"/ios/Runner.xcodeproj/project.pbxproj"_s, kCorruptProject);
        // The round number marks the content, so each backup can be matched to the round it came
        // from.
        writeAt(app + u"/ios/Runner/AppDelegate.swift"_s, "// round " + QByteArray::number(round) + '\n');
        writeAt(app + u"/ios/Pods/Flutter/Flutter.h"_s, "// installed\n");
        ASSERT_TRUE(awaitTask(ensureFlutterIosPlatform(fakeTool(u"flutter"_s), app, shortRun()), kRepairBound).ok);
    }

    EXPECT_FALSE(QFileInfo::exists(app + u"/.qel"_s));
    const QDir backups(copy + u"/.qel/backup"_s);
    const QStringList kept = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Four rounds within a short time must give four folders; a name based on time alone must not
    // let one backup replace another.
    ASSERT_EQ(kept.size(), regenerations);
    QStringList rounds;
    for (const QString &backup : kept) {
        // Installed pods are left out of the backup.
        EXPECT_FALSE(QFileInfo::exists(backups.filePath(backup + u"/ios/Pods"_s)));
        QFile delegate(backups.filePath(backup + u"/ios/Runner/AppDelegate.swift"_s));
        EXPECT_TRUE(delegate.open(QIODevice::ReadOnly));
        rounds.append(QString::fromUtf8(delegate.readAll()).trimmed());
    }
    // Folder names need not sort in the order of the rounds, so the contents are sorted instead.
    // With single digits, text order equals number order.
    rounds.sort();
    EXPECT_EQ(rounds, (QStringList{u"// round 1"_s, u"// round 2"_s, u"// round 3"_s, u"// round 4"_s}));

    const ProjectRead read = WorkingCopy(copy).readProject();
    for (const WorkspaceFileItem &file : read.files)
        EXPECT_FALSE(file.path().contains(u".qel"_s)) << file.path().toStdString();
    // Makes sure the project was really read; the loop above would also pass on an empty list.
    // Paths are relative to the working copy, hence the app/ prefix.
    EXPECT_TRUE(std::any_of(read.files.cbegin(), read.files.cend(),
                            [](const WorkspaceFileItem &file) { return file.path() == u"app/lib/main.dart"_s; }));
    QDir(copy).removeRecursively();
}

TEST_F(IosPlatform, CreateThatLeavesACorruptProjectHandsOverToTheRegeneration)
{
    // Applies to both creates, so the regeneration meets the same damage and fails as well.
    const ScopedEnv create("QEL_FAKE_FLUTTER_CREATE", "corrupt");
    const IosPlatformResult result = ensure();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(toolCalls().size(), 2); // in place, then the regeneration
    // The error is the regeneration's own and replaces the message of the create in place.
    EXPECT_EQ(
        result.errors,
        QStringList{u"Failed to regenerate a healthy ios/Runner.xcodeproj — install Xcode + Flutter and retry"_s});
}

TEST_F(IosPlatform, StopDuringTheCreateEndsItAsStopped)
{
    const ScopedEnv create("QEL_FAKE_FLUTTER_CREATE", "hang");
    RepairRun run = repairRun();
    // Raised so that the stop ends the create and not its time limit, which would give code -1.
    run.limits.flutterCreate = kRepairBound;
    auto task = ensureFlutterIosPlatform(fakeTool(u"flutter"_s), root(), run);
    stopOnceToolRuns();
    const IosPlatformResult result = awaitTask(std::move(task), kRepairBound);
    EXPECT_FALSE(result.ok);
    // A stop has its own code, distinct from the -1 of a timeout and the 1 of a failed create.
    EXPECT_EQ(result.code, -2);
    EXPECT_EQ(result.errors, QStringList{kCreateFailed});
}

// opened is the plain yes or no that openIosSimulator returns; it gives no error text.
struct SimulatorCase {
    const char *name;
    QByteArray scenario; // of the fake `open`
    bool opened;
};

class OpenSimulator : public IosPlatform, public ::testing::WithParamInterface<SimulatorCase>
{
};

// The log is the same in the three cases, so a caller learns of a failure from the return value
// alone. The hanging case ends through the three-second limit of shortRun().
TEST_P(OpenSimulator, SaysOnlyThatItOpensAndReportsTheOutcome)
{
    const ScopedEnv open("QEL_FAKE_OPEN", GetParam().scenario);
    EXPECT_EQ(awaitTask(openIosSimulator(shortRun()), kRepairBound), GetParam().opened);
    EXPECT_EQ(lines(), QStringList{u"[qel] Opening Simulator.app (avoids Xcode Automation hang)…"_s});
    EXPECT_EQ(toolCalls(), QStringList{u"open -a Simulator"_s});
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenSimulator,
                         ::testing::Values(SimulatorCase{"Opened", "ok", true},
                                           SimulatorCase{"CannotOpen", "fail:1", false},
                                           SimulatorCase{"Hangs", "hang", false}),
                         CaseName());

TEST_F(IosPlatform, OpenSimulatorWithoutOpenIsFalse)
{
    // Points the lookup at a folder that this test does not create, so open cannot be found.
    ToolPaths::Testing::setFakeFolder(outside(u"no-tools"_s));
    EXPECT_FALSE(awaitTask(openIosSimulator(shortRun()), kRepairBound));
    // The line is logged even without the tool, so it announces the attempt and is no proof that a
    // process started.
    EXPECT_EQ(lines(), QStringList{u"[qel] Opening Simulator.app (avoids Xcode Automation hang)…"_s});
}

// Runs the xcodebuild pass and reads back the exact arguments from a log that the fake tool
// writes.
class ExplicitPass : public IosPlatform
{
protected:
    XcodePassResult pass() const
    {
        RepairRun run = repairRun();
        // Bounds a fake xcodebuild that does not end, well apart from the limits in shortRun().
        run.limits.xcodebuild = 5s;
        return awaitTask(runXcodebuildOnFlutterRunner(iosDir(), run), kRepairBound);
    }
    QStringList arguments() const { return fileLines(m_argsLog); }
    // Must stay declared before m_argsEnv, which is built from it: members are initialised in the
    // order of their declaration. Both are set during construction, so outside() has to work
    // before SetUp() runs.
    const QString m_argsLog = outside(u"args"_s);
    const ScopedEnv m_argsEnv{"QEL_FAKE_ARGS_LOG", m_argsLog.toUtf8()};
};

TEST_F(ExplicitPass, BuildsTheWorkspaceWithTheFifteenArguments)
{
    // With a workspace and a project side by side the workspace must be chosen.
    makeFolder(u"ios/Runner.xcworkspace"_s);
    makeFolder(u"ios/Runner.xcodeproj"_s);

    const XcodePassResult result = pass();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, 0);
    // Compared one by one and in order. The empty identity and team and the two NO settings
    // override the project's signing, so a simulator build needs no certificate.
    EXPECT_EQ(arguments(),
              (QStringList{u"-workspace"_s, path(u"ios/Runner.xcworkspace"_s), u"-scheme"_s, u"Runner"_s, u"-sdk"_s,
                           u"iphonesimulator"_s, u"-configuration"_s, u"Debug"_s, u"CODE_SIGNING_ALLOWED=NO"_s,
                           u"CODE_SIGNING_REQUIRED=NO"_s, u"CODE_SIGN_IDENTITY="_s, u"CODE_SIGN_STYLE=Automatic"_s,
                           u"DEVELOPMENT_TEAM="_s, u"COMPILER_INDEX_STORE_ENABLE=NO"_s, u"build"_s}));
    // The logged command is a shortened form with the bare workspace name; it is not the full
    // argument list checked above.
    EXPECT_EQ(lines().first(), u"[qel] $ xcodebuild -workspace Runner.xcworkspace -scheme Runner -sdk "
                               u"iphonesimulator CODE_SIGNING_ALLOWED=NO build"_s);
}

TEST_F(ExplicitPass, FailedBuildReportsItsCodeAndErrorLines)
{
    makeFolder(u"ios/Runner.xcodeproj"_s);
    const ScopedEnv xcodebuild("QEL_FAKE_XCODEBUILD", "fail:65");

    const XcodePassResult result = pass();
    EXPECT_FALSE(result.ok);
    // The exit status of xcodebuild is passed on unchanged.
    EXPECT_EQ(result.code, 65);
    EXPECT_TRUE(result.errors.contains(u"/tmp/App/ContentView.swift:3:8: error: no such module 'Charts'"_s));
    // Without a workspace the pass falls back to -project; the other arguments are not compared
    // here.
    EXPECT_EQ(arguments().mid(0, 2), (QStringList{u"-project"_s, path(u"ios/Runner.xcodeproj"_s)}));
}

TEST_F(ExplicitPass, SucceededBuildKeepsItsErrorLookingLines)
{
    makeFolder(u"ios/Runner.xcodeproj"_s);
    // The fake takes 0 as the exit status and prints the rest, colons included.
    const ScopedEnv xcodebuild("QEL_FAKE_XCODEBUILD", "say:0:Runner/AppDelegate.swift:1:1: error: stale warning");

    const XcodePassResult result = pass();
    EXPECT_TRUE(result.ok);
    // The exit status alone decides success. Lines that look like errors are still collected, so a
    // non-empty errors list does not mean that the pass failed.
    EXPECT_EQ(result.errors, QStringList{u"Runner/AppDelegate.swift:1:1: error: stale warning"_s});
}

// xcodebuild says whether the tool can be found; the other fields are the expected code, single
// error and whole log.
struct EarlyExitCase {
    const char *name;
    bool xcodebuild;
    qint32 code;
    QString error;
    QString line;
};

class ExplicitPassEarlyExit : public ExplicitPass, public ::testing::WithParamInterface<EarlyExitCase>
{
};

TEST_P(ExplicitPassEarlyExit, StartsNoProcess)
{
    // An ios/ folder without a Runner project, in both cases.
    makeFolder(u"ios"_s);
    if (!GetParam().xcodebuild)
        ToolPaths::Testing::setFakeFolder(outside(u"no-tools"_s));

    const XcodePassResult result = pass();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_EQ(result.errors, QStringList{GetParam().error});
    EXPECT_EQ(lines(), QStringList{GetParam().line});
    EXPECT_TRUE(toolCalls().isEmpty());
}

// The first case lacks the tool and the project, yet reports code 127 for the tool, so xcodebuild
// is looked up before the project is searched for.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplicitPassEarlyExit,
    ::testing::Values(EarlyExitCase{"NoXcodebuild", false, 127, u"Xcode / xcodebuild not installed"_s,
                                    u"[qel] xcodebuild missing — skipped explicit Xcode pass (install Xcode)"_s},
                      EarlyExitCase{"NoRunnerProject", true, 1, u"Runner Xcode project missing under ios/"_s,
                                    u"[qel] No Runner.xcworkspace/xcodeproj after flutter create"_s}),
    CaseName());

} // namespace
