/*
 * Gives page tabs and their holder the accessible roles of a tab and a tab list. Both constructors
 * register one factory, which Qt calls when an assistive tool first asks about a widget; the tab's
 * interface then reads the checked state live, and each toggle sends an event so that tools read
 * it again.
 */
#include "widgets/PageTab.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace qel {
namespace {

class PageTabAccessible final : public QAccessibleWidget
{
public:
    explicit PageTabAccessible(PageTab &tab) : QAccessibleWidget(&tab, QAccessible::PageTab) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = tab().isChecked();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &name) override
    {
        // Goes through click(), so a press from an assistive tool runs the same signals as the
        // mouse, and does nothing on a disabled tab.
        if (name == pressAction())
            tab().click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    PageTab &tab() const { return *static_cast<PageTab *>(widget()); }
};

QAccessibleInterface *makePageTabAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(PageTab::staticMetaObject.className()))
        return new PageTabAccessible(*static_cast<PageTab *>(object));
    if (className == QLatin1StringView(PageTabList::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<PageTabList *>(object), QAccessible::PageTabList);
    // Null leaves every other class to Qt's remaining factories.
    return nullptr;
}

} // namespace

PageTab::PageTab(QWidget *parent) : QToolButton(parent)
{
    // Qt ignores a factory that is already installed, so repeating this for each tab is harmless.
    QAccessible::installFactory(&makePageTabAccessible);
    setCheckable(true);
    // Assistive tools follow the page shown through the tab's selection.
    connect(this, &QToolButton::toggled, this, [this] {
        // The flag names which state changed, not its new value: it is set on unchecking too, and
        // state() tells the value.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    });
}

PageTabList::PageTabList(const QString &name, QWidget *parent) : QWidget(parent)
{
    QAccessible::installFactory(&makePageTabAccessible);
    setAccessibleName(name);
}

} // namespace qel
