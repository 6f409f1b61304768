/*
 * Builds a plain Swift or Xcode project with the local tools and turns the output into a Result.
 * buildNativeSwift creates the RunLog and runNativeBuild does the work: it waits for the folder's
 * turn, looks through the root and its direct subfolders for a workspace, then a project, then a
 * Swift package, and runs xcodebuild or swift build. Both share the log, which takes the output
 * through the sink and is read back at the end for the errors. parseXcodeStyleErrors also serves
 * the xcodebuild pass on a Flutter Runner.
 */
#include "workspace/runners/LocalXcodeRunner.h"

#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"
#include "workspace/runners/RunLog.h"
#include "workspace/runners/RunnerShells.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

const QString kNoXcodebuild =
    u"xcodebuild not found — install Xcode from the Mac App Store, then open it once to accept the license."_s;
const QString kNothingToBuild = u"No .xcworkspace / .xcodeproj / Package.swift found for Xcode build."_s;
constexpr qsizetype kErrorLineLength = 600;

// The root, then its direct subfolders that are not hidden, as the folder lists them.
QStringList searchedFolders(const QString &root)
{
    // The root stands first, so an item there wins over one in a subfolder.
    QStringList folders{root};
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries)
        folders.append(entry.filePath());
    return folders;
}

// Compares the end of the name, case included, for files and folders alike, since a workspace or
// project is itself a folder on disk.
std::optional<QString> firstMatch(const QString &folder, QLatin1StringView suffix)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (name.endsWith(suffix))
            return QDir(folder).filePath(name);
    }
    return std::nullopt;
}

std::optional<QString> firstInFolders(const QStringList &folders, QLatin1StringView suffix)
{
    for (const QString &folder : folders) {
        if (std::optional<QString> found = firstMatch(folder, suffix))
            return found;
    }
    return std::nullopt;
}

// Cuts at the last dot: "My.App.xcworkspace" gives "My.App". A name whose only dot comes first, or
// that has none, stays whole, so the scheme is not empty for it.
QString schemeName(const QString &item)
{
    const QString name = QFileInfo(item).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

bool looksXcodeError(const QString &line)
{
    return BuildLogClassifier::isRealError(line) || BuildLogClassifier::isMalformedXcodeProject(line);
}

} // namespace

// The tests run on the trimmed line, but the line is kept as it came. Noise is dropped before the
// error tests, and so are lines of eight characters or fewer: "error: x" goes, while "error: xy"
// passes the length test.
QStringList parseXcodeStyleErrors(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.size() <= 8 || BuildLogClassifier::isNoise(trimmed))
            continue;
        const QString lowered = trimmed.toLower();
        if (looksXcodeError(trimmed) || lowered.contains("error:"_L1) || lowered.contains("build failed"_L1)
            || lowered.contains("no such module"_L1) || lowered.contains("malformed project"_L1))
            kept.append(line);
    }
    return BuildLogClassifier::scrubErrors(kept);
}

// The parameters are taken by value because the coroutine suspends: a reference could outlive the
// caller's object.
QCoro::Task<NativeBuildOutcome> runNativeBuild(QString projectRoot, std::shared_ptr<RunLog> log, NativeLimits limits)
{
    const LineHandler sink = RunLog::sinkOf(log);
    // Taken first: a Stop from here on ends the build, its wait for the project's turn too.
    const BuildProcessKillSwitch::StopTicket stop = BuildProcessKillSwitch::shared().stopTicket();
    sink(u"[qel] Native Swift / Xcode build · "_s + projectRoot);
    const std::optional<QString> xcodebuild = ToolPaths::find(Tool::Xcodebuild);
    if (!xcodebuild) {
        sink(u"[qel] "_s + kNoXcodebuild);
        co_return NativeBuildOutcome{.code = RunnerExit::NotLaunched, .errors = {kNoXcodebuild}};
    }
    // xcodebuild and swift build write into the project's folder. Named before the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"the Xcode build"_s, projectRoot, limits.xcodebuild, sink, stop);
    // Kept in a local until the coroutine returns, so the hold spans the search below as well as
    // the build.
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    if (!hold) {
        // No hold means either a Stop or a wait that ran out; the ticket tells the two apart.
        const bool stopped = BuildProcessKillSwitch::shared().wasStopped(stop);
        co_return NativeBuildOutcome{.code = stopped ? RunnerExit::Stopped : RunnerExit::TimedOut,
                                     .errors = {stopped ? kBuildCancelled : kNoTurn}};
    }
    const QStringList folders = searchedFolders(projectRoot);
    std::optional<QString> item = firstInFolders(folders, ".xcworkspace"_L1);
    // Chosen before the project search below fills the same variable, after which the two kinds
    // could no longer be told apart.
    const QString option = item ? u"-workspace"_s : u"-project"_s;
    if (!item)
        item = firstInFolders(folders, ".xcodeproj"_L1);

    qint32 code = 0;
    if (item) {
        const QString scheme = schemeName(*item);
        sink(u"[qel] $ xcodebuild "_s + option + u' ' + QFileInfo(*item).fileName() + u" -scheme "_s + scheme
             + u" -sdk iphonesimulator build"_s);
        // Passed as separate arguments, so a path or scheme with spaces needs no quoting. The
        // logged command is a shortened form without the configuration and signing settings.
        const QStringList arguments{option,
                                    *item,
                                    u"-scheme"_s,
                                    scheme,
                                    u"-sdk"_s,
                                    u"iphonesimulator"_s,
                                    u"-configuration"_s,
                                    u"Debug"_s,
                                    u"CODE_SIGNING_ALLOWED=NO"_s,
                                    u"build"_s};
        code = co_await shell(*xcodebuild, arguments, QFileInfo(*item).path(), limits.xcodebuild, sink, stop);
    } else {
        const auto package = std::find_if(folders.cbegin(), folders.cend(), [](const QString &folder) {
            return QFileInfo::exists(QDir(folder).filePath(u"Package.swift"_s));
        });
        const std::optional<QString> swift = ToolPaths::find(Tool::Swift);
        // A missing package is reported ahead of a missing swift: the first gives code 1, the
        // second NotLaunched.
        if (package == folders.cend() || !swift) {
            const QString message = package == folders.cend() ? kNothingToBuild : u"swift not found — install Xcode"_s;
            sink(u"[qel] "_s + message);
            co_return NativeBuildOutcome{.code = package == folders.cend() ? 1 : RunnerExit::NotLaunched,
                                         .errors = {message}};
        }
        sink(u"[qel] $ swift build"_s);
        const QStringList build{u"build"_s};
        // Runs in the folder where Package.swift was found, as swift build takes the package from
        // its working directory.
        code = co_await shell(*swift, build, *package, limits.swiftBuild, sink, stop);
    }
    // Lines picked from the whole log come first, then the errors the log gathered itself; a line
    // may be in both, hence unique().
    co_return NativeBuildOutcome{.code = code, .errors = unique(parseXcodeStyleErrors(log->logs()) + log->errors())};
}

QCoro::Task<Result> buildNativeSwift(QString projectRoot, LineHandler onLog)
{
    const std::shared_ptr<RunLog> log = RunLog::create(looksXcodeError, std::move(onLog), kErrorLineLength);
    // The log stays shared with this coroutine, so its lines can still be read once the build has
    // ended.
    const NativeBuildOutcome outcome = co_await runNativeBuild(std::move(projectRoot), log, NativeLimits{});
    co_return Result{.ok = outcome.code == 0,
                     .exitCode = outcome.code,
                     .logs = log->logs(),
                     .errors = outcome.errors,
                     .createdPaths = {}};
}

} // namespace qel::LocalXcodeRunner
