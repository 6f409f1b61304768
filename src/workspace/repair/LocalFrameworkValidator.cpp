/*
 * Runs the toolchain that fits the project's kind and turns its output into one verdict. The entry
 * point waits for the working copy, then hands over to one path per kind, which awaits a runner or
 * the device store's pipeline and judges the error lines as well as the reported success. The
 * stores are held by weak pointers and can vanish during a co_await, as can the validator itself.
 * Code that touches either after such a wait must therefore ask the guard first and the pointer
 * second; paths that go on with local values alone need neither.
 */
#include "workspace/repair/LocalFrameworkValidator.h"

#include "common/RequestGuard.h"
#include "devices/DevicesStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/runners/LocalFlutterRunner.h"
#include "workspace/runners/LocalNextRunner.h"
#include "workspace/runners/LocalXcodeRunner.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

using Result = FrameworkValidator::Result;

const QString kPrefix = u"[validate] "_s;

// A plain function with both stores as parameters, because a coroutine keeps its parameters in its
// frame, whereas the captures of a lambda stay in the lambda object and can be gone when it
// resumes.
QCoro::Task<> runDevicePipeline(DevicesStore &devices, FilesStore &files)
{
    co_await devices.runProfessionalBuild(int(files.files().size()), &files);
}

// Every runner result is judged alike: its real error lines explain it, and a run that reports
// success while its output holds one still fails.
template <typename RunnerResult>
Result reduce(const RunnerResult &result, ValidationMode mode, FrameworkKind kind)
{
    QStringList errors = BuildLogClassifier::scrubErrors(result.errors, result.logs);
    // Settled before errors is moved into the result; the other way round it would judge a
    // moved-from list. A run that failed without a recognised error line stays failed, with no
    // errors listed.
    const bool ok = result.ok && errors.isEmpty();
    return {ok, std::move(errors), result.logs, mode, kind};
}

// The type check reads the types Next.js generated too (".next/types"): errors only there are of a
// page since moved or deleted, and the next build or dev server writes that output anew. They are
// left out, and said to be.
Result withoutGeneratedErrors(Result result, const QString &root, const LineHandler &onLog)
{
    const qsizetype found = result.errors.size();
    const QStringList &logs = result.logs;
    // A line for which no location is found is kept, since nothing shows that it belongs to
    // generated output.
    result.errors.removeIf([&root, &logs](const QString &line) {
        const std::optional<BuildLocation::Location> location = BuildLocation::of(line, logs, root);
        return location && BuildLocation::isGenerated(location->path, root);
    });
    // With nothing left out the verdict must stay as it was: a check that failed without any error
    // line would otherwise turn into a pass below.
    if (result.errors.size() == found)
        return result;
    sendLine(onLog, kPrefix
                        + u"%1 error(s) lie in generated folders (such as .next) — left out: the next build writes "
                          "them anew"_s.arg(found - result.errors.size()));
    // Of three errors with two in generated folders, one remains and the check still fails; with
    // all three there, it passes although the tool reported failure.
    result.ok = result.errors.isEmpty();
    return result;
}

// A check that could not run: the reason is logged with the prefix and stands alone in the result.
Result notRun(const QString &reason, ValidationMode mode, FrameworkKind kind, const LineHandler &onLog)
{
    sendLine(onLog, kPrefix + reason);
    return {false, {reason}, {reason}, mode, kind};
}

// The project's stores went away while the check ran: nobody is left to read a reason.
Result abandoned(ValidationMode mode, FrameworkKind kind)
{
    return {false, {}, {}, mode, kind};
}

// The returned handler owns its copy of onLog, so it keeps working after the caller's own has been
// moved on. It is set even when onLog is not.
LineHandler forwarder(LineHandler onLog)
{
    return [onLog = std::move(onLog)](const QString &line) { sendLine(onLog, line); };
}

bool startsInfoLine(const QString &line)
{
    return line.toLower().startsWith(u"info •"_s);
}

// The analyzer printed only info-level lints: its non-zero exit is no failure.
bool infoOnly(const QStringList &logs)
{
    // At least one info line is required, so a tool that failed without printing anything is not
    // excused.
    const bool anyInfo = std::any_of(logs.cbegin(), logs.cend(), startsInfoLine);
    const bool anyError = std::any_of(logs.cbegin(), logs.cend(),
                                      [](const QString &line) { return line.toLower().contains(u"error •"_s); });
    return anyInfo && !anyError;
}

} // namespace

LocalFrameworkValidator::LocalFrameworkValidator(FilesStore &files, DevicesStore &devices, QObject *parent)
    : QObject(parent), m_files(&files), m_devices(&devices), m_runPipeline(runDevicePipeline)
{
}

QCoro::Task<Result> LocalFrameworkValidator::validate(FrameworkKind kind, ValidationMode mode, LineHandler onLog)
{
    const RequestGuard guard(this);
    if (!m_files)
        co_return abandoned(mode, kind);
    // Has to come before any path looks for a project root, since those look-ups and the tools
    // read the working copy.
    co_await m_files->ensureLocalReady();
    // The guard is asked first: once the validator is gone, even reading m_files would be invalid.
    if (!guard.ownerAlive() || !m_files)
        co_return abandoned(mode, kind);
    switch (kind) {
    case FrameworkKind::Flutter:
        co_return co_await validateFlutter(mode, std::move(onLog));
    case FrameworkKind::NextJs:
        co_return co_await validateNext(mode, std::move(onLog));
    case FrameworkKind::Swift:
        // Takes no mode: a quick request builds in full as well, and the result reports FullBuild.
        co_return co_await validateSwift(std::move(onLog));
    case FrameworkKind::Android:
        co_return co_await validateAndroid(mode, std::move(onLog));
    }
    Q_UNREACHABLE();
    co_return abandoned(mode, kind);
}

QCoro::Task<Result> LocalFrameworkValidator::validateFlutter(ValidationMode mode, LineHandler onLog)
{
    // Read without a test because validate has just made one and nothing suspends in between.
    const std::optional<QString> root = m_files->mirror().workingCopy().flutterProjectRoot();
    if (!root)
        co_return notRun(u"No pubspec.yaml — cannot validate Flutter"_s, mode, FrameworkKind::Flutter, onLog);
    if (mode == ValidationMode::FullBuild)
        co_return co_await flutterFullBuild(std::move(onLog));

    sendLine(onLog, kPrefix + u"Flutter analyze (quick)…"_s);
    // Named before the co_await.
    auto analysis = LocalFlutterRunner::run(*root, std::nullopt, u"analyze"_s, forwarder(onLog));
    const LocalFlutterRunner::Result r = co_await std::move(analysis);
    // The explanation is sought in steps, each tried only when the one before found nothing: the
    // scrubbed errors, then the analyzer's own issue lines with warnings included, then the
    // info-only exception, and last a general line, so that a failed analysis does not come back
    // unexplained.
    QStringList errors = BuildLogClassifier::scrubErrors(r.errors, r.logs);
    if (!r.ok && errors.isEmpty())
        errors = BuildLogClassifier::flutterAnalyzeIssues(r.logs, BuildLogClassifier::AnalyzerWarnings::All);
    if (!r.ok && errors.isEmpty() && infoOnly(r.logs)) {
        sendLine(onLog, kPrefix + u"Analyze exit ≠ 0 from info-level lints only — not a failure"_s);
        co_return Result{true, {}, r.logs, ValidationMode::QuickAnalyze, FrameworkKind::Flutter};
    }
    if (!r.ok && errors.isEmpty())
        errors = QStringList{u"flutter analyze failed — see logs"_s};
    // A zero exit is not enough: error lines found in the output fail the check too.
    const bool ok = r.ok && errors.isEmpty();
    co_return Result{ok, std::move(errors), r.logs, ValidationMode::QuickAnalyze, FrameworkKind::Flutter};
}

QCoro::Task<Result> LocalFrameworkValidator::flutterFullBuild(LineHandler onLog)
{
    constexpr ValidationMode mode = ValidationMode::FullBuild;
    constexpr FrameworkKind kind = FrameworkKind::Flutter;
    const RequestGuard guard(this);
    sendLine(onLog, kPrefix + u"Flutter / iOS full local build…"_s);
    const QString folder = m_files ? m_files->localRoot() : QString();
    // A Flutter tool left from an earlier run gets up to staleLockWait, two seconds, to end before
    // the pipeline starts.
    co_await FlutterDeviceGate::clearStaleStartupLock(folder, onLog, staleLockWait);
    // Both stores are needed next, and either may have gone during the wait.
    if (!guard.ownerAlive() || !m_files || !m_devices)
        co_return abandoned(mode, kind);

    // Judges only its own run: one that started no job, or was taken over by another run still
    // going, says nothing of this project's state now.
    const QString jobBefore = m_devices->jobId();
    co_await m_runPipeline(*m_devices, *m_files);
    // From here on only the device store is read, so the file store is no longer asked for.
    if (!guard.ownerAlive() || !m_devices)
        co_return abandoned(mode, kind);
    // If the id was A before and is A still, no job was started; if it is now B and the store is
    // building, another run has taken over. The job's errors and logs are read only past this
    // point, so they cannot be those of an older job.
    if (m_devices->jobId() == jobBefore || m_devices->building())
        co_return notRun(u"Run pipeline busy — validation not run"_s, mode, kind, onLog);

    QStringList errors = BuildLogClassifier::scrubErrors(m_devices->jobErrors(), m_devices->jobLogs());
    // Needs both the job's own success and an output without real error lines, the same rule that
    // reduce applies to the runners.
    const bool ok = m_devices->jobStatus() == u"success"_s && errors.isEmpty();
    co_return Result{ok, std::move(errors), m_devices->jobLogs(), mode, kind};
}

QCoro::Task<Result> LocalFrameworkValidator::validateNext(ValidationMode mode, LineHandler onLog)
{
    const RequestGuard guard(this);
    const std::optional<QString> root = m_files->mirror().workingCopy().nodeProjectRoot();
    if (!root)
        co_return notRun(u"No package.json — cannot validate Next.js"_s, mode, FrameworkKind::NextJs, onLog);

    if (mode == ValidationMode::QuickAnalyze) {
        sendLine(onLog, kPrefix + u"TypeScript check (quick)…"_s);
        // Named before the co_await.
        auto check = LocalNextRunner::typecheck(*root, forwarder(onLog));
        const LocalNextRunner::TypecheckResult t = co_await std::move(check);
        // The escalation below reads m_files again, so this test has to come before it.
        if (!guard.ownerAlive() || !m_files)
            co_return abandoned(mode, FrameworkKind::NextJs);
        // Only a type check that ran is judged, and only here are errors in generated folders left
        // out.
        if (!t.skipped)
            co_return withoutGeneratedErrors(reduce(t, ValidationMode::QuickAnalyze, FrameworkKind::NextJs), *root,
                                             onLog);
        sendLine(onLog, kPrefix + u"No tsc — escalating to full Next.js build…"_s);
        // Calls itself at most once, because FullBuild skips the quick branch. The result then
        // carries FullBuild, which tells the caller that the quick check was replaced.
        co_return co_await validateNext(ValidationMode::FullBuild, std::move(onLog));
    }

    sendLine(onLog, kPrefix + u"Next.js full build…"_s);
    // Named before the co_await.
    auto build = LocalNextRunner::build(*root, forwarder(onLog));
    const LocalNextRunner::Result r = co_await std::move(build);
    // Errors are not filtered by folder here, since the build has just written the generated
    // output itself.
    co_return reduce(r, ValidationMode::FullBuild, FrameworkKind::NextJs);
}

QCoro::Task<Result> LocalFrameworkValidator::validateSwift(LineHandler onLog)
{
    // No project root is looked up on this path: the runner is given the top folder of the working
    // copy.
    sendLine(onLog, kPrefix + u"Native Swift / Xcode build…"_s);
    // Named before the co_await.
    auto build = LocalXcodeRunner::buildNativeSwift(m_files->localRoot(), forwarder(onLog));
    const LocalXcodeRunner::Result r = co_await std::move(build);
    co_return reduce(r, ValidationMode::FullBuild, FrameworkKind::Swift);
}

QCoro::Task<Result> LocalFrameworkValidator::validateAndroid(ValidationMode mode, LineHandler onLog)
{
    // Android is built from the Flutter project, so the folder looked for is the same as for that
    // kind.
    const std::optional<QString> root = m_files->mirror().workingCopy().flutterProjectRoot();
    if (!root)
        co_return notRun(u"No Flutter/Android project root"_s, mode, FrameworkKind::Android, onLog);
    const bool quick = mode == ValidationMode::QuickAnalyze;
    sendLine(onLog, kPrefix + (quick ? u"Flutter analyze before Android build…"_s : u"Android APK build…"_s));
    // Named before the co_await.
    auto run = LocalFlutterRunner::run(*root, std::nullopt, quick ? u"analyze"_s : u"apk"_s, forwarder(onLog));
    const LocalFlutterRunner::Result r = co_await std::move(run);
    // The requested mode is returned unchanged, as each mode has a command of its own: "analyze"
    // for the quick check, "apk" for the full one.
    co_return reduce(r, mode, FrameworkKind::Android);
}

} // namespace qel
