#pragma once
// The two things the background updater waits for: the signals that stop it
// or ask for a pass, and the next zero of the update cycle's count.
#include <signal.h>

#include <cstdint>

#include "core/Timer.h"

namespace halvorn {

// SIGTERM, SIGINT and SIGUSR1, blocked for the life of the object and read
// from a signalfd instead: they never interrupt a request, and they wait
// until the updater looks. Made before any thread, so that every thread
// inherits the mask.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();  // restores the mask it found
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int fd() const { return fd_; }
    // Reads whatever has arrived, without waiting; then tells whether a stop
    // has been asked for (and stays so).
    bool Poll();
    bool StopRequested() const { return stopSignal_ != 0; }
    int StopSignal() const { return stopSignal_; }
    // Whether a pass was asked for since the last call.
    bool TakePassRequest();

private:
    int fd_ = -1;
    sigset_t previous_{};
    int stopSignal_ = 0;
    bool passRequested_ = false;
};

// The cycle's timer over a timerfd. Started, it counts whole seconds from
// that moment, as a one-second tick would, yet wakes the updater only at the
// second it is told: the tick that reaches the zero of the count, since with
// no window nothing shows the count in between.
class DeadlineTimer final : public Timer {
public:
    DeadlineTimer();
    ~DeadlineTimer() override;
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // The seconds count from now; the first tick is one second away.
    void Start() override;
    void Stop() override;
    bool IsActive() const override { return active_; }
    // How often it was started: a start follows every look at the address.
    std::uint64_t Starts() const { return starts_; }

    int fd() const { return fd_; }
    // The ticks that have come due since the last call (none when stopped).
    std::int32_t TakeDueTicks();
    // Wakes at the `ticks`-th tick after the last one taken.
    void WakeAt(std::int32_t ticks);

private:
    int fd_ = -1;
    bool active_ = false;
    std::int64_t startedNs_ = 0;  // CLOCK_MONOTONIC
    std::int64_t taken_ = 0;      // ticks handed out since the start
    std::uint64_t starts_ = 0;
};

}  // namespace halvorn
