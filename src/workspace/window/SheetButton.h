#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

// The buttons of the window's sheets, in the default control size. Each title is also the
// accessible name, and no button is the dialog's default: Return in a sheet's field starts nothing.
namespace qel::SheetButton {

// The platform's default button: "Cancel", "Close".
QPushButton *plain(const QString &title, QWidget *parent);
// Bordered, with an optional symbol before the title.
QPushButton *bordered(const QString &title, QWidget *parent, const QString &symbol = {});
// Filled with the tint.
QPushButton *prominent(const QString &title, const QColor &tint, QWidget *parent, const QString &symbol = {});

} // namespace qel::SheetButton
