/*
 * Builds the panel's widgets once and then refills them from the store. The constructor lays out
 * the header and the scrolling content, connects the store's signals to the show methods and calls
 * those methods once for the starting state. Each show method reads the store afresh, so they can
 * run in any order and as often as needed once the widgets exist. Plan and tool rows are not
 * updated in place: a change clears the column and builds new ones. Showing and hiding the panel
 * starts and cancels its status request through m_shownRefresh.
 */
#include "environment/EnvironmentView.h"

#include "environment/EnvironmentAllowCard.h"
#include "environment/EnvironmentStore.h"
#include "environment/EnvironmentTarget.h"
#include "environment/PlanRowView.h"
#include "environment/ToolRowView.h"
#include "widgets/Divider.h"
#include "widgets/EmptyStateView.h"
#include "widgets/OutlinedCard.h"
#include "widgets/QELTheme.h"
#include "widgets/SectionLabel.h"
#include "widgets/StatusDot.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Used both between the sections and between the rows inside a section, so the whole panel keeps
// one rhythm.
constexpr int kSpacing = 14;

// A column of rows, 14 apart, hidden while it has none.
QWidget *rowColumn(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    column->hide();
    return column;
}

// Later, not at once: a row's own button may be the one whose click changed the store.
void clear(QWidget &column)
{
    // findChildren returns a list of its own, so detaching rows inside the loop does not disturb
    // the walk.
    for (QWidget *row : column.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        column.layout()->removeWidget(row);
        row->hide();
        // Detached at once, so a second clear before the event loop runs does not meet the row
        // again, and the column's own destruction cannot reach it. From here deleteLater is what
        // frees it.
        row->setParent(nullptr);
        row->deleteLater();
    }
}

} // namespace

// The header and content must be built before the connections and the first show calls, because
// those write straight to the labels and columns without a null check.
EnvironmentView::EnvironmentView(EnvironmentStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    QELTheme::fillBackground(*this, QELTheme::bg());
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(Divider::horizontal(this));
    root->addWidget(buildContent(), 1);

    connect(&store, &EnvironmentStore::onlineChanged, this, &EnvironmentView::showOnline);
    connect(&store, &EnvironmentStore::statusChanged, this, &EnvironmentView::showStatus);
    connect(&store, &EnvironmentStore::planItemsChanged, this, &EnvironmentView::showPlan);
    connect(&store, &EnvironmentStore::toolsChanged, this, &EnvironmentView::showTools);
    connect(&store, &EnvironmentStore::targetChanged, this, &EnvironmentView::followTarget);
    // The words follow the permission and the link, not only the lists.
    connect(&store, &EnvironmentStore::allowedChanged, this, &EnvironmentView::showTarget);
    // The card shown for an empty tool list is worded by the permission and the connecting flag,
    // so both signals rebuild the tools section even when the list itself has not changed.
    connect(&store, &EnvironmentStore::allowedChanged, this, &EnvironmentView::showTools);
    connect(&store, &EnvironmentStore::connectingChanged, this, &EnvironmentView::showTools);
    // Signals report only later changes; these calls bring in what the store already holds.
    showTarget();
    showOnline();
    showStatus();
    showPlan();
    showTools();
}

// Creates the labels and the dot without their final content, which showTarget and showOnline fill
// in.
QWidget *EnvironmentView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"header"_s);
    QELTheme::fillBackground(*header, QELTheme::bgElevated());
    QLabel *title = ThemedLabel::make(u"Environment"_s, QELTheme::font(15, QFont::DemiBold), QELTheme::text(), header);
    m_subtitle = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), header);
    m_subtitle->setObjectName(u"subtitle"_s);
    m_subtitle->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(m_subtitle);

    m_dot = new StatusDot(false, header);
    m_onlineText = ThemedLabel::make(QString(), QELTheme::font(11, QFont::Medium), QELTheme::muted(), header);
    m_onlineText->setObjectName(u"online"_s);

    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 20, 14);
    // The texts take all the spare width, which keeps the dot and its word at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_onlineText, 0, Qt::AlignVCenter);
    return header;
}

QWidget *EnvironmentView::buildContent()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"scroll"_s);
    // The content takes the width of the viewport, which is what makes the wrapped texts wrap to
    // the panel.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Texts wrap or shorten and the card's buttons shorten their titles, so nothing widens it past
    // the side panel; were something to, it would scroll sideways rather than be cut off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"content"_s);
    QELTheme::fillBackground(*content, QELTheme::bg());

    m_card = new EnvironmentAllowCard(m_store, content);
    m_status = ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), content);
    m_status->setObjectName(u"status"_s);
    m_status->setWordWrap(true);
    // A long word from the service is cut at the edge rather than widening the panel.
    m_status->setMinimumWidth(1);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_planCaption = new SectionLabel(u"INSTALL PLAN"_s, content);
    m_planCaption->setObjectName(u"planCaption"_s);
    m_planRows = rowColumn(content);
    m_planRows->setObjectName(u"planRows"_s);
    m_toolsCaption = new SectionLabel(u"DETECTED TOOLS"_s, content);
    m_toolsCaption->setObjectName(u"toolsCaption"_s);
    m_toolRows = rowColumn(content);
    m_toolRows->setObjectName(u"toolRows"_s);
    m_emptyCard = rowColumn(content);
    m_emptyCard->setObjectName(u"emptyCard"_s);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(kSpacing);
    // The order here is the order on screen. The casts give the list a single element type, since
    // the members are pointers to different widget classes.
    for (QWidget *element :
         {static_cast<QWidget *>(m_card), static_cast<QWidget *>(m_status), static_cast<QWidget *>(m_planCaption),
          m_planRows, static_cast<QWidget *>(m_toolsCaption), m_toolRows, m_emptyCard})
        column->addWidget(element);
    // Takes up the spare height, so a short panel keeps its sections at the top instead of
    // spreading them out.
    column->addStretch();
    // Done after the layout is filled, as the scroll area sizes itself by the layout it finds. It
    // also becomes the owner of the content.
    scroll->setWidget(content);
    return scroll;
}

void EnvironmentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a minimised window being restored.
    // The section was not opened anew, so nothing is asked.
    if (event->spontaneous())
        return;
    // Asked again every time the section comes into view, whatever the store is doing.
    askForStatus();
}

void EnvironmentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The counterpart of showEvent: minimising the window leaves the request running, while
    // switching to another section cancels it.
    if (!event->spontaneous())
        m_shownRefresh.cancel();
}

// The status shown was asked for the former target: it is asked again while the panel shows.
void EnvironmentView::followTarget()
{
    showTarget();
    // A hidden panel can skip this, because showEvent asks with whatever target is current by
    // then.
    if (isVisible())
        askForStatus();
}

void EnvironmentView::askForStatus()
{
    // The token comes from the slot that hideEvent cancels, which ties the request to the time the
    // panel is shown.
    m_store.refresh(m_store.target().id, m_shownRefresh.renew());
}

// Takes plain values rather than the store, so the wording depends on nothing else. Not allowed
// with the Next.js target gives "Allow local tools so Qel can install Next.js requirements on this
// computer".
QString EnvironmentView::subtitle(bool allowed, const EnvironmentTarget &target)
{
    const QString requirements = target.tools + u" requirements on this computer"_s;
    return allowed ? u"Local tools allowed — Qel can install "_s + requirements
                   : u"Allow local tools so Qel can install "_s + requirements;
}

// The permission is tested first, so connecting matters only once it is granted: not allowed but
// connecting still reads "Tools not scanned".
EnvironmentView::EmptyText EnvironmentView::emptyText(bool allowed, bool connecting)
{
    const QString tools = u"Node, Flutter, CocoaPods, and Xcode"_s;
    if (!allowed)
        return {u"Tools not scanned"_s, u"Allow local tools to detect "_s + tools + u" on this computer."_s};
    if (connecting)
        return {u"Scanning tools…"_s, u"Qel is looking for "_s + tools + u" on this computer."_s};
    return {u"No tools reported yet"_s, u"Press Re-scan & install to detect "_s + tools + u" on this computer."_s};
}

void EnvironmentView::showTarget()
{
    m_subtitle->setText(subtitle(m_store.allowed(), m_store.target()));
}

void EnvironmentView::showOnline()
{
    m_dot->setOnline(m_store.online());
    m_onlineText->setText(m_store.online() ? u"Online"_s : u"Offline"_s);
}

void EnvironmentView::showStatus()
{
    m_status->setText(m_store.status());
    // An empty status hides the label, so it leaves no gap between the card and the sections
    // below.
    m_status->setVisible(!m_store.status().isEmpty());
}

// The caption and the column are shown or hidden together, so an empty plan leaves no heading
// behind.
void EnvironmentView::showPlan()
{
    clear(*m_planRows);
    for (const PlanToolRow &item : m_store.planItems())
        m_planRows->layout()->addWidget(new PlanRowView(item, m_planRows));
    const bool any = !m_store.planItems().isEmpty();
    m_planCaption->setVisible(any);
    m_planRows->setVisible(any);
}

// Either the tool rows or the empty card is visible, never both. Both columns are cleared first,
// since the last call may have filled either one.
void EnvironmentView::showTools()
{
    clear(*m_toolRows);
    clear(*m_emptyCard);
    const QList<ToolRow> &tools = m_store.tools();
    for (const ToolRow &tool : tools)
        m_toolRows->layout()->addWidget(new ToolRowView(tool, m_toolRows));
    m_toolsCaption->setVisible(!tools.isEmpty());
    m_toolRows->setVisible(!tools.isEmpty());
    m_emptyCard->setVisible(tools.isEmpty());
    if (!tools.isEmpty())
        return;

    // No button of its own: the permission card's is the one way to allow, and a second control of
    // the same name would read as another action.
    const EmptyText text = emptyText(m_store.allowed(), m_store.connecting());
    const EmptyStateView::Content empty{.icon = u"cpu"_s, .title = text.title, .message = text.message};
    auto *card = new OutlinedCard(10, QELTheme::bgElevated(), QELTheme::border(), m_emptyCard);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(new EmptyStateView(empty, card));
    m_emptyCard->layout()->addWidget(card);
}

} // namespace qel
