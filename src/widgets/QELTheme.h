#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace qel {

// The one dark look of the main window's screens: eighteen named colours and four named
// fonts. Views take every colour from here by name, e.g. QELTheme::accent().
// Sizes are the Mac's points, which are device-independent pixels here.
namespace QELTheme {

QColor bg();
QColor bgElevated();
QColor sidebar();
QColor panel();
QColor border();
QColor borderStrong();
QColor text();
QColor muted();
QColor faint();
QColor accent();
QColor accentDim();
QColor success();
QColor danger();
QColor warning();
QColor chatUser();
QColor chatAI();
QColor chatActivity();
QColor inputFill();

enum class Design { Default, Rounded, Monospaced };

// The system font at a size in points with a weight and a design; the few texts that have
// a named font use the four below.
QFont font(int size, QFont::Weight weight = QFont::Normal, Design design = Design::Default);
QFont display();
QFont title();
QFont caption();
QFont mono();

// A colour as a style-sheet value, "rgba(r, g, b, a)" with every component 0 to 255.
QString css(const QColor &color);

// Paints the widget's own background in a colour of the palette above.
void fillBackground(QWidget &widget, const QColor &color);

QPalette palette();
// Rules for what the palette cannot say: input fields, prominent buttons (property
// "prominent" true, "controlSize" "small"), tooltips and scroll bars.
QString styleSheet();
// Fusion style, the palette and the style sheet for the whole application.
void apply(QApplication &app);

} // namespace QELTheme
} // namespace qel
