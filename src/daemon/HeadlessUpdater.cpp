#include "daemon/HeadlessUpdater.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "client/ClientCore.h"
#include "daemon/EventSources.h"
#include "daemon/HeadlessParts.h"
#include "daemon/StoppableTransport.h"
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
    const LogSink sink(log_, IsJournalStream(log_, std::getenv("JOURNAL_STREAM")));
    const auto say = [&sink](LogPriority priority, const std::string& text) { sink.Write(priority, Say(text)); };
    // What ends the program before it runs: one line, as a shell shows it.
    const auto refuse = [&sink](const std::string& text) { sink.WriteUntimed(LogPriority::Error, Say(text)); };
    try {
        // Before any request, so that no thread of the transport takes a signal.
        SignalWatch signals;
        NoBusy busy;
        NoPages pages;
        LogPanels panels;
        LogPrompt prompt(sink);
        TickTimer timer;
        const bool verbose = options_.verbose;
        const auto wrap = [&signals, &sink, verbose](std::unique_ptr<HttpTransport> http) {
            if (verbose) http = std::make_unique<VerboseTransport>(std::move(http), sink);
            return std::make_unique<StoppableTransport>(std::move(http), [&signals] { return signals.Poll(); });
        };
        const std::unique_ptr<ClientCore> client =
            MakeClientCore(session_, location_, {busy, panels, pages, timer, prompt},
                           {options_.sealKeyDir, wrap, options_.period});

        const std::string config = session_.AppPath + "Config.ini";
        const SavedSignIn saved = client->SignInFromSaved();
        if (!saved.SealProblem.empty()) {
            refuse(
                "the remembered sign-in in " + config + " cannot be read: " + saved.SealProblem);
            return kUpdaterNoSignIn;
        }
        if (!saved.PasswordProblem.empty()) {
            refuse(saved.PasswordProblem);
            return kUpdaterNoSignIn;
        }
        if (!saved.IsLogin) {
            refuse("no remembered sign-in in " + config +
                                        ": sign in once with the window and tick \"记住登录信息\", then start again");
            return kUpdaterNoSignIn;
        }
        const InstanceLock lock(session_.AppPath, InstanceMode::Headless);
        switch (lock.state()) {
            case InstanceLock::State::Busy:
                refuse(
                    "another halvorn-dns (" +
                        std::string(lock.holder() == InstanceMode::Window ? "the window" : "an updater") +
                        ") already runs for " + session_.AppPath + "; not starting a second one");
                return kUpdaterAlreadyRunning;
            case InstanceLock::State::Unavailable:
                // Unlocked, a second start could not tell it runs.
                refuse(lock.problem() + "; not starting without the one-instance lock");
                return kUpdaterAlreadyRunning;
            case InstanceLock::State::Held:
                break;
        }
        // Told, and the passes go on: each one that meets the store says so too.
        if (const std::string problem = client->MigrateStore(); !problem.empty()) say(LogPriority::Error, problem);
        UpdateCycle& cycle = client->Cycle();
        // One line per outcome: what panel 0 says and the addresses. A pass
        // cut short by a stop says nothing; the stop is told instead.
        client->AddPassObserver([&sink, &panels, &signals](const PassEntry& pass) {
            if (signals.StopRequested()) return;
            sink.Write(pass.completed ? LogPriority::Info : LogPriority::Warning,
                       pass.message + " " + panels.PanelText(kAddressPanel));
        });

        if (mode_ == UpdaterMode::Headless)
            say(LogPriority::Info, "updating the records of " + session_.UserName + " (" + session_.AppPath +
                                       ") every " + std::to_string(cycle.Period()) + " s");
        // As the window's session start: a pass, then the count.
        Reported(prompt, [&] { cycle.UpdateAll(); });
        if (mode_ == UpdaterMode::Once) {
            if (signals.Poll()) {
                say(LogPriority::Warning, std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal()) +
                                              " before the pass was over");
                return kUpdaterStopped;
            }
            return client->Pass().IPValid ? kUpdaterDone : kUpdaterIncomplete;
        }
        Reported(prompt, [&] { cycle.RestartCount(); });

        pollfd waits[] = {{signals.fd(), POLLIN, 0}, {timer.fd(), POLLIN, 0}};
        while (!signals.Poll()) {
            // As "刷新" in the tray menu: the next tick looks up the address and
            // runs a pass whatever it finds.
            if (signals.TakePassRequest()) client->RequestPass();
            if (timer.TakeExpiry() && timer.IsActive()) {
                Reported(prompt, [&] { cycle.Timer1Timer(); });
                // A tick that failed half-way must not leave the count stopped.
                if (!timer.IsActive()) Reported(prompt, [&] { cycle.RestartCount(); });
                continue;
            }
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
                say(LogPriority::Error, std::string("poll: ") + std::strerror(errno));
                return kUpdaterIncomplete;
            }
        }
        say(LogPriority::Info, std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal()));
        return kUpdaterDone;
    } catch (const std::exception& e) {
        refuse(e.what());
        return kUpdaterIncomplete;
    }
}

}  // namespace halvorn
