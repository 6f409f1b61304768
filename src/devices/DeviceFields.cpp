#include "devices/DeviceFields.h"

using namespace Qt::StringLiterals;

namespace qel {

QString DeviceFields::selectedDeviceLabel() const
{
    const QList<FlutterDeviceItem> list = devices();
    const QString selected = selectedId();
    // An empty selection matches no row, also a row with an empty id.
    if (!selected.isEmpty()) {
        for (const FlutterDeviceItem &device : list) {
            if (device.id == selected)
                return device.name;
        }
    }
    return list.isEmpty() ? u"No device"_s : u"Select device"_s;
}

} // namespace qel
