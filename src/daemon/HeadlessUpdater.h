#pragma once
// The update cycle with no window: `--headless` runs it until a signal ends
// it, `--once` runs one pass. Both take the sign-in the window remembered in
// Config.ini, and the lock of AppPath for as long as they run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ComVar.h"
#include "platform/Seal.h"

namespace halvorn {

enum class UpdaterMode { Headless, Once };

// Exit statuses.
inline constexpr int kUpdaterDone = 0;            // stopped by a signal; for --once: the pass completed
inline constexpr int kUpdaterIncomplete = 1;      // --once: some list answer was no success
inline constexpr int kUpdaterNoSignIn = 2;        // no remembered sign-in, or its seal key is refused
inline constexpr int kUpdaterAlreadyRunning = 3;  // another instance holds the lock of AppPath, or none can be had

struct UpdaterPlaces {
    std::string appPath;  // ends in "/"
    std::string exeName;
    std::filesystem::path sealKeyDir = DefaultSealKeyDir();
};

// AppPath by the rule of platform/AppHome.h for this executable; what goes
// wrong while choosing it is written to `log`.
UpdaterPlaces LocateUpdater(std::FILE* log);

class HeadlessUpdater {
public:
    // Every line goes to `log`: one per outcome of a pass, the time first.
    HeadlessUpdater(UpdaterMode mode, SessionState& session, UpdaterPlaces places, std::FILE* log);
    // Runs to the end and gives the exit status.
    int Run();

private:
    int RunLocked();

    UpdaterMode mode_;
    SessionState& session_;
    UpdaterPlaces places_;
    std::FILE* log_;
};

}  // namespace halvorn
