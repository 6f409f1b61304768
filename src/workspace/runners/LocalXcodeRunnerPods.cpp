/*
 * Keeps the Podfile and the installed pods of a Flutter project's ios/ folder in a state that
 * builds. The central path is ensureCocoaPodsInstalled: it heals the Podfile, runs pod install,
 * and on a failure over the RunnerTests target rewrites the Podfile, sets the old pods aside and
 * tries once more. The other functions are its steps, also usable alone, or write a fresh Podfile
 * or take CocoaPods out. They share no state but the files, addressed from the project root, and a
 * Podfile or pod that is replaced or removed is kept as a backup.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "common/FileIO.h"
#include "common/ToolPaths.h"
#include "common/UnicodePattern.h"
#include "workspace/runners/ProjectFolder.h"
#include "workspace/runners/RunnerShells.h"

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

const QString kRunnerTests = u"RunnerTests"_s;
const QString kStripLine =
    u"[qel] Podfile references RunnerTests but Xcode has only Runner — stripping nested test target"_s;
// The Podfile may hold the user's own pods: what a repair rewrites or takes out of it is kept.
constexpr WorkingCopy::EarlierText kPodfileKept = WorkingCopy::EarlierText::Kept;

// One MiB, 1,048,576 bytes, passed as the limit when the SDK's template is read. If that read
// gives nothing, the built-in Podfile is written instead.
constexpr qint64 kMaxTemplateBytes = 1024 * 1024;

// Declares only the Runner target: a mirrored project often lacks RunnerTests.
const QByteArray kRunnerOnlyPodfile =
    R"(# Qel · CocoaPods for Flutter engine (no RunnerTests — often missing in mirrored projects)
ENV['COCOAPODS_DISABLE_STATS'] = 'true'

project 'Runner', {
  'Debug' => :debug,
  'Profile' => :release,
  'Release' => :release,
}

def flutter_root
  generated_xcode_build_settings_path = File.expand_path(File.join('..', 'Flutter', 'Generated.xcconfig'), __FILE__)
  unless File.exist?(generated_xcode_build_settings_path)
    raise "#{generated_xcode_build_settings_path} must exist. Run flutter pub get first."
  end

  File.foreach(generated_xcode_build_settings_path) do |line|
    matches = line.match(/FLUTTER_ROOT\=(.*)/)
    return matches[1].strip if matches
  end
  raise "FLUTTER_ROOT not found in #{generated_xcode_build_settings_path}"
end

require File.expand_path(File.join('packages', 'flutter_tools', 'bin', 'podhelper'), flutter_root)

flutter_ios_podfile_setup

target 'Runner' do
  use_frameworks!
  flutter_install_all_ios_pods File.dirname(File.realpath(__FILE__))
end

post_install do |installer|
  installer.pods_project.targets.each do |target|
    flutter_additional_ios_build_settings(target)
  end
end)"_ba;

// Does the same work as the longer text above in fewer lines. It must not contain the word
// RunnerTests, even in a comment, because that word alone decides whether a Podfile is still
// rewritten with this text.
const QByteArray kCompactPodfile = R"(ENV['COCOAPODS_DISABLE_STATS'] = 'true'
project 'Runner', { 'Debug' => :debug, 'Profile' => :release, 'Release' => :release }
def flutter_root
  generated_xcode_build_settings_path = File.expand_path(File.join('..', 'Flutter', 'Generated.xcconfig'), __FILE__)
  raise "Missing Generated.xcconfig" unless File.exist?(generated_xcode_build_settings_path)
  File.foreach(generated_xcode_build_settings_path) { |line| m = line.match(/FLUTTER_ROOT\=(.*)/); return m[1].strip if m }
  raise "FLUTTER_ROOT missing"
end
require File.expand_path(File.join('packages', 'flutter_tools', 'bin', 'podhelper'), flutter_root)
flutter_ios_podfile_setup
target 'Runner' do
  use_frameworks!
  flutter_install_all_ios_pods File.dirname(File.realpath(__FILE__))
end
post_install do |installer|
  installer.pods_project.targets.each { |t| flutter_additional_ios_build_settings(t) }
end)"_ba;

// What `pod install` makes (and may make again); the Podfile is the project's own.
QStringList installedPods()
{
    // Paths from the project root. The list is shared by wipeBrokenPods and
    // removeCocoaPodsScaffold, so an entry added here is set aside by both.
    return {IosPath::pods, u"ios/Podfile.lock"_s, u"ios/.symlinks"_s};
}

// Takes what is there of the entries out of the project into one backup folder, at their own
// paths, named in the log: a Podfile may hold the user's own lines, and pods or a lockfile may not
// come back as they were. Whether all of them went.
bool setAsideEntries(const ProjectFolder &project, const QStringList &entries, const LineHandler &onLine)
{
    bool allGone = true;
    QStringList present;
    for (const QString &entry : entries) {
        // An entry that is neither there nor leading outside is skipped and counts as gone, so a
        // project without any of them still gives true.
        if (project.exists(entry)) {
            present.append(entry);
        } else if (project.leadsOutside(entry)) {
            allGone = false;
            sendLine(onLine, u"[qel] "_s + entry + u" leads outside the project folder — left untouched"_s);
        }
    }
    // Returns before setAside, so no backup is asked for when there is nothing to move.
    if (present.isEmpty())
        return allGone;
    // One call for all entries keeps them together in one backup folder.
    const Expected<QString, QString> kept = project.setAside(present);
    if (!kept) {
        sendLine(onLine, u"[qel] "_s + kept.error());
        return false;
    }
    sendLine(onLine, u"[qel] Kept "_s + present.join(u", "_s) + u" in "_s + *kept);
    // Still false when an entry was left because it leads outside, even though the others were
    // moved.
    return allGone;
}

// Looks for the target in two places of the project file: the comment that names its build
// configuration list, and the object whose first field is isa = PBXNativeTarget. A group or folder
// that is merely called RunnerTests has another isa and does not count.
bool projectHasRunnerTestsTarget(const QString &pbxproj)
{
    static const QRegularExpression nativeTarget =
        unicodePattern(uR"(/\* RunnerTests \*/ = \{\s*isa = PBXNativeTarget)"_s);
    return pbxproj.contains(uR"(PBXNativeTarget "RunnerTests")"_s) || nativeTarget.match(pbxproj).hasMatch();
}

// A pod on the PATH comes first, so the one the user's shell would run wins over the other places
// that ToolPaths knows.
std::optional<QString> podExecutable()
{
    if (std::optional<QString> found = ToolPaths::findInPath(ToolPaths::name(Tool::Pod)))
        return found;
    return ToolPaths::find(Tool::Pod);
}

// The output is joined and lowered before the search, so the two phrases may stand on different
// lines and in any case. Both are needed: a different missing target does not start the
// RunnerTests repair.
bool failedOnMissingRunnerTests(const QStringList &output)
{
    const QString text = output.join(u'\n').toLower();
    return text.contains("unable to find a target named"_L1) && text.contains("runnertests"_L1);
}

// The Podfile's text without its nested RunnerTests block when the Xcode project lacks that
// target (a project file that cannot be read counts as one without it); none when it needs no
// change.
std::optional<QString> withoutMissingTestTarget(const ProjectFolder &project, const QString &podfile)
{
    // The cheap text test comes first; the project file is read just when the Podfile names
    // RunnerTests.
    if (!podfile.contains(kRunnerTests)
        || projectHasRunnerTestsTarget(project.readText(IosPath::pbxproj).value_or(QString())))
        return std::nullopt;
    // From the line feed before the block's `target` line to its `end` line and line feed.
    static const QRegularExpression nestedBlock(uR"(\n[ \t]*target ['"]RunnerTests['"] do\n(?:.*\n)*?[ \t]*end\n?)"_s);
    // The line feed put back keeps the neighbouring lines apart: "use_frameworks!\n  target
    // 'RunnerTests' do\n    inherit! :search_paths\n  end\nend" becomes "use_frameworks!\nend".
    return QString(podfile).replace(nestedBlock, u"\n"_s);
}

// The compact Runner-only Podfile over one that still names RunnerTests.
void rewritePodfileWithoutRunnerTests(const ProjectFolder &project, const LineHandler &onLine)
{
    // In the retry this follows healPodfileMissingTargets, so it acts on a Podfile that still
    // names RunnerTests after the milder repair, for example because the Xcode project does have
    // that target. The user's other lines are replaced too, which is why the earlier text is kept.
    const std::optional<QString> podfile = project.readText(IosPath::podfile);
    if (!podfile || !podfile->contains(kRunnerTests))
        return;
    if (const auto written =
            replaceInProject(project, IosPath::podfile, podfile, kCompactPodfile, kPodfileKept, onLine);
        written)
        sendLine(onLine, u"[qel] Rewrote Podfile without RunnerTests"_s);
    else
        sendLine(onLine, u"[qel] "_s + written.error());
}

} // namespace

// Prefers the template of the Flutter SDK in use, which fits that SDK's podhelper, and falls back
// to the built-in text when the SDK or template is not found, the template is empty or its write
// fails. True means that one of the two was written.
bool writeCleanFlutterPodfile(const QString &iosDir, const QString &flutter, const LineHandler &onLine)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    project.makeFolder(IosPath::folder);
    // A Podfile there goes only as the text read now, and is kept.
    const std::optional<QString> current = project.readText(IosPath::podfile);
    if (const std::optional<QString> sdk = flutterSdkRoot(flutter)) {
        const auto podfileTemplate =
            FileIO::readWhole(*sdk + u"/packages/flutter_tools/templates/cocoapods/Podfile-ios"_s, kMaxTemplateBytes);
        if (podfileTemplate && !podfileTemplate->isEmpty()) {
            // Healed before it is written: the template's own text is no earlier text to keep.
            const std::optional<QString> healed =
                withoutMissingTestTarget(project, QString::fromUtf8(*podfileTemplate));
            // Without a repair the template's own bytes are written, not a copy that went through
            // QString and back.
            const QByteArray text = healed ? healed->toUtf8() : *podfileTemplate;
            if (replaceInProject(project, IosPath::podfile, current, text, kPodfileKept, onLine)) {
                // Logged after the write, so the log does not claim a repair that never reached
                // the disk.
                if (healed)
                    sendLine(onLine, kStripLine);
                sendLine(onLine, u"[qel] Wrote ios/Podfile from Flutter template (RunnerTests healed if needed)"_s);
                return true;
            }
        }
    }
    if (replaceInProject(project, IosPath::podfile, current, kRunnerOnlyPodfile, kPodfileKept, onLine)) {
        sendLine(onLine, u"[qel] Wrote clean ios/Podfile (Runner only)"_s);
        return true;
    }
    sendLine(onLine, u"[qel] Failed to write ios/Podfile"_s);
    return false;
}

// True means the Flutter pod is on disk at the end, whether it was there already or has just been
// installed. With force set, pod install runs even when the pod is present.
QCoro::Task<bool> ensureCocoaPodsInstalled(QString iosDir, bool force, RepairRun run)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    // Checked ahead of the first change to the project, so a stopped run leaves the Podfile and
    // pods as they are.
    if (run.stopped())
        co_return false;
    // `pod install` writes wherever its folder leads.
    if (project.leadsOutside(IosPath::folder)) {
        run.log(u"[qel] "_s + kIosLeadsOutside);
        co_return false;
    }
    if (!project.exists(IosPath::podfile)) {
        run.log(u"[qel] No Podfile — cannot run pod install"_s);
        co_return false;
    }
    // Comes before the check for installed pods, so the Podfile is repaired even when no install
    // follows. An install with a target that the Xcode project lacks would fail.
    healPodfileMissingTargets(iosDir, run.onLine);
    const bool installed = hasFlutterPodInstalled(iosDir);
    if (installed && !force) {
        run.log(u"[qel] CocoaPods OK — Pods/Flutter already present"_s);
        co_return true;
    }
    // Pods are set aside beforehand just when they exist without the Flutter pod; a forced run
    // over a complete install keeps them and lets pod install update them.
    if (!installed && force && project.exists(IosPath::pods))
        wipeBrokenPods(iosDir, run.onLine);
    const std::optional<QString> pod = podExecutable();
    if (!pod) {
        run.log(u"[qel] CocoaPods (`pod`) not found — brew install cocoapods"_s);
        co_return false;
    }

    run.log(u"[qel] $ pod install"_s + (force ? u" (force)"_s : QString()));
    const auto output = std::make_shared<QStringList>();
    // Both runs append to the same list. The caller's handler may be empty, so it is tested before
    // the call.
    const LineHandler collect = [output, onLine = run.onLine](const QString &line) {
        output->append(line);
        if (onLine)
            onLine(line);
    };
    // The first run refreshes the spec repositories, so the retry can leave out --repo-update.
    const QStringList firstInstall{u"install"_s, u"--repo-update"_s};
    qint32 code = co_await shell(*pod, firstInstall, iosDir, run.limits.podInstall, collect, run.stop);
    // A stopped install also ends with missing pods, so this comes before the retry and the
    // failure message.
    if (run.stopped())
        co_return false;
    // The order matters: the Podfile is put right first, then the pods and lockfile made from the
    // old one are set aside, so that the retry resolves from the new text alone.
    if (code != 0 && failedOnMissingRunnerTests(*output)) {
        run.log(u"[qel] pod install failed on RunnerTests — healing Podfile and retrying…"_s);
        healPodfileMissingTargets(iosDir, run.onLine);
        rewritePodfileWithoutRunnerTests(project, run.onLine);
        wipeBrokenPods(iosDir, run.onLine);
        run.log(u"[qel] Retrying pod install…"_s);
        const QStringList retry{u"install"_s};
        code = co_await shell(*pod, retry, iosDir, run.limits.podInstall, collect, run.stop);
    }

    // The pods on disk decide, not the exit status.
    if (hasFlutterPodInstalled(iosDir)) {
        run.log(u"[qel] CocoaPods ready — Pods/Flutter installed (Flutter.h will resolve)"_s);
        co_return true;
    }
    run.log(
        u"[qel] CocoaPods FAILED — Pods/Flutter still missing (exit %1). Workspace alone is not enough."_s.arg(code));
    co_return false;
}

// Either path is enough, the pod's own folder or its public header. Presence is all that is
// tested, not whether the contents are complete.
bool hasFlutterPodInstalled(const QString &iosDir)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    return project.exists(u"ios/Pods/Flutter"_s) || project.exists(u"ios/Pods/Headers/Public/Flutter/Flutter.h"_s);
}

// True means a changed Podfile was written. False covers three cases that a caller cannot tell
// apart: no readable Podfile, nothing to change, and a write that failed; the last one is logged.
bool healPodfileMissingTargets(const QString &iosDir, const LineHandler &onLine)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    const std::optional<QString> podfile = project.readText(IosPath::podfile);
    if (!podfile)
        return false;
    const std::optional<QString> healed = withoutMissingTestTarget(project, *podfile);
    if (!healed)
        return false;
    sendLine(onLine, kStripLine);
    // The text read above goes along, so the write replaces that text and not one saved in the
    // meantime.
    if (const auto written =
            replaceInProject(project, IosPath::podfile, podfile, healed->toUtf8(), kPodfileKept, onLine);
        !written) {
        sendLine(onLine, u"[qel] "_s + written.error());
        return false;
    }
    return true;
}

// Moves the entries to a backup and leaves the Podfile, which the next pod install needs. The
// closing line is logged when every entry is gone, including when there was none.
void wipeBrokenPods(const QString &iosDir, const LineHandler &onLine)
{
    if (setAsideEntries(ProjectFolder::aroundIosFolder(iosDir), installedPods(), onLine))
        sendLine(onLine, u"[qel] Removed broken ios/Pods (+ lock / .symlinks)"_s);
}

void removeCocoaPodsScaffold(const QString &iosDir, const LineHandler &onLine)
{
    // Adds the Podfile and the Flutter podspec to what pod install makes. The Pods includes in the
    // xcconfig files are not touched here; rewriteFlutterXcconfigsWithoutPods replaces those
    // files.
    const QStringList scaffold = installedPods() + QStringList{IosPath::podfile, u"ios/Flutter/Flutter.podspec"_s};
    if (setAsideEntries(ProjectFolder::aroundIosFolder(iosDir), scaffold, onLine))
        sendLine(onLine, u"[qel] Removed CocoaPods scaffold (Podfile/Pods/Flutter.podspec)"_s);
}

} // namespace qel::LocalXcodeRunner
