#pragma once

#include "workspace/orchestration/DeviceFields.h"

namespace qel {

class DevicesStore;

// The device fields the window reads, taken from the project's device store; the toolbar's two
// assignments go to the store. Every change of the store is announced as changed().
class DeviceStoreFields final : public DeviceFields
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceStoreFields)

public:
    explicit DeviceStoreFields(DevicesStore &store, QObject *parent = nullptr);

    bool online() const override;
    QList<DeviceEntry> devices() const override;
    QString selectedId() const override;
    void setSelectedId(const QString &id) override;
    QString mode() const override;
    void setMode(const QString &mode) override;
    bool building() const override;
    QStringList jobLogs() const override;
    QStringList jobErrors() const override;
    QString jobStatus() const override;

private:
    DevicesStore &m_store;
};

} // namespace qel
