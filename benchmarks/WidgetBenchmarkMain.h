#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <functional>

namespace qel::bench {

// The main of a benchmark program that shows widgets: offscreen unless a platform is chosen, and
// the plain Unix event dispatcher, which reports each wake-up and each wait to BusyClock.
// With a world: setUp prepares it (its failure printed), tearDown ends it while the application
// still stands.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<bool()> &setUp,
                               const std::function<void()> &tearDown, const char *setUpFailure)
{
    qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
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

inline int runWidgetBenchmarks(int argc, char **argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { return true; }, [] {}, "");
}

} // namespace qel::bench
