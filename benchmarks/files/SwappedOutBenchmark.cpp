// A keystroke's autosave (a one-file write) right after a pull or a revert wrote the whole 2,000-file
// tree over itself, against one before it, on a quiet computer and on one where 1,000 sleeping
// processes hold 50 open files each. What the tree's write swapped out waits to be settled, and a
// write settles some of it. Target: the write after at most 5× the one before, and the same with
// the processes as without.
#include "BusyComputer.h"
#include "SampleProject.h"

#include "workspace/files/DiskStamps.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

using namespace qel;
using qel::bench::BusyComputer;
using qel::bench::sampleProjectPath;
using qel::bench::sampleProjectText;

namespace {

constexpr int kFiles = 2000;
constexpr qsizetype kBytesPerFile = 2048;

// A stamped working copy of the sample tree; each round writes texts no round wrote before.
struct Tree {
    QTemporaryDir dir;
    WorkingCopy copy{dir.path() + QStringLiteral("/copy"), std::make_shared<DiskStamps>()};
    int round = 0;

    Tree()
    {
        for (int i = 0; i < kFiles; ++i) {
            const QString path = copy.rootPath() + u'/' + sampleProjectPath(i);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(sampleProjectText(i, kBytesPerFile).toUtf8());
        }
        const ProjectRead read = copy.readProject();
        copy.noteTaken(read.files, read.stats, read.seenNs);
    }

    WorkspaceFileItem next(int i) const
    {
        QString text = sampleProjectText(i, kBytesPerFile);
        text.replace(6, 10, QStringLiteral("%1").arg(round, 10, 10, QChar(u'0')));
        return WorkspaceFileItem(sampleProjectPath(i), text);
    }

    bool writeTree()
    {
        ++round;
        QList<WorkspaceFileItem> files;
        for (int i = 0; i < kFiles; ++i)
            files.append(next(i));
        return bool(copy.materialize(files, false));
    }

    bool writeOneFile()
    {
        ++round;
        return bool(copy.writeFile(next(kFiles / 2)));
    }
};

Tree &tree()
{
    static Tree made;
    return made;
}

double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.empty() ? 0 : runs.at(runs.size() / 2);
}

// range(0): 1 when the whole tree was written just before; range(1): sleeping processes.
void BM_OneFileWrite(benchmark::State &state)
{
    const bool afterTree = state.range(0) != 0;
    Tree &t = tree();
    const BusyComputer busy(int(state.range(1)));
    std::vector<double> runs;
    for (auto _ : state) {
        state.PauseTiming();
        // What a quiet disk settles between rounds.
        Q_UNUSED(t.copy.settleSwappedOut());
        if (afterTree && !t.writeTree())
            state.SkipWithError("the tree was not written");
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (!t.writeOneFile())
            state.SkipWithError("the file was not written");
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["ms"] = median(runs);
    state.counters["processes"] = double(busy.size());
}

} // namespace

BENCHMARK(BM_OneFileWrite)
    ->ArgNames({"after_tree", "processes"})
    ->ArgsProduct({{0, 1}, {0, 1000}})
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);
