/*
 * Prepares and builds the iOS side of a Flutter project. ensureFlutterIosPlatform checks that ios/
 * holds a usable Runner project and creates or recreates it when it does not;
 * runXcodebuildOnFlutterRunner then has something to build, and openIosSimulator brings up the
 * Simulator app. Each takes a RepairRun by value, which carries the log, the time limits and the
 * stop ticket across suspensions. Failures come back as codes and messages in the result, or as
 * false.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/runners/ProjectFolder.h"
#include "workspace/runners/RunnerResults.h"
#include "workspace/runners/RunnerShells.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {

QCoro::Task<IosPlatformResult> ensureFlutterIosPlatform(QString flutter, QString projectRoot, RepairRun run)
{
    const ProjectFolder project(projectRoot);
    const std::optional<QString> pbxproj =
        project.exists(IosPath::pbxproj) ? project.readText(IosPath::pbxproj) : std::nullopt;
    // A project file that exists but cannot be read is judged as empty text.
    const bool corrupt =
        project.exists(IosPath::pbxproj) && BuildLogClassifier::pbxprojLooksCorrupt(pbxproj.value_or(QString()));
    // Either one missing is enough: both the app's Info.plist and the Xcode project are needed for
    // a build.
    const bool missing = !project.exists(IosPath::infoPlist) || !project.exists(u"ios/Runner.xcodeproj"_s);
    if (!missing && !corrupt) {
        // The three branches differ in the log line alone; a broken stub is reported here, not
        // repaired, and the platform still counts as ready.
        if (hasBrokenCocoaPodsFlutterStub(project.absolute(IosPath::folder)))
            run.log(u"[qel] ios/ Runner present but CocoaPods Flutter stub is broken — will ModuleHeal"_s);
        else if (project.exists(IosPath::podfile))
            run.log(u"[qel] ios/ Runner present — Xcode project ready (CocoaPods for plugins)"_s);
        else
            run.log(u"[qel] ios/ Runner present — Xcode project ready (Flutter 3.41 · no Podfile)"_s);
        co_return IosPlatformResult{.ok = true};
    }
    // Tested ahead of the missing case, so a corrupt project is recreated even when Info.plist is
    // gone too.
    if (corrupt) {
        run.log(u"[qel] Corrupt Runner.xcodeproj (duplicate IDs / empty file refs) — recreating ios/"_s);
        co_return co_await recreateFlutterIos(flutter, projectRoot, run);
    }
    // flutter create writes into ios/, so a folder that leads elsewhere would have files created
    // outside the project.
    if (project.leadsOutside(IosPath::folder)) {
        run.log(u"[qel] "_s + kIosLeadsOutside);
        co_return IosPlatformResult{.code = 1, .errors = {kIosLeadsOutside}};
    }

    const QString name = readPubspecName(projectRoot).value_or(u"qel_app"_s);
    run.log(u"[qel] Missing ios/ Xcode files — running flutter create --platforms=ios…"_s);
    // Taken before the command so that the new files can be told from the old: with A before and
    // A, B, C after, createdPaths is B, C. A file rewritten in place is not listed.
    const QSet<QString> before = snapshotIosFiles(projectRoot);
    const QStringList arguments{u"create"_s, u"."_s,          u"--project-name"_s, name,
                                u"--org"_s,  u"revir.vesk"_s, u"--platforms=ios"_s};
    const qint32 code = co_await shell(flutter, arguments, projectRoot, run.limits.flutterCreate, run.onLine, run.stop);
    const QSet<QString> after = snapshotIosFiles(projectRoot);
    QStringList created(after.cbegin(), after.cend());
    created.removeIf([&before](const QString &path) { return before.contains(path); });
    // A QSet has no fixed order; sorting gives the same list for the same files.
    std::sort(created.begin(), created.end());

    // A failing exit status ends the step when Info.plist is still missing; with the file in place
    // the work goes on to the corruption check.
    if (code != 0 && !project.exists(IosPath::infoPlist))
        co_return IosPlatformResult{.code = code,
                                    .createdPaths = std::move(created),
                                    .errors = {u"flutter create --platforms=ios failed — cannot build with Xcode"_s}};
    // flutter create may leave an existing project file as it was, so the text is judged again
    // after the run.
    if (const std::optional<QString> fresh = project.readText(IosPath::pbxproj);
        fresh && BuildLogClassifier::pbxprojLooksCorrupt(*fresh))
        co_return co_await recreateFlutterIos(flutter, projectRoot, run);
    run.log(u"[qel] Created %1 ios/ file(s) for Xcode"_s.arg(created.size()));
    co_return IosPlatformResult{.ok = true, .createdPaths = std::move(created)};
}

QCoro::Task<bool> openIosSimulator(RepairRun run)
{
    run.log(u"[qel] Opening Simulator.app (avoids Xcode Automation hang)…"_s);
    const std::optional<QString> open = ToolPaths::find(Tool::Open);
    if (!open)
        co_return false;
    const QStringList arguments{u"-a"_s, u"Simulator"_s};
    // The empty handler drops the command's output, and the home folder serves as working
    // directory because no project is involved.
    const qint32 code = co_await shell(*open, arguments, QDir::homePath(), run.limits.openSimulator, {}, run.stop);
    co_return code == 0;
}

QCoro::Task<XcodePassResult> runXcodebuildOnFlutterRunner(QString iosDir, RepairRun run)
{
    const std::optional<QString> xcodebuild = ToolPaths::find(Tool::Xcodebuild);
    if (!xcodebuild) {
        run.log(u"[qel] xcodebuild missing — skipped explicit Xcode pass (install Xcode)"_s);
        co_return XcodePassResult{.code = RunnerExit::NotLaunched, .errors = {u"Xcode / xcodebuild not installed"_s}};
    }
    const QDir folder(iosDir);
    QStringList arguments;
    // The workspace is preferred because CocoaPods ties the Pods project to Runner there; the bare
    // project does not build the pods.
    if (folder.exists(u"Runner.xcworkspace"_s)) {
        arguments = {u"-workspace"_s, folder.filePath(u"Runner.xcworkspace"_s)};
        run.log(
            u"[qel] $ xcodebuild -workspace Runner.xcworkspace -scheme Runner -sdk iphonesimulator CODE_SIGNING_ALLOWED=NO build"_s);
    } else if (folder.exists(u"Runner.xcodeproj"_s)) {
        arguments = {u"-project"_s, folder.filePath(u"Runner.xcodeproj"_s)};
        run.log(
            u"[qel] $ xcodebuild -project Runner.xcodeproj -scheme Runner -sdk iphonesimulator CODE_SIGNING_ALLOWED=NO build"_s);
    } else {
        run.log(u"[qel] No Runner.xcworkspace/xcodeproj after flutter create"_s);
        co_return XcodePassResult{.code = 1, .errors = {u"Runner Xcode project missing under ios/"_s}};
    }
    // Settings given on the command line override those in the project and its xcconfig files, so
    // the simulator build needs no team or certificate whatever the files say. The empty values
    // clear an identity or team set there.
    arguments << u"-scheme"_s << u"Runner"_s << u"-sdk"_s << u"iphonesimulator"_s << u"-configuration"_s << u"Debug"_s
              << u"CODE_SIGNING_ALLOWED=NO"_s << u"CODE_SIGNING_REQUIRED=NO"_s << u"CODE_SIGN_IDENTITY="_s
              << u"CODE_SIGN_STYLE=Automatic"_s << u"DEVELOPMENT_TEAM="_s << u"COMPILER_INDEX_STORE_ENABLE=NO"_s
              << u"build"_s;
    // Shared with the handler, so the list lives as long as any copy of the handler does.
    const auto collected = std::make_shared<QStringList>();
    const LineHandler collect = [collected, onLine = run.onLine](const QString &line) {
        sendLine(onLine, line);
        collected->append(line);
    };
    const qint32 code = co_await shell(*xcodebuild, arguments, iosDir, run.limits.xcodebuild, collect, run.stop);
    // The errors are picked from the output whatever the code, so they may be present on a build
    // that succeeded.
    co_return XcodePassResult{.ok = code == 0, .code = code, .errors = parseXcodeStyleErrors(*collected)};
}

} // namespace qel::LocalXcodeRunner
