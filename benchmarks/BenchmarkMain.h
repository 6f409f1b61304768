#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <functional>

namespace qel::bench {

// A benchmark program's main: the application, the world setUp prepares (its failure printed),
// the selected benchmarks, then tearDown while the application still stands.
inline int runBenchmarks(int argc, char **argv, const std::function<bool()> &setUp,
                         const std::function<void()> &tearDown, const char *setUpFailure)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "%s\n", setUpFailure);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}

} // namespace qel::bench
