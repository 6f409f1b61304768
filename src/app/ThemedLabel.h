#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace qel::ThemedLabel {

// Plain text (it may have come from the service, the AI or a file) in a font and colour.
void style(QLabel &label, const QFont &font, const QColor &color);
// Plain text in a colour, keeping the font of its surroundings.
void style(QLabel &label, const QColor &color);
QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent);

} // namespace qel::ThemedLabel
