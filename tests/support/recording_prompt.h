#pragma once
// Answers message and confirmation boxes in place of a person and remembers
// what they said.
#include <deque>
#include <string>
#include <vector>

#include "core/Prompt.h"

namespace halvorn::test {

class RecordingPrompt final : public Prompt {
public:
    void Message(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string& text) override {
        confirmations.push_back(text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Error(const std::string& text) override { errors.push_back(text); }

    std::vector<std::string> messages;
    std::vector<std::string> confirmations;
    std::vector<std::string> errors;
    std::deque<bool> answers;  // for Confirm, in order; "取消" once they run out
};

}  // namespace halvorn::test
