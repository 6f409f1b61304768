#include "workspace/orchestration/DeviceStoreFields.h"

#include "devices/DevicesStore.h"

namespace qel {

DeviceStoreFields::DeviceStoreFields(DevicesStore &store, QObject *parent) : DeviceFields(parent), m_store(store)
{
    connect(&m_store, &DevicesStore::fieldChanged, this, &DeviceFields::changed);
}

bool DeviceStoreFields::online() const
{
    return m_store.online();
}

QList<DeviceEntry> DeviceStoreFields::devices() const
{
    QList<DeviceEntry> entries;
    for (const FlutterDeviceItem &item : m_store.devices())
        entries.append({item.id, item.name});
    return entries;
}

QString DeviceStoreFields::selectedId() const
{
    return m_store.selectedId();
}

void DeviceStoreFields::setSelectedId(const QString &id)
{
    m_store.setSelectedId(id);
}

QString DeviceStoreFields::mode() const
{
    return m_store.mode();
}

void DeviceStoreFields::setMode(const QString &mode)
{
    m_store.setMode(mode);
}

bool DeviceStoreFields::building() const
{
    return m_store.building();
}

QStringList DeviceStoreFields::jobLogs() const
{
    return m_store.jobLogs();
}

QStringList DeviceStoreFields::jobErrors() const
{
    return m_store.jobErrors();
}

QString DeviceStoreFields::jobStatus() const
{
    return m_store.jobStatus();
}

} // namespace qel
