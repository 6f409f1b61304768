/*
 * Builds small push buttons in two looks, bordered and tinted. The public makers create the
 * button, pass it through one shared step for name, font, cursor and symbol, then give it the
 * style sheet of its look. Each returned button belongs to the parent it was given, and its
 * disabled look is part of the setup, so callers only switch it on or off.
 */
#include "widgets/ActionButton.h"

#include "widgets/ElidedButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel::ActionButton {
namespace {

constexpr int kIconSize = 11;

// The name is the whole title, whatever the button shows of it.
void prepare(QPushButton &button, const QString &title, const QString &symbol, const QColor &iconColor)
{
    button.setAccessibleName(title);
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button.setAutoDefault(false);
    button.setFont(QELTheme::font(11, QFont::Medium));
    button.setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty()) {
        QIcon icon = SymbolIcon::icon(symbol, iconColor, kIconSize);
        // Off, the symbol fades with the title instead of keeping its colour.
        for (const qreal ratio : {1.0, 2.0})
            icon.addPixmap(SymbolIcon::pixmap(symbol, kIconSize, QELTheme::faint(), ratio), QIcon::Disabled);
        // Handed over only once the disabled pixmaps are in: the button keeps its own QIcon value,
        // so pixmaps added to the local one afterwards would not reach it.
        button.setIcon(icon);
        button.setIconSize(QSize(kIconSize, kIconSize));
    }
}

// The default bordered look.
template <typename Button>
Button *makeBordered(const QString &title, QWidget *parent, const QString &symbol)
{
    auto *button = new Button(title, parent);
    prepare(*button, title, symbol, QELTheme::text());
    // One arg() call fills all five markers, and %3 serves twice, as the border and as the hover
    // fill, so a hovered button becomes one even patch.
    button->setStyleSheet(u"QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px;"
                          " padding: 3px 9px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { color: %4; background: transparent; border-color: %5; }"_s.arg(
                              QELTheme::css(QELTheme::text()), QELTheme::css(QELTheme::inputFill()),
                              QELTheme::css(QELTheme::borderStrong()), QELTheme::css(QELTheme::faint()),
                              QELTheme::css(QELTheme::border())));
    return button;
}

} // namespace

QPushButton *make(const QString &title, QWidget *parent, const QString &symbol)
{
    return makeBordered<QPushButton>(title, parent, symbol);
}

ElidedButton *makeElided(const QString &title, QWidget *parent, const QString &symbol)
{
    return makeBordered<ElidedButton>(title, parent, symbol);
}

// Off, the tint goes altogether: a dimmed tint still reads as a button to press.
QPushButton *makeProminent(const QString &title, const QColor &tint, QWidget *parent, const QString &symbol)
{
    auto *button = new QPushButton(title, parent);
    prepare(*button, title, symbol, Qt::white);
    // The transparent border holds the same one pixel that the disabled rule colours, so the
    // button does not change size when switched off. The pressed rule must follow the hover rule:
    // both match while the mouse is down, they weigh the same, and the later one wins.
    button->setStyleSheet(u"QPushButton { color: white; background: %1; border: 1px solid transparent;"
                          " border-radius: 5px; padding: 3px 9px; font-weight: 600; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:disabled { color: %4; background: transparent; border-color: %5; }"_s.arg(
                              QELTheme::css(tint), QELTheme::css(tint.lighter(110)), QELTheme::css(tint.darker(115)),
                              QELTheme::css(QELTheme::faint()), QELTheme::css(QELTheme::borderStrong())));
    return button;
}

} // namespace qel::ActionButton
