/*
 * Runs commands and programs for tests and handles their text and their end. Shell() goes through
 * popen and collects the output, while SpawnQuiet() starts a program without a shell and hands
 * back its pid, which the caller passes to EndProcess() to end and reap it. WaitFor() is a plain
 * polling loop on the calling thread, and SplitLines() cuts a text such as Shell() returns.
 */
#include "support/shell_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <cstdio>
#include <memory>
#include <thread>

namespace halvorn::test {

std::string Shell(const std::string& command) {
    const std::string utf8 = "LC_ALL=C.UTF-8 " + command;
    // pclose as the deleter waits for the shell on each way out. When popen fails there is nothing
    // to close and the result is an empty string.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(utf8.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    // Asked once more after the limit, so a condition that came true during the last sleep counts,
    // and a limit of zero still asks once.
    return done();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    // For "a\n\nb" the start moves 0, 2, 3, 5: "a" is taken, the empty line at 2 is skipped, and
    // "b" runs to the end of the text without a line break.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

pid_t SpawnQuiet(const std::vector<std::string>& args, const std::vector<std::string>& env, int input) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers but does not write to the strings. `args` must hold at
    // least the program's name.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void EndProcess(pid_t& pid) {
    // The pid is taken by reference and reset below, so a second call for the same process does
    // nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string PathEntry() {
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}


}  // namespace halvorn::test
