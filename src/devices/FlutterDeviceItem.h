#pragma once

#include <QHashFunctions>
#include <QString>

namespace qel {

// One device of the last local scan, as the Flutter tool reported it. Identified by id.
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

size_t qHash(const FlutterDeviceItem &item, size_t seed = 0) noexcept;

} // namespace qel
