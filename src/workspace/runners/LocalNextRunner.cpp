/*
 * Type-checks or builds a Next.js project with the npm installed on this computer and explains a
 * failure by its likeliest cause. Both entry points take a stop ticket and wait for the folder's
 * turn before they run a command. A build goes through npm install and `npm run build`, with one
 * retry for a missing script, but falls back to the type check when the app's development server
 * is live. Marks in a shared RunLog separate the lines of the install and of each build attempt,
 * so each failure is judged by its own output.
 */
#include "workspace/runners/LocalNextRunner.h"

#include "common/FileIO.h"
#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/run/OutsideCause.h"
#include "workspace/runners/LocalNextRunnerInternal.h"
#include "workspace/runners/NodeModulesRecord.h"
#include "workspace/runners/RepeatedLines.h"
#include "workspace/runners/RunnerShells.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qel::LocalNextRunner {

using namespace Internal;

namespace {

const QString kNoTsconfigLine = u"[qel] No tsconfig.json — skip typecheck"_s;
const QString kNoNpmForBuild = u"npm not found — install Node.js from https://nodejs.org"_s;
const QString kNoCompiler = u"TypeScript compiler not installed in the project — run npm install, then retry"_s;
const QString kNoAppRoot = u"No package.json found (root/web/apps/web) — cannot build Next.js"_s;
const QString kBuildFailed = u"npm run build failed"_s;
constexpr qsizetype kBuildErrorsKept = 30;

// A folder can carry the execute bit too, hence the isFile test. QFileInfo follows links, so a
// linked entry in node_modules/.bin is judged by its target.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Catches the compiler's own form as well, such as "error TS2322", whatever its letter case.
bool isTypecheckErrorLine(const QString &line)
{
    return BuildLogClassifier::isRealError(line) || line.toLower().contains(u"error ts");
}

// Both paths are resolved first, so a link counts by where it leads; a path that does not exist
// resolves to nothing and is refused. The added slash keeps "/work/app-old/package.json" from
// passing as inside "/work/app".
bool liesInside(const QString &path, const QString &root)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    return !resolved.isEmpty() && !resolvedRoot.isEmpty()
           && (resolved == resolvedRoot || resolved.startsWith(resolvedRoot + u'/'));
}

// The type check, in a folder whose turn the caller holds.
QCoro::Task<TypecheckResult> checkTypes(QString projectRoot, LineHandler onLog, Limits limits,
                                        BuildProcessKillSwitch::StopTicket stop)
{
    const BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    const std::shared_ptr<RunLog> log = RunLog::create(isTypecheckErrorLine, std::move(onLog));
    const LineHandler sink = RunLog::sinkOf(log);

    // Skipped with ok true means there was nothing to check. The skips further down have ok false,
    // and checkTypesBesideLiveServer relies on that difference.
    if (!QFileInfo::exists(QDir(projectRoot).filePath(u"tsconfig.json"_s))) {
        sink(kNoTsconfigLine);
        co_return TypecheckResult{.ok = true, .logs = log->logs(), .errors = {}, .skipped = true};
    }
    const std::optional<QString> npm = npmPath();
    if (!npm) {
        sink(kNoNpm);
        co_return TypecheckResult{.ok = false, .logs = log->logs(), .errors = {kNoNpm}, .skipped = true};
    }

    sink(u"[qel] $ npx --no-install tsc --noEmit"_s);
    const QStringList compileOnly = {u"--noEmit"_s, u"--pretty"_s, u"false"_s};
    const QString ownCompiler = QDir(projectRoot).filePath(u"node_modules/.bin/tsc"_s);
    const bool hasOwnCompiler = isExecutableFile(ownCompiler);
    // npm exec may neither install nor ask the registry: a missing "tsc" would otherwise be
    // fetched, and the package of that name is not the TypeScript compiler. ("--no-install" is
    // npx's spelling; npm exec ignores it and installs when its input is no terminal.)
    const QStringList viaNpm = QStringList{u"exec"_s, u"--no"_s, u"--offline"_s, u"--"_s, u"tsc"_s} + compileOnly;
    // The project's own compiler is started directly and has its own time limit; npm exec is the
    // fallback. Exactly one of the two tasks is created.
    QCoro::Task<qint32> compile =
        hasOwnCompiler ? LocalNextRunner::run(ownCompiler, compileOnly, projectRoot, limits.ownTypecheck, sink, stop)
                       : LocalNextRunner::run(*npm, viaNpm, projectRoot, limits.npmExecTypecheck, sink, stop);
    const qint32 code = co_await std::move(compile);

    // Comes before the exit code is judged, so the output of a compiler cut short by a Stop is not
    // reported as type errors.
    if (killSwitch.wasStopped(stop))
        co_return TypecheckResult{.ok = false, .logs = log->logs(), .errors = {kCancelled}};
    // Only npm exec can report the tool as missing in these words, so the test is left out when
    // the project's own compiler ran.
    if (!hasOwnCompiler && code != 0 && saysExecToolMissing(log->logs())) {
        sink(u"[qel] "_s + kNoCompiler);
        co_return TypecheckResult{.ok = false, .logs = log->logs(), .errors = {kNoCompiler}, .skipped = true};
    }
    // Exit code 0 alone is not enough: any error left after scrubbing also fails the check.
    const QStringList scrubbed = BuildLogClassifier::scrubErrors(log->errors(), log->logs());
    co_return TypecheckResult{.ok = code == 0 && scrubbed.isEmpty(), .logs = log->logs(), .errors = scrubbed};
}

// The app's development server is live: a production build would overwrite its output (.next) and
// break the preview, so only the types are checked, and the server compiles the pages it serves.
QCoro::Task<Result> checkTypesBesideLiveServer(QString appRoot, std::shared_ptr<RunLog> log, Limits limits,
                                               BuildProcessKillSwitch::StopTicket stop)
{
    const LineHandler sink = RunLog::sinkOf(log);
    sink(u"[qel] The dev server is live on this app — checking types instead of a production build, which would "
         "overwrite the preview's output"_s);
    // The sink of the build's log is the handler here, so the check's lines land in both logs and
    // the result below can return the build's log whole.
    const TypecheckResult types = co_await checkTypes(std::move(appRoot), sink, limits, stop);
    // Without a tsconfig.json the check is skipped, and a skip is no verdict.
    const bool nothingChecked = types.skipped && types.ok;
    // A skip is never a success for a build, even where the check itself reports ok. typesOnly
    // tells the caller that no production build was made.
    co_return Result{.ok = types.ok && !types.skipped,
                     .logs = log->logs(),
                     .errors = nothingChecked ? QStringList{OutsideCause::kLiveServerNothingToCheck} : types.errors,
                     .typesOnly = true};
}

// Not a coroutine itself: it hands back the task of the run. The first attempt and the retry both
// go through it and so use the same command.
QCoro::Task<qint32> buildOnce(QString npm, QString appRoot, std::chrono::milliseconds limit, LineHandler sink,
                              BuildProcessKillSwitch::StopTicket stop)
{
    return LocalNextRunner::run(std::move(npm), {u"run"_s, u"build"_s}, std::move(appRoot), limit, std::move(sink),
                                stop);
}

} // namespace

namespace Internal {

// A path that was found but is no longer an executable file counts as no npm at all, so callers
// report it missing instead of failing to start it.
std::optional<QString> npmPath()
{
    const std::optional<QString> npm = ToolPaths::find(Tool::Npm);
    return npm && isExecutableFile(*npm) ? npm : std::nullopt;
}

// ELIFECYCLE is matched in capitals, as npm writes it; the other two phrases are matched in any
// letter case.
bool isBuildErrorLine(const QString &line)
{
    if (BuildLogClassifier::isRealError(line) || line.contains(u"ELIFECYCLE"))
        return true;
    const QString lowered = line.toLower();
    return lowered.contains(u"failed to compile") || lowered.contains(u"missing script");
}

// Only the line is lowered, so the phrase must be passed in lower case or it never matches.
bool anyLineHas(const QStringList &lines, QStringView phrase)
{
    return std::any_of(lines.cbegin(), lines.cend(),
                       [phrase](const QString &line) { return line.toLower().contains(phrase); });
}

bool saysExecToolMissing(const QStringList &lines)
{
    // npm 9 says no more than "canceled".
    const auto bareCancel = [](const QString &line) {
        const QString lowered = line.trimmed().toLower();
        return lowered == "npm err! canceled"_L1 || lowered == "npm error canceled"_L1;
    };
    // The bare "canceled" must be the whole line, because the word inside a longer line may be
    // about something else.
    return anyLineHas(lines, u"canceled due to missing packages") || anyLineHas(lines, u"enotcached")
           || anyLineHas(lines, u"could not determine executable to run")
           || std::any_of(lines.cbegin(), lines.cend(), bareCancel);
}

// Turns npm arguments into the command that really runs: {"run", "build"} with the script "next
// build" gives "next" and "build". Arguments that are not a script run come back unchanged. The
// split is at spaces only, so quotes in a script are not honoured.
QStringList commandWords(const QString &appRoot, const QStringList &npmArguments)
{
    if (npmArguments.size() < 2 || npmArguments.first() != "run"_L1)
        return npmArguments;
    return commandText(appRoot, npmArguments).split(u' ', Qt::SkipEmptyParts);
}

// With the script "next dev", {"run", "dev", "--", "-p", "3001"} gives "next dev -p 3001". For
// anything but a script run, only the words after "--" come back.
QString commandText(const QString &appRoot, const QStringList &npmArguments)
{
    const qsizetype dashes = npmArguments.indexOf(u"--"_s);
    const QStringList appended = dashes < 0 ? QStringList() : npmArguments.mid(dashes + 1);
    if (npmArguments.size() < 2 || npmArguments.first() != "run"_L1)
        return appended.join(u' ');
    // An unreadable package.json, invalid JSON or an absent script each end as an empty string
    // here, since Qt's JSON lookups give empty values instead of failing.
    const QJsonObject scripts = QJsonDocument::fromJson(packageJson(appRoot)).object().value(u"scripts"_s).toObject();
    // npm puts the words after "--" at the script's end.
    return (QStringList{scripts.value(npmArguments.at(1)).toString()} + appended).join(u' ');
}

// A failed read gives empty bytes, which callers see as a package.json without scripts.
QByteArray packageJson(const QString &appRoot)
{
    // A pipe there would block the window: only a regular file is read.
    Expected<QByteArray, QString> bytes =
        FileIO::readRegularFile(QDir(appRoot).filePath(u"package.json"_s), kMaxPackageJsonBytes);
    return bytes ? std::move(bytes).value() : QByteArray();
}

std::optional<QString> packageJsonNotAFile(const QString &appRoot)
{
    const QString path = QDir(appRoot).filePath(u"package.json"_s);
    struct stat status = {};
    // stat follows links, so a link to a regular file is accepted. A path that cannot be examined
    // gives no finding either: this function reports only something that exists and is of the
    // wrong kind.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return std::nullopt;
    const QString what = S_ISFIFO(status.st_mode)                             ? u"a named pipe"_s
                         : S_ISSOCK(status.st_mode)                           ? u"a socket"_s
                         : S_ISDIR(status.st_mode)                            ? u"a folder"_s
                         : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? u"a device"_s
                                                                              : u"no file"_s;
    return OutsideCause::packageJsonNotAFile(path, what);
}

// Names the tool that could not be found, or none. The command is either npm's own arguments with
// "exec" or the words of a script, as commandWords gives them.
std::optional<QString> missingTool(const QStringList &command, const QStringList &lines)
{
    const qsizetype exec = command.indexOf(u"exec"_s);
    const qsizetype dashes = exec < 0 ? -1 : command.indexOf(u"--"_s, exec);
    // In the exec form the tool is the word after "--", as in exec, --no, --, tsc. This form is
    // settled here: the shell's messages below are not tried for it.
    if (dashes >= 0) {
        if (dashes + 1 < command.size() && saysExecToolMissing(lines))
            return command.at(dashes + 1);
        return std::nullopt;
    }
    if (command.isEmpty())
        return std::nullopt;
    // The shell that runs a script says so when the script's tool is in none of the folders npm
    // gives it, node_modules/.bin among them.
    const QString tool = command.first();
    // For the script "next build" the tool is "next", and both "sh: 1: next: not found" and "sh:
    // next: command not found" match, since shells word it differently.
    const bool notFound = std::any_of(lines.cbegin(), lines.cend(), [&tool](const QString &line) {
        return line.contains(tool + u": not found"_s) || line.contains(tool + u": command not found"_s);
    });
    return notFound ? std::optional(tool) : std::nullopt;
}

// Puts the end of the log after a failure that has no error line of its own; when no such lines
// are found, the failure text stands alone.
QString withLastLines(const QString &failure, const QStringList &logs)
{
    const QStringList last = BuildLogClassifier::lastFailureLines({}, logs);
    return last.isEmpty() ? failure : failure + u" — its last lines:\n"_s + last.join(u'\n');
}

QString notInstalled(const QString &tool)
{
    return tool
           + u" is not installed — npm install ran, and neither the project's packages nor this computer provide it"_s;
}

// The output is asked first because it can name the path at fault. The disk is measured only when
// the output tells nothing, as a full disk can also break a command without a clear message.
std::optional<QString> failureCause(const QStringList &lines, const QString &folder)
{
    std::optional<QString> fault = machineFault(lines, folder);
    return fault ? fault : fullDisk(folder);
}

std::optional<QString> machineFault(const QStringList &lines, const QString &folder)
{
    QStringList told = lines;
    // Noise goes first, so that a harmless line is not taken for the cause.
    told.removeIf([](const QString &line) { return BuildLogClassifier::isNoise(line); });
    // Of npm's lines for one failure, the one that names the path ("Error: EACCES: permission
    // denied, mkdir '…'") rather than its code alone.
    const std::optional<OutsideCause::Finding> found =
        OutsideCause::find(BuildLogClassifier::oneLinePerNpmFailure(told));
    // A finding of another kind is dropped, so the caller goes on to look for errors in the
    // project itself.
    if (!found || !OutsideCause::isMachineFault(found->kind))
        return std::nullopt;
    return OutsideCause::withPath(*found, folder);
}

// Gives nothing on success and otherwise a list with at least one error. The caller must hold the
// folder's turn and check for a Stop afterwards, because a stopped install comes back as a failure
// like any other.
QCoro::Task<std::optional<QStringList>> install(QString npm, QString appRoot, std::chrono::milliseconds limit,
                                                std::shared_ptr<RunLog> log, BuildProcessKillSwitch::StopTicket stop)
{
    const QStringList args{u"install"_s, u"--no-fund"_s, u"--no-audit"_s};
    const LineHandler sink = RunLog::sinkOf(log);
    // npm may say nothing for minutes while it downloads: the log says what runs meanwhile.
    sink(u"[qel] $ npm "_s + args.join(u' ') + u"  (cwd: "_s + QFileInfo(appRoot).fileName() + u"/)"_s);
    // Taken after the command line is logged and before npm starts, so the checks below see this
    // install's output and nothing older.
    const RunLog::Mark start = log->mark();
    // Recorded before npm can touch node_modules. Each way out below then records either finished
    // or failed.
    NodeModulesRecord::installStarting(appRoot);
    // Shared, so the handler given to the run keeps it alive for as long as lines may arrive.
    const auto folded = std::make_shared<RepeatedLines>(sink);
    const LineHandler npmLines = [folded](const QString &line) { folded->add(line); };
    const qint32 code = co_await LocalNextRunner::run(std::move(npm), args, appRoot, limit, npmLines, stop);
    // Must come before logsSince, so that anything still held back is in the log when the install
    // is judged.
    folded->flush();
    const QStringList lines = log->logsSince(start);
    // Exit code 0 is not taken at its word: output that names a machine fault makes the install a
    // failure.
    if (code == 0 && !machineFault(lines, appRoot)) {
        NodeModulesRecord::installFinished(appRoot);
        co_return std::nullopt;
    }
    NodeModulesRecord::installFailed(appRoot);
    if (const std::optional<QString> cause = failureCause(lines, appRoot))
        co_return QStringList{*cause};
    const QStringList errors = BuildLogClassifier::scrubErrors(log->errorsSince(start), lines);
    // When scrubbing leaves nothing, a general text is used, so the caller never gets an empty
    // list.
    co_return errors.isEmpty() ? QStringList{kInstallFailed} : errors;
}

std::optional<QString> fullDisk(const QString &folder)
{
    const QStorageInfo storage(folder);
    // A disk that cannot be examined gives no verdict, and exactly kLeastRoom bytes still count as
    // enough.
    if (!storage.isValid() || storage.bytesAvailable() >= kLeastRoom)
        return std::nullopt;
    // The division drops the remainder, so 1536 free bytes are shown as 1 KiB.
    return u"No space left on device: %1 KiB free on the disk of %2"_s.arg(storage.bytesAvailable() / 1024).arg(folder);
}

} // namespace Internal

std::optional<QString> resolveNodeAppRoot(const QString &projectRoot)
{
    const QDir root(projectRoot);
    // The order decides: a package.json in the root wins over one in web/, apps/web/ or frontend/.
    // The result is the folder, so a match on "apps/web/package.json" gives the path ending in
    // "apps/web".
    for (const QString &candidate :
         {u"package.json"_s, u"web/package.json"_s, u"apps/web/package.json"_s, u"frontend/package.json"_s}) {
        const QString path = root.filePath(candidate);
        // A link out of the working copy would have npm install and build elsewhere.
        if (QFileInfo::exists(path) && liesInside(path, projectRoot))
            return QFileInfo(path).absolutePath();
    }
    return std::nullopt;
}

QCoro::Task<TypecheckResult> typecheck(QString projectRoot, LineHandler onLog, Limits limits)
{
    // Taken before the wait for the folder, so a Stop during that wait is noticed and told apart
    // from a turn that never came.
    const BuildProcessKillSwitch::StopTicket stop = BuildProcessKillSwitch::shared().stopTicket();
    // Named before the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"the type check"_s, projectRoot, limits.npmExecTypecheck, onLog, stop);
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    if (!hold) {
        const QString why = BuildProcessKillSwitch::shared().wasStopped(stop) ? kCancelled : kNoTurn;
        co_return TypecheckResult{.ok = false, .logs = {}, .errors = {why}};
    }
    // Awaited here, not handed back as a task, so that the hold lives in this frame until the
    // check is over.
    co_return co_await checkTypes(std::move(projectRoot), std::move(onLog), limits, stop);
}

QCoro::Task<Result> build(QString projectRoot, LineHandler onLog, Limits limits)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    const BuildProcessKillSwitch::StopTicket stop = killSwitch.stopTicket();
    const std::shared_ptr<RunLog> log = RunLog::create(isBuildErrorLine, std::move(onLog));
    const LineHandler sink = RunLog::sinkOf(log);
    // Builds its result when called, so each use returns the log as it stands at that moment.
    const auto cancelled = [&log] { return Result{.ok = false, .logs = log->logs(), .errors = {kCancelled}}; };

    const std::optional<QString> appRoot = resolveNodeAppRoot(projectRoot);
    if (!appRoot) {
        sink(u"[qel] "_s + kNoAppRoot);
        co_return Result{.ok = false, .logs = log->logs(), .errors = {kNoAppRoot}};
    }
    sink(u"[qel] Local Next.js project: "_s + *appRoot);
    // Checked before the wait for the folder's turn and before anything starts npm, which would
    // itself open the file.
    if (const std::optional<QString> notAFile = packageJsonNotAFile(*appRoot)) {
        sink(u"[qel] "_s + *notAFile);
        co_return Result{.ok = false, .logs = log->logs(), .errors = {*notAFile}};
    }
    // Named before the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"npm run build"_s, *appRoot, limits.build, sink, stop);
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    // No turn means nothing was run; only the ticket tells whether a Stop or the time limit ended
    // the wait.
    if (!hold)
        co_return killSwitch.wasStopped(stop) ? cancelled()
                                              : Result{.ok = false, .logs = log->logs(), .errors = {kNoTurn}};
    // Asked once the turn is held, so a server that came up during the wait is seen. The hold
    // lasts through the type check too.
    if (LiveRunSession::shared().servesFolder(*appRoot))
        co_return co_await checkTypesBesideLiveServer(*appRoot, log, limits, stop);
    sink(u"[qel] No cloud bridge — npm install + build on this computer."_s);

    // Without npm nothing would run: the project is left as it is.
    const std::optional<QString> npm = npmPath();
    if (!npm) {
        sink(kNoNpmForBuild);
        co_return Result{.ok = false, .logs = log->logs(), .errors = {kNoNpmForBuild}};
    }
    // Runs before the install and the first build, so both see the healed scripts.
    healPackageScriptsIfNeeded(*appRoot, sink);

    const std::optional<QStringList> installFailure = co_await install(*npm, *appRoot, limits.install, log, stop);
    // Comes before the install's own verdict, because npm ended by a Stop also looks like a failed
    // install.
    if (killSwitch.wasStopped(stop))
        co_return cancelled();
    if (installFailure)
        co_return Result{.ok = false, .logs = log->logs(), .errors = *installFailure};
    // The app's development server may have come up while the install waited for another.
    if (LiveRunSession::shared().servesFolder(*appRoot))
        co_return co_await checkTypesBesideLiveServer(*appRoot, log, limits, stop);

    // The mark leaves the install's lines out of what is searched for errors after the build.
    RunLog::Mark attempt = log->mark();
    qint32 code = co_await buildOnce(*npm, *appRoot, limits.build, sink, stop);
    // Allows a single retry, and only for a missing script; any other failure would come out the
    // same again. The phrase is searched in this attempt's lines alone.
    if (code != 0 && !killSwitch.wasStopped(stop) && anyLineHas(log->logsSince(attempt), u"missing script")) {
        healPackageScriptsIfNeeded(*appRoot, sink, true);
        // Moved forward so that everything below reads the retry's lines and not those of the
        // first attempt.
        attempt = log->mark();
        code = co_await buildOnce(*npm, *appRoot, limits.build, sink, stop);
    }
    if (killSwitch.wasStopped(stop))
        co_return cancelled();

    // Only the last attempt counts: the missing-script line of a first attempt that the retry
    // mended is no error of the build.
    if (code != 0) {
        // Causes outside the project go first: with a full disk, for example, the compiler errors
        // that follow from it would mislead.
        if (const std::optional<QString> fault = failureCause(log->logsSince(attempt), *appRoot))
            co_return Result{.ok = false, .logs = log->logs(), .errors = {*fault}};
        // The script is looked up again here, after any healing, so the tool searched for is the
        // one the last attempt used.
        const QStringList command = commandWords(*appRoot, {u"run"_s, u"build"_s});
        if (const std::optional<QString> tool = missingTool(command, log->logsSince(attempt))) {
            sink(u"[qel] "_s + notInstalled(*tool));
            co_return Result{.ok = false, .logs = log->logs(), .errors = {notInstalled(*tool)}};
        }
    }
    const QStringList scrubbed = BuildLogClassifier::scrubErrors(log->errorsSince(attempt), log->logsSince(attempt));
    // Both are needed: a build that exits with 0 but leaves error lines after scrubbing is
    // reported as failed.
    if (code == 0 && scrubbed.isEmpty())
        co_return Result{.ok = true, .logs = log->logs(), .errors = {}};
    // Keeps the newest errors: of 42 the first 12 are dropped and 30 remain, while with 20 the
    // difference is negative and the max makes the start 0. With no error line at all, the
    // attempt's last lines go with the general text.
    const QStringList errors = scrubbed.isEmpty()
                                   ? QStringList{withLastLines(kBuildFailed, log->logsSince(attempt))}
                                   : scrubbed.mid(std::max<qsizetype>(0, scrubbed.size() - kBuildErrorsKept));
    co_return Result{.ok = false, .logs = log->logs(), .errors = errors};
}

} // namespace qel::LocalNextRunner
