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
    ~LogPanels() override { Flush(); }
    LogPanels(const LogPanels&) = delete;
    LogPanels& operator=(const LogPanels&) = delete;

    // Each text of panel 0 becomes a line with the address panel beside it,
    // as the address panel reads once the step that set them is over (a
    // pass sets the two in either order).
    void SetPanelText(int panel, const std::string& text) override;
    std::string PanelText(int panel) const override;
    // Writes the line of the last text of panel 0, if not written yet; the
    // next text of panel 0 does it too.
    void Flush();

private:
    std::FILE* log_;
    std::function<bool()> quiet_;
    std::array<std::string, 3> text_;
    bool pending_ = false;
};

// Boxes nobody can answer: messages and errors go to the log, after what the
// panels still have to write, and a question is answered "取消".
class LogPrompt final : public Prompt {
public:
    LogPrompt(std::FILE* log, LogPanels& panels) : log_(log), panels_(panels) {}
    void Message(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void Error(const std::string& text) override;

private:
    std::FILE* log_;
    LogPanels& panels_;
};

}  // namespace halvorn
