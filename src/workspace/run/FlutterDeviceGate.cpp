/*
 * Grants one Flutter run at a time the right to use a device, and clears the way before a run.
 * acquire() polls attempt() until the lock is taken, a Stop arrives or the time is up, and
 * release() or handOffLingeringRun() gives it back. The state is a busy flag plus a map from
 * normalised device key to owner, where the owner's text tells a running lease from an app left
 * running. Leases are compared by token, so a superseded one cannot remove its successor's device
 * entry.
 */
#include "workspace/run/FlutterDeviceGate.h"

#include "common/CancelToken.h"
#include "common/ChildProcess.h"
#include "common/ProcessKiller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// Lease tokens are bare UUIDs, so none can begin with this prefix.
const QString kLingeringPrefix = u"lingering:"_s;

} // namespace

FlutterDeviceGate &FlutterDeviceGate::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    static FlutterDeviceGate *const instance =
        new FlutterDeviceGate(BuildProcessKillSwitch::shared(), QCoreApplication::instance());
    return *instance;
}

FlutterDeviceGate::FlutterDeviceGate(BuildProcessKillSwitch &killSwitch, QObject *parent)
    : QObject(parent), m_killSwitch(killSwitch)
{
}

std::optional<QString> FlutterDeviceGate::normalizedDeviceKey(const std::optional<QString> &deviceId)
{
    if (!deviceId)
        return std::nullopt;
    const QString key = deviceId->trimmed().toLower();
    // " ABC-1 " and "abc-1" become the same key, while a blank id counts as no device and touches
    // only the busy flag.
    return key.isEmpty() ? std::nullopt : std::optional(key);
}

std::optional<QString> FlutterDeviceGate::ownerOf(const QString &deviceId) const
{
    const std::optional<QString> key = normalizedDeviceKey(deviceId);
    if (!key || !m_deviceOwners.contains(*key))
        return std::nullopt;
    return m_deviceOwners.value(*key);
}

// A free lock is granted on the first pass without suspending. A busy one costs a single poll: the
// reason is reported, 350 ms pass, and the second attempt takes the lock whoever holds it.
QCoro::Task<std::optional<FlutterDeviceGate::Lease>> FlutterDeviceGate::acquire(std::optional<QString> deviceId,
                                                                                BuildProcessKillSwitch::StopTicket stop,
                                                                                std::chrono::milliseconds timeout,
                                                                                LineHandler onWait)
{
    // The gate may be destroyed while the coroutine is suspended; this pointer shows it
    // afterwards.
    const QPointer<FlutterDeviceGate> self(this);
    const Lease lease{QUuid::createUuid().toString(QUuid::WithoutBraces), deviceId};
    const std::optional<QString> key = normalizedDeviceKey(deviceId);
    // A timeout of 20 s is cut to 15 s.
    const Clock::time_point deadline = Clock::now() + std::min(timeout, kLongestWait);
    bool waitedBefore = false;
    QString lastReason;

    while (Clock::now() < deadline) {
        if (m_killSwitch.wasStopped(stop))
            co_return std::nullopt;
        const std::optional<QString> busyReason = attempt(key, lease.token, waitedBefore);
        if (!busyReason) {
            // Also after a wait whose holder released in time.
            if (waitedBefore)
                sendLine(onWait, u"Took over Flutter/device lock (previous session was stale)"_s);
            co_return lease;
        }
        if (*busyReason != lastReason) {
            sendLine(onWait, *busyReason);
            lastReason = *busyReason;
        }
        co_await pollWait(stop);
        // The gate is checked first, since reading m_killSwitch needs a living gate.
        if (!self || m_killSwitch.wasStopped(stop))
            co_return std::nullopt;
        waitedBefore = true;
    }

    // Reached when the time runs out before a second attempt: with a timeout of 200 ms, the first
    // poll of 350 ms already passes the deadline. A timeout of zero comes here directly.
    sendLine(onWait, u"Forcing Flutter/device lock after wait…"_s);
    take(key, lease.token);
    co_return lease;
}

// One poll's pause, cut short by a Stop aimed at the run.
QCoro::Task<> FlutterDeviceGate::pollWait(BuildProcessKillSwitch::StopTicket stop)
{
    const CancelTokenPtr stopped = CancelToken::create();
    // The token is the receiver, so the connection ends with it. The lambda holds a plain pointer
    // to it, because an owning one would keep the token alive through its own connection.
    connect(&m_killSwitch, &BuildProcessKillSwitch::stopped, stopped.get(),
            [killSwitch = &m_killSwitch, stop, token = stopped.get()] {
                if (killSwitch->wasStopped(stop))
                    token->cancel();
            });
    co_await sleepFor(kPollInterval, stopped);
}

std::optional<QString> FlutterDeviceGate::attempt(const std::optional<QString> &key, const QString &token,
                                                  bool waitedBefore)
{
    // The busy flag blocks a run on whichever device, while an owner entry blocks only its own. An
    // app left running on device A therefore does not delay a run on device B.
    const bool busy = m_globalBusy || (key && m_deviceOwners.contains(*key) && m_deviceOwners.value(*key) != token);
    if (busy && !waitedBefore)
        return u"Another Flutter session finishing — waiting briefly…"_s;
    // A holder still there after one poll is stale.
    take(key, token);
    return std::nullopt;
}

void FlutterDeviceGate::take(const std::optional<QString> &key, const QString &token)
{
    // Overwrites a previous owner without telling it; that lease's token no longer matches when it
    // is released later.
    m_globalBusy = true;
    if (key)
        m_deviceOwners.insert(*key, token);
}

void FlutterDeviceGate::release(const Lease &lease)
{
    const std::optional<QString> key = normalizedDeviceKey(lease.deviceId);
    // After a takeover the entry holds the newer token, so the old lease leaves it in place.
    if (key && m_deviceOwners.value(*key) == lease.token)
        m_deviceOwners.remove(*key);
    m_globalBusy = false;
}

void FlutterDeviceGate::handOffLingeringRun(const Lease &lease, ChildProcess *process)
{
    // Freed before the app exits, so that runs on other devices can start meanwhile.
    m_globalBusy = false;
    const std::optional<QString> key = normalizedDeviceKey(lease.deviceId);
    if (!key)
        return;
    // With the prefix the owner equals no lease token: "t1" becomes "lingering:t1", and a later
    // release() of the same lease leaves the device owned.
    m_deviceOwners.insert(*key, kLingeringPrefix + lease.token);

    // Whichever lingering owner the device has then goes; one a later lease installed stays.
    const auto clearLingering = [this, device = *key] {
        if (m_deviceOwners.value(device).startsWith(kLingeringPrefix))
            m_deviceOwners.remove(device);
    };
    // A process that has already ended will not signal its end again, so the entry is removed
    // here; otherwise the device would stay owned.
    if (!process || !process->isRunning()) {
        clearLingering();
        return;
    }
    connect(process, &ChildProcess::finished, this, clearLingering);
}

void FlutterDeviceGate::resetAllLocks()
{
    // Current holders are not notified, and the next acquire() finds the lock free at once.
    m_globalBusy = false;
    m_deviceOwners.clear();
}

void FlutterDeviceGate::forceTakeover(const QString &deviceId)
{
    m_globalBusy = false;
    if (const std::optional<QString> key = normalizedDeviceKey(deviceId))
        m_deviceOwners.remove(*key);
}

// Without a device only the locks are reset and no process is signalled. With one, the runs naming
// that device are asked to end before the wider sweep of the project's Flutter tools.
QCoro::Task<> FlutterDeviceGate::stopPriorRuns(std::optional<QString> deviceId, QString projectFolder,
                                               LineHandler onLine)
{
    resetAllLocks();
    if (!deviceId || deviceId->isEmpty()) {
        sendLine(onLine, u"[qel] Flutter device gate ready"_s);
        co_return;
    }
    sendLine(onLine, u"[qel] Ensuring no other Flutter session is targeting %1…"_s.arg(*deviceId));
    forceTakeover(*deviceId);
    // The id is a word of its own: whatever it holds, it cannot widen the sweep.
    for (const QString &command : {u"flutter_tools.snapshot run"_s, u"flutter run"_s})
        ProcessKiller::shared().signalMatching({CommandPattern::of(command, *deviceId)}, projectFolder, SIGTERM);
    // The sweep comes before the lockfile step, which leaves the files alone while a tool it may
    // not end still runs. The two get budgets of 2 s and 1.5 s.
    co_await forceKillStaleFlutterCli(projectFolder, onLine, kStaleSweepBudget);
    co_await clearStaleStartupLock(projectFolder, onLine, std::chrono::milliseconds(1500));
    sendLine(onLine, u"[qel] Device preflight done — continuing iOS build"_s);
}

} // namespace qel
