/*
 * Passes reads and assignments straight through to one DevicesStore and keeps no copy of a field,
 * so a getter gives what the store holds at the time of the call. The one flow the other way is
 * the store's change signal, wired up in the constructor. The store is held by reference and has
 * to outlive this object.
 */
#include "workspace/orchestration/DeviceStoreFields.h"

#include "devices/DevicesStore.h"

namespace qel {

DeviceStoreFields::DeviceStoreFields(DevicesStore &store, QObject *parent) : DeviceFields(parent), m_store(store)
{
    // Signal to signal: the setters below emit nothing themselves, so an assignment is announced
    // only when the store emits fieldChanged for it.
    connect(&m_store, &DevicesStore::fieldChanged, this, &DeviceFields::changed);
}

bool DeviceStoreFields::online() const
{
    return m_store.online();
}

// The store's optional is handed on as it is, so no value and an empty name stay distinct for the
// caller.
std::optional<QString> DeviceStoreFields::hostName() const
{
    return m_store.hostName();
}

bool DeviceStoreFields::connecting() const
{
    return m_store.connecting();
}

QString DeviceStoreFields::status() const
{
    return m_store.status();
}

// Returned by value: a list taken earlier stays as it was when the store changes, so a reader has
// to ask again after changed().
QList<FlutterDeviceItem> DeviceStoreFields::devices() const
{
    return m_store.devices();
}

std::optional<QString> DeviceStoreFields::lastScanError() const
{
    return m_store.lastScanError();
}

QString DeviceStoreFields::selectedId() const
{
    return m_store.selectedId();
}

QString DeviceStoreFields::mode() const
{
    return m_store.mode();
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

QString DeviceStoreFields::jobId() const
{
    return m_store.jobId();
}

QString DeviceStoreFields::buildPhase() const
{
    return m_store.buildPhase();
}

QList<BuildStep> DeviceStoreFields::buildSteps() const
{
    return m_store.buildSteps();
}

QString DeviceStoreFields::frameworkLabel() const
{
    return m_store.frameworkLabel();
}

QString DeviceStoreFields::runtimeLabel() const
{
    return m_store.runtimeLabel();
}

QString DeviceStoreFields::packageManagerLabel() const
{
    return m_store.packageManagerLabel();
}

QString DeviceStoreFields::currentCommand() const
{
    return m_store.currentCommand();
}

QString DeviceStoreFields::buildElapsedLabel() const
{
    return m_store.buildElapsedLabel();
}

int DeviceStoreFields::jobAttempt() const
{
    return m_store.jobAttempt();
}

int DeviceStoreFields::jobMaxAttempts() const
{
    return m_store.jobMaxAttempts();
}

void DeviceStoreFields::setSelectedId(const QString &id)
{
    m_store.setSelectedId(id);
}

void DeviceStoreFields::setMode(const QString &mode)
{
    m_store.setMode(mode);
}

void DeviceStoreFields::appendLog(const QString &line)
{
    m_store.appendLog(line);
}

} // namespace qel
