#include "app/MainWindow.h"

using namespace Qt::StringLiterals;

namespace qel {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(u"Qel"_s);
    setMinimumSize(1100, 700);
}

} // namespace qel
