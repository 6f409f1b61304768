#pragma once

#include "workspace/runners/LocalNextRunner.h"

// Shortens the time limits of WebRunners::real()'s Node runners, so that no test waits a real one.
// Production code never includes this header.
namespace qel::WebRunnersTesting {

void setNodeLimits(const LocalNextRunner::Limits &limits);
void reset();

} // namespace qel::WebRunnersTesting
