#pragma once
// Small helpers of the tests that drive whole programs: a command's output,
// waiting for a condition, and splitting output into lines.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace halvorn::test {

// Runs a command through the shell and returns its standard output without
// the trailing line breaks and spaces. Window titles are Chinese, so the
// command runs in a UTF-8 locale whatever the test's own is.
std::string Shell(const std::string& command);

// Polls `done` until it holds or `limit` has passed; its last answer.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = std::chrono::milliseconds(50));

// The non-empty lines of a text.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace halvorn::test
