/*
 * Shows the selected device's label on a button that paints itself and opens a menu of devices. A
 * change in the device fields leads to showDevices, which stores the label and asks for a new size
 * and repaint only if it differs. The menu is rebuilt from the fields at each opening; its entries
 * set the selected id or start a rescan and never touch the label directly.
 */
#include "workspace/window/DeviceMenuButton.h"

#include "common/PlainText.h"
#include "devices/DeviceFields.h"
#include "widgets/MenuButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// sizeHint and paintEvent both work from these sizes; a gap or symbol added to one has to be added
// to the other, or the content no longer fits the button.
constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kGap = 6;
constexpr int kPhoneSize = 11;
constexpr int kChevronSize = 8;
constexpr int kMaxLabelWidth = 200;
constexpr qreal kRadius = 6;

QFont labelFont()
{
    return QELTheme::font(11, QFont::Medium);
}

} // namespace

DeviceMenuButton::DeviceMenuButton(DeviceFields &devices, WorkspaceOrchestrator &orchestrator, QWidget *parent)
    : QToolButton(parent), m_devices(devices), m_orchestrator(orchestrator), m_menu(new QMenu(this))
{
    setObjectName(u"deviceMenu"_s);
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    MenuButton::attach(*this, m_menu);
    // Built as it opens: an entry's own click may change the list it belongs to.
    connect(m_menu, &QMenu::aboutToShow, this, &DeviceMenuButton::fillMenu);
    connect(&m_devices, &DeviceFields::changed, this, &DeviceMenuButton::showDevices);
    showDevices();
}

void DeviceMenuButton::showDevices()
{
    // Every line of a run changes the device fields; the label seldom does.
    QString label = m_devices.selectedDeviceLabel();
    if (label == m_label)
        return;
    m_label = std::move(label);
    setAccessibleName(m_label);
    // The size hint depends on the label's width, so the layout has to ask for it again; update
    // alone would repaint at the old size.
    updateGeometry();
    update();
}

void DeviceMenuButton::fillMenu()
{
    // Clearing deletes the menu's own actions and their connections with them, so repeated
    // openings do not pile up entries.
    m_menu->clear();
    const QList<FlutterDeviceItem> devices = m_devices.devices();
    for (const FlutterDeviceItem &device : devices) {
        // Each entry's handler keeps its own copy of the id, because the list is gone by the time
        // of a click.
        QAction *entry = m_menu->addAction(PlainText::actionText(device.name));
        // Choosing a device only selects it: no scan, no connection.
        connect(entry, &QAction::triggered, &m_devices,
                [fields = &m_devices, id = device.id] { fields->setSelectedId(id); });
    }
    if (devices.isEmpty())
        m_menu->addAction(u"No devices"_s)->setEnabled(false);
    m_menu->addSeparator();
    QAction *rescan = m_menu->addAction(u"Rescan"_s);
    connect(rescan, &QAction::triggered, &m_orchestrator,
            [orchestrator = &m_orchestrator] { orchestrator->rescanDevices(); });
}

QString DeviceMenuButton::shownLabel() const
{
    // A label of up to 200 pixels stays as it is; a wider one is cut to fit and ends in "…".
    return fontMetrics().elidedText(m_label, Qt::ElideRight, kMaxLabelWidth);
}

QSize DeviceMenuButton::sizeHint() const
{
    const int text = fontMetrics().horizontalAdvance(shownLabel());
    // Follows the painting from left to right: a text 80 wide gives 10 + 11 + 6 + 80 + 6 + 8 + 10
    // = 131.
    const int width = kPadX + kPhoneSize + kGap + text + kGap + kChevronSize + kPadX;
    const int height = qMax(fontMetrics().height(), kPhoneSize) + 2 * kPadY;
    return {width, height};
}

void DeviceMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the border inside
    // the widget and on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QELTheme::border(), 1));
    painter.setBrush(QELTheme::panel());
    painter.drawRoundedRect(frame, kRadius, kRadius);

    const qreal dpr = devicePixelRatioF();
    int x = kPadX;
    // Draws at `x`, centred in height, then moves `x` past the symbol and a gap. With a text 80
    // wide, the phone stands at 10, the text at 27 and the chevron at 113.
    const auto drawSymbol = [&](const QString &symbol, int size) {
        painter.drawPixmap(x, (height() - size) / 2, SymbolIcon::pixmap(symbol, size, QELTheme::text(), dpr));
        x += size + kGap;
    };
    drawSymbol(u"iphone"_s, kPhoneSize);
    const QString text = shownLabel();
    const int textWidth = fontMetrics().horizontalAdvance(text);
    painter.setPen(QELTheme::text());
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    x += textWidth + kGap;
    drawSymbol(u"chevron.down"_s, kChevronSize);
}

} // namespace qel
