/*
 * Runs a child process, gathers its output line by line through signals, and returns one of three
 * outcomes: not started, timed out or finished. commandLines() uses run() for ps and reduces the
 * first two to no result.
 */
#include "common/ProcessCapture.h"

#include "common/ToolPaths.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qel::ProcessCapture {

QCoro::Task<CapturedRun> run(ProcessSpec spec, std::chrono::milliseconds limit)
{
    // Declared before the child, so it is destroyed after it: the lambdas below write into it by
    // reference.
    CapturedRun outcome;
    const ChildProcessPtr child = ChildProcess::create();
    // Letting go of the handle disconnects this before the frame, and its list, are gone.
    QObject::connect(child.get(), &ChildProcess::lineRead, child.get(),
                     [&outcome](const QString &line) { outcome.lines.append(line); });
    QObject::connect(child.get(), &ChildProcess::errorLineRead, child.get(),
                     [&outcome](const QString &line) { outcome.errorLines.append(line); });
    if (!co_await child->start(std::move(spec))) {
        outcome.error = child->errorString();
        co_return outcome;
    }
    outcome.started = true;
    if (!co_await child->waitForFinished(limit)) {
        // Lines gathered so far are kept and exitCode stays 0, so callers must look at timedOut
        // before they trust the code.
        outcome.timedOut = true;
        co_return outcome;
    }
    outcome.exitCode = child->exitCode();
    co_return outcome;
}

QCoro::Task<std::optional<QStringList>> commandLines(std::chrono::milliseconds limit)
{
    const std::optional<QString> ps = ToolPaths::find(Tool::Ps);
    if (!ps)
        co_return std::nullopt;
    // Named before the co_await (CONTRIBUTING.md).
    ProcessSpec spec{.program = *ps,
                     .arguments = {u"-ax"_s, u"-o"_s, u"command="_s},
                     .workingDirectory = QDir::homePath(),
                     .environment = QProcessEnvironment::systemEnvironment(),
                     .discardErrorOutput = true};
    CapturedRun listing = co_await run(std::move(spec), limit);
    // The exit code is not looked at: a ps that starts and then fails still yields the lines it
    // wrote, possibly none.
    if (!listing.started || listing.timedOut)
        co_return std::nullopt;
    listing.lines.removeAll(QString());
    co_return listing.lines;
}

} // namespace qel::ProcessCapture
