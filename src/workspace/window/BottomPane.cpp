#include "workspace/window/BottomPane.h"

#include "common/AppPaths.h"
#include "devices/DeviceFields.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/LogClipboard.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/orchestration/BuildOutput.h"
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

QToolButton *makeTabButton(BottomTab tab, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    const QString label = rawValue(tab);
    button->setObjectName(u"tab"_s + label);
    button->setText(label);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(10, 10));
    button->setFont(QELTheme::font(11, QFont::Medium));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void styleTabButton(QToolButton &button, BottomTab tab, bool selected)
{
    const QColor color = selected ? QELTheme::text() : QELTheme::muted();
    button.setChecked(selected);
    button.setIcon(SymbolIcon::icon(icon(tab), color, 10));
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

QHBoxLayout *groupRow(QWidget &group)
{
    auto *row = new QHBoxLayout(&group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

QStringList buildLog(const Workspace &workspace)
{
    const QStringList session = workspace.buildSession().logs();
    return session.isEmpty() ? workspace.devices().jobLogs() : session;
}

} // namespace

BottomPane::BottomPane(Workspace &workspace, LiveRunSession &liveRun, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_liveRun(liveRun), m_stack(new QStackedWidget(this)),
      m_terminalPanel(new TerminalPanel(workspace.terminal(), workspace.selectAllLogs(), m_stack)),
      m_outputPanel(new OutputPanel(workspace.selectAllLogs(), m_stack))
{
    setObjectName(u"bottomPaneView"_s);
    QELTheme::fillBackground(*this, QELTheme::bg());
    m_contents.insert(BottomTab::Terminal, m_terminalPanel);
    m_contents.insert(BottomTab::Output, m_outputPanel);
    m_stack->addWidget(m_terminalPanel);
    m_stack->addWidget(m_outputPanel);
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
    column->addWidget(buildTabBar());
    column->addWidget(m_stack, 1);

    m_outputRefresh.setSingleShot(true);
    m_outputRefresh.setInterval(kRefreshPause);
    connect(&m_outputRefresh, &QTimer::timeout, this, &BottomPane::showOutput);

    WorkspaceLayout &layout = m_workspace.state().layout();
    connect(&layout, &WorkspaceLayout::bottomTabChanged, this, &BottomPane::showTab);
    const TerminalStore &terminal = m_workspace.terminal();
    connect(&terminal, &TerminalStore::linesChanged, this, &BottomPane::showTerminalTools);
    connect(&terminal, &TerminalStore::cwdChanged, this, &BottomPane::showTerminalTools);
    connect(&m_workspace.devices(), &DeviceFields::changed, this, &BottomPane::showBuildTools);
    connect(&m_workspace.devices(), &DeviceFields::changed, this, &BottomPane::refreshOutputSoon);
    connect(&m_workspace.buildSession(), &BuildSessionFields::changed, this, &BottomPane::showBuildTools);
    connect(&m_workspace.buildSession(), &BuildSessionFields::changed, this, &BottomPane::refreshOutputSoon);
    connect(&m_workspace.chat(), &ChatStore::busyChanged, this, &BottomPane::showBuildTools);
    connect(&m_liveRun, &LiveRunSession::changed, this, &BottomPane::refreshOutputSoon);
    connect(&m_liveRun, &LiveRunSession::changed, this, &BottomPane::showLiveChips);
    showTab();
    showTerminalTools();
    showBuildTools();
    showLiveChips();
    showOutput();
}

QWidget *BottomPane::buildTabBar()
{
    auto *bar = new QWidget(this);
    m_tabBar = bar;
    bar->setObjectName(u"bottomTabBar"_s);
    QELTheme::fillBackground(*bar, QELTheme::bgElevated());
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 16, 4);
    row->setSpacing(2);
    WorkspaceLayout &layout = m_workspace.state().layout();
    for (const BottomTab tab : allBottomTabs) {
        QToolButton *button = makeTabButton(tab, bar);
        m_tabs.insert(tab, button);
        row->addWidget(button);
        // A click on the selected tab unchecks it; showing the tab again checks it back.
        connect(button, &QToolButton::clicked, this, [this, &layout, tab] {
            layout.setBottomTab(tab);
            showTab();
        });
    }
    row->addStretch(1);
    m_terminalGroup = buildTerminalGroup(bar);
    m_buildGroup = buildBuildGroup(bar);
    row->addWidget(m_terminalGroup);
    row->addWidget(m_buildGroup);
    row->addSpacing(kBeforeControls);

    QToolButton *maximise = makeWindowControl(u"arrow.up.left.and.arrow.down.right"_s, u"Maximize panel"_s, bar);
    maximise->setObjectName(u"maximize"_s);
    QToolButton *hide = makeWindowControl(u"minus"_s, u"Hide panel"_s, bar);
    hide->setObjectName(u"hide"_s);
    row->addWidget(maximise);
    row->addWidget(hide);
    connect(maximise, &QToolButton::clicked, this, &BottomPane::toggleMaximised);
    connect(hide, &QToolButton::clicked, &layout, [&layout] { layout.setShowBottom(false); });
    return bar;
}

QWidget *BottomPane::buildTerminalGroup(QWidget *parent)
{
    auto *group = new QWidget(parent);
    group->setObjectName(u"terminalTools"_s);
    m_cwd = ThemedLabel::make(QString(), QELTheme::font(9, QFont::Normal, QELTheme::Design::Monospaced),
                              QELTheme::faint(), group);
    m_cwd->setObjectName(u"cwd"_s);
    m_terminalCopy = MiniButton::make(u"Copy All"_s, group);
    m_terminalSelect = MiniButton::make(u"Select All"_s, group);
    QPushButton *clear = MiniButton::make(u"Clear"_s, group);
    QPushButton *bridgeLog = MiniButton::make(u"Bridge log"_s, group);
    m_terminalChip = new LiveRunChip(m_liveRun, group);
    QHBoxLayout *row = groupRow(*group);
    row->addWidget(m_cwd);
    row->addWidget(m_terminalChip);
    for (QPushButton *button : {m_terminalCopy, m_terminalSelect, clear, bridgeLog})
        row->addWidget(button);

    TerminalStore &terminal = m_workspace.terminal();
    SelectAllLogs &selectAll = m_workspace.selectAllLogs();
    connect(m_terminalCopy, &QPushButton::clicked, this,
            [&terminal] { LogClipboard::copy(terminal.lines().join(u'\n')); });
    connect(m_terminalSelect, &QPushButton::clicked, &selectAll,
            [&selectAll] { selectAll.post(SelectAllLogs::kTerminal.toString()); });
    connect(clear, &QPushButton::clicked, &terminal, &TerminalStore::clear);
    connect(bridgeLog, &QPushButton::clicked, &terminal, [&terminal] { terminal.loadBridgeLog(); });
    return group;
}

QWidget *BottomPane::buildBuildGroup(QWidget *parent)
{
    auto *group = new QWidget(parent);
    group->setObjectName(u"buildTools"_s);
    m_fixing = ThemedLabel::make(u"Qel fixing…"_s, QELTheme::font(10, QFont::DemiBold), QELTheme::warning(), group);
    m_fixing->setObjectName(u"fixing"_s);
    m_buildCopy = MiniButton::make(u"Copy All"_s, group);
    m_buildSelect = MiniButton::make(u"Select All"_s, group);
    m_copyErrors = MiniButton::make(u"Copy errors"_s, group);
    m_sendToChat = MiniButton::make(u"Send to chat"_s, group);
    m_fixWithAI = MiniButton::make(u"Fix with AI"_s, group);
    m_buildChip = new LiveRunChip(m_liveRun, group);
    QHBoxLayout *row = groupRow(*group);
    row->addWidget(m_fixing);
    row->addWidget(m_buildChip);
    for (QPushButton *button : {m_buildCopy, m_buildSelect, m_copyErrors, m_sendToChat, m_fixWithAI})
        row->addWidget(button);

    SelectAllLogs &selectAll = m_workspace.selectAllLogs();
    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    const DeviceFields &devices = m_workspace.devices();
    connect(m_buildCopy, &QPushButton::clicked, this, &BottomPane::copyBuildLog);
    connect(m_buildSelect, &QPushButton::clicked, &selectAll,
            [&selectAll] { selectAll.post(SelectAllLogs::kOutput.toString()); });
    connect(m_copyErrors, &QPushButton::clicked, this,
            [&devices] { LogClipboard::copy(BuildOutput::deviceErrorsWithLogTail(devices)); });
    connect(m_sendToChat, &QPushButton::clicked, &orchestrator,
            [&orchestrator] { orchestrator.sendBuildErrorsToChat(); });
    connect(m_fixWithAI, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.fixFromLogs(); });
    return group;
}

void BottomPane::setTabContent(BottomTab tab, QWidget *content)
{
    if (QWidget *old = m_contents.take(tab))
        old->deleteLater();
    if (!content)
        content = new QWidget;
    m_contents.insert(tab, content);
    m_stack->addWidget(content);
    showTab();
}

void BottomPane::showTab()
{
    const BottomTab selected = m_workspace.state().layout().bottomTab();
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it)
        styleTabButton(**it, it.key(), it.key() == selected);
    if (QWidget *content = m_contents.value(selected))
        m_stack->setCurrentWidget(content);
    m_toolsChanged = true;
    showToolGroups();
}

// The selected tab's tools keep their whole texts: the tabs give up their names first (they stay
// in the tooltips), and tools that do not fit even then are left out rather than squeezed.
void BottomPane::showToolGroups()
{
    if (!m_toolsChanged && width() == m_fittedWidth)
        return;
    m_toolsChanged = false;
    m_fittedWidth = width();
    const BottomTab selected = m_workspace.state().layout().bottomTab();
    QWidget *tools = nullptr;
    if (selected == BottomTab::Terminal)
        tools = m_terminalGroup;
    else if (selected == BottomTab::Output || selected == BottomTab::Issues || selected == BottomTab::Build)
        tools = m_buildGroup;
    for (QWidget *group : {m_terminalGroup, m_buildGroup}) {
        if (group != tools)
            group->hide();
    }
    const auto fits = [this, tools](bool withTools, Qt::ToolButtonStyle style) {
        for (QToolButton *tab : std::as_const(m_tabs))
            tab->setToolButtonStyle(style);
        if (tools)
            tools->setVisible(withTools);
        return m_tabBar->sizeHint().width() <= width();
    };
    const QList<bool> choices = tools ? QList{true, false} : QList{false};
    for (const bool withTools : choices) {
        if (fits(withTools, Qt::ToolButtonTextBesideIcon) || fits(withTools, Qt::ToolButtonIconOnly))
            return;
    }
}

void BottomPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showToolGroups();
}

void BottomPane::showTerminalTools()
{
    const TerminalStore &terminal = m_workspace.terminal();
    const QString cwd = AppPaths::displayPath(terminal.cwd());
    if (m_cwd->text() != cwd) {
        m_cwd->setText(cwd);
        m_toolsChanged = true;
    }
    const bool hasLines = !terminal.lines().isEmpty();
    m_terminalCopy->setEnabled(hasLines);
    m_terminalSelect->setEnabled(hasLines);
    showToolGroups();
}

void BottomPane::showBuildTools()
{
    const DeviceFields &devices = m_workspace.devices();
    const BuildSessionFields &session = m_workspace.buildSession();
    const bool hasLog = !devices.jobLogs().isEmpty() || !session.logs().isEmpty();
    const bool hasDeviceOutput = !devices.jobErrors().isEmpty() || !devices.jobLogs().isEmpty();
    const bool fixing = session.isFixing() || devices.jobStatus() == "fixing"_L1;
    if (m_fixing->isHidden() == fixing) {
        m_fixing->setVisible(fixing);
        m_toolsChanged = true;
    }
    m_buildCopy->setEnabled(hasLog);
    m_buildSelect->setEnabled(hasLog);
    m_copyErrors->setEnabled(hasDeviceOutput);
    m_sendToChat->setEnabled(hasDeviceOutput);
    m_fixWithAI->setEnabled(!m_workspace.chat().isBusy());
    // "Qel fixing…" widens the tools: they are fitted again.
    showToolGroups();
}

// The Devices tab shows no tools, so no chip either.
void BottomPane::showLiveChips()
{
    const bool live = m_liveRun.isLive();
    m_terminalChip->setVisible(live);
    m_buildChip->setVisible(live);
    // The chips' status lines changed with the live run too.
    m_toolsChanged = true;
    showToolGroups();
}

void BottomPane::refreshOutputSoon()
{
    if (!m_outputRefresh.isActive())
        m_outputRefresh.start();
}

void BottomPane::showOutput()
{
    const BuildOutput output = BuildOutput::choose(m_workspace.buildSession(), m_workspace.devices());
    m_outputPanel->showData({.framework = m_workspace.state().framework(),
                             .status = output.status,
                             .logLines = output.logLines,
                             .errorLines = output.errorLines,
                             .liveKind = m_liveRun.kind(),
                             .live = m_liveRun.isLive()});
}

void BottomPane::copyBuildLog()
{
    LogClipboard::copy(buildLog(m_workspace).join(u'\n'));
}

void BottomPane::toggleMaximised()
{
    WorkspaceLayout &layout = m_workspace.state().layout();
    layout.applyFocus(layout.layoutFocus() == LayoutFocus::Bottom ? LayoutFocus::Balanced : LayoutFocus::Bottom);
}

} // namespace qel
