#pragma once

#include <QWidget>

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QShortcut;

namespace qel {

class ElidedLabel;
class Workspace;

// The foot of the chat pane: the prompt editor, bound to the chat's draft, over the chat's status
// and the row of "Fix issues", "Approve plan" (while a plan waits, and off while one of its questions
// waits for an answer) and the trailing button; titles shorten with "…" where the row is short of
// room, Fix issues before Approve plan. That button is "Send" (Ctrl+Return) while nothing runs and "Stop all" (Escape)
// while the chat, the repair loop or a local Run works; only the button shown answers its key. The editor is disabled
// only while the chat itself is busy, and what was typed survives every state.
class ChatComposer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatComposer)

public:
    explicit ChatComposer(Workspace &workspace, QWidget *parent = nullptr);

    QPlainTextEdit &editor() const { return *m_editor; }
    QPushButton &fixButton() const { return *m_fix; }
    QPushButton &approveButton() const { return *m_approve; }
    QPushButton &sendButton() const { return *m_send; }
    QPushButton &stopButton() const { return *m_stop; }
    ElidedLabel &status() const { return *m_status; }
    QPushButton &historyRetryButton() const { return *m_historyRetry; }

    // Work counts as running: the chat, else the repair loop, else a local Run.
    bool workRunning() const;

protected:
    bool event(QEvent *event) override;

private:
    void fitEditor();
    void showDraft();
    void showState();
    void keepApprovalWhole();

    Workspace &m_workspace;
    QPlainTextEdit *m_editor;
    QPushButton *m_fix;
    QPushButton *m_approve;
    ElidedLabel *m_status;
    QPushButton *m_historyRetry;
    QPushButton *m_send;
    QPushButton *m_stop;
    QShortcut *m_sendKey;
    QShortcut *m_sendKeypad; // Ctrl+Enter on the keypad
    QShortcut *m_stopKey;
    QHBoxLayout *m_row;
};

} // namespace qel
