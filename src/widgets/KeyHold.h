#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <chrono>

class QKeyEvent;
class QWidget;

namespace qel {

// Keeps keys the user meant for something else off a page or alert the program showed by itself.
// No typed key is a way in, however long the user paused: a line of code starts with Tab or Space
// and ends with Return whenever the user types it, so every key press is dropped, and none is sent
// later. It lets go on a click into it, or on its step: a key combination that typing never makes
// (Alt+S, Escape), which the page shows and which its accessible description names while it holds.
// A click in the first moment after it appeared may have been meant for what was there before: it
// counts, but the keys wait until the typing has stopped for a moment. Made as the page or alert
// appears, as the child of its root; it watches the root and the widgets in it then.
class KeyHold final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyHold)

public:
    // Long enough for a user who is typing to pause, look and see that something else is in front.
    static constexpr std::chrono::milliseconds quiet{1500};

    // `told` says how to turn to the page, naming the step; screen readers read it with the page.
    KeyHold(QWidget &root, const QKeySequence &step, const QString &told, std::chrono::milliseconds quietFor = quiet);

    // The user typed (or the page appeared) within the quiet moment.
    bool isSettling() const;
    // Holding until the user acts on the page.
    bool isHolding() const { return m_holding; }

Q_SIGNALS:
    // The user turned to the page, by a click or the step; the keys are the page's from now on.
    void released();
    // The step was pressed (after released()); the page does what it promised of it.
    void stepTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isStep(const QKeyEvent &key) const;
    void letGo();

    QWidget &m_root;
    const QKeySequence m_step;
    const QString m_formerDescription;
    const std::chrono::milliseconds m_quiet;
    const std::chrono::milliseconds m_shownAt;
    std::chrono::milliseconds m_lastKeyAt;
    bool m_holding = true;
    bool m_clicked = false; // clicked into in its first moment
};

} // namespace qel
