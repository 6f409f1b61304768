/*
 * Wraps Fusion and answers two questions itself: which icon an overflow arrow gets and where focus
 * frames lie. Everything else goes on to the proxied style.
 */
#include "widgets/AppStyle.h"

#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QGuiApplication>
#include <QStyleOption>

using namespace Qt::StringLiterals;

namespace qel {

AppStyle::AppStyle() : QProxyStyle(u"Fusion"_s) {}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // Callers may leave the option out, and the application's own direction then decides.
    const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        // The arrow points to the end where the items ran out: right in left-to-right layouts,
        // left in right-to-left ones.
        return SymbolIcon::icon(direction == Qt::RightToLeft ? u"chevron.left"_s : u"chevron.right"_s,
                                QELTheme::text());
    case SP_ToolBarVerticalExtensionButton:
        return SymbolIcon::icon(u"chevron.down"_s, QELTheme::text());
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_FocusFrame_AboveWidget)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace qel
