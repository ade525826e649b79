#pragma once
// The command line, read before anything else is loaded: the program itself
// takes --help, --version, --headless and --once; Qt's own options pass
// through to Qt, which only the window loads.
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
};
CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args);
// Acts on ReadCommandLine for main(): the exit code when the program is to
// stop here, after printing what it has to say; otherwise `mode`, when
// given, receives how to run.
std::optional<int> HandleCommandLine(int argc, char** argv, RunMode* mode = nullptr);

}  // namespace halvorn
