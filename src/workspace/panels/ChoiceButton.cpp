#include "workspace/panels/ChoiceButton.h"

#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr int kPaddingX = 10;
constexpr int kPaddingY = 8;
constexpr int kMark = 14;
constexpr int kSpacing = 8;
constexpr qreal kRadius = 7;
constexpr int kTextSize = 12; // 11.5 points, rounded to whole pixels
constexpr int kNaturalTextWidth = 360;

constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QFont optionFont()
{
    return QELTheme::font(kTextSize, QFont::Medium);
}

} // namespace

ChoiceButton::ChoiceButton(const QString &option, QWidget *parent) : QAbstractButton(parent), m_option(option)
{
    setCheckable(true);
    // One choice of several: assistive tools read the row as a radio button.
    setAutoExclusive(true);
    setFont(optionFont());
    setAccessibleName(option);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, &ChoiceButton::picked);
    // Assistive tools toggle a radio button instead of clicking it.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked && !m_settingSelection)
            Q_EMIT picked();
    });
}

void ChoiceButton::setSelected(bool selected)
{
    if (selected == isChecked())
        return;
    // The owner sets every choice: an exclusive button would refuse to be unchecked, and checking
    // one would uncheck an equal option listed twice.
    m_settingSelection = true;
    setAutoExclusive(false);
    setChecked(selected);
    setAutoExclusive(true);
    m_settingSelection = false;
    update();
}

QRect ChoiceButton::textRect(int width) const
{
    const int left = kPaddingX + kMark + kSpacing;
    const int available = std::max(1, width - left - kPaddingX);
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, available, 100000), textFlags, m_option);
    return {left, kPaddingY, available, std::max(bounds.height(), fontMetrics().height())};
}

QSize ChoiceButton::sizeHint() const
{
    const int width = kPaddingX + kMark + kSpacing + kNaturalTextWidth + kPaddingX;
    return {width, heightForWidth(width)};
}

QSize ChoiceButton::minimumSizeHint() const
{
    return {kPaddingX + kMark + kSpacing + fontMetrics().averageCharWidth() * 4 + kPaddingX,
            kPaddingY * 2 + std::max(kMark, fontMetrics().height())};
}

int ChoiceButton::heightForWidth(int width) const
{
    return kPaddingY * 2 + std::max(kMark, textRect(width).height());
}

void ChoiceButton::paintEvent(QPaintEvent *)
{
    const bool selected = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = selected ? QELTheme::accent() : QELTheme::border();
    if (selected)
        border.setAlphaF(0.5f);
    if (hasFocus())
        border = QELTheme::accent();
    painter.setPen(QPen(border, 1));
    painter.setBrush(selected ? QELTheme::accentDim() : QELTheme::inputFill());
    painter.drawRoundedRect(frame, kRadius, kRadius);

    const QRect text = textRect(width());
    // The mark sits level with the middle of the text, as the row centres its pieces.
    const int markTop = text.top() + std::max(0, (text.height() - kMark) / 2);
    const QPixmap mark = SymbolIcon::pixmap(selected ? u"checkmark.circle.fill"_s : u"circle"_s, kMark,
                                            selected ? QELTheme::accent() : QELTheme::muted(), devicePixelRatioF());
    painter.drawPixmap(QPoint(kPaddingX, markTop), mark);

    painter.setPen(QELTheme::text());
    painter.drawText(text, textFlags, m_option);
}

} // namespace qel
