#pragma once
// What a long operation needs of the busy panel.
#include <string>

namespace halvorn {

class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    // Shows the panel with the text and has it on screen before returning,
    // since the caller goes on to block. Showing again replaces the text.
    virtual void ShowBusy(const std::string& text) = 0;
    // Hides it; there is no nesting.
    virtual void HideBusy() = 0;
};

}  // namespace halvorn
