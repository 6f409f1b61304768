#include "app/MainWindow.h"
#include "service/AppConfig.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Qel"_s);
    QApplication::setOrganizationName(u"Halvorn Co."_s);
    QApplication::setApplicationVersion(qel::AppConfig::appVersion());

    qel::MainWindow window;
    window.show();
    return QApplication::exec();
}
