#include "workspace/window/ModePicker.h"

#include "devices/DeviceFields.h"
#include "widgets/QELTheme.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// On Linux, Qt names a combo box after its value, which here is "Run", the Run button's name too:
// assistive tools read the picker by its own name, and its mode as its value.
class ModePickerAccessible final : public QAccessibleWidget
{
public:
    explicit ModePickerAccessible(ModePicker &picker) : QAccessibleWidget(&picker, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return picker().currentText();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker().view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == picker().view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            picker().showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    ModePicker &picker() const { return *static_cast<ModePicker *>(widget()); }
};

QAccessibleInterface *makeModePickerAccessible(const QString &className, QObject *object)
{
    auto *picker = qobject_cast<ModePicker *>(object);
    return picker && className == QLatin1StringView(ModePicker::staticMetaObject.className())
               ? new ModePickerAccessible(*picker)
               : nullptr;
}

} // namespace

ModePicker::ModePicker(DeviceFields &devices, QWidget *parent) : QComboBox(parent), m_devices(devices)
{
    // Before anything of the picker is announced: an announcement makes Qt create and keep the
    // picker's accessible interface, which it would then make without the factory.
    QAccessible::installFactory(&makeModePickerAccessible);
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
