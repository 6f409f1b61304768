#include "workspace/runners/LocalNextRunner.h"

#include "common/CancelToken.h"
#include "common/ChildProcess.h"
#include "common/ListeningPorts.h"
#include "common/ProcessKiller.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/run/OutsideCause.h"
#include "workspace/runners/DevServerBanner.h"
#include "workspace/runners/LocalNextRunnerInternal.h"
#include "workspace/runners/NodeModulesRecord.h"
#include "workspace/runners/RunnerEnvironment.h"
#include "workspace/runners/RunnerShells.h"
#include "workspace/runners/ServerHost.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace qel::LocalNextRunner {

using namespace Internal;

namespace {

using Clock = std::chrono::steady_clock;

const QString kNoAppRoot = u"No package.json found (looked in project root, web/, apps/web/). Cannot start Next.js."_s;
constexpr std::chrono::milliseconds kPollInterval{200};
// How long a server that gave no address is seen listening before it counts as up.
constexpr std::chrono::milliseconds kListeningSettle{1500};

// Development servers of earlier runs in the project, ended before a new one starts.
const QList<CommandPattern> kEarlierServers = {CommandPattern::of(u"next dev"_s), CommandPattern::of(u"vite"_s),
                                               CommandPattern::of(u"npm run dev"_s)};

enum class Outcome { Ready, StillRunning, Failed, Exited, Cancelled };

// The server's environment: the runners', with the guard that keeps its server on this computer
// (ServerHost); why it cannot be given, when it cannot. Node resolves the guard from the app's
// folder, reading its package.json first, and ends at once when that is no JSON: such an app runs
// without the guard, its server given the loopback address on its command line instead
// (loopbackArguments()).
Expected<QProcessEnvironment, QString> serverEnvironment(bool guarded, const LineHandler &sink)
{
    QProcessEnvironment environment = RunnerEnvironment::node();
    environment.insert(u"BROWSER"_s, u"none"_s);
    if (!guarded)
        return environment;
    const Expected<ServerHost::Guard, QString> guard =
        ServerHost::place(ServerHost::nodeOnPath(environment.value(u"PATH"_s)), sink);
    if (!guard)
        return Unexpected(guard.error());
    return ServerHost::environmentFor(std::move(environment), *guard);
}

// The arguments that start the server on the loopback address by its own flag: next's --hostname,
// Vite's --host. npm runs no script of a package.json that is no JSON, so `run dev` needs none.
QStringList loopbackArguments(QStringList args)
{
    const qsizetype dashes = args.indexOf(u"--"_s);
    const QString tool = dashes < 0 ? QString() : args.value(dashes + 1);
    if (tool == "next"_L1)
        args << u"--hostname"_s << u"127.0.0.1"_s;
    else if (tool == "vite"_L1)
        args << u"--host"_s << u"127.0.0.1"_s;
    return args;
}

bool isJson(const QByteArray &text)
{
    QJsonParseError parsed{};
    QJsonDocument::fromJson(text, &parsed);
    return parsed.error == QJsonParseError::NoError;
}

// A server other computers can reach (the script set its host, or a tool that is no Node program
// chose it) is said with the addresses it listens on.
void sayWhereBeyondLoopback(const ChildProcess &server, const LineHandler &sink)
{
    QStringList addresses;
    for (const ListeningPorts::Listener &listener : ListeningPorts::beyondLoopback(server.processId())) {
        const QString host = listener.address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? u'[' + listener.address.toString() + u']'
                                 : listener.address.toString();
        addresses.append(host + u':' + QString::number(listener.port));
    }
    if (!addresses.isEmpty())
        sink(u"[qel] The dev server listens beyond this computer, on %1 — other devices on the network can open it"_s
                 .arg(addresses.join(u", "_s)));
}

// The ports the server's own processes listen on, but for their inspector's.
QSet<quint16> pagePorts(const ChildProcess &server, const DevServerBanner &banner)
{
    QSet<quint16> ports = ListeningPorts::ofGroup(server.processId());
    ports.subtract(banner.inspectorPorts());
    return ports;
}

// The address of the server this run started: the last its banner gave on a port one of its own
// processes listens on (with none found listening, the last it gave, Next.js's own first), else
// the one port its processes listen on.
std::optional<QString> serverAddress(const QSet<quint16> &listening, const DevServerBanner &banner)
{
    if (std::optional<QString> given = banner.addressOn(listening))
        return given;
    if (listening.size() == 1)
        return u"http://localhost:%1"_s.arg(*listening.cbegin());
    return std::nullopt;
}

// Waits for the first sign that decides the start, checking the Stop first in each pass. A server
// is up once it listens where its banner says, or says that it is ready (Vite does before it gives
// its address) and gives an address; one whose banner is no known tool's ("> Ready on …", a
// Python server) once it has listened on its one port for a moment, in which a banner may still
// come (a script's helper may listen before its server does).
QCoro::Task<Outcome> awaitReadiness(ChildProcess *server, std::shared_ptr<DevServerBanner> banner,
                                    BuildProcessKillSwitch::StopTicket stop, std::chrono::milliseconds limit)
{
    const BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    const Clock::time_point deadline = Clock::now() + limit;
    std::optional<Clock::time_point> listeningSince;
    while (true) {
        if (killSwitch.wasStopped(stop))
            co_return Outcome::Cancelled;
        if (!server->isRunning())
            co_return Outcome::Exited;
        if (Clock::now() >= deadline)
            co_return Outcome::StillRunning;
        if (banner->failed())
            co_return Outcome::Failed;
        const QSet<quint16> listening = pagePorts(*server, *banner);
        if (listening.isEmpty())
            listeningSince.reset();
        else if (!listeningSince)
            listeningSince = Clock::now();
        const bool settled = listeningSince && Clock::now() - *listeningSince >= kListeningSettle;
        if ((!listening.isEmpty() && banner->addressOn(listening))
            || ((banner->ready() || settled) && serverAddress(listening, *banner)))
            co_return Outcome::Ready;
        co_await server->waitForFinished(kPollInterval);
    }
}

Result failure(const RunLog &log, QStringList errors)
{
    return {.ok = false, .logs = log.logs(), .errors = std::move(errors)};
}

// The project's packages installed; the start's failure when they were not, in the install's own
// words (not those of a start before it, which the install may explain).
QCoro::Task<std::optional<Result>> installFor(QString npm, QString appRoot, Limits limits, std::shared_ptr<RunLog> log,
                                              BuildProcessKillSwitch::StopTicket stop)
{
    const std::optional<QStringList> installFailure =
        co_await install(std::move(npm), std::move(appRoot), limits.install, log, stop);
    if (BuildProcessKillSwitch::shared().wasStopped(stop))
        co_return failure(*log, {kCancelled});
    if (installFailure)
        co_return failure(*log, *installFailure);
    co_return std::nullopt;
}

// A failed start's error lines, with one line for each failure npm reports.
QStringList startErrors(const QStringList &errors)
{
    return BuildLogClassifier::oneLinePerNpmFailure(RunLog::unique(errors));
}

} // namespace

namespace Internal {

QStringList resolveDevArgs(const QString &appRoot, const LineHandler &onLine)
{
    const QByteArray content = packageJson(appRoot);
    const QJsonObject scripts = QJsonDocument::fromJson(content).object().value(u"scripts"_s).toObject();
    if (!scripts.value(u"dev"_s).toString().isEmpty())
        return {u"run"_s, u"dev"_s};
    // The plain text, so that a file that is no valid JSON still names its framework.
    const QString text = QString::fromUtf8(content);
    // Only what the project installed runs: npm may not fetch the tool from the registry.
    if (text.contains(u"\"next\"")) {
        sendLine(onLine, u"[qel] No scripts.dev — using the project's next dev"_s);
        return {u"exec"_s, u"--no"_s, u"--"_s, u"next"_s, u"dev"_s};
    }
    if (text.contains(u"\"vite\""))
        return {u"exec"_s, u"--no"_s, u"--"_s, u"vite"_s};
    return {u"run"_s, u"dev"_s};
}

} // namespace Internal

QCoro::Task<Result> startDev(QString projectRoot, LineHandler onLog, Limits limits)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    const BuildProcessKillSwitch::StopTicket stop = killSwitch.stopTicket();
    const std::shared_ptr<RunLog> log = RunLog::create(isBuildErrorLine, onLog);
    const LineHandler sink = RunLog::sinkOf(log);

    const std::optional<QString> appRoot = resolveNodeAppRoot(projectRoot);
    if (!appRoot) {
        sink(u"[qel] "_s + kNoAppRoot);
        co_return failure(*log, {kNoAppRoot});
    }
    if (QDir::cleanPath(*appRoot) != QDir::cleanPath(QFileInfo(projectRoot).absoluteFilePath()))
        sink(u"[qel] Using Node app root: "_s + *appRoot);
    sink(u"[qel] Starting Next.js / web dev server…"_s);
    if (const std::optional<QString> notAFile = packageJsonNotAFile(*appRoot)) {
        sink(u"[qel] "_s + *notAFile);
        co_return failure(*log, {*notAFile});
    }

    const std::optional<QString> npm = npmPath();
    if (!npm) {
        sink(kNoNpm);
        co_return failure(*log, {kNoNpm});
    }
    // The start waits for an install or build in the folder; the server it hands over holds nothing.
    // Named before the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"npm run dev"_s, *appRoot, limits.install, sink, stop);
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    if (!hold)
        co_return failure(*log, {killSwitch.wasStopped(stop) ? kCancelled : kNoTurn});
    if (const std::optional<QString> summary = healPackageScriptsIfNeeded(*appRoot, sink))
        sink(u"[qel] Healed package.json scripts: "_s + *summary);

    // What runs is what the project declares: a starter copied in, a pull or a teammate's change
    // may declare other packages than the last install put in node_modules.
    bool installed = false;
    if (const std::optional<QString> why = NodeModulesRecord::installNeeded(*appRoot)) {
        sink(u"[qel] Installing the project's packages — "_s + *why);
        if (std::optional<Result> failed = co_await installFor(*npm, *appRoot, limits, log, stop))
            co_return std::move(*failed);
        installed = true;
    }

    RunLog::Mark attempt{};
    while (true) {
        for (const CommandPattern &pattern : kEarlierServers)
            ProcessKiller::shared().signalMatching({pattern}, projectRoot, SIGTERM);
        co_await sleepFor(limits.afterSweep, nullptr);
        if (killSwitch.wasStopped(stop))
            co_return failure(*log, {kCancelled});

        const bool guarded = isJson(packageJson(*appRoot));
        const QStringList devArgs = resolveDevArgs(*appRoot, sink);
        const QStringList args = guarded ? devArgs : loopbackArguments(devArgs);
        const Expected<QProcessEnvironment, QString> environment = serverEnvironment(guarded, sink);
        if (!environment) {
            sink(u"[qel] "_s + environment.error());
            co_return failure(*log, {environment.error()});
        }
        sink(u"[qel] $ npm "_s + args.join(u' ') + u"  (cwd: "_s + QFileInfo(*appRoot).fileName() + u"/)"_s);

        ChildProcessPtr server = ChildProcess::create();
        const auto banner = std::make_shared<DevServerBanner>();
        // Stays connected after the hand-over: the server's later lines still reach onLog.
        QObject::connect(server.get(), &ChildProcess::lineRead, server.get(), [log, banner](const QString &line) {
            log->add(line);
            banner->read(line);
        });
        // Named before the co_await (CONTRIBUTING.md).
        ProcessSpec spec{.program = *npm, .arguments = args, .workingDirectory = *appRoot, .environment = *environment};
        if (!co_await server->start(std::move(spec))) {
            const QString error = server->errorString();
            sink(error);
            co_return failure(*log, {error});
        }
        ChildProcess *const process = server.get();
        killSwitch.registerProcess(process, stop.session);

        // A server may print nothing for a long while: the log says what the run waits for.
        sink(u"[qel] Waiting for the dev server to listen on a port and give its address (up to %1 s)…"_s.arg(
            std::chrono::duration_cast<std::chrono::seconds>(limits.devReadiness).count()));
        Outcome outcome = co_await awaitReadiness(process, banner, stop, limits.devReadiness);
        if (outcome == Outcome::Ready) {
            co_await server->waitForFinished(limits.beforeHandOver);
            // A Stop or an exit during the pause: nothing is handed over.
            if (killSwitch.wasStopped(stop))
                outcome = Outcome::Cancelled;
            else if (!server->isRunning())
                outcome = Outcome::Exited;
        }

        switch (outcome) {
        case Outcome::Ready:
        case Outcome::StillRunning: {
            // Only the server itself tells where its page is: no address is guessed.
            const std::optional<QString> address = serverAddress(pagePorts(*server, *banner), *banner);
            if (!address) {
                killSwitch.unregisterProcess(process);
                ChildProcess::stop(std::move(server), ChildProcess::kKillGrace);
                sink(u"[qel] "_s + OutsideCause::kNoServerAddress);
                co_return failure(*log, {OutsideCause::kNoServerAddress});
            }
            sayWhereBeyondLoopback(*server, sink);
            LiveRunSession::shared().attachWeb(std::move(server), address, onLog, *appRoot);
            sink(outcome == Outcome::Ready
                     ? u"[qel] Web dev server live — HMR on save · use Refresh / Open Preview in toolbar"_s
                     : u"[qel] Dev server running (ready banner not seen) — try Open Preview"_s);
            const Result live{.ok = true, .logs = log->logs(), .errors = {}};
            log->stopKeeping();
            co_return live;
        }
        case Outcome::Failed: {
            killSwitch.unregisterProcess(process);
            ChildProcess::stop(std::move(server), ChildProcess::kKillGrace);
            if (const std::optional<QString> fault = failureCause(log->logsSince(attempt), *appRoot))
                co_return failure(*log, {*fault});
            QStringList errors = log->errorsSince(attempt);
            if (const std::optional<QString> summary = healPackageScriptsIfNeeded(*appRoot, sink, true)) {
                sink(u"[qel] Retrying after script heal: "_s + *summary);
                errors = log->errorsSince(attempt);
                errors.append(u"Missing npm script \"dev\" — Qel healed package.json; tap Run again"_s);
            } else {
                errors.append(u"npm run failed (missing script or start error)"_s);
            }
            co_return failure(*log, startErrors(errors));
        }
        case Outcome::Exited: {
            killSwitch.unregisterProcess(process);
            ChildProcess::stop(std::move(server), ChildProcess::kKillGrace);
            const QStringList lines = log->logsSince(attempt);
            if (const std::optional<QString> fault = failureCause(lines, *appRoot))
                co_return failure(*log, {*fault});
            if (const std::optional<QString> tool = missingTool(commandWords(*appRoot, args), lines)) {
                if (installed) {
                    sink(u"[qel] "_s + notInstalled(*tool));
                    co_return failure(*log, {notInstalled(*tool)});
                }
                sink(u"[qel] "_s + *tool + u" is not installed — installing the project's packages once"_s);
                if (std::optional<Result> failed = co_await installFor(*npm, *appRoot, limits, log, stop))
                    co_return std::move(*failed);
                installed = true;
                attempt = log->mark();
                continue;
            }
            if (anyLineHas(lines, u"missing script"))
                healPackageScriptsIfNeeded(*appRoot, sink, true);
            const QStringList errors = startErrors(log->errorsSince(attempt));
            co_return failure(*log, errors.isEmpty()
                                        ? QStringList{withLastLines(u"Dev server exited before ready"_s, lines)}
                                        : errors);
        }
        case Outcome::Cancelled:
            killSwitch.unregisterProcess(process);
            ChildProcess::stop(std::move(server), ChildProcess::kKillGrace);
            co_return failure(*log, {kCancelled});
        }
    }
}

} // namespace qel::LocalNextRunner
