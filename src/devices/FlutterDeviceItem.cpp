/*
 * Derives a device's label, and a hash over the same five fields that equality compares, so equal
 * items hash alike.
 */
#include "devices/FlutterDeviceItem.h"

using namespace Qt::StringLiterals;

namespace qel {

QString FlutterDeviceItem::kindLabel() const
{
    // Tested first, so an emulator on a desktop platform is still labelled emulator.
    if (emulator)
        return u"emulator"_s;
    if (category == "desktop"_L1 || platform.contains("darwin"_L1) || platform == "macos"_L1)
        return u"desktop"_s;
    return u"physical"_s;
}

size_t qHash(const FlutterDeviceItem &item, size_t seed) noexcept
{
    return qHashMulti(seed, item.id, item.name, item.platform, item.category, item.emulator);
}

} // namespace qel
