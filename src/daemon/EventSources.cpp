/*
 * Turns signals and elapsed seconds into two descriptors that one poll call can wait on. Both are
 * non-blocking, so they can be drained at any time. A wake-up carries no count of its own: the
 * signal side keeps what it read in flags, and the timer side works out the due ticks from the
 * monotonic clock.
 */
#include "daemon/EventSources.h"

#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
    // A constructor that throws gets no destructor call, so the mask has to be restored here.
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
    // Reads until the queue is empty. The first stop signal is kept and later ones are dropped,
    // while repeated SIGUSR1 merge into one request.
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

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
}

}  // namespace

DeadlineTimer::DeadlineTimer() {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) Fail("timerfd_create");
}

DeadlineTimer::~DeadlineTimer() { ::close(fd_); }

void DeadlineTimer::Start() {
    startedNs_ = MonotonicNs();
    taken_ = 0;
    ++starts_;
    active_ = true;
    WakeAt(1);
}

void DeadlineTimer::Stop() {
    const itimerspec off{};
    if (::timerfd_settime(fd_, 0, &off, nullptr) != 0) Fail("timerfd_settime");
    active_ = false;
}

std::int32_t DeadlineTimer::TakeDueTicks() {
    std::uint64_t expirations = 0;
    // Empties the descriptor so that poll does not report it again; the number read is not used.
    while (::read(fd_, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
    }
    if (!active_) return 0;
    // Counted from the start and not from the last call, so a late wake-up loses nothing: 3.4 s
    // after the start with one tick taken, two are due.
    const std::int64_t due = (MonotonicNs() - startedNs_) / kSecondNs - taken_;
    if (due <= 0) return 0;
    taken_ += due;
    return static_cast<std::int32_t>(std::min<std::int64_t>(due, INT32_MAX));
}

void DeadlineTimer::WakeAt(std::int32_t ticks) {
    // With 2 ticks taken and 5 asked for, this is 7 s after the start. Zero or less counts as 1,
    // and a moment already past fires at once.
    const std::int64_t at = startedNs_ + (taken_ + std::max<std::int32_t>(ticks, 1)) * kSecondNs;
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(at / kSecondNs);
    spec.it_value.tv_nsec = static_cast<long>(at % kSecondNs);
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) Fail("timerfd_settime");
}

}  // namespace halvorn
