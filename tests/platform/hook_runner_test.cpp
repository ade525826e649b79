/*
 * Runs small shell scripts as the user's hooks and checks how they are started, what they may see
 * and how their end is reported. SplitHookCommand turns a command line into words, HookRunner
 * starts them, and RunToEnd joins Start and Wait for tests that need just the result. A runner
 * takes one hook at a time, so the result must be taken before the next Start. Remaining cases
 * cover error output, the time limit, the descriptor for event loops and the signal mask.
 */
#include "platform/HookRunner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/shell_tools.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A hook of the user's: an executable script.
fs::path Script(const test::TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path file = dir / name;
    test::WriteFile(file, "#!/bin/sh\n" + body);
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

// The 60 s wait lies above the default 20 s limit, so a hanging hook is ended by the runner's own
// limit first. If no result comes, the failure is noted and an empty result returned, so the
// caller does not read an optional that holds nothing.
HookResult RunToEnd(HookRunner& runner, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env = {}, std::chrono::milliseconds limit = 20s) {
    EXPECT_TRUE(runner.Start(argv, env, limit));
    std::optional<HookResult> result = runner.Wait(60s);
    EXPECT_TRUE(result) << "the hook did not end";
    return result.value_or(HookResult{});
}

std::vector<std::string> Lines(const fs::path& file) { return test::SplitLines(test::ReadFile(file)); }

// Quotes group and may sit in the middle of a word: pre"mid dle"post is one word, and "" is a word
// of its own. A backslash escapes a quote or another backslash inside quotes, but outside them it
// is an ordinary character, so a\b keeps it.
TEST(HookCommand, SplitsIntoWordsWithoutAShell) {
    const struct {
        const char* command;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"/usr/bin/notify  --to  me", {"/usr/bin/notify", "--to", "me"}},
        {"\"/opt/my hooks/send\" \"a b\"", {"/opt/my hooks/send", "a b"}},
        {"say \"he said \\\"hi\\\"\" \"back\\\\slash\"", {"say", "he said \"hi\"", "back\\slash"}},
        {"x pre\"mid dle\"post \"\"", {"x", "premid dlepost", ""}},
        {"a\\b $HOME ~ *.txt; $(id) `id` | >f", {"a\\b", "$HOME", "~", "*.txt;", "$(id)", "`id`", "|", ">f"}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto words = SplitHookCommand(c.command, error);
        ASSERT_TRUE(words) << c.command << ": " << error;
        EXPECT_EQ(*words, c.words) << c.command;
    }
    std::string error;
    // An open quote gives no words at all, only an error text, and not a guess at where the quote
    // should end.
    EXPECT_FALSE(SplitHookCommand("send \"unclosed", error));
    EXPECT_FALSE(error.empty());
}

TEST(HookRunner, TheHookGetsTheGivenFactsAndNothingElseOfOurs) {
    test::TempDir dir;
    // Placed in the test's own environment, where a hook that simply inherited it would find it.
    const test::ScopedEnv secret("HALVORN_TEST_PASSWORD", "hunter2");
    const test::ScopedEnv lang("LANG", "C.UTF-8");
    const fs::path out = dir / "env.txt";
    const fs::path hook = Script(dir, "hook", "env > \"$1\"\n");
    HookRunner runner;
    const HookResult r = RunToEnd(runner, {hook.string(), out.string()},
                                  {"HALVORN_NEW_IPV4=203.0.113.7", "HALVORN_PASS_MESSAGE=连接服务器失败"});
    EXPECT_EQ(r.status, 0);
    std::set<std::string> names;
    std::vector<std::string> lines = Lines(out);
    // The name ends at the first "=", since values may hold more of them.
    for (const std::string& line : lines) names.insert(line.substr(0, line.find('=')));
    // sh adds PWD (and may add SHLVL/_) itself.
    for (const char* own : {"PWD", "SHLVL", "_"}) names.erase(own);
    // Compared as whole sets, so a variable too many fails as surely as one too few. Beyond the
    // two given facts only PATH, HOME and LANG come through.
    EXPECT_EQ(names, (std::set<std::string>{"HALVORN_NEW_IPV4", "HALVORN_PASS_MESSAGE", "PATH", "HOME", "LANG"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HALVORN_PASS_MESSAGE=连接服务器失败"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LANG=C.UTF-8"), lines.end());
    EXPECT_EQ(test::ReadFile(out).find("hunter2"), std::string::npos);
}

TEST(HookRunner, ShellWordsRunNothingExtra) {
    test::TempDir dir;
    const fs::path hook = Script(dir, "args", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\n");
    const std::string mark = (dir / "MARK").string();
    std::string error;
    // Each piece of shell syntax would create its own numbered MARK file if a shell read the line,
    // so a failure shows which form got through.
    const auto argv = SplitHookCommand(hook.string() + " one; touch " + mark + "1 $(touch " + mark +
                                           "2) `touch " + mark + "3` && touch " + mark + "4",
                                       error);
    ASSERT_TRUE(argv) << error;
    HookRunner runner;
    const HookResult r = RunToEnd(runner, *argv, {"OUT=" + (dir / "out.txt").string()});
    EXPECT_EQ(r.status, 0) << r.errorText;
    for (const char* n : {"1", "2", "3", "4"}) EXPECT_FALSE(fs::exists(mark + n)) << "a shell ran: MARK" << n;
    // Blanks are the only separators here, so $(touch and the name after it arrive as two words
    // with their punctuation still attached.
    EXPECT_EQ(Lines(dir / "out.txt"),
              (std::vector<std::string>{"one;", "touch", mark + "1", "$(touch", mark + "2)", "`touch", mark + "3`", "&&",
                                        "touch", mark + "4"}));
}

TEST(HookRunner, FailuresAreReportedWithTheirErrorOutput) {
    test::TempDir dir;
    HookRunner runner;
    const HookResult failed = RunToEnd(runner, {Script(dir, "fail", "echo oops >&2\necho quiet\nexit 3\n").string()});
    EXPECT_EQ(failed.status, 3);
    EXPECT_FALSE(failed.timedOut);
    EXPECT_EQ(failed.errorText, "oops\n") << "standard output is not kept";

    const HookResult missing = RunToEnd(runner, {(dir / "no-such-hook").string()});
    // -1 stands for a program that could not be started, which keeps it apart from the exit codes
    // of a hook that ran.
    EXPECT_EQ(missing.status, -1);
    EXPECT_NE(missing.errorText.find("no-such-hook"), std::string::npos) << missing.errorText;

    // Has no slash, so it is looked up in PATH and must fail in the same way.
    const HookResult notInPath = RunToEnd(runner, {"halvorn-no-such-command"});
    EXPECT_EQ(notInPath.status, -1);
}

TEST(HookRunner, ATalkativeHookIsCutNotStalled) {
    // The script writes 2000 lines of 60 digits and a newline, 122000 bytes in all, to its
    // standard error.
    test::TempDir dir;
    HookRunner runner;
    // Far more than a pipe holds.
    const HookResult r = RunToEnd(
        runner, {Script(dir, "loud", "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789"
                                     "01234567890123456789 >&2; i=$((i+1)); done\n")
                     .string()});
    // The script could end by itself only because the runner went on reading after it had stopped
    // keeping the text.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errorText.size(), kHookErrorLimit);
}

TEST(HookRunner, AHangingHookIsKilledWithWhatItStartedAtTheLimit) {
    test::TempDir dir;
    const fs::path pidFile = dir / "child.pid";
    // The script stores the process id of its background sleep before it prints "waiting", so once
    // that text has arrived the file is filled.
    const fs::path hook =
        Script(dir, "hang", "sleep 600 &\necho $! > \"$1\"\necho waiting >&2\nwait\n");
    HookRunner runner;
    const HookResult r = RunToEnd(runner, {hook.string(), pidFile.string()}, {}, 500ms);
    EXPECT_TRUE(r.timedOut);
    // Follows the shell's convention for death by a signal: 128 + 9 gives 137.
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(r.errorText, "waiting\n");
    const std::string child = test::ReadFile(pidFile);
    ASSERT_FALSE(child.empty());
    const fs::path stat = "/proc/" + std::to_string(std::stoi(child)) + "/stat";
    // Gone, or a zombie waiting for its new parent.
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const std::string s = fs::exists(stat) ? test::ReadFile(stat) : "";
            // In /proc the state letter follows the program name in parentheses, so ") Z " marks a
            // zombie, which has already ended.
            return s.empty() || s.find(") Z ") != std::string::npos;
        },
        10s))
        << "the hook's own child outlived the limit";
}

TEST(HookRunner, StartReturnsAtOnceAndTheFdTellsTheEnd) {
    test::TempDir dir;
    const fs::path go = dir / "go";
    const fs::path hook = Script(dir, "slow", "while [ ! -e \"$1\" ]; do sleep 0.05; done\n");
    HookRunner runner;
    // The script loops until the "go" file appears, so the test decides when the hook ends and the
    // checks below cannot race with it.
    ASSERT_TRUE(runner.Start({hook.string(), go.string()}, {}, 30s));
    EXPECT_TRUE(runner.Busy());
    EXPECT_FALSE(runner.Poll()) << "ended before it was let go";
    EXPECT_FALSE(runner.Start({hook.string(), go.string()}, {}, 30s)) << "a second hook beside the first";
    test::WriteFile(go, "");
    pollfd wait{runner.fd(), POLLIN, 0};
    std::optional<HookResult> r;
    // A readable descriptor need not mean that the result is complete, so Poll is asked after each
    // wake-up, at most 100 times.
    for (int i = 0; i < 100 && !r; ++i) {
        ASSERT_GE(::poll(&wait, 1, 10'000), 1) << "the fd never said the hook ended";
        r = runner.Poll();
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0);
    EXPECT_FALSE(runner.Busy());
    // The fd is quiet again once the result is taken.
    EXPECT_EQ(::poll(&wait, 1, 0), 0);
}

TEST(HookRunner, SignalsTheCallerBlocksAreNotBlockedForTheHook) {
    // The window-less updater blocks its stop signals and reads them from a signalfd.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigset_t before;
    // A signal mask is inherited through fork and exec, so without a reset in the child the hook
    // would start with SIGTERM blocked.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
    test::TempDir dir;
    HookRunner runner;
    // With the signal blocked, kill would have no effect, the script would sleep to its end and
    // the status would be 0. Delivered, it gives 128 + 15 = 143.
    const HookResult r = RunToEnd(runner, {Script(dir, "term", "kill -TERM $$\nsleep 5\n").string()});
    // Put back before the check, so that the tests after this one run with the mask they expect.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(r.status, 128 + SIGTERM);
}

}  // namespace
}  // namespace halvorn
