/*
 * Makes the push buttons for sheets in three looks. The makers build a button, pass it through one
 * helper for the font and the Return behaviour, and two of them then add an optional icon.
 */
#include "workspace/window/SheetButton.h"

#include "widgets/ActionButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QPushButton>

namespace qel::SheetButton {
namespace {

constexpr int kSymbolSize = 14;

// Qt makes a button in a dialog auto-default, and Return in a text field would then press it. Both
// flags are turned off for that reason. The font is set here, after the button was made, so it
// replaces the one the maker gave.
QPushButton *inSheet(QPushButton *button, QFont::Weight weight)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFont(QELTheme::font(13, weight));
    return button;
}

// The symbol at the size of the sheet's text.
QPushButton *withSymbol(QPushButton *button, const QString &symbol, const QColor &color)
{
    // An empty name leaves the button without an icon and its icon size as it was.
    if (!symbol.isEmpty()) {
        button->setIcon(SymbolIcon::icon(symbol, color, kSymbolSize));
        button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    }
    return button;
}

} // namespace

QPushButton *plain(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    return inSheet(button, QFont::Normal);
}

QPushButton *bordered(const QString &title, QWidget *parent, const QString &symbol)
{
    return withSymbol(inSheet(ActionButton::make(title, parent), QFont::Medium), symbol, QELTheme::text());
}

// The symbol is white because it stands on the tint, where bordered uses the theme's text colour.
QPushButton *prominent(const QString &title, const QColor &tint, QWidget *parent, const QString &symbol)
{
    return withSymbol(inSheet(ActionButton::makeProminent(title, tint, parent), QFont::DemiBold), symbol, Qt::white);
}

} // namespace qel::SheetButton
