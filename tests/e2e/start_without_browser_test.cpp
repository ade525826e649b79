// The program binary starts and waits at its login dialog without loading
// the browser engine: that comes only with the first web page. Nor does it
// link the libraries beneath the transport, the parser, the seal and the
// store: each is loaded at its first use.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;
using test::WaitFor;
namespace x = test::x;

std::string Maps(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

TEST(ProgramStart, LeavesTheBrowserEngineUnloaded) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir home;
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini",
                               home / "Config.ini");

    // Qt picks the X display, as in a desktop session.
    test::ProgramProcess program({}, test::HomeEnv(home.path()), {"QT_QPA_PLATFORM"});
    ASSERT_TRUE(program.started());

    ASSERT_FALSE(x::WaitForWindow("Halvorn智能DNS").empty());
    ASSERT_FALSE(x::WaitForWindow("登录").empty()) << "the program did not get as far as its login dialog";
    std::this_thread::sleep_for(1s);  // idling there
    const std::string maps = Maps(program.pid());
    ASSERT_NE(maps.find("libQt6Widgets"), std::string::npos) << "not the program's own mappings";
    EXPECT_EQ(maps.find("libQt6WebEngine"), std::string::npos) << "the browser engine is loaded at start";
    EXPECT_EQ(maps.find("halvorn-webview"), std::string::npos);
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos) << "the OpenGL driver is loaded at start";
}

// Neither the program nor its window module, which holds what it links of Qt.
TEST(ProgramStart, LinksNoLibraryItLoadsAtFirstUse) {
    const std::filesystem::path program = test::ProgramExecutable();
    const std::string window = (program.parent_path() / "halvorn-window.so").string();
    ASSERT_NE(Shell("readelf -d '" + window + "' | grep NEEDED").find("[libQt6Widgets.so.6]"), std::string::npos)
        << "not the window module's own entries";
    for (const std::string& file : {program.string(), window}) {
        const std::string needed = Shell("readelf -d '" + file + "' | grep NEEDED");
        ASSERT_NE(needed.find("[libc.so.6]"), std::string::npos) << "not the entries of " << file << ":\n" << needed;
        for (const char* soname : {"libcurl.so", "libxml2.so", "libsodium.so", "libsqlite3.so", "libsystemd.so",
                                 "libsecret-1.so"})
            EXPECT_EQ(needed.find(soname), std::string::npos) << soname << " is linked into " << file << ":\n"
                                                              << needed;
    }
}

}  // namespace
}  // namespace halvorn
