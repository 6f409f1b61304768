#pragma once

class QFrame;
class QWidget;

// The one-point lines in QELTheme::border() that part the areas of a screen.
namespace qel::Divider {

QFrame *horizontal(QWidget *parent);
QFrame *vertical(QWidget *parent);

} // namespace qel::Divider
