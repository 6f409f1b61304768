#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <chrono>

class QInputEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace qel {

class PageSight;

// Keeps keys the user meant for something else off a page or alert the program showed by itself.
// No typed key is a way in, however long the user paused: a line of code starts with Tab or Space
// and ends with Return whenever the user types it, so every key press is dropped, and none is sent
// later. It lets go on a click into it, or on its step: a key combination that typing never makes
// (Alt+S, Escape), which the page shows and which its accessible description names while it holds.
// A press made before the page has been in sight for a moment was aimed at what was there before:
// it is dropped before it reaches a box, so it takes no focus and lets nothing go. The moment counts
// from when the user could see the page (PageSight), again after each time it was out of sight, and
// a press by when it was made, however late a busy event loop delivers it. No shortcut acts on a
// held key: a bare Alt would hand the keys to the menu bar behind the page. The step is taken on any
// keyboard layout. Made as the page or alert appears, as the child of its root; it watches the
// root, the widgets in it then and the window it is shown in.
class KeyHold final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyHold)

public:
    // Long enough for the page to be seen before a click counts, as browsers hold back the buttons
    // of a permission prompt that just opened.
    static constexpr std::chrono::milliseconds moment{1000};

    // `told` says how to turn to the page, naming the step; screen readers read it with the page.
    KeyHold(QWidget &root, const QKeySequence &step, const QString &told);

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
    // Made once the page had been in sight for a moment.
    bool cameAfterTheMoment(const QInputEvent &press) const;
    bool isStep(const QKeyEvent &key) const;
    // Whether the press lands on the page, not beside it in the same window (a menu bar).
    bool isOnPage(QObject *watched, const QMouseEvent &press) const;
    void letGo();

    QWidget &m_root;
    const QKeySequence m_step;
    const QString m_formerDescription;
    PageSight *const m_sight;
    bool m_holding = true;
};

} // namespace qel
