// From process start to the first shown window: the app (its own main, signed out, a fresh home)
// against a bare QApplication and QWidget, started in turns, each timed from the launch to the
// first frame its probe reports. With a session bus, the app is also started without one, which
// shows what the Secret Service lookup at start costs. Prints the median, the lowest and the
// ratio of the medians; nothing fails. Run it under the display it should measure (offscreen when
// none is set, or e.g. xvfb-run with QT_QPA_PLATFORM=xcb). QEL_STARTUP_ROUNDS sets the rounds.
#include "BenchmarkMain.h"
#include "EventLoopRun.h"
#include "common/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace qel;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kLimit = 30s;

struct Program {
    const char *name;
    QString path;
    QProcessEnvironment environment;
};

// Milliseconds from the start to the probe's line; none when it never came.
QCoro::Task<std::optional<double>> timeToFirstPaint(Program program)
{
    ChildProcessPtr child = ChildProcess::create();
    std::optional<double> painted;
    QElapsedTimer clock;
    QObject::connect(child.get(), &ChildProcess::lineRead, child.get(), [&painted, &clock](const QString &line) {
        if (line == "first paint"_L1 && !painted)
            painted = double(clock.nsecsElapsed()) / 1e6;
    });
    clock.start();
    const bool started = co_await child->start(ProcessSpec{.program = program.path,
                                                           .arguments = {},
                                                           .workingDirectory = QDir::tempPath(),
                                                           .environment = program.environment,
                                                           .discardErrorOutput = true});
    if (started)
        co_await child->waitForFinished(kLimit);
    co_return painted;
}

QCoro::Task<> measure(Program program, std::optional<double> *milliseconds)
{
    *milliseconds = co_await timeToFirstPaint(std::move(program));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

QProcessEnvironment environmentIn(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    if (environment.value(u"QT_QPA_PLATFORM"_s).isEmpty())
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return environment;
}

void BM_StartToFirstWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const QProcessEnvironment environment = environmentIn(home.path());
        QList<Program> programs{{"bare Qt window", QStringLiteral(QEL_STARTUP_BARE), environment},
                                {"app", QStringLiteral(QEL_STARTUP_APP), environment}};
        if (environment.contains(u"DBUS_SESSION_BUS_ADDRESS"_s)) {
            QProcessEnvironment withoutBus = environment;
            withoutBus.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
            programs.append({"app without a session bus", QStringLiteral(QEL_STARTUP_APP), withoutBus});
        }
        const int rounds = qEnvironmentVariableIntValue("QEL_STARTUP_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("QEL_STARTUP_ROUNDS")
                               : 15;
        QList<QList<double>> times(programs.size());
        // One unmeasured start each first, so that every measured one finds the files cached.
        for (int round = -1; round < rounds; ++round) {
            for (qsizetype i = 0; i < programs.size(); ++i) {
                std::optional<double> ms;
                bench::runToEnd(measure(programs.at(i), &ms));
                if (round >= 0 && ms)
                    times[i].append(*ms);
            }
        }
        const double reference = median(times.first());
        std::printf("platform %s, %d rounds\n", qPrintable(environment.value(u"QT_QPA_PLATFORM"_s)), rounds);
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const QList<double> &measured = times.at(i);
            std::printf("%-28s median %7.1f ms, lowest %7.1f ms, %2lld of %d reported, x%.2f the bare window\n",
                        programs.at(i).name, median(measured),
                        measured.isEmpty() ? 0.0 : *std::min_element(measured.begin(), measured.end()),
                        qlonglong(measured.size()), rounds, reference > 0 ? median(measured) / reference : 0.0);
        }
        std::fflush(stdout);
        state.counters["appOverBare"] = reference > 0 ? median(times.at(1)) / reference : 0.0;
    }
}

} // namespace

BENCHMARK(BM_StartToFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return bench::runBenchmarks(
        argc, argv, [] { return true; }, [] {}, "");
}
