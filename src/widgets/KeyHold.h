#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QWidget;

namespace qel {

// Keeps keys the user meant for something else off a page or alert the program showed by itself.
// Every key press is dropped while the user is still typing: until a quiet moment has passed with
// no key since it appeared, each dropped key starting the moment again, so a line of code typed
// with Tabs, Spaces and Returns reaches none of its controls. After that, only a deliberate step
// lets go: Tab to move into its controls (any other key is dropped and starts the moment again),
// or a click into it. A click in the first moment after it appeared may have been meant for what
// was there before: it counts, but the keys wait for the quiet moment all the same. Made as the
// page or alert appears, as the child of its root; it watches the root and the widgets in it then.
class KeyHold final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyHold)

public:
    // Long enough for a user who is typing to pause, look and see that something else is in front.
    static constexpr std::chrono::milliseconds quiet{1500};

    explicit KeyHold(QWidget &root, std::chrono::milliseconds quietFor = quiet);

    // The user typed (or the page appeared) within the quiet moment: every key press is dropped.
    bool isSettling() const;
    // Holding until the user acts on the page.
    bool isHolding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool takesKey(int key) const;
    void letGo();

    QElapsedTimer m_sinceShown;
    QElapsedTimer m_sinceLastKey;
    const std::chrono::milliseconds m_quiet;
    bool m_holding = true;
    bool m_clicked = false; // clicked into in its first moment
};

} // namespace qel
