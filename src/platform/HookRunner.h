#pragma once
// Runs the user's hook command: directly, never through a shell, in a clean
// environment (the caller's entries plus PATH, HOME and LANG), in a process
// group of its own that is killed whole when the time limit passes, with its
// standard error kept (the first kHookErrorLimit bytes) and the rest of its
// output thrown away. Starting returns at once; the end is learnt through
// fd(), which an event loop watches for reading, and Poll().
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

inline constexpr std::size_t kHookErrorLimit = 4096;

// The words of a hook command. Words are separated by spaces and tabs; a
// double-quoted part keeps its spaces, and inside it \" and \\ stand for a
// quote and a backslash. Nothing else is special: no variables, "$( )",
// ";", "|", globbing or "~". nullopt, with the reason in `error`, for an
// unclosed quote; an empty list for a blank command.
std::optional<std::vector<std::string>> SplitHookCommand(std::string_view command, std::string& error);

struct HookResult {
    int status = -1;         // exit status; 128 + the signal that ended it; -1 when it could not start
    bool timedOut = false;   // killed at the time limit
    std::string errorText;   // its standard error, cut; for a start that failed, why
};

class HookRunner {
public:
    HookRunner();
    // A hook still running is killed with its group and reaped.
    ~HookRunner();
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    // Starts `argv[0]` (looked up in PATH when it has no "/") with `env`
    // (NAME=value entries) and the time limit. false, doing nothing, while
    // the last hook still runs. A hook that cannot be started ends at once:
    // its result is there at the next Poll.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds limit);
    // Started and its result not yet taken.
    bool Busy() const { return busy_; }

    // Readable whenever Poll has something to do; valid for the runner's life.
    int fd() const { return epoll_; }
    // Reads its output, kills it when its time is up, and gives the result
    // once it has ended (once). Never waits.
    std::optional<HookResult> Poll();
    // Polls until the result is there or `limit` has passed: for a program
    // that ends after one pass.
    std::optional<HookResult> Wait(std::chrono::milliseconds limit);

private:
    void Watch(int fd);
    void Unwatch(int& fd);
    void ReadErrors();
    void Finish();

    int epoll_ = -1;
    int timer_ = -1;   // the time limit
    int wake_ = -1;    // an eventfd, for a result there without a process
    int errors_ = -1;  // read end of the hook's standard error
    int pidfd_ = -1;   // readable once the hook has ended
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point limitAt_{};
    bool busy_ = false;
    std::optional<HookResult> result_;
    HookResult pending_;
};

}  // namespace halvorn
