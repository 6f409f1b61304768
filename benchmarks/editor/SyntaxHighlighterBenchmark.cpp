// Highlighting a whole file, as the editor does after each pause in typing. The three sizes
// side by side show the time growing linearly with the file.
#include "SampleSources.h"
#include "workspace/editor/SyntaxHighlighter.h"

#include <benchmark/benchmark.h>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;

namespace {

void highlightLines(benchmark::State &state, const QString &block, const QString &language)
{
    const QString text = sourceOfLines(block, state.range(0));
    for (auto _ : state) {
        SyntaxHighlight result = SyntaxHighlighter::highlight(text, language, {42});
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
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

} // namespace

BENCHMARK(BM_HighlightDart)->Apply(lineCounts);
BENCHMARK(BM_HighlightTypeScript)->Apply(lineCounts);
