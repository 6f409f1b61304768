// Backing up a big working copy: reading it whole, writing memory back and sending the whole
// list to an in-process stand-in, each set against a plain copy of the same tree.
#include "BenchmarkMain.h"
#include "EventLoopRun.h"
#include "StandInWorld.h"
#include "common/ProcessCapture.h"
#include "common/ToolPaths.h"
#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopy.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qel;
using qel::bench::runToEnd;
using namespace Qt::StringLiterals;

namespace {

constexpr int kFiles = 2000;
constexpr int kLargeFiles = 3; // over what memory holds: read from disk at upload time
constexpr qint64 kTotalBytes = 20 * 1024 * 1024;
const QString kProjectId = u"bench"_s;

// The project folder and the service, set up once for every benchmark.
struct World {
    bench::StandInWorld service;
    QString projectRoot;
    QString copyRoot;
    double plainCopyMs = 0;
    double cpRecursiveMs = 0;
};

// Made and ended by main, while the application object lives.
std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

World &world()
{
    return *worldSlot();
}

void writeTree(const QString &root)
{
    const qint64 largeBytes = 600 * 1024;
    const qint64 smallBytes = (kTotalBytes - kLargeFiles * largeBytes) / (kFiles - kLargeFiles);
    const QByteArray line = "final value = compute(input, options); // keeps the line realistic\n";
    for (int i = 0; i < kFiles; ++i) {
        const bool large = i < kLargeFiles;
        const QString path = large ? u"%1/assets/data/set_%2.json"_s.arg(root).arg(i)
                                   : u"%1/lib/feature_%2/file_%3.dart"_s.arg(root).arg(i / 50).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QByteArray content = line.repeated(int((large ? largeBytes : smallBytes) / line.size()) + 1);
        content.truncate(large ? largeBytes : smallBytes);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    QFile pubspec(root + u"/pubspec.yaml"_s);
    if (pubspec.open(QIODevice::WriteOnly))
        pubspec.write("name: bench\n");
}

// The reference: every file of the tree copied as it is.
void plainCopy(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

void measurePlainCopy()
{
    QList<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        plainCopy(world().projectRoot, world().copyRoot);
        runs.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    world().plainCopyMs = runs.at(runs.size() / 2);
}

void reportAgainstPlainCopy(benchmark::State &state, double totalMs)
{
    const double perRun = totalMs / double(state.iterations());
    state.counters["ms"] = perRun;
    state.counters["x_plain_copy"] = perRun / world().plainCopyMs;
}

QCoro::Task<> runCommand(ProcessSpec spec, bool *ok)
{
    const CapturedRun run = co_await ProcessCapture::run(std::move(spec), std::chrono::minutes(2));
    *ok = run.started && !run.timedOut && run.exitCode == 0;
}

// The reference of the write: "cp -r" of the tree into a fresh folder, median of five.
double measureCpRecursive()
{
    const std::optional<QString> cp = ToolPaths::findInPath(u"cp"_s);
    QList<double> runs;
    for (int i = 0; cp && i < 5; ++i) {
        QDir(world().copyRoot).removeRecursively();
        bool ok = false;
        QElapsedTimer timer;
        timer.start();
        ProcessSpec spec{.program = *cp,
                         .arguments = {u"-r"_s, world().projectRoot, world().copyRoot},
                         .workingDirectory = {},
                         .environment = {}};
        runToEnd(runCommand(std::move(spec), &ok));
        if (ok)
            runs.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs.isEmpty() ? 0 : runs.at(runs.size() / 2);
}

// The whole tree written from memory into a fresh working copy (a download), made durable.
void BM_WriteWorkingCopy(benchmark::State &state)
{
    FilesStore store(kProjectId, APIClient::shared());
    runToEnd(store.load());
    const QList<WorkspaceFileItem> files = store.files();
    const WorkingCopy target(world().copyRoot);
    QList<double> runs;
    for (auto _ : state) {
        QDir(world().copyRoot).removeRecursively();
        QElapsedTimer timer;
        timer.start();
        const auto written = target.materialize(files, false);
        runs.append(double(timer.nsecsElapsed()) / 1e6);
        if (!written)
            state.SkipWithError(qPrintable(written.error().message));
    }
    // The median, as the reference's.
    std::sort(runs.begin(), runs.end());
    const double median = runs.at(runs.size() / 2);
    state.counters["ms"] = median;
    state.counters["x_cp_r"] = median / world().cpRecursiveMs;
}
BENCHMARK(BM_WriteWorkingCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// Directory markers stripped from a list of range(0) paths, some of them folders of others.
void BM_StripDirectoryMarkers(benchmark::State &state)
{
    QList<WorkspaceFileItem> files;
    for (qsizetype i = 0; i < state.range(0); ++i) {
        const QString folder = u"src/feature_%1/part_%2"_s.arg(i / 100).arg(i / 10);
        files.append({folder + u"/file_%1.ts"_s.arg(i), u"export const x = 1;"_s});
        if (i % 10 == 0)
            files.append({folder, QString()});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectPath::stripDirectoryMarkers(files));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StripDirectoryMarkers)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The reference itself, for the table.
void BM_PlainCopy(benchmark::State &state)
{
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        plainCopy(world().projectRoot, world().copyRoot);
        totalMs += double(timer.nsecsElapsed()) / 1e6;
    }
    reportAgainstPlainCopy(state, totalMs);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening the project: the working copy read whole into memory.
void BM_ReadWorkingCopy(benchmark::State &state)
{
    double totalMs = 0;
    for (auto _ : state) {
        FilesStore store(kProjectId, APIClient::shared());
        QElapsedTimer timer;
        timer.start();
        runToEnd(store.load());
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        if (store.files().size() != kFiles + 1)
            state.SkipWithError("the read did not list every file");
    }
    reportAgainstPlainCopy(state, totalMs);
}
BENCHMARK(BM_ReadWorkingCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// A backup: memory written into the working copy, then the whole list, large files read from
// disk, sent to the service.
void BM_BackUp(benchmark::State &state)
{
    FilesStore store(kProjectId, APIClient::shared());
    runToEnd(store.load());
    double totalMs = 0;
    for (auto _ : state) {
        store.setDirty(true);
        QElapsedTimer timer;
        timer.start();
        runToEnd(store.backupToCloud());
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        if (store.isDirty() || world().service.standIn.state().workspace(kProjectId).files.size() != kFiles + 1)
            state.SkipWithError(qPrintable(u"the backup did not go out whole: "_s + store.status()));
    }
    reportAgainstPlainCopy(state, totalMs);
}
BENCHMARK(BM_BackUp)->Unit(benchmark::kMillisecond)->Iterations(5);

bool setUp()
{
    World &w = world();
    if (!w.service.start(kProjectId))
        return false;
    w.projectRoot = w.service.home.path() + u"/QEL-Projects/"_s + kProjectId;
    w.copyRoot = w.service.home.path() + u"/plain-copy"_s;
    writeTree(w.projectRoot);
    measurePlainCopy();
    w.cpRecursiveMs = measureCpRecursive();
    std::printf("Tree: %d files, %lld MB; plain copy %.1f ms, cp -r %.1f ms (medians of 5)\n", kFiles + 1,
                static_cast<long long>(kTotalBytes / (1024 * 1024)), w.plainCopyMs, w.cpRecursiveMs);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return qel::bench::runBenchmarks(
        argc, argv,
        [] {
            worldSlot() = std::make_unique<World>();
            return setUp();
        },
        [] { worldSlot().reset(); }, "Cannot set up the working copy or the stand-in service");
}
