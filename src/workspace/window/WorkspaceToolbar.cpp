/*
 * Lays out the toolbar as one row and keeps its changing parts in step with the workspace. The
 * constructor builds the widgets, connects the workspace's signals, then calls the show methods
 * once for the starting state. Each show method reads the current values afresh, so a signal only
 * has to say that something changed. The action buttons are made elsewhere: placeActions takes
 * them later into a layout left empty for them, and then sets the Tab order.
 */
#include "workspace/window/WorkspaceToolbar.h"

#include "common/PlainText.h"
#include "devices/DeviceFields.h"
#include "widgets/Divider.h"
#include "widgets/ElidedLabel.h"
#include "widgets/QELTheme.h"
#include "widgets/StatusDot.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectStack.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/AgentStateView.h"
#include "workspace/window/DeviceMenuButton.h"
#include "workspace/window/LayoutControls.h"
#include "workspace/window/ModePicker.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// The width a long title can be squeezed to. A shorter title keeps its own hint as the minimum: a
// hint of 90 gives 90, one of 300 gives 140.
constexpr int kTitleMinimum = 140;

QToolButton *makeBackButton(QWidget *parent)
{
    auto *back = new QToolButton(parent);
    back->setObjectName(u"back"_s);
    back->setAccessibleName(u"Back to Projects"_s);
    back->setIcon(SymbolIcon::icon(u"chevron.left"_s, QELTheme::muted(), 11));
    back->setIconSize(QSize(11, 11));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 2px; }"_s);
    return back;
}

QLabel *makeFrameworkBadge(const QString &framework, QWidget *parent)
{
    auto *badge = new QLabel(parent);
    badge->setObjectName(u"frameworkBadge"_s);
    // Set so that the label shows the text literally; by default QLabel guesses whether a text is
    // rich text.
    badge->setTextFormat(Qt::PlainText);
    badge->setText(framework);
    badge->setFont(QELTheme::font(10, QFont::DemiBold, QELTheme::Design::Monospaced));
    badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 4px; padding: 3px 7px; }"_s.arg(
        QELTheme::css(QELTheme::accent()), QELTheme::css(QELTheme::accentDim())));
    return badge;
}

// The controls under container in the order Tab visits them.
QList<QWidget *> tabStops(const QWidget &container)
{
    // The focus chain is a ring through the whole window, so the walk starts after the window and
    // stops on coming back to it. The container must already be in that window. Visibility is not
    // checked, so a hidden button gets its place in the order before it ever shows.
    QList<QWidget *> stops;
    QWidget *window = container.window();
    for (QWidget *widget = window->nextInFocusChain(); widget != window; widget = widget->nextInFocusChain()) {
        // Tests the Tab bit alone: a StrongFocus control passes, a ClickFocus one does not.
        if (container.isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
            stops.append(widget);
    }
    return stops;
}

QFrame *makeShortDivider(QWidget *parent)
{
    QFrame *divider = Divider::vertical(parent);
    divider->setFixedHeight(18);
    return divider;
}

} // namespace

WorkspaceToolbar::WorkspaceToolbar(Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_back(makeBackButton(this)),
      m_title(new ElidedLabel(Qt::ElideRight, QELTheme::font(13, QFont::DemiBold), QELTheme::text(), this)),
      m_framework(makeFrameworkBadge(workspace.stack().framework(), this)),
      m_dirtyDot(ThemedLabel::make(u"●"_s, QELTheme::font(9), QELTheme::warning(), this)),
      m_agentState(new AgentStateView(this)), m_layoutControls(new LayoutControls(workspace.state().layout(), this))
{
    setObjectName(u"toolbar"_s);
    QELTheme::fillBackground(*this, QELTheme::bgElevated());

    const QString &title = workspace.project().title();
    m_title->setObjectName(u"title"_s);
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_title->setToolTip(PlainText::toolTip(title));
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A narrow window shortens the title, never drops it; the action buttons give way first.
    m_title->setMinimumWidth(qMin(m_title->sizeHint().width(), kTitleMinimum));
    m_dirtyDot->setObjectName(u"dirtyDot"_s);
    m_dirtyDot->setAccessibleName(u"Unsaved changes"_s);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    row->addWidget(m_back);
    row->addWidget(m_title);
    row->addWidget(m_framework);
    row->addWidget(m_dirtyDot);
    row->addWidget(m_agentState);
    row->addStretch(1);
    // Sets the device dot, mode picker and action layout, which showDevicesOnline and placeActions
    // use without a null check.
    row->addWidget(buildControlGroup());
    row->addWidget(makeShortDivider(this));
    row->addWidget(m_layoutControls);

    connect(m_back, &QToolButton::clicked, this, &WorkspaceToolbar::backRequested);
    // The files decide the stack it names, and change it when a prompt's files arrive.
    connect(&m_workspace.stack(), &ProjectStack::changed, this,
            [this] { m_framework->setText(m_workspace.stack().framework()); });
    connect(&m_workspace.files(), &FilesStore::dirtyChanged, this, &WorkspaceToolbar::showDirty);
    connect(&m_workspace.devices(), &DeviceFields::changed, this, &WorkspaceToolbar::showDevicesOnline);
    // One method serves the four signals, since the state shown combines all four values. The
    // braced list compiles only while the signals have the same signature.
    const ChatStore &chat = m_workspace.chat();
    for (const auto changed : {&ChatStore::busyChanged, &ChatStore::phaseChanged, &ChatStore::agentNameChanged,
                               &ChatStore::lastModelChanged})
        connect(&chat, changed, this, &WorkspaceToolbar::showAgentState);
    // The signals report later changes only, so the first state is fetched here.
    showDirty();
    showDevicesOnline();
    showAgentState();
}

QWidget *WorkspaceToolbar::buildControlGroup()
{
    auto *group = new QWidget(this);
    group->setObjectName(u"controlGroup"_s);
    m_devicesOnline = new StatusDot(false, group);
    m_deviceMenu = new DeviceMenuButton(m_workspace.devices(), m_workspace.orchestrator(), group);
    m_modePicker = new ModePicker(m_workspace.devices(), group);
    // Made without a parent; addLayout below hands it to the group's row.
    m_actionGroup = new QHBoxLayout;
    m_actionGroup->setContentsMargins(0, 0, 0, 0);
    m_actionGroup->setSpacing(8);

    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_devicesOnline);
    row->addWidget(m_deviceMenu);
    row->addWidget(m_modePicker);
    row->addLayout(m_actionGroup);
    return group;
}

void WorkspaceToolbar::placeActions(QWidget *actions)
{
    // Comes first, as adding to the layout moves the actions into this window, whose focus chain
    // tabStops walks.
    m_actionGroup->addWidget(actions);
    // Made after the window's panes, the actions would come last in the focus chain.
    QWidget *previous = m_modePicker;
    // Both lists are complete before the first setTabOrder, which relinks the chain they are read
    // from. The layout controls are chained again too: they were made before the mode picker and
    // would otherwise be visited ahead of it. With actions A and B and layout control L, the calls
    // link picker to A, A to B and B to L.
    for (QWidget *stop : tabStops(*actions) + tabStops(*m_layoutControls)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

void WorkspaceToolbar::showDirty()
{
    m_dirtyDot->setVisible(m_workspace.files().isDirty());
}

void WorkspaceToolbar::showAgentState()
{
    const ChatStore &chat = m_workspace.chat();
    m_agentState->showState(chat.isBusy(), chat.phase(), chat.agentName(), chat.lastModel());
}

void WorkspaceToolbar::showDevicesOnline()
{
    const bool online = m_workspace.devices().online();
    m_devicesOnline->setOnline(online);
    // The dot has no text, so its state is put into words for screen readers.
    m_devicesOnline->setAccessibleName(online ? u"Local devices online"_s : u"Local devices offline"_s);
}

} // namespace qel
