/*
 * Measures how many build log lines a second BuildLogClassifier gets through, and sets its full
 * reading of a line against grep searching the same text. A seeded generator makes one log of
 * 200,000 lines, which the grep reference and the benchmarks share. main() runs grep first and
 * stores its rates in grepRate(), and BM_ClassifyLinesFully divides its own best rates by them.
 * Both sides are taken as wall time and as processor time, each the best of its runs.
 */
#include "common/ProcessCapture.h"
#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <time.h>

#include <array>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

constexpr int kLogLines = 200'000;

// One kind of log line. The weight is its number of entries in the pool that realisticLog() draws
// from, so it is a share relative to the sum of the weights and not a percentage.
struct Template {
    QString text;
    int weight;
};

// Lines as Flutter, Gradle, Xcode, CocoaPods, npm, Next.js and the program's own narration print
// them: mostly progress, some warnings and info lines, a few errors. "%1" takes a number.
const std::array kTemplates{
    Template{u"Resolving dependencies..."_s, 2},
    Template{u"Downloading packages..."_s, 2},
    Template{u"  cupertino_icons 1.0.%1 (1.0.8 available)"_s, 6},
    Template{u"Got dependencies!"_s, 2},
    Template{u"%1 packages have newer versions incompatible with dependency constraints."_s, 1},
    Template{u"Try `flutter pub outdated` for more information."_s, 1},
    Template{u"[qel] $ flutter build apk --debug"_s, 2},
    Template{u"Running Gradle task 'assembleDebug'..."_s, 4},
    Template{u"> Task :app:compileDebugKotlin"_s, 30},
    Template{u"> Task :app:mergeDebugResources UP-TO-DATE"_s, 30},
    Template{u"w: file:///Users/dev/app/android/app/src/main/kotlin/MainActivity.kt:%1:5 Parameter 'x' is never used"_s,
             4},
    Template{u"✓ Built build/app/outputs/flutter-apk/app-debug.apk (%1.2MB)"_s, 1},
    Template{u"Analyzing app..."_s, 1},
    Template{
        u"   info • Prefer const with constant constructors • lib/widgets/card_%1.dart:12:14 • prefer_const_constructors"_s,
        10},
    Template{
        u"warning • Unused import: 'package:flutter/services.dart' • lib/screens/home_%1.dart:3:8 • unused_import"_s,
        4},
    Template{u"  error • Undefined name 'fooBar' • lib/main.dart:%1:3 • undefined_identifier"_s, 2},
    Template{u"lib/screens/home.dart:%1:7: Error: The method 'setState' isn't defined for the class 'Home'."_s, 2},
    Template{u"Xcode build done.                                           %1.4s"_s, 1},
    Template{
        u"CompileSwift normal arm64 /Users/dev/app/ios/Runner/AppDelegate.swift (in target 'Runner' from project 'Runner')"_s,
        20},
    Template{u"    cd /Users/dev/app/ios"_s, 20},
    Template{u"    export PATH=\"/Applications/Xcode.app/Contents/Developer/usr/bin:/usr/bin:/bin\""_s, 20},
    Template{
        u"Ld /Users/dev/Library/Developer/Xcode/DerivedData/Runner/Build/Products/Debug-iphonesimulator/Runner.app/Runner normal"_s,
        10},
    Template{u"note: Building targets in dependency order"_s, 2},
    Template{u"/Users/dev/app/ios/Runner/AppDelegate.swift:%1:8: error: no such module 'Flutter'"_s, 1},
    Template{u"Analyzing dependencies"_s, 1},
    Template{u"Installing Flutter (1.0.0)"_s, 1},
    Template{u"Pod installation complete! There are %1 dependencies from the Podfile and 1 total pods installed."_s, 1},
    Template{u"> next build"_s, 1},
    Template{u"   ▲ Next.js 14.2.%1"_s, 1},
    Template{u"   Creating an optimized production build ..."_s, 1},
    Template{u" ✓ Compiled successfully"_s, 2},
    Template{u"src/app/page.tsx(%1,15): error TS2322: Type 'string' is not assignable to type 'number'."_s, 2},
    Template{u"npm warn deprecated inflight@1.0.%1: This module is not supported, and leaks memory."_s, 3},
    Template{u"npm error code ELIFECYCLE"_s, 1},
    Template{u"added %1 packages, and audited 412 packages in 9s"_s, 1},
    Template{u"┌ ○ /                                    %1.2 kB        96.3 kB"_s, 4},
    Template{u"Syncing files to device iPhone 15 Pro..."_s, 2},
    Template{u"r Hot reload. 🔥🔥🔥"_s, 1},
    Template{u"A Dart VM Service on iPhone 15 Pro is available at: http://127.0.0.1:5%1/abc=/"_s, 1},
    Template{u"[bridge] heartbeat ok (%1 ms)"_s, 4},
    Template{u"Scanning local devices…"_s, 1},
    Template{u"flutter: frame %1 rendered in 4ms"_s, 20},
};

QStringList realisticLog()
{
    // Holds each template's index as many times as its weight, so an even draw from the pool is a
    // weighted draw of templates. The weights add up to 226, so a template of weight 30 fills
    // about 13 % of the log, some 26,500 of the 200,000 lines.
    QList<int> pool;
    for (int t = 0; t < int(kTemplates.size()); ++t)
        pool.insert(pool.size(), kTemplates[t].weight, t);
    // The fixed seed gives the same log in each run of the program, which keeps figures from
    // different runs comparable. Changing the templates, their order or their weights changes the
    // log.
    QRandomGenerator random(11);
    QStringList lines;
    lines.reserve(kLogLines);
    for (int i = 0; i < kLogLines; ++i) {
        const QString &text = kTemplates[pool[random.bounded(int(pool.size()))]].text;
        // Drawn even for a template without "%1", so each line takes two draws from the generator
        // and the sequence does not depend on the text picked.
        const int number = random.bounded(1000);
        // QString::arg() prints a warning when the text has no place for its argument, hence the
        // test. With the number 457, "(%1.2MB)" becomes "(457.2MB)".
        lines.append(text.contains(u"%1") ? text.arg(number) : text);
    }
    return lines;
}

const QStringList &sharedLog()
{
    // Built on the first call and kept until the program ends. The benchmarks take the reference
    // before their loops, so the building is not timed.
    static const QStringList log = realisticLog();
    return log;
}

// The strings are taken by value so that they live in the coroutine across the co_await. The two
// pointers lead into the caller's frame, so the caller must stay in the event loop until quit() is
// called.
QCoro::Task<> grepCount(QString grep, QString logPath, bool *ok, QEventLoop *loop)
{
    // The error terms of the real-error test, the phrases a line most often qualifies by.
    const QString terms = u"error|failed|exception|no such module|undefined symbol|cannot find module|"
                          u"module not found|npm err|elifecycle|not codesigned|provisioning profile"_s;
    // Named before the co_await (CONTRIBUTING.md).
    ProcessSpec spec{.program = grep,
                     .arguments = {u"-c"_s, u"-i"_s, u"-E"_s, terms, logPath},
                     .workingDirectory = {},
                     .environment = {}};
    const CapturedRun run = co_await ProcessCapture::run(std::move(spec), std::chrono::minutes(1));
    *ok = run.started && !run.timedOut;
    // Reached after a failed or timed-out run as well, since the caller waits in exec() and learns
    // of the failure from `ok`.
    loop->quit();
}

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// Processor time of the children that have ended so far.
double childrenCpuSeconds()
{
    // The system adds a child's time to this total only once the child has ended and been waited
    // for. The total covers all such children since the program began, so a single run is the
    // difference between two readings.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds()
{
    // Counts the calling thread alone, so time spent by other threads or while this one is waiting
    // is left out.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Zero stands for "not measured"; the readers test for it before they divide.
struct Rates {
    double wall = 0; // lines per second of elapsed time
    double cpu = 0;  // lines per second of processor time, which other work on the machine skews less
};

// The reference: lines per second of "grep -c -i -E" with the error terms over the same log,
// best of five runs.
Rates grepLinesPerSecond()
{
    const std::optional<QString> grep = ToolPaths::findInPath(u"grep"_s);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(u"build.log"_s);
    QFile file(logPath);
    if (!grep || !file.open(QIODevice::WriteOnly))
        return {};
    file.write(sharedLog().join(u'\n').toUtf8());
    // Closing writes out what QFile still buffers, so grep finds the whole log.
    file.close();
    double bestSeconds = 0;
    double bestCpuSeconds = 0;
    for (int run = 0; run < 5; ++run) {
        bool ok = false;
        QEventLoop loop;
        // Read before the timer starts, to keep this call out of the elapsed time. The elapsed
        // time does include starting the grep process and the turn of the event loop that reports
        // its end.
        const double cpuBefore = childrenCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        grepCount(*grep, logPath, &ok, &loop);
        loop.exec();
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        const double cpu = childrenCpuSeconds() - cpuBefore;
        if (ok) {
            // Zero means no run has counted yet, so the first good run sets the value and later
            // ones can only lower it. A failed run leaves both bests alone.
            bestSeconds = bestSeconds == 0 ? elapsed : std::min(bestSeconds, elapsed);
            bestCpuSeconds = bestCpuSeconds == 0 ? cpu : std::min(bestCpuSeconds, cpu);
        }
    }
    // Guards the divisions below: if no run succeeded, or one of the times came out as zero, both
    // rates stay zero.
    if (bestSeconds == 0 || bestCpuSeconds == 0)
        return {};
    return {double(kLogLines) / bestSeconds, double(kLogLines) / bestCpuSeconds};
}

// A writable slot: main() fills it before the benchmarks run, and BM_ClassifyLinesFully reads it.
Rates &grepRate()
{
    static Rates rate;
    return rate;
}

// What a runner asks of every line it reads: noise to hide, a real error to keep.
void BM_SortLines(benchmark::State &state)
{
    const QStringList &log = sharedLog();
    for (auto _ : state) {
        qsizetype errors = 0;
        for (const QString &line : log) {
            // The order matters for the cost as well: a line found to be noise is not asked
            // whether it is a real error.
            if (!BuildLogClassifier::isNoise(line) && BuildLogClassifier::isRealError(line))
                ++errors;
        }
        benchmark::DoNotOptimize(errors);
    }
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * log.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortLines)->Unit(benchmark::kMillisecond);

// Every question the classifier answers, the repair triggers included, from one reading of each
// line; set against grep's throughput.
void BM_ClassifyLinesFully(benchmark::State &state)
{
    const QStringList &log = sharedLog();
    // Best against best, as grep's rate is.
    double bestSeconds = 0;
    double bestCpuSeconds = 0;
    for (auto _ : state) {
        // The loop takes its own times because the library's counters cover all iterations
        // together, while the ratio to grep needs the best single pass over the log.
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        qsizetype hits = 0;
        for (const QString &text : log) {
            // Made inside the timed part, so the reading of the line is paid for once and shared
            // by the six questions.
            const BuildLogClassifier::Line line(text);
            // Each answer adds 0 or 1, and "+" asks all six questions where "||" would stop at the
            // first yes. A line that fits two of them adds 2, so the sum is not a count of lines.
            hits += line.isNoise() + line.isRealError() + line.isSigningFailure() + line.isMalformedXcodeProject()
                    + line.isMissingFlutterModule() + line.isDirectorySyncFailure();
        }
        benchmark::DoNotOptimize(hits);
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        const double cpu = threadCpuSeconds() - cpuBefore;
        bestSeconds = bestSeconds == 0 ? elapsed : std::min(bestSeconds, elapsed);
        bestCpuSeconds = bestCpuSeconds == 0 ? cpu : std::min(bestCpuSeconds, cpu);
    }
    const Rates &grep = grepRate();
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * log.size(), benchmark::Counter::kIsRate);
    // How many times grep's rate this is. A best pass of 0.05 s over 200,000 lines is 4,000,000
    // lines a second; against 2,000,000 for grep the counter shows 2. It shows 0 when grep could
    // not be measured.
    state.counters["x_grep"] = grep.wall > 0 ? double(log.size()) / bestSeconds / grep.wall : 0;
    state.counters["x_grep_cpu"] = grep.cpu > 0 ? double(log.size()) / bestCpuSeconds / grep.cpu : 0;
}
BENCHMARK(BM_ClassifyLinesFully)->Unit(benchmark::kMillisecond);

// The whole log as the fall-back source of the error list, with no error line qualifying.
void BM_ScrubLogWithoutErrors(benchmark::State &state)
{
    const QStringList &log = sharedLog();
    const QStringList errors{u"[qel] Build started"_s};
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildLogClassifier::scrubErrors(errors, log));
}
BENCHMARK(BM_ScrubLogWithoutErrors)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before grepLinesPerSecond(), which runs a QEventLoop and a child process.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Has to come before the benchmarks run, or the ratios to grep would be reported as 0.
    grepRate() = grepLinesPerSecond();
    std::printf("grep -c -i -E: %.0f lines/s, %.0f lines per processor second (best of 5)\n", grepRate().wall,
                grepRate().cpu);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
