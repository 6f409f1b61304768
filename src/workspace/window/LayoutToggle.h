#pragma once

#include <QToolButton>

namespace qel {

// One of the toolbar's layout toggles: a symbol alone in a 28 by 24 box, accent on a dim accent
// fill while on, muted on nothing while off. Its title is its tooltip and accessible name. The
// caller decides the on state after each toggle (the toggle may do more than invert it), and shows
// it through setOn(), which runs nothing.
class LayoutToggle final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayoutToggle)

public:
    LayoutToggle(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);
};

} // namespace qel
