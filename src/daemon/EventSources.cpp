#include "daemon/EventSources.h"

#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/Error.h"

namespace halvorn {
namespace {

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    return set;
}

[[noreturn]] void Fail(const char* what) { throw Error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

SignalWatch::SignalWatch() {
    const sigset_t set = WatchedSignals();
    if (::sigprocmask(SIG_BLOCK, &set, &previous_) != 0) Fail("sigprocmask");
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
        Fail("signalfd");
    }
}

SignalWatch::~SignalWatch() {
    ::close(fd_);
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool SignalWatch::Poll() {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGUSR1)
            passRequested_ = true;
        else if (stopSignal_ == 0)
            stopSignal_ = signal;
    }
    return StopRequested();
}

bool SignalWatch::TakePassRequest() {
    const bool requested = passRequested_;
    passRequested_ = false;
    return requested;
}

TickTimer::TickTimer() {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) Fail("timerfd_create");
}

TickTimer::~TickTimer() { ::close(fd_); }

void TickTimer::Start() {
    itimerspec spec{};
    spec.it_value.tv_sec = 1;
    spec.it_interval.tv_sec = 1;
    if (::timerfd_settime(fd_, 0, &spec, nullptr) != 0) Fail("timerfd_settime");
    active_ = true;
}

void TickTimer::Stop() {
    const itimerspec off{};
    if (::timerfd_settime(fd_, 0, &off, nullptr) != 0) Fail("timerfd_settime");
    active_ = false;
}

bool TickTimer::TakeExpiry() {
    std::uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

}  // namespace halvorn
