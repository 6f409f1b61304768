/*
 * Supplies the functions that build, serve and probe a Next.js project, bound to their limits. The
 * Node limits are one shared value that the testing hooks replace or reset, while the page limit
 * is a constant they do not touch.
 */
#include "workspace/orchestration/WebRunners.h"

#include "workspace/orchestration/WebRunnersTesting.h"
#include "workspace/runners/LocalNextRunner.h"

namespace qel {
namespace {

LocalNextRunner::Limits &nodeLimits()
{
    // A single instance made on first use and returned by reference, so an assignment through
    // nodeLimits() is seen by the next build or startDev call.
    static LocalNextRunner::Limits limits;
    return limits;
}

QCoro::Task<LocalNextRunner::Result> buildWithNodeLimits(QString projectRoot, LineHandler onLog)
{
    return LocalNextRunner::build(std::move(projectRoot), std::move(onLog), nodeLimits());
}

QCoro::Task<LocalNextRunner::Result> startDevWithNodeLimits(QString projectRoot, LineHandler onLog)
{
    return LocalNextRunner::startDev(std::move(projectRoot), std::move(onLog), nodeLimits());
}

QCoro::Task<ProjectHealthProbes::ProbeResult> requestWithPageLimit(QUrl page, const AgentCancelGate *stop)
{
    return ProjectHealthProbes::httpProbe(std::move(page), WebRunners::kPageLimit, stop);
}

} // namespace

WebRunners WebRunners::real()
{
    return {.build = &buildWithNodeLimits, .startDev = &startDevWithNodeLimits, .requestPage = &requestWithPageLimit};
}

void WebRunnersTesting::setNodeLimits(const LocalNextRunner::Limits &limits)
{
    nodeLimits() = limits;
}

void WebRunnersTesting::reset()
{
    nodeLimits() = {};
}

} // namespace qel
