/*
 * Draws one line of text, shortened to the current width each time it is painted. The full text
 * stays stored, and the size hint, tooltip and accessible name work from it, while painting and
 * the tooltip's test share one shortening function. An accessibility factory, installed by the
 * constructor, supplies the full name.
 */
#include "widgets/ElidedLabel.h"

#include "widgets/PlainToolTip.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace qel {
namespace {

// Assistive tools read the whole text, not the shortened one.
class ElidedLabelAccessible final : public QAccessibleWidget
{
public:
    explicit ElidedLabelAccessible(ElidedLabel &label) : QAccessibleWidget(&label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        // A name set explicitly on the widget wins; the label's text only fills in when there is
        // none.
        if (kind != QAccessible::Name || !own.isEmpty())
            return own;
        return static_cast<const ElidedLabel *>(widget())->text();
    }
};

// Qt offers every installed factory the objects it meets, so anything but an ElidedLabel gets null
// and is left to the others.
QAccessibleInterface *makeElidedLabelAccessible(const QString &className, QObject *object)
{
    auto *label = qobject_cast<ElidedLabel *>(object);
    return label && className == QLatin1StringView(ElidedLabel::staticMetaObject.className())
               ? new ElidedLabelAccessible(*label)
               : nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_color(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Repeating this for each label is harmless, as Qt ignores a factory it already has.
    QAccessible::installFactory(&makeElidedLabelAccessible);
}

void ElidedLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
    // Sent after m_text has changed, so a tool that asks back at once reads the new text.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, m_mode, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up: a hint rounded down makes the drawing shorten a text that fits.
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    return {width, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label as far as it must; the text then shortens instead
    // of pushing its neighbours.
    return {0, fontMetrics().height()};
}

bool ElidedLabel::event(QEvent *event)
{
    if (PlainToolTip::showWhole(event, *this, m_text, [this] { return shownText() != m_text; }))
        return true;
    return QWidget::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace qel
