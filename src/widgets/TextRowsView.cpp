/*
 * Shows model rows as a vertical list of wrapped text of differing heights, holding a text layout
 * only for rows near the viewport. Model changes, resizes and footer events mark what is out of
 * date and ask for a layout; layOut() then does the work in one pass, while a user's scroll runs
 * it directly. Each row starts with an estimated height that measuring replaces once it comes near
 * sight. Painting, hit testing and scrolling all read the resulting tops and heights, so these
 * must be placed again from the first row that changed.
 */
#include "widgets/TextRowsView.h"

#include "widgets/FrameRedraw.h"
#include "widgets/PlainTextBlock.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <iterator>

namespace qel {
namespace {

// Rows this far beyond the viewport are laid out too, so that a small scroll finds them ready;
// rows farther than kKeptAround let their layout go.
constexpr int kOverscan = 200;
// Must stay above kOverscan, or rows just measured would be released in the same pass. With an 800
// pixel view scrolled to 5000, rows between 4800 and 6000 are measured and those between 3500 and
// 7300 keep their layout.
constexpr int kKeptAround = 1500;
// The bottom anchor under the last row.
constexpr int kAnchorHeight = 1;
// Measuring may move rows into sight that then need measuring too; a few rounds settle it.
constexpr int kLayoutRounds = 4;

} // namespace

TextRowsView::TextRowsView(const QMargins &margins, int spacing, QWidget *parent)
    : QAbstractItemView(parent), m_margins(margins), m_spacing(spacing),
      m_reader(new RowTextReader(*this, [this](const QModelIndex &index) { return textPlace(index); })),
      m_relayout(new FrameRedraw([this] { layOut(); }, this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bar values are used as pixel offsets throughout, so the view cannot scroll by item.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Filled like any other widget (QELTheme::fillBackground), not with the item views' base.
    viewport()->setBackgroundRole(QPalette::Window);
}

TextRowsView::~TextRowsView() = default;

// Must not be null. Qt hides a widget that changes parent and footerHeight() counts a hidden
// footer as 0, so it takes up room only once shown; the event filter then asks for the layout.
void TextRowsView::setFooter(QWidget *footer)
{
    m_footer = footer;
    footer->setParent(viewport());
    footer->installEventFilter(this);
    requestLayout();
}

// Following starts at once, so the next layout goes to the bottom. Later m_following changes with
// the user's scrolling, while m_followsBottom keeps the choice made here.
void TextRowsView::setFollowsBottom(bool follows)
{
    m_followsBottom = follows;
    m_following = follows;
    requestLayout();
}

// Counts the rows that hold a text block, including those kept outside the view and those waiting
// to be measured again.
qsizetype TextRowsView::laidOutRows() const
{
    return m_held.size();
}

void TextRowsView::layOutNow()
{
    layOut();
}

void TextRowsView::requestLayout()
{
    m_relayout->request();
}

bool TextRowsView::isRowTextSelectable(int) const
{
    return true;
}

// At least 1, even when the margins are wider than the viewport; so it always differs from the -1
// that reset() puts in m_layoutWidth.
int TextRowsView::rowWidth() const
{
    return std::max(1, viewport()->width() - m_margins.left() - m_margins.right());
}

// Tops and rows differ in number between a model change and the next layout: with 10 rows placed
// and 3 more inserted this stays 10 until place() runs. Whoever indexes m_tops has to stay below
// this count.
int TextRowsView::placedRows() const
{
    return int(std::min<qsizetype>(m_tops.size(), qsizetype(m_rows.size())));
}

int TextRowsView::rowsBottom() const
{
    const int placed = placedRows();
    return placed == 0 ? m_margins.top() : m_tops.at(placed - 1) + m_rows[size_t(placed - 1)].height;
}

int TextRowsView::footerHeight() const
{
    if (!m_footer || m_footer->isHidden())
        return 0;
    return m_footer->hasHeightForWidth() ? m_footer->heightForWidth(rowWidth()) : m_footer->sizeHint().height();
}

// With rows ending at 62, spacing 4, no footer and a bottom margin of 8 this gives 62 + 4 + 1 + 8
// = 75.
int TextRowsView::contentHeight() const
{
    int height = rowsBottom();
    if (placedRows() > 0)
        height += m_spacing;
    if (const int footer = footerHeight(); footer > 0)
        height += footer + m_spacing;
    return height + kAnchorHeight + m_margins.bottom();
}

int TextRowsView::textWidth(int row) const
{
    const QMargins margins = rowMargins(row);
    return std::max(1, rowWidth() - margins.left() - margins.right());
}

// Adds the same margins as measure(), so a correct guess leaves the height as it was and no row
// has to move.
int TextRowsView::estimateHeight(int row) const
{
    const QMargins margins = rowMargins(row);
    return margins.top() + PlainTextBlock::estimateHeight(rowText(row), rowFont(row), textWidth(row))
           + margins.bottom();
}

// Returns whether the height changed; the caller must then place the rows again from this one. A
// block already there is reused with the current text, and the row joins m_held only when its
// block is created, so it is listed once.
bool TextRowsView::measure(int row)
{
    Row &entry = m_rows[size_t(row)];
    if (!entry.text) {
        entry.text = std::make_unique<PlainTextBlock>(rowText(row), rowFont(row));
        m_held.append(row);
    } else
        entry.text->setText(rowText(row));
    entry.text->setWidth(textWidth(row));
    const QMargins margins = rowMargins(row);
    const int height = margins.top() + entry.text->height() + margins.bottom();
    entry.measured = true;
    if (height == entry.height)
        return false;
    entry.height = height;
    return true;
}

// Rows before m_placedFrom keep their tops; the rest are stacked from there. With a top margin of
// 8, spacing 4 and heights 20 and 30, the tops are 8 and 32.
void TextRowsView::place()
{
    const int count = int(m_rows.size());
    m_tops.resize(count);
    const int from = std::min(m_placedFrom, count);
    int y = from == 0 ? m_margins.top() : m_tops.at(from - 1) + m_rows[size_t(from - 1)].height + m_spacing;
    for (int row = from; row < count; ++row) {
        m_tops[row] = y;
        y += m_rows[size_t(row)].height + m_spacing;
    }
    m_placedFrom = count;
}

// Binary search for the first row whose bottom lies below y, or placedRows() when there is none.
// With tops 8 and 32 and heights 20 and 30, y = 27 gives row 0, y = 28 gives row 1 and y = 62
// gives 2. A y in the gap between two rows gives the lower one.
int TextRowsView::firstRowBelow(int y) const
{
    int low = 0;
    int high = placedRows();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (m_tops.at(middle) + m_rows[size_t(middle)].height <= y)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Keeps the anchor row where it was on screen while heights above it change: a view 30 pixels into
// a row at 500 goes from 530 to 570 when that row moves down to 540. Following the bottom takes
// precedence over the anchor.
int TextRowsView::targetScroll(int anchor, int anchorOffset) const
{
    const int maximum = std::max(0, contentHeight() - viewport()->height());
    if (m_following)
        return maximum;
    if (anchor < 0 || anchor >= placedRows())
        return std::min(verticalScrollBar()->value(), maximum);
    return std::clamp(m_tops.at(anchor) + anchorOffset, 0, maximum);
}

// Returns the first row whose height changed, or -1. The tops are not updated here, so after a
// change the caller places the rows and calls again: shrunken rows may have let others into sight.
int TextRowsView::measureRowsInSight(int top)
{
    int changed = -1;
    const int bottom = top + viewport()->height() + kOverscan;
    for (int row = firstRowBelow(top - kOverscan); row < placedRows() && m_tops.at(row) < bottom; ++row) {
        if (!m_rows[size_t(row)].measured && measure(row) && changed < 0)
            changed = row;
    }
    return changed;
}

// Walks only the rows in m_held, not the whole list. Clearing measured makes measureRowsInSight()
// build the block again when the row returns.
void TextRowsView::releaseRowsOutOfSight(int top)
{
    const int first = firstRowBelow(top - kKeptAround);
    const int bottom = top + viewport()->height() + kKeptAround;
    m_held.removeIf([this, first, bottom](int row) {
        if (row >= first && row < placedRows() && m_tops.at(row) <= bottom)
            return false;
        // Its height stays until it comes back into sight and is laid out again.
        Row &entry = m_rows[size_t(row)];
        entry.text.reset();
        entry.measured = false;
        return true;
    });
}

void TextRowsView::layOut()
{
    if (m_layingOut)
        return;
    // Setting the range or value below can call scrollContentsBy(), which would otherwise start a
    // second layout inside this one.
    const QScopedValueRollback guard(m_layingOut, true);
    QScrollBar *bar = verticalScrollBar();
    // The row at the top of the view, and how far into it the view starts, as last laid out.
    const int scroll = bar->value();
    const int placed = placedRows();
    const int anchor = placed > 0 ? std::min(firstRowBelow(scroll), placed - 1) : -1;
    // Can be negative when the view starts above the row: at scroll 0 with the first row at 8 it
    // is -8, which targetScroll() turns back into 0.
    const int anchorOffset = anchor >= 0 ? scroll - m_tops.at(anchor) : 0;

    // Wrapping depends on the width, so every height becomes a guess again, measured ones
    // included. Existing blocks stay and get the new width when measured, and m_changed can be
    // dropped because no row is left out.
    if (rowWidth() != m_layoutWidth) {
        m_layoutWidth = rowWidth();
        for (int row = 0; row < int(m_rows.size()); ++row) {
            Row &entry = m_rows[size_t(row)];
            entry.measured = false;
            entry.height = estimateHeight(row);
        }
        m_placedFrom = 0;
        m_changed.clear();
    }
    for (const int row : std::as_const(m_changed)) {
        // A row with a layout takes the new characters into it; the others guess again.
        if (m_rows[size_t(row)].text)
            measure(row);
        else
            m_rows[size_t(row)].height = estimateHeight(row);
        m_placedFrom = std::min(m_placedFrom, row);
    }
    m_changed.clear();
    place();
    for (int round = 0; round < kLayoutRounds; ++round) {
        // The target is worked out anew each round, since the anchor's top and the bottom of the
        // content move with the heights.
        const int changed = measureRowsInSight(targetScroll(anchor, anchorOffset));
        if (changed < 0)
            break;
        m_placedFrom = changed;
        place();
    }
    // The range has to be set before the value, because a scroll bar limits its value to the
    // current range. Releasing rows and placing the footer come afterwards, as both go by the
    // final scroll position.
    updateGeometries();
    bar->setValue(targetScroll(anchor, anchorOffset));
    releaseRowsOutOfSight(bar->value());
    placeFooter();
    m_reader->follow();
    viewport()->update();
}

// Qt's own calls for a layout become requests too, so rows are placed by layOut() alone.
void TextRowsView::doItemsLayout()
{
    requestLayout();
}

void TextRowsView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(20);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void TextRowsView::placeFooter()
{
    if (!m_footer || m_footer->isHidden())
        return;
    const int top = rowsBottom() + (placedRows() > 0 ? m_spacing : 0);
    m_footer->setGeometry(m_margins.left(), top - verticalOffset(), rowWidth(), footerHeight());
}

// The ToParent events also report the footer being shown or hidden while the view itself is
// invisible, which matches the isHidden() test in footerHeight().
bool TextRowsView::eventFilter(QObject *watched, QEvent *event)
{
    // The footer grows, shrinks, shows and hides on its own.
    if (watched == m_footer
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent
            || event->type() == QEvent::HideToParent))
        requestLayout();
    return QAbstractItemView::eventFilter(watched, event);
}

void TextRowsView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (!topLeft.parent().isValid()) {
        for (int row = std::max(0, topLeft.row()); row <= bottomRight.row() && row < int(m_rows.size()); ++row) {
            // Until the next layout the row is painted without its block and textPlace() gives
            // nothing for it, so the old text is not used with the new data. The height stays for
            // now.
            m_rows[size_t(row)].measured = false;
            if (!m_changed.contains(row))
                m_changed.append(row);
        }
        requestLayout();
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// The model already has the new rows here, so their text can be read for the estimate. Before any
// layout a height of 0 will do, as the first one guesses every row.
void TextRowsView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (!parent.isValid()) {
        std::vector<Row> added(size_t(end - start + 1));
        m_rows.insert(m_rows.begin() + start, std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
        for (int row = start; row <= end; ++row)
            m_rows[size_t(row)].height = m_layoutWidth > 0 ? estimateHeight(row) : 0;
        // Both lists hold row numbers and must move with the rows: inserting 2 to 4 turns 1, 2, 7
        // into 1, 5, 10.
        for (QList<int> *rows : {&m_changed, &m_held}) {
            for (int &row : *rows) {
                if (row >= start)
                    row += end - start + 1;
            }
        }
        m_placedFrom = std::min(m_placedFrom, start);
        requestLayout();
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void TextRowsView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (!parent.isValid()) {
        // The reader closes before the block of its row is destroyed.
        if (m_reader->row().isValid() && m_reader->row().row() >= start && m_reader->row().row() <= end)
            m_reader->close();
        m_rows.erase(m_rows.begin() + start, m_rows.begin() + end + 1);
        const int removed = end - start + 1;
        // Removing 2 to 4 turns 1, 3, 7 into 1, 4. A leftover number would make
        // releaseRowsOutOfSight() touch the wrong row or one past the end.
        for (QList<int> *rows : {&m_changed, &m_held}) {
            rows->removeIf([start, end](int row) { return row >= start && row <= end; });
            for (int &row : *rows) {
                if (row > end)
                    row -= removed;
            }
        }
        m_placedFrom = std::min(m_placedFrom, start);
        // Rows behind the gap count as not placed until the next layout, so they are neither
        // painted nor hit in the meantime.
        m_tops.resize(std::min<qsizetype>(m_tops.size(), start));
        requestLayout();
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void TextRowsView::reset()
{
    QAbstractItemView::reset();
    m_reader->close();
    m_rows.clear();
    m_rows.resize(size_t(model() ? model()->rowCount() : 0));
    m_changed.clear();
    m_held.clear();
    m_tops.clear();
    m_placedFrom = 0;
    // Every row is guessed again at the next layout.
    m_layoutWidth = -1;
    requestLayout();
}

void TextRowsView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // Scrolling done by layOut() must not change m_following, nor start another layout.
    if (m_layingOut)
        return;
    // The user scrolled: near the bottom the view follows again, and rows that came into sight
    // are laid out before they are drawn.
    if (m_followsBottom) {
        const QScrollBar *bar = verticalScrollBar();
        m_following = bar->value() >= bar->maximum() - kBottomSlack;
    }
    layOut();
}

void TextRowsView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    requestLayout();
}

int TextRowsView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

// In viewport coordinates; empty for a row that has no place yet, which scrollTo() takes as
// nothing to do.
QRect TextRowsView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.row() >= placedRows())
        return {};
    const int row = index.row();
    return QRect(m_margins.left(), m_tops.at(row) - verticalOffset(), rowWidth(), m_rows[size_t(row)].height);
}

QModelIndex TextRowsView::indexAt(const QPoint &point) const
{
    const int y = point.y() + verticalOffset();
    const int row = firstRowBelow(y);
    // A point in the spacing above a row finds that row but lies before its top, so it hits
    // nothing.
    if (!model() || row >= placedRows() || m_tops.at(row) > y || point.x() < m_margins.left()
        || point.x() >= m_margins.left() + rowWidth())
        return {};
    return model()->index(row, 0);
}

// EnsureVisible leaves a row alone that is wholly in sight; for one that sticks out at both ends
// the top wins. Centring a 40 pixel row at 1000 in a 400 pixel view gives 1000 - 180 = 820. The
// scroll bar limits the value to its range.
void TextRowsView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (rect.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = rect.top() + bar->value();
    const int bottom = top + rect.height();
    const int view = viewport()->height();
    int value = bar->value();
    if (hint == PositionAtTop || (hint == EnsureVisible && top < value))
        value = top - m_margins.top();
    else if (hint == PositionAtBottom || (hint == EnsureVisible && bottom > value + view))
        value = bottom + m_margins.bottom() - view;
    else if (hint == PositionAtCenter)
        value = top - (view - rect.height()) / 2;
    bar->setValue(value);
}

QModelIndex TextRowsView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = model() ? model()->rowCount() : 0;
    if (count == 0)
        return {};
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    const int top = verticalOffset();
    // A page is the number of rows whose bottom falls within the view, at least one, so that a row
    // taller than the view cannot stop the cursor.
    const int page = std::max(1, firstRowBelow(top + viewport()->height()) - firstRowBelow(top));
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        // Without a current row, moving up starts at the last row and moving down, from -1, at the
        // first.
        row = current < 0 ? count - 1 : current - 1;
        break;
    case MoveDown:
    case MoveNext:
        row = current + 1;
        break;
    case MovePageUp:
        row = current - page;
        break;
    case MovePageDown:
        row = current + page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    default:
        break;
    }
    return model()->index(std::clamp(row, 0, count - 1), 0);
}

// Gives a place only while the row has an up-to-date block. The rectangle takes the block's height
// and leaves out the row's margins, so it covers the text itself.
std::optional<RowTextReader::Place> TextRowsView::textPlace(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= placedRows())
        return std::nullopt;
    const int row = index.row();
    const Row &entry = m_rows[size_t(row)];
    if (!entry.text || !entry.measured || !isRowTextSelectable(row))
        return std::nullopt;
    const QRect text = visualRect(index).marginsRemoved(rowMargins(row));
    return RowTextReader::Place{.rect = QRect(text.topLeft(), QSize(text.width(), entry.text->height())),
                                .text = entry.text->text(),
                                .font = rowFont(row),
                                .color = rowTextColor(row)};
}

void TextRowsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.setClipRect(area);
    const int scroll = verticalOffset();
    const int readerRow = m_reader->row().isValid() ? m_reader->row().row() : -1;
    // Only rows touching the exposed area are drawn. Nothing is measured here: a row without an
    // up-to-date block reaches paintRow() with a null text.
    for (int row = firstRowBelow(area.top() + scroll); row < placedRows() && m_tops.at(row) - scroll <= area.bottom();
         ++row) {
        const Row &entry = m_rows[size_t(row)];
        const QRect rect(m_margins.left(), m_tops.at(row) - scroll, rowWidth(), entry.height);
        // The reader's label shows that row's text.
        const PlainTextBlock *text = entry.measured && row != readerRow ? entry.text.get() : nullptr;
        // Whatever paintRow() sets on the painter is undone before the next row.
        painter.save();
        paintRow(painter, row, rect, text);
        painter.restore();
    }
}

} // namespace qel
