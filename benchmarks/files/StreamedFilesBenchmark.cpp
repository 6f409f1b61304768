// Files an agent streams into a large open project: the store's work per file must not grow
// with the project. Also the memory an open project's files take against their text.
#include "BenchmarkMain.h"
#include "MemoryFigures.h"
#include "SampleProject.h"
#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace qel;
using qel::bench::anonymousBytes;
using qel::bench::sampleProjectPath;
using namespace Qt::StringLiterals;

namespace {

constexpr int kStreamed = 2000;
const QString kProjectId = u"bench"_s;

std::unique_ptr<QTemporaryDir> &homeSlot()
{
    static std::unique_ptr<QTemporaryDir> slot;
    return slot;
}

// A project of size files, in path order as a load leaves it.
QList<WorkspaceFileItem> project(int size, qsizetype bytesPerFile)
{
    QList<WorkspaceFileItem> files;
    files.reserve(size);
    for (int i = 0; i < size; ++i)
        files.append({sampleProjectPath(i), bench::sampleProjectText(i, bytesPerFile)});
    sortByPath(files);
    return files;
}

// The anonymous memory a store holding an open 1,500-file project (11 KB of text each) adds,
// against the project's text in UTF-8. First, before other benchmarks leave freed memory
// behind to be reused.
void BM_OpenProjectMemory(benchmark::State &state)
{
    constexpr int kFiles = 1500;
    for (auto _ : state) {
        const qint64 before = anonymousBytes();
        FilesStore store(kProjectId, APIClient::shared());
        store.setFiles(project(kFiles, 11 * 1024));
        store.rebuildTree();
        const qint64 added = anonymousBytes() - before;
        qint64 textBytes = 0;
        for (const WorkspaceFileItem &file : store.files())
            textBytes += file.contentUtf8().size();
        state.counters["text_MB"] = double(textBytes) / 1e6;
        state.counters["anon_MB"] = double(added) / 1e6;
        state.counters["x_text"] = double(added) / double(textBytes);
    }
}
BENCHMARK(BM_OpenProjectMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ms per streamed file at each project size, for the growth line.
QMap<int, double> &perFileMs()
{
    static QMap<int, double> results;
    return results;
}

// kStreamed files through the agents' road into a project of range(0) files: every other one
// new (placed among the held ones), the rest replacing held files, each selected as it comes.
void BM_StreamFilesIntoProject(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QList<WorkspaceFileItem> held = project(size, 400);
    double totalMs = 0;
    for (auto _ : state) {
        FilesStore store(kProjectId, APIClient::shared());
        store.setFiles(held);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kStreamed; ++i) {
            const int spread = int(qint64(i) * size / kStreamed);
            const QString path =
                i % 2 == 0 ? sampleProjectPath(spread) : sampleProjectPath(spread).replace(".dart"_L1, "_new.dart"_L1);
            store.applyRemoteFile(path, u"// streamed %1\nvoid main() {}\n"_s.arg(i));
        }
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        if (store.files().size() != size + kStreamed / 2)
            state.SkipWithError("the streamed files were not all stored");
    }
    const double perFile = totalMs / double(state.iterations()) / kStreamed;
    perFileMs().insert(size, perFile);
    state.counters["ms_per_file"] = perFile;
    state.counters["x_at_smallest"] = perFile / perFileMs().first();
}
BENCHMARK(BM_StreamFilesIntoProject)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(3)->Unit(benchmark::kMillisecond);

void printGrowth()
{
    const QMap<int, double> &results = perFileMs();
    if (results.size() < 2)
        return;
    std::printf("Streamed files, ms per file by project size:");
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        std::printf(" %d: %.4f (x%.2f)", it.key(), it.value(), it.value() / results.first());
    std::printf("; target < 1 ms at 16000\n");
}

} // namespace

int main(int argc, char **argv)
{
    return qel::bench::runBenchmarks(
        argc, argv,
        [] {
            homeSlot() = std::make_unique<QTemporaryDir>();
            // Nothing the store might write leaves this temporary home.
            qputenv("HOME", homeSlot()->path().toUtf8());
            return homeSlot()->isValid();
        },
        [] {
            printGrowth();
            homeSlot().reset();
        },
        "Cannot make a temporary home");
}
