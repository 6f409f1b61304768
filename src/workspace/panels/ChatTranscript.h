#pragma once

#include "widgets/TextRowsView.h"
#include "workspace/panels/ChatBubble.h"

namespace qel {

class ChatStore;
class ChatTranscriptModel;
class PlanCardView;

// The conversation as a column of bubbles, one per line of the chat store, with the pending
// plan's card below them. Only the bubbles in sight are laid out and drawn, and a streaming
// answer lays out only its new characters. While the user is at the bottom every change keeps the
// bottom in view; once the user scrolls up to read, nothing moves until they scroll back down.
// A bubble's text can be selected under the mouse, or from the keyboard by activating its row.
class ChatTranscript final : public TextRowsView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatTranscript)

public:
    static constexpr int kMargin = 14;
    static constexpr int kSpacing = 12;

    explicit ChatTranscript(ChatStore &chat, QWidget *parent = nullptr);

    ChatTranscriptModel &transcriptModel() const { return *m_model; }
    PlanCardView &planCard() const { return *m_plan; }

Q_SIGNALS:
    // The plan card's approve button was pressed.
    void approveRequested();

protected:
    QString rowText(int row) const override;
    QFont rowFont(int row) const override;
    QColor rowTextColor(int row) const override;
    QMargins rowMargins(int row) const override;
    bool isRowTextSelectable(int row) const override;
    void paintRow(QPainter &painter, int row, const QRect &rect, const PlainTextBlock *text) const override;
    void showEvent(QShowEvent *event) override;

private:
    void showPlan();

    ChatStore &m_chat;
    ChatTranscriptModel *m_model;
    PlanCardView *m_plan;
    const ChatBubble::Metrics m_metrics;
};

} // namespace qel
