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
// For a label on a widget with a style sheet of its own, which would otherwise decide its colour.
void keepColor(QLabel &label, const QColor &color);
// The height a one-line label in that font takes, for views that draw such a line themselves.
int lineHeight(const QFont &font);

} // namespace qel::ThemedLabel
