#pragma once

#include <QModelIndex>
#include <QObject>

class QAbstractItemView;

namespace qel {

// One way to activate a row of a list or tree, whichever way it comes: a click, Return on the
// current row, or an assistive tool's press on the row. The view's own double-click activation
// is not used, so a double click does not act twice.
class RowActivation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowActivation)

public:
    // Lives as a child of the view. Create it before the view is first shown, so assistive tools
    // see the view's rows as activatable from the start.
    explicit RowActivation(QAbstractItemView &view);

    static RowActivation *of(const QAbstractItemView &view);

    void activate(const QModelIndex &index);

Q_SIGNALS:
    void activated(const QModelIndex &index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView &m_view;
};

} // namespace qel
