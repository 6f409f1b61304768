#pragma once

#include <QList>
#include <QScrollArea>

class QVBoxLayout;

namespace qel {

class ChatBubble;
class ChatColumn;
class ChatStore;
class PlanCardView;

// The conversation as a scrolling column of bubbles, the pending plan's card below them and a bottom
// anchor. Rows follow the store by line: an appended line adds one bubble, a changed line redraws
// its own, and only a replaced transcript rebuilds them all. While the user is at the bottom every
// change keeps the bottom in view; once the user scrolls up to read, nothing moves until they scroll
// back down.
class ChatTranscript final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatTranscript)

public:
    // How near the bottom (in pixels) still counts as at the bottom.
    static constexpr int kBottomSlack = 24;

    explicit ChatTranscript(ChatStore &chat, QWidget *parent = nullptr);

    const QList<ChatBubble *> &rows() const;
    PlanCardView &planCard() const { return *m_plan; }
    // Changes bring the bottom into view.
    bool isFollowing() const { return m_following; }

Q_SIGNALS:
    // The plan card's approve button was pressed.
    void approveRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void insertRow(qsizetype row);
    void updateRow(qsizetype row);
    void rebuildRows();
    void showPlan();
    // Brings the bottom into view after the layout settled, unless the user reads older lines.
    void requestScroll();
    void scrollToBottom();
    // Tells the column which of its rows the viewport shows.
    void updateViewWindow();

    ChatStore &m_chat;
    QWidget *m_content;
    QVBoxLayout *m_layout;
    ChatColumn *m_column; // one bubble per line of the store, in its order
    PlanCardView *m_plan;
    bool m_following = true;
};

} // namespace qel
