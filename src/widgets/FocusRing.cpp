/*
 * Follows the focus with one event filter on the application object and a single QFocusFrame. A
 * FocusIn on a widget either frames that widget or clears the frame, so FocusOut needs no
 * handling. The frame is made on first use and held by a QPointer, since it can be destroyed with
 * the parent of the control it surrounds.
 */
#include "widgets/FocusRing.h"

#include "widgets/QELTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QPainter>

namespace qel {
namespace {

constexpr qreal kRadius = 5;

// The outline, a little outside the control, whatever the control's own face.
class RingFrame final : public QFocusFrame
{
public:
    RingFrame() = default;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QELTheme::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen is centred on its path, hence the inset of 1: in a frame 100 wide the
        // path runs from 1 to 99 and the stroke from 0 to 100, unclipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
};

bool showsNoFocusOfItsOwn(const QWidget &widget)
{
    return qobject_cast<const QAbstractButton *>(&widget) || qobject_cast<const QComboBox *>(&widget);
}

bool byKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

FocusRing::FocusRing(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing()
{
    delete m_frame;
}

QWidget *FocusRing::target() const
{
    return m_frame ? m_frame->widget() : nullptr;
}

bool FocusRing::isShown() const
{
    return m_frame && m_frame->widget() && m_frame->isVisible();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const bool keyboard = byKeyboard(static_cast<QFocusEvent *>(event)->reason());
        // A control without a parent widget is passed over, since the frame has to share its
        // control's parent.
        frame(keyboard && showsNoFocusOfItsOwn(*widget) && widget->parentWidget() ? widget : nullptr);
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::frame(QWidget *control)
{
    if (!control) {
        if (m_frame)
            m_frame->setWidget(nullptr);
        return;
    }
    // The frame lives beside its control and goes with the control's parent.
    if (!m_frame)
        m_frame = new RingFrame;
    m_frame->setWidget(control);
}

} // namespace qel
