// A build that writes 5,000 lines a second for 10 seconds into a shown log view, once as a plain
// log that only grows and once shaped like the Output panel's text: a heading that counts the
// lines, and the log cut back to its last 1,500 lines whenever it passes 2,000. Prints the longest
// time one update of the view took and the longest stretch the main thread ran without going back
// to wait; both should stay under a frame (16 ms).
#include "BusyClock.h"
#include "workspace/editor/SelectableLogView.h"

#include "WidgetBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kLinesPerTick = 50;
constexpr auto kTick = 10ms;
constexpr auto kDuration = 10s;

QString logLine(qint64 number)
{
    return u"[flutter] lib/src/feature_%1.dart:%2:7: compiling widget tree for route /home/%1"_s.arg(number % 97)
        .arg(number);
}

// Feeds the view for the whole duration; `textAfter` adds one tick's lines and gives the text to show.
void feed(benchmark::State &state, const std::function<QString(qint64 firstLine)> &textAfter)
{
    for (auto _ : state) {
        SelectableLogView view(u"Build output"_s, nullptr);
        view.resize(900, 400);
        view.show();
        QCoreApplication::processEvents();
        qint64 lines = 0;
        qint64 longestUpdateNs = 0;

        QTimer writer;
        writer.setInterval(kTick);
        writer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
            const QString text = textAfter(lines + 1);
            lines += kLinesPerTick;
            QElapsedTimer update;
            update.start();
            view.setText(text);
            longestUpdateNs = std::max(longestUpdateNs, update.nsecsElapsed());
        });

        QEventLoop loop;
        QTimer::singleShot(kDuration, &loop, &QEventLoop::quit);
        BusyClock clock;
        writer.start();
        loop.exec();

        state.counters["lines"] = double(lines);
        state.counters["longestUpdateMs"] = double(longestUpdateNs) / 1e6;
        state.counters["longestBlockMs"] = clock.longestMs();
        state.counters["mainThreadCpuMs"] = clock.cpuMs();
    }
}

void BM_AppendingFiveThousandLinesASecond(benchmark::State &state)
{
    QString text;
    feed(state, [&](qint64 first) -> QString {
        for (qint64 number = first; number < first + kLinesPerTick; ++number) {
            if (!text.isEmpty())
                text += u'\n';
            text += logLine(number);
        }
        return text;
    });
}

void BM_OutputPanelTextAtFiveThousandLinesASecond(benchmark::State &state)
{
    QStringList log;
    feed(state, [&](qint64 first) -> QString {
        for (qint64 number = first; number < first + kLinesPerTick; ++number)
            log.append(logLine(number));
        if (log.size() > 2000)
            log.remove(0, log.size() - 1500);
        return u"— FLUTTER · Building… · %1 lines · 0 issues —\n"_s.arg(log.size()) + log.join(u'\n');
    });
}

} // namespace

BENCHMARK(BM_AppendingFiveThousandLinesASecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OutputPanelTextAtFiveThousandLinesASecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char *argv[])
{
    return qel::bench::runWidgetBenchmarks(argc, argv);
}
