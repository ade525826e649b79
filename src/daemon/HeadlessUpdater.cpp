#include "daemon/HeadlessUpdater.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "daemon/EventSources.h"
#include "daemon/HeadlessParts.h"
#include "daemon/StoppableTransport.h"
#include "platform/AppHome.h"
#include "platform/InstanceLock.h"
#include "platform/SecretStore.h"
#include "service/ApiClient.h"
#include "service/LoginSettings.h"
#include "service/ServiceSettings.h"
#include "store/RecordStore.h"
#include "updater/UpdateCycle.h"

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

UpdaterPlaces LocateUpdater(std::FILE* log) {
    UpdaterPlaces places;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    places.exeName = exe.string();
    const char* home = std::getenv("HALVORN_HOME");
    const AppHome chosen = ChooseAppHome({home ? home : "", exe.parent_path(), UserConfigDir()});
    if (!chosen.problems.empty()) std::fputs(chosen.problems.c_str(), log);
    places.appPath = chosen.dir.string();
    if (places.appPath.empty() || places.appPath.back() != '/') places.appPath += '/';
    return places;
}

HeadlessUpdater::HeadlessUpdater(UpdaterMode mode, SessionState& session, UpdaterPlaces places, std::FILE* log)
    : mode_(mode), session_(session), places_(std::move(places)), log_(log) {}

int HeadlessUpdater::Run() {
    const std::string config = places_.appPath + "Config.ini";
    const SecretStore keyring;
    const SavedLogin saved = ReadSavedLogin(config, Seal(places_.sealKeyDir), &keyring);
    if (!saved.SealProblem.empty()) {
        std::fputs(Say("the remembered sign-in in " + config + " cannot be read: " + saved.SealProblem + "\n").c_str(),
                   log_);
        return kUpdaterNoSignIn;
    }
    if (!saved.PasswordProblem.empty()) {
        std::fputs(Say(saved.PasswordProblem + "\n").c_str(), log_);
        return kUpdaterNoSignIn;
    }
    if (saved.UserName.empty() || saved.UserPwd.empty()) {
        std::fputs(Say("no remembered sign-in in " + config +
                       ": sign in once with the window and tick \"记住登录信息\", then start again\n")
                       .c_str(),
                   log_);
        return kUpdaterNoSignIn;
    }
    const InstanceLock lock(places_.appPath, InstanceMode::Headless);
    switch (lock.state()) {
        case InstanceLock::State::Busy:
            std::fputs(Say("another halvorn-dns (" +
                           std::string(lock.holder() == InstanceMode::Window ? "the window" : "an updater") +
                           ") already runs for " + places_.appPath + "; not starting a second one\n")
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
    InitVars(session_);
    session_.ExeName = places_.exeName;
    session_.AppPath = places_.appPath;
    session_.UserName = saved.UserName;
    session_.UserPwd = saved.UserPwd;
    session_.AutoLogin = saved.AutoLogin;
    session_.IsLogin = true;
    try {
        return RunLocked();
    } catch (const std::exception& e) {
        std::fputs(Say(std::string(e.what()) + "\n").c_str(), log_);
        return kUpdaterIncomplete;
    }
}

int HeadlessUpdater::RunLocked() {
    // Before any request, so that no thread of the transport takes a signal.
    SignalWatch signals;

    RecordStore store;
    store.SetConnectionString(session_.AppPath + "data.mdb");
    try {
        store.Execute(kMigrationStatement);
    } catch (const StoreError&) {
        // The column is there already, or the file is missing: the pass says so.
    }
    store.SetQueryText(kSelectAllStatement);

    const ServiceSettings settings = LoadServiceSettings(session_.AppPath);
    HttpOptions options;
    options.connectTimeoutMs = settings.ConnectTimeoutMs;
    options.requestTimeoutMs = settings.RequestTimeoutMs;
    options.proxy = settings.Proxy;
    StoppableTransport http(std::make_unique<HttpTransport>(options), [&signals] { return signals.Poll(); });
    ApiClient api(http, session_, settings.ApiBaseUrl);

    NoBusy busy;
    NoPages pages;
    LogPanels panels(log_, [&signals] { return signals.StopRequested(); });
    LogPrompt prompt(log_, panels);
    TickTimer timer;
    std::int32_t countdown = 0;
    UpdateCycle cycle(UpdateCycleParts{api, store, session_, busy, panels, pages, timer, prompt, http},
                      AddressPage{settings.AddressPageUrl, settings.BlockedDomain}, countdown);

    if (mode_ == UpdaterMode::Headless)
        WriteLogLine(log_, Say("updating the records of " + session_.UserName + " (" + session_.AppPath +
                               ") every " + std::to_string(cycle.Period()) + " s"));
    // As the window's session start: a pass, then the count.
    Reported(prompt, [&] { cycle.UpdateAll(); });
    panels.Flush();
    if (mode_ == UpdaterMode::Once) return session_.IPValid ? kUpdaterDone : kUpdaterIncomplete;
    Reported(prompt, [&] { cycle.RestartCount(); });

    pollfd waits[] = {{signals.fd(), POLLIN, 0}, {timer.fd(), POLLIN, 0}};
    while (!signals.Poll()) {
        // As "刷新" in the tray menu: the next tick looks up the address and
        // runs a pass whatever it finds.
        if (signals.TakePassRequest()) {
            countdown = 0;
            session_.IPValid = false;
        }
        if (timer.TakeExpiry() && timer.IsActive()) {
            Reported(prompt, [&] { cycle.Timer1Timer(); });
            // A tick that failed half-way must not leave the count stopped.
            if (!timer.IsActive()) Reported(prompt, [&] { cycle.RestartCount(); });
            panels.Flush();
            continue;
        }
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            WriteLogLine(log_, Say(std::string("poll: ") + std::strerror(errno)));
            return kUpdaterIncomplete;
        }
    }
    WriteLogLine(log_, Say(std::string("stopped by SIG") + sigabbrev_np(signals.StopSignal())));
    return kUpdaterDone;
}

}  // namespace halvorn
