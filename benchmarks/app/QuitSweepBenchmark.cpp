// What the quit does with the program's processes, on a computer with many processes of the same
// user that the program did not start (here 300 sleeps of a shell that has gone): the sweep for
// processes carrying the program's mark (ProcessKiller::signalMarked), and the whole end the quit
// makes of three running children (a dev server and two agents: ChildProcess::endEvery, their
// exits, ChildProcess::endAllAtExit). Each as the program runs it, a child subreaper that looks
// only below itself, and as it ran before, reading every process of the user. Prints the times and
// their ratios; nothing fails.
#include "BenchmarkMain.h"
#include "EventLoopRun.h"
#include "common/ChildProcess.h"
#include "common/ProcessKiller.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/prctl.h>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kOthers = 300;
constexpr int kChildren = 3;
constexpr auto kQuitGrace = 1500ms;

void adoptOrphans(bool adopt)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, adopt ? 1 : 0, 0, 0, 0);
}

// Processes of this user that this program did not start: their shell has gone, so they belong
// to init (this program adopts no orphan while they start).
std::vector<qint64> startOthers()
{
    adoptOrphans(false);
    QProcess shell;
    shell.start(u"/bin/sh"_s, {u"-c"_s, u"i=0; while [ $i -lt %1 ]; do setsid sleep 600 </dev/null >/dev/null 2>&1 & "
                                        "echo $!; i=$((i + 1)); done"_s.arg(kOthers)});
    shell.waitForFinished(60'000);
    std::vector<qint64> pids;
    for (const QByteArray &line : shell.readAllStandardOutput().split('\n')) {
        if (const qint64 pid = line.trimmed().toLongLong(); pid > 1)
            pids.push_back(pid);
    }
    return pids;
}

std::vector<ChildProcessPtr> startChildren()
{
    std::vector<ChildProcessPtr> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(ChildProcess::create());
        ProcessSpec spec{.program = u"/bin/sh"_s,
                         .arguments = {u"-c"_s, u"sleep 600 & wait"_s},
                         .workingDirectory = QDir::tempPath(),
                         .environment = QProcessEnvironment::systemEnvironment()};
        resultOf(children.back()->start(std::move(spec)));
    }
    return children;
}

// Mean milliseconds per iteration, by the way the sweep looks (0: every process, 1: below).
struct Figures {
    double sweep[2] = {};
    double quit[2] = {};
};

void sweep(benchmark::State &state, Figures *figures)
{
    const bool below = state.range(0) == 1;
    adoptOrphans(below);
    std::vector<ChildProcessPtr> children = startChildren();
    int found = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        found = ProcessKiller::shared().signalMarked(ProcessKiller::markPrefix(), 0);
    figures->sweep[below] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["marked"] = found;
    children.clear();
    runUntil([] { return !ChildProcess::anyRunning(); });
}

void quit(benchmark::State &state, Figures *figures)
{
    const bool below = state.range(0) == 1;
    adoptOrphans(below);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ChildProcessPtr> children = startChildren();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        ChildProcess::endEvery(kQuitGrace);
        runUntil([] { return !ChildProcess::anyRunning(); });
        ChildProcess::endAllAtExit(kQuitGrace);
        total += double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        children.clear();
        runUntil([] { return !ChildProcess::anyRunning(); });
        state.ResumeTiming();
    }
    figures->quit[below] = total / double(state.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<qint64> others;
    Figures figures;
    benchmark::RegisterBenchmark("MarkedSweep", sweep, &figures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QuitEnd", quit, &figures)
        ->Arg(0)
        ->Arg(1)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    return runBenchmarks(
        argc, argv,
        [&others] {
            others = startOthers();
            return others.size() == size_t(kOthers);
        },
        [&others, &figures] {
            for (const qint64 pid : others)
                ::kill(pid_t(pid), SIGKILL);
            const auto ratio = [](double every, double below) { return below > 0 ? every / below : 0.0; };
            std::printf("sweep: %.2f ms reading every process, %.2f ms below the program (%.1fx)\n", figures.sweep[0],
                        figures.sweep[1], ratio(figures.sweep[0], figures.sweep[1]));
            std::printf("quit's end of %d children: %.0f ms reading every process, %.0f ms below the program (%.1fx)\n",
                        kChildren, figures.quit[0], figures.quit[1], ratio(figures.quit[0], figures.quit[1]));
        },
        "could not start the other processes");
}
