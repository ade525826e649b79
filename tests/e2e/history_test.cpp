// halvorn-dns --history beside the running window, as a script would use
// it: while the window's pass holds data.mdb, and once the pass is in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "store/PassHistory.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::Shell;
using test::WaitFor;

// --history N of this home: what it printed, then "exit=<status>".
std::string History(const test::ProgramHome& home, int count) {
    return Shell("env -u DISPLAY HALVORN_HOME='" + home.dir.string() + "' XDG_CONFIG_HOME='" +
                 (home.dir / "config").string() + "' '" + test::ProgramExecutable() + "' --history " +
                 std::to_string(count) + " 2>&1; echo \"exit=$?\"");
}

TEST(History, PrintsBesideARunningWindowWhileItsPassHoldsTheStore) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    test::ProgramHome home(standin);
    home.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    home.Flags({{"101", true}, {"111", true}});
    {
        test::ProgramProcess once({"--once"}, home.Env(), {"DISPLAY"});
        ASSERT_EQ(once.Wait(30s), 0) << once.Stderr();
    }
    const std::string before = PassHistoryText(ReadPassHistory(home.store().string(), 5));
    ASSERT_NE(before, "");

    // The window's first pass waits in the middle for a listing, its marks uncommitted.
    standin.ClearLog();
    standin.InjectFault({.kind = Fault::Delay, .action = "Record.List", .delayMs = 4000});
    test::ProgramProcess window({}, home.Env());
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(WaitFor([&] { return standin.RequestCount("/API/Record.List") >= 1; }, 20s)) << window.Stderr();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(History(home, 5), before + "exit=0");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << "it waited for the window's pass";
    EXPECT_TRUE(window.Running()) << window.Stderr();

    ASSERT_TRUE(WaitFor([&] { return ReadPassHistory(home.store().string(), 5).size() == 2; }, 20s))
        << window.Stderr();
    const std::string after = History(home, 5);
    EXPECT_EQ(after, PassHistoryText(ReadPassHistory(home.store().string(), 5)) + "exit=0");
    EXPECT_EQ(after.substr(after.size() - before.size() - 6), before + "exit=0") << "newest first";
    EXPECT_TRUE(window.Running());
}

}  // namespace
}  // namespace halvorn
