#pragma once
// Small helpers of the tests that drive whole programs: a command's output,
// waiting for a condition, and splitting output into lines.
#include <sys/types.h>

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

// Starts a program found on PATH with exactly the environment `env`, its
// output going nowhere and its input from `input` (-1: /dev/null); its pid.
// Raises when it cannot start.
pid_t SpawnQuiet(const std::vector<std::string>& args, const std::vector<std::string>& env, int input = -1);
// Ends it with SIGTERM and waits for it; `pid` is then -1. Nothing for one not started.
void EndProcess(pid_t& pid);
// "PATH=<this process's PATH>", for an environment made from nothing.
std::string PathEntry();

// The non-empty lines of a text.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace halvorn::test
