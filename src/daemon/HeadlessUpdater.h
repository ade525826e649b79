#pragma once
// The update cycle with no window: `--headless` runs it until a signal ends
// it, `--once` runs one pass. Both take the sign-in the window remembered in
// Config.ini, and the lock of AppPath for as long as they run.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "client/AppLocation.h"
#include "core/ComVar.h"
#include "platform/Seal.h"
#include "updater/UpdateCycle.h"

namespace halvorn {

enum class UpdaterMode { Headless, Once };

// Exit statuses.
inline constexpr int kUpdaterDone = 0;            // stopped by a signal; for --once: the pass completed
inline constexpr int kUpdaterIncomplete = 1;      // --once: the pass left work undone (its line says why)
inline constexpr int kUpdaterNoSignIn = 2;        // no remembered sign-in, or its seal key is refused
inline constexpr int kUpdaterAlreadyRunning = 3;  // another instance holds the lock of AppPath, or none can be had
inline constexpr int kUpdaterStopped = 4;         // --once: SIGTERM or SIGINT came before the pass was over

// What the client core takes besides AppPath.
struct UpdaterOptions {
    std::filesystem::path sealKeyDir = DefaultSealKeyDir();
    std::int32_t period = kUpdatePeriodSeconds;
    bool verbose = false;  // a line for each request too (--verbose)
};

class HeadlessUpdater {
public:
    // Every line goes to `log`: one per outcome of a pass, the time first;
    // a pass that did not complete is a warning, a failure an error (see
    // LogSink for the journal).
    HeadlessUpdater(UpdaterMode mode, SessionState& session, AppLocation location, std::FILE* log,
                    UpdaterOptions options = {});
    // Runs to the end and gives the exit status.
    int Run();

private:
    UpdaterMode mode_;
    SessionState& session_;
    AppLocation location_;
    std::FILE* log_;
    UpdaterOptions options_;
};

}  // namespace halvorn
