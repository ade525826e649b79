#pragma once
// What the benchmarks that fill a page's grid share: collaborators that
// answer nothing and show nothing, so that only the read and the fill are
// timed, and a main that runs them under a QApplication.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "core/BusyIndicator.h"
#include "core/PageRefresher.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"
#include "core/Timer.h"

namespace halvorn::bench {

struct QuietBusy final : BusyIndicator {
    void ShowBusy(const std::string&) override {}
    void HideBusy() override {}
};

// Keeps the last text, so that a run can tell it succeeded.
struct QuietPanels final : StatusPanels {
    void SetPanelText(int, const std::string& text) override { last = text; }
    std::string PanelText(int) const override { return last; }
    std::string last;
};

// What the client core's update cycle would drive; no benchmark here runs it.
struct QuietPages final : PageRefresher {
    void RefreshVisiblePage() override {}
};
struct QuietTimer final : Timer {
    void Start() override {}
    void Stop() override {}
    bool IsActive() const override { return false; }
};

// Confirms nothing: a benchmark never deletes.
struct QuietPrompt final : Prompt {
    void Message(const std::string&) override {}
    bool Confirm(const std::string&) override { return false; }
    void Error(const std::string&) override {}
};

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
