#pragma once

#include "service/ReplyMonitor.h"
#include "support/TestSupport.h"

namespace qel::test {

// The request time-outs of a test in which the stand-in takes a request the app gave up on late, at
// the test's release. The app counts such a request as one the service may still take for the
// whole exchange's time-out, and sends the newest text again once that has passed: the release
// must come within it, after steps that take longer on a busy computer, so that bound stretches
// with the load. The wait for further data stays as given, so a held request is given up on within
// a step.
inline ReplyTimeouts givenUpTimeouts(ReplyTimeouts shortened)
{
    return {shortened.idle, underLoad(shortened.total)};
}

} // namespace qel::test
