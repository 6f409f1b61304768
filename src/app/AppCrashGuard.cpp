/*
 * Reports exceptions that reached the outermost handlers, along two paths that share the same
 * describing, stack-taking and writing steps. The terminate handler writes the report and then
 * lets the process end; the call from a catch block writes it and queues an alert on the
 * application's thread. Both depend on install, which stores the alert presenter in an atomic
 * pointer that doubles as the installed flag.
 */
#include "app/AppCrashGuard.h"

#include "common/FileIO.h"
#include "widgets/AlertPresenter.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <QCoro/QCoroTask>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace qel::AppCrashGuard {
namespace {

// The capture takes two frames more than this, because it drops its first two.
constexpr int kStackEntries = 12;

std::atomic<AlertPresenter *> s_alerts{nullptr};
std::terminate_handler s_previousTerminate = nullptr;

struct ExceptionReport {
    QString name;
    QString reason;
};

QString reasonOrUnknown(const QString &reason)
{
    return reason.isEmpty() ? u"Unknown"_s : reason;
}

QString demangled(const char *name)
{
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it. For
    // std::runtime_error it turns "St13runtime_error" into "std::runtime_error"; if it fails, the
    // raw name is used.
    const std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                               &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// The type of the exception being handled; C++ exceptions carry no name, so it stands in.
QString currentExceptionTypeName()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    return type ? demangled(type->name()) : u"unknown exception"_s;
}

ExceptionReport describe(const std::exception_ptr &exception)
{
    try {
        // An exception_ptr gives no access to its object, so it is rethrown; inside the handlers
        // the runtime can also name its type. A type outside std::exception yields an empty
        // reason.
        std::rethrow_exception(exception);
    } catch (const std::exception &error) {
        return {currentExceptionTypeName(), QString::fromUtf8(error.what())};
    } catch (...) {
        return {currentExceptionTypeName(), QString()};
    }
}

// The stack of the thread that reports, as the platform names its frames.
QStringList currentStack()
{
    void *frames[kStackEntries + 2];
    const int count = backtrace(frames, kStackEntries + 2);
    // The symbols come as one malloc'ed block that includes the strings, so freeing the outer
    // pointer is enough. A null result leaves the stack empty.
    const std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    QStringList stack;
    // The first two frames are this function and the report itself.
    for (int i = 2; symbols && i < count; ++i)
        stack.append(QString::fromUtf8(symbols.get()[i]));
    return stack;
}

void writeReport(const QString &report)
{
    const QByteArray bytes = report.toUtf8();
    // Standard error comes first, so this copy does not depend on the note's folder existing.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);

    const QString note = crashNotePath();
    if (!note.isEmpty())
        FileIO::writeAtomically(note, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Alert crashAlert(const QString &reason)
{
    return {.message = u"Qel hit a recoverable error"_s,
            .informativeText =
                u"The app stayed open. Save your work, then continue — or quit and reopen if the UI looks wrong.\n\n"_s
                + reason,
            .style = Alert::Style::Warning,
            .buttons = {u"Continue"_s, u"Quit"_s}};
}

// The reason is taken by value so that it lives in the coroutine's frame; the queued lambda that
// passes it may be gone once the alert suspends.
QCoro::Task<> offerAlert(AlertPresenter *alerts, QString reason)
{
    const int choice = co_await alerts->present(crashAlert(reason));
    if (choice == 1)
        QCoreApplication::quit();
}

[[noreturn]] void onTerminate()
{
    static std::atomic_flag reporting = ATOMIC_FLAG_INIT;
    // Only the first entry with an exception reports. A later one, from another thread or from a
    // failure while reporting, goes straight on to the ending below.
    if (const std::exception_ptr exception = std::current_exception(); exception && !reporting.test_and_set()) {
        const ExceptionReport report = describe(exception);
        writeReport(composeReport(report.name, report.reason, currentStack()));
    }
    if (s_previousTerminate)
        s_previousTerminate();
    // Reached when there was no earlier handler, or when it returned.
    std::abort();
}

} // namespace

void install(AlertPresenter &alerts)
{
    AlertPresenter *none = nullptr;
    // The exchange succeeds only while the pointer is null. Without this, a second call would save
    // onTerminate as its own predecessor, and it would call itself without end.
    if (!s_alerts.compare_exchange_strong(none, &alerts))
        return;
    s_previousTerminate = std::set_terminate(&onTerminate);
    std::signal(SIGPIPE, SIG_IGN);
}

bool reportCurrentException()
{
    AlertPresenter *const alerts = s_alerts.load();
    const std::exception_ptr exception = std::current_exception();
    if (!alerts || !exception)
        return false;

    const ExceptionReport report = describe(exception);
    const QString reason = reasonOrUnknown(report.reason);
    // Written before the alert is queued, while the exception is still being handled; the alert
    // runs later from the event loop and gets only the copied reason.
    writeReport(composeReport(report.name, reason, currentStack()));
    if (QCoreApplication *const app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [alerts, reason] { offerAlert(alerts, reason); }, Qt::QueuedConnection);
    return true;
}

QString composeReport(const QString &name, const QString &reason, const QStringList &stack)
{
    return name + u": "_s + reasonOrUnknown(reason) + u"\n\n"_s + stack.mid(0, kStackEntries).join(u'\n');
}

QString crashNotePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : folder + u"/qel-last-crash.txt"_s;
}

} // namespace qel::AppCrashGuard
