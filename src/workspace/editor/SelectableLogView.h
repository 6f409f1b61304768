#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <optional>

namespace qel {

class SelectAllLogs;

// A read-only, selectable log in mono text whose lines never wrap. It shows one text, which its
// owner hands over whole each time, or changes at its two ends when the owner knows what left and
// what arrived; only what changed is laid out again (text added at the end, lines dropped or a
// heading changed at the start), so long logs stay quick. The selection survives a new text while
// it still fits, and the view follows the end only while the user is within 40 points of it.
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
    // Drops the first lines of the shown text and adds the text at its end (with its own leading
    // line feed), without the whole text being handed over. What stays keeps its selection and
    // its place on screen.
    void changeEnds(qsizetype droppedLines, QStringView appended);

    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }
    // The channel it answers to, "output" at first; a new one counts from the next post.
    const QString &channel() const { return m_channel; }
    void setChannel(const QString &channel) { m_channel = channel; }

    // The visible part reaches to within 40 points of the end (always, for a short text).
    bool isNearBottom() const;

    // How to turn the shown text into a new one by editing only its two ends: the old text's first
    // `dropped` characters give way to the new text's first `head` ones, the rest of the old text
    // stays, and the new text from `keptEnd` on is added after it.
    struct Splice {
        qsizetype dropped = 0;
        qsizetype head = 0;
        qsizetype keptEnd = 0;

        friend bool operator==(const Splice &, const Splice &) = default;
    };
    // None when the new text does not keep the old one's last line.
    static std::optional<Splice> splice(QStringView old, QStringView now);

private:
    void replaceShown(const QString &text);
    void answerSelectAll(const QString &channel);

    QString m_text;
    QString m_channel;
    bool m_autoScroll = true;
};

} // namespace qel
