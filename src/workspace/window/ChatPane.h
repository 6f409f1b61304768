#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace qel {

class ActivityFeedView;
class ChatComposer;
class ChatTranscript;
class ElidedLabel;
class EmptyStateView;
class ProgressSpinner;
class Workspace;

// The chat column of the workspace window, top to bottom: the header (title, the agents' live
// state, "Stop all" while work runs, the focus toggle and the hide button), the activity feed,
// the agents' reasoning while a request runs, the conversation with the pending plan (or the empty
// state before anything was said), and the composer. Everything is drawn from the chat store and
// the workspace's flags; the controls call the workspace's actions.
class ChatPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatPane)

public:
    // The reasoning shows at most this many lines.
    static constexpr int kThinkingLines = 8;

    explicit ChatPane(Workspace &workspace, QWidget *parent = nullptr);

    ElidedLabel &subtitle() const { return *m_subtitle; }
    QPushButton &stopButton() const { return *m_stop; }
    QToolButton &focusButton() const { return *m_focus; }
    QToolButton &hideButton() const { return *m_hide; }
    ActivityFeedView &activityFeed() const { return *m_feed; }
    QWidget &thinkingBlock() const { return *m_thinking; }
    QLabel &thinkingText() const { return *m_thinkingText; }
    EmptyStateView &emptyState() const { return *m_empty; }
    ChatTranscript &transcript() const { return *m_transcript; }
    ChatComposer &composer() const { return *m_composer; }

    // The chat's request, a repair, a device run or a build is under way: "Stop all" in the header
    // shows, beside its spinner.
    bool stopShown() const;

private:
    QWidget *buildHeader();
    QWidget *buildThinking();
    void showHeader();
    void showThinking();
    void showBody();

    Workspace &m_workspace;
    ElidedLabel *m_subtitle = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QPushButton *m_stop = nullptr;
    QToolButton *m_focus = nullptr;
    QToolButton *m_hide = nullptr;
    ActivityFeedView *m_feed;
    QWidget *m_feedDivider;
    QWidget *m_thinking = nullptr;
    QLabel *m_thinkingText = nullptr;
    EmptyStateView *m_empty;
    ChatTranscript *m_transcript;
    ChatComposer *m_composer;
};

} // namespace qel
