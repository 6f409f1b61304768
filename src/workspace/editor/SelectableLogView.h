#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <optional>

namespace qel {

class SelectAllLogs;

// A read-only, selectable log in mono text whose lines never wrap. It shows one text, which its
// owner hands over whole each time; only what changed is laid out again (text added at the end,
// lines dropped at the start), so long logs stay quick. The selection survives a new text while it
// still fits, and the view follows the end only while the user is within 40 points of it.
// It selects all of its text when a "Select All" is posted on its channel.
class SelectableLogView final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectableLogView)

public:
    static constexpr int kNearBottom = 40;

    // broadcast may be null: then no "Select All" reaches the view.
    SelectableLogView(const QString &accessibleName, SelectAllLogs *broadcast, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // Takes the whole text to show; the same text again changes nothing.
    void setText(const QString &text);

    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }
    // The channel it answers to, "output" at first; a new one counts from the next post.
    const QString &channel() const { return m_channel; }
    void setChannel(const QString &channel) { m_channel = channel; }

    // The visible part reaches to within 40 points of the end (always, for a short text).
    bool isNearBottom() const;

    // Where the shown text must be cut and what added, to turn the old text into the new one by
    // dropping whole lines at the start: the number of characters dropped, or none when the new text
    // does not continue the rest of the old one.
    static std::optional<qsizetype> droppedPrefix(QStringView old, QStringView now);

private:
    void replaceShown(const QString &text);
    void answerSelectAll(const QString &channel);

    QString m_text;
    QString m_channel;
    bool m_autoScroll = true;
};

} // namespace qel
