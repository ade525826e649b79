#pragma once
// Message and confirmation boxes behind an interface, so that tests answer
// them instead of a person.
#include <exception>
#include <string>
#include <utility>

class QWidget;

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

// The real boxes, modal over the given window.
class BoxPrompt final : public Prompt {
public:
    explicit BoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void Message(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void Error(const std::string& text) override;

private:
    QWidget* parent_;
};

// Wraps an event handler so that an error escaping it reaches the top-level
// report and the program carries on.
template <class Handler>
auto Guarded(Prompt& prompt, Handler handler) {
    return [&prompt, handler = std::move(handler)]() {
        try {
            handler();
        } catch (const std::exception& e) {
            prompt.Error(e.what());
        }
    };
}

}  // namespace halvorn
