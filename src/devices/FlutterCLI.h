#pragma once

#include "common/ToolPaths.h"
#include "devices/DeviceRunners.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <optional>

namespace qel::FlutterCLI {

// How long a listing may take; tests shorten both.
struct Limits {
    std::chrono::milliseconds listing{22'000};
    std::chrono::milliseconds lookup = ToolPaths::kLoginShellLimit;
};

// The Flutter tool: its usual install places, then PATH, then the login shell's answer.
QCoro::Task<std::optional<QString>>
flutterExecutable(std::chrono::milliseconds lookupLimit = ToolPaths::kLoginShellLimit);

// The devices the Flutter tool can build for, from `flutter devices --machine`, or none and why:
// no tool, a tool that did not start, or one still running at the limit (it is stopped).
QCoro::Task<DeviceScan> listDevices(Limits limits = {});

// What `flutter devices --machine` printed, read as a device list: the JSON array is cut from
// between the last "[" and the last "]" of the output, as the tool may print banners around it.
// Without such an array the error is the head of standard error.
DeviceScan readDeviceList(const QString &standardOutput, const QString &standardError);

} // namespace qel::FlutterCLI
