#include "workspace/window/ModePicker.h"

#include "devices/DeviceFields.h"
#include "widgets/QELTheme.h"

using namespace Qt::StringLiterals;

namespace qel {

ModePicker::ModePicker(DeviceFields &devices, QWidget *parent) : QComboBox(parent), m_devices(devices)
{
    setObjectName(u"modePicker"_s);
    setAccessibleName(u"Run mode"_s);
    setFixedWidth(88);
    setFont(QELTheme::font(11));
    setProperty("controlSize", u"small"_s);
    addItem(u"Run"_s, u"run"_s);
    addItem(u"Analyze"_s, u"analyze"_s);
    addItem(u"APK"_s, u"apk"_s);
    addItem(u"iOS"_s, u"ios"_s);

    connect(this, &QComboBox::activated, this, [this](int index) { m_devices.setMode(itemData(index).toString()); });
    connect(&m_devices, &DeviceFields::changed, this, &ModePicker::showMode);
    showMode();
}

void ModePicker::showMode()
{
    // A mode the picker does not offer shows no option rather than a wrong one.
    setCurrentIndex(findData(m_devices.mode()));
}

} // namespace qel
