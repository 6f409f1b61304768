/*
 * Builds the row of toolbar buttons, connects them to the orchestrator and the live run session,
 * and keeps their state in step with the workspace. Change signals do not touch the buttons
 * directly: they ask for a redraw, and showRules then reads all inputs anew and applies one set of
 * rules. That set decides which buttons are wanted, which are enabled and the reason given when
 * one is off. Clicks go the other way, straight to the orchestrator or the session.
 */
#include "workspace/window/ToolbarActions.h"

#include "devices/DeviceFields.h"
#include "widgets/ActionButton.h"
#include "widgets/DisabledReason.h"
#include "widgets/Divider.h"
#include "widgets/FrameRedraw.h"
#include "widgets/QELTheme.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/ProjectStack.h"
#include "workspace/orchestration/ToolbarRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/LiveRunSession.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// These two texts are used twice, as the first tooltip when the button is made and again at each
// pass of showRules, so they are kept in one place.
const QString kRunHelp = u"Local build only on this computer — never deploys to Vercel"_s;
const QString kDeployHelp = u"After a successful local build: your Vercel or request Qel hosting"_s;

} // namespace

// The order of the steps matters: the buttons are made first, then connected, and showRules comes
// last because it writes to nearly all of them and may start the timer that connectActions sets
// up.
ToolbarActions::ToolbarActions(Workspace &workspace, LiveRunSession &liveRun, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_liveRun(liveRun),
      m_row(new OverflowRow(8, u"More toolbar actions"_s, this)),
      m_redraw(new FrameRedraw([this] { showRules(); }, this)), m_stopArming(new QTimer(this))
{
    setObjectName(u"toolbarActions"_s);
    // Maximum lets the toolbar shrink below its preferred width but not grow past it, so spare
    // room in the window goes to its neighbours.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_row);
    // Run and Stop all keep their place; the others give way to the More menu from the end.
    m_stop =
        add(ActionButton::makeProminent(u"Stop all"_s, QELTheme::danger(), this, u"stop.fill"_s), u"actionStopAll"_s,
            u"Stop all agents, builds, and chat — cancel everything"_s, OverflowRow::Placement::Fixed);
    m_run = add(ActionButton::makeProminent(u"Run"_s, QELTheme::success(), this, u"play.fill"_s), u"actionRun"_s,
                kRunHelp, OverflowRow::Placement::Fixed);
    m_deploy = add(ActionButton::make(u"Deploy"_s, this, u"cloud"_s), u"actionDeploy"_s, kDeployHelp);
    m_history = add(ActionButton::make(u"History"_s, this, u"clock.arrow.circlepath"_s), u"actionHistory"_s,
                    u"Edit / chat snapshots — revert project"_s);
    addDivider();
    m_hotReload = add(ActionButton::make(u"Hot Reload"_s, this, u"arrow.clockwise"_s), u"actionHotReload"_s,
                      u"Flutter hot reload (r) — keeps state"_s);
    m_hotRestart = add(ActionButton::make(u"Hot Restart"_s, this, u"arrow.triangle.2.circlepath"_s),
                       u"actionHotRestart"_s, u"Flutter hot restart (R) — resets state"_s);
    addDivider();
    m_refresh = add(ActionButton::make(u"Refresh"_s, this, u"arrow.clockwise"_s), u"actionRefresh"_s,
                    u"Refresh browser preview (Next.js HMR also runs on save)"_s);
    // The history sheet has a Refresh of its own.
    m_refresh->setAccessibleName(u"Refresh preview"_s);
    m_open = add(ActionButton::make(u"Open"_s, this, u"safari"_s), u"actionOpen"_s, u"Open local preview URL"_s);
    // Said apart from the window's other Opens (the live run chip's, a folder's).
    m_open->setAccessibleName(u"Open in browser"_s);
    m_restartDev =
        add(ActionButton::make(u"Restart Dev"_s, this, u"arrow.triangle.2.circlepath"_s), u"actionRestartDev"_s);
    m_fix = add(ActionButton::make(u"Fix"_s, this, u"wrench.and.screwdriver"_s), u"actionFix"_s);
    m_save = add(ActionButton::make(u"Save"_s, this, u"square.and.arrow.down"_s), u"actionSave"_s);
    connectActions();

    // Together these signals cover the inputs that showRules reads. A new input for the rules
    // needs its own connection here, or the buttons would keep their old state until something
    // else changed.
    const FilesStore &files = workspace.files();
    const WorkspaceState &state = workspace.state();
    connect(&workspace.stack(), &ProjectStack::changed, m_redraw, &FrameRedraw::request);
    connect(&files, &FilesStore::dirtyChanged, m_redraw, &FrameRedraw::request);
    connect(&files, &FilesStore::selectedPathChanged, m_redraw, &FrameRedraw::request);
    connect(&workspace, &Workspace::pipelineBusyChanged, m_redraw, &FrameRedraw::request);
    connect(&state, &WorkspaceState::runPendingChanged, m_redraw, &FrameRedraw::request);
    connect(&state, &WorkspaceState::chatBuildRunningChanged, m_redraw, &FrameRedraw::request);
    connect(&state, &WorkspaceState::fixVerifyRunningChanged, m_redraw, &FrameRedraw::request);
    connect(&state, &WorkspaceState::lastLocalBuildOkChanged, m_redraw, &FrameRedraw::request);
    connect(&workspace.deployOffer(), &DeployOffer::changed, m_redraw, &FrameRedraw::request);
    connect(&workspace.devices(), &DeviceFields::changed, m_redraw, &FrameRedraw::request);
    connect(&workspace.buildSession(), &BuildSessionFields::changed, m_redraw, &FrameRedraw::request);
    connect(&workspace.chat(), &ChatStore::busyChanged, m_redraw, &FrameRedraw::request);
    connect(&workspace.presence(), &ProjectPresence::missingChanged, m_redraw, &FrameRedraw::request);
    connect(&liveRun, &LiveRunSession::changed, m_redraw, &FrameRedraw::request);
    // Called directly and not through the redraw, so that the buttons are right before the first
    // frame is drawn.
    showRules();
}

// Names a button, puts it at the end of the row and returns it, so that the constructor can store
// it in one statement. The order of the calls is therefore the order on screen, and with it the
// order in which buttons give way.
QPushButton *ToolbarActions::add(QPushButton *button, const QString &objectName, const QString &toolTip,
                                 OverflowRow::Placement placement)
{
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    m_row->addControl(button, placement);
    return button;
}

void ToolbarActions::addDivider()
{
    QFrame *divider = Divider::vertical(this);
    // The fixed height keeps the line from stretching over the full height of the row.
    divider->setFixedHeight(18);
    m_row->addDivider(divider);
}

// Needs the buttons to exist, as it connects the stored pointers. The lambdas take no argument, so
// the checked flag that clicked carries does not reach the methods they call.
void ToolbarActions::connectActions()
{
    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    LiveRunSession &liveRun = m_liveRun;
    m_stopArming->setSingleShot(true);
    // Stop stands at the head of the row, so when it appears it can take the place of the button
    // just clicked. It stays off for one double-click interval, so that the second click of a
    // double click on Run does not cancel the run it began. With an interval of 400 ms, a Stop
    // shown at 20 ms takes clicks from 420 ms.
    m_stopArming->setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(m_stopArming, &QTimer::timeout, m_stop, [stop = m_stop] { stop->setEnabled(true); });
    connect(m_stop, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.stopAllAgents(); });
    connect(m_run, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.runBuild(); });
    connect(m_deploy, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.deployPressed(); });
    connect(m_history, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.openHistory(); });
    // The action is asked for first and logged second: the log call gets the session itself, so
    // what it reads there is the state after the request. Hot Restart and Refresh keep the same
    // order.
    connect(m_hotReload, &QPushButton::clicked, &orchestrator, [&orchestrator, &liveRun] {
        liveRun.hotReload();
        orchestrator.appendLiveActionToLogs(u"Hot reload"_s, liveRun);
    });
    connect(m_hotRestart, &QPushButton::clicked, &orchestrator, [&orchestrator, &liveRun] {
        liveRun.hotRestart();
        orchestrator.appendLiveActionToLogs(u"Hot restart"_s, liveRun);
    });
    connect(m_refresh, &QPushButton::clicked, &orchestrator, [&orchestrator, &liveRun] {
        liveRun.refreshWebPreview();
        orchestrator.appendLiveActionToLogs(u"Web refresh"_s, liveRun);
    });
    connect(m_open, &QPushButton::clicked, &liveRun, &LiveRunSession::openWebPreview);
    // The whole restart is left to the orchestrator, which gets the session to work on; unlike the
    // three actions above, nothing is logged from here.
    connect(m_restartDev, &QPushButton::clicked, &orchestrator,
            [&orchestrator, &liveRun] { orchestrator.restartWebDev(liveRun); });
    connect(m_fix, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.fixFromLogs(); });
    connect(m_save, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.saveSelected(); });
}

// True from a change until its redraw has run. During that time the buttons may still show the
// state before the change.
bool ToolbarActions::isRedrawPending() const
{
    return m_redraw->isPending();
}

bool ToolbarActions::isWebFramework() const
{
    return m_workspace.stack().isWeb();
}

// Worked out from the stack's trees at each call and not stored, so there is no copy here that
// could fall behind.
bool ToolbarActions::hasMultiFramework() const
{
    return ToolbarRules::hasMultiFramework(m_workspace.stack().trees());
}

// The one place that turns the workspace's state into the state of the buttons. It can run at any
// time and any number of times: apart from m_stopShown, nothing here depends on the pass before.
void ToolbarActions::showRules()
{
    const DeviceFields &devices = m_workspace.devices();
    const FilesStore &files = m_workspace.files();
    const WorkspaceState &state = m_workspace.state();
    // Collects the inputs into one value, so the decisions are made in ToolbarRules and this
    // method just applies them. The named fields have to stay in the order in which the struct
    // declares them, as C++20 requires.
    const ToolbarRules rules = ToolbarRules::make({.pipelineBusy = m_workspace.pipelineBusy(),
                                                   .runPending = state.runPending(),
                                                   .mode = devices.mode(),
                                                   .selectedId = devices.selectedId(),
                                                   .isWebFramework = isWebFramework(),
                                                   .hasMultiFramework = hasMultiFramework(),
                                                   .lastLocalBuildOk = state.lastLocalBuildOk(),
                                                   .sessionStatus = m_workspace.buildSession().status(),
                                                   .deployFiles = m_workspace.deployOffer().files(),
                                                   .liveKind = m_liveRun.kind(),
                                                   .chatBusy = m_workspace.chat().isBusy(),
                                                   .chatBuilding = state.chatBuildRunning(),
                                                   .building = devices.building(),
                                                   .fixRunning = state.fixVerifyRunning(),
                                                   .hasJobLogs = !devices.jobLogs().isEmpty(),
                                                   .hasJobErrors = !devices.jobErrors().isEmpty(),
                                                   .selectedPath = files.selectedPath(),
                                                   .dirty = files.isDirty(),
                                                   .readOnlyReason = m_workspace.presence().readOnlyReason()});
    // Acts on the change and not on the state. When Stop appears it is turned off and the timer
    // starts. On later passes with Stop still shown neither branch runs, so a burst of redraws
    // does not prolong the wait or turn Stop off again. When Stop goes, the timer is stopped and
    // the button turned back on, ready for its next appearance.
    if (rules.showStop && !m_stopShown) {
        m_stop->setEnabled(false);
        m_stopArming->start();
    } else if (!rules.showStop) {
        m_stopArming->stop();
        m_stop->setEnabled(true);
    }
    // Stored after the test above, which needs the value of the pass before.
    m_stopShown = rules.showStop;
    m_row->setWanted(m_stop, rules.showStop);
    m_row->setWanted(m_run, rules.showRun);
    // The label can change with the rules, so the name read out by screen readers is set along
    // with it.
    m_run->setText(rules.runLabel);
    m_run->setAccessibleName(rules.runLabel);
    DisabledReason::apply(*m_run, rules.runEnabled, rules.runOffReason, kRunHelp);
    DisabledReason::apply(*m_deploy, rules.deployEnabled, rules.deployOffReason, kDeployHelp);
    // The two Flutter buttons come and go together, and so do the three web buttons below, each
    // group by one flag.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_hotReload, m_hotRestart})
        m_row->setWanted(widget, rules.showFlutterGroup);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_refresh, m_open, m_restartDev})
        m_row->setWanted(widget, rules.showWebGroup);
    // Fix and Save have no standing help text to pass along, so they give just the reason for
    // being off.
    DisabledReason::apply(*m_fix, rules.fixEnabled, rules.fixOffReason);
    DisabledReason::apply(*m_save, rules.saveEnabled, rules.saveOffReason);
}

} // namespace qel
