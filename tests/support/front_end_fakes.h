#pragma once
// What the update cycle reports through, recorded instead of shown.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/BusyIndicator.h"
#include "core/PageRefresher.h"
#include "core/StatusPanels.h"
#include "core/Timer.h"

namespace halvorn::test {

class FakeBusy final : public BusyIndicator {
public:
    void ShowBusy(const std::string& text) override {
        events.push_back("show " + text);
        shown = true;
    }
    void HideBusy() override {
        events.push_back("hide");
        shown = false;
    }
    std::vector<std::string> events;
    bool shown = false;
};

class FakePanels final : public StatusPanels {
public:
    FakePanels() : text{"未登录", "剩余更新时间：", "本机当前IP："} {}
    void SetPanelText(int panel, const std::string& value) override { text.at(static_cast<std::size_t>(panel)) = value; }
    std::string PanelText(int panel) const override { return text.at(static_cast<std::size_t>(panel)); }
    std::array<std::string, 3> text;
};

class FakePages final : public PageRefresher {
public:
    void RefreshVisiblePage() override {
        ++refreshes;
        if (onRefresh) onRefresh();
    }
    int refreshes = 0;
    std::function<void()> onRefresh;
};

class FakeTimer final : public Timer {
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
