/*
 * Holds the application's colours and fonts as functions and turns them into a palette and a style
 * sheet. The palette and the style sheet both take their values from the colour functions, so a
 * changed colour reaches both the next time they are built. Nothing is cached: each call builds a
 * fresh value, and widgets that were given an earlier one keep it. The entry point installs style,
 * palette and style sheet on the application in one go.
 */
#include "widgets/QELTheme.h"

#include "widgets/AppStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace qel::QELTheme {
namespace {

QColor srgb(float red, float green, float blue, float alpha = 1.0f)
{
    return QColor::fromRgbF(red, green, blue, alpha);
}

// White at a given opacity, so what is seen depends on the surface below: 0.07 over the window
// background lifts red from 0.055 to about 0.055 + 0.07 * 0.945 = 0.121.
QColor white(float alpha)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, alpha);
}

} // namespace

QColor bg()
{
    return srgb(0.055f, 0.056f, 0.062f);
}
QColor bgElevated()
{
    return srgb(0.085f, 0.088f, 0.096f);
}
QColor sidebar()
{
    return srgb(0.07f, 0.072f, 0.08f);
}
QColor panel()
{
    return srgb(0.095f, 0.098f, 0.108f);
}
QColor border()
{
    return white(0.07f);
}
QColor borderStrong()
{
    return white(0.12f);
}
QColor text()
{
    return white(0.94f);
}
QColor muted()
{
    return white(0.48f);
}
QColor faint()
{
    return white(0.28f);
}
QColor accent()
{
    return srgb(0.42f, 0.74f, 0.98f);
}
QColor accentDim()
{
    // The same red, green and blue as accent(), written out again: a new accent has to be entered
    // in both places.
    return srgb(0.42f, 0.74f, 0.98f, 0.14f);
}
QColor success()
{
    return srgb(0.34f, 0.8f, 0.58f);
}
QColor danger()
{
    return srgb(0.96f, 0.42f, 0.42f);
}
QColor warning()
{
    return srgb(0.96f, 0.74f, 0.32f);
}
QColor chatUser()
{
    return srgb(0.14f, 0.18f, 0.24f);
}
QColor chatAI()
{
    return srgb(0.11f, 0.12f, 0.14f);
}
QColor chatActivity()
{
    return white(0.03f);
}
QColor inputFill()
{
    return srgb(0.065f, 0.068f, 0.075f);
}

// Starts from the platform's own fixed or general font and changes only size and weight, so the
// family follows the user's system.
QFont font(int size, QFont::Weight weight, Design design)
{
    QFont result = design == Design::Monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The hint guides Qt's font matching towards another fixed-width face if the family cannot be
    // found.
    if (design == Design::Monospaced)
        result.setStyleHint(QFont::Monospace);
    // No rounded system face here: the rounded design falls back to the default one.
    result.setPixelSize(size);
    result.setWeight(weight);
    return result;
}

QFont display()
{
    return font(28, QFont::DemiBold, Design::Rounded);
}
QFont title()
{
    return font(15, QFont::DemiBold);
}
QFont caption()
{
    return font(11, QFont::Medium);
}
QFont mono()
{
    return font(11, QFont::Normal, Design::Monospaced);
}

QString css(const QColor &color)
{
    // The channels come out as integers from 0 to 255, alpha included, so border() gives
    // "rgba(255, 255, 255, 18)".
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

void fillBackground(QWidget &widget, const QColor &color)
{
    // Works on a copy of the widget's current palette, so its other roles keep their colours.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    // Without this flag a plain child widget does not fill its own background and the new Window
    // colour would not show.
    widget.setAutoFillBackground(true);
}

QPalette palette()
{
    QPalette result;
    result.setColor(QPalette::Window, bg());
    result.setColor(QPalette::WindowText, text());
    result.setColor(QPalette::Base, inputFill());
    result.setColor(QPalette::AlternateBase, bgElevated());
    result.setColor(QPalette::Text, text());
    result.setColor(QPalette::PlaceholderText, muted());
    result.setColor(QPalette::Button, panel());
    result.setColor(QPalette::ButtonText, text());
    result.setColor(QPalette::BrightText, danger());
    result.setColor(QPalette::Highlight, accent());
    result.setColor(QPalette::HighlightedText, bg());
    result.setColor(QPalette::Link, accent());
    result.setColor(QPalette::LinkVisited, accent());
    result.setColor(QPalette::ToolTipBase, bgElevated());
    result.setColor(QPalette::ToolTipText, text());
    // The bevel shades are derived from the panel and window colours and follow them: lighter(130)
    // raises the brightness by 30 percent, darker(130) divides it by 1.3.
    result.setColor(QPalette::Light, panel().lighter(130));
    result.setColor(QPalette::Midlight, panel().lighter(115));
    result.setColor(QPalette::Mid, bgElevated());
    result.setColor(QPalette::Dark, bg().darker(130));
    result.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // setColor without a group writes all groups, so the disabled colours have to come after the
    // general ones or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        result.setColor(QPalette::Disabled, role, faint());
    return result;
}

QString styleSheet()
{
    // Placeholders: 1 input fill, 2 text, 3 border, 4 dim accent, 5 accent, 6 lighter accent, 7
    // darker accent, 8 faint, 9 elevated background, 10 muted. The first arg call fills the nine
    // lowest numbers in one pass, which leaves %10 for the second call. Arguments go by number, so
    // a new colour needs the next number and an argument in the matching position.
    return uR"(
QLineEdit, QPlainTextEdit, QTextEdit {
    background: %1; color: %2; border: 1px solid %3; border-radius: 6px;
    selection-background-color: %4; selection-color: %2;
}
QLineEdit { padding: 4px 8px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %5; }
QPushButton[prominent="true"] {
    background: %5; color: white; border: 1px solid transparent; border-radius: 6px; padding: 4px 13px;
    font-weight: 600;
}
QPushButton[prominent="true"]:focus { border-color: white; }
QToolButton:focus { background: %4; border-radius: 4px; }
QPushButton[prominent="true"][controlSize="small"] { padding: 2px 9px; font-size: 11px; border-radius: 5px; }
QPushButton[prominent="true"]:hover { background: %6; }
QPushButton[prominent="true"]:pressed { background: %7; }
QPushButton[prominent="true"]:disabled { background: %4; color: %8; }
QToolTip { background: %9; color: %2; border: 1px solid %3; padding: 3px 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: %8; border-radius: 4px; min-height: 24px; min-width: 24px; margin: 2px; }
QScrollBar::handle:hover { background: %10; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)"_s.arg(css(inputFill()), css(text()), css(border()), css(accentDim()), css(accent()), css(accent().lighter(110)),
         css(accent().darker(115)), css(faint()), css(bgElevated()))
        .arg(css(muted()));
}

void apply(QApplication &app)
{
    // The application takes ownership of the style object, so nothing here deletes it.
    app.setStyle(new AppStyle);
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
    // A bare X session names no icon theme; symbol icons then look in Adwaita before drawing.
    QIcon::setFallbackThemeName(u"Adwaita"_s);
}

} // namespace qel::QELTheme
