#include "daemon/HeadlessUpdater.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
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

// What follows the passes, into the log: the facts that the outcome line
// lacks, how the hook ended, a history that cannot be written; and the
// notices, when they are on.
FollowerReports FollowerLog(std::FILE* log, LogPanels& panels, DesktopNotices& notices,
                            std::function<bool()> stopping) {
    FollowerReports reports;
    reports.notice = [&notices](const PassNotice& n) { notices.Show(n.summary, n.body, n.replacesPrevious); };
    reports.passed = [log, &panels, stopping](const PassEntry& pass) {
        if (stopping()) return;
        panels.Flush();  // after the outcome's own line
        if (const std::string facts = PassFactsText(pass); !facts.empty()) WriteLogLine(log, facts);
    };
    reports.hookEnded = [log](const PassEntry& pass) { WriteLogLine(log, Say(HookOutcomeText(*pass.hook))); };
    reports.problem = [log, &panels](const std::string& text) {
        panels.Flush();
        WriteLogLine(log, Say(text));
    };
    reports.cutShort = std::move(stopping);
    return reports;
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
        TickTimer timer;
        const auto stoppable = [&signals](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
            return std::make_unique<StoppableTransport>(std::move(http), [&signals] { return signals.Poll(); });
        };
        // Sent only when [NOTICES] Headless asks; connects at the first notice.
        DesktopNotices notices;
        const std::unique_ptr<ClientCore> client =
            MakeClientCore(session_, location_, {busy, panels, pages, timer, prompt},
                           {options_.sealKeyDir, stoppable, options_.period,
                            FollowerLog(log_, panels, notices, [&signals] { return signals.StopRequested(); }), true});
        PassFollower& follower = client->Follower();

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
        // What was started for the passes is seen to its end, within its limits.
        const auto settle = [&] {
            follower.WaitForHooks();
            notices.Settle(kNoticeSettleLimit);
        };
        if (mode_ == UpdaterMode::Once) {
            settle();
            return client->Pass().IPValid ? kUpdaterDone : kUpdaterIncomplete;
        }
        Reported(prompt, [&] { cycle.RestartCount(); });

        while (!signals.Poll()) {
            // As "刷新" in the tray menu: the next tick looks up the address and
            // runs a pass whatever it finds.
            if (signals.TakePassRequest()) client->RequestPass();
            if (timer.TakeExpiry() && timer.IsActive()) {
                Reported(prompt, [&] { cycle.Timer1Timer(); });
                // A tick that failed half-way must not leave the count stopped.
                if (!timer.IsActive()) Reported(prompt, [&] { cycle.RestartCount(); });
                panels.Flush();
                continue;
            }
            // The hook's end and the notices' answers come in beside the signals and the tick.
            pollfd waits[] = {{signals.fd(), POLLIN, 0},
                              {timer.fd(), POLLIN, 0},
                              {follower.HookFd(), POLLIN, 0},
                              {notices.fd(), notices.Events(), 0}};
            const nfds_t count = notices.fd() >= 0 ? 4 : 3;
            if (::poll(waits, count, notices.TimeoutMs()) < 0 && errno != EINTR) {
                WriteLogLine(log_, Say(std::string("poll: ") + std::strerror(errno)));
                return kUpdaterIncomplete;
            }
            if (waits[2].revents) follower.HookReady();
            notices.Process();
        }
        settle();
        WriteLogLine(log_, Say(std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal())));
        return kUpdaterDone;
    } catch (const std::exception& e) {
        std::fputs(Say(std::string(e.what()) + "\n").c_str(), log_);
        return kUpdaterIncomplete;
    }
}

}  // namespace halvorn
