/*
 * Picks the output texts the bottom pane works with, from the build session and the device run,
 * reading both afresh at each call and keeping nothing.
 */
#include "workspace/orchestration/BuildOutput.h"

#include "devices/DeviceFields.h"
#include "workspace/build/BuildSessionFields.h"

namespace qel {

BuildOutput BuildOutput::choose(const BuildSessionFields &session, const DeviceFields &devices)
{
    const QString status = session.status();
    const QStringList logs = session.logs();
    const QStringList errors = session.errors();
    return {status.isEmpty() ? devices.jobStatus() : status, logs.isEmpty() ? devices.jobLogs() : logs,
            errors.isEmpty() ? devices.jobErrors() : errors};
}

QString BuildOutput::deviceErrorsWithLogTail(const DeviceFields &devices)
{
    const QStringList logs = devices.jobLogs();
    // With 100 log lines the tail starts at 60; with 40 or fewer the start is held at 0 and the
    // whole log follows the errors.
    const QStringList lines = devices.jobErrors() + logs.mid(qMax<qsizetype>(0, logs.size() - kErrorLogTail));
    return lines.join(u'\n');
}

} // namespace qel
