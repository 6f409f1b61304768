#pragma once

#include "widgets/InputClock.h"

#include <functional>

// Lets tests stand in for the window system's clock. Production code never includes this header.
namespace qel::InputClock::Testing {

// While set, ask() answers at once with what `now` returns.
void setClock(std::function<Stamp()> now);
void resetClock();

} // namespace qel::InputClock::Testing
