#pragma once

#include <QList>
#include <QWidget>

namespace qel {

class ChatBubble;

// The transcript's bubbles, one under the other. Each bubble's height is measured once per width
// and again only when its line changes, and only the bubbles in view are placed and shown: an
// update of a long conversation costs what one of a short one does.
class ChatColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatColumn)

public:
    static constexpr int kSpacing = 12;

    explicit ChatColumn(QWidget *parent = nullptr);

    const QList<ChatBubble *> &rows() const { return m_rows; }
    // Takes the bubble as a child; it shows once it comes into view.
    void insertRow(qsizetype row, ChatBubble *bubble);
    // The row's bubble shows a changed line: it is measured again.
    void rowChanged(qsizetype row);
    void clear();
    // The stretch of the column the viewport shows, in the column's coordinates.
    void setViewWindow(int top, int height);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Measures what changed and sets the column's height at the next turn of the event loop, so
    // that a burst of changes is laid out once.
    void scheduleLayout();
    void layoutRows();
    void placeRowsInView();
    qsizetype firstRowBelow(int y) const;

    QList<ChatBubble *> m_rows;
    QList<int> m_heights; // -1: to be measured
    QList<int> m_tops;
    int m_measuredWidth = -1;
    int m_viewTop = 0;
    int m_viewHeight = 0;
    qsizetype m_shownFirst = 0;
    qsizetype m_shownEnd = 0; // past the last bubble shown
    bool m_layoutScheduled = false;
};

} // namespace qel
