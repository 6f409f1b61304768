/*
 * Fills the table of toolchain operations with the real functions and turns a scanned device into
 * a device row.
 */
#include "devices/DeviceRunners.h"

#include "devices/FlutterCLI.h"

#include "workspace/runners/LocalFlutterRunner.h"
#include "workspace/runners/LocalXcodeRunner.h"

namespace qel {

namespace {

// A function pointer carries no default arguments, so only a wrapper lets a call through the table
// leave them out.
QCoro::Task<DeviceScan> listWithDefaultLimits()
{
    return FlutterCLI::listDevices();
}

QCoro::Task<LocalFlutterRunner::Result>
runFlutterWithDefaultLimits(QString projectRoot, std::optional<QString> deviceId, QString mode, LineHandler onLog)
{
    // With no co_await this is a plain function that returns the runner's own task, and the
    // arguments are moved into that call.
    return LocalFlutterRunner::run(std::move(projectRoot), std::move(deviceId), std::move(mode), std::move(onLog));
}

} // namespace

FlutterDeviceItem deviceItem(const ScannedDevice &device)
{
    // Category and platform are in a different order in the two types, so filling by position
    // could swap them unnoticed.
    return FlutterDeviceItem{.id = device.id,
                             .name = device.name,
                             .platform = device.platform,
                             .category = device.category,
                             .emulator = device.emulator};
}

DeviceRunners DeviceRunners::real()
{
    return {.listDevices = &listWithDefaultLimits,
            .buildNativeSwift = &LocalXcodeRunner::buildNativeSwift,
            .buildFlutterIos = &LocalXcodeRunner::buildFlutterIos,
            .runFlutter = &runFlutterWithDefaultLimits};
}

} // namespace qel
