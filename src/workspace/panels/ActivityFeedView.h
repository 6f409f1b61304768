#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qel {

class ChatStore;
class ColorDot;
struct ChatActivity;

// The agents' activity as a compact strip headed "AI ACTIVITY": the last entries of the chat's
// feed, oldest at the top, one wrapped line each beside a dot coloured by its kind, in an area at
// most 120 high that keeps the newest entry in view, unless the user scrolled up to read older
// ones. Entries are shown as written.
class ActivityFeedView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityFeedView)

public:
    static constexpr qsizetype kShownEntries = 24;
    static constexpr int kMaxAreaHeight = 120;

    explicit ActivityFeedView(const ChatStore &chat, QWidget *parent = nullptr);

    // The dot colour of an entry's kind; kinds are compared exactly.
    static QColor color(const QString &kind);
    // An entry's: a settled "thinking" entry tells of work that has ended, and no longer shows as
    // in progress.
    static QColor color(const ChatActivity &entry);

    QScrollArea &area() const { return *m_area; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row {
        QWidget *widget;
        ColorDot *dot;
        QLabel *text;
    };

    void showEntries();
    Row makeRow();
    // The area as tall as its rows, up to its limit.
    void fitArea();

    const ChatStore &m_chat;
    QScrollArea *m_area;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QList<Row> m_shown; // built as entries come, never more than kShownEntries
    // The area shows its end: new entries come into view.
    bool m_followsNewest = true;
};

} // namespace qel
