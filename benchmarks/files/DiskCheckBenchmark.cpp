// The disk looked at before every write and backup, with nothing changed. The read-back is a stat
// pass that reads no file (target: under 20 ms at 16,000 files); the whole pre-Run road
// (ensureLocalReady: memory written where it changed, then the read-back) blocks the main thread
// for less than a frame (under 16 ms) and takes at most three times the read-back's wall time.
// A row per tree size.
#include "BenchmarkMain.h"
#include "EventLoopRun.h"
#include "SampleProject.h"
#include "editor/BusyClock.h"
#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/WorkingCopy.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>

using namespace qel;
using qel::bench::runToEnd;
using qel::bench::sampleProjectPath;
using qel::bench::sampleProjectText;

namespace {

constexpr qsizetype kBytesPerFile = 2048;

// A project of that many files in its working copy, opened as a workspace opens it, and the
// read-back's median for it.
struct Project {
    std::unique_ptr<FilesStore> store;
    double readBackMs = 0;
};

// Made and ended by main, while the application object lives.
struct World {
    QTemporaryDir home;
    std::map<int, Project> projects;
};

std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

Project &projectOf(int files)
{
    Project &project = worldSlot()->projects[files];
    if (project.store)
        return project;
    const QString id = QStringLiteral("bench-%1").arg(files);
    const QString root = QDir::homePath() + QStringLiteral("/QEL-Projects/") + id;
    for (int i = 0; i < files; ++i) {
        const QString path = root + u'/' + sampleProjectPath(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(sampleProjectText(i, kBytesPerFile).toUtf8());
    }
    project.store = std::make_unique<FilesStore>(id, APIClient::shared());
    runToEnd(project.store->load());
    // The files just written are too new for their stat alone to vouch for them: the first pass
    // reads them once, as the first pass after a write does.
    runToEnd(project.store->ensureLocalReady());
    return project;
}

double median(QList<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.isEmpty() ? 0 : runs.at(runs.size() / 2);
}

void BM_ReadBackUnchanged(benchmark::State &state)
{
    Project &project = projectOf(int(state.range(0)));
    const WorkingCopy &copy = project.store->mirror().workingCopy();
    const QList<WorkspaceFileItem> memory = project.store->files();
    QList<double> runs;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const DiskChanges changes = copy.readBack(memory);
        runs.append(double(timer.nsecsElapsed()) / 1e6);
        if (!changes.isEmpty() || !changes.conflicting.isEmpty())
            state.SkipWithError("the tree changed");
        benchmark::DoNotOptimize(changes);
    }
    project.readBackMs = median(runs);
    state.counters["files"] = double(memory.size());
    state.counters["ms"] = project.readBackMs;
}

// The pre-Run road through the store, as Run takes it: its wall time against the read-back's,
// and the longest stretch the main thread ran without going back to wait.
void BM_EnsureLocalReadyUnchanged(benchmark::State &state)
{
    Project &project = projectOf(int(state.range(0)));
    QList<double> runs;
    double longest = 0;
    for (auto _ : state) {
        bench::BusyClock busy;
        QElapsedTimer timer;
        timer.start();
        runToEnd(project.store->ensureLocalReady());
        runs.append(double(timer.nsecsElapsed()) / 1e6);
        longest = std::max(longest, busy.longestMs());
        if (project.store->isDirty())
            state.SkipWithError("the tree changed");
    }
    const double wall = median(runs);
    state.counters["files"] = double(project.store->files().size());
    state.counters["ms"] = wall;
    state.counters["longest_stretch_ms"] = longest;
    if (project.readBackMs > 0)
        state.counters["x_read_back"] = wall / project.readBackMs;
}

} // namespace

BENCHMARK(BM_ReadBackUnchanged)->Arg(1500)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureLocalReadyUnchanged)->Arg(1500)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return qel::bench::runBenchmarks(
        argc, argv,
        [] {
            worldSlot() = std::make_unique<World>();
            if (!worldSlot()->home.isValid())
                return false;
            // Nothing a store writes leaves the temporary home.
            qputenv("HOME", worldSlot()->home.path().toUtf8());
            return true;
        },
        [] { worldSlot().reset(); }, "Cannot make a temporary home");
}
