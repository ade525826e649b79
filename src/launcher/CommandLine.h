#pragma once
// The command line, read before anything else is loaded: the program itself
// takes --help, --version, --history, --headless, --once and --verbose (with
// either of the two); Qt's own options pass through to Qt, which only the
// window loads.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace halvorn {

// How the program runs: its window, or the update cycle alone.
enum class RunMode { Window, Headless, Once };

struct CommandLineOutcome {
    bool run = true;  // false: print `out`/`err` and exit with `exitCode`
    int exitCode = 0;
    std::string out;
    std::string err;
    RunMode mode = RunMode::Window;
    bool verbose = false;
    // --history: print this many passes and exit, instead of running.
    std::optional<std::size_t> history = {};
};
CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args);
// Acts on ReadCommandLine for main(): the exit code when the program is to
// stop here, after printing what it has to say (or the history, which it
// reads without Qt or the lock); otherwise `mode` and `verbose`, when given,
// receive how to run.
std::optional<int> HandleCommandLine(int argc, char** argv, RunMode* mode = nullptr, bool* verbose = nullptr);

}  // namespace halvorn
