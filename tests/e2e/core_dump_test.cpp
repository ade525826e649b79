// The window as a desktop user starts it: no core file of it can hold the
// password, and no other process of the user can read its memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/config_shim.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;

// Signed in from the remembered settings, through its first pass: the
// process was not dumpable and its core limit 0 at every read of
// Config.ini, the first before the sign-in was read.
TEST(CoreDumps, TheWindowIsNotDumpableBeforeItReadsTheSignIn) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    test::ProgramHome home(standin);
    home.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    home.Flags({{"102", false}});  // of no domain known: the first pass lists all three
    test::TempDir scratch;
    const std::filesystem::path log = scratch / "shim.log";
    std::vector<std::string> env = home.Env();
    for (const std::string& entry : test::ConfigShimEnv(log)) env.push_back(entry);

    const test::CoreFilesAllowed cores;  // the program must lower the limit itself
    test::ProgramProcess program({}, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::WaitFor([&] { return standin.RequestCount("/API/Record.List") >= 3; }, 30s))
        << "no pass from the remembered sign-in: " << program.Stderr();
    EXPECT_TRUE(program.Running());
    const std::vector<std::string> lines = test::ConfigShimLines(log);
    ASSERT_FALSE(lines.empty()) << "the shim saw no open of Config.ini";
    EXPECT_EQ(lines.front(), "open " + home.config().string() + " dumpable=0 core=0");
    for (const std::string& line : lines) EXPECT_NE(line.find(" dumpable=0 core=0"), std::string::npos) << line;
}

}  // namespace
}  // namespace halvorn
