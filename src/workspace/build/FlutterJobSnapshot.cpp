/*
 * Copies the state of the device store's local run into one plain value and derives the feed's
 * name from the framework label.
 */
#include "workspace/build/FlutterJobSnapshot.h"

#include "devices/DevicesStore.h"
#include "workspace/build/BuildSessionStore.h"

namespace qel {

FlutterJobSnapshot FlutterJobSnapshot::of(const DevicesStore &devices)
{
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // new field needs the same position in both places.
    return FlutterJobSnapshot{.source = sourceFor(devices.frameworkLabel()),
                              .jobId = devices.jobId(),
                              .status = devices.jobStatus(),
                              .logs = devices.jobLogs(),
                              .errors = devices.jobErrors(),
                              .attempt = devices.jobAttempt(),
                              .maxAttempts = devices.jobMaxAttempts(),
                              .logAppendCount = devices.jobLogAppendCount(),
                              .logReplacement = devices.jobLogReplacement(),
                              .logAppendCountAtReplacement = devices.jobLogAppendCountAtReplacement(),
                              .replacedLogs = devices.replacedJobLogs(),
                              .replacedLogsJob = devices.replacedJobLogsJob()};
}

QString FlutterJobSnapshot::sourceFor(const QString &frameworkLabel)
{
    // There is no third feed: a label that isWebFramework turns down is reported as "flutter".
    return BuildSessionStore::isWebFramework(frameworkLabel) ? QStringLiteral("next") : QStringLiteral("flutter");
}

} // namespace qel
