#pragma once

#include <QString>

namespace qel {

// One device the Flutter tool listed: a phone, an emulator or a desktop target.
struct FlutterDeviceItem {
    QString id;
    QString name;
    QString platform = {};
    QString category = {};
    bool emulator = false;

    // "emulator", "desktop" (the desktop category, or a macOS/Darwin platform) or "physical".
    QString kindLabel() const;

    friend bool operator==(const FlutterDeviceItem &, const FlutterDeviceItem &) = default;
};

} // namespace qel
