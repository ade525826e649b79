#pragma once
// What the benchmarks that fill a page's grid share: a main that runs them
// under a QApplication (their collaborators show nothing: quiet.h).
#include <benchmark/benchmark.h>

#include <QApplication>

namespace halvorn::bench {

// The body of main: off screen unless told otherwise, so that no display is
// needed, yet the grid lays out and paints as it would on one.
inline int RunGridBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace halvorn::bench
