#pragma once

#include "common/LineHandler.h"
#include "devices/FlutterDeviceItem.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qel {

// One device as the Flutter tool lists it (its own field order: category before platform).
struct ScannedDevice {
    QString id;
    QString name;
    QString category;
    QString platform;
    bool emulator = false;
};

// A device row made from a listed device, field by field by name.
FlutterDeviceItem deviceItem(const ScannedDevice &device);

// What one listing of the local devices found: the devices in the tool's order, or none and why.
struct DeviceScan {
    QList<ScannedDevice> devices;
    std::optional<QString> error;
};

// The toolchain operations the device store runs, as a table so that tests can script them.
// Each function must be a plain function or a non-capturing wrapper around one: they are
// coroutines, and a capturing lambda's captures would die at its first suspension.
struct DeviceRunners {
    using ListDevices = std::function<QCoro::Task<DeviceScan>()>;
    using BuildNativeSwift =
        std::function<QCoro::Task<LocalXcodeRunner::Result>(QString projectRoot, LineHandler onLog)>;
    using BuildFlutterIos = std::function<QCoro::Task<LocalXcodeRunner::Result>(
        QString projectRoot, std::optional<QString> deviceId, QString mode, std::optional<bool> deviceIsSimulator,
        std::optional<QString> deviceName, LineHandler onLog)>;
    using RunFlutter = std::function<QCoro::Task<LocalFlutterRunner::Result>(
        QString projectRoot, std::optional<QString> deviceId, QString mode, LineHandler onLog)>;

    ListDevices listDevices;
    BuildNativeSwift buildNativeSwift;
    BuildFlutterIos buildFlutterIos;
    RunFlutter runFlutter;

    // The real runners; the devices are those the Flutter tool lists.
    static DeviceRunners real();
};

} // namespace qel
