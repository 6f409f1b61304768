/*
 * Stacks bubbles of differing heights and shows only those near the visible part. Changes to the
 * rows or the width mark heights as unknown and schedule one layout, which measures, sets the tops
 * and the column's height, and then places the rows in view. Scrolling skips the measuring and
 * goes straight to the placing.
 */
#include "workspace/panels/ChatColumn.h"

#include "workspace/panels/ChatBubble.h"

#include <QTimer>

#include <algorithm>

namespace qel {
namespace {

// Rows this far beyond the viewport are placed too, so that a small scroll finds them ready.
constexpr int kOverscan = 200;

} // namespace

ChatColumn::ChatColumn(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(0);
}

// The column takes ownership of the bubble, and row may run from 0 to the row count. With rows 3
// to 6 shown, inserting at 3 shifts the range to 4 to 7; inserting at 5 widens it to 3 to 7.
void ChatColumn::insertRow(qsizetype row, ChatBubble *bubble)
{
    bubble->setParent(this);
    bubble->hide();
    m_rows.insert(row, bubble);
    m_heights.insert(row, -1);
    // The rows shown from here on moved down by one.
    if (row <= m_shownFirst)
        ++m_shownFirst;
    if (row < m_shownEnd)
        ++m_shownEnd;
    scheduleLayout();
}

void ChatColumn::rowChanged(qsizetype row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_heights[row] = -1;
    scheduleLayout();
}

void ChatColumn::clear()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_heights.clear();
    m_tops.clear();
    m_shownFirst = m_shownEnd = 0;
    scheduleLayout();
}

void ChatColumn::setViewWindow(int top, int height)
{
    if (top == m_viewTop && height == m_viewHeight)
        return;
    m_viewTop = top;
    m_viewHeight = height;
    placeRowsInView();
}

void ChatColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != m_measuredWidth)
        scheduleLayout();
}

void ChatColumn::scheduleLayout()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    // Waits for the event loop, so a burst of inserts is measured once.
    QTimer::singleShot(0, this, &ChatColumn::layoutRows);
}

void ChatColumn::layoutRows()
{
    m_layoutScheduled = false;
    const int columnWidth = width();
    if (columnWidth != m_measuredWidth) {
        std::fill(m_heights.begin(), m_heights.end(), -1);
        m_measuredWidth = columnWidth;
    }
    m_tops.resize(m_rows.size());
    int y = 0;
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        // Only rows marked -1 are measured; the others keep their height.
        if (m_heights.at(row) < 0)
            m_heights[row] = m_rows.at(row)->heightForWidth(columnWidth);
        m_tops[row] = y;
        y += m_heights.at(row) + kSpacing;
    }
    setFixedHeight(m_rows.isEmpty() ? 0 : y - kSpacing);
    placeRowsInView();
}

// Binary search, relying on ascending tops; gives the row count if no row qualifies.
qsizetype ChatColumn::firstRowBelow(int y) const
{
    // The first row whose bottom lies below y.
    qsizetype low = 0;
    qsizetype high = m_tops.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_tops.at(middle) + m_heights.at(middle) <= y)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void ChatColumn::placeRowsInView()
{
    // Until the pending layout has run, tops and heights may not match the rows.
    if (m_layoutScheduled || m_tops.size() != m_rows.size())
        return;
    const qsizetype first = firstRowBelow(m_viewTop - kOverscan);
    qsizetype end = first;
    while (end < m_rows.size() && m_tops.at(end) < m_viewTop + m_viewHeight + kOverscan)
        ++end;
    for (qsizetype i = m_shownFirst; i < m_shownEnd; ++i) {
        if (i < first || i >= end)
            m_rows.at(i)->hide();
    }
    for (qsizetype i = first; i < end; ++i) {
        ChatBubble *bubble = m_rows.at(i);
        bubble->setGeometry(0, m_tops.at(i), width(), m_heights.at(i));
        bubble->show();
    }
    m_shownFirst = first;
    m_shownEnd = end;
}

} // namespace qel
