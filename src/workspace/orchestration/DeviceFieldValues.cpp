#include "workspace/orchestration/DeviceFieldValues.h"

using namespace Qt::StringLiterals;

namespace qel {

DeviceFieldValues::DeviceFieldValues(QObject *parent) : DeviceFields(parent), m_mode(u"run"_s) {}

template <typename T>
void DeviceFieldValues::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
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

void DeviceFieldValues::setDevices(const QList<DeviceEntry> &devices)
{
    assign(m_devices, devices);
}

void DeviceFieldValues::setBuilding(bool building)
{
    assign(m_building, building);
}

void DeviceFieldValues::setJobLogs(const QStringList &lines)
{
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

} // namespace qel
