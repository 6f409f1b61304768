// The application as a user starts it, with two tools running that leave processes behind: one
// whose child ignores SIGTERM and SIGINT, one whose child moved to a session of its own. Once both
// are ready it prints every process id and quits the application.
//   quit_probe <fake tool> <folder for the pid files>
#include "app/QELApp.h"
#include "app/QELApplication.h"
#include "common/ChildProcess.h"

#include "support/AppFakes.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<bool> startReady(qel::ChildProcess *tool, QString program, QString scenario, QString pidFile)
{
    auto ready = std::make_shared<bool>(false);
    QObject::connect(tool, &qel::ChildProcess::lineRead, tool,
                     [ready](const QString &line) { *ready = *ready || line == u"ready"_s; });
    // Named before the co_await.
    qel::ProcessSpec spec{.program = program,
                          .arguments = {scenario, pidFile},
                          .workingDirectory = QDir::tempPath(),
                          .environment = QProcessEnvironment::systemEnvironment()};
    if (!co_await tool->start(std::move(spec)))
        co_return false;
    while (!*ready && tool->isRunning())
        co_await tool->waitForFinished(std::chrono::milliseconds(50));
    co_return *ready;
}

QCoro::Task<> startToolsThenQuit(std::vector<qel::ChildProcessPtr> *tools, QString program, QString folder)
{
    for (const QString &scenario : {u"deaf-grandchild"_s, u"setsid-grandchild"_s}) {
        tools->push_back(qel::ChildProcess::create());
        const QString pidFile = folder + u'/' + scenario;
        if (!co_await startReady(tools->back().get(), program, scenario, pidFile)) {
            QCoreApplication::exit(2);
            co_return;
        }
        QFile file(pidFile);
        file.open(QIODevice::ReadOnly);
        std::printf("%lld %s\n", tools->back()->processId(), file.readAll().trimmed().constData());
    }
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    qel::QELApplication application(argc, argv);
    qel::test::ScriptedAlertPresenter alerts;
    qel::test::RecordingUrlOpener urls;
    qel::QELApp app(alerts, urls);
    app.launch();

    std::vector<qel::ChildProcessPtr> tools;
    QTimer::singleShot(0, &application, [&tools, program, folder] { startToolsThenQuit(&tools, program, folder); });
    return qel::QELApplication::exec();
}
