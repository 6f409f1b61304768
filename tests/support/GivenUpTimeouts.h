#pragma once

#include "service/ReplyMonitor.h"
#include "support/TestSupport.h"

namespace qel::test {

// The request time-outs of a test in which the stand-in takes a request the app gave up on late, at
// the test's release. The app counts such a request as one the service may still take for the
// whole exchange's time-out, and sends the newest text again once that has passed: the release
// must come within it, after steps that take longer on a busy computer. So both bounds stretch
// with the load as those steps do: a held request is still given up on within a step, and no
// request the stand-in answers is given up on because a busy computer answered it late.
inline ReplyTimeouts givenUpTimeouts(ReplyTimeouts shortened)
{
    return {underLoad(shortened.idle), underLoad(shortened.total)};
}

} // namespace qel::test
