#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace qel {
class ElidedButton;
}

// A push button of the small control size with a title, which is also its accessible name, and an
// optional symbol beside it: in the default bordered look, or filled with a tint (the prominent
// look of Run, Start and Stop).
namespace qel::ActionButton {

QPushButton *make(const QString &title, QWidget *parent, const QString &symbol = {});
// The default look on a button whose title shortens with "…" where its row is short of room.
ElidedButton *makeElided(const QString &title, QWidget *parent, const QString &symbol = {});
QPushButton *makeProminent(const QString &title, const QColor &tint, QWidget *parent, const QString &symbol = {});

} // namespace qel::ActionButton
