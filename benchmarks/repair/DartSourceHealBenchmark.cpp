/*
 * Times DartSourceHeal::apply over a generated tree of healthy Dart files, next to a bare walk
 * that only reads the same files, so that the repair's own work can be told from the cost of
 * reading. Both benchmarks use the one temporary project that project() builds on its first call,
 * and both report files per second.
 */
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/repair/DartSourceHeal.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

constexpr int kFiles = 5000;

// A Flutter project of kFiles healthy Dart files of about 2 KB each, in folders of 100.
struct Project {
    QTemporaryDir dir;

    Project()
    {
        QByteArray source = "import 'package:flutter/material.dart';\n\nclass Screen extends StatelessWidget {\n";
        // The size is tested before each append, so the text passes 2,000 bytes by at most one
        // line before the closing brace is added.
        while (source.size() < 2000)
            source += "  Widget build(BuildContext context) => const Text('item');\n";
        source += "}\n";
        for (int i = 0; i < kFiles; ++i) {
            // Integer division groups the files: 0 to 99 go to part_0 and 4900 to 4999 to part_49,
            // which makes 50 folders.
            const QString folder = dir.path() + u"/lib/part_%1"_s.arg(i / 100);
            QDir().mkpath(folder);
            QFile file(folder + u"/screen_%1.dart"_s.arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(source);
        }
    }
};

Project &project()
{
    static Project shared;
    return shared;
}

// The floor: every file below "lib" read whole, nothing else.
void BM_PlainReadOfTheTree(benchmark::State &state)
{
    // Asked for before the loop, so that writing the project is not timed if this call is the one
    // that builds it.
    const QString lib = project().dir.path() + u"/lib"_s;
    for (auto _ : state) {
        qint64 bytes = 0;
        walkWorkingCopy(
            lib,
            [&bytes](const WalkEntry &entry) {
                QFile file(entry.info.filePath());
                if (entry.info.isFile() && file.open(QIODevice::ReadOnly))
                    bytes += file.readAll().size();
                return WalkStep::Continue;
            },
            HiddenEntries::Include);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainReadOfTheTree)->Unit(benchmark::kMillisecond);

// The repair of an intact project: every file read, decoded and tested, nothing written.
void BM_DartRepairOfAnIntactTree(benchmark::State &state)
{
    for (auto _ : state) {
        const HealOutcome outcome = DartSourceHeal::apply(project().dir.path());
        benchmark::DoNotOptimize(outcome.changed);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DartRepairOfAnIntactTree)->Unit(benchmark::kMillisecond);

} // namespace
