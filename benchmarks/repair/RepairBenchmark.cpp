#include "agents/ClassifyAgent.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/repair/EditorDiagnostics.h"
#include "workspace/repair/FrameworkDetection.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// A healthy Dart source of about `lines` lines with the usual mix of code, strings and comments,
// so the scan reads every file instead of stopping at its issue budget.
QString dartSource(int index, int lines)
{
    QString text =
        u"import 'package:flutter/material.dart';\n\nclass Screen%1 extends StatelessWidget {\n"_s.arg(index);
    for (int i = 0; i < lines; ++i) {
        switch (i % 6) {
        case 0:
            text += u"  Widget build%1(BuildContext context) {\n"_s.arg(i);
            break;
        case 1:
            text += u"    final label = 'Item $%1 (of {total})'; // see [docs]\n"_s.arg(i);
            break;
        case 2:
            text += u"    return Column(children: [Text(label), const SizedBox(height: 8)]);\n"_s;
            break;
        case 3:
            text += u"    // Theme colours come from the context: (see below)\n"_s;
            break;
        case 4:
            text += u"  }\n"_s;
            break;
        default:
            text += u"\n"_s;
        }
    }
    return text + u"}\n"_s;
}

QList<WorkspaceFileItem> project(int files, int lines)
{
    QList<WorkspaceFileItem> items;
    for (int i = 0; i < files; ++i)
        items.append(WorkspaceFileItem(u"lib/screens/screen_%1.dart"_s.arg(i), dartSource(i, lines)));
    return items;
}

// The whole-project scan at its bound of 400 files, of an ordinary size and of the largest size it
// still scans (about 399,000 characters each).
void BM_ScanProject(benchmark::State &state)
{
    const QList<WorkspaceFileItem> files = project(400, int(state.range(0)));
    qint64 characters = 0;
    for (const WorkspaceFileItem &file : files)
        characters += file.contentLength();
    for (auto _ : state)
        benchmark::DoNotOptimize(EditorDiagnostics::scanProject(files));
    state.SetBytesProcessed(state.iterations() * characters * qint64(sizeof(QChar)));
}
BENCHMARK(BM_ScanProject)->Arg(300)->Arg(7000)->Unit(benchmark::kMillisecond);

// Detection of a working copy whose Flutter project is not at a fixed place, so the bounded
// search walks its 800 entries.
void BM_DetectAllWithAFullSearch(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int folder = 0; folder < 40; ++folder) {
        const QString path = dir.path() + u"/packages/p%1/lib"_s.arg(folder);
        QDir().mkpath(path);
        for (int file = 0; file < 25; ++file) {
            QFile out(path + u"/f%1.dart"_s.arg(file));
            if (!out.open(QIODevice::WriteOnly))
                state.SkipWithError("cannot write the fixture");
        }
    }
    const WorkingCopy copy(dir.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameworkDetection::detectAll(copy, u"flutter"_s));
}
BENCHMARK(BM_DetectAllWithAFullSearch)->Unit(benchmark::kMillisecond);

// A build line of 250,000 characters read by every reader of locations: the locator's three entries,
// the classifier and the editor diagnostics. Shapes: blanks before a reference, one folder name
// repeated, references that all lie outside the project, and dots alone.
void BM_LocateInALongLine(benchmark::State &state)
{
    constexpr qsizetype kLength = 250000;
    const QString root = u"/home/u/app"_s;
    const QStringList lines{QString(kLength, u' ') + u"src/x.ts:3:1"_s, u"a/"_s.repeated(kLength / 2) + u"x.ts:3:1"_s,
                            u"../x.ts:1 "_s.repeated(kLength / 10), QString(kLength, u'.')};
    const QString &line = lines.at(state.range(0));
    const QStringList logs{line, line};
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildLocation::in(line, root));
        benchmark::DoNotOptimize(BuildLocation::bare(line, root));
        benchmark::DoNotOptimize(BuildLocation::above(line, logs, root));
        benchmark::DoNotOptimize(ClassifyAgent::classify(FrameworkKind::NextJs, {line}, logs, {}, root));
        benchmark::DoNotOptimize(EditorDiagnostics::discover(u"a.ts"_s, {}, {line}, logs, root));
    }
    state.SetBytesProcessed(state.iterations() * kLength * qint64(sizeof(QChar)));
}
BENCHMARK(BM_LocateInALongLine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
