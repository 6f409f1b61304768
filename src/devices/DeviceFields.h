#pragma once

#include "devices/BuildStep.h"
#include "devices/FlutterDeviceItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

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
    // This computer's name, once a scan ran.
    virtual std::optional<QString> hostName() const = 0;
    // A scan runs.
    virtual bool connecting() const = 0;
    // The store's progress or result text.
    virtual QString status() const = 0;
    // The last scan, in list order.
    virtual QList<FlutterDeviceItem> devices() const = 0;
    // Why the last scan failed; absent when it succeeded.
    virtual std::optional<QString> lastScanError() const = 0;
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

    // The local Run pipeline: "local-" and 8 characters once it started, else empty.
    virtual QString jobId() const = 0;
    // "initializing", "installing_dependencies", "building", ..., "completed", "failed", "cancelled".
    virtual QString buildPhase() const = 0;
    // The pipeline's rows in their order; empty until it first starts.
    virtual QList<BuildStep> buildSteps() const = 0;
    // "Flutter", "Dart" and "pub" until a run of another kind sets its own.
    virtual QString frameworkLabel() const = 0;
    virtual QString runtimeLabel() const = 0;
    virtual QString packageManagerLabel() const = 0;
    // The command being run, or the start of the latest log line.
    virtual QString currentCommand() const = 0;
    // "mm:ss" since the start; empty before the first run.
    virtual QString buildElapsedLabel() const = 0;
    // Both 0 before the first run.
    virtual int jobAttempt() const = 0;
    virtual int jobMaxAttempts() const = 0;

    // Adds a line to the run's log: trimmed, blank lines dropped; over 2000 lines keep the last 1500.
    virtual void appendLog(const QString &line) = 0;

    static constexpr qsizetype kLogLimit = 2000;
    static constexpr qsizetype kLogKeep = 1500;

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
