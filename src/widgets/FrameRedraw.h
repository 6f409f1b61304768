#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace qel {

// Runs a view's redraw at most once a frame, however often what it shows changes: a request waits
// for the end of the frame, and the requests made meanwhile join it. Connect the changes it
// follows to request().
class FrameRedraw final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameRedraw)

public:
    static constexpr std::chrono::milliseconds kFrame{16};

    FrameRedraw(std::function<void()> redraw, QObject *parent);

    void request();
    bool isPending() const { return m_timer.isActive(); }

private:
    void run();

    std::function<void()> m_redraw;
    QTimer m_timer;
};

} // namespace qel
