// Built into a start-up program beside its own main: at three steps, the application object made,
// its first window shown and that window's first frame drawn, prints "stage <step> <steady clock
// ns> <process processor ns>" (application, shown, painted), and after the frame "objects <count>",
// the shared objects loaded by then, then ends the process at once, so that a launcher can time
// the way from process start to the first shown window and tell where it went.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <link.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void report(const char *stage)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    timespec processor{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processor);
    std::printf("stage %s %lld %lld\n", stage,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                static_cast<long long>(processor.tv_sec) * 1'000'000'000 + processor.tv_nsec);
    std::fflush(stdout);
}

void reportObjects()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *, size_t, void *counted) {
            ++*static_cast<int *>(counted);
            return 0;
        },
        &count);
    std::printf("objects %d\n", count);
    std::fflush(stdout);
}

class FirstPaintProbe final : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow())
            return false;
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            report("shown");
        } else if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // The rest of the window and its flush belong to the same frame: report after it.
            QTimer::singleShot(0, this, [] {
                report("painted");
                reportObjects();
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_shown = false;
    bool m_painted = false;
};

void installProbe()
{
    report("application");
    QCoreApplication::instance()->installEventFilter(new FirstPaintProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
