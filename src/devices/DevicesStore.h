#pragma once

#include "common/CancelToken.h"
#include "common/LineHandler.h"
#include "common/RequestGuard.h"
#include "devices/BuildStep.h"
#include "devices/DeviceRunners.h"
#include "devices/FlutterDeviceItem.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

class APIClient;
class FilesStore;

// What a Stop of the device run reaches beyond the run's own processes.
struct DevicesStopScope {
    // Where leftover toolchain processes are swept: the project's folder (empty: the folder of the
    // last run, else every project's).
    QString projectFolder;
    // Whether the service hears of it: only for a Flutter build of a project it still has.
    bool tellService = true;
};

// The open project's view of this computer as a place to run it: the devices the Flutter tool
// lists, the chosen device and build mode, a status line, and the state of the local Run
// pipeline (its job, six step rows, phase, command, elapsed time and log). One per open project,
// on the main thread. Every assignment to a field announces it through fieldChanged, also when
// the value stays the same, one field at a time.
class DevicesStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DevicesStore)

public:
    enum class Field {
        Online,
        Devices,
        SelectedId,
        Status,
        Connecting,
        HostName,
        JobStatus,
        JobId,
        JobLogs,
        JobErrors,
        JobAttempt,
        JobMaxAttempts,
        Mode,
        LastScanError,
        Building,
        BuildSteps,
        BuildPhase,
        CurrentCommand,
        BuildStartedAt,
        BuildElapsedLabel,
        FrameworkLabel,
        PackageManagerLabel,
        RuntimeLabel,
    };
    Q_ENUM(Field)

    using Clock = std::function<QDateTime()>;

    // The waits of the store; tests shorten them.
    struct Timing {
        std::chrono::milliseconds takeOverPause{400};
        std::chrono::milliseconds staleSessionPause{250};
        std::chrono::milliseconds keepAlivePeriod{5000};
        std::chrono::milliseconds flutterLookup{10'000};
        // Stop does not wait longer for the service to take note of the cancel.
        std::chrono::milliseconds cancelRequestLimit{5000};
        // How often the elapsed time moves on while a run builds.
        std::chrono::milliseconds elapsedTick{1000};
    };

    // An unforced refresh keeps a known device list younger than this.
    static constexpr std::chrono::seconds deviceScanMinInterval{45};
    // The run log is cut to its last logKeep lines when it grows over logLimit; a finished run
    // keeps the last finalLogKeep lines of its runner.
    static constexpr qsizetype logLimit = 2000;
    static constexpr qsizetype logKeep = 1500;
    static constexpr qsizetype finalLogKeep = 500;

    // Starts nothing: no scan, no task.
    DevicesStore(QString projectId, APIClient &api, DeviceRunners runners = DeviceRunners::real(),
                 QObject *parent = nullptr);
    // Cancels the keep-alive; a run still in progress is stopped with its processes.
    ~DevicesStore() override;

    const QString &projectId() const { return m_projectId; }

    bool online() const { return m_online; }
    const QList<FlutterDeviceItem> &devices() const { return m_devices; }
    const QString &selectedId() const { return m_selectedId; }
    const QString &status() const { return m_status; }
    bool connecting() const { return m_connecting; }
    const std::optional<QString> &hostName() const { return m_hostName; }
    const QString &jobStatus() const { return m_jobStatus; }
    const QString &jobId() const { return m_jobId; }
    const QStringList &jobLogs() const { return m_jobLogs; }
    const QStringList &jobErrors() const { return m_jobErrors; }
    int jobAttempt() const { return m_jobAttempt; }
    int jobMaxAttempts() const { return m_jobMaxAttempts; }
    const QString &mode() const { return m_mode; }
    const std::optional<QString> &lastScanError() const { return m_lastScanError; }
    bool building() const { return m_building; }
    const QList<BuildStep> &buildSteps() const { return m_buildSteps; }
    const QString &buildPhase() const { return m_buildPhase; }
    const QString &currentCommand() const { return m_currentCommand; }
    const std::optional<QDateTime> &buildStartedAt() const { return m_buildStartedAt; }
    const QString &buildElapsedLabel() const { return m_buildElapsedLabel; }
    const QString &frameworkLabel() const { return m_frameworkLabel; }
    const QString &packageManagerLabel() const { return m_packageManagerLabel; }
    const QString &runtimeLabel() const { return m_runtimeLabel; }

    // How many lines were ever appended to the run log, and how often the log was replaced
    // rather than appended to. A reader that saw the same replacement number takes the last
    // (count - count it saw) lines as new; a new number means reading the whole log again.
    quint64 jobLogAppendCount() const { return m_jobLogAppendCount; }
    quint64 jobLogReplacement() const { return m_jobLogReplacement; }
    // The append count when the log was last replaced: the lines appended since then are the
    // last (count - this) lines.
    quint64 jobLogAppendCountAtReplacement() const { return m_jobLogAppendCountAtReplacement; }
    // The log as it stood when it was last replaced: a reader that had not read all of it finds
    // the lines it lacks at its end. Its job is the one its lines were written under, empty when
    // they were not all one job's.
    const QStringList &replacedJobLogs() const { return m_replacedJobLogs; }
    const QString &replacedJobLogsJob() const { return m_replacedJobLogsJob; }

    // Every published field is assignable, as the scan, the pipeline, the device panel, the
    // toolbar and the workspace's own runs assign them.
    void setOnline(bool online) { assign(m_online, online, Field::Online); }
    void setDevices(QList<FlutterDeviceItem> devices) { assign(m_devices, std::move(devices), Field::Devices); }
    void setSelectedId(const QString &id);
    void setMode(const QString &mode);
    void setBuilding(bool building);
    void setJobStatus(const QString &status);
    void setJobErrors(const QStringList &errors);
    void setJobLogs(const QStringList &logs);
    void setConnecting(bool connecting) { assign(m_connecting, connecting, Field::Connecting); }
    void setJobId(QString id) { assign(m_jobId, std::move(id), Field::JobId); }
    void setBuildPhase(QString phase) { assign(m_buildPhase, std::move(phase), Field::BuildPhase); }
    void setBuildSteps(QList<BuildStep> steps) { assign(m_buildSteps, std::move(steps), Field::BuildSteps); }
    void setFrameworkLabel(QString label) { assign(m_frameworkLabel, std::move(label), Field::FrameworkLabel); }
    void setPackageManagerLabel(QString label)
    {
        assign(m_packageManagerLabel, std::move(label), Field::PackageManagerLabel);
    }
    void setRuntimeLabel(QString label) { assign(m_runtimeLabel, std::move(label), Field::RuntimeLabel); }
    // One line into the run log: trimmed, a blank line dropped; over logLimit lines the log keeps
    // its last logKeep.
    void appendLog(const QString &line);

    // A run of the workspace's own (a development server) takes over the job: its id, the labels
    // of its stack, an empty log, no errors and no pipeline steps; building and "running" from now
    // on, in the phase "starting_preview", with the elapsed time from zero.
    void beginOwnJob(QString jobId, QString framework, QString packageManager, QString runtime);
    // Its end: not building, the status, and the phase "completed", "failed" or "cancelled".
    void finishOwnJob(const QString &status);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTiming(const Timing &timing) { m_timing = timing; }

    // One device scan, or none when force is false and a known list is younger than
    // deviceScanMinInterval.
    QCoro::Task<> refresh(bool force = false);
    // The poll loop's turn: an unforced refresh.
    QCoro::Task<> maintain();
    // The "Rescan" controls: a scan, the online flag and status, and a new keep-alive. A call
    // while one runs does nothing. rotateToken changes nothing.
    QCoro::Task<> connect(bool force = false, bool rotateToken = false);
    void startKeepAlive();
    void stopKeepAlive();
    bool keepAliveRunning() const { return m_keepAlive != nullptr; }

    // The local Run: takes over from a run in progress, writes the working copy, and builds
    // natively or runs Flutter. Never fails; the outcome is in the job fields. Without a file
    // store the run fails at once; fileCount 0 fails validation. jobId: the id the caller gave
    // the run; a new one when empty.
    QCoro::Task<> runProfessionalBuild(std::optional<int> fileCount, FilesStore *files, QString jobId = {});
    // Stop: ends the run's processes and the live run, marks the job cancelled, then tells the
    // service when the scope says so and waits for its answer at most cancelRequestLimit (the
    // cancel itself runs on to its answer); a failure is dropped.
    QCoro::Task<> cancelActiveBuild(DevicesStopScope scope = {});

    // The default device of a list: a connected iPhone or iPad, else a simulator or emulator,
    // else the first.
    static std::optional<QString> preferredDeviceId(const QList<FlutterDeviceItem> &devices);
    // A native Xcode project, workspace or Swift package in the folder or a direct sub-folder.
    static bool detectNativeSwiftProject(const QString &folder);
    // Paths a runner reports relative to the Flutter project folder, made relative to the working
    // copy's root. Paths the working copy's sanitiser refuses (absolute, "..", ".git/...") are
    // dropped.
    static QStringList pathsRelativeToMirror(const QStringList &paths, const QString &flutterRoot,
                                             const QString &mirrorRoot);
    // The error lines of a run log: at most 40 lines that are real errors or signs of a broken
    // Xcode project, each cut to 600 characters, a line within an earlier one left out.
    static QStringList extractFrameworkErrors(const QStringList &logs);
    // The elapsed label from buildStartedAt: "mm:ss", minutes not folded into hours.
    void updateElapsed();
    // The phase (and for some lines the command or the "install" row) a Flutter output line shows.
    void inferPhaseFromLog(const QString &line);

Q_SIGNALS:
    void fieldChanged(DevicesStore::Field field);

private:
    struct Run;
    enum class RunPath { Native, Ios, Flutter };

    template <typename T>
    void assign(T &field, T value, Field which)
    {
        field = std::move(value);
        Q_EMIT fieldChanged(which);
    }
    void setStatus(QString status) { assign(m_status, std::move(status), Field::Status); }
    void setCurrentCommand(QString command) { assign(m_currentCommand, std::move(command), Field::CurrentCommand); }
    void replaceJobLogs(QStringList logs);

    QDateTime now() const;
    void setStep(const QString &id, BuildStepState state, const QString &detail);
    void finishBuildFailed(const QString &text);
    // A failure before any runner ran: the row, the failure, and the error lines when given.
    void failEarly(const QString &row, const QString &rowDetail, const QString &text,
                   const std::optional<QString> &error = std::nullopt);
    void selectPreferredIfGone();
    // The selected device when it is an iPhone, iPad or iOS Simulator.
    std::optional<FlutterDeviceItem> selectedAppleDevice() const;
    void writeOutcome(Run &run, RunPath path, const LocalXcodeRunner::Result &result);
    void writeCancelled();
    void takeRunLine(const QString &line, bool flutter);
    LineHandler runLineHandler(const std::shared_ptr<Run> &run, bool flutter);
    bool isCurrent(const Run &run) const;
    // Whether the run goes on after a wait: not superseded and not stopped (a stopped run's
    // cancelled outcome is written here).
    bool proceeds(Run &run);
    void endRun(const Run &run);

    // The pipeline after the reset; every way out ends the run.
    QCoro::Task<> runPipeline(std::shared_ptr<Run> run, std::optional<int> fileCount, QPointer<FilesStore> files);
    QCoro::Task<bool> prepareWorkingCopy(std::shared_ptr<Run> run, QPointer<FilesStore> files);
    QCoro::Task<bool> findDevices(std::shared_ptr<Run> run);
    QCoro::Task<> runNative(std::shared_ptr<Run> run, QString root);
    QCoro::Task<> runIos(std::shared_ptr<Run> run, QPointer<FilesStore> files, QString flutterRoot);
    static QCoro::Task<> importBack(QPointer<FilesStore> files, QStringList createdPaths, QString flutterRoot);
    QCoro::Task<> sendCancel(QString jobId);
    static QCoro::Task<> keepAliveLoop(QPointer<DevicesStore> store, CancelTokenPtr token,
                                       std::chrono::milliseconds period);
    void keepAliveTick() {}

    const QString m_projectId;
    APIClient &m_api;
    const DeviceRunners m_runners;
    Clock m_clock;
    Timing m_timing;

    bool m_online = false;
    QList<FlutterDeviceItem> m_devices;
    QString m_selectedId;
    QString m_status;
    bool m_connecting = false;
    std::optional<QString> m_hostName;
    QString m_jobStatus;
    QString m_jobId;
    QStringList m_jobLogs;
    QStringList m_jobErrors;
    int m_jobAttempt = 0;
    int m_jobMaxAttempts = 0;
    QString m_mode = QStringLiteral("run");
    std::optional<QString> m_lastScanError;
    bool m_building = false;
    QList<BuildStep> m_buildSteps;
    QString m_buildPhase;
    QString m_currentCommand;
    std::optional<QDateTime> m_buildStartedAt;
    QString m_buildElapsedLabel;
    QString m_frameworkLabel = QStringLiteral("Flutter");
    QString m_packageManagerLabel = QStringLiteral("pub");
    QString m_runtimeLabel = QStringLiteral("Dart");

    quint64 m_jobLogAppendCount = 0;
    quint64 m_jobLogReplacement = 0;
    quint64 m_jobLogAppendCountAtReplacement = 0;
    // The job whose lines the log holds; empty while it holds none, or lines of more than one.
    QString m_jobLogsJob;
    QStringList m_replacedJobLogs;
    QString m_replacedJobLogsJob;
    std::optional<QDateTime> m_lastDeviceScanAt;
    CancelTokenPtr m_keepAlive; // the running keep-alive's
    // Each run's reset takes the next number; a run whose number is no longer current was
    // superseded and writes nothing more.
    RequestGeneration m_runs;
    // Moves the elapsed time on while a run builds.
    QTimer m_elapsedTick;
    // The build-process session of the run in progress, while it has one.
    std::optional<qint64> m_runSession;
    // The project folder of the last run, which its Stop sweeps.
    QString m_runFolder;
};

} // namespace qel
