// Highlighting a whole file, as the editor does after each pause in typing. The three sizes
// side by side show the time growing linearly with the file.
#include "SampleSources.h"
#include "workspace/editor/SyntaxHighlighter.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>

#include <algorithm>

#include <time.h>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;

namespace {

// Time this thread ran, so that a machine busy with other work does not skew a ratio.
double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The reference: one pass of an identifier pattern over the same text, every match visited.
// Best of five, in processor time.
double identifierPassNs(const QString &text)
{
    static const QRegularExpression identifier(u"\\b[A-Za-z_][A-Za-z0-9_]*\\b"_s,
                                               QRegularExpression::UseUnicodePropertiesOption);
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const double start = threadCpuNs();
        qsizetype found = 0;
        for (auto it = identifier.globalMatch(text); it.hasNext();)
            found += it.next().capturedLength();
        benchmark::DoNotOptimize(found);
        const double ns = threadCpuNs() - start;
        best = run == 0 ? ns : std::min(best, ns);
    }
    return best;
}

void highlightText(benchmark::State &state, const QString &text, const QString &language)
{
    const double referenceNs = identifierPassNs(text);
    // Best against best, in processor time as the reference.
    double bestNs = 0;
    for (auto _ : state) {
        const double start = threadCpuNs();
        SyntaxHighlight result = SyntaxHighlighter::highlight(text, language, {42});
        benchmark::DoNotOptimize(result);
        const double ns = threadCpuNs() - start;
        bestNs = bestNs == 0 ? ns : std::min(bestNs, ns);
    }
    state.counters["x_identifier_pass"] = bestNs / referenceNs;
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}

void highlightLines(benchmark::State &state, const QString &block, const QString &language)
{
    highlightText(state, sourceOfLines(block, state.range(0)), language);
    state.SetComplexityN(state.range(0));
}

void BM_HighlightDart(benchmark::State &state)
{
    highlightLines(state, kDartBlock, u"dart"_s);
}

void BM_HighlightTypeScript(benchmark::State &state)
{
    highlightLines(state, kTypeScriptBlock, u"typescript"_s);
}

void lineCounts(benchmark::internal::Benchmark *sizes)
{
    sizes->Arg(10000)->Arg(20000)->Arg(40000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

// Strings opened and never closed, full of escaped quotes, of range(0) KB: the time grows with the
// size, not its square.
void unclosed(benchmark::State &state, const QString &opener, const QString &repeated)
{
    const qsizetype units = state.range(0) * 1024 / qsizetype(sizeof(QChar));
    const QString text = opener + repeated.repeated(units / repeated.size());
    highlightText(state, text, u"typescript"_s);
    state.SetComplexityN(state.range(0));
}

void BM_UnclosedDoubleQuote(benchmark::State &state)
{
    unclosed(state, u"\""_s, u"\\\""_s);
}

void BM_UnclosedSingleQuote(benchmark::State &state)
{
    unclosed(state, u"'"_s, u"\\'"_s);
}

void BM_UnclosedBacktick(benchmark::State &state)
{
    unclosed(state, u"`"_s, u"\\`"_s);
}

void BM_UnclosedEscapedJson(benchmark::State &state)
{
    unclosed(state, u"\""_s, u"{\\\"id\\\":1,\\\"name\\\":\\\"a\\\"},"_s);
}

void kilobytes(benchmark::internal::Benchmark *sizes)
{
    sizes->Arg(64)->Arg(256)->Arg(1024)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_UnclosedDoubleQuote)->Apply(kilobytes);
BENCHMARK(BM_UnclosedSingleQuote)->Apply(kilobytes);
BENCHMARK(BM_UnclosedBacktick)->Apply(kilobytes);
BENCHMARK(BM_UnclosedEscapedJson)->Apply(kilobytes);
BENCHMARK(BM_HighlightDart)->Apply(lineCounts);
BENCHMARK(BM_HighlightTypeScript)->Apply(lineCounts);
