#pragma once
// What a front end shows, recorded instead of shown: the busy panel, the
// status bar, the page refresh and the timer, for the client core and the
// pages with no window around them.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/BusyIndicator.h"
#include "core/PageRefresher.h"
#include "core/StatusPanels.h"
#include "core/Timer.h"

namespace halvorn::test {

// Notes "busy <text>" and "hide" in `events`: its own list, or one it
// shares with a RecordingPrompt, so that a test sees in which order a
// command showed, hid and asked.
class RecordingBusy final : public BusyIndicator {
public:
    RecordingBusy() : events(own_) {}
    explicit RecordingBusy(std::vector<std::string>& shared) : events(shared) {}
    RecordingBusy(const RecordingBusy&) = delete;
    RecordingBusy& operator=(const RecordingBusy&) = delete;

    void ShowBusy(const std::string& text) override {
        events.push_back("busy " + text);
        texts.push_back(text);
        shown = true;
    }
    void HideBusy() override {
        events.push_back("hide");
        ++hides;
        shown = false;
    }
    // Forgets what it noted, in `events` too.
    void Clear() {
        events.clear();
        texts.clear();
        hides = 0;
        shown = false;
    }

private:
    std::vector<std::string> own_;

public:
    std::vector<std::string>& events;
    std::vector<std::string> texts;  // of each showing, in order
    int hides = 0;
    bool shown = false;
};

// The three panels, starting with the window's texts.
class RecordingPanels final : public StatusPanels {
public:
    void SetPanelText(int panel, const std::string& value) override {
        text.at(static_cast<std::size_t>(panel)) = value;
    }
    std::string PanelText(int panel) const override { return text.at(static_cast<std::size_t>(panel)); }
    std::array<std::string, 3> text{"未登录", "剩余更新时间：", "本机当前IP："};
};

class RecordingPages final : public PageRefresher {
public:
    void RefreshVisiblePage() override {
        ++refreshes;
        if (onRefresh) onRefresh();
    }
    int refreshes = 0;
    std::function<void()> onRefresh;
};

class RecordingTimer final : public Timer {
public:
    void Start() override {
        active = true;
        events.push_back("start");
    }
    void Stop() override {
        active = false;
        events.push_back("stop");
    }
    bool IsActive() const override { return active; }
    bool active = false;
    std::vector<std::string> events;
};

}  // namespace halvorn::test
