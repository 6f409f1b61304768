// The application as a user starts it (the program's start, its real alerts),
// against an in-process stand-in that offers a newer release than this build.
// Once the update alert is up it prints "alert"; once the file "go" is in the
// folder it presses Control+Q where the keys go, with the alert still
// unanswered, and prints "ending" as the application winds down. Exits with the
// application's own exit code; 3 when the alert never came, 4 when this start
// could not open.
//   alert_quit_probe <folder for the instance's lock and the file "go">
#include "app/AppLaunch.h"
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/QELApplication.h"
#include "service/AppConfigTesting.h"
#include "standin/StandInService.h"
#include "widgets/MessageBoxAlertPresenter.h"

#include "support/AppFakes.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

bool alertShown()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(window) && window->isVisible())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    qel::QELApplication application(argc, argv);

    qel::standin::StandInService standIn;
    if (!standIn.listen(0))
        return 2;
    standIn.state().latestReleaseVersion = u"0.4.30"_s;
    qel::AppConfig::Testing::setApiBase(standIn.baseUrl());
    qel::AppConfig::Testing::setSupabaseURL(standIn.baseUrl());

    qel::MessageBoxAlertPresenter alerts;
    qel::test::RecordingUrlOpener urls;
    qel::AppLaunch launch(alerts, urls, folder, {.waitBound = 30s});
    launch.start();
    if (!launch.app())
        return 4;
    QObject::connect(launch.app(), &qel::QELApp::windingDown, &application, [] {
        std::printf("ending\n");
        std::fflush(stdout);
    });

    const QDeadlineTimer bound(60s);
    bool told = false;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, &application, [&] {
        if (!told && alertShown()) {
            told = true;
            std::printf("alert\n");
            std::fflush(stdout);
        }
        if (told && QFile::exists(folder + u"/go"_s)) {
            steps.stop();
            QWindow *keys = QGuiApplication::focusWindow();
            QTest::keyClick(keys ? keys : launch.app()->mainWindow().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        } else if (bound.hasExpired()) {
            QCoreApplication::exit(3);
        }
    });
    steps.start(20ms);
    return qel::QELApplication::exec();
}
