#pragma once

#include "devices/DeviceFields.h"

namespace qel {

class DevicesStore;

// The device fields the window reads, taken from the project's device store; the toolbar's two
// assignments and the log lines go to the store. Every change of the store is announced as changed().
class DeviceStoreFields final : public DeviceFields
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceStoreFields)

public:
    explicit DeviceStoreFields(DevicesStore &store, QObject *parent = nullptr);

    bool online() const override;
    std::optional<QString> hostName() const override;
    bool connecting() const override;
    QString status() const override;
    QList<FlutterDeviceItem> devices() const override;
    std::optional<QString> lastScanError() const override;
    QString selectedId() const override;
    QString mode() const override;
    bool building() const override;
    QStringList jobLogs() const override;
    QStringList jobErrors() const override;
    QString jobStatus() const override;
    QString jobId() const override;
    QString buildPhase() const override;
    QList<BuildStep> buildSteps() const override;
    QString frameworkLabel() const override;
    QString runtimeLabel() const override;
    QString packageManagerLabel() const override;
    QString currentCommand() const override;
    QString buildElapsedLabel() const override;
    int jobAttempt() const override;
    int jobMaxAttempts() const override;
    void setSelectedId(const QString &id) override;
    void setMode(const QString &mode) override;
    void appendLog(const QString &line) override;

private:
    DevicesStore &m_store;
};

} // namespace qel
