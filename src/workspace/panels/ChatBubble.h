#pragma once

#include "workspace/chat/ChatLine.h"

#include <QPainterPath>
#include <QWidget>

class QLabel;

namespace qel {

// One line of the chat transcript: a header with who wrote it (and the agent, the "live" badge of a
// line still being written and the files it changed) above the line's text, on a rounded card
// coloured by the kind of line. The text is plain and selectable; nothing in it is interpreted.
class ChatBubble final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatBubble)

public:
    enum class Kind { User, Notice, Agent };

    explicit ChatBubble(const ChatLine &line, QWidget *parent = nullptr);

    // Roles are compared exactly: "User" is an agent line.
    static Kind kind(const QString &role);
    static QString label(Kind kind);

    const ChatLine &line() const { return m_line; }
    // Redraws for the line's new state; its id and role do not change.
    void setLine(const ChatLine &line);

    QLabel &body() const { return *m_body; }

    // Remembered per width until the line changes: a transcript lays out every bubble whenever one
    // of them grows.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ChatLine m_line;
    const Kind m_kind;
    QLabel *m_label;
    QLabel *m_live;
    QLabel *m_agent;
    QLabel *m_files;
    QLabel *m_body;
    // The card and its 1-point outline, made once per size: a scrolling transcript repaints every
    // bubble in view, and filling a ring costs a fraction of stroking the outline each time.
    QPainterPath m_card;
    QPainterPath m_outline;
    mutable int m_heightWidth = -1;
    mutable int m_height = 0;
};

} // namespace qel
