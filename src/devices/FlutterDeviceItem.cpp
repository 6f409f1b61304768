#include "devices/FlutterDeviceItem.h"

using namespace Qt::StringLiterals;

namespace qel {

QString FlutterDeviceItem::kindLabel() const
{
    if (emulator)
        return u"emulator"_s;
    if (category == "desktop"_L1 || platform.contains("darwin"_L1) || platform == "macos"_L1)
        return u"desktop"_s;
    return u"physical"_s;
}

} // namespace qel
