// From process start to the first shown window: the app (its own main, signed out, a fresh home)
// against two references, a bare QApplication and QWidget, and the same bare window made to load
// the app's shared libraries (the ones the dynamic loader maps for the app, preloaded), started in
// turns, each timed from the launch to the first frame its probe reports, and split at the steps
// the probe reports on the way: the application object made (the libraries loaded and Qt set up),
// the first window shown (the program's own work before its window) and its first frame drawn.
// The difference to the bare window is then split into what the app's libraries cost and what
// the app's own work costs, per step. With a session bus, the app is also started without one,
// which shows what the Secret Service lookup at start costs. Prints the medians, the lowest and
// the ratios of the medians; nothing fails. Run it under the display it
// should measure (offscreen when none is set, or e.g. xvfb-run with QT_QPA_PLATFORM=xcb).
// QEL_STARTUP_ROUNDS sets the rounds.
#include "BenchmarkMain.h"
#include "EventLoopRun.h"
#include "common/ChildProcess.h"
#include "common/ProcessCapture.h"

#include <benchmark/benchmark.h>

#include <QDir>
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

// Milliseconds from the launch to each step the probe reported, and the processor time the
// process had used by its first frame (less swayed by a busy machine than the clock).
// Also how many shared objects the process had loaded by then.
struct Steps {
    std::optional<double> application;
    std::optional<double> shown;
    std::optional<double> painted;
    std::optional<double> processorAtPaint;
    std::optional<int> objects;
};

// Reads a probe line, "stage <name> <steady clock ns> <processor ns>" or "objects <count>", into
// its step.
void takeStage(const QString &line, std::chrono::steady_clock::time_point launch, Steps &steps)
{
    const QStringList words = line.split(u' ');
    if (words.size() == 2 && words.at(0) == "objects"_L1) {
        bool isNumber = false;
        const int count = words.at(1).toInt(&isNumber);
        if (isNumber)
            steps.objects = count;
        return;
    }
    bool isNumber = false;
    bool isProcessor = false;
    const qint64 ns = words.size() == 4 ? words.at(2).toLongLong(&isNumber) : 0;
    const qint64 processorNs = words.size() == 4 ? words.at(3).toLongLong(&isProcessor) : 0;
    if (words.value(0) != "stage"_L1 || !isNumber || !isProcessor)
        return;
    const double ms = double(ns - launch.time_since_epoch().count()) / 1e6;
    if (words.at(1) == "application"_L1) {
        steps.application = ms;
    } else if (words.at(1) == "shown"_L1) {
        steps.shown = ms;
    } else if (words.at(1) == "painted"_L1) {
        steps.painted = ms;
        steps.processorAtPaint = double(processorNs) / 1e6;
    }
}

QCoro::Task<Steps> timeToFirstPaint(Program program)
{
    ChildProcessPtr child = ChildProcess::create();
    Steps steps;
    const auto launch = std::chrono::steady_clock::now();
    const QMetaObject::Connection reported =
        QObject::connect(child.get(), &ChildProcess::lineRead, child.get(),
                         [&steps, launch](const QString &line) { takeStage(line, launch, steps); });
    ProcessSpec spec{.program = program.path,
                     .arguments = {},
                     .workingDirectory = QDir::tempPath(),
                     .environment = program.environment,
                     .discardErrorOutput = true};
    QCoro::Task<bool> starting = child->start(std::move(spec));
    const bool started = co_await std::move(starting);
    if (started) {
        QCoro::Task<bool> finishing = child->waitForFinished(kLimit);
        co_await std::move(finishing);
    }
    // A child past the bound outlives this frame: its later lines find no one.
    QObject::disconnect(reported);
    co_return steps;
}

QCoro::Task<> measure(Program program, Steps *steps)
{
    QCoro::Task<Steps> timing = timeToFirstPaint(std::move(program));
    *steps = co_await std::move(timing);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

// The runs' medians: to the application object, from it to the window shown, from there to the
// first frame, and the whole way; the lowest whole way.
struct Figures {
    double application = 0;
    double construction = 0;
    double firstFrame = 0;
    double whole = 0;
    double lowest = 0;
    double processor = 0;
    int objects = 0;
    qsizetype reported = 0;
};

Figures figuresOf(const QList<Steps> &runs)
{
    QList<double> application, construction, firstFrame, whole, processor, objects;
    for (const Steps &run : runs) {
        if (!run.application || !run.shown || !run.painted || !run.processorAtPaint)
            continue;
        objects.append(run.objects.value_or(0));
        processor.append(*run.processorAtPaint);
        application.append(*run.application);
        construction.append(*run.shown - *run.application);
        firstFrame.append(*run.painted - *run.shown);
        whole.append(*run.painted);
    }
    return {.application = median(application),
            .construction = median(construction),
            .firstFrame = median(firstFrame),
            .whole = median(whole),
            .lowest = whole.isEmpty() ? 0.0 : *std::min_element(whole.begin(), whole.end()),
            .processor = median(processor),
            .objects = int(median(objects)),
            .reported = whole.size()};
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

// The shared objects the dynamic loader maps for a program before it runs, in its search order:
// with LD_TRACE_LOADED_OBJECTS set, the loader lists them ("name => path (address)") and exits,
// as ldd does.
QCoro::Task<QStringList> linkClosureOf(QString program, QProcessEnvironment environment)
{
    environment.insert(u"LD_TRACE_LOADED_OBJECTS"_s, u"1"_s);
    ProcessSpec spec{.program = program,
                     .arguments = {},
                     .workingDirectory = QDir::tempPath(),
                     .environment = environment,
                     .discardErrorOutput = true};
    QCoro::Task<CapturedRun> listing = ProcessCapture::run(std::move(spec), kLimit);
    const CapturedRun run = co_await std::move(listing);
    QStringList paths;
    for (const QString &line : run.lines) {
        const qsizetype arrow = line.indexOf(" => "_L1);
        const qsizetype address = line.lastIndexOf(" ("_L1);
        if (arrow >= 0 && address > arrow + 4)
            paths.append(line.sliced(arrow + 4, address - arrow - 4));
    }
    co_return paths;
}

QCoro::Task<> listLinkClosure(QString program, QProcessEnvironment environment, QStringList *paths)
{
    QCoro::Task<QStringList> listing = linkClosureOf(std::move(program), std::move(environment));
    *paths = co_await std::move(listing);
}

void printDifference(const char *name, const Figures &from, const Figures &to)
{
    std::printf("  %-22s to the application object %+6.1f, to shown %+6.1f, to the first frame %+6.1f; "
                "the whole way %+6.1f ms\n",
                name, to.application - from.application, to.construction - from.construction,
                to.firstFrame - from.firstFrame, to.whole - from.whole);
}

void BM_StartToFirstWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const QProcessEnvironment environment = environmentIn(home.path());
        QStringList appLibraries;
        bench::runToEnd(listLinkClosure(QStringLiteral(QEL_STARTUP_APP), environment, &appLibraries));
        QProcessEnvironment withAppLibraries = environment;
        withAppLibraries.insert(u"LD_PRELOAD"_s, appLibraries.join(u':'));
        // The references come first, the app's plain start right after them.
        QList<Program> programs{{"bare Qt window", QStringLiteral(QEL_STARTUP_BARE), environment},
                                {"bare, the app's libraries", QStringLiteral(QEL_STARTUP_BARE), withAppLibraries},
                                {"app", QStringLiteral(QEL_STARTUP_APP), environment}};
        if (environment.contains(u"DBUS_SESSION_BUS_ADDRESS"_s)) {
            QProcessEnvironment withoutBus = environment;
            withoutBus.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
            programs.append({"app without a session bus", QStringLiteral(QEL_STARTUP_APP), withoutBus});
        }
        const int rounds = qEnvironmentVariableIntValue("QEL_STARTUP_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("QEL_STARTUP_ROUNDS")
                               : 15;
        QList<QList<Steps>> runs(programs.size());
        // One unmeasured start each first, so that every measured one finds the files cached.
        for (int round = -1; round < rounds; ++round) {
            for (qsizetype i = 0; i < programs.size(); ++i) {
                Steps steps;
                bench::runToEnd(measure(programs.at(i), &steps));
                if (round >= 0)
                    runs[i].append(steps);
            }
        }
        QList<Figures> figures;
        for (const QList<Steps> &measured : std::as_const(runs))
            figures.append(figuresOf(measured));
        const Figures &bare = figures.at(0);
        const Figures &bareWithLibraries = figures.at(1);
        const Figures &app = figures.at(2);
        const auto ratio = [](double value, double reference) { return reference > 0 ? value / reference : 0.0; };
        std::printf("platform %s, %d rounds, the app's libraries: %lld; medians in ms: to the application object "
                    "(libraries, Qt), then to the window shown, then to its first frame\n",
                    qPrintable(environment.value(u"QT_QPA_PLATFORM"_s)), rounds, qlonglong(appLibraries.size()));
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const Figures &f = figures.at(i);
            std::printf("%-26s %6.1f + %6.1f + %6.1f = %6.1f ms (lowest %6.1f), x%.2f the bare window, x%.2f the "
                        "bare with the app's libraries; processor %6.1f ms, x%.2f; %d shared objects; "
                        "%2lld of %d reported\n",
                        programs.at(i).name, f.application, f.construction, f.firstFrame, f.whole, f.lowest,
                        ratio(f.whole, bare.whole), ratio(f.whole, bareWithLibraries.whole), f.processor,
                        ratio(f.processor, bare.processor), f.objects, qlonglong(f.reported), rounds);
        }
        std::printf("the app over the bare window, per step (differences of the medians):\n");
        printDifference("the app's libraries", bare, bareWithLibraries);
        printDifference("the app's own work", bareWithLibraries, app);
        std::fflush(stdout);
        state.counters["appOverBare"] = ratio(app.whole, bare.whole);
        state.counters["appOverBareWithAppLibraries"] = ratio(app.whole, bareWithLibraries.whole);
        state.counters["appOverBareProcessor"] = ratio(app.processor, bare.processor);
    }
}

} // namespace

BENCHMARK(BM_StartToFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return bench::runBenchmarks(
        argc, argv, [] { return true; }, [] {}, "");
}
