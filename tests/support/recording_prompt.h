#pragma once
// Answers message and confirmation boxes in place of a person and remembers
// what they said.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/Prompt.h"

namespace halvorn::test {

class RecordingPrompt final : public Prompt {
public:
    RecordingPrompt() = default;
    // Also notes each box in `events` ("message <text>", "confirm <text>",
    // "error <text>"), the list a RecordingBusy may note into as well.
    explicit RecordingPrompt(std::vector<std::string>& events) : events_(&events) {}

    void Message(const std::string& text) override {
        Opened("message ", text, onMessage);
        messages.push_back(text);
    }
    bool Confirm(const std::string& text) override {
        Opened("confirm ", text, onConfirm);
        confirmations.push_back(text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Error(const std::string& text) override {
        Opened("error ", text, onError);
        errors.push_back(text);
    }
    // Forgets what was asked and answered; the hooks stay.
    void Clear() {
        messages.clear();
        confirmations.clear();
        errors.clear();
        answers.clear();
    }

    std::vector<std::string> messages;
    std::vector<std::string> confirmations;
    std::vector<std::string> errors;
    std::deque<bool> answers;  // for Confirm, in order; "取消" once they run out
    // Run as each box opens, before it is answered: a test sees what had
    // happened by then.
    std::function<void(const std::string&)> onMessage, onConfirm, onError;

private:
    void Opened(const char* kind, const std::string& text, const std::function<void(const std::string&)>& hook) {
        if (events_) events_->push_back(kind + text);
        if (hook) hook(text);
    }

    std::vector<std::string>* events_ = nullptr;
};

}  // namespace halvorn::test
