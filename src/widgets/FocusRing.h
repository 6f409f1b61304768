#pragma once

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

namespace qel {

// An accent outline around the button or pop-up that the keyboard moved to, across the whole
// application: their style-sheet faces show no focus of their own. A click that moves the focus
// takes the outline away.
class FocusRing final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusRing)

public:
    explicit FocusRing(QObject *parent = nullptr);
    ~FocusRing() override;

    // The control framed now, if any.
    QWidget *target() const;
    // Drawn at the moment: the control is framed and on screen.
    bool isShown() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void frame(QWidget *control);

    QPointer<QFocusFrame> m_frame;
};

} // namespace qel
