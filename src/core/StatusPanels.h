#pragma once
// The three panels of the main window's status bar, as the code that writes
// them sees them.
#include <string>

namespace halvorn {

enum StatusPanel : int {
    kStatePanel = 0,      // state and last message
    kCountdownPanel = 1,  // "剩余更新时间：" and the count
    kAddressPanel = 2,    // "本机当前IP：" and the address
};

class StatusPanels {
public:
    virtual ~StatusPanels() = default;
    virtual void SetPanelText(int panel, const std::string& text) = 0;
    virtual std::string PanelText(int panel) const = 0;
};

}  // namespace halvorn
