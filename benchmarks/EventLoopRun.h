#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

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

} // namespace qel::bench
