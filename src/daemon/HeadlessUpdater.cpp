#include "daemon/HeadlessUpdater.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "client/ClientCore.h"
#include "daemon/EventSources.h"
#include "daemon/HeadlessParts.h"
#include "daemon/StoppableTransport.h"
#include "platform/DesktopNotices.h"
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

// How long notices sent just before the end are given to be answered.
constexpr std::chrono::milliseconds kNoticeSettleLimit = 2 * kNoticeCallTimeout;

// What follows the passes, into the log: one line per outcome (what panel 0
// says, the addresses, and what was rewritten, refused or not listed), how
// the hook ended, a history that cannot be written; and the notices, when
// they are on. A pass cut short by a stop says nothing; the stop is told
// instead.
FollowerReports FollowerLog(const LogSink& sink, const LogPanels& panels, DesktopNotices& notices,
                            std::function<bool()> stopping) {
    FollowerReports reports;
    reports.notice = [&notices](const PassNotice& n) { notices.Show(n.summary, n.body, n.replacesPrevious); };
    reports.passed = [&sink, &panels, stopping](const PassEntry& pass) {
        if (stopping()) return;
        std::string line = pass.message + " " + panels.PanelText(kAddressPanel);
        if (const std::string facts = PassFactsText(pass); !facts.empty()) line += "；" + facts;
        sink.Write(pass.completed ? LogPriority::Info : LogPriority::Warning, line);
    };
    reports.hookEnded = [&sink](const PassEntry& pass) {
        const bool ok = pass.hook->status == 0 && !pass.hook->timedOut;
        sink.Write(ok ? LogPriority::Info : LogPriority::Warning, Say(HookOutcomeText(*pass.hook)));
    };
    reports.problem = [&sink](const std::string& text) { sink.Write(LogPriority::Error, Say(text)); };
    reports.cutShort = std::move(stopping);
    return reports;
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
        DeadlineTimer timer;
        const bool verbose = options_.verbose;
        const auto wrap = [&signals, &sink, verbose](std::unique_ptr<HttpTransport> http) {
            if (verbose) http = std::make_unique<VerboseTransport>(std::move(http), sink);
            return std::make_unique<StoppableTransport>(std::move(http), [&signals] { return signals.Poll(); });
        };
        // Sent only when [NOTICES] Headless asks; connects at the first notice.
        DesktopNotices notices;
        ClientOptions options{options_.sealKeyDir, wrap, options_.period};
        options.follow = FollowerLog(sink, panels, notices, [&signals] { return signals.StopRequested(); });
        options.headless = true;
        const std::unique_ptr<ClientCore> client =
            MakeClientCore(session_, location_, {busy, panels, pages, timer, prompt}, std::move(options));
        PassFollower& follower = client->Follower();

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

        if (mode_ == UpdaterMode::Headless)
            say(LogPriority::Info, "updating the records of " + session_.UserName + " (" + session_.AppPath +
                                       ") every " + std::to_string(cycle.Period()) + " s");
        // As the window's session start: a pass, then the count.
        Reported(prompt, [&] { cycle.UpdateAll(); });
        // What was started for the passes is seen to its end, within its limits.
        const auto settle = [&] {
            follower.WaitForHooks();
            notices.Settle(kNoticeSettleLimit);
        };
        if (mode_ == UpdaterMode::Once) {
            settle();
            if (signals.Poll()) {
                say(LogPriority::Warning, std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal()) +
                                              " before the pass was over");
                return kUpdaterStopped;
            }
            return client->Pass().IPValid ? kUpdaterDone : kUpdaterIncomplete;
        }
        Reported(prompt, [&] { cycle.RestartCount(); });

        ReleaseIdleMemory();

        while (!signals.Poll()) {
            // As "刷新" in the tray menu: the next tick looks up the address and
            // runs a pass whatever it finds.
            if (signals.TakePassRequest()) client->RequestPass();
            if (const std::int32_t due = timer.TakeDueTicks(); due > 0) {
                const std::uint64_t starts = timer.Starts();
                Reported(prompt, [&] { cycle.Timer1Timer(due); });
                // A tick that failed half-way must not leave the count stopped.
                if (!timer.IsActive()) Reported(prompt, [&] { cycle.RestartCount(); });
                // The count restarted after a look at the address: what that
                // loaded and allocated is not needed until the next one.
                if (timer.Starts() != starts) ReleaseIdleMemory();
                continue;
            }
            // Nothing shows the count: sleep until the tick that reaches zero.
            if (timer.IsActive()) timer.WakeAt(cycle.TicksToZero());
            // The hook's end and the notices' answers come in beside the signals and the tick.
            pollfd waits[] = {{signals.fd(), POLLIN, 0},
                              {timer.fd(), POLLIN, 0},
                              {follower.HookFd(), POLLIN, 0},
                              {notices.fd(), notices.Events(), 0}};
            const nfds_t count = notices.fd() >= 0 ? 4 : 3;
            if (::poll(waits, count, notices.TimeoutMs()) < 0 && errno != EINTR) {
                say(LogPriority::Error, std::string("poll: ") + std::strerror(errno));
                return kUpdaterIncomplete;
            }
            if (waits[2].revents) follower.HookReady();
            notices.Process();
        }
        settle();
        say(LogPriority::Info, std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal()));
        return kUpdaterDone;
    } catch (const std::exception& e) {
        refuse(e.what());
        return kUpdaterIncomplete;
    }
}

}  // namespace halvorn
