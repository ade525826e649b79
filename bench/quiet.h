#pragma once
// A front end that shows nothing, for the benchmarks that time only the work
// of the client core and the pages: the busy panel, the status bar, the page
// refresh, the timer and the boxes all at once. It keeps the last status
// text, so that a run can tell it succeeded, confirms nothing (a benchmark
// never deletes), and says on stderr what reached the error report.
#include <cstdio>
#include <string>

#include "core/BusyIndicator.h"
#include "core/PageRefresher.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"
#include "core/Timer.h"

namespace halvorn::bench {

struct Quiet final : BusyIndicator, StatusPanels, PageRefresher, Timer, Prompt {
    void ShowBusy(const std::string&) override {}
    void HideBusy() override {}
    void SetPanelText(int, const std::string& text) override { last = text; }
    std::string PanelText(int) const override { return last; }
    void RefreshVisiblePage() override {}
    void Start() override {}
    void Stop() override {}
    bool IsActive() const override { return false; }
    void Message(const std::string&) override {}
    bool Confirm(const std::string&) override { return false; }
    void Error(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    std::string last;
};

}  // namespace halvorn::bench
