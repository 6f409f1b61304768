#include "widgets/ActionButton.h"

#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel::ActionButton {
namespace {

QPushButton *base(const QString &title, const QString &symbol, const QColor &iconColor, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    button->setAutoDefault(false);
    button->setFont(QELTheme::font(11, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty()) {
        button->setIcon(SymbolIcon::icon(symbol, iconColor, 11));
        button->setIconSize(QSize(11, 11));
    }
    return button;
}

} // namespace

QPushButton *make(const QString &title, QWidget *parent, const QString &symbol)
{
    QPushButton *button = base(title, symbol, QELTheme::text(), parent);
    button->setStyleSheet(u"QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px;"
                          " padding: 3px 9px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { color: %4; background: transparent; border-color: %5; }"_s.arg(
                              QELTheme::css(QELTheme::text()), QELTheme::css(QELTheme::inputFill()),
                              QELTheme::css(QELTheme::borderStrong()), QELTheme::css(QELTheme::faint()),
                              QELTheme::css(QELTheme::border())));
    return button;
}

QPushButton *makeProminent(const QString &title, const QColor &tint, QWidget *parent, const QString &symbol)
{
    QPushButton *button = base(title, symbol, Qt::white, parent);
    QColor disabled = tint;
    disabled.setAlphaF(0.3);
    button->setStyleSheet(u"QPushButton { color: white; background: %1; border: none; border-radius: 5px;"
                          " padding: 4px 10px; font-weight: 600; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:disabled { color: %4; background: %5; }"_s.arg(
                              QELTheme::css(tint), QELTheme::css(tint.lighter(110)), QELTheme::css(tint.darker(115)),
                              QELTheme::css(QELTheme::muted()), QELTheme::css(disabled)));
    return button;
}

} // namespace qel::ActionButton
