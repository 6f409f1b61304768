/*
 * Paints and measures explorer rows. Both jobs begin the same way: the model's roles are gathered
 * into an entry, and FileTreeNodeLook turns that entry into symbols, colours, font and indent.
 * Painting then walks from the left edge through chevron, icon and name, with the dot taken off
 * the right end first so that the name knows its room. The widths summed for the size hint follow
 * the same left-to-right layout, so a change to one belongs in the other too.
 */
#include "workspace/files/FileTreeNodeDelegate.h"

#include "widgets/PlainToolTip.h"
#include "widgets/SymbolIcon.h"
#include "workspace/files/FileTreeModel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Rows are drawn over and over while scrolling: keep the tinted symbols.
QPixmap symbol(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    // The key names every input of the pixmap, so the same symbol in another tint or on a screen
    // of another pixel ratio gets its own cache entry.
    const QString key =
        u"qel-symbol|%1|%2|%3|%4"_s.arg(name).arg(size).arg(color.name(QColor::HexArgb)).arg(devicePixelRatio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = SymbolIcon::pixmap(name, size, color, devicePixelRatio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// Counts the valid ancestors: a top-level row gives 0, a file inside two nested folders gives 2.
int depthOf(const QModelIndex &index)
{
    int depth = 0;
    for (QModelIndex folder = index.parent(); folder.isValid(); folder = folder.parent())
        ++depth;
    return depth;
}

} // namespace

FileTreeNodeDelegate::FileTreeNodeDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

FileTreeNodeLook::Entry FileTreeNodeDelegate::entryOf(const QModelIndex &index)
{
    // Tested for validity first, since toInt() on an invalid variant gives 0 and would pass for a
    // real health state.
    const QVariant health = index.data(FileTreeModel::HealthRole);
    return {
        .path = index.data(FileTreeModel::PathRole).toString(),
        .isFolder = index.data(FileTreeModel::IsFolderRole).toBool(),
        .selected = index.data(FileTreeModel::SelectedRole).toBool(),
        .open = index.data(FileTreeModel::ExpandedRole).toBool(),
        .depth = depthOf(index),
        .health = health.isValid() ? std::optional(PathHealth(health.toInt())) : std::nullopt,
        .newFromAgents = index.data(FileTreeModel::NewFromAgentsRole).toBool(),
    };
}

void FileTreeNodeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using Look = FileTreeNodeLook;
    const Look look = Look::of(entryOf(index));
    const QRect row = option.rect;
    const qreal ratio = painter->device()->devicePixelRatioF();
    // Centres by height only: in a row 21 high, an 11 pixel icon starts (21 - 11) / 2 = 5 below
    // the top.
    const auto centredAt = [&row](int x, int size) { return QPoint(x, row.top() + (row.height() - size) / 2); };

    painter->save();
    if (look.highlighted)
        painter->fillRect(row, QELTheme::accentDim());
    // The row the keyboard is on.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(QELTheme::accent(), 1));
        // Half a pixel inward puts the middle of the 1 pixel pen on pixel centres, so the frame
        // stays sharp and inside the row.
        painter->drawRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    int x = row.left() + look.leadingInset;
    if (!look.chevron.isEmpty()) {
        const QPoint at = centredAt(x + (Look::chevronBox - Look::chevronSize) / 2, Look::chevronSize);
        painter->drawPixmap(at, symbol(look.chevron, Look::chevronSize, QELTheme::faint(), ratio));
    }
    // The chevron's box is skipped even when no chevron was drawn, so file and folder icons of one
    // depth line up.
    x += Look::chevronBox + Look::spacing;
    painter->drawPixmap(centredAt(x, Look::iconSize), symbol(look.icon, Look::iconSize, look.iconColor, ratio));
    x += Look::iconSize + Look::spacing;

    // QRect::right() is the last pixel inside the row, so 1 is added to get the edge itself.
    int right = row.right() + 1 - Look::trailingInset;
    if (look.dot) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(*look.dot);
        painter->drawEllipse(
            QRect(centredAt(right - Look::dotSize, Look::dotSize), QSize(Look::dotSize, Look::dotSize)));
        // A dot costs the name 6 + 6 = 12 pixels, so the two never overlap.
        right -= Look::dotSize + Look::spacing;
    }

    const QFont font = Look::nameFont(look.nameDesign);
    const QFontMetrics metrics(font);
    // Never negative, however narrow the row: a deep indent can push x past the right end.
    const QRect nameBox(x, row.top(), std::max(0, right - x), row.height());
    painter->setFont(font);
    painter->setPen(look.nameColor);
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameBox.width()));
    painter->restore();
}

QSize FileTreeNodeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    using Look = FileTreeNodeLook;
    const FileTreeNodeLook look = Look::of(entryOf(index));
    const QFontMetrics metrics(Look::nameFont(look.nameDesign));
    // At depth 0 the fixed parts come to 8 + 10 + 6 + 11 + 6 + 8 = 49 pixels, plus the name.
    const int width = look.leadingInset + Look::chevronBox + Look::spacing + Look::iconSize + Look::spacing
                      + metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + Look::trailingInset;
    // Every row is as high as the taller of the two name fonts, so rows line up evenly.
    const int textHeight = std::max(QFontMetrics(Look::nameFont(QELTheme::Design::Default)).height(),
                                    QFontMetrics(Look::nameFont(QELTheme::Design::Monospaced)).height());
    // With a taller font of 15 pixels this gives max(15, 11) + 2 * 4 = 23.
    return {width, std::max(textHeight, Look::iconSize) + 2 * Look::verticalInset};
}

bool FileTreeNodeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // Names come from files: a name like "<b>x</b>" is shown as written.
    return PlainToolTip::show(event, view, option, index) || QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace qel
