#include "workspace/build/FlutterJobSnapshot.h"

#include "devices/DevicesStore.h"

namespace qel {

FlutterJobSnapshot FlutterJobSnapshot::of(const DevicesStore &devices)
{
    return FlutterJobSnapshot{.jobId = devices.jobId(),
                              .status = devices.jobStatus(),
                              .logs = devices.jobLogs(),
                              .errors = devices.jobErrors(),
                              .attempt = devices.jobAttempt(),
                              .maxAttempts = devices.jobMaxAttempts(),
                              .logAppendCount = devices.jobLogAppendCount(),
                              .logReplacement = devices.jobLogReplacement(),
                              .logAppendCountAtReplacement = devices.jobLogAppendCountAtReplacement()};
}

} // namespace qel
