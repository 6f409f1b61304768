#pragma once

#include <QComboBox>

namespace qel {

class DeviceFields;

// The toolbar's run-mode picker, bound both ways to the device fields' mode: Run, Analyze, APK
// and iOS write "run", "analyze", "apk" and "ios".
class ModePicker final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModePicker)

public:
    explicit ModePicker(DeviceFields &devices, QWidget *parent = nullptr);

private:
    void showMode();

    DeviceFields &m_devices;
};

} // namespace qel
