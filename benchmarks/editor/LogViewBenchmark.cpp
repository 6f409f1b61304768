// A build that writes 5,000 lines a second for 10 seconds into a log view. Prints the longest time
// one update of the view took and the longest the main thread failed to answer a 1 ms probe timer;
// both should stay under a frame (16 ms).
#include "workspace/editor/SelectableLogView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace qel;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "log_view_benchmark";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's own globals are gone by the time static objects are.
    static auto *app = new QApplication(argc, argv);
    return *app;
}

void appendingFiveThousandLinesASecond(benchmark::State &state)
{
    application();
    constexpr int linesPerTick = 50;
    constexpr auto tick = 10ms;
    constexpr auto duration = 10s;

    for (auto _ : state) {
        SelectableLogView view(u"Build output"_s, nullptr);
        view.resize(900, 400);
        view.show();
        QString text;
        qint64 lineNumber = 0;
        qint64 longestUpdateNs = 0;
        qint64 longestGapNs = 0;

        QElapsedTimer sinceProbe;
        QTimer probe;
        probe.setInterval(1ms);
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            longestGapNs = std::max(longestGapNs, sinceProbe.nsecsElapsed());
            sinceProbe.restart();
        });

        QTimer writer;
        writer.setInterval(tick);
        writer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
            for (int i = 0; i < linesPerTick; ++i) {
                const qint64 number = ++lineNumber;
                if (!text.isEmpty())
                    text += u'\n';
                text += u"[flutter] lib/src/feature_%1.dart:%2:7: compiling widget tree for route /home/%1"_s
                            .arg(number % 97)
                            .arg(number);
            }
            QElapsedTimer update;
            update.start();
            view.setText(text);
            longestUpdateNs = std::max(longestUpdateNs, update.nsecsElapsed());
        });

        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        sinceProbe.start();
        probe.start();
        writer.start();
        loop.exec();

        state.counters["lines"] = double(lineNumber);
        state.counters["longestUpdateMs"] = double(longestUpdateNs) / 1e6;
        state.counters["longestBlockMs"] = double(longestGapNs) / 1e6;
    }
}

BENCHMARK(appendingFiveThousandLinesASecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
