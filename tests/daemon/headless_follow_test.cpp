// What follows a pass of the built program with no window: the hook named in
// Config.ini (its facts, no shell, no password, its time limit, its failure
// not the pass's), the facts and the hook's end in the log, desktop notices
// only when Config.ini asks, and --history, which prints what the passes left.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/HeadlessUpdater.h"
#include "platform/IniFile.h"
#include "store/PassHistory.h"
#include "support/notification_server.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::ProgramProcess;
using test::SplitLines;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";
constexpr const char* kAddress = "198.51.100.7";
constexpr const char* kSecond = "203.0.113.9";
const Strings kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HeadlessFollow : public ::testing::Test {
protected:
    // Three records are flagged, yet the passes here rewrite one. The counts in the hook's facts,
    // the outcome's log line and the notice text all rest on this set, so a change to the flags
    // changes them too.
    HeadlessFollow() {
        standin_.SetEchoAddress(kAddress);
        home_.RememberSignIn(kUser, kPassword);
        home_.Flags({{"101", true}, {"106", true}, {"111", true}});
    }
    void Config(const char* section, const char* key, const std::string& value) {
        IniFile(home_.config().string()).WriteString(section, key, value);
    }
    // --once to its end: the exit status, the log in `log`, and how long it took.
    int Once(std::string& log, std::chrono::milliseconds* took = nullptr, const Strings& env = {}) {
        Strings all = home_.Env();
        all.insert(all.end(), env.begin(), env.end());
        const auto started = std::chrono::steady_clock::now();
        ProgramProcess program({"--once"}, all, kNoDisplay);
        // A wait that yields no status becomes -1, which matches neither the 0 nor the 1 that the
        // tests expect, so a program that hangs cannot pass for one that ended.
        const int status = program.Wait(60s).value_or(-1);
        if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Read only after the wait, so that the log also holds what the program wrote last, such
        // as the line on the hook's end.
        log = program.Stderr();
        return status;
    }
    // A script of the test's, as the hook: `body` runs under /bin/sh.
    std::string Script(const std::string& name, const std::string& body) {
        const std::filesystem::path script = home_.dir / name;
        test::WriteFile(script, "#!/bin/sh\n" + body);
        // The hook is started directly and not through a shell, so the file itself must be
        // executable; its "#!" line then brings in /bin/sh.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }
    // The newest pass, read afresh from the store at each call. With no history it is a default
    // PassEntry, so tests check that `hook` is set before they look into it.
    PassEntry LastPass() {
        const std::vector<PassEntry> passes = ReadPassHistory(home_.store().string(), 1);
        return passes.empty() ? PassEntry{} : passes[0];
    }
    // halvorn-dns --history with these arguments: what it printed, and then "exit=<status>".
    std::string History(const std::string& args, const std::string& err = "/dev/null") {
        // Standard error is kept out of the returned text, which lets the tests compare the whole
        // output exactly. The status is echoed after the program ends, so a run that prints
        // nothing gives just "exit=1".
        return test::Shell("env -u DISPLAY HALVORN_HOME='" + home_.dir.string() + "' XDG_CONFIG_HOME='" +
                           (home_.dir / "config").string() + "' '" + test::ProgramExecutable() + "' --history " +
                           args + " 2>" + err + "; echo \"exit=$?\"");
    }

    test::StandinProcess standin_;
    test::ProgramHome home_{standin_};
};

TEST_F(HeadlessFollow, TheHookGetsThePassesFactsAndNeitherThePasswordNorTheSealedValue) {
    const std::filesystem::path env = home_.dir / "env.txt";
    const std::string hook = Script("hook.sh", "env > \"$1\"\n");
    // Both paths are quoted so that each stays one word of the command, and the second reaches the
    // script as $1.
    Config("HOOK", "Command", "\"" + hook + "\" \"" + env.string() + "\"");
    const std::string sealed = IniFile(home_.config().string()).ReadString("LOGIN", "USERPWD", "");
    // An empty value is found in every string, so without this check the search for the sealed
    // value below would say nothing about a leak.
    ASSERT_FALSE(sealed.empty());

    std::string log;
    ASSERT_EQ(Once(log), 0) << log;
    // The file can be read at once because --once does not exit before its hook has ended.
    const std::string vars = test::ReadFile(env);
    std::map<std::string, std::string> ours;
    for (const std::string& line : SplitLines(vars)) {
        if (line.rfind("HALVORN_", 0) != 0) continue;
        const auto eq = line.find('=');
        ours[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(ours.at("HALVORN_PASS_COMPLETED"), "1");
    EXPECT_EQ(ours.at("HALVORN_PASS_MESSAGE"), "成功");
    EXPECT_EQ(ours.at("HALVORN_NEW_IPV4"), kAddress);
    EXPECT_EQ(ours.at("HALVORN_OLD_IPV4"), "") << "no address known before the first pass";
    // With no earlier address there is nothing to have changed from, so the first pass reports 0
    // here even though it rewrites a record. The two facts are independent.
    EXPECT_EQ(ours.at("HALVORN_ADDRESS_CHANGED"), "0");
    // Of the flagged records only the A record takes the address.
    EXPECT_EQ(ours.at("HALVORN_REWRITTEN"), "1");
    EXPECT_EQ(ours.at("HALVORN_REWRITTEN_NAMES"), "www.example.com");
    EXPECT_EQ(ours.at("HALVORN_REJECTED"), "0");
    EXPECT_EQ(ours.at("HALVORN_LIST_FAILURES"), "0");
    // HALVORN_HOME has the same prefix as the facts, so an inherited one would have landed in this
    // map.
    EXPECT_EQ(ours.count("HALVORN_HOME"), 0u) << "nothing of the program's own environment";
    // These search the whole dump and not just the map, so a value under a name without our prefix
    // is caught as well.
    EXPECT_FALSE(Has(vars, kPassword));
    EXPECT_FALSE(Has(vars, sealed));
    EXPECT_FALSE(Has(vars, "XDG_CONFIG_HOME")) << vars;
    EXPECT_FALSE(Has(vars, "DBUS_SESSION_BUS_ADDRESS")) << vars;
    EXPECT_TRUE(Has(log, "halvorn-dns: the hook exited with status 0")) << log;
    EXPECT_FALSE(Has(log, kPassword));
    ASSERT_TRUE(LastPass().hook.has_value());
    EXPECT_EQ(LastPass().hook->status, 0);
}

// The hook's words go to the program as they are: ";", "$( )" and quotes
// start nothing more; a hook that fails or hangs is the hook's outcome, not
// the pass's, and one that hangs is killed at its time limit.
TEST_F(HeadlessFollow, TheHookRunsWithNoShellWithinItsTimeLimitAndItsFailureIsNotThePasss) {
    // One file for each way a shell could run the words: a ";" inside a quoted argument, a "$( )",
    // and a bare ";". Any of them existing afterwards means that a shell took part.
    const std::filesystem::path x = home_.dir / "X", y = home_.dir / "Y", z = home_.dir / "Z";
    // The "|" after each argument makes the splitting visible: the quoted "a; touch <X>" arrives
    // as one word, while $(touch <Y>) breaks at its space into "$(touch" and "<Y>)".
    const std::string say = Script("say.sh", "printf '%s|' \"$@\" >&2\n");
    // Two lines on purpose: the log shows only the first, while the history keeps both with their
    // newlines.
    const std::string fail = Script("fail.sh", "echo 'cannot reach the mail server' >&2\necho 'second line' >&2\nexit 3\n");
    const struct {
        const char* what;
        std::string command;
        const char* limit;
        std::string logged;  // the hook's line, after "halvorn-dns: "
        std::function<void(const PassHook&)> check;
    } cases[] = {
        {"shell words", say + " \"a; touch " + x.string() + "\" $(touch " + y.string() + ") ; touch " + z.string(),
         "30",
         "the hook exited with status 0: a; touch " + x.string() + "|$(touch|" + y.string() + ")|;|touch|" +
             z.string() + "|",
         [&](const PassHook& hook) {
             EXPECT_EQ(hook.status, 0);
             EXPECT_FALSE(std::filesystem::exists(x) || std::filesystem::exists(y) || std::filesystem::exists(z))
                 << "a shell ran the words";
         }},
        {"a failing hook", fail, "30", "the hook exited with status 3: cannot reach the mail server",
         [](const PassHook& hook) {
             EXPECT_EQ(hook.status, 3);
             EXPECT_EQ(hook.errorText, "cannot reach the mail server\nsecond line\n");
         }},
        {"a hanging hook", "/bin/sleep 60", "1", "the hook was killed at its time limit",
         [](const PassHook& hook) { EXPECT_TRUE(hook.timedOut); }},
        {"no such program", "/no/such/hook", "30", "the hook could not be run: /no/such/hook: No such file or directory",
         [](const PassHook& hook) { EXPECT_EQ(hook.status, -1); }},
    };
    // Each round is a new process on the same home and history, so LastPass must be read after
    // Once to see this round's entry and not the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.ResetState();  // records to rewrite: a hook is due
        Config("HOOK", "Command", c.command);
        Config("HOOK", "TimeLimit", c.limit);
        std::string log;
        std::chrono::milliseconds took{};
        EXPECT_EQ(Once(log, &took), 0) << "the pass completed whatever its hook did\n" << log;
        // The closing newline is part of the check: it shows that the hook's line ends there, so
        // the failing hook's second line has not been added to it.
        EXPECT_TRUE(Has(log, "halvorn-dns: " + c.logged + "\n")) << log;
        EXPECT_TRUE(Has(log, std::string("成功 本机当前IP：") + kAddress + "；已更新 1 条记录为 " + kAddress +
                                 "：www.example.com\n"))
            << "the outcome's line with what was rewritten\n" << log;
        // The hanging hook would sleep for 60 seconds and its limit is 1, so 20 leaves room for a
        // slow machine and still shows that the hook was killed and not waited out.
        EXPECT_LT(took, 20s) << "it waited for more than the hook's time limit";
        const PassEntry pass = LastPass();
        EXPECT_TRUE(pass.completed);
        ASSERT_TRUE(pass.hook.has_value()) << "--once ended before its hook";
        c.check(*pass.hook);
    }
}

// A hook that takes its time holds up no tick: the next pass runs, and its
// hook waits its turn; both ends reach the log through the updater's loop.
TEST_F(HeadlessFollow, TheUpdaterGoesOnWhileAHookRunsAndLogsEachEnd) {
    // Three seconds keep the first hook running while the second pass goes by. Echoing its own
    // HALVORN_NEW_IPV4 tells the two hooks apart in the log.
    Config("HOOK", "Command", Script("slow.sh", "sleep 3\necho \"done $HALVORN_NEW_IPV4\" >&2\n"));
    const AppLocation location{test::ProgramExecutable(), home_.dir.string() + "/"};
    const UpdaterOptions options{home_.sealKeyDir(), 2};
    // The options are captured by value, so the callable holds its own copies. What Run returns is
    // the status that Wait gives at the end.
    ProgramProcess program([location, options] {
        SessionState session;
        return HeadlessUpdater(UpdaterMode::Headless, session, location, stderr, options).Run();
    });
    ASSERT_TRUE(program.started());
    const auto logged = [&](const std::string& part) { return Has(program.Stderr(), part); };
    ASSERT_TRUE(test::WaitFor([&] { return logged(std::string("成功 本机当前IP：") + kAddress); }, 20s))
        << program.Stderr();
    // Only after the first pass has logged its outcome. Any sooner, that pass could already see
    // the second address, and then there would be no change to report and no hook line with the
    // first one.
    standin_.SetEchoAddress(kSecond);
    ASSERT_TRUE(test::WaitFor([&] { return logged(std::string("成功 本机当前IP：") + kSecond); }, 10s))
        << program.Stderr();
    EXPECT_FALSE(logged("done ")) << "the second pass waited for the first one's hook\n" << program.Stderr();
    const std::string first = std::string("halvorn-dns: the hook exited with status 0: done ") + kAddress + "\n";
    const std::string second = std::string("halvorn-dns: the hook exited with status 0: done ") + kSecond + "\n";
    // The second hook starts only after the first has ended, so waiting for its line is enough for
    // both to be in the log copied next.
    ASSERT_TRUE(test::WaitFor([&] { return logged(second); }, 15s)) << program.Stderr();
    const std::string log = program.Stderr();
    // If the first line were missing, find would give npos, the largest value, and this would fail
    // as well; it checks presence and order at once.
    EXPECT_LT(log.find(first), log.find(second));
    EXPECT_TRUE(Has(log, std::string("IPv4 已变为 ") + kSecond + "（原 " + kAddress + "）")) << log;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10s), 0);
}

// Notices from the updater only with [NOTICES] Headless=1, sent before it exits.
TEST_F(HeadlessFollow, SendsDesktopNoticesOnlyWhenConfigIniAsks) {
    test::PrivateBus bus;
    test::NotificationServer server(bus.address());
    for (const char* headless : {"0", "1"}) {
        SCOPED_TRACE(headless);
        standin_.ResetState();
        Config("NOTICES", "Headless", headless);
        // Received() keeps the notices of earlier rounds, so each round counts from what was there
        // before it.
        const std::size_t before = server.Received().size();
        std::string log;
        ASSERT_EQ(Once(log, nullptr, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}), 0) << log;
        const std::size_t expected = before + (std::string(headless) == "1" ? 1 : 0);
        server.WaitForNotices(expected, 5s);
        // Reaching the expected count does not rule out one notice too many, and with Headless=0
        // nothing is expected at all. The pause gives a stray one time to arrive before the exact
        // count is checked.
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(server.Received().size(), expected);
        // In the round with Headless=0 the list may be empty, and back() on an empty vector is
        // undefined.
        if (expected > before) {
            EXPECT_EQ(server.Received().back().summary, std::string("1 条记录已更新为 ") + kAddress);
        }
    }
}

TEST_F(HeadlessFollow, HistoryPrintsTheLastPassesAndSaysWhyItCannot) {
    std::string log;
    ASSERT_EQ(Once(log), 0) << log;
    // Makes the second pass fail while listing domains. It exits with 1 but is still stored, so
    // the history now holds one completed and one failed pass, the failed one first.
    standin_.InjectFault({.kind = test::Fault::Http500, .action = "Domain.List"});
    ASSERT_EQ(Once(log), 1) << log;

    const std::string two = History("");
    // The expected text comes from the same store through PassHistoryText, so the command must
    // print exactly those entries and nothing else on standard output.
    EXPECT_EQ(two, PassHistoryText(ReadPassHistory(home_.store().string(), 20)) + "exit=0") << two;
    const Strings lines = SplitLines(two);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(Has(lines[0], "未完成  连接服务器失败")) << "newest first: " << lines[0];
    const std::string one = History("1");
    EXPECT_EQ(one, PassHistoryText(ReadPassHistory(home_.store().string(), 1)) + "exit=0");

    const std::filesystem::path err = home_.dir / "err.txt";
    // Only the store goes away; the rest of the home stays, so the failure can come from nothing
    // but the absent history.
    std::filesystem::rename(home_.store(), home_.dir / "moved.mdb");
    EXPECT_EQ(History("", err.string()), "exit=1");
    EXPECT_TRUE(Has(test::ReadFile(err), "halvorn-dns: ")) << test::ReadFile(err);
    // Reading must not create the store: an empty one left behind would make the next --history
    // look like a program that has never run a pass.
    EXPECT_FALSE(std::filesystem::exists(home_.store())) << "--history made a data.mdb";
}

}  // namespace
}  // namespace halvorn
