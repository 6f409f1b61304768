// The device list, the keep-alive, the connect action and the Stop of the device store.
#include "devices/DevicesStore.h"

#include "common/SignalWait.h"
#include "devices/FlutterCLI.h"
#include "service/APIClient.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/LiveRunSession.h"

#include <QJsonObject>
#include <QSysInfo>
#include <QTimer>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Keeps the published device and job state of one project: a scan fills the list and picks a
// device, a job's start, log and end are written into fields, and a Stop kills the processes
// before it tells the service. Published fields change through assign, or emit fieldChanged
// themselves, so listeners can follow without polling. refresh and connect hold a RequestGuard
// across their waits and give up once the store is gone. connect builds on refresh: it reads the
// list and the scan error refresh left behind to choose the online flag and the status line.
QString searchText(const QStringList &parts)
{
    return parts.join(u' ').toLower();
}

// Says when the service has answered a Stop's cancel.
class CancelExchange final : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void answered();
};

// Runs to the answer, bounded by the request's own time-outs, whether or not anyone still waits.
QCoro::Task<> exchangeCancel(APIClient &api, ServiceCall call, std::shared_ptr<CancelExchange> exchange)
{
    // Named before the co_await. The answer changes nothing.
    auto request = api.requestJSON(std::move(call));
    co_await std::move(request);
    // Emitted whatever the request returned, since the result is never read. The shared pointer
    // keeps the emitter alive here even when the waiting side has already given up.
    Q_EMIT exchange->answered();
}

} // namespace

DevicesStore::DevicesStore(QString projectId, APIClient &api, DeviceRunners runners, QObject *parent)
    : QObject(parent), m_projectId(std::move(projectId)), m_api(api), m_runners(std::move(runners))
{
    // Qualified because the store's own connect() hides QObject::connect inside the class.
    QObject::connect(&m_elapsedTick, &QTimer::timeout, this, &DevicesStore::updateElapsed);
}

DevicesStore::~DevicesStore()
{
    stopKeepAlive();
    // A run does not outlive its project: its processes end with it, and its session closes.
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    // The kill switch is shared, so its current session may belong to another run; only a session
    // this store began is cancelled and ended here.
    if (m_runSession && killSwitch.isActive() && killSwitch.currentSession() == *m_runSession) {
        killSwitch.requestCancel(m_runFolder);
        killSwitch.endSession();
    }
}

// Scan age, start time and elapsed label all read this one clock, so a clock set through setClock
// moves them together.
QDateTime DevicesStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void DevicesStore::setSelectedId(const QString &id)
{
    assign(m_selectedId, id, Field::SelectedId);
}

void DevicesStore::setMode(const QString &mode)
{
    assign(m_mode, mode, Field::Mode);
}

void DevicesStore::setBuilding(bool building)
{
    assign(m_building, building, Field::Building);
    // A repeated true leaves a ticking timer alone, so its interval does not start over. A false
    // while the timer is idle does not touch the elapsed label.
    if (building && !m_elapsedTick.isActive()) {
        m_elapsedTick.start(m_timing.elapsedTick);
    } else if (!building && m_elapsedTick.isActive()) {
        m_elapsedTick.stop();
        // The time the run took.
        updateElapsed();
    }
}

// The start time is set before updateElapsed so that the label reads 00:00 rather than the
// previous run's time, and building comes last, so the timer starts only once the job's other
// fields are in place.
void DevicesStore::beginOwnJob(QString jobId, QString framework, QString packageManager, QString runtime)
{
    assign(m_jobId, std::move(jobId), Field::JobId);
    replaceJobLogs({});
    setJobErrors({});
    assign(m_jobAttempt, 0, Field::JobAttempt);
    assign(m_jobMaxAttempts, 0, Field::JobMaxAttempts);
    assign(m_buildSteps, {}, Field::BuildSteps);
    setFrameworkLabel(std::move(framework));
    setPackageManagerLabel(std::move(packageManager));
    setRuntimeLabel(std::move(runtime));
    setCurrentCommand(QString());
    assign(m_buildStartedAt, std::optional<QDateTime>(now()), Field::BuildStartedAt);
    updateElapsed();
    setBuildPhase(u"starting_preview"_s);
    setJobStatus(u"running"_s);
    setBuilding(true);
}

void DevicesStore::finishOwnJob(const QString &status)
{
    // Ends the ticking first, which also writes the final elapsed time, so listeners to the status
    // below already find it.
    setBuilding(false);
    setJobStatus(status);
    // Only "success" has a phase of another name; "failed" and "cancelled" serve as status and
    // phase alike.
    setBuildPhase(status == "success"_L1 ? u"completed"_s : status);
}

void DevicesStore::setJobStatus(const QString &status)
{
    assign(m_jobStatus, status, Field::JobStatus);
}

void DevicesStore::setJobErrors(const QStringList &errors)
{
    assign(m_jobErrors, errors, Field::JobErrors);
}

void DevicesStore::setJobLogs(const QStringList &logs)
{
    replaceJobLogs(logs);
}

// Swaps in a new log and keeps the old one with its job. The append count is not reset but
// remembered: after 120 appended lines a replacement notes 120, and three more lines make 123, so
// 123 - 120 = 3 lines are new since then. All of it is updated before the signal, so a listener
// sees numbers and log that match.
void DevicesStore::replaceJobLogs(QStringList logs)
{
    ++m_jobLogReplacement;
    m_jobLogAppendCountAtReplacement = m_jobLogAppendCount;
    // The old log's job comes from m_jobLogsJob, not m_jobId, because beginOwnJob has already set
    // the new id by now. A non-empty new log counts as the current job's.
    m_replacedJobLogsJob = std::exchange(m_jobLogsJob, logs.isEmpty() ? QString() : m_jobId);
    m_replacedJobLogs = std::exchange(m_jobLogs, std::move(logs));
    Q_EMIT fieldChanged(Field::JobLogs);
}

void DevicesStore::appendLog(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    // A log holding lines of two jobs is no one job's.
    if (m_jobLogs.isEmpty())
        m_jobLogsJob = m_jobId;
    else if (m_jobLogsJob != m_jobId)
        m_jobLogsJob.clear();
    m_jobLogs.append(trimmed);
    // At 2001 lines the oldest 501 go and 1500 stay, so the next cut comes only after another 501
    // lines instead of at each one.
    if (m_jobLogs.size() > logLimit)
        m_jobLogs.remove(0, m_jobLogs.size() - logKeep);
    // Counts lines ever appended and ignores the cut above, so it can exceed the size of the log.
    ++m_jobLogAppendCount;
    Q_EMIT fieldChanged(Field::JobLogs);
}

QCoro::Task<> DevicesStore::refresh(bool force)
{
    // An empty list is always scanned again, however recent the last scan. With devices known, an
    // age of 44,999 ms skips the scan and 45,000 ms does not.
    if (!force && m_lastDeviceScanAt && !m_devices.isEmpty()) {
        // A clock set back counts as recent.
        const qint64 age = m_lastDeviceScanAt->msecsTo(now());
        if (age < std::chrono::milliseconds(deviceScanMinInterval).count())
            co_return;
    }
    // The store can be destroyed while the scan is awaited; no member may be touched after the
    // wait before this guard has been asked.
    const RequestGuard guard(this);
    // Named before the co_await.
    auto listing = m_runners.listDevices();
    const DeviceScan scan = co_await std::move(listing);
    if (!guard.ownerAlive())
        co_return;

    assign(m_lastScanError, scan.error, Field::LastScanError);
    // Noted for an empty or failed scan too, so devices kept from an earlier scan count as fresh
    // for another 45 seconds.
    m_lastDeviceScanAt = now();
    if (scan.devices.isEmpty()) {
        // A scan that finds nothing leaves known devices, the selection and the online flag as
        // they were; only with no device known does the status line tell of it.
        if (m_devices.isEmpty())
            setStatus(scan.error.value_or(u"No Flutter devices — start an emulator or plug in a phone"_s));
        co_return;
    }
    QList<FlutterDeviceItem> rows;
    rows.reserve(scan.devices.size());
    for (const ScannedDevice &device : scan.devices)
        rows.append(deviceItem(device));
    // The list goes in before the selection is checked, since selectPreferredIfGone looks the
    // selected id up in m_devices.
    setDevices(std::move(rows));
    selectPreferredIfGone();
    setOnline(true);
    const QString host = QSysInfo::machineHostName();
    assign(m_hostName, std::optional<QString>(host.isEmpty() ? u"Mac"_s : host), Field::HostName);
    setStatus(u"Local · %1 device(s) · Mac native"_s.arg(m_devices.size()));
}

// Keeps a selection that is still listed and otherwise takes the preferred device; with an empty
// list the selection becomes empty.
void DevicesStore::selectPreferredIfGone()
{
    const bool listed = std::any_of(m_devices.cbegin(), m_devices.cend(),
                                    [this](const FlutterDeviceItem &item) { return item.id == m_selectedId; });
    if (m_selectedId.isEmpty() || !listed)
        setSelectedId(preferredDeviceId(m_devices).value_or(QString()));
}

QCoro::Task<> DevicesStore::maintain()
{
    co_await refresh(false);
}

// Scans, decides whether this computer counts as online, and restarts the keep-alive. The
// connecting flag is set before the first wait and cleared as the last step, so a second call
// anywhere in between returns at once.
QCoro::Task<> DevicesStore::connect(bool force, bool rotateToken)
{
    Q_UNUSED(rotateToken)
    if (m_connecting)
        co_return;
    const RequestGuard guard(this);
    assign(m_connecting, true, Field::Connecting);
    setStatus(force ? u"Rescanning local devices…"_s : u"Scanning local devices…"_s);
    co_await refresh(force);
    if (!guard.ownerAlive())
        co_return;

    bool online = !m_devices.isEmpty();
    // Without devices the computer still counts as online if the Flutter tool itself is found;
    // with devices the lookup is not needed.
    if (!online) {
        auto locating = FlutterCLI::flutterExecutable(m_timing.flutterLookup);
        const std::optional<QString> flutter = co_await std::move(locating);
        if (!guard.ownerAlive())
            co_return;
        online = flutter.has_value();
    }
    setOnline(online);
    if (online && m_devices.isEmpty())
        setStatus(m_lastScanError.value_or(u"Flutter ready — start an emulator or plug in a phone"_s));
    else if (online)
        setStatus(u"Local devices ready · %1 · Mac native (~/QEL-Projects)"_s.arg(m_devices.size()));
    startKeepAlive();
    assign(m_connecting, false, Field::Connecting);
}

// The old token is cancelled before a new one is made, so two loops never go on side by side. Each
// loop holds its own token, which therefore outlives the reset of m_keepAlive.
void DevicesStore::startKeepAlive()
{
    stopKeepAlive();
    m_keepAlive = CancelToken::create();
    keepAliveLoop(this, m_keepAlive, m_timing.keepAlivePeriod);
}

void DevicesStore::stopKeepAlive()
{
    if (m_keepAlive)
        m_keepAlive->cancel();
    // keepAliveRunning only tests this pointer, so it has to be cleared as well as cancelled.
    m_keepAlive.reset();
}

// Static, with a QPointer instead of this, because the loop is not awaited and may wake after the
// store has been destroyed. Token and store are both checked again after each sleep, before the
// store is used.
QCoro::Task<> DevicesStore::keepAliveLoop(QPointer<DevicesStore> store, CancelTokenPtr token,
                                          std::chrono::milliseconds period)
{
    while (!token->isCancelled() && store) {
        store->keepAliveTick();
        co_await sleepFor(period, token);
    }
}

// Goes through the list up to three times, so rank beats position: with a browser, a simulator and
// then a plugged-in iPhone, the iPhone is returned. Within a rank the first in the list wins, and
// an empty list gives nullopt.
std::optional<QString> DevicesStore::preferredDeviceId(const QList<FlutterDeviceItem> &devices)
{
    for (const FlutterDeviceItem &item : devices) {
        const QString text = searchText({item.id, item.name, item.platform, item.category});
        if (!item.emulator && !text.contains("simulator"_L1)
            && (text.contains("iphone"_L1) || text.contains("ipad"_L1) || text.contains("ios"_L1)))
            return item.id;
    }
    for (const FlutterDeviceItem &item : devices) {
        if (item.emulator || searchText({item.id, item.name, item.platform}).contains("simulator"_L1))
            return item.id;
    }
    if (devices.isEmpty())
        return std::nullopt;
    return devices.first().id;
}

// Everything up to the service call runs without a wait, so no other main-thread step sees a
// half-cancelled job. The run's own coroutine is not ended here: it finds its ticket stopped at
// its next check and writes the same cancelled outcome.
QCoro::Task<> DevicesStore::cancelActiveBuild(DevicesStopScope scope)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    const int stopped = killSwitch.requestCancel(scope.projectFolder.isEmpty() ? m_runFolder : scope.projectFolder);
    appendLog(u"[qel] Stop — cancelling build (killed %1 process group(s))…"_s.arg(stopped));
    LiveRunSession::shared().detach(true);
    setBuilding(false);
    setBuildPhase(u"cancelled"_s);
    setJobStatus(u"cancelled"_s);
    setStatus(u"Build stopped"_s);
    setCurrentCommand(u"stopped"_s);
    setStep(u"build"_s, BuildStepState::Failed, u"Stopped by user"_s);
    setStep(u"result"_s, BuildStepState::Failed, u"Build cancelled"_s);
    // Earlier errors are kept and the Stop is added at the end, then the list is filtered together
    // with the log.
    setJobErrors(BuildLogClassifier::scrubErrors(m_jobErrors + QStringList{u"Build cancelled by user"_s}, m_jobLogs));
    killSwitch.endSession();
    // With the session ended, the destructor must not take it for a run still in progress.
    m_runSession.reset();
    if (scope.tellService)
        co_await sendCancel(m_jobId);
}

// The id is passed by value, so a run that starts during the wait cannot change which job is
// cancelled. No member is used after the wait, so the store may go away meanwhile.
QCoro::Task<> DevicesStore::sendCancel(QString jobId)
{
    QJsonObject body{{u"projectId"_s, m_projectId}, {u"action"_s, u"cancel"_s}};
    if (!jobId.isEmpty())
        body.insert(u"jobId"_s, jobId);
    // A silent service must not hold up the rest of Stop all, but the limit only ends the wait and
    // never takes the cancel back: it may pass before the request has even left, while the Stop's
    // other steps hold up a busy machine, and the service must still hear of the Stop.
    const auto exchange = std::make_shared<CancelExchange>();
    exchangeCancel(m_api, ServiceCall{.path = u"/api/workspace/flutter/build"_s, .method = u"POST"_s, .body = body},
                   exchange);
    co_await waitForSignal(exchange.get(), &CancelExchange::answered, m_timing.cancelRequestLimit);
}

} // namespace qel

#include "DevicesStore.moc"
