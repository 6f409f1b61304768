// `yes` through the terminal for 30 seconds with the Terminal tab shown: the transcript must stay
// within its bound of 4,000 lines and the process's memory within 10 MB of where it started.
// Prints the lines that passed, the most the transcript held, the resident memory at the start,
// its peak and its growth, and the longest stretch the main thread ran without going back to wait.
#include "BusyClock.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/SelectableLogView.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/panels/TerminalPanel.h"

#include "WidgetBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <unistd.h>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kDuration = 30s;
constexpr auto kSamplePause = 100ms;

// The resident memory of this process, in megabytes.
double residentMb()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0;
}

// Runs the event loop for the pause.
void settle(std::chrono::milliseconds pause)
{
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_YesThroughTheShownTerminal(benchmark::State &state)
{
    for (auto _ : state) {
        TerminalStore terminal(QDir::temp().filePath(u"no-bridge-log"_s));
        SelectAllLogs selectAll;
        TerminalPanel panel(terminal, selectAll);
        panel.resize(900, 400);
        panel.show();
        settle(500ms);
        const double startMb = residentMb();
        double peakMb = startMb;
        qsizetype mostLines = terminal.lines().size();

        QTimer sampler;
        sampler.setInterval(kSamplePause);
        QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
            peakMb = std::max(peakMb, residentMb());
            mostLines = std::max(mostLines, terminal.lines().size());
        });
        QEventLoop loop;
        QTimer::singleShot(kDuration, &loop, &QEventLoop::quit);
        BusyClock clock;
        sampler.start();
        terminal.run(u"yes"_s);
        loop.exec();
        sampler.stop();

        terminal.stop();
        QEventLoop stopped;
        QObject::connect(&terminal, &TerminalStore::busyChanged, &stopped, &QEventLoop::quit);
        QTimer::singleShot(10s, &stopped, &QEventLoop::quit);
        if (terminal.isBusy())
            stopped.exec();

        state.counters["linesThrough"] = double(terminal.firstLineNumber() + terminal.lines().size());
        state.counters["mostTranscriptLines"] = double(mostLines);
        state.counters["shownLogBlocks"] = double(panel.log().document()->blockCount());
        state.counters["rssStartMB"] = startMb;
        state.counters["rssPeakMB"] = peakMb;
        state.counters["rssGrowthMB"] = peakMb - startMb;
        state.counters["longestBlockMs"] = clock.longestMs();
    }
}

} // namespace

BENCHMARK(BM_YesThroughTheShownTerminal)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char *argv[])
{
    return qel::bench::runWidgetBenchmarks(argc, argv);
}
