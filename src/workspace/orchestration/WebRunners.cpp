#include "workspace/orchestration/WebRunners.h"

#include "workspace/runners/LocalNextRunner.h"

namespace qel {
namespace {

QCoro::Task<LocalNextRunner::Result> buildWithDefaultLimits(QString projectRoot, LineHandler onLog)
{
    return LocalNextRunner::build(std::move(projectRoot), std::move(onLog));
}

QCoro::Task<LocalNextRunner::Result> startDevWithDefaultLimits(QString projectRoot, LineHandler onLog)
{
    return LocalNextRunner::startDev(std::move(projectRoot), std::move(onLog));
}

} // namespace

WebRunners WebRunners::real()
{
    return {.build = &buildWithDefaultLimits, .startDev = &startDevWithDefaultLimits};
}

} // namespace qel
