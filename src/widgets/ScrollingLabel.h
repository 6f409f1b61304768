#pragma once

#include <QColor>
#include <QFont>
#include <QScrollArea>
#include <QString>

class QLabel;

namespace qel {

// A plain text wrapped to the width it is given that grows with its text up to mostLines and,
// past them, scrolls; squeezed by its surroundings, it keeps leastLines in view. Nothing of the
// text is ever cut off for good, and nothing is drawn over it.
class ScrollingLabel final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScrollingLabel)

public:
    ScrollingLabel(const QFont &font, const QColor &color, int mostLines, int leastLines, QWidget *parent = nullptr);

    QLabel &label() const { return *m_label; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The height the whole text takes at the current width.
    int textHeight() const;
    int linesHeight(int lines) const;

    QLabel *m_label;
    const int m_mostLines;
    const int m_leastLines;
};

} // namespace qel
