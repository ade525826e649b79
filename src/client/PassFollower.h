#pragma once
// What follows each update pass, the same under both front ends: what each
// address was before (AddressTrail), the entry in the pass history of
// data.mdb, the desktop notice the pass calls for (PassNotices) and the
// user's hook (HookDue, HookEnvironment, HookRunner). The front end shows
// the notice, watches HookFd() and says what it has to say; nothing here
// waits, and nothing that goes wrong here ends a pass or the program.
//
// Its settings are in Config.ini:
//   [NOTICES] Enabled   1 (the default): the window sends desktop notices; 0: none
//             Headless  1: the updater with no window sends them too; 0 (the default): it does not
//   [HOOK]    Command   the program to run after a pass that changed something or failed, with
//                       its arguments (see SplitHookCommand: no shell); empty (the default): none
//             TimeLimit seconds it may run before it is killed, 30 by default
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/HookRunner.h"
#include "store/PassHistory.h"
#include "updater/PassNotices.h"

namespace halvorn {

inline constexpr std::chrono::seconds kDefaultHookLimit{30};
inline constexpr std::chrono::seconds kMaxHookLimit{24 * 60 * 60};

struct FollowerSettings {
    bool notices = true;
    bool headlessNotices = false;
    std::string hookCommand;
    std::chrono::seconds hookLimit = kDefaultHookLimit;
};

// Sections NOTICES and HOOK of appPath + "Config.ini". A time limit that is
// not a whole number of seconds from 1 to a day reads as the default.
FollowerSettings LoadFollowerSettings(const std::string& appPath);

// What the follower tells its front end; each may be left empty.
struct FollowerReports {
    // A desktop notice to show.
    std::function<void(const PassNotice&)> notice;
    // A pass, once it is in the history: its id there (0 when it could not
    // be written) and each address's `previous` filled in.
    std::function<void(const PassEntry&)> passed;
    // The hook of a pass has ended, or could not run: the pass with its hook.
    std::function<void(const PassEntry&)> hookEnded;
    // Something the user should know that no pass shows: the history cannot
    // be written. Said once, until it is put right or changes.
    std::function<void(const std::string&)> problem;
    // True when the pass that just ended was cut short because the program
    // is stopping: it goes into the history, but calls for no notice and no hook.
    std::function<bool()> cutShort;
};

class PassFollower {
public:
    // `databasePath` is data.mdb; `notices` whether this front end sends
    // desktop notices at all.
    PassFollower(std::string databasePath, FollowerSettings settings, bool notices, FollowerReports reports);
    PassFollower(const PassFollower&) = delete;
    PassFollower& operator=(const PassFollower&) = delete;

    // The pass observer: `pass` as the cycle reports it.
    void Follow(PassEntry pass);

    // Readable when the hook has something to say; valid for the follower's life.
    int HookFd() const { return runner_.fd(); }
    // Handles what HookFd() has; never waits.
    void HookReady();
    // A hook started and not yet ended (or one waiting for it).
    bool HookRunning() const { return running_.has_value(); }
    // Waits until no hook runs (each one ends by its time limit at the
    // latest): for a program about to end. False when one was still running after all.
    bool WaitForHooks();

    const FollowerSettings& Settings() const { return settings_; }
    bool NoticesOn() const { return notices_.Enabled(); }
    // The last pass followed.
    const std::optional<PassEntry>& Last() const { return last_; }
    // Why the history could not be written the last time; empty when it could.
    const std::string& LastProblem() const { return lastProblem_; }

private:
    void SeedTrail();
    void StartHook(PassEntry pass);
    void EndHook(const HookResult& result);
    // The hook's outcome into the history and to the front end.
    void Ended(const PassEntry& pass);
    void HistoryFailed(const std::exception& e);
    void Report(const std::string& text);

    std::string databasePath_;
    FollowerSettings settings_;
    FollowerReports reports_;
    PassHistory history_;
    PassNotices notices_;
    AddressTrail trail_;
    bool seeded_ = false;
    HookRunner runner_;
    std::optional<std::vector<std::string>> hookArgv_;
    std::string hookCommandProblem_;
    std::optional<PassEntry> running_;  // the pass whose hook runs
    std::optional<PassEntry> waiting_;  // the next one, once it has ended
    std::optional<PassEntry> last_;
    std::string lastProblem_;
};

// For a line of a log: how the hook ended, e.g. "the hook exited with status
// 3: <the first line of its standard error>".
std::string HookOutcomeText(const PassHook& hook);

// For a line of a log: what the pass changed, refused and could not list,
// with the addresses that changed; empty when there is none of that.
std::string PassFactsText(const PassEntry& pass);

// "完成", "未完成" (it reached some records) or "失败" (none).
std::string PassVerdict(const PassEntry& pass);

}  // namespace halvorn
