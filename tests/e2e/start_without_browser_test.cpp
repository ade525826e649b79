// The program binary starts and waits at its login dialog without loading
// the browser engine: that comes only with the first web page.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_tools.h"
#include "support/temp_dir.h"

extern char** environ;

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;

bool WindowShown(const std::string& title, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::string Maps(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

TEST(ProgramStart, LeavesTheBrowserEngineUnloaded) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir home;
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini",
                               home / "Config.ini");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("LC_ALL=", 0) != 0) env.push_back(entry);
    }
    env.push_back("LC_ALL=C.UTF-8");  // the window titles are Chinese
    env.push_back("HALVORN_HOME=" + home.path().string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string exe = std::string(HALVORN_BIN_DIR) + "/halvorn-dns";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } reaper{pid};

    ASSERT_TRUE(WindowShown("Halvorn智能DNS"));
    ASSERT_TRUE(WindowShown("登录")) << "the program did not get as far as its login dialog";
    std::this_thread::sleep_for(1s);  // idling there
    const std::string maps = Maps(pid);
    ASSERT_NE(maps.find("libQt6Widgets"), std::string::npos) << "not the program's own mappings";
    EXPECT_EQ(maps.find("libQt6WebEngine"), std::string::npos) << "the browser engine is loaded at start";
    EXPECT_EQ(maps.find("halvorn-webview"), std::string::npos);
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos) << "the OpenGL driver is loaded at start";
}

}  // namespace
}  // namespace halvorn
