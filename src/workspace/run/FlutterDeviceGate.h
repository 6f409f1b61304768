#pragma once

#include "common/LineHandler.h"
#include "workspace/run/BuildProcessKillSwitch.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qel {

class ChildProcess;

// The app-wide lock that keeps two Flutter runs of this program off one device, and off the
// Flutter tool, at the same time. One busy flag covers every run, plus an owner per device. The
// lock is short-lived: a holder still there after one poll counts as stale and is taken over, so
// a crashed or forgotten run never blocks the next one for long. Main thread only.
//
// A run: stopPriorRuns(device) → acquire(device, its stop ticket) → the Flutter tool → release(),
// or handOffLingeringRun() when the app it launched keeps running (the owner then stays until the
// app exits).
//
// The static cleanup operations end leftover Flutter tool processes (only those this program
// started, working inside the projects folder, see ProcessKiller) and remove the Flutter tool's
// startup lockfiles.
class FlutterDeviceGate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlutterDeviceGate)

public:
    // One granted lock.
    struct Lease {
        QString token;                   // a fresh UUID per acquire()
        std::optional<QString> deviceId; // as the caller passed it
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{12'000};
    static constexpr std::chrono::milliseconds kLongestWait{15'000};
    static constexpr std::chrono::milliseconds kPollInterval{350};
    static constexpr std::chrono::milliseconds kStaleSweepBudget{2'000};

    static FlutterDeviceGate &shared();
    // The switch whose Stops end a wait for the lock; it must outlive the gate.
    explicit FlutterDeviceGate(BuildProcessKillSwitch &killSwitch, QObject *parent = nullptr);

    // Takes the lock for the device (or, without one, only the busy flag). A busy lock is waited
    // for one poll and then taken over; once the wait (the timeout, at most kLongestWait) has run
    // out the lock is forced. onWait hears the busy reason once, then the take-over or forcing
    // note. No lease only when a Stop was aimed at the run's ticket: that ends the wait at once.
    QCoro::Task<std::optional<Lease>> acquire(std::optional<QString> deviceId, BuildProcessKillSwitch::StopTicket stop,
                                              std::chrono::milliseconds timeout = kDefaultTimeout,
                                              LineHandler onWait = {});
    // Frees the device if the lease still owns it, and the busy flag in any case.
    void release(const Lease &lease);
    // For an app that keeps running after its run: the busy flag is freed, and the device stays
    // owned by "lingering:<token>" until the process exits (a later owner is left alone).
    void handOffLingeringRun(const Lease &lease, ChildProcess *process);
    void resetAllLocks();
    void forceTakeover(const QString &deviceId);

    // The preflight before a run of the project in projectFolder: frees every lock and, for a
    // device, ends the project's Flutter runs aimed at it, then its stale Flutter tool processes
    // and the lockfiles.
    QCoro::Task<> stopPriorRuns(std::optional<QString> deviceId, QString projectFolder, LineHandler onLine);

    bool isBusy() const { return m_globalBusy; }
    std::optional<QString> ownerOf(const QString &deviceId) const;

    // The id trimmed and lower-cased; none for a missing or blank id.
    static std::optional<QString> normalizedDeviceKey(const std::optional<QString> &deviceId);

    // Ends leftover Flutter tool processes working in the project's folder, one pattern after
    // another while the budget (at least 0.5 s) lasts.
    static QCoro::Task<> forceKillStaleFlutterCli(QString projectFolder, LineHandler onLine,
                                                  std::chrono::milliseconds budget = kStaleSweepBudget);
    // Whether a process list shows a Flutter run, build or assemble under way (listings, doctor
    // and pub do not count); false when the list cannot be read.
    static QCoro::Task<bool> isFlutterCliBusy();
    // Ends a busy Flutter tool within maxWait, then removes the startup lockfiles, unless a
    // Flutter tool the sweep may not end still runs.
    static QCoro::Task<> clearStaleStartupLock(QString projectFolder, LineHandler onLine,
                                               std::chrono::milliseconds maxWait = kStaleSweepBudget);
    static void removeLockfiles(const LineHandler &onLine);
    // Where the Flutter tool keeps its startup lockfile, in the order they are cleared.
    static QStringList lockfilePaths();

private:
    // The busy reason, or none when the lock was taken for the token.
    std::optional<QString> attempt(const std::optional<QString> &key, const QString &token, bool waitedBefore);
    void take(const std::optional<QString> &key, const QString &token);
    QCoro::Task<> pollWait(BuildProcessKillSwitch::StopTicket stop);

    BuildProcessKillSwitch &m_killSwitch;
    bool m_globalBusy = false;
    QHash<QString, QString> m_deviceOwners; // device key → lease token, or "lingering:" + token
};

} // namespace qel
