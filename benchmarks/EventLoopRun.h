#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qel::bench {

template <typename T>
QCoro::Task<> driveToEnd(QCoro::Task<T> task, QEventLoop *loop, bool *done)
{
    co_await task;
    *done = true;
    loop->quit();
}

// Runs the main thread's event loop until the task ended (also one that never suspended); its
// result, if any, is dropped.
template <typename T>
void runToEnd(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    driveToEnd(std::move(task), &loop, &done);
    if (!done)
        loop.exec();
}

template <typename T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::optional<T> *result)
{
    *result = co_await task;
}

// Runs the main thread's event loop until the task ended, and returns its result.
template <typename T>
T resultOf(QCoro::Task<T> task)
{
    std::optional<T> result;
    runToEnd(storeInto(std::move(task), &result));
    return std::move(*result);
}

// Runs the event loop until the condition holds (at most a minute); false when it never did.
inline bool runUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace qel::bench
