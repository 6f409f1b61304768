/*
 * Lays out and paints one project card and tells the view how much room each row takes. sizeHint
 * reserves the card and the space under it, faceRect finds the card within that rectangle, and
 * paint works from the outside in: face, tile, arrow, then the two text lines in the width left
 * between them.
 */
#include "projects/ProjectRowDelegate.h"

#include "projects/ProjectListModel.h"
#include "widgets/PlainToolTip.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QPainter>

namespace qel {
namespace {

constexpr int kSideMargin = 20;
constexpr int kRowGap = 8;
constexpr int kBottomMargin = 24;
constexpr int kPadding = 14;
constexpr int kTileSize = 42;
constexpr int kArrowSize = 11;
constexpr qreal kFaceRadius = 12;
constexpr qreal kTileRadius = 8;

} // namespace

ProjectRowDelegate::ProjectRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// The face sits at the top of the row, so the gap is the rest below it. A row 400 wide at x 0
// gives a face from x 20, 360 wide and 70 high.
QRect ProjectRowDelegate::faceRect(const QRect &row)
{
    return QRect(row.left() + kSideMargin, row.top(), row.width() - 2 * kSideMargin, faceHeight);
}

bool ProjectRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // The base class gets the event only when the plain tooltip did not take it.
    return PlainToolTip::show(event, view, option, index) || QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The last row is 70 + 24 = 94 high, the others 70 + 8 = 78.
    const bool last = index.row() == index.model()->rowCount(index.parent()) - 1;
    // The width, 40 + 28 + 42 = 110, leaves out the text, which is elided to whatever width the
    // row gets.
    return QSize(2 * kSideMargin + 2 * kPadding + kTileSize, faceHeight + (last ? kBottomMargin : kRowGap));
}

void ProjectRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    // The outline is one unit wide and centred on its path. Half a unit inwards it fills whole
    // pixels; on the edge itself antialiasing would spread it over two.
    const QRectF face = QRectF(faceRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    // The card the keyboard is on is outlined in the accent.
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    painter->setPen(QPen(focused ? QELTheme::accent() : QELTheme::border(), 1));
    painter->setBrush(QELTheme::bgElevated());
    painter->drawRoundedRect(face, kFaceRadius, kFaceRadius);

    const QRectF tile(face.left() + kPadding, face.top() + kPadding, kTileSize, kTileSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QELTheme::accentDim());
    painter->drawRoundedRect(tile, kTileRadius, kTileRadius);
    painter->setFont(QELTheme::font(15, QFont::Bold));
    painter->setPen(QELTheme::accent());
    painter->drawText(tile, Qt::AlignCenter, index.data(ProjectListModel::InitialRole).toString());

    const QRectF arrow(face.right() - kPadding - kArrowSize, face.center().y() - kArrowSize / 2.0, kArrowSize,
                       kArrowSize);
    painter->drawPixmap(arrow.topLeft(), SymbolIcon::pixmap(QStringLiteral("arrow.right"), kArrowSize,
                                                            QELTheme::faint(), painter->device()->devicePixelRatioF()));

    const QFont titleFont = QELTheme::font(13, QFont::DemiBold);
    const QFont captionFont = QELTheme::font(10, QFont::Medium, QELTheme::Design::Monospaced);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF captionMetrics(captionFont);
    const qreal textLeft = tile.right() + kPadding;
    // For a row 400 wide at x 0 the tile ends at 76.5 and the arrow starts at 354.5, so the text
    // runs from 90.5 and is 250 wide.
    const qreal textWidth = arrow.left() - kPadding - textLeft;
    // Both lines and the 3 between them are centred as one block, so the text stays in the middle
    // when the font heights change.
    const qreal blockHeight = titleMetrics.height() + 3 + captionMetrics.height();
    const qreal top = face.center().y() - blockHeight / 2;

    painter->setFont(titleFont);
    painter->setPen(QELTheme::text());
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);

    painter->setFont(captionFont);
    painter->setPen(QELTheme::muted());
    const QString caption = captionMetrics.elidedText(index.data(ProjectListModel::FrameworkCaptionRole).toString(),
                                                      Qt::ElideRight, textWidth);
    painter->drawText(QRectF(textLeft, top + titleMetrics.height() + 3, textWidth, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, caption);
    // Matches the save at the top: the view goes on using this painter, so pen, brush, font and
    // hints must be as they were.
    painter->restore();
}

} // namespace qel
