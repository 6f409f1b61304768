/*
 * Checks how an iOS project gets its CocoaPods set up: writing a Podfile, taking the nested
 * RunnerTests target out of one, telling whether the Flutter pod is there, moving broken pods
 * aside and running pod install. The first tests call these steps one at a time; the PodInstall
 * tests run them joined together, with a fake pod whose behaviour is set through an environment
 * variable. A replaced Podfile and wiped pods go to a backup folder inside the project, whose path
 * the tests read back from the log.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

const QString kPodfile = u"ios/Podfile"_s;
const QString kPbxproj = u"ios/Runner.xcodeproj/project.pbxproj"_s;
const QString kStripLine =
    u"[qel] Podfile references RunnerTests but Xcode has only Runner — stripping nested test target"_s;
const QString kWipeLine = u"[qel] Removed broken ios/Pods (+ lock / .symlinks)"_s;
const QString kReadyLine = u"[qel] CocoaPods ready — Pods/Flutter installed (Flutter.h will resolve)"_s;

// Seven lines, of which the RunnerTests block takes three. Without them the text is
// kRunnerOnlyPodfile byte for byte, so a strip that left a blank line behind or took the wrong
// "end" would show.
const QByteArray kNestedPodfile = "platform :ios, '13.0'\n"
                                  "target 'Runner' do\n"
                                  "  use_frameworks!\n"
                                  "  target 'RunnerTests' do\n"
                                  "    inherit! :search_paths\n"
                                  "  end\n"
                                  "end\n";
const QByteArray kRunnerOnlyPodfile = "platform :ios, '13.0'\n"
                                      "target 'Runner' do\n"
                                      "  use_frameworks!\n"
                                      "end\n";

using CocoaPods = IosProjectTest;

// A Flutter SDK laid out as the real one: bin/flutter and its Podfile template.
QString makeSdk(const QString &folder, const QByteArray &podfileTemplate)
{
    writeAt(folder + u"/bin/flutter"_s, "#!/bin/sh\n");
    writeAt(folder + u"/packages/flutter_tools/templates/cocoapods/Podfile-ios"_s, podfileTemplate);
    return folder + u"/bin/flutter"_s;
}

TEST_F(CocoaPods, PodfileWithoutSdkTemplateIsTheRunnerOnlyText)
{
    write(kPodfile, "old");
    EXPECT_TRUE(writeCleanFlutterPodfile(iosDir(), fakeTool(u"flutter"_s), collect()));
    EXPECT_EQ(read(kPodfile), golden(u"Podfile-runner-only"_s));
    // The Podfile it replaced is kept, and the log says where.
    EXPECT_EQ(withBackupTimesHidden(lines()),
              (QStringList{u"[qel] Kept the earlier ios/Podfile in .qel/backup/<time>/ios/Podfile"_s,
                           u"[qel] Wrote clean ios/Podfile (Runner only)"_s}));
    // The text after the last " in " of the first line is the backup's path relative to the
    // project, so this reads the kept copy through the very path that the log gives.
    EXPECT_EQ(read(lines().first().section(u" in "_s, -1)), "old");
}

TEST_F(CocoaPods, PodfileFromTheSdkTemplateLosesOnlyAMissingTestTarget)
{
    const QString flutter = makeSdk(outside(u"sdk"_s), kNestedPodfile);
    makeFolder(u"ios"_s);

    EXPECT_TRUE(writeCleanFlutterPodfile(iosDir(), flutter, collect()));
    EXPECT_EQ(read(kPodfile), kRunnerOnlyPodfile);
    EXPECT_EQ(
        lines(),
        (QStringList{kStripLine, u"[qel] Wrote ios/Podfile from Flutter template (RunnerTests healed if needed)"_s}));

    // The project now declares the target, as a name in a comment followed by its isa line, so the
    // same template must go through with its nested block kept.
    write(kPbxproj, "97C146ED /* RunnerTests */ = {\n\t\t\tisa = PBXNativeTarget;\n");
    EXPECT_TRUE(writeCleanFlutterPodfile(iosDir(), flutter, collect()));
    EXPECT_EQ(read(kPodfile), kNestedPodfile);
}

TEST_F(CocoaPods, EmptyTemplateOrLinkedFlutterGivesTheRunnerOnlyText)
{
    const QString emptyTemplate = makeSdk(outside(u"sdk"_s), QByteArray());
    EXPECT_TRUE(writeCleanFlutterPodfile(iosDir(), emptyTemplate, collect()));
    EXPECT_EQ(read(kPodfile), golden(u"Podfile-runner-only"_s));

    // A link in a shared bin folder: the folder two levels up holds no SDK.
    makeSdk(outside(u"sdk"_s), kNestedPodfile);
    QDir().mkpath(outside(u"usr/bin"_s));
    ASSERT_TRUE(QFile::link(outside(u"sdk/bin/flutter"_s), outside(u"usr/bin/flutter"_s)));
    EXPECT_TRUE(writeCleanFlutterPodfile(iosDir(), outside(u"usr/bin/flutter"_s), collect()));
    EXPECT_EQ(read(kPodfile), golden(u"Podfile-runner-only"_s));
}

TEST_F(CocoaPods, PodfileThatCannotBeWrittenIsNotReportedWritten)
{
    // A folder at the Podfile's path makes the write fail. The log must then hold the failure
    // alone, with no claim of a written or kept file.
    makeFolder(kPodfile);
    EXPECT_FALSE(writeCleanFlutterPodfile(iosDir(), fakeTool(u"flutter"_s), collect()));
    EXPECT_EQ(lines(), QStringList{u"[qel] Failed to write ios/Podfile"_s});
}

struct HealCase {
    const char *name;
    QByteArray podfile;
    // No value leaves the project file out, while an empty QByteArray writes an empty one. Neither
    // declares the target.
    std::optional<QByteArray> pbxproj;
    // Stands for both the returned value and the logged strip line, not for a change of the text:
    // two rows expect true with the same text before and after.
    bool healed;
    QByteArray after;
};

class PodfileTestTargetHeal : public IosProjectTest, public ::testing::WithParamInterface<HealCase>
{
};

TEST_P(PodfileTestTargetHeal, StripsTheNestedBlockOnlyWhenXcodeLacksTheTarget)
{
    write(kPodfile, GetParam().podfile);
    if (GetParam().pbxproj)
        write(kPbxproj, *GetParam().pbxproj);

    EXPECT_EQ(healPodfileMissingTargets(iosDir(), collect()), GetParam().healed);
    EXPECT_EQ(read(kPodfile), GetParam().after);
    EXPECT_EQ(logged(kStripLine), GetParam().healed);
}

// The project counts as having the target in two forms: the quoted name after PBXNativeTarget, or
// the name in a comment before the isa line. Without either, a nested block goes whichever quotes
// it uses, while a block that opens the file stays as it is, and so does a mere mention in a
// comment. The double-quoted row has no newline at its end, and none is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, PodfileTestTargetHeal,
    ::testing::Values(
        HealCase{"NestedBlockWithoutTarget", kNestedPodfile, QByteArray("objects = {};"), true, kRunnerOnlyPodfile},
        HealCase{"NestedBlockWithoutProjectFile", kNestedPodfile, {}, true, kRunnerOnlyPodfile},
        HealCase{"TargetDeclaredByName", kNestedPodfile, QByteArray("isa = PBXNativeTarget \"RunnerTests\""), false,
                 kNestedPodfile},
        HealCase{"TargetDeclaredByComment", kNestedPodfile,
                 QByteArray("331C8080 /* RunnerTests */ = {\n\t\t\tisa = PBXNativeTarget;"), false, kNestedPodfile},
        HealCase{"MentionInACommentOnly", "# RunnerTests come later\ntarget 'Runner' do\nend\n", QByteArray(), true,
                 "# RunnerTests come later\ntarget 'Runner' do\nend\n"},
        HealCase{"DoubleQuotedTarget", "target 'Runner' do\n  target \"RunnerTests\" do\n  end\nend", QByteArray(),
                 true, "target 'Runner' do\nend"},
        HealCase{"BlockOnTheFirstLine", "target 'RunnerTests' do\nend\n", QByteArray(), true,
                 "target 'RunnerTests' do\nend\n"},
        HealCase{"NoRunnerTests", kRunnerOnlyPodfile, QByteArray(), false, kRunnerOnlyPodfile}),
    CaseName());

TEST_F(CocoaPods, HealWithoutPodfileCreatesNone)
{
    makeFolder(u"ios"_s);
    EXPECT_FALSE(healPodfileMissingTargets(iosDir(), collect()));
    EXPECT_FALSE(exists(kPodfile));
    EXPECT_TRUE(lines().isEmpty());
}

struct FlutterPodCase {
    const char *name;
    QString entry;
    bool installed;
};

class FlutterPodPresence : public IosProjectTest, public ::testing::WithParamInterface<FlutterPodCase>
{
};

TEST_P(FlutterPodPresence, CountsEitherFlutterPodPath)
{
    if (GetParam().entry.endsWith(u'/'))
        makeFolder(GetParam().entry);
    else if (!GetParam().entry.isEmpty())
        write(GetParam().entry, "x");
    EXPECT_EQ(hasFlutterPodInstalled(iosDir()), GetParam().installed);
}

// Either path is enough by itself. A Pods folder alone is not, as a failed install can leave one
// behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlutterPodPresence,
    ::testing::Values(FlutterPodCase{"FlutterFolder", u"ios/Pods/Flutter/"_s, true},
                      FlutterPodCase{"FlutterHeader", u"ios/Pods/Headers/Public/Flutter/Flutter.h"_s, true},
                      FlutterPodCase{"EmptyPods", u"ios/Pods/"_s, false}, FlutterPodCase{"NoPods", QString(), false}),
    CaseName());

// The pods, the lock and the plugin links leave the project into one backup folder at their own
// paths, the links as links: nothing of them is deleted, and nothing they lead to is touched.
TEST_F(CocoaPods, WipeMovesThePodsTheLockAndTheLinksToABackupFolder)
{
    write(u"ios/Pods/Manifest.lock"_s, "manifest");
    write(u"ios/Podfile.lock"_s, "lock");
    writeAt(outside(u"pub-cache/plugin_a/ios/a.podspec"_s), "plugin");
    makeFolder(u"ios/.symlinks/plugins"_s);
    // The link leads to a plugin outside the project. A move that followed it would take the
    // plugin's own files along, which the checks after the first wipe rule out.
    ASSERT_TRUE(QFile::link(outside(u"pub-cache/plugin_a"_s), path(u"ios/.symlinks/plugins/plugin_a"_s)));
    write(kPodfile, "target 'Runner'");

    wipeBrokenPods(iosDir(), collect());
    EXPECT_FALSE(exists(u"ios/Pods"_s));
    EXPECT_FALSE(exists(u"ios/Podfile.lock"_s));
    EXPECT_FALSE(exists(u"ios/.symlinks"_s));
    EXPECT_EQ(read(kPodfile), "target 'Runner'");
    EXPECT_EQ(
        withBackupTimesHidden(lines()),
        (QStringList{u"[qel] Kept ios/Pods, ios/Podfile.lock, ios/.symlinks in .qel/backup/<time>"_s, kWipeLine}));
    const QString backup = lines().first().section(u" in "_s, -1);
    EXPECT_TRUE(backup.startsWith(u".qel/backup/"_s)) << backup.toStdString();
    EXPECT_EQ(read(backup + u"/ios/Pods/Manifest.lock"_s), "manifest");
    EXPECT_EQ(read(backup + u"/ios/Podfile.lock"_s), "lock");
    EXPECT_TRUE(QFileInfo(path(backup + u"/ios/.symlinks/plugins/plugin_a"_s)).isSymLink());
    QFile plugin(outside(u"pub-cache/plugin_a/ios/a.podspec"_s));
    ASSERT_TRUE(plugin.open(QIODevice::ReadOnly));
    EXPECT_EQ(plugin.readAll(), "plugin");

    // With nothing left to move, the second call logs the wipe line and no backup line, so the
    // wipe line alone doesn't prove that anything was there.
    wipeBrokenPods(iosDir(), collect());
    EXPECT_EQ(lines().mid(2), QStringList{kWipeLine}) << "nothing left to keep";
}

TEST_F(CocoaPods, WipeLeavesPodsThatLeadOutsideAlone)
{
    writeAt(outside(u"Pods/keep"_s), "x");
    makeFolder(u"ios"_s);
    // Here Pods itself is the link, unlike the plugin links above, which lie in a real folder of
    // the project. The wipe leaves it in place and must not claim a removal.
    ASSERT_TRUE(QFile::link(outside(u"Pods"_s), path(u"ios/Pods"_s)));

    wipeBrokenPods(iosDir(), collect());
    EXPECT_TRUE(QFileInfo::exists(outside(u"Pods/keep"_s)));
    EXPECT_TRUE(QFileInfo(path(u"ios/Pods"_s)).isSymLink());
    EXPECT_FALSE(logged(kWipeLine));
}

class PodInstall : public IosProjectTest
{
protected:
    // The result tells whether the Flutter pod is on disk at the end, not how pod exited.
    bool install(bool force) { return awaitTask(ensureCocoaPodsInstalled(iosDir(), force, repairRun()), kRepairBound); }
};

TEST_F(PodInstall, WithoutPodfileNothingRuns)
{
    makeFolder(u"ios"_s);
    EXPECT_FALSE(install(true));
    EXPECT_EQ(lines(), QStringList{u"[qel] No Podfile — cannot run pod install"_s});
    EXPECT_TRUE(toolCalls().isEmpty());
}

TEST_F(PodInstall, PresentFlutterPodIsEnoughUnlessForced)
{
    write(kPodfile, kRunnerOnlyPodfile);
    makeFolder(u"ios/Pods/Flutter"_s);

    EXPECT_TRUE(install(false));
    EXPECT_TRUE(logged(u"[qel] CocoaPods OK — Pods/Flutter already present"_s));
    EXPECT_TRUE(toolCalls().isEmpty());

    EXPECT_TRUE(install(true));
    // One call is recorded although install() ran twice, since the unforced one returned before it
    // reached pod.
    EXPECT_EQ(toolCalls(), QStringList{u"pod install --repo-update"_s});
    EXPECT_TRUE(logged(u"[qel] $ pod install (force)"_s));
    EXPECT_TRUE(logged(kReadyLine));
}

TEST_F(PodInstall, ForcedInstallWipesPodsWithoutTheFlutterPodFirst)
{
    write(kPodfile, kRunnerOnlyPodfile);
    // Pods exist but lack the Flutter pod, the state that a forced install clears before it runs
    // pod. The unforced test below starts from the same folder and must keep it.
    write(u"ios/Pods/stale"_s, "x");
    write(u"ios/Podfile.lock"_s, "stale");

    EXPECT_TRUE(install(true));
    EXPECT_FALSE(exists(u"ios/Pods/stale"_s));
    EXPECT_TRUE(logged(kWipeLine));
}

TEST_F(PodInstall, UnforcedInstallKeepsPodsWithoutTheFlutterPod)
{
    write(kPodfile, kRunnerOnlyPodfile);
    write(u"ios/Pods/stale"_s, "x");

    EXPECT_TRUE(install(false));
    EXPECT_TRUE(exists(u"ios/Pods/stale"_s));
    EXPECT_FALSE(logged(kWipeLine));
    EXPECT_TRUE(logged(u"[qel] $ pod install"_s));
}

TEST_F(PodInstall, RunnerTestsFailureIsHealedAndRetriedOnce)
{
    const ScopedEnv pod("QEL_FAKE_POD", "runnertests");
    write(kPodfile, kNestedPodfile);
    write(kPbxproj, "isa = PBXNativeTarget \"RunnerTests\""); // Xcode names it, so the heal keeps it

    EXPECT_TRUE(install(false));
    // The first call also refreshes the spec repositories, and the retry leaves that out. Exactly
    // two calls mean that the heal is followed by a single retry.
    EXPECT_EQ(toolCalls(), (QStringList{u"pod install --repo-update"_s, u"pod install"_s}));
    // As the project declares RunnerTests, the usual strip does nothing, and the Podfile is
    // replaced as a whole by the compact text.
    EXPECT_EQ(read(kPodfile), golden(u"Podfile-compact"_s));
    for (const QString &line :
         {u"[qel] pod install failed on RunnerTests — healing Podfile and retrying…"_s,
          u"[qel] Rewrote Podfile without RunnerTests"_s, kWipeLine, u"[qel] Retrying pod install…"_s, kReadyLine})
        EXPECT_TRUE(logged(line)) << line.toStdString();
}

struct InstallOutcomeCase {
    const char *name;
    QByteArray pod;
    bool installed;
    QString lastLine;
};

class PodInstallOutcome : public PodInstall, public ::testing::WithParamInterface<InstallOutcomeCase>
{
};

TEST_P(PodInstallOutcome, PodsOnDiskDecideAndOnlyRunnerTestsIsRetried)
{
    const ScopedEnv pod("QEL_FAKE_POD", GetParam().pod);
    write(kPodfile, kRunnerOnlyPodfile);

    EXPECT_EQ(install(false), GetParam().installed);
    EXPECT_EQ(toolCalls(), QStringList{u"pod install --repo-update"_s});
    EXPECT_EQ(lines().last(), GetParam().lastLine);
}

// The exit code only goes into the message. Exit 1 with the Flutter pod on disk is a success,
// while exit 0 without it is a failure. None of the rows fails on RunnerTests, so each of them
// sees a single call.
INSTANTIATE_TEST_SUITE_P(
    Cases, PodInstallOutcome,
    ::testing::Values(
        InstallOutcomeCase{
            "FailedInstall", "fail", false,
            u"[qel] CocoaPods FAILED — Pods/Flutter still missing (exit 1). Workspace alone is not enough."_s},
        InstallOutcomeCase{"FailedButInstalled", "fail-installed", true, kReadyLine},
        InstallOutcomeCase{
            "SucceededWithoutFlutterPod", "no-flutter-pod", false,
            u"[qel] CocoaPods FAILED — Pods/Flutter still missing (exit 0). Workspace alone is not enough."_s}),
    CaseName());

TEST_F(PodInstall, MissingPodSaysHowToInstallIt)
{
    QTemporaryDir noTools;
    ToolPaths::Testing::setFakeFolder(noTools.path());
    write(kPodfile, kRunnerOnlyPodfile);

    EXPECT_FALSE(install(false));
    EXPECT_EQ(lines().last(), u"[qel] CocoaPods (`pod`) not found — brew install cocoapods"_s);
}

TEST_F(PodInstall, StopDuringTheInstallEndsItWithoutRetryOrChange)
{
    const ScopedEnv pod("QEL_FAKE_POD", "hang");
    write(kPodfile, kNestedPodfile);
    // With the target declared, the first heal has no reason to touch the Podfile, so a change at
    // the end could come only from the retry path, which the stop must prevent.
    write(kPbxproj, "isa = PBXNativeTarget \"RunnerTests\"");

    // The task is kept rather than awaited at once, because the stop has to be arranged before the
    // wait begins; install() would go straight into waiting on a pod that hangs.
    auto run = ensureCocoaPodsInstalled(iosDir(), false, repairRun());
    stopOnceToolRuns();
    EXPECT_FALSE(awaitTask(std::move(run), kRepairBound));
    EXPECT_EQ(toolCalls(), QStringList{u"pod install --repo-update"_s});
    EXPECT_EQ(read(kPodfile), kNestedPodfile);
    EXPECT_FALSE(logged(kReadyLine));
}

} // namespace
