/*
 * Makes labels show plain text, so markup in it is never interpreted, and colours them through the
 * palette. The font overload and keepColor both go through the colour-only style, and make through
 * the font one.
 */
#include "widgets/ThemedLabel.h"

#include "widgets/QELTheme.h"

#include <QFontMetrics>
#include <QPalette>

namespace qel::ThemedLabel {

void style(QLabel &label, const QColor &color)
{
    label.setTextFormat(Qt::PlainText);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

void style(QLabel &label, const QFont &font, const QColor &color)
{
    style(label, color);
    label.setFont(font);
}

void keepColor(QLabel &label, const QColor &color)
{
    style(label, color);
    // A style sheet in effect overrides the palette, so the colour is repeated in the label's own
    // sheet.
    label.setStyleSheet(QStringLiteral("color: %1;").arg(QELTheme::css(color)));
}

QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    style(*label, font, color);
    label->setText(text);
    return label;
}

int lineHeight(const QFont &font)
{
    // What QLabel measures for one line, a pixel more than the font's height.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, QStringLiteral("X")).height();
}

} // namespace qel::ThemedLabel
