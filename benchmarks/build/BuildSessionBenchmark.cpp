// Build-log lines streamed into the build session at 5,000 a second for a few seconds: the local
// run's lines through the device store's log, which the poll loop hands to the session every
// turn, and a development server's lines appended to the session one by one. Prints the longest
// time one tick of lines and one poll turn held the main thread (each a frame it may have cost),
// and the main thread's processor time.
#include "BenchmarkMain.h"
#include "BuildLogLines.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "workspace/build/BuildSessionStore.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <functional>

using namespace qel;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kTick = 10ms;
constexpr int kLinesPerTick = 50; // 5,000 a second
constexpr auto kDuration = 4s;

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Runs the work and keeps the longest time it took.
void timed(qint64 &longestNs, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    longestNs = std::max(longestNs, timer.nsecsElapsed());
}

// Feeds the lines on a precise timer, and calls turn at the poll loop's interval.
void stream(benchmark::State &state, const std::function<void(const QString &)> &take,
            std::chrono::milliseconds pollInterval, const std::function<void()> &turn)
{
    qint64 lines = 0;
    qint64 longestTickNs = 0;
    qint64 longestTurnNs = 0;
    QTimer writer;
    writer.setInterval(kTick);
    writer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
        timed(longestTickNs, [&] {
            for (int i = 0; i < kLinesPerTick; ++i)
                take(bench::buildLogLine(lines++));
        });
    });
    QTimer poll;
    poll.setInterval(pollInterval);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] { timed(longestTurnNs, turn); });

    QEventLoop loop;
    QTimer::singleShot(kDuration, &loop, &QEventLoop::quit);
    const qint64 cpuStart = threadCpuNs();
    writer.start();
    poll.start();
    loop.exec();

    state.counters["lines"] = double(lines);
    state.counters["longestTickMs"] = double(longestTickNs) / 1e6;
    state.counters["longestTurnMs"] = double(longestTurnNs) / 1e6;
    state.counters["mainThreadCpuMs"] = double(threadCpuNs() - cpuStart) / 1e6;
}

// The poll loop's busy interval is 2 s; a turn every 250 ms shows a denser feed.
void BM_LocalRunIntoTheSession(benchmark::State &state)
{
    for (auto _ : state) {
        DevicesStore devices(u"bench"_s, APIClient::shared());
        BuildSessionStore session(u"bench"_s);
        devices.setJobId(u"local-benchmark"_s);
        devices.setJobStatus(u"running"_s);
        session.resetForRun(u"Flutter"_s);
        stream(
            state, [&](const QString &line) { devices.appendLog(line); }, std::chrono::milliseconds(state.range(0)),
            [&] { session.ingestFlutter(FlutterJobSnapshot::of(devices)); });
        state.counters["sessionLines"] = double(session.logs().size());
    }
}

void BM_DevServerLinesIntoTheSession(benchmark::State &state)
{
    for (auto _ : state) {
        BuildSessionStore session(u"bench"_s);
        session.resetForRun(u"Next.js"_s);
        stream(
            state, [&](const QString &line) { session.appendLog(line); }, 2s, [] {});
        state.counters["sessionLines"] = double(session.logs().size());
    }
}

} // namespace

BENCHMARK(BM_LocalRunIntoTheSession)->Arg(2000)->Arg(250)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DevServerLinesIntoTheSession)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    return bench::runBenchmarks(
        argc, argv, [] { return true; }, [] {}, "");
}
