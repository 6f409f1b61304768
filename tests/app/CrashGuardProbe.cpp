// A child process for what a test process must not do to itself: write into a broken pipe,
// let an exception escape an event handler, reach std::terminate.
//   crash_guard_probe pipe [guarded]     writes into a pipe whose reading end is closed
//   crash_guard_probe slot continue|quit  a slot throws; the alert is answered as given
//   crash_guard_probe terminate           an exception escapes main
#include "app/AppCrashGuard.h"
#include "app/QELApplication.h"
#include "widgets/AlertPresenter.h"

#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kContinuedExitCode = 3;

// Prints each alert and answers it as told. After "Continue" (0) it checks that the event
// loop goes on, and ends the process with kContinuedExitCode from there.
class PrintingAlertPresenter final : public qel::AlertPresenter
{
public:
    explicit PrintingAlertPresenter(int answer) : m_answer(answer) {}

    QCoro::Task<int> present(qel::Alert alert) override
    {
        std::printf("alert message: %s\nalert text: %s\nalert buttons: %s\n", qPrintable(alert.message),
                    qPrintable(alert.informativeText), qPrintable(alert.buttons.join(u'|')));
        std::fflush(stdout);
        if (m_answer == 0) {
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                std::printf("still running\n");
                std::fflush(stdout);
                QCoreApplication::exit(kContinuedExitCode);
            });
        }
        co_return m_answer;
    }

private:
    int m_answer;
};

int writeIntoBrokenPipe(bool guarded, qel::AlertPresenter &alerts)
{
    // The test runner ignores SIGPIPE and children inherit that: start from the default.
    std::signal(SIGPIPE, SIG_DFL);
    if (guarded)
        qel::AppCrashGuard::install(alerts);
    int ends[2];
    if (pipe(ends) != 0)
        return 2;
    close(ends[0]);
    const ssize_t written = write(ends[1], "x", 1);
    std::printf("%s\n", written < 0 && errno == EPIPE ? "EPIPE" : "written");
    return 0;
}

int throwFromSlot(int argc, char **argv, bool quit)
{
    qel::QELApplication app(argc, argv);
    PrintingAlertPresenter alerts(quit ? 1 : 0);
    qel::AppCrashGuard::install(alerts);

    QTimer trigger;
    trigger.setSingleShot(true);
    QObject::connect(&trigger, &QTimer::timeout, &app, [] { throw std::runtime_error("disk <b>full</b>"); });
    trigger.start(0);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray option = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    PrintingAlertPresenter alerts(0);
    if (mode == "pipe")
        return writeIntoBrokenPipe(option == "guarded", alerts);
    if (mode == "slot")
        return throwFromSlot(argc, argv, option == "quit");
    if (mode == "terminate") {
        qel::AppCrashGuard::install(alerts);
        throw std::logic_error("nobody caught this");
    }
    return 2;
}
