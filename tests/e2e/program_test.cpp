// The program binary itself under an X display, driven by synthetic key
// presses the way a person would: it starts, asks for a login over its main
// window, and writes the sign-in to Config.ini.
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace halvorn {
namespace {

using namespace std::chrono_literals;

// Runs a command; window titles are Chinese, so the tools must read UTF-8
// whatever locale the test runs in.
std::string Shell(const std::string& command) {
    const std::string utf8 = "LC_ALL=C.UTF-8 " + command;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(utf8.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The id of the visible top-level window with exactly this title, waiting for it.
std::string WaitForWindow(const std::string& title, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::string id = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

bool WaitUntilGone(const std::string& title, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

class RunningProgram {
public:
    explicit RunningProgram(const test::TempDir& home) {
        const std::string exe = std::string(HALVORN_BIN_DIR) + "/halvorn-dns";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("LC_ALL=", 0) == 0) continue;
            env.push_back(entry);
        }
        // A desktop session has a UTF-8 locale; without one the X title of the
        // window cannot carry its Chinese name.
        env.push_back("LC_ALL=C.UTF-8");
        env.push_back("HALVORN_HOME=" + home.path().string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string arg0 = exe;
        char* argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~RunningProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool started() const { return pid_ > 0; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

TEST(Program, StartsAsksForALoginAndSignsIn) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir home;
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini",
                               home / "Config.ini");
    RunningProgram program(home);
    ASSERT_TRUE(program.started());

    const std::string mainWindow = WaitForWindow("Halvorn智能DNS");
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear";
    const std::string login = WaitForWindow("登录");
    ASSERT_FALSE(login.empty()) << "the login dialog did not open over the main window";

    Shell("xdotool windowfocus --sync " + login);
    Shell("xdotool type --delay 20 'demo@qelvio.example'");
    Shell("xdotool key Return");  // on to the password
    Shell("xdotool type --delay 20 'demo-pass'");
    Shell("xdotool key Return");  // signs in
    EXPECT_TRUE(WaitUntilGone("登录")) << "the dialog stays open after a sign-in";
    EXPECT_TRUE(program.alive());

    // The remember box was not ticked: the keys are written, and empty.
    const std::string ini = test::ReadFile(home / "Config.ini");
    EXPECT_NE(ini.find("USERNAME=\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("USERPWD=\n"), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(home / "data.mdb")) << "the program never creates its store";
}

}  // namespace
}  // namespace halvorn
