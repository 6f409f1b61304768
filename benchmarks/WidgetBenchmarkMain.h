#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace qel::bench {

// The main of a benchmark program that shows widgets: offscreen unless a platform is chosen, and
// the plain Unix event dispatcher, which reports each wake-up and each wait to BusyClock.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qel::bench
