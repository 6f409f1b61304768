// The local Run pipeline of the device store.
#include "devices/DevicesStore.h"

#include "common/Text.h"
#include "common/ToolPaths.h"
#include "common/Uuid.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"

#include <QCoro/QCoroFuture>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qel {

// One run of the pipeline, shared with its line callbacks.
struct DevicesStore::Run {
    // Taken from m_runs at the reset and compared by isCurrent; once a newer run has begun, this
    // one may not write to the store.
    quint64 generation = 0;
    // The kill-switch session the run's processes are started under, and the one endRun ends.
    qint64 session = 0;
    // Copied at the start, so a mode chosen in the toolbar during the build does not change the
    // run halfway.
    QString mode;
    // Tells whether this very run was stopped. It is still asked after cancelActiveBuild has ended
    // the session, which is why the run keeps it instead of asking for the current session.
    BuildProcessKillSwitch::StopTicket ticket;
    // The outcome is written: later lines (a handed-off app's) only go into the log.
    bool outcomeWritten = false;
};

namespace {

// Longest command text shown from a runner's line, counted in graphemes so that no visible
// character is split.
constexpr qsizetype kCommandLength = 120;
const QString kNoIosTarget = u"iOS builds need a Mac with Xcode — not available on this computer"_s;

// The ids are the keys setStep searches for; a changed id here would make the updates of that row
// vanish without a word. Only the first row starts as running, since the pipeline begins with the
// analysis.
QList<BuildStep> initialSteps(const QString &mode)
{
    return {
        BuildStep{u"analyze"_s, u"Analyzing project"_s, BuildStepState::Running, u"Detecting Flutter / pub…"_s},
        BuildStep{u"install"_s, u"Local project"_s},
        BuildStep{u"connect"_s, u"Local devices"_s},
        BuildStep{u"queue"_s, u"Local "_s + mode},
        BuildStep{u"build"_s, u"Building"_s},
        BuildStep{u"result"_s, u"Result"_s},
    };
}

bool wasStopped(const BuildProcessKillSwitch::StopTicket &ticket)
{
    return BuildProcessKillSwitch::shared().wasStopped(ticket);
}

// Starts a runner so that its processes belong to the run's session: another run's session may
// have begun since this one's.
template <typename Start>
auto startRunner(qint64 session, Start start)
{
    // Lives until start() has returned its task, so it covers the launch of the runner but not the
    // wait for its result. That is why callers await the task outside.
    const BuildProcessKillSwitch::SessionScope scope(BuildProcessKillSwitch::shared(), session);
    return start();
}

// The whole list written into the working copy, behind the copy's earlier disk work.
LocalXcodeRunner::Result asXcodeResult(const LocalFlutterRunner::Result &result)
{
    // Gives writeOutcome one result type for all three paths. createdPaths stays empty because
    // only runIos reads it.
    return {
        .ok = result.ok, .exitCode = result.exitCode, .logs = result.logs, .errors = result.errors, .createdPaths = {}};
}

} // namespace

bool DevicesStore::isCurrent(const Run &run) const
{
    return m_runs.isCurrent(run.generation);
}

void DevicesStore::endRun(const Run &run)
{
    // A superseded run leaves building and the session to the run that took over.
    if (!isCurrent(run))
        return;
    // Also stops the elapsed timer. After a Stop this repeats what cancelActiveBuild has done, and
    // building is simply false again.
    setBuilding(false);
    // Names its own session rather than ending whichever one is current.
    BuildProcessKillSwitch::shared().endSession(run.session);
    m_runSession.reset();
}

// Clears away whatever still runs, resets the job fields for the new run, awaits the pipeline and
// ends the run. The fields are reset only after the pause, so until then the store shows the old
// job.
QCoro::Task<> DevicesStore::runProfessionalBuild(std::optional<int> fileCount, FilesStore *files, QString jobId)
{
    const RequestGuard guard(this);
    // The file store can be destroyed during a wait, so the pipeline gets a pointer that turns
    // null instead of the raw one.
    const QPointer<FilesStore> filesGuard(files);
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    // Leftovers are swept in this project's folder only.
    const QString folder = files ? files->localRoot() : QString();
    // Also true for a job begun with beginOwnJob, so a development server gives way to the new run
    // too.
    if (m_building) {
        // The run in progress writes nothing more from here on.
        m_runs.invalidate();
        // Written before the reset, so this line still joins the old job's log and can be read
        // later through replacedJobLogs.
        appendLog(u"[qel] Build already running — stopping it and starting a new one…"_s);
        killSwitch.forceResetForNewBuild(folder);
        LiveRunSession::shared().detach(true);
        setBuilding(false);
        co_await sleepFor(m_timing.takeOverPause, {});
        if (!guard.ownerAlive())
            co_return;
    } else if (killSwitch.isActive()) {
        // This store is not building, yet the shared kill switch still has an active session,
        // which has to be cleared before a new one begins.
        appendLog(u"[qel] Clearing previous toolchain session so Run can proceed…"_s);
        killSwitch.forceResetForNewBuild(folder);
        co_await sleepFor(m_timing.staleSessionPause, {});
        if (!guard.ownerAlive())
            co_return;
    }

    auto run = std::make_shared<Run>();
    // Taken after the pause; from here on a run with an earlier number no longer counts as
    // current.
    run->generation = m_runs.next();
    run->mode = m_mode;
    setBuilding(true);
    run->session = killSwitch.beginSession();
    // Fetched right after the session begins, so a Stop during any later wait can be matched to
    // this run.
    run->ticket = killSwitch.ticketOf(run->session);
    // Lets the destructor recognise the session as this store's and end it with the project.
    m_runSession = run->session;
    // A Stop whose scope names no folder sweeps this one.
    m_runFolder = folder;
    FlutterDeviceGate::shared().resetAllLocks();
    // An own job may have set the labels of another stack, so they go back to Flutter's for each
    // run.
    assign(m_frameworkLabel, u"Flutter"_s, Field::FrameworkLabel);
    assign(m_packageManagerLabel, u"pub"_s, Field::PackageManagerLabel);
    assign(m_runtimeLabel, u"Dart"_s, Field::RuntimeLabel);
    assign(m_buildStartedAt, std::optional<QDateTime>(now()), Field::BuildStartedAt);
    setBuildPhase(u"initializing"_s);
    setCurrentCommand(QString());
    assign(m_buildElapsedLabel, u"00:00"_s, Field::BuildElapsedLabel);
    replaceJobLogs({});
    setJobErrors({});
    // A made-up id is "local-" and the first eight characters of a new UUID; an id from the caller
    // is used unchanged.
    if (jobId.isEmpty())
        jobId = u"local-"_s + newUuidText().left(8);
    assign(m_jobId, std::move(jobId), Field::JobId);
    setJobStatus(u"running"_s);
    assign(m_jobAttempt, 1, Field::JobAttempt);
    assign(m_jobMaxAttempts, 12, Field::JobMaxAttempts);
    // The rows must be in place before the pipeline starts, because setStep skips an id it cannot
    // find.
    assign(m_buildSteps, initialSteps(run->mode), Field::BuildSteps);

    co_await runPipeline(run, fileCount, filesGuard);
    // endRun reads and writes members, so it is left out when the store went away during the
    // pipeline.
    if (guard.ownerAlive())
        endRun(*run);
}

// Asked after the waits between two steps. Being superseded is tested first: an old run that was
// also stopped must not write "cancelled" over the fields of the run that replaced it.
bool DevicesStore::proceeds(Run &run)
{
    if (!isCurrent(run))
        return false;
    if (!wasStopped(run.ticket))
        return true;
    // Stopped between two steps: nothing more starts, and the run ends as the Stop left it.
    writeCancelled();
    run.outcomeWritten = true;
    return false;
}

// Prepares the working copy, picks the native, iOS or Flutter path, and awaits its runner. An
// early return needs no clean-up here, since runProfessionalBuild ends the run on every way out.
QCoro::Task<> DevicesStore::runPipeline(std::shared_ptr<Run> run, std::optional<int> fileCount,
                                        QPointer<FilesStore> files)
{
    const RequestGuard guard(this);
    // Only a count of exactly 0 fails; without a count the check is skipped and the working copy
    // shows later whether there are files.
    if (fileCount && *fileCount == 0) {
        failEarly(u"analyze"_s, u"No project files — generate code first"_s, u"Validation failed"_s);
        co_return;
    }
    setStep(u"analyze"_s, BuildStepState::Success, u"Local Mac build (Flutter / Xcode)"_s);
    setStep(u"install"_s, BuildStepState::Running, u"Using local project on this computer…"_s);
    setBuildPhase(u"installing_dependencies"_s);
    if (!files) {
        failEarly(u"install"_s, u"No workspace files"_s, u"Workspace files unavailable"_s);
        co_return;
    }
    // No set-aside folder is thinned while the build works in the working copy: a text its repairs
    // replace may be a backup's only other copy. They are thinned once it has ended.
    const LocalProjectMirror::Operation operation(files->mirror());

    const bool prepared = co_await prepareWorkingCopy(run, files);
    // Each wait can end with the store gone, the file store gone, or the run stopped or
    // superseded, so all of them are checked again before the next step. A false from
    // prepareWorkingCopy has already been reported where there was something to report.
    if (!guard.ownerAlive() || !files || !prepared || !proceeds(*run))
        co_return;

    const QString root = files->localRoot();
    const bool native = detectNativeSwiftProject(root);
    // Flutter is asked about before the native answer counts, because a Flutter project with an
    // Xcode project in its ios folder also looks native. Mode "ios" takes the native path even
    // when no Xcode project was found.
    if (!files->mirror().workingCopy().flutterProjectRoot()) {
        if (native || run->mode == "ios"_L1) {
            co_await runNative(run, root);
            co_return;
        }
        const QString text = u"No pubspec.yaml or Xcode project — generate a Flutter or Swift app first."_s;
        failEarly(u"install"_s, text, text, text);
        co_return;
    }
    const std::optional<QString> flutterRoot = files->mirror().workingCopy().flutterProjectRoot();
    if (!flutterRoot) {
        finishBuildFailed(u"Flutter project root missing"_s);
        setJobStatus(u"failed"_s);
        co_return;
    }
    // The "connect" row is set to running here and finished by findDevices, which reports its own
    // failures.
    appendLog(u"[qel] Flutter root: "_s + *flutterRoot);
    setStep(u"connect"_s, BuildStepState::Running, u"Scanning devices on this computer…"_s);
    setBuildPhase(u"initializing"_s);

    const bool haveDevices = co_await findDevices(run);
    if (!guard.ownerAlive() || !files || !haveDevices || !proceeds(*run))
        co_return;

    // Only a Run goes to the selected device: analysis and Android packages build on this
    // computer whatever device is selected.
    const std::optional<QString> runDevice =
        run->mode == "run"_L1 ? std::optional<QString>(m_selectedId) : std::optional<QString>();
    // The target check gets id, platform and category of each listed device, so it can judge the
    // selected id by its kind and not only by its text.
    QList<LocalXcodeRunner::KnownDevice> known;
    for (const FlutterDeviceItem &item : std::as_const(m_devices))
        known.append({item.id, item.platform, item.category});
    // An empty selection is passed as no device at all. In modes other than "run" there is no
    // device either, so the mode alone speaks for an iOS build.
    const std::optional<QString> iosProbe = runDevice && !runDevice->isEmpty() ? runDevice : std::nullopt;
    if (LocalXcodeRunner::isIosTarget(run->mode, iosProbe, known)) {
        co_await runIos(run, files, *flutterRoot);
        co_return;
    }

    setStep(u"build"_s, BuildStepState::Running, u"flutter %1…"_s.arg(run->mode));
    setBuildPhase(u"building"_s);
    setStatus(u"Building locally…"_s);
    setCurrentCommand(u"flutter "_s + run->mode);
    // Named before the co_await.
    auto flutterRun = startRunner(run->session, [&] {
        return m_runners.runFlutter(*flutterRoot, runDevice, run->mode, runLineHandler(run, true));
    });
    const LocalFlutterRunner::Result result = co_await std::move(flutterRun);
    // Tests isCurrent and not proceeds: a stopped run must still reach writeOutcome, which keeps
    // the runner's log and then marks the run cancelled.
    if (!guard.ownerAlive() || !isCurrent(*run))
        co_return;
    writeOutcome(*run, RunPath::Flutter, asXcodeResult(result));
}

// Brings the files to disk and says whether the run may go on. On false the failure or the
// cancellation has been written already, or the run no longer has a say, so the caller just
// returns.
QCoro::Task<bool> DevicesStore::prepareWorkingCopy(std::shared_ptr<Run> run, QPointer<FilesStore> files)
{
    const RequestGuard guard(this);
    co_await files->ensureLocalReady();
    if (!guard.ownerAlive() || !files || !proceeds(*run))
        co_return false;
    // Fails only when both sources are missing: no files in the store and no checkout on disk.
    // Either one is enough to go on.
    if (files->files().isEmpty() && !files->mirror().hasLocalCheckout()) {
        failEarly(u"install"_s, u"No local project files"_s,
                  u"No project files on disk — open the project once to download, or generate code on this computer"_s);
        co_return false;
    }
    // A file is a file whatever its name: only entries that others lie below go.
    files->setFiles(ProjectPath::stripFolderEntries(files->files()));

    bool healed = false;
    WorkingCopyResult<SetAsideFiles> written = co_await files->writeToDisk();
    if (!guard.ownerAlive() || !files || !proceeds(*run))
        co_return false;
    // A folder marker in the way is the one failure that gets a second chance: the markers are
    // cleared and the write is tried once more. If that fails too, the error check below ends the
    // run like any other write error.
    if (!written && written.error().isDirectoryConflict()) {
        appendLog(u"[qel] Folder marker conflict — SyncHeal…"_s);
        const int cleared = co_await files->healDirectoryMarkers();
        if (!guard.ownerAlive() || !files || !proceeds(*run))
            co_return false;
        appendLog(u"[qel] SyncHeal cleared %1 marker(s)"_s.arg(cleared));
        healed = true;
        written = co_await files->writeToDisk();
        if (!guard.ownerAlive() || !files || !proceeds(*run))
            co_return false;
    }
    if (!written) {
        // The same message goes to the row and the job errors; the status line puts its own words
        // in front.
        const QString error = written.error().message;
        failEarly(u"install"_s, error, u"Could not prepare local project: "_s + error, error);
        co_return false;
    }

    // A text changed on disk since it was last written here is never overwritten unseen.
    if (const QString aside = setAsideNote(*written); !aside.isEmpty())
        appendLog(u"[qel] Working copy: "_s + aside);
    files->mirror().noteMaterialized(files->files().size());
    const QString display = files->mirror().displayPath();
    // The suffix is left out after a repair, so a healed copy is not announced as one that was
    // simply reused.
    appendLog(u"[qel] Local project ready → "_s + display + (healed ? QString() : u" (no re-download)"_s));
    setStep(u"install"_s, BuildStepState::Success, display);
    // Awaited before the build starts, and no result is looked at here. A Stop during the backup
    // is caught by the check on the next line.
    co_await files->backupToCloud();
    co_return guard.ownerAlive() && files &&proceeds(*run);
}

// Scans for devices and decides whether the run can do without one. A false means that the run has
// failed, was stopped or was superseded.
QCoro::Task<bool> DevicesStore::findDevices(std::shared_ptr<Run> run)
{
    const RequestGuard guard(this);
    // Forced, because a list up to 45 seconds old may name a phone that has since been unplugged.
    co_await refresh(true);
    if (!guard.ownerAlive() || !proceeds(*run))
        co_return false;
    std::optional<QString> scanError = m_lastScanError;
    // refresh keeps earlier devices when a scan finds none, so the list is empty only if no scan
    // has found anything yet. One more scan is made before the run gives up, and its error
    // replaces the first one.
    if (m_devices.isEmpty()) {
        // Named before the co_await.
        auto listing = m_runners.listDevices();
        const DeviceScan scan = co_await std::move(listing);
        if (!guard.ownerAlive() || !proceeds(*run))
            co_return false;
        scanError = scan.error;
        QList<FlutterDeviceItem> rows;
        for (const ScannedDevice &device : scan.devices)
            rows.append(deviceItem(device));
        setDevices(std::move(rows));
    }
    if (!m_devices.isEmpty()) {
        // The second scan sets the list directly, without refresh, so the selection and the online
        // flag are brought up to date here for both ways.
        selectPreferredIfGone();
        setOnline(true);
        setStep(u"connect"_s, BuildStepState::Success, u"%1 device(s) ready on this computer"_s.arg(m_devices.size()));
    } else if (run->mode == "run"_L1) {
        // Only mode "run" needs a device to start on. Any other mode goes on with an empty list,
        // and its row says that none is needed.
        const QString text = scanError.value_or(u"No Flutter devices. Start an emulator or plug in a phone."_s);
        failEarly(u"connect"_s, text, text, text);
        co_return false;
    } else {
        setStep(u"connect"_s, BuildStepState::Success, u"No device needed for "_s + run->mode);
    }
    setStep(u"queue"_s, BuildStepState::Success, u"Local runner ready"_s);
    co_return true;
}

// Builds a Swift or Xcode project without the device search. The rows findDevices would have
// finished are therefore set to success here, or they would stay unfinished beside a finished
// build.
QCoro::Task<> DevicesStore::runNative(std::shared_ptr<Run> run, QString root)
{
    const RequestGuard guard(this);
    setStep(u"analyze"_s, BuildStepState::Success, u"Swift / Xcode · local Mac build"_s);
    setStep(u"connect"_s, BuildStepState::Success, u"Xcode toolchain"_s);
    setStep(u"queue"_s, BuildStepState::Success, u"xcodebuild ready"_s);
    setStep(u"build"_s, BuildStepState::Running, u"Xcode build…"_s);
    setBuildPhase(u"building"_s);
    setStatus(u"Building with Xcode…"_s);
    setCurrentCommand(u"xcodebuild"_s);
    appendLog(u"[qel] Native Swift / Xcode project → "_s + root);
    // Named before the co_await.
    auto build =
        startRunner(run->session, [&] { return m_runners.buildNativeSwift(root, runLineHandler(run, false)); });
    const LocalXcodeRunner::Result result = co_await std::move(build);
    if (!guard.ownerAlive() || !isCurrent(*run))
        co_return;
    writeOutcome(*run, RunPath::Native, result);
}

// Gives nullopt when nothing is selected, when the selected id is no longer listed, or when the
// device is not an Apple one. runIos takes all three as "no device chosen".
std::optional<FlutterDeviceItem> DevicesStore::selectedAppleDevice() const
{
    for (const FlutterDeviceItem &item : m_devices) {
        if (!m_selectedId.isEmpty() && item.id == m_selectedId) {
            const QList<LocalXcodeRunner::KnownDevice> known{{item.id, item.platform, item.category}};
            // Asked as mode "run" with this device as the only known one, so the answer depends on
            // the device and not on the run's mode.
            if (LocalXcodeRunner::isIosTarget(u"run"_s, item.id, known))
                return item;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Chooses the target, awaits the Flutter and Xcode build, brings the files it made back into the
// project and only then writes the outcome.
QCoro::Task<> DevicesStore::runIos(std::shared_ptr<Run> run, QPointer<FilesStore> files, QString flutterRoot)
{
    const RequestGuard guard(this);
    // An iOS build goes to the chosen iPhone, iPad or Simulator; any other device (this computer,
    // an Android phone, a browser) gives way to the default Simulator, which needs Xcode's tools.
    const std::optional<FlutterDeviceItem> device = selectedAppleDevice();
    // The tool check applies only without a chosen device; a listed iPhone or Simulator goes
    // straight to the build.
    if (!device && !ToolPaths::find(Tool::Xcrun)) {
        appendLog(u"[qel] "_s + kNoIosTarget);
        failEarly(u"build"_s, kNoIosTarget, kNoIosTarget, kNoIosTarget);
        co_return;
    }
    setStep(u"build"_s, BuildStepState::Running, u"Flutter iOS + Xcode…"_s);
    setBuildPhase(u"building"_s);
    setStatus(u"Building iOS via Xcode…"_s);
    setCurrentCommand(u"flutter build ios + xcodebuild"_s);

    const std::optional<QString> deviceId = device ? std::optional<QString>(device->id) : std::nullopt;
    // Stays unset without a device, which is different from false: the runner is told nothing
    // about the target instead of "not a simulator".
    std::optional<bool> simulator;
    std::optional<QString> deviceName;
    if (device) {
        // Either sign is enough: a device without the emulator flag but named "iPhone 15
        // Simulator" counts as a simulator.
        simulator =
            device->emulator
            || QStringList{device->id, device->name, device->platform}.join(u' ').toLower().contains("simulator"_L1);
        deviceName = device->name;
        appendLog(u"[qel] Target device: %1 · %2 · %3"_s.arg(device->name, *simulator ? u"simulator"_s : u"device"_s,
                                                             device->id));
        setCurrentCommand(u"flutter → "_s + device->name);
        setStatus(u"Building for %1…"_s.arg(device->name));
    }
    // Named before the co_await.
    auto build = startRunner(run->session, [&] {
        return m_runners.buildFlutterIos(flutterRoot, deviceId, run->mode, simulator, deviceName,
                                         runLineHandler(run, true));
    });
    const LocalXcodeRunner::Result result = co_await std::move(build);
    // Only the store's life is checked here. A stopped or superseded run still goes on to the
    // import, and whether it is current is asked after that.
    if (!guard.ownerAlive())
        co_return;
    // Whatever the outcome: the files the build regenerated belong to the project.
    if (files) {
        // Finished before the outcome is written, so a listener that reacts to "success" finds the
        // regenerated files already imported.
        co_await importBack(files, result.createdPaths, flutterRoot);
        if (!guard.ownerAlive())
            co_return;
    }
    if (isCurrent(*run))
        writeOutcome(*run, RunPath::Ios, result);
}

// Uses the paths the build reported, or the whole ios folder when none is usable. Static, so it
// does not depend on the store's life; the caller must pass a file store that still exists,
// because it is read before any check.
QCoro::Task<> DevicesStore::importBack(QPointer<FilesStore> files, QStringList createdPaths, QString flutterRoot)
{
    const QString root = files->localRoot();
    // Without a local root the paths have nothing to be relative to, so nothing is imported.
    if (root.isEmpty())
        co_return;
    const QStringList paths = pathsRelativeToMirror(createdPaths, flutterRoot, root);
    if (!paths.isEmpty()) {
        // Named before the co_await.
        auto import = files->importLocalPaths(paths, root);
        co_await std::move(import);
        co_return;
    }
    // With Flutter in the sub-folder "mobile" this gives "mobile/ios"; with Flutter at the root it
    // stays "ios".
    const QStringList ios = pathsRelativeToMirror({u"ios"_s}, flutterRoot, root);
    auto import = files->importLocalFolder(ios.isEmpty() ? u"ios"_s : ios.first(), root, 120);
    co_await std::move(import);
}

// Writes the end of a run that reached its runner, in the order cancelled, success, failure.
// Callers check isCurrent first, as this overwrites the job fields without asking.
void DevicesStore::writeOutcome(Run &run, RunPath path, const LocalXcodeRunner::Result &result)
{
    // The runner's own log replaces the lines collected live: of 1,800 lines the last 500 stay,
    // from index 1300 on, and a log of 300 is kept whole.
    replaceJobLogs(result.logs.mid(std::max<qsizetype>(0, result.logs.size() - finalLogKeep)));
    // Errors are sought in the runner's full log, so one that lies before the last 500 lines is
    // still found.
    setJobErrors(BuildLogClassifier::scrubErrors(result.errors, result.logs));
    // Brings the label up to date now, because the success row below quotes it.
    updateElapsed();
    // Set before the status changes, so an app that keeps printing after the hand-off cannot move
    // the phase or the command of a finished run.
    run.outcomeWritten = true;

    // A stopped run is cancelled on every path, a native build too, whatever failure it reported.
    if (wasStopped(run.ticket) || result.exitCode == RunnerExit::Stopped) {
        writeCancelled();
        return;
    }
    // Taken from the filtered list, so the build row shows the same first error as the job errors.
    const QString firstError = m_jobErrors.isEmpty() ? QString() : m_jobErrors.first();
    if (result.ok) {
        setJobStatus(u"success"_s);
        setBuildPhase(u"completed"_s);
        const QString detail = path == RunPath::Native ? u"Xcode build ok"_s
                               : path == RunPath::Ios  ? u"iOS / Xcode ok"_s
                                                       : u"Completed"_s;
        setStep(u"build"_s, BuildStepState::Success, detail);
        // A dependency line set "install" running again; a finished build shows it done.
        const auto install = std::find_if(m_buildSteps.cbegin(), m_buildSteps.cend(),
                                          [](const BuildStep &step) { return step.id == "install"_L1; });
        if (install != m_buildSteps.cend() && install->state == BuildStepState::Running) {
            // Copied first, since setStep takes the text by reference and writes to the very row
            // it comes from.
            const QString installDetail = install->detail;
            setStep(u"install"_s, BuildStepState::Success, installDetail);
        }
        setStep(u"result"_s, BuildStepState::Success, u"Build successful ✓ · "_s + m_buildElapsedLabel);
        setStatus(path == RunPath::Native ? u"Build successful (Xcode)"_s
                  : path == RunPath::Ios  ? u"Build successful (iOS + Xcode)"_s
                                          : u"Build successful (local)"_s);
        // A native build went through no device scan, so it leaves the online flag as it was.
        if (path != RunPath::Native)
            setOnline(true);
        return;
    }
    setJobStatus(u"failed"_s);
    setBuildPhase(u"failed"_s);
    const QString fallback = path == RunPath::Native ? u"Xcode build failed"_s
                             : path == RunPath::Ios  ? u"See Xcode output"_s
                                                     : u"See output logs"_s;
    // The first error tells more than the general text, which is used only when the filter left no
    // error.
    setStep(u"build"_s, BuildStepState::Failed, firstError.isEmpty() ? fallback : firstError);
    setStep(u"result"_s, BuildStepState::Failed,
            path == RunPath::Native ? u"Xcode failed — Fix with AI"_s
            : path == RunPath::Ios  ? u"Xcode/iOS failed — Fix with AI"_s
                                    : u"Build failed — Fix with AI"_s);
    setStatus(u"Build failed"_s);
}

// Writes the same texts as cancelActiveBuild, so the rows and the status read the same whichever
// of the two comes last. Log, errors and the building flag are left to the callers and to endRun.
void DevicesStore::writeCancelled()
{
    setJobStatus(u"cancelled"_s);
    setBuildPhase(u"cancelled"_s);
    setStep(u"build"_s, BuildStepState::Failed, u"Stopped by user"_s);
    setStep(u"result"_s, BuildStepState::Failed, u"Build cancelled"_s);
    setStatus(u"Build stopped"_s);
}

// Sets phase, status line, result row and elapsed time but not the job status, which callers have
// to set themselves.
void DevicesStore::finishBuildFailed(const QString &text)
{
    setBuildPhase(u"failed"_s);
    setStatus(text);
    setStep(u"result"_s, BuildStepState::Failed, text);
    updateElapsed();
}

void DevicesStore::failEarly(const QString &row, const QString &rowDetail, const QString &text,
                             const std::optional<QString> &error)
{
    setStep(row, BuildStepState::Failed, rowDetail);
    finishBuildFailed(text);
    setJobStatus(u"failed"_s);
    // Without an error the list stays as the reset left it, as for the failed validation, which
    // shows only in the rows and the status line.
    if (error)
        setJobErrors({*error});
}

// The handler shares ownership of the run, so it may be called after the pipeline's coroutine has
// ended; the store is held weakly and may be gone by then.
LineHandler DevicesStore::runLineHandler(const std::shared_ptr<Run> &run, bool flutter)
{
    return [store = QPointer<DevicesStore>(this), run, flutter](const QString &line) {
        // A superseded run's late lines are dropped.
        if (!store || !store->isCurrent(*run))
            return;
        // Once the outcome stands, a line is only logged. Before that it also drives the command,
        // the phase and the elapsed time.
        if (run->outcomeWritten)
            store->appendLog(line);
        else
            store->takeRunLine(line, flutter);
    };
}

// The order matters for Flutter lines: the command is set first, and inferPhaseFromLog may then
// change the phase or the "install" row for the same line.
void DevicesStore::takeRunLine(const QString &line, bool flutter)
{
    appendLog(line);
    setCurrentCommand(Text::leftGraphemes(line, kCommandLength));
    if (flutter)
        inferPhaseFromLog(line);
    // Moves the label on with the output as well, not only with the timer's next tick.
    updateElapsed();
}

} // namespace qel
