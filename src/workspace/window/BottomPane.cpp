/*
 * Joins the workspace's stores to a tab bar and a stack of panels. The constructor builds the
 * panels and the bar, connects the stores' signals and draws once; after that, signals lead to the
 * show methods, which read the current state afresh. Tab and tool changes pass through showTools
 * and end in fitTabs, since each may alter the room the bar needs. Log changes take a slower path
 * through a timer, so that a burst of them costs one redraw. Buttons act on the layout, the stores
 * or the orchestrator, and the result comes back through the signals.
 */
#include "workspace/window/BottomPane.h"

#include "common/AppPaths.h"
#include "devices/DeviceFields.h"
#include "widgets/DisabledReason.h"
#include "widgets/MiniButton.h"
#include "widgets/OverflowRow.h"
#include "widgets/PageTab.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "widgets/ToggleAction.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/LogClipboard.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/orchestration/BuildOutput.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/ProjectStack.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/BuildPipelinePanel.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/panels/IssuesPanel.h"
#include "workspace/panels/LiveRunChip.h"
#include "workspace/panels/OutputPanel.h"
#include "workspace/panels/TerminalPanel.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/PanelWiring.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Room between the tools of the selected tab and the buttons that maximise or hide the pane.
constexpr int kBeforeControls = 6;
// Between a tab's symbol and its name.
constexpr int kTabLabelSpacing = 5;

// Sets what stays the same for a tab; symbol, colours and checked state depend on the selection
// and come from styleTabButton. The text remains set when fitTabs shows symbols only, so the name
// can return.
QToolButton *makeTabButton(BottomTab tab, QWidget *parent)
{
    auto *button = new PageTab(parent);
    const QString label = rawValue(tab);
    button->setObjectName(u"tab"_s + label);
    button->setText(label);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(10, 10));
    button->setFont(QELTheme::font(11, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Runs for both the selected tab and the others. The symbol is a drawn image that a style sheet's
// colour does not reach, so it is made anew in the text's colour.
void styleTabButton(QToolButton &button, BottomTab tab, bool selected)
{
    const QColor color = selected ? QELTheme::text() : QELTheme::muted();
    ToggleAction::show(button, selected);
    button.setIcon(SymbolIcon::icon(icon(tab), color, 10));
    // The first arg call fills %1 and %2 together and the second fills %3, giving "spacing: 5px".
    button.setStyleSheet(u"QToolButton { color: %1; background: %2; border: none; border-radius: 5px;"
                         " padding: 6px 10px; spacing: %3px; }"_s
                             .arg(QELTheme::css(color), selected ? QELTheme::css(QELTheme::bg()) : u"transparent"_s)
                             .arg(kTabLabelSpacing));
}

QToolButton *makeWindowControl(const QString &symbol, const QString &name, QWidget *parent)
{
    // No help text: the name is for assistive tools.
    QToolButton *button = SymbolButton::make(symbol, 9, QELTheme::muted(), QString(), parent);
    button->setAccessibleName(name);
    return button;
}

// The two logs are not merged: a session with 3 lines hides a device job with 12, and the job's 12
// are used once the session has none.
QStringList buildLog(const Workspace &workspace)
{
    const QStringList session = workspace.buildSession().logs();
    return session.isEmpty() ? workspace.devices().jobLogs() : session;
}

} // namespace

// Members are initialised in the order the header declares them, so m_stack exists before the two
// panels that take it as their parent.
BottomPane::BottomPane(Workspace &workspace, LiveRunSession &liveRun, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_liveRun(liveRun), m_stack(new QStackedWidget(this)),
      m_terminalPanel(new TerminalPanel(workspace.terminal(), workspace.selectAllLogs(), m_stack)),
      m_outputPanel(new OutputPanel(workspace.selectAllLogs(), m_stack))
{
    setObjectName(u"bottomPaneView"_s);
    QELTheme::fillBackground(*this, QELTheme::bg());
    // The map, not the stack's index, ties a tab to its page, so the order of adding pages does
    // not matter.
    m_contents.insert(BottomTab::Terminal, m_terminalPanel);
    m_contents.insert(BottomTab::Output, m_outputPanel);
    m_stack->addWidget(m_terminalPanel);
    m_stack->addWidget(m_outputPanel);
    // These panels are created without the stack as parent; addWidget below makes it their owner.
    const std::pair<BottomTab, QWidget *> panels[] = {
        {BottomTab::Issues, PanelWiring::issuesPanel(workspace)},
        {BottomTab::Devices, PanelWiring::devicesPanel(workspace, true)},
        {BottomTab::Build, PanelWiring::buildPanel(workspace)},
    };
    for (const auto &[tab, panel] : panels) {
        m_contents.insert(tab, panel);
        m_stack->addWidget(panel);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must come before the show methods and the connections to them: it creates the tabs, tools
    // and labels they dereference.
    column->addWidget(buildTabBar());
    column->addWidget(m_stack, 1);

    // Single shot, so the timer rests until refreshOutputSoon starts it again.
    m_outputRefresh.setSingleShot(true);
    m_outputRefresh.setInterval(kRefreshPause);
    connect(&m_outputRefresh, &QTimer::timeout, this, &BottomPane::showOutput);

    WorkspaceLayout &layout = m_workspace.state().layout();
    connect(&layout, &WorkspaceLayout::bottomTabChanged, this, &BottomPane::showTab);
    const TerminalStore &terminal = m_workspace.terminal();
    connect(&terminal, &TerminalStore::linesChanged, this, &BottomPane::showTerminalTools);
    connect(&terminal, &TerminalStore::cwdChanged, this, &BottomPane::showTerminalTools);
    // A device change updates the buttons at once but the log only after the pause; the build
    // session below is treated alike.
    connect(&m_workspace.devices(), &DeviceFields::changed, this, &BottomPane::showBuildTools);
    connect(&m_workspace.devices(), &DeviceFields::changed, this, &BottomPane::refreshOutputSoon);
    connect(&m_workspace.buildSession(), &BuildSessionFields::changed, this, &BottomPane::showBuildTools);
    connect(&m_workspace.buildSession(), &BuildSessionFields::changed, this, &BottomPane::refreshOutputSoon);
    connect(&m_workspace.chat(), &ChatStore::busyChanged, this, &BottomPane::showBuildTools);
    connect(&m_workspace.state(), &WorkspaceState::chatBuildRunningChanged, this, &BottomPane::showBuildTools);
    connect(&m_workspace.presence(), &ProjectPresence::missingChanged, this, &BottomPane::showBuildTools);
    connect(&m_liveRun, &LiveRunSession::changed, this, &BottomPane::refreshOutputSoon);
    connect(&m_liveRun, &LiveRunSession::changed, this, &BottomPane::showLiveChips);
    connect(&m_workspace.stack(), &ProjectStack::changed, this, &BottomPane::refreshOutputSoon);
    showTab();
    showTerminalTools();
    showBuildTools();
    showLiveChips();
    // Called directly, so the Output tab has its content without waiting for the timer.
    showOutput();
}

// Lays out the tabs at the left, then a stretch, the selected tab's tools and the two pane
// controls. It stores the bar in m_tabBar, which fitTabs measures.
QWidget *BottomPane::buildTabBar()
{
    auto *bar = new QWidget(this);
    m_tabBar = bar;
    bar->setObjectName(u"bottomTabBar"_s);
    QELTheme::fillBackground(*bar, QELTheme::bgElevated());
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 16, 4);
    row->setSpacing(2);
    auto *tabs = new PageTabList(u"Bottom panel tabs"_s, bar);
    tabs->setObjectName(u"bottomTabs"_s);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(row->spacing());
    row->addWidget(tabs);
    WorkspaceLayout &layout = m_workspace.state().layout();
    for (const BottomTab tab : allBottomTabs) {
        QToolButton *button = makeTabButton(tab, tabs);
        m_tabs.insert(tab, button);
        tabRow->addWidget(button);
        // A toggle of the selected tab unchecks it; showing the tab again checks it back.
        ToggleAction::connect(*button, this, [this, &layout, tab](bool) {
            layout.setBottomTab(tab);
            showTab();
        });
    }
    row->addStretch(1);
    m_tools = new OverflowRow(6, u"Bottom panel actions"_s, bar);
    m_tools->setObjectName(u"tools"_s);
    // Both sets of tools go into the same row for good; showTools later says which are wanted.
    addTerminalTools();
    addBuildTools();
    row->addWidget(m_tools);
    row->addSpacing(kBeforeControls);

    QToolButton *maximise = makeWindowControl(u"arrow.up.left.and.arrow.down.right"_s, u"Maximize panel"_s, bar);
    maximise->setObjectName(u"maximize"_s);
    QToolButton *hide = makeWindowControl(u"minus"_s, u"Hide panel"_s, bar);
    hide->setObjectName(u"hide"_s);
    row->addWidget(maximise);
    row->addWidget(hide);
    connect(maximise, &QToolButton::clicked, this, &BottomPane::toggleMaximised);
    // The pane does not hide itself; it only records the wish in the layout.
    connect(hide, &QToolButton::clicked, &layout, [&layout] { layout.setShowBottom(false); });
    return bar;
}

void BottomPane::addTerminalTools()
{
    m_cwd = ThemedLabel::make(QString(), QELTheme::font(9, QFont::Normal, QELTheme::Design::Monospaced),
                              QELTheme::faint(), m_tools);
    m_cwd->setObjectName(u"cwd"_s);
    m_terminalChip = new LiveRunChip(m_liveRun, m_tools);
    m_terminalCopy = MiniButton::make(u"Copy All"_s, m_tools);
    m_terminalSelect = MiniButton::make(u"Select All"_s, m_tools);
    QPushButton *clear = MiniButton::make(u"Clear"_s, m_tools);
    QPushButton *bridgeLog = MiniButton::make(u"Bridge log"_s, m_tools);
    m_tools->addControl(m_cwd);
    m_tools->addControl(m_terminalChip);
    // These depend on the tab alone. The chip is left out because it also needs a live run, and
    // showTools handles it separately.
    m_terminalTools = {m_cwd, m_terminalCopy, m_terminalSelect, clear, bridgeLog};
    for (QPushButton *button : {m_terminalCopy, m_terminalSelect, clear, bridgeLog})
        m_tools->addControl(button);

    TerminalStore &terminal = m_workspace.terminal();
    SelectAllLogs &selectAll = m_workspace.selectAllLogs();
    // The lines are read from the store at the moment of the click, so the copy does not depend on
    // what the panel has drawn.
    connect(m_terminalCopy, &QPushButton::clicked, this,
            [&terminal] { LogClipboard::copy(terminal.lines().join(u'\n')); });
    connect(m_terminalSelect, &QPushButton::clicked, &selectAll,
            [&selectAll] { selectAll.post(SelectAllLogs::kTerminal.toString()); });
    // With the store as context object, Qt drops the connection when either the store or the
    // button is destroyed.
    connect(clear, &QPushButton::clicked, &terminal, &TerminalStore::clear);
    connect(bridgeLog, &QPushButton::clicked, &terminal, [&terminal] { terminal.loadBridgeLog(); });
}

void BottomPane::addBuildTools()
{
    m_fixing = ThemedLabel::make(u"Qel fixing…"_s, QELTheme::font(10, QFont::DemiBold), QELTheme::warning(), m_tools);
    m_fixing->setObjectName(u"fixing"_s);
    m_buildChip = new LiveRunChip(m_liveRun, m_tools);
    m_buildCopy = MiniButton::make(u"Copy All"_s, m_tools);
    m_buildSelect = MiniButton::make(u"Select All"_s, m_tools);
    m_copyErrors = MiniButton::make(u"Copy errors"_s, m_tools);
    m_sendToChat = MiniButton::make(u"Send to chat"_s, m_tools);
    m_fixWithAI = MiniButton::make(u"Fix with AI"_s, m_tools);
    m_tools->addControl(m_fixing);
    m_tools->addControl(m_buildChip);
    // The "fixing" label and the chip are not in the list, as each has a condition besides the
    // tab.
    m_buildTools = {m_buildCopy, m_buildSelect, m_copyErrors, m_sendToChat, m_fixWithAI};
    for (QWidget *button : std::as_const(m_buildTools))
        m_tools->addControl(button);

    SelectAllLogs &selectAll = m_workspace.selectAllLogs();
    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    // The handlers below keep references to the workspace's objects, so the workspace has to
    // outlive the pane.
    const DeviceFields &devices = m_workspace.devices();
    connect(m_buildCopy, &QPushButton::clicked, this, &BottomPane::copyBuildLog);
    connect(m_buildSelect, &QPushButton::clicked, &selectAll,
            [&selectAll] { selectAll.post(SelectAllLogs::kOutput.toString()); });
    connect(m_copyErrors, &QPushButton::clicked, this,
            [&devices] { LogClipboard::copy(BuildOutput::deviceErrorsWithLogTail(devices)); });
    connect(m_sendToChat, &QPushButton::clicked, &orchestrator,
            [&orchestrator] { orchestrator.sendBuildErrorsToChat(); });
    connect(m_fixWithAI, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.fixFromLogs(); });
}

// The stack takes ownership of the new view. A null content leaves the tab with a blank page, so
// the tab can still be selected.
void BottomPane::setTabContent(BottomTab tab, QWidget *content)
{
    // take removes the entry and yields null if there was none. deleteLater waits for the event
    // loop, so a view may be replaced from within its own signal handler.
    if (QWidget *old = m_contents.take(tab))
        old->deleteLater();
    if (!content)
        content = new QWidget;
    m_contents.insert(tab, content);
    m_stack->addWidget(content);
    // Brings the new page to the front if its tab is the selected one; otherwise the current page
    // stays.
    showTab();
}

// Takes the selection from the layout, not from the button pressed, then restyles the tabs, turns
// to the page and updates the tools.
void BottomPane::showTab()
{
    const BottomTab selected = m_workspace.state().layout().bottomTab();
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it)
        styleTabButton(**it, it.key(), it.key() == selected);
    // A tab without an entry gives null, and the stack then keeps the page it shows.
    if (QWidget *content = m_contents.value(selected))
        m_stack->setCurrentWidget(content);
    showTools();
}

// The selected tab's tools; those that do not fit wait in the tools' More menu.
void BottomPane::showTools()
{
    const BottomTab selected = m_workspace.state().layout().bottomTab();
    const bool terminal = selected == BottomTab::Terminal;
    // Three tabs share the build tools. Devices matches neither flag, so with it selected no tool
    // is wanted.
    const bool build = selected == BottomTab::Output || selected == BottomTab::Issues || selected == BottomTab::Build;
    const DeviceFields &devices = m_workspace.devices();
    // Either source is enough: the build session or a device job whose status is "fixing".
    const bool fixing = m_workspace.buildSession().isFixing() || devices.jobStatus() == "fixing"_L1;
    const bool live = m_liveRun.isLive();
    for (QWidget *tool : std::as_const(m_terminalTools))
        m_tools->setWanted(tool, terminal);
    m_tools->setWanted(m_terminalChip, terminal && live);
    for (QWidget *tool : std::as_const(m_buildTools))
        m_tools->setWanted(tool, build);
    m_tools->setWanted(m_fixing, build && fixing);
    m_tools->setWanted(m_buildChip, build && live);
    // Tools that come or go change the bar's least width, so the tabs are fitted again afterwards.
    fitTabs();
}

// The tabs keep their names while the bar has room for them beside the tools that cannot go
// into the menu; narrower, they show their symbols only, their names staying in their tooltips.
void BottomPane::fitTabs()
{
    // Starts with the names on each call, so they return when the room does. Say the bar needs 620
    // with names and 430 without: a pane 700 wide stops after the first pass, one 500 wide after
    // the second. If even the symbols are too wide, they stay.
    for (const Qt::ToolButtonStyle style : {Qt::ToolButtonTextBesideIcon, Qt::ToolButtonIconOnly}) {
        for (QToolButton *tab : std::as_const(m_tabs))
            tab->setToolButtonStyle(style);
        // Compares with the pane's width, not the bar's: the bar may not be laid out yet, and the
        // column has no side margins, so the two agree once it is.
        if (m_tabBar->layout()->minimumSize().width() <= width())
            return;
    }
}

void BottomPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can change the tabs' style but not which tools are wanted, so showTools is not
    // needed.
    fitTabs();
}

// Follows both the lines and the working directory, whichever changed. Clear and "Bridge log" are
// left alone here, so an empty terminal does not disable them.
void BottomPane::showTerminalTools()
{
    const TerminalStore &terminal = m_workspace.terminal();
    m_cwd->setText(AppPaths::displayPath(terminal.cwd()));
    const bool hasLines = !terminal.lines().isEmpty();
    for (QPushButton *button : {m_terminalCopy, m_terminalSelect})
        DisabledReason::apply(*button, hasLines, u"The terminal is empty"_s);
}

// Sets which build buttons are enabled and the reason given for those that are not; whether they
// appear at all is left to showTools.
void BottomPane::showBuildTools()
{
    const DeviceFields &devices = m_workspace.devices();
    const BuildSessionFields &session = m_workspace.buildSession();
    // The log may come from either source, as in buildLog, while the errors come from the device
    // fields alone. With a session log and no device output, "Copy All" is on and "Copy errors" is
    // off.
    const bool hasLog = !devices.jobLogs().isEmpty() || !session.logs().isEmpty();
    const bool hasDeviceOutput = !devices.jobErrors().isEmpty() || !devices.jobLogs().isEmpty();
    for (QPushButton *button : {m_buildCopy, m_buildSelect})
        DisabledReason::apply(*button, hasLog, u"No build output yet"_s);
    const QString noOutput = u"No output from a local run yet — press Run first"_s;
    DisabledReason::apply(*m_copyErrors, hasDeviceOutput, noOutput);
    // Sending the errors asks the agents for code.
    const QString readOnly = m_workspace.presence().readOnlyReason();
    // Needs both output and a writable project. When both are lacking the read-only reason is
    // shown, since a run would not lift it.
    DisabledReason::apply(*m_sendToChat, hasDeviceOutput && readOnly.isEmpty(),
                          readOnly.isEmpty() ? noOutput : readOnly);
    // One string carries both answers: empty means the repair may start, anything else is the
    // reason it may not.
    const QString repairOff = RepairRules::offReason(m_workspace);
    DisabledReason::apply(*m_fixWithAI, repairOff.isEmpty(), repairOff);
    // "Qel fixing…" comes and goes with the session.
    showTools();
}

// The Devices tab shows no tools, so no chip either.
void BottomPane::showLiveChips()
{
    // showTools asks the live run itself, so nothing has to be passed on.
    showTools();
}

// A running timer is left alone. Restarting it would push the redraw back with each change, and a
// steady log might not be drawn until it paused. Changes at 0, 20 and 40 ms give one redraw at
// about 50 ms; one at 60 ms gives the next at about 110.
void BottomPane::refreshOutputSoon()
{
    if (!m_outputRefresh.isActive())
        m_outputRefresh.start();
}

// Gathers the data when called, not when the change was signalled, so one redraw covers whatever
// came in during the pause.
void BottomPane::showOutput()
{
    const BuildOutput output = BuildOutput::choose(m_workspace.buildSession(), m_workspace.devices());
    m_outputPanel->showData({.framework = m_workspace.stack().framework(),
                             .status = output.status,
                             .logLines = output.logLines,
                             .errorLines = output.errorLines,
                             .liveKind = m_liveRun.kind(),
                             .live = m_liveRun.isLive()});
}

// Uses the session's log or the device job's, the same two that showBuildTools checks before it
// enables the button.
void BottomPane::copyBuildLog()
{
    LogClipboard::copy(buildLog(m_workspace).join(u'\n'));
}

// Leaving the maximised state leads to the balanced layout, not to the one before it: from chat
// focus, two presses give Bottom and then Balanced.
void BottomPane::toggleMaximised()
{
    WorkspaceLayout &layout = m_workspace.state().layout();
    layout.applyFocus(layout.layoutFocus() == LayoutFocus::Bottom ? LayoutFocus::Balanced : LayoutFocus::Bottom);
}

} // namespace qel
