#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPersistentModelIndex>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QAbstractItemView;
class QLabel;

namespace qel {

// Lets the text a list paints in its rows be selected and copied with the mouse and the keyboard:
// a selectable label laid exactly over the row's text (PlainTextBlock draws it the same way), on
// the row under the mouse, or on a row the owner opens with the keyboard's focus. The view leaves
// that row's text to the label. A selection keeps the label where it is until another row is
// pressed.
class RowTextReader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowTextReader)

public:
    struct Place {
        QRect rect; // in the viewport
        QString text;
        QFont font;
        QColor color;
    };
    // Where a row's text lies; none for a row whose text cannot be selected now.
    using Locate = std::function<std::optional<Place>(const QModelIndex &)>;

    RowTextReader(QAbstractItemView &view, Locate locate);

    // The row the label lies over; invalid while it is hidden.
    QModelIndex row() const { return m_row; }
    QLabel &label() const { return *m_label; }
    void open(const QModelIndex &index, bool withFocus);
    void close();
    // After the view laid its rows out again: the label follows its row, or closes when the row
    // is gone or can no longer be read.
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView &m_view;
    const Locate m_locate;
    QLabel *m_label;
    QPersistentModelIndex m_row;
};

} // namespace qel
