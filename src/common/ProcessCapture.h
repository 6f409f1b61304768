#pragma once

#include "common/ChildProcess.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qel {

// The outcome of a short command whose output is wanted whole.
struct CapturedRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = 0; // meaningful when started and not timed out
    QString error;    // why it did not start
    QStringList lines;
    QStringList errorLines; // standard error's, for a spec with separateErrorLines
};

namespace ProcessCapture {

// Runs the command and collects its lines while it runs, so a long output can never fill the
// pipe and hold the command until the limit. A command still running at the limit is stopped.
QCoro::Task<CapturedRun> run(ProcessSpec spec, std::chrono::milliseconds limit);

// The command line of every process (`ps -ax -o command=`); none when ps is missing, does not
// start, or is still running at the limit.
QCoro::Task<std::optional<QStringList>> commandLines(std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace ProcessCapture
} // namespace qel
