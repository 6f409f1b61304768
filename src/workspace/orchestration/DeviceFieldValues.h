#pragma once

#include "workspace/orchestration/DeviceFields.h"

namespace qel {

// The device fields as plain values, for a workspace whose device list nothing scans yet: no
// devices, offline, nothing building, mode "run". Every field is assignable; each assignment that
// changes a value announces it.
class DeviceFieldValues final : public DeviceFields
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceFieldValues)

public:
    explicit DeviceFieldValues(QObject *parent = nullptr);

    bool online() const override { return m_online; }
    QList<DeviceEntry> devices() const override { return m_devices; }
    QString selectedId() const override { return m_selectedId; }
    void setSelectedId(const QString &id) override;
    QString mode() const override { return m_mode; }
    void setMode(const QString &mode) override;
    bool building() const override { return m_building; }
    QStringList jobLogs() const override { return m_jobLogs; }
    QStringList jobErrors() const override { return m_jobErrors; }
    QString jobStatus() const override { return m_jobStatus; }

    void setOnline(bool online);
    void setDevices(const QList<DeviceEntry> &devices);
    void setBuilding(bool building);
    void setJobLogs(const QStringList &lines);
    void setJobErrors(const QStringList &lines);
    void setJobStatus(const QString &status);

private:
    template <typename T>
    void assign(T &field, const T &value);

    bool m_online = false;
    QList<DeviceEntry> m_devices;
    QString m_selectedId;
    QString m_mode;
    bool m_building = false;
    QStringList m_jobLogs;
    QStringList m_jobErrors;
    QString m_jobStatus;
};

} // namespace qel
