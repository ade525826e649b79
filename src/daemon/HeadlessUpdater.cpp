#include "daemon/HeadlessUpdater.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "client/ClientCore.h"
#include "daemon/EventSources.h"
#include "daemon/HeadlessParts.h"
#include "daemon/StoppableTransport.h"
#include "platform/IdleMemory.h"
#include "platform/InstanceLock.h"

namespace halvorn {
namespace {

constexpr const char* kProgram = "halvorn-dns";

std::string Say(const std::string& text) { return std::string(kProgram) + ": " + text; }

// Runs a step of the cycle the way the window's event loop would: an error
// that escapes it is reported, and the program carries on.
template <typename Step>
void Reported(Prompt& prompt, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        prompt.Error(e.what());
    }
}

}  // namespace

HeadlessUpdater::HeadlessUpdater(UpdaterMode mode, SessionState& session, AppLocation location, std::FILE* log,
                                 UpdaterOptions options)
    : mode_(mode), session_(session), location_(std::move(location)), log_(log), options_(std::move(options)) {}

int HeadlessUpdater::Run() {
    try {
        // Before any request, so that no thread of the transport takes a signal.
        SignalWatch signals;
        NoBusy busy;
        NoPages pages;
        LogPanels panels(log_, [&signals] { return signals.StopRequested(); });
        LogPrompt prompt(log_, panels);
        DeadlineTimer timer;
        const auto stoppable = [&signals](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
            return std::make_unique<StoppableTransport>(std::move(http), [&signals] { return signals.Poll(); });
        };
        const std::unique_ptr<ClientCore> client = MakeClientCore(
            session_, location_, {busy, panels, pages, timer, prompt}, {options_.sealKeyDir, stoppable, options_.period});

        const std::string config = session_.AppPath + "Config.ini";
        const SavedSignIn saved = client->SignInFromSaved();
        if (!saved.SealProblem.empty()) {
            std::fputs(
                Say("the remembered sign-in in " + config + " cannot be read: " + saved.SealProblem + "\n").c_str(),
                log_);
            return kUpdaterNoSignIn;
        }
        if (!saved.PasswordProblem.empty()) {
            std::fputs(Say(saved.PasswordProblem + "\n").c_str(), log_);
            return kUpdaterNoSignIn;
        }
        if (!saved.IsLogin) {
            std::fputs(Say("no remembered sign-in in " + config +
                           ": sign in once with the window and tick \"记住登录信息\", then start again\n")
                           .c_str(),
                       log_);
            return kUpdaterNoSignIn;
        }
        const InstanceLock lock(session_.AppPath, InstanceMode::Headless);
        switch (lock.state()) {
            case InstanceLock::State::Busy:
                std::fputs(Say("another halvorn-dns (" +
                               std::string(lock.holder() == InstanceMode::Window ? "the window" : "an updater") +
                               ") already runs for " + session_.AppPath + "; not starting a second one\n")
                               .c_str(),
                           log_);
                return kUpdaterAlreadyRunning;
            case InstanceLock::State::Unavailable:
                // Unlocked, a second start could not tell it runs.
                std::fputs(Say(lock.problem() + "; not starting without the one-instance lock\n").c_str(), log_);
                return kUpdaterAlreadyRunning;
            case InstanceLock::State::Held:
                break;
        }
        client->MigrateStore();
        UpdateCycle& cycle = client->Cycle();

        if (mode_ == UpdaterMode::Headless)
            WriteLogLine(log_, Say("updating the records of " + session_.UserName + " (" + session_.AppPath +
                                   ") every " + std::to_string(cycle.Period()) + " s"));
        // As the window's session start: a pass, then the count.
        Reported(prompt, [&] { cycle.UpdateAll(); });
        panels.Flush();
        if (mode_ == UpdaterMode::Once) return client->Pass().IPValid ? kUpdaterDone : kUpdaterIncomplete;
        Reported(prompt, [&] { cycle.RestartCount(); });

        ReleaseIdleMemory();

        pollfd waits[] = {{signals.fd(), POLLIN, 0}, {timer.fd(), POLLIN, 0}};
        while (!signals.Poll()) {
            // As "刷新" in the tray menu: the next tick looks up the address and
            // runs a pass whatever it finds.
            if (signals.TakePassRequest()) client->RequestPass();
            if (const std::int32_t due = timer.TakeDueTicks(); due > 0) {
                const std::uint64_t starts = timer.Starts();
                Reported(prompt, [&] { cycle.Timer1Timer(due); });
                // A tick that failed half-way must not leave the count stopped.
                if (!timer.IsActive()) Reported(prompt, [&] { cycle.RestartCount(); });
                panels.Flush();
                // The count restarted after a look at the address: what that
                // loaded and allocated is not needed until the next one.
                if (timer.Starts() != starts) ReleaseIdleMemory();
                continue;
            }
            // Nothing shows the count: sleep until the tick that reaches zero.
            if (timer.IsActive()) timer.WakeAt(cycle.TicksToZero());
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
                WriteLogLine(log_, Say(std::string("poll: ") + std::strerror(errno)));
                return kUpdaterIncomplete;
            }
        }
        WriteLogLine(log_, Say(std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal())));
        return kUpdaterDone;
    } catch (const std::exception& e) {
        std::fputs(Say(std::string(e.what()) + "\n").c_str(), log_);
        return kUpdaterIncomplete;
    }
}

}  // namespace halvorn
