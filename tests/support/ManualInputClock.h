#pragma once

#include "widgets/InputClockTesting.h"

#include <QTest>

#include <chrono>

namespace qel::test {

// Stands in for the window system's input clock while it lives, so that a test passes any pause at
// once: a page counts as seen at its time, and the clicks QTest makes after an advance() are
// stamped with it (QTest stamps clicks from a counter of its own, which each click moves on by half
// a second: clickThroughWindow stamps every click anew).
class ManualInputClock final
{
public:
    ManualInputClock()
    {
        s_current = this;
        InputClock::Testing::setClock([this] { return InputClock::Stamp(m_now.count()); });
        stampClicks();
    }
    ~ManualInputClock()
    {
        InputClock::Testing::resetClock();
        s_current = nullptr;
    }
    ManualInputClock(const ManualInputClock &) = delete;
    ManualInputClock &operator=(const ManualInputClock &) = delete;

    // The clock of the running test, if it has one.
    static ManualInputClock *current() { return s_current; }

    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        stampClicks();
    }
    std::chrono::milliseconds now() const { return m_now; }

    // The next click QTest makes is stamped now.
    void stampClicks() const { stampNextClickAt(m_now); }
    // The next click QTest makes is stamped at that time: it adds a millisecond before it stamps.
    static void stampNextClickAt(std::chrono::milliseconds at) { QTest::lastMouseTimestamp = int(at.count()) - 1; }

private:
    static inline ManualInputClock *s_current = nullptr;
    std::chrono::milliseconds m_now{0};
};

} // namespace qel::test
