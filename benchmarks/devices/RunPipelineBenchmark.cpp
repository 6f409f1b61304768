// The main-thread cost of a runner's output in the local Run pipeline: 20,000 lines fed through
// the pipeline's line callback (log, command, phase, elapsed label) of a real run against an
// in-process stand-in, set against appending the same lines to a plain list.
#include "BenchmarkMain.h"
#include "EventLoopRun.h"
#include "StandInWorld.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>

using namespace qel;
using qel::bench::runToEnd;
using namespace Qt::StringLiterals;

namespace {

// Times one batch of made-up runner output taken in by a DevicesStore, and the same batch appended
// to a bare list. The World in worldSlot() has to exist and be filled by setUp() before either
// benchmark runs, since both read its lines without a check. In the pipeline benchmark the store
// starts a build, the replaced runner hands the lines to the store's own handler, and the measured
// time comes back through callbackNanos(). Both benchmarks report ns_per_line, so the two figures
// compare directly.
constexpr int kLines = 20'000;
const QString kProjectId = u"bench"_s;

struct World {
    bench::StandInWorld service;
    QStringList lines;
};

std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

QStringList runnerLines()
{
    const QStringList templates{
        u"Resolving dependencies..."_s,
        u"  cupertino_icons 1.0.%1 (1.0.8 available)"_s,
        u"Running Gradle task 'assembleDebug'... %1"_s,
        u"lib/feature_%1/view.dart:12:7: Warning: unused import"_s,
        u"Note: Some input files use unchecked or unsafe operations. (%1)"_s,
        u"✓ Built build/app/outputs/flutter-apk/app-debug.apk (%1 MB)"_s,
    };
    QStringList lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines.append(templates.at(i % templates.size()).arg(i));
    return lines;
}

// How long the callback took for all lines of the latest run.
qint64 &callbackNanos()
{
    static qint64 nanos = 0;
    return nanos;
}

// Nothing is awaited between the lines, so the whole batch arrives in one stretch and the timer
// covers the handler calls, not the rest of the build.
QCoro::Task<LocalFlutterRunner::Result> emitLines(LineHandler onLog)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &line : std::as_const(worldSlot()->lines))
        onLog(line);
    callbackNanos() = timer.nsecsElapsed();
    co_return LocalFlutterRunner::Result{.ok = true, .exitCode = 0, .logs = {}, .errors = {}};
}

QCoro::Task<DeviceScan> noDevices()
{
    co_return DeviceScan{};
}

void BM_PipelineLineCallback(benchmark::State &state)
{
    FilesStore files(kProjectId, APIClient::shared());
    // Only device listing and the Flutter run are replaced; the other runners stay real. Both must
    // be set before the struct is moved into the store.
    DeviceRunners runners = DeviceRunners::real();
    runners.listDevices = &noDevices;
    runners.runFlutter = [](QString, std::optional<QString>, QString, LineHandler onLog) {
        return emitLines(std::move(onLog));
    };
    DevicesStore store(kProjectId, APIClient::shared(), std::move(runners));
    store.setMode(u"apk"_s);
    double totalNs = 0;
    for (auto _ : state) {
        runToEnd(store.runProfessionalBuild(std::nullopt, &files));
        if (store.jobStatus() != "success"_L1)
            state.SkipWithError(qPrintable(u"the run did not succeed: "_s + store.status()));
        totalNs += double(callbackNanos());
        // Manual time is given in seconds: 40,000,000 ns becomes 0.04 and is shown as 40 ms.
        state.SetIterationTime(double(callbackNanos()) / 1e9);
    }
    // Five runs of 40 ms add up to 200,000,000 ns; divided by 5 and by 20,000 lines, that is 2,000
    // ns per line.
    state.counters["ns_per_line"] = totalNs / double(state.iterations()) / kLines;
}
BENCHMARK(BM_PipelineLineCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What the same lines cost when only appended to a list: the floor the callback is set against.
void BM_PlainAppend(benchmark::State &state)
{
    double totalNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QStringList log;
        for (const QString &line : std::as_const(worldSlot()->lines))
            log.append(line.trimmed());
        benchmark::DoNotOptimize(log);
        // Read while the list is still alive, so freeing it stays out of ns_per_line.
        totalNs += double(timer.nsecsElapsed());
    }
    state.counters["ns_per_line"] = totalNs / double(state.iterations()) / kLines;
}
BENCHMARK(BM_PlainAppend)->Unit(benchmark::kMillisecond)->Iterations(5);

bool setUp()
{
    World &w = *worldSlot();
    if (!w.service.start(kProjectId))
        return false;
    w.service.standIn.state().workspace(kProjectId).files = {{u"pubspec.yaml"_s, u"name: bench\n"_s},
                                                             {u"lib/main.dart"_s, u"void main() {}\n"_s}};
    w.lines = runnerLines();
    std::printf("Lines per run: %d\n", kLines);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return qel::bench::runBenchmarks(
        argc, argv,
        [] {
            // Created first, because setUp() dereferences the slot.
            worldSlot() = std::make_unique<World>();
            return setUp();
        },
        [] { worldSlot().reset(); }, "Cannot set up the stand-in service");
}
