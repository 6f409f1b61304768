/*
 * Holds every device field in memory and serves it through the DeviceFields interface. Readers get
 * copies, so a list fetched earlier does not change under them; they fetch again after changed().
 * Writers use the setters, which share one private template that compares, stores and announces.
 */
#pragma once

#include "devices/DeviceFields.h"

namespace qel {

// The device fields as plain values, for a workspace whose device list nothing scans yet: no
// devices, offline, nothing building, mode "run", the labels of a Flutter run. Every field is assignable; each
// assignment that changes a value announces it.
class DeviceFieldValues final : public DeviceFields
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceFieldValues)

public:
    // Mode and labels get their starting values in the initializer list, not through the setters,
    // so construction emits nothing.
    explicit DeviceFieldValues(QObject *parent = nullptr);

    bool online() const override { return m_online; }
    QList<FlutterDeviceItem> devices() const override { return m_devices; }
    QString selectedId() const override { return m_selectedId; }
    // Marked override, like setMode() and appendLog(), so it can be called through the interface.
    // The id is not checked against devices().
    void setSelectedId(const QString &id) override;
    QString mode() const override { return m_mode; }
    void setMode(const QString &mode) override;
    bool building() const override { return m_building; }
    QStringList jobLogs() const override { return m_jobLogs; }
    QStringList jobErrors() const override { return m_jobErrors; }
    QString jobStatus() const override { return m_jobStatus; }
    void appendLog(const QString &line) override;
    std::optional<QString> hostName() const override { return m_hostName; }
    bool connecting() const override { return m_connecting; }
    QString status() const override { return m_status; }
    std::optional<QString> lastScanError() const override { return m_lastScanError; }
    QString jobId() const override { return m_jobId; }
    QString buildPhase() const override { return m_buildPhase; }
    QList<BuildStep> buildSteps() const override { return m_buildSteps; }
    QString frameworkLabel() const override { return m_frameworkLabel; }
    QString runtimeLabel() const override { return m_runtimeLabel; }
    QString packageManagerLabel() const override { return m_packageManagerLabel; }
    QString currentCommand() const override { return m_currentCommand; }
    QString buildElapsedLabel() const override { return m_buildElapsedLabel; }
    int jobAttempt() const override { return m_jobAttempt; }
    int jobMaxAttempts() const override { return m_jobMaxAttempts; }

    // This setter and those below are not marked override: code that fills the fields needs the
    // concrete type.
    void setOnline(bool online);
    // Leaves the selected id as it is, even when the new list has no such device.
    void setDevices(const QList<FlutterDeviceItem> &devices);
    void setBuilding(bool building);
    void setJobLogs(const QStringList &lines);
    void setJobErrors(const QStringList &lines);
    void setJobStatus(const QString &status);
    void setHostName(const std::optional<QString> &value);
    void setConnecting(bool value);
    void setStatus(const QString &value);
    void setLastScanError(const std::optional<QString> &value);
    void setJobId(const QString &value);
    void setBuildPhase(const QString &value);
    void setBuildSteps(const QList<BuildStep> &value);
    void setFrameworkLabel(const QString &value);
    void setRuntimeLabel(const QString &value);
    void setPackageManagerLabel(const QString &value);
    void setCurrentCommand(const QString &value);
    void setBuildElapsedLabel(const QString &value);
    void setJobAttempt(int value);
    void setJobMaxAttempts(int value);

private:
    // Both parameters share T, so a setter's argument must have exactly its field's type. The body
    // can stay in the source file because the setters defined there are its only callers.
    template <typename T>
    void assign(T &field, const T &value);

    bool m_online = false;
    QList<FlutterDeviceItem> m_devices;
    QString m_selectedId;
    QString m_mode;
    bool m_building = false;
    // Oldest line first; appendLog() adds at the end and drops from the front.
    QStringList m_jobLogs;
    QStringList m_jobErrors;
    QString m_jobStatus;
    // No value and an empty string are different states here, and going from one to the other is
    // announced.
    std::optional<QString> m_hostName;
    bool m_connecting = false;
    QString m_status;
    std::optional<QString> m_lastScanError;
    QString m_jobId;
    QString m_buildPhase;
    QList<BuildStep> m_buildSteps;
    QString m_frameworkLabel;
    QString m_runtimeLabel;
    QString m_packageManagerLabel;
    QString m_currentCommand;
    QString m_buildElapsedLabel;
    // Zero until set; neither counter is checked against the other.
    int m_jobAttempt = 0;
    int m_jobMaxAttempts = 0;
};

} // namespace qel
