/*
 * Derives the panel's texts, flags and rows from one input, with no state of its own, so equal
 * inputs give equal models.
 */
#include "workspace/panels/DevicesPanelModel.h"

using namespace Qt::StringLiterals;

namespace qel {

const QString DevicesPanelModel::kNoDevices = u"No devices — plug in a phone or start an emulator, then Rescan."_s;
const QString DevicesPanelModel::kWebProject =
    u"This Next.js project runs in the browser on this computer — it needs no device."_s;

DevicesPanelModel DevicesPanelModel::make(const Input &input)
{
    DevicesPanelModel model;
    model.online = input.online;
    model.onlineText = input.online ? u"Devices online"_s : u"Devices offline"_s;
    if (input.hostName)
        model.hostText = u"· "_s + *input.hostName;
    model.rescanTitle = input.connecting ? u"…"_s : u"Rescan"_s;
    model.rescanEnabled = !input.connecting;
    // Returning here leaves the rows and status empty and showStatus false, even if the input
    // carries devices.
    if (input.webProject) {
        model.emptyText = kWebProject;
        return model;
    }
    model.status = input.status;
    // A scan error counts only when no devices are listed. With no devices and both error and
    // status "Scan failed", the empty text says it and the status line stays hidden.
    if (input.devices.isEmpty())
        model.emptyText = input.lastScanError.value_or(kNoDevices);
    // A failed scan is the store's status and its error alike: it is said once, in the content.
    model.showStatus = !input.compact && (model.emptyText.isEmpty() || model.status != model.emptyText);
    // If selectedId matches no device, no row is selected.
    for (const FlutterDeviceItem &device : input.devices)
        model.rows.append({device.id, device.name, deviceIcon(device), device.id == input.selectedId});
    return model;
}

QString DevicesPanelModel::deviceIcon(const FlutterDeviceItem &device)
{
    // Checked first, so an emulator gets its own icon whatever its kind label says.
    if (device.emulator)
        return u"rectangle.dashed"_s;
    return device.kindLabel() == "desktop"_L1 ? u"laptopcomputer"_s : u"iphone"_s;
}

} // namespace qel
