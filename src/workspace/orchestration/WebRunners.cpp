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

QCoro::Task<ProjectHealthProbes::ProbeResult> requestWithPageLimit(QUrl page, const AgentCancelGate *stop)
{
    return ProjectHealthProbes::httpProbe(std::move(page), WebRunners::kPageLimit, stop);
}

} // namespace

WebRunners WebRunners::real()
{
    return {
        .build = &buildWithDefaultLimits, .startDev = &startDevWithDefaultLimits, .requestPage = &requestWithPageLimit};
}

} // namespace qel
