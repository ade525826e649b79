#pragma once
// The application object and what the program takes from its surroundings.
#include <QApplication>
#include <QFont>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/AppLocation.h"
#include "core/AppTitle.h"

namespace halvorn {

class Prompt;

// How the program runs: its window, or the update cycle alone.
enum class RunMode { Window, Headless, Once };

// The command line, read before any window is made: the program itself takes
// --help, --version, --history, --headless, --once and --verbose (with
// either of the two); Qt's own options pass through to Qt.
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

// 宋体 where the system has it, otherwise its Chinese font, at 9 points.
QFont InterfaceFont();

// Shows an error that escapes an event handler in the top-level error box and
// carries on. Its windows reach an X display without shared memory (see the
// .cpp).
class ReportingApplication : public QApplication {
public:
    ReportingApplication(int& argc, char** argv);
    void SetPrompt(Prompt* prompt) { prompt_ = prompt; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Prompt* prompt_ = nullptr;
};

}  // namespace halvorn
