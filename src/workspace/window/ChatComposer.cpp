#include "workspace/window/ChatComposer.h"

#include "common/PlainText.h"
#include "devices/DeviceFields.h"
#include "widgets/ActionButton.h"
#include "widgets/DisabledReason.h"
#include "widgets/ElidedButton.h"
#include "widgets/ElidedLabel.h"
#include "widgets/QELTheme.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kInset = 10;
constexpr int kMinTextHeight = 56;
constexpr int kMaxTextHeight = 120;

QPlainTextEdit *makeEditor(QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(u"chatComposerEditor"_s);
    editor->setAccessibleName(u"Message"_s);
    // Return adds a line, so the key that sends is said where the typing happens.
    editor->setPlaceholderText(u"Describe what to build or change — Ctrl+Enter sends, Enter adds a line"_s);
    editor->setFont(QELTheme::font(13));
    editor->setTabChangesFocus(true);
    editor->setFixedHeight(kMinTextHeight + 2 * kInset);
    // Its height follows its text alone: a pane with room to spare gives none of it to the composer.
    editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    editor->setStyleSheet(
        u"QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px; padding: %3px; }"_s
            .arg(QELTheme::css(QELTheme::inputFill()), QELTheme::css(QELTheme::borderStrong()))
            .arg(kInset - 4));
    return editor;
}

} // namespace

ChatComposer::ChatComposer(Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_editor(makeEditor(this)),
      m_fix(ActionButton::makeElided(u"Fix issues"_s, this, u"ladybug"_s)),
      m_approve(ActionButton::makeElided(u"Approve plan"_s, this, u"checkmark.seal"_s)),
      m_status(new ElidedLabel(Qt::ElideRight, QELTheme::font(10), QELTheme::muted(), this)),
      m_historyRetry(ActionButton::make(u"Retry"_s, this, u"arrow.clockwise"_s)),
      m_send(ActionButton::makeProminent(u"Send"_s, QELTheme::accent(), this, u"arrow.up"_s)),
      m_stop(ActionButton::makeProminent(u"Stop all"_s, QELTheme::danger(), this, u"stop.fill"_s)),
      m_sendKey(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this)),
      m_sendKeypad(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this)),
      m_stopKey(new QShortcut(QKeySequence(Qt::Key_Escape), this)), m_row(new QHBoxLayout)
{
    setObjectName(u"chatComposer"_s);
    QELTheme::fillBackground(*this, QELTheme::bgElevated());
    m_status->setObjectName(u"chatComposerStatus"_s);
    m_historyRetry->setObjectName(u"historyRetry"_s);
    m_historyRetry->setToolTip(u"Load the chat history again"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(m_editor);
    // On a line of its own: in the row, a chat at its narrowest leaves it no room beside the buttons.
    column->addWidget(m_status);
    m_row->addWidget(m_fix);
    m_row->addWidget(m_approve);
    m_row->addWidget(m_historyRetry);
    m_row->addStretch(1);
    m_row->addWidget(m_send);
    m_row->addWidget(m_stop);
    column->addLayout(m_row);

    for (QShortcut *key : std::initializer_list<QShortcut *>{m_sendKey, m_sendKeypad, m_stopKey})
        key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_sendKeypad, &QShortcut::activated, m_send, &QPushButton::click);
    connect(m_sendKey, &QShortcut::activated, m_send, &QPushButton::click);
    connect(m_stopKey, &QShortcut::activated, m_stop, &QPushButton::click);

    ChatStore &chat = workspace.chat();
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ChatComposer::fitEditor);
    connect(m_editor, &QPlainTextEdit::textChanged, &chat, [this, &chat] {
        if (m_editor->toPlainText() != chat.draft())
            chat.setDraft(m_editor->toPlainText());
    });
    connect(m_fix, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.fixFromLogs(); });
    connect(m_approve, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.approvePlan(); });
    connect(m_historyRetry, &QPushButton::clicked, &chat, [&chat] { chat.loadHistory(); });
    connect(m_send, &QPushButton::clicked, &orchestrator, [this, &orchestrator] {
        // The shortcut reaches a disabled button too.
        if (m_send->isVisible() && m_send->isEnabled())
            orchestrator.sendChat();
    });
    connect(m_stop, &QPushButton::clicked, &orchestrator, [this, &orchestrator] {
        if (m_stop->isVisible())
            orchestrator.stopAllAgents();
    });

    connect(&chat, &ChatStore::draftChanged, this, &ChatComposer::showDraft);
    for (const auto signal :
         {&ChatStore::busyChanged, &ChatStore::awaitingPlanApprovalChanged, &ChatStore::pendingPlanChanged,
          &ChatStore::planAnswersChanged, &ChatStore::approvingPlanChanged, &ChatStore::statusChanged,
          &ChatStore::draftChanged, &ChatStore::historyFailedChanged})
        connect(&chat, signal, this, &ChatComposer::showState);
    connect(&workspace.state(), &WorkspaceState::fixVerifyRunningChanged, this, &ChatComposer::showState);
    connect(&workspace.state(), &WorkspaceState::chatBuildRunningChanged, this, &ChatComposer::showState);
    connect(&workspace.devices(), &DeviceFields::changed, this, &ChatComposer::showState);
    connect(&workspace.presence(), &ProjectPresence::missingChanged, this, &ChatComposer::showState);
    showDraft();
    showState();
}

bool ChatComposer::workRunning() const
{
    return m_workspace.chat().isBusy() || m_workspace.state().fixVerifyRunning() || m_workspace.devices().building();
}

void ChatComposer::fitEditor()
{
    // The box grows with the text between its bounds; beyond them the text scrolls inside.
    const int lines = int(m_editor->document()->size().height());
    const int textHeight = lines * m_editor->fontMetrics().lineSpacing();
    m_editor->setFixedHeight(std::clamp(textHeight, kMinTextHeight, kMaxTextHeight) + 2 * kInset);
}

void ChatComposer::showDraft()
{
    const QString &draft = m_workspace.chat().draft();
    if (m_editor->toPlainText() != draft)
        m_editor->setPlainText(draft);
}

bool ChatComposer::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The row has its new width, or its buttons their new titles or places.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        keepApprovalWhole();
    return handled;
}

// A waiting plan asks for Approve plan: where the row is short of room, Fix issues shortens in its
// stead, and Approve plan shortens only once Fix issues is down to its least.
void ChatComposer::keepApprovalWhole()
{
    int wanted = -m_row->spacing();
    for (const QWidget *button : std::initializer_list<QWidget *>{m_fix, m_approve, m_historyRetry, m_send, m_stop}) {
        if (!button->isHidden())
            wanted += button->sizeHint().width() + m_row->spacing();
    }
    // The layout forgets its geometry until it is laid out again: the row's room is read from the width.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int lacking = m_approve->isHidden() ? 0 : wanted - room;
    m_fix->setMaximumWidth(lacking > 0 ? std::max(m_fix->sizeHint().width() - lacking, m_fix->minimumSizeHint().width())
                                       : QWIDGETSIZE_MAX);
}

void ChatComposer::showState()
{
    const ChatStore &chat = m_workspace.chat();
    const bool busy = chat.isBusy();
    const bool running = workRunning();
    DisabledReason::apply(*m_editor, !busy, ChatStore::busyReason());
    const QString repairOff = RepairRules::offReason(m_workspace);
    DisabledReason::apply(*m_fix, repairOff.isEmpty(), repairOff);
    // A project the service no longer has takes no code from it.
    const QString readOnly = m_workspace.presence().readOnlyReason();
    // The approval would only say which questions wait: the button says it before.
    const QString approvalOff = readOnly.isEmpty() ? chat.planApprovalOffReason() : readOnly;
    DisabledReason::apply(*m_approve, approvalOff.isEmpty(), approvalOff);
    m_approve->setVisible(chat.isAwaitingPlanApproval());
    m_status->setText(chat.status());
    m_status->setToolTip(PlainText::toolTip(chat.status()));
    m_status->setVisible(!chat.status().isEmpty());
    // A service that lost the project has no history of it to load again.
    m_historyRetry->setVisible(chat.historyFailed() && readOnly.isEmpty());
    m_send->setVisible(!running);
    const QString sendOff = !readOnly.isEmpty()                ? readOnly
                            : chat.draft().trimmed().isEmpty() ? u"Type a message first"_s
                                                               : QString();
    DisabledReason::apply(*m_send, sendOff.isEmpty(), sendOff, u"Send (Ctrl+Enter)"_s);
    m_stop->setVisible(running);
    m_sendKey->setEnabled(!running);
    m_sendKeypad->setEnabled(!running);
    m_stopKey->setEnabled(running);
}

} // namespace qel
