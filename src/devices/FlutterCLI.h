#pragma once

#include "devices/DeviceRunners.h"

#include <QString>

namespace qel::FlutterCLI {

// What `flutter devices --machine` printed, read as a device list: the JSON array is cut from
// between the last "[" and the last "]" of the output, as the tool may print banners around it.
// Without such an array the error is the head of standard error.
DeviceScan readDeviceList(const QString &standardOutput, const QString &standardError);

} // namespace qel::FlutterCLI
