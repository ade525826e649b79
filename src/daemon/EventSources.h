#pragma once
// The two things the background updater waits for: the signals that stop it
// or ask for a pass, and the one-second tick of the update cycle.
#include <signal.h>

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

// The cycle's one-second timer over a timerfd; starting it starts the second
// afresh, as the window's timer does.
class TickTimer final : public Timer {
public:
    TickTimer();
    ~TickTimer() override;
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    void Start() override;
    void Stop() override;
    bool IsActive() const override { return active_; }

    int fd() const { return fd_; }
    // Consumes the expirations that are due; true when at least one was.
    bool TakeExpiry();

private:
    int fd_ = -1;
    bool active_ = false;
};

}  // namespace halvorn
