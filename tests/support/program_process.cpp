/*
 * Builds a child's environment and argument list, starts it with posix_spawn, or forks to run a
 * function of the test, and later collects its exit status. Both constructors leave the child's
 * pid in pid_ and send its standard error to a file in scratch_, which Stderr() reads back.
 * Running() reaps an ended child and stores the result in status_. Wait(), Signal() and the
 * destructor ask it first, so a pid that has been reaped is not signalled or waited for again.
 */
#include "support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unistd.h>

#include <thread>

extern char** environ;

namespace halvorn::test {
namespace {

// Matches the whole name up to the '='. "LC_ALL=C" is named "LC_ALL", but "LC_ALLX=1" is not, as
// the character after the six compared is 'X'. The size check keeps that index inside the entry.
bool Named(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

std::string ProgramExecutable() { return std::string(HALVORN_BIN_DIR) + "/halvorn-dns"; }

std::vector<std::string> HomeEnv(const std::filesystem::path& home) {
    return {"HALVORN_HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string()};
}

// A program executed by root gets its capabilities back from the bounding and inheritable sets, so
// both lose the two overrides. The closing "--" ends setpriv's own options, and what the
// constructor appends is then the command to run. For another user the list is empty and the
// program starts directly.
std::vector<std::string> WithoutRootOverrideLauncher() {
    if (::geteuid() != 0) return {};
    return {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search",
            "--inh-caps=-dac_override,-dac_read_search", "--"};
}

ProgramProcess::ProgramProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const std::vector<std::string>& unset, const std::vector<std::string>& launcher) {
    // Whether `env` sets the variable of this NAME=value entry.
    const auto setByEnv = [&env](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const std::string& e : env)
            if (Named(e, name)) return true;
        return false;
    };
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The caller's entry goes when `env` sets the same name. With both in the list, the value
        // seen would depend on which one the program finds first.
        bool dropped = entry.rfind("HALVORN_", 0) == 0 || Named(entry, "LC_ALL") || Named(entry, "XDG_CONFIG_HOME") ||
                       Named(entry, "DBUS_SESSION_BUS_ADDRESS") || setByEnv(entry);
        for (const std::string& name : unset) dropped = dropped || Named(entry, name);
        if (!dropped) entries.push_back(entry);
    }
    entries.push_back("LC_ALL=C.UTF-8");
    // No session bus unless the test gives one: without an address the
    // program would find the user's own bus, and the keyring on it.
    if (!setByEnv("DBUS_SESSION_BUS_ADDRESS="))
        entries.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch_ / "no-session-bus").string());
    entries.insert(entries.end(), env.begin(), env.end());
    // These pointers lead into the strings of `entries`, which must not grow or change from here
    // until the spawn.
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings = launcher;
    argStrings.push_back(ProgramExecutable());
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // posix_spawn does not search PATH, so the first word of a launcher has to be a path, as
    // "/usr/bin/setpriv" is.
    const std::string exe = argStrings.front();
    std::vector<char*> argv;
    for (auto& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (scratch_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A failed spawn may leave any value in pid_, so it is set back to -1, and started() then
    // gives false.
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::ProgramProcess(const std::function<int()>& main) {
    const std::string err = (scratch_ / "stderr").string();
    WriteFile(err, "");  // there to be read as soon as this returns
    pid_ = ::fork();
    // The parent leaves here with the child's pid, or with -1 when fork failed. Only the child
    // goes on.
    if (pid_ != 0) return;
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int inFd = ::open("/dev/null", O_RDONLY);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test.
    if (errFd < 0 || inFd < 0 || ::dup2(errFd, 2) < 0 || ::dup2(inFd, 0) < 0) ::_exit(127);
    ::_exit(main());
}

ProgramProcess::~ProgramProcess() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    if (!Wait(std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ProgramProcess::Running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has been
    // reaped.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // A child ended by SIGTERM (15) gives 143, as a shell reports it.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

std::optional<int> ProgramProcess::Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Looks once more, for a child that ended during the last 20 ms sleep.
    Running();
    return status_;
}

void ProgramProcess::Signal(int signal) {
    if (Running()) kill(pid_, signal);
}

std::string ProgramProcess::Stderr() const { return ReadFile(scratch_ / "stderr"); }

}  // namespace halvorn::test
