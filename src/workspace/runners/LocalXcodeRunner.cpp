/*
 * Repairs a Flutter project's ios folder in two stages and judges the outcome by the files left on
 * disk. A repair first takes the project's folder turn, then resolves packages, tries to strip the
 * CocoaPods setup, and regenerates the folder only when that was not tried or not enough. One
 * RepairRun carries the line handler, the time limits and the stop ticket through each step. Its
 * stop test follows the long commands, so that a stopped repair changes nothing further.
 */
#include "workspace/runners/LocalXcodeRunner.h"

#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"
#include "workspace/runners/ProjectFolder.h"
#include "workspace/runners/RunnerResults.h"
#include "workspace/runners/RunnerShells.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

const QString kOrganisation = u"revir.vesk"_s;
const QString kFallbackProjectName = u"qel_app"_s;
const QString kRegenerationFailed =
    u"Failed to regenerate a healthy ios/Runner.xcodeproj — install Xcode + Flutter and retry"_s;

QString iosFolderOf(const QString &projectRoot)
{
    return ProjectFolder(projectRoot).absolute(IosPath::folder);
}

// The list may be an array or an object, and an empty one of either kind counts as no plugins:
// "ios": [] gives false.
bool nonEmptyPluginList(const QJsonValue &ios)
{
    return (ios.isArray() && !ios.toArray().isEmpty()) || (ios.isObject() && !ios.toObject().isEmpty());
}

// Text that does not parse gives a null document, whose lookups yield undefined values, so a
// damaged file counts as listing no plugins, just like a missing one.
bool pluginsFileListsIosPlugins(const ProjectFolder &project)
{
    const std::optional<QByteArray> bytes = project.readBytes(u".flutter-plugins-dependencies"_s);
    if (!bytes)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    const QJsonValue plugins = document.object().value("plugins"_L1);
    return document.isObject() && plugins.isObject() && nonEmptyPluginList(plugins.toObject().value("ios"_L1));
}

// An entry here names no platform, so one plugin of whatever kind is enough. The line
// "camera=/cache/camera" counts, "# camera=/cache/camera" does not.
bool legacyPluginsFileListsPlugins(const ProjectFolder &project)
{
    const std::optional<QString> text = project.readText(u".flutter-plugins"_s);
    if (!text)
        return false;
    const QStringList lines = text->split(u'\n', Qt::SkipEmptyParts);
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        const QString entry = trimBlanksAndTabs(line);
        return !entry.isEmpty() && !entry.startsWith(u'#') && entry.contains(u'=');
    });
}

// The configuration files and the signing policy, once the scaffold is gone.
QStringList takeOffCocoaPods(const QString &iosDir, const LineHandler &onLine)
{
    removeCocoaPodsScaffold(iosDir, onLine);
    return rewriteFlutterXcconfigsWithoutPods(iosDir, onLine);
}

} // namespace

void RepairRun::log(const QString &line) const
{
    sendLine(onLine, line);
}

// Called between steps; a true result means the caller must return without touching the project
// again.
bool RepairRun::stopped() const
{
    if (!BuildProcessKillSwitch::shared().wasStopped(stop))
        return false;
    // The flag sits behind a pointer, so copies of the run share it and the message appears once,
    // however many of them test for the stop.
    if (!*stopReported) {
        *stopReported = true;
        log(u"[qel] Stopped — the iOS repair takes no further step"_s);
    }
    return true;
}

// The parameters are taken by value because a coroutine outlives the call that made it: a
// reference could dangle after the first suspension.
QCoro::Task<ModuleHealResult> ensureIosFlutterModule(QString projectRoot, LineHandler onLog)
{
    RepairRun run{.onLine = [onLog = std::move(onLog)](const QString &line) {
        if (const QString trimmed = line.trimmed(); !trimmed.isEmpty())
            sendLine(onLog, trimmed);
    }};
    // The whole repair (pub get, flutter create, pod install) in the project's turn. Named before
    // the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"the iOS module repair"_s, projectRoot, run.limits.pubGet, run.onLine, run.stop);
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    // Without the turn nothing is touched, and the default result reports ok as false.
    if (!hold)
        co_return ModuleHealResult{};
    // Awaited here rather than handed back as a task, so that the hold lives in this frame until
    // the repair has ended.
    co_return co_await healIosFlutterModule(std::move(projectRoot), std::move(run));
}

// Not a coroutine itself: it moves its arguments into the shell's task and returns that task,
// whose result is the exit code.
QCoro::Task<qint32> runPubGet(QString flutter, QString projectRoot, std::chrono::milliseconds limit, LineHandler onLine,
                              BuildProcessKillSwitch::StopTicket stop)
{
    return shell(std::move(flutter), {u"pub"_s, u"get"_s}, std::move(projectRoot), limit, std::move(onLine), stop);
}

// Expects the caller to hold the folder turn. Success is decided by isFlutterIosModuleReady(), not
// by exit codes.
QCoro::Task<ModuleHealResult> healIosFlutterModule(QString projectRoot, RepairRun run)
{
    ModuleHealResult result;
    const std::optional<QString> flutter = co_await ToolPaths::locate(Tool::Flutter);
    if (!flutter) {
        run.log(u"[qel] Flutter SDK not found — cannot heal Flutter module"_s);
        co_return result;
    }
    const ProjectFolder project(projectRoot);
    if (run.stopped())
        co_return result;
    // A folder that leads out of the project is refused before the first command, since the steps
    // below move and rewrite what is in it.
    if (project.leadsOutside(IosPath::folder)) {
        run.log(u"[qel] "_s + kIosLeadsOutside);
        co_return result;
    }
    const QString iosDir = iosFolderOf(projectRoot);

    // Read before `pub get`, so the plugin files of the previous resolution decide.
    const bool needsPods = iosPluginsNeedCocoaPods(projectRoot);
    // The exit code is not looked at: a failed resolution does not end the repair, only a stop
    // does.
    co_await runPubGet(*flutter, projectRoot, run.limits.pubGet, run.onLine, run.stop);
    if (run.stopped())
        co_return result;

    // The light stage runs for a broken stub, or for a Podfile no plugin asks for. A project with
    // plugins and an intact Podfile goes straight to regeneration.
    if (hasBrokenCocoaPodsFlutterStub(iosDir) || (!needsPods && project.exists(IosPath::podfile))) {
        run.log(u"[qel] ModuleHeal L1: Flutter 3.41 engine is NOT from CocoaPods — removing stub Podfile/Pods…"_s);
        result.createdPaths += takeOffCocoaPods(iosDir, run.onLine);
        applyNoCodesignPolicy(projectRoot, run.onLine);
        // Tested apart from readiness to log its own reason. Both this case and a folder that is
        // merely not ready fall through to the second stage.
        if (pbxprojReferencesCocoaPods(iosDir)) {
            run.log(u"[qel] ModuleHeal L1: project.pbxproj still references Pods — escalating to recreate ios/"_s);
        } else if (isFlutterIosModuleReady(projectRoot)) {
            run.log(u"[qel] ModuleHeal L1 OK — CocoaPods stub removed; xcode_backend will supply Flutter"_s);
            result.ok = true;
            co_return result;
        }
    }

    run.log(u"[qel] ModuleHeal L2: delete ios/ and flutter create --platforms=ios (clean Flutter 3.41 template)…"_s);
    const IosPlatformResult regenerated = co_await recreateFlutterIos(*flutter, projectRoot, run);
    // Taken over before the stop test, so that a stopped or failed repair still reports the files
    // it added.
    result.createdPaths += regenerated.createdPaths;
    if (run.stopped())
        co_return result;
    // Pods come after the regeneration because the new folder replaces the one they would have
    // been installed in; the Podfile must be in place before the install reads it.
    if (needsPods) {
        run.log(u"[qel] Native iOS plugins detected — installing CocoaPods AFTER clean create…"_s);
        writeCleanFlutterPodfile(iosDir, *flutter, run.onLine);
        co_await ensureCocoaPodsInstalled(iosDir, true, run);
        if (run.stopped())
            co_return result;
    } else {
        result.createdPaths += takeOffCocoaPods(iosDir, run.onLine);
    }
    // Applied again, since the regenerated project files do not carry what the first stage may
    // have set.
    applyNoCodesignPolicy(projectRoot, run.onLine);

    result.ok = isFlutterIosModuleReady(projectRoot);
    if (result.ok)
        run.log(u"[qel] ModuleHeal L2 OK — clean ios/ ready (engine via xcode_backend"_s
                + (needsPods ? u" + plugin pods"_s : QString()) + u')');
    else
        run.log(u"[qel] ModuleHeal FAILED — ios/ still not in a buildable Flutter 3.41 state"_s);
    co_return result;
}

// Either plugin file is enough. The answer changes when `pub get` rewrites them, so the moment of
// the call matters.
bool iosPluginsNeedCocoaPods(const QString &projectRoot)
{
    const ProjectFolder project(projectRoot);
    return pluginsFileListsIosPlugins(project) || legacyPluginsFileListsPlugins(project);
}

// Takes the ios folder itself, while the paths below start at the project around it. Either sign
// is enough: the placeholder path in the podspec, or installed Runner pods without Flutter.
bool hasBrokenCocoaPodsFlutterStub(const QString &iosDir)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    const std::optional<QString> podspec = project.readText(u"ios/Flutter/Flutter.podspec"_s);
    if (podspec && podspec->contains("path/to/nothing"_L1))
        return true;
    // A Pods installation for the Runner target that lacks the Flutter pod.
    return project.exists(IosPath::podfile) && project.exists(u"ios/Pods/Target Support Files/Pods-Runner"_s)
           && !project.exists(u"ios/Pods/Headers/Public/Flutter"_s) && !project.exists(u"ios/Pods/Flutter"_s);
}

// A project file that cannot be read counts as holding no reference, which is why the readiness
// test also asks for the file itself.
bool pbxprojReferencesCocoaPods(const QString &iosDir)
{
    const std::optional<QString> text = ProjectFolder::aroundIosFolder(iosDir).readText(IosPath::pbxproj);
    if (!text)
        return false;
    // Both spellings are needed: CocoaPods names its support files with a hyphen and the framework
    // product with an underscore.
    return text->contains("Pods-Runner"_L1) || text->contains("Pods_Runner"_L1) || text->contains("CocoaPods"_L1)
           || text->contains("Check Pods Manifest.lock"_L1);
}

bool isFlutterIosModuleReady(const QString &projectRoot)
{
    const ProjectFolder project(projectRoot);
    const QString iosDir = iosFolderOf(projectRoot);
    // A project wired to CocoaPods is ready only with its Podfile.
    return project.exists(IosPath::infoPlist) && project.exists(IosPath::pbxproj)
           && !hasBrokenCocoaPodsFlutterStub(iosDir)
           && (!pbxprojReferencesCocoaPods(iosDir) || project.exists(IosPath::podfile));
}

// Judged by the files that `flutter create` leaves, so its exit code matters only when they are
// missing or look corrupt.
QCoro::Task<IosPlatformResult> recreateFlutterIos(QString flutter, QString projectRoot, RepairRun run)
{
    const ProjectFolder project(projectRoot);
    if (run.stopped())
        co_return IosPlatformResult{.code = RunnerExit::Stopped, .errors = {u"Stopped — build cancelled by user"_s}};
    // Tested again right before the folder is moved, as `pub get` may have run since the caller's
    // test.
    if (project.leadsOutside(IosPath::folder)) {
        run.log(u"[qel] "_s + kIosLeadsOutside);
        co_return IosPlatformResult{.code = 1, .errors = {kIosLeadsOutside}};
    }

    // The old folder is kept, not deleted: it may hold the user's own native code.
    if (project.exists(IosPath::folder)) {
        // A failed move does not end the step: `flutter create` then runs over the old folder.
        const Expected<QString, QString> moved = project.moveToBackup(IosPath::folder);
        if (moved)
            run.log(u"[qel] Moved broken ios/ folder to "_s + *moved);
        else
            run.log(u"[qel] Could not move the broken ios/ folder aside — "_s + moved.error());
    }

    // An empty name would make `flutter create` refuse the project.
    QString name = readPubspecName(projectRoot).value_or(QString());
    if (name.isEmpty())
        name = kFallbackProjectName;
    run.log(u"[qel] $ flutter create . --platforms=ios --project-name "_s + name);
    // Taken after the move, so the set is normally empty and each generated file counts as new. If
    // ios/Runner/Info.plist stayed behind, it is left out of the created paths.
    const QSet<QString> before = snapshotIosFiles(projectRoot);
    const QStringList arguments{u"create"_s, u"."_s,        u"--project-name"_s, name,
                                u"--org"_s,  kOrganisation, u"--platforms=ios"_s};
    const qint32 code = co_await shell(flutter, arguments, projectRoot, run.limits.flutterCreate, run.onLine, run.stop);
    const QSet<QString> after = snapshotIosFiles(projectRoot);

    QStringList created(after.cbegin(), after.cend());
    created.removeIf([&before](const QString &path) { return before.contains(path); });
    // A QSet has no fixed order; sorting makes the reported list the same from run to run.
    std::sort(created.begin(), created.end());

    const std::optional<QString> pbxproj = project.readText(IosPath::pbxproj);
    if (project.exists(IosPath::infoPlist) && pbxproj && !BuildLogClassifier::pbxprojLooksCorrupt(*pbxproj)) {
        run.log(u"[qel] Regenerated healthy ios/ (%1 files)"_s.arg(created.size()));
        co_return IosPlatformResult{.ok = true, .code = 0, .createdPaths = std::move(created)};
    }
    // A failure must not carry code 0: an exit of 0 with unhealthy files becomes 1, while an exit
    // of 65 stays 65.
    co_return IosPlatformResult{
        .code = code == 0 ? 1 : code, .createdPaths = std::move(created), .errors = {kRegenerationFailed}};
}

} // namespace qel::LocalXcodeRunner
