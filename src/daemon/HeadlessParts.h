#pragma once
// What the update cycle reports through when there is no window: the busy
// panel and the page refresh are nothing, and what the status bar's state
// panel would show becomes one line of the log, with the time and the
// address panel beside it.
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "core/BusyIndicator.h"
#include "core/PageRefresher.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"

namespace halvorn {

// "YYYY-MM-DD HH:MM:SS text" in local time, one line, flushed.
void WriteLogLine(std::FILE* log, const std::string& text);

class NoBusy final : public BusyIndicator {
public:
    void ShowBusy(const std::string&) override {}
    void HideBusy() override {}
};

class NoPages final : public PageRefresher {
public:
    void RefreshVisiblePage() override {}
};

class LogPanels final : public StatusPanels {
public:
    // `quiet`, when it answers true, keeps the outcomes of a pass that is
    // being cut short out of the log.
    explicit LogPanels(std::FILE* log, std::function<bool()> quiet = [] { return false; });
    // Panel 0 writes a line: its text and the address panel's.
    void SetPanelText(int panel, const std::string& text) override;
    std::string PanelText(int panel) const override;

private:
    std::FILE* log_;
    std::function<bool()> quiet_;
    std::array<std::string, 3> text_;
};

// Boxes nobody can answer: messages and errors go to the log, and a
// question is answered "取消".
class LogPrompt final : public Prompt {
public:
    explicit LogPrompt(std::FILE* log) : log_(log) {}
    void Message(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void Error(const std::string& text) override;

private:
    std::FILE* log_;
};

}  // namespace halvorn
