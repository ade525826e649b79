#pragma once
// Message and confirmation boxes, and the top-level error report, as lower
// code sees them: the window shows real boxes, tests answer them.
#include <string>

namespace halvorn {

class Prompt {
public:
    virtual ~Prompt() = default;
    // Plain box: the application title, the text, no icon, one button "确定".
    virtual void Message(const std::string& text) = 0;
    // Confirmation: title "确认", question icon, "确定" (default) and "取消";
    // true for "确定".
    virtual bool Confirm(const std::string& text) = 0;
    // The top-level error report: the application title, a stop icon, the text.
    virtual void Error(const std::string& text) = 0;
};

}  // namespace halvorn
