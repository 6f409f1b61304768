/*
 * Lays out a placeholder for an empty pane: a symbol on a disc, a title, a message and, if
 * supplied, an action button. The constructor nests the layouts from the inside out: centred rows
 * go into a stack, the stack sits between two stretches in a column, and the column stands beside
 * a strut in the padded frame. Only the message can be changed afterwards, through the label
 * pointer kept for it.
 */
#include "widgets/EmptyStateView.h"

#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kDiscDiameter = 56;
constexpr int kIconSize = 22;
constexpr int kMessageWidth = 320;
constexpr int kMinimumHeight = 180;
constexpr int kPadding = 24;
constexpr int kSpacing = 14;

// The symbol centred on an accent-washed disc.
class IconDisc final : public QWidget
{
public:
    IconDisc(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
    {
        setFixedSize(kDiscDiameter, kDiscDiameter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QELTheme::accentDim());
        painter.drawEllipse(QRectF(rect()));
        const QPixmap icon = SymbolIcon::pixmap(m_symbol, kIconSize, QELTheme::accent(), devicePixelRatioF());
        // Half of what the disc leaves over: (56 - 22) / 2 = 17 on each side.
        const qreal offset = (kDiscDiameter - kIconSize) / 2.0;
        painter.drawPixmap(QPointF(offset, offset), icon);
    }

private:
    QString m_symbol;
};

// The label takes all the width up to its maximum; the stretches share the rest, so it wraps
// only beyond kMessageWidth, or where its pane is narrower, and stays centred.
QHBoxLayout *centredWrapping(QLabel &label)
{
    label.setAlignment(Qt::AlignHCenter);
    label.setWordWrap(true);
    // In a pane 500 wide, padding leaves 452; the label stops at 320 and the stretches get 66
    // each.
    label.setMaximumWidth(kMessageWidth);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(&label, 1);
    row->addStretch();
    return row;
}

} // namespace

EmptyStateView::EmptyStateView(const Content &content, QWidget *parent) : QWidget(parent)
{
    auto *disc = new IconDisc(content.icon, this);
    disc->setObjectName(u"icon"_s);

    QLabel *title = ThemedLabel::make(content.title, QELTheme::font(14, QFont::DemiBold), QELTheme::text(), this);
    title->setObjectName(u"title"_s);
    QLabel *message = m_message = ThemedLabel::make(content.message, QELTheme::font(12), QELTheme::muted(), this);
    message->setObjectName(u"message"_s);

    auto *stack = new QVBoxLayout;
    stack->setSpacing(kSpacing);
    stack->addWidget(disc, 0, Qt::AlignHCenter);
    stack->addLayout(centredWrapping(*title));
    stack->addLayout(centredWrapping(*message));
    // Both parts are needed: a title without an action, or an action without a title, adds no
    // button.
    if (content.actionTitle && content.action) {
        auto *button = new QPushButton(*content.actionTitle, this);
        button->setObjectName(u"action"_s);
        button->setProperty("prominent", true);
        button->setProperty("controlSize", u"small"_s);
        // The action is copied into the lambda because content is only a reference and may be gone
        // by the time of a click.
        connect(button, &QPushButton::clicked, this, [action = content.action] { action(); });
        auto *buttonRow = new QHBoxLayout;
        // The extra 4 on top sets the button 18 below the message, where the other items are 14
        // apart.
        buttonRow->setContentsMargins(0, 4, 0, 0);
        buttonRow->addWidget(button, 0, Qt::AlignHCenter);
        stack->addLayout(buttonRow);
    }

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addStretch();
    column->addLayout(stack);
    column->addStretch();

    // A strut keeps the frame at least kMinimumHeight high however small its content.
    auto *frame = new QHBoxLayout(this);
    frame->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    frame->setSpacing(0);
    // The strut has no width, and its Minimum policy makes 180 a floor that the row may exceed.
    // With the padding of 24 above and below, the view needs at least 228 in height.
    frame->addSpacerItem(new QSpacerItem(0, kMinimumHeight, QSizePolicy::Fixed, QSizePolicy::Minimum));
    frame->addLayout(column, 1);
}

void EmptyStateView::setMessage(const QString &message)
{
    m_message->setText(message);
}

} // namespace qel
