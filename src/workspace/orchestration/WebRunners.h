#pragma once

#include "agents/ProjectHealthProbes.h"
#include "common/LineHandler.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace qel {

class AgentCancelGate;

// The Node runners the run actions start, as a table so that tests can script them. Each must be
// a plain function or a wrapper that returns a plain coroutine's task, never a capturing lambda
// coroutine.
struct WebRunners {
    using Run = std::function<QCoro::Task<LocalNextRunner::Result>(QString projectRoot, LineHandler onLog)>;
    // One GET of a page on this computer (loopback only); a Stop raised on the switch, which must
    // outlive the task, ends it as no answer.
    using RequestPage =
        std::function<QCoro::Task<ProjectHealthProbes::ProbeResult>(QUrl page, const AgentCancelGate *stop)>;

    // A development server compiles a page when it is first asked for it, which can take a while.
    static constexpr std::chrono::milliseconds kPageLimit{120'000};

    Run build;               // install and production build
    Run startDev;            // the development server, attached to the live run once it is up
    RequestPage requestPage; // the page a web run opens

    static WebRunners real();
};

} // namespace qel
