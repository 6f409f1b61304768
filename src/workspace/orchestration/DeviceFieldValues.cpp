/*
 * Stores the device fields and announces changes through the one signal changed(), which does not
 * say which field changed. The setters all go through assign(), which stays silent when the value
 * is the same; appendLog() alone edits its field in place. No setter touches another field, so a
 * caller that changes several related ones gets a signal for each and has to keep them consistent
 * itself.
 */
#include "workspace/orchestration/DeviceFieldValues.h"

using namespace Qt::StringLiterals;

namespace qel {

DeviceFieldValues::DeviceFieldValues(QObject *parent)
    : DeviceFields(parent), m_mode(u"run"_s), m_frameworkLabel(u"Flutter"_s), m_runtimeLabel(u"Dart"_s),
      m_packageManagerLabel(u"pub"_s)
{
}

template <typename T>
void DeviceFieldValues::assign(T &field, const T &value)
{
    // Stops a listener that writes the same value back from setting off an endless round of
    // signals. Null and empty strings compare equal in Qt, so going from one to the other is not
    // announced.
    if (field == value)
        return;
    // Stored before the signal, so a listener reads the new value.
    field = value;
    Q_EMIT changed();
}

void DeviceFieldValues::appendLog(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    m_jobLogs.append(trimmed);
    // Cuts back to the newest kLogKeep lines in one go, not line by line.
    if (m_jobLogs.size() > kLogLimit)
        m_jobLogs = m_jobLogs.mid(m_jobLogs.size() - kLogKeep);
    Q_EMIT changed();
}

void DeviceFieldValues::setSelectedId(const QString &id)
{
    assign(m_selectedId, id);
}

void DeviceFieldValues::setMode(const QString &mode)
{
    assign(m_mode, mode);
}

void DeviceFieldValues::setOnline(bool online)
{
    assign(m_online, online);
}

void DeviceFieldValues::setDevices(const QList<FlutterDeviceItem> &devices)
{
    assign(m_devices, devices);
}

void DeviceFieldValues::setBuilding(bool building)
{
    assign(m_building, building);
}

void DeviceFieldValues::setJobLogs(const QStringList &lines)
{
    // Taken as given: neither trimmed nor cut, so a list over the limit stays whole until the next
    // appendLog() that adds a line.
    assign(m_jobLogs, lines);
}

void DeviceFieldValues::setJobErrors(const QStringList &lines)
{
    assign(m_jobErrors, lines);
}

void DeviceFieldValues::setJobStatus(const QString &status)
{
    assign(m_jobStatus, status);
}

void DeviceFieldValues::setHostName(const std::optional<QString> &value)
{
    assign(m_hostName, value);
}

void DeviceFieldValues::setConnecting(bool value)
{
    assign(m_connecting, value);
}

void DeviceFieldValues::setStatus(const QString &value)
{
    assign(m_status, value);
}

void DeviceFieldValues::setLastScanError(const std::optional<QString> &value)
{
    assign(m_lastScanError, value);
}

void DeviceFieldValues::setJobId(const QString &value)
{
    assign(m_jobId, value);
}

void DeviceFieldValues::setBuildPhase(const QString &value)
{
    assign(m_buildPhase, value);
}

void DeviceFieldValues::setBuildSteps(const QList<BuildStep> &value)
{
    assign(m_buildSteps, value);
}

void DeviceFieldValues::setFrameworkLabel(const QString &value)
{
    assign(m_frameworkLabel, value);
}

void DeviceFieldValues::setRuntimeLabel(const QString &value)
{
    assign(m_runtimeLabel, value);
}

void DeviceFieldValues::setPackageManagerLabel(const QString &value)
{
    assign(m_packageManagerLabel, value);
}

void DeviceFieldValues::setCurrentCommand(const QString &value)
{
    assign(m_currentCommand, value);
}

void DeviceFieldValues::setBuildElapsedLabel(const QString &value)
{
    assign(m_buildElapsedLabel, value);
}

void DeviceFieldValues::setJobAttempt(int value)
{
    assign(m_jobAttempt, value);
}

void DeviceFieldValues::setJobMaxAttempts(int value)
{
    assign(m_jobMaxAttempts, value);
}

} // namespace qel
