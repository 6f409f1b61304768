#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QWidget;

namespace qel {

// Keeps keys the user meant for something else off a page or alert the program showed by itself:
// for a moment after it appears every key press is dropped, clicks or not, and after that every
// key but Tab until the user has acted on it (clicked into it, or pressed Tab to move into its
// controls). Then it lets go. Made as the page or alert appears, as the child of its root; it
// watches the root and the widgets in it then.
class KeyHold final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyHold)

public:
    // Long enough for a user who is typing to see that something else is in front of them.
    static constexpr std::chrono::milliseconds settle{1000};

    explicit KeyHold(QWidget &root, std::chrono::milliseconds settleFor = settle);

    // Every key press is still dropped.
    bool isSettling() const;
    // Holding until the user acts on the page.
    bool isHolding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void letGo();

    QElapsedTimer m_shown;
    const std::chrono::milliseconds m_settle;
    bool m_holding = true;
    bool m_acted = false; // clicked into while settling
};

} // namespace qel
