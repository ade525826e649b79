/*
 * Runs one child process at a time and gathers its end, its standard error and its time limit as
 * events on one epoll descriptor. Start makes the pipe, spawns the child and arms the timer; Poll
 * drains the pipe, checks the time, reaps the child and hands over the result, and Wait loops
 * around Poll. A run builds up in pending_ and is copied to result_ only once it is over. busy_
 * stays set until Poll has given that result out, so a finished result must be taken before
 * another Start is accepted.
 */
#include "platform/HookRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace halvorn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Leaves -1 behind, so closing the same member twice does nothing the second time.
void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The variables a program needs to run at all, from ours; nothing else of
// ours goes to the hook.
constexpr const char* kPassedOn[] = {"PATH", "HOME", "LANG"};
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The "=" must follow directly: "PATHX=1" does not name PATH, while "PATH=" with an empty value
// does.
bool Names(const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// Ties both spawn objects to a scope, so they are destroyed whether or not the spawn succeeds.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

}  // namespace

std::optional<std::vector<std::string>> SplitHookCommand(std::string_view command, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) {
                // Stepping over the escaped character here keeps an escaped quote from ending the
                // quoted part.
                word += command[++i];
            } else {
                word += c;
            }
        } else if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            // Set before the quote is looked at, so "" gives an empty word, and a"b c"d stays one
            // word, ab cd.
            inWord = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
    }
    if (quoted) {
        error = "the hook command has a double quote that is not closed";
        return std::nullopt;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

HookRunner::HookRunner() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || timer_ < 0 || wake_ < 0)
        throw std::system_error(errno, std::generic_category(), "hook runner");
    // These two stay watched for the runner's life; the pipe and the pidfd come and go with each
    // hook.
    Watch(timer_);
    Watch(wake_);
}

HookRunner::~HookRunner() {
    // pid_ is positive only while a child has not been reaped, so the kill cannot reach a group
    // that later got the same number.
    if (pid_ > 0) {
        ::killpg(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Close(errors_);
    Close(pidfd_);
    Close(wake_);
    Close(timer_);
    Close(epoll_);
}

// Level-triggered: the epoll descriptor stays readable until the watched one is drained, which is
// why Poll reads the eventfd and the timer empty.
void HookRunner::Watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void HookRunner::Unwatch(int& fd) {
    if (fd < 0) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    Close(fd);
}

bool HookRunner::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       std::chrono::milliseconds limit) {
    if (busy_) return false;
    busy_ = true;
    result_.reset();
    pending_ = HookResult{};
    // Leaves a finished result with no process behind it. The write to the eventfd makes fd()
    // readable, so an event loop calls Poll, which skips the child because pid_ is still -1.
    const auto failed = [this](const std::string& why) {
        pending_.status = -1;
        pending_.errorText = why;
        result_ = pending_;
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        return true;
    };
    if (argv.empty() || argv[0].empty()) return failed("no hook command");

    // The caller's entries come first and win: a variable is taken from our environment only if
    // the caller did not name it.
    std::vector<std::string> environment = env;
    for (const char* name : kPassedOn) {
        bool given = false;
        for (const std::string& entry : env) given = given || Names(entry, name);
        if (given) continue;
        const char* value = std::getenv(name);
        if (value) environment.push_back(std::string(name) + "=" + value);
        else if (std::string_view(name) == "PATH") environment.push_back(std::string("PATH=") + kDefaultPath);
    }
    // These arrays point into argv and environment, so neither may change before the spawn
    // returns.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipe[2];
    // The read end must not block, since ReadErrors reads until nothing is left. Each end has its
    // own status flags, so clearing them on the write end does not touch this one.
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return failed(std::strerror(errno));
    // The hook's end blocks like any standard error.
    ::fcntl(pipe[1], F_SETFL, 0);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The actions run in order: the pipe has to become standard error before everything above it
    // is closed.
    posix_spawn_file_actions_adddup2(&setup.actions, pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Its own group, so that the limit ends whatever it started too; and
    // none of the signals our process blocks or handles stays so for it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Group 0 makes the child's own pid the group number, so killpg can be given pid_.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    // Without its flag, each attribute set above would be ignored.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The error comes back as the return value, not in errno. Our copy of the write end is closed
    // either way, or the pipe would never reach end of file.
    const int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), envp.data());
    ::close(pipe[1]);
    if (rc != 0) {
        ::close(pipe[0]);
        return failed(argv[0] + ": " + std::strerror(rc));
    }
    pid_ = pid;
    errors_ = pipe[0];
    Watch(errors_);
    // By number: the C library's declaration of it is not usable from C++ here.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ >= 0) Watch(pidfd_);

    itimerspec when{};
    // At least 1, because a zero time would disarm the timer. 2500 ms becomes 2 s and 500,000,000
    // ns.
    const auto ms = std::max<long long>(limit.count(), 1);
    if (pidfd_ >= 0) {
        when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
    } else {
        // Without a pidfd the end is looked for every fifth of a second.
        when.it_value.tv_nsec = when.it_interval.tv_nsec = 200'000'000L;
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
    limitAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return true;
}

void HookRunner::ReadErrors() {
    if (errors_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(errors_, buffer, sizeof buffer);
        if (n > 0) {
            // Read on past the limit, so that a talkative hook never stalls.
            const std::size_t room = kHookErrorLimit - std::min(kHookErrorLimit, pending_.errorText.size());
            // With 4000 bytes held and 300 read, 96 are kept and the rest dropped.
            pending_.errorText.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A pipe at end of file would count as readable for good, so it is no longer watched. An
        // empty one fails the read and stays.
        if (n == 0) Unwatch(errors_);
        return;
    }
}

// Closes the pipe even if something the hook started still holds the other end, so the result does
// not wait for it.
void HookRunner::Finish() {
    Unwatch(errors_);
    Unwatch(pidfd_);
    itimerspec off{};
    ::timerfd_settime(timer_, 0, &off, nullptr);
    pid_ = -1;
    result_ = pending_;
}

std::optional<HookResult> HookRunner::Poll() {
    std::uint64_t count = 0;
    while (::read(wake_, &count, sizeof count) > 0) {
    }
    const bool timerFired = ::read(timer_, &count, sizeof count) > 0;
    if (pid_ > 0) {
        ReadErrors();
        if (timerFired && !pending_.timedOut && std::chrono::steady_clock::now() >= limitAt_) {
            ::killpg(pid_, SIGKILL);
            pending_.timedOut = true;
        }
        int status = 0;
        // Gives 0 while the hook still runs, possibly even just after the kill; a later Poll then
        // reaps it.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A hook ended by SIGKILL, signal 9, gives 137.
            pending_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Read once more, for what the hook wrote between the first read and its end.
            ReadErrors();
            Finish();
        } else if (done < 0 && errno == ECHILD) {
            // Reaped behind our back (SIGCHLD ignored): the status is lost.
            pending_.status = -1;
            if (pending_.errorText.empty()) pending_.errorText = "the hook's exit status was lost";
            Finish();
        }
    }
    if (!result_) return std::nullopt;
    std::optional<HookResult> result = std::move(result_);
    // A moved-from optional still holds a value, so without this the next Poll would give out a
    // second result.
    result_.reset();
    busy_ = false;
    return result;
}

// Polls before looking at the time, so even a zero limit polls once. Running out of time leaves
// the hook running and busy_ set.
std::optional<HookResult> HookRunner::Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::optional<HookResult> result = Poll()) return result;
        if (!busy_) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{epoll_, POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
}

}  // namespace halvorn
