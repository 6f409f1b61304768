#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qel {

// One row of the device list as the window shows it.
struct DeviceEntry {
    QString id;
    QString name;

    friend bool operator==(const DeviceEntry &, const DeviceEntry &) = default;
};

// What the window reads of the project's device list and local run, and the two fields its
// toolbar assigns (the selected device and the run mode). The device store provides them; the
// window and the orchestrator know only this. Main thread only.
class DeviceFields : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceFields)

public:
    ~DeviceFields() override = default;

    // Local devices or the local toolchain are reachable.
    virtual bool online() const = 0;
    // The last scan, in list order.
    virtual QList<DeviceEntry> devices() const = 0;
    // The selected device's id; empty for none. Assigning it does nothing else.
    virtual QString selectedId() const = 0;
    virtual void setSelectedId(const QString &id) = 0;
    // "run", "analyze", "apk" or "ios": what kind of local build Run starts.
    virtual QString mode() const = 0;
    virtual void setMode(const QString &mode) = 0;
    // A local run is in progress.
    virtual bool building() const = 0;
    // The last run's log and error lines.
    virtual QStringList jobLogs() const = 0;
    virtual QStringList jobErrors() const = 0;
    // The last run's state: empty before any, then "running", "success", "failed", "cancelled", or
    // a status the workspace writes for other runs ("fixing", say).
    virtual QString jobStatus() const = 0;

    // The toolbar's device label: the selected device's name, else "No device" for an empty list
    // and "Select device" otherwise.
    QString selectedDeviceLabel() const;

Q_SIGNALS:
    // Any field changed.
    void changed();

protected:
    explicit DeviceFields(QObject *parent = nullptr) : QObject(parent) {}
};

} // namespace qel
