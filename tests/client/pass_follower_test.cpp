// What follows each pass, through the client core as the front ends get it:
// real passes against the stand-in, the history in a real data.mdb, and a
// hook that is a real program.
#include "client/PassFollower.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/ClientCore.h"
#include "platform/IniFile.h"
#include "support/front_end_fakes.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/store_file.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";
constexpr const char* kFirst = "198.51.100.7";
constexpr const char* kSecond = "203.0.113.9";

// NAME=value lines of a file, as a map.
std::map<std::string, std::string> Environment(const std::filesystem::path& file) {
    std::map<std::string, std::string> env;
    for (const std::string& line : test::SplitLines(test::ReadFile(file))) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

class PassFollowerTest : public ::testing::Test {
protected:
    PassFollowerTest() {
        standin_.SetEchoAddress(kFirst);
        home_.RememberSignIn(kUser, kPassword);
        home_.Flags({{"101", true}, {"103", true}});
    }

    // A core as a front end makes it, signed in from the saved settings, its
    // reports noted here.
    ClientCore& Make(bool headless = false) {
        client_.reset();
        FollowerReports reports;
        reports.notice = [this](const PassNotice& n) { notices_.push_back(n.summary); };
        reports.hookEnded = [this](const PassEntry& pass) { hooks_.push_back(*pass.hook); };
        reports.problem = [this](const std::string& text) { problems_.push_back(text); };
        client_ = MakeClientCore(session_, AppLocation{"/usr/bin/halvorn-dns", home_.dir.string() + "/"},
                                 {busy_, panels_, pages_, timer_, prompt_},
                                 {home_.sealKeyDir(), {}, 3, nullptr, std::move(reports), headless});
        EXPECT_TRUE(client_->SignInFromSaved());
        client_->MigrateStore();
        return *client_;
    }
    void Config(const char* section, const char* key, const std::string& value) {
        IniFile(home_.config().string()).WriteString(section, key, value);
    }
    // A hook that writes its environment to env.txt, says something on
    // standard error and exits with `status`, after `sleep` seconds.
    std::filesystem::path WriteHook(int status, const std::string& sleep = "0") {
        const std::filesystem::path script = home_.dir / "hook.sh";
        test::WriteFile(script, "#!/bin/sh\n"
                                "sleep " + sleep + "\n"
                                "env > \"$1\"\n"
                                "echo \"hook says $HALVORN_REWRITTEN\" >&2\n"
                                "exit " + std::to_string(status) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        Config("HOOK", "Command", "\"" + script.string() + "\" \"" + (home_.dir / "env.txt").string() + "\"");
        return home_.dir / "env.txt";
    }
    // Waits on the hook's descriptor as a front end's loop does, until the hook has ended.
    bool AwaitHook(std::chrono::milliseconds limit = 10s) {
        PassFollower& follower = client_->Follower();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (follower.HookRunning()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{follower.HookFd(), POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) follower.HookReady();
        }
        return true;
    }
    std::vector<PassEntry> History() { return ReadPassHistory(home_.store().string(), kPassHistoryLimit); }

    test::StandinProcess standin_;
    test::ProgramHome home_{standin_};
    SessionState session_;
    test::RecordingBusy busy_;
    test::RecordingPanels panels_;
    test::RecordingPages pages_;
    test::RecordingTimer timer_;
    test::RecordingPrompt prompt_;
    Strings notices_;
    std::vector<PassHook> hooks_;
    Strings problems_;
    std::unique_ptr<ClientCore> client_;
};

// The hook of a pass that rewrote records gets its facts, with the address
// before known from the history of an earlier run; the pass does not wait
// for it; its exit status and standard error reach the history and the
// front end, and do not change the pass's outcome.
TEST_F(PassFollowerTest, TheHookGetsTheFactsAcrossARestartAndItsEndGoesIntoTheHistory) {
    Make().Cycle().UpdateAll();  // before any hook: records onto the first address
    ASSERT_TRUE(client_->Pass().IPValid);
    const std::filesystem::path env = WriteHook(3, "1");
    standin_.SetEchoAddress(kSecond);
    ClientCore& client = Make();  // a new run

    const auto started = std::chrono::steady_clock::now();
    client.Cycle().UpdateAll();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "the pass waited for its hook";
    EXPECT_TRUE(client.Follower().HookRunning());
    ASSERT_TRUE(AwaitHook());

    EXPECT_TRUE(client.Pass().IPValid) << "the hook's failure is not the pass's";
    const auto vars = Environment(env);
    EXPECT_EQ(vars.at("HALVORN_PASS_COMPLETED"), "1");
    EXPECT_EQ(vars.at("HALVORN_PASS_MESSAGE"), "成功");
    EXPECT_EQ(vars.at("HALVORN_ADDRESS_CHANGED"), "1");
    EXPECT_EQ(vars.at("HALVORN_OLD_IPV4"), kFirst) << "the address of the last run, from the history";
    EXPECT_EQ(vars.at("HALVORN_NEW_IPV4"), kSecond);
    EXPECT_EQ(vars.at("HALVORN_REWRITTEN"), "2");
    EXPECT_EQ(vars.at("HALVORN_REWRITTEN_NAMES"), "www.example.com example.com");
    EXPECT_EQ(vars.at("HALVORN_REJECTED"), "0");
    Strings ours;
    for (const auto& [name, value] : vars) {
        EXPECT_EQ(value.find(kPassword), std::string::npos) << name;
        if (name.rfind("HALVORN_", 0) == 0) ours.push_back(name);
    }
    EXPECT_EQ(ours, (Strings{"HALVORN_ADDRESS_CHANGED", "HALVORN_LIST_FAILURES", "HALVORN_NEW_IPV4",
                             "HALVORN_OLD_IPV4", "HALVORN_PASS_COMPLETED", "HALVORN_PASS_MESSAGE",
                             "HALVORN_PASS_STARTED", "HALVORN_REJECTED", "HALVORN_REWRITTEN",
                             "HALVORN_REWRITTEN_NAMES"}))
        << "the pass's facts and nothing else of ours";

    ASSERT_EQ(hooks_.size(), 1u);
    EXPECT_EQ(hooks_[0].status, 3);
    EXPECT_EQ(hooks_[0].errorText, "hook says 2\n");
    const std::vector<PassEntry> history = History();
    ASSERT_EQ(history.size(), 2u);
    ASSERT_TRUE(history[0].hook.has_value());
    EXPECT_EQ(history[0].hook->status, 3);
    EXPECT_EQ(history[0].hook->errorText, "hook says 2\n");
    EXPECT_FALSE(history[1].hook.has_value()) << "no hook was set for the first run";
    EXPECT_EQ(HookOutcomeText(*history[0].hook), "the hook exited with status 3: hook says 2");

    // Nothing changed and nothing failed: no hook.
    std::filesystem::remove(env);
    client.Cycle().UpdateAll();
    EXPECT_FALSE(client.Follower().HookRunning());
    EXPECT_FALSE(std::filesystem::exists(env));
    EXPECT_EQ(History().size(), 3u);
    EXPECT_TRUE(problems_.empty());
}

// One hook at a time: a pass that ends while one runs waits its turn, and
// one that is overtaken while still waiting is not run, which the history says.
TEST_F(PassFollowerTest, AHookStillRunningMakesTheNextWaitAndAnOvertakenOneIsNotRun) {
    WriteHook(0, "1");
    ClientCore& client = Make();
    standin_.InjectFault({.kind = Fault::Http500, .count = 3, .action = "Domain.List"});
    for (int i = 0; i < 3; ++i) client.Cycle().UpdateAll();  // three failed passes: each calls for a hook
    ASSERT_TRUE(AwaitHook());
    std::vector<PassEntry> history = History();
    ASSERT_EQ(history.size(), 3u);
    ASSERT_TRUE(history[2].hook && history[1].hook && history[0].hook);
    EXPECT_EQ(history[2].hook->status, 0) << "the first ran";
    EXPECT_EQ(history[1].hook->status, -1);
    EXPECT_EQ(history[1].hook->errorText, "not run: the hook of an earlier pass was still running");
    EXPECT_EQ(history[0].hook->status, 0) << "the last ran after the first";
    EXPECT_EQ(hooks_.size(), 3u);
}

TEST_F(PassFollowerTest, AHookCommandThatCannotBeSplitIsAHookThatCannotStart) {
    Config("HOOK", "Command", "/bin/true \"unclosed");
    ClientCore& client = Make();
    client.Cycle().UpdateAll();
    EXPECT_FALSE(client.Follower().HookRunning());
    const std::vector<PassEntry> history = History();
    ASSERT_EQ(history.size(), 1u);
    ASSERT_TRUE(history[0].hook.has_value());
    EXPECT_EQ(history[0].hook->status, -1);
    EXPECT_EQ(history[0].hook->errorText, "the hook command has a double quote that is not closed");
    EXPECT_TRUE(client.Pass().IPValid);
}

// Which front end sends notices, by Config.ini; the others follow the passes
// all the same.
TEST_F(PassFollowerTest, NoticesGoWhereConfigIniSays) {
    const struct {
        const char* enabled;  // nullptr: the key left out
        const char* headless;
        bool window;
        bool updater;
    } cases[] = {
        {nullptr, nullptr, true, false},
        {"0", nullptr, false, false},
        {"1", "1", true, true},
        {"0", "1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enabled ? c.enabled : "-") + "/" + (c.headless ? c.headless : "-"));
        if (c.enabled) Config("NOTICES", "Enabled", c.enabled);
        if (c.headless) Config("NOTICES", "Headless", c.headless);
        for (const bool headless : {false, true}) {
            standin_.ResetState();  // records to rewrite, so that a notice is due
            notices_.clear();
            Make(headless).Cycle().UpdateAll();
            EXPECT_EQ(notices_, (headless ? c.updater : c.window) ? Strings{"2 条记录已更新为 198.51.100.7"} : Strings{})
                << (headless ? "the updater" : "the window");
        }
    }
}

// The history that cannot be written is said once, and never stops a pass.
TEST_F(PassFollowerTest, AHistoryThatCannotBeWrittenIsSaidOnceAndThePassesGoOn) {
    ClientCore& client = Make();
    client.Cycle().UpdateAll();
    ASSERT_EQ(History().size(), 1u);
    test::StoreFile(home_.store())
        .Exec("CREATE TRIGGER refuse BEFORE INSERT ON passhistory BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    standin_.ResetState();
    client.Cycle().UpdateAll();
    EXPECT_TRUE(client.Pass().IPValid);
    EXPECT_EQ(notices_.size(), 2u) << "the rewrite is told all the same";
    client.Cycle().UpdateAll();
    ASSERT_EQ(problems_.size(), 1u) << "said once, not at every pass";
    EXPECT_EQ(problems_[0], "the pass history could not be written to " + home_.store().string() + ": disk full");
    EXPECT_EQ(client.Follower().LastProblem(), problems_[0]);
    EXPECT_TRUE(prompt_.errors.empty()) << "no box for it";
    EXPECT_EQ(home_.Rows(), (Strings{"101:1", "103:1"}));

    test::StoreFile(home_.store()).Exec("DROP TRIGGER refuse");
    client.Cycle().UpdateAll();
    EXPECT_EQ(History().size(), 2u);
    EXPECT_EQ(client.Follower().LastProblem(), "");
}

TEST(FollowerSettings, ReadFromConfigIniWithTheirDefaults) {
    test::TempDir dir;
    const std::string config = (dir / "Config.ini").string();
    test::WriteFile(config, "");
    FollowerSettings s = LoadFollowerSettings(dir.withSlash());
    EXPECT_TRUE(s.notices);
    EXPECT_FALSE(s.headlessNotices);
    EXPECT_EQ(s.hookCommand, "");
    EXPECT_EQ(s.hookLimit, 30s);
    for (const auto& [value, limit] : std::vector<std::pair<std::string, std::chrono::seconds>>{
             {"5", 5s}, {"86400", 86400s}, {"0", 30s}, {"-4", 30s}, {"86401", 30s}, {"ten", 30s}, {"", 30s}}) {
        IniFile(config).WriteString("HOOK", "TimeLimit", value);
        EXPECT_EQ(LoadFollowerSettings(dir.withSlash()).hookLimit, limit) << value;
    }
}

}  // namespace
}  // namespace halvorn
