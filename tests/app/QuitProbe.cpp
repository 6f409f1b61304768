// The application as a user starts it, with two tools running that leave processes behind: one
// whose child ignores SIGTERM and SIGINT, one whose child moved to a session of its own. Once both
// are ready it prints every process id and quits the application.
//   quit_probe <fake tool> <folder for the pid files>
// With "stopping" instead, one tool that ignores SIGTERM is being stopped, with the usual grace,
// as the quit comes: the probe prints its process id, and "ended" once it has seen the tool exit.
//   quit_probe <fake tool> <folder> stopping
// With "waiting", it first prints "self <its own process id>", and after the tools' ids quits only
// once the file "go" is in the folder (a test starts processes of its own meanwhile).
//   quit_probe <fake tool> <folder> waiting
#include "app/QELApp.h"
#include "app/QELApplication.h"
#include "common/ChildProcess.h"

#include "support/AppFakes.h"

#include <QCoro/QCoroTimer>

#include <QDeadlineTimer>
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

QCoro::Task<> startToolsThenQuit(std::vector<qel::ChildProcessPtr> *tools, QString program, QString folder,
                                 bool waiting)
{
    if (waiting) {
        std::printf("self %lld\n", QCoreApplication::applicationPid());
        std::fflush(stdout);
    }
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
    const QDeadlineTimer bound(std::chrono::minutes(1));
    while (waiting && !QFile::exists(folder + u"/go"_s) && !bound.hasExpired())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    QCoreApplication::quit();
}

QCoro::Task<> quitWhileStopping(std::vector<qel::ChildProcessPtr> *tools, QString program, QString folder)
{
    tools->push_back(qel::ChildProcess::create());
    qel::ChildProcess *const tool = tools->back().get();
    if (!co_await startReady(tool, program, u"ignore-term"_s, folder + u"/interrupted"_s)) {
        QCoreApplication::exit(2);
        co_return;
    }
    std::printf("%lld\n", tool->processId());
    std::fflush(stdout);
    tool->endTree(qel::ChildProcess::kKillGrace);
    QCoreApplication::quit();
    // What a task does once its child has gone is done before the program ends.
    if (co_await tool->waitForFinished(std::chrono::minutes(1))) {
        std::printf("ended\n");
        std::fflush(stdout);
    }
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

    const QByteArrayView mode = argc > 3 ? QByteArrayView(argv[3]) : QByteArrayView();
    std::vector<qel::ChildProcessPtr> tools;
    QTimer::singleShot(0, &application, [&tools, program, folder, mode] {
        if (mode == "stopping")
            quitWhileStopping(&tools, program, folder);
        else
            startToolsThenQuit(&tools, program, folder, mode == "waiting");
    });
    return qel::QELApplication::exec();
}
