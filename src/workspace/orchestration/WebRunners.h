#pragma once

#include "common/LineHandler.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

namespace qel {

// The Node runners the run actions start, as a table so that tests can script them. Each must be
// a plain function or a wrapper that returns a plain coroutine's task, never a capturing lambda
// coroutine.
struct WebRunners {
    using Run = std::function<QCoro::Task<LocalNextRunner::Result>(QString projectRoot, LineHandler onLog)>;

    Run build;    // install and production build
    Run startDev; // the development server, attached to the live run once it is up

    static WebRunners real();
};

} // namespace qel
