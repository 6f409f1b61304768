#pragma once

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>

namespace qel {

// Waits until the sender emits the signal or the bound passes; true when the signal came.
// QCoro's own timed signal wait resumes through a queued call that can still arrive after its
// time-out has resumed and ended the wait; here a single timer resumes, so nothing comes late.
template <typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender *sender, Signal signal, std::chrono::milliseconds bound)
{
    QTimer timer;
    timer.setSingleShot(true);
    bool fired = false;
    QObject::connect(sender, signal, &timer, [&timer, &fired] {
        fired = true;
        timer.start(0);
    });
    timer.start(bound);
    co_await timer;
    co_return fired;
}

} // namespace qel
