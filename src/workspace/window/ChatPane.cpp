/*
 * Builds the chat column's widgets once, then keeps them in step with the workspace by rereading
 * its state instead of passing values along. The constructor stacks the blocks, ties the controls
 * to the workspace's actions and ties change signals to three refreshers, showHeader, showThinking
 * and showBody. Each refresher reads the state it needs afresh, so they can run at any time and in
 * any order. buildHeader and buildThinking must come before the connections and the first refresh,
 * because they create the buttons and labels which those use.
 */
#include "workspace/window/ChatPane.h"

#include "devices/DeviceFields.h"
#include "widgets/ActionButton.h"
#include "widgets/Divider.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/ActivityFeedView.h"
#include "workspace/panels/ChatTranscript.h"
#include "workspace/window/ChatComposer.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

QString focusSymbol(LayoutFocus focus)
{
    // The inward arrows stand for leaving the chat focus; any other focus gets the outward ones.
    return focus == LayoutFocus::Chat ? u"arrow.down.right.and.arrow.up.left"_s
                                      : u"arrow.up.left.and.arrow.down.right"_s;
}

// The first lines of a text, at most `count`.
QString firstLines(const QString &text, int count)
{
    // Starting at -1 makes the first search begin at index 0. Each pass moves to the next line
    // break: for "a\nb\nc" and a count of 2, `end` goes to 1, then 3, and left(3) gives "a\nb". A
    // text with fewer breaks comes back whole. The count must be at least 1, since left(-1) would
    // return the entire text.
    qsizetype end = -1;
    for (int line = 0; line < count; ++line) {
        end = text.indexOf(u'\n', end + 1);
        if (end < 0)
            return text;
    }
    return text.left(end);
}

} // namespace

ChatPane::ChatPane(Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_feed(new ActivityFeedView(workspace.chat(), this)),
      m_feedDivider(Divider::horizontal(this)),
      m_empty(new EmptyStateView({.icon = u"sparkles"_s,
                                  .title = u"Professional AI engineer"_s,
                                  .message = u"Describe your app. Qel plans architecture, asks choices when unclear, "
                                             "then builds with live activity."_s},
                                 this)),
      m_transcript(new ChatTranscript(workspace.chat(), this)), m_composer(new ChatComposer(workspace, this))
{
    setObjectName(u"chatPane"_s);
    QELTheme::fillBackground(*this, QELTheme::sidebar());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(m_feed);
    column->addWidget(m_feedDivider);
    column->addWidget(buildThinking());
    column->addWidget(m_empty);
    // The empty state keeps its own height; the free room lies under it.
    column->addStretch(0);
    // With a stretch of 1 against the spacer's 0, the transcript takes all the free room while it
    // is visible. Hidden, it drops out of the layout and the spacer takes the room instead.
    column->addWidget(m_transcript, 1);
    column->addWidget(Divider::horizontal(this));
    column->addWidget(m_composer);

    ChatStore &chat = workspace.chat();
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    WorkspaceLayout &layout = workspace.state().layout();
    // The orchestrator is the connection's context, so the connection ends if the orchestrator
    // goes first.
    connect(m_stop, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.stopAllAgents(); });
    connect(m_focus, &QToolButton::clicked, &layout, &WorkspaceLayout::toggleChatFocus);
    connect(m_hide, &QToolButton::clicked, &layout, [&layout] { layout.setShowChat(false); });
    connect(m_transcript, &ChatTranscript::approveRequested, &orchestrator,
            [&orchestrator] { orchestrator.approvePlan(); });

    // Looping over the signals needs them to share one member pointer type; a signal with other
    // parameters needs its own connect.
    for (const auto signal :
         {&ChatStore::busyChanged, &ChatStore::phaseChanged, &ChatStore::awaitingPlanApprovalChanged})
        connect(&chat, signal, this, &ChatPane::showHeader);
    connect(&workspace.state(), &WorkspaceState::fixVerifyRunningChanged, this, &ChatPane::showHeader);
    connect(&workspace.devices(), &DeviceFields::changed, this, &ChatPane::showHeader);
    connect(&workspace.buildSession(), &BuildSessionFields::changed, this, &ChatPane::showHeader);
    connect(&layout, &WorkspaceLayout::panesChanged, this, &ChatPane::showHeader);
    // busyChanged reaches all three refreshers, because the busy flag decides the subtitle and
    // spinner, the reasoning block and the empty state alike.
    connect(&chat, &ChatStore::busyChanged, this, &ChatPane::showThinking);
    connect(&chat, &ChatStore::thinkingChanged, this, &ChatPane::showThinking);
    connect(&chat, &ChatStore::lineAppended, this, &ChatPane::showBody);
    connect(&chat, &ChatStore::linesReset, this, &ChatPane::showBody);
    for (const auto signal : {&ChatStore::activitiesChanged, &ChatStore::busyChanged, &ChatStore::pendingPlanChanged})
        connect(&chat, signal, this, &ChatPane::showBody);
    // The signals tell of changes only, so the state already present when the pane is made has to
    // be drawn here.
    showHeader();
    showThinking();
    showBody();
}

// Creates the header as a child of the pane and sets the subtitle, spinner and button members. The
// titles carry the row's only stretch, which keeps the controls at the right edge and lets the
// subtitle take the spare width.
QWidget *ChatPane::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"chatHeader"_s);
    QELTheme::fillBackground(*header, QELTheme::bgElevated());
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(10);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ThemedLabel::make(u"Qel"_s, QELTheme::font(13, QFont::DemiBold), QELTheme::text(), header));
    m_subtitle = new ElidedLabel(Qt::ElideRight, QELTheme::font(10), QELTheme::muted(), header);
    m_subtitle->setObjectName(u"chatSubtitle"_s);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    m_spinner = new ProgressSpinner(14, QELTheme::muted(), header);
    m_spinner->setObjectName(u"chatHeaderSpinner"_s);
    m_stop = ActionButton::make(u"Stop all"_s, header, u"stop.fill"_s);
    m_stop->setObjectName(u"chatHeaderStop"_s);
    m_stop->setToolTip(u"Stop all agents, builds, and chat"_s);
    m_stop->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(QELTheme::css(QELTheme::danger())));
    // The Balanced symbol is a starting value; showHeader puts in the one for the real focus
    // before the constructor ends.
    m_focus = SymbolButton::make(focusSymbol(LayoutFocus::Balanced), 10, QELTheme::muted(), {}, header);
    m_focus->setObjectName(u"chatFocusToggle"_s);
    m_hide = SymbolButton::make(u"minus"_s, 9, QELTheme::muted(), {}, header);
    m_hide->setObjectName(u"chatHide"_s);
    // An icon alone gives assistive tools no name. This one is fixed, while the focus toggle's
    // changes with the layout and is set in showHeader.
    m_hide->setAccessibleName(u"Hide chat"_s);
    row->addWidget(m_spinner);
    row->addWidget(m_stop);
    row->addWidget(m_focus);
    row->addWidget(m_hide);
    return header;
}

QWidget *ChatPane::buildThinking()
{
    m_thinking = new QWidget(this);
    m_thinking->setObjectName(u"chatThinking"_s);
    // A window colour with an alpha of 0.06 lets the pane's own background show through as a faint
    // tint. It is painted only because autoFillBackground is on.
    QColor tint = QELTheme::warning();
    tint.setAlphaF(0.06);
    m_thinking->setAutoFillBackground(true);
    QPalette palette = m_thinking->palette();
    palette.setColor(QPalette::Window, tint);
    m_thinking->setPalette(palette);
    auto *column = new QVBoxLayout(m_thinking);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    column->addWidget(
        ThemedLabel::make(u"THINKING"_s, QELTheme::font(9, QFont::Bold), QELTheme::warning(), m_thinking));
    m_thinkingText = ThemedLabel::make({}, QELTheme::font(11), QELTheme::muted(), m_thinking);
    m_thinkingText->setObjectName(u"chatThinkingText"_s);
    m_thinkingText->setWordWrap(true);
    m_thinkingText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // firstLines counts line breaks, not wrapped rows, so one long line could still wrap past the
    // limit. The height cap holds the label to eight rows: at a line spacing of 14 that is 112
    // pixels. It is worked out once, from the font given just above.
    m_thinkingText->setMaximumHeight(m_thinkingText->fontMetrics().lineSpacing() * kThinkingLines);
    column->addWidget(m_thinkingText);
    return m_thinking;
}

// Each of the four flags has a change signal connected to showHeader in the constructor. A flag
// added here needs such a connection too, or the button and spinner would show a stale state.
bool ChatPane::stopShown() const
{
    // The marks of work under way, which end with it. A live development server or app is the
    // toolbar's to end: its Stop all shows while one is live.
    return m_workspace.chat().isBusy() || m_workspace.state().fixVerifyRunning() || m_workspace.devices().building()
           || m_workspace.buildSession().isBuilding();
}

void ChatPane::showHeader()
{
    const ChatStore &chat = m_workspace.chat();
    // A plan awaiting approval outranks the busy state, so its prompt shows even while the chat
    // works and has a phase to report. A busy chat without a phase gets the general text.
    if (chat.isAwaitingPlanApproval())
        m_subtitle->setText(u"Plan · answer questions to continue"_s);
    else if (chat.isBusy())
        m_subtitle->setText(chat.phase().isEmpty() ? u"Live agent stream…"_s : chat.phase());
    else
        m_subtitle->setText(u"Plan · build · fix in realtime"_s);

    const bool stop = stopShown();
    m_spinner->setVisible(stop);
    m_stop->setVisible(stop);

    const LayoutFocus focus = m_workspace.state().layout().layoutFocus();
    const QString symbol = focusSymbol(focus);
    // showHeader runs on every device and build change, mostly with the focus unchanged. The
    // "symbol" property remembers which icon is set, so a new one is made only when the symbol
    // differs.
    if (m_focus->property("symbol").toString() != symbol) {
        m_focus->setProperty("symbol", symbol);
        m_focus->setIcon(SymbolIcon::icon(symbol, QELTheme::muted(), 10));
    }
    m_focus->setAccessibleName(m_workspace.state().layout().chatFocusToggleName());
}

void ChatPane::showThinking()
{
    const ChatStore &chat = m_workspace.chat();
    // Both conditions are needed: reasoning left over from a finished request stays hidden, and a
    // request with no reasoning yet shows no empty block. While hidden, the label keeps its old
    // text, which is replaced when the block shows again.
    const bool shown = chat.isBusy() && !chat.thinking().isEmpty();
    m_thinking->setVisible(shown);
    if (shown)
        m_thinkingText->setText(firstLines(chat.thinking(), kThinkingLines));
}

void ChatPane::showBody()
{
    const ChatStore &chat = m_workspace.chat();
    const bool hasFeed = !chat.activities().isEmpty();
    m_feed->setVisible(hasFeed);
    m_feedDivider->setVisible(hasFeed);
    // A busy chat or a pending plan is enough to bring up the transcript, even before it has a
    // line. Exactly one of the empty state and the transcript is visible, while the feed above
    // them depends on the activities alone.
    const bool empty = chat.lines().isEmpty() && !chat.isBusy() && !chat.pendingPlan().has_value();
    m_empty->setVisible(empty);
    m_transcript->setVisible(!empty);
}

} // namespace qel
