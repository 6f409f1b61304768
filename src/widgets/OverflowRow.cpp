#include "widgets/OverflowRow.h"

#include "widgets/ElidedLabel.h"
#include "widgets/MenuButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kMoreIconSize = 12;

// What an entry of the menu reads for a control that is no button: its text, or the text of the
// first label in it.
QString readableText(const QWidget &control)
{
    if (const auto *label = qobject_cast<const QLabel *>(&control))
        return label->text();
    if (const auto *label = qobject_cast<const ElidedLabel *>(&control))
        return label->text();
    if (!control.accessibleName().isEmpty())
        return control.accessibleName();
    for (const QWidget *child : control.findChildren<QWidget *>()) {
        if (qobject_cast<const QLabel *>(child) || qobject_cast<const ElidedLabel *>(child))
            return readableText(*child);
    }
    return {};
}

void addButtonEntry(QMenu &menu, QAbstractButton &button)
{
    // The name the button goes by (its whole title, or what tells it apart from a namesake).
    QString text = button.accessibleName().isEmpty() ? button.text() : button.accessibleName();
    // An entry that is off says why in its own words, as the button's tooltip does: assistive
    // tools read a menu entry's text and nothing else.
    if (!button.isEnabled() && !button.toolTip().isEmpty())
        text += u" — "_s + button.toolTip();
    QAction *entry = menu.addAction(button.icon(), text);
    entry->setEnabled(button.isEnabled());
    entry->setToolTip(button.toolTip());
    // After the menu has closed, as a click on the control itself would run.
    QObject::connect(entry, &QAction::triggered, &button, &QAbstractButton::click, Qt::QueuedConnection);
}

// A button is one entry; another control is its text, read only, then an entry for each button
// it shows.
void addEntries(QMenu &menu, QWidget &control)
{
    if (auto *button = qobject_cast<QAbstractButton *>(&control)) {
        addButtonEntry(menu, *button);
        return;
    }
    if (const QString text = readableText(control); !text.isEmpty())
        menu.addAction(text)->setEnabled(false);
    for (QAbstractButton *button : control.findChildren<QAbstractButton *>()) {
        if (!button->isHidden())
            addButtonEntry(menu, *button);
    }
}

} // namespace

OverflowRow::OverflowRow(int spacing, const QString &menuName, QWidget *parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_more(new QToolButton(this)), m_menu(new QMenu(m_more))
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    m_layout->addWidget(m_more);

    m_more->setObjectName(u"more"_s);
    m_more->setIcon(SymbolIcon::icon(u"ellipsis"_s, QELTheme::text(), kMoreIconSize));
    m_more->setIconSize(QSize(kMoreIconSize, kMoreIconSize));
    m_more->setToolTip(menuName);
    m_more->setAccessibleName(menuName);
    MenuButton::attach(*m_more, m_menu);
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setStyleSheet(u"QToolButton { border: 1px solid %1; border-radius: 5px; background: %2; padding: 3px 6px; }"
                          "QToolButton:hover { background: %1; }"_s.arg(QELTheme::css(QELTheme::borderStrong()),
                                                                        QELTheme::css(QELTheme::inputFill()))
                          + MenuButton::noArrowStyle());
    m_more->hide();
    // Disabled entries say why in their tooltips.
    m_menu->setToolTipsVisible(true);
    connect(m_menu, &QMenu::aboutToShow, this, &OverflowRow::fillMenu);
}

void OverflowRow::addControl(QWidget *control, Placement placement)
{
    m_layout->insertWidget(m_layout->count() - 1, control);
    m_items.append({control, placement, false, true});
    refit();
}

void OverflowRow::addDivider(QWidget *divider)
{
    m_layout->insertWidget(m_layout->count() - 1, divider);
    m_items.append({divider, Placement::Overflows, true, true});
}

void OverflowRow::setWanted(QWidget *control, bool wanted)
{
    for (Item &item : m_items) {
        if (item.widget == control && item.wanted != wanted) {
            item.wanted = wanted;
            refit();
        }
    }
}

bool OverflowRow::isWanted(const QWidget *control) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).widget == control)
            return wanted(i);
    }
    return false;
}

bool OverflowRow::wanted(qsizetype index) const
{
    for (qsizetype i = index; i < m_items.size(); ++i) {
        if (!m_items.at(i).divider)
            return m_items.at(i).wanted;
    }
    return false;
}

QList<QWidget *> OverflowRow::overflowed() const
{
    QList<QWidget *> controls;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        if (!item.divider && !item.inRow && item.wanted)
            controls.append(item.widget);
    }
    return controls;
}

int OverflowRow::widthOf(const QWidget *widget) const
{
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).width();
}

QSize OverflowRow::sizeHint() const
{
    int width = 0;
    int height = m_more->sizeHint().height();
    int shown = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!wanted(i))
            continue;
        width += widthOf(m_items.at(i).widget);
        height = qMax(height, m_items.at(i).widget->sizeHint().height());
        ++shown;
    }
    return {width + m_layout->spacing() * qMax(shown - 1, 0), height};
}

// The fixed controls at their smallest (a button whose title shortens takes less than its whole
// title) and the More button.
QSize OverflowRow::minimumSizeHint() const
{
    int width = 0;
    bool canOverflow = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        if (!wanted(i))
            continue;
        if (item.placement == Placement::Fixed)
            width +=
                item.widget->minimumSizeHint().expandedTo(item.widget->minimumSize()).width() + m_layout->spacing();
        else
            canOverflow = true;
    }
    if (canOverflow)
        width += widthOf(m_more);
    else
        width -= qMin(width, m_layout->spacing());
    return {width, sizeHint().height()};
}

bool OverflowRow::event(QEvent *event)
{
    // A control changed its text or its size: the row fits again, and its own size changed too.
    if (event->type() == QEvent::LayoutRequest && !m_fitting)
        refit();
    return QWidget::event(event);
}

// At once, not a frame later: the room the row's holder gives it follows its new size before the
// controls are fitted into it, so what the owner shows is in place when it returns.
void OverflowRow::refit()
{
    updateGeometry();
    if (QLayout *holder = parentWidget() ? parentWidget()->layout() : nullptr)
        holder->activate();
    fit();
}

// Once the row is in the window it shows in, Tab visits the controls in their order and More after
// them, wherever they were made.
void OverflowRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fit();
    if (m_tabOrdered)
        return;
    m_tabOrdered = true;
    QWidget *previous = nullptr;
    for (const Item &item : std::as_const(m_items)) {
        if (item.divider)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, item.widget);
        previous = item.widget;
    }
    if (previous)
        QWidget::setTabOrder(previous, m_more);
}

void OverflowRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit();
}

// The controls stay in order: once one does not fit, those after it go to the menu too, but the
// fixed ones.
void OverflowRow::fit()
{
    if (m_fitting)
        return;
    const QScopedValueRollback fitting(m_fitting, true);
    const int spacing = m_layout->spacing();
    // A row not on screen has no width of its own yet: it holds every control it is given.
    const bool everyOne = !isVisible() || sizeHint().width() <= width();
    int room = width() + spacing;
    if (!everyOne) {
        room -= widthOf(m_more) + spacing;
        for (const Item &item : std::as_const(m_items)) {
            if (item.placement == Placement::Fixed && item.wanted && !item.divider)
                room -= widthOf(item.widget) + spacing;
        }
    }
    bool full = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        Item &item = m_items[i];
        if (item.divider)
            continue;
        if (!item.wanted || everyOne || item.placement == Placement::Fixed) {
            item.inRow = item.wanted;
            continue;
        }
        int needed = widthOf(item.widget) + spacing;
        if (i > 0 && m_items.at(i - 1).divider)
            needed += widthOf(m_items.at(i - 1).widget) + spacing;
        full = full || needed > room;
        item.inRow = !full;
        if (item.inRow)
            room -= needed;
    }
    bool anyOverflowed = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        Item &item = m_items[i];
        if (item.divider) {
            const qsizetype next = i + 1;
            item.inRow = next < m_items.size() && !m_items.at(next).divider && m_items.at(next).inRow;
        }
        item.widget->setVisible(item.inRow);
        anyOverflowed = anyOverflowed || (!item.divider && item.wanted && !item.inRow);
    }
    m_more->setVisible(anyOverflowed);
}

void OverflowRow::fillMenu()
{
    m_menu->clear();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        if (item.divider || item.inRow || !item.wanted)
            continue;
        // A divider before the control parts its group from the entries before it.
        if (i > 0 && m_items.at(i - 1).divider && !m_menu->isEmpty())
            m_menu->addSeparator();
        addEntries(*m_menu, *item.widget);
    }
}

} // namespace qel
