#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace qel {

// One line of plain text, shortened with "…" where it does not fit instead of widening its
// surroundings; while it is shortened, its tooltip shows the whole text (unless it has one of its
// own).
class ElidedLabel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    ElidedLabel(Qt::TextElideMode mode, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // The text as it is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const Qt::TextElideMode m_mode;
    const QColor m_color;
    QString m_text;
};

} // namespace qel
