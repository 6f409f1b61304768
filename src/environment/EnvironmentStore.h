#pragma once

#include "common/CancelToken.h"
#include "environment/EnvironmentTarget.h"
#include "environment/PlanToolRow.h"
#include "environment/ProcessSupervisor.h"
#include "environment/ToolRow.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace qel {

class APIClient;
struct ServiceCall;

// The link of this computer's developer tools to the service's environment of one open project:
// the user's permission, whether the service sees the environment agent online, the detected
// tools, the install plan for missing tools and a one-line status. It obtains the agent tokens,
// reports the host scan with a heartbeat, has the local agents started and keeps the link alive
// while the workspace shows the project. Owned by the project's Workspace; main thread only.
//
// The operations never fail towards their callers and show no dialogs: they report through the
// status line and the connecting and installing flags. Closing the workspace (close()) or
// destroying the store cancels every operation in flight; a cancelled operation touches nothing.
// The agent tokens live in memory only and are never shown or logged.
class EnvironmentStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnvironmentStore)

public:
    // The waits of the link's loops; tests shorten them.
    struct Pauses {
        std::chrono::milliseconds connectWait{700};    // between the 8 status checks of a connect
        std::chrono::milliseconds allowHeartbeat{800}; // after each of the 6 heartbeats of an allow
        std::chrono::milliseconds installCycle{5000};  // before each of the 24 install checks
        std::chrono::milliseconds keepAlive{8000};     // between keep-alive passes
        std::chrono::milliseconds readyAttempt{600};   // after each of the 5 unfinished readiness checks
        std::chrono::milliseconds heartbeatLimit{60'000};
    };

    // The host report of this computer (see HostToolScanner).
    using HostScan = std::function<QCoro::Task<QJsonObject>()>;
    // Starts or keeps the local agents (see ProcessSupervisor::start).
    using AgentStarter = std::function<void(const QString &appUrl, const QString &projectId, const AgentTokens &tokens,
                                            ProcessSupervisor::StartCompletion completion)>;

    static constexpr int kConnectChecks = 8;
    static constexpr int kAllowHeartbeats = 6;
    static constexpr int kInstallCycles = 24;
    static constexpr int kReadyAttempts = 5;

    // Reads the stored permission; sends nothing and starts nothing.
    EnvironmentStore(const QString &projectId, APIClient &api, QObject *parent = nullptr);
    ~EnvironmentStore() override;

    const QString &projectId() const { return m_projectId; }
    bool online() const { return m_online; }
    const QList<ToolRow> &tools() const { return m_tools; }
    const QList<PlanToolRow> &planItems() const { return m_planItems; }
    const QString &status() const { return m_status; }
    bool connecting() const { return m_connecting; }
    bool installing() const { return m_installing; }
    const std::optional<QString> &hostName() const { return m_hostName; }
    bool allowed() const { return m_allowed; }
    const QString &readinessSummary() const { return m_readinessSummary; }
    const QStringList &missingRequired() const { return m_missingRequired; }
    const std::optional<QDateTime> &lastReportAt() const { return m_lastReportAt; }
    bool needsAllow() const { return !m_allowed || !m_online || m_tools.isEmpty(); }
    // What the panel, the keep-alive and the install plan ask for; a Flutter app's tools until
    // told otherwise.
    const EnvironmentTarget &target() const { return m_target; }
    void setTarget(const EnvironmentTarget &target);
    // Why nothing is sent for the project's environment any more; empty while the link may be used.
    const QString &offReason() const { return m_offReason; }

    // The service's view of the environment, for the target when one is given (an empty one
    // counts as none). Cancelling the token drops the reply unread.
    QCoro::Task<> refresh(std::optional<QString> target = std::nullopt, CancelTokenPtr cancel = {});

    // One keep-alive step: with the permission, a connect while no environment token is held, else
    // a heartbeat and the agents kept running; then a status refresh. The token ends it early.
    QCoro::Task<> maintain(CancelTokenPtr cancel = {});
    // Obtains the agent tokens, reports the host scan, starts the agents and waits (8 checks) for the
    // environment to come online. Unforced, it does nothing while another connect runs, and only
    // sends a heartbeat when the environment is online with a token. Starts the keep-alive only
    // when it raised the connecting flag itself.
    QCoro::Task<> connect(bool force = true);
    // Scans this computer and reports it to the service with the environment token. True when the
    // service accepted it.
    QCoro::Task<bool> publishNativeHeartbeat();
    // Replaces a running keep-alive with a new one, whose first step runs at once.
    void startKeepAlive();
    void stopKeepAlive();
    // The keep-alive loops whose coroutine has not ended yet; never more than one stays.
    int runningKeepAliveLoops() const { return m_keepAliveLoops; }

    // Remembers the user's permission for this project, then links, reports, rebuilds the install
    // plan, installs what is missing and leaves a summary. False after an early failure.
    QCoro::Task<bool> allowLocalTools(std::optional<QString> target = std::nullopt);
    QCoro::Task<> rescanPlan(QString target);
    // Approves the missing required tools that can be installed automatically and follows their
    // install for at most 24 checks.
    QCoro::Task<> approveAndInstallMissing();
    // Before a Flutter build: allows local tools when that was never done here, then reports the
    // host until the service sees the agent online with tools (5 checks), and installs what the
    // plan still misses. True unless the store was closed meanwhile: the permission is given by
    // then, so the build may go on and attach what this computer has.
    QCoro::Task<bool> ensureReadyForFlutterBuild();

    // The workspace was left: the keep-alive ends and every operation in flight is cancelled and
    // touches nothing more; the flags are lowered. The store can be used again afterwards.
    void close();
    // The service no longer has the project: as close(), and from now on every operation ends at
    // once, sending nothing; the status and offReason() say why. For the store's life.
    void keepOffline(const QString &reason);

    void setPauses(const Pauses &pauses) { m_pauses = pauses; }
    void setHostScan(HostScan scan) { m_scan = std::move(scan); }
    void setAgentStarter(AgentStarter starter) { m_startAgents = std::move(starter); }

    // The user-defaults key of a project's permission.
    static QString defaultsKey(const QString &projectId);
    // The heartbeat's address: the service base without "/" at either end, then the agent path.
    static std::optional<QUrl> envAgentURL();

Q_SIGNALS:
    void onlineChanged();
    void toolsChanged();
    void planItemsChanged();
    void statusChanged();
    void connectingChanged();
    void installingChanged();
    void hostNameChanged();
    void allowedChanged();
    void readinessChanged();
    void lastReportAtChanged();
    void targetChanged();
    void offReasonChanged();

private:
    class FlagHold;

    // The cancellation of one operation: the store's session (cancelled by close()) and, when the
    // operation runs for someone who may end it early (a keep-alive pass, the panel), theirs too.
    struct Run {
        CancelTokenPtr session;
        CancelTokenPtr cancel; // cancelled with the session as well
    };

    Run runFor(const CancelTokenPtr &outer = {});

    // Sends the call under the run. None when the run ended, or when the call failed, which the
    // status line then says.
    QCoro::Task<std::optional<QJsonObject>> request(Run run, ServiceCall call);
    QCoro::Task<> refreshIn(Run run, std::optional<QString> target);
    QCoro::Task<> maintainIn(Run run);
    QCoro::Task<> connectIn(Run run, bool force);
    QCoro::Task<bool> heartbeatIn(Run run);
    QCoro::Task<> keepAliveLoop(CancelTokenPtr loop);
    QCoro::Task<> rescanIn(Run run, QString target);
    QCoro::Task<> approveIn(Run run);

    void applyStatus(const QJsonObject &reply);
    void takeTokens(const QJsonObject &reply);
    void ensureLocalAgents();
    void startAgents(ProcessSupervisor::StartCompletion completion);
    QString finalAllowStatus() const;

    void setOnline(bool online);
    void setTools(const QList<ToolRow> &tools);
    void setPlanItems(const QList<PlanToolRow> &items);
    void setStatus(const QString &status);
    void setConnecting(bool connecting);
    void setInstalling(bool installing);
    void setHostName(const std::optional<QString> &hostName);
    void setAllowed(bool allowed);
    void setReadiness(const QString &summary, const QStringList &missing);
    void setLastReportAt(const QDateTime &time);

    const QString m_projectId;
    APIClient &m_api;
    bool m_online = false;
    QList<ToolRow> m_tools;
    QList<PlanToolRow> m_planItems;
    QString m_status;
    bool m_connecting = false;
    bool m_installing = false;
    std::optional<QString> m_hostName;
    bool m_allowed = false;
    QString m_readinessSummary;
    QStringList m_missingRequired;
    std::optional<QDateTime> m_lastReportAt;
    EnvironmentTarget m_target = EnvironmentTarget::flutterIos();
    QString m_offReason;

    AgentTokens m_tokens;
    CancelSlot m_session;
    CancelSlot m_keepAlive;
    int m_keepAliveLoops = 0;
    Pauses m_pauses;
    HostScan m_scan;
    AgentStarter m_startAgents;
};

} // namespace qel
