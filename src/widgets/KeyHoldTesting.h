#pragma once

#include <chrono>

// Lets tests pass any pause at once. Production code never includes this header.
namespace qel::KeyHoldTesting {

// While it lives, key holds read the time from it instead of the monotonic clock.
class ManualClock final
{
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void advance(std::chrono::milliseconds by) { m_now += by; }
    std::chrono::milliseconds now() const { return m_now; }

private:
    std::chrono::milliseconds m_now{0};
};

} // namespace qel::KeyHoldTesting
