/*
 * Draws a checkable symbol button whose two looks are prepared once, in the constructor: the icon
 * holds one pixmap for on and one for off, and the style sheet fills the background while checked.
 * Changing the checked state is then enough to switch both.
 */
#include "workspace/window/LayoutToggle.h"

#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ToggleAction.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kSymbolSize = 12;

} // namespace

LayoutToggle::LayoutToggle(const QString &symbol, const QString &title, QWidget *parent) : QToolButton(parent)
{
    QIcon icon;
    for (const auto &[state, color] :
         {std::pair{QIcon::On, QELTheme::accent()}, std::pair{QIcon::Off, QELTheme::muted()}}) {
        // Qt picks the pixmap by checked state. Rendering at the device pixel ratio keeps the
        // symbol sharp on scaled screens.
        icon.addPixmap(SymbolIcon::pixmap(symbol, kSymbolSize, color, devicePixelRatioF()), QIcon::Normal, state);
    }
    setIcon(icon);
    setIconSize(QSize(kSymbolSize, kSymbolSize));
    setCheckable(true);
    setFixedSize(28, 24);
    setToolTip(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(u"QToolButton { border: none; border-radius: 5px; background: transparent; padding: 0; }"
                  "QToolButton:checked { background: %1; }"_s.arg(QELTheme::css(QELTheme::accentDim())));
}

void LayoutToggle::setOn(bool on)
{
    ToggleAction::show(*this, on);
}

} // namespace qel
