/*
 * Takes each finished pass through a fixed sequence: previous addresses filled in, history entry
 * written, notice decided, front end told, hook started if one is due. A hook runs on while later
 * passes arrive; its result comes back through HookReady or WaitForHooks, and both hand it to
 * EndHook, which records it and starts the pass that waits. The history id given to a pass by
 * Follow links the hook's outcome to its entry. The functions at the end turn passes and outcomes
 * into log text.
 */
#include "client/PassFollower.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "platform/IniFile.h"
#include "updater/PassHook.h"

namespace halvorn {
namespace {

// How many passes back the addresses known before this run are looked for.
constexpr std::size_t kSeedPasses = 20;
// How many names a line of the log lists before it says how many more.
constexpr std::size_t kFactNames = 10;
// What a hook is given beyond its limit to be killed and reaped.
constexpr std::chrono::seconds kReapMargin{5};

// Recorded for a pass that a newer one pushed out of the single waiting place.
constexpr const char* kNotRun = "not run: the hook of an earlier pass was still running";

// Text without a newline is taken whole, and the carriage return of a "\r\n" ending is dropped.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Joins what say gives for the first ten items; with twelve items the line has ten names and then
// the mark for "and others".
template <typename Item, typename Say>
std::string Listed(const std::vector<Item>& items, Say say) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < kFactNames; ++i) out += (i ? "、" : "") + say(items[i]);
    if (items.size() > kFactNames) out += " 等";
    return out;
}

}  // namespace

FollowerSettings LoadFollowerSettings(const std::string& appPath) {
    const IniFile ini(appPath + "Config.ini");
    FollowerSettings s;
    s.notices = ini.ReadBool("NOTICES", "Enabled", true);
    s.headlessNotices = ini.ReadBool("NOTICES", "Headless", false);
    s.hookCommand = ini.ReadString("HOOK", "Command", "");
    const int limit = ini.ReadInteger("HOOK", "TimeLimit", static_cast<int>(kDefaultHookLimit.count()));
    // Values of 0, -5 or 86401 fail this test and leave the 30 seconds that the field starts with.
    if (limit > 0 && limit <= kMaxHookLimit.count()) s.hookLimit = std::chrono::seconds(limit);
    return s;
}

PassFollower::PassFollower(std::string databasePath, FollowerSettings settings, bool notices, FollowerReports reports)
    : databasePath_(std::move(databasePath)),
      settings_(std::move(settings)),
      reports_(std::move(reports)),
      history_(databasePath_),
      notices_(notices) {
    // Three states come out of this: arguments to run, no arguments but a problem text, or
    // neither, which means no hook. Follow and StartHook tell them apart by these two members.
    hookArgv_ = SplitHookCommand(settings_.hookCommand, hookCommandProblem_);
    if (hookArgv_ && hookArgv_->empty()) hookArgv_.reset();  // no hook
}

// The addresses of the passes before this run, so that a change across a
// restart counts as one.
void PassFollower::SeedTrail() {
    // Set before the read, so that a history that cannot be read is tried once and not again at
    // every pass.
    seeded_ = true;
    std::vector<PassEntry> before;
    try {
        before = ReadPassHistory(databasePath_, kSeedPasses);
    } catch (const std::exception&) {
        return;  // the append that follows says what is wrong
    }
    // Walked from the back because the history lists the newest pass first: the trail must take
    // the newest addresses last, or an older one would count as the current.
    for (auto it = before.rbegin(); it != before.rend(); ++it) trail_.Fill(it->addresses);
}

void PassFollower::Follow(PassEntry pass) {
    if (!seeded_) SeedTrail();
    trail_.Fill(pass.addresses);
    // Stays 0 when the append throws, which later tells Ended that there is no entry to attach a
    // hook to.
    pass.id = 0;
    try {
        pass.id = history_.Append(pass);
        // Forgetting the problem after a success lets the same text be reported again if the
        // history fails anew.
        lastProblem_.clear();
    } catch (const std::exception& e) {
        HistoryFailed(e);
    }
    const bool cutShort = reports_.cutShort && reports_.cutShort();
    if (!cutShort) {
        // After is asked even when the front end takes no notices, but a pass cut short never
        // reaches it.
        if (std::optional<PassNotice> notice = notices_.After(pass); notice && reports_.notice) reports_.notice(*notice);
    }
    last_ = pass;
    if (reports_.passed) reports_.passed(pass);
    // A command that could not be split goes on to StartHook too, so that each pass due a hook
    // shows why none ran.
    if (!cutShort && HookDue(pass) && (hookArgv_ || !hookCommandProblem_.empty())) StartHook(pass);
}

void PassFollower::StartHook(PassEntry pass) {
    if (!hookArgv_) {
        // A command that cannot be split is a hook that cannot start.
        pass.hook = PassHook{-1, false, hookCommandProblem_};
        Ended(pass);
        return;
    }
    if (running_) {
        // One waits its turn; an older one still waiting is not run at all.
        if (waiting_) {
            // With the hook of pass A running and B waiting, the arrival of C ends B as not run
            // and puts C in its place. The reset is needed because an optional that was moved from
            // still holds a value.
            PassEntry skipped = std::move(*waiting_);
            skipped.hook = PassHook{-1, false, kNotRun};
            waiting_.reset();
            Ended(skipped);
        }
        waiting_ = std::move(pass);
        return;
    }
    // Built before the pass is moved into running_, which would leave nothing to read.
    const std::vector<std::string> env = HookEnvironment(pass);
    running_ = std::move(pass);
    runner_.Start(*hookArgv_, env, settings_.hookLimit);
}

void PassFollower::HookReady() {
    if (std::optional<HookResult> result = runner_.Poll()) EndHook(*result);
}

void PassFollower::EndHook(const HookResult& result) {
    if (!running_) return;
    PassEntry pass = std::move(*running_);
    // Cleared before the waiting pass is started; otherwise StartHook would see a hook still
    // running and put that pass back to wait.
    running_.reset();
    pass.hook = PassHook{result.status, result.timedOut, result.errorText};
    Ended(pass);
    if (waiting_) {
        PassEntry next = std::move(*waiting_);
        waiting_.reset();
        StartHook(std::move(next));
    }
}

void PassFollower::Ended(const PassEntry& pass) {
    if (pass.id) {
        try {
            // Dereferencing is sound because StartHook and EndHook both fill in the hook before
            // they call Ended. A failed write is reported, and the front end still hears of the
            // outcome.
            history_.SetHook(pass.id, *pass.hook);
        } catch (const std::exception& e) {
            HistoryFailed(e);
        }
    }
    if (reports_.hookEnded) reports_.hookEnded(pass);
}

void PassFollower::HistoryFailed(const std::exception& e) {
    Report(std::string("the pass history could not be written to ") + databasePath_ + ": " + e.what());
}

bool PassFollower::WaitForHooks() {
    // EndHook may start the waiting pass, hence the loop. Each round has its own allowance: at the
    // default limit 35 seconds, so 70 with one pass waiting.
    while (running_) {
        const std::optional<HookResult> result =
            runner_.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.hookLimit + kReapMargin));
        if (!result) return false;
        EndHook(*result);
    }
    return true;
}

void PassFollower::Report(const std::string& text) {
    // A history that fails the same way at every pass is reported once; a different text gets
    // through.
    if (text == lastProblem_) return;
    lastProblem_ = text;
    if (reports_.problem) reports_.problem(text);
}

std::string HookOutcomeText(const PassHook& hook) {
    // A negative status without a time-out marks a hook that never ran, and then the text is the
    // reason, not its error output.
    const std::string said = FirstLine(hook.errorText);
    std::string text;
    if (hook.timedOut)
        text = "the hook was killed at its time limit";
    else if (hook.status < 0)
        return "the hook could not be run: " + said;
    else
        text = "the hook exited with status " + std::to_string(hook.status);
    return said.empty() ? text : text + ": " + said;
}

std::string PassFactsText(const PassEntry& pass) {
    std::vector<std::string> parts;
    for (const PassAddress& a : pass.addresses)
        if (a.Changed()) parts.push_back(a.family + " 已变为 " + a.address + "（原 " + a.previous + "）");
    // By the value they were given, in the order the pass met them.
    std::vector<std::pair<std::string, std::vector<PassRecord>>> byValue;
    // Maps each value to its index in byValue, which keeps the order of first meeting: values A,
    // B, A give A with two records, then B with one.
    std::unordered_map<std::string, std::size_t> group;
    for (const PassRecord& r : pass.rewritten) {
        const auto [at, added] = group.emplace(r.newValue, byValue.size());
        if (added) byValue.push_back({r.newValue, {}});
        byValue[at->second].second.push_back(r);
    }
    std::string rewritten;
    for (const auto& [value, records] : byValue)
        rewritten += (rewritten.empty() ? "已更新 " : "，") + std::to_string(records.size()) + " 条记录为 " + value +
                     "：" + Listed(records, [](const PassRecord& r) { return r.name; });
    if (!rewritten.empty()) parts.push_back(rewritten);
    if (!pass.rejected.empty())
        parts.push_back("被拒绝 " + std::to_string(pass.rejected.size()) + " 条：" +
                        Listed(pass.rejected, [](const PassRecord& r) { return r.name + "（" + r.message + "）"; }));
    if (!pass.listFailures.empty())
        parts.push_back("列表失败 " + std::to_string(pass.listFailures.size()) + " 个：" +
                        Listed(pass.listFailures, [](const PassListFailure& f) {
                            // A failure with no domain is that of the domain list itself and is
                            // named so.
                            return (f.domain.empty() ? std::string("域名列表") : f.domain) + "（" + f.message + "）";
                        }));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "；") + part;
    return text;
}

std::string PassVerdict(const PassEntry& pass) {
    if (pass.completed) return "完成";
    return PassFailed(pass) ? "失败" : "未完成";
}

}  // namespace halvorn
