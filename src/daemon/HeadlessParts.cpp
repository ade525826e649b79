#include "daemon/HeadlessParts.h"

#include <ctime>
#include <utility>

namespace halvorn {

void WriteLogLine(std::FILE* log, const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " " + text;
    // One entry per outcome in the journal, whatever the text holds.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    std::fputs(line.c_str(), log);
    std::fflush(log);
}

LogPanels::LogPanels(std::FILE* log, std::function<bool()> quiet)
    : log_(log), quiet_(std::move(quiet)), text_{"未登录", "剩余更新时间：", "本机当前IP："} {}

void LogPanels::SetPanelText(int panel, const std::string& text) {
    if (panel == kStatePanel) Flush();
    text_.at(static_cast<std::size_t>(panel)) = text;
    if (panel == kStatePanel) pending_ = true;
}

void LogPanels::Flush() {
    if (!pending_) return;
    pending_ = false;
    if (!quiet_()) WriteLogLine(log_, text_[kStatePanel] + " " + text_[kAddressPanel]);
}

std::string LogPanels::PanelText(int panel) const { return text_.at(static_cast<std::size_t>(panel)); }

void LogPrompt::Message(const std::string& text) {
    panels_.Flush();
    WriteLogLine(log_, text);
}

bool LogPrompt::Confirm(const std::string& text) {
    panels_.Flush();
    WriteLogLine(log_, text + " (取消)");
    return false;
}

void LogPrompt::Error(const std::string& text) {
    panels_.Flush();
    WriteLogLine(log_, "error: " + text);
}

}  // namespace halvorn
