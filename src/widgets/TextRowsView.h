#pragma once

#include "widgets/RowTextReader.h"

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>

#include <memory>
#include <optional>
#include <vector>

namespace qel {

class FrameRedraw;
class PlainTextBlock;

// A column of rows, each a wrapped plain text with some drawing around it (a card, a header, an
// icon), one under the other; an optional widget may follow the last row. Only the rows in sight
// are laid out and drawn: the others keep a guess of their height until they come into view, so
// a long list opens and updates at the cost of a short one, and a row whose text only grew lays out
// only its new characters. Changes are laid out once a frame, keeping the row at the top of the
// view where it was, or the bottom in view while the view follows it. The text of the row under
// the mouse can be selected and copied (RowTextReader); rows are activated through RowActivation.
class TextRowsView : public QAbstractItemView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextRowsView)

public:
    // How near the bottom (in pixels) still counts as at the bottom.
    static constexpr int kBottomSlack = 24;

    // margins: around the whole column; spacing: between rows and before the footer.
    TextRowsView(const QMargins &margins, int spacing, QWidget *parent = nullptr);
    ~TextRowsView() override;

    RowTextReader &textReader() const { return *m_reader; }
    // A widget that follows the last row while it is shown, as wide as the rows.
    void setFooter(QWidget *footer);
    // Changes keep the bottom in view while the user is at the bottom.
    void setFollowsBottom(bool follows);
    bool isFollowing() const { return m_following; }
    // How many rows hold a layout of their text: those in sight and some around them.
    qsizetype laidOutRows() const;
    // Lays a pending change out at once.
    void layOutNow();
    // Asks for a layout at the end of the frame.
    void requestLayout();

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void reset() override;
    void doItemsLayout() override;

protected:
    // The row's text and how it is drawn; the room the drawing around it takes.
    virtual QString rowText(int row) const = 0;
    virtual QFont rowFont(int row) const = 0;
    virtual QColor rowTextColor(int row) const = 0;
    virtual QMargins rowMargins(int row) const = 0;
    // Whether the row's text can be selected now.
    virtual bool isRowTextSelectable(int row) const;
    // Draws the row in rect; text is its laid-out text, or nullptr while the reader shows it.
    virtual void paintRow(QPainter &painter, int row, const QRect &rect, const PlainTextBlock *text) const = 0;
    int rowWidth() const;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }

    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        int height = 0;
        bool measured = false;
        std::unique_ptr<PlainTextBlock> text; // while in or near sight
    };

    int placedRows() const;
    int rowsBottom() const;
    int footerHeight() const;
    int contentHeight() const;
    int textWidth(int row) const;
    int estimateHeight(int row) const;
    // Lays the row's text out for the current width; true when its height changed.
    bool measure(int row);
    // Recomputes the tops from m_placedFrom down.
    void place();
    // The first row whose bottom lies below y (content coordinates).
    int firstRowBelow(int y) const;
    void layOut();
    // Measures the rows in sight of a view starting at top; the first whose height changed, or -1.
    int measureRowsInSight(int top);
    void releaseRowsOutOfSight(int top);
    int targetScroll(int anchor, int anchorOffset) const;
    void placeFooter();
    std::optional<RowTextReader::Place> textPlace(const QModelIndex &index) const;

    const QMargins m_margins;
    const int m_spacing;
    RowTextReader *m_reader;
    FrameRedraw *m_relayout;
    QWidget *m_footer = nullptr;
    std::vector<Row> m_rows;
    QList<int> m_tops;
    // Rows whose text changed since the last layout.
    QList<int> m_changed;
    // Rows holding a layout of their text.
    QList<int> m_held;
    int m_placedFrom = 0; // the tops above this row are current
    int m_layoutWidth = -1;
    bool m_followsBottom = false;
    bool m_following = false;
    bool m_layingOut = false;
};

} // namespace qel
