/*
 * Builds a fixed frame of header, status, empty text and scrolling list once, then fills it from
 * each model passed to showModel. Header and texts are refreshed at every call, but the row
 * buttons are rebuilt only when the rows differ from those last shown. Presses leave as signals,
 * and a new selection appears when the owner passes a model that has it.
 */
#include "workspace/panels/DevicesPanel.h"

#include "widgets/DisabledReason.h"
#include "widgets/ElidedLabel.h"
#include "widgets/QELTheme.h"
#include "widgets/StatusDot.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "widgets/ToggleAction.h"
#include "workspace/panels/PanelLook.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace qel {

DevicesPanel::DevicesPanel(QWidget *parent)
    : QWidget(parent), m_dot(new StatusDot(false, this)),
      m_online(ThemedLabel::make(QString(), QELTheme::font(11, QFont::DemiBold), QELTheme::text(), this)),
      m_host(ThemedLabel::make(QString(), QELTheme::font(10), QELTheme::muted(), this)),
      m_rescan(new QPushButton(this)),
      m_status(ThemedLabel::make(QString(), QELTheme::font(10), QELTheme::muted(), this)),
      m_emptyText(ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), this)),
      m_scroll(new QScrollArea(this))
{
    setObjectName(u"devicesPanel"_s);
    m_online->setObjectName(u"onlineText"_s);
    m_host->setObjectName(u"deviceHost"_s);
    // The online text keeps its room; the host name gives way first.
    m_online->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Ignored lets the label shrink below its text's width, so a long host name can't force the
    // panel wider.
    m_host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_rescan->setObjectName(u"rescan"_s);
    // Inside a dialog, an auto-default button could be pressed by Enter meant for another field.
    m_rescan->setAutoDefault(false);
    m_rescan->setFont(QELTheme::font(11));
    m_rescan->setCursor(Qt::PointingHandCursor);
    // "…" says nothing to assistive tools; the name stays.
    m_rescan->setAccessibleName(u"Rescan"_s);
    m_status->setObjectName(u"deviceStatus"_s);
    m_status->setWordWrap(true);
    m_status->setContentsMargins(12, 0, 12, 6);
    m_emptyText->setObjectName(u"devicesEmptyText"_s);
    m_emptyText->setWordWrap(true);
    m_emptyText->setContentsMargins(12, 12, 12, 12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(10);
    header->addWidget(m_dot);
    header->addWidget(m_online);
    header->addWidget(m_host, 1);
    // Without a host name the room goes to this space, not to the button.
    header->addStretch(0);
    header->addWidget(m_rescan);

    m_scroll->setObjectName(u"deviceList"_s);
    // The rows take the viewport's width, and with no horizontal bar a long device name is elided
    // instead of scrolled.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(m_scroll);
    rows->setAutoFillBackground(false);
    m_rowLayout = new QVBoxLayout(rows);
    m_rowLayout->setContentsMargins(8, 0, 8, 8);
    m_rowLayout->setSpacing(4);
    // A few rows stay together at the top instead of spreading over the height.
    m_rowLayout->setAlignment(Qt::AlignTop);
    // The layout has to be on the widget before this call. The scroll area takes ownership of the
    // widget.
    m_scroll->setWidget(rows);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(m_status);
    column->addWidget(m_emptyText);
    column->addWidget(m_scroll, 1);
    // While the list is hidden its stretch doesn't count, and this space takes the spare height so
    // the header and texts stay at the top. While the list shows, its stretch of 1 wins over the 0
    // here.
    column->addStretch(0);

    connect(m_rescan, &QPushButton::clicked, this, &DevicesPanel::rescanRequested);
    // An empty input gives the labels their first texts: offline, Rescan enabled and the hint that
    // there are no devices.
    showModel(DevicesPanelModel::make({}));
}

// The button is returned without a parent and gets one when showModel adds it to the row layout.
// The tint, icon colour and check mark are fixed here from row.selected, so a changed selection
// needs a new button.
QWidget *DevicesPanel::makeRow(const DevicesPanelModel::Row &row)
{
    auto *button = new QPushButton;
    button->setObjectName(u"device"_s);
    button->setAccessibleName(row.name);
    button->setCheckable(true);
    button->setChecked(row.selected);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    QColor fill = QELTheme::accent();
    // One tenth opacity keeps the accent a tint behind the row's text.
    fill.setAlphaF(0.1);
    button->setStyleSheet(u"QPushButton { background: %1; border: none; border-radius: 6px; padding: 0; }"_s.arg(
        row.selected ? QELTheme::css(fill) : u"transparent"_s));

    auto *icon = new QLabel(button);
    icon->setPixmap(SymbolIcon::pixmap(row.icon, 11, row.selected ? QELTheme::accent() : QELTheme::muted(),
                                       button->devicePixelRatioF()));
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(row.icon);
    icon->setObjectName(u"deviceIcon"_s);
    // A long name stays on one line.
    auto *name = new ElidedLabel(Qt::ElideRight, QELTheme::font(11, QFont::Medium), QELTheme::text(), button);
    name->setObjectName(u"deviceName"_s);
    name->setText(row.name);
    name->setAccessibleName(row.name);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addWidget(name, 1);
    if (row.selected) {
        auto *check = new QLabel(button);
        check->setObjectName(u"check"_s);
        check->setAccessibleName(u"Selected"_s);
        check->setPixmap(SymbolIcon::pixmap(u"checkmark"_s, 9, QELTheme::success(), button->devicePixelRatioF()));
        layout->addWidget(check);
    }
    // A push button's size hint counts its own text and icon, which are unset here, and not the
    // layout inside it. Without this minimum the row could be too low for its contents.
    button->setMinimumHeight(layout->sizeHint().height());
    // The handler outlives the row reference, so it keeps its own copy of the id.
    const QString id = row.id;
    ToggleAction::connect(*button, this, [this, button, id](bool) {
        // Another press on the selected row leaves it selected.
        ToggleAction::show(*button, true);
        // Emitted last, since a receiver may call showModel, which can replace this very button.
        Q_EMIT deviceSelected(id);
    });
    return button;
}

void DevicesPanel::showModel(const DevicesPanelModel &model)
{
    m_dot->setOnline(model.online);
    m_online->setText(model.onlineText);
    m_host->setText(model.hostText);
    m_host->setVisible(!model.hostText.isEmpty());
    m_rescan->setText(model.rescanTitle);
    // The reason fits the one case that disables the button: the model does so only while
    // connecting.
    DisabledReason::apply(*m_rescan, model.rescanEnabled, u"Looking for devices…"_s);
    m_status->setText(model.status);
    m_status->setVisible(model.showStatus);
    m_emptyText->setText(model.emptyText);
    // The empty text and the list swap places: exactly one of them is visible, depending on
    // whether there are rows.
    m_emptyText->setVisible(model.rows.isEmpty());
    m_scroll->setVisible(!model.rows.isEmpty());
    // Rows compare by id, name, icon and selection. Keeping equal ones spares the buttons, with
    // their focus, when only the status or header changed. The flag lets the very first call
    // through, when the remembered list is empty simply because nothing was shown yet.
    if (m_shownOnce && model.rows == m_shownRows)
        return;
    m_shownOnce = true;
    m_shownRows = model.rows;
    PanelLook::clearRows(*m_rowLayout);
    for (const DevicesPanelModel::Row &row : model.rows)
        m_rowLayout->addWidget(makeRow(row));
}

} // namespace qel
