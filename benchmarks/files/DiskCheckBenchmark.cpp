// The read back of the working copy before every write and backup, with nothing changed: a stat
// pass that reads no file. A row per tree size; the target is under 20 ms at 16,000 files.
#include "SampleProject.h"
#include "workspace/files/WorkingCopy.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace qel;
using qel::bench::sampleProjectPath;
using qel::bench::sampleProjectText;

namespace {

constexpr qsizetype kBytesPerFile = 2048;

// A working copy of that many files, read once so that every file is stamped, and memory's list.
struct Tree {
    QTemporaryDir folder;
    WorkingCopy copy{folder.path(), std::make_shared<DiskStamps>()};
    QList<WorkspaceFileItem> memory;
};

std::unique_ptr<Tree> makeTree(int files)
{
    auto tree = std::make_unique<Tree>();
    for (int i = 0; i < files; ++i) {
        const QString path = tree->folder.path() + u'/' + sampleProjectPath(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write(sampleProjectText(i, kBytesPerFile).toUtf8());
    }
    tree->memory = tree->copy.readProject().files;
    // The files just written are too new for their stat alone to vouch for them: the first pass
    // reads them once, as the first pass after a write does.
    tree->copy.readBack(tree->memory);
    return tree;
}

// One tree per size, made on first use and kept for the repetitions.
Tree &treeOf(int files)
{
    static std::map<int, std::unique_ptr<Tree>> trees;
    std::unique_ptr<Tree> &slot = trees[files];
    if (!slot)
        slot = makeTree(files);
    return *slot;
}

void BM_ReadBackUnchanged(benchmark::State &state)
{
    Tree &tree = treeOf(int(state.range(0)));
    for (auto _ : state) {
        const DiskChanges changes = tree.copy.readBack(tree.memory);
        if (!changes.isEmpty() || !changes.conflicting.isEmpty())
            state.SkipWithError("the tree changed");
        benchmark::DoNotOptimize(changes);
    }
    state.counters["files"] = double(tree.memory.size());
}

} // namespace

BENCHMARK(BM_ReadBackUnchanged)->Arg(1500)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
