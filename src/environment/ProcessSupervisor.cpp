/*
 * Runs queued starts one at a time and holds the resulting agent processes in one slot per agent.
 * start() fills the queue, drain() empties it, and run() takes each request through the token
 * check, the Node.js look-up, the address check, download and launch. These are coroutines, so
 * stopAll() can run while one is suspended; for that reason run() looks at its cancel token after
 * its waits, before it touches a slot. Results reach the caller through finish(), in a later pass
 * of the event loop.
 */
#include "environment/ProcessSupervisor.h"

#include "common/ProcessKiller.h"
#include "environment/AgentRuntime.h"
#include "environment/AgentsFolder.h"
#include "environment/LocalToolsEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

struct AgentInfo {
    QLatin1StringView tokenPrefix;
    QLatin1StringView script;
};

// Indexed by the Agent enum, so the order must stay environment, Next.js, Flutter. A swapped entry
// would pair a token with the wrong script.
constexpr std::array<AgentInfo, 3> kAgents{{
    {"qel_env_"_L1, "qel-env-agent.mjs"_L1},
    {"qel_next_"_L1, "qel-next-bridge.mjs"_L1},
    {"qel_bridge_"_L1, "qel-flutter-bridge.mjs"_L1},
}};

constexpr auto kStarted = "agents_started"_L1;
constexpr auto kBridgeLog = "qel-flutter-bridge.log"_L1;
constexpr auto kFlutterLock = "qel-flutter-cli.lock"_L1;

QString stoppedMessage()
{
    return u"The local agents were stopped."_s;
}

// The token when it is present and names its agent by its prefix.
std::optional<QString> countingToken(const std::optional<QString> &token, QLatin1StringView prefix)
{
    return token && token->startsWith(prefix) ? token : std::nullopt;
}

// A stale lock of the Flutter tool is removed only when it is this user's and no folder.
void removeOwnLock(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) == 0 && !S_ISDIR(status.st_mode) && status.st_uid == ::getuid())
        ::unlink(encoded.constData());
}

Expected<Done, QString> createEmptyLog(const QString &path)
{
    QFile::remove(path);
    QFile log(path);
    // NewOnly makes the open fail if a file still stands at the path, so the bridge writes to a
    // file created here, which only its owner can read and write.
    if (!log.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Unexpected(u"Cannot create the Flutter bridge's log %1: %2"_s.arg(path, log.errorString()));
    return Done{};
}

} // namespace

ProcessSupervisor &ProcessSupervisor::shared()
{
    // Never destroyed: agents still held at the exit must not meet a Qt that is already gone.
    static ProcessSupervisor *const supervisor = new ProcessSupervisor;
    return *supervisor;
}

void ProcessSupervisor::start(const QString &appUrl, const QString &projectId, const AgentTokens &tokens,
                              StartCompletion completion)
{
    m_pending.append({appUrl, projectId, tokens, std::move(completion), CancelToken::create()});
    // A drain already scheduled or under way will reach the new entry; a second one would let two
    // starts work on the same slots.
    if (m_draining)
        return;
    m_draining = true;
    QTimer::singleShot(0, this, [this] { drain(); });
}

void ProcessSupervisor::stopAll()
{
    // This only marks the token. drain() still owns the current start, reports it as stopped and
    // clears m_current once run() returns.
    if (m_current)
        m_current->cancel();
    // The exchange empties the queue before the completions are scheduled, so drain() finds none
    // of these entries afterwards.
    for (const PendingStart &pending : std::exchange(m_pending, {}))
        finish(pending.completion, {false, stoppedMessage()});
    for (AgentSlot &agent : m_agents) {
        stop(agent);
        agent.runningToken.reset();
    }
}

bool ProcessSupervisor::isFlutterRunning() const
{
    const ChildProcessPtr &bridge = m_agents[FlutterBridge].process;
    return bridge && bridge->isRunning();
}

QString ProcessSupervisor::flutterLogPath()
{
    return AgentsFolder::path() + u'/' + kBridgeLog;
}

// The owner lives as long as the process, so the loop needs no guard.
QCoro::Task<> ProcessSupervisor::drain()
{
    // Checked again after each start, so requests added during the wait are served by the same
    // loop.
    while (!m_pending.isEmpty()) {
        PendingStart next = m_pending.takeFirst();
        // Copied first, because the request is moved into run() and its completion is needed
        // afterwards.
        const StartCompletion completion = next.completion;
        m_current = next.cancel;
        Outcome outcome = co_await run(std::move(next));
        // Cancellation overrides the result, which is why run() can return an empty Outcome when
        // cancelled.
        if (m_current->isCancelled())
            outcome = {false, stoppedMessage()};
        m_current.reset();
        finish(completion, outcome);
    }
    // Nothing suspends between the last empty check and this line, so no start() can slip in and
    // be left waiting.
    m_draining = false;
}

QCoro::Task<ProcessSupervisor::Outcome> ProcessSupervisor::run(PendingStart start)
{
    // In enum order, like kAgents. A token in the wrong field, such as "qel_next_1" as envToken,
    // becomes empty here and its agent is skipped.
    std::array<std::optional<QString>, AgentCount> tokens{
        countingToken(start.tokens.envToken, kAgents[EnvironmentAgent].tokenPrefix),
        countingToken(start.tokens.nextToken, kAgents[NextBridge].tokenPrefix),
        countingToken(start.tokens.flutterToken, kAgents[FlutterBridge].tokenPrefix)};
    if (std::none_of(tokens.cbegin(), tokens.cend(), [](const auto &token) { return token.has_value(); }))
        co_return Outcome{false, u"No agent tokens"_s};

    const CancelTokenPtr cancel = start.cancel;
    const std::optional<QString> node = co_await AgentRuntime::findNode(m_limits.nodeLookup);
    if (cancel->isCancelled())
        co_return Outcome{};
    if (!node)
        co_return Outcome{false, u"Node.js not found. Install from https://nodejs.org"_s};

    QString base = start.appUrl;
    // Trailing slashes go, so that adding "/" and the script name gives exactly one between them.
    while (base.endsWith(u'/'))
        base.chop(1);
    if (!AgentRuntime::isServiceScriptAddress(QUrl(base, QUrl::StrictMode)))
        co_return Outcome{false, u"Agent scripts come only from the service over https; %1 was refused."_s.arg(base)};
    const Expected<QString, QString> folder = AgentsFolder::ensure();
    if (!folder)
        co_return Outcome{false, folder.error()};

    // Agents are handled in turn and the first failure ends the start. Agents launched earlier in
    // the loop then keep running although the outcome is false.
    for (int agent = 0; agent < AgentCount; ++agent) {
        const std::optional<QString> &token = tokens[agent];
        AgentSlot &slot = m_agents[agent];
        if (!token || (slot.process && slot.process->isRunning() && slot.runningToken == token))
            continue;
        // The old process is let go before its script is replaced. If a later step fails, the slot
        // stays without a process, and the next start tries that agent again.
        stop(slot);
        const QString script = *folder + u'/' + kAgents[agent].script;
        if (agent == FlutterBridge) {
            // Must come before the launch: the sweep signals runs of this same script and would
            // end the new bridge as well.
            co_await sweepLeftoverBridges(*node, script, cancel);
            if (cancel->isCancelled())
                co_return Outcome{};
        }

        const Expected<Done, QString> downloaded =
            co_await AgentRuntime::download(base + u'/' + kAgents[agent].script, script, cancel, m_limits.download);
        if (cancel->isCancelled())
            co_return Outcome{};
        if (!downloaded)
            co_return Outcome{false, downloaded.error()};

        Expected<ChildProcessPtr, QString> launched =
            co_await launch(Agent(agent), *node, script, base, start.projectId, *token);
        // On cancellation the new child is not stored, so it is let go on return instead of
        // filling a slot that stopAll() has just emptied.
        if (cancel->isCancelled())
            co_return Outcome{};
        if (!launched)
            co_return Outcome{false, launched.error()};
        slot.process = std::move(*launched);
        slot.runningToken = token;
    }
    co_return Outcome{true, kStarted};
}

// The token reaches the agent as "--token" on its command line, the only form the service's
// scripts take; it is never logged.
QCoro::Task<Expected<ChildProcessPtr, QString>>
ProcessSupervisor::launch(Agent agent, QString node, QString script, QString base, QString projectId, QString token)
{
    // Output is discarded except for the Flutter bridge, whose log is created anew for each
    // launch.
    QString output = QProcess::nullDevice();
    if (agent == FlutterBridge) {
        output = flutterLogPath();
        if (const Expected<Done, QString> created = createEmptyLog(output); !created)
            co_return Unexpected(created.error());
    }
    ProcessSpec spec{.program = node,
                     .arguments = {script, u"--url"_s, base, u"--project"_s, projectId, u"--token"_s, token},
                     .workingDirectory = QDir::homePath(),
                     .environment = LocalToolsEnvironment::make(),
                     .outputFile = output};
    ChildProcessPtr child = ChildProcess::create();
    if (!co_await child->start(std::move(spec)))
        co_return Unexpected(u"Cannot start %1: %2"_s.arg(kAgents[agent].script, child->errorString()));
    co_return std::move(child);
}

// Bridges left by an earlier run of the app (one that ended without stopping them) would hold
// the Flutter tool's lock: only this user's node processes running this very script are ended.
QCoro::Task<> ProcessSupervisor::sweepLeftoverBridges(QString node, QString script, CancelTokenPtr cancel)
{
    ProcessKiller::shared().signalScriptRuns(QFileInfo(node).fileName(), script, SIGTERM);
    // The temporary folder can differ from /tmp, so both places are tried; where they are the
    // same, the second call finds nothing.
    removeOwnLock(QDir::tempPath() + u'/' + kFlutterLock);
    removeOwnLock(u"/tmp/"_s + kFlutterLock);
    // SIGTERM only asks for an exit, so the old bridges get a moment, 700 ms by default, before
    // the new one starts.
    co_await sleepFor(m_limits.afterSweep, std::move(cancel));
}

void ProcessSupervisor::finish(const StartCompletion &completion, const Outcome &outcome)
{
    if (!completion)
        return;
    // Posted rather than called, so a completion that itself calls start() or stopAll() does not
    // run in the middle of drain() or stopAll().
    QTimer::singleShot(0, this, [completion, outcome] { completion(outcome.ok, outcome.message); });
}

// Letting go of a running child terminates its process group without waiting for the exit.
void ProcessSupervisor::stop(AgentSlot &slot)
{
    slot.process.reset();
}

} // namespace qel
