#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace qel {

// Icons named by platform symbol names ("cpu", "play.fill", ...): the freedesktop icon theme's
// stand-in when it has one, else a small drawing of our own; always in one colour.
namespace SymbolIcon {

// The freedesktop names that stand in for a symbol, best first; empty when none does.
QStringList themeNames(const QString &symbol);

// The symbol in color, size by size device-independent pixels.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &symbol, const QColor &color, int size = 16);

} // namespace SymbolIcon
} // namespace qel
